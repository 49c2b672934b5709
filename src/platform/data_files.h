// Read-only access to the data files in the working directory, through the host.
//
// Names are looked up ignoring case ("logo.gfx" finds LOGO.GFX).  Only regular files are
// opened: a directory, FIFO or device under a data file's name is refused without waiting, so
// a FIFO with no writer can never hang the show.  Every call reports its outcome as a
// FileFault, the platform-neutral cause that the display services and the sound system each
// map onto their own error numbers.
//
// A DataFile closes itself when it goes out of scope (also when the show unwinds at the end of
// a run), so no path can leak a handle.  CloseDataFile closes it earlier and reports how the
// close went.
#pragma once

#include "platform/host.h"

#include <cstddef>
#include <cstdint>

class DataFile {
public:
  DataFile() = default;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile() {
    if (Handle >= 0 && TheHost) TheHost->CloseFile(Handle);
  }
  bool IsOpen() const { return Handle >= 0; }

private:
  friend FileFault OpenDataFile(const char* name, DataFile& file);
  friend FileFault DataFileSize(DataFile& file, int64_t& size);
  friend FileFault ReadDataFile(DataFile& file, uint8_t* buffer, size_t length, size_t& got);
  friend FileFault CloseDataFile(DataFile& file);
  int Handle = -1;
};

// Open `name` (looked up in the working directory, ignoring case) for reading.  A file still
// open in `file` is closed first.
inline FileFault OpenDataFile(const char* name, DataFile& file) {
  if (file.Handle >= 0) TheHost->CloseFile(file.Handle);
  file.Handle = -1;
  int handle = -1;
  FileFault fault = TheHost->OpenFile(name, handle);
  if (fault == FileFault::None) file.Handle = handle;
  return fault;
}

// The file's size in bytes.
inline FileFault DataFileSize(DataFile& file, int64_t& size) {
  size = 0;
  if (file.Handle < 0) return FileFault::InvalidHandle;
  return TheHost->FileSize(file.Handle, size);
}

// Read up to `length` bytes; `got` receives how many arrived (fewer only at the end of the file).
inline FileFault ReadDataFile(DataFile& file, uint8_t* buffer, size_t length, size_t& got) {
  got = 0;
  if (file.Handle < 0) return FileFault::InvalidHandle;
  return TheHost->ReadFile(file.Handle, buffer, length, got);
}

// Close the file; the handle is invalid afterwards.
inline FileFault CloseDataFile(DataFile& file) {
  if (file.Handle < 0) return FileFault::InvalidHandle;
  int handle = file.Handle;
  file.Handle = -1;
  return TheHost->CloseFile(handle);
}

// The system's own error number behind the last FileFault::Other (0 when there was none).
inline int LastFileSystemError() {
  return TheHost->LastFileSystemError();
}
