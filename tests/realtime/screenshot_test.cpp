// Screenshots and the window's own keys: F12 (and PrintScreen) saves what the window shows at
// its 4:3 size and at the display's own pixels, Ctrl+Q ends the run at once; neither is a key
// press for the show.  End to end under Xvfb with xdotool, pixels checked against the
// renderer's own.
#include "hosts/common/frame_snapshot.h"
#include "hosts/common/state_dump.h"
#include "hosts/sdl/screenshot.h"
#include "hosts/sdl/sdl_keys.h"
#include "support/sdl_key.h"
#include "support/show_support.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <png.h>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;

// The pixels of a `width` x `height` PNG file as 0xFFRRGGBB, or nothing when it is not one.
std::vector<uint32_t> ReadPngPixels(const std::string& path, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_BGRA; // 0xAARRGGBB in a little-endian word
  std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
  bool ok = static_cast<int>(image.width) == width && static_cast<int>(image.height) == height &&
            png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  png_image_free(&image);
  return ok ? pixels : std::vector<uint32_t>{};
}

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
    EXPECT_EQ(MeaningOfKeyDown(KeyDown(c.Sym, c.Code, c.Mod, c.Repeat)), c.Expected)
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
                       // The intro may be gone before xdotool sends the key's release.
                       "\"$XDOTOOL\" key --window \"$w\" ctrl+q 2>/dev/null\n"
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

  // The native picture is one of the states the show passes through in the opening: the logo
  // under one of the palettes its sweeps set, as the shared renderer draws it.  The states are
  // replayed from the capture host's trace (the frame buffer stays as the logo left it).
  ProcessResult capture = RunCapture(dir.Path(), {"--out", dir / "states", "--dump-at", "500",
                                                  "--trace", dir / "trace", "--key", "9000"});
  ASSERT_EQ(capture.ExitCode, 0) << capture.Stderr;
  std::vector<uint8_t> state = ReadBytes(dir / "states/500.vga");
  ASSERT_EQ(state.size(), StateDump::Size);
  uint8_t* palette = state.data() + StateDump::PaletteAt;
  std::fill(palette, palette + 256 * 3, 0);
  auto snapshot = std::make_unique<FrameSnapshot>();
  std::vector<uint32_t> shot = ReadPngPixels(nativePath, 320, 200);
  ASSERT_EQ(shot.size(), 320u * 200u);
  std::vector<uint32_t> pixels(320 * 200);
  bool found = false;
  std::vector<TraceLine> trace = ReadTrace(dir / "trace");
  for (size_t k = 0; k < trace.size() && !found && trace[k].Ms <= 7000; ++k) {
    if (trace[k].Op == "SetDacEntry") {
      unsigned e, r, g, b;
      ASSERT_EQ(std::sscanf(trace[k].Args.c_str(), "%u %u %u %u", &e, &r, &g, &b), 4);
      palette[e * 3] = static_cast<uint8_t>(r);
      palette[e * 3 + 1] = static_cast<uint8_t>(g);
      palette[e * 3 + 2] = static_cast<uint8_t>(b);
    } else if (trace[k].Op == "WaitMs") { // a state the window can show
      std::optional<StateDump> dump = StateDump::Parse(state);
      ASSERT_TRUE(dump);
      snapshot->Take(*dump, StillLook);
      snapshot->Render(pixels.data());
      found = pixels == shot;
    }
  }
  ASSERT_TRUE(found) << "the screenshot is none of the opening's pictures";

  // The 4:3 one is that picture through the frame pipeline at the window's size (1280x960 on
  // this display).
  std::vector<uint32_t> scaled(1280 * 960);
  auto frame = std::make_unique<ScaledFrame>();
  frame->Whole(*snapshot, scaled.data(), 1280, 1280, 960);
  EXPECT_TRUE(ReadPngPixels(scaledPath, 1280, 960) == scaled)
      << "the 4:3 screenshot is not the window's picture";
}

} // namespace
