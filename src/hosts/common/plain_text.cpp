/*
 * Turns text screen cells into bytes for a terminal or a plain reader, appending to a string the
 * caller owns so that a whole screen can be built in one buffer. CharsetOfLocale chooses the
 * character set from locale names, and AppendCp437 then looks each character up in the Unicode
 * table or in the two ASCII ones. TextScreenAsPlainText uses the characters alone, while
 * AppendTextCellStyle writes the colours and blink that go before a character on a terminal.
 * Nothing is remembered between calls.
 */
#include "hosts/common/plain_text.h"

#include "hosts/common/render.h"

#include "platform/display_state.h"

#include <cctype>
#include <cstring>

namespace {

// Unicode of every code page 437 character as the VGA draws it.
constexpr char16_t Cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8
};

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
constexpr char LowAscii[33] = " oo<>++*o*o?"
                              "?!!*><|!PS-|^v><L-^v";

// Whether a locale name (as "de_DE.UTF-8" or "C.utf8") names the UTF-8 character set.
bool NamesUtf8(const char* locale) {
  // The character set stands between the dot and an optional @ modifier. Case, hyphens and
  // underscores are dropped before comparing, so "de_DE.UTF-8@euro" and "C.utf8" both reduce to
  // "utf8"; a name without a dot counts as not UTF-8.
  const char* dot = std::strchr(locale, '.');
  if (!dot) return false;
  std::string set;
  for (const char* p = dot + 1; *p && *p != '@'; ++p)
    if (*p != '-' && *p != '_')
      set += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return set == "utf8";
}

} // namespace

bool BlankCharacter(uint8_t c) {
  return c == 0x00 || c == 0x20 || c == 0xFF;
}

void AppendNumber(std::string& out, unsigned value) {
  char digits[12];
  int n = 0;
  // Digits come lowest first, so 205 is stored as 5, 0, 2 and then appended backwards. Testing at
  // the end of the loop lets 0 still produce one digit.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) out += digits[--n];
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits of the character: 0x2588, the full block, becomes E2 96
    // 88. Every entry of Cp437 fits this form or a shorter one.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendTextCellStyle(std::string& out, uint8_t attr, TerminalColours colours) {
  // Swaps bits 0 and 2 of the colour number, because blue is the VGA's low bit and red is the
  // terminal's: 1 (blue) becomes 4, and 3 becomes 6.
  static constexpr int StandardColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  auto rgb = [&](int colour) {
    uint32_t argb = TextColour(colour);
    AppendNumber(out, (argb >> 16) & 0xFF);
    out += ';';
    AppendNumber(out, (argb >> 8) & 0xFF);
    out += ';';
    AppendNumber(out, argb & 0xFF);
  };
  // The leading 0 resets the terminal's style, so a blink or colour set for an earlier cell cannot
  // carry over into this one.
  out += "\x1b[0";
  int fg = attr & 15;
  // The background has three bits, as bit 7 is blink, while the foreground has four and takes the
  // bright codes from 90 when it is 8 or more. In Standard16, attribute 0x1E gives 90 + 3 and 40 +
  // 4, so "ESC[0;93;44m".
  int bg = (attr >> 4) & 7;
  if (colours == TerminalColours::TrueColour) {
    out += ";38;2;";
    rgb(fg);
    out += ";48;2;";
    rgb(bg);
  } else if (colours == TerminalColours::Standard16) {
    out += ';';
    AppendNumber(out, static_cast<unsigned>((fg < 8 ? 30 : 90) + StandardColour[fg & 7]));
    out += ';';
    AppendNumber(out, static_cast<unsigned>(40 + StandardColour[bg]));
  }
  if (attr & 0x80) out += ";5";
  out += 'm';
}

void AppendCp437AsUtf8(std::string& out, uint8_t c) {
  AppendUtf8(out, Cp437[c]);
}

OutputCharset CharsetOfLocale(const char* lcAll, const char* lcCtype, const char* lang) {
  // The first name that is set decides, even when it says no: LC_ALL "C" gives ASCII although LANG
  // may be "en_US.UTF-8".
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
    // Code 0x00 also comes here and gives the table's first entry, a space, so a NUL inside a row
    // keeps its column.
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
    // Blanks are trimmed from the right only, and by character alone: a trailing blank cell with a
    // coloured background is dropped too.
    int length = TextColumns;
    while (length > 0 && BlankCharacter(line[(length - 1) * 2])) --length;
    for (int column = 0; column < length; ++column) AppendCp437(out, line[column * 2], charset);
    out += '\n';
    if (length > 0) kept = out.size();
  }
  // Drops the newlines after the last row with text but keeps empty rows above it. With "A" in row
  // 0 and "B" in row 2, `kept` is 5 and the result "A\n\nB\n"; a blank screen gives an empty
  // string.
  out.resize(kept);
  return out;
}
