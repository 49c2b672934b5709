// The real-time host's window: the display shown by SdlDisplay (sdl_display.h, both ways to
// present), and the window's events: closing it, Ctrl+Q, F11 or Alt+Enter, F12 screenshots and
// the keys the show reads.  The window belongs to the desktop's group of the program's menu
// entry (its class is qx-intro) and carries the program's icon.
#pragma once

#include "hosts/common/presenter.h"
#include "hosts/sdl/sdl_display.h"

#include <atomic>
#include <memory>
#include <string>

struct WindowOptions {
  bool Fullscreen = false;
  // Refuse SDL's video drivers that show nothing (offscreen, dummy), as the program does: a
  // picture nobody sees is no picture.
  bool RefuseInvisibleVideo = false;
  // The window's size; 0 for the starting size that suits the desktop.
  int Width = 0;
  int Height = 0;
  // How the window presents (Auto: by what the machine has).
  RenderPath Render = RenderPath::Auto;
};

// The window's class (WM_CLASS on X), as the menu entry's StartupWMClass names it.
constexpr const char* WindowClass = "qx-intro";

class Window final : public Presenter {
public:
  explicit Window(WindowOptions options);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Brings SDL's video up.  On failure says why in `error`.  The window itself opens in Start,
  // beside the show.
  bool Open(std::string& error);

  bool Start(RunControl& run, std::string& error) override;
  bool Refresh(uint64_t showMs) override { return Display.Refresh(showMs); }
  bool NeedsRedraw() const override { return Display.NeedsRedraw(); }
  bool ChangesOnlyWithContents() const override { return Display.ChangesOnlyWithContents(); }
  bool DescribePresent(char* args, size_t size) const override;
  void WaitForEvents(int limitMs) override;
  void Wake() override;
  bool KeyPending() override { return KeyPresses.load() > 0; }
  void DiscardKeys() override { KeyPresses.store(0); }
  bool ShowLastFrame(uint64_t showMs) override;
  void HoldTextScreen(const std::function<uint64_t()>& nowMs,
                      const std::function<bool()>& stop) override;
  void Close() override;

  // Key presses from the window not yet discarded.
  int Keys() const { return KeyPresses.load(); }

private:
  void HandleEvent(const SDL_Event& event);
  void HandleKeyDown(const SDL_KeyboardEvent& key);
  bool OpenWindow(std::string& error);

  WindowOptions Options;
  SdlDisplay Display;
  RunControl* Run = nullptr;
  std::atomic<bool> VideoUp{false}; // read by the show's thread when it wakes the main thread
  Uint32 WakeEvent = 0;
  std::atomic<int> KeyPresses{0};
  // While the text screen is held after the run (main thread only): whether the user is done.
  bool Holding = false;
  bool Dismissed = false;
};
