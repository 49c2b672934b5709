// A file that intro-capture writes as a stream (the trace, the WAV), written whole: see
// WholeFile for where the bytes go and when the name gets them.
#pragma once

#include "hosts/common/whole_file.h"

#include <cstdint>
#include <cstdio>
#include <string>

class OutputFile {
public:
  OutputFile() = default;
  ~OutputFile(); // an uncommitted file is abandoned
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the file for `path`.  False, with Error() saying why, when it cannot be made.
  bool Open(const std::string& path);
  bool IsOpen() const { return Stream != nullptr; }
  std::FILE* File() const { return Stream; }

  // Writes `length` bytes; false (and Error() set) when they were not all written.
  bool Write(const void* data, size_t length);
  // Whether every write so far went through; false with Error() set when one did not.
  bool Healthy();
  // Flushes and closes the file and gives it its name.  False (and nothing left under the
  // name) on failure.
  bool Commit();
  // Closes and removes what was written.
  void Abandon();

  // "cannot write PATH: cause"
  const std::string& Error() const { return Message; }

private:
  bool Fail(int error);

  std::string Target;
  WholeFile Whole;
  std::FILE* Stream = nullptr;
  std::string Message;
};

// Ends the process at once, from a signal handler: removes every file not yet finished (see
// WholeFile::RemoveTemporaries), says so in one line on stderr ("intro-capture: `what`; ...")
// and exits with `code`.
[[noreturn]] void GiveUpAtOnce(const char* what, int code);
