// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/plot_scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace quirel {

namespace {

// Quotient snapped to the nearest integer when float noise is all that
// separates them, so 0.3/0.1 counts as 3 and not 2.9999.
double SnapQuotient(double q) {
  // The tolerance is 1e-6 absolute for quotients below 1 in size and grows with the quotient above
  // that, so q = 1e8 + 50 still snaps to 1e8 (tolerance 100).
  const double r = std::nearbyint(q);
  if (std::fabs(q - r) <= 1e-6 * std::max(1.0, std::fabs(r))) return r;
  return q;
}

// Steps 1-3 of the rounding rule: tick step and number of minor ticks for a
// range d/10 of the axis.
void StepFor(double d, double& step, int& minor) {
  // Num_Split splits d into a mantissa m in 1..10 and its decade p. Raising p by one makes pw ten
  // times that decade. For a range 0..37, d = 3.7 gives m = 3.7 and pw = 10, so the step is 5 with
  // 5 minor ticks; d = 1.2 gives a step of 2 with 2 minor ticks; d = 7 gives a step of 10.
  float m = 0;
  int p = 0;
  Num_Split(static_cast<float>(d), m, p);
  p += 1;
  const double pw = std::pow(10.0, p);
  if (m < 2) {
    step = pw / 5;
    minor = 2;
  } else if (m <= 5) {
    step = pw / 2;
    minor = 5;
  } else {
    step = pw;
    minor = 5;
  }
  // A zero range makes Num_Split report exponent -100, so the step would be 2e-100, which is 0 as
  // a float; 1e-6 keeps the callers' lo/st and hi/st from dividing by zero.
  if (static_cast<float>(step) == 0.0f) step = 0.000001;
}

// The value becomes a finite float when cast, so the results written back into float outputs are
// never infinite.
bool FiniteFloat(double v) { return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max(); }

// The text a Single shows when printed, read back: seven significant digits.
float AsDisplayed(double v) {
  // A float can carry more than seven significant digits. The float just above 1 (1.00000012)
  // prints as "1" and reads back as 1.0, so later rounding works on the digits the operator would
  // see.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(static_cast<float>(v)));
  return std::strtof(buf, nullptr);
}

}  // namespace

void Num_Split(float x, float& mantissa, int& exponent) {
  if (x == 0.0f || !std::isfinite(x)) {
    mantissa = 0;
    exponent = -100;
    return;
  }
  // The sign is kept apart so the loop below works on the magnitude only.
  const double s = x < 0 ? -1.0 : 1.0;
  double a = std::fabs(static_cast<double>(x));
  // Finite floats lie within 1e-46..1e39, so this ends within 46 rounds.
  while (!(a >= 1.0 && a < 10.0)) {
    if (a < 1.0)
      a *= 10.0;
    else
      a /= 10.0;
  }
  // Repeated multiplying by ten leaves |x|/a near a power of ten but not exactly on it, so the
  // decade is read back through log10 and rounded: 0.05 / 5 = 0.01 gives -2.
  exponent = static_cast<int>(std::lround(std::log10(std::fabs(static_cast<double>(x)) / a)));
  mantissa = static_cast<float>(s * a);
}

bool Nice_Scale(float& min, float& max, float& first, float& step, float& sub) {
  if (!std::isfinite(min) || !std::isfinite(max)) return false;
  const double lo = min;
  const double hi = max;
  double st = 0;
  int minor = 1;
  // The step aims at about ten ticks across the range; hi < lo gives a negative d, which still
  // falls in the m < 2 branch with a positive step.
  StepFor((hi - lo) / 10.0, st, minor);
  // SnapQuotient keeps 0.3/0.1 from flooring to 2, which would put first one step too low.
  const double f = std::floor(SnapQuotient(lo / st)) * st;
  // The top always moves to the next multiple strictly above hi, even when hi already is one: with
  // step 5, hi = 37 gives 40 and hi = 40 gives 45.
  const double h = (std::floor(SnapQuotient(hi / st)) + 1.0) * st;
  // Every check comes before any output is written, so a failure leaves all five arguments as they
  // were.
  if (!FiniteFloat(f) || !FiniteFloat(h) || !FiniteFloat(st)) return false;
  first = static_cast<float>(f);
  max = static_cast<float>(h);
  step = static_cast<float>(st);
  sub = static_cast<float>(st / minor);
  return true;
}

float Ary_Min(const float* values, std::size_t n) {
  bool any = false;
  float r = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(values[i])) continue;
    // The any flag makes the first finite value the starting point, so 0 is returned only when no
    // finite value exists.
    if (!any || values[i] < r) r = values[i];
    any = true;
  }
  return r;
}

float Ary_Max(const float* values, std::size_t n) {
  bool any = false;
  float r = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(values[i])) continue;
    if (!any || values[i] > r) r = values[i];
    any = true;
  }
  return r;
}

void Data_Scale(const float* values, std::size_t n, float& min, float& max, float& step, float& sub,
                bool atleast10, float minmag) {
  Extent e;
  // Both overloads go through an Extent, so an array and an extent built from the same values give
  // identical limits.
  for (std::size_t i = 0; i < n; ++i) e.Add(values[i]);
  Data_Scale(e, min, max, step, sub, atleast10, minmag);
}

// An empty extent is never outside. Each end gets In_Range's 1e-6 slack on both sides, and a and b
// may come in either order.
bool Extent::Outside(float a, float b) const { return any && !(In_Range(lo, a, b) && In_Range(hi, a, b)); }

void Data_Scale(const Extent& e, float& min, float& max, float& step, float& sub, bool atleast10, float minmag) {
  // With no finite value the outputs keep their previous limits.
  if (!e.any) return;
  double lo = e.lo;
  double hi = e.hi;
  if (atleast10 && hi < 10) hi = 10;
  const double m = std::max(std::fabs(lo), std::fabs(hi));
  // With the default minmag of 10, data such as 0.002..0.004 (largest magnitude 0.004) keep the
  // axis as it was. The m == 0 test also stops all-zero data when minmag is 0 or less.
  if (m < minmag || m == 0) return;
  // An Extent has lo <= hi and atleast10 only raises hi, so this is a single distinct value. Its
  // axis is stretched to zero: a lone 25 gives lo = 0, step 5 and the range 0..30 with sub 1, and
  // a lone -8 gives hi = 0.
  if (lo >= hi) {
    if (hi >= 0)
      lo = 0;
    else
      hi = 0;
  }
  double st = 0;
  int minor = 1;
  StepFor((hi - lo) / 10.0, st, minor);
  const double a = std::floor(SnapQuotient(lo / st)) * st;
  const double b = (std::floor(SnapQuotient(hi / st)) + 1.0) * st;
  // The outputs are written only when both ends fit a float; otherwise all four keep their values.
  if (!FiniteFloat(a) || !FiniteFloat(b)) return;
  min = static_cast<float>(a);
  max = static_cast<float>(b);
  step = static_cast<float>(st);
  sub = static_cast<float>(st / minor);
}

bool In_Range(double x, double a, double b) {
  // Both ends get an absolute slack of 1e-6, and a and b may come in either order. A NaN x fails
  // both comparisons.
  const double lo = std::min(a, b) - 0.000001;
  const double hi = std::max(a, b) + 0.000001;
  return lo <= x && x <= hi;
}

bool In_Rect(double x, double y, double x1, double y1, double x2, double y2) {
  return In_Range(x, x1, x2) && In_Range(y, y1, y2);
}

void Corner_Order(float& x0, float& y0, float& x1, float& y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
}

bool Point_Map(double x, double y, double x1, double y1, double x2, double y2, double X1, double Y1,
               double X2, double Y2, double& X, double& Y) {
  if (x2 == x1 || y2 == y1) return false;
  // At x = x1 the expression gives X1 and at x = x2 it gives X2. Mapping x = 4 from 0..10 onto
  // pixels 100..600 gives 100 + 4*500/10 = 300. Passing Y1 > Y2 turns the y axis upside down.
  X = (x2 * X1 - X2 * x1) / (x2 - x1) + x * (X2 - X1) / (x2 - x1);
  Y = (y2 * Y1 - Y2 * y1) / (y2 - y1) + y * (Y2 - Y1) / (y2 - y1);
  return true;
}

void Poly_Clip(const std::vector<double>& xs, const std::vector<double>& ys, double rx1, double ry1,
               double rx2, double ry2, std::vector<double>& outx, std::vector<double>& outy) {
  outx.clear();
  outy.clear();
  // Extra elements in the longer vector are ignored.
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n == 0) return;
  const double left = std::min(rx1, rx2), right = std::max(rx1, rx2);
  const double bottom = std::min(ry1, ry2), top = std::max(ry1, ry2);
  outx.reserve(n + n / 4);
  outy.reserve(n + n / 4);
  struct Hit {
    double t, x, y;
  };
  for (std::size_t i = 0; i < n; ++i) {
    outx.push_back(xs[i]);
    outy.push_back(ys[i]);
    // The last point starts no segment, so nothing follows it.
    if (i + 1 == n) break;
    const double ax = xs[i], ay = ys[i], bx = xs[i + 1], by = ys[i + 1];
    // Both ends on or inside the rectangle: the segment cannot cross a side
    // strictly inside itself (the crossing parameter rounds to 1 or more,
    // or to 0 or less), so there is nothing to insert.
    if (ax >= left && ax <= right && bx >= left && bx <= right && ay >= bottom && ay <= top && by >= bottom &&
        by <= top)
      continue;
    const double dx = bx - ax, dy = by - ay;
    Hit hits[4];
    int nh = 0;
    // Vertical sides: x fixed, crossing strictly inside the side's y span.
    if (dx != 0) {
      for (double sx : {left, right}) {
        const double t = (sx - ax) / dx;
        // Crossings exactly at an endpoint are skipped, since that point is already in the output.
        if (!(t > 0 && t < 1)) continue;
        const double y = ay + t * dy;
        // The crossing is stored with x equal to the side itself rather than a computed value.
        // Because the span test is strict, a segment passing exactly through a corner gets no
        // inserted point.
        if (y > bottom && y < top) hits[nh++] = {t, sx, y};
      }
    }
    if (dy != 0) {
      for (double sy : {bottom, top}) {
        const double t = (sy - ay) / dy;
        if (!(t > 0 && t < 1)) continue;
        const double x = ax + t * dx;
        if (x > left && x < right) hits[nh++] = {t, x, sy};
      }
    }
    // At most four crossings: an insertion sort by distance along the segment.
    for (int k = 1; k < nh; ++k)
      for (int j = k; j > 0 && hits[j].t < hits[j - 1].t; --j) std::swap(hits[j], hits[j - 1]);
    // For the segment (-5,5)-(15,5) and the rectangle 0..10 x 0..10, t = 0.25 and t = 0.75 insert
    // (0,5) and then (10,5) between the two ends.
    for (int k = 0; k < nh; ++k) {
      outx.push_back(hits[k].x);
      outy.push_back(hits[k].y);
    }
  }
}

std::string Sig_Format(float value, int n) {
  // n is clamped to 1..7, the digits a float can show.
  if (n < 1) n = 1;
  if (n > 7) n = 7;
  // Special values get a sign column too: a space for positive, '-' for negative.
  if (std::isnan(value)) return " NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : " Inf";
  double v = AsDisplayed(value);
  std::string m;
  int e = 0;
  // Zero is padded to n + 2 characters, so n = 3 gives " 0.00E+00".
  if (v == 0) {
    m = " 0.";
    while (static_cast<int>(m.size()) < n + 2) m += '0';
    return m + "E+00";
  }
  const bool negative = v < 0;
  v = std::fabs(v);
  const int p = static_cast<int>(std::floor(std::log10(v)));
  // The value is scaled to an n-digit integer before rounding: 1500 with n = 3 has p = 3, gives
  // 150, and then fv = 1.5.
  v = AsDisplayed(v * std::pow(10.0, n - p - 1));
  v = std::floor(v + 0.5);
  e = 3 * static_cast<int>(std::floor(p / 3.0));
  float fv = static_cast<float>(v * std::pow(10.0, 1 - n + p - e));
  // Rounding can carry into a new decade: 999.6 with n = 3 rounds to 1000, which becomes 1 with e
  // = 3, giving " 1.00E+03".
  if (fv >= 1000) {
    fv = static_cast<float>(static_cast<double>(fv) / 1000.0);
    e += 3;
  }
  // Seven significant digits with a decimal point whatever the C library's
  // locale (Qt sets it from the environment): a decimal comma here would
  // give "1,014.E-03" in the monitor file.
  char buf[48];
  const auto end = std::to_chars(buf, buf + sizeof buf - 1, static_cast<double>(fv), std::chars_format::general, 7).ptr;
  m = std::string(negative ? "-" : " ") + std::string(buf, end);
  // to_chars drops the point for whole numbers, so " 15" becomes " 15.". With n = 2, a three-digit
  // whole mantissa such as " 150" already fills n + 2 characters and gets no point.
  if (m.find('.') == std::string::npos) {
    if (n == 2 && m.size() == 4)
      m.back() = '0';
    else
      m += '.';
  }
  while (static_cast<int>(m.size()) < n + 2) m += '0';
  char ex[16];
  // The exponent always has a sign and at least two digits, so the text ends in three characters
  // such as "+03".
  std::snprintf(ex, sizeof ex, "E%c%02d", e >= 0 ? '+' : '-', std::abs(e));
  return m + ex;
}

int Sig_Exponent(float value) {
  // The texts for NaN and Inf end in letters, for which atoi gives 0.
  const std::string s = Sig_Format(value, 3);
  if (s.size() < 3) return 0;
  return std::atoi(s.c_str() + s.size() - 3);
}

}  // namespace quirel
