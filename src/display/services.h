// Timing, keyboard and console services, and the one rule for failed file operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "display/video.h"
#include "platform/host.h"

// The console's own attribute, recorded when the services start.  It lives in the display's
// state, where the hosts read it too (the end screen left on a terminal shows cells in it in
// the terminal's own colours).
inline std::atomic<uint8_t>& NormalAttribute = TheDisplay.NormalAttribute;
extern uint8_t CurrentAttribute;
// Set asynchronously through RequestBreak when a break is requested (Ctrl+C, Ctrl+Break,
// SIGINT); cleared by the break check when the request is honoured.
extern std::atomic<bool> BreakPending;
static_assert(std::atomic<bool>::is_always_lock_free, "RequestBreak runs in signal handlers");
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

// The show's command line as the shell split it: ShowArguments[0] is the program's name,
// 1..ShowArgumentCount the arguments.  Read only as sound settings.
extern int ShowArgumentCount;
extern const char* const* ShowArguments;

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
// Ends the show with `code`: the host is told (Host::EndShow), then the show unwinds with
// ShowStopped.
[[noreturn]] void EndProgram(uint8_t code);

// The location printed for a check site, as two 16-bit numbers.
struct IoLocation {
  uint16_t Segment;
  uint16_t Offset;
};
IoLocation IoCheckLocation(IoCheckSite site);
