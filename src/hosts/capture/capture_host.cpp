#include "hosts/capture/capture_host.h"

#include "hosts/common/frame_snapshot.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/render.h"
#include "hosts/common/state_dump.h"
#include "hosts/common/wav_writer.h"
#include "platform/display_state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

void WriteWavHeader(std::FILE* f, const AudioParams& params, uint64_t dataBytes) {
  std::vector<uint8_t> header =
      WavHeader(params.Rate, params.Channels, SampleBytes(params.Format) * 8, dataBytes);
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(header.data(), 1, header.size(), f);
}

void MakeDirectories(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0777);
}

} // namespace

CaptureHost::CaptureHost(CaptureOptions options) : Options(std::move(options)) {
  std::sort(Options.DumpAt.begin(), Options.DumpAt.end());
  std::sort(Options.BreakAt.begin(), Options.BreakAt.end());
  // A break request counts as a key press too.
  Options.KeyAt.insert(Options.KeyAt.end(), Options.BreakAt.begin(), Options.BreakAt.end());
  std::sort(Options.KeyAt.begin(), Options.KeyAt.end());
  if (!Options.OutDir.empty()) MakeDirectories(Options.OutDir);
  if (!Options.TraceFile.empty()) TraceOut = std::fopen(Options.TraceFile.c_str(), "w");
  if (!Options.WavFile.empty()) WavOut = std::fopen(Options.WavFile.c_str(), "wb");
  // Dumps at 0 are never taken; breaks at 0 are there from the start.
  while (NextDump < Options.DumpAt.size() && Options.DumpAt[NextDump] == 0) ++NextDump;
  NextEvery = Options.DumpEvery;
  EveryDigits = static_cast<int>(std::to_string(Options.UntilMs).size());
  AdvanceTo(0);
}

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

void CaptureHost::AdvanceTo(uint64_t target) {
  if (LimitReached) throw ShowStopped{TimeLimitExitCode};
  bool limit = target > Options.UntilMs;
  if (limit) target = Options.UntilMs;
  if (target > Now) Advancing(Now, target);
  // Dumps show what was drawn before the wait that carries the clock to or past them.
  while (NextDump < Options.DumpAt.size() && Options.DumpAt[NextDump] <= target) {
    if (Options.DumpAt[NextDump] > Now) Dump(std::to_string(Options.DumpAt[NextDump]));
    ++NextDump;
  }
  while (NextEvery && NextEvery <= target) {
    std::string name = std::to_string(NextEvery);
    if (static_cast<int>(name.size()) < EveryDigits)
      name.insert(0, static_cast<size_t>(EveryDigits) - name.size(), '0');
    Dump(name);
    NextEvery += Options.DumpEvery;
  }
  Now = std::max(Now, target);
  while (NextBreak < Options.BreakAt.size() && Options.BreakAt[NextBreak] <= Now) {
    RequestBreak();
    ++NextBreak;
  }
  RenderAudioUpTo(Now);
  if (limit) {
    LimitReached = true;
    throw ShowStopped{TimeLimitExitCode};
  }
}

void CaptureHost::AddKey(uint64_t ms) {
  Options.KeyAt.insert(std::upper_bound(Options.KeyAt.begin(), Options.KeyAt.end(), ms), ms);
}

void CaptureHost::Wait(unsigned ms) {
  AdvanceTo(Now + ms);
}

void CaptureHost::WaitUntil(uint64_t ms) {
  if (ms > Now) AdvanceTo(ms);
}

bool CaptureHost::KeyPending() {
  if (LimitReached) throw ShowStopped{TimeLimitExitCode};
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

bool CaptureHost::AudioOpen(AudioParams& params, AudioCallback callback, void* user) {
  if (LimitReached) throw ShowStopped{TimeLimitExitCode};
  Params = params;
  Callback = callback;
  CallbackUser = user;
  AudioRunning = true;
  AudioStartMs = Now;
  FramesRendered = 0;
  if (WavOut && !WavFormatKnown) {
    WavFormatKnown = true;
    WriteWavHeader(WavOut, Params, 0);
  }
  return true;
}

void CaptureHost::AudioClose() {
  RenderAudioUpTo(Now);
  AudioRunning = false;
  Callback = nullptr;
}

void CaptureHost::RenderAudioUpTo(uint64_t ms) {
  if (!AudioRunning || !(WavOut || WantsSound())) return;
  uint64_t target = static_cast<uint64_t>(Params.Rate) * (ms - AudioStartMs) / 1000;
  int frameBytes = Params.FrameBytes();
  uint8_t buffer[16384];
  uint8_t silence = Params.Silence();
  while (FramesRendered < target) {
    uint64_t frames = std::min<uint64_t>(target - FramesRendered, sizeof buffer / frameBytes);
    int bytes = static_cast<int>(frames) * frameBytes;
    if (Callback)
      Callback(CallbackUser, buffer, bytes);
    else
      std::memset(buffer, silence, static_cast<size_t>(bytes));
    if (WavOut) std::fwrite(buffer, 1, static_cast<size_t>(bytes), WavOut);
    Sound(buffer, static_cast<size_t>(bytes));
    WavDataBytes += static_cast<uint64_t>(bytes);
    FramesRendered += frames;
  }
}

void CaptureHost::Trace(const char* op, const char* args) {
  if (!TraceOut) return;
  std::fprintf(TraceOut, "%llu\t%s\t%s\n", static_cast<unsigned long long>(Now), op, args);
}

std::vector<uint8_t> CaptureHost::StateBytes() {
  return StateDump::Of(ShownDisplay()).Bytes();
}

void CaptureHost::Dump(const std::string& name) {
  if (Options.OutDir.empty()) return;
  std::string base = Options.OutDir + "/" + name;
  if (Options.DumpVga) {
    std::vector<uint8_t> state = StateBytes();
    if (std::FILE* f = std::fopen((base + ".vga").c_str(), "wb")) {
      std::fwrite(state.data(), 1, state.size(), f);
      std::fclose(f);
    }
  }
  if (!Options.DumpPng) return;
  if (ShownDisplay().Graphics()) {
    std::vector<uint32_t> pixels(ScreenWidth * ScreenHeight);
    RenderGraphics(pixels.data());
    WritePng(base + ".png", pixels.data(), ScreenWidth, ScreenHeight);
  } else {
    std::vector<uint32_t> pixels(TextPixelWidth * TextPixelHeight);
    RenderText(pixels.data(), StillLook.BlinkOn, StillLook.CursorOn);
    WritePng(base + ".png", pixels.data(), TextPixelWidth, TextPixelHeight);
  }
}

void CaptureHost::Finish() {
  if (Finished) return;
  Finished = true;
  Dump("exit");
  if (WavOut) {
    RenderAudioUpTo(Now);
    if (WavFormatKnown) WriteWavHeader(WavOut, Params, WavDataBytes);
    std::fclose(WavOut);
    WavOut = nullptr;
  }
  if (TraceOut) {
    std::fclose(TraceOut);
    TraceOut = nullptr;
  }
  std::fflush(stdout);
}

int CaptureHost::EndOfRun(int code) {
  Finish();
  if (!LimitReached) return code;
  std::fprintf(stderr,
               "intro-capture: stopped at the time limit, virtual time %llu ms (--until); the "
               "show had not ended\n",
               static_cast<unsigned long long>(Options.UntilMs));
  return code == 0 ? TimeLimitExitCode : code;
}

void CaptureHost::EndShow(int code) {
  (void)code; // the exit code is RunShow's to return
  Finish();
}
