#include "hosts/common/user_messages.h"

#include "hosts/common/write_all.h"

#include <unistd.h>
#include <vector>

void SayOnStderr(const char* program, const std::string& line) {
  std::string text = std::string(program) + ": " + line + "\n";
  WriteAll(STDERR_FILENO, text.data(), text.size());
}

std::string DataFileFaultMessage(const char* name, FileFault fault, const std::string& directory) {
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
  if (!::getcwd(buf.data(), buf.size())) return ".";
  return buf.data();
}
