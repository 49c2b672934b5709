// Bad input beyond the contents of the data files, run through intro-capture: sound settings of
// many kilobytes, tens of thousands of arguments, bytes that are not UTF-8, and data files that
// are FIFOs, devices or symbolic-link loops.  Each ends with its report or runs the show as
// usual; none hangs, crashes or trips a sanitizer.
#include "support/show_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;

struct Case {
  std::string Name;
  std::function<void(const TempDir&)> Prepare = {};
  std::vector<std::string> Args = {"first"}; // the show's arguments from the first on
  Environment Env = {};
  int Code = 0;
  std::string Stdout = {};
  std::string Report = {}; // the sound system's message on row 0; empty for the end screen
};

// "first", then `count` copies of `arg`, then `more`.
std::vector<std::string> Arguments(size_t count, const std::string& arg,
                                   const std::vector<std::string>& more) {
  std::vector<std::string> args{"first"};
  args.insert(args.end(), count, arg);
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::function<void(const TempDir&)> Fifo(const std::string& name) {
  return [name](const TempDir& dir) {
    fs::remove(dir / name);
    ASSERT_EQ(mkfifo((dir / name).c_str(), 0644), 0);
  };
}

std::function<void(const TempDir&)> Link(const std::string& name, const std::string& target) {
  return [name, target](const TempDir& dir) {
    fs::remove(dir / name);
    fs::create_symlink(target, dir / name);
  };
}

std::function<void(const TempDir&)> LinkPair(const std::string& name, const std::string& other) {
  return [name, other](const TempDir& dir) {
    fs::remove(dir / name);
    fs::create_symlink(other, dir / name);
    fs::create_symlink(name, dir / other);
  };
}

std::string Row(const VgaDump& dump, int row) {
  std::string text;
  for (int column = 0; column < 80; ++column)
    text += static_cast<char>(dump.Character(column, row));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(BadInput, EachGetsItsReportOrTheShow) {
  const std::string spaces252(252, ' ');
  std::string junk;
  while (junk.size() < 96 * 1024) junk += "-s0 -x ";
  // Arguments 2 to 32,767 are -v; then argument 32,768, the last one read, and more.
  std::vector<std::string> past(7000, "-x");
  past.insert(past.begin(), "-ox");

  std::vector<Case> cases = {
      // MIDAS: only its first 255 characters count.
      {.Name = "MIDAS of 96 KiB, -ox ending at character 255",
       .Env = {{"MIDAS", spaces252 + "-ox" + junk}},
       .Report = "Invalid output mode character"},
      {.Name = "MIDAS of 96 KiB, -ox cut after -o", .Env = {{"MIDAS", spaces252 + " -ox" + junk}}},
      // Arguments: every one is read, up to the 32,768th (the count is 16-bit).
      {.Name = "5,000 arguments, then -ox",
       .Args = Arguments(5000, "-v", {"-ox"}),
       .Report = "Invalid output mode character"},
      {.Name = "-ox as argument 32,768",
       .Args = Arguments(32766, "-v", {"-ox", "-x"}),
       .Report = "Invalid output mode character"},
      {.Name = "-ox as argument 32,769 and more, not read", .Args = Arguments(32767, "-v", past)},
      // Bytes that are not UTF-8 (or text at all).
      {.Name = "-s and byte FF", .Args = {"first", "-s\xff"}, .Report = "Illegal Sound Device"},
      {.Name = "-o and byte E4",
       .Args = {"first", "-o\xe4"},
       .Report = "Invalid output mode character"},
      {.Name = "bytes FF FE",
       .Args = {"first", "\xff\xfe"},
       .Report = "Invalid command line option"},
      {.Name = "option letter 94",
       .Args = {"first", "-\x94x"},
       .Report = "Unknown option character"},
      {.Name = "MIDAS option letter FF",
       .Env = {{"MIDAS", "-\xff -s5"}},
       .Report = "Unknown option character"},
      {.Name = "first argument FF FE, never read", .Args = {"\xff\xfe", "-s5"}},
      {.Name = "control characters",
       .Args = {"first", "-s\x01\x1b[2J\r\n"},
       .Report = "Illegal Sound Device"},
      // Data files that are not files: refused at once, never waited on.
      {.Name = "LOGO.GFX a FIFO",
       .Prepare = Fifo("LOGO.GFX"),
       .Code = 5,
       .Stdout = "Runtime error 005 at 0000:0243.\r\n"},
      {.Name = "intro.pal a FIFO",
       .Prepare = Fifo("intro.pal"),
       .Code = 5,
       .Stdout = "Runtime error 005 at 0000:041D.\r\n"},
      {.Name = "music.dat a FIFO", .Prepare = Fifo("music.dat"), .Report = "Access denied"},
      {.Name = "LOGO.GFX a link to /dev/zero",
       .Prepare = Link("LOGO.GFX", "/dev/zero"),
       .Code = 5,
       .Stdout = "Runtime error 005 at 0000:0243.\r\n"},
      {.Name = "music.dat a link to /dev/urandom",
       .Prepare = Link("music.dat", "/dev/urandom"),
       .Report = "Access denied"},
      {.Name = "LOGO.GFX a link to itself",
       .Prepare = Link("LOGO.GFX", "LOGO.GFX"),
       .Code = 3,
       .Stdout = "Runtime error 003 at 0000:0243.\r\n"},
      {.Name = "intro.pal in a loop of two links",
       .Prepare = LinkPair("intro.pal", "other.pal"),
       .Code = 3,
       .Stdout = "Runtime error 003 at 0000:041D.\r\n"},
      {.Name = "music.dat a link to itself",
       .Prepare = Link("music.dat", "music.dat"),
       .Report = "File does not exist"},
      {.Name = "intro.pal a link to nothing",
       .Prepare = Link("intro.pal", "gone.pal"),
       .Code = 2,
       .Stdout = "Runtime error 002 at 0000:041D.\r\n"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    dir.CopyData();
    if (c.Prepare) c.Prepare(dir);
    std::vector<std::string> options{"--key", "0", "--out", dir / "out", "--"};
    options.insert(options.end(), c.Args.begin(), c.Args.end());
    Environment env{{"MIDAS", std::nullopt}};
    for (auto& [name, value] : c.Env) env[name] = value;
    ProcessResult run = RunCapture(dir.Path(), options, env);
    ASSERT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, c.Code) << run.Stderr;
    EXPECT_EQ(run.Stdout, c.Stdout);
    EXPECT_EQ(run.Stderr, "");
    if (c.Code != 0) continue; // an I/O stop leaves the display in graphics mode
    VgaDump exit = VgaDump::Load(dir / "out/exit.vga");
    ASSERT_EQ(exit.Bytes.size(), StateDump::Size);
    ASSERT_FALSE(exit.Graphics());
    if (!c.Report.empty()) {
      EXPECT_EQ(Row(exit, 0), "MIDAS Error: " + c.Report);
      EXPECT_EQ(exit.CursorRow(), 1);
    } else {
      EXPECT_EQ(Row(exit, 0), "");
      EXPECT_EQ(Row(exit, 2).substr(0, 17), "|   This message ");
      EXPECT_EQ(exit.CursorRow(), 22);
    }
  }
}

} // namespace
