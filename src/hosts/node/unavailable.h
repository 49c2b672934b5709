// What intro-capture cannot do under node, refused with one line on standard error.
#pragma once

// Writes "intro-capture: WHAT" on standard error and returns ExitUsage.
int RefuseUnavailable(const char* what);
