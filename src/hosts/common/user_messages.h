// One-line messages that tell the user why something did not go as they may expect, written
// on standard error with the program's name in front.  Never on standard output: that belongs
// to the show.
#pragma once

#include "platform/host.h"

#include <string>

// Writes "PROGRAM: LINE\n" on standard error in one write.
void SayOnStderr(const char* program, const std::string& line);

// The message for a data file that did not open: which file, which directory it was looked for
// in, what went wrong, and where data files are read from.
std::string DataFileFaultMessage(const char* name, FileFault fault, const std::string& directory);

// The working directory's path, or "." when the system cannot say.
std::string WorkingDirectory();
