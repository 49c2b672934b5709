// Timing, keyboard and console services, and the one rule for failed file operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "host/files.h"

extern uint8_t NormalAttribute;
extern uint8_t CurrentAttribute;
// Set asynchronously by the host when a break is requested (Ctrl+C, Ctrl+Break, SIGINT);
// cleared by the break check when the request is honoured.
extern std::atomic<bool> BreakPending;
extern uint16_t IoResultCode;

// The places in the program that check a file operation.  Each has one fixed location, which
// the error report prints.
enum class IoCheckSite : uint8_t {
  LogoOpenForSize,
  LogoSize,
  LogoOpenStream,
  LogoRead,
  LogoCloseStream,
  LogoCloseSize,
  PaletteOpen,
  PaletteRead,
  PaletteClose,
  EndScreenLine,
  SoundReportLine,
  Count
};

// Brings the services up: the attribute under the cursor is recorded, the break flag cleared.
void StartServices();

void WaitMs(uint16_t ms);
bool KeyWaiting();
void ClearTextScreen();
// Text is a byte string in code page 437 of at most 255 characters (longer ones are cut).
void ConsoleWrite(std::string_view text);
void RestoreNormalAttribute();
// The console's own switch to text mode (used by the sound system's error report).
void SwitchConsoleToTextMode();

// The I/O error number of a file fault (0 for none).
uint16_t IoErrorNumber(FileFault fault);
// Records the outcome of a file operation in IoResultCode.
void SetIoResult(FileFault fault);
// Ends the program with the error report when IoResultCode is not 0.
void StopOnIoError(IoCheckSite site);
[[noreturn]] void EndProgram(uint8_t code);

// The location printed for a check site, as two 16-bit numbers.
struct IoLocation {
  uint16_t Segment;
  uint16_t Offset;
};
IoLocation IoCheckLocation(IoCheckSite site);
