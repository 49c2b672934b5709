// A small model of a text terminal, for tests that read what a program left on one: the bytes
// it wrote (or a pane captured with its colours) go in, the cells, the cursor and the colour
// state in force come out.
//
// It knows what the intro writes and what tmux's capture-pane -e prints: printable UTF-8, CR,
// LF, BS, BEL, and the CSI sequences SGR (m), cursor moves (A B C D H), erase (J K) and cursor
// visibility (?25h / ?25l).  Anything else is counted in Unknown.
#pragma once

#include <string>
#include <vector>

// A colour as the terminal's SGR sets it: Default, 0..15 for the sixteen standard colours
// (8..15 the bright ones), 16..255 for the 256-colour palette, or TrueColour | 0xRRGGBB.
constexpr int DefaultColour = -1;
constexpr int TrueColour = 1 << 24;

struct TerminalStyle {
  int Foreground = DefaultColour;
  int Background = DefaultColour;
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;
  bool operator==(const TerminalStyle&) const = default;
  bool IsDefault() const { return *this == TerminalStyle{}; }
};

struct TerminalCell {
  std::string Text = " "; // one character, as UTF-8
  TerminalStyle Style;
};

class TerminalScreen {
public:
  explicit TerminalScreen(int columns = 80, int rows = 25);

  void Feed(const std::string& bytes);
  // tmux's capture-pane -p output: one line per row, each ended by LF.
  static TerminalScreen FromCapture(const std::string& capture, int columns = 80, int rows = 25);

  const TerminalCell& Cell(int column, int row) const { return Cells[row * Columns + column]; }
  // The characters of a row, trailing spaces left out.
  std::string Row(int row) const;
  // The characters of cells column .. column + length - 1 of a row.
  std::string Text(int column, int row, int length) const;

  int Columns, Rows;
  int CursorColumn = 0, CursorRow = 0;
  bool CursorVisible = true;
  TerminalStyle Style; // what the next character would be written with
  int Scrolled = 0;    // rows that went off the top
  int Unknown = 0;     // sequences the model does not know

private:
  void Put(const std::string& character);
  void LineFeed();
  void Csi(const std::string& params, char final);
  void Sgr(const std::vector<int>& params);
  std::vector<TerminalCell> Cells;
  bool WrapPending = false;
};
