// The page's program: the show with the arguments of the page's query string, on the page host.
#include "hosts/web/web_host.h"

#include <emscripten.h>

#include "hosts/common/frame_snapshot.h"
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
// The canvas filled by the hosts' sharp scaler at `width` x `height` (0 x 0: not).
EMSCRIPTEN_KEEPALIVE void intro_scale_to(int width, int height) {
  if (ThePage) ThePage->ScaleTo(width, height);
}
// The picture's 4:3 box within the page's `width` x `height` device pixels.
EMSCRIPTEN_KEEPALIVE int intro_picture_width(int width, int height) {
  return FourByThreeArea(width, height).Width;
}
EMSCRIPTEN_KEEPALIVE int intro_picture_height(int width, int height) {
  return FourByThreeArea(width, height).Height;
}
}

int main(int argc, char** argv) {
  static WebHost host;
  ThePage = &host;
  TheModuleMusic = &host;
  int code = RunShow(host, argc, argv);
  host.EndOfRun(code);
  return code;
}
