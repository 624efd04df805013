// SPDX-License-Identifier: GPL-3.0-or-later
// A recorded furnace run and a recorded cryostat run, replayed: the
// simulator in this process with a fixed seed, the program's clock a fake
// one that only moves when the program waits. Every file the run leaves in
// its folder (data file, both monitor files) must come out byte for byte as
// recorded under tests/run/replay. A change inside the program that moves
// one byte of a file a laboratory keeps fails here.
//
// To record anew after a deliberate change of a file format:
//   QUIREL_REPLAY_RECORD=1 run_replay_tests --gtest_filter='*ByteIdentical*'
// writes the expected files into the source tree; review the diff.
#include <gtest/gtest.h>

#include <QDir>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/run/fake_time_run.h"
#include "tests/support/comma_locale.h"

namespace quirel {
namespace {

struct Recorded {
  const char* name;  // folder under tests/run/replay
  const TemperatureUnit& (*unit)();
  int itmax, itmin, iheat;
  float linger;
  int tmaxlow;  // the cryostat run's end
};

// One run in a folder of its own; returns the folder's files, name -> bytes.
std::map<std::string, std::string> RunRecorded(const Recorded& r) {
  const TemperatureUnit& unit = r.unit();
  testing::FakeTimeRun run(unit, {.itmax = r.itmax,
                                  .itmin = r.itmin,
                                  .iheat = r.iheat,
                                  .linger = r.linger,
                                  .tminlow = -186,
                                  .tmaxlow = r.tmaxlow,
                                  .simFurnace = &unit == &Furnace_Unit()});
  run.RunToEnd();
  EXPECT_GT(PointCount(run.engine), 10);
  return run.Files();
}

std::string ExpectedDir(const Recorded& r) { return std::string(QUIREL_REPLAY_DIR) + "/" + r.name + "/"; }

const Recorded kRuns[] = {
    {"furnace", &Furnace_Unit, 300, 100, 4, 1, 10},
    {"cryostat", &Cryostat_Unit, 700, 100, 4, 1, -150},
};

// Same file names, same bytes; a difference is shown where it begins.
void ExpectSameFiles(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want) {
  std::vector<std::string> names, wantNames;
  for (const auto& f : got) names.push_back(f.first);
  for (const auto& f : want) wantNames.push_back(f.first);
  EXPECT_EQ(names, wantNames);
  for (const auto& [name, bytes] : want) {
    const auto it = got.find(name);
    if (it == got.end()) continue;
    const std::string& now = it->second;
    std::size_t at = 0;
    while (at < bytes.size() && at < now.size() && bytes[at] == now[at]) ++at;
    EXPECT_EQ(now.size(), bytes.size()) << name;
    EXPECT_EQ(at, bytes.size()) << name << ": first difference at byte " << at << ": recorded \""
                                << bytes.substr(at > 40 ? at - 40 : 0, 80) << "\", now \""
                                << now.substr(at > 40 ? at - 40 : 0, 80) << "\"";
  }
}

class Replay : public ::testing::TestWithParam<Recorded> {};

TEST_P(Replay, FilesAreByteIdenticalToTheRecording) {
  const Recorded& r = GetParam();
  const auto files = RunRecorded(r);
  const std::string want = ExpectedDir(r);
  if (qEnvironmentVariableIsSet("QUIREL_REPLAY_RECORD")) {
    QDir().mkpath(QString::fromStdString(want));
    for (const auto& [name, bytes] : files) {
      std::string error;
      ASSERT_TRUE(platform::WriteFileAtomic(want + name, bytes, &error)) << name << ": " << error;
    }
    GTEST_SKIP() << "recorded into " << want;
  }
  std::map<std::string, std::string> expected;
  for (const QString& f : QDir(QString::fromStdString(want)).entryList(QDir::Files))
    expected[f.toStdString()] = platform::ReadFile(want + f.toStdString()).value_or("");
  ASSERT_FALSE(expected.empty()) << "no recording in " << want;
  ExpectSameFiles(files, expected);
}

// A decimal comma in the C library and in Qt changes no byte of a file.
TEST_P(Replay, FilesDoNotDependOnTheLocale) {
  const Recorded& r = GetParam();
  const auto plain = RunRecorded(r);
  testing::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
  ExpectSameFiles(RunRecorded(r), plain);
}

INSTANTIATE_TEST_SUITE_P(Recorded, Replay, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<Recorded>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quirel
