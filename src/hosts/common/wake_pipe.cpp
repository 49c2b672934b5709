/*
 * Lets a thread sleep in poll until a byte arrives or its time runs out.
 */
#include "hosts/common/wake_pipe.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

WakePipe::WakePipe() {
  // Non-blocking, so that the draining read in Wait ends once the pipe is empty, and Wake returns
  // at once when it is full.
  if (::pipe2(Fds, O_NONBLOCK | O_CLOEXEC) != 0) Fds[0] = Fds[1] = -1;
}

WakePipe::~WakePipe() {
  for (int fd : Fds)
    if (fd >= 0) ::close(fd);
}

void WakePipe::Wait(int limitMs) {
  if (Fds[0] < 0) {
    ::usleep(static_cast<useconds_t>(std::clamp(limitMs, 0, 15)) * 1000);
    return;
  }
  pollfd wake{Fds[0], POLLIN, 0};
  if (::poll(&wake, 1, limitMs) > 0) {
    char drain[64];
    while (::read(Fds[0], drain, sizeof drain) > 0) {
    }
  }
}

void WakePipe::Wake() {
  if (Fds[1] >= 0) [[maybe_unused]]
    ssize_t n = ::write(Fds[1], "w", 1);
}
