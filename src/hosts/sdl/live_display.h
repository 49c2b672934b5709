// What the real-time host's main loop shows the show's display on, at the VGA's 70 Hz cadence:
// the window (sdl_display.h), or any other live output that keeps to the same clock.
#pragma once

#include <cstdint>

class LiveDisplay {
public:
  virtual ~LiveDisplay() = default;

  // Shows the display's contents at `showMs` milliseconds of the show when they differ from
  // what is shown (or the output needs them again).  Returns whether it presented a frame.
  virtual bool Refresh(uint64_t showMs) = 0;
  // Whether the output needs a refresh at once (it was exposed, resized, ...).
  virtual bool NeedsRedraw() const = 0;
  // Whether what is shown changes only when the display's contents do (not by the clock, as
  // text mode's blink does): refreshes while the show sleeps may then be skipped.
  virtual bool ChangesOnlyWithContents() const = 0;
};
