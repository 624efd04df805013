// SPDX-License-Identifier: GPL-3.0-or-later
// The plot widget at sizes other than its default one, and the pointer
// read-out when the pointer leaves the plot.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <cmath>
#include <utility>

#include "display/diagram.h"
#include "display/plot_view.h"
#include "tests/display/magnetite_curve.h"

namespace quirel {
namespace {

QRgb Px(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
constexpr QRgb kBlackQ = 0x000000, kWhiteQ = 0xFFFFFF;

QMouseEvent Move(QPoint pos) {
  return QMouseEvent(QEvent::MouseMove, QPointF(pos), QPointF(pos), QPointF(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
}

// A furnace run of n points with fixed limits typed in: no point changes
// the scale.
void FixedRun(PlotView& v, PointStore& s, int n) {
  v.setShowMessages(false);
  v.inputs() = {&s, 0, &Furnace_Unit(), 1, 700, "MAG01", 0, ""};
  v.autoLimits();
  v.showCurve();
  v.controls().txtXmin->setText("0");
  v.controls().txtXmax->setText("800");
  v.controls().txtYmin->setText("0");
  v.controls().txtYmax->setText("1200");
  v.controls().cmdRescale->click();
  for (int ipt = 1; ipt <= n; ++ipt) v.addPoint(ipt);
}

TEST(PlotReadout, GoneWhenThePointerLeavesBackOnTheNextMove) {
  PlotView v;
  v.show();
  QLabel* x = v.controls().lblOverviewX;
  QLabel* y = v.controls().lblOverviewY;
  auto inside = Move({400, 265});  // the middle of the frame
  QCoreApplication::sendEvent(&v, &inside);
  ASSERT_FALSE(x->text().isEmpty());
  ASSERT_TRUE(x->isVisible());

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&v, &leave);
  EXPECT_FALSE(x->isVisible());
  EXPECT_FALSE(y->isVisible());
  EXPECT_TRUE(x->text().isEmpty());
  EXPECT_TRUE(y->text().isEmpty());

  auto again = Move({300, 200});
  QCoreApplication::sendEvent(&v, &again);
  EXPECT_TRUE(x->isVisible());
  EXPECT_TRUE(y->isVisible());
  EXPECT_TRUE(x->text().startsWith("T = ")) << x->text().toStdString();
  EXPECT_TRUE(y->text().startsWith("TSus = ")) << y->text().toStdString();
}

// Widget size and where its frame lies (left, top, right, bottom pixels).
struct SizeCase {
  int w, h;
  int left, top, right, bottom;
};

class PlotSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PlotSizeTest, PictureOfTheWidgetsSizeWithTheFrameInside) {
  const SizeCase c = GetParam();
  PlotView v;
  v.resize(c.w, c.h);
  v.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(v.size(), QSize(c.w, c.h));
  const QImage& img = v.image();
  ASSERT_EQ(img.size(), QSize(c.w, c.h));
  const int mx = (c.left + c.right) / 2 + 3, my = (c.top + c.bottom) / 2 + 3;
  for (auto [x, y] : {std::pair{c.left, my}, {c.right, my}, {mx, c.top}, {mx, c.bottom}, {c.left, c.top},
                      {c.right, c.bottom}})
    EXPECT_EQ(Px(img, x, y), kBlackQ) << x << "," << y;
  // Nothing drawn just outside the frame's right and top edges, inside it,
  // or below the axis texts.
  EXPECT_EQ(Px(img, c.right + 1, my), kWhiteQ);
  EXPECT_EQ(Px(img, mx, c.top - 1), kWhiteQ);
  EXPECT_EQ(Px(img, mx, my), kWhiteQ);
  EXPECT_EQ(Px(img, mx, c.bottom + 80), kWhiteQ);
  // The axis texts are inside the picture: the X title lies below the frame.
  bool titleBelow = false;
  for (int y = c.bottom + 30; y < std::min(c.h, c.bottom + 70) && !titleBelow; ++y)
    for (int x = c.left; x <= c.right && !titleBelow; ++x) titleBelow = Px(img, x, y) == kBlackQ;
  EXPECT_TRUE(titleBelow);
  // The Y title lies left of the labels, inside the picture.
  bool titleLeft = false;
  for (int x = c.left - 100; x <= c.left - 75 && !titleLeft; ++x)
    for (int y = c.top; y <= c.bottom && !titleLeft; ++y) titleLeft = Px(img, x, y) == kBlackQ;
  EXPECT_TRUE(titleLeft);

  // The read-out maps the new frame's corners to the axis limits.
  const PlotState& st = v.model().state();
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(v.model().Pixel_To_Data(c.left, c.bottom, x0, y0));
  ASSERT_TRUE(v.model().Pixel_To_Data(c.right, c.top, x1, y1));
  EXPECT_NEAR(x0, st.xmin, 1e-3);
  EXPECT_NEAR(y0, st.ymin, 1e-3);
  EXPECT_NEAR(x1, st.xmax, 1e-3);
  EXPECT_NEAR(y1, st.ymax, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlotSizeTest,
                         ::testing::Values(SizeCase{1024, 741, 110, 80, 700, 450},   // default
                                           SizeCase{813, 560, 110, 80, 700, 450},    // in the main window
                                           SizeCase{760, 560, 110, 80, 700, 450},    // smallest
                                           SizeCase{1324, 941, 110, 80, 1000, 831},  // larger
                                           SizeCase{1600, 700, 110, 80, 1276, 450},
                                           SizeCase{900, 1000, 110, 80, 700, 890}, SizeCase{1024, 800, 110, 80, 700, 568}));

// At the default size the widget shows the same picture as a renderer of the
// default size with the fixed frame.
TEST(PlotSize, DefaultSizeSamePictureAsTheFixedFrame) {
  PointStore s = testing::Magnetite_Run(800);
  PlotView v;
  v.resize(1024, 741);
  v.show();
  QCoreApplication::processEvents();
  FixedRun(v, s, 800);
  PlotModel m = v.model();
  m.SetFrame(FrameRect{110, 450, 590, 370});
  CurveRenderer r(1024, 741);
  r.Show(m);
  EXPECT_TRUE(v.image() == r.image());
}

// Below the smallest widget the frame shrinks with the picture and stays
// inside it.
TEST(PlotSize, SmallPictureKeepsTheFrameInside) {
  const FrameRect f = Frame_For(600, 400);
  EXPECT_DOUBLE_EQ(f.left, 110);
  EXPECT_DOUBLE_EQ(f.bottom - f.height, 80);
  EXPECT_DOUBLE_EQ(f.width, 430);
  EXPECT_DOUBLE_EQ(f.height, 210);
  const FrameRect tiny = Frame_For(100, 100);
  EXPECT_GT(tiny.width, 0);
  EXPECT_GT(tiny.height, 0);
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

class ResizedAddTest : public ::testing::TestWithParam<QSize> {};

// A new point repaints only its rectangle at any size, and gives the pixels a
// whole redraw gives.
TEST_P(ResizedAddTest, OnlyTheNewPointsRectangleSamePixelsAsAWholeRedraw) {
  const QSize size = GetParam();
  PointStore s = testing::Magnetite_Run(3000);
  PlotView v;
  v.resize(size);
  v.show();
  QCoreApplication::processEvents();
  FixedRun(v, s, 2000);
  ASSERT_FALSE(v.model().state().autosc);
  QCoreApplication::processEvents();
  const int fullBefore = v.renderer().full_redraws();
  PaintSpy spy;
  v.installEventFilter(&spy);
  v.addPoint(2001);
  QCoreApplication::processEvents();
  v.removeEventFilter(&spy);
  EXPECT_EQ(v.renderer().full_redraws(), fullBefore);
  const QRect area = spy.painted.boundingRect();
  ASSERT_FALSE(area.isEmpty());
  EXPECT_LE(area.width() * area.height(), 20 * 20);
  // The new point, mapped over this size's frame, is inside the rectangle.
  const FrameRect f = Frame_For(size.width(), size.height());
  const PointRecord& r = std::as_const(s)[2001];
  const PlotState& st = v.model().state();
  const QPoint at(static_cast<int>(std::lround(f.left + f.width * (r[1] - st.xmin) / (st.xmax - st.xmin))),
                  static_cast<int>(std::lround(f.bottom - f.height * (r[2] - st.ymin) / (st.ymax - st.ymin))));
  EXPECT_TRUE(area.contains(at)) << at.x() << "," << at.y();

  PlotModel m = v.model();
  CurveRenderer whole(size.width(), size.height());
  whole.Show(m);
  EXPECT_TRUE(v.image() == whole.image());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizedAddTest, ::testing::Values(QSize(1024, 741), QSize(1400, 900), QSize(800, 600)));

// Resizing back to the default size gives the default picture again.
TEST(PlotSize, BackToTheDefaultSizeRestoresThePicture) {
  PointStore s = testing::Magnetite_Run(800);
  PlotView v;
  v.show();
  QCoreApplication::processEvents();
  FixedRun(v, s, 800);
  const QImage before = v.image();
  v.resize(1500, 1000);
  QCoreApplication::processEvents();
  EXPECT_EQ(v.image().size(), QSize(1500, 1000));
  v.resize(1024, 741);
  QCoreApplication::processEvents();
  EXPECT_TRUE(v.image() == before);
}

}  // namespace
}  // namespace quirel
