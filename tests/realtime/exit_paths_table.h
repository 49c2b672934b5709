// The exit-path table: every way out of the real intro, and what must come of each (see
// exit_paths_test.cpp, which runs the rows).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace exit_paths {

// The show's scenes on the clock from the start of the process (the plasma paced, no key
// pressed): opening 0 to 7.1 s, wipe 7.1 to 8.7 s, plasma 8.7 to 12.8 s, the message script
// to 66.4 s, then the closing note, blinking from about 67.9 s.  The times below sit well
// inside them.
constexpr int InOpening = 3000, InWipe = 7900, InPlasma = 10500, InScript = 30000, InStill = 35500,
              AtClosingNote = 71000;

// What happens to the run, and when (milliseconds from the start).
enum class Act { Type, Signal, HangUp, CloseWindow, DestroyWindow, KillDisplay };
struct Step {
  int AtMs;
  Act What;
  int Signal = 0;
  std::string Bytes;
};
inline Step TypeAt(int ms, std::string bytes) {
  return {ms, Act::Type, 0, std::move(bytes)};
}
inline Step SignalAt(int ms, int signal) {
  return {ms, Act::Signal, signal, {}};
}
inline Step HangUpAt(int ms) {
  return {ms, Act::HangUp, 0, {}};
}
inline Step CloseWindowAt(int ms) {
  return {ms, Act::CloseWindow, 0, {}};
}
// The window destroyed by another client (as `xdotool windowclose` does).
inline Step DestroyWindowAt(int ms) {
  return {ms, Act::DestroyWindow, 0, {}};
}
// The X server gone (the row has a virtual display of its own).
inline Step KillDisplayAt(int ms) {
  return {ms, Act::KillDisplay, 0, {}};
}

enum class Left {
  Nothing,   // nothing at all written to the terminal
  Report,    // the sound system's one line on row 0, the cursor below it
  EndScreen, // the end screen, the cursor on row 22
  Break,     // the end screen with "^C" on row 1, the cursor on row 2
  Given,     // the picture in the alternate screen, given back with the cursor shown, then
             // ReportLine alone on the main screen, the cursor below it
};
enum class Sound {
  Maybe,  // either way
  Never,  // the sound device was never opened
  Opened, // it was opened (and closed again)
  Played, // the music was heard: at least half a second of it
};
enum class Directory { Data, Deleted };
// What standard output is: a pipe (as for a file or a script) or the terminal itself.
enum class Out { Pipe, Terminal };
// The text screen written to the pipe as plain text.
enum class Plain { Nothing, EndScreen, Break };

struct Row {
  std::string Name = {};
  // Changes to the working directory, which starts with the three data files.
  std::function<void(const std::string& dir)> Prepare = {};
  std::vector<std::pair<std::string, std::string>> Env = {};
  std::vector<std::string> Args = {}; // after the program's name
  std::vector<Step> Steps = {};
  bool Window = false;     // in a window on a virtual X display; otherwise INTRO_VIDEO=none
  bool InTerminal = false; // the picture in the terminal (standard output the terminal)
  bool AsNobody = false;   // as an unprivileged user, so that permissions count
  Directory Cwd = Directory::Data;
  // What must come of it.
  int Code = 0; // exit code, or the signal that ended the process when BySignal
  bool BySignal = false;
  std::string Stdout = {};
  Plain PlainStdout = Plain::Nothing; // after Stdout
  std::string StderrLine = {};        // the one line on stderr begins with this; else nothing
  Out Output = Out::Pipe;
  Left Terminal = Left::Nothing;
  std::string ReportLine = {};
  Sound Audio = Sound::Never;
  std::string PendingInput = {}; // left waiting for the shell
  bool WholeShow = false;
  rlim_t AddressSpace = 0; // a limit on the process's address space (ulimit -v), or 0
  bool OwnDisplay = false; // a virtual display of its own (which a step may kill)
};

// The rows, in the order they are reported.
std::vector<Row> ExitPaths();

} // namespace exit_paths
