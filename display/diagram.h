// SPDX-License-Identifier: GPL-3.0-or-later
// Curve drawing: Diagram_Plot draws a frame with axes, or one data series,
// onto a painter; CurveRenderer keeps the plot, rebuilt whole (kTCurve_Show)
// when the scale or a style changed, and otherwise extended by the newest
// point only. Both give the same pixels.
#pragma once

#include <QImage>
#include <QLine>
#include <QPicture>
#include <QPointF>
#include <QRect>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "display/plot_model.h"

class QPainter;

namespace quirel {

struct DiagramArgs {
  double left = FrameGeometry::kLeft, bottom = FrameGeometry::kBottom;
  int width = static_cast<int>(FrameGeometry::kWidth), height = static_cast<int>(FrameGeometry::kHeight);
  // The frame size over which the texts' distances from the frame and the
  // tick lengths are measured: the default frame's, so that a frame of
  // another size keeps its texts and ticks as they are.
  int textwidth = static_cast<int>(FrameGeometry::kWidth), textheight = static_cast<int>(FrameGeometry::kHeight);
  SeriesValues values;  // the series, n values
  int n = 0;
  float xmin = 0, xmax = 1, xfirst = 0, xstep = 1, xsub = 0;
  std::string xtitle, xunit;
  float ymin = 0, ymax = 1, yfirst = 0, ystep = 1, ysub = 0;
  std::string ytitle, yunit;
  bool yscaled = true;
  // Power of ten carried by the plotted Y values and added to the label
  // exponent in the Y title: -6 for TSus (k x 1e6), +6 for its reciprocal.
  int yunitexp = -6;
  bool frame = false;
  std::string title, note;
  Rgb framecol = kBlack;
  int framewidth = 1;
  bool symbols = false;
  int symtype = 1, symsize = 3;
  Rgb symoutline = kRed, symfill = kRed;
  bool lines = false;
  int linewidth = 1, penstyle = 0;
  Rgb linecol = kRed;
  int fontsize = 18;
  Rgb textcol = kBlack;
};

// Draws nothing when xmax <= xmin or ymax <= ymin (or a limit is not finite).
void Diagram_Plot(QPainter& p, const DiagramArgs& a);

// The pieces of the series' polyline inside the axis rectangle, in pixels.
void Series_Segments(const DiagramArgs& a, std::vector<QLine>& out);
// Pixel centres of the series' points inside the axis rectangle; with
// index, the series index of each centre.
void Series_Centres(const DiagramArgs& a, std::vector<QPointF>& out, std::vector<int>* index = nullptr);

// The segments and symbol centres of one series reduced to what reaches
// distinct pixels, drawing the same picture (dense curves put many points
// on one pixel): chained vertical segments in one pixel column become one,
// repeated segments go (one pen, only the union of pixels matters), and of
// symbols on the same half pixel only the last is kept (it covers the
// others). For solid lines only.
void Segments_AtPixelLimit(std::vector<QLine>& segs);
void Centres_AtPixelLimit(std::vector<QPointF>& centres);

// Axis label texts as the frame draws them.
std::string X_Label(float t, float xstep);
// Y tick label: one decimal, more when the step (in label units) is finer.
std::string Y_Label(float t, float ystep);
std::string Y_Title(const DiagramArgs& a);
int Y_Exponent(float ymin, float ymax);

// Frame call and branch calls of the plot for the model's state.
DiagramArgs Frame_Args(const PlotModel& m);
DiagramArgs Branch_Args(const PlotModel& m, const Branch& b);

class CurveRenderer {
 public:
  explicit CurveRenderer(int width = 1024, int height = 741);

  void Resize(int width, int height);
  // Redraws the whole plot (kTCurve_Show).
  void Show(const PlotModel& m);
  // After the model took one new point with the given branch change: draws
  // only that point when the scale and styles are unchanged, else the whole
  // plot. Returns true when only the point was drawn.
  bool Add(const PlotModel& m, BranchTracker::Change change);

  // The whole picture (made on each call: for tests and exports).
  QImage image() const;
  // Paints the picture's pixels inside `area` (picture pixels) at the
  // same place on p, as image() has them.
  void Paint(QPainter& p, const QRect& area) const;
  // Pixels the last Show or Add changed (all of them after Show).
  QRect changed() const { return changed_; }
  // The part of the picture the curves can reach, kept as an image: the
  // frame's axes widened by a symbol and a line. The rest of the picture
  // is the frame alone, painted from its kept pixels.
  QRect curveArea() const { return inner_; }
  // Size of the recorded vector picture of frame, ticks and texts.
  int Picture_Bytes() const { return static_cast<int>(frame_.size()); }
  // Bytes kept for the drawn frame's pixels (see FramePixels).
  std::size_t Frame_Pixel_Bytes() const {
    return framePixels_.runs.capacity() * sizeof(FramePixels::Run) + framePixels_.pixels.capacity() * sizeof(QRgb);
  }
  int full_redraws() const { return full_; }
  // Bytes kept for the centre index (its cells and their entries).
  std::size_t Index_Bytes() const {
    std::size_t n = cells_.capacity() * sizeof(Cell);
    for (const Cell& c : cells_) n += c.capacity() * sizeof(Cell::value_type);
    return n;
  }

 private:
  struct Key {
    PlotState s;
    std::string title, note;
    int w = 0, h = 0;
    FrameRect frame;
    bool operator==(const Key&) const = default;
  };
  Key KeyOf(const PlotModel& m) const;
  void DrawBranch(QPainter& p, const PlotModel& m, const Branch& b);
  // Brings the centre index up to points 0..n-1 of the model.
  void IndexCentres(const PlotModel& m, int n);
  // The picture's pixels of `area` into `out` (area's size).
  void Compose(QImage& out, const QRect& area) const;

  QSize size_;
  QRect inner_;  // curveArea(), in picture pixels
  QImage img_;   // the picture's pixels inside inner_
  bool framed_ = false;  // the frame is drawn (the limits are valid)
  QPicture frame_;
  // frame_ drawn on white at the picture's size, kept as its pixels that
  // are not white, row by row (in order of y): a redraw fills the image
  // white and puts them back, the same pixels as a copy of the whole drawn
  // frame, without a second image of the plot's size kept for it. Outside
  // the curves' area they are the picture.
  struct FramePixels {
    struct Run {
      int y = 0, x = 0, n = 0;
      std::size_t at = 0;  // first pixel in pixels
    };
    QSize size;
    std::vector<Run> runs;
    std::vector<QRgb> pixels;
    void Take(const QImage& drawn);
    // White, and the frame's pixels of the picture's `area` (img's size).
    void PaintInto(QImage& img, QPoint area) const;
  };
  FramePixels framePixels_;
  Key key_;
  bool frameValid_ = false;
  bool valid_ = false;
  int drawn_ = 0;
  int full_ = 0;
  QRect changed_;
  // The newest plotted point at each half pixel of symbol centres, in
  // cells of kCell pixels square (made when a point lands in them), for
  // the symbols a new segment touches; valid for the limits of the last
  // full redraw.
  // A cell keeps only the half pixels a point landed on, each with its
  // newest point: a curve crosses a cell on a few dozen of its 1024.
  static constexpr int kCell = 16;
  using Cell = std::vector<std::pair<std::uint16_t, int>>;
  std::vector<Cell> cells_;
  int cellCols_ = 0, cellRows_ = 0, indexed_ = 0;
  bool cellsValid_ = false;
};

}  // namespace quirel
