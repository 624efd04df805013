// SPDX-License-Identifier: GPL-3.0-or-later
#include "datafile/curve_format.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirel {
namespace {

struct RJustCase {
  const char* text;
  std::size_t width;
  const char* expected;
};

// Str_RJust pads short text with spaces on the left up to the width. It cuts long text from the
// left so that only the rightmost width characters stay: "-1000.5" at width 6 drops its minus sign
// and gives "1000.5". Width 0 gives an empty string whatever the input.
TEST(StrRJust, PadsOnTheLeftOrKeepsTheRightmostCharacters) {
  const RJustCase cases[] = {
      {"abc", 5, "  abc"}, {"abc", 3, "abc"}, {"abcdef", 3, "def"}, {"", 2, "  "},
      {"x", 0, ""},        {"-1000.5", 6, "1000.5"},
  };
  // The text and width are streamed so that a failing row can be told apart from the others.
  for (const auto& c : cases) EXPECT_EQ(Str_RJust(c.text, c.width), c.expected) << c.text << "/" << c.width;
}

// The width counts bytes, so a two-byte input at width 4 gets exactly two spaces.
TEST(StrRJust, CountsBytesOfEightBitText) {
  EXPECT_EQ(Str_RJust("\xB0" "C", 4), "  \xB0" "C");  // Latin-1 degree sign is one byte
}

// Sixty zeroed parameters and three empty names; Params wraps them with frequency and field
// numbers, 1 and 200 unless given.
struct Fixture {
  std::vector<float> specpar = std::vector<float>(60, 0.0f);
  std::vector<std::string> specnam = std::vector<std::string>(3);
  CurveParams Params(int ifreq = 1, int ifield = 200) const { return CurveParams{specpar, specnam, ifreq, ifield}; }
};

struct HeaderCase {
  float holder;  // specpar(51)
  float norm;    // specpar(52)
  const char* name1;
  const char* expected;
};

// Normalisation 1 gives BULKS and FERRB, and 2 gives MASSS and FERRM. Holder mode 2 prints EMPTY
// right-justified in nine characters, and mode 1 prints the right-justified holder name.
TEST(CurveHeader, VariantsByHolderModeAndNormalisation) {
  const HeaderCase cases[] = {
      {2, 1, "", "  TEMP    TSUSC     CSUSC NSUSC       BULKS    FERRT    FERRB   TIME    EMPTY\r\n"},
      {1, 2, "EMPTY.CUR", "  TEMP    TSUSC     CSUSC NSUSC       MASSS    FERRT    FERRM   TIMEEMPTY.CUR\r\n"},
      // A longer empty-holder name keeps its last nine characters.
      {1, 1, "C:\\QXKDATA\\FURN01.CUR", "  TEMP    TSUSC     CSUSC NSUSC       BULKS    FERRT    FERRB   TIMEURN01.CUR\r\n"},
      // Undefined modes leave their fields blank.
      {0, 0, "X", "  TEMP    TSUSC     CSUSC NSUSC                FERRT            TIME         \r\n"},
      {3, 7, "X", "  TEMP    TSUSC     CSUSC NSUSC                FERRT            TIME         \r\n"},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case keeps one row's settings out of the next.
    Fixture fx;
    fx.specpar[51] = c.holder;
    fx.specpar[52] = c.norm;
    fx.specnam[1] = c.name1;
    const std::string h = Curve_Header(fx.Params());
    EXPECT_EQ(h, c.expected) << c.holder << "/" << c.norm;
    // Every header is exactly one record long, CR LF included, so record r starts at r *
    // kCurveRecordLength.
    EXPECT_EQ(h.size(), kCurveRecordLength);
  }
}

// Temperature goes in slot 1, the same susceptibility in slots 2 and 3, and seconds in slot 22.
// Every other slot keeps its default.
PointRecord Point(float temp, float tsus, float seconds) {
  PointRecord p;
  p[1] = temp;
  p[2] = tsus;
  p[3] = tsus;
  p[22] = seconds;
  return p;
}

struct RecordCase {
  PointRecord point;
  float norm;
  const char* expected;
};

TEST(CurveRecord, FixedWidthColumns) {
  PointRecord full = Point(-195.8f, -12.04f, 32400);
  full[4] = 1.005f;
  full[16] = -0.5f;
  full[5] = 11.25f;
  full[6] = 22.25f;
  full[7] = 3.45f;
  full[8] = 4.75f;
  full[9] = 5.25f;
  full.text23 = "0/1200";
  const RecordCase cases[] = {
      {Point(25.3f, 123.456f, 60), 1,
       "  25.3    123.5      0.00 0.000         0.0      0.0      0.0     60         \r\n"},
      // A temperature too wide for six characters loses its sign.
      {Point(-1000.5f, 0, 0), 1, "1000.5      0.0      0.00 0.000         0.0      0.0      0.0      0         \r\n"},
      {full, 1, "-195.8    -12.0      1.00-0.500        11.3      3.5      4.8  32400   0/1200\r\n"},
      {full, 2, "-195.8    -12.0      1.00-0.500        22.3      3.5      5.3  32400   0/1200\r\n"},
      {full, 0, "-195.8    -12.0      1.00-0.500                  3.5           32400   0/1200\r\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    // Curve_AppendRecord appends to out, so each case starts from an empty string.
    Curve_AppendRecord(out, c.point, c.norm);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(out.size(), kCurveRecordLength);
  }
}

// Each record has its own format. With value r + 0.0625, record 1 gives "1.1", record 2 "2.063"
// and record 10 "10.06", while records such as 25 and 27 give the whole number. Record 6 ignores
// specpar and gives "0/" followed by ifreq and ifield. Records 20 to 22 are successive
// eight-character pieces of specnam[2].
TEST(CurveParamColumn, FortySevenTextsWithTheirPatterns) {
  Fixture fx;
  // The 0.0625 fraction makes each record's rounding and digit count visible.
  for (int r = 0; r < 60; ++r) fx.specpar[static_cast<std::size_t>(r)] = static_cast<float>(r) + 0.0625f;
  fx.specnam[2] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::array<const char*, 48> expected = {
      "",       "1.1",    "2.063",  "3.063",  "4.063",  "5.0625", "0/1200", "7.0625", "8.0625", "9.0625",
      "10.06",  "11.06",  "12.06",  "13.06",  "14.06",  "15.06",  "16.06",  "17.06",  "18.06",  "19.06",
      "ABCDEFGH", "IJKLMNOP", "QRSTUVWX", "23.063", "24.063", "25", "26.06", "27", "28", "29",
      "30.063", "31.063", "32",     "33.06",  "34",     "35",     "36",     "37",     "38.1",   "39.1",
      "40.1",   "41.1",   "42.1",   "43.1",   "44.1",   "45.1",   "46.1",   "47.1",
  };
  // Entry 0 is never checked; the array holds expected texts for records 1 through 47.
  for (int r = 1; r <= kCurveParamRecords; ++r)
    EXPECT_EQ(Curve_ParamText(fx.Params(1, 200), r), expected[static_cast<std::size_t>(r)]) << "r=" << r;
}

// A specimen text of five characters fills record 20 alone, and records 21 and 22 come back empty.
// Record 6 with ifreq 3 and ifield 80 gives "0/380".
TEST(CurveParamColumn, ShortSpecimenTextLeavesLaterPiecesEmpty) {
  Fixture fx;
  fx.specnam[2] = "SHORT";
  EXPECT_EQ(Curve_ParamText(fx.Params(), 20), "SHORT");
  EXPECT_EQ(Curve_ParamText(fx.Params(), 21), "");
  EXPECT_EQ(Curve_ParamText(fx.Params(), 22), "");
  EXPECT_EQ(Curve_ParamText(fx.Params(3, 80), 6), "0/380");
}

// A file holds the header plus one record per point, so 10 points give 11 records. The store is
// grown to 48 slots and every point from 1 to 47 gets its parameter text. Only the first ten texts
// appear in the file: the last record ends in "10.00".
TEST(CurveCompose, TenPointsGiveElevenRecordsAndTheColumnStopsAtTen) {
  Fixture fx;
  fx.specpar[51] = 2;
  fx.specpar[52] = 1;
  for (int r = 1; r <= 47; ++r) fx.specpar[static_cast<std::size_t>(r)] = static_cast<float>(r);
  PointStore curdat(11);
  for (int i = 1; i <= 10; ++i) curdat[static_cast<std::size_t>(i)] = Point(20.0f + static_cast<float>(i), 1.0f, static_cast<float>(i));
  const std::string file = Curve_Compose(curdat, 10, fx.Params());

  // ASSERT rather than EXPECT, so the substr calls below stay within the string.
  ASSERT_EQ(file.size(), 11 * kCurveRecordLength);
  // Bytes 77 and 78 of every record are CR LF, which shows that no record drifts in length.
  for (std::size_t r = 0; r < 11; ++r) EXPECT_EQ(file.substr(r * kCurveRecordLength + 77, 2), "\r\n") << r;
  EXPECT_EQ(file.substr(10 * kCurveRecordLength),
            "  30.0      1.0      0.00 0.000         0.0      0.0      0.0     10    10.00\r\n");
  // The point store was extended to 47 points, each with its parameter text.
  ASSERT_EQ(curdat.size(), 48u);
  EXPECT_EQ(curdat[47].text23, "47.0");
  EXPECT_EQ(curdat[11].text23, "11.00");
  // Points that already existed keep their measured values.
  EXPECT_EQ(curdat[1][1], 21.0f);
}

// A negative count, or one equal to the store's size, throws std::out_of_range. 59 is the last
// count a 60-slot store takes.
TEST(CurveCompose, RefusesACountBeyondThePointStore) {
  Fixture fx;
  PointStore curdat(60);
  EXPECT_NO_THROW(Curve_Compose(curdat, 59, fx.Params()));
  EXPECT_THROW(Curve_Compose(curdat, 60, fx.Params()), std::out_of_range);
  EXPECT_THROW(Curve_Compose(curdat, -1, fx.Params()), std::out_of_range);
}

// Parameters past the end of specpar read as 0 in their record's format: record 4 gives "0.000".
// An empty store still takes one point, because it is grown as in the test above. Record 6 comes
// from ifreq 2 and ifield 40.
TEST(CurveCompose, ShortParameterArraysReadAsZeroAndEmpty) {
  const std::vector<float> specpar(3, 5.0f);
  const std::vector<std::string> specnam;
  PointStore curdat;
  const std::string file = Curve_Compose(curdat, 1, CurveParams{specpar, specnam, 2, 40});
  EXPECT_EQ(file.size(), 2 * kCurveRecordLength);
  EXPECT_EQ(curdat[1].text23, "5.0");
  EXPECT_EQ(curdat[4].text23, "0.000");
  EXPECT_EQ(curdat[6].text23, "0/240");
}

}  // namespace
}  // namespace quirel
