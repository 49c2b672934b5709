/*
 * Finds, opens, sizes, reads and closes regular files of the working directory, turning errno
 * values into FileFault codes. OpenWorkingDirectoryFile resolves the name through FindDataFileName
 * and hands out a descriptor, which the other calls take and CloseSystemFile gives back. A
 * negative handle, as a failed open leaves it, is answered with InvalidHandle.
 */
#include "hosts/common/data_files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set only when FaultOf has no code of its own for an error, and not reset by later successes.
int SystemError = 0;

FileFault FaultOf(int err) {
  switch (err) {
  case ENOENT:
    return FileFault::FileNotFound;
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP:
    return FileFault::PathNotFound;
  case EMFILE:
  case ENFILE:
    return FileFault::TooManyOpenFiles;
  case EACCES:
  case EPERM:
  case EISDIR:
  case EROFS:
  case ETXTBSY:
    return FileFault::AccessDenied;
  case EBADF:
    return FileFault::InvalidHandle;
  case ENOMEM:
    return FileFault::OutOfMemory;
  case EIO:
    return FileFault::ReadFault;
  case ENXIO:
  case ENODEV:
  case ENOMEDIUM:
    return FileFault::DeviceNotReady;
  default:
    SystemError = err;
    return FileFault::Other;
  }
}

} // namespace

int LastSystemFileError() {
  return SystemError;
}

bool FindDataFileName(const char* name, char* out, size_t capacity) {
  size_t length = std::strlen(name);
  if (length == 0 || length >= capacity || std::strchr(name, '/')) return false;
  // An exact match wins; otherwise the first entry in name order that matches ignoring case.
  struct stat st;
  if (::lstat(name, &st) == 0) {
    std::memcpy(out, name, length + 1);
    return true;
  }
  DIR* dir = ::opendir(".");
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name) != 0) continue;
    // readdir gives entries in no fixed order, so the smallest name is kept: for "a.dat" with
    // "A.dat" and "A.DAT" present, "A.DAT" is chosen.
    if (!found || std::strcmp(entry->d_name, out) < 0) {
      // Names equal but for case have equal lengths, so the size checked at the top covers this
      // copy too.
      std::memcpy(out, entry->d_name, length + 1);
      found = true;
    }
  }
  ::closedir(dir);
  return found;
}

FileFault OpenWorkingDirectoryFile(const char* name, int& handle) {
  handle = -1;
  char actual[256];
  if (!FindDataFileName(name, actual, sizeof actual)) {
    // Tell a missing file from an unreadable directory.
    if (std::strchr(name, '/') || std::strlen(name) >= sizeof actual)
      return FileFault::PathNotFound;
    if (::access(".", R_OK | X_OK) != 0) return FaultOf(errno);
    return FileFault::FileNotFound;
  }
  // Non-blocking, so that a FIFO or a device cannot hold the show up; only regular files pass.
  int fd = ::open(actual, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return FaultOf(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved because close may change errno.
    int err = errno;
    ::close(fd);
    return FaultOf(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileFault::AccessDenied;
  }
  int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking mode was needed only until the file proved to be a regular one.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle = fd;
  return FileFault::None;
}

FileFault SystemFileSize(int handle, int64_t& size) {
  size = 0;
  if (handle < 0) return FileFault::InvalidHandle;
  struct stat st;
  if (::fstat(handle, &st) != 0) return FaultOf(errno);
  size = static_cast<int64_t>(st.st_size);
  return FileFault::None;
}

FileFault ReadSystemFile(int handle, uint8_t* buffer, size_t length, size_t& got) {
  got = 0;
  if (handle < 0) return FileFault::InvalidHandle;
  // read may return less than asked, so it is repeated until the buffer is full or the file ends.
  // The end is no fault: the caller sees it as `got` below `length`.
  while (got < length) {
    ssize_t n = ::read(handle, buffer + got, length - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FaultOf(errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return FileFault::None;
}

FileFault CloseSystemFile(int handle) {
  if (handle < 0) return FileFault::InvalidHandle;
  // After EINTR Linux has already released the descriptor, so this counts as closed and is not
  // retried.
  if (::close(handle) != 0 && errno != EINTR) return FaultOf(errno);
  return FileFault::None;
}
