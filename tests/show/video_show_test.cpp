// intro-capture --video: the whole show recorded on the virtual clock, read back with FFmpeg's
// own demuxer and decoders and held against the capture host's dumps of the same run.
#include "hosts/common/sharp_scaler.h"
#include "support/show_support.h"
#include "support/spawn.h"
#include "support/time_scale.h"
#include "support/video_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int64_t FrameTime(int64_t n) {
  return n * 1000 / 70;
}

// Frames of a video that ends before virtual time `end`.
int64_t FramesBefore(int64_t end) {
  int64_t n = 0;
  while (FrameTime(n) < end) ++n;
  return n;
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.' || std::string(e->d_name).size() > 2) names.insert(e->d_name);
    names.erase(".");
    names.erase("..");
    closedir(d);
  }
  return names;
}

bool HasFfprobe() {
  return access("/usr/bin/ffprobe", X_OK) == 0;
}

uint64_t EndProgramTime(const std::string& trace) {
  for (const TraceLine& t : ReadTrace(trace))
    if (t.Op == "EndProgram") return t.Ms;
  return 0;
}

} // namespace

// The lossless recording, frame for frame, is what the dumps show: every scene, the palette
// steps of the sweeps and the blink, the end screen.
TEST(VideoShow, LosslessFramesAreTheDumpsOfTheSameTimes) {
  TempDir dir;
  dir.CopyData();
  // Frames across the scenes: the logo, its sweeps, the plasma, the texts over it, the
  // messages, the closing note typed and blinking, the end screen.
  const std::vector<int64_t> frames = {1,    35,   80,   150,  300,  420,  520,  700,
                                       900,  1300, 1700, 2300, 2800, 3500, 4200, 4650,
                                       4700, 4745, 4752, 4760, 4770, 4790, 4900};
  std::string at;
  for (int64_t n : frames) at += (at.empty() ? "" : ",") + std::to_string(FrameTime(n));
  ProcessResult r = RunCapture(dir.Path(), {"--video", "show.mkv", "--size", "native", "--out", "d",
                                            "--dump-at", at, "--trace", "t.txt"});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;

  // The closing note blinked twice, then the key ended it.
  std::vector<TraceLine> trace = ReadTrace(dir / "t.txt");
  int blinks = 0;
  bool typed = false;
  for (const TraceLine& t : trace) {
    if (t.Op == "DrawTextSolid") typed = true;
    if (typed && t.Op == "SetDacEntry" && t.Args == "15 0 0 0") ++blinks;
  }
  EXPECT_EQ(blinks, 2);
  uint64_t end = EndProgramTime(dir / "t.txt");
  ASSERT_GT(end, 60000u);

  std::map<int64_t, Picture> decoded;
  std::set<int64_t> wanted(frames.begin(), frames.end());
  VideoFileInfo info = ReadVideoFile(
      dir / "show.mkv", [&](int64_t i, const Picture& p) { decoded[i] = p; },
      [&](int64_t i) { return wanted.count(i) > 0; });
  ASSERT_EQ(info.Error, "");
  EXPECT_EQ(info.VideoCodec, "h264");
  EXPECT_EQ(info.PixelFormat, "gbrp"); // lossless H.264 in RGB
  EXPECT_EQ(info.Width, 320);
  EXPECT_EQ(info.Height, 200);
  EXPECT_EQ(info.AspectNum * 6, info.AspectDen * 5);
  EXPECT_EQ(info.RateNum, 70 * info.RateDen);
  EXPECT_EQ(info.AudioCodec, "flac");
  EXPECT_EQ(info.AudioRate, 44100);
  EXPECT_EQ(info.AudioChannels, 2);
  // Up to the end of the show, then three seconds of the end screen.
  EXPECT_EQ(info.Frames, FramesBefore(static_cast<int64_t>(end) + 3000));
  EXPECT_NEAR(info.VideoSeconds, static_cast<double>(info.Frames) / 70, 0.002);
  EXPECT_NEAR(info.AudioSeconds, info.VideoSeconds, 1.0 / 70);
  EXPECT_NEAR(info.AudioStart, info.VideoStart, 1.0 / 70);
  // No progress bar when stderr is not a terminal; one line at the end says what was made.
  struct stat st {};
  ASSERT_EQ(stat((dir / "show.mkv").c_str(), &st), 0);
  char made[128];
  std::snprintf(made, sizeof made, "intro-capture: recorded show.mkv: %.1f s, %.1f MB\n",
                static_cast<double>(info.Frames) / 70, static_cast<double>(st.st_size) / 1e6);
  EXPECT_EQ(r.Stderr, made);

  SharpScaler text;
  text.Configure(720, 400, 320, 200);
  int textFrames = 0;
  for (int64_t n : frames) {
    SCOPED_TRACE("frame " + std::to_string(n) + " at " + std::to_string(FrameTime(n)) + " ms");
    // After the end of the show: the end screen, as the run left it.
    std::string name =
        FrameTime(n) > static_cast<int64_t>(end) ? "exit" : std::to_string(FrameTime(n));
    Picture dump = ReadPng(dir / ("d/" + name + ".png"));
    ASSERT_FALSE(dump.Pixels.empty());
    if (dump.Width == 720) {
      // The end screen: the text picture scaled as the recording scales it.
      std::vector<uint32_t> scaled(320 * 200);
      text.Scale(dump.Pixels.data(), scaled.data(), 320);
      for (uint32_t& p : scaled) p |= 0xFF000000u;
      dump = Picture{320, 200, scaled, {}};
      ++textFrames;
    }
    ASSERT_EQ(decoded.count(n), 1u);
    EXPECT_TRUE(decoded[n].Pixels == dump.Pixels);
  }
  EXPECT_GE(textFrames, 2);

  if (HasFfprobe()) {
    ProcessResult probe = RunProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                      "stream=codec_name,sample_aspect_ratio,r_frame_rate", "-of",
                                      "csv=p=0", "show.mkv"},
                                     dir.Path());
    EXPECT_EQ(probe.ExitCode, 0);
    EXPECT_NE(probe.Stdout.find("h264,5:6,70/1"), std::string::npos) << probe.Stdout;
    EXPECT_NE(probe.Stdout.find("flac"), std::string::npos) << probe.Stdout;
  }
}

// The MP4 and the WebM of the same run, decoded, stay close to the lossless recording: its
// frames scaled to the same size as the recording scales them.
TEST(VideoShow, Mp4AndWebmAreCloseToTheLossless) {
  TempDir dir;
  dir.CopyData();
  // The logo, its sweeps and the start of the plasma; the run stops at the time limit and
  // still leaves a whole file.
  ProcessResult r =
      RunCapture(dir.Path(), {"--video", "v.mkv", "--size", "native", "--until", "8000"});
  ASSERT_EQ(r.ExitCode, 124) << r.Stderr;
  // Under the sanitizers the encoders are slow: a smaller picture there (at 320x240 the colour
  // at half resolution alone would cost more than the bounds below allow).
  const int width = SanitizerBuild() ? 640 : 1440, height = SanitizerBuild() ? 480 : 1080;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  SharpScaler scaler;
  scaler.Configure(320, 200, width, height);
  std::vector<Picture> lossless;
  VideoFileInfo native = ReadVideoFile(
      dir / "v.mkv",
      [&](int64_t i, const Picture& p) {
        if (i % 5) return;
        Picture big{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height), {}};
        scaler.Scale(p.Pixels.data(), big.Pixels.data(), width);
        for (uint32_t& px : big.Pixels) px |= 0xFF000000u;
        big.Yuv = ToYuv420(big);
        lossless.push_back(std::move(big));
      },
      [](int64_t i) { return i % 5 == 0; });
  ASSERT_EQ(native.Error, "");
  EXPECT_EQ(native.Frames, FramesBefore(8001));

  struct Kind {
    const char* File;
    const char* Codec;
    const char* AudioCodec;
    int AudioRate;
  };
  const Kind kinds[] = {{"v.mp4", "h264", "aac", 44100}, {"v.webm", "vp9", "opus", 48000}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.File);
    r = RunCapture(dir.Path(), {"--video", k.File, "--size", size, "--until", "8000"});
    EXPECT_EQ(r.ExitCode, 124);
    EXPECT_NE(r.Stderr.find("time limit"), std::string::npos) << r.Stderr;
    double worst = 99, worstRgb = 99;
    int compared = 0;
    VideoFileInfo info = ReadVideoFile(dir / k.File, [&](int64_t i, const Picture& p) {
      if (i % 5 == 0 && static_cast<size_t>(i / 5) < lossless.size()) {
        const Picture& reference = lossless[static_cast<size_t>(i / 5)];
        worst = std::min(worst, Psnr(p.Yuv, reference.Yuv));
        worstRgb = std::min(worstRgb, Psnr(p, reference));
        ++compared;
      }
    });
    ASSERT_EQ(info.Error, "");
    EXPECT_EQ(info.VideoCodec, k.Codec);
    EXPECT_EQ(info.PixelFormat, "yuv420p");
    EXPECT_EQ(info.AudioCodec, k.AudioCodec);
    EXPECT_EQ(info.AudioRate, k.AudioRate);
    EXPECT_EQ(info.Width, width);
    EXPECT_EQ(info.Height, height);
    EXPECT_EQ(info.AspectNum, info.AspectDen);
    EXPECT_EQ(info.RateNum, 70 * info.RateDen);
    EXPECT_EQ(info.Frames, native.Frames);
    EXPECT_NEAR(info.VideoSeconds, static_cast<double>(info.Frames) / 70, 0.002);
    EXPECT_NEAR(info.AudioSeconds, info.VideoSeconds, 1.0 / 70);
    EXPECT_NEAR(info.AudioStart, info.VideoStart, 1.0 / 70);
    EXPECT_EQ(compared, static_cast<int>(lossless.size()));
    // What the encoder lost, in the video's own samples; and what a viewer sees, with the
    // colour at half resolution on top.
    EXPECT_GE(worst, 38.0);
    EXPECT_GE(worstRgb, 33.0);
  }
}

// The picture in the output: 4:3 through the sharp scaler, pillarboxed in black when the
// size is wider.
TEST(VideoShow, SizesPlaceTheFourByThreePicture) {
  TempDir dir;
  dir.CopyData();
  struct Size {
    std::vector<std::string> Args;
    int Width, Height, Left;
  };
  const Size sizes[] = {{{}, 1440, 1080, 0}, {{"--size", "1920x1080"}, 1920, 1080, 240}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.Width);
    std::vector<std::string> args = {
        "--video", "s.mkv", "--until",   "700",
        "--out",   "d",     "--dump-at", std::to_string(FrameTime(35))};
    args.insert(args.end(), s.Args.begin(), s.Args.end());
    ProcessResult r = RunCapture(dir.Path(), args);
    ASSERT_EQ(r.ExitCode, 124) << r.Stderr;
    Picture frame;
    VideoFileInfo info = ReadVideoFile(
        dir / "s.mkv", [&](int64_t, const Picture& p) { frame = p; },
        [](int64_t i) { return i == 35; });
    ASSERT_EQ(info.Error, "");
    EXPECT_EQ(info.Width, s.Width);
    EXPECT_EQ(info.Height, s.Height);
    ASSERT_EQ(frame.Width, s.Width);
    // The dump scaled to 1440x1080 is the picture; the bars beside it are black.
    Picture dump = ReadPng(dir / ("d/" + std::to_string(FrameTime(35)) + ".png"));
    SharpScaler scaler;
    scaler.Configure(320, 200, 1440, 1080);
    std::vector<uint32_t> scaled(1440 * 1080);
    scaler.Scale(dump.Pixels.data(), scaled.data(), 1440);
    int wrong = 0, bars = 0;
    for (int y = 0; y < 1080; ++y)
      for (int x = 0; x < s.Width; ++x) {
        uint32_t got = frame.Pixels[static_cast<size_t>(y) * s.Width + x];
        int px = x - s.Left;
        if (px < 0 || px >= 1440) {
          bars += got != 0xFF000000u;
        } else {
          wrong += got != (scaled[static_cast<size_t>(y) * 1440 + px] | 0xFF000000u);
        }
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(bars, 0);
  }
}

// Whatever goes wrong, one line says so, the exit code is not 0 and no file is left behind.
TEST(VideoShow, FaultsAreReportedAndLeaveNothing) {
  TempDir dir;
  dir.CopyData();
  WriteBytes(dir / "plain", {1, 2, 3});
  mkdir((dir / "folder.mkv").c_str(), 0755);
  std::set<std::string> before = Names(dir.Path());
  struct Fault {
    std::string File;
    int Code;
    std::vector<std::string> Words;
  };
  const Fault faults[] = {
      {"qx.avi", 64, {".mp4", ".webm", ".mkv"}},
      {"qx", 64, {".mp4", ".webm", ".mkv"}},
      {"missing/qx.mp4", 73, {"missing/qx.mp4", "No such file or directory"}},
      {"plain/qx.mkv", 73, {"plain/qx.mkv", "Not a directory"}},
      {"folder.mkv", 73, {"folder.mkv", "Is a directory"}},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.File);
    ProcessResult r = RunCapture(dir.Path(), {"--video", f.File});
    EXPECT_EQ(r.ExitCode, f.Code);
    ASSERT_EQ(std::count(r.Stderr.begin(), r.Stderr.end(), '\n'), 1) << r.Stderr;
    EXPECT_EQ(r.Stderr.rfind("intro-capture: ", 0), 0u);
    for (const std::string& w : f.Words) EXPECT_NE(r.Stderr.find(w), std::string::npos) << r.Stderr;
    EXPECT_EQ(r.Stdout, "");
    EXPECT_EQ(Names(dir.Path()), before);
  }
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--size", "12x"},
                                             {"--size", "1441x1080"},
                                             {"--tail", "-1"},
                                             {"--encoder", "crf"},
                                             {"--encoder", "repeats=often"},
                                             {"--encoder", "no-such-option=1"}}) {
    std::vector<std::string> args = {"--video", "qx.mp4"};
    args.insert(args.end(), bad.begin(), bad.end());
    ProcessResult r = RunCapture(dir.Path(), args);
    EXPECT_NE(r.ExitCode, 0) << bad[1];
    EXPECT_EQ(r.Stderr.rfind("intro-capture: ", 0), 0u) << r.Stderr;
    EXPECT_EQ(Names(dir.Path()), before) << bad[1];
  }
}

// Ctrl+C finishes a playable file of what was recorded, and says so.
TEST(VideoShow, AnInterruptedRecordingIsStillAWholeFile) {
  TempDir dir;
  dir.CopyData();
  std::string err = dir / "stderr.txt";
  ChildSetup setup;
  setup.Argv = {BinaryPath("intro-capture"), "--video", "qx.mp4"};
  setup.Cwd = dir.Path();
  setup.Err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = StartChild(setup);
  close(setup.Err);
  ASSERT_GT(pid, 0);
  // The default recording takes several seconds: stop it once it has begun to write.
  auto writing = [&] {
    for (const std::string& n : Names(dir.Path()))
      if (n.find(".part") != std::string::npos) return true;
    return false;
  };
  for (int i = 0; i < 200 && !writing(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  std::string message = ReadText(err);
  EXPECT_NE(message.find("interrupted"), std::string::npos) << message;
  EXPECT_NE(message.find("qx.mp4"), std::string::npos) << message;
  VideoFileInfo info = ReadVideoFile(dir / "qx.mp4");
  ASSERT_EQ(info.Error, "");
  EXPECT_GT(info.Frames, 10);
  EXPECT_LT(info.Frames, 4000);
  EXPECT_NEAR(info.AudioSeconds, info.VideoSeconds, 1.0 / 70);
  // Nothing but the video and the message were added.
  std::set<std::string> names = Names(dir.Path());
  for (const std::string& n : names) EXPECT_EQ(n.find(".part"), std::string::npos) << n;
}

// A second Ctrl+C soon after the first gives up at once: what was not finished is removed and
// one line names it; when everything was finished by then, the first one's line stands.
TEST(VideoShow, ASecondInterruptRemovesWhatIsUnfinishedAndSaysSo) {
  TempDir dir;
  dir.CopyData();
  pid_t pid = Spawn({BinaryPath("intro-capture"), "--video", "qx.mkv", "--trace", "trace.txt",
                     "--wav", "music.wav"},
                    dir.Path(), {}, dir / "out.txt", dir / "err.txt");
  auto writing = [&] {
    for (const std::string& n : Names(dir.Path()))
      if (n.find(".part") != std::string::npos) return true;
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(20));
  while (!writing() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(writing());
  kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the user's second press
  kill(pid, SIGINT);
  EXPECT_EQ(WaitFor(pid, std::chrono::seconds(60)), 130);
  std::string err = ReadText(dir / "err.txt");
  ASSERT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  const std::string removed = "intro-capture: interrupted again; removed the unfinished ";
  std::set<std::string> names = Names(dir.Path());
  if (err.rfind(removed, 0) == 0) {
    std::string list = err.substr(removed.size(), err.size() - removed.size() - 1);
    for (size_t at = 0; at <= list.size();) {
      size_t comma = std::min(list.find(", ", at), list.size());
      std::string name = list.substr(at, comma - at);
      EXPECT_TRUE(name == "qx.mkv" || name == "trace.txt" || name == "music.wav") << err;
      EXPECT_EQ(names.count(name), 0u) << name;
      at = comma + 2;
    }
  } else if (err != "intro-capture: interrupted again; nothing was left unfinished\n") {
    EXPECT_EQ(err.rfind("intro-capture: interrupted; qx.mkv holds", 0), 0u) << err;
    EXPECT_EQ(ReadVideoFile(dir / "qx.mkv").Error, "");
  }
  for (const std::string& n : names) EXPECT_NE(n[0], '.') << "a temporary was left: " << n;
}
