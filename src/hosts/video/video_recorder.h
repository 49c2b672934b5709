// Writing a video file with sound over FFmpeg's libraries.  The container and the codecs follow
// the file's extension:
//   .mp4   H.264 (yuv420p, the index at the front) and AAC
//   .webm  VP9 and Opus (48 kHz)
//   .mkv   lossless H.264 in RGB (a repeated picture is a frame of skipped blocks) and FLAC
// Frames come at 70 per second (time base 1/70) as 0xAARRGGBB pixels; sound comes as
// interleaved PCM in the show's own format and is converted (and resampled, where the codec
// needs another rate) once.  The file is written whole (see WholeFile): a failed recording
// leaves nothing under the target's name.
#pragma once

#include "platform/display_state.h"
#include "platform/host.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct RecorderSettings {
  std::string Path;  // the target file; its extension picks container and codecs
  int Width = 1440;  // picture size in pixels
  int Height = 1080; //
  int AspectNum = 1; // sample (pixel) aspect ratio written in the container
  int AspectDen = 1; //
  AudioParams Audio; // the PCM given to AddAudio, interleaved
  // NAME=VALUE pairs between commas over the video encoder's chosen options, for measuring
  // others: threads=N, any option of the encoder, repeats=send or repeats=drop.
  std::string EncoderOptions;
};

class VideoRecorder {
public:
  static constexpr int FramesPerSecond = RefreshHz;

  VideoRecorder();
  ~VideoRecorder(); // an unfinished recording is abandoned: its temporary file removed
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Empty when the codecs take `settings` (the extension, the picture's size: 16x16 to
  // 7680x4320, even for the MP4 and the WebM), else the message to show.
  static std::string CheckSettings(const RecorderSettings& settings);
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
  // Whether the file is written through as it is (a device, a pipe: see WholeFile), not under
  // a temporary name.
  bool WritingThrough() const;

private:
  struct Impl;
  std::unique_ptr<Impl> P;
};
