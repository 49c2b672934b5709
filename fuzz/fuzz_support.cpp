#include "fuzz_support.h"

#include "display/services.h"
#include "display/video.h"
#include "host/capture/capture_host.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::unique_ptr<CaptureHost> FuzzHost;

} // namespace

void FuzzSetUp(bool recordAudio) {
  static bool entered = false;
  if (!entered) {
    char dir[] = "/tmp/intro-fuzz-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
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

void FuzzRunShowPiece(const std::function<void()>& body) {
  try {
    body();
  } catch (const ShowEnded&) {
  }
}
