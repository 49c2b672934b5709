#include "display/services.h"

#include "display/trace.h"
#include "display/video.h"
#include "platform/data_files.h"
#include "platform/exit_codes.h"

#include <cstdio>
#include <string>

uint8_t CurrentAttribute = 0x07;
std::atomic<bool> BreakPending{false};
uint16_t IoResultCode = 0;
int ShowArgumentCount = 0;
const char* const* ShowArguments = nullptr;

namespace {

// Whether the end in progress is an I/O error stop, and from where.
bool IoStopInProgress = false;
IoCheckSite IoStopSite = IoCheckSite::Count;

constexpr IoLocation CheckLocations[] = {
    {0x0000, 0x0243}, // LogoOpenForSize
    {0x0000, 0x025C}, // LogoSize
    {0x0000, 0x0279}, // LogoOpenStream
    {0x0000, 0x02A8}, // LogoRead
    {0x0000, 0x0395}, // LogoCloseStream
    {0x0000, 0x03A4}, // LogoCloseSize
    {0x0000, 0x041D}, // PaletteOpen
    {0x0000, 0x0438}, // PaletteRead
    {0x0000, 0x0447}, // PaletteClose
    {0x0000, 0x0C71}, // EndScreenLine
    {0x0089, 0x01F6}, // SoundReportLine
};
static_assert(std::size(CheckLocations) == static_cast<size_t>(IoCheckSite::Count));

void ScrollUp() {
  for (int cell = 0; cell < TextColumns * (TextRows - 1); ++cell)
    WriteTextCell(cell, TextCellCharacter(cell + TextColumns),
                  TextCellAttribute(cell + TextColumns));
  for (int column = 0; column < TextColumns; ++column)
    WriteTextCell((TextRows - 1) * TextColumns + column, ' ', CurrentAttribute);
}

void LineFeed() {
  uint8_t row = CursorRow.load(std::memory_order_relaxed);
  if (row >= TextRows - 1)
    ScrollUp();
  else
    CursorRow.store(row + 1, std::memory_order_relaxed);
}

// One character of console output, without the break check.
void ConsolePut(uint8_t c) {
  uint8_t column = CursorColumn.load(std::memory_order_relaxed);
  switch (c) {
  case 13:
    CursorColumn.store(0, std::memory_order_relaxed);
    break;
  case 10:
    LineFeed();
    break;
  case 8:
    if (column > 0) CursorColumn.store(column - 1, std::memory_order_relaxed);
    break;
  case 7:
    TheHost->Bell();
    break;
  default: {
    uint8_t row = CursorRow.load(std::memory_order_relaxed);
    WriteTextCell(row * TextColumns + column, c, CurrentAttribute);
    if (column >= TextColumns - 1) {
      CursorColumn.store(0, std::memory_order_relaxed);
      LineFeed();
    } else {
      CursorColumn.store(column + 1, std::memory_order_relaxed);
    }
  }
  }
  NoteDisplayChange(); // the cursor moved
}

std::string Escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\\')
      out += "\\\\";
    else if (c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else
      out += static_cast<char>(c);
  }
  return out;
}

// The break check: honours a pending break request.
void CheckBreak() {
  if (!BreakPending.exchange(false)) return;
  TheHost->DiscardKeys();
  ConsolePut('^');
  ConsolePut('C');
  ConsolePut(13);
  ConsolePut(10);
  TraceOp("Break");
  IoStopInProgress = false; // a break ends the program with no error report
  EndProgram(ExitBreak);
}

} // namespace

void StartServices() {
  if (DisplayMode.load(std::memory_order_relaxed) != TextMode) SetTextMode();
  int cell = CursorRow.load(std::memory_order_relaxed) * TextColumns +
             CursorColumn.load(std::memory_order_relaxed);
  NormalAttribute.store(TextCellAttribute(cell) & 0x7F, std::memory_order_relaxed);
  CurrentAttribute = NormalAttribute.load(std::memory_order_relaxed);
  BreakPending.store(false);
  IoResultCode = 0;
  IoStopInProgress = false;
}

void WaitMs(uint16_t ms) {
  if (ms == 0) {
    TraceOp("WaitMs", "0");
    return;
  }
  TraceWaitOp("WaitMs", ms);
  TheHost->Wait(ms);
}

bool KeyWaiting() {
  bool pending = TheHost->KeyPending();
  TraceOp("KeyWaiting", "%d", pending ? 1 : 0);
  return pending;
}

void ClearTextScreen() {
  for (int cell = 0; cell < TextColumns * TextRows; ++cell)
    WriteTextCell(cell, ' ', CurrentAttribute);
  CursorColumn.store(0, std::memory_order_relaxed);
  CursorRow.store(0, std::memory_order_relaxed);
  NoteDisplayChange();
  TraceOp("ClearTextScreen");
}

void ConsoleWrite(std::string_view text) {
  if (text.size() > 255) text = text.substr(0, 255);
  if (TheHost->Tracing()) TraceOp("ConsoleWrite", "%s", Escaped(text).c_str());
  for (unsigned char c : text) ConsolePut(c);
  CheckBreak();
}

void RestoreNormalAttribute() {
  CurrentAttribute = NormalAttribute.load(std::memory_order_relaxed);
}

void SwitchConsoleToTextMode() {
  SetTextMode();
  CurrentAttribute = NormalAttribute.load(std::memory_order_relaxed);
}

// How the platform's file faults read as I/O error numbers.
//
//   fault              number  meaning of the number
//   FileNotFound          2    file not found
//   PathNotFound          3    path not found
//   TooManyOpenFiles      4    too many open files (no free handle)
//   AccessDenied          5    file access denied (also: not a regular file)
//   InvalidHandle         6    invalid file handle
//   OutOfMemory           8    not enough memory
//   ShortRead           100    disk read error (a block read came up short)
//   DeviceNotReady      152    drive not ready (150 + device error 2)
//   ReadFault           161    device read fault (150 + device error 11)
//   Other             errno    the system's own number, 162 (hardware failure) if out of range
uint16_t IoErrorNumber(FileFault fault) {
  switch (fault) {
  case FileFault::None:
    return 0;
  case FileFault::FileNotFound:
    return 2;
  case FileFault::PathNotFound:
    return 3;
  case FileFault::TooManyOpenFiles:
    return 4;
  case FileFault::AccessDenied:
    return 5;
  case FileFault::InvalidHandle:
    return 6;
  case FileFault::OutOfMemory:
    return 8;
  case FileFault::ShortRead:
    return 100;
  case FileFault::DeviceNotReady:
    return 152;
  case FileFault::ReadFault:
    return 161;
  case FileFault::Other: {
    int err = LastFileSystemError();
    return (err > 0 && err < 256) ? static_cast<uint16_t>(err) : 162;
  }
  }
  return 162;
}

void SetIoResult(FileFault fault) {
  IoResultCode = IoErrorNumber(fault);
}

IoLocation IoCheckLocation(IoCheckSite site) {
  return CheckLocations[static_cast<size_t>(site)];
}

void StopOnIoError(IoCheckSite site) {
  if (IoResultCode == 0) return;
  IoStopInProgress = true;
  IoStopSite = site;
  EndProgram(static_cast<uint8_t>(IoResultCode));
}

void EndProgram(uint8_t code) {
  CheckBreak(); // a pending break request turns any end into the break exit
  if (IoStopInProgress) {
    IoLocation where = IoCheckLocation(IoStopSite);
    char line[64];
    int n = std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.\r\n",
                          static_cast<unsigned>(IoResultCode), where.Segment, where.Offset);
    TheHost->WriteStdout(line, static_cast<size_t>(n));
  }
  TraceOp("EndProgram", "%u", code);
  TheHost->EndShow(code);
  throw ShowStopped{code};
}
