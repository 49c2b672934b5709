// The real-time host's output when there is no picture (INTRO_VIDEO=none): nothing to refresh,
// and the terminal on standard input, when there is one, as the keyboard.
#pragma once

#include "hosts/common/presenter.h"
#include "hosts/common/wake_pipe.h"

#include <atomic>

class NoPicture final : public Presenter {
public:
  // With `terminalKeyboard`, the terminal on standard input is the keyboard.
  explicit NoPicture(bool terminalKeyboard) : TerminalKeyboard(terminalKeyboard) {}

  bool Start(RunControl& run, std::string& error) override;
  bool Shows() const override { return false; }
  bool Refresh(uint64_t) override { return false; }
  bool NeedsRedraw() const override { return false; }
  bool ChangesOnlyWithContents() const override { return true; }
  void WaitForEvents(int limitMs) override { Waker.Wait(limitMs); }
  void Wake() override { Waker.Wake(); }
  int WakeFd() const override { return Waker.WriteFd(); }
  int LongestWaitMs() const override { return 1000; }
  bool KeyPending() override;
  void DiscardKeys() override;
  void Close() override {}

private:
  bool TerminalKeyboard;
  std::atomic<bool> TerminalKeys{false}; // set as the run begins, beside the show
  WakePipe Waker;
};
