// The text screen for readers that are not a colour terminal (a file, a pipe, a dumb terminal,
// a locale whose character set is not UTF-8), and the pieces every writer of the text screen's
// cells to a terminal shares: the characters, the numbers, the cells' style.
#pragma once

#include <cstdint>
#include <string>

enum class OutputCharset : uint8_t {
  Utf8,  // code page 437 as its Unicode characters
  Ascii, // the nearest printable ASCII character
};

// How a text cell's colours are written to a terminal.
enum class TerminalColours : uint8_t {
  Standard16, // the 16 standard SGR colours
  TrueColour, // the VGA's exact colours as 24-bit SGR
  None,       // no colours at all (NO_COLOR): every cell in the terminal's own
};

// Whether a text screen character shows as empty space (NUL, space, the no-break space 0xFF).
bool BlankCharacter(uint8_t c);

// Appends `value` in decimal.
void AppendNumber(std::string& out, unsigned value);

// Appends the Unicode character `c` as UTF-8.
void AppendUtf8(std::string& out, uint32_t c);

// Appends the SGR sequence that sets everything about a text cell of attribute `attr` (layout
// as in TextScreen): "ESC[0", its foreground and background in `colours` (the VGA orders blue,
// green, red; the terminal's eight colours red, green, blue), ";5" when bit 7 (blink) is set,
// and "m".
void AppendTextCellStyle(std::string& out, uint8_t attr, TerminalColours colours);

// The character set of the locale that LC_ALL, LC_CTYPE and LANG name (the first of them set
// and not empty, as the C library takes them; each may be null): UTF-8 when the locale's name
// says so, ASCII otherwise (the "C" and "POSIX" locales and the legacy 8-bit ones alike).
OutputCharset CharsetOfLocale(const char* lcAll, const char* lcCtype, const char* lang);

// Appends code page 437 character `c` as UTF-8.  Codes 0x01 to 0x1F and 0x7F come as their
// graphic symbols (☺ ☻ ♥ … ⌂), 0x00 as a space and 0xFF as a no-break space, so no control
// character ever results.
void AppendCp437AsUtf8(std::string& out, uint8_t c);

// Appends code page 437 character `c` in `charset`; never a control character.
void AppendCp437(std::string& out, uint8_t c, OutputCharset charset);

// The 80x25 cells (character, attribute) as plain text: one line per row ending in "\n", each
// without its trailing blanks, and no lines for the empty rows at the bottom.  No escape
// sequences, no colours.
std::string TextScreenAsPlainText(const uint8_t* cells, OutputCharset charset);
