// The plasma, the message script and the closing note in the whole show, through intro-capture:
// the times come from a traced run (so the opening may take whatever it takes), the pictures
// from state dumps taken at those times.
#include "display/video.h"
#include "scene_model.h"
#include "scenes/closing_note.h"
#include "scenes/message_script.h"
#include "scenes/wave_tables.h"
#include "support/show_support.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Long after the show: the key that finally ends the closing note.
constexpr uint64_t LateKeyMs = 300000;

struct Timeline {
  std::vector<TraceLine> Trace;
  uint64_t PlasmaStart = 0;      // the first plasma frame
  std::vector<TraceLine> Frames; // PlasmaFrame lines
  std::vector<TraceLine> Script; // texts, sweep and long waits, from the plasma's end on
  uint64_t NoteStart = 0;        // the closing note's SetGraphicsMode
  uint64_t BlinkStart = 0;       // its first blink cycle
  uint64_t TextModeAt = 0;       // the driver's SetTextMode after the note

  explicit Timeline(std::vector<TraceLine> trace) : Trace(std::move(trace)) {
    bool plasma = false;
    for (const TraceLine& line : Trace) {
      if (line.Op == "PlasmaFrame") {
        if (!plasma) PlasmaStart = line.Ms;
        plasma = true;
        Frames.push_back(line);
      } else if (plasma && line.Op == "SetGraphicsMode") {
        NoteStart = line.Ms;
      } else if (plasma && line.Op == "SetTextMode") {
        TextModeAt = line.Ms;
        break;
      } else if (plasma && NoteStart == 0 &&
                 (line.Op == "DrawTextAdd" || line.Op == "DrawTextSub" ||
                  line.Op == "SweepToBlack" ||
                  (line.Op == "WaitMs" && line.Args != "20" && line.Args != "10"))) {
        Script.push_back(line);
      }
    }
    BlinkStart = NoteStart + (ClosingNoteText.size() + ClosingSignature.size()) * 20;
  }

  // Time of the n-th (from 0) script event that reads `op args`.
  uint64_t At(const std::string& event, int nth = 0) const {
    for (const TraceLine& line : Script)
      if (line.Op + " " + line.Args == event || (line.Op == event && line.Args.empty()))
        if (nth-- == 0) return line.Ms;
    ADD_FAILURE() << "no " << event;
    return 0;
  }
};

FrameBytes FrameOf(const VgaDump& dump) {
  return FrameBytes(dump.Bytes.begin() + 1, dump.Bytes.begin() + 1 + FrameBufferSize);
}

bool SameVisible(const FrameBytes& a, const FrameBytes& b) {
  return std::equal(a.begin(), a.begin() + 64000, b.begin());
}

void ApplyScriptText(FrameBytes& frame, int n, bool erase = false) {
  const ScriptText& t = ScriptTexts[n - 1];
  bool add = (t.Mode == TextDraw::Add) != erase;
  ModelText(frame, t.X, t.Y, t.Text, add ? ModelInk::Add : ModelInk::Sub);
}

class GraphicsShowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    BuildWaveTables();
    Work = std::make_unique<TempDir>();
    Work->CopyData();
    Shown = std::make_unique<Timeline>(Run({"--key", std::to_string(LateKeyMs)}));
  }
  static void TearDownTestSuite() {
    Shown.reset();
    Work.reset();
  }

  // Runs the show with `options`, checks it ends normally, and returns its trace.
  static std::vector<TraceLine>
  Run(std::vector<std::string> options,
      const std::map<std::string, std::optional<std::string>>& env = {}) {
    std::string trace = *Work / ("trace" + std::to_string(++Runs) + ".txt");
    options.insert(options.end(), {"--out", *Work / "out", "--trace", trace});
    ProcessResult result = RunCapture(Work->Path(), options, env);
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    return ReadTrace(trace);
  }

  // Runs the show once more with dumps at `times` (the late key as before) and loads them.
  static std::vector<VgaDump> DumpsAt(const std::vector<uint64_t>& times,
                                      std::vector<std::string> options = {}) {
    std::string list;
    for (uint64_t t : times) list += (list.empty() ? "" : ",") + std::to_string(t);
    std::filesystem::remove_all(*Work / "out");
    options.insert(options.end(), {"--key", std::to_string(LateKeyMs), "--dump-at", list});
    Run(options);
    std::vector<VgaDump> dumps;
    for (uint64_t t : times) {
      dumps.push_back(VgaDump::Load(*Work / ("out/" + std::to_string(t) + ".vga")));
      EXPECT_EQ(dumps.back().Bytes.size(), StateDump::Size) << "dump at " << t;
    }
    return dumps;
  }

  static inline std::unique_ptr<TempDir> Work;
  static inline std::unique_ptr<Timeline> Shown;
  static inline int Runs = 0;
};

TEST_F(GraphicsShowTest, ScriptRunsItsSixteenStepsInOrderWithTwentyMsPerCharacter) {
  // The expected events: every draw and erase, the sweep and the six long waits.
  std::vector<std::string> expected;
  auto texts = [&](int first, int last, bool erase) {
    for (int n = first; n <= last; ++n) {
      const ScriptText& t = ScriptTexts[n - 1];
      bool add = (t.Mode == TextDraw::Add) != erase;
      expected.push_back(std::string(add ? "DrawTextAdd " : "DrawTextSub ") + std::to_string(t.X) +
                         " " + std::to_string(t.Y) + " " + std::to_string(t.Text.size()));
    }
  };
  texts(1, 5, false);
  expected.push_back("WaitMs 2000");
  texts(1, 5, true);
  expected.push_back("SweepToBlack ");
  expected.push_back("WaitMs 1000");
  texts(6, 9, false);
  expected.push_back("WaitMs 500");
  texts(10, 14, false);
  texts(6, 9, true);
  expected.push_back("WaitMs 500");
  texts(15, 19, false);
  expected.push_back("WaitMs 5000");
  texts(10, 14, true);
  texts(15, 19, true);
  texts(20, 29, false);
  expected.push_back("WaitMs 5000");
  texts(20, 29, true);
  std::vector<std::string> got;
  for (const TraceLine& line : Shown->Script) got.push_back(line.Op + " " + line.Args);
  EXPECT_EQ(got, expected);

  // Between one text's start and the next event, one 20 ms wait per character; the sweep has
  // 161 waits of 10 ms.
  const std::vector<TraceLine>& trace = Shown->Trace;
  size_t i = 0;
  while (trace[i].Ms < Shown->Script.front().Ms || trace[i].Op != "DrawTextSub") ++i;
  for (const TraceLine& event : Shown->Script) {
    while (trace[i].Ms != event.Ms || trace[i].Op != event.Op || trace[i].Args != event.Args) ++i;
    size_t waits = 0;
    std::string kind = event.Op == "SweepToBlack" ? "10" : "20";
    for (++i; trace[i].Op == "WaitMs" && trace[i].Args == kind; ++i) ++waits;
    if (event.Op == "SweepToBlack") {
      EXPECT_EQ(waits, 161u);
    } else if (event.Op != "WaitMs") {
      EXPECT_EQ(std::to_string(waits), event.Args.substr(event.Args.rfind(' ') + 1)) << event.Args;
    }
  }
  // The script's fixed waits add up to 53,610 ms, from the plasma's end to the closing note.
  EXPECT_EQ(Shown->NoteStart - Shown->Script.front().Ms, 53610u);
}

TEST_F(GraphicsShowTest, PlasmaIsPacedTo70HzByDefaultAndFreeOnRequest) {
  ASSERT_EQ(Shown->Frames.size(), 284u);
  for (uint64_t k = 0; k < Shown->Frames.size(); ++k) {
    EXPECT_EQ(Shown->Frames[k].Args, std::to_string(229 + k));
    EXPECT_EQ(Shown->Frames[k].Ms, Shown->PlasmaStart + k * 1000 / 70) << k;
  }
  EXPECT_EQ(Shown->Script.front().Ms, Shown->PlasmaStart + 4057);

  // Unpaced, through the option or the environment: no virtual time passes in the plasma, and
  // its last frame is the same picture.
  const uint64_t pacedFirstText = Shown->Script.front().Ms;
  const VgaDump paced = DumpsAt({pacedFirstText + 1})[0];
  for (auto [how, options, env] :
       {std::tuple{"--plasma free", std::vector<std::string>{"--plasma", "free"},
                   std::map<std::string, std::optional<std::string>>{}},
        std::tuple{"INTRO_PLASMA=free", std::vector<std::string>{},
                   std::map<std::string, std::optional<std::string>>{{"INTRO_PLASMA", "free"}}}}) {
    SCOPED_TRACE(how);
    options.insert(options.end(), {"--key", std::to_string(LateKeyMs)});
    Timeline free(Run(options, env));
    ASSERT_EQ(free.Frames.size(), 284u);
    EXPECT_EQ(free.Frames.back().Ms, free.PlasmaStart);
    EXPECT_EQ(free.Script.front().Ms, free.PlasmaStart);
    EXPECT_EQ(free.NoteStart, Shown->NoteStart - 4057);
  }
  Timeline free(Run({"--plasma", "free", "--key", std::to_string(LateKeyMs)}));
  // Text 1 starts with a space: inside its first wait the picture is still the last frame.
  ASSERT_EQ(ScriptTexts[0].Text[0], ' ');
  const VgaDump unpaced = DumpsAt({free.Script.front().Ms + 1}, {"--plasma", "free"})[0];
  EXPECT_EQ(FrameOf(paced), FrameOf(unpaced));
  EXPECT_TRUE(SameVisible(FrameOf(paced), ModelPlasmaFrame(512)));
}

TEST_F(GraphicsShowTest, CreditsOverThePlasmaThenThePlasmaAgainThenTheSweep) {
  const uint64_t first = Shown->Script.front().Ms, hold = Shown->At("WaitMs 2000"),
                 sweep = Shown->At("SweepToBlack"), swept = Shown->At("WaitMs 1000");
  std::vector<VgaDump> d = DumpsAt({first + 1, hold + 1, sweep + 1, sweep + 11, swept + 1});
  const FrameBytes plasma = FrameOf(d[0]);
  EXPECT_TRUE(SameVisible(plasma, ModelPlasmaFrame(512)));

  // The credits held: texts 1..5 over the last frame.
  FrameBytes credits = plasma;
  for (int n = 1; n <= 5; ++n) ApplyScriptText(credits, n);
  EXPECT_EQ(FrameOf(d[1]), credits);
  EXPECT_NE(credits, plasma);

  // Erased: the plasma's last frame again, byte for byte.
  EXPECT_EQ(FrameOf(d[2]), plasma);

  // After the sweep's first step: column 160 and, one row down, column 0 hold the new colours,
  // and the first byte after the picture too; column 0 of row 0 is still the plasma.
  const VgaDump& step0 = d[3];
  EXPECT_EQ(step0.Pixel(0, 1), 128);
  EXPECT_EQ(step0.Pixel(0, 199), 128);
  EXPECT_EQ(step0.Frame(64000), 128);
  EXPECT_EQ(step0.Pixel(0, 0), plasma[0]);
  EXPECT_EQ(step0.Pixel(160, 0), 255);
  EXPECT_EQ(step0.Pixel(159, 0), plasma[159]);
  EXPECT_EQ(d[2].Pixel(0, 1), plasma[320]);

  // After it: 255 in columns 0..159, 128 in 160..319 and at offset 64,000.
  const VgaDump& black = d[4];
  EXPECT_EQ(FrameOf(black), ModelSwept(plasma));
  EXPECT_EQ(black.Pixel(0, 1), 255);
  EXPECT_EQ(black.Pixel(160, 7), 128);
  EXPECT_EQ(black.Frame(64000), 128);
  for (int entry : {128, 255})
    for (int component = 0; component < 3; ++component)
      EXPECT_EQ(black.Palette(entry, component), 0);
}

TEST_F(GraphicsShowTest, InvitationNewsAndGreetingsOverTheBlackBackground) {
  struct Hold {
    const char* Name;
    uint64_t Ms;
    std::vector<int> Texts;
  };
  const Hold holds[] = {
      {"English invitation", Shown->At("WaitMs 500", 0) + 1, {6, 7, 8, 9}},
      // Inside the last character's wait of text 14, just before text 6 is erased.
      {"both invitations", Shown->At("DrawTextSub 40 10 24"), {6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"Finnish invitation", Shown->At("WaitMs 500", 1) + 1, {10, 11, 12, 13, 14}},
      {"news", Shown->At("WaitMs 5000", 0) + 1, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {"greetings", Shown->At("WaitMs 5000", 1) + 1, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
      {"after the script", Shown->NoteStart, {}},
  };
  std::vector<uint64_t> times{Shown->At("WaitMs 1000") + 1};
  for (const Hold& h : holds) times.push_back(h.Ms);
  std::vector<VgaDump> d = DumpsAt(times);
  const FrameBytes black = FrameOf(d[0]);
  for (size_t i = 0; i < std::size(holds); ++i) {
    SCOPED_TRACE(holds[i].Name);
    FrameBytes expected = black;
    for (int n : holds[i].Texts) ApplyScriptText(expected, n);
    EXPECT_EQ(FrameOf(d[i + 1]), expected);
  }

  // The colours either side of column 160: text 6 (added) and text 10 (subtracted).
  struct Side {
    const VgaDump* Dump;
    int Text;
    uint8_t Left, Right;
  };
  for (const Side& s : {Side{&d[1], 6, 64, 193}, Side{&d[3], 10, 190, 63}}) {
    const ScriptText& t = ScriptTexts[s.Text - 1];
    std::map<uint8_t, int> left, right;
    for (int y = t.Y; y < t.Y + 8; ++y)
      for (int x = 0; x < 320; ++x) {
        uint8_t v = s.Dump->Pixel(x, y);
        if (v != (x < 160 ? 255 : 128)) ++(x < 160 ? left : right)[v];
      }
    EXPECT_EQ(left.size(), 1u) << "text " << s.Text;
    EXPECT_EQ(right.size(), 1u) << "text " << s.Text;
    EXPECT_GT(left[s.Left], 0) << "text " << s.Text;
    EXPECT_GT(right[s.Right], 0) << "text " << s.Text;
  }
  // Both palette sides of the texts: yellow-green (63, 64) and red-magenta (190, 193).
  EXPECT_EQ(d[1].Palette(64, 1), 63);
  EXPECT_EQ(d[1].Palette(63, 0), 31);
  EXPECT_EQ(d[1].Palette(193, 0), 62);
  EXPECT_EQ(d[1].Palette(190, 2), 31);
}

TEST_F(GraphicsShowTest, ClosingNoteBlinksThroughEntry15) {
  FrameBytes note(FrameBufferSize, 0);
  ModelText(note, 0, 100, ClosingNoteText, ModelInk::Solid, 15);
  ModelText(note, 0, 110, ClosingSignature, ModelInk::Solid, 3);
  std::vector<uint64_t> times;
  for (uint64_t cycle = 0; cycle < 3; ++cycle)
    for (uint64_t into : {1, 50, 100, 101, 150, 200})
      times.push_back(Shown->BlinkStart + 200 * cycle + into);
  std::vector<VgaDump> d = DumpsAt(times);
  for (size_t i = 0; i < times.size(); ++i) {
    uint64_t into = (times[i] - Shown->BlinkStart - 1) % 200; // ms already waited in the cycle
    bool white = into < 100;
    SCOPED_TRACE("at " + std::to_string(times[i] - Shown->BlinkStart) + " ms of blinking");
    EXPECT_TRUE(d[i].Graphics());
    EXPECT_EQ(FrameOf(d[i]), note);
    for (int component = 0; component < 3; ++component) {
      EXPECT_EQ(d[i].Palette(15, component), white ? 63 : 0);
      EXPECT_EQ(d[i].Palette(3, component), component == 0 ? 0 : 42);
      EXPECT_EQ(d[i].Palette(0, component), 0);
    }
  }
}

TEST_F(GraphicsShowTest, KeyAtZeroEndsThePlasmaAfterOneFrameAndTheNoteAfterOneCycle) {
  Timeline keyed(Run({"--key", "0"}));
  ASSERT_EQ(keyed.Frames.size(), 1u);
  EXPECT_EQ(keyed.Frames[0].Args, "229");
  EXPECT_EQ(keyed.Script.front().Ms, keyed.PlasmaStart + 1000 / 70);
  // The note: one cycle, and the show goes on to the end screen.
  EXPECT_EQ(keyed.TextModeAt, keyed.BlinkStart + 200);
  std::vector<std::string> note;
  for (const TraceLine& line : keyed.Trace)
    if (line.Ms >= keyed.NoteStart && line.Ms <= keyed.TextModeAt &&
        (line.Op == "KeyWaiting" || (line.Op == "SetDacEntry" && line.Args.rfind("15 ", 0) == 0)))
      note.push_back(line.Op + " " + line.Args);
  EXPECT_EQ(note, (std::vector<std::string>{"SetDacEntry 15 0 0 0", "SetDacEntry 15 63 63 63",
                                            "KeyWaiting 1"}));
  // No key test in the script between the two scenes.
  for (const TraceLine& line : keyed.Trace) {
    if (line.Op == "KeyWaiting") {
      EXPECT_TRUE(line.Ms <= keyed.Script.front().Ms || line.Ms >= keyed.NoteStart) << line.Ms;
    }
  }

  // A key pressed during a blink cycle ends the note at the end of that cycle.
  Timeline late(Run({"--key", std::to_string(Shown->BlinkStart + 1030)}));
  EXPECT_EQ(late.Frames.size(), 284u);
  EXPECT_EQ(late.TextModeAt, Shown->BlinkStart + 1200);
}

} // namespace
