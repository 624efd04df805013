// SPDX-License-Identifier: GPL-3.0-or-later
// The curve files named on the command line (quirel FILE ...): what is
// refused before any window opens, and how the accepted ones are shown.
#include "app/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QProcess>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "datafile/curve_file_writer.h"
#include "display/earlier_curves.h"
#include "tests/support/temp_folder.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets a new folder with two valid curves and one file of each kind that must be
// refused.
class CurveFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path would make every name below relative to the working folder.
    ASSERT_FALSE(dir_.empty());
    // The first point temperatures differ in sign: 30 for A.cur and -140 for B.clw. The later test
    // expects the ".clw" file to carry the cryostat unit.
    WriteCurve(dir_ / "A.cur", 20.0f);
    WriteCurve(dir_ / "B.clw", -150.0f);
    std::ofstream(dir_ / "notes.txt") << "a note, not a curve\n";
    // A Windows cursor: the other kind of ".cur".
    std::ofstream(dir_ / "pointer.cur", std::ios::binary) << std::string("\0\0\2\0\1\0\40\40", 8) << std::string(300, 'x');
    std::ofstream(dir_ / "empty.cur").close();
    // A named pipe has no end to read to. The case expects it refused as "not a file", alongside a
    // folder and /dev/zero.
    ASSERT_EQ(mkfifo((dir_ / "pipe.cur").c_str(), 0600), 0);
    std::ofstream(dir_ / "locked.cur") << "x";
    // With every permission removed, opening fails with "Permission denied" for anyone but root,
    // which is why that case carries rootReads.
    fs::permissions(dir_ / "locked.cur", fs::perms::none);
    // Larger than the limit, without taking the disk space.
    std::ofstream(dir_ / "huge.cur").close();
    // One byte more than kMaxCurveBytes makes the limit an exact boundary, and resize_file extends
    // the file without writing its contents.
    fs::resize_file(dir_ / "huge.cur", static_cast<std::uintmax_t>(kMaxCurveBytes) + 1);
  }
  // Fills points 1 to 3 of a store sized 4. Column 1 rises by 10 from t0, so A.cur gets 30, 40,
  // 50. Columns 2 and 3 get 100+i, and columns 22 and 25 get 6i. Curve_Write is told there are 3
  // points, which the window test later counts.
  static void WriteCurve(const fs::path& path, float t0) {
    PointStore s(4);
    for (int i = 1; i <= 3; ++i) {
      s[i][1] = t0 + 10.0f * static_cast<float>(i);
      s[i][2] = s[i][3] = 100.0f + static_cast<float>(i);
      s[i][22] = s[i][25] = 6.0f * static_cast<float>(i);
    }
    std::vector<float> specpar(60, 0.0f);
    std::vector<std::string> specnam = {"", "", "SPECIMEN"};
    Curve_Write(path.string(), s, 3, specpar, specnam, 1, 200);
  }
  // "$D" in a case stands for the folder.
  std::vector<std::string> Args(const std::vector<std::string>& args) const {
    // a is taken by value, so the case's own list is left as it was. Only the first "$D" in each
    // argument is replaced.
    std::vector<std::string> out;
    for (std::string a : args) {
      if (const auto at = a.find("$D"); at != std::string::npos) a.replace(at, 2, dir_.string());
      out.push_back(a);
    }
    return out;
  }
  testing::TempFolder tmp_{"quirel-cli"};
  fs::path dir_ = tmp_.path();
};

struct ArgCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  // HasSubstr with "" matches any refusal, including an empty one.
  const char* says;  // in the refusal
  bool rootReads = false;  // root reads any file: the case cannot refuse then
};

class CurveArguments : public CurveFolder, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(CurveArguments, AcceptedOrRefusedWithTheReason) {
  const ArgCase& c = GetParam();
  SCOPED_TRACE(c.what);
  // Effective uid 0 reads the locked file, so the permission case is skipped rather than failed.
  if (c.rootReads && geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
  const std::vector<std::string> args = Args(c.args);
  const CurveFileArgs r = Curve_File_Arguments(args);
  EXPECT_EQ(r.status, c.status) << r.refusal;
  EXPECT_THAT(r.refusal, HasSubstr(c.says));
  // An accepted call returns the expanded names unchanged and in order, duplicates included. Any
  // refusal returns no files at all, even when some of the names were good.
  EXPECT_EQ(r.files, c.status == 0 ? args : std::vector<std::string>{});
  // Control characters in a file name must reach the refusal escaped, as the "control characters"
  // case spells out: \x1B and \x0A.
  for (const char ch : r.refusal) EXPECT_FALSE(static_cast<unsigned char>(ch) < 32) << "control character told";
}

// Even indexes give B.clw and odd ones A.cur. Many(16) therefore names each file 8 times, and all
// are accepted.
std::vector<std::string> Many(int n) {
  std::vector<std::string> v;
  v.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v.push_back(i % 2 ? "$D/A.cur" : "$D/B.clw");
  return v;
}

// Status 0 is accepted, 1 is a file that fails its check, and 2 is a misuse of the arguments
// themselves. In "missing" and "too large", one bad file refuses the whole list.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveArguments,
    ::testing::Values(
        ArgCase{"none", {}, 0, ""},
        ArgCase{"furnace and cryostat", {"$D/A.cur", "$D/B.clw"}, 0, ""},
        ArgCase{"sixteen", Many(16), 0, ""},
        ArgCase{"seventeen", Many(17), 2, "17 files: at most 16"},
        ArgCase{"missing", {"$D/A.cur", "$D/none.cur"}, 1, "none.cur: cannot be opened: No such file"},
        ArgCase{"folder", {"$D"}, 1, "not a file"},
        ArgCase{"named pipe", {"$D/pipe.cur"}, 1, "not a file"},
        ArgCase{"device", {"/dev/zero"}, 1, "not a file"},
        ArgCase{"no read permission", {"$D/locked.cur"}, 1, "Permission denied", true},
        ArgCase{"empty file", {"$D/empty.cur"}, 1, "empty.cur, line 1: the file is empty"},
        ArgCase{"text file", {"$D/notes.txt"}, 1, "notes.txt, line 1: not the header of a curve file"},
        ArgCase{"Windows cursor", {"$D/pointer.cur"}, 1, "pointer.cur, line 1:"},
        ArgCase{"too large", {"$D/A.cur", "$D/huge.cur"}, 1, "more than the 256 MB"},
        ArgCase{"name too long", {"$D/" + std::string(5000, 'a') + ".cur"}, 1, "File name too long"},
        ArgCase{"control characters", {"$D/\x1b[2J\n.cur"}, 1, "\\x1B[2J\\x0A.cur"},
        ArgCase{"empty name", {"$D/A.cur", ""}, 2, "an empty file name"},
        ArgCase{"option Qt did not take", {"-frobnicate", "$D/A.cur"}, 2, "unknown option -frobnicate"}));

// A second call reuses the same window and replaces its curves with the new files. A file that
// fails returns nullptr and leaves the shown curves alone. Messages are switched off here so their
// text can be read back through message().
TEST_F(CurveFolder, FilesShowInTheMainWindowsEarlierCurvesWindow) {
  QWidget main;
  EarlierCurvesWindow* w = Show_Curve_Files(&main, {(dir_ / "A.cur").string(), (dir_ / "B.clw").string()});
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->parentWidget(), &main) << "Ctrl+O on the main window finds the same window";
  ASSERT_EQ(w->overlay().curves().size(), 2u);
  EXPECT_EQ(w->overlay().curves()[0].file.name, "A.cur");
  EXPECT_EQ(w->overlay().curves()[0].file.points.size(), 3u);
  EXPECT_EQ(w->overlay().curves()[1].file.unit, &Cryostat_Unit());

  // A second time: the same window, the new files only.
  EXPECT_EQ(Show_Curve_Files(&main, {(dir_ / "B.clw").string()}), w);
  EXPECT_EQ(w->overlay().curves().size(), 1u);

  // A file that went bad since it was checked: the window says so and keeps
  // what it showed.
  w->setShowMessages(false);
  EXPECT_EQ(Show_Curve_Files(&main, {(dir_ / "notes.txt").string()}), nullptr);
  EXPECT_THAT(w->message().toStdString(), HasSubstr("notes.txt, line 1"));
  EXPECT_EQ(w->overlay().curves().size(), 1u);
}

TEST_F(CurveFolder, WithoutAMainWindowTheyShowInAWindowOfTheirOwn) {
  // QPointer turns null once the widget is deleted, which lets the test see what close() does.
  QPointer<EarlierCurvesWindow> w = Show_Curve_Files(nullptr, {(dir_ / "A.cur").string()});
  ASSERT_FALSE(w.isNull());
  EXPECT_TRUE(w->isWindow());
  EXPECT_EQ(w->parentWidget(), nullptr);
  w->close();
  // Delivers the posted deferred deletion now. Without it, the window would still exist when w is
  // checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull()) << "closed, it is gone";
}

// The program itself refuses before any window: with the offscreen
// platform a window would wait for ever, and the test would time out.
struct RefusalCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  const char* says;
};

class ProgramRefuses : public CurveFolder, public ::testing::WithParamInterface<RefusalCase> {};

// Starts the built program itself as a child with the expanded arguments. It allows 30 seconds,
// then checks for a normal exit with the case's code, the reason on standard error, and no usage
// text.
TEST_P(ProgramRefuses, WithStatusAndMessage) {
  const RefusalCase& c = GetParam();
  SCOPED_TRACE(c.what);
  QStringList args;
  for (const std::string& a : Args(c.args)) args << QString::fromStdString(a);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The offscreen platform lets the child run without a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QUIREL_EXE), args);
  ASSERT_TRUE(p.waitForFinished(30000)) << "the program did not end";
  const std::string err = p.readAllStandardError().toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), c.status) << err;
  EXPECT_THAT(err, HasSubstr(c.says));
  EXPECT_THAT(err, Not(HasSubstr("Usage:"))) << "a refused file is no reason to print the usage";
}

// In the cursor case, Qt's own option and its value come first. The program must not call them
// unknown, and must still refuse the file after them with status 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramRefuses,
    ::testing::Values(RefusalCase{"missing", {"$D/A.cur", "$D/none.cur"}, 1, "none.cur: cannot be opened: No such file"},
                      RefusalCase{"cursor", {"-platform", "offscreen", "$D/pointer.cur"}, 1, "pointer.cur, line 1"},
                      RefusalCase{"unknown option", {"-frobnicate"}, 2, "quirel: unknown option -frobnicate"}));

}  // namespace
}  // namespace quirel
