// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTableView>

#include <cerrno>
#include <cstring>

#include "tests/mainwindow/window_fixture.h"
#include "tests/support/size_limit.h"

namespace quirel::testing {
namespace {

using StartupTest = WindowTest;

// Passing true makes the configuration write the traffic log, as the Quirel.log check below shows.
TEST_F(StartupTest, GoodConfigurationWritesLogAndMonitorHeadersExactly) {
  WriteConfig(GoodConfig(true));
  ASSERT_TRUE(w->Form_Load());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(config.path(), Path("Quirel.sav"));
  EXPECT_EQ(link->files().monfile, Path("QUIREL#.MON"));
  EXPECT_EQ(link->files().pathfile, Path("Fpath.sav"));
  // With no Fpath.sav file, datpath is the environment's default data folder plus a trailing
  // slash.
  EXPECT_EQ(link->files().datpath, data.path().toStdString() + "/");
  // Started at 10:00:00: the first character of the time is "1".
  EXPECT_EQ(link->files().monfile2, link->files().datpath + "QUIREL1.MON");

  // The monitor header is compared byte for byte, CRLF line ends included.
  EXPECT_EQ(Read(link->files().monfile), "\r\n********************\r\n2026-12-12  10:00:00\r\n********************\r\n");
  // Closed before reading, so the comparison sees the file as the log leaves it.
  log.Close();
  EXPECT_EQ(Read(Path("Quirel.log")), std::string(42, 'o') + "\r\nQuirel START 2026-12-12   10:00:00\r\n\r\n");
  // The screen saver was switched off once during start-up and has not been switched back on.
  EXPECT_EQ(saver.offs, 1);
  EXPECT_FALSE(saver.on);
}

TEST_F(StartupTest, LogDisabledLeavesAnEarlierLogAlone) {
  ASSERT_TRUE(platform::AppendLine(Path("Quirel.log"), "earlier run"));
  WriteConfig(GoodConfig(false));
  ASSERT_TRUE(w->Form_Load());
  EXPECT_FALSE(log.IsOpen());
  // The earlier line is kept unchanged and nothing is appended to it.
  EXPECT_EQ(Read(Path("Quirel.log")), "earlier run\r\n");
}

TEST_F(StartupTest, OnlyInitializeIsUsableAfterStartUp) {
  WriteConfig(GoodConfig());
  ASSERT_TRUE(w->Form_Load());
  EXPECT_TRUE(w->cmdINIT->isEnabled());
  EXPECT_TRUE(w->cmdINIT->isVisibleTo(w.get()));
  EXPECT_TRUE(w->cmdINIT->font().bold());
  // Every button returned by button() is disabled, while cmdINIT is enabled; so INIT is not among
  // the kCmdCount command buttons.
  for (int i = 0; i < kCmdCount; ++i) EXPECT_FALSE(w->button(static_cast<Cmd>(i))->isEnabled()) << i;
  EXPECT_FALSE(w->chkExit->isEnabled());
  // Record 12 (EXIT) is 1: the exit check box is shown, with the title in it.
  EXPECT_TRUE(w->chkExit->isVisibleTo(w.get()));
  EXPECT_EQ(w->chkExit->text().toStdString(), "Exit Quirel when finished");
  EXPECT_EQ(w->led(), Led::Off);
  EXPECT_EQ(w->panelText(2), "INSTRUMENT IS NOT READY");
  EXPECT_EQ(s.ifield, 200);
  EXPECT_EQ(s.ifreq, 1);
  EXPECT_EQ(s.settings.ncycles, 1);
  EXPECT_EQ(s.settings.tmaxinc, 100);
}

TEST_F(StartupTest, PointTableHasItsHeadingsAndWidths) {
  WriteConfig(GoodConfig());
  ASSERT_TRUE(w->Form_Load());
  QTableView* g = w->grdCurve;
  const QAbstractItemModel* m = g->model();
  ASSERT_EQ(m->columnCount(), 10);
  const QStringList expected = {"#", QString::fromUtf8("T [\u00B0C]     "), "TSus     ", "TSus Im   ",
                                "Time [s]     ", "Heat [V]     ", "Heat [A]     ", "Heat Hm   ",
                                "Heat     ", "Water [l/min] "};
  for (int c = 0; c < 10; ++c) EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString(), expected[c]) << c;
  // The first column is 37 pixels wide and each of the other nine is 90; the table starts with 25
  // empty rows.
  EXPECT_EQ(g->columnWidth(0), 37);  // 550 twips
  for (int c = 1; c < 10; ++c) EXPECT_EQ(g->columnWidth(c), 90) << c;  // 1350 twips
  EXPECT_EQ(m->rowCount(), 25);
}

enum class Cfg { Missing, Bytes, Folder, Fifo, Unreadable };

// Field problem is the prompt's line after the blank line, and reason is text the monitor file
// must contain. For "Error in configuration file!" cases whose reason does not start with "##",
// the reason must also appear in the prompt.
struct BadConfig {
  const char* name;
  Cfg kind;
  std::string bytes;
  const char* problem;
  const char* reason;  // the monitor line after the "##" line names it
};

class BadConfigTest : public WindowTest, public ::testing::WithParamInterface<BadConfig> {};

TEST_P(BadConfigTest, EndsWithTheCriticalMessageAndLeavesTheFileAlone) {
  const BadConfig& c = GetParam();
  const std::string cfg = Path("Quirel.sav");
  // At most one of these branches runs; Missing creates nothing at all.
  if (c.kind == Cfg::Bytes) WriteConfig(c.bytes);
  if (c.kind == Cfg::Folder) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(cfg)));
  }
  // A named pipe would hold a reader until something writes to it.
  if (c.kind == Cfg::Fifo) {
    ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
  }
  // A file whose every read fails with an I/O error.
  if (c.kind == Cfg::Unreadable) {
    ASSERT_EQ(::symlink("/proc/self/mem", cfg.c_str()), 0);
  }
  EXPECT_FALSE(w->Form_Load());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Critical error");
  EXPECT_EQ(boxes[0].style, mb::Critical);
  // The box names the reason too, not the monitor file alone.
  const std::string& prompt = boxes[0].prompt;
  // A rfind at position 0 is a starts-with test: the prompt opens with the configuration path, a
  // blank line, the problem and CRLF.
  EXPECT_EQ(prompt.rfind(cfg + "\r\n\r\n" + c.problem + "\r\n", 0), 0u) << prompt;
  // 25 bytes is "\r\n" (2) plus "Quirel will be aborted." (23).
  EXPECT_EQ(prompt.substr(prompt.size() - 25), "\r\nQuirel will be aborted.") << prompt;
  // For example, "record 14" must be in the prompt, while the garbled case's "##" reason is
  // checked in the monitor file only.
  if (c.problem == std::string("Error in configuration file!") && std::string(c.reason).rfind("##", 0) != 0) {
    EXPECT_NE(prompt.find(c.reason), std::string::npos) << prompt;
  }
  // The monitor file is read for every kind, so it is written even when start-up fails.
  const std::string mon = Read(link->files().monfile);
  switch (c.kind) {
    case Cfg::Bytes:
      EXPECT_EQ(Read(cfg), c.bytes);
      EXPECT_EQ(mon.rfind("## Error in configuration file: ", 0), 0u) << mon;
      break;
    case Cfg::Missing:
      EXPECT_FALSE(platform::FileExists(cfg));
      EXPECT_EQ(mon, "## Missing File " + cfg + "\r\n");
      break;
    case Cfg::Folder:
      EXPECT_TRUE(platform::FolderExists(cfg));
      EXPECT_EQ(mon, "## " + cfg + " is a folder, not a file\r\n");
      break;
    case Cfg::Fifo:
      EXPECT_EQ(mon, "## " + cfg + " is a named pipe, not a file\r\n");
      break;
    case Cfg::Unreadable:
      EXPECT_EQ(QFileInfo(QString::fromStdString(cfg)).symLinkTarget(), "/proc/self/mem");
      break;
  }
  // Every kind leaves its reason somewhere in the monitor file.
  EXPECT_NE(mon.find(c.reason), std::string::npos) << mon;
  // Nothing was opened or sent, and the screen saver is back.
  EXPECT_FALSE(log.IsOpen());
  EXPECT_FALSE(platform::FileExists(Path("Quirel.log")));
  EXPECT_TRUE(port.commands.empty());
  EXPECT_TRUE(saver.on);
  EXPECT_TRUE(w->exited());
}

// Records are 50 bytes each, and record n starts at (n - 1) * 50, so n = 14 starts at byte 650. A
// record that is not exactly 50 bytes would shift every later record.
std::string WithRecord(int n, const std::string& record) {
  std::string f = GoodConfig();
  f.replace(static_cast<std::size_t>(n - 1) * 50, 50, record);
  return f;
}

// The truncated case keeps 50 * 7 + 20 = 370 bytes: seven whole records and 20 bytes of record 8.
// The garbled case's length argument of 13 keeps its embedded zero byte, and 900 bytes of 0x7f
// follow it.
INSTANTIATE_TEST_SUITE_P(
    Startup, BadConfigTest,
    ::testing::Values(
        BadConfig{"missing", Cfg::Missing, "", "Missing configuration file!", "## Missing File "},
        BadConfig{"folder", Cfg::Folder, "", "The configuration file is a folder, not a file!", " is a folder, not a file"},
        BadConfig{"named_pipe", Cfg::Fifo, "", "The configuration file is a named pipe, not a file!",
                  " is a named pipe, not a file"},
        BadConfig{"unreadable", Cfg::Unreadable, "", "Error in configuration file!", "Input/output error"},
        BadConfig{"empty", Cfg::Bytes, "", "Error in configuration file!", "the file is empty"},
        BadConfig{"truncated", Cfg::Bytes, GoodConfig().substr(0, 50 * 7 + 20), "Error in configuration file!",
                  "the file ends in record 8"},
        BadConfig{"port", Cfg::Bytes, WithRecord(1, "COM3                     COM                   |\r\n"),
                  "Error in configuration file!", "record 1"},
        BadConfig{"factory", Cfg::Bytes, WithRecord(14, "1x                       FACTORY SET           |\r\n"),
                  "Error in configuration file!", "record 14"},
        BadConfig{"garbled", Cfg::Bytes, std::string("\x00\xff\x13garbage\x80\r\n", 13) + std::string(900, '\x7f'),
                  "Error in configuration file!", "## Error in configuration file: "}),
    [](const ::testing::TestParamInfo<BadConfig>& i) { return std::string(i.param.name); });

TEST_F(StartupTest, ProgramFolderThatTakesNoFilesIsNamedInTheMessage) {
  WriteConfig(GoodConfig());
  // The environment's folderWritable hook then reports the program folder as not writable.
  writable = false;
  EXPECT_FALSE(w->Form_Load());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Critical error");
  EXPECT_NE(boxes[0].prompt.find(link->files().apppath), std::string::npos);
  EXPECT_NE(boxes[0].prompt.find("not writable"), std::string::npos);
  EXPECT_FALSE(log.IsOpen());
}

// Found in use: a program folder that is full at start told the failures
// of Quirel.log and QUIREL#.MON on the error output only. The start-up box
// names each file and its reason; the program starts all the same.
TEST_F(StartupTest, FullProgramFolderIsToldInABoxAtStartUp) {
  WriteConfig(GoodConfig(true));
  // Not one byte more fits into any file (the data folder's too): the
  // files' names can be made, their lines cannot.
  const auto out = test::RunWithFileSizeLimit(0, [&] {
    const bool started = w->Form_Load();
    std::string told = started ? "started" : "ended";
    for (const auto& b : boxes) told += "|" + b.title + "|" + b.prompt;
    return told;
  });
  ASSERT_TRUE(out.exited);
  const std::string reason = std::strerror(EFBIG);
  // The program still starts, and the one box lists each file with its reason.
  EXPECT_EQ(out.text.rfind("started|Monitor file and traffic log|THE PROGRAM'S RECORDS CANNOT BE WRITTEN:\r\n", 0), 0u)
      << out.text;
  EXPECT_NE(out.text.find("\r\nTraffic log not written: " + Path("Quirel.log") + ": " + reason), std::string::npos)
      << out.text;
  EXPECT_NE(out.text.find("\r\nMonitor file not written: " + Path("QUIREL#.MON") + ": " + reason), std::string::npos)
      << out.text;
  // One box, not one for every line that does not fit.
  EXPECT_EQ(out.text.find("|Monitor file and traffic log|", 10), std::string::npos) << out.text;
}

struct PathCase {
  const char* name;
  bool writeFile;
  std::string line;  // "@" stands for an existing folder
  bool usesNamedFolder;
};

class DataFolderTest : public WindowTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DataFolderTest, FpathNamesTheDataFolderOnlyWhenItExists) {
  const PathCase& c = GetParam();
  QTemporaryDir other;
  const std::string named = other.path().toStdString();
  std::string line = c.line;
  // "@" is replaced by the temporary folder's path, so "  @  " becomes that path padded with
  // spaces.
  if (const auto at = line.find('@'); at != std::string::npos) line.replace(at, 1, named);
  if (c.writeFile) {
    ASSERT_TRUE(platform::AppendLine(Path("Fpath.sav"), line, true));
  }
  WriteConfig(GoodConfig());
  ASSERT_TRUE(w->Form_Load());
  // The named folder is used, with one trailing slash, only when it exists; "/no/such/folder/", an
  // empty line and a name cut short by a zero byte fall back to the default folder.
  EXPECT_EQ(link->files().datpath, c.usesNamedFolder ? named + "/" : data.path().toStdString() + "/");
}

// The zero_byte line is 6 bytes, "@", NUL and "/sub"; after the substitution the NUL still follows
// the folder's path.
INSTANTIATE_TEST_SUITE_P(Startup, DataFolderTest,
                         ::testing::Values(PathCase{"no_file", false, "", false},
                                           PathCase{"existing_with_slash", true, "@/", true},
                                           PathCase{"existing_padded", true, "  @  ", true},
                                           PathCase{"gone", true, "/no/such/folder/", false},
                                           PathCase{"empty_line", true, "", false},
                                           // A zero byte ends the name the system sees: "@" must not
                                           // be taken for the folder named.
                                           PathCase{"zero_byte", true, std::string("@\0/sub", 6), false}),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

TEST_F(StartupTest, DefaultDataFolderIsCreated) {
  // Form_Load must create the default folder again.
  QDir(data.path()).removeRecursively();
  WriteConfig(GoodConfig());
  ASSERT_TRUE(w->Form_Load());
  EXPECT_TRUE(platform::FolderExists(link->files().datpath));
}

TEST(StartupMonitorName, FirstCharacterOfTheTimeOfDay) {
  struct Case {
    double secs;
    const char* file;
  };
  // The monitor name takes the first character of the time of day: 9:05 gives 9, 14:30 gives 1 and
  // midnight gives 0.
  for (const Case& c : {Case{9 * 3600 + 5 * 60, "QUIREL9.MON"}, Case{14 * 3600 + 30 * 60, "QUIREL1.MON"},
                        Case{0.0, "QUIREL0.MON"}}) {
    // Everything is built anew for each case, because the clock's time is fixed when it is
    // constructed.
    QTemporaryDir app, data;
    SharedState s;
    FakeClock clock(c.secs);
    TrafficLog log;
    Config config(s, &log);
    MainWindowEnv env;
    env.defaultDataFolder = data.path().toStdString() + "/";
    env.messageBox = [](const MsgBoxRequest&) { return int(mb::Ok); };
    ScriptedParts parts;
    MainWindow w(s, config, clock, log, env);
    FakePort port(clock);
    Link link(s, port, clock, w, log);
    HandledExecutor exec(link);
    w.SetLink(link, exec);
    w.SetParts(parts);
    // Set before Form_Load so the configuration is read from the temporary program folder.
    link.files().apppath = app.path().toStdString() + "/";
    ASSERT_TRUE(platform::WriteFileAtomic(link.files().apppath + "Quirel.sav", GoodConfig(false), nullptr));
    ASSERT_TRUE(w.Form_Load());
    EXPECT_EQ(link.files().monfile2, env.defaultDataFolder + c.file);
  }
}

}  // namespace
}  // namespace quirel::testing
