// The page's program: the show with the arguments of the page's query string, on the page host.
#include "hosts/web/web_host.h"

#include <emscripten.h>

#include "platform/show.h"

extern "C" {

// The page's events, between the show's waits.
EMSCRIPTEN_KEEPALIVE void intro_key() {
  if (ThePage) ThePage->KeyPressed();
}
EMSCRIPTEN_KEEPALIVE void intro_break() {
  if (!ThePage) return;
  ThePage->KeyPressed();
  RequestBreak();
}
EMSCRIPTEN_KEEPALIVE void intro_frame() {
  if (ThePage) ThePage->Refresh();
}
}

int main(int argc, char** argv) {
  static WebHost host;
  ThePage = &host;
  TheModuleMusic = &host;
  int code = RunShow(host, argc, argv);
  host.Finish(code);
  return code;
}
