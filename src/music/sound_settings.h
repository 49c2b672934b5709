// The sound system's settings record, its result-code messages and the texts of its reports.
// The settings are parsed by sound_options.h; the reports are made by sound_system.h.
#pragma once

#include <cstdint>
#include <string_view>

struct SoundSettingsRecord {
  uint16_t DeviceNumber; // 0-based index into SoundDevices; 65535: detect automatically
  uint16_t PortOverride; // 65535: not forced
  uint8_t IrqOverride;   // 255: not forced
  uint8_t DmaOverride;   // 255: not forced
  uint16_t MixingRate;   // Hz
  uint16_t OutputMode;   // OutputMono | OutputStereo | Output8Bit | Output16Bit; 0: automatic
  bool NoExpandedMemory;
  bool TempoEffects; // MOD effect F above 32 sets the tempo
  bool DoubleVoices;
};

extern SoundSettingsRecord SoundSettings;

constexpr uint16_t DeviceNotForced = 65535;
constexpr uint16_t PortNotForced = 65535;
constexpr uint8_t IrqNotForced = 255;
constexpr uint8_t DmaNotForced = 255;
constexpr uint16_t DefaultMixingRate = 44100;

enum : uint16_t { OutputMono = 1, OutputStereo = 2, Output8Bit = 4, Output16Bit = 8 };

// The sound system's result codes; code c is reported with SoundErrorMessages[c].
enum SoundResult : uint8_t {
  SoundOk = 0,
  SoundUndefinedError = 1,
  SoundOutOfMemory = 2,
  SoundHeapCorrupted = 3,
  SoundInvalidMemoryBlock = 4,
  SoundUnableToOpenFile = 13,
  SoundUnableToReadFile = 14,
  SoundInvalidModule = 15,
  SoundInvalidChannel = 18,
  SoundDeviceHardwareFailure = 21,
  SoundInvalidArguments = 22,
  SoundFileNotFound = 23,
  SoundInvalidFileHandle = 24,
  SoundAccessDenied = 25,
  SoundFileExists = 26,
  SoundTooManyOpenFiles = 27,
  SoundEndOfFile = 29,
  SoundInvalidPath = 30,
  SoundResultCount = 32
};

extern const char* const SoundErrorMessages[SoundResultCount];

// The reports' own texts.
extern const char InvalidCommandLineOptionText[];
extern const char UnknownOptionCharacterText[];
extern const char InvalidOutputModeCharacterText[];
extern const char IllegalSoundDeviceText[];
extern const char UnableToDetectDeviceText[];
extern const char UnableToDetectDeviceValuesText[];
extern const char UnknownModuleFormatText[];
