// The sound system over the virtual-clock host: identification, loading, endless repetition,
// the tempo flag, the devices, the output format and the undoing of the start-up steps.
#include "display/video.h"
#include "music/music.h"
#include "music/sound_options.h"
#include "music/sound_settings.h"
#include "music/sound_system.h"
#include "support/music_fixtures.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class SoundSystemTest : public MusicShowTest {
protected:
  // StartMusic; the exit code it ended with, or -1 when it returned with the music playing.
  int Start() {
    // A failed start ends the program through an error report instead of returning, so EndCode is
    // what lets a test go on and look at the screen and the host afterwards.
    return EndCode([] { StartMusic(); });
  }
  // The order positions the player passes through in `ms` of virtual time, each change once.
  std::vector<int> OrdersVisited(int ms) {
    // Polls every 10 ms, well below the 120 ms an order of the short modules lasts, so no order is
    // missed. An order that follows itself directly would be listed once, and the list ends early
    // if the player no longer gives a position.
    std::vector<int> orders;
    for (int t = 0; t < ms; t += 10) {
      Host().Wait(10);
      SoundPlayerPosition p;
      if (!SoundGetPlayerPosition(p)) break;
      if (orders.empty() || orders.back() != p.Order) orders.push_back(p.Order);
    }
    return orders;
  }
  SoundPlayerPosition Position() {
    // The -1 values cannot pass for a real position, so a failed read also shows up in the
    // comparisons that follow.
    SoundPlayerPosition p{-1, -1, -1, -1, -1};
    EXPECT_TRUE(SoundGetPlayerPosition(p));
    return p;
  }
  // Takes the first trace line of that operation. If there is none, the text returned names the
  // missing operation, so a failed comparison explains itself.
  std::string TraceArgs(const std::string& op) {
    for (const TraceLine& t : Trace())
      if (t.Op == op) return t.Args;
    return "(no " + op + ")";
  }
};

// A MOD whose every pattern ends after its first row, so that orders pass every 120 ms.
ModFixture ShortPatternMod(std::vector<uint8_t> orders, uint8_t restart) {
  ModFixture m;
  m.Orders = std::move(orders);
  m.Restart = restart;
  // Goes through the orders rather than the patterns; a pattern used twice simply gets the same
  // two cells written again.
  for (uint8_t o : m.Orders) {
    m.At(o, 0, 0) = {428, 1, 0, 0};
    m.At(o, 0, 1) = {0, 0, 0xD, 0}; // pattern break to row 0 of the next order
  }
  return m;
}

S3mFixture ShortPatternS3m(std::vector<uint8_t> orders, int patterns) {
  S3mFixture s;
  s.Orders = std::move(orders);
  s.PatternCount = patterns;
  // The number of patterns is passed in because it cannot be taken from the largest order: 254 and
  // 255 in the list are markers, not patterns.
  s.Events.resize(patterns);
  for (auto& e : s.Events) e = {{0, 0, 4 * 16, 1, 0, 0}, {0, 1, -1, 0, 3, 0}}; // C00: break
  return s;
}

TEST_F(SoundSystemTest, IdentificationAndChannelCountComeFromTheTag) {
  struct Case {
    std::string Name;
    std::vector<uint8_t> Bytes;
    ModuleFormat Format;
    int Channels; // in the trace of a played module
  };
  // The channel count has to be given along with the tag because it sets the size of the pattern
  // data; a tag that disagrees with it would make the sample data start at the wrong place.
  auto mod = [](const char* tag, int channels) {
    ModFixture m;
    m.Tag = tag;
    m.Channels = channels;
    return m.Bytes();
  };
  // Offset 1080 is where a MOD keeps its tag. These S3M files carry a valid MOD tag there as well,
  // so they are recognised correctly only if the S3M signature is given precedence.
  S3mFixture s3mWithModTag;
  s3mWithModTag.Overwrites = {{1080, "M.K."}};
  // The tag lies inside the S3M's sample data, which must reach the player unchanged.
  S3mFixture s3mWithChannelTag;
  s3mWithChannelTag.SampleAt = 1024;
  s3mWithChannelTag.Overwrites = {{1080, "6CHN"}};
  S3mFixture s3mWithTwoDigitTag;
  s3mWithTwoDigitTag.Overwrites = {{1080, "16CH"}};
  const Case cases[] = {
      {"M.K.", mod("M.K.", 4), ModuleFormat::Mod, 4},
      {"M!K!", mod("M!K!", 4), ModuleFormat::Mod, 4},
      {"FLT4", mod("FLT4", 4), ModuleFormat::Mod, 4},
      {"OCTA", mod("OCTA", 8), ModuleFormat::Mod, 8},
      {"6CHN", mod("6CHN", 6), ModuleFormat::Mod, 6},
      {"8CHN", mod("8CHN", 8), ModuleFormat::Mod, 8},
      {"16CH", mod("16CH", 16), ModuleFormat::Mod, 16},
      {"32CH", mod("32CH", 32), ModuleFormat::Mod, 32},
      {"TDZ1", mod("TDZ1", 1), ModuleFormat::Mod, 1},
      {"TDZ4", mod("TDZ4", 4), ModuleFormat::Mod, 4},
      {"TDZ6", mod("TDZ6", 6), ModuleFormat::Mod, 6},
      {"S3M", S3mFixture{}.Bytes(), ModuleFormat::S3m, 4},
      {"SCRM and M.K.", s3mWithModTag.Bytes(), ModuleFormat::S3m, 4},
      {"SCRM and 6CHN", s3mWithChannelTag.Bytes(), ModuleFormat::S3m, 4},
      {"SCRM and 16CH", s3mWithTwoDigitTag.Bytes(), ModuleFormat::S3m, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ModuleIdentity id = IdentifyModule(c.Bytes.data());
    EXPECT_EQ(id.Format, c.Format);
    // The identity's channel count is compared for MODs only. For an S3M the count is checked
    // further down, in the trace of the module as it was played.
    if (c.Format == ModuleFormat::Mod) {
      EXPECT_EQ(id.Channels, c.Channels);
    }

    // A new host for each case, so that the recording and the trace hold this module alone.
    UseRecordingHost();
    WriteModule(c.Bytes);
    ASSERT_EQ(Start(), -1) << ScreenRow(0);
    Host().Wait(300);
    StopMusic();
    EXPECT_GT(Recording().Peak(), 1000) << "the module sounds";
    EXPECT_EQ(TraceArgs("SoundPlayModule"), std::string("Format=") +
                                                (c.Format == ModuleFormat::Mod ? "MOD" : "S3M") +
                                                " Channels=" + std::to_string(c.Channels));
  }
}

TEST_F(SoundSystemTest, FilesThatCannotBePlayedAreReported) {
  struct Case {
    std::string Name;
    std::vector<uint8_t> Bytes; // empty: no music.dat at all
    std::string Message;
  };
  auto mod = [](const char* tag) {
    ModFixture m;
    m.Tag = tag;
    return m.Bytes();
  };
  std::vector<uint8_t> unknown = ModFixture{}.Bytes();
  std::copy_n("ABCD", 4, unknown.begin() + 1080);
  // One byte short of 1084, the end of the four-byte tag at 1080. The file that is exactly 1084
  // bytes long gets past this check and fails later, with a different message, for want of
  // patterns.
  std::vector<uint8_t> short1083 = ModFixture{}.Bytes();
  short1083.resize(1083);
  std::vector<uint8_t> exact1084 = ModFixture{}.Bytes();
  exact1084.resize(1084); // the header alone: no pattern data
  std::vector<uint8_t> badFinetune = ModFixture{}.Bytes();
  // Byte 44 is the finetune of the first sample: 20 bytes of title, 22 of sample name and 2 of
  // length come before it. The tag is still good, so the module is identified as a MOD and refused
  // only when the player loads it.
  badFinetune[44] = 0x53;
  const Case cases[] = {
      {"missing", {}, "File does not exist"},
      {"1,083 bytes", short1083, "Unexpected end of file"},
      {"unknown tag", unknown, "Unknown module format"},
      {"xCHN", mod("xCHN"), "Invalid module file"},
      {"0CHN", mod("0CHN"), "Invalid module file"},
      {"00CH", mod("00CH"), "Invalid module file"},
      {"33CH", mod("33CH"), "Invalid module file"},
      {"TDZx", mod("TDZx"), "Invalid module file"},
      {"header only", exact1084, "Invalid module file"},
      {"not a MOD to the player", badFinetune, "Invalid module file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AudioCountingHost& host = UseRecordingHost();
    // Removes the module of the previous case; otherwise the case without bytes would find that
    // one and play it.
    std::remove((Dir / "music.dat").c_str());
    if (!c.Bytes.empty()) WriteModule(c.Bytes);
    SetGraphicsMode();
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(DisplayMode.load(), TextMode);
    EXPECT_EQ(ScreenRow(0), "MIDAS Error: " + c.Message);
    EXPECT_EQ(ScreenRow(1), "");
    // The device had been opened; the report closed everything again.
    EXPECT_EQ(host.OutputAttempts, 1);
    EXPECT_FALSE(host.Open);
    // The marks record which start-up steps are in force. After a report none of these may remain
    // set, or a later stop would undo a step a second time.
    EXPECT_EQ(SoundMarks.PlaybackClock || SoundMarks.DeviceOpen || SoundMarks.PlayerStarted, false);
  }
}

TEST_F(SoundSystemTest, ModWrapsToOrderZeroWhateverItsRestartByte) {
  for (uint8_t restart : {0, 1, 2, 0x78, 0x7F}) {
    SCOPED_TRACE(restart);
    UseRecordingHost();
    WriteModule(ShortPatternMod({0, 1, 2}, restart).Bytes());
    ASSERT_EQ(Start(), -1) << ScreenRow(0);
    // A row of 6 ticks of 20 ms lasts 120 ms, so orders begin at 0, 120 and so on up to 960 ms:
    // nine within the second, which is three rounds of the three orders.
    EXPECT_EQ(OrdersVisited(1000), (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
    StopMusic();
  }
}

TEST_F(SoundSystemTest, S3mSkipsMarkersAndWrapsAtTheEndMark) {
  struct Case {
    std::vector<uint8_t> Orders;
    int Patterns;
    std::vector<int> Visited; // order positions
  } cases[] = {
      {{0, 1, 2}, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2}},
      {{0, 254, 1, 255, 2}, 3, {0, 2, 0, 2, 0, 2, 0, 2}},
      {{254, 0, 1}, 2, {1, 2, 1, 2, 1, 2, 1, 2}},
      {{0, 1, 255, 255}, 2, {0, 1, 0, 1, 0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Orders));
    UseRecordingHost();
    WriteModule(ShortPatternS3m(c.Orders, c.Patterns).Bytes());
    ASSERT_EQ(Start(), -1) << ScreenRow(0);
    // Positions in the order list are compared, not pattern numbers. In {0, 254, 1, 255, 2}
    // position 1 is skipped as a marker and position 3 ends the song, so 0 and 2 alternate and
    // position 4 is never played.
    std::vector<int> visited = OrdersVisited(1000);
    // Cuts the visit to the length of the expected list, as one second may hold one order more.
    // Taking the smaller size matters: a visit that is too short stays short and fails, instead of
    // being filled up with zeros.
    visited.resize(std::min(visited.size(), c.Visited.size()));
    EXPECT_EQ(visited, c.Visited);
    StopMusic();
  }
}

TEST_F(SoundSystemTest, TempoFlagDecidesWhatEffectFSets) {
  // With the flag on, parameters up to 0x20 set the speed and larger ones the tempo; with -t they
  // all set the speed, up to 255. Parameter 0 changes nothing either way, leaving speed 6 and
  // tempo 125.
  struct Case {
    uint8_t Param;
    bool TempoEffects;
    int Speed;
    int Tempo;
  } cases[] = {
      {0x20, true, 32, 125},  {0x21, true, 6, 33},     {0x40, true, 6, 64},
      {0x1F, true, 31, 125},  {0x00, true, 6, 125},    {0x20, false, 32, 125},
      {0x40, false, 64, 125}, {0xFF, false, 255, 125}, {0x00, false, 6, 125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "F" << std::hex << int(c.Param) << (c.TempoEffects ? "" : " with -t"));
    UseRecordingHost();
    ModFixture m;
    m.Orders = {0, 1};
    m.At(0, 0, 0) = {428, 1, 0xF, c.Param};
    m.At(1, 0, 0) = {428, 1, 0, 0};
    WriteModule(m.Bytes());
    std::vector<std::string> args{"x", "-m4000", "-o8m"};
    if (!c.TempoEffects) args.push_back("-t");
    SetArguments(args);
    ASSERT_EQ(Start(), -1) << ScreenRow(0);
    // Long enough for the first row to have taken effect, and still inside the first pattern. The
    // 30 ms are taken off the longer wait below.
    Host().Wait(30);
    SoundPlayerPosition p = Position();
    EXPECT_EQ(p.Speed, c.Speed);
    EXPECT_EQ(p.Tempo, c.Tempo);
    // The first pattern lasts 64 rows of Speed ticks of 2.5 / Tempo seconds.  The player's
    // position runs up to a tick ahead of what has been heard.
    int patternMs = 64 * c.Speed * 2500 / c.Tempo;
    // Rounded up, so that the margins are at least a whole tick. For F21 the pattern lasts 64 * 6
    // * 2500 / 33 = 29090 ms and a tick counts as 76 ms: the first look is at 28938 ms, two ticks
    // before the end, the second at 29166 ms, one tick after it.
    int tickMs = 2500 / c.Tempo + 1;
    Host().Wait(static_cast<unsigned>(patternMs - 30 - 2 * tickMs));
    EXPECT_EQ(Position().Order, 0);
    Host().Wait(static_cast<unsigned>(3 * tickMs));
    EXPECT_EQ(Position().Order, 1);
    StopMusic();
  }
}

TEST_F(SoundSystemTest, S3mTempoAndSpeedDoNotReadTheFlag) {
  for (bool tempoEffects : {true, false}) {
    UseRecordingHost();
    S3mFixture s;
    // The fifth number is the command as a letter's place in the alphabet, 1 for A and 20 for T.
    // The parameters are hexadecimal: 0x20 is speed 32 and 0x40 tempo 64.
    s.Events = {{{0, 0, 64, 1, 1, 0x20}, {0, 1, -1, 0, 20, 0x40}}}; // A20, T40
    WriteModule(s.Bytes());
    SetArguments(tempoEffects ? std::vector<std::string>{} : std::vector<std::string>{"x", "-t"});
    ASSERT_EQ(Start(), -1) << ScreenRow(0);
    Host().Wait(30);
    SoundPlayerPosition p = Position();
    EXPECT_EQ(p.Speed, 32);
    EXPECT_EQ(p.Tempo, 64);
    StopMusic();
  }
}

TEST_F(SoundSystemTest, NeverStopsByItself) {
  UseRecordingHost();
  SetArguments({"x", "-m8000", "-o8m"});
  ModFixture m;
  m.Orders = {0, 1};
  WriteModule(m.Bytes()); // two patterns of 7.68 s
  ASSERT_EQ(Start(), -1);
  Host().Wait(10 * 60 * 1000);
  // One round takes 2 * 7.68 = 15.36 s, and 600 s hold 39.06 of them.
  EXPECT_GE(Position().Loops, 39);
  StopMusic();
  WavFile wav = Recording();
  ASSERT_EQ(wav.Frames(), 8000u * 600);
  // Looks at the last second only, 8000 frames. The limit is low because the samples have 8 bits.
  EXPECT_GT(wav.Peak(wav.Frames() - 8000), 8) << "still sounding in the tenth minute";
}

TEST_F(SoundSystemTest, RateAndOutputModeShapeTheRecording) {
  struct Case {
    std::vector<std::string> Args;
    int Rate;
    int Channels;
    int Bits;
  } cases[] = {
      {{}, 44100, 2, 16},
      {{"x", "-m22050", "-om"}, 22050, 1, 16},
      {{"x", "-o8"}, 44100, 2, 8},
      {{"x", "-m11025", "-o8m"}, 11025, 1, 8},
      {{"x", "-o8m", "-os1"}, 44100, 2, 16},
      // Rates the player cannot mix at go to the nearest it can.
      {{"x", "-m0"}, 4000, 2, 16},
      {{"x", "-m3999"}, 4000, 2, 16},
      {{"x", "-m4000"}, 4000, 2, 16},
      {{"x", "-m49170"}, 49170, 2, 16},
      {{"x", "-m49171"}, 49170, 2, 16},
      {{"x", "-m65535"}, 49170, 2, 16},
  };
  // The rows show the options reaching the output itself: in "-o8m -os1" the later choice of each
  // pair wins, giving 16-bit stereo, and a rate outside 4000 to 49170 is moved to the nearer end
  // of that range.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Args));
    UseRecordingHost();
    WriteModule(ModFixture{}.Bytes());
    SetArguments(c.Args);
    ASSERT_EQ(Start(), -1) << ScreenRow(0);
    Host().Wait(1000);
    StopMusic();
    WavFile wav = Recording();
    EXPECT_EQ(wav.Rate, c.Rate);
    EXPECT_EQ(wav.Channels, c.Channels);
    EXPECT_EQ(wav.Bits, c.Bits);
    // The clock is virtual, so the length is exact: one second gives as many frames as the rate,
    // also where the rate was moved into range.
    EXPECT_EQ(wav.Frames(), static_cast<size_t>(c.Rate)) << "one second of music";
    EXPECT_GT(wav.Peak(), c.Bits == 16 ? 1000 : 8);
  }
}

TEST_F(SoundSystemTest, DevicesAndTheirDetection) {
  struct Case {
    std::vector<std::string> Args;
    bool OutputAbsent;
    std::string Error; // empty: plays
    // Counted from 1, as in the -s option, whereas the stored DeviceNumber counts from 0. Device 5
    // is the silent one: it makes no attempt to open the output, and it is what detection falls
    // back to when there is no output.
    int Device;
    // Tells the ways of choosing a device apart: with no option and no output, one failed attempt
    // must serve for all four card devices instead of being repeated for each.
    int OutputAttempts;
    bool Sounds;
  } cases[] = {
      {{}, false, "", 1, 1, true},
      {{}, true, "", 5, 1, false}, // detected once for all four card devices
      {{"x", "-s3"}, false, "", 3, 1, true},
      {{"x", "-s5"}, false, "", 5, 0, false},
      {{"x", "-s5"}, true, "", 5, 0, false},
      {{"x", "-s1"}, true, UnableToDetectDeviceValuesText, 1, 1, false},
      {{"x", "-s4"}, true, UnableToDetectDeviceValuesText, 4, 1, false},
      // With an override the device's own values stand and it is opened without detection.
      {{"x", "-s2", "-p220"}, false, "", 2, 1, true},
      {{"x", "-s2", "-i7"}, true, SoundErrorMessages[SoundDeviceHardwareFailure], 2, 1, false},
      {{"x", "-s1", "-d1"}, true, SoundErrorMessages[SoundDeviceHardwareFailure], 1, 1, false},
      {{"x", "-s5", "-i255"}, true, "", 5, 0, false}, // 255 is no override
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Args) + (c.OutputAbsent ? " without output" : ""));
    AudioCountingHost& host = UseRecordingHost(c.OutputAbsent);
    WriteModule(ModFixture{}.Bytes());
    SetArguments(c.Args);
    // Text mode from the start, so that row 0 can be read after a successful start too and shown
    // to be empty.
    SetTextMode();
    int code = Start();
    EXPECT_EQ(host.OutputAttempts, c.OutputAttempts);
    EXPECT_EQ(SoundChosenDevice(), c.Device);
    if (!c.Error.empty()) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(ScreenRow(0), "MIDAS Error: " + c.Error);
      EXPECT_FALSE(host.Open);
      // After a report there is no music to wait for or to stop, and no recording to measure.
      continue;
    }
    ASSERT_EQ(code, -1) << ScreenRow(0);
    EXPECT_EQ(ScreenRow(0), "") << "nothing printed";
    Host().Wait(500);
    StopMusic();
    WavFile wav = Recording();
    // Half a second at 44100 frames. The silent device must deliver the same number of frames, all
    // zero, so that the show's timing does not depend on the device.
    EXPECT_EQ(wav.Frames(), 22050u) << "the silent device keeps the same time";
    if (c.Sounds)
      EXPECT_GT(wav.Peak(), 1000);
    else
      EXPECT_EQ(wav.Peak(), 0);
    EXPECT_NE(TraceArgs("SoundInit").find(" Device=" + std::to_string(c.Device)),
              std::string::npos);
  }
}

TEST_F(SoundSystemTest, SettingsAppearInTheTrace) {
  UseRecordingHost();
  WriteModule(ModFixture{}.Bytes());
  // Values that show how each option is stored: -s1 becomes 0, hexadecimal 22a becomes 554, and
  // 300 keeps its low 8 bits, 300 - 256 = 44. The device field at the end of the line counts from
  // 1 again.
  SetArguments({"x", "-s1", "-p22a", "-i5", "-d300", "-m22050", "-o8m", "-e", "-t", "-u"});
  ASSERT_EQ(Start(), -1) << ScreenRow(0);
  EXPECT_EQ(TraceArgs("SoundInit"),
            "DeviceNumber=0 PortOverride=554 IrqOverride=5 DmaOverride=44 "
            "MixingRate=22050 OutputMode=5 NoExpandedMemory=1 TempoEffects=0 "
            "DoubleVoices=1 Device=1");
}

TEST_F(SoundSystemTest, DefaultsInTheTrace) {
  UseRecordingHost();
  WriteModule(ModFixture{}.Bytes());
  ASSERT_EQ(Start(), -1) << ScreenRow(0);
  // 65535 and 255 stand for "not forced" in the 16-bit and 8-bit fields. The device at the end is
  // 1 although none was asked for, as detection took the first that works.
  EXPECT_EQ(TraceArgs("SoundInit"),
            "DeviceNumber=65535 PortOverride=65535 IrqOverride=255 DmaOverride=255 "
            "MixingRate=44100 OutputMode=0 NoExpandedMemory=0 TempoEffects=1 "
            "DoubleVoices=0 Device=1");
}

TEST_F(SoundSystemTest, StopMusicUndoesEveryStepAndSilencesTheOutput) {
  AudioCountingHost& host = UseRecordingHost();
  WriteModule(ModFixture{}.Bytes());
  ASSERT_EQ(Start(), -1);
  EXPECT_TRUE(SoundMarks.PlaybackClock && SoundMarks.DeviceOpen && SoundMarks.PlayerStarted &&
              SoundMarks.ChannelsOpen && SoundMarks.PlaybackStarted && SoundMarks.PlaybackTick);
  EXPECT_FALSE(SoundMarks.ExpandedMemory) << "there is no expanded memory to set up";
  Host().Wait(250);
  StopMusic();
  // Each mark has to be cleared as its step is undone; one left set would make the next stop undo
  // a step that is no longer in force.
  EXPECT_FALSE(SoundMarks.PlaybackClock || SoundMarks.DeviceOpen || SoundMarks.PlayerStarted ||
               SoundMarks.ChannelsOpen || SoundMarks.PlaybackStarted || SoundMarks.PlaybackTick);
  // Exactly one close, so the output is neither left open nor closed twice.
  EXPECT_EQ(host.Closes, 1);
  EXPECT_FALSE(host.Open);
  // Time goes on for another second after the stop. The recording must still hold only the first
  // 250 ms, 44100 / 4 = 11025 frames.
  Host().Wait(1000);
  EXPECT_EQ(Recording().Frames(), 44100u / 4) << "nothing more after the stop";
  std::vector<std::string> ops;
  // Keeps only the sound operations and compares the whole list, so the order counts and an
  // operation traced twice fails as well: the module stops before the sound system closes.
  for (const TraceLine& t : Trace())
    if (t.Op.rfind("Sound", 0) == 0) ops.push_back(t.Op);
  EXPECT_EQ(ops, (std::vector<std::string>{"SoundInit", "SoundPlayModule", "SoundStopModule",
                                           "SoundClose"}));
}

} // namespace
