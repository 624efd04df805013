// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/curve_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>

#include "analysis/branch_tracker.h"

namespace quirel {

namespace {

std::string Deg(double t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", t);
  return buf;
}

const char* DirName(int dir) { return dir > 0 ? "heating" : "cooling"; }

struct Series {
  std::vector<double> t, k;  // ascending t
};

// Points of one direction sorted by temperature; points at the same
// temperature averaged.
Series SortedSeries(const PointStore& s, const std::vector<int>& idx) {
  std::vector<std::pair<double, double>> v;
  v.reserve(idx.size());
  for (const int i : idx) {
    const PointRecord& r = s[static_cast<std::size_t>(i)];
    if (std::isfinite(r[1]) && std::isfinite(r[2])) v.emplace_back(r[1], r[2]);
  }
  std::sort(v.begin(), v.end());
  Series out;
  for (std::size_t i = 0; i < v.size();) {
    std::size_t j = i;
    double sum = 0;
    while (j < v.size() && v[j].first == v[i].first) sum += v[j++].second;
    out.t.push_back(v[i].first);
    out.k.push_back(sum / static_cast<double>(j - i));
    i = j;
  }
  return out;
}

double Interpolate(const Series& s, double t) {
  if (t <= s.t.front()) return s.k.front();
  if (t >= s.t.back()) return s.k.back();
  const auto it = std::upper_bound(s.t.begin(), s.t.end(), t);
  const std::size_t j = static_cast<std::size_t>(it - s.t.begin());
  const double t0 = s.t[j - 1], t1 = s.t[j];
  const double f = (t - t0) / (t1 - t0);
  return s.k[j - 1] + f * (s.k[j] - s.k[j - 1]);
}

std::vector<double> MovingAverage(const std::vector<double>& v, int w) {
  const int n = static_cast<int>(v.size());
  std::vector<double> out(v.size());
  for (int i = 0; i < n; ++i) {
    const int a = std::max(0, i - w), b = std::min(n - 1, i + w);
    double sum = 0;
    for (int j = a; j <= b; ++j) sum += v[static_cast<std::size_t>(j)];
    out[static_cast<std::size_t>(i)] = sum / (b - a + 1);
  }
  return out;
}

// (T, k) of a branch's finite points in measuring order, those flagged in
// skip (indexed by point) left out.
std::vector<std::pair<double, double>> BranchPoints(const PointStore& s, const CurveBranch& b,
                                                    const std::vector<char>* skip = nullptr) {
  std::vector<std::pair<double, double>> v;
  v.reserve(b.points.size());
  for (const int i : b.points) {
    if (skip && (*skip)[static_cast<std::size_t>(i)]) continue;
    const PointRecord& r = s[static_cast<std::size_t>(i)];
    if (std::isfinite(r[1]) && std::isfinite(r[2])) v.emplace_back(r[1], r[2]);
  }
  return v;
}

// Binned onto a grid from floor(lowest T) in steps of step; empty bins
// interpolated from their neighbours.
void Grid(const std::vector<std::pair<double, double>>& pts, double step, std::vector<double>& t,
          std::vector<double>& k) {
  t.clear();
  k.clear();
  if (pts.size() < 2) return;
  double lo = pts.front().first, hi = lo;
  for (const auto& p : pts) lo = std::min(lo, p.first), hi = std::max(hi, p.first);
  if (!(hi > lo)) return;
  const double t0 = std::floor(lo);
  const int n = static_cast<int>(std::floor((hi - t0) / step)) + 1;
  std::vector<double> sum(static_cast<std::size_t>(n), 0.0);
  std::vector<int> cnt(static_cast<std::size_t>(n), 0);
  for (const auto& [pt, pk] : pts) {
    const int bin = std::clamp(static_cast<int>(std::lround((pt - t0) / step)), 0, n - 1);
    sum[static_cast<std::size_t>(bin)] += pk;
    ++cnt[static_cast<std::size_t>(bin)];
  }
  for (int i = 0; i < n; ++i) {
    if (cnt[static_cast<std::size_t>(i)] == 0) continue;
    t.push_back(t0 + i * step);
    k.push_back(sum[static_cast<std::size_t>(i)] / cnt[static_cast<std::size_t>(i)]);
  }
  if (t.size() < 2) return;
  // Fill the gaps so that the grid is uniform.
  Series filled{t, k};
  t.clear();
  k.clear();
  for (double x = filled.t.front(); x <= filled.t.back() + step / 2; x += step) {
    t.push_back(x);
    k.push_back(Interpolate(filled, x));
  }
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const std::size_t h = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h), v.end());
  return v[h];
}

// Robust scatter of values in measuring order: second differences take out
// a trend that changes slowly from point to point; for independent scatter
// sigma they scatter by sigma * sqrt(6).
double ScatterOf(const std::vector<double>& k) {
  if (k.size() < 5) return 0;
  std::vector<double> e;
  e.reserve(k.size());
  for (std::size_t i = 1; i + 1 < k.size(); ++i) e.push_back(k[i + 1] - 2 * k[i] + k[i - 1]);
  const double m = Median(e);
  for (double& x : e) x = std::fabs(x - m);
  return 1.4826 * Median(e) / std::sqrt(6.0);
}

// Median distance in temperature of neighbouring points, degC.
double SpacingOf(const std::vector<std::pair<double, double>>& pts) {
  std::vector<double> d;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const double x = std::fabs(pts[i].first - pts[i - 1].first);
    if (x > 0.05) d.push_back(x);  // points held at one temperature are no spacing
  }
  return d.empty() ? 1.0 : Median(d);
}

// A deterministic normal deviate stream (fixed seed: the same curve always
// gets the same uncertainty).
class Normal {
 public:
  explicit Normal(std::uint64_t seed) : x_(seed) {}
  double Next() {
    const double u1 = (static_cast<double>(Bits() >> 11) + 0.5) / 9007199254740992.0;
    const double u2 = static_cast<double>(Bits() >> 11) / 9007199254740992.0;
    return std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::uint64_t Bits() {
    x_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = x_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t x_;
};

}  // namespace

std::vector<CurveBranch> Curve_Branches(const PointStore& s, int n, float minSpan) {
  n = std::min<int>(n, static_cast<int>(s.size()) - 1);
  BranchTracker tr;
  for (int i = 1; i <= n; ++i) tr.Add(s[static_cast<std::size_t>(i)][1]);
  std::vector<CurveBranch> out;
  auto span = [&](const Branch& b) {
    return std::fabs(s[static_cast<std::size_t>(b.last)][1] - s[static_cast<std::size_t>(b.first)][1]);
  };
  std::vector<int> pending;  // short wobble before the first real branch
  for (const Branch& b : tr.branches()) {
    const bool small = span(b) < minSpan;
    if (small || (!out.empty() && out.back().dir == b.dir)) {
      if (out.empty()) {
        for (int i = b.first; i <= b.last; ++i)
          if (pending.empty() || pending.back() != i) pending.push_back(i);
        continue;
      }
      for (int i = b.first; i <= b.last; ++i)
        if (out.back().points.back() != i) out.back().points.push_back(i);
      continue;
    }
    CurveBranch c;
    c.dir = b.dir;
    if (out.empty()) c.points = pending;
    for (int i = b.first; i <= b.last; ++i)
      if (c.points.empty() || c.points.back() != i) c.points.push_back(i);
    out.push_back(std::move(c));
  }
  if (out.empty() && !pending.empty()) {
    CurveBranch c;
    c.points = pending;
    c.dir = s[static_cast<std::size_t>(pending.back())][1] < s[static_cast<std::size_t>(pending.front())][1] ? -1 : 1;
    out.push_back(std::move(c));
  }
  for (CurveBranch& c : out) {
    c.tmin = c.tmax = s[static_cast<std::size_t>(c.points.front())][1];
    for (const int i : c.points) {
      const float t = s[static_cast<std::size_t>(i)][1];
      c.tmin = std::min(c.tmin, t);
      c.tmax = std::max(c.tmax, t);
    }
  }
  return out;
}

Subtraction Subtract_Holder(const SubtractionInput& sp, const SubtractionInput& ho, float tolerance) {
  Subtraction res;
  if (sp.unit != ho.unit) {
    res.error = "The empty-holder file " + ho.name + " is a " + ho.unit->curveKind() + "; " + sp.name + " is a " +
                sp.unit->curveKind() + ". Choose an empty-holder measurement of the same unit.";
    return res;
  }
  auto norm = [](int m) { return m == 1 ? "bulk (BULKS)" : m == 2 ? "mass (MASSS)" : "none"; };
  if (sp.normMode != ho.normMode) {
    res.error = "The empty-holder file " + ho.name + " names the normalisation " + norm(ho.normMode) + ", " +
                sp.name + " names " + norm(sp.normMode) + ": the two curves cannot be subtracted.";
    return res;
  }
  const PointStore& s = *sp.points;
  const std::vector<CurveBranch> sb = Curve_Branches(s, sp.n);
  const std::vector<CurveBranch> hb = Curve_Branches(*ho.points, ho.n);
  if (sb.empty()) {
    res.error = sp.name + " holds no points.";
    return res;
  }
  Series holder[2];  // [0] heating, [1] cooling
  for (int d = 0; d < 2; ++d) {
    std::vector<int> idx;
    for (const CurveBranch& b : hb)
      if (b.dir == (d == 0 ? 1 : -1)) idx.insert(idx.end(), b.points.begin(), b.points.end());
    holder[d] = SortedSeries(*ho.points, idx);
  }
  // Every specimen branch must lie inside the holder's branch of its direction.
  for (int d = 0; d < 2; ++d) {
    const int dir = d == 0 ? 1 : -1;
    float lo = 0, hi = 0;
    bool any = false;
    for (const CurveBranch& b : sb) {
      if (b.dir != dir) continue;
      lo = any ? std::min(lo, b.tmin) : b.tmin;
      hi = any ? std::max(hi, b.tmax) : b.tmax;
      any = true;
    }
    if (!any) continue;
    const Series& h = holder[d];
    if (h.t.empty()) {
      res.error = "The empty-holder file " + ho.name + " has no " + DirName(dir) + " curve; " + sp.name + "'s " +
                  DirName(dir) + " curve (" + Deg(lo) + " to " + Deg(hi) + " \u00b0C) cannot be subtracted.";
      return res;
    }
    std::string missing;
    if (lo < h.t.front() - tolerance) missing = Deg(lo) + " to " + Deg(h.t.front()) + " \u00b0C";
    if (hi > h.t.back() + tolerance)
      missing += (missing.empty() ? "" : " and ") + Deg(h.t.back()) + " to " + Deg(hi) + " \u00b0C";
    if (!missing.empty()) {
      res.error = "The empty-holder file " + ho.name + " covers " + Deg(h.t.front()) + " to " + Deg(h.t.back()) +
                  " \u00b0C on its " + DirName(dir) + " curve; " + sp.name + "'s " + DirName(dir) + " curve runs from " +
                  Deg(lo) + " to " + Deg(hi) + " \u00b0C: " + missing + " is not covered.";
      return res;
    }
  }
  res.points = s;
  // A turning point ends one branch and starts the next: it is subtracted
  // (and labelled in the CSV) with the branch it ends, not overwritten by
  // the next one's holder values.
  std::vector<char> done(s.size(), 0);
  for (const CurveBranch& b : sb) {
    const Series& h = holder[b.dir > 0 ? 0 : 1];
    for (const int i : b.points) {
      if (done[static_cast<std::size_t>(i)]) continue;
      done[static_cast<std::size_t>(i)] = 1;
      PointRecord& r = res.points[static_cast<std::size_t>(i)];
      const PointRecord& orig = s[static_cast<std::size_t>(i)];
      r[2] = r[3] = static_cast<float>(orig[2] - Interpolate(h, orig[1]));
    }
  }
  res.ok = true;
  return res;
}

double BranchDerivative::Slope(int i) const {
  const auto at = static_cast<std::size_t>(i);
  return (k[at + 1] - k[at - 1]) / (2 * kStep);
}

BranchDerivative Branch_Derivative(const PointStore& s, const CurveBranch& b, const CurieOptions& o) {
  BranchDerivative d;
  d.bad = Bad_Readings(s, b);
  std::vector<char> skip(s.size(), 0);
  for (const BadReading& r : d.bad) skip[static_cast<std::size_t>(r.point)] = 1;
  const auto pts = BranchPoints(s, b, &skip);
  std::vector<double> k;
  k.reserve(pts.size());
  for (const auto& p : pts) k.push_back(p.second);
  d.scatter = ScatterOf(k);
  d.spacing = SpacingOf(pts);
  Grid(pts, BranchDerivative::kStep, d.t, d.raw);
  d.w = std::max(1, static_cast<int>(std::lround(o.smoothHalfWidth / BranchDerivative::kStep)));
  d.k = MovingAverage(MovingAverage(d.raw, d.w), d.w);
  // Within 2w of an end the smoothing window is cut short: no estimates there.
  d.first = 2 * d.w;
  d.last = static_cast<int>(d.t.size()) - 1 - 2 * d.w;
  return d;
}

std::vector<SlopeSeries> Branch_Slopes(const PointStore& s, int n, const CurieOptions& o) {
  std::vector<SlopeSeries> out;
  for (const CurveBranch& b : Curve_Branches(s, n)) {
    SlopeSeries series;
    series.dir = b.dir;
    if (b.tmax - b.tmin >= o.minBranchSpan) {
      const BranchDerivative d = Branch_Derivative(s, b, o);
      if (d.Searchable()) {
        // In measuring order, so that a cooling branch is drawn as one.
        for (int i = d.first + 1; i < d.last; ++i) {
          series.t.push_back(static_cast<float>(d.t[static_cast<std::size_t>(i)]));
          series.slope.push_back(static_cast<float>(d.Slope(i)));
          series.k.push_back(static_cast<float>(d.k[static_cast<std::size_t>(i)]));
        }
        if (b.dir < 0) {
          std::reverse(series.t.begin(), series.t.end());
          std::reverse(series.slope.begin(), series.slope.end());
          std::reverse(series.k.begin(), series.k.end());
        }
      }
    }
    out.push_back(std::move(series));
  }
  return out;
}

double Branch_Scatter(const PointStore& s, const CurveBranch& b) {
  std::vector<double> k;
  for (const auto& p : BranchPoints(s, b)) k.push_back(p.second);
  return ScatterOf(k);
}

std::vector<BadReading> Bad_Readings(const PointStore& s, const CurveBranch& b, double minScatters) {
  std::vector<BadReading> out;
  std::vector<int> idx;
  std::vector<double> t, k;
  for (const int i : b.points) {
    const PointRecord& r = s[static_cast<std::size_t>(i)];
    if (!std::isfinite(r[1]) || !std::isfinite(r[2])) continue;
    idx.push_back(i);
    t.push_back(r[1]);
    k.push_back(r[2]);
  }
  const int n = static_cast<int>(idx.size());
  if (n < 7) return out;
  // The digit of the data file (0.1) is no scatter to judge by. Scatter
  // often grows with k (a relative noise): each run is judged against the
  // scatter around it too, where that is the larger.
  const double sigmaBranch = std::max(ScatterOf(k), 0.05);
  std::vector<double> second(static_cast<std::size_t>(n), 0.0);
  for (int i = 1; i + 1 < n; ++i)
    second[static_cast<std::size_t>(i)] = k[static_cast<std::size_t>(i) + 1] - 2 * k[static_cast<std::size_t>(i)] +
                                          k[static_cast<std::size_t>(i) - 1];
  auto localSigma = [&](int i, int j) {
    std::vector<double> e;
    for (int q = std::max(1, i - 12); q <= std::min(n - 2, j + 12); ++q)
      if (q < i - 1 || q > j + 1) e.push_back(second[static_cast<std::size_t>(q)]);
    if (e.size() < 8) return sigmaBranch;
    const double med = Median(e);
    for (double& x : e) x = std::fabs(x - med);
    return std::max(sigmaBranch, 1.4826 * Median(e) / std::sqrt(6.0));
  };
  auto at = [](const std::vector<double>& v, int i) { return v[static_cast<std::size_t>(i)]; };
  // The straight line through points p and q, at temperature x; points at
  // one temperature give their mean.
  auto line = [&](int p, int q, double x) {
    const double dt = at(t, q) - at(t, p);
    if (std::fabs(dt) < 0.05) return 0.5 * (at(k, p) + at(k, q));
    return at(k, q) + (at(k, q) - at(k, p)) * (x - at(t, q)) / dt;
  };
  std::vector<char> flagged(static_cast<std::size_t>(n), 0);
  for (int len = 1; len <= 3; ++len) {
    for (int i = 0; i + len <= n; ++i) {
      const int j = i + len - 1;
      bool any = false;
      for (int m = i; m <= j; ++m) any = any || flagged[static_cast<std::size_t>(m)];
      if (any) continue;
      const bool left = i >= 2, right = j + 2 < n;
      const double sigma = localSigma(i, j);
      const double limit = minScatters * sigma;
      // At an end only one side judges: it must be clearer.
      if (!left && !right) continue;
      const double need = (left && right) ? limit : 2 * limit;
      int sign = 0;
      bool off = true;
      double least = 0;
      for (int m = i; m <= j && off; ++m) {
        double r = 0;
        bool first = true;
        for (int side = 0; side < 2; ++side) {
          if (side == 0 && !left) continue;
          if (side == 1 && !right) continue;
          const double pred = side == 0 ? line(i - 2, i - 1, at(t, m)) : line(j + 2, j + 1, at(t, m));
          const double res = at(k, m) - pred;
          const int sg = res > 0 ? 1 : -1;
          if (std::fabs(res) < need || (sign != 0 && sg != sign)) {
            off = false;
            break;
          }
          sign = sg;
          r = first ? res : (std::fabs(res) < std::fabs(r) ? res : r);
          first = false;
        }
        least = (m == i || std::fabs(r) < std::fabs(least)) ? r : least;
      }
      if (!off) continue;
      // ... and off the chord across it, the same way: where a smooth curve
      // bends, the lines from either side miss it to one side and the chord
      // to the other.
      if (left && right)
        for (int m = i; m <= j && off; ++m) {
          const double res = at(k, m) - line(i - 1, j + 1, at(t, m));
          off = std::fabs(res) >= need && (res > 0) == (sign > 0);
        }
      if (!off) continue;
      // A real peak at coarse spacing can stand off all three lines; its
      // neighbours then climb and fall steeply. A spike stands off far more
      // than its neighbours change from one to the next.
      if (left && right) {
        const double steps = std::max(std::fabs(at(k, i - 1) - at(k, i - 2)), std::fabs(at(k, j + 2) - at(k, j + 1)));
        if (std::fabs(least) < 3 * steps) continue;
      }
      // A longer run must stand off its own neighbours too: three points
      // on a steep drop are not a spike because the lines miss them.
      if (len > 1) {
        const double inner = std::fabs(at(k, j) - at(k, i));
        if (inner > std::fabs(least)) continue;
      }
      for (int m = i; m <= j; ++m) {
        flagged[static_cast<std::size_t>(m)] = 1;
        BadReading br;
        br.point = idx[static_cast<std::size_t>(m)];
        br.t = static_cast<float>(at(t, m));
        br.k = static_cast<float>(at(k, m));
        // How far off: against the mean of the two sides' lines.
        double pred = 0;
        int np = 0;
        if (left) pred += line(i - 2, i - 1, at(t, m)), ++np;
        if (right) pred += line(j + 2, j + 1, at(t, m)), ++np;
        br.off = at(k, m) - pred / np;
        br.scatters = std::fabs(br.off) / sigma;
        out.push_back(br);
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const BadReading& x, const BadReading& y) { return x.point < y.point; });
  return out;
}

std::optional<LocalK> K_At(const PointStore& s, const CurveBranch& b, double t0, double halfWidth) {
  std::vector<char> skip(s.size(), 0);
  for (const BadReading& r : Bad_Readings(s, b)) skip[static_cast<std::size_t>(r.point)] = 1;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  std::vector<std::pair<double, double>> near;
  const auto pts = BranchPoints(s, b, &skip);
  // Sparse points: three spacings either side, so that some six points
  // carry the line.
  if (halfWidth <= 0) halfWidth = std::max(10.0, 3 * SpacingOf(pts));
  for (const auto& [pt, pk] : pts) {
    if (std::fabs(pt - t0) > halfWidth) continue;
    near.emplace_back(pt - t0, pk);
    sx += pt - t0, sy += pk, sxx += (pt - t0) * (pt - t0), sxy += (pt - t0) * pk;
    ++n;
  }
  if (n < 3) return std::nullopt;
  LocalK res;
  res.points = n;
  const double den = n * sxx - sx * sx;
  double a = sy / n, bb = 0;
  // Points all at one temperature: their mean.
  if (den > 1e-9 * n * n) {
    bb = (n * sxy - sx * sy) / den;
    a = (sy - bb * sx) / n;
  }
  double sse = 0;
  for (const auto& [x, y] : near) sse += (y - a - bb * x) * (y - a - bb * x);
  const int dof = den > 1e-9 * n * n ? n - 2 : n - 1;
  const double s2 = dof > 0 ? sse / dof : 0;
  // Standard error of the line at t0 (x = 0): s2 (1/n + mean(x)^2 / Sxx).
  const double mx = sx / n, sxxc = sxx - n * mx * mx;
  res.k = a;
  res.err = std::sqrt(s2 * (1.0 / n + (sxxc > 1e-9 ? mx * mx / sxxc : 0.0)));
  return res;
}

Normalisation K0_Of(const PointStore& s, int n, std::optional<float> t0) {
  Normalisation res;
  const std::vector<CurveBranch> branches = Curve_Branches(s, n);
  if (branches.empty()) {
    res.error = "no points";
    return res;
  }
  const CurveBranch* b = &branches.front();
  for (const CurveBranch& c : branches)
    if (c.dir > 0) {
      b = &c;
      break;
    }
  const Series series = SortedSeries(s, b->points);
  if (series.t.empty()) {
    res.error = "no points";
    return res;
  }
  res.t0 = t0 ? static_cast<double>(*t0) : static_cast<double>(s[static_cast<std::size_t>(b->points.front())][1]);
  // Half a tenth of a degree: the data file's resolution.
  if (res.t0 < series.t.front() - 0.05 || res.t0 > series.t.back() + 0.05) {
    res.error = Deg(res.t0) + " \u00b0C is outside the " + DirName(b->dir) + " curve (" + Deg(series.t.front()) +
                " to " + Deg(series.t.back()) + " \u00b0C)";
    return res;
  }
  res.k0 = Interpolate(series, res.t0);
  if (!(res.k0 > 0) || !std::isfinite(res.k0)) {
    res.error = "k at " + Deg(res.t0) + " \u00b0C is not positive (" + Deg(res.k0) + ")";
    return res;
  }
  res.ok = true;
  return res;
}

namespace {

struct Drop {
  int is = 0;          // steepest grid point
  int il = 0, ir = 0;  // the fall: first and last grid point of negative slope
  double t = 0;        // refined inflection
};

double Refined(const std::vector<double>& t, const std::function<double(int)>& f, int i, int lo, int hi) {
  double x = t[static_cast<std::size_t>(i)];
  if (i - 1 >= lo && i + 1 <= hi) {
    const double y0 = f(i - 1), y1 = f(i), y2 = f(i + 1);
    const double den = y0 - 2 * y1 + y2;
    if (den > 0) x += BranchDerivative::kStep * std::clamp(0.5 * (y0 - y2) / den, -0.5, 0.5);
  }
  return x;
}

double SlopeOf(const std::vector<double>& k, int i) {
  return (k[static_cast<std::size_t>(i) + 1] - k[static_cast<std::size_t>(i) - 1]) / (2 * BranchDerivative::kStep);
}

// The minima of dk/dT on a..z that are drops: steep against the branch's
// mean slope, apart from a deeper neighbour by more than noise and a fifth
// of their depth, and falling by more than significant. steepSeen: some
// minimum was steep enough (for the note when none is left).
std::vector<Drop> FindDrops(const std::vector<double>& t, const std::vector<double>& k, int a, int z,
                            double minDropRatio, double significant, double slopeNoise, bool* steepSeen) {
  auto sl = [&](int i) { return SlopeOf(k, i); };
  auto at = [](const std::vector<double>& v, int i) { return v[static_cast<std::size_t>(i)]; };
  double kmin = at(k, a), kmax = at(k, a);
  for (int i = a; i <= z; ++i) kmin = std::min(kmin, at(k, i)), kmax = std::max(kmax, at(k, i));
  const double meanSlope = (kmax - kmin) / (at(t, z) - at(t, a));
  std::vector<int> mins;
  for (int i = a + 1; i < z; ++i) {
    const double left = i - 1 > a ? sl(i - 1) : HUGE_VAL, right = i + 1 < z ? sl(i + 1) : HUGE_VAL;
    if (sl(i) < 0 && sl(i) <= left && sl(i) < right && -sl(i) >= minDropRatio * meanSlope) mins.push_back(i);
  }
  if (steepSeen) *steepSeen = !mins.empty();
  // Merge minima that noise or one drop's shape split: the shallower goes.
  for (bool merged = true; merged && mins.size() > 1;) {
    merged = false;
    for (std::size_t m = 0; m + 1 < mins.size(); ++m) {
      int sep = mins[m];
      for (int i = mins[m]; i <= mins[m + 1]; ++i)
        if (sl(i) > sl(sep)) sep = i;
      if (sl(sep) >= 0) continue;
      const std::size_t shallow = sl(mins[m]) > sl(mins[m + 1]) ? m : m + 1;
      const double depth = sl(sep) - sl(mins[shallow]);
      if (depth < 0.2 * -sl(mins[shallow]) || depth < 4 * slopeNoise) {
        mins.erase(mins.begin() + static_cast<std::ptrdiff_t>(shallow));
        merged = true;
        break;
      }
    }
  }
  std::vector<Drop> out;
  for (std::size_t m = 0; m < mins.size(); ++m) {
    Drop d;
    d.is = mins[m];
    // The fall ends where dk/dT turns non-negative or at the least steep
    // point between this drop and the next.
    int lo = a + 1, hi = z - 1;
    if (m > 0) {
      int sep = mins[m - 1];
      for (int i = mins[m - 1]; i <= d.is; ++i)
        if (sl(i) > sl(sep)) sep = i;
      lo = sep + 1;
    }
    if (m + 1 < mins.size()) {
      int sep = d.is;
      for (int i = d.is; i <= mins[m + 1]; ++i)
        if (sl(i) > sl(sep)) sep = i;
      hi = sep - 1;
    }
    d.il = d.is, d.ir = d.is;
    while (d.il - 1 >= lo && sl(d.il - 1) < 0) --d.il;
    while (d.ir + 1 <= hi && sl(d.ir + 1) < 0) ++d.ir;
    const double fall = at(k, d.il - 1) - at(k, d.ir + 1);
    if (fall < significant) continue;
    d.t = Refined(t, sl, d.is, a + 1, z - 1);
    out.push_back(d);
  }
  return out;
}

// The drop near t0 (within reach degC) in the smoothed k: its refined
// inflection; empty when dk/dT has no minimum there.
std::optional<double> InflectionNear(const std::vector<double>& t, const std::vector<double>& k, int a, int z,
                                     double t0, double reach) {
  int best = -1;
  for (int i = a + 1; i < z; ++i) {
    if (std::fabs(t[static_cast<std::size_t>(i)] - t0) > reach) continue;
    if (best < 0 || SlopeOf(k, i) < SlopeOf(k, best)) best = i;
  }
  if (best < 0 || SlopeOf(k, best) >= 0) return std::nullopt;
  return Refined(t, [&](int i) { return SlopeOf(k, i); }, best, a + 1, z - 1);
}

std::string Deg1(double t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", t);
  return buf;
}

void AddNote(std::string& note, const std::string& what) { note += (note.empty() ? "" : "; ") + what; }

}  // namespace

std::vector<CurieEstimate> Curie_Estimates(const PointStore& s, int n, const CurieOptions& o) {
  std::vector<CurieEstimate> out;
  const std::vector<CurveBranch> branches = Curve_Branches(s, n);
  int cycle = 1;
  std::vector<float> cyclePeak;
  for (std::size_t bi = 0; bi < branches.size(); ++bi) {
    const CurveBranch& b = branches[bi];
    // A heating branch after a cooling one opens the next cycle.
    if (bi > 0 && b.dir > 0 && branches[bi - 1].dir < 0) ++cycle;
    if (static_cast<int>(cyclePeak.size()) < cycle) cyclePeak.push_back(b.tmax);
    cyclePeak.back() = std::max(cyclePeak.back(), b.tmax);
    CurieEstimate e;
    e.dir = b.dir;
    e.branch = static_cast<int>(bi);
    e.cycle = cycle;
    e.tmin = b.tmin;
    e.tmax = b.tmax;
    e.points = static_cast<int>(b.points.size());
    if (b.tmax - b.tmin < o.minBranchSpan) {
      e.note = "branch spans less than " + Deg(o.minBranchSpan) + " \u00b0C";
      out.push_back(e);
      continue;
    }
    const BranchDerivative d = Branch_Derivative(s, b, o);
    e.bad = d.bad;
    const std::vector<double>& t = d.t;
    const std::vector<double>& raw = d.raw;
    const std::vector<double>& k = d.k;
    const int m = static_cast<int>(t.size());
    const int a = d.first, z = d.last;
    if (!d.Searchable()) {
      e.note = "too few points after smoothing";
      out.push_back(e);
      continue;
    }
    auto at = [](const std::vector<double>& v, int i) { return v[static_cast<std::size_t>(i)]; };
    // What noise could do: a peak or a fall smaller than this is none.
    const double scatter = std::max(d.scatter, o.minScatter);
    const double significant = o.minDropNoise * scatter;
    // Hopkinson peak: the largest smoothed k, when it is not at an end and
    // stands above the branch on both sides by more than noise could.
    // The drawn top of a peak: the largest measured k (bad readings left
    // out) within a smoothing half-width of it; the smoothed k lies lower.
    std::vector<char> skipBad(s.size(), 0);
    for (const BadReading& r : d.bad) skipBad[static_cast<std::size_t>(r.point)] = 1;
    const auto good = BranchPoints(s, b, &skipBad);
    auto topNear = [&](double tp) {
      std::optional<float> top;
      for (const auto& [pt, pk] : good)
        if (std::fabs(pt - tp) <= d.w && (!top || pk > *top)) top = static_cast<float>(pk);
      return top;
    };
    auto peakIn = [&](int from, int to, int fallEnd, std::optional<float>& pt, std::optional<float>& pk) {
      int ip = from;
      for (int i = from; i <= to; ++i)
        if (at(k, i) > at(k, ip)) ip = i;
      if (!(ip > a && ip < z && ip > from)) return false;
      double left = at(k, ip), right = at(k, ip);
      for (int i = from; i <= ip; ++i) left = std::min(left, at(k, i));
      for (int i = ip; i <= fallEnd; ++i) right = std::min(right, at(k, i));
      if (at(k, ip) - std::max(left, right) < significant) return false;
      pt = static_cast<float>(at(t, ip));
      pk = static_cast<float>(at(k, ip));
      return true;
    };
    {
      int ip = a;
      for (int i = a; i <= z; ++i)
        if (at(k, i) > at(k, ip)) ip = i;
      if (ip > a && ip < z) {
        if (!peakIn(a, z, z, e.hopkinsonT, e.hopkinsonK)) e.note = "no peak above the scatter of the points";
        else e.hopkinsonTop = topNear(*e.hopkinsonT);
      } else {
        e.note = "no peak inside the branch";
      }
    }
    // Noise of the smoothed slope: the slope filter's gain on independent
    // bins, the bins fewer than the grid points when the points are sparse.
    double gain = 0;
    {
      std::vector<double> impulse(static_cast<std::size_t>(8 * d.w + 3), 0.0);
      impulse[impulse.size() / 2] = 1;
      const std::vector<double> h = MovingAverage(MovingAverage(impulse, d.w), d.w);
      for (std::size_t i = 1; i + 1 < h.size(); ++i) gain += 0.25 * (h[i + 1] - h[i - 1]) * (h[i + 1] - h[i - 1]);
      gain = std::sqrt(gain * std::max(1.0, d.spacing));
    }
    bool steepSeen = false;
    const std::vector<Drop> drops = FindDrops(t, k, a, z, o.minDropRatio, significant, scatter * gain, &steepSeen);
    if (drops.empty()) {
      AddNote(e.note, steepSeen ? "no drop of k above the scatter of the points" : "no steep drop of k");
      out.push_back(e);
      continue;
    }
    // Uncertainty of each inflection. Noise: the points perturbed by their
    // own scatter, re-estimated; spacing: where the points fall within the
    // drop; smoothing: the estimate at half the smoothing.
    std::vector<std::vector<double>> trials(drops.size());
    {
      std::vector<char> skip(s.size(), 0);
      for (const BadReading& r : d.bad) skip[static_cast<std::size_t>(r.point)] = 1;
      const auto pts = BranchPoints(s, b, &skip);
      Normal rnd(0x5eed0000u + static_cast<std::uint64_t>(pts.size()));
      // A grid longer than any furnace or cryostat range (a file of
      // nonsense temperatures) is not re-estimated: its noise term is left
      // at zero rather than spending minutes on it.
      const int kTrials = t.size() <= 5000 ? 24 : 0;
      for (int trial = 0; trial < kTrials; ++trial) {
        auto noisy = pts;
        for (auto& p : noisy) p.second += scatter * rnd.Next();
        std::vector<double> tt, kk;
        Grid(noisy, BranchDerivative::kStep, tt, kk);
        if (tt.size() != t.size()) continue;
        kk = MovingAverage(MovingAverage(kk, d.w), d.w);
        for (std::size_t q = 0; q < drops.size(); ++q)
          if (auto x = InflectionNear(tt, kk, a, z, drops[q].t, 2.0 * d.w)) trials[q].push_back(*x);
      }
    }
    const int halfW = std::max(1, d.w / 2);
    const std::vector<double> sharper = MovingAverage(MovingAverage(raw, halfW), halfW);
    const int prevBoundaryStart = a;
    int prevEnd = prevBoundaryStart;
    for (std::size_t q = 0; q < drops.size(); ++q) {
      const Drop& dr = drops[q];
      PhaseEstimate ph;
      ph.inflectionT = static_cast<float>(dr.t);
      ph.inflectionSlope = static_cast<float>(SlopeOf(k, dr.is));
      ph.fall = static_cast<float>(at(k, dr.il - 1) - at(k, dr.ir + 1));
      ph.fallFrom = static_cast<float>(at(t, dr.il - 1));
      ph.fallTo = static_cast<float>(at(t, dr.ir + 1));
      double noise = 0;
      if (trials[q].size() > 2) {
        double mean = 0;
        for (const double x : trials[q]) mean += x;
        mean /= static_cast<double>(trials[q].size());
        for (const double x : trials[q]) noise += (x - mean) * (x - mean);
        noise = std::sqrt(noise / static_cast<double>(trials[q].size() - 1));
      }
      // Where the points fall within the drop: up to half a spacing.
      const double spacing = std::max(1.0, d.spacing) / 2;
      double smoothing = 0;
      if (auto x = InflectionNear(t, sharper, a, z, dr.t, 2.0 * d.w)) smoothing = std::fabs(*x - dr.t);
      ph.inflectionErr = static_cast<float>(std::sqrt(noise * noise + spacing * spacing + smoothing * smoothing));
      // Maximum curvature: where the fall levels out, above the inflection.
      {
        const int hi = std::min(z - 1, q + 1 < drops.size() ? drops[q + 1].il : dr.ir + d.w);
        auto curv = [&](int i) { return at(k, i + 1) - 2 * at(k, i) + at(k, i - 1); };
        int ic = -1;
        for (int i = dr.is + 1; i <= hi; ++i)
          if (ic < 0 || curv(i) > curv(ic)) ic = i;
        if (ic > 0 && curv(ic) > 0 && ic < hi) ph.curvatureT = static_cast<float>(Refined(t, [&](int i) { return -curv(i); }, ic, dr.is + 1, hi));
      }
      if (peakIn(prevEnd, dr.is, dr.ir + 1, ph.hopkinsonT, ph.hopkinsonK)) ph.hopkinsonTop = topNear(*ph.hopkinsonT);
      prevEnd = std::min(z, dr.ir + 1);
      e.phases.push_back(ph);
    }
    // The steepest drop speaks for the branch where one number is asked.
    const PhaseEstimate* steepest = &e.phases.front();
    for (const PhaseEstimate& ph : e.phases)
      if (ph.inflectionSlope < steepest->inflectionSlope) steepest = &ph;
    e.inflectionT = steepest->inflectionT;
    e.inflectionSlope = steepest->inflectionSlope;
    e.inflectionErr = steepest->inflectionErr;
    if (e.phases.size() > 1) {
      std::string list;
      // No commas in these texts: they go into CSV fields that simple
      // scripts split at commas.
      for (std::size_t q = 0; q < e.phases.size(); ++q)
        list += (q == 0 ? "" : q + 1 == e.phases.size() ? " and " : " / ") + Deg1(e.phases[q].inflectionT);
      e.warnings.push_back(std::to_string(e.phases.size()) + " drops of k: at " + list + " \u00b0C");
    }
    for (const BadReading& r : e.bad)
      e.warnings.push_back("bad reading at " + Deg1(r.t) + " \u00b0C (k " + Deg1(r.k) + "; " + Deg1(r.off) +
                           " off its neighbours; " + Deg1(r.scatters) + " times the scatter) left out");
    if (!o.curieWeiss) {
      out.push_back(e);
      continue;
    }
    // Curie-Weiss: 1/k of the binned (unsmoothed) values above the highest
    // drop, or within the range chosen.
    const PhaseEstimate& top = e.phases.back();
    const bool chosen = o.cwFrom && o.cwTo;
    const double from = chosen ? *o.cwFrom : top.inflectionT + o.cwMargin;
    const double to = chosen ? *o.cwTo : at(t, m - 1);
    if (chosen && (from > at(t, m - 1) || to < at(t, 0))) {
      e.warnings.push_back("the Curie-Weiss fit range " + Deg1(from) + " to " + Deg1(to) + " \u00b0C lies outside the " +
                           DirName(b.dir) + " branch (" + Deg1(b.tmin) + " to " + Deg1(b.tmax) + " \u00b0C)");
      AddNote(e.note, "the Curie-Weiss fit range lies outside the branch");
      out.push_back(e);
      continue;
    }
    if (chosen)
      for (const PhaseEstimate& ph : e.phases)
        if (ph.fallTo > from && ph.fallFrom < to)
          e.warnings.push_back("the Curie-Weiss fit range " + Deg1(from) + " to " + Deg1(to) +
                               " \u00b0C straddles the drop at " + Deg1(ph.inflectionT) + " \u00b0C (falling from " +
                               Deg1(ph.fallFrom) + " to " + Deg1(ph.fallTo) + " \u00b0C)");
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    int cnt = 0;
    double t0 = 0, t1 = 0;
    for (int i = 0; i < m; ++i) {
      if (at(t, i) < from || at(t, i) > to || !(at(raw, i) > 0)) continue;
      const double x = at(t, i), y = 1.0 / at(raw, i);
      if (cnt == 0) t0 = x;
      t1 = x;
      sx += x, sy += y, sxx += x * x, sxy += x * y, syy += y * y;
      ++cnt;
    }
    if (cnt >= o.cwMinPoints && t1 > t0) {
      const double den = cnt * sxx - sx * sx;
      const double bb = (cnt * sxy - sx * sy) / den;
      const double aa = (sy - bb * sx) / cnt;
      // A tail whose 1/k hardly changes (k settled at a constant) or bends
      // (the drop not yet over) has no Curie-Weiss line worth its intercept.
      const double rise = bb * (t1 - t0) / (sy / cnt);
      const double syyc = cnt * syy - sy * sy;
      const double r2 = syyc > 0 ? (cnt * sxy - sx * sy) * (cnt * sxy - sx * sy) / (den * syyc) : 0.0;
      if (bb > 0 && rise >= 0.05 && r2 >= o.cwMinR2) {
        e.cwA = static_cast<float>(aa);
        e.cwB = static_cast<float>(bb);
        e.cwT0 = static_cast<float>(t0);
        e.cwT1 = static_cast<float>(t1);
        e.cwIntercept = static_cast<float>(-aa / bb);
        e.cwR2 = r2;
        e.cwPoints = cnt;
        // Standard error of -a/b from the line's residuals; the grid points
        // between sparse measured points are interpolated, not measured, so
        // the variance counts one point per spacing.
        const double sse = std::max(0.0, (syy - aa * sy - bb * sxy));
        const double s2 = cnt > 2 ? sse / (cnt - 2) * std::max(1.0, d.spacing) : 0.0;
        const double sxxc = sxx - sx * sx / cnt, mx = sx / cnt;
        const double theta = -aa / bb;
        // theta = -a/b: var = (var a + theta^2 var b + 2 theta cov(a, b)) / b^2,
        // which is s2 ((theta - mean x)^2 / Sxx + 1/n) / b^2.
        e.cwErr = static_cast<float>(std::sqrt(s2 * ((theta - mx) * (theta - mx) / sxxc + 1.0 / cnt)) / bb);
        const double both = std::hypot(static_cast<double>(e.cwErr), static_cast<double>(top.inflectionErr));
        const double gap = theta - top.inflectionT;
        if (std::fabs(gap) > 3 * both + 3)
          e.warnings.push_back("Curie-Weiss \u03b8 " + Deg1(theta) + " \u00b0C and the inflection " +
                               Deg1(top.inflectionT) + " \u00b0C differ by " + Deg1(std::fabs(gap)) +
                               " \u00b0C: beyond their uncertainties (\u00b1" + Deg1(e.cwErr) + " and \u00b1" +
                               Deg1(top.inflectionErr) + ")");
      } else {
        AddNote(e.note, "1/k is not a rising straight line above the drop (no Curie-Weiss line)");
      }
    } else {
      AddNote(e.note, chosen ? "too few points in the Curie-Weiss fit range" : "too few points above the drop for a Curie-Weiss line");
    }
    out.push_back(e);
  }
  for (CurieEstimate& e : out) e.cyclePeakT = cyclePeak[static_cast<std::size_t>(e.cycle - 1)];
  return out;
}

}  // namespace quirel
