// The VGA-style display: a 64 KiB frame-buffer window shown through a 256-entry palette of
// 6-bit colours in the 320x200 graphics mode, and an 80x25 text screen of character/attribute
// cells in the text mode.
//
// Every byte here is shared with the display, which reads it on its own schedule while the
// scene thread writes; each is a relaxed atomic, so the two never race and a store costs what
// a plain store costs.
#pragma once

#include "platform/display_state.h"
#include "platform/vga_rom.h"

#include <atomic>
#include <cstdint>

struct DacColour {
  uint8_t Red;
  uint8_t Green;
  uint8_t Blue;
};

// The display's contents (hosts read them through ShownDisplay()), under the names the show
// uses for them.
extern DisplayState TheDisplay;
inline SharedByte (&FrameBuffer)[FrameBufferSize] = TheDisplay.FrameBuffer;
inline SharedByte (&DacPalette)[256 * 3] = TheDisplay.DacPalette;
inline SharedByte (&TextScreen)[TextScreenSize] = TheDisplay.TextScreen;
inline std::atomic<uint8_t>& DisplayMode = TheDisplay.Mode;
inline std::atomic<uint8_t>& CursorColumn = TheDisplay.CursorColumn;
inline std::atomic<uint8_t>& CursorRow = TheDisplay.CursorRow;

// Tells the hosts that the display changed: call after every change (only the show's thread
// writes the display, so a plain increment is enough).
inline void NoteDisplayChange() {
  TheDisplay.Changes.store(TheDisplay.Changes.load(std::memory_order_relaxed) + 1,
                           std::memory_order_release);
}

// The 8x8 character set of the graphics mode; null until FetchFontTable.
extern const uint8_t* FontTable;

void SetGraphicsMode();
void SetTextMode();
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
DacColour ReadDacEntry(uint8_t index);
void FetchFontTable();

// Frame-buffer access: the 16-bit offset wraps modulo 65,536 by its type.
inline void WriteFrameByte(uint16_t offset, uint8_t value) {
  FrameBuffer[offset].store(value, std::memory_order_relaxed);
  NoteDisplayChange();
}
inline uint8_t ReadFrameByte(uint16_t offset) {
  return FrameBuffer[offset].load(std::memory_order_relaxed);
}

// Text-cell write: cell 0..1999, character and attribute.
void WriteTextCell(uint16_t cell, uint8_t character, uint8_t attribute);
inline uint8_t TextCellCharacter(int cell) {
  return TextScreen[cell * 2].load(std::memory_order_relaxed);
}
inline uint8_t TextCellAttribute(int cell) {
  return TextScreen[cell * 2 + 1].load(std::memory_order_relaxed);
}

// The display as the machine starts: text mode, every cell a space in light grey on black,
// the cursor at the top-left cell, the frame buffer cleared and the default palette loaded.
void PowerOnDisplay();
