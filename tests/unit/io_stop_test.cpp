// Failed file operations: the report line, the exit code, and the data-file lookup behind them.
#include "display/services.h"
#include "display/video.h"
#include "hosts/capture/capture_host.h"
#include "platform/data_files.h"
#include "support/show_support.h"

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class IoStopTest : public ShowTest {};

TEST_F(IoStopTest, ReportLineCarriesTheNumberAndTheSiteLocation) {
  struct Case {
    FileFault fault;
    IoCheckSite site;
    int code;
  } cases[] = {
      {FileFault::FileNotFound, IoCheckSite::LogoOpenForSize, 2},
      {FileFault::PathNotFound, IoCheckSite::PaletteOpen, 3},
      {FileFault::TooManyOpenFiles, IoCheckSite::LogoOpenStream, 4},
      {FileFault::AccessDenied, IoCheckSite::PaletteOpen, 5},
      {FileFault::ShortRead, IoCheckSite::PaletteRead, 100},
      {FileFault::DeviceNotReady, IoCheckSite::LogoRead, 152},
  };
  for (const Case& c : cases) {
    // StopOnIoError is given only the site, so the fault has to be set first.
    SetIoResult(c.fault);
    IoLocation where = IoCheckLocation(c.site);
    char expected[64];
    // Code 2 is padded to "002", while 100 and 152 already fill the three digits; the whole line
    // is 33 characters, well within the buffer.
    std::snprintf(expected, sizeof expected, "Runtime error %03d at %04X:%04X.\r\n", c.code,
                  where.Segment, where.Offset);
    testing::internal::CaptureStdout();
    // EndCode turns the stop into a number, so the loop can go on to the next case.
    int code = EndCode([&] { StopOnIoError(c.site); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_EQ(code, c.code);
  }
}

TEST_F(IoStopTest, SuccessReturnsAtOnce) {
  SetIoResult(FileFault::None);
  testing::internal::CaptureStdout();
  // Called without EndCode, because with no fault control has to come back here.
  StopOnIoError(IoCheckSite::LogoRead);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(IoStopTest, EverySiteHasItsOwnLocation) {
  std::set<std::pair<uint16_t, uint16_t>> seen;
  for (int s = 0; s < static_cast<int>(IoCheckSite::Count); ++s) {
    IoLocation l = IoCheckLocation(static_cast<IoCheckSite>(s));
    // insert reports false for a pair already in the set. The loop relies on the sites being
    // numbered from 0 without gaps up to Count.
    EXPECT_TRUE(seen.insert({l.Segment, l.Offset}).second) << "site " << s;
  }
}

TEST_F(IoStopTest, PendingBreakTurnsAnIoStopIntoTheBreakExit) {
  // The checks on cells 0 and 1 and on row 1 need a cleared screen to start from.
  ClearTextScreen();
  BreakPending = true;
  SetIoResult(FileFault::FileNotFound);
  testing::internal::CaptureStdout();
  int code = EndCode([] { StopOnIoError(IoCheckSite::LogoOpenForSize); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no error report after a break";
  // The fault alone would have ended with 2, so 255 shows that the break took precedence.
  EXPECT_EQ(code, 255);
  EXPECT_EQ(TextCellCharacter(0), '^');
  EXPECT_EQ(TextCellCharacter(1), 'C');
  EXPECT_EQ(CursorRow.load(), 1);
}

// The data files: found ignoring case, only regular files, faults by cause.
class DataFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved before the change of directory, since TearDown has to return there. The tests use bare
    // file names, which resolve inside Dir.
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Dir.Path());
    TheHost = &Host;
  }
  void TearDown() override {
    // TheHost points at a member of this fixture, so it is cleared before that member is
    // destroyed. Likewise the process leaves Dir before Dir goes away.
    TheHost = nullptr;
    std::filesystem::current_path(Previous);
  }
  static int OpenDescriptors() {
    int count = 0;
    // F_GETFD fails with -1 on a number that is not open and otherwise changes nothing.
    // Descriptors from 1024 up are not counted, so tests compare two counts rather than rely on
    // the total.
    for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1;
    return count;
  }
  TempDir Dir;
  std::filesystem::path Previous;
  CaptureHost Host{CaptureOptions{}};
};

TEST_F(DataFileTest, NamesAreFoundIgnoringCase) {
  WriteBytes("Logo.Gfx", {1, 2, 3});
  for (const char* name : {"LOGO.GFX", "logo.gfx", "Logo.Gfx"}) {
    DataFile f;
    ASSERT_EQ(OpenDataFile(name, f), FileFault::None) << name;
    int64_t size = 0;
    EXPECT_EQ(DataFileSize(f, size), FileFault::None);
    EXPECT_EQ(size, 3);
    uint8_t buf[8];
    size_t got = 0;
    // Asking for 8 bytes of a 3-byte file is no fault: the call succeeds and got tells how much
    // arrived.
    EXPECT_EQ(ReadDataFile(f, buf, sizeof buf, got), FileFault::None);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(CloseDataFile(f), FileFault::None);
    // The first close must leave f marked closed, or the second could close a descriptor since
    // reused elsewhere.
    EXPECT_EQ(CloseDataFile(f), FileFault::InvalidHandle);
  }
}

TEST_F(DataFileTest, FaultsByCause) {
  ASSERT_EQ(mkfifo("fifo.pal", 0600), 0);
  std::filesystem::create_directory("dir.pal");
  // A link to itself can never be resolved, which counts as a path fault and not as a missing
  // file.
  ASSERT_EQ(symlink("loop.pal", "loop.pal"), 0);
  struct Case {
    const char* name;
    FileFault fault;
    uint16_t number;
  } cases[] = {
      {"missing.pal", FileFault::FileNotFound, 2}, {"no/such/path.pal", FileFault::PathNotFound, 3},
      {"fifo.pal", FileFault::AccessDenied, 5}, // refused at once, never waits for a writer
      {"dir.pal", FileFault::AccessDenied, 5},     {"loop.pal", FileFault::PathNotFound, 3},
  };
  for (const Case& c : cases) {
    DataFile f;
    EXPECT_EQ(OpenDataFile(c.name, f), c.fault) << c.name;
    EXPECT_EQ(IoErrorNumber(c.fault), c.number) << c.name;
    EXPECT_FALSE(f.IsOpen());
  }
}

// A file is closed however its owner's scope ends: by its end, by an exception (the show
// unwinding at the end of a run), or by opening another file into the same DataFile.
TEST_F(DataFileTest, NoWayOutLeavesAFileOpen) {
  WriteBytes("a.pal", {1});
  // The baseline includes whatever the test process already holds open, such as its standard
  // streams.
  int before = OpenDescriptors();
  {
    DataFile f;
    ASSERT_EQ(OpenDataFile("a.pal", f), FileFault::None);
    ASSERT_EQ(OpenDataFile("A.PAL", f), FileFault::None);
    // One more than before, not two: the second open released the first descriptor.
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  try {
    DataFile f;
    ASSERT_EQ(OpenDataFile("a.pal", f), FileFault::None);
    // Unwinding destroys f before the handler runs, so the count below already reflects the close.
    throw ShowStopped{2};
  } catch (const ShowStopped&) {
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(DataFileTest, UnreadableFileIsAccessDenied) {
  // Permission bits do not hold root back, so the open would succeed and the expectation would be
  // wrong.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  WriteBytes("secret.pal", {1});
  chmod("secret.pal", 0);
  DataFile f;
  EXPECT_EQ(OpenDataFile("secret.pal", f), FileFault::AccessDenied);
}

} // namespace
