// The music in the whole show, run as intro-capture processes: what the trace and the recording
// say of a normal run, and the one-line report and exit code 0 of every named failure.
#include "support/music_fixtures.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Environment = std::map<std::string, std::optional<std::string>>;

// What one finished run leaves behind: the process result, the trace, the state dump taken at exit
// and the recording.
struct ShowRun {
  ProcessResult Process;
  std::vector<TraceLine> Trace;
  VgaDump Exit;
  WavFile Wav;

  // Gives the first line with this op, or nullptr. The pointer leads into Trace, so it is valid
  // only while this run lives, and two such pointers can be compared to tell which event came
  // first.
  const TraceLine* Find(const std::string& op) const {
    for (const TraceLine& t : Trace)
      if (t.Op == op) return &t;
    return nullptr;
  }
  std::string Row(int row) const {
    std::string text;
    for (int column = 0; column < 80; ++column)
      text += static_cast<char>(Exit.Character(column, row));
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

// The show with the committed data files, `module` as music.dat (nullopt: none), a key pressed
// at once so that the plasma and the closing note end early.
ShowRun RunShow(const TempDir& dir, const std::optional<std::vector<uint8_t>>& module,
                const std::vector<std::string>& args = {}, const Environment& env = {}) {
  dir.CopyData();
  // Removed after the copy, so that a run without a module cannot pick up one that is already in
  // the directory.
  std::remove((dir / "music.dat").c_str());
  if (module) WriteBytes(dir / "music.dat", *module);
  // Options before the "--" are for intro-capture; what follows goes to the show as its own
  // arguments.
  std::vector<std::string> options{"--key",       "0",     "--out",     dir / "out", "--trace",
                                   dir / "trace", "--wav", dir / "wav", "--"};
  options.push_back("first"); // the first argument, never read
  options.insert(options.end(), args.begin(), args.end());
  // MIDAS has an entry even when the caller gives none; the loop then lets the caller's value
  // replace it.
  Environment full{{"MIDAS", std::nullopt}};
  for (const auto& [k, v] : env) full[k] = v;
  ShowRun run;
  run.Process = RunCapture(dir.Path(), options, full);
  // The trace, dump and recording can be read only now that the process has ended.
  run.Trace = ReadTrace(dir / "trace");
  run.Exit = VgaDump::Load(dir / "out/exit.vga");
  run.Wav = WavFile::Load(dir / "wav");
  return run;
}

TEST(MusicShowProcess, NormalRunPlaysFromStartMusicToStopMusic) {
  TempDir dir;
  ShowRun run = RunShow(dir, ModFixture{}.Bytes());
  EXPECT_EQ(run.Process.ExitCode, 0) << run.Process.Stderr;
  EXPECT_EQ(run.Process.Stdout, "");
  const TraceLine* init = run.Find("SoundInit");
  const TraceLine* play = run.Find("SoundPlayModule");
  const TraceLine* stop = run.Find("SoundStopModule");
  const TraceLine* close = run.Find("SoundClose");
  // Stops here if an event is missing, since the checks below dereference all four pointers.
  ASSERT_TRUE(init && play && stop && close);
  EXPECT_EQ(init->Args, "DeviceNumber=65535 PortOverride=65535 IrqOverride=255 DmaOverride=255 "
                        "MixingRate=44100 OutputMode=0 NoExpandedMemory=0 TempoEffects=1 "
                        "DoubleVoices=0 Device=1");
  EXPECT_EQ(play->Args, "Format=MOD Channels=4");
  // All four point into the same vector, so a lower address means an earlier event.
  EXPECT_LT(init, play);
  EXPECT_LT(play, stop);
  EXPECT_LT(stop, close);
  // The music stops after the switch to text mode and before the end screen.
  auto textMode = std::find_if(run.Trace.rbegin(), run.Trace.rend(),
                               [](const TraceLine& t) { return t.Op == "SetTextMode"; });
  ASSERT_NE(textMode, run.Trace.rend());
  EXPECT_LT(&*textMode, stop);
  // The recording: the rate times the virtual time from the start of the music to its stop.
  ASSERT_GT(close->Ms, init->Ms + 1000);
  EXPECT_EQ(run.Wav.Rate, 44100);
  // Multiplying before dividing keeps the part seconds: 1,500 ms gives 66,150 frames, where
  // dividing first would give 44,100.
  EXPECT_EQ(run.Wav.Frames(), 44100 * (close->Ms - init->Ms) / 1000);
  EXPECT_GT(run.Wav.Peak(), 1000);
  EXPECT_GT(run.Wav.Peak(run.Wav.Frames() - 44100), 1000) << "still playing at the end";
}

TEST(MusicShowProcess, SilentDeviceKeepsTheTimeOfTheShow) {
  TempDir withSound, without;
  ShowRun sound = RunShow(withSound, ModFixture{}.Bytes(), {"-m22050"});
  // Both runs mix at 22,050 so that their frame counts can be compared. One gets the rate as an
  // argument and the other through MIDAS, which covers both routes.
  ShowRun silent = RunShow(without, ModFixture{}.Bytes(), {}, {{"MIDAS", "-s5 -m22050"}});
  ASSERT_EQ(silent.Process.ExitCode, 0);
  ASSERT_TRUE(silent.Find("SoundInit"));
  // Device 5 is reported as DeviceNumber 4, one lower. The space after the 4 keeps a longer number
  // such as 40 from matching.
  EXPECT_NE(silent.Find("SoundInit")->Args.find("DeviceNumber=4 "), std::string::npos);
  EXPECT_NE(silent.Find("SoundInit")->Args.find(" Device=5"), std::string::npos);
  EXPECT_EQ(silent.Find("EndProgram")->Ms, sound.Find("EndProgram")->Ms);
  EXPECT_EQ(silent.Wav.Frames(), sound.Wav.Frames());
  EXPECT_EQ(silent.Wav.Peak(), 0);
  EXPECT_GT(sound.Wav.Peak(), 1000);
}

TEST(MusicShowProcess, EveryFailureEndsWithOneReportLineAndExitCodeZero) {
  std::vector<uint8_t> short1083 = ModFixture{}.Bytes();
  // One byte short of the 1,084-byte header of a 31-sample MOD file, so the cut falls inside the
  // four-byte format tag at its end.
  short1083.resize(1083);
  ModFixture unknown;
  unknown.Tag = "ABCD";
  ModFixture noDigit;
  // Unlike ABCD, this tag has the known CHN ending but no digit where the channel count belongs,
  // so it must give a different message.
  noDigit.Tag = "xCHN";
  // One way to fail: the module file, the show's arguments and the environment go in, and Message
  // is the text expected after "MIDAS Error: ".
  struct Case {
    std::string Name;
    std::optional<std::vector<uint8_t>> Module;
    std::vector<std::string> Args;
    Environment Env;
    std::string Message;
  } cases[] = {
      {"missing music.dat", std::nullopt, {}, {}, "File does not exist"},
      {"1,083 bytes", short1083, {}, {}, "Unexpected end of file"},
      {"unknown format", unknown.Bytes(), {}, {}, "Unknown module format"},
      {"no channel count", noDigit.Bytes(), {}, {}, "Invalid module file"},
      {"-s0", ModFixture{}.Bytes(), {"-s0"}, {}, "Illegal Sound Device"},
      {"s5", ModFixture{}.Bytes(), {"s5"}, {}, "Invalid command line option"},
      {"-ox", ModFixture{}.Bytes(), {"-ox"}, {}, "Invalid output mode character"},
      {"MIDAS=- s5", ModFixture{}.Bytes(), {}, {{"MIDAS", "- s5"}}, "Unknown option character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    ShowRun run = RunShow(dir, c.Module, c.Args, c.Env);
    EXPECT_EQ(run.Process.ExitCode, 0) << run.Process.Stderr;
    EXPECT_EQ(run.Process.Stdout, "");
    // The screen and cursor checks read from this dump, so it must be complete first.
    ASSERT_EQ(run.Exit.Bytes.size(), StateDump::Size);
    EXPECT_FALSE(run.Exit.Graphics());
    EXPECT_EQ(run.Row(0), "MIDAS Error: " + c.Message);
    for (int row = 1; row < 25; ++row) EXPECT_EQ(run.Row(row), "") << "row " << row;
    EXPECT_EQ(run.Exit.CursorColumn(), 0);
    // The cursor at the start of row 1 shows that the report ended its line.
    EXPECT_EQ(run.Exit.CursorRow(), 1);
    // Nothing of the show after the report: the sound system closed, then the end.
    auto report = std::find_if(run.Trace.begin(), run.Trace.end(),
                               [](const TraceLine& t) { return t.Op == "ConsoleWrite"; });
    // Without a report the loop below would start past the end of the trace.
    ASSERT_NE(report, run.Trace.end());
    std::vector<std::string> after;
    for (auto t = report + 1; t != run.Trace.end(); ++t) after.push_back(t->Op + " " + t->Args);
    // An op without arguments keeps the joining space, hence "SoundClose ". As the search took the
    // first ConsoleWrite, this exact list also proves that there was no second one.
    EXPECT_EQ(after, (std::vector<std::string>{"SoundClose ", "EndProgram 0"}));
  }
}

} // namespace
