// intro-capture for node is intro-capture's own program; the video host and the PNG writer are
// not in this build, and this is what stands in for them: --video is refused with one line on
// standard error, and intro-capture itself refuses dumps as PNG.
#include "hosts/capture/video_request.h"
#include "hosts/common/png_writer.h"
#include "platform/exit_codes.h"

#include <cstdio>

int RecordVideo(const CaptureOptions&, VideoOptions, int, const char* const*) {
  std::fputs("intro-capture: --video: videos are not recorded in this build\n", stderr);
  return ExitUsage;
}

// Never reached: intro-capture refuses every run that would write a picture.
std::vector<uint8_t> EncodePng(const uint32_t*, int, int) {
  return {};
}

bool PngWriterBuiltIn() {
  return false;
}
