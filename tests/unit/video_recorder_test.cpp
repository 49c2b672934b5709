// The recorder alone: every container with every sound format the show can mix, read back by
// FFmpeg's own demuxer; failures leave nothing behind.
#include "hosts/video/video_recorder.h"
#include "support/show_support.h"
#include "support/video_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A picture that changes with every frame: hard edges and every level of each colour.
std::vector<uint32_t> TestPicture(int width, int height, int frame) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * width + x] =
          0xFF000000u | static_cast<uint32_t>((x * 4 + frame) & 255) << 16 |
          static_cast<uint32_t>((y * 5) & 255) << 8 |
          static_cast<uint32_t>(((x / 8 + y / 8) & 1) * 255);
  return pixels;
}

// `seconds` of a 440 Hz tone in `format`.
std::vector<uint8_t> Tone(const RecorderSettings& s, double seconds) {
  int samples = static_cast<int>(s.Audio.Rate * seconds);
  std::vector<uint8_t> out;
  for (int i = 0; i < samples; ++i) {
    double v = 0.3 * std::sin(2 * M_PI * 440.0 * i / s.Audio.Rate);
    for (int c = 0; c < s.Audio.Channels; ++c) {
      if (s.Audio.Format == AudioFormat::S16) {
        auto w = static_cast<int16_t>(v * 32767);
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
      } else {
        out.push_back(static_cast<uint8_t>(128 + static_cast<int>(v * 127)));
      }
    }
  }
  return out;
}

struct Case {
  const char* Name;
  const char* Codec;
  const char* AudioCodec;
  int Rate;
  int Channels;
  AudioFormat Format;
  int ExpectRate; // the rate in the file
};

const Case Cases[] = {
    {"a.mp4", "h264", "aac", 44100, 2, AudioFormat::S16, 44100},
    {"b.mp4", "h264", "aac", 4000, 1, AudioFormat::U8, 7350},
    {"c.mp4", "h264", "aac", 49170, 2, AudioFormat::S16, 64000},
    {"a.webm", "vp9", "opus", 44100, 2, AudioFormat::S16, 48000},
    {"b.webm", "vp9", "opus", 22050, 1, AudioFormat::U8, 48000},
    {"a.mkv", "h264", "flac", 44100, 2, AudioFormat::S16, 44100},
    {"b.mkv", "h264", "flac", 49170, 1, AudioFormat::U8, 49170},
    {"c.mkv", "h264", "flac", 4000, 2, AudioFormat::S16, 4000},
};

} // namespace

TEST(VideoRecorder, EveryContainerAndSoundFormatReadsBack) {
  TempDir dir;
  const int frames = 45; // not a whole number of sound frames of any codec
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    RecorderSettings s;
    s.Path = dir / c.Name;
    s.Width = 64;
    s.Height = 40;
    s.AspectNum = 5;
    s.AspectDen = 6;
    s.Audio.Rate = c.Rate;
    s.Audio.Channels = c.Channels;
    s.Audio.Format = c.Format;
    std::vector<uint8_t> tone = Tone(s, frames / 70.0 * 0.8); // shorter: padded at the end
    VideoRecorder r;
    ASSERT_TRUE(r.Open(s)) << r.Error();
    std::vector<std::vector<uint32_t>> sent;
    size_t fed = 0;
    for (int f = 0; f < frames; ++f) {
      if (f % 3 == 2) {
        ASSERT_TRUE(r.RepeatFrame());
        sent.push_back(sent.back());
      } else {
        sent.push_back(TestPicture(s.Width, s.Height, f));
        ASSERT_TRUE(r.AddFrame(sent.back().data())) << r.Error();
      }
      // Sound in odd-sized pieces, splitting sample frames.
      size_t piece = std::min<size_t>(tone.size() - fed, 333);
      ASSERT_TRUE(r.AddAudio(tone.data() + fed, piece));
      fed += piece;
    }
    ASSERT_TRUE(r.Finish()) << r.Error();
    for (const std::string& name : DirectoryEntries(dir.Path()))
      EXPECT_NE(name[0], '.') << "the temporary is left: " << name;

    VideoFileInfo info = ReadVideoFile(s.Path, [&](int64_t i, const Picture& p) {
      if (std::string(c.AudioCodec) == "flac" && i < frames) { // lossless
        EXPECT_EQ(p.Pixels, sent[static_cast<size_t>(i)]) << "frame " << i;
      }
    });
    ASSERT_EQ(info.Error, "");
    EXPECT_EQ(info.VideoCodec, c.Codec);
    EXPECT_EQ(info.AudioCodec, c.AudioCodec);
    EXPECT_EQ(info.Width, 64);
    EXPECT_EQ(info.Height, 40);
    EXPECT_EQ(info.RateNum * 1.0 / info.RateDen, 70.0);
    // WebM keeps the aspect as a whole display width: 64 * 5 / 6 pixels rounded.
    EXPECT_NEAR(info.AspectNum * 1.0 / info.AspectDen, 5.0 / 6, 0.01);
    if (std::string(c.Codec) != "vp9") {
      EXPECT_EQ(info.AspectNum * 6, info.AspectDen * 5);
    }
    EXPECT_EQ(info.Frames, frames);
    // A repeated picture is not stored where the container keeps each picture's time: 30
    // pictures, and the last again at the last frame's time (it is a repeat), so that the video
    // lasts to its end.  The lossless recording has one picture a frame.
    EXPECT_EQ(info.Pictures, std::string(c.AudioCodec) == "flac" ? frames : 31);
    EXPECT_NEAR(info.VideoSeconds, frames / 70.0, 2e-3);
    EXPECT_NEAR(info.VideoStart, info.AudioStart, 1.0 / 70);
    EXPECT_EQ(info.AudioRate, c.ExpectRate);
    EXPECT_EQ(info.AudioChannels, c.Channels);
    EXPECT_NEAR(info.AudioSeconds, info.VideoSeconds, 1.0 / 70);
  }
  // Nothing but the videos themselves is left.
  EXPECT_EQ(DirectoryEntries(dir.Path()).size(), std::size(Cases));
}

TEST(VideoRecorder, FailuresLeaveNothingBehind) {
  TempDir dir;
  struct Bad {
    std::string Path;
    int Width, Height;
    const char* Message;
  };
  const Bad bad[] = {
      {dir / "clip.avi", 64, 40, ".mp4 (H.264 and AAC), .webm (VP9 and Opus) or .mkv"},
      {dir / "clip", 64, 40, "cannot tell the kind of video"},
      {dir / "missing/clip.mp4", 64, 40, "No such file or directory"},
      {dir / "clip.mp4", 65, 40, "even width and height"},
      {dir / "clip.mkv", 8, 8, "outside 16x16"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.Path);
    RecorderSettings s;
    s.Path = b.Path;
    s.Width = b.Width;
    s.Height = b.Height;
    VideoRecorder r;
    EXPECT_FALSE(r.Open(s));
    EXPECT_NE(r.Error().find(b.Message), std::string::npos) << r.Error();
    EXPECT_EQ(r.Error().find('\n'), std::string::npos);
  }
  // Read-only directory (root writes anywhere, so only as another user).
  if (geteuid() != 0) {
    std::string ro = dir / "ro";
    mkdir(ro.c_str(), 0555);
    RecorderSettings s;
    s.Path = ro + "/clip.mkv";
    VideoRecorder r;
    EXPECT_FALSE(r.Open(s));
    EXPECT_NE(r.Error().find("Permission denied"), std::string::npos) << r.Error();
  }
  // An abandoned recording removes its temporary file.
  {
    RecorderSettings s;
    s.Path = dir / "gone.mkv";
    s.Width = 64;
    s.Height = 40;
    VideoRecorder r;
    ASSERT_TRUE(r.Open(s)) << r.Error();
    std::vector<uint32_t> p = TestPicture(64, 40, 0);
    ASSERT_TRUE(r.AddFrame(p.data()));
    EXPECT_EQ(DirectoryEntries(dir.Path()).size(), 1u);
  }
  EXPECT_EQ(DirectoryEntries(dir.Path()).size(), 0u);
}

TEST(VideoRecorder, FullDiskIsReportedAndLeavesNothing) {
  TempDir dir;
  std::string mnt = dir / "small";
  mkdir(mnt.c_str(), 0755);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  RecorderSettings s;
  s.Path = mnt + "/big.mkv";
  s.Width = 640;
  s.Height = 400;
  VideoRecorder r;
  bool ok = r.Open(s);
  for (int f = 0; ok && f < 200; ++f) {
    std::vector<uint32_t> p = TestPicture(s.Width, s.Height, f * 7);
    ok = r.AddFrame(p.data());
  }
  if (ok) ok = r.Finish();
  EXPECT_FALSE(ok);
  EXPECT_NE(r.Error().find("No space left on device"), std::string::npos) << r.Error();
  EXPECT_EQ(DirectoryEntries(mnt).size(), 0u);
  umount(mnt.c_str());
}

// The picture sizes each codec takes: what the check lets through, the real encoder opens and
// records (the largest of each), and what it refuses, the check refuses before any file is made.
TEST(VideoRecorder, EachCodecTakesTheSizesItIsSaidTo) {
  TempDir dir;
  struct Size {
    const char* File;
    int Width, Height;
    bool Taken;
    bool Record; // also recorded, one frame, by the real encoder
  };
  const Size sizes[] = {
      {"c.mp4", 16, 16, true, true},       {"c.mp4", 7680, 4320, true, true},
      {"c.mp4", 7682, 4320, false, false}, {"c.mp4", 7680, 4322, false, false},
      {"c.mp4", 14, 16, false, false},     {"c.webm", 16, 16, true, true},
      {"c.webm", 7680, 4320, true, true},  {"c.webm", 7682, 16, false, false},
      {"c.mkv", 17, 17, true, true},       {"c.mkv", 7680, 4320, true, true},
      {"c.mkv", 7681, 4320, false, false}, {"c.mkv", 16, 4321, false, false},
      {"c.mkv", 15, 16, false, false},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::string(s.File) + " " + std::to_string(s.Width) + "x" +
                 std::to_string(s.Height));
    RecorderSettings settings;
    settings.Path = dir / s.File;
    settings.Width = s.Width;
    settings.Height = s.Height;
    std::string problem = VideoRecorder::CheckSettings(settings);
    EXPECT_EQ(problem.empty(), s.Taken) << problem;
    if (!s.Taken) {
      EXPECT_NE(problem.find(std::to_string(s.Width)), std::string::npos) << problem;
    }
    if (!s.Record) continue;
    VideoRecorder r;
    ASSERT_TRUE(r.Open(settings)) << r.Error();
    std::vector<uint32_t> p(static_cast<size_t>(s.Width) * s.Height, 0xFF336699u);
    EXPECT_TRUE(r.AddFrame(p.data()) && r.Finish()) << r.Error();
    std::remove(settings.Path.c_str());
  }
}
