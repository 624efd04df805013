// SPDX-License-Identifier: GPL-3.0-or-later
// Step fits of the bulk measurement, with the small matrix routines they
// use (module Aamat1).
//
// Each channel of a bulk measurement is 400 samples taken while the holder
// moves the specimen into and out of the pick-up coil. The fits estimate the
// step (specimen minus free coil) under a linear drift: y = a x1 + b x2,
// x1 = +0.5 for specimen samples and -0.5 for free-coil samples, x2 the
// sample time counted in sample numbers, with each holder move counted as
// 400 sample times. Both design columns sum to zero, so a constant offset
// of the signal changes neither a nor b.
//
// Fit_Two: two-block stream (specimen, then free coil), used after the
// stream was restarted. Fit_Three: three-block stream (free coil, specimen,
// free coil). Each builds its design and M = (A'A)^-1 A' once, on first use,
// and reuses them; a fit then costs two 2 x 400 matrix-vector products.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace quirel {

inline constexpr int kBulkSamples = 400;  // samples per channel
inline constexpr int kBulkBlock = 400;    // sample times counted for one holder move

// Dense row-major matrix, 0-based.
struct Matrix {
  int rows = 0;
  int cols = 0;
  std::vector<double> v;

  Matrix() = default;
  Matrix(int r, int c) : rows(r), cols(c), v(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), 0.0) {}
  double& operator()(int r, int c) { return v[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)]; }
  double operator()(int r, int c) const { return v[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)]; }
};

// c = a x b; c is resized. Throws std::invalid_argument on mismatched sizes.
void Mat_Mul(const Matrix& a, const Matrix& b, Matrix& c);
// y = a x x (y has a.rows elements). Throws std::invalid_argument when
// x.size() != a.cols or y.size() != a.rows.
void Mat_Vec(const Matrix& a, std::span<const double> x, std::span<double> y);
void Mat_Vec(const Matrix& a, std::span<const float> x, std::span<double> y);

struct StepFit {
  double a = 0;        // step amplitude, specimen minus free coil
  double b = 0;        // drift per sample time
  double sigmaA = 0;   // standard error of a, from the scatter about step, drift and offset
  double sigmaB = 0;   // standard error of b
};

// samples: one channel, exactly kBulkSamples values (for a 1-based channel
// vector pass std::span(chana).subspan(1, kBulkSamples)). Throws
// std::invalid_argument for any other length.
StepFit Fit_Two(std::span<const float> samples);
StepFit Fit_Three(std::span<const float> samples);

// The design of each fit (kBulkSamples rows: indicator, sample time), for
// tests and diagnostics.
const Matrix& Fit_TwoDesign();
const Matrix& Fit_ThreeDesign();

}  // namespace quirel
