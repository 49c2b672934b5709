// The virtual-clock host: the show with no window and no sound device.  Time moves only inside
// waits, so a whole show runs in a fraction of a second and every run is the same.
#pragma once

#include "hosts/capture/output_file.h"
#include "hosts/common/posix_host.h"

#include <cstdio>
#include <string>
#include <vector>

struct CaptureOptions {
  std::string OutDir;            // where dumps and exit.vga/exit.png go; empty: none
  std::vector<uint64_t> DumpAt;  // virtual times of dumps
  std::vector<uint64_t> KeyAt;   // virtual times of key presses
  std::vector<uint64_t> BreakAt; // virtual times of break requests
  bool PacePlasma = true;
  std::string TraceFile;  // empty: no trace
  std::string WavFile;    // empty: no recording
  uint64_t DumpEvery = 0; // also a dump every so many ms, named with zero-padded times; 0: none
  bool DumpVga = true;    // which files a dump writes
  bool DumpPng = true;
  uint64_t UntilMs = UINT64_MAX; // the run is stopped when the clock would pass this
  // Once the show waits for a key (Host::WaitingForKey), a key press becomes pending at its
  // test number KeyAtKeyTest of that wait (1: the first); 0: never.
  int KeyAtKeyTest = 0;

  // intro-capture's limit: five minutes, where the show takes about 70 s.
  static constexpr uint64_t DefaultUntilMs = 300000;
};

class CaptureHost : public PosixHost {
public:
  explicit CaptureHost(CaptureOptions options);
  ~CaptureHost() override;

  uint64_t NowMs() override { return Now; }
  void Wait(unsigned ms) override;
  void WaitUntil(uint64_t ms) override;
  bool PaceAnimation() override { return Options.PacePlasma; }
  bool KeyPending() override;
  void WaitingForKey() override { KeyTests = 0; }
  void DiscardKeys() override;
  void Bell() override {}
  bool AudioOpen(AudioParams& params, AudioCallback callback, void* user) override;
  void AudioClose() override;
  bool Tracing() const override { return TraceOut.IsOpen(); }
  void Trace(const char* op, const char* args) override;
  void EndShow(int code) override;

  // What could not be opened of the requested outputs (empty when everything is there).
  std::string OpenProblem() const;

  // Writes DIR/NAME.vga and DIR/NAME.png of the current state.  The `last` (the end's) is
  // written after a failure too, where it can be; its own failure is then left unsaid, the
  // first one being what the run reports.
  void Dump(const std::string& name, bool last = false);

  // The state dump's bytes (see state_dump.h).
  static std::vector<uint8_t> StateBytes();

  // The one end of a run, called once after RunShow returned `code`: writes the final state,
  // finishes every output file (or, after a failure, removes the unfinished ones), reports on
  // stderr what ended the run when it was not the show, and returns the program's exit code.
  virtual int EndOfRun(int code);

  // Whether the run was stopped at the time limit.
  bool TimeLimitReached() const { return LimitReached; }
  const CaptureOptions& Settings() const { return Options; }

protected:
  // For hosts that record more of the run: called inside every wait that moves the clock, from
  // `from` to `to`, before anything else happens at `to` (the display still as drawn before
  // the wait).
  virtual void Advancing(uint64_t from, uint64_t to) {
    (void)from;
    (void)to;
  }
  // Whether the sound is mixed even with no WAV file to write, and where it goes.
  virtual bool WantsSound() const { return false; }
  virtual void Sound(const uint8_t* pcm, size_t bytes) {
    (void)pcm;
    (void)bytes;
  }
  // A key press becomes pending at `ms` (now or later).
  void AddKey(uint64_t ms);
  // An output could not be written: the run stops at the show's next wait and ends with
  // `code`, `message` on stderr.  The first failure is the one reported.
  void Failed(const std::string& message, int code);
  int FailCode() const { return Failure; }
  // Throws ShowStopped when the run is being stopped (a failure, the time limit).
  void ThrowIfEnding() const;
  // At the end of a run: finish the output files, or (after a failure) remove the unfinished
  // ones.
  virtual void FinishOutputs();
  virtual void AbandonOutputs();

private:
  void AdvanceTo(uint64_t target);
  void RenderAudioUpTo(uint64_t ms);

  CaptureOptions Options;
  uint64_t Now = 0;
  size_t NextDump = 0;
  size_t NextBreak = 0;
  uint64_t KeysDiscardedUpTo = 0; // keys at or before this time were discarded
  bool AnyDiscard = false;
  OutputFile TraceOut;
  // Recording.
  OutputFile WavOut;
  AudioParams Params;
  AudioCallback Callback = nullptr;
  void* CallbackUser = nullptr;
  bool AudioRunning = false;
  uint64_t AudioStartMs = 0;
  uint64_t FramesRendered = 0;
  uint64_t WavDataBytes = 0;
  bool WavFormatKnown = false;
  int KeyTests = -1; // key tests since the show began to wait for a key; -1: it does not
  std::string FailMessage;
  int Failure = 0;
  uint64_t NextEvery = 0; // the next --dump-every time
  int EveryDigits = 1;    // width of their zero-padded names
  bool LimitReached = false;
};
