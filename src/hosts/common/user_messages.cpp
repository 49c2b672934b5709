/*
 * Writes the program's one-line messages and words the reason a data file did not open.
 * SayOnStderr writes to the descriptor that SendMessagesTo sets, both under one lock. The
 * functions that build strings touch no shared state.
 */
#include "hosts/common/user_messages.h"

#include "hosts/common/write_all.h"

#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

std::mutex MessagesLock;
int MessagesFd = -1; // guarded by MessagesLock

} // namespace

void SayOnStderr(const char* program, const std::string& line) {
  std::string text = std::string(program) + ": " + line + "\n";
  // Held through the write, not only while the descriptor is read: SendMessagesTo then waits for a
  // message under way, and two messages cannot mix.
  std::lock_guard<std::mutex> hold(MessagesLock);
  WriteAll(MessagesFd >= 0 ? MessagesFd : STDERR_FILENO, text.data(), text.size());
}

int SendMessagesTo(int fd) {
  std::lock_guard<std::mutex> hold(MessagesLock);
  int previous = MessagesFd;
  MessagesFd = fd;
  return previous;
}

std::string DataFileFaultMessage(const char* name, FileFault fault, const std::string& directory) {
  // Stays for None and for faults without a case of their own.
  const char* what = "it cannot be read";
  switch (fault) {
  case FileFault::None:
    break;
  case FileFault::FileNotFound:
  case FileFault::PathNotFound:
    what = "it is not there";
    break;
  case FileFault::AccessDenied:
    what = "it is not a readable file";
    break;
  case FileFault::TooManyOpenFiles:
    what = "too many files are open";
    break;
  case FileFault::OutOfMemory:
    what = "out of memory";
    break;
  case FileFault::DeviceNotReady:
    what = "its device is not ready";
    break;
  default:
    break;
  }
  return std::string("cannot open the data file ") + name + " in " + directory + ": " + what +
         " (the data files are read from the current directory)";
}

std::string WorkingDirectory() {
  std::vector<char> buf(4096);
  // A path too long for the buffer fails here too, and gives ".".
  if (!::getcwd(buf.data(), buf.size())) return ".";
  return buf.data();
}
