/*
 * Runs the show on a virtual clock that nothing sleeps on: Wait and WaitUntil hand a target time
 * to AdvanceTo, which takes the due dumps, moves Now, raises due breaks and renders the sound for
 * the time passed. Key presses, breaks and dumps are lists of times given up front, so the answers
 * depend on the clock alone. Finish writes the last dump and completes the files before Exit
 * throws.
 */
#include "host/capture/capture_host.h"

#include "display/services.h"
#include "display/video.h"
#include "host/capture/png_writer.h"
#include "host/render.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Least significant byte first, whatever the machine's own order: 0x0102 in two bytes goes out as
// 02 01.
void PutLe(std::FILE* f, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), f);
}

// Seeks to the start itself, so it serves both for reserving the 44 header bytes and for filling
// in the length at the end. It leaves the file position just after the header.
void WriteWavHeader(std::FILE* f, const AudioParams& params, uint64_t dataBytes) {
  int bits = params.Format == AudioFormat::S16 ? 16 : 8;
  uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xFFFFFFF0u));
  std::fseek(f, 0, SEEK_SET);
  std::fwrite("RIFF", 1, 4, f);
  PutLe(f, 36 + data, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  PutLe(f, 16, 4);
  PutLe(f, 1, 2); // PCM
  PutLe(f, static_cast<uint32_t>(params.Channels), 2);
  PutLe(f, static_cast<uint32_t>(params.Rate), 4);
  // Bytes per second: 44100 Hz, 2 channels and 16 bits give 176400.
  PutLe(f, static_cast<uint32_t>(params.Rate * params.Channels * bits / 8), 4);
  PutLe(f, static_cast<uint32_t>(params.Channels * bits / 8), 2);
  PutLe(f, static_cast<uint32_t>(bits), 2);
  std::fwrite("data", 1, 4, f);
  PutLe(f, data, 4);
}

// Makes each parent in turn: "a/b" makes "a", then "a/b". Starting at 1 skips the root slash of an
// absolute path. Results are ignored because a directory may already exist; OpenProblem checks the
// final one.
void MakeDirectories(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0777);
}

} // namespace

CaptureHost::CaptureHost(CaptureOptions options) : Options(std::move(options)) {
  // NextDump and NextBreak only step forward, so both lists must be in ascending order.
  std::sort(Options.DumpAt.begin(), Options.DumpAt.end());
  std::sort(Options.BreakAt.begin(), Options.BreakAt.end());
  // A break request counts as a key press too.
  Options.KeyAt.insert(Options.KeyAt.end(), Options.BreakAt.begin(), Options.BreakAt.end());
  // Sorted after the breaks are merged in, since KeyPending stops at the first time still to come.
  std::sort(Options.KeyAt.begin(), Options.KeyAt.end());
  if (!Options.OutDir.empty()) MakeDirectories(Options.OutDir);
  if (!Options.TraceFile.empty()) TraceOut = std::fopen(Options.TraceFile.c_str(), "w");
  if (!Options.WavFile.empty()) WavOut = std::fopen(Options.WavFile.c_str(), "wb");
  // Dumps at 0 are never taken; breaks at 0 are there from the start.
  while (NextDump < Options.DumpAt.size() && Options.DumpAt[NextDump] == 0) ++NextDump;
  AdvanceTo(0);
}

// The constructor reports no failure itself; an empty string here means that every requested
// output is available.
std::string CaptureHost::OpenProblem() const {
  struct stat st;
  if (!Options.OutDir.empty() && (::stat(Options.OutDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    return "cannot create " + Options.OutDir;
  if (!Options.TraceFile.empty() && !TraceOut) return "cannot write " + Options.TraceFile;
  if (!Options.WavFile.empty() && !WavOut) return "cannot write " + Options.WavFile;
  return "";
}

CaptureHost::~CaptureHost() {
  if (TraceOut) std::fclose(TraceOut);
  if (WavOut) std::fclose(WavOut);
}

// The order matters: dumps come first, while the display is as the scene left it, and sound comes
// last, when Now is already the new time. A wait from 100 to 110 with dumps at 105 and 110 writes
// two files with the same picture.
void CaptureHost::AdvanceTo(uint64_t target) {
  // Dumps show what was drawn before the wait that carries the clock to or past them.
  while (NextDump < Options.DumpAt.size() && Options.DumpAt[NextDump] <= target) {
    if (Options.DumpAt[NextDump] > Now) Dump(std::to_string(Options.DumpAt[NextDump]));
    ++NextDump;
  }
  Now = std::max(Now, target);
  while (NextBreak < Options.BreakAt.size() && Options.BreakAt[NextBreak] <= Now) {
    BreakPending.store(true);
    ++NextBreak;
  }
  RenderAudioUpTo(Now);
}

void CaptureHost::Wait(unsigned ms) {
  AdvanceTo(Now + ms);
}

void CaptureHost::WaitUntil(uint64_t ms) {
  if (ms > Now) AdvanceTo(ms);
}

// Presses stay in the list and are never consumed: once its time has come, a key remains pending
// until DiscardKeys. A key timed at the very millisecond of the discard counts as discarded.
// AnyDiscard tells a discard at time 0 from none at all.
bool CaptureHost::KeyPending() {
  for (uint64_t t : Options.KeyAt) {
    if (t > Now) break;
    if (!AnyDiscard || t > KeysDiscardedUpTo) return true;
  }
  return false;
}

void CaptureHost::DiscardKeys() {
  AnyDiscard = true;
  KeysDiscardedUpTo = Now;
}

void CaptureHost::WriteStdout(const char* text, size_t length) {
  std::fwrite(text, 1, length, stdout);
  std::fflush(stdout);
}

bool CaptureHost::AudioOpen(AudioParams& params, AudioCallback callback, void* user) {
  Params = params;
  Callback = callback;
  CallbackUser = user;
  AudioRunning = true;
  AudioStartMs = Now;
  FramesRendered = 0;
  // The header is reserved once; a later opening appends its sound to the same data.
  if (WavOut && !WavFormatKnown) {
    WavFormatKnown = true;
    WriteWavHeader(WavOut, Params, 0);
  }
  return true;
}

void CaptureHost::AudioClose() {
  // Renders the sound still owed while the callback is set.
  RenderAudioUpTo(Now);
  AudioRunning = false;
  Callback = nullptr;
}

void CaptureHost::RenderAudioUpTo(uint64_t ms) {
  // Without a WAV file the callback is never called.
  if (!AudioRunning || !WavOut) return;
  // The target is worked out from the whole time since opening, so rounding does not add up: at
  // 44100 Hz ten waits of 1 ms give 441 frames, not ten times 44.
  uint64_t target = static_cast<uint64_t>(Params.Rate) * (ms - AudioStartMs) / 1000;
  int frameBytes = Params.Channels * (Params.Format == AudioFormat::S16 ? 2 : 1);
  uint8_t buffer[16384];
  uint8_t silence = Params.Format == AudioFormat::U8 ? 0x80 : 0;
  while (FramesRendered < target) {
    // Whole frames only; 16-bit stereo takes at most 4096 a round.
    uint64_t frames = std::min<uint64_t>(target - FramesRendered, sizeof buffer / frameBytes);
    int bytes = static_cast<int>(frames) * frameBytes;
    if (Callback)
      Callback(CallbackUser, buffer, bytes);
    else
      std::memset(buffer, silence, static_cast<size_t>(bytes));
    std::fwrite(buffer, 1, static_cast<size_t>(bytes), WavOut);
    WavDataBytes += static_cast<uint64_t>(bytes);
    FramesRendered += frames;
  }
}

void CaptureHost::Trace(const char* op, const char* args) {
  if (!TraceOut) return;
  std::fprintf(TraceOut, "%llu\t%s\t%s\n", static_cast<unsigned long long>(Now), op, args);
}

// The order of the parts is the layout of the .vga file: mode flag, frame buffer, palette, text
// screen, cursor column, cursor row.
std::vector<uint8_t> CaptureHost::StateBytes() {
  std::vector<uint8_t> out;
  out.reserve(1 + FrameBufferSize + 768 + TextScreenSize + 2);
  out.push_back(DisplayMode.load(std::memory_order_relaxed) == GraphicsMode ? 1 : 0);
  for (auto& b : FrameBuffer) out.push_back(b.load(std::memory_order_relaxed));
  for (auto& b : DacPalette) out.push_back(b.load(std::memory_order_relaxed));
  for (auto& b : TextScreen) out.push_back(b.load(std::memory_order_relaxed));
  out.push_back(CursorColumn.load(std::memory_order_relaxed));
  out.push_back(CursorRow.load(std::memory_order_relaxed));
  return out;
}

void CaptureHost::Dump(const std::string& name) {
  if (Options.OutDir.empty()) return;
  std::string base = Options.OutDir + "/" + name;
  std::vector<uint8_t> state = StateBytes();
  if (std::FILE* f = std::fopen((base + ".vga").c_str(), "wb")) {
    std::fwrite(state.data(), 1, state.size(), f);
    std::fclose(f);
  }
  if (DisplayMode.load(std::memory_order_relaxed) == GraphicsMode) {
    std::vector<uint32_t> pixels(ScreenWidth * ScreenHeight);
    RenderGraphics(pixels.data());
    WritePng(base + ".png", pixels.data(), ScreenWidth, ScreenHeight);
  } else {
    std::vector<uint32_t> pixels(TextPixelWidth * TextPixelHeight);
    RenderText(pixels.data(), true, false);
    WritePng(base + ".png", pixels.data(), TextPixelWidth, TextPixelHeight);
  }
}

void CaptureHost::Finish() {
  if (Finished) return;
  Finished = true;
  Dump("exit");
  if (WavOut) {
    // The remaining sound must be rendered first, as the header needs the final WavDataBytes.
    RenderAudioUpTo(Now);
    if (WavFormatKnown) WriteWavHeader(WavOut, Params, WavDataBytes);
    std::fclose(WavOut);
    // Cleared so that the destructor does not close it a second time.
    WavOut = nullptr;
  }
  if (TraceOut) {
    std::fclose(TraceOut);
    TraceOut = nullptr;
  }
  std::fflush(stdout);
}

void CaptureHost::Exit(int code) {
  Finish();
  throw ShowEnded{code};
}
