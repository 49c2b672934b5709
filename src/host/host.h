// The platform layer as the show sees it: one small interface, implemented by the real-time
// SDL host (src/host/sdl) and by the virtual-clock capture host (src/host/capture).
//
// The show's own code never touches SDL or the operating system; it reaches the platform only
// through TheHost and through the file functions of files.h.  The display contents themselves
// (FrameBuffer, DacPalette, TextScreen, the console cursor) are program-wide globals that the
// host reads on its own schedule, without locks: every shared byte is a relaxed atomic.
#pragma once

#include <cstddef>
#include <cstdint>

// Sample formats of the audio output.
enum class AudioFormat : uint8_t { U8, S8, S16 };

struct AudioParams {
  int Rate = 44100; // samples per second per channel
  int Channels = 2; // 1 or 2
  AudioFormat Format = AudioFormat::S16;
};

// Called by the host whenever it needs more sound: fill `bytes` bytes at `out`.  In the SDL
// host this runs on the audio thread; in the capture host on the scene thread inside waits.
using AudioCallback = void (*)(void* user, uint8_t* out, int bytes);

class Host {
public:
  virtual ~Host() = default;

  // Display -------------------------------------------------------------------------------
  // The display mode (DisplayMode) has just been switched; the contents changed wholesale.
  virtual void DisplayModeChanged() {}

  // Time ----------------------------------------------------------------------------------
  // Milliseconds since the show started, on the host's clock (real or virtual).
  virtual uint64_t NowMs() = 0;
  // Hold the scene thread for `ms` milliseconds (WaitMs).  The display, the keyboard and the
  // music go on meanwhile.
  virtual void Wait(unsigned ms) = 0;
  // Hold the scene thread until NowMs() >= `ms`; returns at once when that time has passed.
  // Used for pacing animation to the display's refresh.
  virtual void WaitUntil(uint64_t ms) = 0;
  // Whether animation that may be paced (the plasma) should be paced to the 70 Hz refresh.
  virtual bool PaceAnimation() = 0;

  // Keyboard ------------------------------------------------------------------------------
  // Whether at least one key press is pending; never waits, never removes a key.
  virtual bool KeyPending() = 0;
  // Remove every pending key, unread (a break request being honoured).
  virtual void DiscardKeys() = 0;

  // Console -------------------------------------------------------------------------------
  virtual void Bell() {}
  // Standard output (the I/O error report).  Failures are ignored.
  virtual void WriteStdout(const char* text, size_t length) = 0;

  // Audio ---------------------------------------------------------------------------------
  // Open the audio output and start calling `callback`.  Returns false when no output can be
  // opened (no sound device); the parameters actually obtained are written back into `params`.
  // A null callback stands for the silent device: nothing is opened and true is returned, but
  // a recording host records silence at `params` from then on.
  virtual bool AudioOpen(AudioParams& params, AudioCallback callback, void* user) = 0;
  // Stop calling the callback and close the output; nothing of it is left afterwards.
  virtual void AudioClose() = 0;

  // Trace ---------------------------------------------------------------------------------
  // One line per host-visible operation: `op` and its arguments, tab-separated (capture host
  // only; the SDL host ignores it).  Keep it cheap when tracing is off.
  virtual bool Tracing() const { return false; }
  virtual void Trace(const char* op, const char* args) {
    (void)op;
    (void)args;
  }

  // End -----------------------------------------------------------------------------------
  // End the process with `code` after the host's own clean-up: sound stopped, display closed,
  // the text screen left on the terminal when the display is in text mode, terminal restored.
  [[noreturn]] virtual void Exit(int code) = 0;
};

// The host the show runs on; set by the program's main before RunIntro.
extern Host* TheHost;

// printf-style helper for Trace; formats only when the host is tracing.
void TraceOp(const char* op, const char* format = nullptr, ...)
    __attribute__((format(printf, 2, 3)));
