// Writes the seed corpora of the fuzz targets: small valid and nearly valid inputs of each
// kind the program reads, so that fuzzing starts from the interesting paths.
//
//   make_seeds OUTDIR [DATADIR]
//
// OUTDIR/{logo,palette,crunched,settings,module,terminal} are created and filled; DATADIR (default
// data) supplies the committed data files as seeds too.  The output is the same on every run.
#include "common/bytes.h"
#include "common/logo_codec.h"
#include "common/mod_writer.h"
#include "endscreen/end_screen.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string OutDir;
bool Ok = true;

void Seed(const std::string& kind, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string dir = OutDir + "/" + kind;
  ::mkdir(OutDir.c_str(), 0777);
  ::mkdir(dir.c_str(), 0777);
  if (!WriteWholeFile(dir + "/" + name, bytes)) {
    std::fprintf(stderr, "make_seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
    Ok = false;
  }
}

void LogoSeeds() {
  // A gradient with long runs, single pixels, index 254 and transparent stretches.
  std::vector<uint8_t> picture(64000);
  for (int i = 0; i < 64000; ++i) {
    int y = i / 320, x = i % 320;
    picture[i] = static_cast<uint8_t>(y < 20 ? 0 : (x < 100 ? y : (x % 7 == 0 ? 254 : x)));
  }
  Seed("logo", "gradient", EncodeLogo(picture.data(), picture.size()));
  Seed("logo", "boundaries",
       {0xFE, 0xFE, 7,    0xFE, 0xFF, 0x00, 8,  0xFE, 0xFF, 0x01, 9,    0xFE, 0xFF,
        0xFE, 10,   0xFE, 0xFF, 0xFF, 0x00, 11, 0xFE, 0x00, 12,   0x0D, 0x0A, 0x1A});
  Seed("logo", "marker-at-end", {5, 6, 0xFE});
  Seed("logo", "count-at-end", {0xFE, 0xFF});
  std::vector<uint8_t> wrap;
  AppendLogoRun(wrap, 32767, 3);
  AppendLogoRun(wrap, 32767, 4);
  AppendLogoRun(wrap, 100, 0);
  wrap.push_back(9);
  Seed("logo", "wrap", wrap);
}

void PaletteSeeds() {
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>((i * 5) % 64);
  Seed("palette", "full", palette);
  palette.resize(767);
  Seed("palette", "short", palette);
  std::vector<uint8_t> bright(800, 0xFF);
  Seed("palette", "long-out-of-range", bright);
}

void CrunchedSeeds() {
  // Two bytes of starting cell, then the stream.
  std::vector<uint8_t> end{0, 0};
  end.insert(end.end(), EndScreenData.begin(), EndScreenData.end());
  Seed("crunched", "end-screen", end);
  Seed("crunched", "codes", {10, 0, 4, 17, 'A', 27, 'B', 7, 24, 25, 3, 26, 255, 0xB0, 28, 'Z'});
  Seed("crunched", "truncated", {0xCF, 0x07, 'x', 26, 5});
}

void SettingsSeeds() {
  // The MIDAS value, then the command-line arguments, separated by zero bytes.
  auto seed = [](const char* name, std::vector<std::string> parts) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) bytes.push_back(0);
      bytes.insert(bytes.end(), parts[i].begin(), parts[i].end());
    }
    Seed("settings", name, bytes);
  };
  seed("env-only", {"-s5 -m22050 -om8 -p22a -i7 -d1 -e -t -u -v"});
  seed("args", {"", "first", "-s5", "/m$5622", "-o1s"});
  seed("walk", {"-m22050-s5 x -- /p -"});
  seed("errors", {"-S1", "x", "s5"});
  seed("numbers", {"-m+00070000 -i261 -d-1 -s$0005"});
}

// Bytes from a terminal: its answers to the host's queries as real terminals give them, with
// keys among them, and the same as makings of answers (fields separated by zero bytes).
void TerminalSeeds() {
  auto seed = [](const char* name, const std::string& text) {
    Seed("terminal", name, std::vector<uint8_t>(text.begin(), text.end()));
  };
  seed("sixels", "\x1b[?2026;2$y\x1b[6;16;8t\x1b[4;640;960t\x1b[8;40;120t\x1b[?62;4;22c");
  seed("kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?2026;1$y\x1b[6;20;10t\x1b[?62;22c");
  seed("keys", "x\x1b[A\x1bOP\x1b[?64;22cq\x11\x1b");
  seed("cut", "\x1b[6;20;1");
  seed("xterm", "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[>41;379;0c\x1bP>|XTerm(379)\x1b\\"
                "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
  seed("konsole", "\x1b_Gi=31;OK\x1b\\\x1b[>1;115;0c\x1bP>|Konsole 22.12.3\x1b\\\x1b[?62;1;4c");
  seed("broken", "\x1b[6;16\x1b[?62;\x1b_Gi=31\x1b]11;rgb:0\x07\x1bP+q\x18\x1a\x11");
  seed("fields", std::string("\x03i=31;OK\0"
                             "2026;2\0"
                             "20;10\0"
                             "800;1200\0"
                             "40;120\0"
                             "62;4",
                             33));
}

ModSong TinySong(int patterns) {
  ModSong song;
  song.Name = "seed";
  ModSample& s = song.Samples[0];
  s.Name = "square";
  for (int i = 0; i < 64; ++i) s.Data.push_back(static_cast<int8_t>(i < 32 ? 60 : -60));
  s.LoopStart = 0;
  s.LoopLength = 64;
  for (int p = 0; p < patterns; ++p) {
    ModPattern pattern;
    for (int row = 0; row < ModRows; row += 4) {
      ModCell& cell = pattern.Rows[row][row / 4 % ModChannels];
      cell.Note = 12 + (row / 4) % 24;
      cell.Sample = 1;
      cell.Effect = static_cast<uint8_t>((row / 4) % 16);
      cell.Param = static_cast<uint8_t>(row * 3);
    }
    song.Patterns.push_back(pattern);
    song.Orders.push_back(static_cast<uint8_t>(p));
  }
  return song;
}

void ModuleSeeds(const std::string& dataDir) {
  std::string error;
  std::vector<uint8_t> mod = WriteMod(TinySong(2), error);
  if (mod.empty()) {
    std::fprintf(stderr, "make_seeds: %s\n", error.c_str());
    Ok = false;
    return;
  }
  Seed("module", "mk", mod);
  // The same module under the other tags of the identification.
  for (const char* tag : {"M!K!", "FLT4", "OCTA", "6CHN", "16CH", "TDZ4"}) {
    std::vector<uint8_t> tagged = mod;
    std::memcpy(tagged.data() + 1080, tag, 4);
    Seed("module", std::string("tag-") + tag, tagged);
  }
  // An S3M-shaped header: "SCRM" at 44 on top of the module.
  std::vector<uint8_t> s3m = mod;
  std::memcpy(s3m.data() + 44, "SCRM", 4);
  s3m[28] = 0x1A;
  s3m[29] = 16;
  Seed("module", "scrm", s3m);
  std::vector<uint8_t> shortFile(mod.begin(), mod.begin() + 1083);
  Seed("module", "short", shortFile);
  std::vector<uint8_t> music;
  if (ReadWholeFile(dataDir + "/music.dat", music)) Seed("module", "music", music);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_seeds OUTDIR [DATADIR]\n");
    return 2;
  }
  OutDir = argv[1];
  std::string dataDir = argc > 2 ? argv[2] : "data";
  LogoSeeds();
  PaletteSeeds();
  CrunchedSeeds();
  SettingsSeeds();
  ModuleSeeds(dataDir);
  TerminalSeeds();
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(dataDir + "/LOGO.GFX", bytes)) Seed("logo", "our-logo", bytes);
  if (ReadWholeFile(dataDir + "/intro.pal", bytes)) Seed("palette", "our-palette", bytes);
  return Ok ? 0 : 1;
}
