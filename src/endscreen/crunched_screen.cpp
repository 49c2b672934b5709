/*
 * Expands the stream in one pass: each code byte changes the attribute, the line start or the
 * current cell, and writes go through WriteCells. The state is local to a call, so decodes do not
 * affect each other.
 */
#include "endscreen/crunched_screen.h"

#include "display/trace.h"
#include "display/video.h"

namespace {

constexpr uint32_t ScreenCells = TextColumns * TextRows;

// Writes `count` cells of `character` from `state.Cell` on; cells past the screen are dropped.
void WriteCells(CrunchedScreenState& state, uint8_t character, uint32_t count) {
  uint32_t end = state.Cell + count;
  for (uint32_t cell = state.Cell; cell < end && cell < ScreenCells; ++cell)
    WriteTextCell(static_cast<uint16_t>(cell), character, state.Attribute);
  // The position moves by the full count even when cells were dropped.
  state.Cell = end;
}

} // namespace

CrunchedScreenState DecodeCrunchedScreenWithState(const uint8_t* source, uint16_t destination,
                                                  uint16_t length) {
  TraceOp("DecodeCrunchedScreen", "%u %u", destination, length);
  CrunchedScreenState state{destination, destination, 0};
  uint32_t at = 0;
  while (at < length) {
    uint8_t b = source[at];
    uint32_t left = length - at;
    if (b <= 15) {
      state.Attribute = static_cast<uint8_t>((state.Attribute & 0xF0) | b);
      at += 1;
    } else if (b <= 23) {
      // 0x8F keeps the blink bit and the foreground; byte 20 sets the background bits to 0x40.
      state.Attribute = static_cast<uint8_t>((state.Attribute & 0x8F) | ((b - 16) << 4));
      at += 1;
    } else if (b == 24) {
      // Counted from the line start, not the current cell: from cell 5 the next line begins at 85,
      // however far the row ran.
      state.LineStart += TextColumns;
      state.Cell = state.LineStart;
      at += 1;
    } else if (b == 25) {
      if (left < 2) break; // truncated run: nothing written
      // A stored 76 gives 77 cells, so a run has 1 to 256.
      WriteCells(state, ' ', source[at + 1] + 1u);
      at += 2;
    } else if (b == 26) {
      if (left < 3) break; // truncated run: nothing written
      WriteCells(state, source[at + 2], source[at + 1] + 1u);
      at += 3;
    } else if (b == 27) {
      state.Attribute ^= 0x80;
      at += 1;
    } else if (b <= 31) {
      at += 1;
    } else {
      WriteCells(state, b, 1);
      at += 1;
    }
  }
  return state;
}

void DecodeCrunchedScreen(const uint8_t* source, uint16_t destination, uint16_t length) {
  DecodeCrunchedScreenWithState(source, destination, length);
}
