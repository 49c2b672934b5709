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
  bool DirectColour = false; // it keeps a 24-bit colour set (DECRQSS) or has the RGB capability
  bool Konsole = false;      // its name and version (XTVERSION) say it is konsole
};

// The queries, in this order: kitty graphics, whether a 24-bit colour set is kept (DECRQSS of
// SGR after setting one, then the colours reset) and the RGB capability (XTGETTCAP), the
// synchronized-update mode, the cell's size (CSI 16 t), the text area's size in pixels and in
// cells (CSI 14 t, CSI 18 t), the terminal's name and version (XTVERSION), and last the primary
// device attributes, which every terminal answers: once that answer is in, so are all the
// others the terminal will give.
extern const char* const TerminalQueries;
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
  const char* Term = nullptr;           // TERM
  const char* ColorTerm = nullptr;      // COLORTERM
  const char* KittyWindow = nullptr;    // KITTY_WINDOW_ID
  const char* TermProgram = nullptr;    // TERM_PROGRAM
  const char* Tmux = nullptr;           // TMUX
  const char* KonsoleVersion = nullptr; // KONSOLE_VERSION
};

// The best form of picture for a terminal: kitty graphics where it answered the kitty query (or
// says it is kitty, outside tmux), sixels where its device attributes list them (and before
// kitty graphics in konsole, which takes its sixels far better), else symbols in truecolor
// where it has 24-bit colour (it said so in its answers, or COLORTERM or TERM says so, st's
// TERM among them), in 256 colours where TERM says 256, else in 16 colours.
TerminalGraphics ChooseTerminalGraphics(const TerminalEnvironment& env,
                                        const TerminalAnswers& answers);

// Whether the terminal is konsole, by its answers or, outside tmux, its environment.
bool IsKonsole(const TerminalEnvironment& env, const TerminalAnswers& answers);

// How long a sequence from the terminal may wait for its next byte once no answer is on its
// way: then an Escape on its own is the Escape key, and a sequence cut short is dropped.
constexpr int KeySequenceGapMs = 200;

// The key presses in what is read from the terminal, bytes as they come, however they are split:
// every key is one, a key that sends a sequence (an arrow, a function key) too, and the
// terminal's answers to queries none, not one of their bytes, even when they come long after
// the queries, a byte at a time, or far longer than any real answer.
//
// A sequence is read as a terminal reads one: a control sequence (CSI) ends at its final byte,
// a string (APC, DCS, OSC, SOS, PM) at its terminator (ST, or BEL); CAN or SUB abandons either,
// and an Escape inside one abandons it and begins the next.  A control character inside a
// sequence is a key on its own (as a terminal carries out a control there), so Ctrl+Q is never
// swallowed.  A sequence that is neither ended nor abandoned is dropped once nothing has come
// for KeySequenceGapMs (Pause), unless answers are still expected.
class TerminalKeyReader {
public:
  // Whether answers may still come (the queries went out and the device attributes' answer,
  // the last, has not been seen): meanwhile a sequence under way waits for its next byte
  // however long it takes.
  void ExpectAnswers(bool expect) { Expecting = expect; }
  bool ExpectingAnswers() const { return Expecting; }
  // The key presses among `bytes`.
  int Take(std::string_view bytes);
  // Whether a sequence (or an Escape) is under way, waiting for its next byte.
  bool InSequence() const { return At != State::Ground; }
  // Nothing has come for KeySequenceGapMs: unless answers are expected, an Escape held back is
  // the Escape key (returned as one key press), and a sequence under way is dropped.
  int Pause();
  // Whether Ctrl+Q was among the keys taken so far.
  bool QuitAsked() const { return Quit; }

private:
  enum class State : uint8_t { Ground, Escape, Csi, String, StringEscape, Ss3 };
  void TakeByte(unsigned char c, int& keys);
  // A control character (below 0x20) anywhere but in the ground state.
  void TakeControl(unsigned char c, int& keys);
  // The byte after an Escape, and a byte of a control sequence (its final byte ends it).
  void TakeAfterEscape(unsigned char c, int& keys);
  void TakeInCsi(unsigned char c, int& keys);
  void EndCsi(char final, int& keys);
  void Key(unsigned char c, int& keys);
  State At = State::Ground;
  bool Expecting = false;
  bool Quit = false;
  // The control sequence under way: its first byte, its last one, whether it has a ';', and
  // its length so far.
  char First = 0;
  char LastByte = 0;
  bool Semicolon = false;
  size_t Length = 0;
};
