// A file that intro-capture writes: under a hidden temporary name beside its target, renamed
// to the target when it is complete, so that a failed run leaves nothing under the target's
// name.  A target that exists and is no regular file (a device such as /dev/stdout, a pipe)
// is written directly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
  // Flushes and closes the file and renames it to its target.  False (and nothing left under
  // the target's name) on failure.
  bool Commit();
  // Closes and removes what was written.
  void Abandon();

  // "cannot write PATH: cause"
  const std::string& Error() const { return Message; }

  // Removes the temporary file of every OutputFile open now.  Safe in a signal handler (for a
  // program that gives up at once); the objects are left as they are.
  static void RemoveTemporaries();

  // The whole of `bytes` as the file `path`, as above.  False with `error` set on failure.
  static bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error);

private:
  bool Fail(int error);

  std::string Target;
  std::string Temp; // empty: written directly
  int Slot = -1;    // where RemoveTemporaries finds Temp
  std::FILE* Stream = nullptr;
  std::string Message;
};
