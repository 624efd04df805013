// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/curve_overlay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "display/diagram.h"
#include "display/draw_primitives.h"

namespace quirel {

namespace {

// Heating/cooling pairs for the second and later files: each pair keeps a
// warm and a cold colour of the plot's own palette, so branches stay apart.
constexpr Rgb kPairs[][2] = {
    {33023, 16776960},      // orange / cyan
    {65280, 16711935},      // green / magenta
    {0, 12632256},          // black / silver
    {0x008080, 0x800000},   // olive / navy
    {0x000080, 0x808000},   // maroon / teal
};

// Frame of the plot on its canvas (the same as the live plot's).
constexpr double kL = FrameGeometry::kLeft, kB = FrameGeometry::kBottom, kW = FrameGeometry::kWidth,
                 kH = FrameGeometry::kHeight;
// 18 canvas units to the right of the frame's right edge.
constexpr double kSide = kL + kW + 18;  // left edge of the legend and table column

// Whole degrees, for the labels drawn on the plot.
QString Deg(double t) { return QString::number(t, 'f', 0) + QStringLiteral(" \u00b0C"); }

// to_chars on the float gives the shortest text that reads back to the same float, without locale,
// so a stored 1016.1 prints as "1016.1".
std::string Num(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
  return std::string(buf, r.ptr);
}

// Rounding -0.04 gives -0.0, which would print with a sign; it is mapped to 0.
double Tenths(double v) {
  const double r = std::round(v * 10) / 10;
  return r == 0 ? 0.0 : r;  // no "-0"
}

// The field is quoted only when it holds a comma, a quote or a line break, and inner quotes are
// doubled: a"b,c becomes "a""b,c".
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (const char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

}  // namespace

// Index 1 gets the first pair; index 0 is clamped to the same pair, although SetCurves does not
// colour curve 0. The modulo repeats the pairs after the last: with five rows, index 6 gets the
// first pair again.
void Overlay_Colours(int i, Rgb& heat, Rgb& cool) {
  const auto& p = kPairs[static_cast<std::size_t>(std::max(0, i - 1)) % std::size(kPairs)];
  heat = p[0];
  cool = p[1];
}

// The first curve keeps its colours because it is drawn with the plot state's own. A curve without
// points gets them from its file. Every curve is derived before the single Rebuild, which needs
// their derived data.
void CurveOverlay::SetCurves(std::vector<OverlayCurve> curves) {
  curves_ = std::move(curves);
  for (std::size_t i = 0; i < curves_.size(); ++i) {
    OverlayCurve& c = curves_[i];
    if (c.points.empty()) c.points = c.file.ToPointStore();
    if (i > 0) Overlay_Colours(static_cast<int>(i), c.heatcol, c.coolcol);
    Derive(c);
  }
  Rebuild();
}

// Everything here is recomputed from c.points with the current options and k0 temperature.
// normalised stays empty when k0 failed, and the drawing, label and legend code use that emptiness
// or k0.ok to skip the curve on the k/k0 plot. The division starts at index 1, leaving the unused
// record 0 alone.
void CurveOverlay::Derive(OverlayCurve& c) const {
  c.curie = Overlay_Estimates(c, curieOptions_);
  c.slopes = Branch_Slopes(c.points, c.n(), curieOptions_);
  c.k0 = K0_Of(c.points, c.n(), k0T_);
  c.normalised.clear();
  if (c.k0.ok) {
    c.normalised = c.points;
    for (std::size_t i = 1; i < c.normalised.size(); ++i) {
      PointRecord& r = c.normalised[i];
      r[2] = static_cast<float>(r[2] / c.k0.k0);
      r[3] = static_cast<float>(r[3] / c.k0.k0);
    }
  }
}

// The reference temperature feeds every curve's k0, so all curves are derived again before the
// rebuild.
void CurveOverlay::SetK0Temperature(std::optional<float> t) {
  k0T_ = t;
  for (OverlayCurve& c : curves_) Derive(c);
  Rebuild();
}

// Example: "k/k₀ (k₀ at 300 °C)", or "(k₀ at the first point)" when no temperature is set.
QString CurveOverlay::K0Title() const {
  return QStringLiteral("k/k\u2080 (k\u2080 at ") +
         (k0T_ ? QString::number(static_cast<double>(*k0T_), 'f', 0) + QStringLiteral(" \u00b0C")
               : QStringLiteral("the first point")) +
         QLatin1Char(')');
}

// Replaces one curve's points, for example with a holder-subtracted copy, and its holder name for
// the legend. at() throws std::out_of_range for a bad index.
void CurveOverlay::SetPlotted(std::size_t i, PointStore points, std::string holderName) {
  OverlayCurve& c = curves_.at(i);
  c.points = std::move(points);
  c.holderName = std::move(holderName);
  Derive(c);
  Rebuild();
}

// The Curie-Weiss fit is only asked for on units with hot curves, whatever the options say.
std::vector<CurieEstimate> Overlay_Estimates(const OverlayCurve& c, const CurieOptions& o) {
  CurieOptions own = o;
  own.curieWeiss = o.curieWeiss && c.file.unit->hotCurves();
  return Curie_Estimates(c.points, c.n(), own);
}

// New options change every estimate and slope series, so all curves are derived again.
void CurveOverlay::SetCurieOptions(const CurieOptions& o) {
  curieOptions_ = o;
  for (OverlayCurve& c : curves_) Derive(c);
  Rebuild();
}

// merged_ concatenates what the current plot type shows of every curve, so that the shared model's
// scaling covers them all. Record 0 is a blank placeholder that keeps the store 1-based. Curves
// without k0 add nothing on the k/k0 plot because their normalised store is empty.
void CurveOverlay::Rebuild() {
  // What the plot type shows of every curve, for the scaling.
  merged_.assign(1, PointRecord{});
  const int type = model_.state().icurve;
  for (const OverlayCurve& c : curves_) {
    // On the dk/dT plot, records are built from the slope series: T in field 1 and the slope in
    // fields 2 and 3.
    if (type == 5) {
      for (const SlopeSeries& b : c.slopes)
        for (std::size_t i = 0; i < b.t.size(); ++i) {
          PointRecord r{};
          r[1] = b.t[i];
          r[2] = r[3] = b.slope[i];
          merged_.push_back(r);
        }
      continue;
    }
    const PointStore& pts = type == 6 ? c.normalised : c.points;
    for (std::size_t i = 1; i < pts.size(); ++i) merged_.push_back(pts[i]);
  }
  PlotInputs& in = model_.inputs();
  in.curdat = &merged_;
  in.npts = static_cast<int>(merged_.size()) - 1;
  in.itmax = 0;
  if (!curves_.empty()) {
    const CurveData& f = curves_.front().file;
    in.unit = f.unit;
    // A frequency index outside 1..3 is replaced by 1.
    in.ifreq = f.Ifreq() >= 1 && f.Ifreq() <= 3 ? f.Ifreq() : 1;
    // The holder mode and the single file name as the title apply only when one curve is shown;
    // several curves are titled by their count.
    in.emptymode = curves_.size() == 1 ? static_cast<float>(f.holderMode) : 0.0f;
    in.emptyname = f.holderName;
    in.curtitle = curves_.size() == 1 ? Name_Utf8(f.name) : std::to_string(curves_.size()) + " curves";
  } else {
    in.curtitle.clear();
    in.emptymode = 0;
  }
  model_.Sync();
}

void CurveOverlay::AutoLimits() { model_.AutoLimits(); }

// Rebuild runs before model_.SetCurve because merged_ depends on the plot type, and the model must
// see the data of the new type.
void CurveOverlay::SetCurve(int icurve) {
  model_.state().icurve = std::clamp(icurve, 1, 6);
  Rebuild();
  model_.SetCurve(icurve);
}

// Each curve is drawn through a throwaway model that copies the shared inputs and state but points
// at this curve alone, with the given colours. The shared model holds the merged data only for
// scaling.
void CurveOverlay::DrawCurve(QPainter& p, const OverlayCurve& c, Rgb heat, Rgb cool) const {
  PlotModel m;
  m.inputs() = model_.inputs();
  m.inputs().curdat = &c.points;
  m.inputs().npts = c.n();
  m.state() = model_.state();
  m.state().heatcol = m.state().heatlcol = heat;
  m.state().coolcol = m.state().coollcol = cool;
  if (m.state().icurve == 5) {
    // The derivative on the 1 degC grid: a line, whatever Lines and Symbols
    // say (its values are not measured points).
    for (const SlopeSeries& b : c.slopes) {
      // A series needs two points for a line; directions switched off in the plot state are
      // skipped.
      if (b.t.size() < 2 || (b.dir >= 0 && !m.state().heatenb) || (b.dir < 0 && !m.state().coolenb)) continue;
      DiagramArgs a = Branch_Args(m, Branch{1, 1, b.dir});
      a.values = {b.t.data(), b.slope.data()};
      a.n = static_cast<int>(b.t.size());
      a.lines = true;
      a.symbols = false;
      a.linewidth = std::max(2, m.state().linewidth);
      Diagram_Plot(p, a);
    }
    return;
  }
  if (m.state().icurve == 6) {
    // A curve without k0 is left off the k/k0 plot.
    if (!c.k0.ok) return;
    m.inputs().curdat = &c.normalised;
  }
  // Sync runs after curdat is set, so branches() describes this curve's data.
  m.Sync();
  for (const Branch& b : m.branches()) {
    if ((b.dir >= 0 && !m.state().heatenb) || (b.dir < 0 && !m.state().coolenb)) continue;
    Diagram_Plot(p, Branch_Args(m, b));
  }
}

// Two thirds of the plot font, at least 10 px: 24 gives 16, 12 gives 10.
static int CurieFont(const PlotState& s) { return std::max(10, s.fontsize * 2 / 3); }

namespace {

// The plot types that mark the estimates: k, 1/k, dk/dT and k/k0 against T.
bool MarksEstimates(int icurve) { return icurve == 1 || icurve == 2 || icurve == 5 || icurve == 6; }

// Where the peaks' marks go on the plot type: (T, k at the peak), k/k0 on
// the normalised plot; none on the others. Each drop's own peak; the
// branch's largest when it has no drop.
std::vector<std::pair<double, double>> PeakMarks(int icurve, const OverlayCurve& c, const CurieEstimate& e) {
  // Each drop's peak is marked when the estimate has drops, and the branch-level peak only when it
  // has none. Only the k plot and, with k0, the k/k0 plot get peak marks.
  std::vector<std::pair<double, double>> out;
  auto add = [&](const std::optional<float>& t, const std::optional<float>& smoothed, const std::optional<float>& top) {
    // At the drawn top of the peak, not at the smoothed k below it.
    const std::optional<float> k = top ? top : smoothed;
    if (!t || !k) return;
    if (icurve == 1) out.emplace_back(*t, *k);
    if (icurve == 6 && c.k0.ok) out.emplace_back(*t, *k / c.k0.k0);
  };
  for (const PhaseEstimate& ph : e.phases) add(ph.hopkinsonT, ph.hopkinsonK, ph.hopkinsonTop);
  if (e.phases.empty()) add(e.hopkinsonT, e.hopkinsonK, e.hopkinsonTop);
  return out;
}

// Where the bad readings are on the plot type: k, 1/k or k/k0 as measured.
std::vector<std::pair<double, double>> BadMarks(int icurve, const OverlayCurve& c, const CurieEstimate& e) {
  // k is read as measured, from field 2 of the curve's own points at the reading's index. On the
  // 1/k plot a zero k gets no mark.
  std::vector<std::pair<double, double>> out;
  for (const BadReading& b : e.bad) {
    const double k = c.points[static_cast<std::size_t>(b.point)][2];
    if (icurve == 1) out.emplace_back(b.t, k);
    if (icurve == 2 && k != 0) out.emplace_back(b.t, 1 / k);
    if (icurve == 6 && c.k0.ok) out.emplace_back(b.t, k / c.k0.k0);
  }
  return out;
}

}  // namespace

// Computes the text and box of every estimate label without drawing, so DrawCurie can draw them
// after its marks. px and py map data to canvas units, with y growing downward from the frame's
// bottom kB.
std::vector<CurveOverlay::Label> CurveOverlay::CurieLabels() const {
  std::vector<Label> out;
  const PlotState& s = model_.state();
  if (!MarksEstimates(s.icurve)) return out;
  auto px = [&](double x) { return kL + kW * (x - s.xmin) / (s.xmax - s.xmin); };
  auto py = [&](double y) { return kB - kH * (y - s.ymin) / (s.ymax - s.ymin); };
  auto inside = [&](double x, double y) { return x >= s.xmin && x <= s.xmax && y >= s.ymin && y <= s.ymax; };
  const int font = CurieFont(s);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(font);
  const QFontMetricsF fm(f);
  // One label line: the font height plus 2.
  const double line = fm.height() + 2;
  // The curves as drawn, in canvas pixels: a label should not lie across one.
  std::vector<QLineF> drawn;
  // A segment is kept only when both its ends are finite, so gaps in the data do not make long
  // false lines.
  auto addSeries = [&](const float* xs, const float* ys, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i)
      if (std::isfinite(xs[i - 1]) && std::isfinite(ys[i - 1]) && std::isfinite(xs[i]) && std::isfinite(ys[i]))
        drawn.emplace_back(px(xs[i - 1]), py(ys[i - 1]), px(xs[i]), py(ys[i]));
  };
  for (const OverlayCurve& c : curves_) {
    if (s.icurve == 5) {
      for (const SlopeSeries& b : c.slopes) addSeries(b.t.data(), b.slope.data(), b.t.size());
      continue;
    }
    // A curve without k0 is not drawn on the k/k0 plot, so it cannot block a label.
    if (s.icurve == 6 && !c.k0.ok) continue;
    PlotModel m;
    m.inputs() = model_.inputs();
    m.inputs().curdat = s.icurve == 6 ? &c.normalised : &c.points;
    m.inputs().npts = c.n();
    m.state() = s;
    m.Sync();
    const int n = m.npts();
    std::vector<float> xs(static_cast<std::size_t>(n)), ys(static_cast<std::size_t>(n));
    // The model's own Point mapping gives the plotted x and y of each point, in data units, for px
    // and py.
    for (int i = 0; i < n; ++i) m.Point(i, xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(i)]);
    addSeries(xs.data(), ys.data(), xs.size());
  }
  // A segment crosses the box when an end lies inside it, or, when their extents overlap, when it
  // meets one of the four sides.
  auto across = [](const QRectF& r, const QLineF& l) {
    if (r.contains(l.p1()) || r.contains(l.p2())) return true;
    if (std::max(l.x1(), l.x2()) < r.left() || std::min(l.x1(), l.x2()) > r.right() ||
        std::max(l.y1(), l.y2()) < r.top() || std::min(l.y1(), l.y2()) > r.bottom())
      return false;
    const QLineF sides[4] = {{r.topLeft(), r.topRight()},
                             {r.topRight(), r.bottomRight()},
                             {r.bottomRight(), r.bottomLeft()},
                             {r.bottomLeft(), r.topLeft()}};
    for (const QLineF& side : sides)
      if (l.intersects(side, nullptr) == QLineF::BoundedIntersection) return true;
    return false;
  };
  // Placed in drawing order, near its mark and clear of the labels placed
  // before it and of the curves: a line further from the mark (heating up,
  // cooling down), then the other way, a centred one also beside the mark.
  // Where no such place is near, it keeps clear of the labels only, moving
  // as far as it must, and stays inside the frame.
  auto place = [&](const QString& text, double x, double y, bool centred, int dir, Rgb col) {
    const double w = fm.horizontalAdvance(text);
    // Keeps the label 2 units inside the frame's left and right edges.
    auto within = [&](double l) { return std::clamp(l, kL + 2, kL + kW - w - 2); };
    const double left = within(centred ? x - w / 2 : x);
    std::vector<double> lefts{left};
    if (centred) lefts.insert(lefts.end(), {within(x + 8), within(x - 8 - w)});
    auto box = [&](double l, double base) { return QRectF(l - 1, base - fm.ascent() - 1, w + 2, fm.height() + 2); };
    auto freeAt = [&](double l, double base) {
      const QRectF b = box(l, base);
      // The box must also lie inside the frame vertically.
      if (b.top() < kB - kH + 1 || b.bottom() > kB - 1) return false;
      for (const Label& other : out)
        if (other.box.intersects(b)) return false;
      return true;
    };
    // Only the curves' pieces below the label's possible places count.
    const double lo = *std::min_element(lefts.begin(), lefts.end()) - 2;
    const double hi = *std::max_element(lefts.begin(), lefts.end()) + w + 2;
    std::vector<QLineF> near;
    for (const QLineF& l : drawn)
      if (std::max(l.x1(), l.x2()) >= lo && std::min(l.x1(), l.x2()) <= hi) near.push_back(l);
    auto clear = [&](double l, double base) {
      const QRectF b = box(l, base);
      return std::none_of(near.begin(), near.end(), [&](const QLineF& seg) { return across(b, seg); });
    };
    // The first baseline is clamped so that the box fits between the frame's top and bottom.
    const double base = std::clamp(y, kB - kH + 1 + fm.ascent() + 1, kB - 2 - fm.descent() - 1);
    auto at = [&](int step) { return base + (step % 2 == 0 ? 1 : -1) * dir * line * ((step + 1) / 2); };
    for (int step = 0; step < 7; ++step)
      for (const double l : lefts)
        if (freeAt(l, at(step)) && clear(l, at(step))) {
          out.push_back({text, box(l, at(step)), QPointF(l, at(step)), col});
          return;
        }
    double found = base;
    for (int step = 0; step < 60; ++step) {
      if (freeAt(left, at(step))) {
        found = at(step);
        break;
      }
    }
    out.push_back({text, box(left, found), QPointF(left, found), col});
  };
  // Curves and estimates are placed in this order, so earlier ones claim the places near their
  // marks first.
  for (std::size_t ci = 0; ci < curves_.size(); ++ci) {
    const OverlayCurve& c = curves_[ci];
    if (s.icurve == 6 && !c.k0.ok) continue;  // not drawn
    const MethodNames names = Method_Names(c);
    for (const CurieEstimate& e : c.curie) {
      if ((e.dir > 0 && !s.heatenb) || (e.dir < 0 && !s.coolenb)) continue;
      // The first curve uses the plot state's label colours, the others their own pairs.
      const Rgb col = e.dir > 0 ? (ci == 0 ? s.heatlcol : c.heatcol) : (ci == 0 ? s.coollcol : c.coolcol);
      // dir gives the sign of the moves in place(): -1 for heating, 1 for cooling.
      const int dir = e.dir > 0 ? -1 : 1;
      for (const PhaseEstimate& ph : e.phases) {
        if (ph.inflectionT < s.xmin || ph.inflectionT > s.xmax) continue;
        const QString text = QString::fromLatin1(c.file.unit->hotCurves() ? "Tc " : "fall ") + Deg(ph.inflectionT);
        // On dk/dT, with the minimum inside the axes, the label goes beside the minimum's mark.
        // Otherwise it goes next to the dashed line, near the frame's top for heating and its
        // bottom for cooling.
        if (s.icurve == 5 && inside(ph.inflectionT, ph.inflectionSlope)) {
          // Beside the derivative's minimum it marks, on the side away from
          // the other branch's drop: cooling usually lies lower (the
          // specimen altered while hot), so its label goes left.
          const double x = px(ph.inflectionT);
          // Half the ascent is added so the text's middle sits level with the mark.
          place(text, e.dir > 0 ? x + 8 : x - 8 - fm.horizontalAdvance(text), py(ph.inflectionSlope) + fm.ascent() / 2,
                false, dir, col);
        } else {
          place(text, px(ph.inflectionT) + 4, e.dir > 0 ? kB - kH + 16 : kB - 8, false, dir, col);
        }
      }
      for (const auto& [pt, y] : PeakMarks(s.icurve, c, e))
        if (inside(pt, y))
          place(QString::fromLatin1(names.peak) + QLatin1Char(' ') + Deg(pt), px(pt), py(y) - 9 + (e.dir > 0 ? -10 : 22),
                true, dir, col);
      for (const auto& [bt, y] : BadMarks(s.icurve, c, e))
        if (inside(bt, y)) place(QStringLiteral("bad reading ") + Deg(bt), px(bt) + 8, py(y), false, dir, col);
      // θ is labelled only on the 1/k plot, and only when the intercept and 1/k = 0 lie inside the
      // axes.
      if (s.icurve == 2 && e.cwIntercept && inside(*e.cwIntercept, 0))
        place(QStringLiteral("\u03b8 ") + Deg(*e.cwIntercept), px(*e.cwIntercept) + 6, py(0) + (e.dir > 0 ? -10 : -24),
              false, dir, col);
    }
  }
  return out;
}

// Draws the marks, then the labels from CurieLabels, which applies the same plot-type, direction
// and k0 filters, so every label has its mark.
void CurveOverlay::DrawCurie(QPainter& p) const {
  const PlotState& s = model_.state();
  if (!MarksEstimates(s.icurve)) return;
  auto px = [&](double x) { return kL + kW * (x - s.xmin) / (s.xmax - s.xmin); };
  auto py = [&](double y) { return kB - kH * (y - s.ymin) / (s.ymax - s.ymin); };
  auto inside = [&](double x, double y) { return x >= s.xmin && x <= s.xmax && y >= s.ymin && y <= s.ymax; };
  for (std::size_t ci = 0; ci < curves_.size(); ++ci) {
    const OverlayCurve& c = curves_[ci];
    if (s.icurve == 6 && !c.k0.ok) continue;  // not drawn
    for (const CurieEstimate& e : c.curie) {
      if ((e.dir > 0 && !s.heatenb) || (e.dir < 0 && !s.coolenb)) continue;
      const Rgb col = e.dir > 0 ? (ci == 0 ? s.heatlcol : c.heatcol) : (ci == 0 ? s.coollcol : c.coolcol);
      for (const PhaseEstimate& ph : e.phases) {
        if (ph.inflectionT < s.xmin || ph.inflectionT > s.xmax) continue;
        const double x = px(ph.inflectionT);
        // Each drop inside the x range gets a dashed vertical line across the whole frame.
        Line_Draw(p, x, kB, x, kB - kH, 1 /* dashed */, col, 1);
        if (s.icurve == 5 && inside(ph.inflectionT, ph.inflectionSlope))
          Symbol_Draw(p, 9, x, py(ph.inflectionSlope), 10, col, col);
      }
      for (const auto& [pt, y] : PeakMarks(s.icurve, c, e))
        if (inside(pt, y)) Symbol_Draw(p, 6, px(pt), py(y) - 9, 10, kWhite, col);
      // A bad reading keeps its place on the plot, ringed: it is measured,
      // only the estimates leave it out.
      for (const auto& [bt, y] : BadMarks(s.icurve, c, e))
        if (inside(bt, y)) {
          Symbol_Draw(p, 7, px(bt), py(y), 16, kWhite, col);
          Symbol_Draw(p, 9, px(bt), py(y), 16, col, col);
        }
      // On the 1/k plot the fit runs from its intercept, where 1/k = 0, to the end of the fitted
      // range, with the end value taken from the line a + b·T.
      if (s.icurve == 2 && e.cwIntercept) {
        // The fitted line from its intercept (or the axis edge) to the end
        // of the fitted range.
        DiagramArgs a;
        // The plot's own axis limits, so the line is scaled like the curves.
        a.xmin = s.xmin, a.xmax = s.xmax, a.ymin = s.ymin, a.ymax = s.ymax;
        const float xs[2] = {*e.cwIntercept, e.cwT1};
        const float ys[2] = {0.0f, e.cwA + e.cwB * e.cwT1};
        a.values = {xs, ys};
        a.n = 2;
        a.lines = true;
        a.linecol = col;
        a.penstyle = 1;
        a.linewidth = 1;
        Diagram_Plot(p, a);
        if (inside(*e.cwIntercept, 0)) Symbol_Draw(p, 9, px(*e.cwIntercept), py(0), 10, col, col);
      }
    }
  }
  const int font = CurieFont(s);
  for (const Label& l : CurieLabels())
    Text_Draw(p, l.text, l.at.x(), l.at.y(), font, QStringLiteral("Arial"), 400, l.colour, kAlignLeft | kAlignBaseline);
}

// Each curve gets a heating and a cooling swatch, then its name (minus its holder when
// subtracted). On the k/k0 plot a k0 line follows. The estimates block is added only when
// showCurie is set and the plot type marks estimates. kWidth and kHeight are the whole canvas, kW
// and kH only the frame.
void CurveOverlay::DrawLegend(QPainter& p) const {
  const PlotState& s = model_.state();
  const int font = std::max(10, s.fontsize * 2 / 3);
  double y = kB - kH + 6;
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(font);
  const QFontMetrics fm(f);
  const double textWidth = kWidth - kSide - 44;
  for (std::size_t i = 0; i < curves_.size(); ++i) {
    const OverlayCurve& c = curves_[i];
    const Rgb heat = i == 0 ? s.heatlcol : c.heatcol;
    const Rgb cool = i == 0 ? s.coollcol : c.coolcol;
    Line_Draw(p, kSide, y, kSide + 16, y, 0, heat, 3);
    Line_Draw(p, kSide + 20, y, kSide + 36, y, 0, cool, 3);
    QString label = QString::fromStdString(Name_Utf8(c.file.name));
    if (!c.holderName.empty()) label += QStringLiteral(" \u2212 ") + QString::fromStdString(Name_Utf8(c.holderName));
    // Middle elision keeps both the start of the name and its extension.
    label = fm.elidedText(label, Qt::ElideMiddle, static_cast<int>(textWidth));
    Text_Draw(p, label, kSide + 42, y + font / 3.0, font, QStringLiteral("Arial"), 400, kBlack,
              kAlignLeft | kAlignBaseline);
    y += font + 6;
    if (s.icurve == 6) {
      // Each curve's k0: the strength the ratio takes away.
      const QString k0 = c.k0.ok ? QStringLiteral("k\u2080 = %1 \u00d7 10\u207b\u2076 at %2 \u00b0C")
                                       .arg(c.k0.k0, 0, 'f', 1)
                                       .arg(c.k0.t0, 0, 'f', 1)
                                 : QStringLiteral("not drawn: ") + QString::fromStdString(c.k0.error);
      Text_Draw(p, fm.elidedText(k0, Qt::ElideRight, static_cast<int>(kWidth - kSide - 48)), kSide + 42,
                y + font / 3.0 - 2, font, QStringLiteral("Arial"), 400, kBlack, kAlignLeft | kAlignBaseline);
      y += font + 6;
    }
  }
  if (!showCurie || !MarksEstimates(s.icurve)) return;
  y += 10;
  // When any curve is a cryostat curve, the heading does not call the estimates Curie points.
  const bool anyCold =
      std::any_of(curves_.begin(), curves_.end(), [](const OverlayCurve& c) { return !c.file.unit->hotCurves(); });
  Text_Draw(p, anyCold ? QStringLiteral("Estimates") : QStringLiteral("Curie estimates"), kSide, y, font,
            QStringLiteral("Arial"), 700, kBlack, kAlignLeft | kAlignBaseline);
  y += font + 4;
  // A line a method while they fit; else a line a branch, so that many
  // curves still show every one's estimates.
  // With more curves still, a line a curve: its name and its drops.
  std::size_t longLines = 0, briefLines = 0;
  for (const OverlayCurve& c : curves_) {
    longLines += (curves_.size() > 1 ? 1 : 0) + Curie_Lines(c).size();
    briefLines += (curves_.size() > 1 ? 1 : 0) + Curie_Lines_Brief(c).size();
  }
  const double room = kHeight - 10 - y;
  // Example: font 16 and 20 lines need 360 units; with 300 left, the brief layout is used.
  const bool brief = static_cast<double>(longLines) * (font + 2) > room;
  const bool single = curves_.size() > 1 && static_cast<double>(briefLines) * (font + 2) > room;
  for (const OverlayCurve& c : curves_) {
    if (single) {
      std::string line = Name_Utf8(c.file.name) + ":";
      for (std::string part : Curie_Lines_Brief(c)) {
        // The two leading spaces of a brief line are dropped. head keeps the direction's first
        // letter and any cycle number: "heating: ..." has its colon at 7 and gives "h", while
        // "heating 2: ..." has it at 9 and gives "h2". Both direction words have seven letters.
        part = part.substr(2);  // "heating 2: Tc 320 °C; θ 580" -> "h2 320 °C; θ 580"
        const std::size_t colon = part.find(": ");
        std::string head = part.substr(0, 1) + (colon > 8 ? part.substr(8, colon - 8) : "");
        std::string body = part.substr(colon + 2);
        if (body.rfind("Tc ", 0) == 0 || body.rfind("fall ", 0) == 0) body = body.substr(body.find(' ') + 1);
        line += " " + head + " " + body;
      }
      Text_Draw(p, fm.elidedText(QString::fromStdString(line), Qt::ElideRight, static_cast<int>(kWidth - kSide - 8)),
                kSide, y, font, QStringLiteral("Arial"), 400, kBlack, kAlignLeft | kAlignBaseline);
      y += font + 2;
      continue;
    }
    if (curves_.size() > 1) {
      Text_Draw(p, fm.elidedText(QString::fromStdString(c.file.name), Qt::ElideMiddle, static_cast<int>(textWidth)),
                kSide, y, font, QStringLiteral("Arial"), 400, kBlack, kAlignLeft | kAlignBaseline);
      y += font + 2;
    }
    const std::vector<std::string> lines = brief ? Curie_Lines_Brief(c) : Curie_Lines(c);
    for (std::size_t li = 0; li < lines.size(); ++li) {
      // Past the bottom, an ellipsis is drawn beside the last line written, and the legend stops
      // there for all curves that remain.
      if (y > kHeight - 10) {
        // What does not fit is in the window's table and the estimates CSV.
        Text_Draw(p, QStringLiteral("\u2026"), kSide + 6, y - font - 2, font, QStringLiteral("Arial"), 400, kBlack,
                  kAlignLeft | kAlignBaseline);
        return;
      }
      // Method lines start with two spaces in Curie_Lines, and are drawn further indented.
      const bool method = lines[li].rfind("  ", 0) == 0;
      Text_Draw(p, fm.elidedText(QString::fromStdString(lines[li]).trimmed(), Qt::ElideRight,
                                 static_cast<int>(kWidth - kSide - 8 - (method ? 18 : 6))),
                kSide + (method ? 18 : 6), y, font, QStringLiteral("Arial"), 400, kBlack, kAlignLeft | kAlignBaseline);
      y += font + 2;
    }
  }
}

// The layout constants are in canvas units. The painter is scaled from the kWidth × kHeight canvas
// to the target size, and the state is restored at the end. The frame, curves and marks need valid
// limits; the legend is drawn in any case.
void CurveOverlay::Draw(QPainter& p, QSize size) const {
  p.save();
  p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  p.scale(size.width() / static_cast<double>(kWidth), size.height() / static_cast<double>(kHeight));
  if (model_.Limits_Valid()) {
    DiagramArgs frame = Frame_Args(model_);
    if (model_.state().icurve == 6) frame.ytitle = K0Title().toStdString();
    Diagram_Plot(p, frame);
    const PlotState& s = model_.state();
    for (std::size_t i = 0; i < curves_.size(); ++i) {
      const OverlayCurve& c = curves_[i];
      DrawCurve(p, c, i == 0 ? s.heatcol : c.heatcol, i == 0 ? s.coolcol : c.coolcol);
    }
    if (showCurie) DrawCurie(p);
  }
  DrawLegend(p);
  p.restore();
}

MethodNames Method_Names(const OverlayCurve& c) {
  // A cryostat curve has no Curie-Weiss line, so its line name is empty.
  if (!c.file.unit->hotCurves()) return {"peak", "steepest fall", ""};
  return {"Hopkinson", "inflection", "Curie-Weiss"};
}

// Each estimate gets a header line, then method lines indented by two spaces, which DrawLegend
// indents further. Cycle numbers appear only when the last estimate's cycle is above 1.
std::vector<std::string> Curie_Lines(const OverlayCurve& c) {
  std::vector<std::string> out;
  auto deg = [](float t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f \u00b0C", static_cast<double>(t));
    return std::string(buf);
  };
  auto pm = [](float t, float err) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.0f \u00b1 %.0f \u00b0C", static_cast<double>(t),
                  std::max(1.0, std::ceil(static_cast<double>(err))));
    return std::string(buf);
  };
  const MethodNames names = Method_Names(c);
  const bool cycles = !c.curie.empty() && c.curie.back().cycle > 1;
  for (const CurieEstimate& e : c.curie) {
    out.push_back(std::string(e.dir > 0 ? "heating" : "cooling") + (cycles ? " " + std::to_string(e.cycle) : ""));
    const std::size_t head = out.size();
    for (const PhaseEstimate& ph : e.phases) {
      if (ph.hopkinsonT) out.push_back(std::string("  ") + names.peak + " " + deg(*ph.hopkinsonT));
      out.push_back(std::string("  ") + names.drop + " " + pm(ph.inflectionT, ph.inflectionErr));
    }
    if (e.phases.empty() && e.hopkinsonT) out.push_back(std::string("  ") + names.peak + " " + deg(*e.hopkinsonT));
    if (e.cwIntercept) out.push_back(std::string("  ") + names.line + " \u03b8 " + pm(*e.cwIntercept, e.cwErr));
    for (const BadReading& b : e.bad) out.push_back("  bad reading " + deg(b.t) + " left out");
    // When nothing was added after the header, the header says so and the note is split at each ";
    // " onto lines of its own. Example: "a; b" gives "  a" and "  b". The last find returns npos,
    // end becomes the size, and at then passes the end.
    if (out.size() == head) {
      // Why, a reason a line, so that none is cut short in the legend.
      out.back() += ": no estimate";
      for (std::size_t at = 0; at < e.note.size();) {
        const std::size_t end = std::min(e.note.find("; ", at), e.note.size());
        out.push_back("  " + e.note.substr(at, end - at));
        at = end + 2;
      }
    }
  }
  return out;
}

// One line per estimate. Example: "  heating: Tc 320, 450 °C; θ 580", or "  cooling: none" when it
// has neither drops nor θ.
std::vector<std::string> Curie_Lines_Brief(const OverlayCurve& c) {
  std::vector<std::string> out;
  auto deg = [](float t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(t));
    return std::string(buf);
  };
  const bool cycles = !c.curie.empty() && c.curie.back().cycle > 1;
  for (const CurieEstimate& e : c.curie) {
    std::string line = std::string("  ") + (e.dir > 0 ? "heating" : "cooling") +
                       (cycles ? " " + std::to_string(e.cycle) : "") + ": ";
    if (e.phases.empty() && !e.cwIntercept) {
      out.push_back(line + "none");
      continue;
    }
    std::string drops;
    for (const PhaseEstimate& ph : e.phases) drops += (drops.empty() ? "" : ", ") + deg(ph.inflectionT);
    if (!drops.empty()) line += std::string(c.file.unit->hotCurves() ? "Tc " : "fall ") + drops + " \u00b0C";
    if (e.cwIntercept) line += (drops.empty() ? "" : "; ") + std::string("\u03b8 ") + deg(*e.cwIntercept);
    if (!e.bad.empty()) line += "; " + std::to_string(e.bad.size()) + " bad";
    out.push_back(line);
  }
  return out;
}

// The branches are walked backwards, so at a turning point shared by two branches the earlier
// branch writes last and wins. Indices outside every branch, record 0 among them, stay "heating".
std::vector<const char*> Csv_Branch_Names(const PointStore& points, int n) {
  std::vector<const char*> branch(static_cast<std::size_t>(n) + 1, "heating");
  // Each point in the branch it first belongs to (a turning point ends one).
  const auto branches = Curve_Branches(points, n);
  for (auto it = branches.rbegin(); it != branches.rend(); ++it)
    for (const int i : it->points) branch[static_cast<std::size_t>(i)] = it->dir > 0 ? "heating" : "cooling";
  return branch;
}

std::string Csv_Number(double v) { return Num(v); }
std::string Csv_Field(const std::string& s) { return CsvField(s); }

namespace {

// Declared here for PointsCsv; defined near the end of the file.
std::string Fixed(double v, int decimals);

// The points of every curve; with k0, the columns of the k/k0 plot after them.
std::string PointsCsv(const std::vector<OverlayCurve>& curves, bool k0) {
  bool anySubtracted = false;
  for (const OverlayCurve& c : curves) anySubtracted = anySubtracted || !c.holderName.empty();
  std::string out = kCsvPointsHeader;
  out.resize(out.size() - 2);  // the line end goes after the optional columns
  if (anySubtracted) out += ",TSus minus empty holder [1e-6 SI]";
  if (k0) out += ",k/k0,k0 [1e-6 SI],k0 at [degC]";
  out += "\r\n";
  for (const OverlayCurve& c : curves) {
    // The T, TSus and field-22 columns come from the file as read; only the subtracted and k/k0
    // columns use c.points.
    const PointStore raw = c.file.ToPointStore();
    // n is also limited to the records the file's own store holds.
    const int n = std::min(c.n(), static_cast<int>(raw.size()) - 1);
    const std::vector<const char*> branch = Csv_Branch_Names(raw, n);
    const std::string name = CsvField(c.file.name);
    for (int i = 1; i <= n; ++i) {
      const PointRecord& r = raw[static_cast<std::size_t>(i)];
      out += name;
      out += ',' + std::to_string(i) + ',' + branch[static_cast<std::size_t>(i)] + ',' + Num(r[1]) + ',' + Num(r[3]) +
             ',' + Num(r[22]);
      if (anySubtracted) {
        out += ',';
        // The difference of two file values interpolated: no finer than the
        // file's 0.1, and without the float's noise ("1016.10004").
        if (!c.holderName.empty()) out += Num(Tenths(c.points[static_cast<std::size_t>(i)][3]));
      }
      if (k0) {
        // The ratio of what is plotted (the specimen's own k when subtracted).
        if (c.k0.ok)
          out += ',' + Fixed(c.points[static_cast<std::size_t>(i)][3] / c.k0.k0, 4) + ',' + Fixed(c.k0.k0, 2) + ',' +
                 Fixed(c.k0.t0, 1);
        else
          out += ",,,";
      }
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace

std::string Csv_Text(const std::vector<OverlayCurve>& curves) { return PointsCsv(curves, false); }

// The k/k0 plot adds the k0 columns and the dk/dT plot writes the slope series. Every other type
// writes the plain points.
std::string Plot_Csv_Text(const CurveOverlay& overlay) {
  const int type = overlay.model().state().icurve;
  if (type == 6) return PointsCsv(overlay.curves(), true);
  if (type != 5) return PointsCsv(overlay.curves(), false);
  std::string out = "file,branch,T [degC],k smoothed [1e-6 SI],dk/dT [1e-6 SI/degC]\r\n";
  for (const OverlayCurve& c : overlay.curves()) {
    const std::string name = CsvField(Name_Utf8(c.file.name));
    for (const SlopeSeries& b : c.slopes)
      for (std::size_t i = 0; i < b.t.size(); ++i)
        out += name + ',' + (b.dir > 0 ? "heating" : "cooling") + ',' + Fixed(b.t[i], 1) + ',' + Fixed(b.k[i], 2) +
               ',' + Fixed(b.slope[i], 4) + "\r\n";
  }
  return out;
}

const char* Plot_Key(int icurve) {
  // Clamped, so any icurve maps to a key. Used in the picture file names.
  static const char* const keys[] = {"k", "inverse-k", "k-time", "T-time", "dkdT", "k-k0"};
  return keys[std::clamp(icurve, 1, 6) - 1];
}

namespace {

// printf follows the C locale, so a comma separator is turned into a point. A text of only a
// minus, zeros and a point drops the minus: -0.04 at one decimal gives "-0.0", then "0.0".
std::string Fixed(double v, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  for (char& ch : s)
    if (ch == ',') ch = '.';  // a comma locale's decimal separator
  if (s.rfind("-0", 0) == 0 && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

}  // namespace

// Each drop gives a peak row when it has a peak, a drop row and a maximum-curvature row when it
// has one. The branch-level peak is used only when there are no drops. Then come the Curie-Weiss
// row, a "none" row or a reason for the missing θ, one row per bad reading, and the other
// warnings. Warnings starting with "bad reading" are left out, because those readings already have
// rows. A fit argument of "," fills the two fit columns with empty fields.
std::string Estimates_Csv_Text(const std::vector<OverlayCurve>& curves) {
  // The columns after "note" came later: scripts that read the first
  // fifteen by position keep working.
  std::string out =
      "file,unit,branch,method,T [degC],k [1e-6 SI],dk/dT [1e-6 SI/degC],fit from [degC],fit to [degC],R2,points,"
      "branch from [degC],branch to [degC],empty holder,note,cycle,cycle peak [degC],drop,uncertainty [degC],"
      "fall [1e-6 SI]\r\n";
  for (const OverlayCurve& c : curves) {
    const MethodNames names = Method_Names(c);
    const std::string file = CsvField(Name_Utf8(c.file.name));
    const std::string unit = c.file.unit->word();
    const std::string holder = CsvField(Name_Utf8(c.holderName));
    for (const CurieEstimate& e : c.curie) {
      const std::string branch = e.dir > 0 ? "heating" : "cooling";
      const std::string range = Fixed(e.tmin, 1) + ',' + Fixed(e.tmax, 1);
      const std::string cycle = std::to_string(e.cycle) + ',' + Fixed(e.cyclePeakT, 1);
      auto row = [&](const std::string& method, const std::string& t, const std::string& k, const std::string& slope,
                     const std::string& fit, const std::string& r2, int points, const std::string& note,
                     const std::string& drop = "", const std::string& err = "", const std::string& fall = "") {
        out += file + ',' + unit + ',' + branch + ',' + method + ',' + t + ',' + k + ',' + slope + ',' + fit + ',' +
               r2 + ',' + std::to_string(points) + ',' + range + ',' + holder + ',' + CsvField(note) + ',' + cycle +
               ',' + drop + ',' + err + ',' + fall + "\r\n";
      };
      bool any = false;
      for (std::size_t q = 0; q < e.phases.size(); ++q) {
        const PhaseEstimate& ph = e.phases[q];
        const std::string drop = std::to_string(q + 1);
        if (ph.hopkinsonT) row(names.peak, Fixed(*ph.hopkinsonT, 1), Fixed(*ph.hopkinsonK, 1), "", ",", "", e.points, "", drop);
        row(names.drop, Fixed(ph.inflectionT, 1), "", Fixed(ph.inflectionSlope, 3), ",", "", e.points, "", drop,
            Fixed(ph.inflectionErr, 1), Fixed(ph.fall, 1));
        if (ph.curvatureT) row("maximum curvature", Fixed(*ph.curvatureT, 1), "", "", ",", "", e.points, "", drop);
        any = true;
      }
      if (e.phases.empty() && e.hopkinsonT) {
        row(names.peak, Fixed(*e.hopkinsonT, 1), Fixed(*e.hopkinsonK, 1), "", ",", "", e.points, "");
        any = true;
      }
      if (e.cwIntercept) {
        row(names.line, Fixed(*e.cwIntercept, 1), "", "", Fixed(e.cwT0, 1) + ',' + Fixed(e.cwT1, 1), Fixed(e.cwR2, 4),
            e.cwPoints, "", std::to_string(e.phases.size()), Fixed(e.cwErr, 1));
        any = true;
      }
      if (!any) row("none", "", "", "", ",", "", e.points, e.note.empty() ? "no estimate" : e.note);
      else if (c.file.unit->hotCurves() && !e.cwIntercept)
        // Why theta is missing, on the row it would take.
        row(names.line, "", "", "", ",", "", e.points, e.note.empty() ? "no Curie-Weiss line" : e.note);
      for (const BadReading& b : e.bad)
        row("bad reading", Fixed(b.t, 1), Fixed(b.k, 1), "", ",", "", e.points,
            "off its neighbours by " + Fixed(b.off, 1) + " (" + Fixed(b.scatters, 0) +
                " times the scatter); left out of the estimates; kept in the data");
      for (const std::string& w : e.warnings)
        if (w.rfind("bad reading", 0) != 0) row("warning", "", "", "", ",", "", e.points, w);
    }
    // The cut-short warning follows the curve's last estimate and carries that estimate's branch
    // and cycle.
    if (c.file.cutShort && !c.curie.empty()) {
      const CurieEstimate& last = c.curie.back();
      out += file + ',' + unit + ',' + (last.dir > 0 ? "heating" : "cooling") + ",warning,,,,,,,0," +
             Fixed(last.tmin, 1) + ',' + Fixed(last.tmax, 1) + ',' + holder + ',' +
             CsvField("the file was cut short: " + c.file.cutNote) + ',' + std::to_string(last.cycle) + ',' +
             Fixed(last.cyclePeakT, 1) + ",,,\r\n";
    }
  }
  return out;
}

// Only specimens get rows, one per cycle. In each cycle, the longest-span estimate of each
// direction fills the columns. The alteration compares k from the first heating branch and from
// that cooling branch at a reference temperature: the later of the heating start and the cooling
// branch's lowest temperature.
std::string Summary_Csv_Text(const std::vector<OverlayCurve>& curves,
                             const std::vector<std::pair<std::string, std::string>>& skipped) {
  // A row per heating-cooling cycle (one for most files); the columns after
  // "note" came later, so scripts that read the first fifteen by position
  // keep working.
  std::string out =
      "file,unit,empty holder,heating Hopkinson [degC],heating inflection [degC],heating Curie-Weiss [degC],"
      "cooling Hopkinson [degC],cooling inflection [degC],cooling Curie-Weiss [degC],reference T [degC],"
      "k before [1e-6 SI],k after [1e-6 SI],alteration ratio,alteration [%],note,cycle,cycle peak [degC],"
      "alteration ratio uncertainty,heating drops,cooling drops,specimen\r\n";
  auto opt = [](const std::optional<float>& v) { return v ? Fixed(*v, 1) : std::string(); };
  for (const OverlayCurve& c : curves) {
    if (c.file.holderMode == 2) continue;  // an empty-holder curve is no specimen
    const std::vector<CurveBranch> branches = Curve_Branches(c.points, c.n());
    // A curve without estimates still gets one row.
    const int cycles = c.curie.empty() ? 1 : c.curie.back().cycle;
    // The start: the first heating branch with points.
    const CurveBranch* first = nullptr;
    for (const CurveBranch& b : branches)
      if (b.dir > 0 && !first) first = &b;
    for (int cy = 1; cy <= cycles; ++cy) {
      const CurieEstimate* heat = nullptr;
      const CurieEstimate* cool = nullptr;
      float peak = 0;
      for (const CurieEstimate& e : c.curie) {
        if (e.cycle != cy) continue;
        peak = e.cyclePeakT;
        // The longest branch of each direction in the cycle: a hold's
        // small step back is no cooling curve of its own.
        const CurieEstimate*& slot = e.dir > 0 ? heat : cool;
        if (!slot || e.tmax - e.tmin > slot->tmax - slot->tmin) slot = &e;
      }
      std::string row = CsvField(Name_Utf8(c.file.name)) + ',' + c.file.unit->word() + ',' +
                        CsvField(Name_Utf8(c.holderName));
      for (const CurieEstimate* e : {heat, cool})
        row += ',' + (e ? opt(e->hopkinsonT) : "") + ',' + (e ? opt(e->inflectionT) : "") + ',' +
               (e ? opt(e->cwIntercept) : "");
      std::vector<std::string> notes;
      // Four commas are the five empty alteration fields: reference T, k before, k after, ratio
      // and percent.
      std::string alteration = ",,,,", spread;
      // cool->branch indexes this list because both come from Curve_Branches on the same points
      // and count.
      const CurveBranch* cb = cool ? &branches[static_cast<std::size_t>(cool->branch)] : nullptr;
      if (first && cb) {
        const double start = c.points[static_cast<std::size_t>(first->points.front())][1];
        const double ref = std::max(start, static_cast<double>(cb->tmin));
        // A straight line through each branch's points around the reference
        // (wider where the points are sparse, 30 degC where fewer than three
        // lie there), bad readings left out.
        std::optional<LocalK> before, after;
        // The narrow fit is tried first, and the 30 °C one only for a side that is still missing.
        for (const double half : {0.0, 30.0}) {
          if (!before) before = K_At(c.points, *first, ref, half);
          if (!after) after = K_At(c.points, *cb, ref, half);
        }
        // The note is added when the reference lies more than 5 °C above the start.
        if (ref > start + 5)
          notes.push_back("alteration at " + Fixed(ref, 1) + " degC where the cooling branch ends (not at the start: " +
                          Fixed(start, 1) + " degC)");
        if (before && after && before->k != 0) {
          // Example: k before 100, after 150 gives ratio 1.500 and 50.0 %. The ratio's uncertainty
          // adds the two relative errors in quadrature.
          const double ratio = after->k / before->k;
          const double err = std::fabs(ratio) * std::hypot(after->err / after->k, before->err / before->k);
          alteration = Fixed(ref, 1) + ',' + Fixed(before->k, 1) + ',' + Fixed(after->k, 1) + ',' + Fixed(ratio, 3) +
                       ',' + Fixed(100.0 * (after->k - before->k) / before->k, 1);
          spread = Fixed(err, 3);
        } else {
          notes.push_back("no heating and cooling points near " + Fixed(ref, 1) + " degC for the alteration");
        }
      } else {
        notes.push_back("no heating and cooling branch for the alteration");
      }
      if (!heat || !heat->inflectionT) notes.push_back(heat ? "heating: " + (heat->note.empty() ? std::string("no estimate") : heat->note) : "no heating branch");
      // Why a Curie-Weiss column is blank beside an inflection.
      for (const CurieEstimate* e : {heat, cool})
        if (e && e->inflectionT && !e->cwIntercept && c.file.unit->hotCurves() && !e->note.empty())
          notes.push_back(std::string(e->dir > 0 ? "heating: " : "cooling: ") + e->note);
      for (const CurieEstimate* e : {heat, cool})
        if (e)
          for (const std::string& w : e->warnings) notes.push_back(std::string(e->dir > 0 ? "heating: " : "cooling: ") + w);
      if (!c.file.unit->hotCurves()) notes.push_back("cryostat curve: the Hopkinson and inflection columns hold the peak and the steepest fall");
      if (c.file.cutShort && cy == cycles) notes.push_back("the file was cut short: " + c.file.cutNote);
      std::string note;
      for (const std::string& n : notes) note += (note.empty() ? "" : "; ") + n;
      out += row + ',' + alteration + ',' + CsvField(note) + ',' + std::to_string(cy) + ',' + Fixed(peak, 1) + ',' +
             spread + ',' + (heat ? std::to_string(heat->phases.size()) : "") + ',' +
             (cool ? std::to_string(cool->phases.size()) : "") + ',' + CsvField(Name_Utf8(c.file.SpecimenText())) + "\r\n";
    }
  }
  // A skipped file keeps its name and reason in the note column; the other columns are empty.
  for (const auto& [file, why] : skipped)
    out += CsvField(file) + ",,,,,,,,,,,,,," + CsvField("skipped: " + why) + ",,,,,,\r\n";
  return out;
}

namespace {

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
// short write leaves the old file as it was. error may be null.
bool WriteWhole(const std::string& text, const QString& path, QString* error) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) !=
                                           static_cast<qint64>(text.size()) || !f.commit()) {
    if (error) *error = path + QStringLiteral(": cannot be written: ") + f.errorString();
    return false;
  }
  return true;
}

}  // namespace

bool Export_Estimates_Csv(const std::vector<OverlayCurve>& curves, const QString& path, QString* error) {
  return WriteWhole(Estimates_Csv_Text(curves), path, error);
}

bool Export_Csv(const std::vector<OverlayCurve>& curves, const QString& path, QString* error) {
  return WriteWhole(Csv_Text(curves), path, error);
}

bool Export_Plot_Csv(const CurveOverlay& overlay, const QString& path, QString* error) {
  return WriteWhole(Plot_Csv_Text(overlay), path, error);
}

// The type comes from the suffix, in any case, and the size is checked before anything is opened.
// The PNG is drawn into an image and saved into the save file. The SVG's view box equals the size.
// The PDF works at 72 dpi, one point per pixel, and is drawn at its own pixel size. A return
// before commit() leaves the target untouched.
bool Export_Image(const CurveOverlay& overlay, const QString& path, QSize size, QString* error) {
  const QString ext = QFileInfo(path).suffix().toLower();
  auto fail = [&](const QString& why) {
    if (error) *error = path + QStringLiteral(": ") + why;
    return false;
  };
  if (size.width() < 16 || size.height() < 16 || size.width() > 20000 || size.height() > 20000)
    return fail(QStringLiteral("image size %1 x %2 is out of range (16 to 20000)").arg(size.width()).arg(size.height()));
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot be written: ") + f.errorString());
  if (ext == QLatin1String("png")) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    overlay.Draw(p, size);
    p.end();
    if (!img.save(&f, "PNG")) return fail(QStringLiteral("cannot be written as PNG: ") + f.errorString());
  } else if (ext == QLatin1String("svg")) {
    QSvgGenerator gen;
    gen.setOutputDevice(&f);
    gen.setSize(size);
    gen.setViewBox(QRect(QPoint(0, 0), size));
    gen.setTitle(QString::fromStdString(overlay.model().inputs().curtitle));
    QPainter p;
    if (!p.begin(&gen)) return fail(QStringLiteral("cannot start the SVG drawing"));
    overlay.Draw(p, size);
    p.end();
  } else if (ext == QLatin1String("pdf")) {
    QPdfWriter pdf(&f);
    pdf.setResolution(72);  // one PDF point a pixel
    pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setTitle(QString::fromStdString(overlay.model().inputs().curtitle));
    QPainter p;
    if (!p.begin(&pdf)) return fail(QStringLiteral("cannot start the PDF drawing"));
    overlay.Draw(p, QSize(pdf.width(), pdf.height()));
    p.end();
  } else {
    return fail(QStringLiteral("unknown image type \".%1\" (png, svg or pdf)").arg(ext));
  }
  if (!f.commit()) return fail(QStringLiteral("cannot be written: ") + f.errorString());
  return true;
}

// Each specimen gets its own overlay and one PNG per plot type, named stem-key.png. Options and
// the k0 temperature are set before SetCurves, so the single derivation already uses them. Stems
// are made unique without regard to case: "a.cur" and "A.clw" give "a" and "A-2". The first
// failure stops the run, and written lists the files made before it.
bool Export_Pictures(const std::vector<OverlayCurve>& curves, const CurieOptions& options,
                     std::optional<float> k0Temperature, const std::vector<int>& types, QSize size,
                     const QString& folder, std::vector<QString>* written, QString* error) {
  if (!QDir().mkpath(folder)) {
    if (error) *error = folder + QStringLiteral(": the folder cannot be made");
    return false;
  }
  const QDir dir(folder);
  std::vector<QString> used;
  for (const OverlayCurve& c : curves) {
    if (c.file.holderMode == 2) continue;  // an empty-holder curve is no specimen
    QString stem = QString::fromStdString(Name_Utf8(c.file.name));
    if (const qsizetype dot = stem.lastIndexOf(QLatin1Char('.')); dot > 0) stem.truncate(dot);
    QString base = stem;
    auto taken = [&] {
      return std::any_of(used.begin(), used.end(),
                         [&](const QString& u) { return u.compare(base, Qt::CaseInsensitive) == 0; });
    };
    for (int k = 2; taken(); ++k) base = stem + QLatin1Char('-') + QString::number(k);
    used.push_back(base);
    CurveOverlay one;
    one.SetCurieOptions(options);
    one.SetK0Temperature(k0Temperature);
    one.SetCurves({c});
    one.showCurie = true;
    for (const int type : types) {
      one.SetCurve(type);
      const QString path =
          dir.filePath(base + QLatin1Char('-') + QLatin1String(Plot_Key(type)) + QStringLiteral(".png"));
      if (!Export_Image(one, path, size, error)) return false;
      if (written) written->push_back(path);
    }
  }
  return true;
}

// Only a file that names its holder (mode 1) is searched for. Its folder is scanned for the name,
// with or without the unit's extension, in any case, and the full path is returned in the
// file-system encoding, or an empty string.
std::string Holder_Beside(const CurveData& file) {
  if (file.holderMode != 1 || file.holderName.empty()) return {};
  const QFileInfo fi(QFile::decodeName(QByteArray::fromStdString(file.path)));
  const QString named = QString::fromStdString(Name_Utf8(file.holderName));
  const QString ext = QString::fromStdString(file.unit->extension());
  // The header keeps at most nine characters, with or without the extension.
  for (const QString& entry : fi.dir().entryList(QDir::Files)) {
    if (entry.compare(named, Qt::CaseInsensitive) == 0 || entry.compare(named + ext, Qt::CaseInsensitive) == 0)
      return QFile::encodeName(fi.dir().filePath(entry)).toStdString();
  }
  return {};
}

// The holder is picked in this order: a chosen holder of the same unit; the named holder found
// beside the file; a refusal when the file names a holder that is missing and the chosen one is of
// the other unit; a chosen holder of the other unit, so that Subtract_Holder's unit message
// explains the refusal; otherwise an error. On success, the points and the holder's name are
// returned for SetPlotted.
HolderSubtraction Subtract_Own_Holder(const OverlayCurve& c, const PointStore& points, const CurveReadResult* chosen) {
  HolderSubtraction res;
  CurveReadResult beside;
  const CurveReadResult* h = nullptr;
  if (chosen && chosen->data.unit == c.file.unit) {
    h = chosen;
  } else if (const std::string path = Holder_Beside(c.file); !path.empty()) {
    // beside is local, so h points at it only within this call.
    beside = Curve_Read(path);
    if (!beside.ok) {
      res.error = beside.error;
      return res;
    }
    h = &beside;
  } else if (chosen && c.file.holderMode == 1) {
    // The file it names is what is missing; the one chosen is of the other
    // unit and cannot stand in for it.
    res.error = c.file.name + " names the empty holder \"" + Name_Utf8(c.file.holderName) +
                "\", which is not beside it; the empty-holder file " + chosen->data.name + " is a " +
                chosen->data.unit->curveKind() + " and cannot stand in for it.";
    return res;
  } else if (chosen) {
    h = chosen;  // of the other unit: the refusal below says so
  } else {
    res.error = c.file.name + (c.file.holderMode == 1
                                   ? " names the empty holder \"" + Name_Utf8(c.file.holderName) + "\", which is not beside it."
                                   : std::string(" names no empty holder."));
    return res;
  }
  const PointStore hp = h->data.ToPointStore();
  Subtraction sub =
      Subtract_Holder({&points, static_cast<int>(points.size()) - 1, c.file.unit, c.file.normMode, c.file.name},
                      {&hp, static_cast<int>(hp.size()) - 1, h->data.unit, h->data.normMode, h->data.name});
  if (!sub.ok) {
    res.error = sub.error;
    return res;
  }
  res.ok = true;
  res.points = std::move(sub.points);
  res.holderName = h->data.name;
  return res;
}

// The first input that is the output, by text or as the same file on disk, is returned; otherwise
// an empty string. The error_code form of equivalent reports a missing file through ec instead of
// throwing.
std::string Output_Clash(const std::string& out, const std::vector<std::string>& inputs) {
  std::error_code ec;
  for (const std::string& in : inputs)
    if (in == out || std::filesystem::equivalent(in, out, ec)) return in;
  return {};
}

// out is cleared first. On a read error, out keeps the curves read before the failing path and
// error gets the reader's message.
bool Overlay_Load(const std::vector<std::string>& paths, std::vector<OverlayCurve>& out, std::string* error) {
  out.clear();
  for (const std::string& path : paths) {
    CurveReadResult r = Curve_Read(path);
    if (!r.ok) {
      if (error) *error = r.error;
      return false;
    }
    OverlayCurve c;
    c.file = std::move(r.data);
    c.points = c.file.ToPointStore();
    out.push_back(std::move(c));
  }
  return true;
}

}  // namespace quirel
