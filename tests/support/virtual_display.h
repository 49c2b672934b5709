// Helpers for tests that run the real intro beside outside programs: finding a program on the
// PATH, and a virtual X display (Xvfb) for the length of a test.
#pragma once

#include <string>

// The full path of `name` on the PATH, or "" when it is not installed.
std::string FindProgram(const std::string& name);

// A virtual X display on a free display number, for as long as the object lives.
class VirtualDisplay {
public:
  // `logDir` receives xvfb.out and xvfb.err.
  VirtualDisplay(const std::string& xvfb, const std::string& logDir, int width = 1280,
                 int height = 1024);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  // ":N", or "" when it did not start.
  const std::string& Display() const { return Name; }
  // Ends the X server now, as a crash would (SIGKILL), and waits until it is gone.
  void Kill();

private:
  int Pid = -1;
  std::string Name;
};
