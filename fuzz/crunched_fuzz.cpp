// The crunched text-screen decoder: any stream, any starting cell, never outside the screen.
#include "endscreen/crunched_screen.h"
#include "fuzz_support.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSetUp();
  if (size < 2) return 0;
  uint16_t destination = static_cast<uint16_t>((data[0] | data[1] << 8) % 2000);
  size_t length = size - 2 > 65535 ? 65535 : size - 2;
  // A copy of exactly `length` bytes, so a read past the length is caught.
  std::vector<uint8_t> stream(data + 2, data + 2 + length);
  DecodeCrunchedScreen(stream.data(), destination, static_cast<uint16_t>(length));
  return 0;
}
