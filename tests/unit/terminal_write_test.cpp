// Writing to a terminal whose reader stopped, on a real pseudo-terminal: the write ends by its
// deadline, what the terminal had not taken is discarded, and the terminal gets a sequence cut
// short cancelled and the restore sequence in its place, ready for when it reads again.
#include "hosts/common/write_all.h"
#include "support/time_scale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

struct Pty {
  int Master = -1, Slave = -1;
  Pty() {
    EXPECT_EQ(::openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(Slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(Slave, TCSANOW, &raw);
  }
  ~Pty() {
    ::close(Master);
    ::close(Slave);
  }
  // Everything the terminal would read now.
  std::string Drain() const {
    std::string out;
    char buffer[65536];
    for (pollfd p{Master, POLLIN, 0}; ::poll(&p, 1, 50) > 0;) {
      ssize_t n = ::read(Master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
};

TEST(TerminalWrite, AStoppedReaderGetsTheRestoreSequenceInsteadOfTheRest) {
  Pty pty;
  // A picture's worth, far more than the terminal holds unread; it stops in the middle of it.
  std::string picture = "\x1b_Ga=T;" + std::string(1 << 20, 'A');
  const char restore[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
  auto written = std::async(std::launch::async, [&] {
    return WriteToTerminalBy(pty.Slave, picture.data(), picture.size(), DeadlineIn(200), restore);
  });
  ASSERT_EQ(written.wait_for(Scaled(std::chrono::seconds(10))), std::future_status::ready)
      << "the write outlived its deadline";
  EXPECT_FALSE(written.get());
  std::string read = pty.Drain();
  std::string tail = std::string("\x18") + restore;
  ASSERT_GE(read.size(), tail.size());
  EXPECT_EQ(read.substr(read.size() - tail.size()), tail);
  EXPECT_LT(read.size(), picture.size() / 4) << "what the terminal had not taken is dropped";
}

TEST(TerminalWrite, ATerminalThatReadsGetsAllAndNothingElse) {
  Pty pty;
  const std::string text = "\x1b[0;38;2;1;2;3mhello\x1b[0m";
  EXPECT_TRUE(WriteToTerminalBy(pty.Slave, text.data(), text.size(), DeadlineIn(1000), "R"));
  EXPECT_EQ(pty.Drain(), text);
}

} // namespace
