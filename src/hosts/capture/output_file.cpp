#include "hosts/capture/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary names open now, for RemoveTemporaries: fixed storage a signal handler can read.
// The trace, the WAV and a dump are open at most at once.
struct TemporaryName {
  std::atomic<bool> Known{false};
  char Path[4096];
};
TemporaryName Temporaries[4];

int Remember(const std::string& path) {
  if (path.size() >= sizeof Temporaries[0].Path) return -1;
  for (int i = 0; i < static_cast<int>(std::size(Temporaries)); ++i) {
    TemporaryName& t = Temporaries[i];
    if (t.Known.load()) continue;
    std::memcpy(t.Path, path.c_str(), path.size() + 1);
    t.Known.store(true);
    return i;
  }
  return -1;
}

void Forget(int slot) {
  if (slot >= 0) Temporaries[slot].Known.store(false);
}

} // namespace

void OutputFile::RemoveTemporaries() {
  for (TemporaryName& t : Temporaries)
    if (t.Known.load()) ::unlink(t.Path);
}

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
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(EISDIR);
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    Stream = std::fopen(path.c_str(), "wb");
    return Stream ? true : Fail(errno);
  }
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = dir + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return Fail(errno);
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  Temp = name.data();
  Slot = Remember(Temp);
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
  Stream = nullptr;
  errno = 0;
  if (std::fclose(f) != 0 && ok) ok = Fail(errno ? errno : EIO);
  if (ok && !Temp.empty() && std::rename(Temp.c_str(), Target.c_str()) != 0) ok = Fail(errno);
  if (!ok && !Temp.empty()) ::unlink(Temp.c_str());
  Forget(Slot);
  Slot = -1;
  Temp.clear();
  return ok;
}

void OutputFile::Abandon() {
  if (Stream) std::fclose(Stream);
  Stream = nullptr;
  if (!Temp.empty()) ::unlink(Temp.c_str());
  Forget(Slot);
  Slot = -1;
  Temp.clear();
}

bool OutputFile::WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes,
                            std::string& error) {
  OutputFile file;
  bool ok = file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
  if (!ok) error = file.Error();
  return ok;
}
