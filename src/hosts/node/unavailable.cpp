// The video host and the PNG writer are not in this build: what stands in for them.
#include "hosts/node/unavailable.h"

#include "hosts/capture/video_request.h"
#include "hosts/common/png_writer.h"
#include "platform/exit_codes.h"

#include <cstdio>

int RefuseUnavailable(const char* what) {
  std::fprintf(stderr, "intro-capture: %s\n", what);
  return ExitUsage;
}

int RecordVideo(const CaptureOptions&, VideoOptions, int, const char* const*) {
  return RefuseUnavailable("--video: videos are not recorded in this build");
}

// Never reached: main refuses every run that would write a picture.
std::vector<uint8_t> EncodePng(const uint32_t*, int, int) {
  return {};
}
