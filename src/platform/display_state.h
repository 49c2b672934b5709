// The VGA-style display's contents, as the show keeps them and the hosts show them: a 64 KiB
// frame-buffer window shown through a 256-entry palette of 6-bit colours in the 320x200
// graphics mode, and an 80x25 text screen of character/attribute cells in the text mode.
//
// The show writes the one DisplayState on its thread; hosts read it on their own schedule
// through DisplayView, without locks.  Every shared byte is a relaxed atomic, so the two never
// race and a store costs what a plain store costs.  After each change the show advances the
// change counter with a release store; a host that reads the counter (acquire) and then the
// bytes sees at least everything written before that count, so a host that finds the counter
// where it was when it last presented knows that nothing has changed since.
#pragma once

#include <atomic>
#include <cstdint>

enum : uint8_t { TextMode = 0, GraphicsMode = 1 };

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;
constexpr int FrameBufferSize = 65536;
constexpr int TextColumns = 80;
constexpr int TextRows = 25;
constexpr int TextScreenSize = TextColumns * TextRows * 2;

// The display refreshes 70 times a second in both modes, as the VGA does.
constexpr int RefreshHz = 70;
// In text mode the cursor blinks with a period of 16 refreshes and blinking characters with one
// of 32, each shown in the first half of its period.
constexpr int CursorBlinkFrames = 16;
constexpr int CharacterBlinkFrames = 32;

using SharedByte = std::atomic<uint8_t>;

struct DisplayState {
  SharedByte FrameBuffer[FrameBufferSize];
  SharedByte DacPalette[256 * 3]; // red, green, blue of each entry, 0..63
  SharedByte TextScreen[TextScreenSize];
  std::atomic<uint8_t> Mode{TextMode};
  // The text cursor's cell, shown in text mode and moved by the console.
  std::atomic<uint8_t> CursorColumn{0};
  std::atomic<uint8_t> CursorRow{0};
  // The console's own attribute (the one in force when the show started, blink cleared):
  // cells in it are the terminal's own colours when the text screen is left on a terminal.
  std::atomic<uint8_t> NormalAttribute{0x07};
  std::atomic<uint64_t> Changes{0};
};

// What hosts may do with the display: read it.
class DisplayView {
public:
  explicit DisplayView(const DisplayState& state) : State(&state) {}

  // Grows with every change to anything below.
  uint64_t ChangeCount() const { return State->Changes.load(std::memory_order_acquire); }
  uint8_t Mode() const { return State->Mode.load(std::memory_order_relaxed); }
  bool Graphics() const { return Mode() == GraphicsMode; }
  uint8_t FrameByte(int offset) const {
    return State->FrameBuffer[offset].load(std::memory_order_relaxed);
  }
  uint8_t PaletteByte(int index) const {
    return State->DacPalette[index].load(std::memory_order_relaxed);
  }
  uint8_t TextByte(int index) const {
    return State->TextScreen[index].load(std::memory_order_relaxed);
  }
  uint8_t CursorColumn() const { return State->CursorColumn.load(std::memory_order_relaxed); }
  uint8_t CursorRow() const { return State->CursorRow.load(std::memory_order_relaxed); }
  uint8_t NormalAttribute() const { return State->NormalAttribute.load(std::memory_order_relaxed); }

  // The shared bytes themselves, for fast bulk reads (loads only: they are const).
  const SharedByte* Frame() const { return State->FrameBuffer; }
  const SharedByte* Palette() const { return State->DacPalette; }
  const SharedByte* Text() const { return State->TextScreen; }

  // Copies: the 64,000 visible frame-buffer bytes, the 768 palette bytes, the 4,000 text bytes.
  void CopyFrame(uint8_t* out) const {
    for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) out[i] = FrameByte(i);
  }
  void CopyPalette(uint8_t* out) const {
    for (int i = 0; i < 256 * 3; ++i) out[i] = PaletteByte(i);
  }
  void CopyText(uint8_t* out) const {
    for (int i = 0; i < TextScreenSize; ++i) out[i] = TextByte(i);
  }

private:
  const DisplayState* State;
};

// The show's display, read-only.
DisplayView ShownDisplay();
