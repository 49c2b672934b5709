// The terminal the program was started from.
//
// The console is the text screen and its cursor.  When the program ends in text mode, what the
// text screen holds is left on the controlling terminal (even when standard output is
// redirected): the rows from the top down to the last non-blank row or the cursor's row,
// whichever is lower, in the cells' colours, with the terminal's cursor then placed on the
// console cursor's cell.  The text screen's row 0 is the line the terminal's cursor is on when
// the output begins; nothing is cleared, so what the shell showed before stays above, and the
// shell's prompt comes on the console cursor's row below the picture, as it did on the PC.
//
// When the show runs without a picture, the terminal is also its keyboard: a byte waiting on
// standard input is a pending key press.
#pragma once

#include "hosts/common/plain_text.h"

#include <cstdint>
#include <string>

// How colours are written to a terminal whose COLORTERM is `colorterm` (may be null).
TerminalColours TerminalColoursFor(const char* colorterm);

// The text screen as terminal output, for a cursor at the start of a line.  `cells` holds the
// 80x25 cells as in TextScreen (character, attribute).  Every cell of the rows down to the last
// one holding anything but blanks in `normalAttribute` (the attribute in force when the program
// started) is written in its VGA colours, its background included, so the picture looks the
// same on a terminal of any background; with TerminalColours::None, every cell in the
// terminal's own colours, and trailing blanks left out.  No line break is written with a colour
// set.  The output ends with the colours reset and the cursor on (cursorColumn, cursorRow)
// counted from the first line written.  Characters come in `charset`.
std::string TextScreenAsTerminalOutput(const uint8_t* cells, int cursorColumn, int cursorRow,
                                       uint8_t normalAttribute, TerminalColours colours,
                                       OutputCharset charset = OutputCharset::Utf8);

// Whether the terminal on standard output said in its answers to a host's queries that it takes
// 24-bit colour: the text screen left on it is then in the VGA's exact colours, whatever
// COLORTERM says.
void SetTerminalDirectColour(bool direct);

// Leaves the current text screen (TextScreen, the console cursor, NormalAttribute) where the
// user will read it, in the locale's character set (LC_ALL, LC_CTYPE, LANG):
//   - standard output a terminal: written there as above, coloured as COLORTERM (or the
//     terminal's answers, SetTerminalDirectColour) says, without
//     colours when NO_COLOR is set and not empty, and as plain text (TextScreenAsPlainText)
//     when TERM is "dumb";
//   - standard output not a terminal (a file, a pipe): plain text on standard output.
void LeaveTextScreenOnTerminal();

// Sounds the controlling terminal's bell (nothing when there is none).
void RingTerminalBell();

// The terminal as the keyboard.  When standard input is a terminal, it is put into
// non-canonical mode without echo and without flow control (so Ctrl+S does not stop the output
// and Ctrl+Q arrives as a key; signals stay on, so Ctrl+C still interrupts); returns whether it
// is one.
bool StartTerminalKeyboard();
// Whether input is waiting on standard input; nothing is read.
bool TerminalKeyPending();
// Throws away the input waiting on standard input.
void DiscardTerminalKeys();
// Puts the terminal's modes back as they were before StartTerminalKeyboard (input still waiting
// is left for the shell).  Safe to call from a signal handler and more than once.
void RestoreTerminal();
// Has RestoreTerminal first run `restore` (null for nothing): it puts back what a host changed
// on the terminal's screen (an alternate screen, a hidden cursor).  `restore` must be safe in a
// signal handler and more than once.
void SetTerminalScreenRestore(void (*restore)());
// Puts the terminal's modes back as they were before StartTerminalKeyboard while the program is
// stopped (Ctrl+Z), keeping the keyboard's for ResumeTerminalKeyboard.
void PauseTerminalKeyboard();
// Re-applies the keyboard's modes after the program was continued from a stop (a shell may
// have reset them meanwhile).  Safe to call from a signal handler.
void ResumeTerminalKeyboard();
