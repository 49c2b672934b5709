// Keeping the libraries under SDL quiet: a normal run writes nothing to standard error, even on
// a machine without sound or with a chatty graphics driver.
#pragma once

// While one lives, whatever is written to standard error goes nowhere.  Only for the main
// thread's calls into SDL while no other thread has anything to say.
class QuietStderr {
public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

private:
  int Saved = -1;
};

// SDL's own log and the sound library's error reports, silenced for the whole run.
void SilenceLibraryMessages();
