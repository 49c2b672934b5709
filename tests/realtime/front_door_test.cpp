// The installed program as a user meets it: qx-intro's own options, the directory it runs the
// show in and the arguments it gives it, `cmake --install` into a prefix of its own and
// running from there, the manual page, the menu entry and the Debian package.
#include "support/show_support.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

// No picture and no settings from outside; the sound goes to SDL's disk driver in `dir`.
Env Quiet(const std::string& audioFile) {
  return {{"INTRO_VIDEO", "none"},     {"MIDAS", std::nullopt},
          {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", audioFile},
          {"DISPLAY", std::nullopt},   {"WAYLAND_DISPLAY", std::nullopt},
          {"LC_ALL", "C.UTF-8"}};
}

off_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(FrontDoor, AnswersHelpAndVersionBeforeTheShow) {
  TempDir empty; // no data here: the show would fail at once
  struct Case {
    std::vector<std::string> Args;
    std::string Begins;
  } cases[] = {
      {{"--help"}, "Usage: qx-intro [SOUND-OPTION...]\n"},
      {{"--version"}, "qx-intro 1.0.0\n"},
      {{"-s5", "--help"}, "Usage: qx-intro"},
      {{"-m22050", "--version"}, "qx-intro 1.0.0\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{BinaryPath("qx-intro")};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    ProcessResult r = RunProcess(argv, empty.Path(), Quiet(empty / "audio"));
    SCOPED_TRACE(c.Args.back());
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Stdout.rfind(c.Begins, 0), 0u) << r.Stdout;
    EXPECT_EQ(r.Stderr, "");
    EXPECT_EQ(SizeOf(empty / "audio"), -1) << "the show started";
  }
  // The help names the sound options, the keys and the manual page.
  std::string help = RunProcess({BinaryPath("qx-intro"), "--help"}, empty.Path()).Stdout;
  for (const char* word : {"-s", "-m", "F12", "Ctrl+Q", "qx-intro(6)"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

// scripts/run.sh answers --help and --version as qx-intro does, before any set-up or build:
// with nothing installed (apt-get and dpkg-query that fail) and no build folder, it prints
// the same text and makes nothing.
TEST(FrontDoor, RunScriptAnswersHelpWithoutSettingUpOrBuilding) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  for (const char* tool : {"apt-get", "dpkg-query", "sudo", "cmake"}) {
    std::ofstream(dir / "bin/" + tool) << "#!/bin/sh\necho " << tool << " was run >&2\nexit 1\n";
    chmod((dir / "bin/" + tool).c_str(), 0755);
  }
  Env env{{"PATH", dir / "bin:/usr/bin:/bin"}, {"INTRO_RUN_DIR", dir / "build-run"}};
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    ProcessResult own = RunProcess({BinaryPath("qx-intro"), option}, dir.Path());
    ProcessResult script =
        RunProcess({"/bin/bash", SourcePath("scripts/run.sh"), "-s5", option}, dir.Path(), env);
    EXPECT_EQ(script.ExitCode, 0) << script.Stderr;
    EXPECT_EQ(script.Stderr, "");
    EXPECT_EQ(script.Stdout, own.Stdout);
    EXPECT_FALSE(fs::exists(dir / "build-run"));
  }
}

// Every argument reaches the show's options as given, from the first on: the show skips its
// first argument, and qx-intro puts a placeholder there.
TEST(FrontDoor, EveryArgumentIsASoundOption) {
  TempDir dir;
  dir.CopyData();
  struct Case {
    std::vector<std::string> Args;
    std::string Report;
  } cases[] = {
      {{"-s6"}, "MIDAS Error: Illegal Sound Device\n"},
      {{"-s5", "-x"}, "MIDAS Error: Unknown option character\n"},
      {{"/ox"}, "MIDAS Error: Invalid output mode character\n"},
      {{"-s5", "first", "x"}, "MIDAS Error: Invalid command line option\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{BinaryPath("qx-intro")};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    ProcessResult r = RunProcess(argv, dir.Path(), Quiet(dir / "audio"));
    SCOPED_TRACE(c.Args.front());
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Stdout, c.Report);
    EXPECT_EQ(r.Stderr, "");
  }
}

// `qx-intro -s5` plays without sound: the sound device is never opened.  Without it the same
// run plays its music.
TEST(FrontDoor, MinusS5IsSilent) {
  TempDir dir;
  dir.CopyData();
  ProcessResult silent =
      RunProcess({BinaryPath("qx-intro"), "-s5"}, dir.Path(), Quiet(dir / "silent"), 1500);
  EXPECT_TRUE(silent.TimedOut) << "the show ended: " << silent.Stdout << silent.Stderr;
  EXPECT_EQ(SizeOf(dir / "silent"), -1) << "the sound device was opened";
  ProcessResult loud = RunProcess({BinaryPath("qx-intro")}, dir.Path(), Quiet(dir / "loud"), 1500);
  EXPECT_TRUE(loud.TimedOut) << loud.Stdout << loud.Stderr;
  EXPECT_GT(SizeOf(dir / "loud"), 0) << "no sound without -s5";
}

// With the data files in the current directory (names in any case), the show uses them, as it
// always has; here a palette too short for the show proves which files were read.
TEST(FrontDoor, DataInTheCurrentDirectoryIsUsed) {
  TempDir dir;
  dir.CopyData();
  fs::rename(dir / "LOGO.GFX", dir / "logo.gfx");
  fs::resize_file(dir / "intro.pal", 767);
  ProcessResult r = RunProcess({BinaryPath("qx-intro")}, dir.Path(), Quiet(dir / "audio"));
  EXPECT_EQ(r.ExitCode, 100);
  EXPECT_EQ(r.Stdout.rfind("Runtime error 100 at ", 0), 0u) << r.Stdout;
}

// Installed into a prefix of its own, the program runs from any directory on the installed
// data, and the menu entry passes its checker.  (One test: installs into the same build must
// not run side by side.)
TEST(Installed, EveryFileInItsPlaceRunningFromAnyDirectory) {
  TempDir prefix;
  auto at = [&](const std::string& relative) { return prefix / relative; };
  ProcessResult installed = RunProcess(
      {INTRO_CMAKE, "--install", INTRO_BINARY_DIR, "--prefix", prefix.Path()}, "", {}, 60000);
  ASSERT_EQ(installed.ExitCode, 0) << installed.Stdout << installed.Stderr;
  for (const char* file :
       {"bin/qx-intro", "libexec/qx-intro/intro", "share/qx-intro/LOGO.GFX",
        "share/qx-intro/intro.pal", "share/qx-intro/music.dat", "share/man/man6/qx-intro.6.gz",
        "share/applications/qx-intro.desktop", "share/icons/hicolor/16x16/apps/qx-intro.png",
        "share/icons/hicolor/48x48/apps/qx-intro.png",
        "share/icons/hicolor/512x512/apps/qx-intro.png", "share/doc/qx-intro/copyright"})
    EXPECT_TRUE(fs::is_regular_file(at(file))) << file;
  EXPECT_NE(fs::status(at("bin/qx-intro")).permissions() & fs::perms::others_exec, fs::perms::none);

  TempDir elsewhere;
  ProcessResult version = RunProcess({at("bin/qx-intro"), "--version"}, elsewhere.Path());
  EXPECT_EQ(version.Stdout, "qx-intro 1.0.0\n");
  // No data here: the show runs on the installed data, with its music, until stopped.
  ProcessResult run =
      RunProcess({at("bin/qx-intro")}, elsewhere.Path(), Quiet(elsewhere / "audio"), 2000);
  EXPECT_TRUE(run.TimedOut) << "ended with " << run.ExitCode << ": " << run.Stdout << run.Stderr;
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(run.Stderr, "");
  EXPECT_GT(SizeOf(elsewhere / "audio"), 0);
  // And its sound options still reach the show.
  ProcessResult wrong =
      RunProcess({at("bin/qx-intro"), "-s6"}, elsewhere.Path(), Quiet(elsewhere / "audio2"));
  EXPECT_EQ(wrong.Stdout, "MIDAS Error: Illegal Sound Device\n");

  // The menu entry starts it in the installed data directory.
  std::string entry = ReadText(at("share/applications/qx-intro.desktop"));
  EXPECT_NE(entry.find("\nExec=qx-intro\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nPath=" + at("share/qx-intro") + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nName=QX!\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=qx-intro\n"), std::string::npos) << entry;
  std::string validate = FindProgram("desktop-file-validate");
  if (validate.empty()) GTEST_SKIP() << "desktop-file-validate is not installed";
  ProcessResult valid = RunProcess({validate, at("share/applications/qx-intro.desktop")}, "");
  EXPECT_EQ(valid.ExitCode, 0) << valid.Stdout << valid.Stderr;
  EXPECT_EQ(valid.Stdout + valid.Stderr, "");
}

// From a build folder configured but not built, the install names what is not built and
// leaves the prefix as it was: nothing half-installed.
TEST(Installed, FromABuildNotMadeInstallsNothing) {
  TempDir dir;
  std::string build = dir / "build";
  ProcessResult configure = RunProcess(
      {INTRO_CMAKE, "-S", INTRO_SOURCE_DIR, "-B", build, "-DINTRO_TESTS=OFF", "-DINTRO_BENCH=OFF"},
      "", {}, 120000);
  ASSERT_EQ(configure.ExitCode, 0) << configure.Stdout << configure.Stderr;
  ProcessResult installed =
      RunProcess({INTRO_CMAKE, "--install", build, "--prefix", dir / "prefix"}, "", {}, 60000);
  EXPECT_NE(installed.ExitCode, 0);
  EXPECT_NE(installed.Stderr.find("is not built"), std::string::npos) << installed.Stderr;
  EXPECT_NE(installed.Stderr.find("nothing was installed"), std::string::npos) << installed.Stderr;
  EXPECT_FALSE(fs::exists(dir / "prefix"));
}

TEST(ManualPage, RendersWithoutWarnings) {
  std::string man = FindProgram("man"), groff = FindProgram("groff");
  if (man.empty() || groff.empty()) GTEST_SKIP() << "man-db and groff are not installed";
  ProcessResult g =
      RunProcess({groff, "-ww", "-man", "-Tutf8", "-z", SourcePath("packaging/qx-intro.6")}, "");
  EXPECT_EQ(g.ExitCode, 0);
  EXPECT_EQ(g.Stderr, "");
  ProcessResult m = RunProcess({man, "--warnings=w", "-l", SourcePath("packaging/qx-intro.6")}, "",
                               {{"MANPAGER", "cat"}, {"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(m.ExitCode, 0);
  EXPECT_EQ(m.Stderr, "");
  // What a user looks for in it.
  for (const char* part : {"SYNOPSIS", "-s5", "INTRO_VIDEO", "INTRO_PLASMA", "MIDAS", "F12",
                           "Ctrl+Q", "Alt+Enter", "EXIT STATUS", "intro-capture", "FILES"})
    EXPECT_NE(m.Stdout.find(part), std::string::npos) << part;
}

// The manual page's recording example, run as it stands, records the music (not silence), and
// the page says where the picture goes without a display.
TEST(ManualPage, TheRecordingExampleRecordsTheMusic) {
  std::string page = ReadText(SourcePath("packaging/qx-intro.6"));
  EXPECT_NE(page.find("the picture goes to the terminal when standard output is one"),
            std::string::npos);
  size_t at = page.find("\nintro-capture \\-\\-out DIR");
  ASSERT_NE(at, std::string::npos);
  std::string line = page.substr(at + 1, page.find('\n', at + 1) - at - 1);
  TempDir dir;
  dir.CopyData();
  std::vector<std::string> argv;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    for (size_t dash; (dash = word.find("\\-")) != std::string::npos;) word.erase(dash, 1);
    argv.push_back(word == "DIR" ? dir / "out" : word);
  }
  argv[0] = BinaryPath("intro-capture");
  ProcessResult r = RunProcess(argv, dir.Path(), {}, 60000);
  ASSERT_EQ(r.ExitCode, 0) << line << "\n" << r.Stderr;
  std::vector<uint8_t> wav = ReadBytes(dir / "music.wav");
  ASSERT_GT(wav.size(), 44u) << line;
  EXPECT_TRUE(std::any_of(wav.begin() + 44, wav.end(), [](uint8_t b) { return b != 0; }))
      << "a silent recording: " << line;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The package, built as scripts/package.sh builds it (into a folder of the build that later
// runs reuse): its files, its fields, and lintian's verdict.
TEST(DebianPackage, BuildsAndPassesLintian) {
  std::string dpkgDeb = FindProgram("dpkg-deb");
  if (dpkgDeb.empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  ProcessResult built = RunProcess({SourcePath("scripts/package.sh")}, SourcePath(""),
                                   {{"INTRO_DEB_DIR", BinaryPath("deb-build")}}, 600000);
  ASSERT_EQ(built.ExitCode, 0) << built.Stderr;
  std::string deb = built.Stdout.substr(0, built.Stdout.find('\n'));
  ASSERT_TRUE(fs::is_regular_file(deb)) << deb;

  ProcessResult fields = RunProcess({dpkgDeb, "-f", deb, "Package", "Section", "Depends"}, "");
  EXPECT_NE(fields.Stdout.find("Package: qx-intro\n"), std::string::npos) << fields.Stdout;
  EXPECT_NE(fields.Stdout.find("Section: games\n"), std::string::npos) << fields.Stdout;
  for (const char* lib : {"libsdl2-2.0-0", "libxmp4", "libc6"})
    EXPECT_NE(fields.Stdout.find(lib), std::string::npos) << lib << " in " << fields.Stdout;
  ProcessResult files = RunProcess({dpkgDeb, "-c", deb}, "");
  for (const char* path :
       {"./usr/games/qx-intro", "./usr/libexec/qx-intro/intro", "./usr/share/qx-intro/music.dat",
        "./usr/share/man/man6/qx-intro.6.gz", "./usr/share/applications/qx-intro.desktop",
        "./usr/share/icons/hicolor/256x256/apps/qx-intro.png", "./usr/share/doc/qx-intro/copyright",
        "./usr/share/doc/qx-intro/changelog.gz"})
    EXPECT_NE(files.Stdout.find(std::string(path) + "\n"), std::string::npos) << path;

  std::string lintian = FindProgram("lintian");
  if (lintian.empty()) GTEST_SKIP() << "lintian is not installed";
  ProcessResult verdict = RunProcess({lintian, "--tag-display-limit", "0", deb}, "", {}, 300000);
  EXPECT_EQ(verdict.Stdout.find("E: "), std::string::npos) << verdict.Stdout;
  EXPECT_NE(verdict.ExitCode, 2) << verdict.Stderr; // lintian itself failed
}
#endif

} // namespace
