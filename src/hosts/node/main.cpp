// intro-capture for node: the capture host's own program, with what this build cannot write
// refused before the run starts.  There is no PNG writer, no module mixer and no video
// encoder for WebAssembly here, so dumps are written as .vga only (--dump-format vga), and
// --wav and --video are refused; everything else is intro-capture's, byte for byte.
#include "hosts/node/unavailable.h"

#include <string>

// intro-capture's main (hosts/capture/main.cpp), renamed by the build.
int CaptureMain(int argc, char** argv);

int main(int argc, char** argv) {
  bool out = false;
  std::string format = "both";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    // The options that take no value; every other option takes one.
    if (arg == "-h" || arg == "--help") return CaptureMain(argc, argv);
    if (arg == "--quiet") continue;
    if (i + 1 >= argc) break; // intro-capture reports the missing value
    const char* value = argv[++i];
    if (arg == "--out")
      out = *value != '\0'; // no directory, no dumps
    else if (arg == "--dump-format")
      format = value;
    else if (arg == "--wav")
      return RefuseUnavailable("--wav: the music is not mixed in this build");
  }
  if (out && format != "vga")
    return RefuseUnavailable(
        "PNG pictures are not written in this build: dump with --dump-format vga");
  return CaptureMain(argc, argv);
}
