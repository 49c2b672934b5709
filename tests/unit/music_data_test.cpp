// The committed music: make_music reproduces it byte for byte, it is a well-formed 4-channel
// module, and libxmp plays one pass of it at the intended length without clipping.
#include "support/show_support.h"

#include <xmp.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

const char* const MusicFile = "data/music.dat";

// The module stores 16-bit numbers high byte first: 01 AC is 428. The sample lengths and loop
// points read this way count two-byte words, not bytes.
unsigned Word(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) << 8 | b.at(at + 1);
}

TEST(MusicData, ToolReproducesCommittedFile) {
  TempDir dir;
  ProcessResult run = RunProcess({BinaryPath("make_music"), dir / "music.dat"}, dir.Path());
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  std::vector<uint8_t> made = ReadBytes(dir / "music.dat");
  std::vector<uint8_t> committed = ReadBytes(SourcePath(MusicFile));
  ASSERT_FALSE(committed.empty());
  EXPECT_EQ(made.size(), committed.size());
  EXPECT_TRUE(made == committed) << "run make_music to regenerate " << MusicFile;
}

TEST(MusicData, ModuleIsWellFormed) {
  std::vector<uint8_t> m = ReadBytes(SourcePath(MusicFile));
  // The header is 20 bytes of title, 31 sample headers of 30, two single bytes, 128 orders and a
  // 4-byte tag: 1084. Stopping here keeps the unchecked indexing below inside the vector.
  ASSERT_GE(m.size(), 1084u);
  EXPECT_LT(m.size(), 200u * 1024);
  EXPECT_EQ(std::string(m.begin() + 1080, m.begin() + 1084), "M.K.");

  const unsigned songLength = m[950];
  ASSERT_GE(songLength, 1u);
  ASSERT_LE(songLength, 128u);
  EXPECT_EQ(m[951], 0x7F);
  unsigned patterns = 0;
  // The number of patterns is the highest order entry plus one, taken over all 128 entries.
  for (unsigned i = 0; i < 128; ++i) patterns = std::max(patterns, m[952 + i] + 1u);
  std::set<unsigned> played;
  for (unsigned i = 0; i < songLength; ++i) played.insert(m[952 + i]);
  // With orders 0, 1 and 3 there are 4 stored patterns but only 3 played, so the counts differ.
  EXPECT_EQ(played.size(), patterns) << "a stored pattern is never played";
  for (unsigned i = songLength; i < 128; ++i) EXPECT_EQ(m[952 + i], 0) << "order " << i;

  size_t sampleBytes = 0;
  for (int s = 0; s < 31; ++s) {
    size_t at = 20 + 30 * s;
    unsigned length = Word(m, at + 22), loopStart = Word(m, at + 26), loopLength = Word(m, at + 28);
    SCOPED_TRACE("sample " + std::to_string(s + 1));
    EXPECT_EQ(m[at + 24], 0) << "finetune";
    EXPECT_LE(m[at + 25], 64) << "volume";
    EXPECT_GE(loopLength, 1u);
    // An unused sample has length 0 but still a loop length of at least 1, so the bounds check
    // would wrongly fail for it.
    if (length) {
      EXPECT_LE(loopStart + loopLength, length) << "loop outside the sample";
    }
    sampleBytes += 2 * length;
  }
  // A pattern is 64 rows of 4 channels at 4 bytes, 1024 in all. An exact match rules out both a
  // cut-off file and trailing bytes, and keeps the cell pointers below in range.
  ASSERT_EQ(m.size(), 1084 + patterns * 1024 + sampleBytes);

  // Three octaves of twelve notes; the period halves with each octave, as in 856, 428, 214.
  static const std::set<unsigned> Periods = {
      856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
      302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  for (unsigned p = 0; p < patterns; ++p)
    for (unsigned cell = 0; cell < 256; ++cell) {
      const uint8_t* c = &m[1084 + p * 1024 + cell * 4];
      // The sample number is split over two bytes. A cell of 11 AC 2C 40 has period 0x1AC = 428,
      // sample 0x12 = 18, effect 0xC and parameter 64.
      unsigned period = (c[0] & 0x0F) << 8 | c[1], sample = (c[0] & 0xF0) | c[2] >> 4;
      unsigned effect = c[2] & 0x0F, param = c[3];
      SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(cell / 4) +
                   " channel " + std::to_string(cell % 4));
      if (period) {
        EXPECT_TRUE(Periods.count(period)) << "period " << period;
      }
      EXPECT_LE(sample, 31u);
      if (sample) {
        // Cells number samples from 1, with 0 for none, while the headers start at 0.
        EXPECT_GT(Word(m, 20 + 30 * (sample - 1) + 22), 0u) << "empty sample played";
      }
      // Speed and tempo stay at 6 and 125, and the song runs straight through its orders.
      if (effect == 0xF) {
        // The same effect sets both: parameters below 32 are a speed, larger ones a tempo.
        EXPECT_TRUE(param == 6 || param == 125) << "speed/tempo " << param;
      }
      EXPECT_NE(effect, 0xB) << "position jump";
      EXPECT_NE(effect, 0xD) << "pattern break";
      if (effect == 0xC) {
        EXPECT_LE(param, 64u) << "volume";
      }
    }
}

TEST(MusicData, LibxmpPlaysOnePassOfSixtyToEightySeconds) {
  const int rate = 22050;
  xmp_context ctx = xmp_create_context();
  ASSERT_EQ(xmp_load_module(ctx, SourcePath(MusicFile).c_str()), 0);
  // Format 0 gives signed 16-bit stereo, hence the division by 2 for samples and by 4 for frames
  // below.
  ASSERT_EQ(xmp_start_player(ctx, rate, 0), 0);
  xmp_module_info module;
  xmp_get_module_info(ctx, &module);
  EXPECT_EQ(module.mod->chn, 4);
  EXPECT_EQ(module.mod->spd, 6);
  EXPECT_EQ(module.mod->bpm, 125);

  size_t frames = 0;
  int peak = 0, lastPosition = 0;
  std::set<int> positions;
  xmp_frame_info info;
  while (xmp_play_frame(ctx) == 0) {
    xmp_get_frame_info(ctx, &info);
    // The player would repeat the song forever. Leaving before the counters are updated keeps the
    // repeated frame out of the length, while info still describes it for the checks after the
    // loop.
    if (info.loop_count > 0) break;
    positions.insert(info.pos);
    lastPosition = info.pos;
    const int16_t* pcm = static_cast<const int16_t*>(info.buffer);
    // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
    for (int i = 0; i < info.buffer_size / 2; ++i) peak = std::max(peak, std::abs(int(pcm[i])));
    frames += info.buffer_size / 4;
    // A limit of 120 seconds of sound, so a song that never loops fails instead of hanging.
    ASSERT_LT(frames, size_t(rate) * 120) << "the song does not come round";
  }
  // The pass ends by coming round to the first order again.
  EXPECT_EQ(info.pos, 0);
  EXPECT_EQ(info.row, 0);
  EXPECT_EQ(lastPosition, module.mod->len - 1);
  // As many distinct positions as orders means that none was skipped.
  EXPECT_EQ(int(positions.size()), module.mod->len);
  // Player, module and context are released in the reverse order of their creation. module.mod
  // belongs to the loaded module, so it is not used after this.
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);

  double seconds = double(frames) / rate;
  EXPECT_GE(seconds, 60.0);
  EXPECT_LE(seconds, 80.0);
  EXPECT_LT(peak, 32767) << "clipped";
  EXPECT_GT(peak, 32767 / 4) << "far too quiet";
}

} // namespace
