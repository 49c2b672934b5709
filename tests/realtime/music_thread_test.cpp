// The player on an audio thread of its own, as in the real-time host: starting, stopping and
// failing while that thread renders, with no data race (this test also runs under
// ThreadSanitizer) and no rendering after the stop.
#include "music/music.h"
#include "music/sound_options.h"
#include "music/sound_settings.h"
#include "music/sound_system.h"
#include "support/music_fixtures.h"
#include "support/time_scale.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// A virtual-clock host whose audio output is a thread calling the callback without pause, the
// way an audio device pulls buffers.
class ThreadedAudioHost : public CaptureHost {
public:
  ThreadedAudioHost() : CaptureHost(CaptureOptions{}) {}
  ~ThreadedAudioHost() override { AudioClose(); }

  bool AudioOpen(AudioParams& params, AudioCallback callback, void* user) override {
    Params = params;
    if (!callback) return true;
    Running = true;
    Pulls = 0;
    Worker = std::thread([this, callback, user] {
      uint8_t buffer[1024];
      while (Running.load()) {
        callback(user, buffer, sizeof buffer);
        int peak = 0;
        for (size_t i = 0; i + 1 < sizeof buffer; i += 2)
          peak = std::max(peak, std::abs(static_cast<int16_t>(buffer[i] | buffer[i + 1] << 8)));
        if (peak > 1000) Sounding = true;
        ++Pulls;
      }
    });
    return true;
  }
  void AudioClose() override {
    Running = false;
    if (Worker.joinable()) Worker.join();
  }

  AudioParams Params;
  std::atomic<bool> Running{false};
  std::atomic<bool> Sounding{false};
  std::atomic<int> Pulls{0};
  std::thread Worker;
};

class MusicThreadTest : public MusicShowTest {
protected:
  ThreadedAudioHost& UseThreadedHost() {
    auto host = std::make_unique<ThreadedAudioHost>();
    ThreadedAudioHost& ref = *host;
    HostPtr = std::move(host);
    TheHost = HostPtr.get();
    return ref;
  }
  static void WaitFor(const std::atomic<bool>& flag) {
    auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(10));
    while (!flag.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST_F(MusicThreadTest, StartAndStopWhileTheAudioThreadRenders) {
  WriteModule(ModFixture{}.Bytes());
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ThreadedAudioHost& host = UseThreadedHost();
    ASSERT_EQ(EndCode([] { StartMusic(); }), -1);
    WaitFor(host.Sounding);
    EXPECT_TRUE(host.Sounding.load()) << "the audio thread renders the module";
    StopMusic();
    EXPECT_FALSE(host.Worker.joinable()) << "the output is closed";
    int pulls = host.Pulls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(host.Pulls.load(), pulls);
  }
}

TEST_F(MusicThreadTest, ReportWhileTheAudioThreadRunsClosesTheOutput) {
  ModFixture unknown;
  unknown.Tag = "ABCD";
  WriteModule(unknown.Bytes());
  ThreadedAudioHost& host = UseThreadedHost();
  EXPECT_EQ(EndCode([] { StartMusic(); }), 0);
  EXPECT_EQ(ScreenRow(0), std::string("MIDAS Error: ") + UnknownModuleFormatText);
  EXPECT_FALSE(host.Worker.joinable()) << "the output is closed";
  EXPECT_FALSE(host.Sounding.load()) << "nothing but silence before the module plays";
}

} // namespace
