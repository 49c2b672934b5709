#include "fuzz_support.h"

#include "display/services.h"
#include "display/video.h"
#include "hosts/capture/capture_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

namespace {

std::unique_ptr<CaptureHost> FuzzHost;

} // namespace

void FuzzSetUp(bool recordAudio) {
  static bool entered = false;
  if (!entered) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/intro-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) std::abort();
    // Keep stdout quiet: the I/O report lines would flood the fuzzer's log.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    entered = true;
  }
  PowerOnDisplay();
  CaptureOptions options;
  if (recordAudio) options.WavFile = "/dev/null";
  FuzzHost.reset();
  FuzzHost = std::make_unique<CaptureHost>(options);
  TheHost = FuzzHost.get();
  StartServices();
}

void FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

namespace {

std::set<int> OpenDescriptors() {
  std::set<int> fds;
  for (int fd = 0; fd < 256; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) fds.insert(fd);
  return fds;
}

} // namespace

void FuzzRunShowPiece(const std::function<void()>& body) {
  std::set<int> before = OpenDescriptors();
  try {
    body();
  } catch (const ShowStopped&) {
  }
  // However the piece ended, every data file it opened is closed again.  (Only files in the
  // working directory count: the libraries below may keep descriptors of their own.)
  char cwd[512] = "";
  if (!::getcwd(cwd, sizeof cwd)) return;
  for (int fd : OpenDescriptors()) {
    if (before.count(fd)) continue;
    char path[512] = "";
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0) continue;
    path[n] = 0;
    if (std::strncmp(path, cwd, std::strlen(cwd)) != 0 || path[std::strlen(cwd)] != '/') continue;
    std::fprintf(stderr, "a data file was left open: descriptor %d, %s\n", fd, path);
    std::abort();
  }
}
