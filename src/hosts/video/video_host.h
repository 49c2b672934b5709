// The video host: the show on the capture host's virtual clock, recorded into one video file
// with sound.  Frame n (70 per second) shows the display as a dump at virtual time
// floor(n * 1000 / 70) would show it; the sound is the music as the WAV recording mixes it,
// from the first frame on.
#pragma once

#include "hosts/capture/video_request.h"
#include "hosts/common/frame_snapshot.h"
#include "hosts/video/video_recorder.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class VideoHost final : public CaptureHost {
public:
  VideoHost(CaptureOptions capture, VideoOptions video);
  ~VideoHost() override;

  // What stands in the way of recording with `video` ("" when nothing): checked before the
  // show starts.
  static std::string CheckOptions(const VideoOptions& video);
  // The recorder's settings for `video`.
  static RecorderSettings SettingsFor(const VideoOptions& video);

  bool AudioOpen(AudioParams& params, AudioCallback callback, void* user) override;
  void AudioClose() override;
  void EndShow(int code) override;

  // The end of the run (see CaptureHost): the video file is finished with the other outputs,
  // or removed after a failure; a finished file is named on stderr with its length and size.
  int EndOfRun(int code) override;

  // For the progress bar: learns the run's length by playing the show (arguments `argv`) once
  // more, with no output, in a child process beside the recording.  Only when the bar shows.
  void ProbeLength(int argc, const char* const* argv);

  // Ctrl+C and the other ending signals stop the recording at the next wait, which then
  // finishes a playable file.  A second signal gives up at once and removes the file.
  static void CatchInterrupts();

protected:
  void Advancing(uint64_t from, uint64_t to) override;
  bool WantsSound() const override { return true; }
  void Sound(const uint8_t* pcm, size_t bytes) override;
  void FinishOutputs() override;
  void AbandonOutputs() override;

private:
  bool EnsureOpen();
  void EmitFramesBefore(uint64_t end, bool includeEnd);
  void EmitFrame();
  void PadSilenceTo(uint64_t ms);
  void Progress(bool last);
  void PollProbe();
  void EndProbe();

  VideoOptions Video;
  RecorderSettings Settings;
  VideoRecorder Recorder;
  bool Open = false;
  bool AudioRunning = false; // the show's sound is open now
  bool AudioIgnored = false; // a later opening in another format: recorded as silence
  int64_t NextFrame = 0;
  bool HaveFrame = false;
  bool StoppedByInterrupt = false;
  std::vector<uint32_t> Out;
  FrameSnapshot Shot;  // the display as last recorded
  ScaledFrame Picture; // and scaled into Out
  PixelArea Where{};   // the picture's place in the output
  std::chrono::steady_clock::time_point Started, LastProgress;
  bool ProgressShown = false;
  bool ProgressWanted = false;
  uint64_t ExpectedMs = 0; // the run's length, tail included; 0: not known
  int ProbeChild = -1;
  int ProbePipe = -1;
  bool Recorded = false; // the file was finished under its name
};
