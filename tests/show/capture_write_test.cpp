// Every file intro-capture writes fails the same way when the disk does: one line on stderr
// naming the file and the cause, exit code 74, and no unfinished file under any name.
#include "support/show_support.h"
#include "support/spawn.h"
#include "support/time_scale.h"
#include "support/video_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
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

namespace {

// Runs intro-capture with `args` from the shell line `shell` ("$0" "$@" is the run), in `dir`.
// As root, the run has a /dev of its own (a mount namespace): a run that replaced /dev/stdout
// replaces only that.  After the run the shell says on stdout which of /dev/stdout and
// /dev/stderr are no longer links.  Exit code 99: no /dev of its own could be made.
ProcessResult RunFromShell(const std::string& dir, const std::string& shell,
                           const std::vector<std::string>& args) {
  const std::string check = "; rc=$?; for n in stdout stderr; do [ -L /dev/$n ] || "
                            "echo replaced /dev/$n; done; exit $rc";
  const std::string ownDev = "mount -t tmpfs dev /dev && ln -s /proc/self/fd/1 /dev/stdout && "
                             "ln -s /proc/self/fd/2 /dev/stderr && ln -s /proc/self/fd /dev/fd && "
                             "mknod -m 666 /dev/null c 1 3 || exit 99; ";
  std::vector<std::string> argv = {"/bin/sh", "-c", shell + check};
  if (geteuid() == 0) argv = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", ownDev + shell + check};
  argv.push_back(BinaryPath("intro-capture"));
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, dir, {});
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

// A name that is not the program's to replace (a device, a name under /dev or /proc, a link to
// one) is written through as it is; a link to a file is followed, and stays.
TEST(CaptureWrites, NamesThatAreNotTheProgramsAreWrittenThrough) {
  // In a chroot whose root is no mount point, a mount namespace cannot be made private.
  if (geteuid() == 0 && RunProcess({"/usr/bin/unshare", "-m", "/bin/true"}, ".", {}).ExitCode != 0)
    GTEST_SKIP() << "no /dev of the run's own can be made here (unshare -m fails)";
  TempDir dir;
  dir.CopyData();
  mkdir((dir / "new").c_str(), 0755);
  const std::string quick = "--key 0 --until 3000"; // a short run is enough here
  struct Row {
    std::vector<std::string> Args;
    std::string Shell; // how the run's output is taken
    std::string Read;  // the file that gets the bytes
    std::string Begins;
    std::vector<std::string> Links; // names that must still be links after the run
  };
  const std::string toFiles = "\"$0\" \"$@\" >out.txt 2>err.txt";
  const std::string toPipe = "{ \"$0\" \"$@\" 2>err.txt; echo $? >rc.txt; } | cat >out.txt";
  const Row rows[] = {
      {{"--trace", "/dev/stdout"}, toFiles, "out.txt", "0\t", {}},
      {{"--trace", "/dev/stdout"}, toPipe, "out.txt", "0\t", {}},
      {{"--trace", "/dev/fd/1"}, toFiles, "out.txt", "0\t", {}},
      {{"--wav", "/dev/stdout"}, toFiles, "out.txt", "RIFF", {}},
      {{"--wav", "/dev/stderr"}, toFiles, "err.txt", "RIFF", {}},
      {{"--wav", "to-stdout.wav"}, toFiles, "out.txt", "RIFF", {"to-stdout.wav"}},
      {{"--trace", "null.txt"}, toFiles, "", "", {"null.txt"}},
      {{"--trace", "link.txt"}, toFiles, "real.txt", "0\t", {"link.txt"}},
      {{"--trace", "dangling.txt"}, toFiles, "new/made.txt", "0\t", {"dangling.txt"}},
      {{"--video", "null.mkv", "--size", "64x48"}, toFiles, "", "", {"null.mkv"}},
      {{"--video", "to-stdout.mkv", "--size", "64x48"}, toPipe, "out.txt", "\x1a\x45\xdf\xa3", {}},
      {{"--video", "link.mp4", "--size", "64x48"}, toFiles, "real.mp4", "", {"link.mp4"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Args[0] + " " + row.Args[1] + " by " + row.Shell);
    WriteBytes(dir / "real.txt", {'o', 'l', 'd'});
    WriteBytes(dir / "real.mp4", {'o', 'l', 'd'});
    unlink((dir / "new/made.txt").c_str());
    unlink((dir / "rc.txt").c_str());
    for (auto [name, to] : {std::pair{"null.txt", "/dev/null"},
                            {"null.mkv", "/dev/null"},
                            {"link.txt", "real.txt"},
                            {"link.mp4", "real.mp4"},
                            {"dangling.txt", "new/made.txt"},
                            {"to-stdout.wav", "/dev/stdout"},
                            {"to-stdout.mkv", "/dev/stdout"}}) {
      unlink((dir / name).c_str());
      ASSERT_EQ(symlink(to, (dir / name).c_str()), 0);
    }
    std::vector<std::string> args = {"--quiet"};
    if (row.Args[0] != "--video") args.clear();
    for (size_t at = 0; at < quick.size();) {
      size_t space = quick.find(' ', at);
      args.push_back(quick.substr(at, space - at));
      at = space == std::string::npos ? quick.size() : space + 1;
    }
    args.insert(args.end(), row.Args.begin(), row.Args.end());
    ProcessResult r = RunFromShell(dir.Path(), row.Shell, args);
    if (r.ExitCode == 99) GTEST_SKIP() << "no /dev of the run's own can be made here";
    int code = row.Shell == toPipe ? std::atoi(ReadText(dir / "rc.txt").c_str()) : r.ExitCode;
    EXPECT_EQ(code, 124) << ReadText(dir / "err.txt"); // the time limit, and nothing else
    EXPECT_EQ(r.Stdout, "") << "the run's /dev lost its links";
    for (const std::string& link : row.Links) EXPECT_TRUE(IsLink(dir / link)) << link;
    if (row.Read.empty()) continue;
    std::string got = ReadText(dir / row.Read);
    EXPECT_EQ(got.rfind(row.Begins, 0), 0u) << got.substr(0, 40);
    if (row.Args[0] == "--video") {
      VideoFileInfo info = ReadVideoFile(dir / row.Read);
      EXPECT_EQ(info.Error, "");
      EXPECT_EQ(info.Frames, 211); // 3 s at 70 frames a second, the last at 3000 ms
    }
    if (row.Begins == "RIFF") {
      // The header was written again at the end where the file could seek back.
      EXPECT_GT(got.size(), 44 + 3 * 44100 * 4 - 4096u);
    }
  }
  for (const std::string& name : DirectoryEntries(dir.Path()))
    EXPECT_NE(name[0], '.') << "a temporary was left: " << name;
}

// After a failed write the end's dump is still there, and the failure is the one line.
TEST(CaptureWrites, TheEndsDumpIsWrittenAfterAFailure) {
  TempDir dir;
  dir.CopyData();
  ProcessResult r = RunCapture(dir.Path(), {"--key", "0", "--out", "d", "--trace", "/dev/full"});
  EXPECT_EQ(r.ExitCode, 74);
  EXPECT_EQ(r.Stderr, "intro-capture: cannot write /dev/full: No space left on device\n");
  EXPECT_EQ(ReadBytes(dir / "d/exit.vga").size(), StateDump::Size);
  EXPECT_FALSE(ReadPng(dir / "d/exit.png").Pixels.empty());
}

// Ctrl+C while the files are written: the unfinished ones are removed, and one line says so.
TEST(CaptureWrites, AnInterruptRemovesWhatIsUnfinishedAndSaysSo) {
  TempDir dir;
  dir.CopyData();
  // The sound goes into a pipe that is never read: the run waits there, its trace unfinished.
  std::string pipe = dir / "music.fifo";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  pid_t pid = Spawn({BinaryPath("intro-capture"), "--key", "30000", "--wav", "music.fifo",
                     "--trace", "trace.txt"},
                    dir.Path(), {}, dir / "out.txt", dir / "err.txt");
  auto pipeFull = [&] {
    int waiting = 0;
    return ioctl(reader, FIONREAD, &waiting) == 0 && waiting >= 65536;
  };
  auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(10));
  while (!pipeFull() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(pipeFull());
  kill(pid, SIGINT);
  EXPECT_EQ(WaitFor(pid, std::chrono::seconds(10)), 130);
  close(reader);
  EXPECT_EQ(ReadText(dir / "err.txt"), "intro-capture: interrupted; removed the unfinished "
                                       "trace.txt\n");
  for (const std::string& name : DirectoryEntries(dir.Path())) {
    EXPECT_NE(name[0], '.') << "a temporary was left: " << name;
    EXPECT_NE(name, "trace.txt");
  }
}
