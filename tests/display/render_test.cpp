// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>
#include <QPicture>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "display/diagram.h"
#include "display/draw_primitives.h"
#include "display/plot_scale.h"
#include "display/plot_view.h"
#include "display/point_table.h"
#include "tests/display/magnetite_curve.h"

namespace quirel {
namespace {

QRgb Px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
constexpr QRgb kWhiteQ = 0xFFFFFF, kBlackQ = 0x000000, kRedQ = 0xFF0000, kBlueQ = 0x0000FF;

PlotModel Furnace(PointStore* s, int npts) {
  PlotModel m;
  m.inputs() = {s, npts, &Furnace_Unit(), 1, 700, "", 0, ""};
  m.Sync();
  m.AutoLimits();
  return m;
}

TEST(Render, FramePixels) {
  PlotModel m = Furnace(nullptr, 0);  // 0..800, -200..50
  CurveRenderer r;
  r.Show(m);
  const QImage& img = r.image();
  for (auto [x, y] : {std::pair{110, 450}, {700, 450}, {110, 80}, {700, 80}, {400, 450}, {400, 80}, {110, 265}, {700, 265}})
    EXPECT_EQ(Px(img, x, y), kBlackQ) << x << "," << y;
  EXPECT_EQ(Px(img, 405, 265), kWhiteQ);
  EXPECT_EQ(Px(img, 405, 451), kWhiteQ);
  // Major X tick at 100: 10 pixels up into the frame; minor tick at 20: 5.
  EXPECT_EQ(Px(img, 184, 441), kBlackQ);
  EXPECT_EQ(Px(img, 184, 438), kWhiteQ);
  EXPECT_EQ(Px(img, 125, 446), kBlackQ);
  EXPECT_EQ(Px(img, 125, 443), kWhiteQ);
  // Major Y tick at 0 (v = 0.8): to the right of the left edge.
  EXPECT_EQ(Px(img, 118, 154), kBlackQ);
  EXPECT_EQ(Px(img, 122, 154), kWhiteQ);
}

TEST(Render, SymbolAtAKnownPoint) {
  PointStore s(1);
  PointRecord p;
  p[1] = 400;
  p[2] = -75;
  s.push_back(p);
  PlotModel m = Furnace(&s, 1);
  ASSERT_FLOAT_EQ(m.state().ymin, -200);
  CurveRenderer r;
  r.Show(m);
  // (400, -75) maps to pixel (405, 265); a size-3 square covers 404..406.
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy) EXPECT_EQ(Px(r.image(), 405 + dx, 265 + dy), kRedQ) << dx << "," << dy;
  EXPECT_EQ(Px(r.image(), 407, 265), kWhiteQ);
  EXPECT_EQ(Px(r.image(), 405, 263), kWhiteQ);
}

TEST(Render, HeatingRedCoolingBlue) {
  PointStore s(1);
  const float temps[] = {100, 200, 300, 300, 200, 150};
  const float ks[] = {-150, -100, -50, -50, 0, -25};
  for (int i = 0; i < 6; ++i) {
    PointRecord p;
    p[1] = temps[i];
    p[2] = ks[i];
    s.push_back(p);
  }
  PlotModel m = Furnace(&s, 6);
  CurveRenderer r;
  r.Show(m);
  auto at = [&](float t, float k) {
    double x = 0, y = 0;
    Point_Map(t, k, 0, -200, 800, 50, 110, 450, 700, 80, x, y);
    return Px(r.image(), quirel::Px(x), quirel::Px(y));
  };
  EXPECT_EQ(at(100, -150), kRedQ);
  EXPECT_EQ(at(200, -100), kRedQ);
  EXPECT_EQ(at(200, 0), kBlueQ);
  EXPECT_EQ(at(150, -25), kBlueQ);
  EXPECT_EQ(at(300, -50), kBlueQ);  // the turning point: the cooling branch is drawn last
  // Halfway along the first heating segment: the red line.
  EXPECT_EQ(at(150, -125), kRedQ);

  m.state().heatenb = false;
  r.Show(m);
  EXPECT_EQ(at(100, -150), kWhiteQ);
  EXPECT_EQ(at(200, 0), kBlueQ);
  EXPECT_FLOAT_EQ(m.state().xmax, 800);  // hidden points still count for the axes

  m.state().coolenb = false;
  r.Show(m);
  EXPECT_EQ(at(200, 0), kWhiteQ);
  EXPECT_EQ(Px(r.image(), 110, 450), kBlackQ);
}

TEST(Render, LinesStopAtTheFrame) {
  PointStore s(1);
  for (auto [t, k] : {std::pair{400.0f, -75.0f}, {1200.0f, -75.0f}}) {
    PointRecord p;
    p[1] = t;
    p[2] = k;
    s.push_back(p);
  }
  PlotModel m = Furnace(&s, 2);
  ASSERT_TRUE(m.ApplyTypedLimits({"0", "700", "-200", "0"}, nullptr, nullptr));  // 0..800 again
  CurveRenderer r;
  r.Show(m);
  EXPECT_EQ(Px(r.image(), 600, 265), kRedQ);
  EXPECT_EQ(Px(r.image(), 701, 265), kWhiteQ);
  EXPECT_EQ(Px(r.image(), 720, 265), kWhiteQ);
}

TEST(Render, InvalidLimitsDrawNothing) {
  PlotModel m = Furnace(nullptr, 0);
  m.state().xmin = 100;
  m.state().xmax = 0;
  CurveRenderer r(300, 200);
  r.Show(m);
  QImage white(300, 200, QImage::Format_RGB32);
  white.fill(Qt::white);
  EXPECT_EQ(r.image(), white);
}

struct SymbolCase {
  int type;
  QRgb centre;   // pixel at the centre
  QRgb edge;     // pixel on the left edge of the box, centre row
};

class SymbolTest : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(SymbolTest, ShapeAndColours) {
  const SymbolCase c = GetParam();
  QImage img(40, 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  Symbol_Draw(p, c.type, 20, 20, 11, kRed, kBlue);  // h = 5.5: box 15..25
  p.end();
  EXPECT_EQ(Px(img, 20, 20), c.centre) << c.type;
  EXPECT_EQ(Px(img, 15, 20), c.edge) << c.type;
  // Nothing outside the box.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(Px(img, i, 13), kWhiteQ) << c.type;
    EXPECT_EQ(Px(img, 13, i), kWhiteQ) << c.type;
    EXPECT_EQ(Px(img, i, 27), kWhiteQ) << c.type;
    EXPECT_EQ(Px(img, 27, i), kWhiteQ) << c.type;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, SymbolTest,
                         ::testing::Values(SymbolCase{1, kRedQ, kRedQ}, SymbolCase{2, kRedQ, kWhiteQ},
                                           SymbolCase{3, kRedQ, kBlueQ}, SymbolCase{4, kRedQ, kRedQ},
                                           SymbolCase{5, kWhiteQ, kRedQ}, SymbolCase{6, kWhiteQ, kWhiteQ},
                                           SymbolCase{7, kWhiteQ, kBlueQ}, SymbolCase{8, kWhiteQ, kRedQ},
                                           SymbolCase{9, kBlueQ, kWhiteQ}));

TEST(Symbols, TicksAndSmallSquare) {
  QImage img(40, 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  Symbol_Draw(p, kSymTickUp, 10, 30, 20, kBlack, kBlack);     // 10 up
  Symbol_Draw(p, kSymTickRight, 20, 5, 10, kBlack, kBlack);   // 5 right
  Symbol_Draw(p, kSymSquare, 30.0, 30.0, 3, kRed, kRed);      // 29..31
  p.end();
  EXPECT_EQ(Px(img, 10, 21), kBlackQ);
  EXPECT_EQ(Px(img, 10, 18), kWhiteQ);
  EXPECT_EQ(Px(img, 24, 5), kBlackQ);
  EXPECT_EQ(Px(img, 27, 5), kWhiteQ);
  EXPECT_EQ(Px(img, 29, 29), kRedQ);
  EXPECT_EQ(Px(img, 31, 31), kRedQ);
  EXPECT_EQ(Px(img, 32, 30), kWhiteQ);
  EXPECT_EQ(Px(img, 28, 30), kWhiteQ);
}

struct TitleCase {
  int icurve;
  float ymin, ymax;
  const char* title;
};

class YTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(YTitleTest, ExponentInTheTitle) {
  const TitleCase c = GetParam();
  PlotModel m;
  m.state().icurve = c.icurve;
  m.state().ymin = c.ymin;
  m.state().ymax = c.ymax;
  EXPECT_EQ(Y_Title(Frame_Args(m)), c.title);
}

INSTANTIATE_TEST_SUITE_P(Cases, YTitleTest,
                         ::testing::Values(TitleCase{1, -2500, 500, "TSus [E-03]"},
                                           TitleCase{1, -200, 50, "TSus [E-06]"},
                                           TitleCase{3, 0, 0.5f, "TSus [E-09]"},
                                           TitleCase{1, 0, 35000, "TSus [E-03]"},
                                           TitleCase{1, 0, 2e6f, "TSus [E00]"},
                                           TitleCase{2, -0.005f, 0.0005f, "1/TSus [E03]"},
                                           TitleCase{2, 0, 0.2f, "1/TSus [E03]"},
                                           TitleCase{4, 0, 800, "T [\xC2\xB0" "C]"}));

struct LabelCase {
  float t, step;
  const char* text;
};

class XLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(XLabelTest, PatternFromTheStep) { EXPECT_EQ(X_Label(GetParam().t, GetParam().step), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, XLabelTest,
                         ::testing::Values(LabelCase{0.15f, 0.05f, "0.15"}, LabelCase{40, 20, "40"},
                                           LabelCase{0.5f, 0.5f, "0.5"}, LabelCase{0.0015f, 0.0005f, "0.002"},
                                           LabelCase{-200, 50, "-200"}, LabelCase{-0.0f, 0.1f, "0.0"}));

class YLabelTest : public ::testing::TestWithParam<LabelCase> {};

// One decimal as long as the ticks differ in it; a flat autoscaled curve
// gets the decimals its step needs instead of a column of equal labels.
TEST_P(YLabelTest, OneDecimalUnlessTheStepIsFiner) {
  EXPECT_EQ(Y_Label(GetParam().t, GetParam().step), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, YLabelTest,
                         ::testing::Values(LabelCase{-150, 50, "-150.0"}, LabelCase{2.5f, 0.5f, "2.5"},
                                           LabelCase{1.25f, 0.05f, "1.25"}, LabelCase{1.0134f, 0.0002f, "1.0134"},
                                           LabelCase{1.013f, 0.001f, "1.013"}));

// Runs a curve point by point as the run does, and checks that the image
// built incrementally is the image of a full redraw.
void ExpectIncrementalMatchesFull(PlotModel& m, PointStore& s, int n, int* fulls) {
  CurveRenderer inc;
  m.inputs().npts = 0;
  m.Sync();
  inc.Show(m);
  for (int ipt = 1; ipt <= n; ++ipt) {
    const auto ch = m.TakePoint(ipt);
    if (m.state().autosc) m.AutoLimits();
    inc.Add(m, ch);
  }
  CurveRenderer full;
  full.Show(m);
  int differ = 0;
  QPoint firstDiff;
  const QImage want = full.image(), got = inc.image();
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x)
      if (got.pixel(x, y) != want.pixel(x, y) && differ++ == 0) firstDiff = QPoint(x, y);
  ASSERT_EQ(differ, 0) << "first at " << firstDiff.x() << "," << firstDiff.y();
  if (fulls) *fulls = inc.full_redraws();
  (void)s;
}

struct StyleCase {
  const char* name;
  int icurve;
  bool autosc;
  int sym, size, width;
  bool heat, lines, symbols, gray;
};

// The plot type, limits and drawing style of a case; false when the typed
// limits are refused.
bool ApplyStyle(PlotModel& m, const StyleCase& c) {
  m.SetCurve(c.icurve);
  if (!c.autosc && !m.ApplyTypedLimits({"450", "620", "300", "800"}, nullptr, nullptr)) return false;
  PlotState& st = m.state();
  st.heatsym = c.sym;
  st.coolsym = c.sym % 9 + 1;
  st.symsize = c.size;
  st.linewidth = c.width;
  st.heatenb = c.heat;
  st.linenb = c.lines;
  st.symenb = c.symbols;
  if (c.gray) m.Grayscale();
  return true;
}

class IncrementalTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(IncrementalTest, SamePixelsAsAFullRedraw) {
  const StyleCase c = GetParam();
  PointStore s = testing::Magnetite_Run(1500);
  PlotModel m;
  m.inputs() = {&s, 1500, &Furnace_Unit(), 1, 700, "MAG01", 0, ""};
  ASSERT_TRUE(ApplyStyle(m, c));
  int fulls = 0;
  ExpectIncrementalMatchesFull(m, s, 1500, &fulls);
  EXPECT_LT(fulls, 100) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Styles, IncrementalTest,
    ::testing::Values(StyleCase{"defaults", 1, true, 1, 3, 1, true, true, true, false},
                      StyleCase{"big open symbols, wide lines", 1, true, 7, 12, 3, true, true, true, false},
                      StyleCase{"zoomed and clipped", 1, false, 2, 6, 2, true, true, true, false},
                      StyleCase{"crosses, grey", 1, true, 9, 8, 1, true, true, true, true},
                      StyleCase{"heating hidden", 1, true, 4, 5, 1, false, true, true, false},
                      StyleCase{"symbols only", 3, true, 5, 7, 1, true, false, true, false},
                      StyleCase{"lines only", 2, true, 1, 3, 4, true, true, false, false},
                      StyleCase{"temperature vs time", 4, true, 8, 9, 2, true, true, true, false}));

TEST(Incremental, NoisyTemperaturesAndBadValues) {
  PointStore s(1);
  const float nan = std::nanf("");
  for (int i = 0; i < 400; ++i) {
    PointRecord p;
    p[1] = 100 + static_cast<float>((i * 7) % 5) - 2 + static_cast<float>(i) * 0.1f;
    p[2] = (i % 37 == 0) ? nan : ((i % 41 == 0) ? 0.0f : 50 + static_cast<float>(i % 13) * 20);
    p[25] = static_cast<float>(i);
    s.push_back(p);
  }
  for (int curve = 1; curve <= 4; ++curve) {
    PlotModel m;
    m.inputs() = {&s, 400, &Furnace_Unit(), 1, 700, "", 0, ""};
    m.SetCurve(curve);
    m.state().symsize = 9;
    m.state().linewidth = 2;
    ExpectIncrementalMatchesFull(m, s, 400, nullptr);
  }
}

TEST(Incremental, PictureStaysSmallAndPointsCostNoFullRedraw) {
  PointStore s = testing::Magnetite_Run(8000);
  PlotModel m;
  m.inputs() = {&s, 0, &Furnace_Unit(), 1, 700, "MAG01", 0, ""};
  m.Sync();
  m.AutoLimits();
  CurveRenderer r;
  r.Show(m);
  const int small = r.Picture_Bytes();
  for (int ipt = 1; ipt <= 8000; ++ipt) {
    const auto ch = m.TakePoint(ipt);
    m.AutoLimits();
    r.Add(m, ch);
  }
  // One full redraw per change of the limits, not one per point.
  EXPECT_LT(r.full_redraws(), 80);
  EXPECT_LT(r.Picture_Bytes(), 3 * small + 4096);
  EXPECT_LT(r.Picture_Bytes(), 64 * 1024);
}

// ---- the picture at the pixel limit

// The plot drawn the plain way: every segment and every symbol of every
// branch, one drawing call each, nothing skipped.
QImage Straightforward(const PlotModel& m, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPicture frame;
  {
    QPainter rec(&frame);
    Diagram_Plot(rec, Frame_Args(m));
  }
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  if (!m.Limits_Valid()) return img;
  p.drawPicture(0, 0, frame);
  for (const Branch& b : m.branches()) {
    if (b.dir >= 0 ? !m.state().heatenb : !m.state().coolenb) continue;
    const DiagramArgs a = Branch_Args(m, b);
    if (a.lines && a.n >= 2) {
      std::vector<QLine> segs;
      Series_Segments(a, segs);
      for (const QLine& l : segs) Line_Draw(p, l.x1(), l.y1(), l.x2(), l.y2(), a.penstyle, a.linecol, a.linewidth);
    }
    if (a.symbols && a.n >= 1) {
      std::vector<QPointF> c;
      Series_Centres(a, c);
      for (const QPointF& q : c) Symbol_Draw(p, a.symtype, q.x(), q.y(), a.symsize, a.symfill, a.symoutline);
    }
  }
  return img;
}

// Pixels whose colour differs by more than `level` in any channel.
int Differing(const QImage& a, const QImage& b, int level) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > level || std::abs(qGreen(p) - qGreen(q)) > level ||
          std::abs(qBlue(p) - qBlue(q)) > level)
        ++n;
    }
  return n;
}

struct LimitCase {
  StyleCase style;
  int points;
  bool jitter;  // temperatures that go back and forth: many short branches
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.style.name << ", " << c.points << " points" << (c.jitter ? ", temperatures jittered" : "");
}

class PixelLimitTest : public ::testing::TestWithParam<LimitCase> {};

// The plot draws its data without antialiasing, and the antialiased frame
// texts come from the same recorded picture in both drawings, so the
// tolerance is a colour difference of at most 2 per channel in at most 0
// pixels: the pictures must be the same.
constexpr int kColourTolerance = 2;
constexpr int kPixelTolerance = 0;

TEST_P(PixelLimitTest, SamePictureAsDrawingEveryPoint) {
  const LimitCase lc = GetParam();
  const StyleCase c = lc.style;
  PointStore s = testing::Magnetite_Run(lc.points);
  if (lc.jitter) {
    for (int i = 1; i <= lc.points; ++i) s[static_cast<std::size_t>(i)][1] += static_cast<float>((i * 7919) % 9 - 4) * 0.4f;
  }
  PlotModel m;
  m.inputs() = {&s, lc.points, &Furnace_Unit(), 1, 700, "MAG01", 0, ""};
  ASSERT_TRUE(ApplyStyle(m, c));
  CurveRenderer r(1024, 741);
  r.Show(m);
  const QImage want = Straightforward(m, 1024, 741);
  const int diff = Differing(r.image(), want, kColourTolerance);
  EXPECT_LE(diff, kPixelTolerance) << c.name << ", " << lc.points << " points";
  // The comparison sees the curve: the plain drawing is not an empty frame.
  CurveRenderer empty(1024, 741);
  PlotModel none = m;
  none.inputs().npts = 0;
  none.Sync();
  none.state() = m.state();
  empty.Show(none);
  EXPECT_GT(Differing(empty.image(), want, kColourTolerance), 1000) << c.name;
}

std::vector<LimitCase> LimitCases() {
  const StyleCase styles[] = {
      {"defaults", 1, true, 1, 3, 1, true, true, true, false},
      {"big open circles, wide lines", 1, true, 7, 12, 3, true, true, true, false},
      {"open triangles, even size", 1, true, 6, 6, 1, true, true, true, false},
      {"zoomed and clipped, open diamonds", 1, false, 8, 5, 2, true, true, true, false},
      {"crosses, grey", 1, true, 9, 8, 1, true, true, true, true},
      {"open squares only", 3, true, 5, 7, 1, true, false, true, false},
      {"lines only", 2, true, 1, 3, 4, true, true, false, false},
      {"temperature vs time", 4, true, 2, 9, 2, true, true, true, false},
  };
  std::vector<LimitCase> out;
  for (int n : {1000, 100000})
    for (const StyleCase& st : styles) out.push_back({st, n, false});
  out.push_back({styles[0], 1000, true});
  out.push_back({styles[1], 100000, true});
  out.push_back({styles[5], 100000, true});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Styles, PixelLimitTest, ::testing::ValuesIn(LimitCases()));

// A full redraw whose frame, ticks and texts did not change starts from the
// kept frame pixels instead of drawing the frame again: the picture must be
// the one drawn afresh, at every size and after the curve changed under an
// unchanged frame.
TEST(Render, RedrawFromTheKeptFramePixelsIsTheFreshDrawing) {
  PointStore s = testing::Magnetite_Run(3000);
  PlotModel m;
  m.inputs() = {&s, 3000, &Furnace_Unit(), 1, 700, "MAG01", 0, ""};
  m.SetCurve(1);
  ASSERT_TRUE(m.ApplyTypedLimits({"0", "800", "0", "900"}, nullptr, nullptr));
  m.state().symsize = 7;
  CurveRenderer r(1024, 741);
  for (int round = 0; round < 2; ++round) {
    r.Show(m);  // the second time from the kept pixels
    EXPECT_EQ(Differing(r.image(), Straightforward(m, 1024, 741), 0), 0) << "round " << round;
  }
  // The curve changes, the frame does not.
  for (int i = 1000; i <= 1200; ++i) s[static_cast<std::size_t>(i)][2] *= 0.5f;
  m.Sync();
  r.Show(m);
  EXPECT_EQ(Differing(r.image(), Straightforward(m, 1024, 741), 0), 0) << "curve changed";
  // Other sizes: the kept pixels are made again for each.
  for (auto [w, h] : {std::pair{800, 600}, {1300, 900}, {1024, 741}}) {
    r.Resize(w, h);
    m.SetFrame(Frame_For(w, h));
    r.Show(m);
    r.Show(m);
    EXPECT_EQ(Differing(r.image(), Straightforward(m, w, h), 0), 0) << w << "x" << h;
  }
  // The comparison sees the frame: an image without it differs.
  QImage blank(1024, 741, QImage::Format_RGB32);
  blank.fill(Qt::white);
  EXPECT_GT(Differing(r.image(), blank, 0), 1000);
}

// Only the curves' area is kept as an image; the rest of the picture is
// the frame's kept pixels. The biggest symbols on the corners and edges of
// the axes and the widest lines along them must come out whole, at the
// default size and at a small and a large one.
TEST(Render, SymbolsAndLinesAtTheAxesEdgesComeOutWhole) {
  PointStore s(1);
  const float corners[][2] = {{0, 0}, {0, 900}, {400, 900}, {800, 900}, {800, 450}, {800, 0}, {400, 0}, {0, 0}};
  for (const auto& [t, k] : corners) {
    PointRecord p;
    p[1] = t;
    p[2] = k;
    s.push_back(p);
  }
  PlotModel m;
  m.inputs() = {&s, 8, &Furnace_Unit(), 1, 700, "EDGES", 0, ""};
  m.Sync();
  m.SetCurve(1);
  ASSERT_TRUE(m.ApplyTypedLimits({"0", "800", "0", "900"}, nullptr, nullptr));
  for (auto [w, h] : {std::pair{1024, 741}, {640, 480}, {1400, 1000}}) {
    m.SetFrame(Frame_For(w, h));
    for (int sym : {1, 7, 9}) {
      m.state().heatsym = m.state().coolsym = sym;
      m.state().symsize = 30;
      m.state().linewidth = 10;
      CurveRenderer r(w, h);
      r.Show(m);
      const QImage want = Straightforward(m, w, h);
      EXPECT_EQ(Differing(r.image(), want, 0), 0) << w << "x" << h << ", symbol " << sym;
      // Symbols of that size reach past the axes by more than the frame's
      // ticks: what is checked is drawn outside the axes.
      const FrameRect& f = m.frame();
      const QRect axes = QRectF(f.left, f.bottom - f.height, f.width, f.height).toAlignedRect();
      int outside = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (!axes.adjusted(-8, -8, 8, 8).contains(x, y) && Px(want, x, y) == kRedQ) ++outside;
      EXPECT_GT(outside, 0) << w << "x" << h << ", symbol " << sym;
    }
  }
}

// ---- widgets

QMouseEvent Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  return QMouseEvent(type, QPointF(pos), QPointF(pos), QPointF(pos), button, buttons, Qt::NoModifier);
}

TEST(PlotViewWidget, RunClearAndZoom) {
  PointStore s = testing::Magnetite_Run(600);
  PlotView v;
  v.setShowMessages(false);
  v.inputs() = {&s, 0, &Furnace_Unit(), 1, 700, "MAG01", 0, ""};
  v.autoLimits();
  v.showCurve();
  for (int i = 1; i <= 600; ++i) v.addPoint(i);
  EXPECT_EQ(v.model().npts(), 600);
  EXPECT_EQ(v.controls().txtXmax->text(), "800");

  // Drag a zoom rectangle across the frame.
  QSignalSpy autos(&v, &PlotView::autoscaleChanged);
  auto press = Mouse(QEvent::MouseButtonPress, {200, 100}, Qt::LeftButton, Qt::LeftButton);
  auto move = Mouse(QEvent::MouseMove, {500, 400}, Qt::NoButton, Qt::LeftButton);
  auto release = Mouse(QEvent::MouseButtonRelease, {500, 400}, Qt::LeftButton, Qt::NoButton);
  QCoreApplication::sendEvent(&v, &press);
  QCoreApplication::sendEvent(&v, &move);
  EXPECT_FALSE(v.controls().lblOverviewX->text().isEmpty());
  QCoreApplication::sendEvent(&v, &release);
  EXPECT_FALSE(v.model().state().autosc);
  EXPECT_FALSE(v.controls().chkAutoScale->isChecked());
  EXPECT_EQ(autos.count(), 1);
  EXPECT_GT(v.model().state().xmin, 100);

  // A click without dragging goes back to automatic scaling.
  auto p2 = Mouse(QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
  auto r2 = Mouse(QEvent::MouseButtonRelease, {300, 200}, Qt::LeftButton, Qt::NoButton);
  QCoreApplication::sendEvent(&v, &p2);
  QCoreApplication::sendEvent(&v, &r2);
  EXPECT_TRUE(v.model().state().autosc);
  EXPECT_FLOAT_EQ(v.model().state().xmin, 0);

  // Pointer outside the frame: empty read-out.
  auto out = Mouse(QEvent::MouseMove, {50, 300}, Qt::NoButton, Qt::NoButton);
  QCoreApplication::sendEvent(&v, &out);
  EXPECT_TRUE(v.controls().lblOverviewX->text().isEmpty());
  EXPECT_TRUE(v.controls().lblOverviewY->text().isEmpty());

  v.clear();
  EXPECT_EQ(v.model().npts(), 0);
  EXPECT_TRUE(v.model().inputs().curtitle.empty());
}

// Records the area a widget is asked to repaint.
class PaintSpy : public QObject {
 public:
  QRegion painted;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
    return false;
  }
};

TEST(PlotViewWidget, AnAddedPointRepaintsOnlyItsRectangle) {
  PointStore s = testing::Magnetite_Run(3000);
  PlotView v;
  v.setShowMessages(false);
  v.inputs() = {&s, 0, &Furnace_Unit(), 1, 700, "MAG01", 0, ""};
  v.autoLimits();
  v.showCurve();
  // Fixed limits: no point changes the scale.
  v.controls().txtXmin->setText("0");
  v.controls().txtXmax->setText("800");
  v.controls().txtYmin->setText("0");
  v.controls().txtYmax->setText("1200");
  v.controls().cmdRescale->click();
  ASSERT_FALSE(v.model().state().autosc);
  v.show();
  for (int ipt = 1; ipt <= 2000; ++ipt) v.addPoint(ipt);
  QCoreApplication::processEvents();
  PaintSpy spy;
  v.installEventFilter(&spy);
  v.addPoint(2001);
  QCoreApplication::processEvents();
  v.removeEventFilter(&spy);
  const QRect area = spy.painted.boundingRect();
  ASSERT_FALSE(area.isEmpty());
  EXPECT_LE(area.width() * area.height(), 20 * 20) << area.x() << "," << area.y() << " " << area.width() << "x"
                                                   << area.height();
  // The new point's pixel is inside: the frame spans x 110..700, y 450..80.
  const PointRecord& r = std::as_const(s)[2001];
  const PlotState& st = v.model().state();
  const QPoint at(static_cast<int>(std::lround(110 + 590.0 * (r[1] - st.xmin) / (st.xmax - st.xmin))),
                  static_cast<int>(std::lround(450 - 370.0 * (r[2] - st.ymin) / (st.ymax - st.ymin))));
  EXPECT_TRUE(area.contains(at)) << at.x() << "," << at.y();
  EXPECT_EQ(v.renderer().image().pixel(at) & 0xFFFFFF, kBlueQ);  // a cooling point
}

// The widget paints from the kept curves' area and the frame's pixels: any
// area it is asked to repaint (a new point's, one across the curves' area
// edge, one outside it, the whole) shows the picture drawn the plain way.
TEST(PlotViewWidget, AnyRepaintedAreaShowsThePicture) {
  PointStore s = testing::Magnetite_Run(3000);
  PlotView v;
  v.setShowMessages(false);
  v.resize(1024, 741);
  v.inputs() = {&s, 0, &Furnace_Unit(), 1, 700, "MAG01", 0, ""};
  v.autoLimits();
  v.showCurve();
  v.show();
  for (int ipt = 1; ipt <= 2500; ++ipt) v.addPoint(ipt);
  QCoreApplication::processEvents();
  const QRect inner = v.renderer().curveArea();
  ASSERT_FALSE(inner.isEmpty());
  ASSERT_LT(inner.width() * inner.height(), v.width() * v.height() * 3 / 4);
  v.addPoint(2501);
  const QRect point = v.renderer().changed();
  ASSERT_TRUE(inner.contains(point));
  const QImage now = Straightforward(v.model(), v.width(), v.height());
  const QRect areas[] = {point, QRect(inner.topLeft() - QPoint(20, 20), QSize(60, 60)),
                         QRect(0, 0, 100, inner.top()), QRect(inner.right() - 30, 300, 200, 40), v.rect()};
  for (const QRect& area : areas) {
    QImage painted(v.size(), QImage::Format_RGB32);
    painted.fill(Qt::green);
    v.render(&painted, QPoint(0, 0), QRegion(area), QWidget::DrawWindowBackground);
    // The area's top left lands on the target's.
    int differ = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (Px(painted, x - area.left(), y - area.top()) != Px(now, x, y) && differ++ == 0)
          ADD_FAILURE() << "first at " << x << "," << y;
    EXPECT_EQ(differ, 0) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
  }
  // The comparison sees the curve: the new point's area is not blank.
  int coloured = 0;
  for (int y = point.top(); y <= point.bottom(); ++y)
    for (int x = point.left(); x <= point.right(); ++x) coloured += Px(now, x, y) != kWhiteQ;
  EXPECT_GT(coloured, 0);
}

// After a zoom the limit boxes show the limits in force (not the ones
// before it, which "Apply" would bring back); the check box shows whether
// automatic scaling is on.
TEST(PlotViewWidget, ZoomWritesTheLimitsInForceAndTheCheckBoxFollows) {
  PointStore s = testing::Magnetite_Run(600);
  PlotView v;
  v.setShowMessages(false);
  v.inputs() = {&s, 0, &Furnace_Unit(), 1, 700, "MAG01", 0, ""};
  v.autoLimits();
  for (int i = 1; i <= 600; ++i) v.addPoint(i);
  ASSERT_TRUE(v.controls().chkAutoScale->isChecked());
  auto press = Mouse(QEvent::MouseButtonPress, {200, 100}, Qt::LeftButton, Qt::LeftButton);
  auto release = Mouse(QEvent::MouseButtonRelease, {500, 400}, Qt::LeftButton, Qt::NoButton);
  QCoreApplication::sendEvent(&v, &press);
  QCoreApplication::sendEvent(&v, &release);
  const PlotState zoomed = v.model().state();
  ASSERT_FALSE(zoomed.autosc);
  EXPECT_FALSE(v.controls().chkAutoScale->isChecked());
  EXPECT_EQ(v.controls().txtXmin->text().toFloat(), zoomed.xmin);
  EXPECT_EQ(v.controls().txtXmax->text().toFloat(), zoomed.xmax);
  EXPECT_EQ(v.controls().txtYmin->text().toFloat(), zoomed.ymin);
  EXPECT_EQ(v.controls().txtYmax->text().toFloat(), zoomed.ymax);
  v.controls().cmdAutoscale->click();
  EXPECT_TRUE(v.controls().chkAutoScale->isChecked());
}

TEST(PlotViewWidget, TypedLimitsRefusedWithAMessage) {
  PlotView v;
  v.setShowMessages(false);
  QSignalSpy rejected(&v, &PlotView::limitsRejected);
  const PlotState before = v.model().state();
  v.controls().txtXmin->setText("100");
  v.controls().txtXmax->setText("0");
  v.controls().cmdRescale->click();
  ASSERT_EQ(rejected.count(), 1);
  EXPECT_EQ(rejected.at(0).at(0).toString(), "Incorrect X-axis");
  EXPECT_EQ(v.model().state(), before);

  v.controls().txtXmin->setText("100");
  v.controls().txtXmax->setText("300");
  v.controls().cmdRescale->click();
  EXPECT_EQ(rejected.count(), 1);
  EXPECT_FLOAT_EQ(v.model().state().xmax, 350);
  EXPECT_FALSE(v.controls().chkAutoScale->isChecked());
  v.controls().cmdAutoscale->click();
  EXPECT_TRUE(v.controls().chkAutoScale->isChecked());
  EXPECT_FLOAT_EQ(v.model().state().xmax, 120);
}

TEST(PlotViewWidget, OptionsChangeThePlot) {
  PlotView v;
  v.controls().optCurve[3]->click();
  EXPECT_EQ(v.model().state().icurve, 4);
  v.controls().cmdBW->click();
  EXPECT_EQ(v.model().state().heatcol, kBlack);
  v.controls().cmdDefault->click();
  EXPECT_EQ(v.model().state().heatcol, kRed);
  v.controls().vslSymbolSize->setValue(12);
  EXPECT_EQ(v.model().state().symsize, 12);
  EXPECT_EQ(v.controls().lblSymbolSize->text(), "12");
  v.controls().cmdDefault->click();
  EXPECT_EQ(v.controls().vslSymbolSize->value(), 3);
  EXPECT_EQ(v.model().state().symsize, 3);
  auto click = Mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  QCoreApplication::sendEvent(v.controls().lblCoolingColor[4], &click);
  EXPECT_EQ(v.model().state().coolcol, 65280u);
  EXPECT_EQ(v.model().state().coollcol, 65280u);
  QCoreApplication::sendEvent(v.controls().picSymbolHeatType[6], &click);
  EXPECT_EQ(v.model().state().heatsym, 7);

  EXPECT_FALSE(v.panelShown());
  v.controls().cmdOverview->click();
  EXPECT_TRUE(v.panelShown());
  EXPECT_TRUE(v.controls().cmdRescale->isDefault());
  v.controls().cmdOverview->click();
  EXPECT_FALSE(v.panelShown());
  EXPECT_FALSE(v.controls().cmdRescale->isDefault());
}

TEST(PlotViewWidget, ArrowPicturesLoad) {
  const QString pics = QStringLiteral(QUIREL_SOURCE_DIR "/resources/pics/");
  for (const char* name : {"ARW01UPSmall.ico", "ARW01dnSmall.ico"}) {
    QImage img(pics + name);
    EXPECT_FALSE(img.isNull()) << name;
  }
  PlotView v;
  v.setPicsFolder(pics);
  EXPECT_FALSE(v.controls().cmdOverview->icon().isNull());
}

// ---- point table

TEST(PointTableWidget, HeaderAndRowTexts) {
  const QStringList h = PointTable::Header_Texts();
  ASSERT_EQ(h.size(), 10);
  EXPECT_EQ(h[1], QString::fromUtf8("T [\u00B0C]     "));
  EXPECT_EQ(h[3], "TSus Im   ");
  EXPECT_EQ(h[9], "Water [l/min] ");
  // The units ride over the headings: TSus in millionths, as the plot's axis.
  PointTable g;
  for (int c = 0; c < 10; ++c) EXPECT_FALSE(g.model()->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty());
  EXPECT_EQ(g.model()->headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString(),
            QString::fromUtf8("In-phase susceptibility [E-6]: the value shown \u00D7 10\u207B\u2076"));

  const QLocale keep;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QStringList t = PointTable::Row_Texts(17, {583.25f, 812.345f, -3.5f, 1234.6f, 12.34f, 1.25f, 0.5f, 47, 1.234f});
  QLocale::setDefault(keep);
  const QStringList want = {"17", "583.3", " 812.3E+00", "-3.500E+00", "1235.0", "12.3", "1,3", "0,5", "47", "1.23"};
  EXPECT_EQ(t, want);
}

// A run's rows are read from its point store: the record's temperature,
// susceptibility and cycle time, the readings kept with it. The texts are
// those of the same readings given as a row; a second run's rows after a
// clear are its own; rows shown from an earlier store keep their texts when
// a later store takes over or the run lets its store go.
TEST(PointTableWidget, RowsReadFromTheRunsStore) {
  auto store = [](float base) {
    auto s = std::make_shared<PointStore>(1);
    for (std::size_t i = 1; i <= 3; ++i) {
      s->resize(i + 1);
      PointRecord& r = (*s)[i];
      const float d = base + static_cast<float>(i);
      r[1] = 580.25f + d;
      r[2] = 812.345f;
      r[3] = 812.345f;
      r[22] = 1230.6f + d;
      r[25] = 99.0f;
      s->SetReadings(i, {-3.5f, 12.34f, 1.25f, 0.5f, 47.0f + d, 1.234f});
    }
    return s;
  };
  const QLocale keep;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  struct Want {
    int row;
    QStringList texts;
  };
  auto expectRows = [](const PointTable& g, const std::vector<Want>& want, const char* when) {
    for (const Want& w : want) {
      QStringList got;
      for (int c = 0; c < PointTable::kColumns; ++c) got << g.cellText(w.row - 1, c);
      EXPECT_EQ(got, w.texts) << when << ", row " << w.row;
    }
  };
  const std::vector<Want> first = {
      {1, {"1", "581.3", " 812.3E+00", "-3.500E+00", "1232.0", "12.3", "1,3", "0,5", "48", "1.23"}},
      {2, {"2", "582.3", " 812.3E+00", "-3.500E+00", "1233.0", "12.3", "1,3", "0,5", "49", "1.23"}},
      {3, {"3", "583.3", " 812.3E+00", "-3.500E+00", "1234.0", "12.3", "1,3", "0,5", "50", "1.23"}}};
  PointTable g;
  auto run1 = store(0);
  for (int r = 1; r <= 3; ++r) g.showPoint(r, run1);
  expectRows(g, first, "first run");
  // The table keeps the store while it shows its rows: the run may go.
  std::weak_ptr<PointStore> gone = run1;
  run1.reset();
  EXPECT_FALSE(gone.expired());
  expectRows(g, first, "the first run dropped");
  // A second run after NEW SPECIMEN: the table is cleared, its rows are the
  // second run's.
  g.clear();
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(g.cellText(0, 0), "");
  auto run2 = store(100);
  g.showPoint(1, run2);
  g.showPoint(2, run2);
  expectRows(g, {{1, {"1", "681.3", " 812.3E+00", "-3.500E+00", "1332.0", "12.3", "1,3", "0,5", "148", "1.23"}},
                 {2, {"2", "682.3", " 812.3E+00", "-3.500E+00", "1333.0", "12.3", "1,3", "0,5", "149", "1.23"}}},
             "second run");
  EXPECT_EQ(g.cellText(2, 0), "");
  // Not cleared, a third store takes over row 1: row 2 keeps the second
  // run's texts, which the table now holds itself.
  auto run3 = store(200);
  g.showPoint(1, run3);
  std::weak_ptr<PointStore> second = run2;
  run2.reset();
  EXPECT_TRUE(second.expired());
  expectRows(g, {{1, {"1", "781.3", " 812.3E+00", "-3.500E+00", "1432.0", "12.3", "1,3", "0,5", "248", "1.23"}},
                 {2, {"2", "682.3", " 812.3E+00", "-3.500E+00", "1333.0", "12.3", "1,3", "0,5", "149", "1.23"}}},
             "third store");
  // A row given as readings replaces the store's row.
  g.setRow(1, {583.25f, 812.345f, -3.5f, 1234.6f, 12.34f, 1.25f, 0.5f, 47, 1.234f});
  expectRows(g, {{1, {"1", "583.3", " 812.3E+00", "-3.500E+00", "1235.0", "12.3", "1,3", "0,5", "47", "1.23"}}},
             "a row given as readings");
  QLocale::setDefault(keep);
}

TEST(PointTableWidget, WindowFollowsTheNewestRow) {
  PointTable g;
  g.resize(g.sizeHint());
  EXPECT_EQ(g.rowCount(), 25);
  EXPECT_GE(g.columnWidth(0), 37);  // 550 twips, or what five digits need
  EXPECT_EQ(g.columnWidth(5), 90);
  for (int r = 1; r <= 30; ++r) g.setRow(r, {});
  EXPECT_EQ(g.rowCount(), 30);
  EXPECT_EQ(g.topRow(), 11);
  EXPECT_EQ(g.cellText(29, 0), "30");
  EXPECT_EQ(g.tableModel().index(29, 4).data().toString(), "0.0");
  g.clear();
  EXPECT_EQ(g.rowCount(), 25);
  EXPECT_EQ(g.topRow(), 1);
  EXPECT_EQ(g.cellText(0, 0), "");
  EXPECT_FALSE(g.tableModel().index(0, 0).data().isValid());
}

// In the main window the table is 140 pixels high: a few rows in view. The
// newest point must be one of them all through a long run, and its number,
// five digits late in a nine-hour run, must show whole.
TEST(PointTableWidget, TheNewestRowStaysInViewAndItsNumberShowsWhole) {
  PointTable g;
  g.resize(g.sizeHint().width(), 140);
  g.show();
  QCoreApplication::processEvents();
  const int inView = g.viewport()->height() / PointTable::kRowHeight;
  ASSERT_GE(inView, 3);
  ASSERT_LT(inView, 20);
  PointRow row{25.0f, 350.5f, 0.0f, 1.0f, 15.0f, 1.7f, 25.0f, 100.0f, 1.2f};
  for (int r = 1; r <= 40; ++r) {
    g.setRow(r, row);
    QCoreApplication::processEvents();
    ASSERT_LE(g.topRow(), r) << "point " << r;
    ASSERT_LT(r, g.topRow() + inView) << "point " << r << ", top row " << g.topRow();
  }
  // The cell's text as the style draws it in the column's width less the
  // grid line and the text margins: not cut.
  const int margin = 1 + 2 * (g.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &g) + 1);
  for (const QString& number : {QStringLiteral("9999"), QStringLiteral("32400")})
    EXPECT_EQ(g.fontMetrics().elidedText(number, Qt::ElideRight, g.columnWidth(0) - margin), number)
        << "column " << g.columnWidth(0) << ", margin " << margin << ", text " << g.fontMetrics().horizontalAdvance(number)
        << ", font " << g.font().toString().toStdString();
}

TEST(PointTableWidget, ANewRowRepaintsOnlyTheRowsThatChanged) {
  PointTable g;
  g.resize(g.sizeHint());
  g.show();
  PointRow row{25.0f, 350.5f, 0.0f, 1.0f, 15.0f, 1.7f, 25.0f, 100.0f, 1.2f};
  for (int r = 1; r <= 200; ++r) g.setRow(r, row);
  QCoreApplication::processEvents();
  PaintSpy spy;
  g.viewport()->installEventFilter(&spy);
  g.setRow(201, row);
  QCoreApplication::processEvents();
  g.viewport()->removeEventFilter(&spy);
  EXPECT_EQ(g.topRow(), 182);
  EXPECT_EQ(g.cellText(200, 0), "201");
  // The rows above moved up with the scroll; only the new row is painted
  // (at most two rows' height, not the 20 rows shown).
  const QRect area = spy.painted.boundingRect();
  EXPECT_FALSE(area.isEmpty());
  EXPECT_LE(area.height(), 2 * 18) << area.y() << " " << area.height();
}

// Qt's own table view over the same rows, set up as the point table was
// when it was one: the picture it paints is the reference.
struct ReferenceTable {
  PointTableModel rows;
  QTableView view;
  ReferenceTable() {
    view.setModel(&rows);
    view.verticalHeader()->hide();
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setSelectionMode(QAbstractItemView::NoSelection);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view.setWordWrap(false);
    view.verticalHeader()->setDefaultSectionSize(18);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.setColumnWidth(0, 37);
    for (int c = 1; c < 10; ++c) view.setColumnWidth(c, 90);
  }
};

PointRow VariedRow(int r) {
  const auto f = static_cast<float>(r);
  return {20.0f + 0.37f * f, 350.5f - 1.3f * f, 0.01f * f - 0.4f, 3.0f * f, 12.5f, 1.25f + 0.01f * f, 47, 0.5f, 1.23f};
}

int CountDifferentPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  int n = 0;
  for (int j = 0; j < x.height(); ++j)
    for (int i = 0; i < x.width(); ++i) n += x.pixel(i, j) != y.pixel(i, j) ? 1 : 0;
  return n;
}

// The rows are drawn by the table itself: fresh and after scrolling row by
// row (the shown rows moved, only new ones painted) the picture is pixel
// for pixel the one Qt's table view paints of the same rows.
// The table lays each text out once itself where the style would; texts
// too wide or too high for their cell (a large font) are the style's, elided.
// Solid grid lines are filled rectangles, other lines stroked. A cell whose
// words are those of the cell above is a copy of that cell's picture.
TEST(PointTableWidget, LooksAsQtsTableViewOfTheSameRows) {
  struct Case {
    int points;
    int pointSize;  // 0: the default font
    Qt::PenStyle grid = Qt::SolidLine;
  };
  for (const auto [points, pointSize, grid] : {Case{5, 0}, Case{20, 0}, Case{21, 0}, Case{230, 0}, Case{230, 13},
                                               Case{30, 16}, Case{40, 0, Qt::DashLine}}) {
    PointTable g;
    ReferenceTable ref;
    g.setGridStyle(grid);
    ref.view.setGridStyle(grid);
    if (pointSize != 0) {
      QFont big = g.font();
      big.setPointSize(pointSize);
      g.setFont(big);
      ref.view.setFont(big);
    }
    g.resize(g.sizeHint());
    g.show();
    ref.view.setColumnWidth(0, g.columnWidth(0));  // 550 twips or what five digits need
    ref.view.resize(g.size());
    ref.view.show();
    for (int r = 1; r <= points; ++r) {
      g.setRow(r, VariedRow(r));
      ref.rows.setRow(r, VariedRow(r));
      QCoreApplication::processEvents();
    }
    ref.view.verticalScrollBar()->setValue(g.topRow() - 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(ref.view.verticalScrollBar()->value(), g.topRow() - 1) << points << " points, font " << pointSize;
    // What the window holds after the row-by-row scrolling, then a fresh paint.
    const QImage shown = g.screen()->grabWindow(g.winId()).toImage();
    const QImage want = ref.view.grab().toImage();
    EXPECT_EQ(CountDifferentPixels(shown, want), 0) << points << " points, font " << pointSize << " points, as scrolled";
    EXPECT_EQ(CountDifferentPixels(g.grab().toImage(), want), 0) << points << " points, font " << pointSize << " points, painted afresh";
    // Nothing a row is kept in Qt's view.
    EXPECT_EQ(g.verticalHeader()->count(), 0);
    // The texts that fit were the table's own in the default font.
    if (pointSize == 0) {
      EXPECT_TRUE(g.drawsCellTextItself());
      // The readings that stay the same (at least four columns of these rows)
      // were copies of the cell above.
      EXPECT_GE(g.cellPicturesKept(), 4) << points;
    }
  }
}

}  // namespace
}  // namespace quirel
