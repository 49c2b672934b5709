// Programs started beside a test and waited for.
#pragma once

#include "support/child.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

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
