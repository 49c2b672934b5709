// The sound settings from their sources: the defaults, the environment variable MIDAS, then the
// command line from its second argument on.
#pragma once

#include <cstdint>
#include <string_view>

void SoundSetDefaults();
void SoundParseEnvironment();
void SoundParseOptions(int16_t first, int16_t count);
// One option without its prefix character: the letter, then the value.
void SoundParseOption(std::string_view text);
