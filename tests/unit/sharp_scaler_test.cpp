// Sharp scaling on the CPU: nearest neighbour to a whole multiple, then bilinear to the size.
#include "hosts/common/sharp_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

int Channel(uint32_t pixel, int shift) {
  return static_cast<int>((pixel >> shift) & 0xFF);
}

// The two steps done the slow way: the whole-multiple picture built pixel by pixel, then sampled
// bilinearly at the output pixels' centres.
std::vector<uint32_t> Reference(const std::vector<uint32_t>& source, int sw, int sh, int w, int h) {
  int kx = std::max(1, w / sw), ky = std::max(1, h / sh);
  int pw = sw * kx, ph = sh * ky;
  auto prescaled = [&](int x, int y) {
    x = std::clamp(x, 0, pw - 1);
    y = std::clamp(y, 0, ph - 1);
    return source[static_cast<size_t>(y / ky) * sw + x / kx];
  };
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    double v = (y + 0.5) * ph / h - 0.5;
    int y0 = static_cast<int>(std::floor(v));
    double fy = v - y0;
    for (int x = 0; x < w; ++x) {
      double u = (x + 0.5) * pw / w - 0.5;
      int x0 = static_cast<int>(std::floor(u));
      double fx = u - x0;
      uint32_t result = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        double c = Channel(prescaled(x0, y0), shift) * (1 - fx) * (1 - fy) +
                   Channel(prescaled(x0 + 1, y0), shift) * fx * (1 - fy) +
                   Channel(prescaled(x0, y0 + 1), shift) * (1 - fx) * fy +
                   Channel(prescaled(x0 + 1, y0 + 1), shift) * fx * fy;
        result |= static_cast<uint32_t>(std::lround(c)) << shift;
      }
      out[static_cast<size_t>(y) * w + x] = result;
    }
  }
  return out;
}

TEST(SharpScaler, MatchesNearestNeighbourThenBilinear) {
  struct Case {
    int SourceWidth, SourceHeight, Width, Height;
  };
  const Case cases[] = {
      {7, 5, 23, 17},        {320, 200, 1280, 960}, {320, 200, 1022, 767},
      {720, 400, 1280, 960}, {9, 4, 9, 4},          {10, 10, 7, 6}, // smaller than the source
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> source(static_cast<size_t>(c.SourceWidth) * c.SourceHeight);
    srand(1);
    for (auto& p : source) p = 0xFF000000u | (static_cast<uint32_t>(rand()) & 0xFFFFFF);
    SharpScaler scaler;
    scaler.Configure(c.SourceWidth, c.SourceHeight, c.Width, c.Height);
    int pitch = c.Width + 3; // rows apart by more than their width
    std::vector<uint32_t> out(static_cast<size_t>(pitch) * c.Height, 0x12345678u);
    scaler.Scale(source.data(), out.data(), pitch);
    std::vector<uint32_t> expected =
        Reference(source, c.SourceWidth, c.SourceHeight, c.Width, c.Height);
    int worst = 0;
    for (int y = 0; y < c.Height; ++y) {
      for (int x = 0; x < c.Width; ++x)
        for (int shift = 0; shift < 32; shift += 8)
          worst = std::max(
              worst, std::abs(Channel(out[static_cast<size_t>(y) * pitch + x], shift) -
                              Channel(expected[static_cast<size_t>(y) * c.Width + x], shift)));
      EXPECT_EQ(out[static_cast<size_t>(y) * pitch + c.Width], 0x12345678u) << "wrote past the row";
    }
    EXPECT_LE(worst, 2) << c.SourceWidth << "x" << c.SourceHeight << " to " << c.Width << "x"
                        << c.Height;
  }
}

TEST(SharpScaler, OnlyTheRowsBetweenTwoSourceRowsAreBlended) {
  // 200 rows at 960: four copies each (800), smoothed to 960 — at most two blended rows between
  // two source rows, and every source row shown at full strength.
  std::vector<SharpScaler::Tap> rows = SharpScaler::AxisTaps(200, 960);
  std::vector<int> pure(200, 0), blended(200, 0);
  uint32_t lastWeight = 0;
  for (const auto& t : rows) {
    if (t.Weight == 0) {
      ++pure[static_cast<size_t>(t.First)];
      lastWeight = 0;
      continue;
    }
    ++blended[static_cast<size_t>(t.First)];
    EXPECT_EQ(t.Second, t.First + 1);
    EXPECT_GT(t.Weight, lastWeight) << "towards the next row";
    lastWeight = t.Weight;
  }
  for (int r = 0; r < 200; ++r) {
    EXPECT_GE(pure[static_cast<size_t>(r)], 3) << "source row " << r;
    EXPECT_LE(blended[static_cast<size_t>(r)], 2) << "after source row " << r;
  }
  // A whole multiple is plain nearest neighbour.
  for (const auto& t : SharpScaler::AxisTaps(320, 1280)) EXPECT_EQ(t.Weight, 0u);
}

} // namespace
