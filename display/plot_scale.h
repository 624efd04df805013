// SPDX-License-Identifier: GPL-3.0-or-later
// Axis scaling, mapping and clipping for the curve plot: pure functions with
// no drawing and no window, so every rule of the plot can be tested alone.
#pragma once

#include <cmath>

#include <string>
#include <vector>

namespace quirel {

// Decimal mantissa (1 <= |m| < 10) and exponent of x. 0 (and any value that
// is not finite) gives mantissa 0 and exponent -100.
void Num_Split(float x, float& mantissa, int& exponent);

// Rounds an axis range to a tick step of 2, 5 or 10 times a power of ten:
// reads min, moves max up to the next multiple of step strictly above it,
// writes first (multiple of step at or below min), step and the minor step
// sub. min itself is not changed. Returns false (and leaves everything as it
// was) when min or max is not finite or the result would not be finite.
bool Nice_Scale(float& min, float& max, float& first, float& step, float& sub);

// Fits min..max, step and sub to the values [first, last) (non-finite values
// are ignored). With atleast10 the upper end covers at least 10. The fit is
// skipped (everything left as it was) when the largest magnitude is below
// minmag, which keeps tiny susceptibilities on the default axis.
void Data_Scale(const float* values, std::size_t n, float& min, float& max, float& step, float& sub,
                bool atleast10, float minmag = 10.0f);

// The finite minimum and maximum of a series, kept as values are appended
// (the same as Ary_Min and Ary_Max over the whole series), so that the
// autoscale of a growing curve need not look at every point again.
struct Extent {
  bool any = false;
  float lo = 0, hi = 0;
  void Add(float v) {
    if (!std::isfinite(v)) return;
    if (!any || v < lo) lo = v;
    if (!any || v > hi) hi = v;
    any = true;
  }
  // Some finite value lies outside lo..hi (In_Range).
  bool Outside(float lo, float hi) const;
};
// Data_Scale from a series' extent: the same limits as from its values.
void Data_Scale(const Extent& e, float& min, float& max, float& step, float& sub, bool atleast10 = false,
                float minmag = 10.0f);

// Smallest and largest finite element; 0 for an empty or all non-finite array.
float Ary_Min(const float* values, std::size_t n);
float Ary_Max(const float* values, std::size_t n);

// x within [min(a,b) - 1e-6, max(a,b) + 1e-6]. NaN is never in range.
bool In_Range(double x, double a, double b);
bool In_Rect(double x, double y, double x1, double y1, double x2, double y2);

// Orders the corners so that x0 <= x1 and y0 <= y1.
void Corner_Order(float& x0, float& y0, float& x1, float& y1);

// Linear map of (x, y) from the rectangle (x1,y1)-(x2,y2) to (X1,Y1)-(X2,Y2).
// Returns false and leaves X, Y untouched when the source has zero width or
// height. Rotation is not supported (the plot never rotates).
bool Point_Map(double x, double y, double x1, double y1, double x2, double y2, double X1, double Y1,
               double X2, double Y2, double& X, double& Y);

// The polyline (xs, ys) with its crossings of the rectangle's sides inserted
// after each segment's first point, nearest first. A crossing counts only
// when it lies strictly inside both the segment and the side; it is placed
// exactly on the side so that In_Rect accepts it.
void Poly_Clip(const std::vector<double>& xs, const std::vector<double>& ys, double rx1, double ry1,
               double rx2, double ry2, std::vector<double>& outx, std::vector<double>& outy);

// value with n significant digits and an exponent that is a multiple of 3:
// Sig_Format(1500, 3) == " 1.50E+03", Sig_Format(-0.00123, 3) == "-1.23E-03".
std::string Sig_Format(float value, int n);

// The power of ten that Sig_Format(value, 3) chose (the last three
// characters of its text read as a number).
int Sig_Exponent(float value);

}  // namespace quirel
