// The show's side of the door (platform/): the one entry, the host it runs on, and what the
// hosts may reach of it from their own threads.
#include "platform/show.h"

#include "display/services.h"
#include "display/video.h"
#include "driver/run_intro.h"

Host* TheHost = nullptr;

void RequestBreak() {
  BreakPending.store(true);
}

DisplayView ShownDisplay() {
  return DisplayView(TheDisplay);
}

int RunShow(Host& host, int argc, const char* const* argv) {
  TheHost = &host;
  ShowArguments = argv;
  ShowArgumentCount = argc - 1;
  PowerOnDisplay();
  try {
    RunIntro();
  } catch (const ShowStopped& stopped) {
    return stopped.Code;
  }
}
