// Writing whole buffers to descriptors.
#pragma once

#include <cstddef>

// Writes all `length` bytes to `fd`, going on after interruptions; gives up quietly on an
// error (a closed pipe, a gone terminal).  Returns whether everything was written.
bool WriteAll(int fd, const char* data, size_t length);
