// The platform as the show sees it: one small interface, implemented by every host (the
// real-time window in src/hosts/sdl, the virtual clock in src/hosts/capture, ...).
//
// The show's own code never touches SDL, the operating system or the environment; it reaches
// the platform only through TheHost, through the data files of data_files.h (which go through
// TheHost too) and through RequestBreak.  The display's contents are program-wide globals of
// the show that hosts read on their own schedule through the view of display_state.h.
//
// How a run ends
// --------------
// Every run ends by unwinding the show's thread with ShowStopped, which RunShow (show.h)
// catches and turns into its return value.  There are three ways to get there:
//
//  - The show ends itself: after the end screen (code 0), an I/O error report (its error
//    number), a sound-system error report (0) or an honoured break request (255).  The show
//    calls Host::EndShow(code) once, then throws ShowStopped{code}.  The video host adds the end
//    screen's tail to its recording there; the window host hands the end to its main thread,
//    which cleans up once the scene thread has unwound.
//  - A break request (RequestBreak: Ctrl+C in the window, SIGINT, a scheduled break) does not
//    end anything by itself: the show honours it at its next console output, writes "^C" and
//    ends itself with 255 as above.
//  - The host ends the run from outside (the window closed, the display lost, an ending signal,
//    a time limit): from then on, every Host call the show makes that may block (Wait,
//    WaitUntil, KeyPending, AudioOpen) throws ShowStopped{code} on the show's thread, and the
//    show unwinds from wherever it is.  The host then cleans up as it does after EndShow.
//
// The show never catches ShowStopped itself; objects it owns on the way (open data files) are
// released as the stack unwinds.  No host ends the process from inside a Host call.
#pragma once

#include <cstddef>
#include <cstdint>

// Sample formats of the audio output.
enum class AudioFormat : uint8_t { U8, S16 };

// Bytes of one sample in `format`, and the byte that silence is made of.
constexpr int SampleBytes(AudioFormat format) {
  return format == AudioFormat::S16 ? 2 : 1;
}
constexpr uint8_t SilentByte(AudioFormat format) {
  return format == AudioFormat::U8 ? 0x80 : 0;
}

struct AudioParams {
  int Rate = 44100; // samples per second per channel
  int Channels = 2; // 1 or 2
  AudioFormat Format = AudioFormat::S16;

  // Bytes of one sample frame: a sample of every channel.
  int FrameBytes() const { return Channels * SampleBytes(Format); }
  uint8_t Silence() const { return SilentByte(Format); }
};

// Called by the host whenever it needs more sound: fill `bytes` bytes at `out`.  In the
// real-time hosts this runs on the audio thread; in the capture host on the show's thread
// inside waits.
using AudioCallback = void (*)(void* user, uint8_t* out, int bytes);

// The platform-neutral cause of a failed data-file operation (see data_files.h).
enum class FileFault : uint8_t {
  None,
  FileNotFound,     // no such file in an existing directory
  PathNotFound,     // a directory on the way is missing, a name too long, a link loop
  TooManyOpenFiles, // no file handle is free
  AccessDenied,     // permission denied, or not a regular file
  InvalidHandle,    // the handle is not open
  OutOfMemory,
  ReadFault,      // the device failed while reading
  DeviceNotReady, // the medium or device is gone
  ShortRead,      // a block read delivered fewer bytes than asked for
  Other,          // anything else the system reports
};

// Unwinds the show's thread at the end of a run (see above).
struct ShowStopped {
  int Code;
};

class Host {
public:
  virtual ~Host() = default;

  // Time ----------------------------------------------------------------------------------
  // Milliseconds since the show started, on the host's clock (real or virtual).
  virtual uint64_t NowMs() = 0;
  // Hold the show's thread for `ms` milliseconds (WaitMs).  The display, the keyboard and the
  // music go on meanwhile.
  virtual void Wait(unsigned ms) = 0;
  // Hold the show's thread until NowMs() >= `ms`; returns at once when that time has passed.
  // Used for pacing animation to the display's refresh.
  virtual void WaitUntil(uint64_t ms) = 0;
  // Whether animation that may be paced (the plasma) should be paced to the 70 Hz refresh.
  virtual bool PaceAnimation() = 0;

  // Keyboard ------------------------------------------------------------------------------
  // Whether at least one key press is pending; never waits, never removes a key.
  virtual bool KeyPending() = 0;
  // Remove every pending key, unread (a break request being honoured).
  virtual void DiscardKeys() = 0;
  // The show now waits for a key press, and only a key ends the wait: from here on it tests
  // KeyPending at steady points (the closing note, once per blink cycle) until one is pending.
  // A host that plays the show unattended may press one then.  Called on the show's thread;
  // it changes nothing the show draws or traces.
  virtual void WaitingForKey() {}

  // Console -------------------------------------------------------------------------------
  virtual void Bell() {}
  // Standard output (the I/O error report).  Failures are ignored.
  virtual void WriteStdout(const char* text, size_t length) = 0;

  // Settings ------------------------------------------------------------------------------
  // The value of the environment setting `name`, or null when it is not set.
  virtual const char* Setting(const char* name) = 0;

  // Data files ----------------------------------------------------------------------------
  // Read-only files in the working directory, looked up ignoring case; a handle is >= 0.
  // data_files.h wraps these for the show.
  virtual FileFault OpenFile(const char* name, int& handle) = 0;
  virtual FileFault FileSize(int handle, int64_t& size) = 0;
  // Reads up to `length` bytes; `got` receives how many arrived (fewer only at the end).
  virtual FileFault ReadFile(int handle, uint8_t* buffer, size_t length, size_t& got) = 0;
  virtual FileFault CloseFile(int handle) = 0;
  // The system's own error number behind the last FileFault::Other (0 when there was none).
  virtual int LastFileSystemError() = 0;

  // Audio ---------------------------------------------------------------------------------
  // Open the audio output and start calling `callback`.  Returns false when no output can be
  // opened (no sound device); the parameters actually obtained are written back into `params`.
  // A null callback stands for the silent device: nothing is opened and true is returned, but
  // a recording host records silence at `params` from then on.
  virtual bool AudioOpen(AudioParams& params, AudioCallback callback, void* user) = 0;
  // Stop calling the callback and close the output; nothing of it is left afterwards.
  virtual void AudioClose() = 0;

  // Trace ---------------------------------------------------------------------------------
  // One line per host-visible operation: `op` and its arguments, tab-separated.  Keep it
  // cheap when tracing is off.
  virtual bool Tracing() const { return false; }
  virtual void Trace(const char* op, const char* args) {
    (void)op;
    (void)args;
  }
  // The show is about to wait a time that is not zero (op "WaitMs", Wait follows): `op` and
  // `args` as for Trace.  A host that times its waits writes the line once the wait is over,
  // with its lateness; by default it is a line like any other.
  virtual void TraceWait(const char* op, const char* args) { Trace(op, args); }

  // End -----------------------------------------------------------------------------------
  // The show ends itself with `code` (see "How a run ends").  Called once, on the show's
  // thread, just before it throws ShowStopped{code}.
  virtual void EndShow(int code) = 0;
};

// The host the show runs on; set by RunShow.
extern Host* TheHost;

// Asks the show for a break (Ctrl+C, Ctrl+Break, SIGINT).  Safe from any thread and from a
// signal handler; the show honours it at its next console output.
void RequestBreak();
