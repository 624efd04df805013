#include "display/diagram.h"

#include <QPainter>
#include <cmath>
#include <cstdio>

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

// Data units to pixels.
QPointF Data_Point(const DiagramArgs& a, double x, double y) {
  double px = 0, py = 0;
  Point_Map(x, y, a.xmin, a.ymin, a.xmax, a.ymax, a.left, a.bottom, a.left + a.width, a.bottom - a.height, px, py);
  return {px, py};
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
  auto text = [&](const std::string& s, double u, double v, int h, int weight, int align) {
    const QPointF pt = Frame_Point(a, u, v);
    Text_Draw(p, Q(s), pt.x(), pt.y(), h, kFace, weight, a.textcol, align);
  };
  text(a.title, 0.45, 1.08, static_cast<int>(std::lround(1.5 * fs)), 700, kAlignCenter | kAlignBaseline);
  text(a.note, 0.45, 1.02, fs, 400, kAlignCenter | kAlignBaseline);

  const QPointF c00 = Frame_Point(a, 0, 0), c10 = Frame_Point(a, 1, 0), c11 = Frame_Point(a, 1, 1),
                c01 = Frame_Point(a, 0, 1);
  Line_Draw(p, c00.x(), c00.y(), c10.x(), c10.y(), 0, a.framecol, a.framewidth);
  Line_Draw(p, c10.x(), c10.y(), c11.x(), c11.y(), 0, a.framecol, a.framewidth);
  Line_Draw(p, c11.x(), c11.y(), c01.x(), c01.y(), 0, a.framecol, a.framewidth);
  Line_Draw(p, c01.x(), c01.y(), c00.x(), c00.y(), 0, a.framecol, a.framewidth);

  const int major = static_cast<int>(std::lround(a.width / 30.0));
  const int minor = static_cast<int>(std::lround(a.width / 60.0));
  const double xr = static_cast<double>(a.xmax) - a.xmin;
  ForTicks(a.xfirst, a.xstep, a.xmin, a.xmax, [&](double t) {
    const double u = (t - a.xmin) / xr;
    text(X_Label(static_cast<float>(t), a.xstep), u, -0.02, fs, 400, kAlignCenter | kAlignTop);
    const QPointF pt = Frame_Point(a, u, 0);
    Symbol_Draw(p, kSymTickUp, pt.x(), pt.y(), major, a.framecol, a.framecol);
  });
  if (a.xsub != 0)
    ForTicks(a.xfirst, a.xsub, a.xmin, a.xmax, [&](double t) {
      const QPointF pt = Frame_Point(a, (t - a.xmin) / xr, 0);
      Symbol_Draw(p, kSymTickUp, pt.x(), pt.y(), minor, a.framecol, a.framecol);
    });
  text(a.xtitle + " [" + a.xunit + "]", 0.5, -0.15, static_cast<int>(std::lround(1.2 * fs)), 400,
       kAlignCenter | kAlignBaseline);

  const int e = Y_Exponent(a.ymin, a.ymax);
  const double yr = static_cast<double>(a.ymax) - a.ymin;
  const double scale = a.yscaled ? std::pow(10.0, e) : 1.0;
  ForTicks(a.yfirst, a.ystep, a.ymin, a.ymax, [&](double t) {
    const double v = (t - a.ymin) / yr;
    text(Y_Label(static_cast<float>(t / scale), static_cast<float>(a.ystep / scale)), -0.02, v - 0.02, fs, 400,
         kAlignRight | kAlignBaseline);
    const QPointF pt = Frame_Point(a, 0, v);
    Symbol_Draw(p, kSymTickRight, pt.x(), pt.y(), major, a.framecol, a.framecol);
  });
  if (a.ysub != 0)
    ForTicks(a.yfirst, a.ysub, a.ymin, a.ymax, [&](double t) {
      const QPointF pt = Frame_Point(a, 0, (t - a.ymin) / yr);
      Symbol_Draw(p, kSymTickRight, pt.x(), pt.y(), minor, a.framecol, a.framecol);
    });
  const QPointF yt = Frame_Point(a, -0.12, 0.5);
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
  if (!a.yscaled) return a.ytitle + " [" + a.yunit + "]";
  const std::string f = TwoDigits(Y_Exponent(a.ymin, a.ymax) + a.yunitexp);
  if (a.yunit.empty()) return a.ytitle + " [E" + f + "]";
  return a.ytitle + " [E" + f + " " + a.yunit + "]";
}

void Series_Segments(const DiagramArgs& a, std::vector<QLine>& out) {
  out.clear();
  if (!LimitsOk(a) || a.n < 2) return;
  std::vector<double> xs, ys, cx, cy;
  std::vector<QPoint> px;
  auto flush = [&]() {
    if (xs.size() >= 2) {
      Poly_Clip(xs, ys, a.xmin, a.ymin, a.xmax, a.ymax, cx, cy);
      px.resize(cx.size());
      std::vector<char> in(cx.size());
      for (std::size_t i = 0; i < cx.size(); ++i) {
        in[i] = In_Rect(cx[i], cy[i], a.xmin, a.ymin, a.xmax, a.ymax);
        const QPointF q = Data_Point(a, cx[i], cy[i]);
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
    if (!std::isfinite(a.xs[i]) || !std::isfinite(a.ys[i])) {
      flush();
      continue;
    }
    xs.push_back(a.xs[i]);
    ys.push_back(a.ys[i]);
  }
  flush();
}

void Series_Centres(const DiagramArgs& a, std::vector<QPointF>& out, std::vector<int>* index) {
  out.clear();
  if (index) index->clear();
  if (!LimitsOk(a)) return;
  for (int i = 0; i < a.n; ++i) {
    const float x = a.xs[i], y = a.ys[i];
    if (!std::isfinite(x) || !std::isfinite(y) || !In_Rect(x, y, a.xmin, a.ymin, a.xmax, a.ymax)) continue;
    out.push_back(Data_Point(a, x, y));
    if (index) index->push_back(i);
  }
}

void Diagram_Plot(QPainter& p, const DiagramArgs& a) {
  if (!LimitsOk(a)) return;
  if (a.frame) Draw_Frame(p, a);
  if (a.lines && a.n >= 2) {
    std::vector<QLine> segs;
    Series_Segments(a, segs);
    Lines_Draw(p, segs.data(), static_cast<int>(segs.size()), a.penstyle, a.linecol, a.linewidth);
  }
  if (a.symbols && a.n >= 1) {
    std::vector<QPointF> c;
    Series_Centres(a, c);
    Symbols_Draw(p, a.symtype, c.data(), static_cast<int>(c.size()), a.symsize, a.symfill, a.symoutline);
  }
}

DiagramArgs Frame_Args(const PlotModel& m) {
  const PlotState& s = m.state();
  const AxisTitles t = m.Titles();
  DiagramArgs a;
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
  DiagramArgs a;
  a.xmin = s.xmin, a.xmax = s.xmax, a.ymin = s.ymin, a.ymax = s.ymax;
  const std::size_t first = static_cast<std::size_t>(std::max(1, b.first) - 1);
  a.xs = m.X().data() + first;
  a.ys = m.Y().data() + first;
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
  if (img_.width() == width && img_.height() == height) return;
  img_ = QImage(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
  img_.fill(Qt::white);
  valid_ = false;
}

CurveRenderer::Key CurveRenderer::KeyOf(const PlotModel& m) const {
  Key k;
  k.s = m.state();
  // The zoom corners and the autoscale flag do not change what is drawn.
  k.s.zx0 = k.s.zy0 = k.s.zx1 = k.s.zy1 = 0;
  k.s.autosc = false;
  k.title = m.inputs().curtitle;
  k.note = m.Note();
  k.w = img_.width();
  k.h = img_.height();
  return k;
}

void CurveRenderer::DrawBranch(QPainter& p, const PlotModel& m, const Branch& b) {
  if (b.dir >= 0 ? !m.state().heatenb : !m.state().coolenb) return;
  Diagram_Plot(p, Branch_Args(m, b));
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
  }
  key_ = k;
  img_.fill(Qt::white);
  QPainter p(&img_);
  p.setRenderHint(QPainter::Antialiasing, false);
  if (m.Limits_Valid()) {
    p.drawPicture(0, 0, frame_);
    for (const Branch& b : m.branches()) DrawBranch(p, m, b);
  }
  p.end();
  valid_ = true;
  drawn_ = m.npts();
  ++full_;
}

bool CurveRenderer::Add(const PlotModel& m, BranchTracker::Change change) {
  const int n = m.npts();
  if (!valid_ || change == BranchTracker::Change::Rebuilt || n != drawn_ + 1 || n < 2 || m.branches().empty() ||
      !(KeyOf(m) == key_)) {
    Show(m);
    return false;
  }
  drawn_ = n;
  if (!m.Limits_Valid()) return true;
  const Branch& b = m.branches().back();
  if (b.dir >= 0 ? !m.state().heatenb : !m.state().coolenb) return true;
  const DiagramArgs full = Branch_Args(m, b);
  // The newest segment: the branch's last two points.
  DiagramArgs seg = full;
  seg.xs = m.X().data() + (n - 2);
  seg.ys = m.Y().data() + (n - 2);
  seg.n = 2;

  QPainter p(&img_);
  p.setRenderHint(QPainter::Antialiasing, false);
  std::vector<QLine> lines;
  if (full.lines) {
    Series_Segments(seg, lines);
    Lines_Draw(p, lines.data(), static_cast<int>(lines.size()), full.penstyle, full.linecol, full.linewidth);
  }
  if (!full.symbols) return true;
  if (change == BranchTracker::Change::NewBranch) {
    // A new branch lies on top of everything drawn before it.
    std::vector<QPointF> c;
    Series_Centres(seg, c);
    Symbols_Draw(p, full.symtype, c.data(), static_cast<int>(c.size()), full.symsize, full.symfill, full.symoutline);
    return true;
  }
  // The branch was extended: its symbols lie above its lines, so those the
  // new segment touched are drawn again, in their order, inside the
  // touched area only.
  const int pad = full.linewidth / 2 + 2;
  QRect dirty;
  for (const QLine& l : lines) dirty |= QRect(l.p1(), l.p2()).normalized().adjusted(-pad, -pad, pad, pad);
  std::vector<QPointF> last;
  Series_Centres(DiagramArgs{seg}, last);
  for (const QPointF& c : last) dirty |= Symbol_Box(c.x(), c.y(), full.symsize);
  if (dirty.isEmpty()) return true;
  // Candidates are picked in data units first (a cheap comparison per
  // point), then checked against the touched area in pixels.
  const QRect reach = dirty.adjusted(-full.symsize, -full.symsize, full.symsize, full.symsize);
  double dx0 = 0, dy0 = 0, dx1 = 0, dy1 = 0;
  Point_Map(reach.left(), reach.bottom() + 1, full.left, full.bottom, full.left + full.width,
            full.bottom - full.height, full.xmin, full.ymin, full.xmax, full.ymax, dx0, dy0);
  Point_Map(reach.right() + 1, reach.top(), full.left, full.bottom, full.left + full.width,
            full.bottom - full.height, full.xmin, full.ymin, full.xmax, full.ymax, dx1, dy1);
  std::vector<QPointF> hit;
  for (int i = 0; i < full.n; ++i) {
    const float x = full.xs[i], y = full.ys[i];
    if (!(x >= dx0 && x <= dx1 && y >= dy0 && y <= dy1)) continue;
    if (!In_Rect(x, y, full.xmin, full.ymin, full.xmax, full.ymax)) continue;
    const QPointF q = Data_Point(full, x, y);
    if (Symbol_Box(q.x(), q.y(), full.symsize).intersects(dirty)) hit.push_back(q);
  }
  p.setClipRect(dirty);
  Symbols_Draw(p, full.symtype, hit.data(), static_cast<int>(hit.size()), full.symsize, full.symfill, full.symoutline);
  return true;
}

}  // namespace quirel
