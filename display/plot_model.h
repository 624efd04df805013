// SPDX-License-Identifier: GPL-3.0-or-later
// The plot state of the main window's curve and the logic that acts on it:
// plot types, automatic and typed limits, zoom, styles, the split of the
// curve into heating and cooling branches, and the pointer read-out. No
// drawing and no widgets here; PlotView and CurveRenderer read this model.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/branch_tracker.h"
#include "display/plot_scale.h"
#include "link/point_record.h"
#include "link/temperature_unit.h"

namespace quirel {

// A name as UTF-8: kept when its bytes already are UTF-8, else read as the
// 8-bit Latin-1 that data-file headers and specimen names hold ("K\xFChl").
std::string Name_Utf8(std::string_view bytes);

// Windows RGB colour value: red in the low byte.
using Rgb = std::uint32_t;

constexpr Rgb kRed = 255;
constexpr Rgb kBlue = 16711680;
constexpr Rgb kBlack = 0;
constexpr Rgb kSilver = 12632256;
constexpr Rgb kMagenta = 16711935;
constexpr Rgb kWhite = 16777215;

// Swatch colours offered for both branches (index 0..8).
constexpr std::array<Rgb, 9> kPalette = {16711935, 255, 33023, 65535, 65280, 16776960, 16711680, 12632256, 0};

// What the plot reads from the run's shared state. The main window owns it
// and keeps it current (see PlotView).
struct PlotInputs {
  const PointStore* curdat = nullptr;  // points 1..npts
  int npts = 0;
  const TemperatureUnit* unit = &Furnace_Unit();
  int ifreq = 1;                       // 1..3
  int itmax = 0;                       // furnace maximum temperature, 0 if unset
  std::string curtitle;                // plot title
  float emptymode = 0;                 // specpar(51): 1 or 2 for empty-holder runs
  std::string emptyname;               // specnam(1): empty-holder file name
};

// Geometry of the plot frame in picCurve pixels at the default picture
// size (1024 x 741).
struct FrameGeometry {
  static constexpr double kLeft = 110, kBottom = 450, kWidth = 590, kHeight = 370;
  static constexpr int kPictureWidth = 1024, kPictureHeight = 741;
};

// The plot frame in picture pixels: left and bottom edge (y grows
// downwards), width and height.
struct FrameRect {
  double left = FrameGeometry::kLeft, bottom = FrameGeometry::kBottom;
  double width = FrameGeometry::kWidth, height = FrameGeometry::kHeight;
  bool operator==(const FrameRect&) const = default;
};

// The frame for a picture of width x height pixels. Left and top margins
// stay (room for the Y labels and title, the plot title and the read-out).
// Between the default picture size and the smallest size at which the
// default frame still fits with its labels (760 x 560) the frame keeps its
// default geometry; below that it shrinks with the picture. Beyond the
// default size the extra width goes to the frame (the room right of it
// stays for the properties panel) and the extra height too, after the
// spare room under the frame has gone down to what its texts need.
FrameRect Frame_For(int width, int height);

// The quantities plot type icurve plots for one point (see PlotState::icurve);
// y is NaN where the point has none (1/k of k = 0).
void Plotted_Values(const PointRecord& r, int icurve, float& x, float& y);

// The values of one series: n (x, y) pairs from two arrays, or read from a
// run's points as a plot type plots them, so that the plot of a long run
// keeps no copy of its points.
struct SeriesValues {
  const float* xs = nullptr;
  const float* ys = nullptr;
  const PointStore* points = nullptr;  // when set: value i is point first + i
  int first = 1;
  int icurve = 1;
  void At(int i, float& x, float& y) const {
    if (points) {
      Plotted_Values((*points)[static_cast<std::size_t>(first + i)], icurve, x, y);
      return;
    }
    x = xs[i];
    y = ys[i];
  }
};

struct PlotState {
  // 1 k-T, 2 (1/k)-T, 3 k-t, 4 T-t; the earlier-curves window adds
  // 5 dk/dT-T and 6 k/k0-T, whose values its owner puts in the points' k
  // (field 2): the live plot offers 1 to 4.
  int icurve = 1;
  bool autosc = true;
  float xmin = 0, xmax = 1, xfirst = 0, xstep = 1, xsub = 0;
  float ymin = 0, ymax = 1, yfirst = 0, ystep = 1, ysub = 0;
  bool heatenb = true, coolenb = true, linenb = true, symenb = true;
  int heatsym = 1, coolsym = 1;
  Rgb heatcol = kRed, coolcol = kBlue, heatlcol = kRed, coollcol = kBlue;
  int symsize = 3;
  int penstyle = 0;
  int linewidth = 1;
  int fontsize = 18;
  float zx0 = 0, zy0 = 0, zx1 = 0, zy1 = 0;

  bool operator==(const PlotState&) const = default;
};

struct AxisTitles {
  std::string xtitle, xunit, ytitle, yunit;
  bool yscaled = true;  // Y labels scaled by a power of ten
};

// Titles and units of a plot type (UTF-8; the unit of temperature is "°C").
AxisTitles Titles_For(int icurve);

struct Readout {
  std::string x, y;  // empty when the pointer is outside the axes
};

struct LimitTexts {
  std::string xmin, xmax, ymin, ymax;
};

class PlotModel {
 public:
  PlotModel();

  PlotInputs& inputs() { return in_; }
  const PlotInputs& inputs() const { return in_; }
  PlotState& state() { return st_; }
  const PlotState& state() const { return st_; }

  // Rebuilds the plotted arrays and branches from curdat/npts.
  void Sync();
  // Takes point ipt of curdat as the newest point (npts becomes ipt). When it
  // does not simply follow the points already taken, everything is rebuilt.
  // Returns the branch change the point caused.
  BranchTracker::Change TakePoint(int ipt);

  // Default limits for the plot type, widened to the data; see the .cpp.
  void AutoLimits();
  // Selects plot type 1..6 and rescales (whatever autosc says).
  void SetCurve(int icurve);
  // Limits typed by the operator. On success autosc turns off and the
  // limits are rounded with Nice_Scale; otherwise the state is unchanged and
  // *title / *message say what to correct.
  bool ApplyTypedLimits(const LimitTexts& texts, std::string* title, std::string* message);
  // Zoom rectangle in data units (any corner order). No horizontal extent
  // means back to automatic scaling; no vertical extent keeps the Y axis.
  void Zoom(float x0, float y0, float x1, float y1);
  void Plot_Defaults();
  void Grayscale();

  LimitTexts Limit_Texts() const;
  AxisTitles Titles() const { return Titles_For(st_.icurve); }
  std::string Note() const;
  bool Limits_Valid() const;

  // The frame the plot is drawn in; the default one unless the picture
  // was given another size.
  const FrameRect& frame() const { return frame_; }
  void SetFrame(const FrameRect& f) { frame_ = f; }

  // Pixel (picCurve) to data units over the plot frame.
  bool Pixel_To_Data(double px, double py, double& x, double& y) const;
  Readout Read_Out(double px, double py) const;

  // Plotted quantities of points 1..npts() at index 0..npts()-1, read from
  // the points when asked (a long run's plot keeps no copy of them); NaN
  // marks a point that has no value in this plot type (1/k of k = 0).
  void Point(int i, float& x, float& y) const { Values(0).At(i, x, y); }
  // Those values from index `from` on, as a series.
  SeriesValues Values(int from) const { return {nullptr, nullptr, in_.curdat, from + 1, st_.icurve}; }
  const std::vector<Branch>& branches() const { return tracker_.branches(); }
  // Points taken (by Sync or TakePoint) and still stored.
  int npts() const { return std::min(taken_, Available()); }

 private:
  int Available() const;

  PlotInputs in_;
  PlotState st_;
  FrameRect frame_;
  int taken_ = 0;
  Extent xext_, yext_;  // finite extents of the points' plotted values
  BranchTracker tracker_;
};

}  // namespace quirel
