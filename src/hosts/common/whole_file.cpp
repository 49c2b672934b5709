#include "hosts/common/whole_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporaries open now, for RemoveTemporaries: fixed storage a signal handler can read.
// The trace, the WAV, the video and a dump are open at most at once.
struct TemporaryName {
  std::atomic<bool> Known{false};
  char Path[4096];
  char Name[4096]; // the name given for it
};
TemporaryName Temporaries[6];

bool Copy(char (&to)[4096], const std::string& from) {
  if (from.size() >= sizeof to) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

int Remember(const std::string& path, const std::string& name) {
  for (int i = 0; i < static_cast<int>(std::size(Temporaries)); ++i) {
    TemporaryName& t = Temporaries[i];
    if (t.Known.load()) continue;
    if (!Copy(t.Path, path) || !Copy(t.Name, name.size() < sizeof t.Name ? name : path)) return -1;
    t.Known.store(true);
    return i;
  }
  return -1;
}

void Forget(int slot) {
  if (slot >= 0) Temporaries[slot].Known.store(false);
}

bool StartsWith(const std::string& s, const char* head) {
  return s.compare(0, std::strlen(head), head) == 0;
}

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// `path` with its folder's real path (links and dots resolved), or as it is when the folder
// is not there.
std::string Absolute(const std::string& path) {
  std::string folder = Folder(path);
  char real[PATH_MAX];
  if (!::realpath(folder.empty() ? "." : folder.c_str(), real)) return path;
  std::string out = real;
  if (out != "/") out += "/";
  return out + path.substr(folder.size());
}

// The process's own descriptor that an absolute name stands for, or -1.
int OwnDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string& head : {own, std::string("/proc/self/fd/"), std::string("/dev/fd/")}) {
    if (!StartsWith(path, head.c_str()) || path.size() == head.size()) continue;
    std::string number = path.substr(head.size());
    if (number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(number.c_str());
  }
  return -1;
}

// What a name comes to: the file to replace, or a name to write through.
struct Resolved {
  std::string Final;
  bool Through = false;
  int OwnFd = -1;
  int Error = 0;
};

Resolved Resolve(const std::string& path) {
  Resolved r;
  std::string at = path;
  for (int hops = 0;; ++hops) {
    if (hops == 40) {
      r.Error = ELOOP;
      return r;
    }
    std::string absolute = Absolute(at);
    r.OwnFd = OwnDescriptor(absolute);
    if (r.OwnFd >= 0 || StartsWith(absolute, "/dev/") || StartsWith(absolute, "/proc/")) {
      r.Through = true;
      return r;
    }
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char target[PATH_MAX];
    ssize_t length = ::readlink(at.c_str(), target, sizeof target - 1);
    if (length <= 0) break;
    std::string next(target, static_cast<size_t>(length));
    at = next[0] == '/' ? next : Folder(at) + next;
  }
  struct stat st {};
  if (::stat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) r.Error = EISDIR;
  if (::stat(at.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) r.Through = true;
  r.Final = at;
  return r;
}

// A new file under a name not taken yet: `head`, six letters, `tail`.  Made with the modes
// every new file of the process gets (the umask's), as mkstemp's 0600 would not be.
int CreateUnique(const std::string& head, const std::string& tail, std::string& name) {
  static std::atomic<unsigned> counter{0};
  const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t seed =
        static_cast<uint64_t>(::getpid()) * 2654435761u ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<uint64_t>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull;
    name = head;
    for (int i = 0; i < 6; ++i, seed /= 62) name += letters[seed % 62];
    name += tail;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

} // namespace

int WholeFile::RemoveTemporaries(char* names, size_t room) {
  int removed = 0;
  size_t used = 0;
  if (room) names[0] = '\0';
  for (TemporaryName& t : Temporaries) {
    if (!t.Known.load() || ::unlink(t.Path) != 0) continue;
    const char* parts[] = {removed ? ", " : "", t.Name};
    for (const char* part : parts)
      for (const char* c = part; *c && used + 1 < room; ++c) names[used++] = *c;
    if (room) names[used] = '\0';
    ++removed;
  }
  return removed;
}

WholeFile::~WholeFile() {
  Abandon();
}

int WholeFile::Fail(int error) {
  if (Message.empty()) Message = "cannot write " + Target + ": " + std::strerror(error);
  return -1;
}

int WholeFile::Open(const std::string& path, const std::string& suffix) {
  Abandon();
  Target = path;
  Final.clear();
  Message.clear();
  Resolved where = Resolve(path);
  if (where.Error) return Fail(where.Error);
  if (where.Through) {
    // Where a descriptor cannot be copied (node's file system), the name is opened instead.
    int fd = where.OwnFd >= 0 ? ::fcntl(where.OwnFd, F_DUPFD_CLOEXEC, 3) : -1;
    if (fd < 0 && where.OwnFd >= 0 && errno == EBADF) return Fail(EBADF);
    if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd >= 0 ? fd : Fail(errno);
  }
  Final = where.Final;
  size_t slash = Final.rfind('/');
  std::string base = slash == std::string::npos ? Final : Final.substr(slash + 1);
  std::string name;
  int fd = CreateUnique(Folder(Final) + "." + base + ".", suffix, name);
  if (fd < 0) return Fail(errno);
  Temp = name;
  Slot = Remember(Temp, Target);
  return fd;
}

bool WholeFile::Commit() {
  bool ok = Message.empty();
  if (ok && !Temp.empty() && ::rename(Temp.c_str(), Final.c_str()) != 0) {
    Fail(errno);
    ok = false;
  }
  if (!ok && !Temp.empty()) ::unlink(Temp.c_str());
  Forget(Slot);
  Slot = -1;
  Temp.clear();
  return ok;
}

void WholeFile::Abandon() {
  if (!Temp.empty()) ::unlink(Temp.c_str());
  Forget(Slot);
  Slot = -1;
  Temp.clear();
}

std::string WholeFile::CheckWritable(const std::string& path) {
  WholeFile probe;
  probe.Target = path;
  // A name written through is not opened twice: a pipe's reader would see its end.
  Resolved where = Resolve(path);
  if (where.Through && where.OwnFd >= 0 && ::fcntl(where.OwnFd, F_GETFD) < 0) probe.Fail(EBADF);
  if (where.Through && where.OwnFd < 0 && ::access(path.c_str(), F_OK) == 0 &&
      ::access(path.c_str(), W_OK) != 0)
    probe.Fail(errno);
  if (where.Through && (where.OwnFd >= 0 || ::access(path.c_str(), F_OK) == 0))
    return probe.Error();
  int fd = probe.Open(path);
  if (fd < 0) return probe.Error();
  ::close(fd);
  return "";
}

bool WholeFile::Write(const std::string& path, const std::vector<uint8_t>& bytes,
                      std::string& error) {
  WholeFile file;
  int fd = file.Open(path);
  for (size_t done = 0; fd >= 0 && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) file.Fail(n < 0 ? errno : EIO);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) file.Fail(errno);
  if (fd < 0 || !file.Commit()) {
    error = file.Error();
    return false;
  }
  return true;
}
