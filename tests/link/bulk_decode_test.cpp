// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/bulk_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quirel {
namespace {

// Bulk_Word reads two bytes, high first, as a signed 16-bit value and Bulk_WordUnsigned reads them
// as 0..65535; 0x8000 is kBulkAbort and 0x7FFF is kBulkSearchOrOverflow.
TEST(BulkWord, HighByteFirstTwosComplement) {
  struct Case {
    std::uint8_t high, low;
    int value;
    unsigned unsignedValue;
  };
  const Case cases[] = {
      {0x00, 0x05, 5, 5},          {0xFF, 0xFE, -2, 65534},     {0x80, 0x00, kBulkAbort, 32768},
      {0x7F, 0xFF, kBulkSearchOrOverflow, 32767}, {0x01, 0x00, 256, 256}, {0xFF, 0xFF, -1, 65535},
      {0x80, 0x01, -32767, 32769},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bulk_Word(c.high, c.low), c.value) << int(c.high) << " " << int(c.low);
    EXPECT_EQ(Bulk_WordUnsigned(c.high, c.low), c.unsignedValue) << int(c.high) << " " << int(c.low);
  }
}

// In every case listed, ipa is v/4 rounded down and iran is 6 + 3·ipa − v: v = 5 gives ipa 1, iran
// 9 − 5 = 4; v = −1 gives ipa −1, iran 3 + 1 = 4.
TEST(BulkRange, GainCodeToRanges) {
  struct Case {
    int v, ipa, iran, irans;
  };
  const Case cases[] = {
      {5, 1, 4, 7},   // bytes 00 05
      {9, 2, 3, 3},   // bytes 00 09: ipa 2 takes 12 - v
      {8, 2, 4, 4},   {11, 2, 1, 1}, {0, 0, 6, 6}, {3, 0, 3, 12}, {12, 3, 3, 3},
      {-1, -1, 4, 13},  // rounded towards minus infinity
  };
  for (const auto& c : cases) {
    const BulkRange r = Bulk_Range(c.v);
    EXPECT_EQ(r.ipa, c.ipa) << c.v;
    EXPECT_EQ(r.iran, c.iran) << c.v;
    EXPECT_EQ(r.irans, c.irans) << c.v;
  }
}

TEST(BulkRange, FactorAndTexts) {
  // Range 4 is two ranges below 6 and has a factor a hundred times smaller: 0.01/32768.
  EXPECT_FLOAT_EQ(Bulk_RangeFactor(6), 1.0f / 32768.0f);
  EXPECT_FLOAT_EQ(Bulk_RangeFactor(4), 0.01f / 32768.0f);
  // ipa 0, 1 and 2 show as Pa 1, 10 and 100, right-aligned in three places.
  EXPECT_EQ(Bulk_RangeText(Bulk_Range(5)), "Range  4   Pa =  10");
  EXPECT_EQ(Bulk_RangeText(Bulk_Range(9)), "Range  3   Pa = 100");
  EXPECT_EQ(Bulk_RangeText(Bulk_Range(0)), "Range  6   Pa =   1");
  EXPECT_EQ(Bulk_RangeLogLine(Bulk_Range(5), 5), "ipa= 1 iran= 4 irans= 7 igain= 5 ");
}

// Bulk_Checksum sums both channels' values and keeps the low 16 bits as an unsigned number.
TEST(BulkChecksum, LowSixteenBitsOfTheSum) {
  struct Case {
    const char* what;
    float a, b;  // every value of each channel
    unsigned expected;
  };
  const Case cases[] = {
      {"1 and -1 everywhere", 1, -1, 0},
      {"small positive", 2, 3, 2000},
      {"negative sum wraps to the unsigned word", -1, 0, 65536 - 400},
      {"large sum", 32766, 32766, (800u * 32766u) % 65536u},
  };
  for (const auto& c : cases) {
    // The 400 values of each channel are equal, so "small positive" sums to 400·2 + 400·3 = 2000.
    const std::vector<float> a(400, c.a), b(400, c.b);
    EXPECT_EQ(Bulk_Checksum(a, b), c.expected) << c.what;
  }
  // 65136 is 0xFE70, so it matches the bytes 0xFE, 0x70 and not 0xFE, 0x71; the log line shows the
  // same word signed, −400.
  EXPECT_TRUE(Bulk_ChecksumMatches(65136, 0xFE, 0x70));
  EXPECT_FALSE(Bulk_ChecksumMatches(65136, 0xFE, 0x71));
  EXPECT_EQ(Bulk_ChecksumLogLine(0xFE, 0x70, 65136), "iw=-400  iwlong= 65136  chsum= 65136 ");
}

TEST(BulkChecksum, ReadOnlyFromItsFirmwareDate) {
  // 732408 is the first date whose streams carry a checksum word.
  EXPECT_FALSE(Bulk_HasChecksum(732407));
  EXPECT_TRUE(Bulk_HasChecksum(732408));
}

TEST(BulkProgress, FiveStepsOfFortyWords) {
  struct Case {
    int counter, p;
  };
  // Progress is 5 % per full 40 words, rounded down and capped at 100: 199 words give 4 steps, 20
  // %, and 900 words give 100.
  const Case cases[] = {{0, 0}, {39, 0}, {40, 5}, {199, 20}, {200, 25}, {400, 50}, {600, 75}, {799, 95}, {800, 100}, {900, 100}};
  for (const auto& c : cases) EXPECT_EQ(Bulk_Progress(c.counter), c.p) << c.counter;
  EXPECT_EQ(Bulk_ProgressText(5), "Transferred    5%");
  EXPECT_EQ(Bulk_ProgressText(100), "Transferred  100%");
}

TEST(BulkProgress, PhaseTextsOfThreeAndTwoBlockStreams) {
  struct Case {
    int p;
    bool bulkmode;
    const char* text;
  };
  // Three-block streams show SPECIMEN IN at exactly 25 % and SPECIMEN OUT at 75 %; two-block
  // streams (bulkmode true) start in the specimen and show SPECIMEN OUT at 50 %.
  const Case cases[] = {
      {5, false, "-> MEASURING FREE COIL"},  {20, false, "-> MEASURING FREE COIL"}, {25, false, "-> SPECIMEN IN"},
      {30, false, "-> MEASURING SPECIMEN"},  {70, false, "-> MEASURING SPECIMEN"},  {75, false, "-> SPECIMEN OUT"},
      {80, false, "-> MEASURING FREE COIL"}, {100, false, "-> MEASURING FREE COIL"}, {5, true, "-> MEASURING SPECIMEN"},
      {45, true, "-> MEASURING SPECIMEN"},   {50, true, "-> SPECIMEN OUT"},          {55, true, "-> MEASURING FREE COIL"},
  };
  for (const auto& c : cases) EXPECT_EQ(Bulk_PhaseText(c.p, c.bulkmode), c.text) << c.p << " " << c.bulkmode;
}

TEST(BulkOverflow, FreeCoilOverflowOnlyInSensitiveRangesBeforeTheSpecimen) {
  struct Case {
    int iran, ifreq, p;
    bool ends;
  };
  // An overflow ends the measurement for range 2 before 25 % and for range 3 at frequency 2 or 3;
  // range 3 at frequency 1, range 4 and range 5 do not end it.
  const Case cases[] = {
      {2, 1, 10, true},  {2, 1, 25, false}, {3, 2, 10, true}, {3, 3, 20, true},
      {3, 1, 10, false}, {5, 1, 10, false}, {4, 3, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Bulk_FreeCoilOverflow(c.iran, c.ifreq, c.p), c.ends) << c.iran << " " << c.ifreq << " " << c.p;
}

TEST(PadLeft, PadsOrKeepsTheRightmostCharacters) {
  // Pad_Left right-aligns to the width and, when the text is longer, keeps its rightmost
  // characters: 12345 at width 3 gives "345".
  EXPECT_EQ(Pad_Left(4, 2), " 4");
  EXPECT_EQ(Pad_Left(100, 3), "100");
  EXPECT_EQ(Pad_Left(12345, 3), "345");
  EXPECT_EQ(Pad_Left(-5, 3), " -5");
  EXPECT_EQ(Pad_Left("abc", 0), "");
}

}  // namespace
}  // namespace quirel
