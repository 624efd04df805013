// SPDX-License-Identifier: GPL-3.0-or-later
// Curve display widgets for the main window.
//
// What lives in display/: the plot model and axis scaling (plot_model.h,
// plot_scale.h), the drawing layer (draw_primitives.h), the curve drawing
// and its cached image (diagram.h), and the two widgets the main window
// embeds: PlotView (the picture box picCurve with the plot-options panel,
// the panel toggle and the pointer read-out) and PointTable (grdCurve, in
// point_table.h). This folder reads the point store; it never talks to the
// instrument and never changes curdat.
//
// How the main window drives PlotView:
//   - at start-up: construct it, fill inputs() (curdat pointer, npts, unit,
//     ifreq, itmax, curtitle, emptymode, emptyname), then autoLimits() and
//     showCurve() (an empty plot);
//   - after each stored point ipt of a run (curdat already holds it):
//     addPoint(ipt). It runs AutoLimits when autoscale is on and draws only
//     the new point when the scale did not change;
//   - Form_Clear: reset the run's own state (npts = 0, curdat erased,
//     curtitle, specnam(1), specpar(51)), then clear();
//   - whenever the unit, ifreq, itmax, curtitle or the empty-holder mode change
//     (settings OK, new specimen): update inputs(), then autoLimits() and
//     showCurve();
//   - any other change of curdat than appending: update inputs().npts and
//     call showCurve().
// The options panel acts on the plot by itself; nothing is saved between
// program runs.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <array>

#include "display/diagram.h"
#include "display/plot_model.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;

namespace quirel {

// The controls of the plot, named as the main window knows them (public so
// that the main window's keyboard handling and the tests can reach them).
struct PlotControls {
  QGroupBox* fraProperties = nullptr;
  std::array<QRadioButton*, 4> optCurve{};  // index 0..3 = plot type 1..4
  QCheckBox* chkHeating = nullptr;
  QCheckBox* chkCooling = nullptr;
  QCheckBox* chkLines = nullptr;
  QCheckBox* chkPoints = nullptr;
  std::array<QLabel*, 9> lblHeatingColor{};
  std::array<QLabel*, 9> lblCoolingColor{};
  std::array<QLabel*, 9> picSymbolHeatType{};
  std::array<QLabel*, 9> picSymbolCoolType{};
  QSlider* vslLineWidth = nullptr;
  QSlider* vslSymbolSize = nullptr;
  QSlider* vslFontSize = nullptr;
  QLabel* lblLineWidth = nullptr;
  QLabel* lblSymbolSize = nullptr;
  QLabel* lblFontSize = nullptr;
  QPushButton* cmdDefault = nullptr;
  QPushButton* cmdBW = nullptr;
  QCheckBox* chkAutoScale = nullptr;
  QPushButton* cmdAutoscale = nullptr;
  QPushButton* cmdRescale = nullptr;
  QLineEdit* txtXmin = nullptr;
  QLineEdit* txtXmax = nullptr;
  QLineEdit* txtYmin = nullptr;
  QLineEdit* txtYmax = nullptr;
  QToolButton* cmdOverview = nullptr;
  QLabel* lblOverviewX = nullptr;
  QLabel* lblOverviewY = nullptr;
};

class PlotView : public QWidget {
  Q_OBJECT

 public:
  explicit PlotView(QWidget* parent = nullptr);

  PlotModel& model() { return model_; }
  const PlotModel& model() const { return model_; }
  // The run's shared values the plot reads; see the header comment.
  PlotInputs& inputs() { return model_.inputs(); }
  void setInputs(const PlotInputs& in) { model_.inputs() = in; }

  // AutoLimits: default limits widened to the data; writes the limit boxes.
  void autoLimits();
  // kTCurve_Show: redraws the whole plot from curdat.
  void showCurve();
  // After point ipt was stored: AutoLimits when autoscale is on, then the
  // new point drawn (the whole plot only when the scale changed).
  void addPoint(int ipt);
  // The plot's share of Form_Clear: no points, no title, autoscale on,
  // AutoLimits and an empty plot.
  void clear();

  // Folder of the arrow pictures "ARW01UPSmall.ico"/"ARW01dnSmall.ico";
  // default: the program folder + "/pics/".
  void setPicsFolder(const QString& folder);
  // Input-check messages as message boxes (default) or only as the
  // limitsRejected signal.
  void setShowMessages(bool on) { showMessages_ = on; }

  // Panel toggle (cmdOverview); panelShown() tells its state.
  void togglePanel();
  bool panelShown() const;

  const PlotControls& controls() const { return c_; }
  // The plot as drawn, without the temporary zoom/cross-hair marks.
  QImage image() const { return renderer_.image(); }
  const CurveRenderer& renderer() const { return renderer_; }

  QSize sizeHint() const override { return {FrameGeometry::kPictureWidth, FrameGeometry::kPictureHeight}; }

 Q_SIGNALS:
  // Typed limits were refused; the plot is unchanged.
  void limitsRejected(const QString& title, const QString& text);
  // Autoscale was switched on or off (Apply, Auto-scale, zoom, clear).
  void autoscaleChanged(bool on);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void buildPanel();
  void redraw();
  void writeLimitBoxes();
  void syncControls();
  void setAutoscale(bool on);
  void updateReadout(QPoint pos);
  void applyTypedLimits();
  void noteAutoscale(bool was);

  PlotModel model_;
  CurveRenderer renderer_;
  PlotControls c_;
  QString pics_;
  bool showMessages_ = true;
  bool panelOn_ = false;
  bool syncing_ = false;
  // Temporary marks while a mouse button is held.
  enum class Mark { None, Cross, Rect } mark_ = Mark::None;
  QPoint zoomStart_, pointer_;
  Qt::MouseButton held_ = Qt::NoButton;
};

}  // namespace quirel
