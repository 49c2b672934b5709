/*
 * Gives the tests their surroundings: files and scratch directories, child processes with captured
 * output, and a display host installed for each test. RunCapture puts the intro-capture binary's
 * path before its options and hands over to RunProcess, which collects both output streams until
 * they close or a scaled deadline passes. The trace and dump readers turn files into values that
 * tests can compare. ShowTest owns the host through HostPtr, while the global TheHost only points
 * at it, so the two must change together.
 */
#include "support/show_support.h"
#include "support/spawn.h"
#include "support/time_scale.h"

#include "display/services.h"
#include "display/video.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

std::string SourcePath(const std::string& relative) {
  return std::string(INTRO_SOURCE_DIR) + "/" + relative;
}
std::string BinaryPath(const std::string& name) {
  return std::string(INTRO_BINARY_DIR) + "/" + name;
}

// A file that cannot be opened reads as empty, so callers can't tell it from an empty one.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::map<std::string, std::optional<std::string>>& env,
                         int timeoutMs) {
  ProcessResult result;
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;
  ChildSetup setup;
  setup.Argv = argv;
  setup.Cwd = cwd;
  setup.Env = env;
  setup.Out = outPipe[1];
  setup.Err = errPipe[1];
  pid_t pid = StartChild(setup);
  // The parent must drop its own write ends, or the reads below would never see end of file and
  // each run would last until the deadline.
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }
  auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::milliseconds(timeoutMs));
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  // Counts the streams not yet at end of file. The loop ends when both have closed, not when the
  // child exits.
  int open = 2;
  while (open > 0) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) {
      result.TimedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // A timeout or an interrupted poll goes back to the top, where the time left is worked out
    // afresh.
    if (poll(fds, 2, left) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other stream can still be drained alone.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.Stdout : result.Stderr).append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  // Reaps the child after a kill too. Death by signal is reported as a shell does: SIGKILL, signal
  // 9, gives 137.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status))
    result.ExitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.ExitCode = 128 + WTERMSIG(status);
  return result;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "intro-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy. If
  // it fails, Dir stays empty and the destructor removes nothing.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  char* made = mkdtemp(buf.data());
  Dir = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!Dir.empty()) {
    // Make everything removable again (tests may take permissions away).
    for (auto& e :
         fs::recursive_directory_iterator(Dir, fs::directory_options::skip_permission_denied, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Dir, ec);
  }
}

// Copies only the regular files at the top level of data, and does nothing when that directory is
// absent.
void TempDir::CopyData() const {
  if (!fs::is_directory(SourcePath("data"))) return;
  for (auto& e : fs::directory_iterator(SourcePath("data")))
    if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(Dir) / e.path().filename());
}

VgaDump VgaDump::Load(const std::string& path) {
  VgaDump d;
  d.Bytes = ReadBytes(path);
  return d;
}

ProcessResult RunCapture(const std::string& cwd, const std::vector<std::string>& options,
                         const std::map<std::string, std::optional<std::string>>& env) {
  std::vector<std::string> argv{BinaryPath("intro-capture")};
  argv.insert(argv.end(), options.begin(), options.end());
  return RunProcess(argv, cwd, env);
}

std::vector<TraceLine> ReadTrace(const std::string& path) {
  std::vector<TraceLine> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    TraceLine t;
    // For "1500\tPicture\tkitty", a is 4 and b is 12, so Op takes 7 characters from position 5.
    // Without a second tab, Op runs to the line's end and Args is empty; later tabs stay in Args.
    size_t a = line.find('\t');
    size_t b = line.find('\t', a + 1);
    t.Ms = std::stoull(line.substr(0, a));
    t.Op = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    t.Args = b == std::string::npos ? "" : line.substr(b + 1);
    lines.push_back(t);
  }
  return lines;
}

void ShowTest::SetUp() {
  PowerOnDisplay();
  UseHost({});
  StartServices();
}

void ShowTest::UseHost(CaptureOptions options) {
  // Assigning destroys any previous host, so TheHost is stale until the next line points it at the
  // new one.
  HostPtr = std::make_unique<CaptureHost>(std::move(options));
  TheHost = HostPtr.get();
}

void ShowTest::TearDown() {
  // Cleared before the host is destroyed, so the global never points at a dead object.
  TheHost = nullptr;
  HostPtr.reset();
  // A break left pending by one test would otherwise carry over into the next.
  BreakPending.store(false);
}

// Names come in the order readdir gives them, unsorted, and a directory that can't be opened gives
// an empty list.
std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Unset, empty and exactly "0" mean no; any other value, even "no", means yes.
bool WholeShowWanted() {
  const char* wanted = std::getenv("INTRO_WHOLE_SHOW_TESTS");
  return wanted && *wanted && std::strcmp(wanted, "0") != 0;
}
