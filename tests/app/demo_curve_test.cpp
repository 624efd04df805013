// SPDX-License-Identifier: GPL-3.0-or-later
// The demo's run against the simulator (scripts/demo: its configuration,
// the magnetite specimen with the simulator's default seed, 30 times real
// time): the Curie estimates of the curve it leaves lie where the README
// says they do; its points, instrument time and overshoot are printed.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdio>

#include "datafile/curve_reader.h"
#include "analysis/curve_analysis.h"
#include "tests/app/app_rig.h"

namespace quirel {
namespace {

using testing::AppRig;
using testing::RunUntil;

TEST(DemoCurve, EstimatesLieWhereTheReadmeSays) {
  // scripts/demo starts the simulator without --seed (its default, 1), 30
  // times faster than real time unless QUIREL_DEMO_SCALE says otherwise;
  // QUIREL_DEMO_SEED tries another seed.
  const double scale = qEnvironmentVariableIsSet("QUIREL_DEMO_SCALE")
                           ? qEnvironmentVariable("QUIREL_DEMO_SCALE").toDouble()
                           : 30.0;
  const std::string seed = qEnvironmentVariableIsSet("QUIREL_DEMO_SEED")
                               ? qEnvironmentVariable("QUIREL_DEMO_SEED").toStdString()
                               : std::string("1");
  AppRig rig(scale, {"--seed", seed});
  ASSERT_TRUE(rig.started) << rig.startError;
  // scripts/make-config: linger 2 minutes, repeat 1, down to 60 degC.
  platform::WriteFileAtomic(rig.folder + "Quirel.sav", testing::LabConfig(700, 60, 2, 1), nullptr);
  MainWindow& w = rig.w();
  ASSERT_TRUE(w.Form_Load());
  w.show();
  ASSERT_TRUE(rig.Initialize()) << rig.w().link()->last().restext;
  ASSERT_TRUE(rig.NewSpecimen("Magnetite-A1"));
  QElapsedTimer wall;
  wall.start();
  w.cmdSTART_Click();
  ASSERT_TRUE(RunUntil([&rig] { return rig.engine().running(); }, 10000));
  ASSERT_TRUE(RunUntil([&rig] { return !rig.engine().running(); }, static_cast<int>(280000 * 30 / scale)))
      << PointCount(rig.engine()) << " points";
  const double waited = static_cast<double>(wall.elapsed()) / 1000.0;

  const CurveReadResult r = Curve_Read(rig.DataFile());
  ASSERT_TRUE(r.ok) << r.error;
  const PointStore s = r.data.ToPointStore();
  const auto est = Curie_Estimates(s, static_cast<int>(s.size()) - 1);
  ASSERT_EQ(est.size(), 2u);
  float tmax = 0;
  for (const CurvePoint& p : r.data.points) tmax = std::max(tmax, p.temp);
  // Printed for the README, not checked: how many points a run takes and
  // how far it overshoots depend on the machine's speed and load.
  const double instrument = r.data.points.back().time;
  std::printf("demo curve: %zu points, up to %.1f degC, %.0f s of instrument time, %.0f s waited\n",
              r.data.points.size(), static_cast<double>(tmax), instrument, waited);
  for (const CurieEstimate& e : est)
    std::printf("%s: inflection %.1f, Hopkinson %.1f, Curie-Weiss %.1f degC\n", e.dir > 0 ? "heating" : "cooling",
                static_cast<double>(e.inflectionT.value_or(0)), static_cast<double>(e.hopkinsonT.value_or(0)),
                static_cast<double>(e.cwIntercept.value_or(0)));
  // The README's figures for the demo's curve.
  const CurieEstimate& heat = est[0];
  const CurieEstimate& cool = est[1];
  ASSERT_TRUE(heat.inflectionT && heat.hopkinsonT && cool.inflectionT && cool.hopkinsonT);
  EXPECT_NEAR(*heat.inflectionT, 577.5, 1.5);
  EXPECT_NEAR(*heat.hopkinsonT, 563, 3);
  EXPECT_NEAR(*cool.inflectionT, 562.5, 5);
  EXPECT_NEAR(*cool.hopkinsonT, 548, 4);
}

}  // namespace
}  // namespace quirel
