// The two sampled sine tables that drive the plasma.
#include "scenes/wave_tables.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The first period of each table as published with the plasma's design.
const uint8_t FirstPeriod1[128] = {
    150, 151, 153, 154, 155, 157, 158, 159, 161, 162, 163, 164, 166, 167, 168, 169, 170, 171, 172,
    172, 173, 174, 175, 175, 176, 176, 177, 177, 177, 178, 178, 178, 178, 178, 178, 178, 177, 177,
    177, 176, 176, 175, 175, 174, 173, 172, 172, 171, 170, 169, 168, 167, 166, 164, 163, 162, 161,
    159, 158, 157, 155, 154, 153, 151, 150, 149, 147, 146, 145, 143, 142, 141, 139, 138, 137, 136,
    134, 133, 132, 131, 130, 129, 128, 128, 127, 126, 125, 125, 124, 124, 123, 123, 123, 122, 122,
    122, 122, 122, 122, 122, 123, 123, 123, 124, 124, 125, 125, 126, 127, 128, 128, 129, 130, 131,
    132, 133, 134, 136, 137, 138, 139, 141, 142, 143, 145, 146, 147, 149};
// Three full cycles in 128 entries around a midpoint of 44, where FirstPeriod1 makes one cycle
// around 150; both swing 28 either way.
const uint8_t FirstPeriod2[128] = {
    44, 48, 52, 56, 60, 63, 66, 68, 70, 71, 72, 72, 71, 70, 69, 66, 64, 61, 57, 53, 49, 45,
    41, 37, 33, 30, 26, 23, 21, 19, 17, 16, 16, 16, 17, 19, 21, 23, 26, 30, 33, 37, 41, 45,
    49, 53, 57, 61, 64, 66, 69, 70, 71, 72, 72, 71, 70, 68, 66, 63, 60, 56, 52, 48, 44, 40,
    36, 32, 28, 25, 22, 20, 18, 17, 16, 16, 17, 18, 19, 22, 24, 27, 31, 35, 39, 43, 47, 51,
    55, 58, 62, 65, 67, 69, 71, 72, 72, 72, 71, 69, 67, 65, 62, 58, 55, 51, 47, 43, 39, 35,
    31, 27, 24, 22, 19, 18, 17, 16, 16, 17, 18, 20, 22, 25, 28, 32, 36, 40};

class WaveTablesTest : public ::testing::Test {
protected:
  // Rebuilds the tables before each test, so none relies on another having run.
  void SetUp() override { BuildWaveTables(); }
};

TEST_F(WaveTablesTest, EveryEntryIsItsPlaceInTheFirstPeriod) {
  // The bound is inclusive because the tables hold 1025 entries: eight periods of 128 plus one
  // more, so entry 1024 must equal entry 0.
  for (int i = 0; i <= 1024; ++i) {
    ASSERT_EQ(WaveTable1[i], FirstPeriod1[i % 128]) << "WaveTable1[" << i << "]";
    ASSERT_EQ(WaveTable2[i], FirstPeriod2[i % 128]) << "WaveTable2[" << i << "]";
  }
}

// In WaveTable2 the offset from 44 is +22.4898 at i = 15 and -22.4898 at i = 79, giving 66 and 22.
TEST_F(WaveTablesTest, TellingRows) {
  // Includes the values just below a half-integer (22.4898), which round down.
  struct Row {
    int i;
    uint8_t table1, table2;
  } rows[] = {{0, 150, 44},  {1, 151, 48},  {2, 153, 52},  {5, 157, 63},   {15, 169, 66},
              {16, 170, 64}, {19, 172, 53}, {32, 178, 16}, {48, 170, 64},  {64, 150, 44},
              {79, 131, 22}, {80, 130, 24}, {96, 122, 72}, {127, 149, 40}, {1024, 150, 44}};
  for (const Row& r : rows) {
    EXPECT_EQ(WaveTable1[r.i], r.table1) << "i = " << r.i;
    EXPECT_EQ(WaveTable2[r.i], r.table2) << "i = " << r.i;
  }
}

TEST_F(WaveTablesTest, ExtremesSymmetriesAndRanges) {
  for (int period = 0; period < 1024; period += 128) {
    // 28 * sin still rounds to 28 three entries from the peak at 32 (27.70) but not four away
    // (27.46), hence 29..35.
    for (int i = 29; i <= 35; ++i) EXPECT_EQ(WaveTable1[period + i], 178) << period + i;
    for (int i = 93; i <= 99; ++i) EXPECT_EQ(WaveTable1[period + i], 122) << period + i;
    // A cycle here is 128 / 3 entries, so the peaks fall near 10.67, 53.33 and 96; only the last
    // lands on an entry, which gives it three equal values.
    for (int i : {10, 11, 53, 54, 95, 96, 97}) EXPECT_EQ(WaveTable2[period + i], 72) << period + i;
    for (int i : {31, 32, 33, 74, 75, 117, 118})
      EXPECT_EQ(WaveTable2[period + i], 16) << period + i;
  }
  // Mirrored entries sum to twice the midpoint; k = 64 pairs with itself and so pins the midpoints
  // to 150 and 44.
  for (int k = 1; k <= 127; ++k) {
    EXPECT_EQ(WaveTable1[128 - k], 300 - WaveTable1[k]) << k;
    EXPECT_EQ(WaveTable2[128 - k], 88 - WaveTable2[k]) << k;
  }
  for (int k = 0; k <= 64; ++k) EXPECT_EQ(WaveTable1[64 - k], WaveTable1[k]) << k;
  std::set<uint8_t> values1(WaveTable1, WaveTable1 + 1025), values2(WaveTable2, WaveTable2 + 1025);
  // The range 122..178 has 57 integers; eight of them, such as 152, are stepped over where the
  // sine is steep.
  EXPECT_EQ(values1.size(), 49u);
  EXPECT_EQ(values2.size(), 49u);
  EXPECT_EQ(*values1.begin(), 122);
  EXPECT_EQ(*values1.rbegin(), 178);
  EXPECT_EQ(*values2.begin(), 16);
  EXPECT_EQ(*values2.rbegin(), 72);
}

} // namespace
