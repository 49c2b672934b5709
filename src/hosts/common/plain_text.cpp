#include "hosts/common/plain_text.h"

#include "hosts/common/terminal.h"
#include "platform/display_state.h"

#include <cctype>
#include <cstring>

namespace {

// The nearest ASCII character to each code page 437 character from 0x80 up: letters without
// their accents, the box-drawing set as + - | and =, shades and blocks as # and the like.
constexpr char HighAscii[129] = "CueaaaaceeeiiiAA"  // 80
                                "EaAooouuyOUcLYPf"  // 90
                                "aiounNao?--22!<>"  // A0
                                ".:#|++++++|+++++"  // B0
                                "++++-++++++++=++"  // C0
                                "+++++++++++#_||\"" // D0
                                "aBGpSsmtPTOd8Fen"  // E0
                                "=+><||/~o..vn2# "; // F0

// 0x01..0x1F and 0x7F: the PC's graphic symbols, as near as ASCII comes.
constexpr char LowAscii[33] = " oo<>++*o*o?" "?!!*><|!PS-|^v><L-^v";

bool BlankCharacter(uint8_t c) {
  return c == 0x00 || c == 0x20 || c == 0xFF;
}

// Whether a locale name (as "de_DE.UTF-8" or "C.utf8") names the UTF-8 character set.
bool NamesUtf8(const char* locale) {
  const char* dot = std::strchr(locale, '.');
  if (!dot) return false;
  std::string set;
  for (const char* p = dot + 1; *p && *p != '@'; ++p)
    if (*p != '-' && *p != '_')
      set += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return set == "utf8";
}

} // namespace

OutputCharset CharsetOfLocale(const char* lcAll, const char* lcCtype, const char* lang) {
  for (const char* name : {lcAll, lcCtype, lang})
    if (name && *name) return NamesUtf8(name) ? OutputCharset::Utf8 : OutputCharset::Ascii;
  return OutputCharset::Ascii;
}

void AppendCp437(std::string& out, uint8_t c, OutputCharset charset) {
  if (charset == OutputCharset::Utf8) {
    AppendCp437AsUtf8(out, c);
  } else if (c >= 0x80) {
    out += HighAscii[c - 0x80];
  } else if (c < 0x20) {
    out += LowAscii[c];
  } else if (c == 0x7F) {
    out += '^'; // the house
  } else {
    out += static_cast<char>(c);
  }
}

std::string TextScreenAsPlainText(const uint8_t* cells, OutputCharset charset) {
  std::string out;
  size_t kept = 0; // the length of `out` up to the last row that was not empty
  for (int row = 0; row < TextRows; ++row) {
    const uint8_t* line = cells + row * TextColumns * 2;
    int length = TextColumns;
    while (length > 0 && BlankCharacter(line[(length - 1) * 2])) --length;
    for (int column = 0; column < length; ++column) AppendCp437(out, line[column * 2], charset);
    out += '\n';
    if (length > 0) kept = out.size();
  }
  out.resize(kept);
  return out;
}
