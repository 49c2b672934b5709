/*
 * Packs a display's contents into one flat byte vector at fixed offsets, and takes such a vector
 * back once its form is checked.
 */
#include "hosts/common/state_dump.h"

#include <utility>

StateDump StateDump::Of(const DisplayView& display) {
  std::vector<uint8_t> bytes(Size);
  bytes[ModeAt] = display.Graphics() ? GraphicsMode : TextMode;
  for (int i = 0; i < FrameBufferSize; ++i) bytes[FrameAt + i] = display.FrameByte(i);
  for (int i = 0; i < 256 * 3; ++i) bytes[PaletteAt + i] = display.PaletteByte(i);
  for (int i = 0; i < TextScreenSize; ++i) bytes[TextAt + i] = display.TextByte(i);
  bytes[CursorColumnAt] = display.CursorColumn();
  bytes[CursorRowAt] = display.CursorRow();
  return StateDump(std::move(bytes));
}

std::optional<StateDump> StateDump::Parse(std::vector<uint8_t> bytes) {
  // The size is checked first so that the mode byte exists when it is read, even for empty input.
  if (bytes.size() != Size) return std::nullopt;
  if (bytes[ModeAt] != TextMode && bytes[ModeAt] != GraphicsMode) return std::nullopt;
  return StateDump(std::move(bytes));
}
