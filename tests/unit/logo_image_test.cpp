// The logo decoder: every edge of the run-length code, reads past the end, the frame-buffer
// window's wrap, arbitrary bytes, and the round trip through our own encoder.
#include "common/logo_codec.h"
#include "display/video.h"
#include "scenes/logo_image.h"
#include "support/show_support.h"

#include <filesystem>
#include <random>

namespace {

// Neither 0 nor a value that the fixtures draw, so an untouched byte can be told from a drawn one.
constexpr uint8_t Before = 0x11; // what the window holds before a fixture is decoded

// A span of the window that a fixture changes: `length` bytes of `value` from `start`.
struct Span {
  // Spans are applied in list order and later ones overwrite earlier ones, so a case can cover the
  // whole window and then change one byte.
  uint32_t Start, Length;
  uint8_t Value;
};

class LogoImageTest : public ShowTest {
protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, with the change of directory nested
    // inside it.
    ShowTest::SetUp();
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Dir.Path());
  }
  void TearDown() override {
    std::filesystem::current_path(Previous);
    ShowTest::TearDown();
  }
  static void Fill(uint8_t value) {
    // The counter is wider than the 16-bit offset, which would wrap to 0 and never reach 65536.
    for (uint32_t i = 0; i < 65536; ++i) WriteFrameByte(static_cast<uint16_t>(i), value);
  }
  // LoadLogoImage gets a bare name, found because SetUp made Dir the working directory. The window
  // is not cleared here, so a caller that cares about the old contents fills it first.
  void Decode(const std::vector<uint8_t>& file) {
    WriteBytes(Dir / "LOGO.GFX", file);
    LoadLogoImage("LOGO.GFX");
  }
  TempDir Dir;
  std::filesystem::path Previous;
};

// Lets fixtures use huge counts without spelling out their count bytes. The short fixtures are
// written by hand instead, so they test the decoder independently of the encoder.
std::vector<uint8_t> RunCode(size_t length, uint8_t value) {
  std::vector<uint8_t> out;
  AppendLogoRun(out, length, value);
  return out;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(LogoImageTest, FixturesForTheEdgesOfTheCode) {
  // A byte other than 0xFE is one pixel. 0xFE starts a run: count bytes are added up for as long
  // as they are 255, the first smaller one ends the count, and the value follows. So FE FF FF 00
  // 07 is 255 + 255 + 0 = 510 pixels of 7. A count read past the end also stops, because 26 is
  // below 255.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<Span> changed; // everything else keeps its earlier value
  } cases[] = {
      {"an empty file still decodes one code: a read past the end yields 26", {}, {{0, 1, 26}}},
      {"ending on the marker: count and value read as 26", {0xFE}, {{0, 26, 26}}},
      {"ending after a count byte of 255: count 255 + 26", {0xFE, 0xFF}, {{0, 281, 26}}},
      {"ending before the value byte", {0xFE, 0x05}, {{0, 5, 26}}},
      {"count 254 is one byte", {0xFE, 0xFE, 7, 9}, {{0, 254, 7}, {254, 1, 9}}},
      {"count 255 ends with a 0 byte", {0xFE, 0xFF, 0x00, 7, 9}, {{0, 255, 7}, {255, 1, 9}}},
      {"count 256", {0xFE, 0xFF, 0x01, 7, 9}, {{0, 256, 7}, {256, 1, 9}}},
      {"count 509", {0xFE, 0xFF, 0xFE, 7, 9}, {{0, 509, 7}, {509, 1, 9}}},
      {"count 510", {0xFE, 0xFF, 0xFF, 0x00, 7, 9}, {{0, 510, 7}, {510, 1, 9}}},
      {"count 0 draws nothing and keeps the position", {0xFE, 0x00, 7, 9}, {{0, 1, 9}}},
      {"a run of 0 is transparent but advances", {5, 0xFE, 10, 0, 6}, {{0, 1, 5}, {11, 1, 6}}},
      {"a literal 0 is transparent but advances", {5, 0, 6}, {{0, 1, 5}, {2, 1, 6}}},
      {"0xFE as count and as value", {0xFE, 0xFE, 0xFE}, {{0, 254, 254}}},
      {"index 254 as a run of one", {3, 0xFE, 0x01, 0xFE, 4}, {{0, 1, 3}, {1, 1, 254}, {2, 1, 4}}},
      {"CR, LF and end-of-text bytes are ordinary pixels",
       {0x0D, 0x0A, 0x1A, 0x0D, 0xFF},
       {{0, 1, 0x0D}, {1, 1, 0x0A}, {2, 1, 0x1A}, {3, 1, 0x0D}, {4, 1, 0xFF}}},
      {"past 63,999 into the unseen bytes, past 65,535 back to the top",
       RunCode(64000, 1) + std::vector<uint8_t>{2} + RunCode(1534, 0) +
           std::vector<uint8_t>{3, 4, 0, 5},
       {{0, 1, 4}, {1, 1, 1}, {2, 1, 5}, {3, 63997, 1}, {64000, 1, 2}, {65535, 1, 3}}},
      {"a run across the end of the window wraps",
       RunCode(65530, 0) + RunCode(10, 8),
       {{65530, 6, 8}, {0, 4, 8}}},
      {"a run of 32,768 is drawn in full",
       RunCode(32768, 6) + std::vector<uint8_t>{7},
       {{0, 32768, 6}, {32768, 1, 7}}},
      {"a run longer than the window covers it and ends where the count says",
       RunCode(65536 + 70000, 9) + std::vector<uint8_t>{8},
       {{0, 65536, 9}, {4464, 1, 8}}}, // 135,536 mod 65,536
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(Before);
    Decode(c.file);
    std::vector<uint8_t> expected(65536, Before);
    // In the case that passes 65,535, 64,000 ones and a 2 lead to offset 64,001, and 1,534
    // transparent pixels move on to 65,535. There 3 is drawn, 4 lands on offset 0, the literal 0
    // leaves the 1 at offset 1, and 5 lands on offset 2.
    for (const Span& s : c.changed)
      for (uint32_t k = 0; k < s.Length; ++k) expected[(s.Start + k) % 65536] = s.Value;
    // Stops after five mismatches, so one early slip does not print tens of thousands of failures.
    int wrong = 0;
    for (uint32_t i = 0; i < 65536 && wrong < 5; ++i)
      if (ReadFrameByte(static_cast<uint16_t>(i)) != expected[i]) {
        ADD_FAILURE() << "offset " << i << ": " << int(ReadFrameByte(static_cast<uint16_t>(i)))
                      << ", expected " << int(expected[i]);
        ++wrong;
      }
  }
}

TEST_F(LogoImageTest, SixtyFourThousandLiteralsFillTheScreenExactly) {
  std::vector<uint8_t> file(64000);
  // The values run from 1 to 253. A row of 320 is no multiple of 253, so a picture shifted by a
  // row would not match.
  for (size_t i = 0; i < file.size(); ++i)
    file[i] = static_cast<uint8_t>(1 + i % 253); // no 0, 0xFE
  Fill(Before);
  Decode(file);
  for (uint32_t i = 0; i < 64000; ++i)
    ASSERT_EQ(ReadFrameByte(static_cast<uint16_t>(i)), file[i]) << i;
  // Column 319 of row 199 is offset 63,999, the last visible pixel.
  EXPECT_EQ(ReadFrameByte(319 + 199 * 320), file[63999]);
  // Unchanged bytes here show that no extra code is decoded once the file ends exactly at a full
  // screen.
  for (uint32_t i = 64000; i < 65536; ++i)
    ASSERT_EQ(ReadFrameByte(static_cast<uint16_t>(i)), Before);
}

TEST_F(LogoImageTest, NamesAreFoundIgnoringCase) {
  WriteBytes(Dir / "logo.gfx", {42});
  Fill(0);
  LoadLogoImage("LOGO.GFX");
  EXPECT_EQ(ReadFrameByte(0), 42);
}

// Random pictures with long and short stretches, index 254, and 0 where the screen is 0:
// encoded, written, decoded back into a cleared screen.
TEST_F(LogoImageTest, EncodeDecodeRoundTrip) {
  // A fixed seed gives the same pictures on every run, so the round number is enough to reproduce
  // a failure.
  std::mt19937 random(1234);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> picture;
    while (picture.size() < 64000) {
      uint32_t kind = random() % 16;
      // The third kind gives lengths one below, at and one above 255, 510, 765 and 1,020, where
      // the number of count bytes changes. The last kind can exceed LongestLogoRun, so the encoder
      // has to split it.
      size_t length = kind < 6    ? 1 + random() % 3
                      : kind < 13 ? 1 + random() % 300
                      : kind < 15 ? 255 * (1 + random() % 4) + random() % 3 - 1
                                  : 1 + random() % 40000;
      // The transparent value, the marker and the continuation value each get at least an eighth
      // of the picks; plain chance would seldom produce them.
      uint32_t pick = random() % 8;
      uint8_t value = pick == 0   ? 0
                      : pick == 1 ? 254
                      : pick == 2 ? 255
                                  : static_cast<uint8_t>(random());
      // The last stretch is cut so that the picture is exactly 64,000 pixels.
      picture.insert(picture.end(), std::min(length, 64000 - picture.size()), value);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<uint8_t> code = EncodeLogo(picture.data(), picture.size());

    // The code itself: runs only where they are shorter than the literals (always for 254),
    // literals elsewhere, no run over 32,767.
    size_t pos = 0, pixels = 0;
    int sameLiterals = 0;
    uint8_t lastLiteral = 0;
    while (pos < code.size()) {
      uint8_t b = code[pos++];
      if (b != 0xFE) {
        // A run sets the counter to 0, so literals after it start again at 1. Three equal literals
        // cost as much as the shortest run, marker, count and value; a fourth makes the run
        // cheaper.
        sameLiterals = (pixels > 0 && sameLiterals > 0 && b == lastLiteral) ? sameLiterals + 1 : 1;
        lastLiteral = b;
        ASSERT_LT(sameLiterals, 4) << "four equal literals in a row at pixel " << pixels;
        ++pixels;
        continue;
      }
      size_t count = 0;
      uint8_t c;
      do {
        // Checked before each read, so a code cut off inside a run fails the test instead of
        // reading outside the vector.
        ASSERT_LT(pos, code.size());
        c = code[pos++];
        count += c;
      } while (c == 255);
      ASSERT_LT(pos, code.size());
      uint8_t v = code[pos++];
      ASSERT_LE(count, LongestLogoRun);
      if (v != 254) {
        ASSERT_GE(count, 4u) << "a run that does not pay at pixel " << pixels;
      }
      // Matters for 254, which is exempt from the minimum of 4: a count of 0 would draw nothing.
      ASSERT_GE(count, 1u);
      sameLiterals = 0;
      pixels += count;
    }
    ASSERT_EQ(pixels, picture.size());

    // Zeros in the picture are transparent, so they compare equal only if the window held 0 before
    // decoding.
    SetGraphicsMode();
    Decode(code);
    for (uint32_t i = 0; i < 64000; ++i)
      ASSERT_EQ(ReadFrameByte(static_cast<uint16_t>(i)), picture[i]) << "pixel " << i;
    for (uint32_t i = 64000; i < 65536; ++i) ASSERT_EQ(ReadFrameByte(static_cast<uint16_t>(i)), 0);
  }
}

// Whatever the file holds, the decoder ends normally: no failure, nothing outside its buffers
// (the sanitizer builds check the latter).  Sizes around the stream's block size included.
TEST_F(LogoImageTest, AnyBytesDecode) {
  std::mt19937 random(99);
  const size_t sizes[] = {1, 2, 3, 100, 4095, 4096, 8191, 8192, 8193, 16384, 20000, 70000};
  for (size_t size : sizes)
    for (int bias = 0; bias < 3; ++bias) {
      std::vector<uint8_t> file(size);
      for (auto& b : file) {
        // One draw decides both the kind of byte and, through its higher bits, the noise value.
        uint32_t r = random();
        // Plain noise, then noise heavy with markers and continuation bytes.
        b = bias == 0 ? static_cast<uint8_t>(r) : (r % 3 == 0 ? 0xFE : r % 3 == 1 ? 0xFF : r >> 8);
        // Zeros end counts, make empty runs and skip pixels, which mixes those paths into the
        // marker-heavy noise.
        if (bias == 2 && r % 7 == 0) b = 0;
      }
      Fill(Before);
      Decode(file);
    }
  SUCCEED();
}

} // namespace
