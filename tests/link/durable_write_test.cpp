// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file writes on a full disk, unreadable configuration files and
// hand-edited configuration records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "link/config.h"
#include "platform/files.h"
#include "tests/support/size_limit.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;

std::string Rec(const std::string& value, const std::string& name) {
  std::string v = value;
  v.resize(25, ' ');
  std::string n = name;
  n.resize(22, ' ');
  return v + n + "|\r\n";
}

// The file as the program writes it, record by record.
std::vector<std::string> Records() {
  return {Rec("3", "COM"),        Rec("0.0235", "ETALB"),   Rec("2.81", "GB F1 11-20-2026"),
          Rec("700", "TEMPMAX"),  Rec("40", "TEMPMIN"),     Rec("2", "HEAT RATE"),
          Rec("2.5", "LINGER"),   Rec("1", "REPEAT"),       Rec("16", "TREF"),
          Rec("-192", "TMINLOW"), Rec("0", "TMAXLOW"),      Rec("1", "EXIT"),
          Rec("-1", "LOG"),       Rec("15", "FACTORY SET"), Rec("7", "FURNACE"),
          Rec("1.25", "GB F2 01-15-2026"), Rec("0.66", "GB F3 02-03-2026")};
}

std::string Join(const std::vector<std::string>& records) {
  std::string out;
  for (const auto& r : records) out += r;
  return out;
}

std::size_t FilesIn(const std::string& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class DurableWriteTest : public ::testing::Test {
 protected:
  DurableWriteTest() : config(s) {
    dir = tmp.path().toStdString();
    config.SetPath(dir + "/Quirel.sav");
  }
  std::string Read(const std::string& path) { return platform::ReadFile(path).value_or("<unreadable>"); }
  void Put(const std::string& path, const std::string& bytes) {
    std::string why;
    ASSERT_TRUE(platform::WriteFileAtomic(path, bytes, &why)) << why;
  }

  QTemporaryDir tmp;
  std::string dir;
  SharedState s;
  Config config;
};

// Every whole-file write of the configuration on a full disk: the old file
// stays byte for byte, no temporary is left, and the reason comes back.
TEST_F(DurableWriteTest, FullDiskLeavesTheConfigurationFileByteIdentical) {
  struct Case {
    const char* what;
    std::function<std::string(Config&)> write;  // "" on success, else the error
  };
  const Case cases[] = {
      {"one record", [](Config& c) {
         std::string why;
         return c.Config_Write(4, 650, "TEMPMAX", &why) ? std::string() : why;
       }},
      {"record 18 beyond the end", [](Config& c) {
         std::string why;
         return c.Config_Write(18, 1, "SPARE", &why) ? std::string() : why;
       }},
      {"calibration reset", [](Config& c) {
         std::string why;
         return c.Calib_Reset(&why) ? std::string() : why;
       }},
  };
  const std::string before = Join(Records());
  for (const auto& c : cases) {
    Put(config.path(), before);
    // Room for less than the file: as on a disk with a few hundred bytes left.
    const auto out = test::RunWithFileSizeLimit(before.size() - 100, [&] {
      const std::string error = c.write(config);
      return error.empty() ? std::string("reported success") : error;
    });
    ASSERT_TRUE(out.exited) << c.what;
    EXPECT_NE(out.text.find(config.path()), std::string::npos) << c.what << ": " << out.text;
    EXPECT_NE(out.text.find(std::strerror(EFBIG)), std::string::npos) << c.what << ": " << out.text;
    EXPECT_EQ(Read(config.path()), before) << c.what;
    EXPECT_EQ(FilesIn(dir), 1u) << c.what;
  }
}

TEST_F(DurableWriteTest, ReplaceCutShortAtEveryPointKeepsTheOldFile) {
  const std::string path = dir + "/Fpath.sav";
  const std::string before = "/data/old/\r\n";
  const std::string content(3000, 'x');
  for (const rlim_t room : {rlim_t{0}, rlim_t{1}, rlim_t{1024}, rlim_t{2999}}) {
    Put(path, before);
    const auto out = test::RunWithFileSizeLimit(room, [&] {
      std::string why;
      return platform::WriteFileAtomic(path, content, &why) ? std::string("reported success") : why;
    });
    ASSERT_TRUE(out.exited);
    EXPECT_EQ(out.text, path + ": " + std::strerror(EFBIG)) << room;
    EXPECT_EQ(Read(path), before) << room;
    EXPECT_EQ(FilesIn(dir), 1u) << room;
  }
  // With room the same write goes through.
  const auto out = test::RunWithFileSizeLimit(3000, [&] {
    std::string why;
    return platform::WriteFileAtomic(path, content, &why) ? std::string("ok") : why;
  });
  EXPECT_EQ(out.text, "ok");
  EXPECT_EQ(Read(path), content);
}

TEST_F(DurableWriteTest, InjectedShortAndFailedWritesAreNeverASuccess) {
  const std::string path = dir + "/file";
  Put(path, "old");
  struct Case {
    const char* what;
    platform::WriteIo io;
    int err;
  };
  platform::WriteIo noProgress = platform::WriteIo::System();
  noProgress.pwrite = [](int, const void*, std::size_t, off_t) -> ssize_t { return 0; };
  platform::WriteIo ioError = platform::WriteIo::System();
  ioError.pwrite = [](int, const void*, std::size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  platform::WriteIo syncFails = platform::WriteIo::System();
  syncFails.datasync = [](int) {
    errno = EIO;
    return -1;
  };
  // A short write is continued, not taken for the whole.
  platform::WriteIo dribble = platform::WriteIo::System();
  dribble.pwrite = [](int fd, const void* d, std::size_t n, off_t o) { return ::pwrite(fd, d, n > 3 ? 3 : n, o); };
  const Case cases[] = {{"no progress", noProgress, ENOSPC}, {"I/O error", ioError, EIO},
                        {"sync fails", syncFails, EIO}, {"short writes", dribble, 0}};
  for (const auto& c : cases) {
    const auto r = platform::ReplaceFile(path, {"new ", "content"}, c.io);
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(Read(path), c.err == 0 ? "new content" : "old") << c.what;
    EXPECT_EQ(FilesIn(dir), 1u) << c.what;
    if (c.err == 0) Put(path, "old");
  }
}

// Parts made one at a time: written in order, empty parts in a list
// skipped, and a source that fails part-way leaves the old file and no
// temporary, with the source's error.
TEST_F(DurableWriteTest, PartsFromASourceAreWrittenInOrderOrNotAtAll) {
  const std::string path = dir + "/file";
  Put(path, "old");
  const std::vector<std::string> parts = {"first ", "second ", "third"};
  std::size_t k = 0;
  auto r = platform::ReplaceFile(path, [&](std::string_view& part) {
    part = k < parts.size() ? std::string_view(parts[k++]) : std::string_view();
    return 0;
  });
  EXPECT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(Read(path), "first second third");
  const std::string_view listed[] = {"a", "", "b", ""};
  r = platform::ReplaceFile(path, std::span<const std::string_view>(listed));
  EXPECT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(Read(path), "ab");

  k = 0;
  r = platform::ReplaceFile(path, [&](std::string_view& part) {
    if (k == 2) return EIO;
    part = parts[k++];
    return 0;
  });
  EXPECT_EQ(r.err, EIO);
  EXPECT_FALSE(r.replaced);
  EXPECT_EQ(Read(path), "ab");
  EXPECT_EQ(FilesIn(dir), 1u);
}

TEST_F(DurableWriteTest, ReadingAFolderOrABrokenFileIsAFailureNotAnEmptyFile) {
  int err = 0;
  std::string why;
  EXPECT_FALSE(platform::ReadFile(dir, &err, &why));
  EXPECT_EQ(err, EISDIR);
  EXPECT_EQ(why, dir + ": " + std::strerror(EISDIR));
  // A file whose reads fail: this one answers every read with an I/O error.
  const std::string broken = dir + "/broken";
  ASSERT_EQ(::symlink("/proc/self/mem", broken.c_str()), 0);
  EXPECT_FALSE(platform::ReadFile(broken, &err, &why));
  EXPECT_EQ(err, EIO);
  EXPECT_FALSE(platform::ReadFile(dir + "/none", &err, &why));
  EXPECT_EQ(err, ENOENT);
}

TEST_F(DurableWriteTest, ConfigurationThatCannotBeReadIsNeverRewritten) {
  // A folder in its place, and a file whose reads fail.
  struct Case {
    const char* what;
    std::function<void()> make;
    std::function<bool()> untouched;
  };
  const Case cases[] = {
      {"folder", [&] { fs::create_directory(config.path()); },
       [&] { return fs::is_directory(config.path()) && fs::is_empty(config.path()); }},
      {"unreadable", [&] { fs::create_symlink("/proc/self/mem", config.path()); },
       [&] { return fs::is_symlink(config.path()) && fs::read_symlink(config.path()) == "/proc/self/mem"; }},
  };
  for (const auto& c : cases) {
    fs::remove_all(config.path());
    c.make();
    std::string why;
    EXPECT_FALSE(config.Config_Write(1, 4, "COM", &why)) << c.what;
    EXPECT_NE(why.find(config.path()), std::string::npos) << c.what << ": " << why;
    EXPECT_FALSE(config.Calib_Reset(&why)) << c.what;
    EXPECT_TRUE(c.untouched()) << c.what;
    EXPECT_EQ(FilesIn(dir), 1u) << c.what;
    EXPECT_FALSE(config.Config_Read(config.path())) << c.what;
    EXPECT_NE(config.last_error().find("cannot be read"), std::string::npos) << c.what;
  }
}

// Files a person may reasonably have written with an editor. Each must read
// like the program's own file, and the next write must leave the records in
// the exact 50-byte layout (so record n is again at byte (n-1)*50).
struct HandEdit {
  const char* name;
  std::function<std::string(std::vector<std::string>)> edit;
  // The records after the next write, where they differ from the program's.
  std::map<int, std::string> relaid;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

const HandEdit kHandEdits[] = {
    {"LfOnly", [](std::vector<std::string> r) { return Replace(Join(r), "\r\n", "\n"); }, {}},
    {"CrOnly", [](std::vector<std::string> r) { return Replace(Join(r), "\r\n", "\r"); }, {}},
    {"ByteOrderMark", [](std::vector<std::string> r) { return "\xEF\xBB\xBF" + Join(r); }, {}},
    {"SpacesAfterTheBar", [](std::vector<std::string> r) { return Replace(Join(r), "|\r\n", "|   \r\n"); }, {}},
    {"CommentBeyondTheBar", [](std::vector<std::string> r) { return Replace(Join(r), "|\r\n", "| checked\r\n"); }, {}},
    {"BlankLinesAtTheEnd", [](std::vector<std::string> r) { return Join(r) + "\r\n\n"; }, {}},
    {"ShortRecordsWithoutBar",
     [](std::vector<std::string> r) {
       r[0] = "3\n";
       r[3] = "700 TEMPMAX\n";
       r[14] = "7\r\n";
       return Join(r);
     },
     {{1, "3" + std::string(46, ' ') + "|\r\n"},
      {15, "7" + std::string(46, ' ') + "|\r\n"}}},
    {"LongRecords",
     [](std::vector<std::string> r) {
       r[5] = "2                        HEAT RATE                 (normal)|\r\n";
       r[15] = "1.25                     GB F2 01-15-2026        |\n";
       return Join(r);
     },
     {{6, "2                        HEAT RATE             |\r\n"}}},
};

class HandEditedConfigTest : public DurableWriteTest, public ::testing::WithParamInterface<HandEdit> {};

TEST_P(HandEditedConfigTest, ReadsEachFieldAndWritesTheExactLayoutBack) {
  const HandEdit& h = GetParam();
  Put(config.path(), h.edit(Records()));
  ASSERT_TRUE(config.Config_Read(config.path())) << config.last_error();
  EXPECT_EQ(s.comport, 3);
  EXPECT_FLOAT_EQ(s.etalb, 0.0235f);
  EXPECT_FLOAT_EQ(s.gainb[1], 2.81f);
  EXPECT_EQ(s.caldate[1], QDate(2026, 11, 20));
  EXPECT_EQ(s.settings.itmax, 700);
  EXPECT_EQ(s.settings.iheat, 2);
  EXPECT_EQ(s.facsetsav, 1);
  EXPECT_EQ(s.hwsav, 5);
  EXPECT_EQ(s.settings.ifurmax, 7);
  EXPECT_FLOAT_EQ(s.gainb[2], 1.25f);
  EXPECT_EQ(s.caldate[2], QDate(2026, 1, 15));
  EXPECT_FLOAT_EQ(s.gainb[3], 0.66f);
  EXPECT_EQ(s.caldate[3], QDate(2026, 2, 3));

  // The calibration-standard change: record 2, then the calibration reset.
  std::string why;
  ASSERT_TRUE(config.Config_Write(2, 0.03f, "ETALB", &why)) << why;
  ASSERT_TRUE(config.Calib_Reset(&why)) << why;
  std::vector<std::string> expected = Records();
  for (const auto& [n, text] : h.relaid) expected[static_cast<std::size_t>(n - 1)] = text;
  expected[1] = "0.03                     ETALB                 |\r\n";
  expected[2] = "0                        GB F1                 |\r\n";
  expected[15] = "0                        GB F2                 |\r\n";
  expected[16] = "0                        GB F3                 |\r\n";
  EXPECT_EQ(Read(config.path()), Join(expected));
  ASSERT_TRUE(config.Config_Read(config.path())) << config.last_error();
  EXPECT_EQ(s.comport, 3);
  EXPECT_EQ(s.settings.itmax, 700);
  EXPECT_EQ(s.settings.ifurmax, 7);
  EXPECT_FLOAT_EQ(s.etalb, 0.03f);
  EXPECT_EQ(s.gainb[2], 0.0f);
  EXPECT_EQ(s.caldate[2], QDate(2000, 1, 1));
}

INSTANTIATE_TEST_SUITE_P(Variants, HandEditedConfigTest, ::testing::ValuesIn(kHandEdits),
                         [](const ::testing::TestParamInfo<HandEdit>& i) { return std::string(i.param.name); });

// Found in use: records of 49 or 51 bytes, or with blanks in front of the
// value, read Tmin, Tmax and linger right but took the calibration dates
// from shifted columns ("UNKNOWN DATE", NEW SPECIMEN asking for a
// calibration); INITIALIZE's rewrite of record 1 then padded the other
// records to 50 bytes with the columns still shifted. Each field is read
// from its record, and the rewrite puts back the program's own layout, byte
// for byte.
TEST_F(DurableWriteTest, MisalignedRecordsReadTheirDatesAndComeBackInTheExactLayout) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> edit;  // one record, with its CR LF
  };
  const Case cases[] = {
      {"49 bytes", [](std::string r) { return r.erase(24, 1); }},
      {"51 bytes", [](std::string r) { return r.insert(24, " "); }},
      {"49 bytes, LF only", [](std::string r) { return r.erase(24, 1).erase(r.size() - 2, 1); }},
      {"leading blanks", [](const std::string& r) { return "   " + r; }},
      {"leading blanks, padding kept to 50", [](std::string r) { return "  " + r.erase(22, 2); }},
      {"name three columns to the left", [](std::string r) { return r.erase(20, 3); }},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const std::string& r : Records()) text += c.edit(r);
    Put(config.path(), text);
    ASSERT_TRUE(config.Config_Read(config.path())) << c.what << ": " << config.last_error();
    EXPECT_EQ(s.comport, 3) << c.what;
    EXPECT_EQ(s.settings.itmax, 700) << c.what;
    EXPECT_EQ(s.settings.itmin, 40) << c.what;
    EXPECT_FLOAT_EQ(s.settings.linger, 2.5f) << c.what;
    EXPECT_FLOAT_EQ(s.gainb[1], 2.81f) << c.what;
    EXPECT_EQ(s.caldate[1], QDate(2026, 11, 20)) << c.what;
    EXPECT_FLOAT_EQ(s.gainb[2], 1.25f) << c.what;
    EXPECT_EQ(s.caldate[2], QDate(2026, 1, 15)) << c.what;
    EXPECT_FLOAT_EQ(s.gainb[3], 0.66f) << c.what;
    EXPECT_EQ(s.caldate[3], QDate(2026, 2, 3)) << c.what;
    EXPECT_EQ(s.facsetsav, 1) << c.what;
    EXPECT_EQ(s.hwsav, 5) << c.what;
    // INITIALIZE stores the port it found in record 1.
    std::string why;
    ASSERT_TRUE(config.Config_Write(1, 3, "COM", &why)) << c.what << ": " << why;
    EXPECT_EQ(Read(config.path()), Join(Records())) << c.what;
  }
  // A date typed with fields of other widths reads as the date it is.
  EXPECT_EQ(Date_Parse("5-12-2026"), QDate(2026, 5, 12));
  EXPECT_EQ(Date_Parse(" 11-3-2026 "), QDate(2026, 11, 3));
}

TEST_F(DurableWriteTest, RecordsThatCannotBeReadAreNamedByNumber) {
  struct Case {
    const char* what;
    std::function<std::string(std::vector<std::string>)> edit;
    const char* named;
  };
  const Case cases[] = {
      {"port", [](std::vector<std::string> r) { r[0] = Rec("COM3", "COM"); return Join(r); }, "record 1"},
      {"factory set", [](std::vector<std::string> r) { r[13] = Rec("1x", "FACTORY SET"); return Join(r); },
       "record 14"},
      {"control characters", [](std::vector<std::string> r) { r[8][3] = '\x01'; return Join(r); }, "record 9"},
      {"ends early", [](std::vector<std::string> r) { r.resize(12); return Join(r); }, "record 12"},
      {"last record cut", [](std::vector<std::string> r) { r[16] = "0.66     GB"; return Join(r); }, "record 17"},
      // A doubled CR is no line end of its own: the records keep their numbers.
      {"doubled CR", [](std::vector<std::string> r) { r[4].insert(48, "\r"); return Join(r); }, "record 5"},
  };
  for (const auto& c : cases) {
    Put(config.path(), c.edit(Records()));
    EXPECT_FALSE(config.Config_Read(config.path())) << c.what;
    EXPECT_NE(config.last_error().find(c.named), std::string::npos) << c.what << ": " << config.last_error();
  }
}

}  // namespace
}  // namespace quirel
