// The program's entry: brings the services up and runs the scenes in their fixed order.
#pragma once

// The show's command line as the shell split it: ShowArguments[0] is the program's name,
// 1..ShowArgumentCount the arguments.  Read only as sound settings.
extern int ShowArgumentCount;
extern const char* const* ShowArguments;

[[noreturn]] void RunIntro();
void CentreWipe();
