#include "display/video.h"

#include "host/host.h"

SharedByte FrameBuffer[FrameBufferSize];
SharedByte DacPalette[256 * 3];
SharedByte TextScreen[TextScreenSize];
std::atomic<uint8_t> DisplayMode{TextMode};
std::atomic<uint8_t> CursorColumn{0};
std::atomic<uint8_t> CursorRow{0};
const uint8_t* FontTable = nullptr;

void SetGraphicsMode() {
  for (auto& b : FrameBuffer) b.store(0, std::memory_order_relaxed);
  for (int i = 0; i < 256 * 3; ++i)
    DacPalette[i].store(VgaDefaultPalette[i], std::memory_order_relaxed);
  DisplayMode.store(GraphicsMode, std::memory_order_relaxed);
  TraceOp("SetGraphicsMode");
  TheHost->DisplayModeChanged();
}

void SetTextMode() {
  for (int cell = 0; cell < TextColumns * TextRows; ++cell) WriteTextCell(cell, ' ', 0x07);
  CursorColumn.store(0, std::memory_order_relaxed);
  CursorRow.store(0, std::memory_order_relaxed);
  DisplayMode.store(TextMode, std::memory_order_relaxed);
  TraceOp("SetTextMode");
  TheHost->DisplayModeChanged();
}

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  DacPalette[index * 3 + 0].store(red & 63, std::memory_order_relaxed);
  DacPalette[index * 3 + 1].store(green & 63, std::memory_order_relaxed);
  DacPalette[index * 3 + 2].store(blue & 63, std::memory_order_relaxed);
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
  if (cell >= TextColumns * TextRows) return;
  TextScreen[cell * 2].store(character, std::memory_order_relaxed);
  TextScreen[cell * 2 + 1].store(attribute, std::memory_order_relaxed);
}

void PowerOnDisplay() {
  for (auto& b : FrameBuffer) b.store(0, std::memory_order_relaxed);
  for (int i = 0; i < 256 * 3; ++i)
    DacPalette[i].store(VgaDefaultPalette[i], std::memory_order_relaxed);
  for (int cell = 0; cell < TextColumns * TextRows; ++cell) WriteTextCell(cell, ' ', 0x07);
  CursorColumn.store(0, std::memory_order_relaxed);
  CursorRow.store(0, std::memory_order_relaxed);
  DisplayMode.store(TextMode, std::memory_order_relaxed);
  FontTable = nullptr;
}
