// The set-up as a first user meets it: scripts/setup.sh on a machine where dpkg is busy or has
// packages between states, and a build on a machine that has only what running needs.
#include "platform/exit_codes.h"
#include "support/show_support.h"
#include "support/spawn.h"
#include "support/time_scale.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char DpkgLock[] = "/var/lib/dpkg/lock-frontend";

// dpkg's front-end lock, held as apt and dpkg hold it (a write lock by fcntl) for as long as
// the object lives.
class HeldDpkgLock {
public:
  HeldDpkgLock() {
    Fd = open(DpkgLock, O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (Fd < 0) return;
    // Another apt may be at work on this machine: wait for it.
    auto deadline = std::chrono::steady_clock::now() + Scaled(120s);
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (fcntl(Fd, F_SETLK, &lock) != 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        close(Fd);
        Fd = -1;
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  ~HeldDpkgLock() { Release(); }
  HeldDpkgLock(const HeldDpkgLock&) = delete;
  HeldDpkgLock& operator=(const HeldDpkgLock&) = delete;
  bool Held() const { return Fd >= 0; }
  void Release() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }

private:
  int Fd = -1;
};

void WriteScript(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  chmod(path.c_str(), 0755);
}

// A dpkg-query on PATH that answers for every package asked about: the real one's answer, with
// the status of the packages in `states` replaced ("want eflag status").
std::string FakeDpkgQuery(const TempDir& dir, const std::map<std::string, std::string>& states) {
  std::string bin = dir / "bin";
  fs::create_directories(bin);
  std::string cases;
  for (auto& [package, status] : states) cases += "    " + package + ") s='" + status + "' ;;\n";
  WriteScript(
      bin + "/dpkg-query",
      R"(#!/bin/bash
# dpkg-query -W -f=FORMAT PACKAGE...
format=${2#-f=}
shift 2
for p in "$@"; do
  case "$p" in
)" + cases +
          R"(    *) s=$(/usr/bin/dpkg-query -W -f='${Status}' "$p" 2>/dev/null) || s='unknown ok not-installed' ;;
  esac
  line=${format//'${Package}'/$p}
  line=${line//'${Status}'/$s}
  printf "$line"
done
)");
  return bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
}

bool Skip(std::string& why) {
  if (SanitizerBuild()) {
    why = "nothing of the sanitized build runs here";
    return true;
  }
  if (geteuid() != 0) {
    why = "needs root: it holds dpkg's lock";
    return true;
  }
  if (!fs::exists("/usr/bin/dpkg-query") || !fs::exists("/usr/bin/apt-get")) {
    why = "not a Debian machine";
    return true;
  }
  return false;
}

} // namespace

// Packages dpkg has configured count as there, whatever triggers are still to run for them;
// unpacked or half-done ones are installed (again).  A package with a present state makes no
// apt-get at all, so a dpkg busy elsewhere (its lock held) cannot fail the set-up.
TEST(SetUp, EveryConfiguredStateCountsAsInstalled) {
  std::string why;
  if (Skip(why)) GTEST_SKIP() << why;
  struct Row {
    const char* Status;
    bool Present;
  };
  const Row rows[] = {
      {"install ok installed", true},
      {"install ok triggers-pending", true},
      {"install ok triggers-awaited", true},
      {"hold ok installed", true},
      {"install ok half-configured", false},
      {"install ok unpacked", false},
      {"install reinstreq half-installed", false},
      {"deinstall ok config-files", false},
      {"unknown ok not-installed", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Status);
    TempDir dir;
    std::string path = FakeDpkgQuery(dir, {{"libsdl2-dev", row.Status}, {"tmux", row.Status}});
    ProcessResult listed = RunProcess({"/bin/bash", SourcePath("scripts/setup.sh"), "--missing"},
                                      "", {{"PATH", path}}, 30000);
    ASSERT_EQ(listed.ExitCode, 0) << listed.Stderr;
    bool sdlListed = ("\n" + listed.Stdout).find("\nlibsdl2-dev\n") != std::string::npos;
    bool tmuxListed = ("\n" + listed.Stdout).find("\ntmux\n") != std::string::npos;
    EXPECT_EQ(sdlListed, !row.Present) << listed.Stdout;
    EXPECT_EQ(tmuxListed, !row.Present) << listed.Stdout;
    if (!row.Present) continue;
    // The whole set-up, dpkg busy: nothing to install, so nothing waits or fails.
    HeldDpkgLock lock;
    ASSERT_TRUE(lock.Held()) << "dpkg's lock stayed taken";
    ProcessResult run =
        RunProcess({"/bin/bash", SourcePath("scripts/setup.sh")}, "", {{"PATH", path}}, 30000);
    EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;
    EXPECT_EQ(run.Stdout.find("Installing"), std::string::npos) << run.Stdout;
  }
}

// Something to install while another apt holds dpkg's lock: the set-up waits for it and then
// installs, instead of failing at once.  (The package is one that is there, reported missing:
// apt-get leaves it as it is.)
TEST(SetUp, WaitsForDpkgsLock) {
  std::string why;
  if (Skip(why)) GTEST_SKIP() << why;
  TempDir dir;
  std::string path = FakeDpkgQuery(dir, {{"pkg-config", "unknown ok not-installed"}});
  HeldDpkgLock lock;
  ASSERT_TRUE(lock.Held()) << "dpkg's lock stayed taken";
  pid_t setup = Spawn({"/bin/bash", SourcePath("scripts/setup.sh"), "run"}, "", {{"PATH", path}},
                      dir / "out", dir / "err");
  ASSERT_GT(setup, 0);
  // Until apt-get says it waits for the lock (or the set-up has ended).
  int code = -1;
  auto deadline = std::chrono::steady_clock::now() + Scaled(120s);
  while ((code = WaitFor(setup, 0ms)) < 0 &&
         ReadText(dir / "out").find("Waiting for cache lock") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_LT(code, 0) << "the set-up ended while dpkg was busy: " << code << "\n"
                     << ReadText(dir / "out") << ReadText(dir / "err");
  lock.Release();
  if (code < 0) code = WaitFor(setup, 120s);
  if (code < 0) kill(setup, SIGKILL), WaitFor(setup, 5s);
  EXPECT_EQ(code, 0) << ReadText(dir / "out") << ReadText(dir / "err");
}

// A machine with only what running needs (no FFmpeg development files, no GoogleTest)
// configures with the video recorder and the tests off, one line each, and builds the show:
// intro and qx-intro link nothing of FFmpeg, and intro-capture says that --video is not built
// in.
TEST(SetUp, TheShowBuildsWithoutTheVideoAndTestLibraries) {
  if (SanitizerBuild()) GTEST_SKIP() << "the build made here has no sanitizer";
  TempDir dir;
  // pkg-config's own directories, without FFmpeg's libraries.
  std::string pc = dir / "pkgconfig";
  fs::create_directories(pc);
  ProcessResult where =
      RunProcess({"/usr/bin/pkg-config", "--variable", "pc_path", "pkg-config"}, "", {}, 10000);
  ASSERT_EQ(where.ExitCode, 0);
  std::string paths = where.Stdout.substr(0, where.Stdout.find('\n')) + ":";
  int linked = 0;
  for (size_t at = 0, end; (end = paths.find(':', at)) != std::string::npos; at = end + 1) {
    std::error_code e;
    for (auto& f : fs::directory_iterator(paths.substr(at, end - at), e)) {
      std::string name = f.path().filename();
      if (name.rfind("libav", 0) == 0 || name.rfind("libsw", 0) == 0 ||
          name.rfind("libpostproc", 0) == 0 || fs::exists(pc + "/" + name))
        continue;
      fs::create_symlink(f.path(), pc + "/" + name);
      ++linked;
    }
  }
  ASSERT_GT(linked, 0);
  std::string build = dir / "build";
  ProcessResult configure =
      RunProcess({INTRO_CMAKE, "-S", INTRO_SOURCE_DIR, "-B", build, "-DINTRO_WERROR=ON",
                  "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"},
                 "", {{"PKG_CONFIG_LIBDIR", pc}, {"PKG_CONFIG_PATH", std::nullopt}}, 120000);
  ASSERT_EQ(configure.ExitCode, 0) << configure.Stdout << configure.Stderr;
  for (const char* line : {"-- INTRO_VIDEO is off: no FFmpeg libraries",
                           "-- INTRO_TESTS is off: no GoogleTest", "-- INTRO_BENCH is off: "})
    EXPECT_NE(configure.Stdout.find(line), std::string::npos) << configure.Stdout;
  EXPECT_EQ(configure.Stdout.find("Package 'libav"), std::string::npos)
      << "pkg-config's own complaints:\n"
      << configure.Stdout;
  unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  ProcessResult made = RunProcess({INTRO_CMAKE, "--build", build, "-j" + std::to_string(jobs),
                                   "--target", "qx-intro", "intro", "intro-capture"},
                                  "", {}, 900000);
  ASSERT_EQ(made.ExitCode, 0) << made.Stdout << made.Stderr;
  for (const char* program : {"intro", "qx-intro", "intro-capture"}) {
    ProcessResult libs = RunProcess({"/usr/bin/ldd", build + "/" + program}, "", {}, 10000);
    EXPECT_EQ(libs.ExitCode, 0) << program;
    EXPECT_EQ(libs.Stdout.find("libav"), std::string::npos) << program << ":\n" << libs.Stdout;
  }
  TempDir data;
  data.CopyData();
  ProcessResult video =
      RunProcess({build + "/intro-capture", "--video", "show.mp4"}, data.Path(), {}, 30000);
  EXPECT_EQ(video.ExitCode, ExitUsage);
  EXPECT_NE(video.Stderr.find("not built in"), std::string::npos) << video.Stderr;
  EXPECT_FALSE(fs::exists(data / "show.mp4"));
  ProcessResult plain =
      RunProcess({build + "/intro-capture", "--key", "0"}, data.Path(), {}, 60000);
  EXPECT_EQ(plain.ExitCode, 0) << plain.Stderr;
}

// Each script's set-up names what that script uses, even what apt would only recommend: on a
// machine that has nothing, every purpose lists its tools.
TEST(SetUp, EachPurposeListsWhatItsScriptUses) {
  if (SanitizerBuild()) GTEST_SKIP() << "nothing of the sanitized build runs here";
  struct Row {
    const char* Purpose;
    std::vector<std::string> Packages;
  };
  const Row rows[] = {
      {"package", {"file", "dpkg-dev", "cmake", "libsdl2-dev"}},
      {"fuzz", {"clang", "libclang-rt-14-dev", "libxmp-dev"}},
      {"format", {"clang-format", "git"}},
      {"test", {"file", "dpkg-dev", "clang", "libclang-rt-14-dev", "clang-format", "git"}},
  };
  TempDir dir;
  // dpkg-query that knows of no package at all.
  fs::create_directories(dir / "bin");
  WriteScript(dir / "bin/dpkg-query", "#!/bin/sh\nexit 1\n");
  std::string path =
      dir / "bin:" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Purpose);
    ProcessResult listed =
        RunProcess({"/bin/bash", SourcePath("scripts/setup.sh"), "--missing", row.Purpose}, "",
                   {{"PATH", path}}, 30000);
    ASSERT_EQ(listed.ExitCode, 0) << listed.Stderr;
    for (const std::string& p : row.Packages)
      EXPECT_NE(("\n" + listed.Stdout).find("\n" + p + "\n"), std::string::npos)
          << p << " not in:\n"
          << listed.Stdout;
  }
}

// The formatting check outside a git checkout cannot tell which files are the project's: it
// fails with one line saying so instead of passing without having checked anything.
TEST(SetUp, FormatCheckOutsideGitFailsWithOneLine) {
  if (SanitizerBuild()) GTEST_SKIP() << "nothing of the sanitized build runs here";
  TempDir dir;
  fs::create_directories(dir / "scripts");
  fs::create_directories(dir / "src");
  for (const char* script : {"scripts/format-check.sh", "scripts/setup.sh"})
    fs::copy_file(SourcePath(script), dir / script);
  std::ofstream(dir / "src/unformatted.cpp") << "int  main( ){return 0;}\n";
  ProcessResult r = RunProcess({"/bin/bash", dir / "scripts/format-check.sh"}, dir.Path(),
                               {{"GIT_CEILING_DIRECTORIES", dir.Path()}}, 60000);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Stderr.find("no git checkout"), std::string::npos) << r.Stderr;
  EXPECT_EQ(std::count(r.Stderr.begin(), r.Stderr.end(), '\n'), 1) << r.Stderr;
}

// scripts/web.sh's frictions: a port already taken is one line (no traceback), and the web
// tests without the native build they compare with stop at once with one line, before any
// set-up or build.
TEST(WebScript, APortTakenAndNoNativeBuildAreOneLineEach) {
  if (SanitizerBuild()) GTEST_SKIP() << "nothing of the sanitized build runs here";
  std::string python = FindProgram("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&at), &length), 0);
  TempDir dir;
  std::string port = std::to_string(ntohs(at.sin_port));
  ProcessResult busy =
      RunProcess({python, SourcePath("scripts/serve.py"), dir.Path(), port}, "", {}, 30000);
  close(taken);
  EXPECT_EQ(busy.ExitCode, 1);
  EXPECT_EQ(busy.Stdout, "");
  EXPECT_EQ(busy.Stderr, "web.sh: cannot serve on 127.0.0.1 port " + port +
                             ": Address already in use (PORT=N picks another)\n");

  ProcessResult tests = RunProcess({"/bin/bash", SourcePath("scripts/web.sh"), "--test"}, "",
                                   {{"INTRO_BUILD_DIR", dir.Path()}}, 30000);
  EXPECT_EQ(tests.ExitCode, 1);
  EXPECT_EQ(tests.Stdout, "");
  EXPECT_NE(tests.Stderr.find(dir / "intro-capture is not there"), std::string::npos)
      << tests.Stderr;
  EXPECT_EQ(std::count(tests.Stderr.begin(), tests.Stderr.end(), '\n'), 1) << tests.Stderr;
}
