// intro-capture's options: a run that ends by itself, options checked by name, dumps at
// intervals with names that sort, and dumps of one kind only.
#include "support/show_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

} // namespace

TEST(CaptureOptions, OptionsAreCheckedByName) {
  TempDir dir;
  struct Case {
    std::vector<std::string> Args;
    const char* Message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option: --bogus"},
      {{"--bogus", "1"}, "unknown option: --bogus"},
      {{"--out"}, "missing value for: --out"},
      {{"--dump-every", "0"}, "bad time: 0"},
      {{"--dump-format", "gif"}, "--dump-format takes both, png or vga, not: gif"},
      {{"--until", "soon"}, "bad time: soon"},
      // Numbers that do not fit are refused as they were given, not wrapped.
      {{"--size", "99999999999x10"}, "--size takes WxH or native, not: 99999999999x10"},
      {{"--size", "10x4294967306"}, "--size takes WxH or native, not: 10x4294967306"},
      {{"--size", "+640x480"}, "--size takes WxH or native, not: +640x480"},
      {{"--video", ""}, "--video takes a file name ending in .mp4, .webm or .mkv, not an empty"},
  };
  for (const Case& c : cases) {
    ProcessResult r = RunCapture(dir.Path(), c.Args);
    EXPECT_EQ(r.ExitCode, 64) << c.Args[0];
    EXPECT_EQ(r.Stderr.rfind(std::string("intro-capture: ") + c.Message, 0), 0u) << r.Stderr;
    // The message, then the usage.
    EXPECT_NE(r.Stderr.find("\nusage: intro-capture"), std::string::npos) << r.Stderr;
  }
  // A setting from the environment is refused the same way, in one line: no usage to show.
  ProcessResult plasma = RunCapture(dir.Path(), {}, {{"INTRO_PLASMA", "bogus"}});
  EXPECT_EQ(plasma.ExitCode, 64);
  EXPECT_EQ(plasma.Stderr, "intro-capture: INTRO_PLASMA is \"bogus\"; it takes paced or free\n");
}

// A picture size the codec does not take is refused before anything is made.
TEST(CaptureOptions, SizesTheCodecDoesNotTakeAreRefused) {
  TempDir dir;
  dir.CopyData();
  const std::pair<const char*, const char*> cases[] = {{"big.mkv", "7681x4320"},
                                                       {"big.mp4", "7682x4320"}};
  for (const auto& [file, size] : cases) {
    SCOPED_TRACE(file);
    ProcessResult r = RunCapture(dir.Path(), {"--video", file, "--size", size});
    EXPECT_EQ(r.ExitCode, 64);
    EXPECT_EQ(std::count(r.Stderr.begin(), r.Stderr.end(), '\n'), 1) << r.Stderr;
    EXPECT_NE(r.Stderr.find(size), std::string::npos) << r.Stderr;
    EXPECT_FALSE(Exists(dir / file));
  }
}

// The usage that --help prints is the one in docs/capture.md, word for word.
TEST(CaptureOptions, HelpIsTheUsageInTheDocs) {
  TempDir dir;
  ProcessResult r = RunCapture(dir.Path(), {"--help"});
  EXPECT_EQ(r.ExitCode, 0);
  std::string readme = ReadText(SourcePath("docs/capture.md"));
  size_t section = readme.find("# intro-capture");
  ASSERT_NE(section, std::string::npos);
  size_t start = readme.find("```\n", section);
  ASSERT_NE(start, std::string::npos);
  start += 4;
  size_t end = readme.find("```\n", start);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(r.Stdout, readme.substr(start, end - start));
}

// Without a key the closing note blinks for ever: the time limit ends the run, with the final
// state written and the WAV as long as the run.
TEST(CaptureOptions, TheTimeLimitEndsARunThatWouldNotEnd) {
  TempDir dir;
  dir.CopyData();
  ProcessResult r = RunCapture(dir.Path(), {"--until", "90000", "--out", "d", "--wav", "m.wav"});
  EXPECT_EQ(r.ExitCode, 124);
  EXPECT_EQ(r.Stderr,
            "intro-capture: stopped at the time limit, virtual time 90000 ms (--until); the "
            "show had not ended\n");
  EXPECT_TRUE(VgaDump::Load(dir / "d/exit.vga").Graphics()); // still the closing note
  std::vector<uint8_t> wav = ReadBytes(dir / "m.wav");
  EXPECT_EQ(wav.size(), 44u + 44100u * 4u * 90u); // the music opens at 0
  // With the default limit too, and a show that ends first is not stopped.
  r = RunCapture(dir.Path(), {});
  EXPECT_EQ(r.ExitCode, 124);
  EXPECT_NE(r.Stderr.find("300000 ms"), std::string::npos);
  r = RunCapture(dir.Path(), {"--key", "60000", "--until", "90000"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Stderr, "");
}

TEST(CaptureOptions, DumpsAtIntervalsSortAndComeInTheKindAskedFor) {
  TempDir dir;
  dir.CopyData();
  ProcessResult r = RunCapture(dir.Path(), {"--until", "12000", "--dump-every", "5000",
                                            "--dump-format", "png", "--out", "p"});
  EXPECT_EQ(r.ExitCode, 124);
  for (const char* name : {"p/05000.png", "p/10000.png", "p/exit.png"})
    EXPECT_TRUE(Exists(dir / name)) << name;
  for (const char* name : {"p/05000.vga", "p/15000.png", "p/exit.vga"})
    EXPECT_FALSE(Exists(dir / name)) << name;

  r = RunCapture(dir.Path(), {"--until", "12000", "--dump-every", "5000", "--dump-at", "7000",
                              "--dump-format", "vga", "--out", "v"});
  EXPECT_EQ(r.ExitCode, 124);
  for (const char* name : {"v/05000.vga", "v/10000.vga", "v/7000.vga", "v/exit.vga"})
    EXPECT_TRUE(Exists(dir / name)) << name;
  EXPECT_FALSE(Exists(dir / "v/05000.png"));
  // A dump every 5000 ms is the dump at 5000 ms.
  r = RunCapture(dir.Path(), {"--until", "12000", "--dump-at", "5000", "--out", "a"});
  EXPECT_EQ(ReadBytes(dir / "a/5000.vga"), ReadBytes(dir / "v/05000.vga"));
}
