// The one entry into the show for a host.
#pragma once

#include "platform/host.h"

// Runs the whole show on `host`, on the calling thread, and returns its exit code when the run
// ends (see "How a run ends" in host.h).  `argv[0]` is the program's name and is never read;
// `argv[1..argc-1]` are the show's arguments (read only as sound settings).  The display is
// powered on first: text mode, blank, the default palette.  `argv` must stay valid for the run.
int RunShow(Host& host, int argc, const char* const* argv);
