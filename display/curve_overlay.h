// Earlier curves read back from their data files, drawn together on one
// plot: the same plot types, scaling rules, styles and frame as the live
// curve, each file in its own colours with a legend of file names, and,
// when asked, the Curie estimates marked on the plot and listed beside it.
// Also the export of what is drawn: CSV of the points, PNG, SVG or PDF of
// the plot.
#pragma once

#include <QSize>
#include <QString>
#include <string>
#include <vector>

#include "datafile/curve_reader.h"
#include "display/curve_analysis.h"
#include "display/plot_model.h"

class QPainter;

namespace quirel {

struct OverlayCurve {
  CurveData file;          // as read
  PointStore points;       // as plotted (element 0 unused): TSus minus the holder when subtracted
  std::string holderName;  // the empty-holder file subtracted, empty when none
  std::vector<CurieEstimate> curie;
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

  // Draws the plot on the kWidth x kHeight canvas, scaled to size.
  void Draw(QPainter& p, QSize size) const;

 private:
  void DrawCurve(QPainter& p, const OverlayCurve& c, Rgb heat, Rgb cool) const;
  void DrawCurie(QPainter& p) const;
  void DrawLegend(QPainter& p) const;
  void Rebuild();

  std::vector<OverlayCurve> curves_;
  PointStore merged_;
  PlotModel model_;
};

// One line of text per estimate, as the table beside the plot shows it.
std::vector<std::string> Curie_Lines(const OverlayCurve& c);

// Writes the points of every curve as CSV: one header line with units, a
// column per quantity, one point per line, "." as decimal separator
// whatever the locale. The file is replaced only when complete.
bool Export_Csv(const std::vector<OverlayCurve>& curves, const QString& path, QString* error);
// The CSV text itself.
std::string Csv_Text(const std::vector<OverlayCurve>& curves);

// Writes the plot as PNG, SVG or PDF (by the extension of path) at size
// pixels (points for PDF). The file is replaced only when complete.
bool Export_Image(const CurveOverlay& overlay, const QString& path, QSize size, QString* error);

// Reads files into curves for an overlay; false with *error naming the file
// (and line) that cannot be read.
bool Overlay_Load(const std::vector<std::string>& paths, std::vector<OverlayCurve>& out, std::string* error);

}  // namespace quirel
