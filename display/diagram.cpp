// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/diagram.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "display/draw_primitives.h"
#include "display/plot_scale.h"
#include "link/text_format.h"

namespace quirel {

namespace {

const QString kFace = QStringLiteral("Arial");

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool LimitsOk(const DiagramArgs& a) {
  return std::isfinite(a.xmin) && std::isfinite(a.xmax) && std::isfinite(a.ymin) && std::isfinite(a.ymax) &&
         a.xmax > a.xmin && a.ymax > a.ymin;
}

// Frame coordinates (u, v) to pixels.
QPointF Frame_Point(const DiagramArgs& a, double u, double v) {
  double x = 0, y = 0;
  Point_Map(u, v, 0, 0, 1, 1, a.left, a.bottom, a.left + a.width, a.bottom - a.height, x, y);
  return {x, y};
}

// A text position (u, v) in frame coordinates, (eu, ev) the point of the
// frame it is placed from: its distance from that point is measured over the
// text size of the arguments, not over the frame.
QPointF Text_Point(const DiagramArgs& a, double u, double v, double eu, double ev) {
  if (a.width == a.textwidth && a.height == a.textheight) return Frame_Point(a, u, v);
  const QPointF e = Frame_Point(a, eu, ev);
  return {e.x() + (u - eu) * a.textwidth, e.y() - (v - ev) * a.textheight};
}

// Data units to pixels.
QPointF Data_Point(const DiagramArgs& a, double x, double y) {
  double px = 0, py = 0;
  Point_Map(x, y, a.xmin, a.ymin, a.xmax, a.ymax, a.left, a.bottom, a.left + a.width, a.bottom - a.height, px, py);
  return {px, py};
}

// Data_Point and In_Rect for many points of one series: the constant
// parts worked out once, the same arithmetic (and so the same results) for
// each point.
struct SeriesMap {
  double ax, kx, dx, ay, ky, dy;
  double xlo, xhi, ylo, yhi;
  explicit SeriesMap(const DiagramArgs& a) {
    const double x1 = a.xmin, x2 = a.xmax, X1 = a.left, X2 = a.left + a.width;
    const double y1 = a.ymin, y2 = a.ymax, Y1 = a.bottom, Y2 = a.bottom - a.height;
    ax = (x2 * X1 - X2 * x1) / (x2 - x1), kx = X2 - X1, dx = x2 - x1;
    ay = (y2 * Y1 - Y2 * y1) / (y2 - y1), ky = Y2 - Y1, dy = y2 - y1;
    xlo = std::min(x1, x2) - 0.000001, xhi = std::max(x1, x2) + 0.000001;
    ylo = std::min(y1, y2) - 0.000001, yhi = std::max(y1, y2) + 0.000001;
  }
  QPointF Map(double x, double y) const { return {ax + x * kx / dx, ay + y * ky / dy}; }
  bool Inside(double x, double y) const { return xlo <= x && x <= xhi && ylo <= y && y <= yhi; }
};

// Every point finite and on or inside the limits (the usual, autoscaled
// case): clipping then inserts no point (no segment with both ends inside
// can cross a side) and every point is drawn.
bool AllInside(const DiagramArgs& a) {
  const double left = std::min(a.xmin, a.xmax), right = std::max(a.xmin, a.xmax);
  const double bottom = std::min(a.ymin, a.ymax), top = std::max(a.ymin, a.ymax);
  for (int i = 0; i < a.n; ++i) {
    float x = 0, y = 0;
    a.values.At(i, x, y);
    if (!(x >= left && x <= right && y >= bottom && y <= top)) return false;
  }
  return true;
}

void MapAll(const DiagramArgs& a, const SeriesMap& map, std::vector<QPointF>& out) {
  out.resize(static_cast<std::size_t>(a.n));
  for (int i = 0; i < a.n; ++i) {
    float x = 0, y = 0;
    a.values.At(i, x, y);
    out[static_cast<std::size_t>(i)] = map.Map(x, y);
  }
}

// The polyline through mapped points, rounded to pixels.
void SegmentsOf(const std::vector<QPointF>& pts, std::vector<QLine>& out) {
  out.clear();
  if (pts.size() < 2) return;
  out.reserve(pts.size());
  QPoint prev(Px(pts[0].x()), Px(pts[0].y()));
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const QPoint cur(Px(pts[i].x()), Px(pts[i].y()));
    // A segment repeated right after itself adds no pixels.
    if (out.empty() || out.back() != QLine(prev, cur)) out.emplace_back(prev, cur);
    prev = cur;
  }
}

// Tick values first, first + step, ... up to max (at most 101 of them),
// those below min left out.
template <typename F>
void ForTicks(double first, double step, double min, double max, F&& f) {
  if (!(step > 0) || !std::isfinite(first)) return;
  const double tol = step * 1e-6;
  for (int k = 0; k <= 100; ++k) {
    const double t = first + k * step;
    if (t > max + tol) break;
    if (t >= min - tol) f(t);
  }
}

std::string TwoDigits(int f) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%02d", f < 0 ? "-" : "", std::abs(f));
  return buf;
}

void Draw_Frame(QPainter& p, const DiagramArgs& a) {
  const int fs = a.fontsize;
  // (eu, ev): the point of the frame the text is placed from.
  auto text = [&](const std::string& s, double u, double v, double eu, double ev, int h, int weight, int align) {
    const QPointF pt = Text_Point(a, u, v, eu, ev);
    Text_Draw(p, Q(s), pt.x(), pt.y(), h, kFace, weight, a.textcol, align);
  };
  // Title and note are centred over the frame: a long name is cut where it
  // would leave the picture on the left or reach past the frame's right edge
  // (where the overlay's legend begins).
  const double centre = Text_Point(a, 0.45, 1.08, 0.45, 1).x();
  const double room = 2 * std::max(0.0, std::min(centre - 4, a.left + a.width + 14 - centre));
  auto centred = [&](const std::string& s, double v, int h, int weight) {
    text(Text_Elide(Q(s), room, h, kFace, weight).toStdString(), 0.45, v, 0.45, 1, h, weight,
         kAlignCenter | kAlignBaseline);
  };
  centred(a.title, 1.08, static_cast<int>(std::lround(1.5 * fs)), 700);
  centred(a.note, 1.02, fs, 400);

  const QPointF c00 = Frame_Point(a, 0, 0), c10 = Frame_Point(a, 1, 0), c11 = Frame_Point(a, 1, 1),
                c01 = Frame_Point(a, 0, 1);
  Line_Draw(p, c00.x(), c00.y(), c10.x(), c10.y(), 0, a.framecol, a.framewidth);
  Line_Draw(p, c10.x(), c10.y(), c11.x(), c11.y(), 0, a.framecol, a.framewidth);
  Line_Draw(p, c11.x(), c11.y(), c01.x(), c01.y(), 0, a.framecol, a.framewidth);
  Line_Draw(p, c01.x(), c01.y(), c00.x(), c00.y(), 0, a.framecol, a.framewidth);

  const int major = static_cast<int>(std::lround(a.textwidth / 30.0));
  const int minor = static_cast<int>(std::lround(a.textwidth / 60.0));
  const double xr = static_cast<double>(a.xmax) - a.xmin;
  ForTicks(a.xfirst, a.xstep, a.xmin, a.xmax, [&](double t) {
    const double u = (t - a.xmin) / xr;
    text(X_Label(static_cast<float>(t), a.xstep), u, -0.02, u, 0, fs, 400, kAlignCenter | kAlignTop);
    const QPointF pt = Frame_Point(a, u, 0);
    Symbol_Draw(p, kSymTickUp, pt.x(), pt.y(), major, a.framecol, a.framecol);
  });
  if (a.xsub != 0)
    ForTicks(a.xfirst, a.xsub, a.xmin, a.xmax, [&](double t) {
      const QPointF pt = Frame_Point(a, (t - a.xmin) / xr, 0);
      Symbol_Draw(p, kSymTickUp, pt.x(), pt.y(), minor, a.framecol, a.framecol);
    });
  text(a.xtitle + " [" + a.xunit + "]", 0.5, -0.15, 0.5, 0, static_cast<int>(std::lround(1.2 * fs)), 400,
       kAlignCenter | kAlignBaseline);

  const int e = Y_Exponent(a.ymin, a.ymax);
  const double yr = static_cast<double>(a.ymax) - a.ymin;
  const double scale = a.yscaled ? std::pow(10.0, e) : 1.0;
  ForTicks(a.yfirst, a.ystep, a.ymin, a.ymax, [&](double t) {
    const double v = (t - a.ymin) / yr;
    text(Y_Label(static_cast<float>(t / scale), static_cast<float>(a.ystep / scale)), -0.02, v - 0.02, 0, v, fs, 400,
         kAlignRight | kAlignBaseline);
    const QPointF pt = Frame_Point(a, 0, v);
    Symbol_Draw(p, kSymTickRight, pt.x(), pt.y(), major, a.framecol, a.framecol);
  });
  if (a.ysub != 0)
    ForTicks(a.yfirst, a.ysub, a.ymin, a.ymax, [&](double t) {
      const QPointF pt = Frame_Point(a, 0, (t - a.ymin) / yr);
      Symbol_Draw(p, kSymTickRight, pt.x(), pt.y(), minor, a.framecol, a.framecol);
    });
  const QPointF yt = Text_Point(a, -0.12, 0.5, 0, 0.5);
  Text_DrawVert(p, Q(Y_Title(a)), yt.x(), yt.y(), static_cast<int>(std::lround(1.2 * fs)), kFace, 400, a.textcol,
                kAlignCenter | kAlignBaseline);
}

}  // namespace

int Y_Exponent(float ymin, float ymax) {
  return Sig_Exponent(std::max(std::fabs(ymin), std::fabs(ymax)));
}

std::string X_Label(float t, float xstep) {
  float m = 0;
  int p = 0;
  Num_Split(xstep, m, p);
  const char* pattern = "0";
  if (p == -1)
    pattern = "0.0";
  else if (p == -2)
    pattern = "0.00";
  else if (p <= -3)
    pattern = "0.000";
  return Format_Dot(t, pattern);
}

std::string Y_Label(float t, float ystep) {
  // One decimal, as long as that tells the ticks apart; a narrow range (a
  // flat curve autoscaled) gets the decimals its step needs.
  float m = 0;
  int p = 0;
  Num_Split(ystep, m, p);
  const char* pattern = "0.0";
  if (p == -2)
    pattern = "0.00";
  else if (p == -3)
    pattern = "0.000";
  else if (p <= -4)
    pattern = "0.0000";
  return Format_Dot(t, pattern);
}

std::string Y_Title(const DiagramArgs& a) {
  if (!a.yscaled) return a.yunit.empty() ? a.ytitle : a.ytitle + " [" + a.yunit + "]";
  const std::string f = TwoDigits(Y_Exponent(a.ymin, a.ymax) + a.yunitexp);
  if (a.yunit.empty()) return a.ytitle + " [E" + f + "]";
  return a.ytitle + " [E" + f + " " + a.yunit + "]";
}

void Series_Segments(const DiagramArgs& a, std::vector<QLine>& out) {
  out.clear();
  if (!LimitsOk(a) || a.n < 2) return;
  const SeriesMap map(a);
  if (AllInside(a)) {
    std::vector<QPointF> pts;
    MapAll(a, map, pts);
    SegmentsOf(pts, out);
    return;
  }
  std::vector<double> xs, ys, cx, cy;
  std::vector<QPoint> px;
  auto flush = [&]() {
    if (xs.size() >= 2) {
      Poly_Clip(xs, ys, a.xmin, a.ymin, a.xmax, a.ymax, cx, cy);
      px.resize(cx.size());
      std::vector<char> in(cx.size());
      for (std::size_t i = 0; i < cx.size(); ++i) {
        in[i] = map.Inside(cx[i], cy[i]);
        const QPointF q = map.Map(cx[i], cy[i]);
        px[i] = QPoint(Px(q.x()), Px(q.y()));
      }
      // A segment repeated right after itself adds no pixels.
      for (std::size_t i = 0; i + 1 < cx.size(); ++i)
        if (in[i] && in[i + 1] && (out.empty() || out.back() != QLine(px[i], px[i + 1])))
          out.emplace_back(px[i], px[i + 1]);
    }
    xs.clear();
    ys.clear();
  };
  // A point without a value (1/k of k = 0) breaks the line.
  for (int i = 0; i < a.n; ++i) {
    float x = 0, y = 0;
    a.values.At(i, x, y);
    if (!std::isfinite(x) || !std::isfinite(y)) {
      flush();
      continue;
    }
    xs.push_back(x);
    ys.push_back(y);
  }
  flush();
}

void Series_Centres(const DiagramArgs& a, std::vector<QPointF>& out, std::vector<int>* index) {
  out.clear();
  if (index) index->clear();
  if (!LimitsOk(a)) return;
  const SeriesMap map(a);
  for (int i = 0; i < a.n; ++i) {
    float x = 0, y = 0;
    a.values.At(i, x, y);
    if (!std::isfinite(x) || !std::isfinite(y) || !map.Inside(x, y)) continue;
    out.push_back(map.Map(x, y));
    if (index) index->push_back(i);
  }
}

void Segments_AtPixelLimit(std::vector<QLine>& segs) {
  // All segments of one call are drawn with one pen, so only the union of
  // their pixels matters, not their order or how often a pixel is drawn.
  // A chain of vertical segments in one pixel column (a dense curve, many
  // points to a column) covers the column from its lowest to its highest
  // end: one segment between those draws the same pixels.
  std::size_t w = 0;
  for (std::size_t i = 0; i < segs.size();) {
    QLine s = segs[i];
    std::size_t j = i + 1;
    if (s.x1() == s.x2()) {
      const int x = s.x1();
      int lo = std::min(s.y1(), s.y2()), hi = std::max(s.y1(), s.y2());
      QPoint end = s.p2();
      while (j < segs.size() && segs[j].x1() == x && segs[j].x2() == x && segs[j].p1() == end) {
        lo = std::min({lo, segs[j].y1(), segs[j].y2()});
        hi = std::max({hi, segs[j].y1(), segs[j].y2()});
        end = segs[j].p2();
        ++j;
      }
      if (j - i > 1) s = QLine(x, lo, x, hi);
    }
    segs[w++] = s;
    i = j;
  }
  segs.resize(w);
  // A segment drawn before adds no pixels the second time.
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(segs.size());
  auto fits = [](int v) { return v >= -32768 && v <= 32767; };
  w = 0;
  for (const QLine& s : segs) {
    if (fits(s.x1()) && fits(s.y1()) && fits(s.x2()) && fits(s.y2())) {
      const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint16_t>(s.x1())) << 48) |
                                (static_cast<std::uint64_t>(static_cast<std::uint16_t>(s.y1())) << 32) |
                                (static_cast<std::uint64_t>(static_cast<std::uint16_t>(s.x2())) << 16) |
                                static_cast<std::uint64_t>(static_cast<std::uint16_t>(s.y2()));
      if (!seen.insert(key).second) continue;
    }
    segs[w++] = s;
  }
  segs.resize(w);
}

void Centres_AtPixelLimit(std::vector<QPointF>& centres) {
  // A symbol's pixels depend only on its centre rounded to half pixels
  // (its corners are the centre plus or minus half the size, rounded to
  // whole pixels). A symbol drawn again at the same half pixel later paints
  // over every pixel of the earlier one with the same colours, so only the
  // last symbol at each half pixel is drawn: the picture is the same for
  // filled and open symbols alike.
  if (centres.size() < 2) return;
  auto half = [](double v) { return v >= 0 ? static_cast<long long>(2.0 * v) : static_cast<long long>(std::floor(2.0 * v)); };
  double fx0 = centres[0].x(), fx1 = fx0, fy0 = centres[0].y(), fy1 = fy0;
  for (const QPointF& c : centres) {
    if (!std::isfinite(c.x()) || !std::isfinite(c.y())) return;
    fx0 = std::min(fx0, c.x()), fx1 = std::max(fx1, c.x()), fy0 = std::min(fy0, c.y()), fy1 = std::max(fy1, c.y());
  }
  // Far outside any image: not a plot's frame; draw them all.
  if (std::max({std::fabs(fx0), std::fabs(fx1), std::fabs(fy0), std::fabs(fy1)}) > 1e6) return;
  const long long x0 = half(fx0), y0 = half(fy0);
  const long long cols = half(fx1) - x0 + 1, rows = half(fy1) - y0 + 1;
  if (cols * rows > (1LL << 26)) return;
  std::vector<std::uint64_t> taken(static_cast<std::size_t>((cols * rows + 63) / 64), 0);
  std::size_t w = centres.size();
  for (std::size_t i = centres.size(); i-- > 0;) {
    const QPointF c = centres[i];
    const auto bit = static_cast<std::size_t>((half(c.y()) - y0) * cols + (half(c.x()) - x0));
    std::uint64_t& word = taken[bit / 64];
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    if (word & mask) continue;
    word |= mask;
    centres[--w] = c;
  }
  centres.erase(centres.begin(), centres.begin() + static_cast<std::ptrdiff_t>(w));
}

void Diagram_Plot(QPainter& p, const DiagramArgs& a) {
  if (!LimitsOk(a)) return;
  if (a.frame) Draw_Frame(p, a);
  // Points all inside: mapped once for the lines and the symbols alike.
  std::vector<QPointF> mapped;
  const bool inside = (a.lines || a.symbols) && a.n >= 1 && AllInside(a);
  if (inside) MapAll(a, SeriesMap(a), mapped);
  if (a.lines && a.n >= 2) {
    std::vector<QLine> segs;
    if (inside)
      SegmentsOf(mapped, segs);
    else
      Series_Segments(a, segs);
    // A dash pattern runs along the drawn length: only solid lines can
    // lose segments without changing the picture.
    if (a.penstyle == 0) Segments_AtPixelLimit(segs);
    Lines_Draw(p, segs.data(), static_cast<int>(segs.size()), a.penstyle, a.linecol, a.linewidth);
  }
  if (a.symbols && a.n >= 1) {
    std::vector<QPointF> c;
    if (inside)
      c = std::move(mapped);
    else
      Series_Centres(a, c);
    Centres_AtPixelLimit(c);
    Symbols_Draw(p, a.symtype, c.data(), static_cast<int>(c.size()), a.symsize, a.symfill, a.symoutline);
  }
}

namespace {

// Arguments with the model's frame and nothing else set.
DiagramArgs Framed(const PlotModel& m) {
  DiagramArgs a;
  const FrameRect& f = m.frame();
  a.left = f.left;
  a.bottom = f.bottom;
  a.width = static_cast<int>(std::lround(f.width));
  a.height = static_cast<int>(std::lround(f.height));
  return a;
}

}  // namespace

DiagramArgs Frame_Args(const PlotModel& m) {
  const PlotState& s = m.state();
  const AxisTitles t = m.Titles();
  DiagramArgs a = Framed(m);
  a.xmin = s.xmin, a.xmax = s.xmax, a.xfirst = s.xfirst, a.xstep = s.xstep, a.xsub = s.xsub;
  a.ymin = s.ymin, a.ymax = s.ymax, a.yfirst = s.yfirst, a.ystep = s.ystep, a.ysub = s.ysub;
  a.xtitle = t.xtitle, a.xunit = t.xunit, a.ytitle = t.ytitle, a.yunit = t.yunit;
  a.yscaled = t.yscaled;
  a.yunitexp = s.icurve == 2 ? 6 : -6;
  a.frame = true;
  a.title = m.inputs().curtitle;
  a.note = m.Note();
  a.fontsize = s.fontsize;
  return a;
}

DiagramArgs Branch_Args(const PlotModel& m, const Branch& b) {
  const PlotState& s = m.state();
  DiagramArgs a = Framed(m);
  a.xmin = s.xmin, a.xmax = s.xmax, a.ymin = s.ymin, a.ymax = s.ymax;
  const std::size_t first = static_cast<std::size_t>(std::max(1, b.first) - 1);
  a.values = m.Values(static_cast<int>(first));
  a.n = std::max(0, std::min(b.last, m.npts()) - b.first + 1);
  const bool heat = b.dir >= 0;
  a.symbols = s.symenb;
  a.symtype = heat ? s.heatsym : s.coolsym;
  a.symsize = s.symsize;
  a.symfill = a.symoutline = heat ? s.heatcol : s.coolcol;
  a.lines = s.linenb;
  a.linewidth = s.linewidth;
  a.penstyle = s.penstyle;
  a.linecol = heat ? s.heatlcol : s.coollcol;
  a.fontsize = s.fontsize;
  return a;
}

// ------------------------------------------------------------- renderer

CurveRenderer::CurveRenderer(int width, int height) { Resize(width, height); }

void CurveRenderer::Resize(int width, int height) {
  const QSize size(std::max(1, width), std::max(1, height));
  if (size_ == size) return;
  size_ = size;
  inner_ = QRect();
  img_ = QImage();
  framed_ = false;
  valid_ = false;
}

namespace {

// The pixels the curves of m can reach in a picture of the given size: the
// frame's axes (lines are cut at them, symbols are centred inside them),
// widened by a symbol at the corners and by half a line and a pixel's
// rounding each way.
QRect CurveReach(const PlotModel& m, QSize picture) {
  const FrameRect& f = m.frame();
  const QRect axes = QRectF(f.left, f.bottom - f.height, f.width, f.height).toAlignedRect();
  const PlotState& s = m.state();
  QRect reach = axes | Symbol_Box(axes.left(), axes.top(), s.symsize) |
                Symbol_Box(axes.right() + 1, axes.bottom() + 1, s.symsize);
  const int pad = s.linewidth / 2 + 3;
  reach.adjust(-pad, -pad, pad, pad);
  return reach & QRect(QPoint(0, 0), picture);
}

}  // namespace

CurveRenderer::Key CurveRenderer::KeyOf(const PlotModel& m) const {
  Key k;
  k.s = m.state();
  // The zoom corners and the autoscale flag do not change what is drawn.
  k.s.zx0 = k.s.zy0 = k.s.zx1 = k.s.zy1 = 0;
  k.s.autosc = false;
  k.title = m.inputs().curtitle;
  k.note = m.Note();
  k.w = size_.width();
  k.h = size_.height();
  k.frame = m.frame();
  return k;
}

void CurveRenderer::DrawBranch(QPainter& p, const PlotModel& m, const Branch& b) {
  if (b.dir >= 0 ? !m.state().heatenb : !m.state().coolenb) return;
  Diagram_Plot(p, Branch_Args(m, b));
}

void CurveRenderer::FramePixels::Take(const QImage& drawn) {
  constexpr QRgb kWhitePixel = 0xFFFFFFFFu;  // what fill(Qt::white) leaves in RGB32
  size = drawn.size();
  runs.clear();
  pixels.clear();
  for (int y = 0; y < drawn.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
    for (int x = 0; x < drawn.width();) {
      if (row[x] == kWhitePixel) {
        ++x;
        continue;
      }
      Run r{y, x, 0, pixels.size()};
      while (x < drawn.width() && row[x] != kWhitePixel) pixels.push_back(row[x++]);
      r.n = x - r.x;
      runs.push_back(r);
    }
  }
  runs.shrink_to_fit();
  pixels.shrink_to_fit();
}

void CurveRenderer::FramePixels::PaintInto(QImage& img, QPoint area) const {
  img.fill(Qt::white);
  const int left = area.x(), right = area.x() + img.width(), top = area.y(), bottom = area.y() + img.height();
  auto run = std::lower_bound(runs.begin(), runs.end(), top, [](const Run& r, int y) { return r.y < y; });
  for (; run != runs.end() && run->y < bottom; ++run) {
    const int x0 = std::max(run->x, left), x1 = std::min(run->x + run->n, right);
    if (x0 >= x1) continue;
    const QRgb* from = pixels.data() + run->at + (x0 - run->x);
    if (img.format() == QImage::Format_RGB32) {
      auto* row = reinterpret_cast<QRgb*>(img.scanLine(run->y - top));
      std::memcpy(row + (x0 - left), from, static_cast<std::size_t>(x1 - x0) * sizeof(QRgb));
    } else {
      uchar* to = img.scanLine(run->y - top) + 3 * (x0 - left);  // the curves' area: RGB888
      for (int x = x0; x < x1; ++x, ++from, to += 3) {
        to[0] = static_cast<uchar>(qRed(*from));
        to[1] = static_cast<uchar>(qGreen(*from));
        to[2] = static_cast<uchar>(qBlue(*from));
      }
    }
  }
}

void CurveRenderer::Show(const PlotModel& m) {
  const Key k = KeyOf(m);
  if (!frameValid_ || !(k == key_)) {
    // Only the frame, ticks and texts are kept as a vector picture: a few
    // kilobytes, whatever the number of points.
    frame_ = QPicture();
    QPainter rec(&frame_);
    Diagram_Plot(rec, Frame_Args(m));
    rec.end();
    frameValid_ = true;
    framePixels_ = FramePixels{};
  }
  key_ = k;
  // Only the curves' area is kept as an image (half the picture or less):
  // the frame's pixels are kept anyway, and outside it they are all. Three
  // bytes a pixel: the plot is opaque, and its colours are whole bytes.
  if (const QRect reach = CurveReach(m, size_); reach != inner_ || img_.isNull()) {
    inner_ = reach;
    img_ = inner_.isEmpty() ? QImage() : QImage(inner_.size(), QImage::Format_RGB888);
  }
  framed_ = m.Limits_Valid();
  if (framed_) {
    // The frame drawn on white once, kept as pixels: a redraw starts from
    // them instead of laying out its texts again.
    if (framePixels_.size != size_) {
      QImage drawn(size_, QImage::Format_RGB32);
      drawn.fill(Qt::white);
      QPainter fp(&drawn);
      fp.setRenderHint(QPainter::Antialiasing, false);
      fp.drawPicture(0, 0, frame_);
      fp.end();
      framePixels_.Take(drawn);
    }
    if (!img_.isNull()) {
      framePixels_.PaintInto(img_, inner_.topLeft());
      QPainter p(&img_);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.translate(-inner_.topLeft());
      for (const Branch& b : m.branches()) DrawBranch(p, m, b);
    }
  } else if (!img_.isNull()) {
    img_.fill(Qt::white);
  }
  valid_ = true;
  drawn_ = m.npts();
  ++full_;
  changed_ = QRect(QPoint(0, 0), size_);
  // The limits may have changed: the centre index is made again when needed.
  cellsValid_ = false;
  cells_.clear();
}

void CurveRenderer::Compose(QImage& out, const QRect& area) const {
  if (framed_)
    framePixels_.PaintInto(out, area.topLeft());
  else
    out.fill(Qt::white);
  const QRect both = area & inner_;
  if (both.isEmpty() || img_.isNull()) return;
  for (int y = both.top(); y <= both.bottom(); ++y) {
    auto* to = reinterpret_cast<QRgb*>(out.scanLine(y - area.top())) + (both.left() - area.left());
    const uchar* from = img_.constScanLine(y - inner_.top()) + 3 * (both.left() - inner_.left());
    for (int x = 0; x < both.width(); ++x, from += 3) to[x] = qRgb(from[0], from[1], from[2]);
  }
}

QImage CurveRenderer::image() const {
  QImage out(size_, QImage::Format_RGB32);
  Compose(out, QRect(QPoint(0, 0), size_));
  return out;
}

void CurveRenderer::Paint(QPainter& p, const QRect& area) const {
  const QRect a = area & QRect(QPoint(0, 0), size_);
  if (a.isEmpty()) return;
  // The curves' area straight from its image (all of a new point's
  // repaint), the frame around it from its pixels.
  const QRect curves = img_.isNull() ? QRect() : a & inner_;
  if (!curves.isEmpty()) p.drawImage(curves.topLeft(), img_, curves.translated(-inner_.topLeft()));
  for (const QRect& around : QRegion(a).subtracted(QRegion(curves))) {
    QImage part(around.size(), QImage::Format_RGB32);
    Compose(part, around);
    p.drawImage(around.topLeft(), part);
  }
}

void CurveRenderer::IndexCentres(const PlotModel& m, int n) {
  constexpr int kHalves = 2 * kCell;  // half pixels along a cell's side
  if (!cellsValid_) {
    cellCols_ = std::max(1, (size_.width() + kCell - 1) / kCell);
    cellRows_ = std::max(1, (size_.height() + kCell - 1) / kCell);
    cells_.assign(static_cast<std::size_t>(cellCols_) * static_cast<std::size_t>(cellRows_), {});
    indexed_ = 0;
    cellsValid_ = true;
  }
  const PlotState& s = m.state();
  DiagramArgs a = Framed(m);
  a.xmin = s.xmin, a.xmax = s.xmax, a.ymin = s.ymin, a.ymax = s.ymax;
  const SeriesMap map(a);
  for (; indexed_ < n; ++indexed_) {
    float x = 0, y = 0;
    m.Point(indexed_, x, y);
    // Only points drawn as symbols: finite and inside the axis limits.
    if (!std::isfinite(x) || !std::isfinite(y) || !map.Inside(x, y)) continue;
    const QPointF q = map.Map(x, y);
    const long long hx = std::clamp(static_cast<long long>(std::floor(2.0 * q.x())), 0LL, 2LL * cellCols_ * kCell - 1);
    const long long hy = std::clamp(static_cast<long long>(std::floor(2.0 * q.y())), 0LL, 2LL * cellRows_ * kCell - 1);
    Cell& cell = cells_[static_cast<std::size_t>((hy / kHalves) * cellCols_ + hx / kHalves)];
    const auto at = static_cast<std::uint16_t>((hy % kHalves) * kHalves + hx % kHalves);
    const auto held = std::find_if(cell.begin(), cell.end(), [at](const auto& e) { return e.first == at; });
    if (held != cell.end())
      held->second = indexed_;
    else
      cell.emplace_back(at, indexed_);
  }
}

bool CurveRenderer::Add(const PlotModel& m, BranchTracker::Change change) {
  const int n = m.npts();
  if (!valid_ || change == BranchTracker::Change::Rebuilt || n != drawn_ + 1 || n < 2 || m.branches().empty() ||
      !(KeyOf(m) == key_)) {
    Show(m);
    return false;
  }
  drawn_ = n;
  changed_ = QRect();
  if (!m.Limits_Valid()) return true;
  const Branch& b = m.branches().back();
  if (b.dir >= 0 ? !m.state().heatenb : !m.state().coolenb) return true;
  // Pixels a line of the branch's width may touch around its ends.
  const int pad = Branch_Args(m, b).linewidth / 2 + 2;
  const DiagramArgs full = Branch_Args(m, b);
  // The newest segment: the branch's last two points.
  DiagramArgs seg = full;
  seg.values = m.Values(n - 2);
  seg.n = 2;

  if (img_.isNull()) return true;
  QPainter p(&img_);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.translate(-inner_.topLeft());
  std::vector<QLine> lines;
  if (full.lines) {
    Series_Segments(seg, lines);
    Lines_Draw(p, lines.data(), static_cast<int>(lines.size()), full.penstyle, full.linecol, full.linewidth);
    for (const QLine& l : lines) changed_ |= QRect(l.p1(), l.p2()).normalized().adjusted(-pad, -pad, pad, pad);
  }
  if (!full.symbols) return true;
  if (change == BranchTracker::Change::NewBranch) {
    // A new branch lies on top of everything drawn before it.
    std::vector<QPointF> c;
    Series_Centres(seg, c);
    Symbols_Draw(p, full.symtype, c.data(), static_cast<int>(c.size()), full.symsize, full.symfill, full.symoutline);
    for (const QPointF& q : c) changed_ |= Symbol_Box(q.x(), q.y(), full.symsize);
    return true;
  }
  // The branch was extended: its symbols lie above its lines, so those the
  // new segment touched are drawn again, in their order, inside the
  // touched area only.
  QRect dirty;
  for (const QLine& l : lines) dirty |= QRect(l.p1(), l.p2()).normalized().adjusted(-pad, -pad, pad, pad);
  std::vector<QPointF> last;
  Series_Centres(DiagramArgs{seg}, last);
  for (const QPointF& c : last) dirty |= Symbol_Box(c.x(), c.y(), full.symsize);
  if (dirty.isEmpty()) return true;
  changed_ |= dirty;
  // Candidates come from the cells of the centre index that the touched
  // area (widened by a symbol) covers, in their order along the branch,
  // then are checked against the touched area in pixels. The index keeps
  // the newest point at each half pixel only: of the symbols at one half
  // pixel the last covers the others (see Centres_AtPixelLimit), so the
  // work follows the pixels near the new segment, not the length of the
  // run. A half pixel whose newest point is of an earlier branch holds no
  // point of this one.
  const QRect reach = dirty.adjusted(-full.symsize, -full.symsize, full.symsize, full.symsize);
  IndexCentres(m, n);
  const int first = full.values.first - 1;
  std::vector<int> near;
  const int c0 = std::max(0, reach.left() / kCell), c1 = std::min(cellCols_ - 1, reach.right() / kCell);
  const int r0 = std::max(0, reach.top() / kCell), r1 = std::min(cellRows_ - 1, reach.bottom() / kCell);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      for (const auto& held : cells_[static_cast<std::size_t>(r * cellCols_ + c)])
        if (held.second >= first && held.second < first + full.n) near.push_back(held.second);
  std::sort(near.begin(), near.end());
  std::vector<QPointF> hit;
  for (int i : near) {
    float x = 0, y = 0;
    m.Point(i, x, y);
    const QPointF q = Data_Point(full, x, y);
    if (Symbol_Box(q.x(), q.y(), full.symsize).intersects(dirty)) hit.push_back(q);
  }
  p.setClipRect(dirty);
  Symbols_Draw(p, full.symtype, hit.data(), static_cast<int>(hit.size()), full.symsize, full.symfill, full.symoutline);
  return true;
}

}  // namespace quirel
