/*
 * Turns a song in memory into the bytes of a tracker module. WriteMod first checks the names,
 * orders and samples against the format's limits, then appends title, sample headers, order table,
 * tag, patterns and sample data in that fixed order. Cells are checked only as they are packed, so
 * a bad one is found after much of the output exists.
 */
#include "common/mod_writer.h"

namespace {

const uint16_t PeriodTable[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, // C-1 .. B-1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226, // C-2 .. B-2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113, // C-3 .. B-3
};

// Fills a field of exactly `width` bytes: short text is padded with zeros and longer text is cut,
// so whatever follows keeps its offset.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}

// Words go out high byte first, the byte order of the module format.
void PutWord(std::vector<uint8_t>& out, size_t value) {
  out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

} // namespace

// The index goes straight into the table, so it must be 0..35; WriteMod filters out -1 before
// calling.
uint16_t ModPeriod(int semitone) {
  return PeriodTable[semitone];
}

std::vector<uint8_t> WriteMod(const ModSong& song, std::string& error) {
  // Returns a fresh empty vector, dropping anything already built. `error` is untouched on
  // success, so callers test the vector.
  auto fail = [&](const std::string& why) {
    error = why;
    return std::vector<uint8_t>();
  };
  if (song.Name.size() > 20) return fail("song name longer than 20 characters");
  if (song.Orders.empty() || song.Orders.size() > 128) return fail("order count not 1..128");
  if (song.Patterns.empty() || song.Patterns.size() > 64) return fail("pattern count not 1..64");
  for (uint8_t order : song.Orders)
    if (order >= song.Patterns.size()) return fail("order names a missing pattern");
  for (int s = 0; s < ModSampleSlots; ++s) {
    const ModSample& sample = song.Samples[s];
    const std::string which = "sample " + std::to_string(s + 1) + ": ";
    if (sample.Name.size() > 22) return fail(which + "name longer than 22 characters");
    if (sample.Data.size() % 2 || sample.Data.size() > 2 * 65535)
      return fail(which + "length odd or over 65535 words");
    if (sample.Volume > 64) return fail(which + "volume over 64");
    if (sample.LoopStart % 2 || sample.LoopLength % 2 ||
        sample.LoopStart + sample.LoopLength > sample.Data.size())
      return fail(which + "loop odd or outside the sample");
  }

  std::vector<uint8_t> out;
  PutText(out, song.Name, 20);
  for (const ModSample& sample : song.Samples) {
    PutText(out, sample.Name, 22);
    PutWord(out, sample.Data.size() / 2);
    out.push_back(0); // finetune
    out.push_back(sample.Volume);
    PutWord(out, sample.LoopLength ? sample.LoopStart / 2 : 0);
    // A sample without a loop is stored as start 0 and length one word, not length 0.
    PutWord(out, sample.LoopLength ? sample.LoopLength / 2 : 1);
  }
  out.push_back(uint8_t(song.Orders.size()));
  out.push_back(0x7F);
  for (size_t i = 0; i < 128; ++i) out.push_back(i < song.Orders.size() ? song.Orders[i] : 0);
  PutText(out, "M.K.", 4);

  for (const ModPattern& pattern : song.Patterns)
    for (const auto& row : pattern.Rows)
      for (const ModCell& cell : row) {
        if (cell.Note > 35 || cell.Sample > 31 || cell.Effect > 15)
          return fail("pattern cell out of range");
        // Periods reach at most 856 (0x358), which leaves the top four bits of the first byte for
        // the sample number's high half. Sample 18, note 0, effect 0xC with parameter 0x20 gives
        // 13 58 2C 20.
        uint16_t period = cell.Note >= 0 ? ModPeriod(cell.Note) : 0;
        out.push_back(uint8_t((cell.Sample & 0xF0) | (period >> 8)));
        out.push_back(uint8_t(period));
        out.push_back(uint8_t((cell.Sample & 0x0F) << 4 | cell.Effect));
        out.push_back(cell.Param);
      }
  for (const ModSample& sample : song.Samples)
    for (int8_t v : sample.Data) out.push_back(uint8_t(v));
  return out;
}
