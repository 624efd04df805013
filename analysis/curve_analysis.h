// SPDX-License-Identifier: GPL-3.0-or-later
// Processing of a finished curve: the heating and cooling branches as series
// over temperature, the subtraction of an empty-holder curve, and estimates
// of the Curie temperature from a k-T curve.
//
// Curie estimates, per branch and for each drop of k on it, in temperature
// order (see the README for their limits):
//  - Hopkinson peak: the temperature of the largest smoothed k before the
//    drop;
//  - inflection: the temperature of the most negative dk/dT of the drop on
//    the smoothed branch, the steepest part of the drop, with its
//    uncertainty;
//  - maximum curvature: the largest d2k/dT2 above it, where the fall levels
//    out;
//  (each only when the peak or the fall stands out of the scatter of the
//  points: a flat, noisy curve has neither;)
//  - Curie-Weiss: above the highest drop, a straight line fitted to 1/k
//    against T (least squares); its intercept on the temperature axis, with
//    its standard error.
// Bad readings (spikes of one to three points) are left out first; the
// estimates name them. The branch is then resampled onto a 1 degC grid
// (points at one temperature averaged), then smoothed by a moving average
// applied twice (a triangular kernel of about 2 x half-width):
// Branch_Derivative, which the dk/dT plot draws from too. Also k/k0, k
// normalised to its value at a temperature, and k at a temperature from a
// local straight line (the alteration).
//
// Pure arithmetic on point stores; no Qt, no widgets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/point_record.h"
#include "link/temperature_unit.h"

namespace quirel {

// One heating (dir 1) or cooling (dir -1) branch of a curve, in measuring
// order: point indices into the store (1-based).
struct CurveBranch {
  int dir = 1;
  std::vector<int> points;
  float tmin = 0, tmax = 0;
};

// The branches of points 1..n. Small reversals (less than minSpan degC, the
// wobble of a temperature held at its target) are folded into the branch
// around them, so a heat-hold-cool run gives one heating and one cooling
// branch.
std::vector<CurveBranch> Curve_Branches(const PointStore& s, int n, float minSpan = 10.0f);

// Result of subtracting an empty-holder curve.
struct Subtraction {
  bool ok = false;
  std::string error;  // what is refused and why; empty when ok
  PointStore points;  // copy of the specimen's points with TSus (fields 2, 3) = specimen minus holder
};

struct SubtractionInput {
  const PointStore* points = nullptr;  // element 0 unused
  int n = 0;
  const TemperatureUnit* unit = &Furnace_Unit();
  int normMode = 0;   // 1 bulk, 2 mass, 0 none named
  std::string name;   // file name for messages
};

// The specimen's own k: its TSus minus the holder's TSus at the same
// temperature, linearly interpolated, heating branches against the holder's
// heating points and cooling against cooling. Refused when the units differ
// (furnace/cryostat), the normalisations differ, the holder lacks a branch
// direction the specimen has, or the holder's branch does not cover the
// specimen's range (beyond a tolerance of tolerance degC at either end,
// where the holder's end value is used); the message says which part of
// which branch is not covered.
Subtraction Subtract_Holder(const SubtractionInput& specimen, const SubtractionInput& holder, float tolerance = 2.0f);

struct CurieOptions {
  float smoothHalfWidth = 5.0f;   // degC, half-width of one moving average
  float minBranchSpan = 50.0f;    // degC, shorter branches get no estimates
  float cwMargin = 20.0f;         // degC above the inflection where the Curie-Weiss fit starts
  int cwMinPoints = 5;            // grid points the fit needs at least
  double cwMinR2 = 0.98;          // the fit must be this straight (coefficient of determination)
  double minDropRatio = 4.0;      // the drop's slope against the branch's mean slope (range of k / range of T)
  // The drop's fall (smoothed k from where the fall begins to where it
  // ends) and the peak's height above the branch on either side, against
  // the scatter of the branch's points (Branch_Scatter): what noise could
  // make is no drop and no peak (an empty holder's flat, noisy curve).
  // Pure noise makes up to 5-6 times its scatter.
  double minDropNoise = 10.0;
  // The scatter is never taken as less than this (TSus units): the data
  // file's last digit (0.1) makes a flat curve's points equal, and a step of
  // that digit is no drop either.
  double minScatter = 0.05;
  // The Curie-Weiss fit range chosen by hand, degC (both set: fit from
  // cwFrom to cwTo instead of from the inflection + cwMargin to the branch's
  // end).
  std::optional<float> cwFrom, cwTo;
  // A cryostat curve's peak and drop are transitions, not Curie points: no
  // Curie-Weiss line is fitted for it.
  bool curieWeiss = true;
};

// A reading far off the trend of its neighbours on both sides (one to three
// consecutive points: an electrical spike, a bumped holder). It stays in
// the data and on the plot; the smoothing and the estimates leave it out.
struct BadReading {
  int point = 0;       // index into the store
  float t = 0, k = 0;  // as measured
  double off = 0;      // k minus the neighbours' trend there, TSus units
  double scatters = 0; // off in units of the branch's scatter
};

// One drop of k on a branch (a magnetic phase losing its order): the
// inflection with its uncertainty, the maximum curvature where the fall
// levels out, the peak before it, and how much k falls.
struct PhaseEstimate {
  float inflectionT = 0;
  float inflectionSlope = 0;   // dk/dT there
  // One standard uncertainty of the inflection, degC: the noise (the
  // branch re-estimated with its residuals resampled), the point spacing
  // and the smoothing (the estimate at half the smoothing) combined.
  float inflectionErr = 0;
  std::optional<float> curvatureT;               // largest d2k/dT2 above the inflection
  std::optional<float> hopkinsonT, hopkinsonK;   // the peak before the drop (k smoothed)
  std::optional<float> hopkinsonTop;             // the largest measured k there, where a plot marks it
  float fall = 0;                                // smoothed k lost across the drop
  float fallFrom = 0, fallTo = 0;                // where the fall begins and ends, degC
};

struct CurieEstimate {
  int dir = 1;                    // 1 heating, -1 cooling
  int branch = 0;                 // index into Curve_Branches
  int cycle = 1;                  // heating-cooling cycle the branch belongs to, from 1
  float cyclePeakT = 0;           // highest temperature of that cycle
  float tmin = 0, tmax = 0;       // temperature range of the branch
  // The largest peak and the steepest drop of the branch.
  std::optional<float> hopkinsonT, hopkinsonK;  // peak inside the branch, not at an end
  std::optional<float> hopkinsonTop;            // the largest measured k there
  std::optional<float> inflectionT;
  std::optional<float> inflectionSlope;         // dk/dT there, TSus units per degC
  std::optional<float> inflectionErr;           // its uncertainty, degC
  // Every significant drop, in temperature order (the steepest among them).
  std::vector<PhaseEstimate> phases;
  // Curie-Weiss fit 1/k = a + b T over fitT0..fitT1 (k in TSus units),
  // above the highest drop.
  std::optional<float> cwIntercept;             // -a / b, degC
  float cwErr = 0;                              // its standard error, degC
  float cwA = 0, cwB = 0, cwT0 = 0, cwT1 = 0;
  double cwR2 = 0;                // coefficient of determination of the fit
  int cwPoints = 0;               // 1 degC grid points fitted
  int points = 0;                 // measured points in the branch
  std::vector<BadReading> bad;    // left out of the estimates
  std::string note;               // why an estimate is missing
  std::vector<std::string> warnings;  // what a reader of the numbers must know
};

std::vector<CurieEstimate> Curie_Estimates(const PointStore& s, int n, const CurieOptions& o = {});

// A branch as the estimates see it: resampled onto a 1 degC grid
// (temperatures ascending, points at one temperature averaged, empty bins
// interpolated), smoothed with the options' half-width (a moving average
// applied twice), and its derivative, the central difference of the
// smoothed values. The estimates look only at grid points first..last
// (within two half-widths of an end the smoothing window is cut short);
// the slope is given at first + 1 .. last - 1.
struct BranchDerivative {
  static constexpr double kStep = 1.0;  // degC between grid points
  std::vector<double> t;    // grid temperatures
  std::vector<double> raw;  // binned k, not smoothed (bad readings left out)
  std::vector<double> k;    // smoothed k
  int w = 1;                // half-width of the moving average, in grid steps
  int first = 0, last = -1;
  std::vector<BadReading> bad;  // left out of raw
  double scatter = 0;           // of the branch's points, bad readings left out
  double spacing = 1;           // median distance of neighbouring points, degC
  // Central difference of the smoothed k at grid point i (0 < i < size - 1).
  double Slope(int i) const;
  bool Searchable() const { return last - first >= 4; }
};
BranchDerivative Branch_Derivative(const PointStore& s, const CurveBranch& b, const CurieOptions& o = {});

// dk/dT of each branch of points 1..n as the inflection estimate sees it
// (Branch_Derivative at the grid points it searches), for plotting; a
// branch too short for estimates gives an empty series. TSus units per degC.
struct SlopeSeries {
  int dir = 1;
  std::vector<float> t, slope, k;  // k: the smoothed k at t
};
std::vector<SlopeSeries> Branch_Slopes(const PointStore& s, int n, const CurieOptions& o = {});

// The scatter of a branch's points: the robust standard deviation of the
// differences between neighbouring points (in measuring order) over the
// square root of 2, so a smooth trend does not count as scatter.
double Branch_Scatter(const PointStore& s, const CurveBranch& b);

// The bad readings of a branch: runs of one to three points that lie, all
// in the same sense, more than minScatters times the branch's scatter off
// the straight lines through the two points before the run and through the
// two after it. A real peak or drop bends away from one of those lines, a
// spike from both.
std::vector<BadReading> Bad_Readings(const PointStore& s, const CurveBranch& b, double minScatters = 12.0);

// k of a branch at t from a straight line through its points within
// halfWidth degC (at least three, bad ones left out), with its standard
// error; empty when too few points lie there. halfWidth 0: 10 degC, or
// three point spacings where the points are sparser.
struct LocalK {
  double k = 0, err = 0;
  int points = 0;
};
std::optional<LocalK> K_At(const PointStore& s, const CurveBranch& b, double t, double halfWidth);

// k normalised to its value at a temperature (k/k0). k0 is the k of the
// first heating branch of points 1..n (the first branch when none heats)
// at t0, points at one temperature averaged and linearly interpolated
// between temperatures; without t0, at the temperature of that branch's
// first point. Not ok (error says why) when t0 lies outside the branch or
// k0 is not positive.
struct Normalisation {
  bool ok = false;
  double t0 = 0, k0 = 0;
  std::string error;
};
Normalisation K0_Of(const PointStore& s, int n, std::optional<float> t0);

}  // namespace quirel
