// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/file_bytes.h"
#include "datafile/curve_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/curve_format.h"
#include "datafile/curve_file_writer.h"
#include "tests/support/temp_folder.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using testing::ReadAll;
using testing::TempFolder;
using testing::WriteAll;

// A run's point store: temperatures rising then falling, TSus, times.
PointStore Points(int n) {
  // Slot 0 is unused and points occupy slots 1 to n, so the store has n + 1 slots.
  PointStore s(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) {
    PointRecord& r = s[static_cast<std::size_t>(i)];
    // Temperatures rise by 10 per point up to n / 2 and then fall. For n = 10, point 5 is 70,
    // point 6 is 60 and point 10 is 20.
    r[1] = i <= n / 2 ? 20.0f + 10.0f * static_cast<float>(i) : 20.0f + 10.0f * static_cast<float>(n - i);
    // A .25 fraction cannot survive the file's one decimal, which is why the round trip compares
    // TSus with a tolerance.
    r[2] = r[3] = 100.0f + static_cast<float>(i) + 0.25f;
    // Time is stored in both slot 22 and slot 25. The reader's ToPointStore puts it back in slot
    // 25.
    r[22] = r[25] = static_cast<float>(5 * i);
  }
  return s;
}

// Default inputs for Curve_Write: 60 zeroed parameters and three empty names.
struct Params {
  std::vector<float> specpar = std::vector<float>(60, 0.0f);
  std::vector<std::string> specnam = {"", "", ""};
};

// The bytes the program writes, through its own writer on disk.
std::string WrittenByProgram(const fs::path& file, int n, float norm, float holder, const std::string& holderName) {
  // Parameter 1 of 12.5 becomes the first point's text. The 24-character specimen text spans the
  // three eight-character records 20 to 22.
  Params p;
  p.specpar[51] = holder;
  p.specpar[52] = norm;
  p.specpar[1] = 12.5f;
  p.specnam[1] = holderName;
  p.specnam[2] = "BASALT-07 heating in air";
  PointStore s = Points(n);
  // Frequency 1 and field 200 come back through Ifreq and Ifield, which are read from record 6.
  Curve_Write(file.string(), s, n, p.specpar, p.specnam, 1, 200);
  return ReadAll(file);
}

struct RoundTrip {
  const char* file;
  int n;
  float norm, holder;
  const char* holderName;
  int wantNorm, wantHolder;
  const char* wantHolderName;
  bool cryostat;
};

class ReaderRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Writes a file with the program's own writer, reads it back and compares everything the reader
// reports. It then checks that reading changed neither the bytes nor the modification time.
TEST_P(ReaderRoundTrip, ReadsWhatTheWriterWrote) {
  const RoundTrip& c = GetParam();
  TempFolder dir;
  const fs::path file = dir.path() / c.file;
  const std::string before = WrittenByProgram(file, c.n, c.norm, c.holder, c.holderName);
  // Taken before reading, so that the modification time can be compared afterwards to the
  // nanosecond.
  struct stat st0 {};
  ASSERT_EQ(::stat(file.c_str(), &st0), 0);

  const CurveReadResult r = Curve_Read(file.string());
  ASSERT_TRUE(r.ok) << r.error;
  // The name is the bare file name without its folder.
  EXPECT_EQ(r.data.name, c.file);
  // The extension .clw selects the cryostat in either letter case, as b.clw and e.CLW show; .cur
  // selects the furnace.
  EXPECT_EQ(r.data.unit->word(), c.cryostat ? "cryostat" : "furnace");
  EXPECT_EQ(r.data.normMode, c.wantNorm);
  EXPECT_EQ(r.data.holderMode, c.wantHolder);
  // Holder mode 2 reports "EMPTY" whatever name was given, and mode 0 reports an empty name.
  EXPECT_EQ(r.data.holderName, c.wantHolderName);
  EXPECT_FALSE(r.data.cutShort);
  ASSERT_EQ(r.data.points.size(), static_cast<std::size_t>(c.n));
  const PointStore ref = Points(c.n);
  for (int i = 1; i <= c.n; ++i) {
    // The reader's points are numbered from 0, while the reference store is numbered from 1.
    const CurvePoint& p = r.data.points[static_cast<std::size_t>(i - 1)];
    EXPECT_FLOAT_EQ(p.temp, ref[static_cast<std::size_t>(i)][1]) << "point " << i;
    // One decimal in the file: 101.25 is written 101.3 (or 101.2).
    EXPECT_NEAR(p.tsus, ref[static_cast<std::size_t>(i)][3], 0.051) << "point " << i;
    EXPECT_FLOAT_EQ(p.time, ref[static_cast<std::size_t>(i)][22]) << "point " << i;
  }
  // Only the first 47 points carry a parameter text, so a 60-point file yields 47 texts.
  const std::size_t nParams = static_cast<std::size_t>(std::min(c.n, 47));
  EXPECT_EQ(r.data.Params().size(), nParams);
  // Frequency and field come from record 6, so a file with fewer than six points reports frequency
  // 0.
  if (c.n >= 6) {
    EXPECT_EQ(r.data.Ifreq(), 1);
    EXPECT_EQ(r.data.Ifield(), 200);
  } else {
    EXPECT_EQ(r.data.Ifreq(), 0);
  }
  // The specimen text is complete only when records 20 to 22 are present.
  if (c.n >= 22) {
    EXPECT_EQ(r.data.SpecimenText(), "BASALT-07 heating in air");
  }
  if (c.n >= 1) {
    EXPECT_EQ(r.data.points[0].param, "12.5");
  }

  // Reading left the file as it was.
  struct stat st1 {};
  ASSERT_EQ(::stat(file.c_str(), &st1), 0);
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_EQ(st1.st_mtim.tv_sec, st0.st_mtim.tv_sec);
  EXPECT_EQ(st1.st_mtim.tv_nsec, st0.st_mtim.tv_nsec);
}

// e.CLW has no points, so its file is the header alone.
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderRoundTrip,
    ::testing::Values(RoundTrip{"a.cur", 10, 1, 1, "EMPTYF3", 1, 1, "EMPTYF3", false},
                      RoundTrip{"b.clw", 60, 2, 2, "", 2, 2, "EMPTY", true},
                      RoundTrip{"c.cur", 47, 1, 0, "", 1, 0, "", false},
                      RoundTrip{"d.cur", 3, 0, 0, "", 0, 0, "", false},
                      // The header keeps the last nine characters of a longer name.
                      RoundTrip{"e.CLW", 0, 1, 1, "LONGEMPTYNAME", 1, 1, "EMPTYNAME", true}));

// Bytes of a record written out by hand: 25.3 degC, TSus 123.5, 60 s.
const std::string kHeader =
    "  TEMP    TSUSC     CSUSC NSUSC       BULKS    FERRT    FERRB   TIME    EMPTY\r\n";
const std::string kRecord =
    "  25.3    123.5      0.00 0.000         0.0      0.0      0.0     60     12.5\r\n";

// Holder mode 2 comes from the EMPTY in the header. ToPointStore rebuilds a 1-based store of size
// n + 1, with TSus in slot 2 and time in slot 25.
TEST(CurveReader, HandWrittenRecordGivesItsValues) {
  ASSERT_EQ(kHeader.size(), 79u);
  ASSERT_EQ(kRecord.size(), 79u);
  const CurveReadResult r = Curve_Parse(kHeader + kRecord, "x.cur");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.data.points.size(), 1u);
  EXPECT_FLOAT_EQ(r.data.points[0].temp, 25.3f);
  EXPECT_FLOAT_EQ(r.data.points[0].tsus, 123.5f);
  EXPECT_FLOAT_EQ(r.data.points[0].time, 60.0f);
  EXPECT_EQ(r.data.points[0].param, "12.5");
  EXPECT_EQ(r.data.holderMode, 2);
  const PointStore s = r.data.ToPointStore();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_FLOAT_EQ(s[1][2], 123.5f);
  EXPECT_FLOAT_EQ(s[1][25], 60.0f);
}

struct CutCase {
  const char* what;
  std::string tail;      // appended after header + 2 full records
  std::size_t points;    // points read
  bool cut;
};

class ReaderCutShort : public ::testing::TestWithParam<CutCase> {};

// Trailing bytes that do not form a valid record are dropped and the file is marked cut short, not
// refused. A full 77-byte record without CR LF, or with CR alone, still counts as a point. A
// single final CR LF is not a cut.
TEST_P(ReaderCutShort, KeepsTheCompleteRecords) {
  const CutCase& c = GetParam();
  const CurveReadResult r = Curve_Parse(kHeader + kRecord + kRecord + c.tail, "cut.cur");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.data.points.size(), c.points);
  EXPECT_EQ(r.data.cutShort, c.cut);
  if (c.cut) {
    // A cut file always carries a note explaining it.
    EXPECT_FALSE(r.data.cutNote.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tails, ReaderCutShort,
    ::testing::Values(CutCase{"nothing", "", 2, false},
                      CutCase{"half a record", kRecord.substr(0, 30), 2, true},
                      CutCase{"one character", "  ", 2, true},
                      CutCase{"record without CR LF", kRecord.substr(0, 77), 3, true},
                      CutCase{"record with CR only", kRecord.substr(0, 78), 3, true},
                      CutCase{"zero bytes", std::string(200, '\0'), 2, true},
                      CutCase{"half a record then zeros", kRecord.substr(0, 20) + std::string(59, '\0'), 2, true},
                      CutCase{"one blank last line", "\r\n", 2, false}));

// LF line ends are accepted. Cutting the header at 68 characters removes the holder field, which
// reads as holder mode 0.
TEST(CurveReader, LfLineEndsAndTrimmedBlanksAreRead) {
  std::string h = kHeader.substr(0, 68) + "\n";  // blank holder field trimmed away
  std::string rec = kRecord.substr(0, 77) + "\n";
  const CurveReadResult r = Curve_Parse(h + rec + rec, "lf.cur");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.data.points.size(), 2u);
  EXPECT_EQ(r.data.holderMode, 0);
}

struct BadCase {
  const char* what;
  std::string bytes;
  int line;
  const char* says;
};

class ReaderRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(ReaderRefuses, NamesTheLine) {
  const BadCase& c = GetParam();
  const CurveReadResult r = Curve_Parse(c.bytes, "bad.cur");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorLine, c.line);
  EXPECT_THAT(r.error, HasSubstr("bad.cur, line " + std::to_string(c.line) + ":"));
  EXPECT_THAT(r.error, HasSubstr(c.says));
}

// Overwrites text.size() bytes at offset at, so the record keeps its length. TEMP starts at 0,
// TSUSC at 6 and TIME at 61.
std::string WithField(std::string rec, std::size_t at, const std::string& text) {
  rec.replace(at, text.size(), text);
  return rec;
}

// Byte positions in the messages are 1-based: a zero at index 6 is reported as byte 7. Offending
// bytes are quoted in hexadecimal.
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderRefuses,
    ::testing::Values(
        BadCase{"empty", "", 1, "empty"},
        BadCase{"only zero bytes", std::string(5000, '\0'), 1, "the file holds 5000 zero bytes and nothing else"},
        BadCase{"text", "Dear colleague,\r\nhere are the data\r\n", 1, "not the header"},
        BadCase{"csv", "T,TSus\r\n25.3,123.5\r\n", 1, "not the header"},
        BadCase{"letters in TSUSC", kHeader + kRecord + WithField(kRecord, 6, "    12x.5"), 3, "TSUSC"},
        BadCase{"comma decimal", kHeader + kRecord + kRecord + WithField(kRecord, 0, "  25,3"), 4, "TEMP"},
        BadCase{"blank TIME", kHeader + WithField(kRecord, 61, "       "), 2, "TIME"},
        BadCase{"over-long line", kHeader + kRecord.substr(0, 77) + "  extra\r\n", 2, "longer"},
        BadCase{"empty line inside", kHeader + kRecord + "\r\n" + kRecord, 3, "empty line"},
        BadCase{"zero bytes inside", kHeader + std::string(77, '\0') + "\r\n" + kRecord, 2, "zero bytes"},
        BadCase{"odd normalisation", WithField(kHeader, 31, "       OTHER"), 1, "normalisation"},
        BadCase{"CR-only line ends", kHeader.substr(0, 78) + kRecord.substr(0, 78) + kRecord.substr(0, 78), 1,
                "not a curve file as it is: its lines end in CR alone"},
        BadCase{"binary", std::string("\x1f\x8b\x08\x00", 4) + std::string(300, '\xa5'), 1,
                "not a curve file: byte 1 is \\x1F, binary data"},
        BadCase{"zero byte in the first line", std::string("  TEMP\0\0\0 TSUSC\r\n", 18), 1,
                "not a curve file: byte 7 is \\x00"},
        BadCase{"no line end at all", std::string(300, '\xa5'), 1,
                "not a curve file: its first line holds 300 characters"}));

// A missing file's error names it. Reading a folder fails with a non-empty error.
TEST(CurveReader, MissingFileAndFolderAreReported) {
  TempFolder dir;
  const CurveReadResult missing = Curve_Read((dir.path() / "none.cur").string());
  EXPECT_FALSE(missing.ok);
  EXPECT_THAT(missing.error, HasSubstr("none.cur"));
  const CurveReadResult folder = Curve_Read(dir.path().string());
  EXPECT_FALSE(folder.ok);
  EXPECT_FALSE(folder.error.empty());
}

TEST(CurveReader, ReadOnlyFileIsRead) {
  TempFolder dir;
  const fs::path file = dir.path() / "ro.cur";
  WriteAll(file, kHeader + kRecord);
  // Only read permission is left, and the test expects reading to succeed with it.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
  const CurveReadResult r = Curve_Read(file.string());
  EXPECT_TRUE(r.ok) << r.error;
}

}  // namespace
}  // namespace quirel
