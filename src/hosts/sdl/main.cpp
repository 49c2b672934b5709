// intro: the show in real time, in a window.
//
// Settings (environment):
//   INTRO_VIDEO   unset or "window": a window; "fullscreen": the whole screen; "terminal": the
//                 terminal it was started from (the default where there is no display);
//                 "none": no picture (the terminal is then the keyboard)
//   INTRO_TERMINAL  in the terminal: "kitty", "sixels", "symbols", "256" or "16" instead of the
//                 best the terminal offers
//   INTRO_PLASMA  "free": the plasma runs as fast as it can draw; unset or "paced": it keeps to
//                 the display's 70 Hz
//   INTRO_RENDER  "surface": the CPU draws into the window's own surface; "texture": through the
//                 renderer's textures (a graphics processor); unset: whichever suits the machine
//   INTRO_TRACE   a file to write the real-time trace to: one line per operation, with the
//                 milliseconds since the show started
#include "hosts/common/no_picture.h"
#include "hosts/common/process_signals.h"
#include "hosts/common/runner.h"
#include "hosts/sdl/window.h"
#include "hosts/terminal/terminal_request.h"
#include "platform/exit_codes.h"
#include "platform/show.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool Is(const char* value, const char* name) {
  return value && std::strcmp(value, name) == 0;
}

int ShowArgc = 0;
const char* const* ShowArgv = nullptr;
Runner* TheRunner = nullptr;

void RunTheShow() {
  RunShow(*TheRunner, ShowArgc, ShowArgv); // its code reached the host through EndShow
}

// When the process began: now, less the CPU time it has used so far (the loader's work since
// exec, which does not wait).
std::chrono::steady_clock::time_point ProcessBegan() {
  timespec used{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return std::chrono::steady_clock::now() - std::chrono::seconds(used.tv_sec) -
         std::chrono::nanoseconds(used.tv_nsec);
}

enum class Output : uint8_t { Window, Fullscreen, Terminal, None };

// The output INTRO_VIDEO asks for; when it is wrong or there is nothing to show on, says why
// in `error`.
bool PickOutput(Output& output, std::string& error) {
  const char* video = std::getenv("INTRO_VIDEO");
  bool noDisplay = !Set("DISPLAY") && !Set("WAYLAND_DISPLAY");
  std::string why;
  if (Is(video, "terminal") || ((!video || !*video) && noDisplay && TerminalCanShowPicture(why)))
    output = Output::Terminal;
  else if (!video || !*video || Is(video, "window"))
    output = Output::Window;
  else if (Is(video, "fullscreen"))
    output = Output::Fullscreen;
  else if (Is(video, "none"))
    output = Output::None;
  else {
    error = std::string("INTRO_VIDEO is \"") + video +
            "\"; it takes window, fullscreen, terminal or none";
    return false;
  }
  return true;
}

// Whether there is something to show the picture `output` on; when not, says why in `error`.
bool CanShow(Output output, std::string& error) {
  std::string why;
  if (output == Output::Terminal && !TerminalCanShowPicture(why)) {
    error = "cannot show the picture in the terminal: " + why +
            "; INTRO_VIDEO=none runs it without one";
    return false;
  }
  if ((output == Output::Window || output == Output::Fullscreen) && !Set("DISPLAY") &&
      !Set("WAYLAND_DISPLAY")) {
    error = "no display to show the picture on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
            "INTRO_VIDEO=none runs it without one";
    return false;
  }
  return true;
}

bool PickPlasma(bool& paced, std::string& error) {
  const char* plasma = std::getenv("INTRO_PLASMA");
  paced = !Is(plasma, "free");
  if (!plasma || !*plasma || Is(plasma, "paced") || Is(plasma, "free")) return true;
  error = std::string("INTRO_PLASMA is \"") + plasma + "\"; it takes paced or free";
  return false;
}

bool PickRender(RenderPath& path, std::string& error) {
  const char* render = std::getenv("INTRO_RENDER");
  if (!render || !*render)
    path = RenderPath::Auto;
  else if (Is(render, "surface"))
    path = RenderPath::Surface;
  else if (Is(render, "texture"))
    path = RenderPath::Texture;
  else {
    error = std::string("INTRO_RENDER is \"") + render + "\"; it takes surface or texture";
    return false;
  }
  return true;
}

// The output picked, opened; null when it does not open (`error` says why).
std::unique_ptr<Presenter> OpenOutput(Output output, RenderPath render, std::string& error) {
  if (output == Output::None) return std::make_unique<NoPicture>(true);
  if (output == Output::Terminal) return OpenTerminalPicture(std::getenv("INTRO_TERMINAL"), error);
  WindowOptions options;
  options.Fullscreen = output == Output::Fullscreen;
  options.RefuseInvisibleVideo = true;
  options.Render = render;
  auto window = std::make_unique<Window>(options);
  if (!window->Open(error)) return nullptr;
  return window;
}

} // namespace

int main(int argc, char** argv) {
  RunnerOptions options;
  options.Began = ProcessBegan();
  // Before SDL or anything else starts a thread.
  InstallSignalHandlers();
  Output output = Output::Window;
  RenderPath render = RenderPath::Auto;
  std::string error;
  if (!PickOutput(output, error) || !PickRender(render, error) ||
      !PickPlasma(options.PaceAnimation, error) || !CanShow(output, error)) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    return ExitNoDisplay;
  }
  // Started where standard output is no terminal (from the desktop's menu), the window keeps
  // the end screen until a key, a click or its closing, since there is nowhere to leave it.
  options.HoldTextScreen =
      (output == Output::Window || output == Output::Fullscreen) && ::isatty(STDOUT_FILENO) == 0;
  if (Set("INTRO_TRACE")) options.TraceFile = std::getenv("INTRO_TRACE");
  // Never destroyed: the process ends by Exit, and nothing at exit waits for the scene.
  Presenter* picked = OpenOutput(output, render, error).release();
  if (!picked) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    return ExitNoDisplay;
  }
  Runner& runner = *new Runner(options, *picked);
  TheRunner = &runner;
  ShowArgc = argc;
  ShowArgv = argv;
  if (!runner.Open(error)) runner.Exit(RunEnd{ExitNoDisplay, 0, error});
  runner.Exit(runner.Run(RunTheShow));
}
