// Starting a program as a child, for the tests and the benchmarks alike.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// How a child of a test or a benchmark starts.  Everything is made before fork, so that the child
// makes only system calls: the parent may have other threads.
struct ChildSetup {
  std::vector<std::string> Argv;                         // Argv[0] is the program's path
  std::string Cwd;                                       // empty: the parent's
  std::map<std::string, std::optional<std::string>> Env; // set, or unset without a value,
                                                         // over the parent's environment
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

// Starts `setup`'s program in a session of its own on a new pseudo-terminal of `size`: its
// controlling terminal and its standard input, output and error.  Its pid, or -1; the
// terminal's other side in `master` (closed on exec; -1 when there is no pseudo-terminal).
pid_t StartOnTerminal(ChildSetup setup, const winsize& size, int& master);

// Waits for `pid` to end (however long it takes); its exit code or 128 + the signal that ended
// it, and what it used in `usage` when given.  -1 when there is no such child.
int WaitChild(pid_t pid, rusage* usage = nullptr);
