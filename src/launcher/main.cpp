// qx-intro: the front door of the intro.
//
// It answers --help and --version itself.  Otherwise it picks the directory the show runs in
// (the current directory when it holds the show's data files, as the show always has, else the
// installed data directory) and replaces itself with the show, `intro`, giving it a placeholder
// as its first argument (which the show never reads) and then every argument exactly as given,
// so that `qx-intro -s5` means what it says.
#include "platform/data_file_names.h"
#include "platform/exit_codes.h"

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

// The text of --help, from usage.txt (scripts/run.sh prints the same file before any build).
const char Usage[] =
#include "launcher_usage.inc"
    ;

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
  bool found[std::size(DataFileNames)] = {};
  while (dirent* e = readdir(d))
    for (size_t i = 0; i < std::size(DataFileNames); ++i)
      if (!found[i] && strcasecmp(e->d_name, DataFileNames[i]) == 0 &&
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
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? ExitNormal : ExitFailed;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("qx-intro %s\n", QX_VERSION);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? ExitNormal : ExitFailed;
    }
  }

  std::string own = OwnDirectory();
  if (own.empty()) {
    std::fprintf(stderr, "qx-intro: cannot tell where qx-intro is installed: %s\n",
                 std::strerror(errno));
    return ExitFailed;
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
      return ExitFailed;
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
  return ExitFailed;
}
