// The real-time intro with SDL's disk audio driver: the music reaches the sound device while the
// show runs on its own clock, and a SIGTERM ends sound and process together, promptly.
#include "support/music_fixtures.h"
#include "support/spawn.h"
#include "support/time_scale.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A file that does not exist yet gives -1, so the polling below counts it as too short instead of
// failing.
off_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(MusicDiskAudio, RealTimeShowSoundsUntilTerminated) {
  TempDir dir;
  dir.CopyData();
  const std::string audio = dir / "audio.raw";
  const std::string errors = dir / "stderr";
  ChildSetup setup;
  setup.Argv = {BinaryPath("intro")};
  setup.Cwd = dir.Path();
  setup.Env = {{"SDL_AUDIODRIVER", "disk"},
               {"SDL_DISKAUDIOFILE", audio},
               {"INTRO_VIDEO", "none"},
               {"MIDAS", std::nullopt}};
  setup.Err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = StartChild(setup);
  close(setup.Err);
  ASSERT_GT(pid, 0);

  // Two seconds of 16-bit stereo at 44,100 Hz, within a generous time.
  const off_t wanted = 2 * 44100 * 4;
  int status = 0;
  bool exited = false;
  auto deadline = std::chrono::steady_clock::now() + Scaled(20s);
  // Leaves at 352,800 bytes, at the deadline or when the child ends; the size check after the loop
  // tells the first two apart.
  while (FileSize(audio) < wanted && std::chrono::steady_clock::now() < deadline) {
    // WNOHANG returns 0 while the child runs. Once it returns the pid the child is reaped, so this
    // path must not wait for it or signal it again.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  if (exited) {
    std::string why = ReadText(errors);
    if (why.find("not built") != std::string::npos) GTEST_SKIP() << why;
    FAIL() << "intro ended by itself: status " << status << "\n" << why;
  }
  ASSERT_GE(FileSize(audio), wanted) << ReadText(errors);

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  auto killedAt = std::chrono::steady_clock::now();
  // Polled, as a blocking wait would turn a hang at shutdown into a hang of the test. After
  // SIGKILL the blocking wait is fine and leaves no zombie.
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() - killedAt > Scaled(5s)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "intro did not end within 5 s of SIGTERM";
    }
    std::this_thread::sleep_for(10ms);
  }
  std::string stderrText = ReadText(errors);
  EXPECT_EQ(stderrText.find("Sanitizer"), std::string::npos) << stderrText;
  // Death by the signal and an exit with any code both pass.
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) || WIFEXITED(status)) << status;

  // Measured once the child is reaped, so growth after this would come from some other process
  // still writing.
  off_t size = FileSize(audio);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(FileSize(audio), size) << "nothing is written after the end";

  std::vector<uint8_t> raw = ReadBytes(audio);
  int peak = 0;
  // Samples are little-endian: bytes 0x18 0xFC make 0xFC18, which the cast turns into -1000, a
  // peak of 1000 and just too quiet. An odd last byte is ignored.
  for (size_t i = 0; i + 1 < raw.size(); i += 2)
    peak = std::max(peak, std::abs(static_cast<int16_t>(raw[i] | raw[i + 1] << 8)));
  EXPECT_GT(peak, 1000) << "the music is heard";
}

} // namespace
