// What the terminal can show: from the environment and from the terminal's own answers.
#pragma once

#include "hosts/terminal/terminal_painter.h"

#include <string>
#include <string_view>

// What the terminal said about itself.
struct TerminalAnswers {
  bool Answered = false;     // it answered the primary device attributes (so it is listening)
  bool Sixels = false;       // ... with sixel graphics among them
  bool Kitty = false;        // it acknowledged a kitty graphics query
  bool Synchronized = false; // it knows the synchronized-update mode (DEC 2026)
  int CellWidth = 0;         // a cell's size in pixels, 0 when it did not say
  int CellHeight = 0;
};

// The queries, in this order: kitty graphics, the synchronized-update mode, the cell's size
// (CSI 16 t), the text area's size in pixels and in cells (CSI 14 t, CSI 18 t), and last the
// primary device attributes, which every terminal answers: once that answer is in, so are all
// the others the terminal will give.
extern const char TerminalQueries[];

// Reads the answers in `replies`.  Returns the number of bytes that belong to answers (a prefix
// up to and including the device attributes' answer), or 0 while that answer is missing.
size_t ParseTerminalAnswers(std::string_view replies, TerminalAnswers& answers);

// Sends the queries on `outFd` and reads the answers from `inFd` (a terminal in non-canonical
// mode) for at most `timeoutMs` milliseconds.  Bytes that came in but are not answers are left
// in `other` (keys typed meanwhile).
TerminalAnswers AskTerminal(int inFd, int outFd, int timeoutMs, std::string& other);

// The environment as the choice sees it.
struct TerminalEnvironment {
  const char* Term = nullptr;        // TERM
  const char* ColorTerm = nullptr;   // COLORTERM
  const char* KittyWindow = nullptr; // KITTY_WINDOW_ID
  const char* TermProgram = nullptr; // TERM_PROGRAM
  const char* Tmux = nullptr;        // TMUX
};

// The best form of picture for a terminal: kitty graphics where it answered the kitty query (or
// says it is kitty, outside tmux), sixels where its device attributes list them, else
// symbols in truecolor where COLORTERM or TERM says it has 24-bit colour, in 256 colours where
// TERM says 256, else in 16 colours.
TerminalGraphics ChooseTerminalGraphics(const TerminalEnvironment& env,
                                        const TerminalAnswers& answers);

// Key presses in `input`, bytes read from the terminal: every key is one, a key that sends a
// sequence (an arrow, a function key) too, and the terminal's answers to queries none.  A
// sequence cut off at the end stays in `input` for the next call; the rest is consumed.
int TakeKeyPresses(std::string& input);
