// Processing of a finished curve: the heating and cooling branches as series
// over temperature, the subtraction of an empty-holder curve, and estimates
// of the Curie temperature from a k-T curve.
//
// Curie estimates, per branch (see the README for their limits):
//  - Hopkinson peak: the temperature of the largest k on the smoothed branch;
//  - inflection: the temperature of the most negative dk/dT on the smoothed
//    branch, the steepest part of the drop;
//  - Curie-Weiss: above the drop, a straight line fitted to 1/k against T
//    (least squares); its intercept on the temperature axis.
// The branch is first resampled onto a 1 degC grid (points at one
// temperature averaged), then smoothed by a moving average applied twice
// (a triangular kernel of about 2 x half-width).
//
// Pure arithmetic on point stores; no widgets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/point_record.h"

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
  bool cryo = false;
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
  // The Curie-Weiss fit range chosen by hand, degC (both set: fit from cwFrom
  // to cwTo instead of from the inflection + cwMargin to the branch's end).
  std::optional<float> cwFrom, cwTo;
  // A cryostat curve's peak and drop are transitions, not Curie points: no
  // Curie-Weiss line is fitted for it.
  bool curieWeiss = true;
};

struct CurieEstimate {
  int dir = 1;                    // 1 heating, -1 cooling
  int branch = 0;                 // index into Curve_Branches
  float tmin = 0, tmax = 0;       // temperature range of the branch
  std::optional<float> hopkinsonT, hopkinsonK;  // peak inside the branch, not at an end
  std::optional<float> inflectionT;
  std::optional<float> inflectionSlope;         // dk/dT there, TSus units per degC
  // Curie-Weiss fit 1/k = a + b T over fitT0..fitT1 (k in TSus units).
  std::optional<float> cwIntercept;             // -a / b, degC
  float cwA = 0, cwB = 0, cwT0 = 0, cwT1 = 0;
  double cwR2 = 0;                // coefficient of determination of the fit
  int cwPoints = 0;               // 1 degC grid points fitted
  int points = 0;                 // measured points in the branch
  std::string note;               // why an estimate is missing
};

std::vector<CurieEstimate> Curie_Estimates(const PointStore& s, int n, const CurieOptions& o = {});

// The branch resampled onto a grid of step degC (temperatures ascending,
// points at one temperature averaged) and smoothed with the options'
// half-width; t and k have the same length. Exposed for the plot and tests.
void Branch_Smoothed(const PointStore& s, const CurveBranch& b, float step, float halfWidth, std::vector<double>& t,
                     std::vector<double>& k);

}  // namespace quirel
