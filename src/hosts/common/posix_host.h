// What every host on this system does the same way: the data files in the working directory,
// standard output and the environment.
#pragma once

#include "hosts/common/data_files.h"
#include "hosts/common/write_all.h"
#include "platform/host.h"

#include <cstdlib>
#include <unistd.h>

class PosixHost : public Host {
public:
  void WriteStdout(const char* text, size_t length) override {
    WriteAll(STDOUT_FILENO, text, length);
  }
  const char* Setting(const char* name) override { return std::getenv(name); }
  FileFault OpenFile(const char* name, int& handle) override {
    return OpenWorkingDirectoryFile(name, handle);
  }
  FileFault FileSize(int handle, int64_t& size) override { return SystemFileSize(handle, size); }
  FileFault ReadFile(int handle, uint8_t* buffer, size_t length, size_t& got) override {
    return ReadSystemFile(handle, buffer, length, got);
  }
  FileFault CloseFile(int handle) override { return CloseSystemFile(handle); }
  int LastFileSystemError() override { return LastSystemFileError(); }
};
