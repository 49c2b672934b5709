// The page host: the show in a web browser, compiled to WebAssembly.  The page (page.js) fetches
// the data files into the working directory, waits for a first click or key, then starts the
// show; the show's waits sleep through ASYNCIFY, so the page's events, its animation frames and
// its sound run in between.
//
// The sound: the show's own mixer, called by the page's sound output (audio.js) as the music
// plays.  Once the output is open, the show's clock is the sound's: the time of the frames
// heard so far, counted from the moment the output opened, as intro-capture counts the frames
// it writes.  So picture and music cannot drift apart: when the sound is late or paused, the
// show waits for it.
#pragma once

#include "hosts/common/frame_snapshot.h"
#include "hosts/common/posix_host.h"

#include <cstdint>
#include <string>
#include <vector>

class WebHost : public PosixHost {
public:
  uint64_t NowMs() override;
  void Wait(unsigned ms) override;
  void WaitUntil(uint64_t ms) override;
  bool PaceAnimation() override { return true; }
  bool KeyPending() override { return KeysPending; }
  void DiscardKeys() override { KeysPending = false; }
  void WriteStdout(const char* text, size_t length) override;
  bool AudioOpen(AudioParams& params, AudioCallback callback, void* user) override;
  void AudioClose() override;
  void EndShow(int code) override;

  // From the page's events, between the show's waits.
  void KeyPressed() { KeysPending = true; }
  // The next `frames` frames of the stream, mixed by the show (null when no output is open);
  // valid until the next call.
  const uint8_t* Mix(int frames);
  // Draws on the canvas what the snapshot lists as changed, if anything.  Returns how long, on
  // the show's clock, nothing can change: the show draws only when its wait ends, and the text
  // mode's look turns at its own times.  0: ask again at the next animation frame.
  double Refresh();
  // The canvas as `width` x `height` pixels that the hosts' sharp scaler fills, in place of the
  // display's own pixels scaled by the browser; 0 x 0 goes back to those.
  void ScaleTo(int width, int height);

  // After the show: the picture as it was left, the text screen written into the page.
  void EndOfRun(int code);

  // The text screen as lines of coloured, selectable HTML text (one span per run of one
  // attribute), 25 lines of 80 characters.
  static std::string TextScreenAsHtml(const uint8_t* cells);

  // The show's clock in ms: the page's until the sound plays, then the sound's, never going
  // back.
  double Clock();

private:
  void SleepUntil(double deadline);
  void Draw();
  void DrawScaled();
  void StopSound();

  double Deadline = 0; // the show's clock at the end of the previous wait
  bool KeysPending = false;
  // The sound.
  AudioParams Output;
  AudioCallback Mixer = nullptr;
  void* MixerUser = nullptr;
  std::vector<uint8_t> Mixed;
  bool SoundClock = false; // the clock is the sound's
  double SoundStartMs = 0; // the show's clock at the stream's first frame
  double PageOffset = 0;   // the show's clock less the page's, while it is the page's
  double LastClock = 0;
  // What the canvas shows.
  FrameSnapshot Shot;
  std::vector<uint32_t> Pixels; // the canvas's R, G, B, A bytes
  ScaledFrame Scaled;
  int ScaledWidth = 0, ScaledHeight = 0;
  bool ScaledWhole = true;
};

// The one host of the page.
extern WebHost* ThePage;
