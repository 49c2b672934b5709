// A wait on the main thread that another thread, or a signal handler, can cut short by writing
// a byte to a pipe.
#pragma once

class WakePipe {
public:
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  // Waits at most `limitMs` for a wake-up, then forgets those that came.
  void Wait(int limitMs);
  // From any thread.
  void Wake();
  // The end to write to (-1 when the pipe could not be made: Wait then returns within 15 ms).
  int WriteFd() const { return Fds[1]; }

private:
  int Fds[2] = {-1, -1};
};
