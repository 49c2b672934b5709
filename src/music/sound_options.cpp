#include "music/sound_options.h"

#include "display/services.h"
#include "music/sound_settings.h"
#include "music/sound_system.h"

#include <cstring>
#include <string>

namespace {

// Texts are at most 255 characters; anything longer is cut there.
constexpr size_t MaxText = 255;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A decimal number: an optional sign, then decimal digits whose value fits in a signed 32-bit
// integer, or "$" and hexadecimal digits whose value fits in 32 bits, the whole value used.
// Anything else, the empty value included, is 0.  The result is the 32-bit two's complement.
uint32_t DecimalNumber(std::string_view value) {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  if (i < value.size() && value[i] == '$') {
    if (++i == value.size()) return 0;
    uint64_t n = 0;
    for (; i < value.size(); ++i) {
      int digit = HexDigitValue(value[i]);
      if (digit < 0) return 0;
      n = n * 16 + static_cast<uint64_t>(digit);
      if (n > 0xFFFFFFFFu) return 0;
    }
    uint32_t bits = static_cast<uint32_t>(n);
    return negative ? 0u - bits : bits;
  }
  if (i == value.size()) return 0;
  uint64_t n = 0;
  for (; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(value[i] - '0');
    if (n > 2147483648u) return 0;
  }
  if (!negative && n > 2147483647u) return 0;
  uint32_t bits = static_cast<uint32_t>(n);
  return negative ? 0u - bits : bits;
}

// A port: the characters from the last to the first, the k-th from the end adding its digit
// value times 16 to the power k, in 16 bits.  A character that is not a hexadecimal digit
// counts as the digit 0.
uint16_t PortNumber(std::string_view value) {
  uint16_t sum = 0;
  uint16_t weight = 1;
  for (size_t k = 0; k < value.size() && weight != 0; ++k) {
    int digit = HexDigitValue(value[value.size() - 1 - k]);
    if (digit > 0) sum = static_cast<uint16_t>(sum + digit * weight);
    weight = static_cast<uint16_t>(weight * 16); // 0 after the fourth digit: the rest vanish
  }
  return sum;
}

void ApplyOutputModeCharacters(std::string_view value) {
  for (char c : value) {
    uint16_t mode = SoundSettings.OutputMode;
    switch (c) {
    case '8':
      mode = (mode | Output8Bit) & ~Output16Bit;
      break;
    case '1':
      mode = (mode | Output16Bit) & ~Output8Bit;
      break;
    case 'm':
      mode = (mode | OutputMono) & ~OutputStereo;
      break;
    case 's':
      mode = (mode | OutputStereo) & ~OutputMono;
      break;
    default:
      SoundReportError(InvalidOutputModeCharacterText);
    }
    SoundSettings.OutputMode = mode;
  }
}

// Argument k of the command line (1-based), as a text of at most 255 characters; an argument
// that does not exist reads as empty.
std::string_view ArgumentText(int k) {
  if (k < 1 || k > ShowArgumentCount || !ShowArguments || !ShowArguments[k]) return {};
  std::string_view arg(ShowArguments[k]);
  return arg.substr(0, MaxText);
}

} // namespace

void SoundSetDefaults() {
  SoundSettings.DeviceNumber = DeviceNotForced;
  SoundSettings.PortOverride = PortNotForced;
  SoundSettings.IrqOverride = IrqNotForced;
  SoundSettings.DmaOverride = DmaNotForced;
  SoundSettings.MixingRate = DefaultMixingRate;
  SoundSettings.OutputMode = 0;
  SoundSettings.NoExpandedMemory = false;
  SoundSettings.TempoEffects = true;
  SoundSettings.DoubleVoices = false;
  SoundForgetStartup();
}

void SoundParseOption(std::string_view text) {
  // A prefix character alone carries no letter; it is passed over.
  if (text.empty()) return;
  std::string_view value = text.substr(1);
  switch (text[0]) {
  case 's':
    SoundSettings.DeviceNumber = static_cast<uint16_t>(DecimalNumber(value) - 1);
    if (SoundSettings.DeviceNumber > 4) SoundReportError(IllegalSoundDeviceText);
    break;
  case 'p':
    SoundSettings.PortOverride = PortNumber(value);
    break;
  case 'i':
    SoundSettings.IrqOverride = static_cast<uint8_t>(DecimalNumber(value));
    break;
  case 'd':
    SoundSettings.DmaOverride = static_cast<uint8_t>(DecimalNumber(value));
    break;
  case 'm':
    SoundSettings.MixingRate = static_cast<uint16_t>(DecimalNumber(value));
    break;
  case 'o':
    ApplyOutputModeCharacters(value);
    break;
  case 'e':
    SoundSettings.NoExpandedMemory = true;
    break;
  case 't':
    SoundSettings.TempoEffects = false;
    break;
  case 'u':
    SoundSettings.DoubleVoices = true;
    break;
  case 'v':
    break;
  default:
    SoundReportError(UnknownOptionCharacterText);
  }
}

void SoundParseEnvironment() {
  const char* raw = TheHost->Setting("MIDAS");
  if (!raw || !*raw) return;
  std::string_view value(raw, strnlen(raw, MaxText));
  std::string pending;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == ' ') {
      if (!pending.empty()) SoundParseOption(pending);
      pending.clear();
    } else if (c == '-' || c == '/') {
      // The character after a prefix is the letter, whatever it is; an unfinished option
      // before it is dropped.
      pending.clear();
      if (i + 1 < value.size()) pending = value[++i];
    } else if (!pending.empty()) {
      pending += c;
    }
  }
  if (!pending.empty()) SoundParseOption(pending);
}

void SoundParseOptions(int16_t first, int16_t count) {
  if (count <= 0) return;
  for (int k = first; k <= first + count - 1; ++k) {
    std::string_view arg = ArgumentText(k);
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/'))
      SoundReportError(InvalidCommandLineOptionText);
    SoundParseOption(arg.substr(1));
  }
}
