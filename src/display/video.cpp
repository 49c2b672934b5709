/*
 * Holds the display state and changes it through relaxed stores followed by NoteDisplayChange,
 * whose release store publishes them. A mode switch prepares the new mode's contents before
 * storing the mode, and leaves the other mode's memory alone.
 */
#include "display/video.h"

#include "display/trace.h"

DisplayState TheDisplay;
const uint8_t* FontTable = nullptr;

namespace {

void ClearFrameAndLoadDefaultPalette() {
  for (auto& b : FrameBuffer) b.store(0, std::memory_order_relaxed);
  for (int i = 0; i < 256 * 3; ++i)
    DacPalette[i].store(VgaDefaultPalette[i], std::memory_order_relaxed);
}

void BlankTextScreenAndHomeCursor() {
  for (int cell = 0; cell < TextColumns * TextRows; ++cell) WriteTextCell(cell, ' ', 0x07);
  CursorColumn.store(0, std::memory_order_relaxed);
  CursorRow.store(0, std::memory_order_relaxed);
}

void SwitchMode(uint8_t mode) {
  DisplayMode.store(mode, std::memory_order_relaxed);
  // This also announces the callers' frame, palette and cursor stores, which raise no change count
  // themselves.
  NoteDisplayChange();
}

// Hosts may show the display before the show starts: it is powered on from the start.
[[maybe_unused]] const bool PoweredOnAtLoad = [] {
  // Initialisers within one source file run in order of definition, so TheDisplay, defined above,
  // is ready here.
  PowerOnDisplay();
  return true;
}();

} // namespace

void SetGraphicsMode() {
  ClearFrameAndLoadDefaultPalette();
  SwitchMode(GraphicsMode);
  TraceOp("SetGraphicsMode");
}

void SetTextMode() {
  BlankTextScreenAndHomeCursor();
  SwitchMode(TextMode);
  TraceOp("SetTextMode");
}

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  // Only the low six bits are kept, so 63 stays 63 but 64 becomes 0. Entry 255 fills bytes 765 to
  // 767, the last of the palette.
  DacPalette[index * 3 + 0].store(red & 63, std::memory_order_relaxed);
  DacPalette[index * 3 + 1].store(green & 63, std::memory_order_relaxed);
  DacPalette[index * 3 + 2].store(blue & 63, std::memory_order_relaxed);
  NoteDisplayChange();
  TraceOp("SetDacEntry", "%u %u %u %u", index, red & 63, green & 63, blue & 63);
}

DacColour ReadDacEntry(uint8_t index) {
  return {DacPalette[index * 3 + 0].load(std::memory_order_relaxed),
          DacPalette[index * 3 + 1].load(std::memory_order_relaxed),
          DacPalette[index * 3 + 2].load(std::memory_order_relaxed)};
}

void FetchFontTable() {
  FontTable = VgaFont8x8;
}

void WriteTextCell(uint16_t cell, uint8_t character, uint8_t attribute) {
  // Cells past 1999 are ignored; a negative cell converts to a large unsigned number (-1 to 65535)
  // and is dropped too.
  if (cell >= TextColumns * TextRows) return;
  TextScreen[cell * 2].store(character, std::memory_order_relaxed);
  TextScreen[cell * 2 + 1].store(attribute, std::memory_order_relaxed);
  NoteDisplayChange();
}

void PowerOnDisplay() {
  ClearFrameAndLoadDefaultPalette();
  BlankTextScreenAndHomeCursor();
  SwitchMode(TextMode);
  // The font has to be fetched again after each power-on before text is drawn.
  FontTable = nullptr;
}
