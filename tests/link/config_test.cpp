// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/config.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>

#include "link/text_format.h"
#include "platform/files.h"

namespace quirel {
namespace {

// A configuration file as the program writes it.
std::string SampleFile(const std::string& rec14 = "15", const std::string& rec15 = "7") {
  // Each record is the value padded to 25 characters and the name to 22, then "|\r\n": 50 bytes,
  // so record n starts at byte (n − 1) · 50.
  auto rec = [](const std::string& value, const std::string& name) {
    std::string v = value;
    v.resize(25, ' ');
    std::string n = name;
    n.resize(22, ' ');
    return v + n + "|\r\n";
  };
  // 17 records; record 14 is the factory set and 15 the furnace code, both open to the caller.
  return rec("3", "COM") + rec("0.0235", "ETALB") + rec("2.81", "GB F1 11-20-2026") + rec("700", "TEMPMAX") +
         rec("40", "TEMPMIN") + rec("2", "HEAT RATE") + rec("2.5", "LINGER") + rec("1", "REPEAT") +
         rec("16", "TREF") + rec("-192", "TMINLOW") + rec("0", "TMAXLOW") + rec("1", "EXIT") + rec("-1", "LOG") +
         rec(rec14, "FACTORY SET") + rec(rec15, "FURNACE") + rec("1.25", "GB F2 01-15-2026") +
         rec("0", "GB F3");
}

class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() : config(s, &log) { config.SetPath(tmp.path().toStdString() + "/Quirel.sav"); }
  // Writes the text as the configuration file and reads it back into s.
  bool ReadText(const std::string& text) {
    platform::WriteFileAtomic(config.path(), text, nullptr);
    return config.Config_Read(config.path());
  }
  QTemporaryDir tmp;
  SharedState s;
  TrafficLog log;
  Config config;
};

TEST(ConfigRecord, IsFiftyBytesExactly) {
  // Record pads value and name to 25 and 22 columns, writes names in capitals and cuts longer
  // names to 22 characters.
  EXPECT_EQ(Config::Record(1, 3, "COM"), "3                        COM                   |\r\n");
  EXPECT_EQ(Config::Record(16, 1.25f, "GB F2 12-12-2026"), "1.25                     GB F2 12-12-2026      |\r\n");
  // Record 11 holds a whole number: 12.6 is written rounded, as 13.
  EXPECT_EQ(Config::Record(11, 12.6f, "TMAXLOW"), "13                       TMAXLOW               |\r\n");
  EXPECT_EQ(Config::Record(4, 700, "tempmax"), "700                      TEMPMAX               |\r\n");
  // A small real value is written in exponent form.
  EXPECT_EQ(Config::Record(2, 1.0e-7f, "ETALB").substr(0, 6), "1E-07 ");
  const std::string longName = Config::Record(7, 1.5f, "A NAME LONGER THAN TWENTY-TWO");
  EXPECT_EQ(longName.size(), 50u);
  EXPECT_EQ(longName.substr(25, 22), "A NAME LONGER THAN TWE");
  // The date of a gain record starts in column 32.
  EXPECT_EQ(Config::Record(3, 2.8f, "GB F1 " + Date_Text(QDate(2026, 3, 7))).substr(31, 10), "03-07-2026");
}

TEST_F(ConfigTest, ReadsEveryRecordAndDerivesTheRest) {
  ASSERT_TRUE(ReadText(SampleFile()));
  EXPECT_EQ(s.comport, 3);
  EXPECT_FLOAT_EQ(s.etalb, 0.0235f);
  EXPECT_FLOAT_EQ(s.gainb[1], 2.81f);
  EXPECT_EQ(s.caldate[1], QDate(2026, 11, 20));
  EXPECT_EQ(s.settings.itmax, 700);
  EXPECT_EQ(s.settings.itmin, 40);
  EXPECT_EQ(s.settings.iheat, 2);
  EXPECT_FLOAT_EQ(s.settings.linger, 2.5f);
  EXPECT_EQ(s.settings.irepenb, 1);
  EXPECT_FLOAT_EQ(s.tref, 16.0f);
  EXPECT_EQ(s.settings.tminlow, -192);
  EXPECT_EQ(s.settings.tmaxlow, 0);
  EXPECT_EQ(s.settings.exitenb, 1);
  EXPECT_TRUE(log.enabled());
  // Factory set 15: the tens digit gives facsetsav and the units digit gives hwsav.
  EXPECT_EQ(s.facsetsav, 1);
  EXPECT_EQ(s.hwsav, 5);
  EXPECT_EQ(s.settings.ifurmax, 7);
  EXPECT_FLOAT_EQ(s.gainb[2], 1.25f);
  EXPECT_EQ(s.caldate[2], QDate(2026, 1, 15));
  // A gain record with no date reads as 2000-01-01.
  EXPECT_EQ(s.caldate[3], QDate(2000, 1, 1));
  EXPECT_EQ(s.settings.tmedium, 500);  // 10 x round(50.2)
}

TEST_F(ConfigTest, DerivedLimits) {
  struct Case {
    const char* name;
    std::string itmax, itmin, furnace;
    int expItmax, expTmedium, expIfurmax;
  };
  const Case cases[] = {
      {"ceiling code 9 reads as 8, still 700", "750", "40", "9", 700, 500, 8},
      {"ceiling code 0 reads as 1", "700", "40", "0", 100, 70, 1},
      {"tmedium limited to itmax - 30", "100", "80", "7", 100, 70, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = SampleFile("15", c.furnace);
    // Bytes 150 and 200 start records 4 (TEMPMAX) and 5 (TEMPMIN); only the 25 value columns are
    // replaced.
    f.replace(150, 25, c.itmax + std::string(25 - c.itmax.size(), ' '));
    f.replace(200, 25, c.itmin + std::string(25 - c.itmin.size(), ' '));
    ASSERT_TRUE(ReadText(f));
    EXPECT_EQ(s.settings.itmax, c.expItmax);
    EXPECT_EQ(s.settings.tmedium, c.expTmedium);
    EXPECT_EQ(s.settings.ifurmax, c.expIfurmax);
  }
}

TEST_F(ConfigTest, FactorySetDigits) {
  ASSERT_TRUE(ReadText(SampleFile("5")));
  EXPECT_EQ(s.facsetsav, 0);
  EXPECT_EQ(s.hwsav, 5);
  ASSERT_TRUE(ReadText(SampleFile("15")));
  EXPECT_EQ(s.facsetsav, 1);
  EXPECT_EQ(s.hwsav, 5);
}

TEST_F(ConfigTest, ValueFieldIsReadCutToTwentyCharacters) {
  std::string f = SampleFile();
  // Byte 300 starts record 7; only the first 20 characters of the value are read, so the trailing
  // 9 is dropped.
  f.replace(300, 25, "2.5000000000000000009");  // record 7, 21 significant characters
  ASSERT_TRUE(ReadText(f));
  EXPECT_FLOAT_EQ(s.settings.linger, 2.5f);
  // Only the first 20 of the 25 digits are read.
  f.replace(300, 25, "1234567890123456789012345");
  ASSERT_TRUE(ReadText(f));
  EXPECT_FLOAT_EQ(s.settings.linger, 12345678901234567890.0f);
}

TEST_F(ConfigTest, BrokenFilesAreRefusedWithoutTouchingTheState) {
  const std::string good = SampleFile();
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"truncated to 16 lines", good.substr(0, 16 * 50)},
      {"cut in the middle of a line", good.substr(0, 16 * 50 + 20)},
      {"port not a number", "COM3" + good.substr(4)},
      {"factory set not digits", good.substr(0, 650) + "1x" + good.substr(652)},
      {"binary garbage", std::string("\x00\x01\x02\xff", 4) + good.substr(4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state each pass, marked with values that a refused read must leave as they are.
    s = SharedState{};
    config.SetPath(tmp.path().toStdString() + "/Quirel.sav");
    s.comport = 9;
    s.settings.itmax = 123;
    EXPECT_FALSE(ReadText(c.text));
    EXPECT_EQ(s.comport, 9);
    EXPECT_EQ(s.settings.itmax, 123);
    EXPECT_FALSE(config.last_error().empty());
  }
  // A missing file is refused as well.
  EXPECT_FALSE(config.Config_Read(tmp.path().toStdString() + "/missing.sav"));
}

TEST_F(ConfigTest, WritingOneRecordKeepsEveryOtherByte) {
  const std::string before = SampleFile();
  platform::WriteFileAtomic(config.path(), before, nullptr);
  // Record 11 starts at byte 500; only its 50 bytes change, and -3.4 is written rounded, as -3.
  ASSERT_TRUE(config.Config_Write(11, -3.4f, "TMAXLOW"));
  const std::string after = platform::ReadFile(config.path()).value();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 500), before.substr(0, 500));
  EXPECT_EQ(after.substr(500, 50), "-3                       TMAXLOW               |\r\n");
  EXPECT_EQ(after.substr(550), before.substr(550));
  // Outside 1..18 nothing happens.
  ASSERT_TRUE(config.Config_Write(19, 1, "X"));
  ASSERT_TRUE(config.Config_Write(0, 1, "X"));
  EXPECT_EQ(platform::ReadFile(config.path()).value(), after);
}

TEST_F(ConfigTest, RecordEighteenExtendsTheFile) {
  platform::WriteFileAtomic(config.path(), SampleFile(), nullptr);
  // Record 18 lies past the file's 17 records, so writing it adds 50 bytes.
  ASSERT_TRUE(config.Config_Write(18, 1, "SPARE"));
  const std::string after = platform::ReadFile(config.path()).value();
  ASSERT_EQ(after.size(), 18u * 50u);
  EXPECT_EQ(after.substr(17 * 50), Config::Record(18, 1, "SPARE"));
}

TEST_F(ConfigTest, HandEditedLinesKeepTheirNeighbours) {
  std::string f = SampleFile();
  // The short line puts record 2 elsewhere than byte 50; the re-read below shows that the write
  // still replaced only record 2 and kept records 1 and 3.
  f.replace(0, 50, "3\r\n");  // a short first line
  platform::WriteFileAtomic(config.path(), f, nullptr);
  ASSERT_TRUE(config.Config_Write(2, 0.03f, "ETALB"));
  ASSERT_TRUE(config.Config_Read(config.path())) << config.last_error();
  EXPECT_EQ(s.comport, 3);
  EXPECT_FLOAT_EQ(s.etalb, 0.03f);
  EXPECT_FLOAT_EQ(s.gainb[1], 2.81f);
}

TEST_F(ConfigTest, UnwritableFileIsReportedAndLeftAsItWas) {
  // The folder does not exist, so the write fails and the error names the path.
  config.SetPath(tmp.path().toStdString() + "/no-such-folder/Quirel.sav");
  std::string error;
  EXPECT_FALSE(config.Config_Write(1, 3, "COM", &error));
  EXPECT_NE(error.find("no-such-folder/Quirel.sav"), std::string::npos);
}

TEST_F(ConfigTest, CalibResetInvalidatesAllThreeGains) {
  ASSERT_TRUE(ReadText(SampleFile()));
  // Calib_Reset writes gain 0 with a bare name such as "GB F1"; with no date, each gain re-reads
  // as 0 dated 2000-01-01.
  config.Calib_Reset();
  ASSERT_TRUE(config.Config_Read(config.path()));
  for (int f = 1; f <= 3; ++f) {
    EXPECT_EQ(s.gainb[static_cast<std::size_t>(f)], 0.0f);
    EXPECT_EQ(s.caldate[static_cast<std::size_t>(f)], QDate(2000, 1, 1));
  }
  const std::string text = platform::ReadFile(config.path()).value();
  // Byte 100 starts record 3, the F1 gain.
  EXPECT_EQ(text.substr(100, 50), "0                        GB F1                 |\r\n");
}

// Found by the fuzz target: a date field such as "9e99" was converted to a
// whole number beyond its type (undefined behaviour). A field far beyond any
// calendar gives no date, as does a date outside the years 1-9999.
TEST(ConfigDates, FieldsBeyondAnyCalendarGiveNoDate) {
  EXPECT_EQ(Date_Parse("01-01-9e99"), QDate(2000, 1, 1));
  EXPECT_EQ(Date_Parse("9e99-01-2026"), QDate(2000, 1, 1));
  EXPECT_EQ(Date_Parse("1e5-1-2026"), QDate(2000, 1, 1));
  EXPECT_EQ(Date_Parse("99-99-9999"), QDate(2000, 1, 1));  // month 99 of 9999 is in year 10007
  // The last day of year 9999 is still a date.
  EXPECT_EQ(Date_Parse("12-31-9999"), QDate(9999, 12, 31));
}

// Whole-number settings are 16-bit integers and real ones 32-bit floats:
// a Tmax of 2147483647 against a Tmin of
// -2147483648 made the derived temperature overflow an int. Such a value
// is refused like one that is no number, naming its record.
TEST_F(ConfigTest, ValuesBeyondTheirRangeAreRefusedByRecord) {
  const std::string good = SampleFile();
  struct Case {
    int recno;
    const char* value;
  };
  // 1e9 and 9e99 overflow 16 bits; 1e39 and -4e38 lie beyond the largest float magnitude, about
  // 3.4e38.
  for (const Case& c : {Case{4, "2147483647"}, Case{5, "-32769"}, Case{15, "1e9"}, Case{13, "9e99"},
                        Case{7, "1e39"}, Case{16, "-4e38"}}) {
    SCOPED_TRACE(c.value);
    std::string f = good;
    const auto at = static_cast<std::size_t>(c.recno - 1) * 50;
    f.replace(at, 25, std::string(c.value) + std::string(25 - std::strlen(c.value), ' '));
    s.settings.itmax = 123;
    EXPECT_FALSE(ReadText(f));
    EXPECT_EQ(config.last_error(), "record " + std::to_string(c.recno) + ": \"" + c.value + "\" is out of range (" +
                                       (c.recno == 7 || c.recno == 16 ? "a 32-bit floating-point number"
                                                                      : "-32768 to 32767") +
                                       ")");
    EXPECT_EQ(s.settings.itmax, 123);
  }
  // The 16-bit bounds themselves are accepted.
  std::string f = good;
  f.replace(150, 25, "32767" + std::string(20, ' '));
  f.replace(200, 25, "-32768" + std::string(19, ' '));
  ASSERT_TRUE(ReadText(f)) << config.last_error();
  EXPECT_EQ(s.settings.itmin, -32768);
}

// Found by the fuzz target: what the program writes back must read as what
// it rewrote, and a second rewrite must change nothing.
TEST(ConfigRewrite, EveryRecordReadsTheSameAfterARewrite) {
  auto rec = [](const std::string& value, const std::string& name) {
    return PadRight(value, 25) + PadRight(name, 22) + "|\r\n";
  };
  std::string text;
  // 17 records of value 1, except the factory set 15, with a dated F1 gain in record 3.
  for (int n = 1; n <= 17; ++n) text += rec(n == 14 ? "15" : "1", n == 3 ? "GB F1 11-20-2026" : "X");
  // A gain record whose hand-written name is longer than the name's
  // columns: cut to 22 characters it lost its date.
  std::string longName = text;
  longName.replace(100, 50, "2.8         0            GB F1 11-20-2026      |\r\n");
  // A name whose 22nd character is a tab: cut there, the tab and the blanks
  // before it stayed, and the next rewrite took them away.
  std::string tab = text;
  tab.replace(200, 50, "1                        \xFF\xFF\xFF\t                   GB|\r\n");
  // Each text is parsed, rewritten with a new record 1 and parsed again: the F1 date must come
  // through, and a second rewrite must give the same bytes.
  for (const std::string& before : {longName, tab}) {
    SharedState a, b;
    Config ca(a), cb(b);
    ASSERT_TRUE(ca.Config_Parse(before)) << ca.last_error();
    const std::string once = Config_Rewritten(before, 1, Config::Record(1, 1, "COM"));
    ASSERT_TRUE(cb.Config_Parse(once)) << cb.last_error();
    EXPECT_EQ(b.caldate[1], a.caldate[1]);
    EXPECT_EQ(b.caldate[1], QDate(2026, 11, 20));
    EXPECT_EQ(Config_Rewritten(once, 1, Config::Record(1, 1, "COM")), once);
  }
  // The gain record comes back with the program's own name.
  EXPECT_EQ(Config_Rewritten(longName, 1, Config::Record(1, 1, "COM")).substr(100, 50),
            "2.8                      GB F1 11-20-2026      |\r\n");
}

// Found by the fuzz target: a zero byte in Fpath.sav cut the folder's name
// short for the system while the program went on with the whole text.
TEST(DataPath, FirstLineWithoutBlanksAndNothingWithControlCharacters) {
  // Only the first line is taken, with blanks trimmed at both ends.
  EXPECT_EQ(DataPath_Parse("  /media/lab/curves \t\r\n/second\n"), "/media/lab/curves");
  EXPECT_EQ(DataPath_Parse(""), "");
  // A zero byte, or an escape character, makes the whole text give an empty path.
  EXPECT_EQ(DataPath_Parse(std::string("/tmp\0/x\n", 8)), "");
  EXPECT_EQ(DataPath_Parse(std::string("\t\0", 2)), "");
  EXPECT_EQ(DataPath_Parse("/data/\x1b[31m"), "");
}

TEST(ConfigDates, TextAndParse) {
  EXPECT_EQ(Date_Text(QDate(2026, 3, 7)), "03-07-2026");
  EXPECT_EQ(Date_Parse("03-07-2026"), QDate(2026, 3, 7));
  // Blanks give 2000-01-01, the date read as unknown.
  EXPECT_EQ(Date_Parse("   "), QDate(2000, 1, 1));
  // Dates are month-day-year and roll over: month 13 of 2016 is January 2017, and January 32 is 1
  // February.
  EXPECT_EQ(Date_Parse("13-01-2016"), QDate(2017, 1, 1));
  EXPECT_EQ(Date_Parse("01-32-2026"), QDate(2026, 2, 1));
}

}  // namespace
}  // namespace quirel
