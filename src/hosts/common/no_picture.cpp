/*
 * Keys come from the terminal only if Start managed to open it as the keyboard; otherwise
 * KeyPending reports none and DiscardKeys does nothing.
 */
#include "hosts/common/no_picture.h"

#include "hosts/common/process_signals.h"
#include "hosts/common/terminal.h"

bool NoPicture::Start(RunControl&, std::string&) {
  if (TerminalKeyboard) {
    TerminalKeys = StartTerminalKeyboard();
    if (TerminalKeys) RestoreTerminalOnCrash();
  }
  return true;
}

bool NoPicture::KeyPending() {
  return TerminalKeys && TerminalKeyPending();
}

void NoPicture::DiscardKeys() {
  if (TerminalKeys) DiscardTerminalKeys();
}
