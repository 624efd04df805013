/*
 * Derives everything the plots and exports need from a finished curve, where each point record
 * holds its temperature in field 1 and its k in field 2, and index 0 of a store is unused.
 * Curve_Branches splits points 1..n into heating and cooling branches, and Subtract_Holder,
 * Branch_Slopes, K0_Of and Curie_Estimates all start from it. SortedSeries and Interpolate give a
 * piecewise-linear k(T), which the holder subtraction and k0 use. Grid and a twice-applied
 * MovingAverage feed Branch_Derivative, and its first..last window bounds every slope that
 * Branch_Slopes and Curie_Estimates read. Branch_Scatter sets the noise level that a peak or a
 * drop must exceed.
 */
#include "display/curve_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/plot_model.h"

namespace quirel {

namespace {

// One decimal, for the temperatures quoted in error messages.
std::string Deg(double t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", t);
  return buf;
}

// Any positive dir reads as heating; zero and negatives read as cooling.
const char* DirName(int dir) { return dir > 0 ? "heating" : "cooling"; }

struct Series {
  std::vector<double> t, k;  // ascending t
};

// Points of one direction sorted by temperature; points at the same
// temperature averaged.
Series SortedSeries(const PointStore& s, const std::vector<int>& idx) {
  // Points whose T or k is not finite are dropped before sorting. Sorting the pairs orders them by
  // T (then k), so equal temperatures end up next to each other for the averaging below. Example:
  // (20, 5), (21, 6), (20, 7) gives t {20, 21} and k {6, 6}.
  std::vector<std::pair<double, double>> v;
  v.reserve(idx.size());
  for (const int i : idx) {
    const PointRecord& r = s[static_cast<std::size_t>(i)];
    if (std::isfinite(r[1]) && std::isfinite(r[2])) v.emplace_back(r[1], r[2]);
  }
  std::sort(v.begin(), v.end());
  Series out;
  // i jumps to j, the first index with a different temperature, so each distinct T is pushed once
  // and t stays strictly ascending.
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

// The series must not be empty (front() is read). Outside its range the end value is returned, a
// flat extension. upper_bound gives the first t above the query, so j is at least 1 here, and t0 <
// t1 because the series built in this file has distinct temperatures. Example: t {10, 20}, k {1,
// 3}, query 15: j = 1, f = 0.5, result 2.
double Interpolate(const Series& s, double t) {
  if (t <= s.t.front()) return s.k.front();
  if (t >= s.t.back()) return s.k.back();
  const auto it = std::upper_bound(s.t.begin(), s.t.end(), t);
  const std::size_t j = static_cast<std::size_t>(it - s.t.begin());
  const double t0 = s.t[j - 1], t1 = s.t[j];
  const double f = (t - t0) / (t1 - t0);
  return s.k[j - 1] + f * (s.k[j] - s.k[j - 1]);
}

// The window i-w..i+w is cut at the ends, so the first and last w outputs average fewer values.
// Example: v {0,0,3,0,0}, w = 1 gives {0,1,1,1,0}.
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

// Binned onto a grid from floor(tmin) in steps of step; empty bins
// interpolated from their neighbours.
void Grid(const PointStore& s, const CurveBranch& b, double step, std::vector<double>& t, std::vector<double>& k) {
  // Both outputs are cleared first, so every early return leaves them empty.
  t.clear();
  k.clear();
  // Written as !(tmax > tmin) so that a zero span and a NaN bound both return with an empty grid.
  if (b.points.empty() || !(b.tmax > b.tmin)) return;
  const double t0 = std::floor(b.tmin);
  // Bins run from the floor of tmin up to tmax. Example: tmin 20.4, tmax 25.6, step 1: t0 = 20 and
  // n = floor(5.6) + 1 = 6, for the bins 20..25.
  const int n = static_cast<int>(std::floor((b.tmax - t0) / step)) + 1;
  std::vector<double> sum(static_cast<std::size_t>(n), 0.0);
  std::vector<int> cnt(static_cast<std::size_t>(n), 0);
  for (const int i : b.points) {
    const PointRecord& r = s[static_cast<std::size_t>(i)];
    if (!std::isfinite(r[1]) || !std::isfinite(r[2])) continue;
    // Each point goes to the nearest grid temperature. The clamp catches points that round past
    // the last bin: in the example above, 25.6 rounds to bin 6 and is kept in bin 5.
    const int bin = std::clamp(static_cast<int>(std::lround((r[1] - t0) / step)), 0, n - 1);
    sum[static_cast<std::size_t>(bin)] += r[2];
    ++cnt[static_cast<std::size_t>(bin)];
  }
  // Only occupied bins are emitted, so t can have gaps here.
  for (int i = 0; i < n; ++i) {
    if (cnt[static_cast<std::size_t>(i)] == 0) continue;
    t.push_back(t0 + i * step);
    k.push_back(sum[static_cast<std::size_t>(i)] / cnt[static_cast<std::size_t>(i)]);
  }
  // With fewer than two occupied bins there is nothing to interpolate between, and the sparse
  // result is returned as it is.
  if (t.size() < 2) return;
  // Fill the gaps so that the grid is uniform.
  Series filled{t, k};
  t.clear();
  k.clear();
  // The half-step slack lets x, built up by repeated addition, still reach the last occupied bin
  // despite rounding in the sum.
  for (double x = filled.t.front(); x <= filled.t.back() + step / 2; x += step) {
    t.push_back(x);
    k.push_back(Interpolate(filled, x));
  }
}

}  // namespace

// n is clamped so that s[n] exists, because element 0 is unused. A branch spanning less than
// minSpan, or one running in the same direction as the last kept branch, is folded into that kept
// branch. Before any branch has been kept, such points collect in pending, which then opens the
// first kept branch. Next branches share their turning-point index, so each append skips an index
// equal to the one already at the back.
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
    // A small branch, or a continuation in the same direction (for example on each side of a
    // folded wobble), is merged rather than started anew.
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
    // The wobble collected before the first real branch becomes its start.
    if (out.empty()) c.points = pending;
    for (int i = b.first; i <= b.last; ++i)
      if (c.points.empty() || c.points.back() != i) c.points.push_back(i);
    out.push_back(std::move(c));
  }
  // When no branch reaches minSpan, all points form one branch. Its direction compares the last
  // temperature with the first; equal temperatures count as heating.
  if (out.empty() && !pending.empty()) {
    CurveBranch c;
    c.points = pending;
    c.dir = s[static_cast<std::size_t>(pending.back())][1] < s[static_cast<std::size_t>(pending.front())][1] ? -1 : 1;
    out.push_back(std::move(c));
  }
  // The range covers every point of the branch, the folded wobbles included, not just its ends.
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

// The checks run in this order: unit, normalisation, specimen points, and the holder's coverage of
// each direction. The first failure returns with ok false, an empty point store and the message.
Subtraction Subtract_Holder(const SubtractionInput& sp, const SubtractionInput& ho, float tolerance) {
  Subtraction res;
  auto unit = [](bool cryo) { return cryo ? "cryostat curve (.clw)" : "furnace curve (.cur)"; };
  if (sp.cryo != ho.cryo) {
    res.error = "The empty-holder file " + ho.name + " is a " + unit(ho.cryo) + "; " + sp.name + " is a " +
                unit(sp.cryo) + ". Choose an empty-holder measurement of the same unit.";
    return res;
  }
  auto norm = [](int m) { return m == 1 ? "bulk (BULKS)" : m == 2 ? "mass (MASSS)" : "none"; };
  if (sp.normMode != ho.normMode) {
    res.error = "The empty-holder file " + ho.name + " names the normalisation " + norm(ho.normMode) + ", " +
                sp.name + " names " + norm(sp.normMode) + ": the two curves cannot be subtracted.";
    return res;
  }
  const PointStore& s = *sp.points;
  // Both curves are split with the default 10 °C fold span.
  const std::vector<CurveBranch> sb = Curve_Branches(s, sp.n);
  const std::vector<CurveBranch> hb = Curve_Branches(*ho.points, ho.n);
  if (sb.empty()) {
    res.error = sp.name + " holds no points.";
    return res;
  }
  // All holder branches of one direction are pooled into one sorted series, so a holder with two
  // heating runs gives a single heating k(T).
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
    // lo and hi are the union of the ranges of all specimen branches in this direction.
    float lo = 0, hi = 0;
    bool any = false;
    for (const CurveBranch& b : sb) {
      if (b.dir != dir) continue;
      lo = any ? std::min(lo, b.tmin) : b.tmin;
      hi = any ? std::max(hi, b.tmax) : b.tmax;
      any = true;
    }
    // The specimen has no branch in this direction, so the holder does not need one either.
    if (!any) continue;
    const Series& h = holder[d];
    if (h.t.empty()) {
      res.error = "The empty-holder file " + ho.name + " has no " + DirName(dir) + " curve; " + sp.name + "'s " +
                  DirName(dir) + " curve (" + Deg(lo) + " to " + Deg(hi) + " \u00b0C) cannot be subtracted.";
      return res;
    }
    std::string missing;
    // Example: holder heating 20..700 °C, tolerance 2, specimen 15..705 °C: missing becomes "15.0
    // to 20.0 °C and 700.0 to 705.0 °C". Inside the tolerance, Interpolate's flat ends supply the
    // holder's end value.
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
  // The whole store is copied, so element 0 and any point outside the branches keep the specimen's
  // own values.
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
      // Fields 2 and 3 both get the difference, taken from the specimen's original k and
      // temperature.
      r[2] = r[3] = static_cast<float>(orig[2] - Interpolate(h, orig[1]));
    }
  }
  res.ok = true;
  return res;
}

// Central difference over two grid steps. It needs i-1 and i+1 inside k, which is why its callers
// use only indices strictly between first and last. Example, if kStep is 1: k[i-1] = 10 and k[i+1]
// = 6 give -2.
double BranchDerivative::Slope(int i) const {
  const auto at = static_cast<std::size_t>(i);
  return (k[at + 1] - k[at - 1]) / (2 * kStep);
}

// w is the half-width in grid steps, at least 1. Two passes of the moving average each reach w
// steps, so a point is fully smoothed only 2w steps from either end. Example, if kStep is 1:
// half-width 5 gives w = 5 and first = 10; with 100 grid points, last = 89.
BranchDerivative Branch_Derivative(const PointStore& s, const CurveBranch& b, const CurieOptions& o) {
  BranchDerivative d;
  Grid(s, b, BranchDerivative::kStep, d.t, d.raw);
  d.w = std::max(1, static_cast<int>(std::lround(o.smoothHalfWidth / BranchDerivative::kStep)));
  d.k = MovingAverage(MovingAverage(d.raw, d.w), d.w);
  // Within 2w of an end the smoothing window is cut short: no estimates there.
  d.first = 2 * d.w;
  d.last = static_cast<int>(d.t.size()) - 1 - 2 * d.w;
  return d;
}

// One SlopeSeries per branch, left empty when the branch is too short or not searchable. The
// output therefore lines up index for index with Curve_Branches at its default fold span.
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
        // The grid is ascending in T, so a cooling series is reversed into descending T.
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

// The points are taken in measuring order, not sorted by T. Fewer than five finite points give 0,
// and Curie_Estimates then falls back on its floor through std::max. 1.4826 times the median
// absolute deviation estimates sigma for normal scatter, and the division by sqrt(6) turns the
// spread of the second differences back into the spread of the points.
double Branch_Scatter(const PointStore& s, const CurveBranch& b) {
  // Second differences take out a trend that changes slowly from point to
  // point; for independent scatter sigma they scatter by sigma * sqrt(6).
  std::vector<double> k;
  k.reserve(b.points.size());
  for (const int i : b.points) {
    const PointRecord& r = s[static_cast<std::size_t>(i)];
    if (std::isfinite(r[1]) && std::isfinite(r[2])) k.push_back(r[2]);
  }
  if (k.size() < 5) return 0;
  std::vector<double> e;
  e.reserve(k.size());
  // Each second difference needs both neighbours, so e holds k.size() - 2 values.
  for (std::size_t i = 1; i + 1 < k.size(); ++i) e.push_back(k[i + 1] - 2 * k[i] + k[i - 1]);
  // The vector is taken by value because nth_element reorders it. For an even count this takes the
  // upper of the two middle values.
  auto median = [](std::vector<double> v) {
    const std::size_t h = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h), v.end());
    return v[h];
  };
  const double m = median(e);
  for (double& x : e) x = std::fabs(x - m);
  return 1.4826 * median(e) / std::sqrt(6.0);
}

// The first heating branch is used, or the first branch of any direction when no heating branch
// exists. Without t0, the reference is that branch's first point in measuring order. k0 must be
// positive and finite because the overlay divides by it.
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
  // Written with ! so that a NaN k0 also fails.
  if (!(res.k0 > 0) || !std::isfinite(res.k0)) {
    res.error = "k at " + Deg(res.t0) + " \u00b0C is not positive (" + Deg(res.k0) + ")";
    return res;
  }
  res.ok = true;
  return res;
}

// Every branch yields exactly one estimate, pushed on each exit path, and its branch field is its
// index in Curve_Branches with the default fold span. The peak, the drop and the Curie-Weiss fit
// are tried in turn, and each reason for a missing one is appended to note, separated by "; ".
std::vector<CurieEstimate> Curie_Estimates(const PointStore& s, int n, const CurieOptions& o) {
  std::vector<CurieEstimate> out;
  const std::vector<CurveBranch> branches = Curve_Branches(s, n);
  constexpr double kStep = BranchDerivative::kStep;
  for (std::size_t bi = 0; bi < branches.size(); ++bi) {
    const CurveBranch& b = branches[bi];
    CurieEstimate e;
    e.dir = b.dir;
    e.branch = static_cast<int>(bi);
    e.tmin = b.tmin;
    e.tmax = b.tmax;
    e.points = static_cast<int>(b.points.size());
    if (b.tmax - b.tmin < o.minBranchSpan) {
      e.note = "branch spans less than " + Deg(o.minBranchSpan) + " \u00b0C";
      out.push_back(e);
      continue;
    }
    const BranchDerivative d = Branch_Derivative(s, b, o);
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
    auto slope = [&](int i) { return d.Slope(i); };
    // What noise could do: a peak or a fall smaller than this is none.
    const double significant = o.minDropNoise * std::max(Branch_Scatter(s, b), o.minScatter);
    // Hopkinson peak: the largest smoothed k, when it is not at an end and
    // stands above the branch on both sides by more than noise could.
    int ip = a;
    // Ties keep the earliest (lowest-T) maximum.
    for (int i = a; i <= z; ++i)
      if (at(k, i) > at(k, ip)) ip = i;
    // A maximum at either end of the searched span is not taken as a peak.
    if (ip > a && ip < z) {
      // The peak must rise above the higher of the two side minima. Example: left minimum 10,
      // right minimum 4, peak 15, significant 3: 15 - 10 = 5 ≥ 3, so the peak counts.
      double left = at(k, ip), right = at(k, ip);
      for (int i = a; i <= ip; ++i) left = std::min(left, at(k, i));
      for (int i = ip; i <= z; ++i) right = std::min(right, at(k, i));
      if (at(k, ip) - std::max(left, right) >= significant) {
        e.hopkinsonT = static_cast<float>(at(t, ip));
        e.hopkinsonK = static_cast<float>(at(k, ip));
      } else {
        e.note = "no peak above the scatter of the points";
      }
    } else {
      e.note = "no peak inside the branch";
    }
    // Inflection: most negative central difference, refined by a parabola.
    int is = a + 1;
    for (int i = a + 1; i < z; ++i)
      if (slope(i) < slope(is)) is = i;
    // A drop worth the name: much steeper than the branch's mean slope, so
    // a gently falling curve (an empty holder, a paramagnet) has none ...
    double kmin = at(k, a), kmax = at(k, a);
    for (int i = a; i <= z; ++i) kmin = std::min(kmin, at(k, i)), kmax = std::max(kmax, at(k, i));
    // This mean slope is never negative. Example: k from 2 to 42 over 20..420 °C gives 0.1; with a
    // ratio of 4, the steepest slope must be -0.4 or below.
    const double meanSlope = (kmax - kmin) / (at(t, z) - at(t, a));
    // ... and falling by more than noise could: from where the fall around
    // the steepest point begins to where it ends.
    int il = is, ir = is;
    while (il - 1 > a && slope(il - 1) < 0) --il;
    while (ir + 1 < z && slope(ir + 1) < 0) ++ir;
    // The fall is measured from the k just before the run of negative slopes to the k just after
    // it. il and ir stay one step inside a and z, so both indices are valid.
    const double fall = at(k, il - 1) - at(k, ir + 1);
    const bool steep = slope(is) < 0 && -slope(is) >= o.minDropRatio * meanSlope;
    if (steep && fall >= significant) {
      double ti = at(t, is);
      // The parabola needs both neighbours of the steepest point inside the span. den > 0 means
      // the slopes curve upward around it, a true minimum, and the vertex shift is held to half a
      // step. Example: slopes -1, -3, -2: den = 3, shift 0.5 × 1 / 3 ≈ 0.17 step.
      if (is - 1 > a && is + 1 < z) {
        const double y0 = slope(is - 1), y1 = slope(is), y2 = slope(is + 1);
        const double den = y0 - 2 * y1 + y2;
        if (den > 0) ti += kStep * std::clamp(0.5 * (y0 - y2) / den, -0.5, 0.5);
      }
      e.inflectionT = static_cast<float>(ti);
      e.inflectionSlope = static_cast<float>(slope(is));
      // With Curie-Weiss disabled, the estimate leaves here with its peak and inflection only.
      if (!o.curieWeiss) {
        out.push_back(e);
        continue;
      }
      // Curie-Weiss: 1/k of the binned (unsmoothed) values above the drop,
      // or within the range chosen.
      const bool chosen = o.cwFrom && o.cwTo;
      // Without a range chosen by hand, the fit runs from cwMargin above the refined inflection to
      // the end of the grid.
      const double from = chosen ? *o.cwFrom : ti + o.cwMargin;
      const double to = chosen ? *o.cwTo : at(t, m - 1);
      double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
      int cnt = 0;
      double t0 = 0, t1 = 0;
      for (int i = 0; i < m; ++i) {
        // Binned values are used, and only positive ones, since their inverse is fitted.
        if (at(t, i) < from || at(t, i) > to || !(at(raw, i) > 0)) continue;
        const double x = at(t, i), y = 1.0 / at(raw, i);
        // The grid is ascending, so t0 and t1 are the lowest and highest fitted temperatures.
        if (cnt == 0) t0 = x;
        t1 = x;
        sx += x, sy += y, sxx += x * x, sxy += x * y, syy += y * y;
        ++cnt;
      }
      // t1 > t0 means at least two distinct temperatures, so den is not zero.
      if (cnt >= o.cwMinPoints && t1 > t0) {
        const double den = cnt * sxx - sx * sx;
        // Ordinary least squares: slope bb and intercept aa of 1/k against T.
        const double bb = (cnt * sxy - sx * sy) / den;
        const double aa = (sy - bb * sx) / cnt;
        // A tail whose 1/k hardly changes (k settled at a constant) or bends
        // (the drop not yet over) has no Curie-Weiss line worth its intercept.
        const double rise = bb * (t1 - t0) / (sy / cnt);
        const double syyc = cnt * syy - sy * sy;
        // r2 is the squared correlation coefficient, set to 0 when 1/k does not vary.
        const double r2 = syyc > 0 ? (cnt * sxy - sx * sy) * (cnt * sxy - sx * sy) / (den * syyc) : 0.0;
        if (bb > 0 && rise >= 0.05 && r2 >= o.cwMinR2) {
          e.cwA = static_cast<float>(aa);
          e.cwB = static_cast<float>(bb);
          e.cwT0 = static_cast<float>(t0);
          e.cwT1 = static_cast<float>(t1);
          // The temperature at which the fitted 1/k reaches zero.
          e.cwIntercept = static_cast<float>(-aa / bb);
          e.cwR2 = r2;
          e.cwPoints = cnt;
        } else {
          e.note += (e.note.empty() ? "" : "; ") + std::string("1/k is not a rising straight line above the drop (no Curie-Weiss line)");
        }
      } else {
        e.note += (e.note.empty() ? "" : "; ") + std::string("too few points above the drop for a Curie-Weiss line");
      }
    } else if (steep) {
      e.note += (e.note.empty() ? "" : "; ") + std::string("no drop of k above the scatter of the points");
    } else {
      e.note += (e.note.empty() ? "" : "; ") + std::string("no steep drop of k");
    }
    out.push_back(e);
  }
  return out;
}

}  // namespace quirel
