// Writing whole buffers to descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Writes all `length` bytes to `fd`, going on after interruptions; gives up quietly on an
// error (a closed pipe, a gone terminal).  Returns whether everything was written.  Safe in a
// signal handler.
bool WriteAll(int fd, const char* data, size_t length);

// The moment `ms` milliseconds from now on the monotonic clock, for WriteAllBy.  Safe in a
// signal handler.
timespec DeadlineIn(int ms);

// The same for a descriptor that may not be read (a terminal whose reader stopped): each write
// waits for room only until `deadline` (see DeadlineIn), and what is left then is dropped.  The
// writes do not block whatever the descriptor's own mode: one opened without O_NONBLOCK is
// switched to it meanwhile.  `written`, when not null, counts the bytes that went out.
// Returns whether everything was written in time.  Safe in a signal handler.
bool WriteAllBy(int fd, const char* data, size_t length, const timespec& deadline,
                uint64_t* written = nullptr);

// The same for a terminal, which a stopped reader must not leave in the middle of a sequence:
// when it does not take all of `data` by `deadline`, what it holds untaken is discarded
// (tcflush), any sequence cut short is cancelled (CAN), and `restore` (may be null) is written
// in a short time of its own, so that the terminal comes right once it reads again.  Returns
// whether `data` went out whole.  Safe in a signal handler.
bool WriteToTerminalBy(int fd, const char* data, size_t length, const timespec& deadline,
                       const char* restore);
