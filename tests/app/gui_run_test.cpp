// SPDX-License-Identifier: GPL-3.0-or-later
// INITIALIZE, NEW SPECIMEN, START and STOP through the main window, with its
// real timers, against the simulator in real time: a few points, then the
// heating must be off and every point in the data file.
#include <gtest/gtest.h>

#include "tests/app/app_rig.h"

namespace quirel {
namespace {

using testing::AppRig;
using testing::RunUntil;

TEST(GuiRun, InitializeOpenStartAndStopInRealTime) {
  AppRig rig(1.0);
  ASSERT_TRUE(rig.started) << rig.startError;
  SharedState& s = rig.s;
  MainWindow& w = rig.w();
  ASSERT_TRUE(w.Form_Load());
  w.show();

  // INITIALIZE: the modal window runs the sequence; OK once it offers OK.
  ASSERT_TRUE(rig.Initialize(90000)) << rig.w().link()->last().restext;
  EXPECT_TRUE(s.unitok);
  EXPECT_EQ(s.unit, &Furnace_Unit());

  // NEW SPECIMEN with the file dialog and the specimen type answered.
  ASSERT_TRUE(rig.NewSpecimen("GUI-1"));
  ASSERT_EQ(rig.DataFile(), rig.folder + "data/GUI-1.cur");
  ASSERT_EQ(w.Stage(), 2);

  // START: the one-second timer measures points.
  w.cmdSTART_Click();
  ASSERT_TRUE(RunUntil([&rig] { return PointCount(rig.engine()) >= 3; }, 120000)) << rig.w().link()->last().restext;

  // STOP, answered Yes.
  w.cmdSTOP_Click();
  ASSERT_TRUE(RunUntil([&rig] { return !rig.engine().running() && !rig.w().Suspended(); }, 60000));
  ASSERT_FALSE(w.Offline()) << rig.w().link()->last().restext;
  bool aborted = false;
  for (const auto& b : rig.boxes) aborted |= b.prompt.rfind("TEMPERATURE VARIATION CURVE WAS ABORTED.", 0) == 0;
  EXPECT_TRUE(aborted);
  EXPECT_EQ(rig.sim.get("heat"), "H000");
  const std::string data = platform::ReadFile(rig.DataFile()).value_or("");
  EXPECT_EQ(data.size(), static_cast<std::size_t>(PointCount(rig.engine()) + 1) * 79u);
  EXPECT_EQ(w.Stage(), 1);

  // What the operator sees at the end, for a look by eye
  // (QUIREL_SHOT_DIR names the folder).
  if (qEnvironmentVariableIsSet("QUIREL_SHOT_DIR")) {
    EXPECT_TRUE(w.grab().save(qEnvironmentVariable("QUIREL_SHOT_DIR") + "/gui-run.png"));
  }
}

}  // namespace
}  // namespace quirel
