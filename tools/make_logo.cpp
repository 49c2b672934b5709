// Makes our logo picture and its palette: OUTDIR/LOGO.GFX, run-length coded, and
// OUTDIR/intro.pal, 768 bytes.  The same bytes on every run.
//
//   make_logo OUTDIR
#include "common/bytes.h"
#include "common/logo_art.h"
#include "common/logo_codec.h"

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_logo OUTDIR\n");
    return 64;
  }
  std::string dir = argv[1];
  auto art = std::make_unique<LogoArt>();
  DrawLogoArt(*art);
  std::vector<uint8_t> code = EncodeLogo(art->Pixels, sizeof art->Pixels);
  if (!WriteWholeFile(dir + "/LOGO.GFX", code) ||
      !WriteWholeFile(dir + "/intro.pal", art->Palette, sizeof art->Palette)) {
    std::fprintf(stderr, "make_logo: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
