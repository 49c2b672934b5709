// The program's entry: brings the services up and runs the scenes in their fixed order.
#pragma once

[[noreturn]] void RunIntro();
void CentreWipe();
