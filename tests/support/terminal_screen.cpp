/*
 * Plays terminal output into a grid of cells stored row after row. Feed splits the bytes into
 * control characters, escape sequences and UTF-8 characters; Csi and Sgr change the cursor, cells
 * or style, and Put writes a character in the style then in force. Cursor, style and pending wrap
 * persist between Feed calls, but a sequence cut off at the end of one call is not resumed in the
 * next. FromCapture places the rows itself instead of relying on line feeds.
 */
#include "support/terminal_screen.h"

#include <algorithm>
#include <cstdlib>

TerminalScreen::TerminalScreen(int columns, int rows)
    : Columns(columns), Rows(rows), Cells(static_cast<size_t>(columns * rows)) {}

TerminalScreen TerminalScreen::FromCapture(const std::string& capture, int columns, int rows) {
  TerminalScreen screen(columns, rows);
  // Each line to its row (the colours carry on from one line to the next).
  size_t start = 0;
  for (int row = 0; row < rows && start < capture.size(); ++row) {
    size_t end = capture.find('\n', start);
    if (end == std::string::npos) end = capture.size();
    screen.CursorRow = row;
    screen.CursorColumn = 0;
    screen.WrapPending = false;
    // The line goes in without its LF, because LineFeed keeps the column and would scroll the
    // screen after the last row.
    screen.Feed(capture.substr(start, end - start));
    start = end + 1;
  }
  return screen;
}

std::string TerminalScreen::Row(int row) const {
  std::string text = Text(0, row, Columns);
  // For a blank row the search gives npos, and npos + 1 wraps to 0, so the result is an empty
  // string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string TerminalScreen::Text(int column, int row, int length) const {
  std::string text;
  for (int c = column; c < column + length && c < Columns; ++c) text += Cell(c, row).Text;
  return text;
}

void TerminalScreen::LineFeed() {
  if (CursorRow < Rows - 1) {
    ++CursorRow;
    return;
  }
  // The rotation brings the top row to the bottom, where it is blanked; the other rows move up by
  // one.
  std::rotate(Cells.begin(), Cells.begin() + Columns, Cells.end());
  std::fill(Cells.end() - Columns, Cells.end(), TerminalCell{});
  ++Scrolled;
}

void TerminalScreen::Put(const std::string& character) {
  // The wrap is put off until another character comes. With 80 columns, the 80th character leaves
  // the cursor in column 79, so a full bottom row does not scroll until something more is printed.
  if (WrapPending) {
    CursorColumn = 0;
    LineFeed();
    WrapPending = false;
  }
  TerminalCell& cell = Cells[CursorRow * Columns + CursorColumn];
  cell.Text = character;
  cell.Style = Style;
  if (CursorColumn == Columns - 1)
    WrapPending = true;
  else
    ++CursorColumn;
}

void TerminalScreen::Sgr(const std::vector<int>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    int p = params[i];
    // Reads the colour after 38 or 48 and moves i to its last parameter, which the loop then steps
    // past. In 38;5;208 i goes from 0 to 2 and the colour is 208. An incomplete or unknown form
    // counts once in Unknown and ends the list, so its numbers are not taken for other attributes.
    auto extended = [&](int& colour) {
      if (i + 2 < params.size() && params[i + 1] == 5) {
        colour = params[i + 2];
        i += 2;
      } else if (i + 4 < params.size() && params[i + 1] == 2) {
        colour = TrueColour | params[i + 2] << 16 | params[i + 3] << 8 | params[i + 4];
        i += 4;
      } else {
        ++Unknown;
        i = params.size();
      }
    };
    if (p == 0)
      Style = TerminalStyle{};
    else if (p == 1)
      Style.Bold = true;
    else if (p == 5)
      Style.Blink = true;
    else if (p == 7)
      Style.Reverse = true;
    else if (p == 22)
      Style.Bold = false;
    else if (p == 25)
      Style.Blink = false;
    else if (p == 27)
      Style.Reverse = false;
    else if (p >= 30 && p <= 37)
      Style.Foreground = p - 30;
    else if (p == 38)
      extended(Style.Foreground);
    else if (p == 39)
      Style.Foreground = DefaultColour;
    else if (p >= 40 && p <= 47)
      Style.Background = p - 40;
    else if (p == 48)
      extended(Style.Background);
    else if (p == 49)
      Style.Background = DefaultColour;
    else if (p >= 90 && p <= 97)
      Style.Foreground = p - 90 + 8;
    else if (p >= 100 && p <= 107)
      Style.Background = p - 100 + 8;
    else
      ++Unknown;
  }
}

void TerminalScreen::Csi(const std::string& params, char final) {
  if (params == "?25" && (final == 'h' || final == 'l')) {
    CursorVisible = final == 'h';
    return;
  }
  std::vector<int> numbers;
  size_t start = 0;
  // The <= lets an empty list yield one 0, so numbers[0] exists in what follows and a bare CSI m
  // resets the style.
  while (start <= params.size()) {
    size_t end = params.find(';', start);
    if (end == std::string::npos) end = params.size();
    numbers.push_back(end > start ? std::atoi(params.substr(start, end - start).c_str()) : 0);
    start = end + 1;
  }
  // An omitted or zero count means one step, but K and J look at numbers[0] itself, where 0 is a
  // mode of its own.
  int n = std::max(1, numbers[0]);
  switch (final) {
  case 'm':
    Sgr(numbers);
    return;
  case 'A':
    CursorRow = std::max(0, CursorRow - n);
    break;
  case 'B':
    CursorRow = std::min(Rows - 1, CursorRow + n);
    break;
  case 'C':
    CursorColumn = std::min(Columns - 1, CursorColumn + n);
    break;
  case 'D':
    CursorColumn = std::max(0, CursorColumn - n);
    break;
  case 'H':
    // Positions arrive as row then column, counted from 1: 5;10 goes to row 4, column 9.
    CursorRow = std::clamp(n - 1, 0, Rows - 1);
    CursorColumn =
        std::clamp((numbers.size() > 1 ? std::max(1, numbers[1]) : 1) - 1, 0, Columns - 1);
    break;
  case 'K':
    // Mode 0 clears from the cursor to the end of the row, mode 1 from the start through the
    // cursor, other modes the whole row. Cleared cells get the default style, not the current one.
    for (int c = numbers[0] == 0 ? CursorColumn : 0;
         c < (numbers[0] == 1 ? CursorColumn + 1 : Columns); ++c)
      Cells[CursorRow * Columns + c] = TerminalCell{};
    break;
  case 'J':
    if (numbers[0] == 2)
      std::fill(Cells.begin(), Cells.end(), TerminalCell{});
    else
      ++Unknown;
    break;
  default:
    ++Unknown;
    return;
  }
  // Moves and erasures cancel a pending wrap. SGR returns earlier, so a colour change after the
  // last column still lets the next character wrap.
  WrapPending = false;
}

void TerminalScreen::Feed(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
        if (end >= bytes.size()) {
          ++Unknown;
          return;
        }
        Csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else {
        ++Unknown;
        i += 2;
      }
      continue;
    }
    if (c == '\r') {
      CursorColumn = 0;
      WrapPending = false;
    } else if (c == '\n') {
      LineFeed();
      WrapPending = false;
    } else if (c == '\b') {
      if (CursorColumn > 0) --CursorColumn;
      WrapPending = false;
    } else if (c == '\a') {
    } else if (c < 0x20 || c == 0x7f) {
      ++Unknown;
    } else {
      // The lead byte gives the character's length: 0xE2 takes 3 bytes. A stray continuation byte
      // is taken alone, and whatever the length, the character fills one cell.
      size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      Put(bytes.substr(i, length));
      i += length;
      continue;
    }
    ++i;
  }
}
