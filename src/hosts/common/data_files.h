// The data files of the show as files of the system: the working directory, looked up ignoring
// case, regular files only (see platform/data_files.h for what the show relies on).
#pragma once

#include "platform/host.h"

#include <cstddef>
#include <cstdint>

FileFault OpenWorkingDirectoryFile(const char* name, int& handle);
FileFault SystemFileSize(int handle, int64_t& size);
FileFault ReadSystemFile(int handle, uint8_t* buffer, size_t length, size_t& got);
FileFault CloseSystemFile(int handle);
// The system's own error number behind the last FileFault::Other (0 when there was none).
int LastSystemFileError();

// The name of the directory entry that `name` resolves to ignoring case, written into `out`
// (at most `capacity` bytes with its terminating zero).  Returns false when there is none.
bool FindDataFileName(const char* name, char* out, size_t capacity);
