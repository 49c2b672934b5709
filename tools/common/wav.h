// Reading and writing the WAV files the module renders go through: 16-bit PCM written,
// 16-bit PCM or 32-bit float read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavAudio {
  int Rate = 0;
  int Channels = 0;
  std::vector<float> Samples; // interleaved, -1..1
  double Seconds() const {
    return Rate && Channels ? static_cast<double>(Samples.size()) / Channels / Rate : 0.0;
  }
};

bool WriteWav16(const std::string& path, int rate, int channels,
                const std::vector<int16_t>& samples);
// Empty `error` on success.
WavAudio ReadWav(const std::string& path, std::string& error);
