// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/fits.h"

#include <cmath>
#include <stdexcept>

namespace quirel {

// The product goes into a local matrix first, so c may be a or b. The i-k-j order walks b and out
// along their rows.
void Mat_Mul(const Matrix& a, const Matrix& b, Matrix& c) {
  if (a.cols != b.rows) throw std::invalid_argument("Mat_Mul: inner dimensions differ");
  Matrix out(a.rows, b.cols);
  for (int i = 0; i < a.rows; ++i)
    for (int k = 0; k < a.cols; ++k) {
      const double aik = a(i, k);
      for (int j = 0; j < b.cols; ++j) out(i, j) += aik * b(k, j);
    }
  c = std::move(out);
}

namespace {

// Templated so that float samples are read in place; each dot product sums in double.
template <typename T>
void MatVecImpl(const Matrix& a, std::span<const T> x, std::span<double> y) {
  if (x.size() != static_cast<std::size_t>(a.cols) || y.size() != static_cast<std::size_t>(a.rows))
    throw std::invalid_argument("Mat_Vec: sizes differ");
  for (int i = 0; i < a.rows; ++i) {
    const double* row = a.v.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(a.cols);
    double s = 0;
    for (std::size_t k = 0; k < x.size(); ++k) s += row[k] * static_cast<double>(x[k]);
    y[static_cast<std::size_t>(i)] = s;
  }
}

// Everything a fit needs that depends only on its design.
struct FitWork {
  Matrix design;  // n x 2
  Matrix m;       // 2 x n: (A'A)^-1 A'
  // Diagonal of (A'A)^-1, scaled in Fit by the residual variance to give the standard errors of a
  // and b.
  double inv11 = 0, inv22 = 0;

  explicit FitWork(Matrix a) : design(std::move(a)) {
    Matrix at(2, design.rows);
    for (int r = 0; r < design.rows; ++r) {
      at(0, r) = design(r, 0);
      at(1, r) = design(r, 1);
    }
    Matrix n;
    Mat_Mul(at, design, n);
    // A'A is 2 x 2, so it is inverted as its adjugate divided by the determinant.
    const double det = n(1, 1) * n(0, 0) - n(1, 0) * n(0, 1);
    Matrix inv(2, 2);
    inv(0, 0) = n(1, 1) / det;
    inv(0, 1) = -n(0, 1) / det;
    inv(1, 0) = -n(1, 0) / det;
    inv(1, 1) = n(0, 0) / det;
    inv11 = inv(0, 0);
    inv22 = inv(1, 1);
    Mat_Mul(inv, at, m);
  }
};

// With n = 400, h = 200 and l = 400, rows 1..200 get x2 = -399.5..-200.5 and rows 201..400 get
// 200.5..399.5. The jump of 401 between rows 200 and 201 is one sample plus one holder move, and
// both columns sum to zero.
Matrix TwoDesign() {
  const int n = kBulkSamples, h = n / 2, l = kBulkBlock;
  Matrix a(n, 2);
  for (int k = 1; k <= h; ++k) {
    a(k - 1, 0) = 0.5;
    a(k - 1, 1) = k - (l + 1) / 2.0 - h;
  }
  for (int k = h + 1; k <= n; ++k) {
    a(k - 1, 0) = -0.5;
    a(k - 1, 1) = k + (l + 1) / 2.0 - h - 1;
  }
  return a;
}

Matrix ThreeDesign() {
  const int n = kBulkSamples, h = n / 2, l = kBulkBlock;
  Matrix a(n, 2);
  double indicator = -0.5;
  int t = 1;
  // t runs 1..100 (x2 -599.5..-500.5, indicator -0.5), then jumps to 501..700 (-99.5..99.5, +0.5),
  // then to 1101..1200 (500.5..599.5, -0.5). This gives blocks of 100, 200 and 100 rows.
  for (int row = 0; row < n; ++row, ++t) {
    a(row, 0) = indicator;
    a(row, 1) = t - (h + l) - 0.5;
    // The holder moves after the first quarter and before the last one.
    if (t == h / 2 || t == h / 2 + h + l) {
      t += l;
      indicator = -indicator;
    }
  }
  return a;
}

const FitWork& TwoWork() {
  // A function-local static is built once, on the first call, and is shared afterwards.
  static const FitWork work(TwoDesign());
  return work;
}

const FitWork& ThreeWork() {
  static const FitWork work(ThreeDesign());
  return work;
}

StepFit Fit(const FitWork& w, std::span<const float> samples) {
  if (samples.size() != static_cast<std::size_t>(kBulkSamples))
    throw std::invalid_argument("step fit: a channel has exactly 400 samples");
  double ab[2];
  // M times the samples yields the least-squares a and b in a single product.
  Mat_Vec(w.m, samples, ab);
  StepFit fit;
  fit.a = ab[0];
  fit.b = ab[1];
  // Both design columns sum to zero, so a constant offset is orthogonal to
  // them: a and b are those of the model with a constant, and the offset
  // must leave the residuals, or it would pass for noise.
  double mean = 0;
  for (float y : samples) mean += y;
  mean /= static_cast<double>(samples.size());
  double ss = 0;
  for (int r = 0; r < w.design.rows; ++r) {
    const double e = samples[static_cast<std::size_t>(r)] - mean - fit.a * w.design(r, 0) - fit.b * w.design(r, 1);
    ss += e * e;
  }
  // Three parameters (a, b and the offset) are taken from the 400 samples, which leaves 397
  // degrees of freedom.
  const double var = ss / (w.design.rows - 3);
  fit.sigmaA = std::sqrt(var * w.inv11);
  fit.sigmaB = std::sqrt(var * w.inv22);
  return fit;
}

}  // namespace

void Mat_Vec(const Matrix& a, std::span<const double> x, std::span<double> y) { MatVecImpl(a, x, y); }
void Mat_Vec(const Matrix& a, std::span<const float> x, std::span<double> y) { MatVecImpl(a, x, y); }

StepFit Fit_Two(std::span<const float> samples) { return Fit(TwoWork(), samples); }
StepFit Fit_Three(std::span<const float> samples) { return Fit(ThreeWork(), samples); }

const Matrix& Fit_TwoDesign() { return TwoWork().design; }
const Matrix& Fit_ThreeDesign() { return ThreeWork().design; }

}  // namespace quirel
