/*
 * Starts a child with its output going to files, and waits for children by polling rather than
 * blocking, so that a limit can end the wait. ExecutableBy builds on the same pair: it starts a
 * small command as another user and reads the answer from its exit code.
 */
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
  // The child writes through its own copies of these descriptors, so the parent's are closed here;
  // otherwise every Spawn would leave two open.
  for (int fd : {setup.Out, setup.Err})
    if (fd >= 0) close(fd);
  return pid;
}

int WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + Scaled(timeout);
  for (;;) {
    int status = 0;
    // A -1 from WaitFor leaves the child running and unreaped, so it can be called again for the
    // same pid.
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
    // The groups go first: once setuid has given up root, setgroups and setgid would be refused.
    return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
  };
  pid_t pid = StartChild(setup);
  return pid > 0 && WaitFor(pid, std::chrono::seconds(10)) == 0;
}
