// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "dialogs/settings_logic.h"

namespace quirel {
namespace {

// One text, with whether Num_Check and Int_Check should accept it.
struct TextCase {
  const char* text;
  bool num;
  bool integer;
};

TEST(NumCheck, FollowsTheCharacterRules) {
  // The cases show Num_Check as a character check, not a parse. Only an upper-case E marks an
  // exponent, so "E" and "1E5E3" pass while "2e2" fails. Surrounding spaces and a trailing tab
  // pass, but an inner space, a comma or a second point does not. Int_Check accepts only signed
  // digit strings.
  const TextCase cases[] = {
      {"200", true, true},       {" 200 ", true, true},    {"-192", true, true},   {"+5", true, true},
      {"", false, false},        {"   ", false, false},    {".", false, false},    {"-", false, false},
      {"+", false, false},       {"1.5", true, false},     {"1.2.3", false, false}, {"1,5", false, false},
      {"2E2", true, false},      {"2e2", false, false},    {"1E-3", true, false},  {"1E+3", true, false},
      {"1-3", false, false},     {"--5", false, false},    {"E", true, false},     {"1E5E3", true, false},
      {"12a", false, false},     {"0x10", false, false},   {"\xC2\xB0", false, false}, {"1 000", false, false},
      {"200\t", true, true},     {"- 5", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Num_Check(c.text), c.num) << '"' << c.text << '"';
    EXPECT_EQ(Int_Check(c.text), c.integer) << '"' << c.text << '"';
  }
}

TEST(BoxNumber, ReadsOnlyWholeNumbersWithAPoint) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // Box_Number is stricter than Num_Check: a lone "E", "+E", "1E" and "1E5E3" are refused. "1.E2"
  // reads as 100, and "1E-400" underflows to 0 yet still counts as read.
  const Case cases[] = {
      {"200", true, 200},      {"200.0", true, 200},  {"2E2", true, 200},   {"-192", true, -192},
      {"+40", true, 40},       {".5", true, 0.5},     {"E", false, 0},      {"+E", false, 0},
      {"1E5E3", false, 0},     {"1E", false, 0},      {"1,5", false, 0},    {"1.E2", true, 100},
      {"1E-400", true, 0},
  };
  for (const auto& c : cases) {
    double v = -1;
    EXPECT_EQ(Box_Number(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  // An over-long entry is a huge number, not zero.
  double v = 0;
  ASSERT_TRUE(Box_Number(std::string(400, '9'), &v));
  EXPECT_TRUE(std::isinf(v) && v > 0);
  ASSERT_TRUE(Box_Number("-1" + std::string(400, '0'), &v));
  EXPECT_TRUE(std::isinf(v) && v < 0);
  // 1E999 overflows through its exponent rather than through the number of digits.
  ASSERT_TRUE(Box_Number("1E999", &v));
  EXPECT_TRUE(std::isinf(v));
}

const char kNumeric[] = "Input must be in numerical form!";
const std::string kTemp1 = "Temperature must be in range:\r\n<";

// Each settings box with each kind of bad text: the message and title.
TEST(SettingsCheck, EveryBoxRefusesEveryKindOfBadText) {
  // fallback is the upper Tempchg limit, so 500 gives the "25 to 500" range below. The cryostat
  // limits differ from the furnace ones only in their unit.
  SettingsLimits furnace;
  furnace.fallback = 500;
  SettingsLimits cryostat = furnace;
  cryostat.unit = &Cryostat_Unit();
  struct Box {
    SettingsBox box;
    const SettingsLimits* lim;
    const char* outOfRange;
    std::string rangeText;
    std::string rangeTitle;
  };
  // outOfRange is a number just outside each box's range, and rangeText is the message expected
  // for it.
  const Box boxes[] = {
      {SettingsBox::Field, &furnace, "1", "Field intensity must be in range:\r\n<2 - 700 A/m>", "Incorrect field value"},
      {SettingsBox::Tmin, &furnace, "39", kTemp1 + "40 to 100 \xC2\xB0" "C>", "Incorrect temperature"},
      {SettingsBox::Tmin, &cryostat, "11", kTemp1 + "-192 to 10 \xC2\xB0" "C>", "Incorrect temperature"},
      {SettingsBox::Tmax, &furnace, "750", kTemp1 + "90 to 700 \xC2\xB0" "C>", "Incorrect temperature"},
      {SettingsBox::Tmax, &cryostat, "30", kTemp1 + "0 to 25 \xC2\xB0" "C>", "Incorrect temperature"},
      {SettingsBox::Linger, &furnace, "20.5", "Linger must be in range:\r\n<0 to 20 min>", "Incorrect linger"},
      {SettingsBox::Cycles, &furnace, "10", "Number of heating/cooling cycles must be in range:\r\n<1 to 9>",
       "Incorrect number of cycles"},
      {SettingsBox::TmaxInc, &furnace, "9", kTemp1 + "10 to 500 \xC2\xB0" "C>", "Incorrect temperature"},
      {SettingsBox::Tempchg, &furnace, "501", kTemp1 + "25 to 500 \xC2\xB0" "C>", "Incorrect temperature"},
  };
  const std::string overLong = std::string(300, '9');
  for (const auto& b : boxes) {
    // Non-numeric texts expect the numeric-form message, including a zero-width space before 5 and
    // text after a number. Out-of-range texts and 300-digit texts, which read as plus or minus
    // infinity, expect the box's range message.
    const std::pair<std::string, bool> bad[] = {
        {"", false},         {"abc", false},       {"1,5", false},   {"12 34", false},
        {"=SUM(A1)", false}, {"\xE2\x80\x8B" "5", false}, {"5;rm -rf", false},
        {b.outOfRange, true}, {overLong, true},    {"-" + overLong, true},
    };
    for (const auto& [text, isRange] : bad) {
      const auto f = Settings_Check(b.box, text, *b.lim);
      ASSERT_TRUE(f.has_value()) << static_cast<int>(b.box) << " accepted \"" << text.substr(0, 20) << '"';
      if (isRange) {
        EXPECT_EQ(f->text, b.rangeText) << text.substr(0, 20);
        EXPECT_EQ(f->title, b.rangeTitle);
      } else {
        EXPECT_EQ(f->text, kNumeric) << text.substr(0, 20);
        EXPECT_EQ(f->title, "Incorrect input");
      }
      // Every refusal in this table is an OK-only box with the exclamation icon.
      EXPECT_EQ(f->style, mb::OkOnly | mb::Exclamation);
    }
  }
}

TEST(SettingsCheck, LimitsAreInclusive) {
  // A fallback of 70 caps Tempchg at 70. f8 sets ifurmax to 8, which lets furnace Tmax accept 800
  // where it otherwise stops at 700.
  SettingsLimits f;
  f.fallback = 70;
  SettingsLimits c = f;
  c.unit = &Cryostat_Unit();
  SettingsLimits f8 = f;
  f8.ifurmax = 8;
  struct Case {
    SettingsBox box;
    const SettingsLimits* lim;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {SettingsBox::Field, &f, "2", true},        {SettingsBox::Field, &f, "700", true},
      {SettingsBox::Field, &f, "701", false},     {SettingsBox::Field, &f, "200.0", true},
      {SettingsBox::Field, &f, "2E2", true},      {SettingsBox::Tmin, &c, "-192", true},
      {SettingsBox::Tmin, &c, "0", true},         {SettingsBox::Tmin, &c, "-193", false},
      {SettingsBox::Tmax, &c, "25", true},        {SettingsBox::Tmax, &f, "700", true},
      {SettingsBox::Tmax, &f8, "800", true},      {SettingsBox::Tmax, &f8, "750", true},
      {SettingsBox::Tmax, &f, "89", false},       {SettingsBox::Linger, &f, "0", true},
      {SettingsBox::Linger, &f, "7.5", true},     {SettingsBox::Cycles, &f, "1", true},
      {SettingsBox::Cycles, &f, "9", true},       {SettingsBox::TmaxInc, &f, "500", true},
      {SettingsBox::Tempchg, &f, "25", true},     {SettingsBox::Tempchg, &f, "70", true},
      {SettingsBox::Tempchg, &f, "71", false},    {SettingsBox::Tempchg, &f, "24", false},
  };
  // No failure means accepted, so a case with ok true expects an empty optional.
  for (const auto& k : cases)
    EXPECT_EQ(!Settings_Check(k.box, k.text, *k.lim).has_value(), k.ok) << static_cast<int>(k.box) << " " << k.text;
}

TEST(SettingsCheck, FieldWithAFractionIsNotAnInteger) {
  SettingsLimits lim;
  lim.apptitle = "Quirel";
  // 150.5 is numeric and in range, so the only complaint is the fraction. This message takes
  // apptitle as its title and has no icon.
  const auto f = Settings_Check(SettingsBox::Field, "150.5", lim);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->text, "Field intensity must be integer");
  EXPECT_EQ(f->title, "Quirel");
  EXPECT_EQ(f->style, mb::OkOnly);
}

TEST(SettingsLogic, FallbackTemperature) {
  // Same rule as the comments below: 0.7 * 660 + 40 = 502 -> 50.2 -> 50 -> 500. With Tmax 100, 0.7
  // * 60 + 40 = 82 gives 80, held at 70, just as 80 is held at 60 for Tmax 90.
  EXPECT_EQ(Fallback_Temp(40, 700), 500);
  EXPECT_EQ(Fallback_Temp(40, 100), 70);
  EXPECT_EQ(Fallback_Temp(80, 100), 70);
  // 0.7 * 50 + 40 = 75 -> 7.5 -> 8 (halves to even) -> 80, limited to 60.
  EXPECT_EQ(Fallback_Temp(40, 90), 60);
  // 0.7 * 250 + 50 = 225 -> 22.5 -> 22 -> 220.
  EXPECT_EQ(Fallback_Temp(50, 300), 220);
}

TEST(SettingsLogic, TimeoutRemainingAcrossMidnight) {
  // The result is the limit minus the elapsed seconds, rounded: 129.4 - 100 = 29.4 -> 29 elapsed
  // -> 1 left. At 131 the count is past zero, at -1. Across midnight the elapsed time is 86400 -
  // 86390 + 5 = 15.
  EXPECT_EQ(Timeout_Remaining(100.0f, 100.0f, 30), 30);
  EXPECT_EQ(Timeout_Remaining(100.0f, 129.4f, 30), 1);
  EXPECT_EQ(Timeout_Remaining(100.0f, 130.5f, 30), 0);  // 30.5 -> 30 (to even)
  EXPECT_EQ(Timeout_Remaining(100.0f, 131.0f, 30), -1);
  // Started 10 s before midnight, now 5 s after: 15 s elapsed.
  EXPECT_EQ(Timeout_Remaining(86390.0f, 5.0f, 30), 15);
}

}  // namespace
}  // namespace quirel
