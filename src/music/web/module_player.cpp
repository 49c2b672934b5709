// The module player of the web build, in place of libxmp: the calls the sound system makes,
// answered without mixing.  It checks and keeps the module it is handed, and tells the host
// (platform/module_music.h) when playback starts and ends; the page plays the music that the
// native player rendered ahead of time, and nothing here produces a sample.
//
// A module is taken as the sound system's own identification made it: a MOD with the tag the
// sound system writes ("M!K!" or "nnCH"), an S3M by "SCRM".  What its header lists must be in
// the file: a MOD's patterns, an S3M's instruments and patterns.  The song position is not
// followed, so SoundGetPlayerPosition reports the start.
#include "platform/module_music.h"

#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

ModuleMusicListener* TheModuleMusic = nullptr;

namespace {

constexpr char ModType[] = "Amiga Protracker/Compatible";
constexpr char S3mType[] = "Scream Tracker 3";

// MOD: 31 sample headers, the song length at 950, the order list at 952, the tag at 1080, then
// 64 rows of four bytes per channel for every pattern in the order list.
constexpr size_t ModSongLength = 950;
constexpr size_t ModOrders = 952;
constexpr size_t ModOrderCount = 128;
constexpr size_t ModTag = 1080;
constexpr size_t ModPatterns = 1084;
// S3M: the counts of orders, instruments and patterns at 32, the tag at 44, the channel settings at
// 64 (255: no channel; any other value counts, a disabled one too).
constexpr size_t S3mTag = 44;
constexpr size_t S3mChannelSettings = 64;
constexpr size_t S3mChannels = 32;
constexpr uint8_t S3mChannelUnused = 255;
constexpr size_t S3mHeaderSize = 96; // then the orders, the instruments' and patterns' places
constexpr size_t S3mOrderCount = 32;
constexpr size_t S3mInstrumentCount = 34;
constexpr size_t S3mPatternCount = 36;
constexpr size_t S3mInstrumentSize = 80;
constexpr size_t S3mInstrumentMagic = 76;
constexpr size_t S3mMostOrders = 255;
constexpr size_t S3mMostPatterns = 255;

struct WebPlayer {
  std::vector<uint8_t> Module;
  bool Loaded = false;
  bool Playing = false;
  xmp_module Info{};
  int Flags = 0;
};

WebPlayer* Of(xmp_context context) {
  return reinterpret_cast<WebPlayer*>(context);
}

// The tag at `at` through the source's own reads (the sound system's source hides the earlier
// loaders' magic numbers until a loader has read its own in one piece).
bool ReadAt(void* source, const xmp_callbacks& io, long at, void* out, unsigned long size) {
  return io.seek_func(source, at, SEEK_SET) == 0 && io.read_func(out, 1, size, source) == size;
}

// Which of the two loaders takes the module, or null.
const char* LoaderFor(void* source, const xmp_callbacks& io) {
  char tag[4];
  if (ReadAt(source, io, S3mTag, tag, 4) && std::memcmp(tag, "SCRM", 4) == 0) return S3mType;
  if (!ReadAt(source, io, ModTag, tag, 4)) return nullptr;
  if (std::memcmp(tag, "M!K!", 4) == 0) return ModType;
  bool digits = tag[0] >= '0' && tag[0] <= '9' && tag[1] >= '0' && tag[1] <= '9';
  int channels = digits ? (tag[0] - '0') * 10 + (tag[1] - '0') : 0;
  if (digits && tag[2] == 'C' && tag[3] == 'H' && channels >= 1 && channels <= 32) return ModType;
  return nullptr;
}

int ModChannels(const std::vector<uint8_t>& m) {
  if (std::memcmp(&m[ModTag], "M!K!", 4) == 0) return 4;
  return (m[ModTag] - '0') * 10 + (m[ModTag + 1] - '0');
}

// Whether every pattern the order list names is in the file.
bool ModComplete(const std::vector<uint8_t>& m) {
  if (m.size() < ModPatterns) return false;
  size_t length = std::min<size_t>(m[ModSongLength], ModOrderCount);
  if (length == 0) return false;
  int patterns = 0;
  for (size_t i = 0; i < ModOrderCount; ++i) patterns = std::max<int>(patterns, m[ModOrders + i]);
  size_t patternBytes = static_cast<size_t>(64 * 4 * ModChannels(m));
  return m.size() >= ModPatterns + patternBytes * static_cast<size_t>(patterns + 1);
}

uint16_t Word(const std::vector<uint8_t>& m, size_t at) {
  return static_cast<uint16_t>(m[at] | m[at + 1] << 8);
}

// Whether the S3M's tables are in the file, and every instrument and pattern they point to.
bool S3mComplete(const std::vector<uint8_t>& m) {
  if (m.size() < S3mHeaderSize) return false;
  size_t orders = Word(m, S3mOrderCount), instruments = Word(m, S3mInstrumentCount),
         patterns = Word(m, S3mPatternCount);
  size_t pointers = S3mHeaderSize + orders;
  if (orders > S3mMostOrders || patterns > S3mMostPatterns) return false;
  if (pointers + 2 * (instruments + patterns) > m.size()) return false;
  for (size_t i = 0; i < instruments; ++i) {
    size_t at = size_t{Word(m, pointers + 2 * i)} * 16;
    if (at + S3mInstrumentSize > m.size()) return false;
    // The type: 0 nothing, 1 a sample (tagged "SCRS"), any other an FM instrument ("SCRI").
    uint8_t type = m[at];
    const char* magic = type == 1 ? "SCRS" : "SCRI";
    if (type != 0 && std::memcmp(&m[at + S3mInstrumentMagic], magic, 4) != 0) return false;
  }
  for (size_t i = 0; i < patterns; ++i) {
    size_t at = size_t{Word(m, pointers + 2 * (instruments + i))} * 16;
    if (at == 0) continue; // an empty pattern
    if (at + 2 > m.size() || at + Word(m, at) > m.size()) return false;
  }
  return true;
}

int S3mChannelCount(const std::vector<uint8_t>& m) {
  int channels = 0;
  for (size_t i = 0; i < S3mChannels; ++i)
    if (m[S3mChannelSettings + i] != S3mChannelUnused) channels = static_cast<int>(i) + 1;
  return channels;
}

} // namespace

extern "C" {

int xmp_syserrno() {
  return errno;
}

xmp_context xmp_create_context() {
  return reinterpret_cast<xmp_context>(new (std::nothrow) WebPlayer);
}

void xmp_free_context(xmp_context context) {
  delete Of(context);
}

int xmp_test_module_from_callbacks(void* source, xmp_callbacks io, xmp_test_info* info) {
  const char* type = LoaderFor(source, io);
  if (!type) return -XMP_ERROR_FORMAT;
  if (info) {
    *info = {};
    std::strncpy(info->type, type, XMP_NAME_SIZE - 1);
  }
  return 0;
}

int xmp_load_module_from_callbacks(xmp_context context, void* source, xmp_callbacks io) {
  WebPlayer& player = *Of(context);
  if (player.Loaded) xmp_release_module(context);
  const char* type = LoaderFor(source, io);
  if (!type) return -XMP_ERROR_FORMAT;
  if (io.seek_func(source, 0, SEEK_END) != 0) return -XMP_ERROR_LOAD;
  long size = io.tell_func(source);
  if (size < 0 || io.seek_func(source, 0, SEEK_SET) != 0) return -XMP_ERROR_LOAD;
  std::vector<uint8_t>& m = player.Module;
  try {
    m.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -XMP_ERROR_SYSTEM;
  }
  if (io.read_func(m.data(), 1, m.size(), source) != m.size()) return -XMP_ERROR_LOAD;
  bool s3m = type == S3mType;
  if (s3m ? !S3mComplete(m) : !ModComplete(m)) return -XMP_ERROR_LOAD;
  player.Info = {};
  std::strncpy(player.Info.type, type, XMP_NAME_SIZE - 1);
  player.Info.chn = s3m ? S3mChannelCount(m) : ModChannels(m);
  player.Info.spd = 6;
  player.Info.bpm = 125;
  player.Loaded = true;
  return 0;
}

void xmp_get_module_info(xmp_context context, xmp_module_info* info) {
  *info = {};
  info->mod = &Of(context)->Info;
}

void xmp_release_module(xmp_context context) {
  WebPlayer& player = *Of(context);
  if (player.Playing) xmp_end_player(context);
  player.Module.clear();
  player.Loaded = false;
}

int xmp_start_player(xmp_context context, int rate, int format) {
  WebPlayer& player = *Of(context);
  if (!player.Loaded) return -XMP_ERROR_STATE;
  if (rate < XMP_MIN_SRATE || rate > XMP_MAX_SRATE) return -XMP_ERROR_INVALID;
  player.Playing = true;
  AudioParams output;
  output.Rate = rate;
  output.Channels = (format & XMP_FORMAT_MONO) ? 1 : 2;
  output.Format = (format & XMP_FORMAT_8BIT) ? AudioFormat::U8 : AudioFormat::S16;
  if (TheModuleMusic)
    TheModuleMusic->ModuleStarted(player.Module.data(), player.Module.size(), output);
  return 0;
}

void xmp_end_player(xmp_context context) {
  WebPlayer& player = *Of(context);
  if (!player.Playing) return;
  player.Playing = false;
  if (TheModuleMusic) TheModuleMusic->ModuleStopped();
}

// Nothing is mixed: the sound system then fills the buffer with silence.
int xmp_play_buffer(xmp_context, void*, int, int) {
  return -XMP_END;
}

void xmp_get_frame_info(xmp_context context, xmp_frame_info* info) {
  *info = {};
  info->speed = Of(context)->Info.spd;
  info->bpm = Of(context)->Info.bpm;
}

int xmp_set_player(xmp_context context, int parameter, int value) {
  if (parameter == XMP_PLAYER_CFLAGS) Of(context)->Flags = value;
  return 0;
}

int xmp_get_player(xmp_context context, int parameter) {
  return parameter == XMP_PLAYER_CFLAGS ? Of(context)->Flags : 0;
}

} // extern "C"
