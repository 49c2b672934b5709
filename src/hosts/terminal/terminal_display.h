// The show's picture in the terminal it was started from: the display painted (terminal_painter.h)
// at the window's cadence, the terminal's keys as the keyboard.
//
// While it is open the terminal is in non-canonical mode without echo (Ctrl+C still interrupts:
// it is the break request), the cursor hidden, in the alternate screen; Close, and every other
// way out that restores the terminal (RestoreTerminal, run on a crash or a second ending
// signal), gives the main screen back.  A frame is painted only when the display's snapshot
// lists a change, and handed to a writer thread; while that thread is still writing the
// previous one, frames are dropped (the show's timing never waits for the terminal), and once
// it is done the display is painted as it is then, whatever the show does meanwhile.
//
// Ctrl+Z (SIGTSTP) gives the main screen and the modes back before the process stops; when it
// is continued in the foreground, they are taken again and the whole picture painted anew; a
// stop continued before it could happen (SIGTSTP at once followed by SIGCONT) does not happen.
// Ctrl+Q asks for the end of the run.  Once the run has ended, the terminal gets
// at most about a second for what is left to write: a terminal that takes nothing (its reader
// stopped) does not hold the exit, and its modes are put back all the same; what it has not
// taken is then discarded, and the sequences that give the main screen back are written in its
// place.
#pragma once

#include "hosts/common/frame_snapshot.h"
#include "hosts/common/presenter.h"
#include "hosts/common/wake_pipe.h"
#include "hosts/terminal/terminal_caps.h"
#include "hosts/terminal/terminal_painter.h"
#include "hosts/terminal/terminal_request.h"
#include "platform/display_state.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TerminalDisplay final : public Presenter {
public:
  TerminalDisplay() = default;
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Takes the terminal on standard output (and its keyboard on standard input): the alternate
  // screen, the modes, the queries; standard error, when it is the terminal, is held until
  // Close.  `forced` is INTRO_TERMINAL (null or empty: the best the terminal has).  On failure
  // says why in `error` and leaves the terminal as it was.
  bool Open(const char* forced, std::string& error);
  TerminalGraphics Graphics() const { return Painter ? Painter->Graphics() : Chosen; }

  // Says in the run's trace which form of picture it chose and why; Ctrl+Q ends the run.
  bool Start(RunControl& run, std::string& error) override;
  bool Refresh(uint64_t showMs) override;
  bool NeedsRedraw() const override;
  bool ChangesOnlyWithContents() const override { return Mode == GraphicsMode; }
  // The trace's Present line: the form, and the bytes handed to the terminal so far (this
  // frame's included).
  bool DescribePresent(char* args, size_t size) const override;
  bool KeyPending() override;
  void DiscardKeys() override;
  bool HoldStdout(const char* text, size_t length) override;
  void WaitForEvents(int limitMs) override { Waker.Wait(limitMs); }
  void Wake() override { Waker.Wake(); }
  int WakeFd() const override { return Waker.WriteFd(); }
  void Close() override;

private:
  // Open's steps: the terminal opened for writes of our own (Out), the screen and keyboard
  // taken, the terminal's answers read (returns how long they took, -1: not in time), and why
  // this form of picture, for the trace (`forced`: INTRO_TERMINAL when it chose the form).
  bool OpenTerminalOut(std::string& error);
  void TakeScreen();
  double AskForAnswers(bool multiplexer, int timeoutMs);
  std::string WhyThisForm(const char* forced, bool asked, double tookMs, int timeoutMs,
                          bool multiplexer) const;
  // Whether the writer still holds the last frame, so that this refresh's is dropped (a resize
  // seen meanwhile is kept for the next one, and the writer asks for a refresh when it is done).
  bool DroppedWhileBusy(bool resized);
  // Paints the display into Output, if anything changed; returns whether there is anything to
  // write.
  bool PaintFrame(uint64_t showMs);
  // The keyboard and the screen taken again after a stop.
  void RetakeScreen();
  void Writer();
  // Writes `data` whole to the terminal, giving up once `Abandon` is set.
  bool WriteOut(const char* data, size_t length);
  TerminalSize MeasureTerminal() const;
  // Reads what the keyboard has sent; InputLock held.
  void ReadInput();
  // Ctrl+Z: the terminal given back, the process stopped; then, once continued, taken again.
  void Suspend();
  // Waits up to `limit` for the writer to finish the frame it holds; gives it up after that.
  void SettleWriter(std::chrono::milliseconds limit);

  WakePipe Waker; // the main thread's wait between refreshes
  bool IsOpen = false;
  RunControl* Control = nullptr;
  int Out = -1;           // the terminal on standard output, opened anew for non-blocking writes
  bool HaveInput = false; // standard input is the terminal, and its keyboard
  TerminalGraphics Chosen = TerminalGraphics::Symbols;
  TerminalAnswers Answers;
  std::string Why;
  bool Retake = false; // continued in the background: the terminal is taken again once ours
  unsigned ContinuesBefore = 0; // ContinueCount before the stop asked for, if any
  std::unique_ptr<TerminalPainter> Painter;
  // What was last taken from the display.
  uint8_t Mode = TextMode;
  bool Repaint = true;
  FrameSnapshot Shot;
  std::string Output;
  uint64_t Handed = 0; // bytes of all the frames handed to the writer

  // The keyboard (the show's thread).
  std::mutex InputLock;
  TerminalKeyReader Reader;
  std::chrono::steady_clock::time_point AnswersDue{};
  std::chrono::steady_clock::time_point LastInput{}; // when the keyboard last sent anything
  int Keys = 0;
  std::atomic<bool> Quit{false};

  std::mutex HeldLock;
  std::string Held;    // standard output held until the main screen is back
  int HeldStderr = -1; // standard error's file meanwhile, when it is the terminal

  // The writer thread: Busy while it holds a frame.
  std::thread WriterThread;
  std::mutex WriteLock;
  std::condition_variable WriteWake;
  std::string ToWrite;
  bool Busy = false;
  bool Stop = false;
  std::atomic<bool> Abandon{false};
  // A refresh dropped while the writer was busy: the writer asks for another once it is done
  // (Missed then stays set until a refresh paints).
  std::atomic<bool> Missed{false};
  std::atomic<bool> WriterIdle{true};
};
