/*
 * Runs the scenes strictly one after another, then goes back to text mode and stops the music
 * before the end screen is drawn. Control leaves through EndProgram.
 */
#include "driver/run_intro.h"

#include "display/services.h"
#include "display/video.h"
#include "endscreen/end_screen.h"
#include "music/music.h"
#include "platform/exit_codes.h"
#include "scenes/closing_note.h"
#include "scenes/message_script.h"
#include "scenes/opening.h"

void CentreWipe() {
  SetDacEntry(255, 63, 63, 63);
  // g = 1 paints columns 159 and 160, g = 160 paints columns 0 and 319.
  for (uint8_t g = 1; g <= 160; ++g) {
    WaitMs(10);
    for (uint16_t y = 0; y <= 199; ++y)
      WriteFrameByte(static_cast<uint16_t>(y * 320 + (160 - g)), 255);
    for (uint16_t y = 0; y <= 199; ++y)
      WriteFrameByte(static_cast<uint16_t>(y * 320 + (159 + g)), 255);
  }
}

void RunIntro() {
  StartServices();
  OpeningScene();
  CentreWipe();
  MessageScene();
  ClosingNote();
  SetTextMode();
  ClearTextScreen();
  StopMusic();
  EndScreen();
  EndProgram(ExitNormal);
}
