// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/plot_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <QString>
#include <QStringDecoder>

#include "display/plot_scale.h"
#include "link/text_format.h"

namespace quirel {

namespace {

const char kDegC[] = "\xC2\xB0" "C";

// Typed limits beyond this are treated as typing errors: the scale
// arithmetic must stay finite in single precision.
constexpr double kLimitMax = 1e30;

bool HasLeadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) return true;
  return i + 1 < text.size() && text[i] == '.' && std::isdigit(static_cast<unsigned char>(text[i + 1]));
}

}  // namespace

AxisTitles Titles_For(int icurve) {
  switch (icurve) {
    case 2:
      return {"T", kDegC, "1/TSus", "", true};
    case 3:
      return {"t", "s", "TSus", "", true};
    case 4:
      return {"t", "s", "T", kDegC, false};
    case 5:
      return {"T", kDegC, "dk/dT", std::string("/") + kDegC, true};
    case 6:
      return {"T", kDegC, "k/k\u2080", "", false};
    default:
      return {"T", kDegC, "TSus", "", true};
  }
}

// ------------------------------------------------------------------ model

PlotModel::PlotModel() { AutoLimits(); }

int PlotModel::Available() const {
  if (in_.curdat == nullptr || in_.curdat->empty()) return 0;
  return std::clamp(in_.npts, 0, static_cast<int>(in_.curdat->size()) - 1);
}

void Plotted_Values(const PointRecord& r, int icurve, float& x, float& y) {
  const float nan = std::nanf("");
  switch (icurve) {
    case 2:
      x = r[1];
      // k = 0 has no reciprocal: the point is left out of this plot.
      y = (r[2] != 0 && std::isfinite(r[2])) ? 1.0f / r[2] : nan;
      if (!std::isfinite(y)) y = nan;
      break;
    case 3:
      x = r[25];
      y = r[2];
      break;
    case 4:
      x = r[25];
      y = r[1];
      break;
    default:
      x = r[1];
      y = r[2];
      break;
  }
}

void PlotModel::Sync() {
  const int n = Available();
  tracker_.Reset();
  xext_ = {};
  yext_ = {};
  for (int i = 1; i <= n; ++i) {
    const PointRecord& r = (*in_.curdat)[static_cast<std::size_t>(i)];
    float x = 0, y = 0;
    Plotted_Values(r, st_.icurve, x, y);
    xext_.Add(x);
    yext_.Add(y);
    tracker_.Add(r[1]);
  }
  taken_ = n;
}

BranchTracker::Change PlotModel::TakePoint(int ipt) {
  const int before = npts();
  in_.npts = ipt;
  if (ipt != before + 1 || Available() != ipt) {
    Sync();
    return BranchTracker::Change::Rebuilt;
  }
  const PointRecord& r = (*in_.curdat)[static_cast<std::size_t>(ipt)];
  float x = 0, y = 0;
  Plotted_Values(r, st_.icurve, x, y);
  taken_ = ipt;
  xext_.Add(x);
  yext_.Add(y);
  return tracker_.Add(r[1]);
}

void PlotModel::AutoLimits() {
  float tlo = 0, thi = 0, slo = 0;
  // An unknown frequency index falls back to the first range rather than an
  // empty (zero) axis.
  const int f = (in_.ifreq >= 1 && in_.ifreq <= 3) ? in_.ifreq : 1;
  const UnitAxes axes = in_.unit->PlotAxes(f, in_.itmax);
  tlo = axes.tlo;
  thi = axes.thi;
  slo = axes.slo;
  switch (st_.icurve) {
    case 2:
      st_.xmin = tlo, st_.xmax = thi, st_.ymin = 1.0f / slo, st_.ymax = 0;
      break;
    case 3:
      st_.xmin = 0, st_.xmax = 1000, st_.ymin = slo, st_.ymax = 0;
      break;
    case 4:
      st_.xmin = 0, st_.xmax = 1000, st_.ymin = tlo, st_.ymax = thi;
      break;
    case 5:
      // A derivative's range has no default: the data's decides.
      st_.xmin = tlo, st_.xmax = thi, st_.ymin = -1, st_.ymax = 1;
      break;
    case 6:
      st_.xmin = tlo, st_.xmax = thi, st_.ymin = 0, st_.ymax = 1;
      break;
    default:
      st_.xmin = tlo, st_.xmax = thi, st_.ymin = slo, st_.ymax = 0;
      break;
  }
  Nice_Scale(st_.xmin, st_.xmax, st_.xfirst, st_.xstep, st_.xsub);
  Nice_Scale(st_.ymin, st_.ymax, st_.yfirst, st_.ystep, st_.ysub);

  if (npts() == 0) return;
  // The extents kept as points come stand for every point: the same test
  // and the same limits, without looking at each point again.
  if (xext_.Outside(st_.xmin, st_.xmax)) Data_Scale(xext_, st_.xmin, st_.xmax, st_.xstep, st_.xsub, false);
  if (st_.icurve == 5) {
    Data_Scale(yext_, st_.ymin, st_.ymax, st_.ystep, st_.ysub, false, 0.0f);
  } else if (yext_.Outside(st_.ymin, st_.ymax)) {
    const bool atleast10 = st_.icurve == 1 || st_.icurve == 3;
    // Reciprocal susceptibilities and ratios are small numbers by nature:
    // they are fitted whatever their magnitude, or the curve would never show.
    const float minmag = st_.icurve == 2 || st_.icurve == 6 ? 0.0f : 10.0f;
    Data_Scale(yext_, st_.ymin, st_.ymax, st_.ystep, st_.ysub, atleast10, minmag);
  }
  st_.xfirst = st_.xmin;
  st_.yfirst = st_.ymin;
}

void PlotModel::SetCurve(int icurve) {
  st_.icurve = std::clamp(icurve, 1, 6);
  Sync();
  AutoLimits();
}

bool PlotModel::ApplyTypedLimits(const LimitTexts& t, std::string* title, std::string* message) {
  struct Box {
    const std::string* text;
    const char* axis;
    const char* name;
    double value = 0;
  };
  Box boxes[4] = {{&t.xmin, "X-axis", "minimum"},
                  {&t.xmax, "X-axis", "maximum"},
                  {&t.ymin, "Y-axis", "minimum"},
                  {&t.ymax, "Y-axis", "maximum"}};
  auto fail = [&](const std::string& tl, const std::string& msg) {
    if (title) *title = tl;
    if (message) *message = msg;
    return false;
  };
  for (Box& b : boxes) {
    b.value = Val(*b.text);
    if (!HasLeadingNumber(*b.text) || !std::isfinite(b.value) || std::fabs(b.value) > kLimitMax)
      return fail(std::string("Incorrect ") + b.axis,
                  std::string(b.axis) + " " + b.name + " must be in range:\n<-1E+30 ... 1E+30>");
  }
  for (int a = 0; a < 2; ++a) {
    const Box& lo = boxes[2 * a];
    const Box& hi = boxes[2 * a + 1];
    if (!(static_cast<float>(hi.value) > static_cast<float>(lo.value)))
      return fail(std::string("Incorrect ") + lo.axis,
                  std::string(lo.axis) + " maximum must be greater than " + lo.axis + " minimum");
  }
  PlotState s = st_;
  s.xmin = static_cast<float>(boxes[0].value);
  s.xmax = static_cast<float>(boxes[1].value);
  s.ymin = static_cast<float>(boxes[2].value);
  s.ymax = static_cast<float>(boxes[3].value);
  const bool okx = Nice_Scale(s.xmin, s.xmax, s.xfirst, s.xstep, s.xsub) && s.xmax > s.xmin;
  const bool oky = Nice_Scale(s.ymin, s.ymax, s.yfirst, s.ystep, s.ysub) && s.ymax > s.ymin;
  if (!okx || !oky) {
    const char* axis = okx ? "Y-axis" : "X-axis";
    return fail(std::string("Incorrect ") + axis, std::string(axis) + " range is too narrow");
  }
  s.autosc = false;
  st_ = s;
  return true;
}

void PlotModel::Zoom(float x0, float y0, float x1, float y1) {
  Corner_Order(x0, y0, x1, y1);
  st_.zx0 = x0, st_.zy0 = y0, st_.zx1 = x1, st_.zy1 = y1;
  if (x0 == x1 || !std::isfinite(x0) || !std::isfinite(x1)) {
    st_.autosc = true;
    AutoLimits();
    return;
  }
  PlotState s = st_;
  s.xmin = x0, s.xmax = x1;
  bool ok = Nice_Scale(s.xmin, s.xmax, s.xfirst, s.xstep, s.xsub) && s.xmax > s.xmin;
  // A drag without vertical extent zooms the X axis only; a zero-height
  // Y range would leave nothing to see.
  if (y0 != y1 && std::isfinite(y0) && std::isfinite(y1)) {
    s.ymin = y0, s.ymax = y1;
    ok = ok && Nice_Scale(s.ymin, s.ymax, s.yfirst, s.ystep, s.ysub) && s.ymax > s.ymin;
  }
  if (!ok) return;
  s.autosc = false;
  st_ = s;
}

void PlotModel::Plot_Defaults() {
  st_.penstyle = 0;
  st_.heatsym = 1;
  st_.coolsym = 1;
  st_.heatcol = st_.heatlcol = kRed;
  st_.coolcol = st_.coollcol = kBlue;
  st_.symsize = 3;
  st_.linewidth = 1;
  st_.fontsize = 18;
}

void PlotModel::Grayscale() {
  st_.heatcol = st_.heatlcol = kBlack;
  st_.coolcol = st_.coollcol = kSilver;
}

LimitTexts PlotModel::Limit_Texts() const {
  return {Shortest(st_.xmin), Shortest(st_.xmax), Shortest(st_.ymin), Shortest(st_.ymax)};
}

namespace {

constexpr double kSmallestSide = 40;

// A side of the frame for a picture side of n pixels below the default
// picture: the default side down to the smallest picture it fits in with its
// labels, then shrinking one for one.
double Smaller_Side(int n, double side, int fits) {
  if (n >= fits) return side;
  return std::max(kSmallestSide, side - (fits - n));
}

}  // namespace

FrameRect Frame_For(int width, int height) {
  using G = FrameGeometry;
  // The default frame with its labels fits a picture this small; below it
  // the frame keeps this much room right of it and under it.
  constexpr int kFitsWidth = 760, kFitsHeight = 560;
  const double top = G::kBottom - G::kHeight;
  const double under = kFitsHeight - G::kBottom;  // X labels and title
  FrameRect f;
  if (width >= G::kPictureWidth)
    f.width = G::kWidth + (width - G::kPictureWidth);  // the room right of it stays for the panel
  else
    f.width = Smaller_Side(width, G::kWidth, kFitsWidth);
  if (height >= G::kPictureHeight) {
    // The spare room under the frame goes first, down to what its texts need.
    const double spare = G::kPictureHeight - G::kBottom;
    f.height = height - top - std::max(under, spare - (height - G::kPictureHeight));
  } else {
    f.height = Smaller_Side(height, G::kHeight, kFitsHeight);
  }
  f.bottom = top + f.height;
  return f;
}

std::string Name_Utf8(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return std::string(bytes);
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::string PlotModel::Note() const {
  const std::string holder = in_.unit->word();
  if (in_.emptymode == 2) return std::string("(Empty ") + holder + " is measured.)";
  if (in_.emptymode == 1) {
    const std::string name = Upper_Text(Name_Utf8(in_.emptyname));
    return std::string("(Empty ") + holder + " for post-process subtraction: " + name + ")";
  }
  return {};
}

bool PlotModel::Limits_Valid() const {
  const PlotState& s = st_;
  return std::isfinite(s.xmin) && std::isfinite(s.xmax) && std::isfinite(s.ymin) && std::isfinite(s.ymax) &&
         s.xmax > s.xmin && s.ymax > s.ymin;
}

bool PlotModel::Pixel_To_Data(double px, double py, double& x, double& y) const {
  if (!Limits_Valid()) return false;
  const FrameRect& f = frame_;
  return Point_Map(px, py, f.left, f.bottom, f.left + f.width, f.bottom - f.height, st_.xmin, st_.ymin, st_.xmax,
                   st_.ymax, x, y);
}

Readout PlotModel::Read_Out(double px, double py) const {
  double x = 0, y = 0;
  if (!Pixel_To_Data(px, py, x, y)) return {};
  if (x < st_.xmin || x > st_.xmax || y < st_.ymin || y > st_.ymax) return {};
  float m = 0;
  int p = 0;
  Num_Split(st_.ymax, m, p);
  if (p >= 3) y /= 1000;
  if (p <= 0) y *= 1000;
  const AxisTitles t = Titles();
  return {t.xtitle + " = " + Format_Dot(x, "0.0") + " " + t.xunit, t.ytitle + " = " + Format_Dot(y, "0.0") + " " + t.yunit};
}

}  // namespace quirel
