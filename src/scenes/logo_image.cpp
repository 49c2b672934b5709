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

// The byte stream over the file: one byte per call, refilled a block at a time.  It lives on
// LoadLogoImage's stack, as does the file used for the size, so both are closed however the
// load ends.
struct LogoStream {
  DataFile File;
  uint8_t Buffer[8192];
  size_t Fill = 0;
  size_t Next = 0;
  bool AtEnd = false;
};

void OpenLogoStream(LogoStream& stream, const char* name) {
  SetIoResult(OpenDataFile(name, stream.File));
  StopOnIoError(IoCheckSite::LogoOpenStream);
}

uint8_t ReadLogoByte(LogoStream& stream) {
  if (stream.Next == stream.Fill && !stream.AtEnd) {
    size_t got = 0;
    SetIoResult(ReadDataFile(stream.File, stream.Buffer, sizeof stream.Buffer, got));
    StopOnIoError(IoCheckSite::LogoRead);
    stream.Fill = got;
    stream.Next = 0;
    stream.AtEnd = got == 0;
  }
  if (stream.Next == stream.Fill) return PastEndByte;
  return stream.Buffer[stream.Next++];
}

void CloseLogoStream(LogoStream& stream) {
  SetIoResult(CloseDataFile(stream.File));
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
  LogoStream stream;
  OpenLogoStream(stream, name);

  uint16_t position = 0;
  do {
    uint8_t b = ReadLogoByte(stream);
    --remaining;
    if (b != RunMarker) {
      if (b != 0) WriteFrameByte(position, b);
      ++position;
      continue;
    }
    uint8_t c = ReadLogoByte(stream);
    --remaining;
    uint64_t count = c;
    while (c == 255) {
      c = ReadLogoByte(stream);
      --remaining;
      count += c;
    }
    uint8_t value = ReadLogoByte(stream);
    --remaining;
    position = DrawRun(position, count, value);
  } while (remaining > 0);

  CloseLogoStream(stream);
  SetIoResult(CloseDataFile(sizeFile));
  StopOnIoError(IoCheckSite::LogoCloseSize);
}
