// A file that is written whole: under a hidden temporary name beside the file it replaces,
// renamed over that file when it is complete, so that a failed or interrupted run leaves
// nothing unfinished under the name.
//
// Where the bytes go:
//   - A symbolic link is followed: the file it names (even one not there yet) is replaced,
//     and the link stays.
//   - A name that is no regular file (a device, a pipe), that lies under /dev or /proc, or a
//     link to one of these, is written through as it is: it is not the program's to replace.
//     The process's own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N)
//     are written through a copy of the descriptor, so that what the program prints there and
//     what it writes to the file keep their order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class WholeFile {
public:
  WholeFile() = default;
  ~WholeFile(); // an uncommitted file is abandoned
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Makes the file for `path`, its temporary's name ending in `suffix`.  Returns a descriptor
  // open for writing that the caller closes, or -1 with Error() saying why.
  int Open(const std::string& path, const std::string& suffix = "");
  // Whether the name is written through (no temporary, nothing to rename).
  bool Direct() const { return Temp.empty(); }
  // Where the bytes go while the file is written: the temporary, or the name itself.
  const std::string& WritePath() const { return Temp.empty() ? Target : Temp; }
  // Renames the temporary over the file it replaces (the descriptor closed by then).  False,
  // with Error() set and the temporary removed, on failure.
  bool Commit();
  // Removes the temporary.
  void Abandon();
  // "cannot write PATH: cause", naming the path given.
  const std::string& Error() const { return Message; }

  // Removes the temporary of every WholeFile open now and puts the names given for them,
  // separated by ", ", into `names` (room for `room` bytes, ended by a zero).  The number of
  // files removed.  Safe in a signal handler.
  static int RemoveTemporaries(char* names, size_t room);

  // Empty when a file can be made for `path` (tried and removed again), else the message.
  static std::string CheckWritable(const std::string& path);
  // The whole of `bytes` as the file `path`; false with `error` set on failure.
  static bool Write(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

private:
  int Fail(int error);

  std::string Target; // the name given
  std::string Final;  // the file the temporary replaces
  std::string Temp;   // empty: written through
  int Slot = -1;      // where RemoveTemporaries finds Temp
  std::string Message;
};
