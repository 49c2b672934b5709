/*
 * Holds the one settings record that option parsing fills and sound start-up reads, and the
 * wording printed when a sound error ends the program.
 */
#include "music/sound_settings.h"

// Starts zeroed, which is not "nothing forced": device 0 is a real choice, so SoundSetDefaults
// must run before parsing or SoundInit.
SoundSettingsRecord SoundSettings;

// Position is the code, so codes without an enum name keep their line too: 15 gives "Invalid
// module file" only because 5 to 12 are filled.
const char* const SoundErrorMessages[SoundResultCount] = {
    "OK",
    "Undefined error",
    "Out of conventional memory",
    "Conventional memory heap corrupted",
    "Invalid conventional memory block",
    "Out of EMS memory",
    "EMS memory heap corrupted",
    "Invalid EMS memory block",
    "Expanded Memory Manager failure",
    "Out of soundcard memory",
    "Soundcard memory heap corrupted",
    "Invalid soundcard memory block",
    "Out of instrument handles",
    "Unable to open file",
    "Unable to read file",
    "Invalid module file",
    "Invalid instrument in module",
    "Invalid pattern data in module",
    "Invalid channel number",
    "Invalid instrument handle",
    "Sound Device channels not open",
    "Sound Device hardware failure",
    "Invalid function arguments",
    "File does not exist",
    "Invalid file handle",
    "Access denied",
    "File exists",
    "Too many open files",
    "Disk full",
    "Unexpected end of file",
    "Invalid path",
    "Unable to write file",
};

const char InvalidCommandLineOptionText[] = "Invalid command line option";
const char UnknownOptionCharacterText[] = "Unknown option character";
const char InvalidOutputModeCharacterText[] = "Invalid output mode character";
// Also the answer to "-s0": 0 - 1 wraps to 65535, above 4.
const char IllegalSoundDeviceText[] = "Illegal Sound Device";
const char UnableToDetectDeviceText[] = "Unable to detect Sound Device";
// For a device forced without port, IRQ or DMA overrides.
const char UnableToDetectDeviceValuesText[] = "Unable to detect Sound Device values";
const char UnknownModuleFormatText[] = "Unknown module format";
