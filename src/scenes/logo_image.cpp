// The logo decoder.
//
// The file is a plain sequence of codes with no header and no end code; its size alone says
// where it ends.  Each code starts with one byte:
//
//   0x00              transparent pixel: the position advances, the pixel keeps its value
//   0x01..0xFD, 0xFF  literal pixel of that palette index
//   0xFE c.. v        run: count bytes up to and including the first that is not 255, summed,
//                     then the value byte; value 0 makes the run transparent
//
// Pixels go to consecutive frame-buffer positions from 0; the 16-bit position wraps from
// 65,535 to 0.  The size is taken once and counted down one per byte read; the end test comes
// after each whole code, so a run is always read to its value byte and at least one code is
// decoded.  Reads past the end of the file are no failure: they deliver 26, the end-of-text
// code, as a text-file read past the end would.
#include "scenes/logo_image.h"

#include "display/services.h"
#include "display/trace.h"
#include "display/video.h"
#include "platform/data_files.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr uint8_t RunMarker = 0xFE;
constexpr uint8_t PastEndByte = 26;

// The byte stream over the file: one byte per call, refilled a block at a time.  The file
// itself belongs to LoadLogoImage, so it is closed however the load ends.
DataFile* LogoStream = nullptr;
uint8_t LogoStreamBuffer[8192];
size_t LogoStreamFill = 0;
size_t LogoStreamNext = 0;
bool LogoStreamAtEnd = false;

void OpenLogoStream(const char* name) {
  SetIoResult(OpenDataFile(name, *LogoStream));
  StopOnIoError(IoCheckSite::LogoOpenStream);
  LogoStreamFill = 0;
  LogoStreamNext = 0;
  LogoStreamAtEnd = false;
}

uint8_t ReadLogoByte() {
  if (LogoStreamNext == LogoStreamFill && !LogoStreamAtEnd) {
    size_t got = 0;
    SetIoResult(ReadDataFile(*LogoStream, LogoStreamBuffer, sizeof LogoStreamBuffer, got));
    StopOnIoError(IoCheckSite::LogoRead);
    LogoStreamFill = got;
    LogoStreamNext = 0;
    LogoStreamAtEnd = got == 0;
  }
  if (LogoStreamNext == LogoStreamFill) return PastEndByte;
  return LogoStreamBuffer[LogoStreamNext++];
}

void CloseLogoStream() {
  SetIoResult(CloseDataFile(*LogoStream));
  StopOnIoError(IoCheckSite::LogoCloseStream);
}

// Draws `count` pixels of `value` from `position` on.  Runs of any length are drawn in full:
// the window holds 65,536 bytes, so a run of 65,536 or more covers all of it and leaves the
// position where (position + count) mod 65,536 says.  (Our own encoder never writes a run of
// more than 32,767 pixels, so its files decode the same wherever the count is kept in 16
// signed bits.)
uint16_t DrawRun(uint16_t position, uint64_t count, uint8_t value) {
  uint64_t drawn = count < FrameBufferSize ? count : FrameBufferSize;
  if (value != 0)
    for (uint64_t i = 0; i < drawn; ++i) WriteFrameByte(static_cast<uint16_t>(position + i), value);
  return static_cast<uint16_t>(position + count);
}

} // namespace

void LoadLogoImage(const char* name) {
  TraceOp("LoadLogoImage", "%s", name);
  DataFile sizeFile;
  SetIoResult(OpenDataFile(name, sizeFile));
  StopOnIoError(IoCheckSite::LogoOpenForSize);
  int64_t remaining = 0;
  SetIoResult(DataFileSize(sizeFile, remaining));
  StopOnIoError(IoCheckSite::LogoSize);
  DataFile stream;
  LogoStream = &stream;
  OpenLogoStream(name);

  uint16_t position = 0;
  do {
    uint8_t b = ReadLogoByte();
    --remaining;
    if (b != RunMarker) {
      if (b != 0) WriteFrameByte(position, b);
      ++position;
      continue;
    }
    uint8_t c = ReadLogoByte();
    --remaining;
    uint64_t count = c;
    while (c == 255) {
      c = ReadLogoByte();
      --remaining;
      count += c;
    }
    uint8_t value = ReadLogoByte();
    --remaining;
    position = DrawRun(position, count, value);
  } while (remaining > 0);

  CloseLogoStream();
  LogoStream = nullptr;
  SetIoResult(CloseDataFile(sizeFile));
  StopOnIoError(IoCheckSite::LogoCloseSize);
}
