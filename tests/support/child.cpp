/*
 * Turns a ChildSetup into a running process with fork and execve, optionally on a fresh
 * pseudo-terminal, and later folds its wait status into one number. StartOnTerminal just fills in
 * the descriptors and session fields and leaves the start to StartChild. The caller then owns the
 * pid and has to pass it to WaitChild, which reaps it.
 */
#include "support/child.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t StartChild(const ChildSetup& setup) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // A name listed in Env is dropped here even without a value; that is how a variable gets
    // unset.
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
    // This comes before the closing below, which takes the source descriptors away.
    for (int fd = 0; fd < 3; ++fd) dup2(fds[fd], fd);
    if (keep) {
      // With keep at 5 this closes 3 and 4; with keep at 3 the range is empty and the call closes
      // nothing.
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

pid_t StartOnTerminal(ChildSetup setup, const winsize& size, int& master) {
  int user = -1;
  winsize shape = size;
  if (openpty(&master, &user, nullptr, nullptr, &shape) != 0) {
    master = -1;
    return -1;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  setup.In = setup.Out = setup.Err = user;
  setup.NewSession = true;
  setup.ControllingTerminal = user;
  pid_t pid = StartChild(setup);
  // The child holds its own copies; an open one here would hide the child's hangup from `master`.
  close(user);
  return pid;
}

int WaitChild(pid_t pid, rusage* usage) {
  int status = 0;
  rusage ignored{};
  while (wait4(pid, &status, 0, usage ? usage : &ignored) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
