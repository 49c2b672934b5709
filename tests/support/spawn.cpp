#include "support/spawn.h"
#include "support/time_scale.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
} // namespace

pid_t StartChild(const ChildSetup& setup) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!setup.Env.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : setup.Env)
    if (value) env.push_back(name + "=" + *value);
  std::vector<char*> argv, envp;
  for (const std::string& a : setup.Argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int fds[3] = {setup.In >= 0 ? setup.In : null, setup.Out >= 0 ? setup.Out : null,
                      setup.Err >= 0 ? setup.Err : null};
  const char* cwd = setup.Cwd.empty() ? nullptr : setup.Cwd.c_str();
  const unsigned keep = setup.KeepFd > 2 ? static_cast<unsigned>(setup.KeepFd) : 0;

  pid_t pid = fork();
  if (pid == 0) {
    if (setup.NewSession) setsid();
    if (setup.ControllingTerminal >= 0) ioctl(setup.ControllingTerminal, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(fds[fd], fd);
    if (keep) {
      close_range(3, keep - 1, 0);
      close_range(keep + 1, ~0U, 0);
      fcntl(static_cast<int>(keep), F_SETFD, 0);
    } else {
      close_range(3, ~0U, 0);
    }
    if (cwd && chdir(cwd) != 0) _exit(127);
    if (setup.BeforeExec && !setup.BeforeExec()) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (null >= 0) close(null);
  return pid;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd,
            const std::vector<std::pair<std::string, std::string>>& env, const std::string& out,
            const std::string& err, int keepFd) {
  ChildSetup setup;
  setup.Argv = argv;
  setup.Cwd = cwd;
  for (const auto& [name, value] : env) setup.Env[name] = value;
  setup.Out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  setup.Err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  setup.NewSession = true;
  setup.KeepFd = keepFd;
  pid_t pid = StartChild(setup);
  for (int fd : {setup.Out, setup.Err})
    if (fd >= 0) close(fd);
  return pid;
}

int WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + Scaled(timeout);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(20ms);
  }
}

bool ExecutableBy(uid_t uid, const std::string& path) {
  ChildSetup setup;
  setup.Argv = {"/usr/bin/test", "-x", path};
  setup.BeforeExec = [uid] {
    return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
  };
  pid_t pid = StartChild(setup);
  return pid > 0 && WaitFor(pid, std::chrono::seconds(10)) == 0;
}
