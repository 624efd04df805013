// SPDX-License-Identifier: GPL-3.0-or-later
// Earlier curves read back from their data files, drawn together on one
// plot: the same plot types, scaling rules, styles and frame as the live
// curve, and two more the field uses (dk/dT against T, the derivative the
// inflection estimate comes from, and k/k0 against T, k normalised to its
// value at a chosen temperature), each file in its own colours with a
// legend of file names, and, when asked, the Curie estimates marked on the
// plot and listed beside it. Also the export of what is drawn: CSV of the
// points (or of the plotted values), PNG, SVG or PDF of the plot.
#pragma once

#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datafile/curve_reader.h"
#include "analysis/curve_analysis.h"
#include "display/plot_model.h"

class QPainter;

namespace quirel {

struct OverlayCurve {
  CurveData file;          // as read
  PointStore points;       // as plotted (element 0 unused): TSus minus the holder when subtracted
  std::string holderName;  // the empty-holder file subtracted, empty when none
  std::vector<CurieEstimate> curie;
  // Plot type 5: dk/dT of each branch as the inflection estimate sees it.
  std::vector<SlopeSeries> slopes;
  // Plot type 6: k0 and the points with k divided by it (empty when k0
  // could not be had; k0.error says why).
  Normalisation k0;
  PointStore normalised;
  Rgb heatcol = kRed, coolcol = kBlue;  // for the second and later curves
  int n() const { return static_cast<int>(points.size()) - 1; }
};

// Heating and cooling colours of curve i >= 1 (curve 0 takes the plot
// state's colours, so Default and Grayscale act on it as on a live curve).
void Overlay_Colours(int i, Rgb& heat, Rgb& cool);

class CurveOverlay {
 public:
  // The plot's own canvas: the live plot's frame and texts, with room for
  // the legend and the estimates to the right and nothing below the X title.
  static constexpr int kWidth = 1024, kHeight = 540;

  // Takes curves read from files; computes their Curie estimates and colours.
  void SetCurves(std::vector<OverlayCurve> curves);
  std::vector<OverlayCurve>& curves() { return curves_; }
  const std::vector<OverlayCurve>& curves() const { return curves_; }
  // Replaces the plotted points of curve i (subtraction on or off) and
  // recomputes its estimates.
  void SetPlotted(std::size_t i, PointStore points, std::string holderName);

  // Plot type, styles and limits; inputs() describe the first curve.
  PlotModel& model() { return model_; }
  const PlotModel& model() const { return model_; }
  // Default limits for the plot type widened to every curve's points.
  void AutoLimits();
  void SetCurve(int icurve);

  bool showCurie = true;

  // How the estimates are made (the Curie-Weiss fit range among them);
  // setting them recomputes every curve's estimates.
  const CurieOptions& curieOptions() const { return curieOptions_; }
  void SetCurieOptions(const CurieOptions& o);

  // The temperature k0 is taken at for k/k0 (plot type 6), the same for
  // every curve; empty: each curve's first heating point.
  std::optional<float> k0Temperature() const { return k0T_; }
  void SetK0Temperature(std::optional<float> t);
  // The Y title of the k/k0 plot: where k0 is taken.
  QString K0Title() const;

  // The estimates' labels on the plot as drawn on the kWidth x kHeight
  // canvas: each moved up or down from its mark until it covers no other.
  struct Label {
    QString text;
    QRectF box;      // the text's extent on the canvas
    QPointF at;      // where Text_Draw places it (left, baseline)
    Rgb colour = kBlack;
  };
  std::vector<Label> CurieLabels() const;

  // Draws the plot on the kWidth x kHeight canvas, scaled to size.
  void Draw(QPainter& p, QSize size) const;

 private:
  void DrawCurve(QPainter& p, const OverlayCurve& c, Rgb heat, Rgb cool) const;
  void DrawCurie(QPainter& p) const;
  void DrawLegend(QPainter& p) const;
  void Rebuild();
  void Derive(OverlayCurve& c) const;

  std::vector<OverlayCurve> curves_;
  CurieOptions curieOptions_;
  std::optional<float> k0T_;
  PointStore merged_;
  PlotModel model_;
};

// The estimates of curve c with options o: a cryostat curve gets no
// Curie-Weiss line (its peak and drop are transitions, not Curie points).
std::vector<CurieEstimate> Overlay_Estimates(const OverlayCurve& c, const CurieOptions& o);

// The legend's lines for the estimates of c: a line a branch, then one line
// a method (or, for a branch without any, a line a reason), each short
// enough for the legend column. A cryostat curve's
// read "peak" and "steepest fall", with no Curie wording.
std::vector<std::string> Curie_Lines(const OverlayCurve& c);
// The same a line a branch, for a legend of many curves: its drops'
// inflections and theta ("  heating: Tc 320, 578 °C; θ 580").
std::vector<std::string> Curie_Lines_Brief(const OverlayCurve& c);
// The names of the methods for c: {peak, drop, Curie-Weiss}.
struct MethodNames {
  const char* peak;
  const char* drop;
  const char* line;
};
MethodNames Method_Names(const OverlayCurve& c);

// Writes the points of every curve as CSV: one header line with units, a
// column per quantity, one point per line, "." as decimal separator
// whatever the locale. The file is replaced only when complete.
bool Export_Csv(const std::vector<OverlayCurve>& curves, const QString& path, QString* error);
// The CSV text itself.
std::string Csv_Text(const std::vector<OverlayCurve>& curves);
// Its parts, for other writers of the same format (the web view's points):
// the header line (without the holder column; CR LF included), the branch
// each of points 1..n is put in ("heating", "cooling"; index 0 unused),
// a number and a text field as the export writes them.
inline constexpr const char* kCsvPointsHeader = "file,point,branch,T [degC],TSus [1e-6 SI],time [s]\r\n";
std::vector<const char*> Csv_Branch_Names(const PointStore& points, int n);
std::string Csv_Number(double v);
std::string Csv_Field(const std::string& s);

// The CSV of what a plot type shows: types 1 to 4 the points (Csv_Text);
// 5 the smoothed k and its dk/dT on the 1 degC grid the inflection estimate
// searches (file, branch, T [degC], k smoothed [1e-6 SI], dk/dT [1e-6
// SI/degC]); 6 the points with k/k0, k0 and the temperature it is taken at.
std::string Plot_Csv_Text(const CurveOverlay& overlay);
bool Export_Plot_Csv(const CurveOverlay& overlay, const QString& path, QString* error);

// Plot types by their short names in file names: "k", "inverse-k",
// "k-time", "T-time", "dkdT", "k-k0" for 1 to 6.
const char* Plot_Key(int icurve);

// The batch summary's pictures: for each specimen curve (empty-holder
// curves left out) a PNG of each plot type in types, estimates marked, in
// folder (made when missing), named after the curve's file without its
// extension and the plot type ("MAGN01-dkdT.png"; a second file of the same
// name gets "-2" after it). written: the paths written. False with *error
// at the first that cannot be written.
bool Export_Pictures(const std::vector<OverlayCurve>& curves, const CurieOptions& options,
                     std::optional<float> k0Temperature, const std::vector<int>& types, QSize size,
                     const QString& folder, std::vector<QString>* written, QString* error);

// Writes the plot as PNG, SVG or PDF (by the extension of path) at size
// pixels (points for PDF). The file is replaced only when complete.
bool Export_Image(const CurveOverlay& overlay, const QString& path, QSize size, QString* error);

// Where the empty-holder file a specimen file's header names lies beside it
// ("EMPTYF1" or "EMPTYF1.cur", any case); empty when no such file is there.
std::string Holder_Beside(const CurveData& file);

// The holder subtracted from one curve: chosen (read already; may be null)
// when it is of the curve's unit, else the file its header names beside it,
// else chosen anyway so that the refusal names the unit. points are the
// curve's points as read. Not ok: error says why (no holder, a holder
// refused).
struct HolderSubtraction {
  bool ok = false;
  std::string error;
  PointStore points;
  std::string holderName;  // the holder file's name
};
HolderSubtraction Subtract_Own_Holder(const OverlayCurve& c, const PointStore& points, const CurveReadResult* chosen);

// The estimates of every curve as CSV: one header line with units, a row
// per estimate (file, unit, branch, method, temperature and the quantities
// behind it: k at the peak, dk/dT at the inflection, fit range, R2 and
// points of the Curie-Weiss line), a row with the reason for a branch
// without any; "." decimals whatever the locale.
std::string Estimates_Csv_Text(const std::vector<OverlayCurve>& curves);
bool Export_Estimates_Csv(const std::vector<OverlayCurve>& curves, const QString& path, QString* error);

// The batch summary: a row per specimen curve (empty-holder curves left
// out), the three estimates of its first heating and last cooling branch,
// the holder subtracted, and the alteration: k at a reference temperature
// after the run (cooling branch) against before it (heating branch), as a
// ratio and in percent. The reference is the start temperature, or the
// cooling branch's lowest when it ends above it; k there is the mean of the
// branch's points within 2.5 degC. skipped: (file, reason) of the files
// that could not be read, each a row with its reason in the note.
std::string Summary_Csv_Text(const std::vector<OverlayCurve>& curves,
                             const std::vector<std::pair<std::string, std::string>>& skipped);

// The input among inputs that is the same file as out (by identity: another
// spelling of its path, a link to it), so an export never replaces what it
// reads; empty when none is.
std::string Output_Clash(const std::string& out, const std::vector<std::string>& inputs);

// Reads files into curves for an overlay; false with *error naming the file
// (and line) that cannot be read.
bool Overlay_Load(const std::vector<std::string>& paths, std::vector<OverlayCurve>& out, std::string* error);

}  // namespace quirel
