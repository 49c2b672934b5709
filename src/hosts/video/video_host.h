// The video host: the show on the capture host's virtual clock, recorded into one video file
// with sound.  Frame n (70 per second) shows the display as a dump at virtual time
// floor(n * 1000 / 70) would show it; the sound is the music as the WAV recording mixes it,
// from the first frame on.
#pragma once

#include "hosts/capture/video_request.h"
#include "hosts/common/frame_snapshot.h"
#include "hosts/common/sharp_scaler.h"
#include "hosts/video/video_recorder.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Exit codes of a recording that failed: the file could not be made, or not written.
constexpr int VideoCannotCreateExitCode = 73;
constexpr int VideoWriteFailedExitCode = 74;
// A recording stopped by an interrupt (SIGINT, SIGTERM, SIGHUP).
constexpr int VideoInterruptedExitCode = 130;

class VideoHost final : public CaptureHost {
public:
  VideoHost(CaptureOptions capture, VideoOptions video);
  ~VideoHost() override;

  // What stands in the way of recording with `video` ("" when nothing): checked before the
  // show starts.
  static std::string CheckOptions(const VideoOptions& video);

  bool Tracing() const override { return true; } // the closing note is found in the trace
  void Trace(const char* op, const char* args) override;
  bool AudioOpen(AudioParams& params, AudioCallback callback, void* user) override;
  void AudioClose() override;
  void EndShow(int code) override;

  // After the run: finishes the file (or removes it), reports on stderr what happened, and
  // returns the exit code: `showCode`, or that of the failure or interrupt.
  int Complete(int showCode);

  // Ctrl+C and the other ending signals stop the recording at the next wait, which then
  // finishes a playable file.  A second signal gives up at once and removes the file.
  static void CatchInterrupts();

protected:
  void Advancing(uint64_t from, uint64_t to) override;
  bool WantsSound() const override { return true; }
  void Sound(const uint8_t* pcm, size_t bytes) override;

private:
  static RecorderSettings SettingsFor(const VideoOptions& video);
  bool EnsureOpen();
  void EmitFramesBefore(uint64_t end, bool includeEnd);
  void EmitFrame();
  void PadSilenceTo(uint64_t ms);
  void Progress(bool last);
  void Failed(const std::string& message, int code);

  VideoOptions Video;
  RecorderSettings Settings;
  VideoRecorder Recorder;
  bool Open = false;
  bool AudioRunning = false; // the show's sound is open now
  bool AudioIgnored = false; // a later opening in another format: recorded as silence
  int64_t NextFrame = 0;
  uint64_t LastChanges = 0;
  bool HaveFrame = false;
  bool SawSolidText = false;
  bool KeyScheduled = false;
  std::string FailMessage;
  int FailCode = 0;
  bool StoppedByInterrupt = false;
  std::vector<uint32_t> Graphics, Text, Out;
  SharpScaler GraphicsScaler, TextScaler;
  PixelArea Where{}; // the picture's place in the output
  std::chrono::steady_clock::time_point Started, LastProgress;
  bool ProgressShown = false;
  bool ProgressWanted = false;
};
