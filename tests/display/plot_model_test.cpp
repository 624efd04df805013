// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/plot_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/display/magnetite_curve.h"

namespace quirel {
namespace {

// Slot 0 stays empty, so point i sits at index i. Each record gets its temperature in field 1, the
// same k in fields 2 and 3, and times 0, 1, 2... seconds in field 25.
PointStore Points(std::initializer_list<std::pair<float, float>> tk) {
  PointStore s(1);
  float t = 0;
  for (auto [temp, k] : tk) {
    PointRecord r;
    r[1] = temp;
    r[2] = r[3] = k;
    r[25] = t;
    t += 1;
    s.push_back(r);
  }
  return s;
}

// One expected autoscale case: the plot inputs, plus the minimum, maximum, first tick, tick step
// and sub-tick step that SetCurve should settle on for each axis.
struct LimitsCase {
  const char* name;
  bool cryostat;
  int ifreq, itmax, icurve;
  std::vector<std::pair<float, float>> points;  // temperature, TSus
  float xmin, xmax, xfirst, xstep, xsub;
  float ymin, ymax, yfirst, ystep, ysub;
};

class AutoLimitsTest : public ::testing::TestWithParam<LimitsCase> {};

// Only temperature and field 2 are set here. The time-axis cases therefore use no points and check
// only defaults.
TEST_P(AutoLimitsTest, DefaultsWidenedToData) {
  const LimitsCase c = GetParam();
  PointStore s(1);
  for (auto [t, k] : c.points) {
    PointRecord r;
    r[1] = t;
    r[2] = k;
    s.push_back(r);
  }
  PlotModel m;
  m.inputs() = {&s, static_cast<int>(c.points.size()), c.cryostat ? &Cryostat_Unit() : &Furnace_Unit(), c.ifreq, c.itmax, "", 0, ""};
  m.SetCurve(c.icurve);
  const PlotState& st = m.state();
  EXPECT_FLOAT_EQ(st.xmin, c.xmin) << c.name;
  EXPECT_FLOAT_EQ(st.xmax, c.xmax) << c.name;
  EXPECT_FLOAT_EQ(st.xfirst, c.xfirst) << c.name;
  EXPECT_FLOAT_EQ(st.xstep, c.xstep) << c.name;
  EXPECT_FLOAT_EQ(st.xsub, c.xsub) << c.name;
  EXPECT_FLOAT_EQ(st.ymin, c.ymin) << c.name;
  EXPECT_FLOAT_EQ(st.ymax, c.ymax) << c.name;
  EXPECT_FLOAT_EQ(st.yfirst, c.yfirst) << c.name;
  EXPECT_FLOAT_EQ(st.ystep, c.ystep) << c.name;
  EXPECT_FLOAT_EQ(st.ysub, c.ysub) << c.name;
}

// Without points, or with k inside the default window, the defaults stand, for example furnace X
// 0..800 by 100 and Y -200..50 by 50. Otherwise Y is refitted: k up to 80 gives 0..90 by 10, and k
// all 300 gives 0..350 by 50. The unknown frequency index 7 falls back to index 1's defaults. In
// the reciprocal case k 100..1000 means 1/k 0.001..0.01, fitted to 0.001..0.011.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoLimitsTest,
    ::testing::Values(
        LimitsCase{"furnace, no points", false, 1, 700, 1, {}, 0, 800, 0, 100, 20, -200, 50, -200, 50, 10},
        LimitsCase{"cryostat, no points", true, 1, 0, 1, {}, -200, 100, -200, 50, 10, -150, 20, -160, 20, 10},
        LimitsCase{"small k inside defaults", false, 1, 700, 1, {{20, 0}, {400, 5}, {700, 3}},
                   0, 800, 0, 100, 20, -200, 50, -200, 50, 10},
        LimitsCase{"k up to 80 refits Y", false, 1, 700, 1, {{20, 0}, {400, 80}},
                   0, 800, 0, 100, 20, 0, 90, 0, 10, 2},
        LimitsCase{"all k equal 300", false, 1, 700, 1, {{20, 300}, {30, 300}, {40, 300}},
                   0, 800, 0, 100, 20, 0, 350, 0, 50, 10},
        LimitsCase{"furnace without itmax", false, 2, 0, 1, {}, 0, 120, 0, 20, 10, -1200, 200, -1200, 200, 100},
        LimitsCase{"unknown frequency index", false, 7, 700, 1, {}, 0, 800, 0, 100, 20, -200, 50, -200, 50, 10},
        LimitsCase{"reciprocal default", false, 1, 700, 2, {}, 0, 800, 0, 100, 20,
                   -0.005f, 0.0005f, -0.005f, 0.0005f, 0.0001f},
        LimitsCase{"reciprocal of real k is fitted", false, 1, 700, 2, {{20, 100}, {600, 1000}},
                   0, 800, 0, 100, 20, 0.001f, 0.011f, 0.001f, 0.001f, 0.0002f},
        LimitsCase{"time axis default", false, 3, 700, 3, {}, 0, 1200, 0, 200, 100, -2500, 500, -2500, 500, 100},
        LimitsCase{"temperature vs time", false, 1, 700, 4, {}, 0, 1200, 0, 200, 100, 0, 800, 0, 100, 20}));

// Times run 0..32399 s, so the X maximum rounds up to 35000 with ticks every 5000.
TEST(AutoLimits, RunLengthTimeAxisIsRefitted) {
  PointStore s = testing::Magnetite_Run(32400);
  PlotModel m;
  m.inputs() = {&s, 32400, &Furnace_Unit(), 1, 700, "", 0, ""};
  m.SetCurve(3);
  EXPECT_FLOAT_EQ(m.state().xmin, 0);
  EXPECT_FLOAT_EQ(m.state().xmax, 35000);
  EXPECT_FLOAT_EQ(m.state().xstep, 5000);
  EXPECT_FLOAT_EQ(m.state().xfirst, 0);
}

// Points with NaN or infinite temperature or k sit among normal ones. Each of the four plot types
// must still end with valid limits.
TEST(AutoLimits, BadPointsDoNotBreakTheScale) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  PointStore s = Points({{20, nan}, {nan, 50}, {inf, -inf}, {300, 0}, {400, -5}, {500, 120}});
  for (int curve = 1; curve <= 4; ++curve) {
    PlotModel m;
    m.inputs() = {&s, 6, &Furnace_Unit(), 1, 700, "", 0, ""};
    m.SetCurve(curve);
    EXPECT_TRUE(m.Limits_Valid()) << curve;
  }
}

// In the reciprocal plot k = 0 gives NaN rather than an infinity, while negative k keeps its sign:
// 1/-4 = -0.25 and 1/250 = 0.004. The fitted Y minimum must still reach -0.25.
TEST(AutoLimits, ReciprocalOfZeroHasNoValue) {
  PointStore s = Points({{20, 0}, {30, -4}, {40, 250}});
  PlotModel m;
  m.inputs() = {&s, 3, &Furnace_Unit(), 1, 700, "", 0, ""};
  m.SetCurve(2);
  ASSERT_EQ(m.npts(), 3);
  float x = 0, y[3] = {};
  for (int i = 0; i < 3; ++i) m.Point(i, x, y[i]);
  EXPECT_TRUE(std::isnan(y[0]));
  EXPECT_FLOAT_EQ(y[1], -0.25f);
  EXPECT_FLOAT_EQ(y[2], 0.004f);
  EXPECT_TRUE(m.Limits_Valid());
  EXPECT_LE(m.state().ymin, -0.25f);
}

// npts is the lesser of the requested count and the points the store holds after slot 0: 50 are
// asked for, 2 are held, so 2 are plotted.
TEST(AutoLimits, NptsBeyondTheStoreIsClamped) {
  PointStore s = Points({{20, 1}, {30, 2}});
  PlotModel m;
  m.inputs() = {&s, 50, &Furnace_Unit(), 1, 700, "", 0, ""};
  m.Sync();
  EXPECT_EQ(m.npts(), 2);
  // The plot reads the points it took from the store: a store cut under it
  // (before its owner syncs it) is read no further than it reaches.
  s.resize(2);
  // npts is checked against the store on each call, not only on Sync.
  EXPECT_EQ(m.npts(), 1);
  m.inputs().curdat = nullptr;
  m.Sync();
  EXPECT_EQ(m.npts(), 0);
}

// ---- typed limits

struct TypedCase {
  // Title and message are the dialog texts expected when the limits are refused; they are empty
  // for accepted cases.
  const char* name;
  LimitTexts texts;
  bool accepted;
  const char* title;
  const char* message;
};

class TypedLimitsTest : public ::testing::TestWithParam<TypedCase> {};

// A refused set must leave the state exactly as before. An accepted one turns autoscale off and
// leaves valid limits.
TEST_P(TypedLimitsTest, AcceptOrExplain) {
  const TypedCase c = GetParam();
  PlotModel m;
  const PlotState before = m.state();
  std::string title, message;
  EXPECT_EQ(m.ApplyTypedLimits(c.texts, &title, &message), c.accepted) << c.name;
  if (c.accepted) {
    EXPECT_FALSE(m.state().autosc) << c.name;
    EXPECT_TRUE(m.Limits_Valid()) << c.name;
  } else {
    EXPECT_EQ(m.state(), before) << c.name;
    EXPECT_EQ(title, c.title) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

// Only the numeric prefix of a box counts, so " 100abc" reads as 100. Text with no number, and an
// empty box, are reported as out of range rather than read as zero. 500 and 500.00001 round to the
// same float, so the maximum is not greater than the minimum.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedLimitsTest,
    ::testing::Values(
        TypedCase{"plain", {"0", "600", "-10", "400"}, true, "", ""},
        TypedCase{"numeric prefix", {" 100abc", "5e2", "+1.5", ".5e3"}, true, "", ""},
        TypedCase{"reversed", {"100", "0", "0", "1"}, false, "Incorrect X-axis",
                  "X-axis maximum must be greater than X-axis minimum"},
        TypedCase{"equal Y", {"0", "100", "7", "7"}, false, "Incorrect Y-axis",
                  "Y-axis maximum must be greater than Y-axis minimum"},
        TypedCase{"not a number", {"abc", "100", "0", "1"}, false, "Incorrect X-axis",
                  "X-axis minimum must be in range:\n<-1E+30 ... 1E+30>"},
        TypedCase{"empty box", {"0", "100", "0", ""}, false, "Incorrect Y-axis",
                  "Y-axis maximum must be in range:\n<-1E+30 ... 1E+30>"},
        TypedCase{"absurdly large", {"0", "1e300", "0", "1"}, false, "Incorrect X-axis",
                  "X-axis maximum must be in range:\n<-1E+30 ... 1E+30>"},
        TypedCase{"too narrow for single precision", {"500", "500.00001", "0", "1"}, false, "Incorrect X-axis",
                  "X-axis maximum must be greater than X-axis minimum"}));

// Typed limits keep the minimum but widen to a nice scale. The X range 13..87 gets its first tick
// at 10 and a maximum of 90, and a Y maximum of 100 becomes 120.
TEST(TypedLimits, RoundedWithNiceScale) {
  PlotModel m;
  ASSERT_TRUE(m.ApplyTypedLimits({"13", "87", "0", "100"}, nullptr, nullptr));
  EXPECT_FLOAT_EQ(m.state().xmin, 13);
  EXPECT_FLOAT_EQ(m.state().xfirst, 10);
  EXPECT_FLOAT_EQ(m.state().xmax, 90);
  EXPECT_FLOAT_EQ(m.state().ymax, 120);
}

// itmax 700 gives an X axis of 0..800 in the reciprocal plot. The small Y limits must print with
// enough digits to read back as the same floats.
TEST(TypedLimits, LimitTextsReadBackToTheSameValues) {
  PlotModel m;
  m.inputs().itmax = 700;
  m.SetCurve(2);
  const LimitTexts t = m.Limit_Texts();
  EXPECT_EQ(t.xmin, "0");
  EXPECT_EQ(t.xmax, "800");
  EXPECT_EQ(static_cast<float>(std::stod(t.ymin)), m.state().ymin);
  EXPECT_EQ(static_cast<float>(std::stod(t.ymax)), m.state().ymax);
}

// ---- zoom

TEST(Zoom, ClickWithoutHorizontalMovementAutoscales) {
  PointStore s = Points({{20, 300}, {600, 800}});
  PlotModel m;
  m.inputs() = {&s, 2, &Furnace_Unit(), 1, 700, "", 0, ""};
  m.Sync();
  ASSERT_TRUE(m.ApplyTypedLimits({"0", "100", "0", "100"}, nullptr, nullptr));
  // A drag with no horizontal extent autoscales instead of zooming. X returns to 0..800, and Y
  // fits k 300..800 as 300..850.
  m.Zoom(50, 10, 50, 90);  // only vertical
  EXPECT_TRUE(m.state().autosc);
  EXPECT_FLOAT_EQ(m.state().xmax, 800);
  EXPECT_FLOAT_EQ(m.state().ymin, 300);
  EXPECT_FLOAT_EQ(m.state().ymax, 850);
}

TEST(Zoom, RectangleInAnyCornerOrder) {
  PlotModel m;
  // The corners are sorted, giving X 150..450 and Y -50..300. The maxima then round up to the
  // scale's next tick.
  m.Zoom(450, 300, 150, -50);
  EXPECT_FALSE(m.state().autosc);
  EXPECT_FLOAT_EQ(m.state().xmin, 150);
  EXPECT_FLOAT_EQ(m.state().xmax, 500);  // next multiple of 50 above 450
  EXPECT_FLOAT_EQ(m.state().ymin, -50);
  EXPECT_FLOAT_EQ(m.state().ymax, 350);
}

TEST(Zoom, HorizontalOnlyKeepsTheYAxis) {
  PlotModel m;
  const float ymin = m.state().ymin, ymax = m.state().ymax;
  // A drag with no vertical extent changes only the X axis and leaves the Y limits as they were.
  m.Zoom(100, 20, 300, 20);
  EXPECT_FALSE(m.state().autosc);
  EXPECT_FLOAT_EQ(m.state().ymin, ymin);
  EXPECT_FLOAT_EQ(m.state().ymax, ymax);
  EXPECT_FLOAT_EQ(m.state().xmin, 100);
  EXPECT_TRUE(m.Limits_Valid());
}

// ---- styles

TEST(Styles, GrayscaleThenDefaultRestoresRedAndBlue) {
  PlotModel m;
  // Plot_Defaults must also restore the symbol size 3, undoing the 12 set here.
  m.state().symsize = 12;
  m.Grayscale();
  EXPECT_EQ(m.state().heatcol, kBlack);
  EXPECT_EQ(m.state().coollcol, kSilver);
  m.Plot_Defaults();
  EXPECT_EQ(m.state().heatcol, kRed);
  EXPECT_EQ(m.state().heatlcol, kRed);
  EXPECT_EQ(m.state().coolcol, kBlue);
  EXPECT_EQ(m.state().coollcol, kBlue);
  EXPECT_EQ(m.state().symsize, 3);
}

TEST(Titles, PerPlotType) {
  EXPECT_EQ(Titles_For(1).ytitle, "TSus");
  // The degree sign is written as its UTF-8 bytes, followed by C.
  EXPECT_EQ(Titles_For(1).xunit, "\xC2\xB0" "C");
  EXPECT_EQ(Titles_For(2).ytitle, "1/TSus");
  EXPECT_EQ(Titles_For(3).xtitle, "t");
  EXPECT_EQ(Titles_For(3).xunit, "s");
  EXPECT_EQ(Titles_For(4).ytitle, "T");
  EXPECT_FALSE(Titles_For(4).yscaled);
}

struct NoteCase {
  bool cryostat;
  float mode;
  const char* name;
  const char* note;
};

class NoteTest : public ::testing::TestWithParam<NoteCase> {};

// The note depends only on the unit and the empty-holder mode and name.
TEST_P(NoteTest, FromEmptyHolderMode) {
  const NoteCase c = GetParam();
  PlotModel m;
  m.inputs().unit = c.cryostat ? &Cryostat_Unit() : &Furnace_Unit();
  m.inputs().emptymode = c.mode;
  m.inputs().emptyname = c.name;
  EXPECT_EQ(m.Note(), c.note);
}

// Mode 2 says the empty holder itself is being measured. Mode 1 names an empty-holder run kept for
// later subtraction, upper-cased in the note. Other modes give no note. A Latin-1 u-umlaut byte is
// read like its UTF-8 form.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoteTest,
    ::testing::Values(NoteCase{false, 2, "x", "(Empty furnace is measured.)"},
                      NoteCase{true, 2, "x", "(Empty cryostat is measured.)"},
                      NoteCase{false, 1, "empty01", "(Empty furnace for post-process subtraction: EMPTY01)"},
                      NoteCase{true, 1, "ec", "(Empty cryostat for post-process subtraction: EC)"},
                      NoteCase{false, 1, "K\u00fchl-Ofen", "(Empty furnace for post-process subtraction: K\u00dcHL-OFEN)"},
                      // As the header and the specimen dialog keep it: Latin-1.
                      NoteCase{false, 1, "K\xfchl-Leer", "(Empty furnace for post-process subtraction: K\u00dcHL-LEER)"},
                      NoteCase{false, 0, "x", ""}, NoteCase{false, 3, "x", ""}));

// ---- read-out

struct ReadoutCase {
  const char* name;
  float ymin, ymax;
  double px, py;
  const char* x;
  const char* y;
};

class ReadoutTest : public ::testing::TestWithParam<ReadoutCase> {};

TEST_P(ReadoutTest, DataUnitsAtThePointer) {
  const ReadoutCase c = GetParam();
  PlotModel m;
  m.state().xmin = 0, m.state().xmax = 800;
  m.state().ymin = c.ymin, m.state().ymax = c.ymax;
  const Readout r = m.Read_Out(c.px, c.py);
  EXPECT_EQ(r.x, c.x) << c.name;
  EXPECT_EQ(r.y, c.y) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadoutTest,
    ::testing::Values(ReadoutCase{"frame centre", -200, 50, 405, 265, "T = 400.0 \xC2\xB0" "C", "TSus = -75.0 "},
                      ReadoutCase{"limits up to 2000 divide", 0, 2000, 110, 80, "T = 0.0 \xC2\xB0" "C", "TSus = 2.0 "},
                      ReadoutCase{"limits up to 5 multiply", 0, 5, 700, 450, "T = 800.0 \xC2\xB0" "C", "TSus = 0.0 "},
                      ReadoutCase{"limits up to 5, top", 0, 5, 700, 80, "T = 800.0 \xC2\xB0" "C", "TSus = 5000.0 "},
                      ReadoutCase{"left of the frame", -200, 50, 100, 265, "", ""},
                      ReadoutCase{"below the frame", -200, 50, 405, 451, "", ""}));

TEST(Readout, InvalidLimitsGiveNothing) {
  PlotModel m;
  // Equal X limits cannot map pixels to data, so nothing is read out.
  m.state().xmin = m.state().xmax = 5;
  const Readout r = m.Read_Out(300, 300);
  EXPECT_TRUE(r.x.empty());
  EXPECT_TRUE(r.y.empty());
}

// ---- branches

// The branch split written out as the one-pass procedure over a finished
// run: directions with D(n+1) = 0, each branch grown while the direction
// holds and started again at the previous branch's last point.
std::vector<Branch> Branches_Of(const std::vector<float>& t) {
  const int n = static_cast<int>(t.size());
  std::vector<Branch> out;
  if (n == 0) return out;
  // d is 1-based with one slot past the end, and d[i] is the sign of the step from point i-1 to
  // point i.
  std::vector<int> d(static_cast<std::size_t>(n) + 2, 0);
  for (int i = 2; i <= n; ++i) {
    const float diff = t[static_cast<std::size_t>(i - 1)] - t[static_cast<std::size_t>(i - 2)];
    d[static_cast<std::size_t>(i)] = diff > 0 ? 1 : (diff < 0 ? -1 : 0);
  }
  // The first point takes the first nonzero direction of the run, or heating when every step is
  // flat.
  int first = 0;
  for (int i = 2; i <= n && first == 0; ++i) first = d[static_cast<std::size_t>(i)];
  d[1] = first == 0 ? 1 : first;
  // Flat steps inherit the direction before them, so a hold stays in the branch it follows.
  for (int i = 2; i <= n; ++i)
    if (d[static_cast<std::size_t>(i)] == 0) d[static_cast<std::size_t>(i)] = d[static_cast<std::size_t>(i - 1)];
  // The zero past the end differs from every direction, so it always closes the last branch.
  d[static_cast<std::size_t>(n) + 1] = 0;
  int i = 0;
  for (;;) {
    Branch b{i + 1, i + 1, 1};
    int count = 0;
    for (;;) {
      ++i;
      ++count;
      // A branch starts at the previous branch's last point, whose direction belongs to that
      // branch. A change found at a branch's first point is therefore passed over. For the zigzag
      // 1,2,1,2 this gives [1,2], [2,3] and [3,4].
      if (i >= n) break;
      if (d[static_cast<std::size_t>(i)] == d[static_cast<std::size_t>(i) + 1]) continue;
      if (count > 1) break;
    }
    b.last = i;
    // The branch takes the direction at its last point, not at its first point, which the previous
    // branch shares.
    b.dir = d[static_cast<std::size_t>(i)];
    out.push_back(b);
    if (i >= n) break;
    // Stepping back one point makes the turning point both the end of this branch and the start of
    // the next.
    --i;
  }
  return out;
}

std::vector<Branch> Tracked(const std::vector<float>& t) {
  BranchTracker tr;
  // The points are fed one at a time, as a running measurement adds them.
  for (float v : t) tr.Add(v);
  return tr.branches();
}

// Only first, last and dir are compared.
bool Same(const std::vector<Branch>& a, const std::vector<Branch>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || a[i].last != b[i].last || a[i].dir != b[i].dir) return false;
  return true;
}

struct BranchCase {
  const char* name;
  std::vector<float> temps;
  std::vector<Branch> branches;
};

class BranchTest : public ::testing::TestWithParam<BranchCase> {};

TEST_P(BranchTest, SplitsHeatingAndCooling) {
  const BranchCase c = GetParam();
  EXPECT_TRUE(Same(Tracked(c.temps), c.branches)) << c.name;
  EXPECT_TRUE(Same(Branches_Of(c.temps), c.branches)) << c.name;
}

// In "heat, hold, cool" the held 40 stays with heating, so heating ends at point 4 and cooling
// starts there. In "cooling from the start" the leading flat step takes the later cooling
// direction.
INSTANTIATE_TEST_SUITE_P(
    Cases, BranchTest,
    ::testing::Values(BranchCase{"one point is heating", {25}, {{1, 1, 1}}},
                      BranchCase{"constant temperature is heating", {25, 25, 25}, {{1, 3, 1}}},
                      BranchCase{"heat, hold, cool", {20, 30, 40, 40, 35, 30}, {{1, 4, 1}, {4, 6, -1}}},
                      BranchCase{"cooling from the start", {40, 40, 30, 20}, {{1, 4, -1}}},
                      BranchCase{"zigzag", {1, 2, 1, 2}, {{1, 2, 1}, {2, 3, -1}, {3, 4, 1}}},
                      BranchCase{"two cycles", {20, 50, 80, 50, 20, 60, 90}, {{1, 3, 1}, {3, 5, -1}, {5, 7, 1}}}));

// Runs of length 1..40 take random steps of -2..2 from 20. After each added point, the tracker's
// branches must equal a fresh split of the whole run so far.
TEST(Branches, IncrementalSplitMatchesTheWholeRunSplit) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> step(-2, 2);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<float> t;
    float v = 20;
    const int n = 1 + trial % 40;
    BranchTracker tr;
    for (int i = 0; i < n; ++i) {
      v += static_cast<float>(step(rng));
      t.push_back(v);
      tr.Add(v);
      ASSERT_TRUE(Same(tr.branches(), Branches_Of(t))) << "trial " << trial << " point " << i;
    }
  }
}

// Add reports how the branches changed. Rebuilt means earlier branches were rewritten, as when the
// first fall turns the flat start into cooling. Extended means the last branch grew. NewBranch
// means the direction turned.
TEST(Branches, ChangeKinds) {
  BranchTracker tr;
  EXPECT_EQ(tr.Add(20), BranchTracker::Change::Rebuilt);
  EXPECT_EQ(tr.Add(20), BranchTracker::Change::Extended);
  EXPECT_EQ(tr.Add(19), BranchTracker::Change::Rebuilt);  // the first points were cooling after all
  EXPECT_EQ(tr.Add(18), BranchTracker::Change::Extended);
  EXPECT_EQ(tr.Add(18), BranchTracker::Change::Extended);
  EXPECT_EQ(tr.Add(25), BranchTracker::Change::NewBranch);
}

// Alternating 0 and 1 turns direction at every step, giving 24999 branches from 25000 points, the
// last ending at point 25000.
TEST(Branches, ManyDirectionChangesAreAllKept) {
  std::vector<float> t;
  for (int i = 0; i < 25000; ++i) t.push_back(static_cast<float>(i % 2));
  const std::vector<Branch> b = Tracked(t);
  ASSERT_EQ(b.size(), 24999u);
  EXPECT_EQ(b.back().last, 25000);
}

}  // namespace
}  // namespace quirel
