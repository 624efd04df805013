// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/plot_view.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "display/draw_primitives.h"

namespace quirel {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The index is the plot type minus one; the radio button handlers pass i + 1 to SetCurve.
const char* const kCurveCaptions[4] = {"k vs. Temp", "(1/k) vs. Temp", "k vs. time", "Temp vs. time"};

QPixmap SymbolPicture(int type) {
  QPixmap pm(15, 15);
  pm.fill(Qt::white);
  QPainter p(&pm);
  // The symbol of the given type is drawn centred at (7,7) with size 10, in black on white.
  Symbol_Draw(p, type, 7, 7, 10, kBlack, kBlack);
  return pm;
}

QSlider* MakeSlider(int lo, int hi) {
  auto* s = new QSlider(Qt::Vertical);
  s->setRange(lo, hi);
  s->setInvertedAppearance(true);  // small values at the top, as a scroll bar
  s->setFixedHeight(70);
  return s;
}

}  // namespace

// The renderer starts at the same 1024x741 size the widget is resized to.
PlotView::PlotView(QWidget* parent) : QWidget(parent), renderer_(1024, 741) {
  // Strong focus lets the setFocus() calls after panel actions hand the keyboard back to the plot.
  setFocusPolicy(Qt::StrongFocus);
  // Mouse tracking makes moves without a button still reach mouseMoveEvent, so the pointer
  // read-out follows the pointer.
  setMouseTracking(true);
  // paintEvent fills every exposed rectangle itself, so Qt does not need to clear the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(760, 560);
  resize(1024, 741);
  pics_ = QCoreApplication::applicationDirPath() + "/pics/";
  // The controls must exist before syncControls writes the state into them. AutoLimits runs before
  // writeLimitBoxes so the boxes show the computed limits, and Show draws the first image.
  buildPanel();
  syncControls();
  model_.AutoLimits();
  writeLimitBoxes();
  renderer_.Show(model_);
}

void PlotView::buildPanel() {
  c_.lblOverviewX = new QLabel(this);
  c_.lblOverviewY = new QLabel(this);
  c_.lblOverviewX->setGeometry(8, 6, 240, 18);
  c_.lblOverviewY->setGeometry(8, 24, 240, 18);
  c_.cmdOverview = new QToolButton(this);
  c_.cmdOverview->setToolTip("Plot properties");
  c_.cmdOverview->setFixedSize(26, 26);
  connect(c_.cmdOverview, &QToolButton::clicked, this, [this] {
    togglePanel();
    setFocus();
  });

  // The panel is a child of the plot widget itself, floating over the picture; resizeEvent keeps
  // it at the right edge.
  auto* fra = new QGroupBox("Curve", this);
  c_.fraProperties = fra;
  fra->setAutoFillBackground(true);
  auto* v = new QVBoxLayout(fra);
  v->setSpacing(4);

  for (int i = 0; i < 4; ++i) {
    c_.optCurve[static_cast<std::size_t>(i)] = new QRadioButton(kCurveCaptions[i]);
    v->addWidget(c_.optCurve[static_cast<std::size_t>(i)]);
    connect(c_.optCurve[static_cast<std::size_t>(i)], &QRadioButton::toggled, this, [this, i](bool on) {
      // toggled fires for the button being switched off as well as the one switched on. Only the
      // new choice acts, and changes made by syncControls are ignored.
      if (!on || syncing_) return;
      model_.SetCurve(i + 1);  // a new plot type always rescales
      writeLimitBoxes();
      redraw();
      setFocus();
    });
  }

  auto* checks = new QGridLayout;
  c_.chkHeating = new QCheckBox("Heating curve");
  c_.chkCooling = new QCheckBox("Cooling curve");
  c_.chkLines = new QCheckBox("Lines");
  c_.chkPoints = new QCheckBox("Symbols");
  checks->addWidget(c_.chkHeating, 0, 0);
  checks->addWidget(c_.chkCooling, 0, 1);
  checks->addWidget(c_.chkLines, 1, 0);
  checks->addWidget(c_.chkPoints, 1, 1);
  v->addLayout(checks);
  // A pointer to member lets one handler serve all four booleans of PlotState. The focus flag
  // returns focus to the plot only for the heating and cooling boxes.
  auto bindCheck = [this](QCheckBox* box, bool PlotState::*field, bool focus) {
    connect(box, &QCheckBox::toggled, this, [this, field, focus](bool on) {
      if (syncing_) return;
      model_.state().*field = on;
      redraw();
      if (focus) setFocus();
    });
  };
  bindCheck(c_.chkHeating, &PlotState::heatenb, true);
  bindCheck(c_.chkCooling, &PlotState::coolenb, true);
  bindCheck(c_.chkLines, &PlotState::linenb, false);
  bindCheck(c_.chkPoints, &PlotState::symenb, false);

  auto swatchRow = [&](const char* caption, std::array<QLabel*, 9>& colours, std::array<QLabel*, 9>& symbols,
                       const char* kind) {
    v->addWidget(new QLabel(caption));
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(3);
    g->setVerticalSpacing(3);
    for (int i = 0; i < 9; ++i) {
      auto* sw = new QLabel;
      sw->setFixedSize(17, 14);
      sw->setAutoFillBackground(true);
      sw->setFrameShape(QFrame::Box);
      QPalette pal = sw->palette();
      pal.setColor(QPalette::Window, Rgb_Color(kPalette[static_cast<std::size_t>(i)]));
      sw->setPalette(pal);
      // The "swatch" or "symbol" property with "heat" or "cool", plus "index", is what eventFilter
      // reads on a press to pick colour kPalette[index] or symbol type index + 1.
      sw->setProperty("swatch", QString(kind));
      sw->setProperty("index", i);
      sw->installEventFilter(this);
      colours[static_cast<std::size_t>(i)] = sw;
      g->addWidget(sw, 0, i);
      auto* sym = new QLabel;
      sym->setFixedSize(17, 17);
      sym->setFrameShape(QFrame::Box);
      sym->setPixmap(SymbolPicture(i + 1));
      sym->setProperty("symbol", QString(kind));
      sym->setProperty("index", i);
      sym->installEventFilter(this);
      symbols[static_cast<std::size_t>(i)] = sym;
      g->addWidget(sym, 1, i);
    }
    v->addLayout(g);
  };
  swatchRow("Heating: colour and symbol", c_.lblHeatingColor, c_.picSymbolHeatType, "heat");
  swatchRow("Cooling: colour and symbol", c_.lblCoolingColor, c_.picSymbolCoolType, "cool");

  auto* sliders = new QGridLayout;
  c_.vslLineWidth = MakeSlider(1, 10);
  c_.vslSymbolSize = MakeSlider(1, 30);
  c_.vslFontSize = MakeSlider(10, 30);
  c_.lblLineWidth = new QLabel;
  c_.lblSymbolSize = new QLabel;
  c_.lblFontSize = new QLabel;
  const char* titles[3] = {"Width", "Size", "Font size"};
  QSlider* ss[3] = {c_.vslLineWidth, c_.vslSymbolSize, c_.vslFontSize};
  QLabel* ls[3] = {c_.lblLineWidth, c_.lblSymbolSize, c_.lblFontSize};
  int PlotState::*fields[3] = {&PlotState::linewidth, &PlotState::symsize, &PlotState::fontsize};
  for (int i = 0; i < 3; ++i) {
    sliders->addWidget(new QLabel(titles[i]), 0, i, Qt::AlignHCenter);
    sliders->addWidget(ss[i], 1, i, Qt::AlignHCenter);
    ls[i]->setAlignment(Qt::AlignHCenter);
    sliders->addWidget(ls[i], 2, i, Qt::AlignHCenter);
    QSlider* s = ss[i];
    QLabel* l = ls[i];
    int PlotState::*f = fields[i];
    connect(s, &QSlider::valueChanged, this, [this, l, f](int value) {
      // The number label follows the slider even when the program moves it; only the operator's
      // changes reach the model.
      l->setNum(value);
      if (syncing_) return;  // set by the program, not by the operator
      model_.state().*f = value;
      redraw();
    });
  }
  v->addLayout(sliders);

  auto* styleButtons = new QHBoxLayout;
  c_.cmdDefault = new QPushButton("Default");
  c_.cmdBW = new QPushButton("Grayscale");
  styleButtons->addWidget(c_.cmdDefault);
  styleButtons->addWidget(c_.cmdBW);
  v->addLayout(styleButtons);
  connect(c_.cmdDefault, &QPushButton::clicked, this, [this] {
    model_.Plot_Defaults();
    // syncControls shows the default state in the controls while syncing_ keeps their handlers
    // from writing it back.
    syncControls();
    redraw();
    setFocus();
  });
  connect(c_.cmdBW, &QPushButton::clicked, this, [this] {
    model_.Grayscale();
    redraw();
    setFocus();
  });

  auto* limits = new QGridLayout;
  c_.chkAutoScale = new QCheckBox("Autoscale");
  // Shows whether autoscale is on; only the scale commands change it.
  c_.chkAutoScale->setAttribute(Qt::WA_TransparentForMouseEvents);
  c_.chkAutoScale->setFocusPolicy(Qt::NoFocus);
  c_.txtXmin = new QLineEdit;
  c_.txtXmax = new QLineEdit;
  c_.txtYmin = new QLineEdit;
  c_.txtYmax = new QLineEdit;
  limits->addWidget(c_.chkAutoScale, 0, 0, 1, 3);
  limits->addWidget(new QLabel("X-axis"), 1, 0);
  limits->addWidget(c_.txtXmin, 1, 1);
  limits->addWidget(c_.txtXmax, 1, 2);
  limits->addWidget(new QLabel("Y-axis"), 2, 0);
  limits->addWidget(c_.txtYmin, 2, 1);
  limits->addWidget(c_.txtYmax, 2, 2);
  c_.cmdAutoscale = new QPushButton("Auto-scale");
  c_.cmdRescale = new QPushButton("Apply");
  limits->addWidget(c_.cmdAutoscale, 3, 1);
  limits->addWidget(c_.cmdRescale, 3, 2);
  v->addLayout(limits);
  for (QLineEdit* e : {c_.txtXmin, c_.txtXmax, c_.txtYmin, c_.txtYmax}) {
    e->installEventFilter(this);
    // Enter applies typed limits while the panel is shown.
    connect(e, &QLineEdit::returnPressed, this, [this] {
      // Enter in a limit box applies the limits only while the panel is visible.
      if (panelOn_) applyTypedLimits();
    });
  }
  connect(c_.cmdAutoscale, &QPushButton::clicked, this, [this] {
    // Autoscale is switched on before the limits are computed, and autoscaleChanged is emitted
    // only if it was off.
    setAutoscale(true);
    model_.AutoLimits();
    writeLimitBoxes();
    redraw();
    setFocus();
  });
  connect(c_.cmdRescale, &QPushButton::clicked, this, [this] { applyTypedLimits(); });

  // The width is fixed and adjustSize sets the height from the layout. The panel starts hidden,
  // and setPicsFolder gives the toggle its icon for the closed state.
  fra->setFixedWidth(286);
  fra->adjustSize();
  fra->hide();
  setPicsFolder(pics_);
}

void PlotView::setPicsFolder(const QString& folder) {
  pics_ = folder;
  // A missing trailing slash is added so the file name joins correctly; an empty folder stays
  // empty, leaving a bare file name.
  if (!pics_.isEmpty() && !pics_.endsWith('/')) pics_ += '/';
  // The up arrow shows while the panel is open, the down arrow while it is closed.
  const QString file = pics_ + (panelOn_ ? "ARW01UPSmall.ico" : "ARW01dnSmall.ico");
  // Read as the format it is, without probing: an icon made from the file
  // name, or a reader left to guess, asks every image plugin what it reads
  // and so loads them all (0.3 MB resident for the rest of the run).
  QIcon icon;
  if (QFile::exists(file)) {
    QImageReader reader(file, "ico");
    reader.setAutoDetectImageFormat(false);
    if (const QImage picture = reader.read(); !picture.isNull()) icon = QIcon(QPixmap::fromImage(picture));
  }
  // When the file is absent or unreadable, a text arrow stands in for the icon.
  if (!icon.isNull()) {
    c_.cmdOverview->setIcon(icon);
    c_.cmdOverview->setText(QString());
  } else {
    c_.cmdOverview->setIcon(QIcon());
    c_.cmdOverview->setText(panelOn_ ? QString::fromUtf8("\u25B2") : QString::fromUtf8("\u25BC"));
  }
}

void PlotView::togglePanel() {
  panelOn_ = !panelOn_;
  c_.fraProperties->setVisible(panelOn_);
  c_.cmdRescale->setDefault(panelOn_);
  // raise keeps the panel above the plot's other child widgets.
  if (panelOn_) c_.fraProperties->raise();
  // Reloading the icon flips the arrow to match the new panel state.
  setPicsFolder(pics_);
}

bool PlotView::panelShown() const { return panelOn_; }

void PlotView::syncControls() {
  // While syncing_ is set, every control handler returns early, so setting the controls does not
  // write to the model or redraw.
  syncing_ = true;
  const PlotState& s = model_.state();
  // An icurve outside 1..4 checks the nearest end button instead of indexing past the array.
  c_.optCurve[static_cast<std::size_t>(std::clamp(s.icurve, 1, 4) - 1)]->setChecked(true);
  c_.chkHeating->setChecked(s.heatenb);
  c_.chkCooling->setChecked(s.coolenb);
  c_.chkLines->setChecked(s.linenb);
  c_.chkPoints->setChecked(s.symenb);
  c_.vslLineWidth->setValue(s.linewidth);
  c_.vslSymbolSize->setValue(s.symsize);
  c_.vslFontSize->setValue(s.fontsize);
  // The labels are set directly because setValue emits valueChanged only when the value actually
  // changes.
  c_.lblLineWidth->setNum(s.linewidth);
  c_.lblSymbolSize->setNum(s.symsize);
  c_.lblFontSize->setNum(s.fontsize);
  c_.chkAutoScale->setChecked(s.autosc);
  syncing_ = false;
}

void PlotView::setAutoscale(bool on) {
  const bool was = model_.state().autosc;
  model_.state().autosc = on;
  c_.chkAutoScale->setChecked(on);
  // The signal fires only on a real change of state.
  if (was != on) Q_EMIT autoscaleChanged(on);
}

// Used after model calls that may switch autoscale themselves. The caller records the old state
// before the call.
void PlotView::noteAutoscale(bool was) {
  const bool now = model_.state().autosc;
  c_.chkAutoScale->setChecked(now);
  if (was != now) Q_EMIT autoscaleChanged(now);
}

void PlotView::writeLimitBoxes() {
  const LimitTexts t = model_.Limit_Texts();
  auto put = [](QLineEdit* e, const std::string& s) {
    const QString q = Q(s);
    // setText also resets the cursor, selection and undo history, so unchanged boxes are left
    // alone.
    if (e->text() != q) e->setText(q);
  };
  put(c_.txtXmin, t.xmin);
  put(c_.txtXmax, t.xmax);
  put(c_.txtYmin, t.ymin);
  put(c_.txtYmax, t.ymax);
}

void PlotView::applyTypedLimits() {
  const LimitTexts t{c_.txtXmin->text().toStdString(), c_.txtXmax->text().toStdString(),
                     c_.txtYmin->text().toStdString(), c_.txtYmax->text().toStdString()};
  std::string title, message;
  const bool was = model_.state().autosc;
  if (!model_.ApplyTypedLimits(t, &title, &message)) {
    // The signal is emitted even when message boxes are off, so tests and the main window still
    // learn of the refusal.
    Q_EMIT limitsRejected(Q(title), Q(message));
    if (showMessages_) QMessageBox::warning(this, Q(title), Q(message));
    return;
  }
  noteAutoscale(was);
  redraw();
  setFocus();
}

void PlotView::redraw() {
  // Sync runs first so the renderer draws from the current inputs, then update() schedules a
  // repaint of the whole widget.
  model_.Sync();
  renderer_.Show(model_);
  update();
}

void PlotView::autoLimits() {
  model_.Sync();
  // Nothing is redrawn here; the caller follows with showCurve().
  model_.AutoLimits();
  writeLimitBoxes();
}

void PlotView::showCurve() { redraw(); }

void PlotView::addPoint(int ipt) {
  const BranchTracker::Change ch = model_.TakePoint(ipt);
  // The limit boxes are refreshed only when autoscale may have moved the limits.
  if (model_.state().autosc) {
    model_.AutoLimits();
    writeLimitBoxes();
  }
  // Only what the new point changed is repainted; a rescale redraws all.
  if (renderer_.Add(model_, ch)) {
    if (!renderer_.changed().isEmpty()) update(renderer_.changed());
  } else {
    update();
  }
}

void PlotView::clear() {
  // Only the fields the plot reads for the run are reset; emptying curdat is left to the caller.
  PlotInputs& in = model_.inputs();
  in.npts = 0;
  in.curtitle.clear();
  in.emptymode = 0;
  in.emptyname.clear();
  setAutoscale(true);
  model_.Sync();
  model_.AutoLimits();
  writeLimitBoxes();
  redraw();
}

void PlotView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  for (const QRect& r : e->region()) {
    // Each rectangle is cleared to white before the renderer paints its part, since the
    // opaque-paint attribute means Qt does not clear it.
    p.fillRect(r, Qt::white);
    renderer_.Paint(p, r);
  }
  // Temporary marks: gone with the next plain repaint.
  const QColor magenta = Rgb_Color(kMagenta);
  p.setPen(QPen(magenta, 1));
  if (mark_ == Mark::Cross) {
    // The middle button's cross follows the pointer, while the left button's cross stays at the
    // press point until a drag turns it into a rectangle.
    const QPoint c = held_ == Qt::MiddleButton ? pointer_ : zoomStart_;
    p.drawLine(c.x(), c.y(), 0, c.y());
    p.drawLine(c.x(), c.y(), width() - 1, c.y());
    p.drawLine(c.x(), c.y(), c.x(), 0);
    p.drawLine(c.x(), c.y(), c.x(), height() - 1);
  } else if (mark_ == Mark::Rect) {
    p.setBrush(Qt::NoBrush);
    // normalized() lets the drag go up or left from its start.
    p.drawRect(QRect(zoomStart_, pointer_).normalized());
  }
}

void PlotView::resizeEvent(QResizeEvent*) {
  // The picture fills the widget; the frame follows its size.
  model_.SetFrame(Frame_For(width(), height()));
  renderer_.Resize(width(), height());
  renderer_.Show(model_);
  c_.cmdOverview->move(width() - c_.cmdOverview->width() - 6, 6);
  QWidget* f = c_.fraProperties;
  f->adjustSize();
  // The panel sits under the 26-pixel toggle button, which is 6 pixels from the top.
  f->move(width() - f->width() - 6, 36);
}

void PlotView::mousePressEvent(QMouseEvent* e) {
  held_ = e->button();
  pointer_ = e->position().toPoint();
  if (held_ == Qt::LeftButton) {
    // The left press point is one corner of a possible zoom rectangle.
    zoomStart_ = pointer_;
    mark_ = Mark::Cross;
  } else if (held_ == Qt::MiddleButton) {
    mark_ = Mark::Cross;
  }
  update();
  updateReadout(pointer_);
}

void PlotView::mouseMoveEvent(QMouseEvent* e) {
  pointer_ = e->position().toPoint();
  // The held_ check keeps a left drag that began outside the widget from drawing a rectangle.
  if (e->buttons() & Qt::LeftButton && held_ == Qt::LeftButton) {
    mark_ = Mark::Rect;
    update();
  } else if (e->buttons() & Qt::MiddleButton) {
    held_ = Qt::MiddleButton;
    mark_ = Mark::Cross;
    update();
  }
  updateReadout(pointer_);
}

void PlotView::leaveEvent(QEvent* e) {
  // The read-out belongs to the pointer: gone with it, back on its next move.
  c_.lblOverviewX->clear();
  c_.lblOverviewY->clear();
  c_.lblOverviewX->hide();
  c_.lblOverviewY->hide();
  QWidget::leaveEvent(e);
}

void PlotView::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint end = e->position().toPoint();
  const Qt::MouseButton button = e->button();
  // The marks are cleared before the redraw at the end, so they vanish on release.
  mark_ = Mark::None;
  held_ = Qt::NoButton;
  if (button == Qt::LeftButton) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const bool ok = model_.Pixel_To_Data(zoomStart_.x(), zoomStart_.y(), x0, y0) &&
                    model_.Pixel_To_Data(end.x(), end.y(), x1, y1);
    // A failed pixel mapping, or a release at the press column (a plain click or a purely vertical
    // drag), switches autoscale on and restores the automatic limits instead of zooming.
    if (!ok || end.x() == zoomStart_.x()) {
      setAutoscale(true);
      model_.Sync();
      model_.AutoLimits();
    } else {
      // Zoom may change autoscale itself, so the state is recorded before it.
      const bool was = model_.state().autosc;
      model_.Zoom(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1));
      noteAutoscale(was);
    }
    writeLimitBoxes();
  }
  // Every release redraws, removing the marks for other buttons too.
  redraw();
}

bool PlotView::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::FocusIn) {
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
      // The whole text is selected so that typing replaces it.
      QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    }
  }
  if (e->type() == QEvent::MouseButtonPress) {
    const QVariant idx = watched->property("index");
    if (idx.isValid()) {
      const int i = idx.toInt();
      const QString swatch = watched->property("swatch").toString();
      const QString symbol = watched->property("symbol").toString();
      PlotState& s = model_.state();
      if (swatch == "heat") {
        // A colour swatch sets both the symbol colour and the line colour of its curve.
        s.heatcol = s.heatlcol = kPalette[static_cast<std::size_t>(i)];
      } else if (swatch == "cool") {
        s.coolcol = s.coollcol = kPalette[static_cast<std::size_t>(i)];
      } else if (symbol == "heat") {
        s.heatsym = i + 1;
      } else if (symbol == "cool") {
        s.coolsym = i + 1;
      } else {
        return QWidget::eventFilter(watched, e);
      }
      redraw();
      // Returning true consumes the press once a swatch or symbol has acted.
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void PlotView::updateReadout(QPoint pos) {
  const Readout r = model_.Read_Out(pos.x(), pos.y());
  c_.lblOverviewX->setText(Q(r.x));
  c_.lblOverviewY->setText(Q(r.y));
  // The labels are shown again here after leaveEvent hid them.
  c_.lblOverviewX->show();
  c_.lblOverviewY->show();
}

}  // namespace quirel
