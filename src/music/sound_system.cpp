#include "music/sound_system.h"

#include "display/services.h"
#include "display/trace.h"
#include "music/sound_settings.h"
#include "platform/data_files.h"
#include "platform/exit_codes.h"

#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

const char* const SoundDevices[SoundDeviceCount] = {
    "Gravis Ultrasound Sound Device v3.34",
    "Pro Audio Spectrum series Sound Device v1.10",
    "Windows Sound System Sound Device v1.10",
    "Sound Blaster series Sound Device v2.00",
    "No Sound Sound Device v1.10",
};

SoundStartupMarks SoundMarks;

struct SoundModule {
  ModuleFormat Format;
  int Channels;
};

namespace {

// The player's rates.  A mixing rate outside them is brought to the nearest one the player can
// mix at: 0 .. 3,999 Hz play at 4,000 Hz, 49,171 .. 65,535 Hz at 49,170 Hz.
constexpr int LowestMixingRate = XMP_MIN_SRATE;
constexpr int HighestMixingRate = XMP_MAX_SRATE;

// No module file comes near this; a bigger one is not read into memory.
constexpr int64_t LargestModuleFile = 64 << 20;

// libxmp's own numbers for two effects (they are not in its public header): the MOD set-speed
// effect F and the S3M set-speed effect A, which sets the speed whatever its value.
constexpr uint8_t PlayerSetSpeedMod = 0x0F;
constexpr uint8_t PlayerSetSpeedS3m = 0xA3;

// The names libxmp gives its MOD and S3M loaders (xmp_get_format_list).
constexpr char ModLoaderName[] = "Amiga Protracker/Compatible";
constexpr char S3mLoaderName[] = "Scream Tracker 3";

// Shared with the audio callback; every access holds PlayerLock.
std::mutex PlayerLock;
xmp_context Player = nullptr;
bool PlayerTicking = false; // the callback renders the module
uint8_t SilenceByte = 0;

// The scene thread's own state.
int ChosenDevice = -1; // 0-based
bool ModuleLoaded = false;
bool OutputOpen = false;   // the host's audio output is open (by detection or by step 5)
bool OutputProbed = false; // the platform output's detection has run in this SoundInit
bool OutputPresent = false;
AudioParams OutputSpec;
SoundModule TheModule;

void RenderSound(void* /*user*/, uint8_t* out, int bytes) {
  std::lock_guard<std::mutex> lock(PlayerLock);
  if (PlayerTicking && xmp_play_buffer(Player, out, bytes, 0) == 0) return;
  std::memset(out, SilenceByte, static_cast<size_t>(bytes));
}

AudioParams RequestedSpec() {
  AudioParams params;
  params.Rate = std::clamp<int>(SoundSettings.MixingRate, LowestMixingRate, HighestMixingRate);
  params.Channels = (SoundSettings.OutputMode & OutputMono) ? 1 : 2;
  params.Format = (SoundSettings.OutputMode & Output8Bit) ? AudioFormat::U8 : AudioFormat::S16;
  return params;
}

// Opens the host's output for `device`: the real output for devices 0 to 3, nothing (silence
// of the same timing) for the silent device.
bool OpenOutput(int device) {
  AudioParams params = RequestedSpec();
  {
    std::lock_guard<std::mutex> lock(PlayerLock);
    SilenceByte = params.Silence();
  }
  bool silent = device == SilentSoundDevice;
  if (!TheHost->AudioOpen(params, silent ? nullptr : RenderSound, nullptr)) return false;
  std::lock_guard<std::mutex> lock(PlayerLock);
  SilenceByte = params.Silence();
  OutputSpec = params;
  OutputOpen = true;
  return true;
}

// A device's detection.  The four sound-card devices are all the platform's audio output, so
// they share one detection: whether the output opens.  When it does, it stays open for the
// device chosen.  The silent device is always there.
bool DetectDevice(int device) {
  if (device == SilentSoundDevice) return true;
  if (!OutputProbed) {
    OutputProbed = true;
    OutputPresent = OpenOutput(device);
  }
  return OutputPresent;
}

int XmpFormat(const AudioParams& params) {
  int format = 0;
  if (params.Format != AudioFormat::S16) format |= XMP_FORMAT_8BIT;
  if (params.Format == AudioFormat::U8) format |= XMP_FORMAT_UNSIGNED;
  if (params.Channels == 1) format |= XMP_FORMAT_MONO;
  return format;
}

SoundResult FileFailure(FileFault fault, bool reading) {
  switch (fault) {
  case FileFault::None:
    return SoundOk;
  case FileFault::FileNotFound:
  case FileFault::PathNotFound:
    return SoundFileNotFound;
  case FileFault::TooManyOpenFiles:
    return SoundTooManyOpenFiles;
  case FileFault::AccessDenied:
    return SoundAccessDenied;
  case FileFault::InvalidHandle:
    return SoundInvalidFileHandle;
  case FileFault::OutOfMemory:
    return SoundOutOfMemory;
  case FileFault::ReadFault:
    return SoundUnableToReadFile;
  case FileFault::ShortRead:
    return SoundEndOfFile;
  case FileFault::DeviceNotReady:
  case FileFault::Other:
    break;
  }
  return reading ? SoundUnableToReadFile : SoundUndefinedError;
}

SoundResult PlayerFailure(int error) {
  switch (-error) {
  case XMP_ERROR_FORMAT:
  case XMP_ERROR_LOAD:
  case XMP_ERROR_DEPACK:
    return SoundInvalidModule;
  case XMP_ERROR_SYSTEM:
    return xmp_syserrno() == ENOMEM ? SoundOutOfMemory : SoundUndefinedError;
  case XMP_ERROR_INVALID:
    return SoundInvalidArguments;
  default:
    return SoundUndefinedError;
  }
}

// Reads `length` bytes from the start of `name` (or the whole file when `whole`), closing it
// again; ends the program with the file's error when that fails.
void ReadModuleFile(const char* name, std::vector<uint8_t>& bytes, size_t length, bool whole) {
  DataFile file;
  FileFault fault = OpenDataFile(name, file);
  if (fault != FileFault::None) SoundReportError(FileFailure(fault, false));
  SoundResult failure = SoundOk;
  if (whole) {
    int64_t size = 0;
    fault = DataFileSize(file, size);
    if (fault != FileFault::None)
      failure = FileFailure(fault, false);
    else if (size > LargestModuleFile)
      failure = SoundOutOfMemory;
    else
      length = static_cast<size_t>(size);
  }
  if (failure == SoundOk) {
    try {
      bytes.assign(length, 0);
    } catch (const std::bad_alloc&) {
      failure = SoundOutOfMemory;
    }
  }
  if (failure == SoundOk) {
    size_t got = 0;
    fault = ReadDataFile(file, bytes.data(), length, got);
    if (fault != FileFault::None)
      failure = FileFailure(fault, true);
    else if (got < length)
      failure = SoundEndOfFile;
  }
  fault = CloseDataFile(file);
  if (failure == SoundOk && fault != FileFault::None) failure = FileFailure(fault, false);
  if (failure != SoundOk) SoundReportError(failure);
}

// The module as libxmp reads it: our in-memory copy, with the magic numbers of the loaders that
// libxmp tries before the one we chose hidden until that one has looked at its own.  So a file
// that both tests accept ("SCRM" and, say, "6CHN") is loaded as the S3M we identified.
struct ModuleSource {
  const std::vector<uint8_t>* Bytes;
  ModuleFormat Format;
  long Position = 0;
  bool Hiding = true;
};

// Where the earlier loaders look: the Fast Tracker II and Impulse Tracker tags at the start;
// for an S3M also the MOD tag.
bool Hidden(const ModuleSource& source, long offset) {
  if (offset < 17) return true;
  return source.Format == ModuleFormat::S3m && offset >= 1080 && offset < 1084;
}

unsigned long SourceRead(void* dest, unsigned long size, unsigned long count, void* priv) {
  auto& source = *static_cast<ModuleSource*>(priv);
  const std::vector<uint8_t>& bytes = *source.Bytes;
  if (size == 0 || count == 0) return 0;
  long available = std::max<long>(0, static_cast<long>(bytes.size()) - source.Position);
  unsigned long items =
      std::min<unsigned long>(count, static_cast<unsigned long>(available) / size);
  size_t length = items * size;
  long start = source.Position;
  auto* out = static_cast<uint8_t*>(dest);
  std::memcpy(out, bytes.data() + start, length);
  if (source.Hiding) {
    for (size_t i = 0; i < length; ++i)
      if (Hidden(source, start + static_cast<long>(i))) out[i] = 0;
    // Our loader's test reads its magic number in one piece: "SCRM" at 44, the tag at 1080.
    long magic = source.Format == ModuleFormat::S3m ? 44 : 1080;
    if (start == magic && length >= 4) source.Hiding = false;
  }
  source.Position += static_cast<long>(length);
  return items;
}

int SourceSeek(void* priv, long offset, int whence) {
  auto& source = *static_cast<ModuleSource*>(priv);
  long base = whence == SEEK_SET   ? 0
              : whence == SEEK_CUR ? source.Position
                                   : static_cast<long>(source.Bytes->size());
  if (base + offset < 0) return -1;
  source.Position = base + offset;
  return 0;
}

long SourceTell(void* priv) {
  return static_cast<ModuleSource*>(priv)->Position;
}

constexpr xmp_callbacks SourceCallbacks = {SourceRead, SourceSeek, SourceTell, nullptr};

// The MOD as we play it.  The tag is rewritten to the form that libxmp's MOD loader takes at its
// word, with no guessing of the tracker from other bytes: "M!K!" for four channels (ProTracker
// rules), "nnCH" for any other count (Fast Tracker rules, as libxmp plays every multichannel
// MOD); so "OCTA" and every "TDZn" load too.  Neither form reads the restart byte, and it is
// set to 0x7F, the value that means "none", besides: the song always wraps to order position 0.
void PrepareModCopy(std::vector<uint8_t>& copy, int channels) {
  char tag[5] = "M!K!";
  if (channels != 4) {
    tag[0] = static_cast<char>('0' + channels / 10);
    tag[1] = static_cast<char>('0' + channels % 10);
    tag[2] = 'C';
    tag[3] = 'H';
  }
  std::memcpy(copy.data() + 1080, tag, 4);
  copy[951] = 0x7F;
}

// With tempo effects on, F with 33..255 sets the tempo and 1..32 the speed.  libxmp takes 32
// (F20) as a tempo too, so those become the S3M speed effect, which sets the speed at any value.
void MakeF20SetTheSpeed() {
  xmp_module_info info;
  xmp_get_module_info(Player, &info);
  xmp_module* mod = info.mod;
  for (int t = 0; t < mod->trk; ++t) {
    xmp_track* track = mod->xxt[t];
    if (!track) continue;
    for (int row = 0; row < track->rows; ++row) {
      xmp_event& e = track->event[row];
      if (e.fxt == PlayerSetSpeedMod && e.fxp == 0x20) e.fxt = PlayerSetSpeedS3m;
      if (e.f2t == PlayerSetSpeedMod && e.f2p == 0x20) e.f2t = PlayerSetSpeedS3m;
    }
  }
}

// Loads `name` as the identified module into the player; returns its channel count.
int LoadModule(const char* name, const ModuleIdentity& identity) {
  std::vector<uint8_t> copy;
  ReadModuleFile(name, copy, 0, true);
  if (identity.Format == ModuleFormat::Mod) {
    // libxmp's MOD loader takes 1 to 32 channels; a tag whose digits are not digits has none.
    if (identity.Channels < 1 || identity.Channels > 32) SoundReportError(SoundInvalidModule);
    PrepareModCopy(copy, identity.Channels);
  }
  // libxmp must take it with the loader of our choice, or it is not a module of that format.
  xmp_test_info test;
  ModuleSource probe{&copy, identity.Format};
  if (xmp_test_module_from_callbacks(&probe, SourceCallbacks, &test) != 0 ||
      std::strcmp(test.type,
                  identity.Format == ModuleFormat::Mod ? ModLoaderName : S3mLoaderName) != 0)
    SoundReportError(SoundInvalidModule);
  ModuleSource source{&copy, identity.Format};
  int error = xmp_load_module_from_callbacks(Player, &source, SourceCallbacks);
  if (error != 0) SoundReportError(PlayerFailure(error));
  ModuleLoaded = true;
  xmp_module_info info;
  xmp_get_module_info(Player, &info);
  if (identity.Format == ModuleFormat::Mod) {
    if (SoundSettings.TempoEffects) MakeF20SetTheSpeed();
    return identity.Channels;
  }
  return info.mod->chn;
}

void ReleaseModule() {
  if (!ModuleLoaded) return;
  xmp_release_module(Player);
  ModuleLoaded = false;
}

void RemoveTick() {
  std::lock_guard<std::mutex> lock(PlayerLock);
  PlayerTicking = false;
}

} // namespace

ModuleIdentity IdentifyModule(const uint8_t header[ModuleHeaderSize]) {
  auto is = [&](size_t at, const char* text) {
    return std::memcmp(header + at, text, std::strlen(text)) == 0;
  };
  auto digit = [&](size_t at) {
    return header[at] >= '0' && header[at] <= '9' ? header[at] - '0' : -1;
  };
  ModuleIdentity id;
  if (is(44, "SCRM")) {
    id.Format = ModuleFormat::S3m;
    return id;
  }
  int channels = -1;
  if (is(1080, "M.K.") || is(1080, "M!K!") || is(1080, "FLT4"))
    channels = 4;
  else if (is(1080, "OCTA"))
    channels = 8;
  else if (is(1081, "CHN"))
    channels = digit(1080);
  else if (is(1082, "CH"))
    channels = digit(1080) < 0 || digit(1081) < 0 ? 0 : digit(1080) * 10 + digit(1081);
  else if (is(1080, "TDZ"))
    channels = digit(1083);
  else
    return id;
  id.Format = ModuleFormat::Mod;
  id.Channels = std::max(channels, 0);
  return id;
}

void SoundForgetStartup() {
  RemoveTick();
  if (Player) {
    if (SoundMarks.PlaybackStarted) xmp_end_player(Player);
    ReleaseModule();
    xmp_free_context(Player);
    std::lock_guard<std::mutex> lock(PlayerLock);
    Player = nullptr;
  }
  SoundMarks = {};
  ChosenDevice = -1;
  ModuleLoaded = false;
  OutputOpen = false;
  OutputProbed = false;
  OutputPresent = false;
}

int SoundChosenDevice() {
  return ChosenDevice + 1;
}

void SoundInit() {
  // 1. There is no expanded memory here: module data stays in ordinary memory, whatever the
  //    setting says.
  // 2. The device.
  int device = -1;
  bool anyOverride = SoundSettings.PortOverride != PortNotForced ||
                     SoundSettings.IrqOverride != IrqNotForced ||
                     SoundSettings.DmaOverride != DmaNotForced;
  if (SoundSettings.DeviceNumber == DeviceNotForced) {
    for (int d = 0; d < SoundDeviceCount && device < 0; ++d)
      if (DetectDevice(d)) device = d;
    if (device < 0) SoundReportError(UnableToDetectDeviceText);
    ChosenDevice = device;
  } else {
    device = ChosenDevice = SoundSettings.DeviceNumber;
    if (!anyOverride && !DetectDevice(device)) SoundReportError(UnableToDetectDeviceValuesText);
  }
  // 3. Port, IRQ and DMA address sound-card hardware; the platform's output has none to set,
  //    so the overrides are kept in the settings and go no further.
  // 4. The playback clock: the player's mixing context, whose rendering the output drives.
  xmp_context context = xmp_create_context();
  if (!context) SoundReportError(SoundOutOfMemory);
  {
    std::lock_guard<std::mutex> lock(PlayerLock);
    Player = context;
  }
  SoundMarks.PlaybackClock = true;
  // 5. The device open at the mixing rate and output mode (detection may have opened it).
  if (!OutputOpen && !OpenOutput(device)) SoundReportError(SoundDeviceHardwareFailure);
  SoundMarks.DeviceOpen = true;
  TraceOp(
      "SoundInit",
      "DeviceNumber=%u PortOverride=%u IrqOverride=%u DmaOverride=%u MixingRate=%u OutputMode=%u "
      "NoExpandedMemory=%d TempoEffects=%d DoubleVoices=%d Device=%d",
      SoundSettings.DeviceNumber, SoundSettings.PortOverride, SoundSettings.IrqOverride,
      SoundSettings.DmaOverride, SoundSettings.MixingRate, SoundSettings.OutputMode,
      SoundSettings.NoExpandedMemory ? 1 : 0, SoundSettings.TempoEffects ? 1 : 0,
      SoundSettings.DoubleVoices ? 1 : 0, device + 1);
}

SoundModule* SoundPlayModule(const char* name, int16_t extra) {
  // 1.-3. The first bytes, offered to the players in their order.
  ModuleIdentity identity;
  {
    std::vector<uint8_t> header;
    ReadModuleFile(name, header, ModuleHeaderSize, false);
    identity = IdentifyModule(header.data());
  }
  if (identity.Format == ModuleFormat::None) SoundReportError(UnknownModuleFormatText);
  // 4. The chosen player.
  SoundMarks.PlayerStarted = true;
  // 5. The whole module.
  int channels = LoadModule(name, identity);
  // 6. Its channels, after the extra ones.
  if (extra < 0 || channels + extra > XMP_MAX_CHANNELS) SoundReportError(SoundInvalidChannel);
  SoundMarks.ChannelsOpen = true;
  // 7. Playback from order position 0.  libxmp repeats the song from its start for ever.
  int error = xmp_start_player(Player, OutputSpec.Rate, XmpFormat(OutputSpec));
  if (error != 0) SoundReportError(PlayerFailure(error));
  SoundMarks.PlaybackStarted = true;
  // Tempo effects off: every F sets the speed.
  if (identity.Format == ModuleFormat::Mod && !SoundSettings.TempoEffects)
    xmp_set_player(Player, XMP_PLAYER_CFLAGS,
                   xmp_get_player(Player, XMP_PLAYER_CFLAGS) | XMP_FLAGS_VBLANK);
  // 8. The tick: from now on the output's callback advances the module.
  {
    std::lock_guard<std::mutex> lock(PlayerLock);
    PlayerTicking = true;
  }
  SoundMarks.PlaybackTick = true;
  TheModule = {identity.Format, channels};
  TraceOp("SoundPlayModule", "Format=%s Channels=%d",
          identity.Format == ModuleFormat::Mod ? "MOD" : "S3M", channels);
  return &TheModule;
}

void SoundStopModule(SoundModule* module) {
  if (SoundMarks.PlaybackTick) {
    RemoveTick();
    SoundMarks.PlaybackTick = false;
  }
  if (SoundMarks.PlaybackStarted) {
    xmp_end_player(Player);
    SoundMarks.PlaybackStarted = false;
  }
  ReleaseModule();
  // One module plays at a time: the handle is TheModule, whose record goes with the module.
  if (module) *module = SoundModule{};
  SoundMarks.PlayerStarted = false;
  SoundMarks.ChannelsOpen = false;
  TraceOp("SoundStopModule");
}

void SoundClose() {
  if (SoundMarks.PlaybackTick) {
    RemoveTick();
    SoundMarks.PlaybackTick = false;
  }
  if (SoundMarks.PlaybackStarted) {
    xmp_end_player(Player);
    SoundMarks.PlaybackStarted = false;
  }
  if (SoundMarks.PlayerStarted) {
    ReleaseModule();
    SoundMarks.PlayerStarted = false;
  }
  SoundMarks.ChannelsOpen = false;
  if (SoundMarks.DeviceOpen || OutputOpen) {
    TheHost->AudioClose();
    OutputOpen = false;
    SoundMarks.DeviceOpen = false;
  }
  if (SoundMarks.PlaybackClock) {
    xmp_context context = Player;
    {
      std::lock_guard<std::mutex> lock(PlayerLock);
      Player = nullptr;
    }
    xmp_free_context(context);
    SoundMarks.PlaybackClock = false;
  }
  SoundMarks.ExpandedMemory = false;
  TraceOp("SoundClose");
}

bool SoundGetPlayerPosition(SoundPlayerPosition& out) {
  std::lock_guard<std::mutex> lock(PlayerLock);
  if (!Player || !SoundMarks.PlaybackStarted) return false;
  xmp_frame_info info;
  xmp_get_frame_info(Player, &info);
  out = {info.pos, info.row, info.speed, info.bpm, info.loop_count};
  return true;
}

// Error reports ----------------------------------------------------------------------------

namespace {

[[noreturn]] void Report(const char* lead, std::string_view message, bool closeFirst) {
  SwitchConsoleToTextMode();
  std::string line = lead;
  line.append(message.substr(0, 255));
  line += "\r\n";
  ConsoleWrite(line);
  StopOnIoError(IoCheckSite::SoundReportLine);
  if (closeFirst) SoundClose();
  EndProgram(ExitNormal);
}

} // namespace

void SoundReportError(std::string_view message) {
  Report("MIDAS Error: ", message, true);
}

void SoundReportError(SoundResult code) {
  SoundReportError(SoundErrorMessages[code < SoundResultCount ? code : SoundUndefinedError]);
}

void SoundReportCloseError(std::string_view message) {
  Report("FATAL: MIDAS uninitialization error: ", message, false);
}
