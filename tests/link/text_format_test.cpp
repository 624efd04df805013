// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/text_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "tests/support/comma_locale.h"

namespace quirel {
namespace {

struct FormatCase {
  double value;
  const char* pattern;
  const char* expected;
};

// The cases show that Format_Dot rounds halves away from zero: 0.125 with "0.00" gives "0.13" and
// -0.125 gives "-0.13". A value that rounds to zero loses its sign, so -0.04 with "0.0" gives
// "0.0". The 25.3f case passes a float widened to double and still expects "25.3".
TEST(FormatDot, PatternsRoundHalfAwayAndAlwaysUseAPoint) {
  const FormatCase cases[] = {
      {25.3f, "0.0", "25.3"},      {123.456, "0.0", "123.5"},  {0.125, "0.00", "0.13"},
      {-0.125, "0.00", "-0.13"},   {2.5, "0", "3"},            {-2.5, "0", "-3"},
      {0.0, "0.000", "0.000"},     {-0.04, "0.0", "0.0"},      {9.99, "0.0", "10.0"},
      {-1000.5, "0.0", "-1000.5"}, {1.2345, "0.00", "1.23"},   {60, "0", "60"},
      {0.49, "0.00", "0.49"},      {1e6, "0.0", "1000000.0"},
  };
  // The value and pattern streamed after the check name the case that failed.
  for (const auto& c : cases) EXPECT_EQ(Format_Dot(c.value, c.pattern), c.expected) << c.value << " " << c.pattern;
}

// Shortest drops a needless ".0", so 700 gives "700", and writes very small values in exponent
// form, such as "1E-07". The loop checks that Val reads each result back as the identical float.
TEST(Shortest, ReadsBackAsTheSameFloat) {
  EXPECT_EQ(Shortest(700.0f), "700");
  EXPECT_EQ(Shortest(1.25f), "1.25");
  EXPECT_EQ(Shortest(-192.0f), "-192");
  EXPECT_EQ(Shortest(0.0001f), "0.0001");
  EXPECT_EQ(Shortest(0.0f), "0");
  EXPECT_EQ(Shortest(2.8f), "2.8");
  EXPECT_EQ(Shortest(1e-7f), "1E-07");
  for (float v : {0.1f, 3.14159f, 1234567.0f, 1e-7f, 2.5e9f, -0.3f}) EXPECT_EQ(static_cast<float>(Val(Shortest(v))), v);
}

// CommaLocale switches the process to a decimal-comma locale while it lives. Formatting and Val
// must still use a point, so "2.5" reads as 2.5 and not as 2.
TEST(FormatDot, IgnoresACommaLocale) {
  testing::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  EXPECT_EQ(Format_Dot(2.75, "0.00"), "2.75");
  EXPECT_EQ(Format_Dot(-1000.5, "0.0"), "-1000.5");
  EXPECT_DOUBLE_EQ(Val("2.5"), 2.5);
}

// Val reads the leading number and ignores the rest. Text with no number, or empty text, gives 0.
// A bare "e" with no exponent digits is dropped, so "7e" gives 7. ParseNumber is stricter: it
// accepts the text only if, apart from spaces at either end, all of it is a number.
TEST(Val, TakesTheLeadingNumberOnly) {
  EXPECT_DOUBLE_EQ(Val("  1.25abc"), 1.25);
  EXPECT_DOUBLE_EQ(Val("abc"), 0.0);
  EXPECT_DOUBLE_EQ(Val("-192 x"), -192.0);
  EXPECT_DOUBLE_EQ(Val("1E-05"), 1e-5);
  EXPECT_DOUBLE_EQ(Val("7e"), 7.0);
  EXPECT_DOUBLE_EQ(Val(""), 0.0);
  double v = 0;
  EXPECT_TRUE(ParseNumber(" 3 ", &v));
  EXPECT_EQ(v, 3.0);
  EXPECT_FALSE(ParseNumber("3x", &v));
  EXPECT_FALSE(ParseNumber("", &v));
  // Beyond a double: refused as a number, read as infinity by Val.
  EXPECT_FALSE(ParseNumber("1" + std::string(400, '0'), &v));
  // Val keeps the sign of an overflow as infinity, and a value below the double range reads as 0.
  EXPECT_TRUE(std::isinf(Val("-1" + std::string(400, '0'))));
  EXPECT_EQ(Val("1e-400"), 0.0);
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundHalfEven(50.2), 50);
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.5), 2);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RoundHalfEven(9.4), 9);
}

}  // namespace
}  // namespace quirel
