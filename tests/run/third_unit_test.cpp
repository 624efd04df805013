// SPDX-License-Identifier: GPL-3.0-or-later
// A third kind of temperature unit, made here in the test alone: a "test
// oven" with its own limits, heating law, end rule and words, fitted in
// place of the furnace on the simulated bridge. A whole run, the idle
// supervision, the settings check, the status bar and the progress line
// follow it with no other change to the program.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/settings_logic.h"
#include "display/run_progress.h"
#include "link/readings.h"
#include "link/temperature.h"
#include "run/commands.h"
#include "tests/run/fake_time_run.h"
#include "tests/support/bridge_access.h"

namespace quirel {
namespace {

// Heats with one fixed value up to its top, half the run's maximum, and ends
// the run there; no water, no preparation, no heating programme.
class TestOven final : public TemperatureUnit {
 public:
  std::string replyTag() const override { return "** TQ TESTOVEN"; }
  std::string word() const override { return "test oven"; }
  std::string title() const override { return "Oven"; }
  std::string extension() const override { return ".tov"; }
  std::string fileFilter() const override { return "Test oven files (*.tov)|*.tov"; }
  std::string modeName() const override { return "TEST OVEN MODE"; }
  std::string settingsChoice() const override { return "Test oven"; }
  std::string installText() const override { return "-> INSTALL THE TEST OVEN"; }
  unsigned colour() const override { return 0x123456; }
  std::string emptyChoice() const override { return "Empty oven"; }
  std::string emptyNameLabel() const override { return "Name of the empty oven"; }
  float holderCode() const override { return 3.0f; }
  std::string climbVerb() const override { return "Baking"; }
  std::string rateNote() const override { return "Bakes at one rate"; }

  float SensorTemp(float& raw, float offset) const override { return Pt_Temp(raw, offset, false); }
  float HeatValue(const SharedState& s, const RunSettings& set, HeatingLaw& law, int, int) const override {
    ++lawCalls;
    law.heatout = s.temp < static_cast<float>(RunTmax(set)) ? 120.0f : 0.0f;
    return law.heatout;
  }

  int startPhase() const override { return 0; }
  UnitStage Stage(int) const override { return UnitStage::Heating; }
  int RunTmax(const RunSettings& set) const override { return set.itmax / 2; }
  int RunTmin(const RunSettings& set) const override { return set.itmin; }
  std::string HeaderSettings(const RunSettings& set) const override { return " Top:" + std::to_string(RunTmax(set)); }
  bool dateInHeader() const override { return false; }
  UnitNext AfterPoint(const SharedState& s, const RunSettings& set, int) const override {
    return s.temp > static_cast<float>(RunTmax(set)) ? UnitNext::End : UnitNext::Continue;
  }
  bool hasHeatingProgramme() const override { return false; }
  UnitLimits Limits(int) const override { return {10, 20, 100, 200, "Tmin <10 to 20 \u00B0C>", "Tmax <100 to 200 \u00B0C>"}; }

  bool hasWater() const override { return false; }
  bool cooledBeforeRun() const override { return false; }
  std::optional<UnitPrompt> PreparationPrompt(int) const override { return std::nullopt; }
  std::optional<UnitPreparation> Prepare(int, const SharedState&) const override { return std::nullopt; }
  std::optional<std::string> ReadyNote(const SharedState&) const override { return std::nullopt; }
  bool HeatsWhenIdle(const SharedState&) const override { return false; }
  bool hotCurves() const override { return true; }
  UnitAxes PlotAxes(int, int) const override { return {0.0f, 250.0f, -100.0f}; }

  mutable int lawCalls = 0;
};

struct StartHeard : RunObserver {
  RunStart start;
  int starts = 0;
  void RunStarted(const RunStart& s) override {
    start = s;
    ++starts;
  }
  void PointAdded(const RunPoint&) override {}
  void PhaseChanged(RunPhase) override {}
  void StatusLine(const std::string&) override {}
  void RunEnded(const RunEnd&) override {}
  void CycleStarted(const RunCycle&) override {}
  void RunFinished() override {}
  void RunReported(const RunReport&) override {}
  void SettingsChanged(const RunSettings&) override {}
  void FaultMet(const RunFault&) override {}
};

TEST(ThirdUnit, ATestOvenRunsThroughTheRunAndSupervisionUnchanged) {
  const TestOven oven;
  testing::FakeTimeRun run(oven, {.itmax = 300, .itmin = 100, .iheat = 2, .linger = 0});
  StartHeard heard;
  run.engine.AddObserver(heard);
  run.RunToEnd();

  // Its data file, its start announced with its range.
  EXPECT_EQ(run.specimen.dataFile, run.dir + "SAMPLE.tov");
  ASSERT_EQ(heard.starts, 1);
  EXPECT_EQ(heard.start.unit, &oven);
  EXPECT_EQ(heard.start.tmax, 150);

  // Ended by its own rule: the first point above its top is the last, and
  // the run counts as measured to its end.
  const int n = PointCount(run.engine);
  ASSERT_GT(n, 3);
  const auto& points = run.engine.run()->points();
  EXPECT_GT(points[static_cast<std::size_t>(n)][1], 150.0f);
  EXPECT_LE(points[static_cast<std::size_t>(n - 1)][1], 150.0f);
  ASSERT_FALSE(run.ui.boxes.empty());
  EXPECT_EQ(run.ui.boxes.back().text.rfind("TEMPERATURE VARIATION CURVE WAS SUCCESSFULLY MEASURED.", 0), 0u)
      << run.ui.boxes.back().text;
  // Its heating law gave every point's value; the heating is off at the end.
  EXPECT_GE(oven.lawCalls, n);
  EXPECT_EQ(run.port.control("get heat"), "ok H000");

  // Its words in the monitor file's header, and no date line before it.
  const std::string mon2 = run.Files()["QUIREL1.MON"];
  EXPECT_EQ(mon2.rfind("START of measurement at 10:00:", 0), 0u) << mon2.substr(0, 80);
  EXPECT_NE(mon2.find("\r\nFreq:F1 Field:200A/m peak Top:150\r\n\r\nTemp     TSusRe   TSusIm  Time   Oven name:EMPTYF\r\n"),
            std::string::npos)
      << mon2.substr(0, 300);

  // Between runs as during it: no water to check, its label left empty.
  for (int i = 0; i < 3; ++i) testing::InPlan(run.exec, [&] { run.sup.Idle_Tick(); });
  EXPECT_EQ(run.port.control("get count chr23"), "ok 0");
  EXPECT_EQ(run.main.stat[4], "");

  // Its limits in the settings check, its note and range in the status bar,
  // its verb in the progress line.
  SettingsLimits lim;
  lim.unit = &oven;
  const auto refused = Settings_Check(SettingsBox::Tmin, "5", lim);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text, "Temperature must be in range:\r\n<10 to 20 \u00B0C>");
  EXPECT_FALSE(Settings_Check(SettingsBox::Tmax, "150", lim));
  const StatusBarContent bar = Status_Content(run.s, true);
  EXPECT_EQ(bar.panels[6].tip, "Bakes at one rate");
  EXPECT_EQ(bar.panels[8].text, "Tmax: 150 \u00B0C");
  RunProgress p;
  p.unit = &oven;
  p.itmax = 150;
  EXPECT_EQ(Run_Progress_Text(p).rfind("Baking to 150 \u00B0C", 0), 0u) << Run_Progress_Text(p);
}

// The instrument names its unit in the reply to "^"; a table that holds the
// oven finds it by the oven's own tag, beside the kinds the program knows.
TEST(ThirdUnit, ATestOvenIsRecognisedFromItsOwnReplyTag) {
  const TestOven oven;
  const std::vector<const TemperatureUnit*> table = {&Cryostat_Unit(), &Furnace_Unit(), &oven};
  const auto reply = [](const std::string& text, bool refused = false) {
    Reply r;
    r.text = text;
    r.error = refused;
    return r;
  };
  struct Case {
    std::string text;
    const TemperatureUnit* unit;
  };
  const Case cases[] = {
      {"** TQ TESTOVEN ACTIVATED", &oven},
      {"** TQ TESTOVEN", &oven},
      {"** TQ FURNACE ACTIVATED", &Furnace_Unit()},
      {"** TQ CRYOSTAT ACTIVATED", &Cryostat_Unit()},
      {"** TQ TESTOVE", nullptr},
      {"** TQ TESTOVEn ACTIVATED", nullptr},
      {" ** TQ TESTOVEN", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(Unit_Reported(reply(c.text), table), c.unit) << c.text;
  // A refused exchange names no unit, whatever its text.
  EXPECT_EQ(Unit_Reported(reply("** TQ TESTOVEN", true), table), nullptr);
  // The program's own table knows only its two kinds.
  EXPECT_EQ(Unit_Reported(reply("** TQ TESTOVEN ACTIVATED")), nullptr);
  EXPECT_EQ(Unit_Reported(reply("** TQ FURNACE ACTIVATED")), &Furnace_Unit());
}

}  // namespace
}  // namespace quirel
