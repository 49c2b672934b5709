// The real intro, end to end, in a window on a virtual X display (Xvfb): the window appears,
// the wipe from the centre shows white centre columns, and the run writes nothing to standard
// output or standard error; a run that ends by itself ends with exit code 0.
#include "support/show_support.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int ScreenWidth = 1280, ScreenHeight = 1024; // the window is 1280x960, centred

// Starts `argv` in a session of its own (no controlling terminal, so nothing of the run reaches
// the terminal the tests run in), stdin from /dev/null, stdout and stderr into files.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd,
            const std::vector<std::pair<std::string, std::string>>& env, const std::string& out,
            const std::string& err, int keepFd = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  int in = open("/dev/null", O_RDONLY);
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) close(fd);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// Waits up to `timeout` for `pid` to end; its exit code, 128 + signal, or -1 if still running.
int WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(20ms);
  }
}

struct Image {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  bool White(int x, int y) const {
    return Level(x, y, 0) >= 240 && Level(x, y, 1) >= 240 && Level(x, y, 2) >= 240;
  }
  int Level(int x, int y, int c) const { return Rgb[(static_cast<size_t>(y) * Width + x) * 3 + c]; }
};

// A binary PPM (P6, maximum 255) as ImageMagick writes it.
bool ReadPpm(const std::string& path, Image& image) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  size_t at = 0;
  auto token = [&]() {
    while (at < bytes.size() && (isspace(bytes[at]) || bytes[at] == '#')) {
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      else
        ++at;
    }
    std::string t;
    while (at < bytes.size() && !isspace(bytes[at])) t += static_cast<char>(bytes[at++]);
    return t;
  };
  if (token() != "P6") return false;
  image.Width = std::atoi(token().c_str());
  image.Height = std::atoi(token().c_str());
  if (token() != "255" || image.Width <= 0 || image.Height <= 0) return false;
  ++at; // the single whitespace byte before the pixels
  size_t size = static_cast<size_t>(image.Width) * image.Height * 3;
  if (bytes.size() < at + size) return false;
  image.Rgb.assign(bytes.begin() + static_cast<long>(at),
                   bytes.begin() + static_cast<long>(at + size));
  return true;
}

// Whether the screen shows the window (1280x960, centred on the white root window) with the
// wipe under way: a band of white columns from top to bottom in the middle, centred, with
// columns that are not all white on both sides (the picture before the wipe).
bool ShowsWipeInProgress(const Image& image, std::string& why) {
  if (image.Width != ScreenWidth || image.Height != ScreenHeight) {
    why = "screenshot of " + std::to_string(image.Width) + "x" + std::to_string(image.Height);
    return false;
  }
  const int top = (ScreenHeight - 960) / 2;
  if (!image.White(640, top / 2) || !image.White(640, ScreenHeight - top / 2) ||
      image.White(2, top + 2) || image.White(ScreenWidth - 3, top + 2)) {
    why = "no window of 1280x960 in the middle of the screen";
    return false;
  }
  auto whiteColumn = [&](int x) {
    for (int y = top; y < top + 960; y += 3)
      if (!image.White(x, y)) return false;
    return true;
  };
  int left = 640, right = 639;
  while (left > 0 && whiteColumn(left - 1)) --left;
  while (right < ScreenWidth - 1 && whiteColumn(right + 1)) ++right;
  if (right < left || left == 0 || right == ScreenWidth - 1) {
    why = right < left ? "no white centre columns" : "white from edge to edge";
    return false;
  }
  // Columns 160 - g .. 159 + g of 320, four screen pixels each: centred on the screen.
  if (left + right != ScreenWidth - 1 || (right - left + 1) % 8 != 0) {
    why = "white columns " + std::to_string(left) + ".." + std::to_string(right) +
          " are not the centre columns";
    return false;
  }
  return true;
}

class IntroWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(IntroWindow, ShowsTheWipeAndEndsCleanly) {
  std::string xvfb = FindProgram("Xvfb");
  std::string import = FindProgram("import");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (import.empty()) GTEST_SKIP() << "ImageMagick's import is not installed";
  TempDir dir;
  if (fs::exists(SourcePath("data"))) dir.CopyData();
  VirtualDisplay display(xvfb, dir.Path(), ScreenWidth, ScreenHeight);
  ASSERT_FALSE(display.Display().empty()) << ReadText(dir / "xvfb.err");

  pid_t intro =
      Spawn({BinaryPath("intro")}, dir.Path(),
            {{"DISPLAY", display.Display()},
             {"SDL_AUDIODRIVER", "dummy"},
             {"SDL_RENDER_DRIVER", GetParam()},
             {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
             // The OpenGL renderer is a software rasteriser here: told to use it.
             {"INTRO_RENDER", std::string(GetParam()) == "opengl" ? "texture" : "surface"}},
            dir / "intro.out", dir / "intro.err");
  ASSERT_GT(intro, 0);

  // Screenshots until one catches the wipe (the show before it may take a while).
  bool seen = false;
  std::string why = "no screenshot";
  int code = -1;
  auto deadline = Clock::now() + 90s;
  while (!seen && Clock::now() < deadline) {
    code = WaitFor(intro, 0ms);
    if (code >= 0) break;
    ProcessResult shot = RunProcess({import, "-display", display.Display(), "-window", "root",
                                     "-depth", "8", "ppm:" + (dir / "screen.ppm")},
                                    dir.Path(), {}, 10000);
    Image image;
    if (shot.ExitCode == 0 && ReadPpm(dir / "screen.ppm", image))
      seen = ShowsWipeInProgress(image, why);
    if (seen) fs::copy_file(dir / "screen.ppm", dir / "wipe.ppm");
  }
  // After the wipe the show goes on for a minute and then waits for a key at the closing note,
  // which nothing types here: once it has gone on for a while, it is ended by SIGTERM, which
  // must be clean too.
  if (code < 0) code = WaitFor(intro, seen ? 2s : 0ms);
  if (code < 0) {
    kill(intro, SIGTERM);
    code = WaitFor(intro, 5s);
    if (code < 0) {
      kill(intro, SIGKILL);
      WaitFor(intro, 5s);
    }
    EXPECT_EQ(code, 128 + SIGTERM) << "the intro did not end on SIGTERM";
  } else {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadText(dir / "intro.out"), "");
  }
  EXPECT_TRUE(seen) << "never saw the wipe: " << why;
  EXPECT_EQ(ReadText(dir / "intro.err"), "");
}

INSTANTIATE_TEST_SUITE_P(Renderers, IntroWindow, ::testing::Values("software", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

} // namespace
