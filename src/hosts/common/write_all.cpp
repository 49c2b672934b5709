/*
 * Writes whole buffers by repeating write until nothing is left, since one call may take only a
 * part. WriteAll waits as long as the descriptor makes it; WriteAllBy waits in poll until a
 * deadline on the monotonic clock. WriteToTerminalBy builds on WriteAllBy and tidies the terminal
 * when the data did not go out whole.
 */
#include "hosts/common/write_all.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Milliseconds left until `deadline` (0 once it has passed).
int MsLeft(const timespec& deadline) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative: from 4.9 s to 5.1 s is 1000 - 800 = 200 ms.
  long long ms = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000 +
                 (deadline.tv_nsec - now.tv_nsec) / 1000000;
  // The cap keeps the value within an int; WriteAllBy asks again after each poll, so a later
  // deadline still holds.
  return ms <= 0 ? 0 : static_cast<int>(ms > 60000 ? 60000 : ms);
}

} // namespace

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

timespec DeadlineIn(int ms) {
  timespec at{};
  ::clock_gettime(CLOCK_MONOTONIC, &at);
  at.tv_sec += ms / 1000;
  at.tv_nsec += static_cast<long>(ms % 1000) * 1000000;
  // Keeps the nanoseconds below one second: 1500 ms after 2.7 s is 3 s and 1200000000 ns, carried
  // to 4.2 s.
  if (at.tv_nsec >= 1000000000) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000;
  }
  return at;
}

bool WriteAllBy(int fd, const char* data, size_t length, const timespec& deadline,
                uint64_t* written) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  // The flag belongs to the open file, shared with copies of the descriptor, so it is put back
  // only if it was changed here.
  bool switched = !(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  bool done = true;
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
      if (written) *written += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Looked at only when the descriptor is full: even with the deadline past, data that fits at
      // once still goes out.
      int left = MsLeft(deadline);
      if (left == 0) {
        done = false;
        break;
      }
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, left);
      continue;
    }
    done = false; // the descriptor is gone
    break;
  }
  if (switched) ::fcntl(fd, F_SETFL, flags);
  return done;
}

bool WriteToTerminalBy(int fd, const char* data, size_t length, const timespec& deadline,
                       const char* restore) {
  if (WriteAllBy(fd, data, length, deadline)) return true;
  // A process in the background gets an error here rather than being stopped.
  sigset_t stop, saved;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &stop, &saved);
  ::tcflush(fd, TCOFLUSH);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  constexpr int RestoreMs = 100;
  // One deadline for both writes below, so together they wait about 100 ms at most.
  timespec by = DeadlineIn(RestoreMs);
  WriteAllBy(fd, "\x18", 1, by);
  if (restore) WriteAllBy(fd, restore, std::strlen(restore), by);
  return false;
}
