// Programs started beside a test and waited for.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// How a child of a test starts.  Everything is made before fork, so that the child makes only
// system calls: a test may have other threads.
struct ChildSetup {
  std::vector<std::string> Argv;                         // Argv[0] is the program's path
  std::string Cwd;                                       // empty: the test's
  std::map<std::string, std::optional<std::string>> Env; // set, or unset without a value,
                                                         // over the test's environment
  int In = -1, Out = -1, Err = -1;                       // the child's 0, 1, 2 (-1: /dev/null)
  bool NewSession = false;                               // a session of its own
  int ControllingTerminal = -1; // in that session, this terminal as its controlling one
  int KeepFd = -1;              // stays open in the child (all others beyond 2 are closed)
  // Last, just before exec (after the directory change): only system calls; false ends the
  // child with 126.
  std::function<bool()> BeforeExec;
};

// Starts `setup`'s program as a child; its pid, or -1.  A child that cannot change to its
// directory or exec ends with 127.
pid_t StartChild(const ChildSetup& setup);

// Starts `argv` in a session of its own (no controlling terminal, so nothing of the run reaches
// the terminal the tests run in), stdin from /dev/null, stdout and stderr into files; `env` is
// added to the test's environment; `keepFd` stays open in the child.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd,
            const std::vector<std::pair<std::string, std::string>>& env, const std::string& out,
            const std::string& err, int keepFd = -1);

// Waits up to `timeout` (times TimeScale(), see time_scale.h) for `pid` to end; its exit code,
// 128 + signal, or -1 if still running.
int WaitFor(pid_t pid, std::chrono::milliseconds timeout);

// Whether the user `uid` (with its group `uid`, no others) may execute `path`: every directory
// on the way searchable, the file itself executable.  Asked of the system, by a child that
// becomes that user, so that permissions and ACLs count as they will for the program.
bool ExecutableBy(uid_t uid, const std::string& path);
