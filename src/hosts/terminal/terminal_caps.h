// What the terminal can show: from the environment and from the terminal's own answers.
#pragma once

#include "hosts/terminal/terminal_painter.h"

#include <cstdint>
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
// The same without the kitty query, for a terminal multiplexer (tmux, screen): they do not pass
// that one on, and tmux takes its string for the pane's title.
extern const char* const MultiplexerQueries;

// Whether the environment says the terminal is a multiplexer: TMUX or STY set, or TERM
// beginning with "tmux" or "screen".
bool InTerminalMultiplexer(const char* tmux, const char* sty, const char* term);

// Reads the answers in `replies`.  Returns the number of bytes that belong to answers (a prefix
// up to and including the device attributes' answer), or 0 while that answer is missing.
size_t ParseTerminalAnswers(std::string_view replies, TerminalAnswers& answers);

// Sends `queries` on `outFd` and reads the answers from `inFd` (a terminal in non-canonical
// mode) for at most `timeoutMs` milliseconds.  Bytes that came in but are not complete answers
// are left in `other`: keys typed meanwhile, and when the answers did not all come in time,
// everything read (for a TerminalKeyReader, which drops the answers' bytes as the rest of them
// comes).  `tookMs`, when not null, is set to how long the answers took (-1: not in time).
TerminalAnswers AskTerminal(int inFd, int outFd, const char* queries, int timeoutMs,
                            std::string& other, double* tookMs = nullptr);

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

// The key presses in what is read from the terminal, bytes as they come, however they are split:
// every key is one, a key that sends a sequence (an arrow, a function key) too, and the
// terminal's answers to queries none, not one of their bytes, even when they come long after
// the queries, a byte at a time, or far longer than any real answer.
class TerminalKeyReader {
public:
  // Whether answers may still come (the queries went out and the device attributes' answer,
  // the last, has not been seen): an Escape at the end of what was read then waits for the
  // byte after it instead of counting as the Escape key.
  void ExpectAnswers(bool expect) { Expecting = expect; }
  bool ExpectingAnswers() const { return Expecting; }
  // The key presses among `bytes`.
  int Take(std::string_view bytes);
  // Whether Ctrl+Q was among the keys taken so far.
  bool QuitAsked() const { return Quit; }

private:
  enum class State : uint8_t { Ground, Escape, Csi, String, StringEscape, Ss3 };
  // The byte after an Escape, and a byte of a control sequence (its final byte ends it).
  void TakeAfterEscape(unsigned char c, int& keys);
  void TakeInCsi(unsigned char c, int& keys);
  void EndCsi(char final, int& keys);
  State At = State::Ground;
  bool Expecting = false;
  bool Quit = false;
  bool Counted = false; // the sequence under way already counted as a key
  // The control sequence under way: its first byte, its last one, whether it has a ';', and
  // its length so far.
  char First = 0;
  char LastByte = 0;
  bool Semicolon = false;
  size_t Length = 0;
};
