// SPDX-License-Identifier: GPL-3.0-or-later
// Failures of the program's own files reach the operator or the log once,
// with their reason: monitor files whose folder went away, the port table
// that cannot be read.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>

#include "link/exchange.h"
#include "platform/files.h"
#include "platform/port_table.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/size_limit.h"

namespace quirel {
namespace {

using testing::FakeClock;
using testing::FakePort;
using testing::RecordingUi;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

class MonitorNoticeTest : public ::testing::Test {
 protected:
  MonitorNoticeTest() : port(clock), link(s, port, clock, ui, log) {
    app = tmp.path().toStdString() + "/";
    data = app + "data/";
    QDir().mkpath(QString::fromStdString(data));
    link.files().apppath = app;
    link.files().monfile = app + "QUIREL#.MON";
    link.files().monfile2 = data + "QUIREL1.MON";
    log.Enable(true);
    log.Open(app + "Quirel.log");
  }
  std::string Read(const std::string& p) { return platform::ReadFile(p).value_or(""); }
  std::string Log() {
    log.Close();
    return Read(app + "Quirel.log");
  }

  QTemporaryDir tmp;
  std::string app, data;
  SharedState s;
  FakeClock clock;
  FakePort port;
  RecordingUi ui;
  TrafficLog log;
  Link link;
};

TEST_F(MonitorNoticeTest, DataFolderGoneIsToldOnceInTheOtherMonitorFileAndTheLog) {
  link.Mon2("first");
  std::filesystem::remove_all(data);
  for (int i = 0; i < 5; ++i) link.Mon2("point " + std::to_string(i));
  const std::string notice = "## Monitor file not written: " + link.files().monfile2 + ": " + std::strerror(ENOENT);
  EXPECT_EQ(Read(link.files().monfile), notice + "\r\n");
  // Back again: lines go in, and a new loss is told again.
  QDir().mkpath(QString::fromStdString(data));
  link.Mon2("again");
  EXPECT_EQ(Read(link.files().monfile2), "again\r\n");
  std::filesystem::remove_all(data);
  link.Mon2("lost");
  link.Mon2("lost");
  EXPECT_EQ(Read(link.files().monfile), notice + "\r\n" + notice + "\r\n");
  EXPECT_EQ(Count(Log(), notice), 2u);
}

TEST_F(MonitorNoticeTest, ProgramFolderMonitorGoneIsToldInTheDataFolderOne) {
  // The program folder's monitor file cannot be written: a folder in its place.
  QDir().mkpath(QString::fromStdString(link.files().monfile));
  link.Mon("one");
  link.Mon("two");
  EXPECT_EQ(Count(Read(link.files().monfile2), "## Monitor file not written: " + link.files().monfile + ": "), 1u);
}

TEST_F(MonitorNoticeTest, TrafficLogOnAFullDiskIsToldOnceInTheMonitorFile) {
  const auto out = test::RunWithFileSizeLimit(300, [&] {
    for (int i = 0; i < 20; ++i) link.LogLine(std::string(60, 'a' + static_cast<char>(i)));
    return std::string("done");
  });
  ASSERT_TRUE(out.exited);
  EXPECT_EQ(Read(link.files().monfile), "## Traffic log not written: " + app + "Quirel.log: " + std::strerror(EFBIG) + "\r\n");
}

TEST(PortTableFile, UnreadableFileIsAProblemNotAnEmptyTable) {
  QTemporaryDir tmp;
  const std::string folder = tmp.path().toStdString() + "/";
  std::vector<std::string> problems;
  platform::PortTable::Load(folder, &problems);
  EXPECT_TRUE(problems.empty());  // no file: the defaults, silently
  QDir().mkpath(QString::fromStdString(folder + platform::PortTable::kFileName));
  const auto table = platform::PortTable::Load(folder, &problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(folder + platform::PortTable::kFileName), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find(std::strerror(EISDIR)), std::string::npos) << problems[0];
  EXPECT_EQ(table.Device(5), "/dev/ttyUSB0");
}

// Found by the fuzz target: an ignored line was quoted with its control
// characters into the problem (and so into the monitor file), and a device
// path with a zero byte in it was taken, naming one device to the operator
// while the system opened another. Such a line is ignored, and quoted with
// its control characters escaped.
TEST(PortTableFile, ControlCharactersAreEscapedAndNoDevicePathHoldsThem) {
  std::vector<std::string> problems;
  const std::string text("+\0\nCOM2=/dev/ttyS9\0x\nCOM3=/dev/\x1b[2J\nCOM4=/dev/ttyUSB3\n", 54);
  const auto table = platform::PortTable::Parse(text, &problems);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0], "Quirel.ports line 1 ignored: +\\x00");
  EXPECT_EQ(problems[1], "Quirel.ports line 2 ignored: COM2=/dev/ttyS9\\x00x");
  EXPECT_EQ(problems[2], "Quirel.ports line 3 ignored: COM3=/dev/\\x1B[2J");
  EXPECT_EQ(table.Device(2), "/dev/ttyS1");
  EXPECT_EQ(table.Device(3), "/dev/ttyS2");
  EXPECT_EQ(table.Device(4), "/dev/ttyUSB3");
}

}  // namespace
}  // namespace quirel
