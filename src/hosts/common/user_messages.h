// One-line messages that tell the user why something did not go as they may expect, written
// on standard error with the program's name in front.  Never on standard output: that belongs
// to the show.
#pragma once

#include "platform/host.h"

#include <string>

// Writes "PROGRAM: LINE\n" on standard error in one write, from any thread.
void SayOnStderr(const char* program, const std::string& line);
// While standard error is lent to a library that must be kept quiet: SayOnStderr writes to
// `fd` instead, the real standard error (-1: to standard error again).  Returns the previous
// one.  Once it returns, no message is being written to the previous one.
int SendMessagesTo(int fd);

// The message for a data file that did not open: which file, which directory it was looked for
// in, what went wrong, and where data files are read from.
std::string DataFileFaultMessage(const char* name, FileFault fault, const std::string& directory);

// The working directory's path, or "." when the system cannot say.
std::string WorkingDirectory();
