/*
 * Checks the script's text table as plain data, then runs the sweep and the whole message scene
 * in-process against a virtual clock. The table tests number the texts from 1, so text n is
 * ScriptTexts[n - 1]. Twenty-two texts must match byte for byte, while the seven greeting lists
 * are held only to their layout and number of names. The scene tests share a fixture that prepares
 * the graphics mode, font and wave tables, and they compare the frame buffer with the picture
 * models and the clock with the sum of the scene's waits.
 */
#include "scenes/message_script.h"

#include "display/video.h"
#include "scene_model.h"
#include "scenes/plasma.h"
#include "scenes/wave_tables.h"
#include "support/show_support.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;

namespace {

// Splits `text` at every `separator`.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  // The parts are views into the caller's characters, so those must outlive the result. A text
  // without the separator gives one part, and a trailing separator gives an empty last part. The
  // separator must not be empty: find would return 0 each time and the loop would never end.
  std::vector<std::string_view> parts;
  while (true) {
    size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

// A greeted name: not empty, no spaces at its ends, no list separator inside.
void ExpectNames(const std::vector<std::string_view>& names, size_t count) {
  // A failed ASSERT leaves only this helper, so the calling test carries on with its next list.
  ASSERT_EQ(names.size(), count);
  for (std::string_view name : names) {
    // front() and back() below are undefined on an empty view.
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name.front(), ' ') << name;
    EXPECT_NE(name.back(), ' ') << name;
    EXPECT_EQ(name.find(','), std::string_view::npos) << name;
  }
}

TEST(MessageScriptTable, PositionsModesLengthsAndColumns) {
  struct Row {
    int16_t X, Y;
    TextDraw Mode;
    size_t Length;
    int FirstColumn, LastColumn;
  };
  constexpr TextDraw A = TextDraw::Add, S = TextDraw::Sub;
  // Text 1 shows how the columns follow from the rest: the first character starts 8 pixels right
  // of X, at 20 + 8 = 28, and 24 characters of 8 pixels end at 20 + 8 * 24 + 7 = 219.
  const Row rows[ScriptTextCount] = {
      {20, 70, S, 24, 28, 219},  {20, 90, A, 27, 28, 243},  {20, 100, A, 25, 28, 227},
      {20, 110, A, 24, 28, 219}, {20, 120, A, 27, 28, 243}, {40, 10, A, 24, 48, 239},
      {40, 20, A, 27, 48, 263},  {52, 30, A, 25, 60, 259},  {52, 40, A, 22, 60, 235},
      {0, 60, S, 38, 8, 311},    {0, 70, S, 38, 8, 311},    {0, 80, S, 38, 8, 311},
      {0, 90, S, 38, 8, 311},    {0, 100, S, 33, 8, 271},   {0, 120, A, 37, 8, 303},
      {0, 130, A, 38, 8, 311},   {0, 140, A, 29, 8, 239},   {0, 150, A, 38, 8, 311},
      {0, 160, A, 34, 8, 279},   {0, 0, S, 38, 8, 311},     {0, 40, A, 38, 8, 311},
      {0, 50, A, 37, 8, 303},    {0, 60, A, 38, 8, 311},    {0, 80, S, 33, 8, 271},
      {0, 100, A, 38, 8, 311},   {0, 110, A, 38, 8, 311},   {0, 120, A, 38, 8, 311},
      {0, 140, S, 33, 8, 271},   {0, 160, A, 33, 8, 271},
  };
  for (int n = 1; n <= ScriptTextCount; ++n) {
    SCOPED_TRACE("text " + std::to_string(n));
    const ScriptText& text = ScriptTexts[n - 1];
    const Row& row = rows[n - 1];
    EXPECT_EQ(text.X, row.X);
    EXPECT_EQ(text.Y, row.Y);
    EXPECT_EQ(text.Mode, row.Mode);
    EXPECT_EQ(text.Text.size(), row.Length);
    EXPECT_EQ(text.X + 8, row.FirstColumn);
    EXPECT_EQ(text.X + 8 * static_cast<int>(text.Text.size()) + 7, row.LastColumn);
    // Everything inside the picture: at most column 311, at most row 167.
    EXPECT_LE(row.LastColumn, 319);
    EXPECT_LE(text.Y + 7, 199);
  }
}

TEST(MessageScriptTable, FixedTextsHaveTheirExactBytes) {
  // A hex escape takes in every hex digit that follows it, so \x8E may stand directly before L or
  // a space but not before a letter from A to F.
  const std::pair<int, std::string_view> fixed[] = {
      {1, "      FIRST THE CREDITS:"sv},
      {2, "    VIPPUS - CODING, DESIGN"sv},
      {3, "      SAMPOLIINI - MUSIKS"sv},
      {4, "        NUPPE - GRAPHICS"sv},
      {5, "      PIRRE - MORAL SUPPORT"sv},
      {6, "WE, IN THE TUNDRAPIXIEZ!"sv},
      {7, "WOULD LIKE TO INFORMATE YOU"sv},
      {8, " ABOUT THE YEAR'S BIGGEST"sv},
      {9, "     PARTY IN FINLAND!"sv},
      {10, "QX! KUTSUU SUOMEN KAiKKi \"JOKEGRUUPIT\""sv},
      {11, "ASSYILL\x8E JONKiNLAiSEEN MiiTiNKiiN....."sv},
      {12, "ELi HALUKKAAT OSALLISTUJAT:iLMOiTELKAA"sv},
      {13, "QX! MEMBEREILLE JOS OLETTE TULOSSA,OK?"sv},
      {14, "     INFOA LiS\x8E\x8E VAPUN J\x8ELKEEN(?)"sv},
      {15, "  AS YOU CAN HEAR, THERE HAS HAPPENED"sv},
      {16, " CHANGES iN OUR \"SMALL GROUP\"... 3 NEW"sv},
      {17, "           QUALITY MUSiCiANS!"sv},
      {18, "SO,BEWARE: MUSiC DISK #2 WiLL COME OUT"sv},
      {19, "    AS SOON AS WE GET 100 MODULES!"sv},
      {20, "GREETINGS WE WOULD LIKE 2 THESE GROUPS"sv},
      {24, "      ALSO GREETS FROM VIPPUS TO:"sv},
      {28, "    PIRRE GREETS THESE LAMEASSES:"sv},
  };
  for (auto [n, bytes] : fixed) EXPECT_EQ(ScriptTexts[n - 1].Text, bytes) << "text " << n;
  // The Finnish A with diaeresis is code 142 of code page 437.
  EXPECT_EQ(ScriptTexts[10].Text[7], '\x8E');
}

TEST(MessageScriptTable, GreetingListsFollowTheirLayouts) {
  auto text = [](int n) { return ScriptTexts[n - 1].Text; };
  // 21, 23, 26: names separated by a comma and a space.
  ExpectNames(Split(text(21), ", "), 6);
  ExpectNames(Split(text(23), ", "), 4);
  ExpectNames(Split(text(26), ", "), 5);
  // 22: three spaces, then three names each followed by a comma, a space after the first two.
  {
    std::string_view t = text(22);
    ASSERT_EQ(t.substr(0, 3), "   ");
    ASSERT_EQ(t.back(), ',');
    // Dropping the three spaces and the final comma leaves size - 4 characters: of the 37 here,
    // indices 3 to 35.
    ExpectNames(Split(t.substr(3, t.size() - 4), ", "), 3);
  }
  // 25: a space, four names separated by bare commas, a space.
  {
    std::string_view t = text(25);
    ASSERT_EQ(t.front(), ' ');
    ASSERT_EQ(t.back(), ' ');
    // Splitting at the bare comma also proves that no space follows it, since ExpectNames would
    // find that space at the front of the next name.
    std::vector<std::string_view> names = Split(t.substr(1, t.size() - 2), ",");
    ExpectNames(names, 4);
  }
  // 27: two names each followed by a comma and a space, then "+ THE FORGOTTEN".
  {
    std::string_view t = text(27);
    constexpr std::string_view tail = "+ THE FORGOTTEN";
    // Checked first because the sizes are unsigned and the subtraction below would wrap. Here 38 -
    // 15 leaves a head of 23 characters, the last two being the comma and space.
    ASSERT_GT(t.size(), tail.size());
    ASSERT_EQ(t.substr(t.size() - tail.size()), tail);
    std::string_view head = t.substr(0, t.size() - tail.size());
    ASSERT_EQ(head.substr(head.size() - 2), ", ");
    ExpectNames(Split(head.substr(0, head.size() - 2), ", "), 2);
  }
  // 29: four spaces, then two names joined by the word "OCH".
  {
    std::string_view t = text(29);
    ASSERT_EQ(t.substr(0, 4), "    ");
    // The spaces belong to the separator, so these letters inside a name do not split it. A fifth
    // leading space would fail as the front of the first name.
    std::vector<std::string_view> names = Split(t.substr(4), " OCH ");
    ExpectNames(names, 2);
  }
}

TEST(MessageScriptTable, TextsOnScreenTogetherNeverShareARow) {
  // The sets of texts that are on the screen at the same time in the script.
  const std::vector<std::vector<int>> together = {{1, 2, 3, 4, 5},
                                                  {6, 7, 8, 9, 10, 11, 12, 13, 14},
                                                  {10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
                                                  {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}};
  // insert reports false for a pixel row already taken. Texts at Y 10 and 20 use rows 10..17 and
  // 20..27; X is ignored, so two texts side by side would fail too.
  for (const auto& group : together) {
    std::set<int> rows;
    for (int n : group)
      for (int r = 0; r < 8; ++r)
        EXPECT_TRUE(rows.insert(ScriptTexts[n - 1].Y + r).second) << "text " << n;
  }
}

class MessageSceneTest : public ShowTest {
protected:
  void SetUp() override {
    ShowTest::SetUp();
    // These tests call the scene code directly, so its mode and tables are prepared here, after
    // the base fixture's own SetUp.
    SetGraphicsMode();
    FetchFontTable();
    BuildWaveTables();
  }
};

TEST_F(MessageSceneTest, SweepToBlackPaintsBothHalvesAndTheFirstUnseenByte) {
  FrameBytes before(FrameBufferSize);
  // The pattern wraps modulo 256 and neighbouring bytes differ, so a missed or misplaced write
  // shows. Offset 64000 starts as 3 and offset 64001 as 10.
  for (int i = 0; i < FrameBufferSize; ++i) before[i] = static_cast<uint8_t>(i * 7 + 3);
  LoadFrame(before);
  SweepToBlack();
  EXPECT_EQ(Host().NowMs(), 161u * 10);
  FrameBytes after = CurrentFrame();
  EXPECT_EQ(after, ModelSwept(before));
  EXPECT_EQ(after[64000], 128);
  EXPECT_EQ(after[64001], before[64001]);
}

TEST_F(MessageSceneTest, WholeSceneEndsOnTheSweepsFinalState) {
  CaptureOptions options;
  options.PacePlasma = false;
  UseHost(options);
  // The expected time is 950 characters in the table, each drawn once and erased once at 20 ms
  // (38,000 ms), plus long waits of 14,000 ms and the sweep's 1,610 ms.
  MessageScene();
  // The script's fixed waits: 53,610 ms (the unpaced plasma takes none).
  EXPECT_EQ(Host().NowMs(), 53610u);
  // Every text has been erased by the opposite drawing mode, so only the swept last plasma frame,
  // number 512, remains.
  EXPECT_EQ(CurrentFrame(), ModelSwept(ModelPlasmaFrame(512)));
  // The ramp palette is still in force.
  EXPECT_EQ(ReadDacEntry(64).Green, 63);
  // Entries 64 and 193 are the colours of added text on the two halves: 65 above the background's
  // 255 and 128, modulo 256.
  EXPECT_EQ(ReadDacEntry(193).Red, 62);
}

} // namespace
