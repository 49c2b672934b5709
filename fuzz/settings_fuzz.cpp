// The sound settings: a MIDAS value and a command line together.  The input is the MIDAS
// value, then the command-line arguments, separated by zero bytes.
#include "display/services.h"
#include "driver/run_intro.h"
#include "fuzz_support.h"
#include "music/sound_options.h"
#include "music/sound_settings.h"
#include "music/sound_system.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSetUp();
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  setenv("MIDAS", parts[0].c_str(), 1);
  std::vector<const char*> args{"intro"};
  for (size_t i = 1; i < parts.size(); ++i) args.push_back(parts[i].c_str());
  args.push_back(nullptr);
  ShowArguments = args.data();
  ShowArgumentCount = static_cast<int>(args.size()) - 2;
  FuzzRunShowPiece([&] {
    SoundSetDefaults();
    SoundParseEnvironment();
    SoundParseOptions(
        2, static_cast<int16_t>(ShowArgumentCount > 32768 ? 32767 : ShowArgumentCount - 1));
  });
  ShowArguments = nullptr;
  ShowArgumentCount = 0;
  return 0;
}
