// Read-only access to the data files in the working directory.
//
// Names are looked up ignoring case ("logo.gfx" finds LOGO.GFX).  Only regular files are
// opened: a directory, FIFO or device under a data file's name is refused without waiting, so
// a FIFO with no writer can never hang the show.  Every call reports its outcome as a
// FileFault, the platform-neutral cause that the display services and the sound system each
// map onto their own error numbers.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FileFault : uint8_t {
  None,
  FileNotFound,     // no such file in an existing directory
  PathNotFound,     // a directory on the way is missing, a name too long, a link loop
  TooManyOpenFiles, // no file handle is free
  AccessDenied,     // permission denied, or not a regular file
  InvalidHandle,    // the handle is not open
  OutOfMemory,
  ReadFault,      // the device failed while reading
  DeviceNotReady, // the medium or device is gone
  ShortRead,      // a block read delivered fewer bytes than asked for
  Other,          // anything else the system reports
};

struct DataFile {
  int Descriptor = -1;
};

// Open `name` (looked up in the working directory, ignoring case) for reading.
FileFault OpenDataFile(const char* name, DataFile& file);
// The file's size in bytes.
FileFault DataFileSize(DataFile& file, int64_t& size);
// Read up to `length` bytes; `got` receives how many arrived (fewer only at the end of the file).
FileFault ReadDataFile(DataFile& file, uint8_t* buffer, size_t length, size_t& got);
// Close the file; the handle is invalid afterwards.
FileFault CloseDataFile(DataFile& file);

// The system's own error number behind the last FileFault::Other (0 when there was none).
int LastFileSystemError();

// The name of the directory entry that `name` resolves to ignoring case, written into `out`
// (at most `capacity` bytes with its terminating zero).  Returns false when there is none.
bool FindDataFileName(const char* name, char* out, size_t capacity);
