// qx-intro: the front door of the intro.
//
// It answers --help and --version itself.  Otherwise it picks the directory the show runs in
// (the current directory when it holds the show's data files, as the show always has, else the
// installed data directory) and replaces itself with the show, `intro`, giving it a placeholder
// as its first argument (which the show never reads) and then every argument exactly as given,
// so that `qx-intro -s5` means what it says.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <iterator>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef QX_VERSION
#define QX_VERSION "unknown"
#endif
// Where the show and its data lie, relative to the directory this program is installed in.
#ifndef QX_SHOW_FROM_BIN
#define QX_SHOW_FROM_BIN "../libexec/qx-intro/intro"
#endif
#ifndef QX_DATA_FROM_BIN
#define QX_DATA_FROM_BIN "../share/qx-intro"
#endif

namespace {

const char* const DataFiles[] = {"LOGO.GFX", "intro.pal", "music.dat"};

const char Usage[] =
    "Usage: qx-intro [SOUND-OPTION...]\n"
    "       qx-intro --help | --version\n"
    "\n"
    "Plays the QX! intro: a 320x200 picture in a 4:3 window, tracker music, and a coloured\n"
    "text screen left on the terminal at the end.\n"
    "\n"
    "Sound options (also read from the MIDAS environment variable first):\n"
    "  -sN     sound device: 1 to 4 this machine's audio output, 5 no sound\n"
    "  -mN     mixing rate in Hz (4000 to 49170; 44100 by default)\n"
    "  -o8 -o1 -om -os   8-bit, 16-bit, mono, stereo output\n"
    "  -t      MOD effect F sets only the speed\n"
    "  -pHEX -iN -dN     sound-card port, IRQ, DMA: accepted, nothing to set here\n"
    "\n"
    "The data files (LOGO.GFX, intro.pal, music.dat) are read from the current directory when\n"
    "it holds them, otherwise from the installed data directory.\n"
    "\n"
    "Environment:\n"
    "  INTRO_VIDEO=window|fullscreen|terminal|none   where the picture goes\n"
    "  INTRO_TERMINAL=kitty|sixels|symbols|256|16    in a terminal, this form of picture\n"
    "  INTRO_TERMINAL_ANSWER_MS=MS                   in a terminal, how long to wait for its "
    "answers\n"
    "  INTRO_PLASMA=paced|free                       the plasma at the 70 Hz refresh, or as fast "
    "as it can\n"
    "  INTRO_RENDER=surface|texture                  how the window presents its picture\n"
    "  INTRO_TRACE=FILE                              a trace of the run, one line per operation\n"
    "  MIDAS                                         sound options, read before the command "
    "line's\n"
    "\n"
    "Keys: Alt+Enter or F11 fullscreen, F12 or PrintScreen screenshot, Ctrl+C break,\n"
    "Ctrl+Q quit.  See qx-intro(6).\n";

// The directory this program's file lies in, or "" when the system does not say.
std::string OwnDirectory() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  std::string path(buf.data(), static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether `dir` holds every data file, names compared ignoring case as the show does.
bool HoldsTheData(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found[std::size(DataFiles)] = {};
  while (dirent* e = readdir(d))
    for (size_t i = 0; i < std::size(DataFiles); ++i)
      if (!found[i] && strcasecmp(e->d_name, DataFiles[i]) == 0 &&
          IsRegularFile(dir + "/" + e->d_name))
        found[i] = true;
  closedir(d);
  for (bool f : found)
    if (!f) return false;
  return true;
}

} // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(Usage, stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("qx-intro %s\n", QX_VERSION);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
  }

  std::string own = OwnDirectory();
  if (own.empty()) {
    std::fprintf(stderr, "qx-intro: cannot tell where qx-intro is installed: %s\n",
                 std::strerror(errno));
    return 1;
  }
  // In the build folder the show lies beside this program; installed, in its own directory.
  std::string show = own + "/intro";
  if (!IsRegularFile(show)) show = own + "/" + QX_SHOW_FROM_BIN;

  if (!HoldsTheData(".")) {
    std::string data = own + "/" + QX_DATA_FROM_BIN;
    // With the data in neither place, the show runs here and names the file it misses.
    if (HoldsTheData(data) && chdir(data.c_str()) != 0) {
      std::fprintf(stderr, "qx-intro: cannot change to the data directory %s: %s\n", data.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  std::vector<char*> args;
  args.push_back(const_cast<char*>("intro"));
  args.push_back(const_cast<char*>("qx-intro")); // the show's first argument, never read
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(show.c_str(), args.data());
  std::fprintf(stderr, "qx-intro: cannot start the show %s: %s\n", show.c_str(),
               std::strerror(errno));
  return 1;
}
