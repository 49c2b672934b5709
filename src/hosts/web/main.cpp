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
// Returns how many ms of the show's clock the page may leave the canvas alone for.
EMSCRIPTEN_KEEPALIVE double intro_frame() {
  return ThePage ? ThePage->Refresh() : 0;
}
// The next `frames` frames of the show's sound, for the page's sound output (null: none).
EMSCRIPTEN_KEEPALIVE const uint8_t* intro_mix(int frames) {
  return ThePage ? ThePage->Mix(frames) : nullptr;
}
// The show's clock, for the page's tests and benchmark.
EMSCRIPTEN_KEEPALIVE double intro_now() {
  return ThePage ? ThePage->Clock() : 0;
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
  int code = RunShow(host, argc, argv);
  host.EndOfRun(code);
  return code;
}
