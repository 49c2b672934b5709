// The video host of a build without FFmpeg's libraries: intro-capture knows its video options
// and says that recording is not built in.
#include "hosts/capture/video_request.h"
#include "platform/exit_codes.h"

#include <cstdio>

int RecordVideo(const CaptureOptions&, VideoOptions video, int, const char* const*) {
  std::fprintf(stderr,
               "intro-capture: --video %s: video recording is not built in (FFmpeg's libraries "
               "were missing when this was built)\n",
               video.File.c_str());
  return ExitUsage;
}
