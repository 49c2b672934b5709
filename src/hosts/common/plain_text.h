// The text screen for readers that are not a colour terminal: a file, a pipe, a dumb terminal,
// a locale whose character set is not UTF-8.
#pragma once

#include <cstdint>
#include <string>

enum class OutputCharset : uint8_t {
  Utf8,  // code page 437 as its Unicode characters
  Ascii, // the nearest printable ASCII character
};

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
