// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/earlier_curves.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace quirel {

// The plot area: the overlay drawn at the largest size of the plot's
// proportions that fits, following the window; a left drag zooms, a click
// returns to automatic scaling, as on the live plot.
class EarlierCurvesWindow::Canvas : public QWidget {
 public:
  // Keeps the owning window to reach its overlay; the minimum is half the overlay's own canvas
  // size, and the expanding policy lets the splitter give it all spare room.
  explicit Canvas(EarlierCurvesWindow* w) : QWidget(w), w_(w) {
    setMinimumSize(CurveOverlay::kWidth / 2, CurveOverlay::kHeight / 2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  QSize sizeHint() const override { return {CurveOverlay::kWidth, CurveOverlay::kHeight}; }

  // Scales the overlay's fixed kWidth×kHeight canvas by the smaller of the two ratios so its
  // proportions hold, then centres it. For a widget 2·kWidth wide and kHeight high, s = min(2, 1)
  // = 1, so the rectangle is kWidth×kHeight, starting kWidth/2 from the left.
  QRect plotRect() const {
    const double s = std::min(width() / double(CurveOverlay::kWidth), height() / double(CurveOverlay::kHeight));
    const QSize sz(static_cast<int>(CurveOverlay::kWidth * s), static_cast<int>(CurveOverlay::kHeight * s));
    return QRect(QPoint((width() - sz.width()) / 2, (height() - sz.height()) / 2), sz);
  }

 protected:
  // The overlay draws in its own coordinates from the origin at the given size, so the painter is
  // moved to the plot rectangle first; the drag rectangle is in widget pixels, so the transform is
  // reset before it is drawn.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect r = plotRect();
    p.translate(r.topLeft());
    w_->overlay_.Draw(p, r.size());
    if (dragging_) {
      p.resetTransform();
      p.setPen(QColor(255, 0, 255));
      p.drawRect(QRect(start_, now_).normalized());
    }
  }
  // Only the left button starts a drag; both corners start at the press point, so a release
  // without movement leaves a zero-width rectangle.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    start_ = now_ = e->position().toPoint();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!dragging_) return;
    now_ = e->position().toPoint();
    update();
  }
  // Both corners go from widget pixels to canvas pixels and then to data through the model. Equal
  // x at press and release (a click, or a purely vertical drag) returns to automatic limits; any
  // other release zooms to the two data corners.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    now_ = e->position().toPoint();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const PlotModel& m = w_->overlay_.model();
    m.Pixel_To_Data(Canvas_X(start_), Canvas_Y(start_), x0, y0);
    m.Pixel_To_Data(Canvas_X(now_), Canvas_Y(now_), x1, y1);
    if (start_.x() == now_.x()) {
      w_->overlay_.AutoLimits();
    } else {
      w_->overlay_.model().Zoom(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                                static_cast<float>(y1));
    }
    update();
  }

 private:
  // Widget pixels to the plot's own canvas.
  double Canvas_X(QPoint p) const {
    // The max(1, …) keeps a collapsed plot area from dividing by zero. A point halfway across the
    // plot rectangle maps to kWidth/2, whatever the on-screen size.
    const QRect r = plotRect();
    return (p.x() - r.left()) * double(CurveOverlay::kWidth) / std::max(1, r.width());
  }
  double Canvas_Y(QPoint p) const {
    const QRect r = plotRect();
    return (p.y() - r.top()) * double(CurveOverlay::kHeight) / std::max(1, r.height());
  }

  // The window whose overlay is drawn and zoomed; it also owns this widget.
  EarlierCurvesWindow* w_;
  // True only between a left press and its release; move events are ignored otherwise.
  bool dragging_ = false;
  // Drag corners in widget pixels, not in canvas pixels.
  QPoint start_, now_;
};

// Not deleted on close, so closing only hides it, and EarlierCurves_Show finds the same window
// again as a child of the main window.
EarlierCurvesWindow::EarlierCurvesWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Earlier curves"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  buildUi();
}

// Builds the plot over the table on the left and the controls on the right. Handlers fire while
// building, so refresh() returns early until both the table and the canvas exist.
void EarlierCurvesWindow::buildUi() {
  canvas_ = new Canvas(this);
  auto* side = new QVBoxLayout;

  auto* types = new QGroupBox(QStringLiteral("Curve"), this);
  auto* tl = new QVBoxLayout(types);
  const QString captions[6] = {QStringLiteral("k vs. Temp"),    QStringLiteral("(1/k) vs. Temp"),
                               QStringLiteral("k vs. time"),    QStringLiteral("Temp vs. time"),
                               QStringLiteral("dk/dT vs. Temp"), QStringLiteral("k/k\u2080 vs. Temp")};
  // Button i selects plot type i + 1; syncing_ stops the handler when code sets the check itself,
  // so setPlotType does not call itself again.
  for (int i = 0; i < 6; ++i) {
    optCurve_[static_cast<std::size_t>(i)] = new QRadioButton(captions[i], types);
    tl->addWidget(optCurve_[static_cast<std::size_t>(i)]);
    connect(optCurve_[static_cast<std::size_t>(i)], &QRadioButton::toggled, this, [this, i](bool on) {
      if (on && !syncing_) setPlotType(i + 1);
    });
  }
  // This fires the handler and so setPlotType(1); its refresh does nothing yet because the table
  // is still unbuilt.
  optCurve_[0]->setChecked(true);
  // Where k0 of the k/k0 plot is taken; the lowest value: each curve's
  // first heating point.
  spnK0_ = new QDoubleSpinBox(types);
  // The minimum, -274, lies below absolute zero and serves as "no temperature": at that value the
  // special text is shown instead of a number.
  spnK0_->setRange(-274, 2000);
  spnK0_->setDecimals(0);
  spnK0_->setSingleStep(5);
  spnK0_->setPrefix(QStringLiteral("k\u2080 at "));
  spnK0_->setSuffix(QStringLiteral(" \u00b0C"));
  spnK0_->setSpecialValueText(QStringLiteral("k\u2080 at the first point"));
  spnK0_->setValue(-274);
  // Without keyboard tracking, valueChanged fires only when an edit is committed, not for each
  // digit typed.
  spnK0_->setKeyboardTracking(false);
  spnK0_->setToolTip(QStringLiteral("k/k\u2080: k divided by the heating curve's k at this temperature"));
  tl->addWidget(spnK0_);
  connect(spnK0_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    if (syncing_) return;
    // A value above the minimum is a temperature (500 gives 500), the minimum itself gives none,
    // meaning each curve's first heating point.
    setK0Temperature(v > spnK0_->minimum() ? std::optional<float>(static_cast<float>(v)) : std::nullopt);
  });
  // Adds a checkbox to the curve group with its starting state.
  auto box = [&](const char* text, bool on) {
    auto* c = new QCheckBox(QString::fromLatin1(text), types);
    c->setChecked(on);
    tl->addWidget(c);
    return c;
  };
  chkHeating_ = box("Heating curve", true);
  chkCooling_ = box("Cooling curve", true);
  chkLines_ = box("Lines", true);
  chkPoints_ = box("Symbols", true);
  // One handler copies all four boxes into the plot state at once, so any single toggle leaves the
  // state matching every box.
  for (QCheckBox* c : {chkHeating_, chkCooling_, chkLines_, chkPoints_})
    connect(c, &QCheckBox::toggled, this, [this] {
      PlotState& s = overlay_.model().state();
      s.heatenb = chkHeating_->isChecked();
      s.coolenb = chkCooling_->isChecked();
      s.linenb = chkLines_->isChecked();
      s.symenb = chkPoints_->isChecked();
      refresh();
    });
  auto* autoscale = new QPushButton(QStringLiteral("Auto-scale"), types);
  auto* defaults = new QPushButton(QStringLiteral("Default"), types);
  auto* gray = new QPushButton(QStringLiteral("Grayscale"), types);
  for (QPushButton* b : {autoscale, defaults, gray}) tl->addWidget(b);
  connect(autoscale, &QPushButton::clicked, this, [this] {
    // Automatic scaling is switched on before the limits are computed, so later changes (such as a
    // subtraction) rescale as well.
    overlay_.model().state().autosc = true;
    overlay_.AutoLimits();
    refresh();
  });
  connect(defaults, &QPushButton::clicked, this, [this] {
    overlay_.model().Plot_Defaults();
    refresh();
  });
  connect(gray, &QPushButton::clicked, this, [this] {
    overlay_.model().Grayscale();
    refresh();
  });
  side->addWidget(types);

  auto* proc = new QGroupBox(QStringLiteral("Processing"), this);
  auto* pl = new QVBoxLayout(proc);
  chkSubtract_ = new QCheckBox(QStringLiteral("Subtract empty holder"), proc);
  auto* holderButton = new QPushButton(QStringLiteral("Empty holder file\u2026"), proc);
  chkCurie_ = new QCheckBox(QStringLiteral("Curie estimates"), proc);
  chkCurie_->setChecked(true);
  auto* exportButton = new QPushButton(QStringLiteral("Export\u2026"), proc);
  // The Curie-Weiss fit range; "auto" (the lowest value) keeps the default.
  auto fitBox = [&](const char* caption) {
    auto* b = new QDoubleSpinBox(proc);
    b->setRange(-274, 2000);
    b->setDecimals(0);
    b->setSingleStep(10);
    b->setSuffix(QStringLiteral(" \u00b0C"));
    // The special text stands alone: the caption goes into it.
    b->setSpecialValueText(QString::fromLatin1(caption) + QStringLiteral("auto"));
    // Set at the minimum, the box starts by showing its "auto" text.
    b->setValue(-274);
    b->setPrefix(QString::fromLatin1(caption));
    b->setKeyboardTracking(false);
    return b;
  };
  spnFitFrom_ = fitBox("C-W fit from ");
  spnFitTo_ = fitBox("C-W fit to ");
  for (QWidget* wdg :
       std::initializer_list<QWidget*>{chkSubtract_, holderButton, chkCurie_, spnFitFrom_, spnFitTo_, exportButton})
    pl->addWidget(wdg);
  for (QDoubleSpinBox* b : {spnFitFrom_, spnFitTo_})
    connect(b, &QDoubleSpinBox::valueChanged, this, [this] {
      if (syncing_) return;
      auto value = [](QDoubleSpinBox* x) {
        return x->value() > x->minimum() ? std::optional<float>(static_cast<float>(x->value())) : std::nullopt;
      };
      setFitRange(value(spnFitFrom_), value(spnFitTo_));
    });
  connect(chkSubtract_, &QCheckBox::toggled, this, [this](bool on) {
    // open() and setSubtract() uncheck this box under syncing_, so that does not start a
    // subtraction.
    if (!syncing_) setSubtract(on);
  });
  connect(holderButton, &QPushButton::clicked, this, [this] { chooseHolder(); });
  // setShowCurie re-checks the box only when it differs, so this handler does not run twice.
  connect(chkCurie_, &QCheckBox::toggled, this, [this](bool on) { setShowCurie(on); });
  connect(exportButton, &QPushButton::clicked, this, [this] { exportDialog(); });
  side->addWidget(proc);
  side->addStretch(1);

  // Five columns only until fillTable, which sets nine and its own headers on every refresh.
  table_ = new QTableWidget(0, 5, this);
  table_->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Branch"),
                                     QStringLiteral("Hopkinson [\u00b0C]"), QStringLiteral("Inflection [\u00b0C]"),
                                     QStringLiteral("Curie-Weiss [\u00b0C]")});
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  auto* copy = new QShortcut(QKeySequence::Copy, table_);
  // With this context Ctrl+C copies only while the focus is in the table or its children.
  copy->setContext(Qt::WidgetWithChildrenShortcut);
  connect(copy, &QShortcut::activated, this, [this] { QGuiApplication::clipboard()->setText(estimatesText()); });
  table_->setToolTip(QStringLiteral("Ctrl+C copies the estimates as CSV, with fit ranges, R\u00b2 and points"));
  lblMessage_ = new QLabel(this);
  lblMessage_->setWordWrap(true);

  // The plot over the table, the boundary movable: the table starts with
  // room for about eight rows, so several curves' estimates all show.
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(canvas_);
  split->addWidget(table_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 0);
  split->setChildrenCollapsible(false);
  // Starting heights in pixels; the stretch factors give any height beyond them to the plot.
  split->setSizes({560, 240});
  auto* left = new QVBoxLayout;
  left->addWidget(split, 1);
  left->addWidget(lblMessage_);
  auto* top = new QHBoxLayout(this);
  top->addLayout(left, 1);
  top->addLayout(side);
  resize(1240, 900);
}

// The message and label are always replaced (empty text clears them); a warning box appears only
// for a non-empty problem while message boxes are on.
void EarlierCurvesWindow::tell(const QString& text, bool problem) {
  message_ = text;
  lblMessage_->setText(text);
  if (problem && showMessages_ && !text.isEmpty())
    QMessageBox::warning(this, QStringLiteral("Earlier curves"), text);
}

// The files are loaded before anything is replaced, so a failure leaves the shown curves as they
// were. raw_ is filled in the order of the curves, and later code pairs raw_[i] with
// overlay_.curves()[i].
bool EarlierCurvesWindow::open(const QStringList& files) {
  std::vector<std::string> paths;
  for (const QString& f : files) paths.push_back(QFile::encodeName(f).toStdString());
  std::vector<OverlayCurve> curves;
  std::string error;
  if (paths.empty() || !Overlay_Load(paths, curves, &error)) {
    tell(paths.empty() ? QStringLiteral("No file chosen.") : QString::fromStdString(error), true);
    return false;
  }
  QStringList notes;
  raw_.clear();
  for (const OverlayCurve& c : curves) {
    raw_.push_back(c.points);
    if (c.file.cutShort) notes << QString::fromStdString(c.file.name + ": " + c.file.cutNote);
    if (c.file.points.empty()) notes << QString::fromStdString(c.file.name + ": no points");
  }
  overlay_.SetCurves(std::move(curves));
  overlay_.model().state().autosc = true;
  overlay_.AutoLimits();
  // The box is cleared under syncing_ so the new curves are shown as read, without running a
  // subtraction; the chosen holder file stays.
  syncing_ = true;
  chkSubtract_->setChecked(false);
  syncing_ = false;
  QStringList names;
  for (const OverlayCurve& c : overlay_.curves()) names << QString::fromStdString(c.file.name);
  setWindowTitle(QStringLiteral("Earlier curves: ") + names.join(QStringLiteral(", ")));
  // Notes about shortened or empty files are told without a box; with none, an earlier message is
  // cleared.
  tell(notes.join(QLatin1Char('\n')), false);
  refresh();
  return true;
}

QString EarlierCurvesWindow::Holder_Beside(const CurveData& file) {
  // The path comes back in the local 8-bit encoding and is decoded for Qt.
  return QFile::decodeName(QByteArray::fromStdString(quirel::Holder_Beside(file)));
}

bool EarlierCurvesWindow::setSubtract(bool on) {
  // Unchecks the box quietly, puts every curve back to its points as read with no holder name, and
  // tells the reason as a problem when there is one. It returns true only when no reason is given,
  // that is when subtraction was turned off on request.
  auto off = [&](const QString& why) {
    syncing_ = true;
    chkSubtract_->setChecked(false);
    syncing_ = false;
    for (std::size_t i = 0; i < overlay_.curves().size(); ++i) overlay_.SetPlotted(i, raw_[i], {});
    refresh();
    tell(why, !why.isEmpty());
    return why.isEmpty();
  };
  if (!on) return off({});
  // Each curve gets its own holder: the file chosen by hand serves the
  // curves of its unit, the others take the one their header names beside
  // them; a curve without a holder stays as measured and is named.
  std::optional<CurveReadResult> chosen;
  // The hand-chosen file is read once and offered to every curve; if it cannot be read,
  // subtraction is turned off with the reader's error.
  if (!holderFile_.isEmpty()) {
    chosen = Curve_Read(QFile::encodeName(holderFile_).toStdString());
    if (!chosen->ok) return off(QString::fromStdString(chosen->error));
  }
  // Every curve is reset first, so a curve skipped this time does not keep a subtraction from an
  // earlier call.
  for (std::size_t i = 0; i < overlay_.curves().size(); ++i) overlay_.SetPlotted(i, raw_[i], {});
  QStringList done, skipped;
  bool anySpecimen = false;
  for (std::size_t i = 0; i < overlay_.curves().size(); ++i) {
    const OverlayCurve& c = overlay_.curves()[i];
    if (c.file.holderMode == 2) continue;  // an empty-holder curve itself
    anySpecimen = true;
    // Each subtraction starts from the points as read, never from an already subtracted curve.
    const HolderSubtraction sub = Subtract_Own_Holder(c, raw_[i], chosen ? &*chosen : nullptr);
    if (!sub.ok) {
      skipped << QString::fromStdString(sub.error);
      continue;
    }
    done << QString::fromStdString(c.file.name + " \u2212 " + sub.holderName);
    overlay_.SetPlotted(i, sub.points, sub.holderName);
  }
  // Reached when every shown curve is an empty-holder curve.
  if (!anySpecimen)
    return off(QStringLiteral("No specimen curve to subtract from: every curve shown is an empty-holder curve."));
  const QString hint = QStringLiteral("Choose the empty-holder file with \"Empty holder file\u2026\".");
  // No curve could be subtracted: the reasons for each are joined, with the hint, and subtraction
  // goes off.
  if (done.isEmpty()) return off(skipped.join(QLatin1Char('\n')) + QLatin1Char(' ') + hint);
  // Limits follow the new points only under automatic scaling, so a zoom set by hand is kept.
  if (overlay_.model().state().autosc) overlay_.AutoLimits();
  refresh();
  QString text = QStringLiteral("Subtracted: ") + done.join(QStringLiteral("; "));
  if (!skipped.isEmpty())
    text += QStringLiteral("\nShown as measured: ") + skipped.join(QLatin1Char(' ')) + QLatin1Char(' ') + hint;
  // A warning box appears only when some curve was left as measured.
  tell(text, !skipped.isEmpty());
  return true;
}

// A cancelled dialog changes nothing. Checking an unchecked box runs setSubtract through its
// handler; when the box was already checked no signal fires, so the explicit call applies the
// newly chosen file.
void EarlierCurvesWindow::chooseHolder() {
  const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Empty holder file"), QString(),
                                                 QStringLiteral("Curve files (*.cur *.clw *.CUR *.CLW);;All files (*)"));
  if (f.isEmpty()) return;
  holderFile_ = f;
  chkSubtract_->setChecked(true);
  if (chkSubtract_->isChecked()) setSubtract(true);
}

void EarlierCurvesWindow::setShowCurie(bool on) {
  // The overlay flag is set first so the refresh draws with it.
  overlay_.showCurie = on;
  if (chkCurie_->isChecked() != on) chkCurie_->setChecked(on);
  refresh();
}

// The overlay gets the value as given; the clamp only picks the button to check, so 9 checks the
// sixth. syncing_ keeps that check from calling back here.
void EarlierCurvesWindow::setPlotType(int icurve) {
  overlay_.SetCurve(icurve);
  syncing_ = true;
  optCurve_[static_cast<std::size_t>(std::clamp(icurve, 1, 6) - 1)]->setChecked(true);
  syncing_ = false;
  refresh();
  tellK0();
}

// Limits are recomputed only when the k/k0 plot is shown and scaled automatically; the spin box is
// set back under syncing_, at its minimum for "no temperature".
void EarlierCurvesWindow::setK0Temperature(std::optional<float> t) {
  overlay_.SetK0Temperature(t);
  if (overlay_.model().state().icurve == 6 && overlay_.model().state().autosc) overlay_.AutoLimits();
  syncing_ = true;
  spnK0_->setValue(t ? static_cast<double>(*t) : spnK0_->minimum());
  syncing_ = false;
  refresh();
  tellK0();
}

// Names the curves whose k0 could not be found, but only while plot type 6 is shown.
void EarlierCurvesWindow::tellK0() {
  const QString head = QStringLiteral("Not drawn as k/k\u2080: ");
  QStringList left;
  if (overlay_.model().state().icurve == 6)
    for (const OverlayCurve& c : overlay_.curves())
      if (!c.k0.ok) left << QString::fromStdString(Name_Utf8(c.file.name) + ": " + c.k0.error);
  // When nothing is left to report, only a message this method told before is cleared; any other
  // message stays.
  if (!left.isEmpty())
    tell(head + left.join(QStringLiteral("; ")), false);
  else if (message_.startsWith(head))
    tell(QString(), false);  // told before, no longer so
}

// Rebuilds every row from the overlay's estimates on each refresh.
void EarlierCurvesWindow::fillTable() {
  table_->setRowCount(0);
  // Cryostat curves: their peak and drop are transitions (Verwey, Morin),
  // not Curie points, and get no Curie-Weiss line.
  const auto cold = [](const OverlayCurve& c) { return !c.file.unit->hotCurves(); };
  // allCold needs at least one curve, since all_of over no curves would be true; the header labels
  // then read as furnace, mixed or cryostat.
  const bool allCold = !overlay_.curves().empty() && std::all_of(overlay_.curves().begin(), overlay_.curves().end(), cold);
  const bool anyCold = std::any_of(overlay_.curves().begin(), overlay_.curves().end(), cold);
  const QString peak = allCold ? QStringLiteral("Peak [\u00b0C]")
                       : anyCold ? QStringLiteral("Hopkinson / peak [\u00b0C]")
                                 : QStringLiteral("Hopkinson [\u00b0C]");
  const QString drop = allCold ? QStringLiteral("Steepest fall [\u00b0C]")
                       : anyCold ? QStringLiteral("Inflection / steepest fall [\u00b0C]")
                                 : QStringLiteral("Inflection [\u00b0C]");
  table_->setColumnCount(9);
  table_->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Branch"), peak, drop,
                                     QStringLiteral("Curie-Weiss [\u00b0C]"), QStringLiteral("\u00b1 [\u00b0C]"),
                                     QStringLiteral("Max. curvature [\u00b0C]"), QStringLiteral("\u03b8 \u00b1 [\u00b0C]"),
                                     QStringLiteral("Notes")});
  // The two Curie-Weiss columns are hidden only when every curve is a cryostat curve.
  table_->setColumnHidden(4, allCold);
  table_->setColumnHidden(7, allCold);
  // One decimal place or "-": 578.26 becomes "578.3", no value becomes "-".
  auto cell = [](const std::optional<float>& v) {
    return new QTableWidgetItem(v ? QString::number(static_cast<double>(*v), 'f', 1) : QStringLiteral("-"));
  };
  for (const OverlayCurve& c : overlay_.curves()) {
    // Cycle numbers are added to the branch name only when the last estimate's cycle is above 1.
    const bool cycles = !c.curie.empty() && c.curie.back().cycle > 1;
    for (const CurieEstimate& e : c.curie) {
      // A row a drop (one for a branch without any); the Curie-Weiss line,
      // fitted above the highest, on the last.
      const std::size_t rows = std::max<std::size_t>(1, e.phases.size());
      std::string notes;
      for (const std::string& w : e.warnings) notes += (notes.empty() ? "" : "; ") + w;
      if (!e.note.empty()) notes += (notes.empty() ? "" : "; ") + e.note;
      for (std::size_t q = 0; q < rows; ++q) {
        // A branch without drops gets one row with no phase; its peak column then falls back to
        // the branch's own Hopkinson value.
        const PhaseEstimate* ph = q < e.phases.size() ? &e.phases[q] : nullptr;
        const int r = table_->rowCount();
        table_->insertRow(r);
        QString branch = e.dir > 0 ? QStringLiteral("heating") : QStringLiteral("cooling");
        if (cycles) branch += QStringLiteral(" %1").arg(e.cycle);
        if (e.phases.size() > 1) branch += QStringLiteral(", drop %1").arg(q + 1);
        table_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(c.file.name)));
        table_->setItem(r, 1, new QTableWidgetItem(branch));
        table_->setItem(r, 2, cell(ph ? ph->hopkinsonT : e.hopkinsonT));
        table_->setItem(r, 3, cell(ph ? std::optional<float>(ph->inflectionT) : std::nullopt));
        // The fit intercept, its error and the notes go on the last row only: a branch with three
        // drops gives three rows, with these on the third. The error is shown only with an
        // intercept.
        const bool last = q + 1 == rows;
        table_->setItem(r, 4, cell(last ? e.cwIntercept : std::nullopt));
        table_->setItem(r, 5, cell(ph ? std::optional<float>(ph->inflectionErr) : std::nullopt));
        table_->setItem(r, 6, cell(ph ? ph->curvatureT : std::nullopt));
        table_->setItem(r, 7, cell(last && e.cwIntercept ? std::optional<float>(e.cwErr) : std::nullopt));
        table_->setItem(r, 8, new QTableWidgetItem(QString::fromStdString(last ? notes : std::string())));
        // The notes are the tooltip of every cell in every row of the branch, not only of the row
        // that shows them.
        if (!notes.empty())
          for (int col = 0; col < 9; ++col) table_->item(r, col)->setToolTip(QString::fromStdString(notes));
      }
    }
  }
}

void EarlierCurvesWindow::refresh() {
  // Handlers that fire during buildUi reach this before the table exists.
  if (table_ == nullptr || canvas_ == nullptr) return;  // still being built
  fillTable();
  canvas_->update();
}

QRect EarlierCurvesWindow::plotRect() const { return canvas_->plotRect(); }

QImage EarlierCurvesWindow::plotImage() const {
  // The on-screen size of the plot is used, with the overlay's own size when the plot area has no
  // valid size yet, for example before the window is shown.
  const QSize size = plotRect().size().isValid() && !plotRect().isEmpty()
                         ? plotRect().size()
                         : QSize(CurveOverlay::kWidth, CurveOverlay::kHeight);
  QImage img(size, QImage::Format_RGB32);
  QPainter p(&img);
  overlay_.Draw(p, size);
  return img;
}

QString EarlierCurvesWindow::estimatesText() const {
  return QString::fromStdString(Estimates_Csv_Text(overlay_.curves()));
}

void EarlierCurvesWindow::setFitRange(std::optional<float> from, std::optional<float> to) {
  CurieOptions o = overlay_.curieOptions();
  // A range is used only with both ends: from 600 with no end gives the default range, though the
  // boxes below still show 600.
  o.cwFrom = from && to ? from : std::nullopt;
  o.cwTo = from && to ? to : std::nullopt;
  overlay_.SetCurieOptions(o);
  syncing_ = true;
  spnFitFrom_->setValue(from ? static_cast<double>(*from) : spnFitFrom_->minimum());
  spnFitTo_->setValue(to ? static_cast<double>(*to) : spnFitTo_->minimum());
  syncing_ = false;
  refresh();
}

bool EarlierCurvesWindow::exportTo(const QString& path, QString* error, bool estimates) const {
  // Never over a file shown: the export would replace what was read.
  std::vector<std::string> inputs;
  for (const OverlayCurve& c : overlay_.curves()) inputs.push_back(c.file.path);
  // Output_Clash names the input the path would overwrite; any name refuses the export.
  if (const std::string same = Output_Clash(QFile::encodeName(path).toStdString(), inputs); !same.empty()) {
    if (error) *error = path + QStringLiteral(": is one of the curve files shown; choose another name");
    return false;
  }
  // The extension decides the format, in any letter case; .csv writes the estimates or the plotted
  // values, any other goes to image export at the on-screen plot size.
  if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
    return estimates ? Export_Estimates_Csv(overlay_.curves(), path, error) : Export_Plot_Csv(overlay_, path, error);
  return Export_Image(overlay_, path, plotImage().size(), error);
}

void EarlierCurvesWindow::exportDialog() {
  QString filter;
  // The CSV of what the plot shows: the points, the dk/dT series, or the
  // points with k/k0.
  const int type = overlay_.model().state().icurve;
  const QString values = type == 5   ? QStringLiteral("CSV dk/dT (*.csv)")
                         : type == 6 ? QStringLiteral("CSV points with k/k0 (*.csv)")
                                     : QStringLiteral("CSV points (*.csv)");
  const QString f = QFileDialog::getSaveFileName(
      this, QStringLiteral("Export"), QString(),
      QStringLiteral("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf);;") + values +
          QStringLiteral(";;CSV estimates (*.csv)"),
      &filter);
  if (f.isEmpty()) return;
  QString error;
  // Both CSV filters use .csv, so the chosen filter's name is what selects estimates over plotted
  // values.
  if (!exportTo(f, &error, filter.startsWith(QLatin1String("CSV estimates")))) {
    tell(error, true);
    return;
  }
  tell(QStringLiteral("Written: ") + f, false);
}

void EarlierCurves_Install(QWidget* window, EarlierCurvesHooks hooks) {
  // Without a chooser from the caller, a file dialog for curve files is used.
  if (!hooks.chooseFiles)
    hooks.chooseFiles = [](QWidget* parent) {
      return QFileDialog::getOpenFileNames(parent, QStringLiteral("Open earlier curves"), QString(),
                                           QStringLiteral("Curve files (*.cur *.clw *.CUR *.CLW);;All files (*)"));
    };
  auto* open = new QShortcut(QKeySequence::Open, window);
  open->setContext(Qt::WindowShortcut);
  // The hooks are captured by copy; during a run only a tooltip at the window's centre answers the
  // shortcut.
  QObject::connect(open, &QShortcut::activated, window, [window, hooks] {
    if (hooks.runActive && hooks.runActive()) {
      QToolTip::showText(window->mapToGlobal(window->rect().center()),
                         QStringLiteral("Earlier curves open when no run is active (Ctrl+O)."), window);
      return;
    }
    const QStringList files = hooks.chooseFiles(window);
    if (files.isEmpty()) return;
    EarlierCurves_Show(window, files);
  });
}

bool EarlierCurves_Show(QWidget* window, const QStringList& files) {
  // The window is created as a child of the main window, so findChild returns the one made
  // earlier.
  auto* w = window->findChild<EarlierCurvesWindow*>();
  if (w == nullptr) w = new EarlierCurvesWindow(window);
  // A failed read leaves the window hidden; open() has already told why, with a box unless
  // messages are off.
  if (!w->open(files)) return false;
  w->show();
  w->raise();
  w->activateWindow();
  return true;
}

}  // namespace quirel
