// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/point_readings.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "link/point_record.h"

namespace quirel {
namespace {

std::uint32_t Bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// A reading as the unit's reply gives it: its text read as a number.
float Read(const char* text) { return std::strtof(text, nullptr); }

// The code of each reading, worked out by hand from its text, and the
// readings no code gives back exactly.
TEST(ReadingCode, TheUnitsReadingsComeBackBitForBit) {
  struct Case {
    const char* text;
    int code;  // -1: kept apart
  };
  const Case cases[] = {
      {"0", 0},                        // hundredths first
      {"1.67", 167},                   // the heater's amps
      {"15.00", 1500},                 // its volts
      {"25.0", 2500},                  // its power
      {"100", 10000},                  // its level
      {"1.20", 120},                   // the water flow
      {"0.05", 5},
      {"327.67", 32767},               // the last hundredth
      {"327.68", -1},                  // past the hundredths, no whole tenth
      {"230.5", 23050},
      {"1234.5", 0x8000 + 12345},      // tenths
      {"1638.3", 0x8000 + 16383},      // the last tenth
      {"5000", 0xC000 + 5000},         // whole units
      {"8191", 0xC000 + 8191},
      {"8192", -1},                    // too large for any code
      {"12345.6", -1},
      {"-1.5", -1},                    // negative
      {"-0", -1},                      // a zero with its sign
      {"0.001", -1},                   // finer than hundredths
      {"1e-30", -1},
  };
  for (const Case& c : cases) {
    const float v = Read(c.text);
    const std::uint16_t code = Reading_Code(v);
    if (c.code < 0) {
      EXPECT_EQ(code, kKeptApart) << c.text;
      continue;
    }
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(Bits(Reading_Value(code)), Bits(v)) << c.text;
  }
  EXPECT_EQ(Reading_Code(std::numeric_limits<float>::quiet_NaN()), kKeptApart);
  EXPECT_EQ(Reading_Code(std::numeric_limits<float>::infinity()), kKeptApart);
}

// Every reading of two decimals the unit can send in the range it uses:
// coded, and the same float back.
TEST(ReadingCode, EveryTwoDecimalReadingUpTo327IsCoded) {
  int kept = 0;
  for (int k = 0; k < 32768; ++k) {
    const std::string text = std::to_string(k / 100) + "." + (k % 100 < 10 ? "0" : "") + std::to_string(k % 100);
    const float v = Read(text.c_str());
    const std::uint16_t code = Reading_Code(v);
    if (code == kKeptApart) {
      ++kept;
      continue;
    }
    ASSERT_EQ(Bits(Reading_Value(code)), Bits(v)) << text;
  }
  EXPECT_EQ(kept, 0);
}

// The store keeps a point's readings besides its record, across its
// blocks, the readings no code holds included; a point never given any,
// or given up by a shrink, reads as zeros; copies keep them.
TEST(PointStoreReadings, KeptWithThePointsAcrossBlocks) {
  auto readings = [](int i) {
    const auto f = static_cast<float>(i);
    // Every 97th point has readings no code holds.
    const bool odd = i % 97 == 0;
    return PointReadings{0.01f * f - 3.0f,
                         odd ? -f : Read("15.00"),
                         odd ? 1.0e-3f * f : 0.01f * static_cast<float>(i % 500),
                         odd ? std::numeric_limits<float>::quiet_NaN() : Read("25.0"),
                         static_cast<float>(i % 101),
                         odd ? 9000.5f : Read("1.20")};
  };
  auto same = [](const PointReadings& a, const PointReadings& b) {
    return Bits(a.susOut) == Bits(b.susOut) && Bits(a.heatVolts) == Bits(b.heatVolts) &&
           Bits(a.heatAmps) == Bits(b.heatAmps) && Bits(a.heatPower) == Bits(b.heatPower) &&
           Bits(a.heatLevel) == Bits(b.heatLevel) && Bits(a.water) == Bits(b.water);
  };
  constexpr int kPoints = 2600;  // three blocks
  PointStore s(1);
  for (int i = 1; i <= kPoints; ++i) {
    s.resize(static_cast<std::size_t>(i) + 1);
    s[static_cast<std::size_t>(i)][1] = static_cast<float>(i);
    s.SetReadings(static_cast<std::size_t>(i), readings(i));
  }
  EXPECT_GT(s.readingColumns().keptApart(), 0u);
  EXPECT_TRUE(same(s.readings(0), PointReadings{}));
  for (int i = 1; i <= kPoints; ++i) ASSERT_TRUE(same(s.readings(static_cast<std::size_t>(i)), readings(i))) << i;
  EXPECT_TRUE(same(s.readings(kPoints + 1), PointReadings{}));

  const PointStore copy = s;
  for (int i = 1; i <= kPoints; ++i) ASSERT_TRUE(same(copy.readings(static_cast<std::size_t>(i)), readings(i))) << i;

  // A shrink gives up the readings past the new end: grown again, zeros.
  s.resize(1500);
  s.resize(kPoints + 1);
  for (int i = 1; i < 1500; ++i) ASSERT_TRUE(same(s.readings(static_cast<std::size_t>(i)), readings(i))) << i;
  for (int i = 1500; i <= kPoints; ++i) ASSERT_TRUE(same(s.readings(static_cast<std::size_t>(i)), PointReadings{})) << i;
  // Written again, a reading kept apart before is coded now, and back.
  s.SetReadings(97, readings(1));
  EXPECT_TRUE(same(s.readings(97), readings(1)));
  s.clear();
  EXPECT_EQ(s.readingColumns().keptApart(), 0u);
  EXPECT_TRUE(same(s.readings(5), PointReadings{}));
  // The copy is its own.
  EXPECT_TRUE(same(copy.readings(97), readings(97)));
}

}  // namespace
}  // namespace quirel
