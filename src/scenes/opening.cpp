// The opening: graphics mode, the shared tables, the logo decoded behind an all-black palette,
// the music started, then the logo shown by loading its palette, held, and swept twice through
// its inverted colours.
#include "scenes/opening.h"

#include "display/services.h"
#include "display/trace.h"
#include "display/video.h"
#include "music/music.h"
#include "platform/data_file_names.h"
#include "platform/data_files.h"
#include "scenes/wave_tables.h"

uint8_t PaletteBuffer[768];

void LoadPaletteFile(const char* name) {
  TraceOp("LoadPaletteFile", "%s", name);
  DataFile file;
  SetIoResult(OpenDataFile(name, file));
  StopOnIoError(IoCheckSite::PaletteOpen);
  size_t got = 0;
  FileFault fault = ReadDataFile(file, PaletteBuffer, sizeof PaletteBuffer, got);
  if (fault == FileFault::None && got < sizeof PaletteBuffer) fault = FileFault::ShortRead;
  SetIoResult(fault);
  StopOnIoError(IoCheckSite::PaletteRead);
  SetIoResult(CloseDataFile(file));
  StopOnIoError(IoCheckSite::PaletteClose);
  for (int i = 0; i <= 255; ++i)
    SetDacEntry(static_cast<uint8_t>(i), PaletteBuffer[3 * i], PaletteBuffer[3 * i + 1],
                PaletteBuffer[3 * i + 2]);
}

void InvertSweep() {
  TraceOp("InvertSweep");
  for (int i = 0; i <= 255; ++i) {
    DacColour c = ReadDacEntry(static_cast<uint8_t>(i));
    SetDacEntry(static_cast<uint8_t>(i), static_cast<uint8_t>(63 - c.Red),
                static_cast<uint8_t>(63 - c.Green), static_cast<uint8_t>(63 - c.Blue));
    WaitMs(10);
  }
}

void OpeningScene() {
  SetGraphicsMode();
  FetchFontTable();
  BuildWaveTables();
  for (int i = 0; i <= 255; ++i) SetDacEntry(static_cast<uint8_t>(i), 0, 0, 0);
  LoadLogoImage(LogoFileName);
  TraceOp("StartMusic");
  StartMusic();
  LoadPaletteFile(PaletteFileName);
  WaitMs(1000);
  InvertSweep();
  WaitMs(500);
  InvertSweep();
  WaitMs(500);
}
