// Keeping the libraries under SDL quiet: a normal run writes nothing to standard error, even on
// a machine without sound or with a chatty graphics driver.
#pragma once

// While one lives, what the libraries write to standard error goes nowhere; the program's own
// messages (SayOnStderr, from any thread: a data file the show cannot open while the window
// opens) still go to the real standard error.  For the main thread's calls into SDL.
//
// A library that ends the process meanwhile (exit() from a graphics driver that ran out of
// memory, a crash or an abort inside it) would end it in silence: with `failing` given (what is
// being done, "opening the window"), the real standard error then gets one line saying so.
class QuietStderr {
public:
  explicit QuietStderr(const char* failing = nullptr);
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

private:
  int Saved = -1;
  int Previous = -1; // where messages went before
  bool Armed = false;
};

// SDL's own log and the sound library's error reports, silenced for the whole run; and SDL's
// own signal handlers never installed (the program has its own).  Before SDL starts up.
void SilenceLibraryMessages();
