// Two sampled sine waves that drive the plasma.
#pragma once

#include <cstdint>

extern uint8_t WaveTable1[1025];
extern uint8_t WaveTable2[1025];

void BuildWaveTables();
