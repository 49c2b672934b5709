// The kinds of video file a recording can be, picked by the file's extension, and the picture
// sizes their codecs take.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <string>

// One kind: its container and codecs.
struct Choice {
  const char* Extension;
  const char* Muxer;
  const char* VideoEncoder;
  const char* VideoName;
  AVPixelFormat PixelFormat;
  const char* AudioEncoder;
  const char* AudioName;
  int AudioRate; // 0: the input's rate where the codec takes it
  int64_t AudioBitRate;
};

// The kind of video the name `path` asks for, or null when its extension names none.
const Choice* ChoiceFor(const std::string& path);
// Empty when `path` names a kind of video, else the message to show.
std::string CheckVideoName(const std::string& path);
// Empty when the codec of `kind` takes pictures of `width` x `height`, else the message to
// show.  H.264 and VP9 take any even size from 16x16 to 7680x4320, H.264 in RGB any size in
// that range.
std::string CheckPictureSize(const Choice& kind, int width, int height);
