// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/fits.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

namespace quirel {
namespace {

using FitFn = StepFit (*)(std::span<const float>);

// Pairs a fit with the accessor of its design matrix, so each test below runs both fits against
// the table they use; the name labels failures.
struct FitKind {
  const char* name;
  FitFn fit;
  const Matrix& (*design)();
};

const FitKind kKinds[] = {{"Fit_Two", Fit_Two, Fit_TwoDesign}, {"Fit_Three", Fit_Three, Fit_ThreeDesign}};

// Column 0 is the ±0.5 indicator and column 1 the time of each row; the rows checked sit at the
// edges of each holder position, e.g. Fit_Two goes from +0.5 to -0.5 between rows 199 and 200
// while the time jumps from -200.5 to 200.5.
TEST(Fits, DesignRowsAsTheHolderMoves) {
  struct Row {
    int row;  // 0-based
    double indicator, time;
  };
  const std::vector<Row> two = {{0, 0.5, -399.5}, {199, 0.5, -200.5}, {200, -0.5, 200.5}, {399, -0.5, 399.5}};
  // Fit_Three reads -0.5 at rows 0 and 99, +0.5 at rows 100 and 299 and -0.5 again at rows 300 and
  // 399, with times symmetric about zero.
  const std::vector<Row> three = {{0, -0.5, -599.5}, {99, -0.5, -500.5}, {100, 0.5, -99.5},
                                  {299, 0.5, 99.5},  {300, -0.5, 500.5}, {399, -0.5, 599.5}};
  for (const auto& r : two) {
    EXPECT_EQ(Fit_TwoDesign()(r.row, 0), r.indicator) << r.row;
    EXPECT_EQ(Fit_TwoDesign()(r.row, 1), r.time) << r.row;
  }
  for (const auto& r : three) {
    EXPECT_EQ(Fit_ThreeDesign()(r.row, 0), r.indicator) << r.row;
    EXPECT_EQ(Fit_ThreeDesign()(r.row, 1), r.time) << r.row;
  }
}

struct SignalCase {
  const char* what;
  std::function<float(double indicator, double time)> y;
  double a, b;
};

// The expected a and b leave out any constant, so 1234.5 alone must fit as a = b = 0, and the
// offset 17 in the last case must not leak into a or b.
TEST(Fits, ConstantStepAndRampSignals) {
  const SignalCase cases[] = {
      {"constant", [](double, double) { return 1234.5f; }, 0, 0},
      {"+-0.5 step", [](double x1, double) { return static_cast<float>(x1); }, 1, 0},
      {"ramp", [](double, double x2) { return static_cast<float>(x2); }, 0, 1},
      {"step, drift and offset", [](double x1, double x2) { return static_cast<float>(-250 * x1 + 0.25 * x2 + 17); },
       -250, 0.25},
  };
  for (const auto& k : kKinds) {
    for (const auto& c : cases) {
      std::vector<float> y(kBulkSamples);
      for (int r = 0; r < kBulkSamples; ++r) y[static_cast<std::size_t>(r)] = c.y(k.design()(r, 0), k.design()(r, 1));
      const StepFit f = k.fit(y);
      EXPECT_NEAR(f.a, c.a, 1e-9) << k.name << " " << c.what;
      EXPECT_NEAR(f.b, c.b, 1e-12) << k.name << " " << c.what;
      EXPECT_NEAR(f.sigmaA, 0, 1e-9) << k.name << " " << c.what;  // the model is exact
    }
  }
}

TEST(Fits, NoisyStepIsRecoveredWithinItsStandardError) {
  // Over many noisy measurements about 68 % of the fitted amplitudes lie
  // within one standard error of the true step, and the standard error
  // matches the scatter of the amplitudes.
  constexpr double kStep = 180.0, kDrift = 0.03, kNoise = 12.0;
  constexpr int kTrials = 400;
  for (const auto& k : kKinds) {
    // Seeded inside the loop, so both fits see the same noise and the result repeats from run to
    // run.
    std::mt19937 rng(20240611);
    std::normal_distribution<double> noise(0.0, kNoise);
    int within1 = 0, within3 = 0;
    double sumSq = 0, sumSigma = 0;
    for (int t = 0; t < kTrials; ++t) {
      std::vector<float> y(kBulkSamples);
      for (int r = 0; r < kBulkSamples; ++r)
        y[static_cast<std::size_t>(r)] = static_cast<float>(
            kStep * k.design()(r, 0) + kDrift * k.design()(r, 1) - 3000.0 + noise(rng));
      const StepFit f = k.fit(y);
      const double err = f.a - kStep;
      within1 += std::abs(err) <= f.sigmaA;
      within3 += std::abs(err) <= 3 * f.sigmaA;
      sumSq += err * err;
      sumSigma += f.sigmaA;
    }
    // With 400 trials, within1 must lie strictly between 240 and 304, around the expected 272, and
    // within3 must be at least 392.
    EXPECT_GT(within1, kTrials * 0.60) << k.name;
    EXPECT_LT(within1, kTrials * 0.76) << k.name;
    EXPECT_GE(within3, kTrials * 0.98) << k.name;
    const double scatter = std::sqrt(sumSq / kTrials);
    // The mean reported sigmaA must come within 15 % of the RMS error actually seen.
    EXPECT_NEAR(sumSigma / kTrials, scatter, 0.15 * scatter) << k.name;
  }
}

// Both 399 and 401 samples throw, so the fits take only one length.
TEST(Fits, RefuseAChannelOfTheWrongLength) {
  const std::vector<float> shortChannel(399), longChannel(401);
  for (const auto& k : kKinds) {
    EXPECT_THROW(k.fit(shortChannel), std::invalid_argument) << k.name;
    EXPECT_THROW(k.fit(longChannel), std::invalid_argument) << k.name;
  }
}

// Matrices are filled row by row: a is [[1,2,3],[4,5,6]], so c(0,0) = 1·7 + 2·9 + 3·11 = 58 and
// a·(1,-1,2) = (5, 11); a 2×3 times a 2×3, and an output of three for two rows, both throw.
TEST(MatrixRoutines, ProductsOfSmallMatrices) {
  Matrix a(2, 3), b(3, 2), c;
  const double av[] = {1, 2, 3, 4, 5, 6}, bv[] = {7, 8, 9, 10, 11, 12};
  a.v.assign(std::begin(av), std::end(av));
  b.v.assign(std::begin(bv), std::end(bv));
  Mat_Mul(a, b, c);
  ASSERT_EQ(c.rows, 2);
  ASSERT_EQ(c.cols, 2);
  EXPECT_EQ(c.v, (std::vector<double>{58, 64, 139, 154}));
  const double x[] = {1, -1, 2};
  double y[2];
  Mat_Vec(a, x, y);
  EXPECT_EQ(y[0], 5);
  EXPECT_EQ(y[1], 11);
  EXPECT_THROW(Mat_Mul(a, a, c), std::invalid_argument);
  double y3[3];
  EXPECT_THROW(Mat_Vec(a, x, y3), std::invalid_argument);
}

}  // namespace
}  // namespace quirel
