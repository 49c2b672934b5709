// The sound system: its devices, the module players' identification, the start-up steps and
// their undoing, over libxmp as the module player and the host's audio output.
//
// The player renders on the host's audio callback (in the real-time host the audio thread),
// never on the scene thread; the scene thread only starts and stops it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "music/sound_settings.h"

// The devices in the order of automatic detection; the device option's value n selects
// entry n - 1.  Entries 0 to 3 are the platform's audio output, entry 4 the silent device.
constexpr int SoundDeviceCount = 5;
constexpr int SilentSoundDevice = 4;
extern const char* const SoundDevices[SoundDeviceCount];

enum class ModuleFormat : uint8_t { None, Mod, S3m };

// What the module players' tests make of the first bytes of a file.
constexpr size_t ModuleHeaderSize = 1084;
struct ModuleIdentity {
  ModuleFormat Format = ModuleFormat::None;
  int Channels = 0; // MOD: from the tag, 0 when the tag's digits are not digits; S3M: 0
};
// S3M when bytes 44..47 are "SCRM", else MOD when bytes 1080..1083 hold one of its tags.
ModuleIdentity IdentifyModule(const uint8_t header[ModuleHeaderSize]);

// One mark per start-up step that has to be undone; set when the step succeeds, cleared when
// its undoing does.
struct SoundStartupMarks {
  bool ExpandedMemory;
  bool PlaybackClock;
  bool DeviceOpen;
  bool PlayerStarted;
  bool ChannelsOpen;
  bool PlaybackStarted;
  bool PlaybackTick;
};
extern SoundStartupMarks SoundMarks;

// The playing module, opaque to the program.
struct SoundModule;

// Chooses and opens a device with the settings' rate and output mode; starts the playback
// clock.  Ends the program with a report when that fails.
void SoundInit();
// Identifies and loads the module `name` and starts playing it, endlessly repeating from order
// position 0, on channels extra .. extra + n - 1.
SoundModule* SoundPlayModule(const char* name, int16_t extra);
void SoundStopModule(SoundModule* module);
// Undoes every start-up step still marked, in reverse order.
void SoundClose();
// Clears the marks and forgets the chosen device and player (part of SoundSetDefaults).
void SoundForgetStartup();

// The device chosen by SoundInit, 1 to 5, or 0 before.
int SoundChosenDevice();

// Where the player is, for the tests: order position, row, speed (ticks per row), tempo, and
// how many times the song has come round to its start.
struct SoundPlayerPosition {
  int Order;
  int Row;
  int Speed;
  int Tempo;
  int Loops;
};
bool SoundGetPlayerPosition(SoundPlayerPosition& out);

// Text mode, the line "MIDAS Error: " + message on the console, the sound system closed, exit 0.
[[noreturn]] void SoundReportError(std::string_view message);
[[noreturn]] void SoundReportError(SoundResult code);
// The same for a failure while the sound system is being closed; closes nothing more.
[[noreturn]] void SoundReportCloseError(std::string_view message);
