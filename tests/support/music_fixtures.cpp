/*
 * Builds playable MOD and S3M files byte by byte, reads recorded WAV files back, and runs the
 * sound system inside a controlled process environment. A test typically describes a module in a
 * fixture, takes its Bytes(), stores them with WriteModule, plays them on the host from
 * UseRecordingHost, and then measures Recording() or Trace(). The module writers compute their
 * offsets front to back, because later parts are found through pointers or lengths stored in
 * earlier ones. MusicShowTest changes state of the whole process (directory, MIDAS, argument
 * globals, host), so SetUp saves what TearDown has to restore.
 */
#include "support/music_fixtures.h"

#include "display/services.h"
#include "display/video.h"
#include "driver/run_intro.h"
#include "music/sound_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// MOD files store words with the high byte first; S3M files store the low byte first, hence the
// two families of helpers.
void Put16be(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put16le(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32le(std::vector<uint8_t>& b, size_t at, unsigned v) {
  Put16le(b, at, v & 0xFFFF);
  Put16le(b, at + 2, v >> 16);
}
// Grows the buffer when the text reaches past its end, but never shrinks it, and writes no
// terminator: the zeros already there end a short name.
void PutText(std::vector<uint8_t>& b, size_t at, const std::string& text) {
  if (b.size() < at + text.size()) b.resize(at + text.size());
  std::memcpy(b.data() + at, text.data(), text.size());
}

constexpr int SquareLength = 64; // bytes; one period of 32 samples, twice

} // namespace

// Patterns skipped over on the way to `pattern` stay empty and so still get the plain note in
// Bytes(), while the one asked for no longer does. With 4 channels, row 2 of channel 1 is cell 9;
// the layout depends on Channels, so set that first.
ModCell& ModFixture::At(int pattern, int row, int channel) {
  if (Patterns.size() <= static_cast<size_t>(pattern)) Patterns.resize(pattern + 1);
  auto& p = Patterns[pattern];
  p.resize(static_cast<size_t>(64 * Channels));
  return p[static_cast<size_t>(row * Channels + channel)];
}

std::vector<uint8_t> ModFixture::Bytes() const {
  std::vector<std::vector<ModCell>> patterns = Patterns;
  // The file needs patterns up to the highest order: orders {0, 3} make four, even though 1 and 2
  // are not played.
  int used = 0;
  for (uint8_t o : Orders) used = std::max(used, o + 1);
  if (patterns.size() < static_cast<size_t>(used)) patterns.resize(used);
  for (auto& p : patterns) {
    if (p.empty()) {
      p.resize(static_cast<size_t>(64 * Channels));
      p[0] = {428, 1, 0, 0};
    }
    p.resize(static_cast<size_t>(64 * Channels));
  }
  // 20 bytes of title, 31 sample headers of 30, the order count, the restart byte, 128 orders and
  // the 4-byte tag make 1084.
  std::vector<uint8_t> b(1084, 0);
  PutText(b, 0, "fixture");
  // Sample 1: a square wave, full volume, looped over its whole length.
  PutText(b, 20, "square");
  // Lengths and loop points count words of two bytes, so 64 bytes are stored as 32.
  Put16be(b, 42, SquareLength / 2);
  b[44] = 0;
  b[45] = 64;
  Put16be(b, 46, 0);
  Put16be(b, 48, SquareLength / 2);
  for (int s = 1; s < 31; ++s) Put16be(b, 20 + s * 30 + 28, 1); // empty: loop length 1
  b[950] = static_cast<uint8_t>(Orders.size());
  b[951] = Restart;
  // The order table has 128 places; orders beyond them are not written.
  for (size_t i = 0; i < Orders.size() && i < 128; ++i) b[952 + i] = Orders[i];
  PutText(b, 1080, Tag.substr(0, 4));
  for (const auto& p : patterns) {
    for (const ModCell& c : p) {
      // The sample number is split over two bytes around the 12-bit period. Sample 0x12 with
      // period 428 (0x1AC) and effect 0 gives 0x11, 0xAC, 0x20.
      b.push_back(static_cast<uint8_t>((c.Sample & 0xF0) | ((c.Period >> 8) & 0x0F)));
      b.push_back(static_cast<uint8_t>(c.Period & 0xFF));
      b.push_back(static_cast<uint8_t>(((c.Sample & 0x0F) << 4) | (c.Effect & 0x0F)));
      b.push_back(c.Param);
    }
  }
  // Sixteen bytes at +96, then sixteen at -96, make one period.
  for (int i = 0; i < SquareLength; ++i) b.push_back((i / 16) % 2 ? 0xA0 : 0x60); // signed
  return b;
}

std::vector<uint8_t> S3mFixture::Bytes() const {
  std::vector<uint8_t> orders = Orders;
  // The order count is kept even by padding with the end marker 255.
  if (orders.size() % 2) orders.push_back(255);
  const size_t ordersAt = 96;
  const size_t insPointersAt = ordersAt + orders.size();
  const size_t patPointersAt = insPointersAt + 2;
  // S3M pointers count units of 16 bytes, so what they point to starts on such a boundary. With
  // one order and one pattern the pointers end at 102, and the instrument goes to 112, stored as
  // 7.
  auto paragraph = [](size_t at) { return (at + 15) / 16 * 16; };
  const size_t instrumentAt = paragraph(patPointersAt + 2 * static_cast<size_t>(PatternCount));

  std::vector<uint8_t> b(instrumentAt + 80, 0);
  PutText(b, 0, "fixture");
  b[28] = 0x1A;
  b[29] = 16; // module type: S3M
  Put16le(b, 32, static_cast<unsigned>(orders.size()));
  Put16le(b, 34, 1);
  Put16le(b, 36, static_cast<unsigned>(PatternCount));
  Put16le(b, 38, 0);
  Put16le(b, 40, 0x1320);
  Put16le(b, 42, 2); // unsigned samples
  PutText(b, 44, "SCRM");
  b[48] = 64; // global volume
  b[49] = static_cast<uint8_t>(InitialSpeed);
  b[50] = static_cast<uint8_t>(InitialTempo);
  b[51] = 0xB0; // master volume, stereo
  b[53] = 0;    // no default pannings
  // Channels alternate between left (0 and up) and right (8 and up): four channels become 0, 8, 1,
  // 9. 255 marks a channel as unused.
  for (int c = 0; c < 32; ++c)
    b[64 + c] = c < Channels ? static_cast<uint8_t>(c % 2 ? 8 + c / 2 : c / 2) : 255;
  std::copy(orders.begin(), orders.end(), b.begin() + static_cast<long>(ordersAt));
  Put16le(b, insPointersAt, static_cast<unsigned>(instrumentAt / 16));

  // Patterns, packed.
  std::vector<size_t> patternAt;
  size_t at = paragraph(instrumentAt + 80);
  for (int p = 0; p < PatternCount; ++p) {
    std::vector<S3mEvent> events;
    if (static_cast<size_t>(p) < Events.size()) events = Events[p];
    if (events.empty()) events.push_back({0, 0, 4 * 16, 1, 0, 0});
    std::vector<uint8_t> packed;
    // Events may be listed in any row order; those of one row keep their order in the list, and a
    // row outside 0 to 63 is not written.
    for (int row = 0; row < 64; ++row) {
      for (const S3mEvent& e : events) {
        if (e.Row != row) continue;
        // The low five bits are the channel, 0x20 announces note and instrument, 0x80 command and
        // info. Channel 2 with note 64, instrument 1, command 1 and info 3 packs to A2 40 01 01
        // 03. An instrument without a note needs the filler 255.
        uint8_t what = static_cast<uint8_t>(e.Channel & 31);
        if (e.Note >= 0 || e.Instrument) what |= 0x20;
        if (e.Command) what |= 0x80;
        packed.push_back(what);
        if (what & 0x20) {
          packed.push_back(static_cast<uint8_t>(e.Note >= 0 ? e.Note : 255));
          packed.push_back(static_cast<uint8_t>(e.Instrument));
        }
        if (what & 0x80) {
          packed.push_back(static_cast<uint8_t>(e.Command));
          packed.push_back(static_cast<uint8_t>(e.Info));
        }
      }
      // A zero ends each row, also an empty one, so the default pattern takes 3 + 64 = 67 bytes.
      packed.push_back(0);
    }
    at = paragraph(at);
    patternAt.push_back(at);
    if (b.size() < at + 2 + packed.size()) b.resize(at + 2 + packed.size());
    // The stored length includes its own two bytes.
    Put16le(b, at, static_cast<unsigned>(packed.size() + 2));
    std::copy(packed.begin(), packed.end(), b.begin() + static_cast<long>(at + 2));
    at += 2 + packed.size();
    Put16le(b, patPointersAt + 2 * static_cast<size_t>(p),
            static_cast<unsigned>(patternAt.back() / 16));
  }

  // The instrument and its sample: a square wave, unsigned, looped.
  const int length = 256;
  // A SampleAt of the caller's is used as it is, so it has to lie beyond the patterns or the
  // sample overwrites them.
  size_t sampleAt = SampleAt ? SampleAt : paragraph(at);
  b[instrumentAt] = 1;
  PutText(b, instrumentAt + 1, "SQUARE.SMP");
  // The sample's paragraph number has 24 bits: the top byte comes first, then the lower word.
  b[instrumentAt + 13] = static_cast<uint8_t>((sampleAt / 16) >> 16);
  Put16le(b, instrumentAt + 14, static_cast<unsigned>((sampleAt / 16) & 0xFFFF));
  Put32le(b, instrumentAt + 16, length);
  Put32le(b, instrumentAt + 20, 0);
  Put32le(b, instrumentAt + 24, length);
  b[instrumentAt + 28] = 64;
  b[instrumentAt + 31] = 1; // looped
  Put32le(b, instrumentAt + 32, 8363);
  PutText(b, instrumentAt + 48, "square");
  PutText(b, instrumentAt + 76, "SCRS");
  if (b.size() < sampleAt + length) b.resize(sampleAt + length);
  for (int i = 0; i < length; ++i) b[sampleAt + i] = (i / 16) % 2 ? 0xE0 : 0x20;
  if (b.size() < 1100) b.resize(1100);
  // Overwrites come last, so they win over anything built above, and may lengthen the file.
  for (const auto& [offset, text] : Overwrites) PutText(b, offset, text);
  return b;
}

WavFile WavFile::Load(const std::string& path) {
  WavFile w;
  std::vector<uint8_t> b = ReadBytes(path);
  auto u32 = [&](size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  };
  auto u16 = [&](size_t at) { return b[at] | b[at + 1] << 8; };
  // Only the plain layout is accepted, with the data chunk directly after a 16-byte format chunk;
  // a file with other chunks between them is returned with Rate 0.
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) ||
      std::memcmp(b.data() + 8, "WAVEfmt ", 8) || std::memcmp(b.data() + 36, "data", 4))
    return w;
  w.Rate = static_cast<int>(u32(24));
  w.Channels = u16(22);
  w.Bits = u16(34);
  // A header that promises more than the file holds is cut to the bytes present.
  size_t length = std::min<size_t>(u32(40), b.size() - 44);
  w.Data.assign(b.begin() + 44, b.begin() + 44 + static_cast<long>(length));
  return w;
}

int WavFile::Peak(size_t from, size_t to) const {
  size_t frameBytes = static_cast<size_t>(Bits / 8 * Channels);
  if (!frameBytes) return 0;
  to = std::min(to, Frames());
  int peak = 0;
  for (size_t i = from * frameBytes; i < to * frameBytes; i += Bits / 8) {
    // 16-bit samples are signed, 8-bit ones unsigned around 128. The int keeps -32768 from
    // overflowing when its sign is turned.
    int v = Bits == 16 ? static_cast<int16_t>(Data[i] | Data[i + 1] << 8) : Data[i] - 128;
    peak = std::max(peak, v < 0 ? -v : v);
  }
  return peak;
}

void MusicShowTest::SetUp() {
  ShowTest::SetUp();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) OldDir = cwd;
  ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
  if (const char* m = std::getenv("MIDAS")) OldMidas = m;
  unsetenv("MIDAS");
  SetArguments({});
}

void MusicShowTest::TearDown() {
  SoundForgetStartup();
  // The globals point into this object's Argv, which ends with the test.
  ShowArguments = nullptr;
  ShowArgumentCount = 0;
  if (OldMidas)
    setenv("MIDAS", OldMidas->c_str(), 1);
  else
    unsetenv("MIDAS");
  if (!OldDir.empty()) {
    EXPECT_EQ(chdir(OldDir.c_str()), 0);
  }
  ShowTest::TearDown();
}

void MusicShowTest::SetArguments(const std::vector<std::string>& args) {
  Args = args;
  Argv.assign(1, "intro");
  // These pointers refer to the strings in Args, not to the caller's, so Args must stay unchanged
  // while they are in use. {"a"} gives "intro", "a", null and a count of 1.
  for (const std::string& a : Args) Argv.push_back(a.c_str());
  Argv.push_back(nullptr);
  ShowArguments = Argv.data();
  ShowArgumentCount = static_cast<int>(Args.size());
}

void MusicShowTest::SetMidas(const std::optional<std::string>& value) {
  if (value)
    setenv("MIDAS", value->c_str(), 1);
  else
    unsetenv("MIDAS");
}

void MusicShowTest::WriteModule(const std::vector<uint8_t>& bytes, const std::string& name) {
  WriteBytes(Dir / name, bytes);
}

bool AudioCountingHost::AudioOpen(AudioParams& params, AudioCallback callback, void* user) {
  // Copied before the base class sees `params`, which it receives by reference and may change.
  Requested = params;
  if (callback) {
    ++OutputAttempts;
    if (OutputAbsent) return false;
  } else {
    ++SilentOpens;
  }
  Open = true;
  return CaptureHost::AudioOpen(params, callback, user);
}

void AudioCountingHost::AudioClose() {
  ++Closes;
  Open = false;
  CaptureHost::AudioClose();
}

AudioCountingHost& MusicShowTest::UseRecordingHost(bool outputAbsent) {
  CaptureOptions options;
  options.WavFile = Dir / "music.wav";
  options.TraceFile = Dir / "trace";
  auto host = std::make_unique<AudioCountingHost>(options);
  host->OutputAbsent = outputAbsent;
  AudioCountingHost& ref = *host;
  HostPtr = std::move(host);
  TheHost = HostPtr.get();
  return ref;
}

WavFile MusicShowTest::Recording() {
  Host().EndOfRun(0);
  return WavFile::Load(Dir / "music.wav");
}

std::vector<TraceLine> MusicShowTest::Trace() {
  Host().EndOfRun(0);
  return ReadTrace(Dir / "trace");
}

std::string MusicShowTest::ScreenRow(int row) {
  std::string text;
  for (int column = 0; column < TextColumns; ++column)
    text += static_cast<char>(TextCellCharacter(row * TextColumns + column));
  // For a blank row the search gives npos, and npos + 1 wraps to 0, which leaves an empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}
