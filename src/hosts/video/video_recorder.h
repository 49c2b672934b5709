// Writing a video file with sound over FFmpeg's libraries.  The container and the codecs follow
// the file's extension:
//   .mp4   H.264 (yuv420p, the index at the front) and AAC
//   .webm  VP9 and Opus (48 kHz)
//   .mkv   lossless FFV1 in RGB and FLAC
// Frames come at 70 per second (time base 1/70) as 0xAARRGGBB pixels; sound comes as
// interleaved PCM in the show's own format and is converted (and resampled, where the codec
// needs another rate) once.  The file is written under a temporary name beside the target and
// renamed when finished, so a failed recording leaves nothing under the target's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum class PcmFormat : uint8_t { U8, S8, S16 };

struct RecorderSettings {
  std::string Path;      // the target file; its extension picks container and codecs
  int Width = 1440;      // picture size in pixels
  int Height = 1080;     //
  int AspectNum = 1;     // sample (pixel) aspect ratio written in the container
  int AspectDen = 1;     //
  int AudioRate = 44100; // the PCM given to AddAudio: samples per second per channel,
  int AudioChannels = 2; // 1 or 2 channels, interleaved,
  PcmFormat AudioFormat = PcmFormat::S16; // in this format

  // Bytes of one sample frame of that PCM (a sample of every channel), and the byte its
  // silence is made of.
  int AudioFrameBytes() const { return AudioChannels * (AudioFormat == PcmFormat::S16 ? 2 : 1); }
  uint8_t AudioSilence() const { return AudioFormat == PcmFormat::U8 ? 0x80 : 0; }
};

class VideoRecorder {
public:
  static constexpr int FramesPerSecond = 70;

  VideoRecorder();
  ~VideoRecorder(); // an unfinished recording is abandoned: its temporary file removed
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Empty when the path's extension names a known container, else the message to show.
  static std::string CheckExtension(const std::string& path);
  // Empty when `settings` can be recorded and a file can be made beside the target (tried
  // and removed again), else the message to show.
  static std::string CheckTarget(const RecorderSettings& settings);

  // Opens the encoders and the temporary file.  On failure returns false, leaves nothing
  // behind, and Error() tells why.
  bool Open(const RecorderSettings& settings);
  // Adds the next frame: Width x Height pixels, tightly packed.
  bool AddFrame(const uint32_t* pixels);
  // Adds the next frame as a copy of the one before (cheap: nothing is converted again).
  bool RepeatFrame();
  // Adds sound; `bytes` need not be whole samples.
  bool AddAudio(const uint8_t* pcm, size_t bytes);
  // Pads the sound with silence to the length of the video, drains the encoders, finishes the
  // container and renames the file to its target.  False (and nothing left) on failure.
  bool Finish();
  // Stops and removes the temporary file.
  void Abandon();

  const std::string& Error() const;
  int64_t Frames() const;         // frames added so far
  int64_t AudioSamplesIn() const; // sample frames of sound added so far (at the input rate)
  const std::string& TemporaryPath() const;

private:
  struct Impl;
  std::unique_ptr<Impl> P;
};
