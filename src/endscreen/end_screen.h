// The framed message left on the console at the end.
#pragma once

void EndScreen();
