// A display other than the window that the real-time host drives at the window's cadence (the
// terminal's picture): refreshed on the main thread at the VGA's 70 Hz, and the keyboard.
#pragma once

#include <cstddef>
#include <cstdint>

class Presenter {
public:
  virtual ~Presenter() = default;
  // At each refresh, on the main thread: shows the display's contents at `showMs` when they
  // changed.  Returns whether it presented a frame.
  virtual bool Refresh(uint64_t showMs) = 0;
  // Whether the next refresh must not be skipped (the output was resized).
  virtual bool NeedsRedraw() const = 0;
  // Whether what is shown changes only when the display's contents do.
  virtual bool ChangesOnlyWithContents() const = 0;
  // Its keyboard, asked on the show's thread: whether a key press is pending; forget them all.
  virtual bool KeyPending() = 0;
  virtual void DiscardKeys() = 0;
  // Standard output from the show while the presenter covers it: takes `text` to write once it
  // is closed (returns true), or leaves it to be written now (false).
  virtual bool HoldStdout(const char* text, size_t length) {
    (void)text;
    (void)length;
    return false;
  }
  // Whether its user asked to end the run (the terminal's Ctrl+Q): the run then ends as by the
  // window's Ctrl+Q.  Asked on the main thread.
  virtual bool QuitAsked() const { return false; }
  // A line for the trace about how it shows the picture (null for none).
  virtual const char* TraceNote() const { return nullptr; }
  // The run has ended: give the output back as it was found (before the text screen is left
  // on the terminal).  Called once, on the main thread.
  virtual void Close() = 0;
};
