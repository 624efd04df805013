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
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <string>

#include "dialogs/spectype_window.h"
#include "link/text_format.h"
#include "platform/files.h"
#include "run/link_failure.h"
#include "run/run_engine.h"
#include "run/supervision.h"
#include "tests/run/recording_main.h"
#include "tests/support/fake_instrument.h"
#include "tests/support/run_peek.h"
#include "tests/support/scripted_views.h"
#include "tests/support/sim_port.h"

namespace quirel {
namespace {

using testing::FakeClock;
using testing::SimPort;

struct Recorded {
  const char* name;  // folder under tests/run/replay
  bool cryostat;
  int itmax, itmin, iheat;
  float linger;
  int tmaxlow;  // the cryostat run's end
};

// One run in a folder of its own; returns the folder's files, name -> bytes.
std::map<std::string, std::string> RunRecorded(const Recorded& r) {
  QTemporaryDir tmp;
  EXPECT_TRUE(tmp.isValid());
  FakeClock clock(36000.0, QDate(2026, 12, 12));
  clock.step = 0.01;
  sim::SimConfig cfg;
  cfg.furnace = !r.cryostat;
  cfg.activeAtStart = true;
  cfg.seed = 7;
  cfg.physics.cryoStart = -192;
  SimPort port(clock, cfg);

  SharedState s;
  const std::string dir = tmp.path().toStdString() + "/";
  s.apppath = dir;
  s.datpath = dir;
  s.monfile = dir + "QUIREL#.MON";
  s.monfile2 = dir + "QUIREL1.MON";
  s.datfile = dir + (r.cryostat ? "SAMPLE.clw" : "SAMPLE.cur");
  s.cryo = r.cryostat;
  s.fwdate = 733270;
  s.ifreq = 1;
  s.ifield = 200;
  s.gainb = {0, 2.8f, 0.25f, 0.65f};
  s.itmax = r.itmax;
  s.itmin = r.itmin;
  s.iheat = r.iheat;
  s.linger = r.linger;
  s.tminlow = -186;
  s.tmaxlow = r.tmaxlow;
  s.tmedium = 10 * static_cast<int>(RoundHalfEven((0.7 * (s.itmax - s.itmin) + s.itmin) / 10.0));
  if (s.tmedium > s.itmax - 30) s.tmedium = s.itmax - 30;
  SpecType_Ok(s, 1, "EMPTYF");

  testing::RecordingUi ui;
  testing::RecordingMain main;
  TrafficLog log;
  Config config(s);
  Link link(s, port, clock, ui, log);
  HandledExecutor exec(link);
  AppContext ctx{s, link, config, clock, log, main, exec};
  testing::ScriptedSupervisionHost supHost;
  testing::ScriptedRunView view;
  Supervision sup(ctx, supHost);
  RunEngine engine(ctx, sup, view);
  supHost.cryoPrompt = [&engine] { engine.Cryo_Prompt(); };
  supHost.runActive = [&engine] { return engine.running(); };
  supHost.stopAsked = [&engine] { return engine.stopAsked(); };
  supHost.idleReset = [&engine] { engine.Idle_Reset(); };
  link.Port_Open(1);
  s.connected = true;

  auto tick = [&] {
    engine.Tick();
    const float t0 = clock.Timer();
    while (platform::Elapsed(t0, clock.Timer()) < 1.0f) clock.WaitEvents(1.0);
  };
  if (r.cryostat) {
    // The idle tick drives the nitrogen prompts until START is offered.
    sup.CryostatCooling(true);
    for (int i = 0; i < 120 && s.icmd != 2; ++i) tick();
    EXPECT_EQ(s.icmd, 2) << "no argon prompt";
  }
  engine.Start();
  EXPECT_TRUE(engine.running());
  // A bound in program time: a run that never ends fails, it does not hang.
  for (int i = 0; i < 6 * 3600 && engine.running() && !s.commoff; ++i) tick();
  EXPECT_FALSE(engine.running()) << "the run did not end";
  EXPECT_FALSE(s.commoff) << link.last().restext;
  EXPECT_GT(PointCount(engine), 10);

  std::map<std::string, std::string> files;
  for (const QString& f : QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden))
    files[f.toStdString()] = platform::ReadFile(dir + f.toStdString()).value_or("<unreadable>");
  return files;
}

std::string ExpectedDir(const Recorded& r) { return std::string(QUIREL_REPLAY_DIR) + "/" + r.name + "/"; }

const Recorded kRuns[] = {
    {"furnace", false, 300, 100, 4, 1, 10},
    {"cryostat", true, 700, 100, 4, 1, -150},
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

INSTANTIATE_TEST_SUITE_P(Recorded, Replay, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<Recorded>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quirel
