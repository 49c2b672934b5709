// Every file intro-capture writes fails the same way when the disk does: one line on stderr
// naming the file and the cause, exit code 74, and no unfinished file under any name.
#include "support/show_support.h"
#include "support/video_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A small file system of its own, mounted for the test and gone after it.
class SmallDisk {
public:
  explicit SmallDisk(const std::string& path) : Path(path) {
    mkdir(path.c_str(), 0755);
    Mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallDisk() {
    if (Mounted) umount2(Path.c_str(), MNT_DETACH);
  }
  std::string Path;
  bool Mounted = false;
};

} // namespace

TEST(CaptureWrites, AFullDiskEndsTheRunWithOneLineAndLeavesNoUnfinishedFile) {
  TempDir dir;
  dir.CopyData();
  SmallDisk disk(dir / "small");
  struct Case {
    std::vector<std::string> Args;
    std::string Failing; // the file the message names
    bool NeedsDisk;
  };
  const Case cases[] = {
      {{"--wav", "/dev/full"}, "/dev/full", false},
      {{"--trace", "/dev/full"}, "/dev/full", false},
      // Dumps of both kinds, then of PNGs only, until the disk is full.
      {{"--out", disk.Path + "/d", "--dump-every", "500"}, disk.Path + "/d/", true},
      {{"--out", disk.Path + "/p", "--dump-every", "100", "--dump-format", "png"},
       disk.Path + "/p/",
       true},
      // The trace and the recording on the full disk, beside a dump there.
      {{"--wav", disk.Path + "/m.wav", "--trace", disk.Path + "/t.txt"}, disk.Path + "/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    if (c.NeedsDisk && !disk.Mounted) {
      std::fprintf(stderr, "skipped: cannot mount a small file system here\n");
      continue;
    }
    std::vector<std::string> args = {"--key", "30000"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    ProcessResult r = RunCapture(dir.Path(), args);
    EXPECT_EQ(r.ExitCode, 74);
    EXPECT_EQ(std::count(r.Stderr.begin(), r.Stderr.end(), '\n'), 1) << r.Stderr;
    EXPECT_EQ(r.Stderr.rfind("intro-capture: cannot write " + c.Failing, 0), 0u) << r.Stderr;
    EXPECT_TRUE(EndsWith(r.Stderr, ": No space left on device\n")) << r.Stderr;
    if (!c.NeedsDisk) continue;
    // What is there is whole: dumps that were written before the disk was full.
    for (const std::string& sub : {std::string(""), std::string("d"), std::string("p")}) {
      std::string folder = disk.Path + "/" + sub;
      for (const std::string& name : DirectoryEntries(folder)) {
        SCOPED_TRACE(folder + "/" + name);
        struct stat st {};
        ASSERT_EQ(stat((folder + "/" + name).c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) continue;
        EXPECT_NE(name[0], '.') << "a temporary file was left";
        if (EndsWith(name, ".vga")) {
          EXPECT_EQ(st.st_size, static_cast<off_t>(StateDump::Size));
        }
        if (EndsWith(name, ".png")) {
          EXPECT_FALSE(ReadPng(folder + "/" + name).Pixels.empty());
        }
        EXPECT_FALSE(EndsWith(name, ".wav") || EndsWith(name, ".txt"));
      }
    }
    // The next row starts on an empty disk.
    for (std::string sub : {"d", "p"}) {
      for (const std::string& name : DirectoryEntries(disk.Path + "/" + sub))
        unlink((disk.Path + "/" + sub + "/" + name).c_str());
      rmdir((disk.Path + "/" + sub).c_str());
    }
  }
  // The device itself was written to, not replaced by a file.
  struct stat st {};
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A device or a pipe is written as it is, not replaced by a file.
TEST(CaptureWrites, ADeviceIsWrittenDirectly) {
  TempDir dir;
  dir.CopyData();
  ProcessResult r = RunCapture(dir.Path(), {"--key", "0", "--trace", "/dev/stdout"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("\tEndProgram\t0\n"), std::string::npos) << r.Stdout;
}
