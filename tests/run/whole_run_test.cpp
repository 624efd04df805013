// SPDX-License-Identifier: GPL-3.0-or-later
// Whole runs against the simulator over a real pseudo-terminal, with the
// program's clock and the simulator's physics both running many times
// faster than real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "link/text_format.h"
#include "platform/files.h"
#include "tests/run/sim_run_harness.h"
#include "tests/support/bridge_access.h"

namespace quirel {
namespace {

using testing::WholeRun;

// The data file as written: the records of the points, 79 bytes each.
std::vector<std::string> Records(const std::string& path) {
  const std::string text = platform::ReadFile(path).value_or("");
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 79 <= text.size(); i += 79) out.push_back(text.substr(i, 79));
  EXPECT_EQ(text.size() % 79, 0u);
  return out;
}

TEST(WholeRun, FurnaceCurveFromRoomTemperatureToMaximumAndBack) {
  struct Recorder : RunObserver {
    std::vector<RunPoint> points;
    std::vector<RunPhase> phases;
    std::vector<RunEnd> ends;
    std::size_t boxesAtEnd = 0;
    const testing::RecordingUi* ui = nullptr;
    void RunStarted(const RunStart&) override {}
    void PointAdded(const RunPoint& p) override { points.push_back(p); }
    void PhaseChanged(RunPhase phase) override { phases.push_back(phase); }
    void StatusLine(const std::string&) override {}
    void RunFinished() override {}
    void RunReported(const RunReport&) override {}
    void SettingsChanged(const RunSettings&) override {}
    void CycleStarted(const RunCycle&) override {}
    void FaultMet(const RunFault&) override {}
    void RunEnded(const RunEnd& e) override {
      ends.push_back(e);
      boxesAtEnd = ui->boxes.size();
    }
  } rec;
  WholeRun r({});
  ASSERT_TRUE(r.started) << r.startError;
  rec.ui = &r.ui;
  r.engine->AddObserver(rec);
  r.engine->Start(r.specimen);
  ASSERT_TRUE(r.RunToEnd());
  ASSERT_FALSE(r.link->offline()) << r.link->last().restext;
  ASSERT_FALSE(r.ui.boxes.empty());
  EXPECT_EQ(r.ui.boxes.back().title, "Measurement finished");
  EXPECT_EQ(r.ui.boxes.back().text.substr(0, 54), "TEMPERATURE VARIATION CURVE WAS SUCCESSFULLY MEASURED.");
  EXPECT_EQ(r.LastHeat(), "H000");

  // Every point is in the data file exactly once, in order.
  const auto records = Records(r.specimen.dataFile);
  ASSERT_EQ(static_cast<int>(records.size()), PointCount((*r.engine)) + 1);
  EXPECT_EQ(records[0].substr(0, 6), "  TEMP");
  float tmax = -1000, kmaxT = 0, kmax = 0;
  for (int i = 1; i <= PointCount((*r.engine)); ++i) {
    const float t = static_cast<float>(Val(records[static_cast<std::size_t>(i)].substr(0, 6)));
    const float k = static_cast<float>(Val(records[static_cast<std::size_t>(i)].substr(6, 9)));
    EXPECT_NEAR(t, (*r.engine).run()->points()[static_cast<std::size_t>(i)][1], 0.051f);
    tmax = std::max(tmax, t);
    if (k > kmax) {
      kmax = k;
      kmaxT = t;
    }
  }
  EXPECT_GT(tmax, 693.0f);
  // Magnetite: the Hopkinson peak lies just below its Curie point.
  EXPECT_GT(kmaxT, 480.0f);
  EXPECT_LT(kmaxT, 590.0f);
  EXPECT_LT((*r.engine).run()->points()[static_cast<std::size_t>(PointCount((*r.engine)))][1], 100.0f);

  const std::string mon2 = platform::ReadFile(r.link->files().monfile2).value_or("");
  EXPECT_NE(mon2.find("Freq:F1 Field:200A/m peak Tmax:700 Tmin:100 HeatRate:4 Linger:2min\r\n\r\n"
                      "Temp     TSusRe   TSusIm  Time   Furnace name:EMPTYF\r\n"),
            std::string::npos);
  EXPECT_NE(mon2.find("END of measurement at  "), std::string::npos);
  EXPECT_EQ(r.main.states.back(), 1);

  // What watches the run heard of it: every point once and in order, with
  // the values its data file and its monitor lines hold; each phase as the
  // run entered it; the end once, before the operator's box.
  ASSERT_EQ(rec.points.size(), records.size() - 1);
  for (std::size_t i = 0; i < rec.points.size(); ++i) {
    const RunPoint& p = rec.points[i];
    SCOPED_TRACE("point " + std::to_string(i + 1));
    ASSERT_EQ(p.index, static_cast<int>(i) + 1);
    const std::string& record = records[i + 1];
    EXPECT_NEAR(Val(record.substr(0, 6)), p.temp, 0.051);
    // The file's susceptibility (1e-6 SI, one decimal) and time columns.
    EXPECT_NEAR(Val(record.substr(6, 9)), p.susIn * 1e6, 0.051);
    EXPECT_EQ(Val(record.substr(61, 7)), p.cycleSeconds);
    EXPECT_NE(mon2.find(RunMonitor::DataLine(p) + "\r\n"), std::string::npos);
    if (i > 0) {
      EXPECT_GE(p.runSeconds, rec.points[i - 1].runSeconds);
    }
  }
  EXPECT_EQ(rec.phases, (std::vector<RunPhase>{RunPhase::Heating, RunPhase::Holding, RunPhase::Cooling}));
  ASSERT_EQ(rec.ends.size(), 1u);
  EXPECT_EQ(rec.ends[0].report.rfind("TEMPERATURE VARIATION CURVE WAS SUCCESSFULLY MEASURED.", 0), 0u);
  EXPECT_EQ(rec.ends[0].points, PointCount((*r.engine)));
  EXPECT_EQ(rec.ends[0].pointsOnDisk, PointCount((*r.engine)));
  EXPECT_FALSE(rec.ends[0].stopped);
  EXPECT_EQ(rec.boxesAtEnd + 1, r.ui.boxes.size()) << "the end is heard before the end box";
}

TEST(WholeRun, CryostatCurveWarmsFromNitrogenToTheMaximum) {
  WholeRun r({.unit = &Cryostat_Unit(), .itmax = 700, .itmin = 100, .iheat = 4, .linger = 2, .simArgs = {"--cryo-start", "-192"}});
  ASSERT_TRUE(r.started) << r.startError;
  // Preparation: the idle tick drives the prompts until START is offered.
  r.sup->CryostatCooling(true);
  for (int i = 0; i < 60 && r.main.stage != 2; ++i) {
    r.engine->Tick();
    r.clock->WaitEvents(0.5);
  }
  ASSERT_EQ(r.main.stage, 2);
  EXPECT_GE(r.engine->coolPrompt(), 4);
  EXPECT_NE(platform::ReadFile(r.link->files().monfile2).value_or("").find("-> Argon prompt at Temp:-1"), std::string::npos);
  r.engine->Start(r.specimen);
  ASSERT_TRUE(r.RunToEnd());
  ASSERT_FALSE(r.link->offline()) << r.link->last().restext;
  EXPECT_EQ(r.ui.boxes.back().text.substr(0, 54), "TEMPERATURE VARIATION CURVE WAS SUCCESSFULLY MEASURED.");
  EXPECT_EQ(r.LastHeat(), "H000");
  const auto records = Records(r.specimen.dataFile);
  ASSERT_EQ(static_cast<int>(records.size()), PointCount((*r.engine)) + 1);
  EXPECT_LT(Val(records[1].substr(0, 6)), -180);
  EXPECT_GT(r.s.temp, 10.0f);
}

// Every way a run can end leaves "H000" as the last heating value the
// instrument received whenever the link still works, and every measured
// point in the data file.
struct EndCase {
  const char* name;
  std::vector<std::string> faults;  // injected after a few points
  bool stop;                        // the operator answers Yes to STOP
  bool linkSurvives;
  const char* boxStart;
};

TEST(WholeRun, EveryEndSwitchesTheHeatingOff) {
  const EndCase cases[] = {
      {"operator stop", {}, true, true, "TEMPERATURE VARIATION CURVE WAS ABORTED."},
      {"sensor fault", {"sensor-open always"}, false, true, "TEMPERATURE VARIATION CURVE WAS TERMINATED DUE TO:\r\n\r\n## TEMPERATURE SENSOR ERROR"},
      {"bulk refused", {"after 0 K error always"}, false, true, "TEMPERATURE VARIATION CURVE WAS TERMINATED DUE TO:"},
      {"heater that does not heat", {"noheat always"}, false, true, "TEMPERATURE VARIATION CURVE WAS TERMINATED DUE TO:\r\n\r\n## WRONG HEATING"},
      {"one silent reply", {"after 0 T silence once"}, false, true, "## NO MESSAGE RECEIVED"},
      {"illegal reply", {"after 0 T illegal once"}, false, true, "## ILLEGAL MESSAGE RECEIVED"},
      {"device gone", {"gone"}, false, false, "## USB WAS DISCONNECTED!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WholeRun r({.unit = &Furnace_Unit(), .itmax = 300, .itmin = 200, .iheat = 1, .linger = 0, .simArgs = {}});
    ASSERT_TRUE(r.started) << r.startError;
    r.view.askCustom = [](const std::string&, int, const std::string&, int, const std::string&) {
      return mb::Yes;
    };
    r.engine->Start(r.specimen);
    for (int i = 0; i < 4 && (*r.engine).running(); ++i) {
      r.engine->Tick();
      r.clock->WaitEvents(1.0);
    }
    ASSERT_TRUE((*r.engine).running());
    const int before = PointCount((*r.engine));
    ASSERT_GE(before, 3);
    for (const auto& f : c.faults) EXPECT_EQ(r.sim.control("fault " + f).substr(0, 2), "ok");
    if (c.stop) testing::InPlan(*r.exec, [&] { r.engine->Stop_Ask(); });
    ASSERT_TRUE(r.RunToEnd(120));
    ASSERT_FALSE(r.ui.boxes.empty());
    EXPECT_NE(r.ui.boxes.back().text.find(c.boxStart), std::string::npos) << r.ui.boxes.back().text;
    if (c.linkSurvives) {
      EXPECT_EQ(r.LastHeat(), "H000");
    }
    // The points measured before the fault are all in the file.
    const auto records = Records(r.specimen.dataFile);
    EXPECT_GE(static_cast<int>(records.size()), before + 1);
    if (!r.link->offline()) {
      EXPECT_EQ(static_cast<int>(records.size()), PointCount((*r.engine)) + 1);
    }
  }
}

}  // namespace
}  // namespace quirel
