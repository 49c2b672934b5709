// The crunched text-screen format: printable bytes stand for themselves, bytes below 32 set
// the colour, start a new line or write runs of one character.
//
//   byte      operands  effect
//   0..15     -         foreground := byte
//   16..23    -         background := byte - 16
//   24        -         line start := line start + 80 cells; current cell := line start
//   25        n         n + 1 spaces
//   26        n, c      n + 1 copies of character c (any code, even below 32)
//   27        -         toggle the blink bit
//   28..31    -         nothing
//   32..255   -         the character itself
//
// The attribute starts at 0 (black on black) and carries over lines and runs.
#pragma once

#include <cstdint>

// Where the decoder stood when the stream ended: cells are counted from the text screen's
// first cell and may lie past its last one.
struct CrunchedScreenState {
  uint32_t Cell;      // the next cell to be written
  uint32_t LineStart; // the first cell of the current line
  uint8_t Attribute;
};

// Expands `length` bytes of `source` into TextScreen from cell `destination` on.  Writes go
// on linearly from row to row; those past the screen's last cell are dropped.  A run code
// whose operands lie beyond `length` writes nothing and ends the decoding: no byte past
// `length` is read.  The text cursor is not moved.
void DecodeCrunchedScreen(const uint8_t* source, uint16_t destination, uint16_t length);

// The same, returning where the decoder stood at the end.
CrunchedScreenState DecodeCrunchedScreenWithState(const uint8_t* source, uint16_t destination,
                                                  uint16_t length);
