// Screenshots and the window's own keys: F12 (and PrintScreen) saves what the window shows at
// its 4:3 size and at the display's own pixels, Ctrl+Q ends the run at once; neither is a key
// press for the show.  End to end under Xvfb with xdotool, pixels checked against the
// renderer's own.
#include "hosts/common/png_writer.h"
#include "hosts/common/render.h"
#include "hosts/common/sharp_scaler.h"
#include "hosts/sdl/screenshot.h"
#include "hosts/sdl/sdl_keys.h"
#include "support/show_support.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;

TEST(WindowKeys, ScreenshotAndQuitAreTheHostsOwn) {
  struct Case {
    SDL_Keycode Sym;
    SDL_Scancode Code;
    Uint16 Mod;
    bool Repeat;
    KeyMeaning Expected;
  } cases[] = {
      {SDLK_F12, SDL_SCANCODE_F12, KMOD_NONE, false, KeyMeaning::Screenshot},
      {SDLK_F12, SDL_SCANCODE_F12, KMOD_NONE, true, KeyMeaning::None}, // held: one shot
      {SDLK_F12, SDL_SCANCODE_F12, KMOD_LCTRL, false, KeyMeaning::Screenshot},
      {SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, KMOD_NONE, false, KeyMeaning::Screenshot},
      {SDLK_q, SDL_SCANCODE_Q, KMOD_LCTRL, false, KeyMeaning::Quit},
      {SDLK_q, SDL_SCANCODE_Q, KMOD_RCTRL, false, KeyMeaning::Quit},
      {SDLK_q, SDL_SCANCODE_Q, KMOD_NONE, false, KeyMeaning::Press},
      {SDLK_q, SDL_SCANCODE_Q, KMOD_LSHIFT, false, KeyMeaning::Press},
      {SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, false, KeyMeaning::Break},
      {SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE, false, KeyMeaning::ToggleFullscreen},
  };
  for (const Case& c : cases) {
    SDL_KeyboardEvent key{};
    key.type = SDL_KEYDOWN;
    key.state = SDL_PRESSED;
    key.repeat = c.Repeat;
    key.keysym.sym = c.Sym;
    key.keysym.scancode = c.Code;
    key.keysym.mod = c.Mod;
    EXPECT_EQ(MeaningOfKeyDown(key), c.Expected)
        << SDL_GetKeyName(c.Sym) << " mod " << c.Mod << " repeat " << c.Repeat;
  }
}

TEST(Screenshots, FolderAndNames) {
  EXPECT_EQ(ScreenshotFolder("/p", "/h"), "/p/qx-intro");
  EXPECT_EQ(ScreenshotFolder(nullptr, "/h"), "/h/Pictures/qx-intro");
  EXPECT_EQ(ScreenshotFolder("", "/h"), "/h/Pictures/qx-intro");
  EXPECT_EQ(ScreenshotFolder("relative", "/h"), "/h/Pictures/qx-intro");
  EXPECT_EQ(ScreenshotFolder(nullptr, nullptr), "");
  std::tm when{};
  when.tm_year = 126, when.tm_mon = 11, when.tm_mday = 24;
  when.tm_hour = 9, when.tm_min = 5, when.tm_sec = 7;
  EXPECT_EQ(ScreenshotName(when, 1), "qx-intro-2026-12-24-090507.png");
  EXPECT_EQ(ScreenshotName(when, 1, 320, 200), "qx-intro-2026-12-24-090507-320x200.png");
  EXPECT_EQ(ScreenshotName(when, 3, 720, 400), "qx-intro-2026-12-24-090507-3-720x400.png");
}

// Two shots in the same second get names of their own, and nothing half-written is left.
TEST(Screenshots, WritesBothFilesWholeUnderNewNames) {
  TempDir dir;
  std::vector<uint32_t> native(320 * 200, 0xFF102030), scaled(640 * 480, 0xFF405060);
  std::set<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    std::string path, error;
    ASSERT_TRUE(
        WriteScreenshot(dir / "a/b", native.data(), 320, 200, scaled.data(), 640, 480, path, error))
        << error;
    paths.insert(path);
  }
  EXPECT_EQ(paths.size(), 2u);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir / "a/b")) {
    ++files;
    EXPECT_EQ(e.path().extension(), ".png") << e.path();
  }
  EXPECT_EQ(files, 4);
  // A folder that cannot be made is said so.
  WriteBytes(dir / "file", {1});
  std::string path, error;
  EXPECT_FALSE(WriteScreenshot(dir / "file/x", native.data(), 320, 200, scaled.data(), 640, 480,
                               path, error));
  EXPECT_NE(error.find(dir / "file/x"), std::string::npos) << error;
}

// F12 in the real window during the opening, then Ctrl+Q.
TEST(Screenshots, F12InTheWindowSavesWhatItShows) {
  std::string xvfb = FindProgram("Xvfb"), xdotool = FindProgram("xdotool");
  if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "needs Xvfb and xdotool";
  TempDir dir;
  dir.CopyData();
  VirtualDisplay display(xvfb, dir.Path());
  ASSERT_FALSE(display.Display().empty());
  // The window is found by its title, F12 comes in the opening's sweeps, Ctrl+Q ends it.
  std::string script = "\"$INTRO\" x & pid=$!\n"
                       "w=$(\"$XDOTOOL\" search --sync --onlyvisible --name '^QX!$' | head -1)\n"
                       "sleep 1.5\n"
                       "\"$XDOTOOL\" key --window \"$w\" F12\n"
                       "sleep 1\n"
                       "\"$XDOTOOL\" key --window \"$w\" ctrl+q\n"
                       "wait $pid\n";
  ProcessResult run = RunProcess({"/bin/sh", "-c", script}, dir.Path(),
                                 {{"INTRO", BinaryPath("intro")},
                                  {"XDOTOOL", xdotool},
                                  {"DISPLAY", display.Display()},
                                  {"SDL_AUDIODRIVER", "dummy"},
                                  {"INTRO_VIDEO", std::nullopt},
                                  {"XDG_PICTURES_DIR", dir / "pictures"},
                                  {"HOME", dir / "home"}},
                                 30000);
  EXPECT_EQ(run.ExitCode, 255) << "Ctrl+Q ends as closing the window does; " << run.Stderr;
  EXPECT_EQ(run.Stdout, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      run.Stderr, m, std::regex("intro: screenshot saved: (.*/qx-intro-[0-9-]{17}\\.png)\n")))
      << run.Stderr;
  std::string scaledPath = m[1];
  std::string nativePath = scaledPath.substr(0, scaledPath.size() - 4) + "-320x200.png";
  EXPECT_EQ(fs::path(scaledPath).parent_path(), dir / "pictures/qx-intro");
  ASSERT_TRUE(fs::exists(nativePath));
  EXPECT_FALSE(fs::exists(dir / "home")) << "written outside the pictures folder";

  // The native picture is one of the states the show passes through: the same bytes as the
  // capture host's dump of it, both written from the shared renderer.
  std::string times;
  for (int ms = 10; ms <= 5000; ms += 10) times += (times.empty() ? "" : ",") + std::to_string(ms);
  ProcessResult capture =
      RunCapture(dir.Path(), {"--out", dir / "states", "--dump-at", times, "--key", "9000"});
  ASSERT_EQ(capture.ExitCode, 0) << capture.Stderr;
  std::vector<uint8_t> shot = ReadBytes(nativePath);
  std::string match;
  for (int ms = 10; ms <= 5000 && match.empty(); ms += 10)
    if (ReadBytes(dir / ("states/" + std::to_string(ms) + ".png")) == shot)
      match = dir / ("states/" + std::to_string(ms));
  ASSERT_FALSE(match.empty()) << "the screenshot is none of the show's pictures";

  // The 4:3 one is that picture through the window's sharp scaler at the window's size
  // (1280x960 on this display).
  VgaDump state = VgaDump::Load(match + ".vga");
  std::vector<uint8_t> frame(320 * 200), palette(768);
  for (int i = 0; i < 320 * 200; ++i) frame[i] = state.Frame(static_cast<uint32_t>(i));
  for (int i = 0; i < 768; ++i) palette[i] = state.Palette(i / 3, i % 3);
  std::vector<uint32_t> pixels(320 * 200), scaled(1280 * 960);
  RenderGraphicsFrom(frame.data(), palette.data(), pixels.data());
  SharpScaler scaler;
  scaler.Configure(320, 200, 1280, 960);
  scaler.Scale(pixels.data(), scaled.data(), 1280);
  ASSERT_TRUE(WritePng(dir / "expected.png", scaled.data(), 1280, 960));
  EXPECT_TRUE(ReadBytes(dir / "expected.png") == ReadBytes(scaledPath))
      << "the 4:3 screenshot is not the window's picture";
}

} // namespace
