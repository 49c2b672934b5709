// What real terminals answer, and the key reader against what a hostile or broken terminal
// sends: answers cut short, never closed, malformed, repeated, late.  None may count as a key,
// none may swallow the keys typed after it for long, and none may ever swallow Ctrl+Q.
#include "hosts/terminal/terminal_caps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the terminal sends: reads, each fed in pieces of `step` bytes; an empty read stands for
// a pause (nothing comes for KeySequenceGapMs).
struct Fed {
  int Keys = 0;
  bool Quit = false;
};

Fed Feed(const std::vector<std::string>& reads, size_t step) {
  TerminalKeyReader reader;
  Fed fed;
  for (const std::string& read : reads) {
    if (read.empty()) fed.Keys += reader.Pause();
    for (size_t i = 0; i < read.size(); i += step)
      fed.Keys += reader.Take(std::string_view(read).substr(i, step));
  }
  fed.Keys += reader.Pause();
  fed.Quit = reader.QuitAsked();
  return fed;
}

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(HostileAnswers, NeverKeysNeverSwallowingTheKeysAfterThem) {
  struct Case {
    const char* Name;
    std::vector<std::string> Reads;
    int Keys;
    bool Quit;
  } cases[] = {
      {"APC never closed, then Ctrl+Q", {"\x1b_Gi=31", "\x11"}, 1, true},
      {"APC never closed, a pause, then keys", {"\x1b_Gi=31;OK", "", "ab"}, 2, false},
      {"DCS never closed, a pause, then a key", {"\x1bP1$r0m", "", "x"}, 1, false},
      {"OSC never closed, a pause, then a key", {"\x1b]11;rgb:0000/0000", "", "x"}, 1, false},
      {"OSC ended by BEL", {"\x1b]11;rgb:0000/0000/0000\x07", "x"}, 1, false},
      {"SOS and PM", {"\x1bXhidden\x1b\\\x1b^private\x1b\\", "x"}, 1, false},
      {"CSI with no final byte, then Ctrl+Q", {"\x1b[6;16", "\x11"}, 1, true},
      {"CSI with no final byte, a pause, then digits", {"\x1b[?62;", "", "12"}, 2, false},
      {"ESC inside a CSI begins a new one", {"\x1b[6;16\x1b[?62;\x1b_Gi=31"}, 0, false},
      {"the same, then an arrow", {"\x1b[6;16\x1b[?62;\x1b_Gi=31", "\x1b[A"}, 1, false},
      {"CAN abandons a string", {"\x1b_Gi=31\x18k"}, 1, false},
      {"SUB abandons a control sequence", {"\x1b[6;16\x1ak"}, 1, false},
      {"an Escape inside a string begins a key", {"\x1bP1$r\x1b[B"}, 1, false},
      {"a control inside a string is a key", {"\x1b_Gi=31\r;OK\x1b\\"}, 1, false},
      {"a key's byte cuts a CSI short", {"\x1b[6;1\xc3\xa9"}, 1, false},
      {"device attributes 20,000 times", {Repeated("\x1b[?62;4;22c", 20000)}, 0, false},
      {"device attributes 20,000 times, then Ctrl+Q",
       {Repeated("\x1b[?62;4;22c", 20000) + "\x11"},
       1,
       true},
      {"a secondary device attributes answer", {"\x1b[>1;115;0c"}, 0, false},
      {"an Escape on its own", {"\x1b"}, 1, false},
      {"Ctrl+Q right after an Escape", {"\x1b", "\x11"}, 1, true},
  };
  for (const Case& c : cases) {
    std::string whole;
    for (const std::string& read : c.Reads) whole += read;
    for (size_t step : {whole.size(), size_t{1}, size_t{3}, size_t{4096}}) {
      SCOPED_TRACE(testing::Message() << c.Name << " in pieces of " << step);
      Fed fed = Feed(c.Reads, step);
      EXPECT_EQ(fed.Keys, c.Keys);
      EXPECT_EQ(fed.Quit, c.Quit);
    }
  }
}

// While the answers are still expected, a sequence waits for its next byte however long it
// takes; once they are in, a pause ends it.
TEST(HostileAnswers, APauseEndsASequenceOnlyOnceTheAnswersAreIn) {
  TerminalKeyReader reader;
  reader.ExpectAnswers(true);
  EXPECT_EQ(reader.Take("\x1b"), 0);
  EXPECT_EQ(reader.Pause(), 0);
  EXPECT_TRUE(reader.InSequence());
  EXPECT_EQ(reader.Take("[?62;4c"), 0);
  EXPECT_FALSE(reader.ExpectingAnswers());
  EXPECT_EQ(reader.Take("\x1b_Gi=31"), 0);
  EXPECT_EQ(reader.Pause(), 0);
  EXPECT_FALSE(reader.InSequence());
  EXPECT_EQ(reader.Take("q"), 1);
}

TEST(HostileAnswers, MalformedAnswersDoNotHideTheDeviceAttributes) {
  struct Case {
    const char* Name;
    std::string Replies;
    bool Sixels;
  } cases[] = {
      {"a CSI cut short by the next", "\x1b[6;16\x1b[?62;4c", true},
      {"kitty's answer never closed", "\x1b_Gi=31\x1b[?62;4c", true},
      {"a DCS answer", "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?62c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TerminalAnswers got;
    EXPECT_EQ(ParseTerminalAnswers(c.Replies, got), c.Replies.size());
    EXPECT_TRUE(got.Answered);
    EXPECT_EQ(got.Sixels, c.Sixels);
  }
}

// The answers of real terminals to the queries, as they gave them (TERM and the rest of the
// environment as they set it).
const std::string XtermAnswers =
    "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[>41;379;0c\x1bP>|XTerm(379)\x1b\\"
    "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
const std::string KonsoleAnswers = "\x1b_Gi=31;OK\x1b\\\x1b[>1;115;0c\x1bP>|Konsole 22.12.3\x1b\\"
                                   "\x1b[?62;1;4c";
const std::string StAnswers = "\x1b[?6c";

TEST(TerminalColourAndForm, FromWhatRealTerminalsAnswer) {
  struct Case {
    const char* Name;
    std::string Replies;
    TerminalEnvironment Env;
    bool DirectColour;
    TerminalGraphics Expected;
  } cases[] = {
      {"xterm: 24-bit colour kept", XtermAnswers, {"xterm"}, true, TerminalGraphics::Symbols},
      {"st: its TERM", StAnswers, {"st-256color"}, false, TerminalGraphics::Symbols},
      {"konsole: sixels before kitty graphics",
       KonsoleAnswers,
       {"xterm-256color", "truecolor", nullptr, nullptr, nullptr, "221203"},
       false,
       TerminalGraphics::Sixels},
      {"konsole by its name alone",
       KonsoleAnswers,
       {"xterm-256color"},
       false,
       TerminalGraphics::Sixels},
      {"konsole's environment alone",
       "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c",
       {"xterm-256color", nullptr, nullptr, nullptr, nullptr, "221203"},
       false,
       TerminalGraphics::Sixels},
      {"kitty graphics and sixels elsewhere",
       "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c",
       {"xterm"},
       false,
       TerminalGraphics::Kitty},
      {"the RGB capability",
       "\x1bP1+r524742\x1b\\\x1b[?62c",
       {"xterm"},
       true,
       TerminalGraphics::Symbols},
      {"no RGB capability",
       "\x1bP0+r524742\x1b\\\x1b[?62c",
       {"xterm"},
       false,
       TerminalGraphics::Colours16},
      {"a 24-bit colour not kept",
       "\x1bP1$r0;38;5;16m\x1b\\\x1b[?62c",
       {"xterm-256color"},
       false,
       TerminalGraphics::Colours256},
      {"a request refused",
       "\x1bP0$r\x1b\\\x1b[?62c",
       {"xterm"},
       false,
       TerminalGraphics::Colours16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TerminalAnswers answers;
    ASSERT_EQ(ParseTerminalAnswers(c.Replies, answers), c.Replies.size());
    EXPECT_EQ(answers.DirectColour, c.DirectColour);
    EXPECT_EQ(ChooseTerminalGraphics(c.Env, answers), c.Expected);
    // Not a key among them.
    TerminalKeyReader reader;
    EXPECT_EQ(reader.Take(c.Replies) + reader.Pause(), 0);
  }
}

// The queries as each kind of terminal gets them: the kitty query only outside a multiplexer,
// everything else alike, and the device attributes last.
TEST(TerminalColourAndForm, QueriesForTerminalsAndMultiplexers) {
  std::string all = TerminalQueries, multiplexer = MultiplexerQueries;
  EXPECT_EQ(all.rfind("\x1b_G", 0), 0u);
  EXPECT_EQ(multiplexer.find("\x1b_"), std::string::npos);
  ASSERT_GT(all.size(), multiplexer.size());
  EXPECT_EQ(all.substr(all.size() - multiplexer.size()), multiplexer);
  EXPECT_EQ(multiplexer.substr(multiplexer.size() - 3), "\x1b[c");
}

} // namespace
