// The state dump (a .vga file): everything the display holds, byte for byte, as intro-capture
// writes it and the tools and tests read it.
//
//   offset  size    what
//        0       1  the mode: 0 text, 1 graphics
//        1  65,536  FrameBuffer, all of it (320x200 visible, then the rest)
//   65,537     768  DacPalette: red, green, blue of each entry, 0..63
//   66,305   4,000  TextScreen: character, attribute of each of the 80x25 cells
//   70,305       1  the text cursor's column
//   70,306       1  the text cursor's row
//                   70,307 bytes in all
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/display_state.h"

class StateDump {
public:
  static constexpr size_t ModeAt = 0;
  static constexpr size_t FrameAt = ModeAt + 1;
  static constexpr size_t PaletteAt = FrameAt + FrameBufferSize;
  static constexpr size_t TextAt = PaletteAt + 256 * 3;
  static constexpr size_t CursorColumnAt = TextAt + TextScreenSize;
  static constexpr size_t CursorRowAt = CursorColumnAt + 1;
  static constexpr size_t Size = CursorRowAt + 1;
  static_assert(Size == 70307);

  // The dump of what `display` holds now.
  static StateDump Of(const DisplayView& display);
  // `bytes` as a dump, or nothing when they are not one: not Size bytes, or a mode other than
  // text or graphics.
  static std::optional<StateDump> Parse(std::vector<uint8_t> bytes);

  const std::vector<uint8_t>& Bytes() const { return Data; }
  uint8_t Mode() const { return Data[ModeAt]; }
  bool Graphics() const { return Mode() == GraphicsMode; }
  const uint8_t* Frame() const { return Data.data() + FrameAt; }
  const uint8_t* Palette() const { return Data.data() + PaletteAt; }
  const uint8_t* Text() const { return Data.data() + TextAt; }
  uint8_t CursorColumn() const { return Data[CursorColumnAt]; }
  uint8_t CursorRow() const { return Data[CursorRowAt]; }

private:
  explicit StateDump(std::vector<uint8_t> bytes) : Data(std::move(bytes)) {}
  std::vector<uint8_t> Data;
};
