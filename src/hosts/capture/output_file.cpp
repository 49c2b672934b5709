/*
 * Writes a stream through stdio into a file that gets its name only in Commit. The order is Open,
 * any number of Writes, then Commit or Abandon. The first failure stays in Message, makes later
 * Writes fail at once and makes Commit drop the file. GiveUpAtOnce is the separate way out for
 * signal handlers.
 */
#include "hosts/capture/output_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

OutputFile::~OutputFile() {
  Abandon();
}

bool OutputFile::Fail(int error) {
  if (Message.empty()) Message = "cannot write " + Target + ": " + std::strerror(error);
  return false;
}

bool OutputFile::Open(const std::string& path) {
  Abandon();
  Target = path;
  Message.clear();
  int fd = Whole.Open(path);
  if (fd < 0) {
    Message = Whole.Error();
    return false;
  }
  // On success the stream owns `fd` and fclose closes it; on failure it must be closed by hand.
  Stream = ::fdopen(fd, "wb");
  if (!Stream) {
    int error = errno;
    ::close(fd);
    Abandon();
    return Fail(error);
  }
  return true;
}

bool OutputFile::Write(const void* data, size_t length) {
  if (!Stream || !Message.empty()) return false;
  if (length == 0) return true;
  errno = 0;
  if (std::fwrite(data, 1, length, Stream) == length) return true;
  return Fail(errno ? errno : EIO);
}

bool OutputFile::Healthy() {
  if (!Message.empty()) return false;
  if (Stream && std::ferror(Stream)) return Fail(errno ? errno : EIO);
  return true;
}

bool OutputFile::Commit() {
  if (!Stream) return false;
  bool ok = Healthy();
  errno = 0;
  if (ok && std::fflush(Stream) != 0) ok = Fail(errno ? errno : EIO);
  std::FILE* f = Stream;
  // Cleared before fclose, which ends the stream even when it fails, so that Abandon cannot close
  // it twice.
  Stream = nullptr;
  errno = 0;
  if (std::fclose(f) != 0 && ok) ok = Fail(errno ? errno : EIO);
  if (!ok) {
    Whole.Abandon();
    return false;
  }
  if (!Whole.Commit()) {
    Message = Whole.Error();
    return false;
  }
  return true;
}

void OutputFile::Abandon() {
  if (Stream) std::fclose(Stream);
  Stream = nullptr;
  Whole.Abandon();
}

void GiveUpAtOnce(const char* what, int code) {
  static char names[8192];
  int removed = WholeFile::RemoveTemporaries(names, sizeof names);
  const char* parts[] = {"intro-capture: ", what,
                         removed ? "; removed the unfinished " : "; nothing was left unfinished",
                         removed ? names : "", "\n"};
  for (const char* part : parts) {
    size_t length = std::strlen(part);
    while (length > 0) {
      // Plain write and _exit, because stdio and exit may not be used in a signal handler.
      ssize_t n = ::write(STDERR_FILENO, part, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      part += n;
      length -= static_cast<size_t>(n);
    }
  }
  ::_exit(code);
}
