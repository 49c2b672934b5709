/*
 * Opens the terminal display and returns it as a presenter, arming the crash restore only once
 * opening has succeeded.
 */
#include "hosts/terminal/terminal_request.h"

#include "hosts/common/process_signals.h"
#include "hosts/terminal/terminal_display.h"

std::unique_ptr<Presenter> OpenTerminalPicture(const char* forced, std::string& error) {
  auto display = std::make_unique<TerminalDisplay>();
  if (!display->Open(forced, error)) return nullptr;
  RestoreTerminalOnCrash();
  return display;
}
