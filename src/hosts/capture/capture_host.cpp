/*
 * Drives the show on a virtual clock and records it as dumps, a WAV file and a trace. AdvanceTo is
 * the centre: it moves Now and does everything due on the way. Write failures and the time limit
 * are noted in Failure and LimitReached, and ThrowIfEnding turns them into ShowStopped at the next
 * host call that checks. EndOfRun then completes or abandons the files and picks the exit code.
 */
#include "hosts/capture/capture_host.h"

#include "hosts/common/frame_snapshot.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/state_dump.h"
#include "hosts/common/wav_writer.h"
#include "platform/display_state.h"
#include "platform/exit_codes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

// The header first with no length, then again at the end with the length of the data.
bool WriteWavHeader(OutputFile& f, const AudioParams& params, uint64_t dataBytes, bool again) {
  std::vector<uint8_t> header =
      WavHeader(params.Rate, params.Channels, SampleBytes(params.Format) * 8, dataBytes);
  // A pipe cannot go back: the header then stays as first written.
  if (again && std::fseek(f.File(), 0, SEEK_SET) != 0) return f.Healthy();
  return f.Write(header.data(), header.size());
}

// Creates every directory along the path, parents first; mkdir results are ignored, so existing
// ones do no harm and OpenProblem judges the outcome.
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
  // The merged list must be ascending again: KeyPending stops at the first future time and AddKey
  // inserts by binary search.
  std::sort(Options.KeyAt.begin(), Options.KeyAt.end());
  if (!Options.OutDir.empty()) MakeDirectories(Options.OutDir);
  if (!Options.TraceFile.empty()) TraceOut.Open(Options.TraceFile);
  if (!Options.WavFile.empty()) WavOut.Open(Options.WavFile);
  // Dumps at 0 are never taken; breaks at 0 are there from the start.
  while (NextDump < Options.DumpAt.size() && Options.DumpAt[NextDump] == 0) ++NextDump;
  NextEvery = Options.DumpEvery;
  // Periodic dump names are padded to the width of the time limit so that they sort by time: with
  // a limit of 10000, the dump at 500 is named "00500".
  EveryDigits = static_cast<int>(std::to_string(Options.UntilMs).size());
  AdvanceTo(0);
}

std::string CaptureHost::OpenProblem() const {
  struct stat st;
  if (!Options.OutDir.empty() && (::stat(Options.OutDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    return "cannot create " + Options.OutDir;
  if (!Options.TraceFile.empty() && !TraceOut.IsOpen()) return TraceOut.Error();
  if (!Options.WavFile.empty() && !WavOut.IsOpen()) return WavOut.Error();
  return "";
}

CaptureHost::~CaptureHost() = default;

// Keeps only the first failure, so the message names the original cause. It does not throw, which
// lets callers finish their step; code must not be 0, since 0 in Failure means none.
void CaptureHost::Failed(const std::string& message, int code) {
  if (Failure) return;
  FailMessage = message;
  Failure = code;
}

// A failure takes precedence over the time limit.
void CaptureHost::ThrowIfEnding() const {
  if (Failure) throw ShowStopped{Failure};
  if (LimitReached) throw ShowStopped{ExitTimeLimit};
}

void CaptureHost::AdvanceTo(uint64_t target) {
  // Once the run is ending, each further wait that would move the clock throws again before
  // anything is done.
  ThrowIfEnding();
  // Reaching the limit exactly is allowed. With a limit of 1000 and Now at 995, a wait of 5
  // returns normally, while a wait of 10 is cut to 1000 and then throws.
  bool limit = target > Options.UntilMs;
  if (limit) target = Options.UntilMs;
  if (target > Now) Advancing(Now, target);
  // Dumps show what was drawn before the wait that carries the clock to or past them.
  while (NextDump < Options.DumpAt.size() && Options.DumpAt[NextDump] <= target) {
    if (Options.DumpAt[NextDump] > Now) Dump(std::to_string(Options.DumpAt[NextDump]));
    ++NextDump;
  }
  // One wait can pass several periods: with a period of 20, going from 35 to 80 writes dumps for
  // 40, 60 and 80, all of the same picture. A NextEvery of 0 turns this off.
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
  // Set only now, so that dumps, breaks and sound up to the limit are complete before the throw.
  if (limit) LimitReached = true;
  ThrowIfEnding();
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
  // Lets a scene that polls the keyboard without waiting come to an end too.
  ThrowIfEnding();
  // Counts calls unless KeyTests is negative. The chosen call adds a key at the current time and
  // so reports it itself, unless keys were discarded in this same millisecond.
  if (KeyTests >= 0 && ++KeyTests == Options.KeyAtKeyTest) AddKey(Now);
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
  ThrowIfEnding();
  Params = params;
  Callback = callback;
  CallbackUser = user;
  AudioRunning = true;
  AudioStartMs = Now;
  FramesRendered = 0;
  if (WavOut.IsOpen() && !WavFormatKnown) {
    WavFormatKnown = true;
    if (!WriteWavHeader(WavOut, Params, 0, false)) Failed(WavOut.Error(), ExitWriteFailed);
  }
  return true;
}

void CaptureHost::AudioClose() {
  RenderAudioUpTo(Now);
  AudioRunning = false;
  Callback = nullptr;
}

void CaptureHost::RenderAudioUpTo(uint64_t ms) {
  // Sound is also rendered without a WAV file when WantsSound() asks for it.
  if (!AudioRunning || !(WavOut.IsOpen() || WantsSound())) return;
  // Computed from the opening time rather than per wait, so fractions of a frame are not lost: 15
  // ms at 44100 Hz is 661 frames, where fifteen times 44 would be 660.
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
    // A failed write does not break the loop; AdvanceTo throws after rendering.
    if (WavOut.IsOpen() && !WavOut.Write(buffer, static_cast<size_t>(bytes)))
      Failed(WavOut.Error(), ExitWriteFailed);
    Sound(buffer, static_cast<size_t>(bytes));
    WavDataBytes += static_cast<uint64_t>(bytes);
    FramesRendered += frames;
  }
}

void CaptureHost::Trace(const char* op, const char* args) {
  if (!TraceOut.IsOpen()) return;
  std::fprintf(TraceOut.File(), "%llu\t%s\t%s\n", static_cast<unsigned long long>(Now), op, args);
  if (!TraceOut.Healthy()) Failed(TraceOut.Error(), ExitWriteFailed);
}

std::vector<uint8_t> CaptureHost::StateBytes() {
  return StateDump::Of(ShownDisplay()).Bytes();
}

void CaptureHost::Dump(const std::string& name, bool last) {
  if (Options.OutDir.empty() || (Failure && !last)) return;
  std::string base = Options.OutDir + "/" + name;
  std::string error;
  if (Options.DumpVga && !WholeFile::Write(base + ".vga", StateBytes(), error)) {
    Failed(error, ExitWriteFailed);
    if (!last) return;
  }
  if (!Options.DumpPng) return;
  auto shot = std::make_unique<FrameSnapshot>();
  shot->Take(StillLook);
  std::vector<uint32_t> pixels(static_cast<size_t>(shot->Width()) * shot->Height());
  shot->Render(pixels.data());
  std::vector<uint8_t> png = EncodePng(pixels.data(), shot->Width(), shot->Height());
  if (png.empty()) return Failed("cannot write " + base + ".png: out of memory", ExitWriteFailed);
  if (!WholeFile::Write(base + ".png", png, error)) Failed(error, ExitWriteFailed);
}

// The WAV file needs this order: remaining sound, header with the final length, then commit. Any
// failure, including one in the exit dump, skips the commits that follow.
void CaptureHost::FinishOutputs() {
  Dump("exit", true);
  if (WavOut.IsOpen() && !Failure) {
    RenderAudioUpTo(Now);
    if (WavFormatKnown && !WriteWavHeader(WavOut, Params, WavDataBytes, true))
      Failed(WavOut.Error(), ExitWriteFailed);
    if (!Failure && !WavOut.Commit()) Failed(WavOut.Error(), ExitWriteFailed);
  }
  if (TraceOut.IsOpen() && !Failure && !TraceOut.Commit())
    Failed(TraceOut.Error(), ExitWriteFailed);
}

void CaptureHost::AbandonOutputs() {
  WavOut.Abandon();
  TraceOut.Abandon();
}

int CaptureHost::EndOfRun(int code) {
  FinishOutputs();
  // Tested after FinishOutputs, which can itself record a failure.
  if (Failure) AbandonOutputs();
  std::fflush(stdout);
  if (Failure) {
    std::fprintf(stderr, "intro-capture: %s\n", FailMessage.c_str());
    return Failure;
  }
  if (!LimitReached) return code;
  std::fprintf(stderr,
               "intro-capture: stopped at the time limit, virtual time %llu ms (--until); the "
               "show had not ended\n",
               static_cast<unsigned long long>(Options.UntilMs));
  // The time limit replaces only a normal exit code; any other code is passed on.
  return code == ExitNormal ? ExitTimeLimit : code;
}

void CaptureHost::EndShow(int code) {
  (void)code; // the exit code is RunShow's to return; the files are finished in EndOfRun
}
