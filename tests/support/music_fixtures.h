// For the music tests: small tracker modules made in code (ProTracker-style MODs with any tag
// and Scream Tracker 3 modules, each with one looped square-wave sample so that they sound),
// and the WAV files that intro-capture records.
#pragma once

#include "support/show_support.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One cell of a MOD pattern.
struct ModCell {
  uint16_t Period = 0; // 0: no note; 428 is C-2
  uint8_t Sample = 0;  // 1-based, 0: none
  uint8_t Effect = 0;  // 0..15
  uint8_t Param = 0;
};

struct ModFixture {
  std::string Tag = "M.K."; // the four bytes at 1080
  int Channels = 4;         // channels stored per pattern row
  uint8_t Restart = 0;      // byte 951
  std::vector<uint8_t> Orders{0};
  // Patterns of 64 rows x Channels cells; empty: as many plain patterns as the orders need,
  // each starting a note on channel 0.
  std::vector<std::vector<ModCell>> Patterns;

  ModCell& At(int pattern, int row, int channel);
  std::vector<uint8_t> Bytes() const;
};

// One event of an S3M pattern.
struct S3mEvent {
  int Row = 0;
  int Channel = 0;
  int Note = -1;      // -1: none; otherwise octave * 16 + semitone
  int Instrument = 0; // 1-based, 0: none
  int Command = 0;    // 0: none; 1 = A (set speed), 2 = B, 3 = C, ... 20 = T (tempo)
  int Info = 0;
};

struct S3mFixture {
  int Channels = 4;
  int InitialSpeed = 6;
  int InitialTempo = 125;
  std::vector<uint8_t> Orders{0}; // 254 and 255 as they are
  int PatternCount = 1;
  // Events per pattern; a pattern with none starts a note on channel 0 at row 0.
  std::vector<std::vector<S3mEvent>> Events;
  // Raw bytes written over the finished file at an offset (e.g. a MOD tag at 1080).
  std::vector<std::pair<size_t, std::string>> Overwrites;
  // Where the sample data starts (a multiple of 16); 0: right after the patterns.  The file is
  // always at least 1,100 bytes long, the unused space zeros.
  size_t SampleAt = 0;

  std::vector<uint8_t> Bytes() const;
};

// A PCM WAV file as intro-capture --wav writes it.
struct WavFile {
  int Rate = 0;
  int Channels = 0;
  int Bits = 0;
  std::vector<uint8_t> Data;
  static WavFile Load(const std::string& path); // Rate 0 when it is not a WAV file
  size_t Frames() const { return Bits && Channels ? Data.size() / (Bits / 8 * Channels) : 0; }
  // The largest distance of a sample from silence in frames [from, to).
  int Peak(size_t from = 0, size_t to = SIZE_MAX) const;
};

// A virtual-clock host whose audio output can be made absent, counting what is asked of it.
class AudioCountingHost : public CaptureHost {
public:
  using CaptureHost::CaptureHost;
  bool AudioOpen(AudioParams& params, AudioCallback callback, void* user) override;
  void AudioClose() override;

  bool OutputAbsent = false; // opening the real output fails (the silent device still opens)
  int OutputAttempts = 0;    // AudioOpen calls with a callback
  int SilentOpens = 0;       // AudioOpen calls without one
  int Closes = 0;
  bool Open = false;
  AudioParams Requested;
};

// In-process fixture for the sound system: a fresh temporary working directory, the show's
// command line and MIDAS under the test's control, the sound system forgotten afterwards.
class MusicShowTest : public ShowTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // The show's arguments after its program name (the first is never read as an option).
  void SetArguments(const std::vector<std::string>& args);
  void SetMidas(const std::optional<std::string>& value);
  void WriteModule(const std::vector<uint8_t>& bytes, const std::string& name = "music.dat");
  // A host that records the music into Dir / "music.wav" and traces into Dir / "trace".
  AudioCountingHost& UseRecordingHost(bool outputAbsent = false);
  // The recording and the trace (the host finishes both first).
  WavFile Recording();
  std::vector<TraceLine> Trace();
  // Row `row` of the text screen, without its trailing spaces.
  static std::string ScreenRow(int row);

  TempDir Dir;

private:
  std::string OldDir;
  std::optional<std::string> OldMidas;
  std::vector<std::string> Args;
  std::vector<const char*> Argv;
};
