#include "scenes/closing_note.h"

#include "display/services.h"
#include "display/text_renderer.h"
#include "display/video.h"
#include "platform/host.h"

using namespace std::string_view_literals;

const std::string_view ClosingNoteText = "(moral)NOTE:QX! iS NOT(!) a \"JOKE-GROUP\""sv;
const std::string_view ClosingSignature = "   regards, PIRRE of sammalsirkus"sv;

void ClosingNote() {
  // Graphics mode afresh: a black picture and the default palette (15 white, 3 cyan).
  SetGraphicsMode();
  DrawTextSolid(0, 100, ClosingNoteText, 15);
  DrawTextSolid(0, 110, ClosingSignature, 3);
  // The note blinks through entry 15 until a key is pending; the key is never read.
  TheHost->WaitingForKey();
  while (true) {
    WaitMs(100);
    SetDacEntry(15, 0, 0, 0);
    WaitMs(100);
    SetDacEntry(15, 63, 63, 63);
    if (KeyWaiting()) return;
  }
}
