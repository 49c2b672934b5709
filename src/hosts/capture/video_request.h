// Recording the run as a video file: what intro-capture's video options ask for.  The video
// host (hosts/video) does the recording; intro-capture hands the run over with RecordVideo.
#pragma once

#include "hosts/capture/capture_host.h"

#include <string>

struct VideoOptions {
  std::string File;    // .mp4, .webm or .mkv
  bool Native = false; // 320x200 with 5:6 pixels; otherwise Width x Height, square pixels
  int Width = 1440;
  int Height = 1080;
  double TailSeconds = 3; // the end screen stays this long after the show has ended
  bool Quiet = false;     // no progress bar
  std::string Encoder;    // NAME=VALUE,... over the video encoder's chosen options
};

// Runs the show on the virtual clock of `capture`, recorded as `video`, with the show's
// arguments `argv` (argv[0] is never read); reports problems on stderr and returns the exit
// code.
int RecordVideo(const CaptureOptions& capture, VideoOptions video, int argc,
                const char* const* argv);
