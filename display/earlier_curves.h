// SPDX-License-Identifier: GPL-3.0-or-later
// The window that shows earlier curves read from their data files: one or
// more ".cur"/".clw" files overlaid with the live plot's plot types, styles
// and scaling (and two more: dk/dT and k/k0 against T), the subtraction of the empty-holder curve, the Curie
// estimates on the plot and in a table, and the export of what is shown.
// It only reads data files; the instrument and the run never see it.
//
// The main window offers it with Ctrl+O while no run is active
// (EarlierCurves_Install).
#pragma once

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "display/curve_overlay.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace quirel {

class EarlierCurvesWindow : public QWidget {
  Q_OBJECT

 public:
  explicit EarlierCurvesWindow(QWidget* parent = nullptr);

  // Reads the files and shows them (replacing what was shown). False when a
  // file cannot be read: nothing changes and message() says why.
  bool open(const QStringList& files);
  // Subtracts the empty-holder curve from every specimen curve shown, each
  // with its own holder: the file chosen with setHolderFile for the curves
  // of its unit (furnace, cryostat), else the one each file names in its
  // header, looked for beside it. A curve that has none stays as measured
  // and message() names it; false (subtraction off) when no curve could be
  // subtracted.
  bool setSubtract(bool on);
  // An empty-holder file chosen by hand; empty: the one each file names.
  void setHolderFile(const QString& path) { holderFile_ = path; }
  void setShowCurie(bool on);
  // Plot type 1..6: k, 1/k against T, k and T against time, dk/dT and
  // k/k0 against T.
  void setPlotType(int icurve);
  // Where k0 of the k/k0 plot is taken (the same temperature for every
  // curve); empty: each curve's first heating point. A curve whose heating
  // curve does not reach it is left out of that plot and named in message().
  void setK0Temperature(std::optional<float> t);

  // Refusals and notes as message boxes (default) or only in message().
  void setShowMessages(bool on) { showMessages_ = on; }
  QString message() const { return message_; }

  CurveOverlay& overlay() { return overlay_; }
  QTableWidget* curieTable() const { return table_; }
  // The plot as shown, at its size on screen.
  QImage plotImage() const;
  // Writes the shown plot (PNG, SVG, PDF) or what it shows (CSV: the
  // points, the dk/dT series or the points with k/k0, Plot_Csv_Text) by
  // extension; with estimates a CSV holds the estimates instead.
  bool exportTo(const QString& path, QString* error, bool estimates = false) const;
  // The estimates as CSV text, what Ctrl+C on the table copies.
  QString estimatesText() const;
  // The Curie-Weiss fit range by hand (both given), or from 20 degC above
  // the inflection to the branch's end (either empty).
  void setFitRange(std::optional<float> from, std::optional<float> to);

  // Where the file named in a specimen file's header lies beside it; empty
  // when no such file is there.
  static QString Holder_Beside(const CurveData& file);

 private:
  class Canvas;
  void buildUi();
  void refresh();
  void fillTable();
  void tell(const QString& text, bool problem);
  void tellK0();
  void chooseHolder();
  void exportDialog();
  QRect plotRect() const;

  CurveOverlay overlay_;
  std::vector<PointStore> raw_;  // the points as read, one store per curve
  Canvas* canvas_ = nullptr;
  std::array<QRadioButton*, 6> optCurve_{};
  QCheckBox* chkHeating_ = nullptr;
  QCheckBox* chkCooling_ = nullptr;
  QCheckBox* chkLines_ = nullptr;
  QCheckBox* chkPoints_ = nullptr;
  QCheckBox* chkSubtract_ = nullptr;
  QCheckBox* chkCurie_ = nullptr;
  QDoubleSpinBox* spnFitFrom_ = nullptr;
  QDoubleSpinBox* spnFitTo_ = nullptr;
  QDoubleSpinBox* spnK0_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* lblMessage_ = nullptr;
  QString holderFile_;
  QString message_;
  bool showMessages_ = true;
  bool syncing_ = false;
};

// Installs the Open command (Ctrl+O) on window: while runActive() is false
// it asks for files (chooseFiles, default a file dialog) and shows them in
// an EarlierCurvesWindow; during a run it says that the command waits for
// the run's end. Returns the window used (created on first use).
struct EarlierCurvesHooks {
  std::function<bool()> runActive;
  std::function<QStringList(QWidget* parent)> chooseFiles;
};
void EarlierCurves_Install(QWidget* window, EarlierCurvesHooks hooks);
// Shows the files in window's earlier-curves window (made on first use);
// false, with the window's message told, when one cannot be read.
bool EarlierCurves_Show(QWidget* window, const QStringList& files);

}  // namespace quirel
