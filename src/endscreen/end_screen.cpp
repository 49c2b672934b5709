#include "endscreen/end_screen.h"

#include "display/services.h"
#include "endscreen/crunched_screen.h"

#include <string_view>

namespace {

// The picture is described row by row in the crunched format's own terms and assembled into
// bytes at compile time.
struct Piece {
  enum Kind : uint8_t { Colour, Background, SpaceRun, CharRun, Char, Text, LineAdvance };
  Kind What;
  uint8_t Count = 0;           // cells of a run
  uint8_t Code = 0;            // colour, character
  std::string_view Chars = {}; // UTF-8; Ö, ö and ä become their code page 437 codes
};

constexpr Piece Colour(uint8_t k) {
  return {Piece::Colour, 0, k};
}
constexpr Piece Background(uint8_t k) {
  return {Piece::Background, 0, k};
}
constexpr Piece Spaces(uint8_t n) {
  return {Piece::SpaceRun, n};
}
constexpr Piece Run(uint8_t n, uint8_t c) {
  return {Piece::CharRun, n, c};
}
constexpr Piece Char(uint8_t c) {
  return {Piece::Char, 0, c};
}
constexpr Piece Text(std::string_view s) {
  return {Piece::Text, 0, 0, s};
}
constexpr Piece LineAdvance{Piece::LineAdvance};

constexpr Piece Bar = Char(0x7C);
constexpr Piece Dashes = Run(77, 0x2D);

// clang-format off
constexpr Piece EndScreenPieces[] = {
    // Row 0: nothing written; the box's colour on black.
    Colour(5), Background(0), LineAdvance,
    // Row 1: top edge of the box.
    Char(0x2C), Dashes, Char(0x2E), LineAdvance,
    // Row 2: the title.
    Bar, Spaces(3), Colour(14),
    Text("This message was ripped from THE GLOWWORM BBS 05.03.1995 by Vippus/QX!"),
    Spaces(4), Colour(5), Bar, LineAdvance,
    // Row 3: divider.
    Char(0xC3), Dashes, Char(0xB4), LineAdvance,
    // Row 4.
    Bar, Spaces(77), Bar, LineAdvance,
    // Rows 5 to 10: the header, labels in cyan, values in light cyan.
    Bar, Text("  "), Colour(3), Text("Date"), Colour(8), Text(": "), Colour(11),
    Text("05.03.95 (01:24)"), Spaces(14),
    Colour(3), Text("Number"), Colour(8), Text(": "), Colour(11),
    Text("53 of 55 (Refer# 15)"), Spaces(11), Colour(5), Bar, LineAdvance,

    Bar, Spaces(4), Colour(3), Text("To"), Colour(8), Text(":  "), Colour(11),
    Text("ZORKMAN"), Spaces(61), Colour(5), Bar, LineAdvance,

    Bar, Text("  "), Colour(3), Text("From"), Colour(8), Text(":  "), Colour(11),
    Text("MOLLUSK"), Spaces(61), Colour(5), Bar, LineAdvance,

    Bar, Text("  "), Colour(3), Text("Subj"), Colour(8), Text(":  "), Colour(11),
    Text("qx"), Spaces(66), Colour(5), Bar, LineAdvance,

    Bar, Text("  "), Colour(3), Text("Read"), Colour(8), Text(": "), Colour(11),
    Text("NO"), Spaces(28),
    Colour(3), Text("Status"), Colour(8), Text(": "), Colour(11),
    Text("PUBLIC MESSAGE"), Spaces(17), Colour(5), Bar, LineAdvance,

    Bar, Text("  "), Colour(3), Text("Conf"), Colour(8), Text(": "), Colour(11),
    Text("Scene (8)"), Spaces(18),
    Colour(3), Text("Read Type"), Colour(8), Text(": "), Colour(11),
    Text("GENERAL (A) (+)"), Spaces(16), Colour(5), Bar, LineAdvance,
    // Row 11.
    Bar, Spaces(77), Bar, LineAdvance,
    // Row 12: the quoted line.
    Bar, Text("  "), Colour(2), Text("->"), Spaces(7),
    Text("Öö.. No onhan noita, ainaki TUIKE ja QX.."),
    Spaces(25), Colour(5), Bar, LineAdvance,
    // Row 13.
    Bar, Spaces(77), Bar, LineAdvance,
    // Row 14: the reply.
    Bar, Text("  "), Colour(10),
    Text("QX on nykyään nostanut tasoa, ja ne rulez like hell. QX on laatua."),
    Spaces(9), Colour(5), Bar, LineAdvance,
    // Row 15.
    Bar, Spaces(77), Bar, LineAdvance,
    // Row 16: bottom edge.
    Char(0x60), Dashes, Char(0x27), LineAdvance,
    // Row 17: the footer, under the box.
    Spaces(12), Colour(8),
    Text("...greetings to all our fans, keep on counting on us..."),
    // Rows 18 to 23 only passed over.
    LineAdvance, LineAdvance, LineAdvance, LineAdvance, LineAdvance, LineAdvance,
};
// clang-format on

// Writes the code page 437 bytes of a UTF-8 text to `out` (when not null); returns how many.
constexpr size_t EncodeText(std::string_view utf8, uint8_t* out) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    uint8_t code = b;
    if (b >= 0x80) {
      uint8_t next = i + 1 < utf8.size() ? static_cast<uint8_t>(utf8[++i]) : 0;
      if (b == 0xC3 && next == 0x96)
        code = 0x99; // Ö
      else if (b == 0xC3 && next == 0xB6)
        code = 0x94; // ö
      else if (b == 0xC3 && next == 0xA4)
        code = 0x84; // ä
      else
        throw "a character without a code here"; // stops the compilation
    }
    if (out) out[n] = code;
    ++n;
  }
  return n;
}

// Writes the bytes of one piece to `out` (when not null); returns how many.
constexpr size_t EncodePiece(const Piece& p, uint8_t* out) {
  switch (p.What) {
  case Piece::Colour:
    if (out) out[0] = p.Code;
    return 1;
  case Piece::Background:
    if (out) out[0] = static_cast<uint8_t>(16 + p.Code);
    return 1;
  case Piece::SpaceRun:
    if (out) out[0] = 25, out[1] = static_cast<uint8_t>(p.Count - 1);
    return 2;
  case Piece::CharRun:
    if (out) out[0] = 26, out[1] = static_cast<uint8_t>(p.Count - 1), out[2] = p.Code;
    return 3;
  case Piece::Char:
    if (out) out[0] = p.Code;
    return 1;
  case Piece::Text:
    return EncodeText(p.Chars, out);
  case Piece::LineAdvance:
    if (out) out[0] = 24;
    return 1;
  }
  return 0;
}

constexpr size_t StreamSize() {
  size_t n = 0;
  for (const Piece& p : EndScreenPieces) n += EncodePiece(p, nullptr);
  return n;
}

constexpr std::array<uint8_t, StreamSize()> AssembleStream() {
  std::array<uint8_t, StreamSize()> stream{};
  size_t at = 0;
  for (const Piece& p : EndScreenPieces) at += EncodePiece(p, stream.data() + at);
  return stream;
}

constexpr auto AssembledStream = AssembleStream();
static_assert(AssembledStream.size() == EndScreenDataSize);

} // namespace

constexpr std::array<uint8_t, EndScreenDataSize> EndScreenData = AssembledStream;

void EndScreen() {
  DecodeCrunchedScreen(EndScreenData.data(), 0, EndScreenDataSize);
  for (int line = 1; line <= 22; ++line) {
    ConsoleWrite("\r\n");
    StopOnIoError(IoCheckSite::EndScreenLine);
  }
  RestoreNormalAttribute();
}
