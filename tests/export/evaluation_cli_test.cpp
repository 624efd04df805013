// SPDX-License-Identifier: GPL-3.0-or-later
// The evaluation as the command line gives it to a laboratory's scripts:
// a summary row per cycle, every drop and bad reading in the long table, a
// fit range outside the data told, a refused command line in one line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/curve_file_writer.h"
#include "display/curve_overlay.h"
#include "tests/analysis/synthetic_curves.h"
#include "tests/support/file_bytes.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadAll;
using testing::SynCurve;
using testing::SynPhase;

void Write(const fs::path& path, const SynCurve& c, const std::string& specimen) {
  PointStore s = c.Store();
  std::vector<float> specpar(60, 0.0f);
  specpar[52] = 1.0f;
  std::vector<std::string> specnam = {"", "", specimen};
  Curve_Write(path.string(), s, static_cast<int>(s.size()) - 1, specpar, specnam, 1, 200);
}

// Rows of a CSV without quoted fields, by header name.
std::vector<std::map<std::string, std::string>> Table(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream l(line);
    while (std::getline(l, cell, ',')) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  std::vector<std::map<std::string, std::string>> out;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::map<std::string, std::string> m;
    for (std::size_t j = 0; j < rows[0].size() && j < rows[i].size(); ++j) m[rows[0][j]] = rows[i][j];
    out.push_back(m);
  }
  return out;
}

class Evaluation : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quirel-eval-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  int Run(const QStringList& args, std::string* out, std::string* err = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUIREL_EXE), args);
    if (!p.waitForFinished(60000)) return -1;
    const std::string e = p.readAllStandardError().toStdString();
    *out = p.readAllStandardOutput().toStdString() + e;
    if (err) *err = e;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  QString P(const std::string& name) const { return QString::fromStdString((dir_ / name).string()); }
  fs::path dir_;
};

// Found in use: a file of repeated heatings got one row, its heating
// columns blank with no note, though a second heating branch was there.
TEST_F(Evaluation, RepeatedHeatingsGiveARowPerCycle) {
  SynCurve c;
  c.peaks = {400, 500, 650, 750};
  c.alteration = 1.1;
  c.noise = 0.003;
  Write(dir_ / "REPEAT.cur", c, "PROGRESSIVE");
  std::string out;
  ASSERT_EQ(Run({"--summary", P("sum.csv"), P("REPEAT.cur")}, &out), 0) << out;
  const auto rows = Table(ReadAll(dir_ / "sum.csv"));
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    EXPECT_EQ(r.at("file"), "REPEAT.cur");
    EXPECT_EQ(r.at("cycle"), std::to_string(i + 1));
    EXPECT_NEAR(std::stod(r.at("cycle peak [degC]")), c.peaks[i], 0.05);
    EXPECT_EQ(r.at("specimen"), "PROGRESSIVE");
    // k after each cycle against the start: 1.1 a cycle.
    ASSERT_FALSE(r.at("alteration ratio").empty()) << r.at("note");
    const double truth = std::pow(1.1, static_cast<double>(i + 1));
    const double ratio = std::stod(r.at("alteration ratio")), err = std::stod(r.at("alteration ratio uncertainty"));
    EXPECT_NEAR(ratio, truth, std::max(0.02, 3 * err)) << i;
    EXPECT_GT(err, 0);
    if (c.peaks[i] > 600) {
      ASSERT_FALSE(r.at("heating inflection [degC]").empty()) << r.at("note");
      EXPECT_NEAR(std::stod(r.at("heating inflection [degC]")), 580, 4);
      EXPECT_EQ(r.at("heating drops"), "1");
    } else {
      EXPECT_EQ(r.at("heating drops"), "0");
      EXPECT_THAT(r.at("note"), HasSubstr("heating: ")) << "the blank is explained";
    }
  }
  // The long table beside it: cycle and drop on every estimate.
  const auto est = Table(ReadAll(dir_ / "sum-estimates.csv"));
  int inflections = 0;
  for (const auto& r : est)
    if (r.at("method") == "inflection") {
      ++inflections;
      EXPECT_GE(std::stoi(r.at("cycle")), 3);
      EXPECT_EQ(r.at("drop"), "1");
      EXPECT_FALSE(r.at("uncertainty [degC]").empty());
    }
  EXPECT_EQ(inflections, 4) << "heating and cooling of the two cycles past 580 degC";
}

// Found in use: two phases gave one estimate; one reading far off made a
// Curie point. The long table names both drops in temperature order, and
// the bad reading with its temperature, value and how far off.
TEST_F(Evaluation, EveryDropAndEveryBadReadingInTheTable) {
  SynCurve c;
  c.phases = {SynPhase{320, 0.5, 100}, SynPhase{580, 0.5, 100}};
  c.spikes = {{421, 3000}};
  Write(dir_ / "TWO.cur", c, "TM+MT");
  std::string out;
  ASSERT_EQ(Run({"--export", P("est.csv"), "--curie", P("TWO.cur")}, &out), 0) << out;
  const auto rows = Table(ReadAll(dir_ / "est.csv"));
  std::vector<double> heating;
  int bad = 0;
  for (const auto& r : rows) {
    if (r.at("method") == "inflection" && r.at("branch") == "heating") heating.push_back(std::stod(r.at("T [degC]")));
    if (r.at("method") == "bad reading") {
      ++bad;
      EXPECT_NEAR(std::stod(r.at("T [degC]")), 421, 1.5);
      EXPECT_THAT(r.at("note"), HasSubstr("off its neighbours by 30"));
    }
  }
  ASSERT_EQ(heating.size(), 2u);
  EXPECT_NEAR(heating[0], 320, 3);
  EXPECT_NEAR(heating[1], 580, 3);
  EXPECT_EQ(bad, 1);
}

// Found in use: --fit 800:900 gave no theta, no message and status 0.
TEST_F(Evaluation, FitRangeOutsideTheDataIsToldAndFails) {
  Write(dir_ / "ONE.cur", SynCurve{}, "MT");
  std::string out, err;
  EXPECT_EQ(Run({"--export", P("est.csv"), "--curie", "--fit", "800:900", P("ONE.cur")}, &out, &err), 3);
  EXPECT_THAT(err, HasSubstr("lies outside the heating branch"));
  EXPECT_THAT(ReadAll(dir_ / "est.csv"), HasSubstr("lies outside"));
  EXPECT_EQ(Run({"--summary", P("s.csv"), "--fit", "800:900", P("ONE.cur")}, &out, &err), 3);
  // Across the drop: told, the line still given.
  EXPECT_EQ(Run({"--export", P("est.csv"), "--curie", "--fit", "560:690", P("ONE.cur")}, &out, &err), 0);
  EXPECT_THAT(err, HasSubstr("straddles the drop"));
}

// Found in use: every refused command line printed the whole --help.
TEST_F(Evaluation, RefusedCommandLineIsOneLine) {
  std::string out, err;
  EXPECT_EQ(Run({"--export", P("b.xls"), P("none.cur")}, &out, &err), 2);
  // The refusal's lines; a sanitizer build's allocator note ("Quirel: memory
  // may stay in use ...") is no part of it.
  int refusal = 0;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Quirel: memory may stay in use", 0) != 0) ++refusal;
  EXPECT_EQ(refusal, 1) << err;
  EXPECT_THAT(err, HasSubstr("(see quirel --help)"));
}

// Found in use: a file cut short got no note in the summary and no line on
// standard error.
TEST_F(Evaluation, FileCutShortIsToldInTheSummary) {
  Write(dir_ / "CUT.cur", SynCurve{}, "MT");
  std::string bytes = ReadAll(dir_ / "CUT.cur");
  // Mid-record, while cooling: ten characters into a line.
  bytes.resize(bytes.rfind('\n', bytes.size() * 3 / 4) + 11);
  testing::WriteAll(dir_ / "CUT.cur", bytes);
  std::string out, err;
  ASSERT_EQ(Run({"--summary", P("s.csv"), P("CUT.cur")}, &out, &err), 0) << out;
  EXPECT_THAT(err, HasSubstr("cut short"));
  const auto rows = Table(ReadAll(dir_ / "s.csv"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_THAT(rows[0].at("note"), HasSubstr("the file was cut short"));
  EXPECT_THAT(rows[0].at("note"), HasSubstr("where the cooling branch ends (not at the start"));
}

// Found in use: at 7 degC spacing no alteration ("no heating and cooling
// points near 35.8 degC") though points lay 3.5 degC either side; at 3 %
// scatter the ratio, from two points a branch, was 1.518, 1.248 or 1.205
// against a truth of 1.300, printed to three decimals without uncertainty.
TEST_F(Evaluation, AlterationFromALineAroundTheReference) {
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    SynCurve c;
    c.dt = 7;
    c.t0 = 28.8;  // the reference falls between points
    c.tend = 35.8;
    c.noise = 0.03;
    c.alteration = 1.3;
    c.seed = seed;
    const std::string name = "ALT" + std::to_string(seed) + ".cur";
    Write(dir_ / name, c, "ALTERED");
    std::string out;
    ASSERT_EQ(Run({"--summary", P("alt.csv"), P(name)}, &out), 0) << out;
    const auto rows = Table(ReadAll(dir_ / "alt.csv"));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_FALSE(rows[0].at("alteration ratio").empty()) << rows[0].at("note");
    const double ratio = std::stod(rows[0].at("alteration ratio"));
    const double err = std::stod(rows[0].at("alteration ratio uncertainty"));
    EXPECT_GT(err, 0.002) << seed;
    EXPECT_LT(err, 0.1) << seed;
    std::printf("seed %d: alteration %.3f +- %.3f (truth 1.300)\n", static_cast<int>(seed), ratio, err);
    EXPECT_NEAR(ratio, 1.3, 3 * err) << seed;
  }
}

// Found in use: --holder with a cryostat curve whose own holder file is
// absent blamed "a furnace curve" instead of the missing file.
TEST_F(Evaluation, MissingNamedHolderIsWhatTheRefusalNames) {
  PointStore s = SynCurve{}.Store();
  std::vector<float> specpar(60, 0.0f);
  specpar[51] = 1.0f;  // names its empty holder
  specpar[52] = 1.0f;
  std::vector<std::string> specnam = {"", "EMPTYC9", "CRYO"};
  Curve_Write((dir_ / "LOW.clw").string(), s, static_cast<int>(s.size()) - 1, specpar, specnam, 1, 200);
  Write(dir_ / "EMPTYF.cur", SynCurve{}, "EMPTY");
  std::string out, err;
  EXPECT_EQ(Run({"--export", P("e.csv"), "--holder", P("EMPTYF.cur"), P("LOW.clw")}, &out, &err), 1);
  EXPECT_THAT(err, HasSubstr("names the empty holder \"EMPTYC9\", which is not beside it")) << err;
}

// Found in use: with eight curves overlaid the legend's estimates stopped
// after the third. Each curve's drop is in the legend, a line a branch.
TEST_F(Evaluation, LegendOfEightCurvesHoldsEveryEstimate) {
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    SynCurve c;
    c.phases = {SynPhase{400.0 + 30 * i, 1, 100}};
    c.seed = static_cast<std::uint64_t>(i) + 1;
    paths.push_back((dir_ / ("S" + std::to_string(i) + ".cur")).string());
    Write(paths.back(), c, "S");
  }
  std::vector<OverlayCurve> curves;
  std::string error;
  ASSERT_TRUE(Overlay_Load(paths, curves, &error)) << error;
  CurveOverlay overlay;
  overlay.SetCurves(std::move(curves));
  overlay.AutoLimits();
  QString why;
  ASSERT_TRUE(Export_Image(overlay, P("eight.svg"), QSize(1024, 540), &why)) << why.toStdString();
  const std::string svg = ReadAll(dir_ / "eight.svg");
  for (const OverlayCurve& c : overlay.curves())
    for (const CurieEstimate& e : c.curie) {
      ASSERT_FALSE(e.phases.empty()) << c.file.name;
      char want[48];
      std::snprintf(want, sizeof want, "%s %.0f \u00b0C", e.dir > 0 ? "h" : "c",
                    static_cast<double>(e.phases[0].inflectionT));
      EXPECT_THAT(svg, HasSubstr(want)) << c.file.name;
    }
  EXPECT_THAT(svg, ::testing::Not(HasSubstr("\u2026"))) << "the legend cut short";
}

}  // namespace
}  // namespace quirel
