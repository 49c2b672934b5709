// The opening: the order of its steps, the hold and the two inversion sweeps as the capture
// host sees them, the palette file, and the failures of the two data files.  Whole runs get a
// key pending from the start, which the opening never tests: it lets the closing note end.
#include "common/logo_art.h"
#include "display/services.h"
#include "display/video.h"
#include "scenes/opening.h"
#include "support/show_support.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

const LogoArt& Art() {
  static std::unique_ptr<LogoArt> art = [] {
    auto a = std::make_unique<LogoArt>();
    DrawLogoArt(*a);
    return a;
  }();
  return *art;
}

std::vector<uint8_t> FilePalette() {
  return ReadBytes(SourcePath("data/intro.pal"));
}

std::string Report(int number, IoCheckSite site) {
  IoLocation where = IoCheckLocation(site);
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", number, where.Segment,
                where.Offset);
  return line;
}

void ExpectPicture(const VgaDump& d) {
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(d.Frame(i), Art().Pixels[i]) << "pixel " << i;
  for (int i = 64000; i < 65536; ++i) ASSERT_EQ(d.Frame(i), 0) << "unseen byte " << i;
}

// Entries below `inverted` hold the complement of the file's colour, the others the colour.
void ExpectPalette(const VgaDump& d, int inverted) {
  std::vector<uint8_t> file = FilePalette();
  ASSERT_EQ(file.size(), 768u);
  for (int e = 0; e < 256; ++e)
    for (int c = 0; c < 3; ++c) {
      int want = e < inverted ? 63 - file[e * 3 + c] : file[e * 3 + c];
      ASSERT_EQ(d.Palette(e, c), want) << "entry " << e << " component " << c;
    }
}

bool HasOp(const std::vector<TraceLine>& trace, const std::string& op) {
  return std::any_of(trace.begin(), trace.end(), [&](const TraceLine& t) { return t.Op == op; });
}

TEST(OpeningScene, HoldSweepsAndTheWipeAsDumped) {
  TempDir dir;
  dir.CopyData();
  // 1,000: inside the hold.  2,280: inside the wait after step 128 of the first sweep.
  // 3,560: its last wait.  7,120: the last wait of the scene.  7,130 and 7,140: the wipe.
  ProcessResult r = RunCapture(dir.Path(), {"--key", "0", "--out", dir / "out", "--dump-at",
                                            "500,1000,2280,3560,4060,5340,7120,7130,7140"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;

  for (const char* hold : {"500", "1000"}) {
    SCOPED_TRACE(hold);
    VgaDump d = VgaDump::Load(dir / ("out/" + std::string(hold) + ".vga"));
    ASSERT_TRUE(d.Graphics());
    ExpectPicture(d);
    ExpectPalette(d, 0);
  }
  struct Step {
    const char* at;
    int inverted;
  } steps[] = {{"2280", 128}, {"3560", 256}, {"5340", 128}, {"7120", 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    VgaDump d = VgaDump::Load(dir / ("out/" + std::string(s.at) + ".vga"));
    ExpectPicture(d);
    if (std::string(s.at) == "5340") {
      // The second sweep turns the complements back, from entry 0 up.
      std::vector<uint8_t> file = FilePalette();
      for (int e = 0; e < 256; ++e)
        ASSERT_EQ(d.Palette(e, 0), e < 128 ? file[e * 3] : 63 - file[e * 3]) << e;
    } else {
      ExpectPalette(d, s.inverted);
    }
  }
  // The hold of 500 ms between the sweeps: all complemented.
  ExpectPalette(VgaDump::Load(dir / "out/4060.vga"), 256);

  // Then the wipe: entry 255 white, the picture untouched until its first step.
  VgaDump before = VgaDump::Load(dir / "out/7130.vga");
  EXPECT_EQ(before.Palette(255, 0), 63);
  EXPECT_EQ(before.Palette(255, 1), 63);
  EXPECT_EQ(before.Palette(255, 2), 63);
  ExpectPicture(before);
  VgaDump first = VgaDump::Load(dir / "out/7140.vga");
  for (int y = 0; y < 200; ++y) {
    ASSERT_EQ(first.Pixel(159, y), 255) << y;
    ASSERT_EQ(first.Pixel(160, y), 255) << y;
    ASSERT_EQ(first.Pixel(158, y), Art().Pixels[y * 320 + 158]) << y;
  }
}

TEST(OpeningScene, TraceGivesTheOrderOfTheSteps) {
  TempDir dir;
  dir.CopyData();
  ProcessResult r =
      RunCapture(dir.Path(), {"--key", "0", "--out", dir / "out", "--trace", dir / "trace"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  std::vector<TraceLine> all = ReadTrace(dir / "trace");
  // The scene's own operations, up to the wipe's white entry.
  std::vector<TraceLine> trace;
  for (const TraceLine& t : all) {
    if (t.Op == "SetDacEntry" && t.Args == "255 63 63 63") break;
    for (const char* op : {"SetGraphicsMode", "SetDacEntry", "LoadLogoImage", "StartMusic",
                           "LoadPaletteFile", "WaitMs", "InvertSweep"})
      if (t.Op == op) trace.push_back(t);
  }
  std::vector<uint8_t> file = FilePalette();
  std::vector<std::pair<std::string, std::string>> expected;
  expected.push_back({"SetGraphicsMode", ""});
  for (int i = 0; i < 256; ++i) expected.push_back({"SetDacEntry", std::to_string(i) + " 0 0 0"});
  expected.push_back({"LoadLogoImage", "LOGO.GFX"});
  expected.push_back({"StartMusic", ""});
  expected.push_back({"LoadPaletteFile", "intro.pal"});
  auto entry = [](int i, int r, int g, int b) {
    return std::to_string(i) + " " + std::to_string(r) + " " + std::to_string(g) + " " +
           std::to_string(b);
  };
  for (int i = 0; i < 256; ++i)
    expected.push_back({"SetDacEntry", entry(i, file[i * 3], file[i * 3 + 1], file[i * 3 + 2])});
  expected.push_back({"WaitMs", "1000"});
  for (int pass = 0; pass < 2; ++pass) {
    expected.push_back({"InvertSweep", ""});
    for (int i = 0; i < 256; ++i) {
      int r = file[i * 3], g = file[i * 3 + 1], b = file[i * 3 + 2];
      if (pass == 0) r = 63 - r, g = 63 - g, b = 63 - b;
      expected.push_back({"SetDacEntry", entry(i, r, g, b)});
      expected.push_back({"WaitMs", "10"});
    }
    expected.push_back({"WaitMs", "500"});
  }
  ASSERT_EQ(trace.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    ASSERT_EQ(trace[k].Op, expected[k].first) << "line " << k;
    ASSERT_EQ(trace[k].Args, expected[k].second) << "line " << k;
  }
  // Nothing waits before the palette is loaded; each sweep step 10 ms after the one before.
  const size_t sweep = 1 + 256 + 3 + 256 + 1; // the first InvertSweep line
  EXPECT_EQ(trace[sweep - 1].Ms, 0u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(trace[sweep + 1 + 2 * i].Ms, 1000u + 10u * i);
}

// The failures, as processes: the report line on stdout, the exit code, and where the show
// stood when it ended.
TEST(OpeningScene, DataFileFailures) {
  // One data file changed from the committed set: gone, a directory, or cut to a size.
  constexpr long Missing = -1, Directory = -2;
  struct Case {
    const char* what;
    const char* file;
    long change;
    int code;
    IoCheckSite site;
    bool musicStarted;
  } cases[] = {
      {"no logo file", "LOGO.GFX", Missing, 2, IoCheckSite::LogoOpenForSize, false},
      {"a directory for the logo", "LOGO.GFX", Directory, 5, IoCheckSite::LogoOpenForSize, false},
      {"no palette file", "intro.pal", Missing, 2, IoCheckSite::PaletteOpen, true},
      {"a palette file of 767 bytes", "intro.pal", 767, 100, IoCheckSite::PaletteRead, true},
      {"an empty palette file", "intro.pal", 0, 100, IoCheckSite::PaletteRead, true},
      {"a directory for the palette", "intro.pal", Directory, 5, IoCheckSite::PaletteOpen, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.CopyData();
    std::string path = dir / c.file;
    if (c.change == Missing || c.change == Directory) std::filesystem::remove(path);
    if (c.change == Directory) std::filesystem::create_directory(path);
    if (c.change >= 0) std::filesystem::resize_file(path, static_cast<uintmax_t>(c.change));
    ProcessResult r = RunCapture(dir.Path(), {"--out", dir / "out", "--trace", dir / "trace"});
    EXPECT_EQ(r.ExitCode, c.code);
    EXPECT_EQ(r.Stdout, Report(c.code, c.site));
    std::vector<TraceLine> trace = ReadTrace(dir / "trace");
    EXPECT_EQ(HasOp(trace, "StartMusic"), c.musicStarted);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().Op, "EndProgram");
    // The display stays in graphics mode; the palette is still all black, so a decoded logo
    // is there but unseen.
    VgaDump exit = VgaDump::Load(dir / "out/exit.vga");
    ASSERT_EQ(exit.Bytes.size(), StateDump::Size);
    EXPECT_TRUE(exit.Graphics());
    for (int e = 0; e < 256; ++e)
      ASSERT_EQ(exit.Palette(e, 0) | exit.Palette(e, 1) | exit.Palette(e, 2), 0);
    if (c.musicStarted) ExpectPicture(exit);
  }
}

TEST(OpeningScene, UnreadableFileIsAccessDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file; the directory cases cover error 5";
  TempDir dir;
  dir.CopyData();
  std::filesystem::permissions(dir / "intro.pal", std::filesystem::perms::none);
  ProcessResult r = RunCapture(dir.Path(), {"--out", dir / "out"});
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(r.Stdout, Report(5, IoCheckSite::PaletteOpen));
}

TEST(OpeningScene, DataFileNamesAreFoundIgnoringCase) {
  TempDir dir;
  WriteBytes(dir / "logo.gfx", ReadBytes(SourcePath("data/LOGO.GFX")));
  WriteBytes(dir / "INTRO.PAL", FilePalette());
  for (const auto& e : std::filesystem::directory_iterator(SourcePath("data")))
    if (e.path().filename() != "LOGO.GFX" && e.path().filename() != "intro.pal")
      std::filesystem::copy_file(e.path(), dir / e.path().filename().string());
  ProcessResult r =
      RunCapture(dir.Path(), {"--key", "0", "--out", dir / "out", "--dump-at", "1000"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stdout;
  VgaDump d = VgaDump::Load(dir / "out/1000.vga");
  ExpectPicture(d);
  ExpectPalette(d, 0);
}

// The palette file and the sweep in process.
class PaletteTest : public ShowTest {
protected:
  void SetUp() override {
    ShowTest::SetUp();
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Dir.Path());
    SetGraphicsMode();
  }
  void TearDown() override {
    std::filesystem::current_path(Previous);
    ShowTest::TearDown();
  }
  TempDir Dir;
  std::filesystem::path Previous;
};

TEST_F(PaletteTest, LoadsTheFirst768BytesKeepingSixBits) {
  std::vector<uint8_t> bytes(800);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  WriteBytes(Dir / "intro.pal", bytes);
  LoadPaletteFile("intro.pal");
  for (int e = 0; e < 256; ++e) {
    DacColour c = ReadDacEntry(static_cast<uint8_t>(e));
    ASSERT_EQ(c.Red, bytes[e * 3] & 63) << e;
    ASSERT_EQ(c.Green, bytes[e * 3 + 1] & 63) << e;
    ASSERT_EQ(c.Blue, bytes[e * 3 + 2] & 63) << e;
  }
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 768, PaletteBuffer));
  EXPECT_EQ(Host().NowMs(), 0u) << "no wait between entries";
}

TEST_F(PaletteTest, SweepComplementsEachEntryTenMillisecondsApartAndTwoPassesRestore) {
  SetDacEntry(0, 0, 0, 0);
  SetDacEntry(1, 21, 42, 63);
  SetDacEntry(255, 63, 63, 63);
  std::vector<DacColour> before;
  for (int e = 0; e < 256; ++e) before.push_back(ReadDacEntry(static_cast<uint8_t>(e)));

  InvertSweep();
  EXPECT_EQ(Host().NowMs(), 2560u);
  DacColour black = ReadDacEntry(0), mixed = ReadDacEntry(1), white = ReadDacEntry(255);
  EXPECT_EQ((std::vector<int>{black.Red, black.Green, black.Blue}), (std::vector<int>{63, 63, 63}));
  EXPECT_EQ((std::vector<int>{mixed.Red, mixed.Green, mixed.Blue}), (std::vector<int>{42, 21, 0}));
  EXPECT_EQ((std::vector<int>{white.Red, white.Green, white.Blue}), (std::vector<int>{0, 0, 0}));

  InvertSweep();
  EXPECT_EQ(Host().NowMs(), 5120u);
  for (int e = 0; e < 256; ++e) {
    DacColour c = ReadDacEntry(static_cast<uint8_t>(e));
    ASSERT_EQ(c.Red, before[e].Red) << e;
    ASSERT_EQ(c.Green, before[e].Green) << e;
    ASSERT_EQ(c.Blue, before[e].Blue) << e;
  }
}

} // namespace
