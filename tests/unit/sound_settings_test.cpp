// The sound settings: defaults, the MIDAS variable, the command line, and the reports of their
// errors.
#include "display/services.h"
#include "display/video.h"
#include "driver/run_intro.h"
#include "music/sound_options.h"
#include "music/sound_settings.h"
#include "music/sound_system.h"
#include "support/music_fixtures.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// One row of the table. The member defaults are the settings' own defaults, so a row names only
// what its input changes, and the settings it leaves out are still checked to have stayed as they
// were.
struct SettingsCase {
  // No value means the variable is unset, which Describe prints differently from a variable set to
  // an empty string; the table has rows for both.
  std::optional<std::string> Midas = {};
  std::vector<std::string> Args = {}; // after the program's name
  std::string Error = {};             // the report's message, empty: none
  // The settings afterwards (after a report: as far as they were stored).
  uint16_t Device = DeviceNotForced;
  uint16_t Port = PortNotForced;
  // 255 in the 8-bit IRQ and DMA settings is the value for "not forced", so -i255 and -i-1 look
  // the same as no option at all, while -i261 leaves 261 - 256 = 5.
  uint8_t Irq = IrqNotForced;
  uint8_t Dma = DmaNotForced;
  uint16_t Rate = DefaultMixingRate;
  // Bits that add up over several options and over both sources: -om in the variable and -o8 on
  // the command line give 8-bit mono. Choosing one of a pair clears the other, so -o8 followed by
  // -o1 leaves only the 16-bit one.
  uint16_t Mode = 0;
  bool NoEms = false;
  bool Tempo = true;
  bool Double = false;
};

std::string Describe(const SettingsCase& c) {
  std::string s = "MIDAS=" + (c.Midas ? "\"" + *c.Midas + "\"" : std::string("(unset)")) + " args:";
  for (const std::string& a : c.Args) s += " [" + a + "]";
  return s;
}

class SoundSettingsTest : public MusicShowTest {
protected:
  // The settings stages of StartMusic, as far as they go.
  void ReadSettings() {
    // The order gives the precedence. Defaults must come first because they overwrite the
    // settings, and the command line last so that it wins over the variable. A report ends the run
    // at once: with -q in the variable, the -s5 of the command line is never stored.
    SoundSetDefaults();
    SoundParseEnvironment();
    // Reading starts at argument 2, which is why the rows put an "x" first; "-s5" as the only
    // argument has no effect. The second number is the index of the last argument, below 2 when
    // there is nothing to read.
    SoundParseOptions(2, static_cast<int16_t>(ShowArgumentCount - 1));
  }
};

TEST_F(SoundSettingsTest, EnvironmentThenCommandLineOverTheDefaults) {
  // Two characters of option, 253 zeros and the 8. The 8 is the 256th character and is cut off, so
  // the rate comes out as 0 instead of 8.
  const std::string longZeros = "-m" + std::string(253, '0') + "8"; // 256 characters
  const SettingsCase cases[] = {
      // Defaults: no variable, fewer than two arguments.
      {},
      {.Args = {"-s5"}},
      {.Midas = "", .Args = {"x"}},
      // Device.
      {.Args = {"x", "-s5"}, .Device = 4},
      {.Args = {"x", "/s1"}, .Device = 0},
      {.Args = {"x", "-s0"}, .Error = IllegalSoundDeviceText, .Device = 65535},
      {.Args = {"x", "-s6"}, .Error = IllegalSoundDeviceText, .Device = 5},
      {.Args = {"x", "-sx"}, .Error = IllegalSoundDeviceText, .Device = 65535},
      {.Args = {"x", "-s1-m8000"}, .Error = IllegalSoundDeviceText, .Device = 65535},
      {.Args = {"x", "-s65537"}, .Device = 0}, // n - 1 kept in 16 bits
      // Port: hexadecimal, last four digits.
      {.Args = {"x", "-p240"}, .Port = 0x240},
      {.Args = {"x", "-p22a"}, .Port = 0x22A},
      {.Args = {"x", "-p12345"}, .Port = 0x2345},
      {.Args = {"x", "-p"}, .Port = 0},
      // IRQ and DMA: low 8 bits.
      {.Args = {"x", "-i255"}},
      {.Args = {"x", "-i261"}, .Irq = 5},
      {.Args = {"x", "-i-1"}},
      {.Args = {"x", "-d3"}, .Dma = 3},
      // Mixing rate: low 16 bits of a decimal number.
      {.Args = {"x", "-m22050"}, .Rate = 22050},
      {.Args = {"x", "-m$5622"}, .Rate = 22050},
      {.Args = {"x", "-m+$5622"}, .Rate = 22050},
      {.Args = {"x", "-m70000"}, .Rate = 4464},
      {.Args = {"x", "-m22k"}, .Rate = 0},
      {.Args = {"x", "-m-1"}, .Rate = 65535},
      {.Args = {"x", "-m2147483647"}, .Rate = 65535},
      {.Args = {"x", "-m2147483648"}, .Rate = 0},
      {.Args = {"x", "-m$FFFFFFFF"}, .Rate = 65535},
      {.Args = {"x", "-m$100000000"}, .Rate = 0},
      {.Args = {"x", "-m$"}, .Rate = 0},
      {.Args = {"x", "-m 8000"}, .Rate = 0},
      {.Args = {"x", longZeros}, .Rate = 0}, // an argument is read up to 255 characters
      // Output mode: characters accumulate, the later of a pair wins.
      {.Args = {"x", "-o8m"}, .Mode = Output8Bit | OutputMono},
      {.Args = {"x", "-oms"}, .Mode = OutputStereo},
      {.Args = {"x", "-o8", "-o1"}, .Mode = Output16Bit},
      {.Args = {"x", "-o"}},
      {.Args = {"x", "-ox"}, .Error = InvalidOutputModeCharacterText},
      {.Args = {"x", "-o8x"}, .Error = InvalidOutputModeCharacterText, .Mode = Output8Bit},
      // Flags and the other letters.
      {.Args = {"x", "-e"}, .NoEms = true},
      {.Args = {"x", "-eanything"}, .NoEms = true},
      {.Args = {"x", "-t"}, .Tempo = false},
      {.Args = {"x", "-u"}, .Double = true},
      {.Args = {"x", "-v"}},
      {.Args = {"x", "-S5"}, .Error = UnknownOptionCharacterText},
      {.Args = {"x", "-z"}, .Error = UnknownOptionCharacterText},
      {.Args = {"x", "-"}}, // a prefix alone is passed over
      // The command line's own form.
      {.Args = {"x", "s5"}, .Error = InvalidCommandLineOptionText},
      {.Args = {"x", ""}, .Error = InvalidCommandLineOptionText},
      {.Args = {"x", "-m8000", "-s9", "-m11025"},
       .Error = IllegalSoundDeviceText,
       .Device = 8,
       .Rate = 8000},
      // The environment.
      {.Midas = "-s5 -m22050", .Device = 4, .Rate = 22050},
      {.Midas = "s5"},
      {.Midas = "-m22050-s5", .Device = 4},
      {.Midas = "- s5", .Error = UnknownOptionCharacterText},
      {.Midas = "  /s5   -m8000  ", .Device = 4, .Rate = 8000},
      {.Midas = "x-s5 junk", .Device = 4},
      {.Midas = "-m8000 -", .Rate = 8000},
      {.Midas = "--s5", .Error = UnknownOptionCharacterText},
      {.Midas = "-s5\t-m8000", .Rate = 8000},
      {.Midas = std::string(250, ' ') + "-s5", .Device = 4},
      {.Midas = std::string(253, ' ') + "-s5", .Error = IllegalSoundDeviceText}, // read as "-s"
      // Both: the command line comes last.
      {.Midas = "-m8000", .Args = {"x", "-m22050"}, .Rate = 22050},
      {.Midas = "-om", .Args = {"x", "-o8"}, .Mode = Output8Bit | OutputMono},
      {.Midas = "-s2", .Args = {"x", "s5"}, .Error = InvalidCommandLineOptionText, .Device = 1},
      {.Midas = "-q", .Args = {"x", "-s5"}, .Error = UnknownOptionCharacterText},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    // Both inputs are set for each row, also when the row leaves them out, so that nothing carries
    // over from the row before.
    SetMidas(c.Midas);
    SetArguments(c.Args);
    // Starting in graphics mode makes a report visible in DisplayMode: it switches to text mode,
    // whereas settings read without an error must leave the mode alone.
    SetGraphicsMode();
    // EndCode gives -1 when the call returned normally and otherwise the code the program ended
    // with, which is 0 even for an error report.
    int code = EndCode([&] { ReadSettings(); });
    if (c.Error.empty()) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(DisplayMode.load(), GraphicsMode);
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(DisplayMode.load(), TextMode);
      EXPECT_EQ(ScreenRow(0), "MIDAS Error: " + c.Error);
      EXPECT_EQ(ScreenRow(1), "");
    }
    // Checked after a report too, since options before the faulty one stay stored: -m8000 -s9
    // -m11025 leaves rate 8000 and device 8, and the last option is not reached. Device numbers
    // are stored as n - 1, before their range is checked.
    EXPECT_EQ(SoundSettings.DeviceNumber, c.Device);
    EXPECT_EQ(SoundSettings.PortOverride, c.Port);
    EXPECT_EQ(SoundSettings.IrqOverride, c.Irq);
    EXPECT_EQ(SoundSettings.DmaOverride, c.Dma);
    EXPECT_EQ(SoundSettings.MixingRate, c.Rate);
    EXPECT_EQ(SoundSettings.OutputMode, c.Mode);
    EXPECT_EQ(SoundSettings.NoExpandedMemory, c.NoEms);
    EXPECT_EQ(SoundSettings.TempoEffects, c.Tempo);
    EXPECT_EQ(SoundSettings.DoubleVoices, c.Double);
  }
}

TEST_F(SoundSettingsTest, ReportLeavesOneLineAtTheTopOfAClearedTextScreen) {
  SetGraphicsMode();
  // Fills the 320 x 200 picture with a nonzero value, so that the check of the remaining rows
  // below fails if the report does not clear the screen.
  for (int i = 0; i < 64000; ++i) WriteFrameByte(static_cast<uint16_t>(i), 9);
  int code = EndCode([] { SoundReportError("Unknown module format"); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(DisplayMode.load(), TextMode);
  EXPECT_EQ(ScreenRow(0), "MIDAS Error: Unknown module format");
  for (int row = 1; row < TextRows; ++row) EXPECT_EQ(ScreenRow(row), "") << row;
  EXPECT_EQ(CursorColumn.load(), 0);
  // The cursor stands at the start of the second row, so whatever is printed next does not
  // overwrite the message.
  EXPECT_EQ(CursorRow.load(), 1);
}

TEST_F(SoundSettingsTest, CloseReportHasItsOwnLead) {
  // The message comes from the same table of error texts as the other reports; only the words in
  // front of it differ, and the exit code is again 0.
  int code = EndCode([] { SoundReportCloseError(SoundErrorMessages[SoundDeviceHardwareFailure]); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ScreenRow(0), "FATAL: MIDAS uninitialization error: Sound Device hardware failure");
}

} // namespace
