// Our own logo and palette: the tool reproduces the committed files, and the picture is made
// for the opening's palette effects.
#include "common/logo_art.h"
#include "common/logo_codec.h"
#include "support/show_support.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

TEST(LogoData, ToolReproducesTheCommittedFiles) {
  TempDir dir;
  ProcessResult r = RunProcess({BinaryPath("make_logo"), dir.Path()}, "");
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  for (const char* name : {"LOGO.GFX", "intro.pal"}) {
    std::vector<uint8_t> made = ReadBytes(dir / name),
                         committed = ReadBytes(SourcePath("data/") + name);
    EXPECT_FALSE(made.empty()) << name;
    EXPECT_TRUE(made == committed)
        << name << " differs from data/" << name << ": run make_logo data to bring it up to date";
  }
}

class LogoArtTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Art = std::make_unique<LogoArt>();
    DrawLogoArt(*Art);
  }
  static void TearDownTestSuite() { Art.reset(); }
  static int At(int x, int y) { return Art->Pixels[y * LogoWidth + x]; }
  static std::unique_ptr<LogoArt> Art;
};
std::unique_ptr<LogoArt> LogoArtTest::Art;

TEST_F(LogoArtTest, ColoursArePaletteValuesAndPlentyOfEntriesAreInUse) {
  for (uint8_t c : Art->Palette) ASSERT_LE(c, 63);
  std::set<uint8_t> used(std::begin(Art->Pixels), std::end(Art->Pixels));
  EXPECT_GE(used.size(), 96u);
}

// The entries are laid out so that a sweep from entry 0 up travels down the picture: in the
// backdrop the ramp step grows from the top to the bottom, and so it does on the letters.
// (Steps are averaged over bands of four rows, the height of the dither pattern.)
TEST_F(LogoArtTest, IndicesRiseFromTopToBottom) {
  // The mean ramp step of the pixels of [lo, hi) in rows y..y+3, or -1 when there are none.
  auto bandStep = [](int y, int lo, int hi, auto step) {
    double sum = 0;
    int n = 0;
    for (int row = y; row < y + 4; ++row)
      for (int x = 0; x < LogoWidth; ++x)
        if (At(x, row) >= lo && At(x, row) < hi) sum += step(At(x, row)), ++n;
    return n ? sum / n : -1.0;
  };
  auto backdrop = [](int i) {
    return i < FloorBase ? (i - SkyBase) / SkyShades : SkySteps + (i - FloorBase) / FloorShades;
  };
  double last = -1;
  for (int y = 0; y < LogoHeight; y += 4) {
    double m = bandStep(y, SkyBase, StarBase, backdrop);
    ASSERT_GT(m, last) << "backdrop rows " << y << ".." << y + 3;
    last = m;
  }
  EXPECT_LT(bandStep(0, SkyBase, StarBase, backdrop), 1);
  EXPECT_GT(last, SkySteps + FloorSteps - 2);

  auto metal = [](int i) { return (i - ChromeBase) / ChromeShades; };
  std::vector<double> bands;
  for (int y = 0; y < LogoHeight; y += 4)
    if (double m = bandStep(y, ChromeBase, SparkleCore, metal); m >= 0) bands.push_back(m);
  ASSERT_GE(bands.size(), 22u);
  int rises = 0;
  for (size_t k = 1; k < bands.size(); ++k) rises += bands[k] > bands[k - 1];
  EXPECT_GE(rises, static_cast<int>(bands.size() * 9 / 10));
  EXPECT_LT(bands.front(), 4);
  EXPECT_GT(bands.back(), ChromeSteps - 5);
}

// The letters' outline is entry 255, dark in the file, so it flashes white when the wipe turns
// that entry white; it rings the letters rather than lying about the picture.
TEST_F(LogoArtTest, OutlineIsEntry255AroundTheLetters) {
  const uint8_t* outline = &Art->Palette[OutlineEntry * 3];
  EXPECT_LT(outline[0] + outline[1] + outline[2], 60);
  int count = 0, besideMetal = 0;
  for (int y = 1; y < LogoHeight - 1; ++y)
    for (int x = 1; x < LogoWidth - 1; ++x) {
      if (At(x, y) != OutlineEntry) continue;
      ++count;
      bool metal = false;
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
          int nx = std::clamp(x + dx, 0, LogoWidth - 1), ny = std::clamp(y + dy, 0, LogoHeight - 1);
          metal = metal || (At(nx, ny) >= ChromeBase && At(nx, ny) < SparkleCore);
        }
      besideMetal += metal;
    }
  EXPECT_GE(count, 1500);
  EXPECT_EQ(besideMetal, count);
}

} // namespace
