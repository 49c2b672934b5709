// Writes 4-channel "M.K." tracker modules: 31 sample slots, 128 order entries, patterns of
// 64 rows x 4 channels, 8-bit signed sample data.  Lengths and loop points are kept in bytes
// here and stored in words.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int ModRows = 64;
constexpr int ModChannels = 4;
constexpr int ModSampleSlots = 31;

// The Amiga period of note `semitone` (0 = C-1 .. 35 = B-3), finetune 0.
uint16_t ModPeriod(int semitone);

struct ModCell {
  int Note = -1;      // 0 = C-1 .. 35 = B-3, -1 = none
  uint8_t Sample = 0; // 1..31, 0 = none
  uint8_t Effect = 0; // 0x0..0xF
  uint8_t Param = 0;
};

struct ModPattern {
  std::array<std::array<ModCell, ModChannels>, ModRows> Rows{};
};

struct ModSample {
  std::string Name;         // at most 22 characters
  std::vector<int8_t> Data; // an even number of bytes
  uint8_t Volume = 64;      // 0..64
  size_t LoopStart = 0;     // bytes, even
  size_t LoopLength = 0;    // bytes, even; 0 = no loop
};

struct ModSong {
  std::string Name; // at most 20 characters
  std::array<ModSample, ModSampleSlots> Samples{};
  std::vector<uint8_t> Orders; // 1..128 pattern numbers
  std::vector<ModPattern> Patterns;
};

// The module file, or an empty vector (with a message in `error`) when the song does not fit
// the format.
std::vector<uint8_t> WriteMod(const ModSong& song, std::string& error);
