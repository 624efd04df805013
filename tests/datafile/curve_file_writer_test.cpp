// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/file_bytes.h"
#include "datafile/curve_file_writer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/size_limit.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using testing::ReadAll;
using testing::WriteAll;

// Caps the size of files this process may write, as a full disk would,
// even for root; restored on destruction.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lim = saved_;
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

class CurveFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quirel-curve-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "SPEC01.cur").string();
    for (int r = 1; r <= 47; ++r) specpar_[static_cast<std::size_t>(r)] = static_cast<float>(r) * 1.5f;
    specpar_[51] = 1;
    specpar_[52] = 1;
    specnam_[1] = "EMPTY.CUR";
    specnam_[2] = "Basalt core 12, top";
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0700);
    fs::remove_all(dir_);
  }

  CurveParams Params() const { return CurveParams{specpar_, specnam_, 2, 300}; }

  // The run's point i: temperature, susceptibility and time as they come.
  static PointRecord RunPoint(int i) {
    PointRecord p;
    p[1] = 20.0f + 0.021f * static_cast<float>(i);
    p[2] = p[3] = 150.0f + 30.0f * static_cast<float>(i % 97) / 97.0f;
    p[22] = static_cast<float>(i);
    p[25] = static_cast<float>(i);
    return p;
  }

  // A store holding run points 1..n.
  PointStore Points(int n) {
    PointStore curdat(1);
    for (int i = 1; i <= n; ++i) AddPoint(curdat, i);
    return curdat;
  }

  // The system's file calls without the flush: flushing does not change
  // the bytes, and the fault tests cover it.
  static CurveFileIo Unflushed() {
    CurveFileIo io = CurveFileIo::System();
    io.datasync = nullptr;
    return io;
  }

  void AddPoint(PointStore& curdat, int i) {
    if (curdat.size() < static_cast<std::size_t>(i) + 1) curdat.resize(static_cast<std::size_t>(i) + 1);
    curdat[static_cast<std::size_t>(i)] = RunPoint(i);
    // The parameter column lives in the point store; a new record keeps it.
    if (i <= 47) curdat[static_cast<std::size_t>(i)].text23 = Curve_ParamText(Params(), i);
  }

  std::string Expected(const PointStore& curdat, int count) const {
    PointStore copy = curdat;
    return Curve_Compose(copy, count, Params());
  }

  fs::path dir_;
  std::string path_;
  std::vector<float> specpar_ = std::vector<float>(53, 0.0f);
  std::vector<std::string> specnam_ = std::vector<std::string>(3);
};

TEST_F(CurveFileWriterTest, LongRunOnDiskEqualsAFullRewriteAfterEveryPoint) {
  constexpr int kPoints = 3000;
  // The run only adds points, so the full rewrite after point i is the
  // header and the first i records of the full rewrite of the whole run.
  PointStore finalStore = Points(kPoints);
  const std::string fullRun = Expected(finalStore, kPoints);

  CurveFileWriter writer(path_, Unflushed());
  PointStore curdat(1);
  int rewrites = 0;
  for (int i = 1; i <= kPoints; ++i) {
    AddPoint(curdat, i);
    const CurveWriteKind kind = writer.Write(curdat, i, Params());
    if (kind == CurveWriteKind::Rewrite) ++rewrites;
    const std::string onDisk = ReadAll(path_);
    if (i <= 120 || i % 500 == 0) {
      ASSERT_EQ(onDisk, Expected(curdat, i)) << "after point " << i;
    }
    ASSERT_EQ(onDisk, fullRun.substr(0, (static_cast<std::size_t>(i) + 1) * kCurveRecordLength)) << "after point " << i;
    if (i > 1) {
      ASSERT_EQ(kind, CurveWriteKind::Append) << "point " << i;
    }
  }
  EXPECT_EQ(rewrites, 1);
  // Each point costs its own record: the whole run wrote the file once.
  EXPECT_EQ(writer.Stats().bytesWritten, (kPoints + 1) * kCurveRecordLength);
}

TEST_F(CurveFileWriterTest, OutsideChangesAndEarlierEditsAreRepairedByAReplacement) {
  CurveFileWriter writer(path_);
  PointStore curdat(1);
  for (int i = 1; i <= 120; ++i) {
    AddPoint(curdat, i);
    writer.Write(curdat, i, Params());
  }
  struct Step {
    const char* what;
    std::function<void(PointStore&)> change;
    int count;
  };
  const std::string longer = Expected(curdat, 120) + std::string(500 * kCurveRecordLength, 'x');
  const Step steps[] = {
      {"file deleted", [&](PointStore&) { fs::remove(path_); }, 121},
      {"older longer file put back", [&](PointStore&) { WriteAll(path_, longer); }, 122},
      {"bytes appended by someone else", [&](PointStore&) { WriteAll(path_, ReadAll(path_) + "junk"); }, 123},
      {"same size, other content",
       [&](PointStore&) {
         std::string s = ReadAll(path_);
         s[100] = '#';
         WriteAll(path_, s);
       },
       124},
      {"specimen parameters edited", [&](PointStore&) { specpar_[3] = 9.75f; }, 125},
      {"specimen text edited", [&](PointStore&) { specnam_[2] = "Renamed"; }, 126},
      {"empty-holder name changed", [&](PointStore&) { specnam_[1] = "HOLDER2.CUR"; }, 127},
      {"normalisation switched to mass", [&](PointStore&) { specpar_[52] = 2; }, 127},
      {"an earlier point corrected", [&](PointStore& c) { c[60][1] = -12.5f; }, 128},
      {"curve cleared and restarted", [&](PointStore& c) { c.resize(1); }, 3},
  };
  for (const auto& s : steps) {
    s.change(curdat);
    for (int i = 1; i <= s.count; ++i)
      if (static_cast<std::size_t>(i) >= curdat.size()) AddPoint(curdat, i);
    EXPECT_EQ(writer.Write(curdat, s.count, Params()), CurveWriteKind::Rewrite) << s.what;
    EXPECT_EQ(ReadAll(path_), Expected(curdat, s.count)) << s.what;
  }
  // Nothing changed: nothing written.
  EXPECT_EQ(writer.Write(curdat, 3, Params()), CurveWriteKind::None);
}

// The writer checks only the points the store noted as changed; every way
// of changing a stored point must still reach the disk.
TEST_F(CurveFileWriterTest, EveryWayOfEditingAnEarlierPointReachesTheDisk) {
  CurveFileWriter writer(path_, Unflushed());
  PointStore curdat = Points(200);
  writer.Write(curdat, 200, Params());
  PointStore other = Points(200);
  struct Step {
    const char* what;
    std::function<void(PointStore&)> change;
  };
  const Step steps[] = {
      {"indexing", [](PointStore& c) { c[10][1] = 33.25f; }},
      {"indexing, text column", [](PointStore& c) { c[5].text23 = "edited"; }},
      {"at()", [](PointStore& c) { c.at(150)[22] = 7.5f; }},
      {"the last point through back()", [](PointStore& c) { c.back()[3] = -4.0f; }},
      {"every point through iteration",
       [](PointStore& c) {
         for (PointRecord& r : c) r[9] += 1.0f;
       }},
      {"a store assigned over it",
       [](PointStore& c) {
         PointStore copy = std::as_const(c);
         copy[99][1] = 512.5f;
         c = copy;
       }},
      {"a store moved over it",
       [](PointStore& c) {
         PointStore copy = std::as_const(c);
         copy[98][1] = 256.5f;
         c = std::move(copy);
       }},
      {"edited while another writer took the changes",
       [this](PointStore& c) {
         c[42][1] = 1.125f;
         CurveFileWriter second((dir_ / "OTHER.cur").string(), CurveFileIo{CurveFileIo::System().pwrite, nullptr});
         second.Write(c, 200, Params());
       }},
      {"edited after the writer wrote another store",
       [&](PointStore& c) {
         writer.Write(other, 200, Params());
         c[43][1] = 2.25f;
       }},
      {"edited past the count, then written", [](PointStore& c) { c[199][1] = 3.5f; }},
  };
  int count = 198;
  for (const auto& s : steps) {
    s.change(curdat);
    writer.Write(curdat, count, Params());
    EXPECT_EQ(ReadAll(path_), Expected(curdat, count)) << s.what;
    count = count == 198 ? 200 : 198;
  }
  // A point edited past the count while the count was lower shows once
  // the count reaches it.
  curdat[200][1] = 4.75f;
  writer.Write(curdat, 199, Params());
  writer.Write(curdat, 200, Params());
  EXPECT_EQ(ReadAll(path_), Expected(curdat, 200));
}

// The writer keeps the formatted records in blocks of 1024; edits on both
// sides of a block boundary, a curve cut back inside a block and grown
// again with other values, and a point reached for writing but left as it
// was must all leave exactly the bytes of a full rewrite.
TEST_F(CurveFileWriterTest, RecordsAcrossBlockBoundariesStayThoseOfAFullRewrite) {
  CurveFileWriter writer(path_, Unflushed());
  PointStore curdat = Points(2600);
  ASSERT_EQ(writer.Write(curdat, 2600, Params()), CurveWriteKind::Rewrite);
  ASSERT_EQ(ReadAll(path_), Expected(curdat, 2600));

  for (int i : {1023, 1024, 1025, 2048, 2049}) curdat[static_cast<std::size_t>(i)][3] = 999.25f + static_cast<float>(i);
  EXPECT_EQ(writer.Write(curdat, 2600, Params()), CurveWriteKind::Rewrite);
  EXPECT_EQ(ReadAll(path_), Expected(curdat, 2600));

  // Reached for writing, not changed: the records are the same bytes, so
  // the next point is appended, not the file replaced.
  {
    PointRecord& touched = curdat[1500];
    touched[1] = touched[1];
    curdat.at(2047).text23 = std::as_const(curdat)[2047].text23;
  }
  AddPoint(curdat, 2601);
  EXPECT_EQ(writer.Write(curdat, 2601, Params()), CurveWriteKind::Append);
  EXPECT_EQ(ReadAll(path_), Expected(curdat, 2601));

  // Cut back inside the second block, then grown past the old end with
  // other values: no record of the longer curve may survive.
  curdat.resize(1100);
  EXPECT_EQ(writer.Write(curdat, 1099, Params()), CurveWriteKind::Rewrite);
  EXPECT_EQ(ReadAll(path_), Expected(curdat, 1099));
  for (int i = 1100; i <= 2700; ++i) {
    AddPoint(curdat, i);
    curdat[static_cast<std::size_t>(i)][3] = -static_cast<float>(i);
  }
  writer.Write(curdat, 2700, Params());
  EXPECT_EQ(ReadAll(path_), Expected(curdat, 2700));
}

TEST_F(CurveFileWriterTest, MissingFolderOrAFileInPlaceOfTheFolderIsReported) {
  const fs::path notAFolder = dir_ / "plain";
  WriteAll(notAFolder, "x");
  const std::string paths[] = {(dir_ / "no-such-folder" / "A.cur").string(), (notAFolder / "A.cur").string()};
  for (const auto& p : paths) {
    PointStore curdat(1);
    AddPoint(curdat, 1);
    CurveFileWriter writer(p);
    try {
      writer.Write(curdat, 1, Params());
      ADD_FAILURE() << "no error for " << p;
    } catch (const CurveFileError& e) {
      EXPECT_THAT(e.what(), HasSubstr(p));
      EXPECT_FALSE(e.Reason().empty());
      EXPECT_EQ(e.Path(), p);
    }
  }
}

TEST_F(CurveFileWriterTest, ReadOnlyFolderKeepsThePreviousFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root; the file-size limit tests cover this";
  PointStore curdat = Points(5);
  Curve_Write(path_, curdat, 5, specpar_, specnam_, 2, 300);
  const std::string before = ReadAll(path_);
  chmod(dir_.c_str(), 0500);
  specpar_[1] = 99;
  EXPECT_THROW(Curve_Write(path_, curdat, 5, specpar_, specnam_, 2, 300), CurveFileError);
  EXPECT_EQ(ReadAll(path_), before);
}

// The save path's full rewrite in a process whose files may not grow past
// the old file: the old file stays byte for byte and the reason is told.
TEST_F(CurveFileWriterTest, FullRewriteOnAFullDiskKeepsTheOldFileInAChildProcess) {
  PointStore curdat = Points(60);
  Curve_Write(path_, curdat, 30, specpar_, specnam_, 2, 300);
  const std::string before = ReadAll(path_);
  const auto out = test::RunWithFileSizeLimit(before.size() + 79, [&] {
    try {
      Curve_Write(path_, curdat, 60, specpar_, specnam_, 2, 300);
      return std::string("reported success");
    } catch (const CurveFileError& e) {
      return std::string(e.what());
    }
  });
  ASSERT_TRUE(out.exited);
  EXPECT_EQ(out.text, "Cannot write the data file " + path_ + ": " + std::strerror(EFBIG));
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(CurveFileWriterTest, FailedReplacementLeavesThePreviousCompleteFile) {
  struct Case {
    int before, after;  // points
    std::size_t room;   // bytes a file may grow to
  };
  // The small case fits in one write buffer: a writer that only learnt of
  // the full disk when closing would commit a file cut short.
  const Case cases[] = {{100, 300, 100 * 79 + 1000}, {10, 30, 2000}};
  for (const auto& c : cases) {
    fs::remove(path_);
    specpar_[2] = 3;
    CurveFileWriter writer(path_);
    PointStore curdat = Points(c.before);
    writer.Write(curdat, c.before, Params());
    const std::string before = ReadAll(path_);
    for (int i = c.before + 1; i <= c.after; ++i) AddPoint(curdat, i);
    specpar_[2] = 7;  // forces a replacement
    {
      FileSizeLimit limit(c.room);
      try {
        writer.Write(curdat, c.after, Params());
        ADD_FAILURE() << "the write should have hit the size limit: " << c.after;
      } catch (const CurveFileError& e) {
        EXPECT_THAT(e.what(), HasSubstr(path_));
        EXPECT_EQ(e.Reason(), std::strerror(EFBIG));
      }
    }
    EXPECT_EQ(ReadAll(path_), before) << c.after;
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << c.after;
    // With room again the next write brings the file up to date.
    writer.Write(curdat, c.after, Params());
    EXPECT_EQ(ReadAll(path_), Expected(curdat, c.after)) << c.after;
  }
}

TEST_F(CurveFileWriterTest, AppendCutOffByTheFileSystemIsRolledBack) {
  CurveFileWriter writer(path_);
  PointStore curdat(1);
  for (int i = 1; i <= 50; ++i) {
    AddPoint(curdat, i);
    writer.Write(curdat, i, Params());
  }
  const std::string before = ReadAll(path_);
  AddPoint(curdat, 51);
  AddPoint(curdat, 52);
  {
    // Room for half a record: the system writes part of it, then refuses.
    FileSizeLimit limit(before.size() + 40);
    try {
      writer.Write(curdat, 52, Params());
      ADD_FAILURE() << "the append should have hit the size limit";
    } catch (const CurveFileError& e) {
      EXPECT_EQ(e.Reason(), std::strerror(EFBIG));
    }
  }
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_EQ(writer.Write(curdat, 52, Params()), CurveWriteKind::Append);
  EXPECT_EQ(ReadAll(path_), Expected(curdat, 52));
}

struct InjectedFault {
  const char* what;
  bool replacement;  // the fault hits a replacement, else an append
  bool failWrite;    // else the flush fails
  int err;
  CurveWriteKind recovery;
};

TEST_F(CurveFileWriterTest, InjectedFaultsKeepTheFileAndAreReportedWithTheReason) {
  const InjectedFault faults[] = {
      {"disk full mid-record", false, true, ENOSPC, CurveWriteKind::Append},
      {"I/O error on append", false, true, EIO, CurveWriteKind::Append},
      {"append flush fails", false, false, EIO, CurveWriteKind::Rewrite},
      {"disk full mid-replacement", true, true, ENOSPC, CurveWriteKind::Rewrite},
      {"replacement flush fails", true, false, EIO, CurveWriteKind::Rewrite},
  };
  for (const auto& f : faults) {
    bool failing = false;
    CurveFileIo io = CurveFileIo::System();
    auto realWrite = io.pwrite;
    auto realSync = io.datasync;
    io.pwrite = [&](int fd, const void* data, std::size_t size, off_t off) -> ssize_t {
      if (!failing || !f.failWrite) return realWrite(fd, data, size, off);
      (void)realWrite(fd, data, size / 2, off);  // a torn record
      errno = f.err;
      return -1;
    };
    io.datasync = [&](int fd) {
      if (failing && !f.failWrite) {
        errno = f.err;
        return -1;
      }
      return realSync(fd);
    };
    fs::remove(path_);
    specpar_[2] = 3;
    CurveFileWriter writer(path_, io);
    PointStore curdat(1);
    for (int i = 1; i <= 60; ++i) {
      AddPoint(curdat, i);
      writer.Write(curdat, i, Params());
    }
    const std::string before = ReadAll(path_);
    AddPoint(curdat, 61);
    if (f.replacement) specpar_[2] = 4;
    failing = true;
    try {
      writer.Write(curdat, 61, Params());
      ADD_FAILURE() << f.what << ": no error";
    } catch (const CurveFileError& e) {
      EXPECT_THAT(e.what(), HasSubstr(path_)) << f.what;
      EXPECT_THAT(e.what(), HasSubstr(std::strerror(f.err))) << f.what;
    }
    EXPECT_EQ(ReadAll(path_), before) << f.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << f.what << ": temporary left";
    failing = false;
    EXPECT_EQ(writer.Write(curdat, 61, Params()), f.recovery) << f.what;
    EXPECT_EQ(ReadAll(path_), Expected(curdat, 61)) << f.what;
  }
}

TEST_F(CurveFileWriterTest, OneShotWriteReplacesALongerOlderFileWhole) {
  WriteAll(path_, std::string(400 * kCurveRecordLength, 'o'));
  PointStore curdat = Points(10);
  Curve_Write(path_, curdat, 10, specpar_, specnam_, 2, 300);
  EXPECT_EQ(ReadAll(path_), Expected(curdat, 10));
  EXPECT_EQ(fs::file_size(path_), 11 * kCurveRecordLength);
}

}  // namespace
}  // namespace quirel

namespace quirel {
namespace {

TEST_F(CurveFileWriterTest, ReplacementKeepsPermissionsAndANewFileFollowsTheUmask) {
  PointStore curdat(1);
  AddPoint(curdat, 1);
  const mode_t oldMask = umask(022);
  Curve_Write(path_, curdat, 1, specpar_, specnam_, 2, 300);
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0644));
  chmod(path_.c_str(), 0640);
  Curve_Write(path_, curdat, 1, specpar_, specnam_, 2, 300);
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0640));
  umask(oldMask);
}

}  // namespace
}  // namespace quirel
