// intro: the show in real time, in a window.
//
// Settings (environment):
//   INTRO_VIDEO   unset or "window": a window; "fullscreen": the whole screen; "terminal": the
//                 terminal it was started from (the default where there is no display);
//                 "none": no picture (the terminal is then the keyboard)
//   INTRO_TERMINAL  in the terminal: "kitty", "sixels", "symbols", "256" or "16" instead of the
//                 best the terminal offers
//   INTRO_PLASMA  "free": the plasma runs as fast as it can draw; otherwise it keeps to the
//                 display's 70 Hz
//   INTRO_RENDER  "surface": the CPU draws into the window's own surface; "texture": through the
//                 renderer's textures (a graphics processor); unset: whichever suits the machine
//   INTRO_TRACE   a file to write the real-time trace to: one line per operation, with the
//                 milliseconds since the show started
#include "hosts/sdl/process_signals.h"
#include "hosts/sdl/sdl_host.h"
#include "hosts/terminal/terminal_display.h"
#include "platform/show.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

int ShowArgc = 0;
const char* const* ShowArgv = nullptr;
SdlHost* TheSdlHost = nullptr;

void RunTheShow() {
  RunShow(*TheSdlHost, ShowArgc, ShowArgv); // its code reached the host through EndShow
}

// When the process began: now, less the CPU time it has used so far (the loader's work since
// exec, which does not wait).
std::chrono::steady_clock::time_point ProcessBegan() {
  timespec used{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return std::chrono::steady_clock::now() - std::chrono::seconds(used.tv_sec) -
         std::chrono::nanoseconds(used.tv_nsec);
}

} // namespace

int main(int argc, char** argv) {
  SdlHostOptions options;
  options.Began = ProcessBegan();
  // Before SDL or anything else starts a thread.
  InstallSignalHandlers();

  const char* video = std::getenv("INTRO_VIDEO");
  bool noDisplay = !Set("DISPLAY") && !Set("WAYLAND_DISPLAY");
  std::string why;
  bool terminal = (video && std::strcmp(video, "terminal") == 0) ||
                  ((!video || !*video) && noDisplay && TerminalCanShowPicture(why));
  if (terminal)
    options.Video = VideoOutput::None;
  else if (!video || !*video || std::strcmp(video, "window") == 0)
    options.Video = VideoOutput::Window;
  else if (std::strcmp(video, "fullscreen") == 0)
    options.Video = VideoOutput::Fullscreen;
  else if (std::strcmp(video, "none") == 0)
    options.Video = VideoOutput::None;
  else {
    std::fprintf(stderr,
                 "intro: INTRO_VIDEO is \"%s\"; it takes window, fullscreen, terminal or none\n",
                 video);
    return 1;
  }
  const char* plasma = std::getenv("INTRO_PLASMA");
  options.PaceAnimation = !(plasma && std::strcmp(plasma, "free") == 0);
  const char* render = std::getenv("INTRO_RENDER");
  if (!render || !*render)
    options.Render = RenderPath::Auto;
  else if (std::strcmp(render, "surface") == 0)
    options.Render = RenderPath::Surface;
  else if (std::strcmp(render, "texture") == 0)
    options.Render = RenderPath::Texture;
  else {
    std::fprintf(stderr, "intro: INTRO_RENDER is \"%s\"; it takes surface or texture\n", render);
    return 1;
  }
  if (Set("INTRO_TRACE")) options.TraceFile = std::getenv("INTRO_TRACE");

  if (terminal && !TerminalCanShowPicture(why)) {
    std::fprintf(stderr,
                 "intro: cannot show the picture in the terminal: %s; INTRO_VIDEO=none "
                 "runs it without one\n",
                 why.c_str());
    return 1;
  }
  if (!terminal && options.Video != VideoOutput::None && noDisplay) {
    std::fputs("intro: no display to show the picture on (neither DISPLAY nor WAYLAND_DISPLAY "
               "is set); INTRO_VIDEO=none runs it without one\n",
               stderr);
    return 1;
  }

  options.RefuseInvisibleVideo = true;
  static TerminalDisplay terminalDisplay;
  if (terminal) {
    options.TerminalKeyboard = false; // the terminal's display takes its keys
    options.Other = &terminalDisplay;
  }
  // Never destroyed: the process ends by EndProcess, and nothing at exit waits for the scene.
  SdlHost& host = *new SdlHost(options);
  TheSdlHost = &host;
  ShowArgc = argc;
  ShowArgv = argv;
  std::string error;
  if (!host.Open(error)) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    host.TraceExit(1);
    EndProcess(ShowEnd{1, 0});
  }
  if (terminal) {
    if (!terminalDisplay.Open(std::getenv("INTRO_TERMINAL"), error)) {
      std::fprintf(stderr, "intro: %s\n", error.c_str());
      return 1;
    }
    RestoreTerminalOnCrash();
  }
  ShowEnd end = host.Run(RunTheShow);
  // Cleaned up; the show stops at its next call to the host, which is never far off.
  host.JoinScene(std::chrono::milliseconds(200));
  if (!host.Fault().empty()) std::fprintf(stderr, "intro: %s\n", host.Fault().c_str());
  host.TraceExit(end.Code);
  EndProcess(end);
}
