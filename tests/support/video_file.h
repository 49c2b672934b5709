// Reading back what the video host wrote, with FFmpeg's own demuxer and decoders, and the
// PNG dumps of the capture host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct VideoFileInfo {
  std::string Error; // empty when the file opened and decoded
  std::string Container, VideoCodec, PixelFormat, AudioCodec;
  int Width = 0, Height = 0;
  int RateNum = 0, RateDen = 1;         // the frame rate a player shows
  int TimeBaseNum = 0, TimeBaseDen = 1; // the video stream's time base
  int AspectNum = 0, AspectDen = 1;     // the video's sample aspect ratio
  int64_t Frames = 0;      // frames shown at that rate (a picture that stays counts each time)
  int64_t Pictures = 0;    // pictures stored and decoded
  double VideoStart = 0;   // when the first frame shows
  double VideoSeconds = 0; // from there to the end of the last frame
  int AudioRate = 0, AudioChannels = 0;
  int64_t AudioSamples = 0; // sample frames decoded (whole codec frames)
  double AudioStart = 0;    // when the sound starts, as the container has it
  double AudioSeconds = 0;  // and how long it plays
};

// A decoded picture as 0xFFRRGGBB pixels, and as decoded when that was 4:2:0 YUV (the Y, U
// and V planes one after the other).
struct Picture {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  std::vector<uint8_t> Yuv;
};

// Decodes the whole file; `onFrame` (if given) sees every frame as a player shows it, in order
// with its index (a picture that stays on screen once for each frame).
// With `decode`, frames of an all-key-frame video for which it says false are only counted.
VideoFileInfo ReadVideoFile(const std::string& path,
                            const std::function<void(int64_t, const Picture&)>& onFrame = {},
                            const std::function<bool(int64_t)>& decode = {});

// A PNG file as 0xFFRRGGBB pixels (empty on failure).
Picture ReadPng(const std::string& path);

// Peak signal-to-noise ratio in dB over the red, green and blue of two pictures of one size.
double Psnr(const Picture& a, const Picture& b);
// The same over all samples of two pictures in one pixel format (as FFmpeg's psnr filter
// averages its planes).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// A picture in 4:2:0 YUV (BT.709, limited range), converted as the recorder converts it.
std::vector<uint8_t> ToYuv420(const Picture& picture);
