// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's widgets and their layout: the plot with the command
// column beside it, the point table and the state labels below, the status
// bar. Built once; what changes later only changes words and colours.
#include "run/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quirel {

namespace {

// A label whose words change every second or every point, in a slot of the
// layout instead of the layout itself: new words repaint the label alone,
// and the window is laid out again only when the label asks for other room
// than the layout gave it (a longer instruction that needs another line).
class LabelSlot : public QWidget {
 public:
  LabelSlot(QLabel* label, QWidget* parent) : QWidget(parent), label_(label) {
    label->setParent(this);
    setSizePolicy(label->sizePolicy());
    setMinimumSize(label->minimumSize());
    setMaximumSize(label->maximumSize());
  }
  QSize sizeHint() const override { return asked_.hint = label_->sizeHint(); }
  QSize minimumSizeHint() const override { return asked_.min = label_->minimumSizeHint(); }
  bool hasHeightForWidth() const override { return label_->hasHeightForWidth(); }
  int heightForWidth(int w) const override {
    const int h = label_->heightForWidth(w);
    asked_.width = w;
    asked_.height = h;
    return h;
  }

 protected:
  bool event(QEvent* e) override {
    // Sent by the label when its words changed (it has no layout above it).
    if (e->type() == QEvent::LayoutRequest) {
      AskAgainIfChanged();
      return true;
    }
    if (e->type() == QEvent::Show) AskAgainIfChanged();
    return QWidget::event(e);
  }
  void resizeEvent(QResizeEvent*) override { label_->setGeometry(rect()); }

 private:
  // What a label's hints are made of besides its words: its font and
  // settings.
  struct Look {
    QFont font;
    int align = 0, indent = 0, margin = 0, frame = 0;
    QMargins contents;
    QSize min, max;
    QSizePolicy policy;
    const QStyle* style = nullptr;
    bool operator==(const Look&) const = default;
  };
  Look LookNow(int align) const {
    const QLabel& l = *label_;
    return Look{l.font(),          align,           l.indent(),      l.margin(),      l.frameWidth(),
                l.contentsMargins(), l.minimumSize(), l.maximumSize(), l.sizePolicy(), l.style()};
  }
  // Whether the label shows plain text alone, wrapped or not as asked: the
  // only labels whose hints are worked out here.
  bool PlainAlone(const QString& text, bool wrapped) const {
    const QLabel& l = *label_;
    const bool plain = l.textFormat() == Qt::PlainText || (l.textFormat() == Qt::AutoText && !Qt::mightBeRichText(text));
    constexpr auto kSelectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    return plain && l.wordWrap() == wrapped && !(l.textInteractionFlags() & kSelectable) && l.buddy() == nullptr &&
           l.pixmap().isNull() && l.picture().isNull() && l.movie() == nullptr;
  }
  // What a one-line plain-text label's two hints are made of: its text's
  // box and its look. The label measures its text three times for them;
  // this is one measurement. Empty for other labels.
  struct OneLine {
    QSize box;
    Look look;
    bool operator==(const OneLine&) const = default;
  };
  std::optional<OneLine> OneLineNow() const {
    const QLabel& l = *label_;
    const QString text = l.text();
    if (!PlainAlone(text, false) || text.contains(QChar('\t'))) return std::nullopt;
    const int align = int(QStyle::visualAlignment(l.layoutDirection(), l.alignment()));
    const int flags = align & ~int(Qt::AlignVCenter | Qt::AlignHCenter);
    return OneLine{l.fontMetrics().boundingRect(0, 0, 2000, 2000, flags, text).size(), LookNow(align)};
  }
  // What a word-wrapped plain-text label's hints are made of besides its
  // words. Empty for other labels.
  using Wrapped = Look;
  std::optional<Wrapped> WrappedNow(const QString& text) const {
    if (!PlainAlone(text, true)) return std::nullopt;
    return LookNow(int(label_->alignment()));
  }
  static bool AsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
  // Whether `now` differs from `before` only by digits put for digits, and
  // each run of digits so changed is as wide as before, alone and with the
  // character either side (so that what it adds to the pair on each side is
  // the same too). Then the label's lines break at the same places (a digit
  // for a digit changes no break, and no break falls inside a run of
  // digits) into pieces of the same widths, and every hint it gives is the
  // one it gave before. The progress line's rate and minutes left change
  // this way at nearly every point; measuring its new words for the hints
  // took six layouts of the whole text, this takes four of a few letters.
  static bool SameWidths(const QString& before, const QString& now, const QFontMetricsF& fm) {
    if (before.size() != now.size()) return false;
    const qsizetype n = now.size();
    for (qsizetype i = 0; i < n; ++i) {
      if (before[i] == now[i]) continue;
      if (!AsciiDigit(before[i]) || !AsciiDigit(now[i])) return false;
      qsizetype a = i, b = i;
      while (a > 0 && AsciiDigit(before[a - 1]) && AsciiDigit(now[a - 1])) --a;
      while (b < n && AsciiDigit(before[b]) && AsciiDigit(now[b])) ++b;
      const qsizetype p = a > 0 ? a - 1 : a, q = b < n ? b + 1 : b;
      const std::pair<qsizetype, qsizetype> pieces[] = {{p, q}, {a, q}, {p, b}, {a, b}};
      for (const auto& [from, to] : pieces)
        if (fm.horizontalAdvance(before.mid(from, to - from)) != fm.horizontalAdvance(now.mid(from, to - from)))
          return false;
      i = b - 1;
    }
    return true;
  }
  void AskAgainIfChanged() {
    // New words in the same box: nothing the layout asks changed.
    const std::optional<OneLine> now = OneLineNow();
    if (now && oneLine_ && *now == *oneLine_ && asked_.hint.isValid()) return;
    oneLine_ = now;
    const QString text = label_->text();
    const std::optional<Wrapped> wrapped = now ? std::nullopt : WrappedNow(text);
    if (wrapped && wrapped_ && *wrapped == *wrapped_ && asked_.hint.isValid() &&
        SameWidths(wrappedText_, text, QFontMetricsF(label_->fontMetrics()))) {
      wrappedText_ = text;
      return;
    }
    wrapped_ = wrapped;
    wrappedText_ = wrapped ? text : QString();
    const bool same = label_->sizeHint() == asked_.hint && label_->minimumSizeHint() == asked_.min &&
                      (!label_->hasHeightForWidth() || asked_.width < 0 ||
                       label_->heightForWidth(asked_.width) == asked_.height);
    if (same) return;
    asked_ = {};
    updateGeometry();
  }
  QLabel* label_;
  std::optional<OneLine> oneLine_;
  // A word-wrapped label's settings and words when its hints were last
  // asked for.
  std::optional<Wrapped> wrapped_;
  QString wrappedText_;
  // What the layout was told the last time it asked.
  mutable struct {
    QSize hint, min;
    int width = -1, height = -1;
  } asked_;
};

constexpr const char* kCaptions[kCmdCount] = {"NEW SPECIMEN", "S T A R T", "S T O P", "SAVE",
                                              "CANCEL",       "SETTINGS",  "CALIBRATE"};
constexpr const char* kNames[kCmdCount] = {"cmdNEW",    "cmdSTART",    "cmdSTOP", "cmdSave",
                                           "cmdCancel", "cmdSettings", "cmdCalib"};
constexpr const char* kTips[kCmdCount] = {"Start new specimen (N)",
                                          "Start measurement (Enter)",
                                          "Immediate stop current action (Space bar)",
                                          "Save current specimen (S)",
                                          "Cancel all current measurents (Esc)",
                                          "Instrument settings",
                                          "Instrument calibration"};

}  // namespace

QStringList MainWindow::Grid_Headers() {
  return {"#",
          QString::fromUtf8("T [\u00B0C]     "),
          "TSus     ",
          "TSus Im   ",
          "Time [s]     ",
          "Heat [V]     ",
          "Heat [A]     ",
          "Heat Hm   ",
          "Heat     ",
          "Water [l/min] "};
}

// ---------------------------------------------------------------- layout

void MainWindow::BuildUi() {
  // Top: the plot with the command column beside it. Bottom: the point table
  // at its full width with the four state labels beside it.
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* grid = new QGridLayout(central);
  grid->setContentsMargins(5, 5, 5, 3);
  grid->setHorizontalSpacing(5);
  grid->setVerticalSpacing(5);

  plotArea_ = new QGridLayout;
  plotArea_->setContentsMargins(0, 0, 0, 0);
  auto* placeholder = new QLabel("Curve display", central);
  placeholder->setObjectName("picCurve");
  placeholder->setAlignment(Qt::AlignCenter);
  placeholder->setFrameShape(QFrame::Panel);
  placeholder->setFrameShadow(QFrame::Sunken);
  placeholder->setAutoFillBackground(true);
  QPalette pp = placeholder->palette();
  pp.setColor(QPalette::Window, Qt::white);
  pp.setColor(QPalette::WindowText, QColor(0x90, 0x90, 0x90));
  placeholder->setPalette(pp);
  placeholder->setMinimumSize(720, 460);
  picCurve = placeholder;
  plotArea_->addWidget(picCurve, 0, 0);

  grdCurve = new QTableWidget(central);
  grdCurve->setObjectName("grdCurve");
  PrepareGrid();

  auto* right = new QVBoxLayout;
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(5);
  auto* fra = new QFrame(central);
  fra->setObjectName("fraCommands");
  fra->setFrameShape(QFrame::StyledPanel);
  auto* cmds = new QVBoxLayout(fra);
  cmds->setContentsMargins(8, 8, 8, 8);
  cmds->setSpacing(5);
  auto makeButton = [&](const char* name, const char* caption, const char* tip, int height) {
    auto* b = new QPushButton(caption, fra);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setMinimumHeight(height);
    b->setFocusPolicy(Qt::TabFocus);
    b->setAutoFillBackground(true);
    cmds->addWidget(b);
    return b;
  };
  cmdINIT = makeButton("cmdINIT", "INITIALIZE", "Initialize instrument (Ctrl+Ins)", 44);
  for (int i = 0; i < kCmdCount; ++i) {
    if (i == static_cast<int>(Cmd::STOP) || i == static_cast<int>(Cmd::Settings)) cmds->addSpacing(6);
    buttons_[static_cast<std::size_t>(i)] = makeButton(kNames[i], kCaptions[i], kTips[i], i <= 2 ? 40 : 30);
  }
  cmdNEW = button(Cmd::NEW);
  cmdSTART = button(Cmd::START);
  cmdSTOP = button(Cmd::STOP);
  cmdSave = button(Cmd::Save);
  cmdCancel = button(Cmd::Cancel);
  cmdSettings = button(Cmd::Settings);
  cmdCalib = button(Cmd::Calib);
  cmds->addSpacing(6);
  chkExit = new QCheckBox("Exit when finished", fra);
  chkExit->setObjectName("chkExit");
  chkExit->setVisible(false);
  chkRing = new QCheckBox("Ring when finished", fra);
  chkRing->setObjectName("chkRing");
  chkExit->setFocusPolicy(Qt::TabFocus);
  chkRing->setFocusPolicy(Qt::TabFocus);
  cmds->addWidget(chkExit);
  cmds->addWidget(chkRing);
  right->addWidget(fra);

  lblTime = new QLabel(central);
  lblTime->setObjectName("lblTime");
  lblTime->setAlignment(Qt::AlignCenter);
  lblTime->setFrameShape(QFrame::Panel);
  lblTime->setFrameShadow(QFrame::Sunken);
  lblTime->setMinimumHeight(26);
  // Painting its own background keeps the window under it from being
  // repainted with each second.
  lblTime->setAutoFillBackground(true);
  right->addWidget(new LabelSlot(lblTime, central));
  lblInstruction = new QLabel(central);
  lblInstruction->setObjectName("lblInstruction");
  lblInstruction->setWordWrap(true);
  lblInstruction->setAlignment(Qt::AlignCenter);
  lblInstruction->setAutoFillBackground(true);
  lblInstruction->setMinimumHeight(60);
  QFont fi = lblInstruction->font();
  fi.setBold(true);
  lblInstruction->setFont(fi);
  right->addWidget(new LabelSlot(lblInstruction, central));
  right->addStretch(1);
  // The focus picture: tiny but visible (a hidden widget cannot hold focus).
  Picture1 = new QWidget(central);
  Picture1->setObjectName("Picture1");
  Picture1->setFixedSize(1, 1);
  Picture1->setFocusPolicy(Qt::StrongFocus);
  right->addWidget(Picture1);

  auto* states = new QVBoxLayout;
  states->setContentsMargins(0, 0, 0, 0);
  states->setSpacing(5);
  for (int i = 1; i <= 4; ++i) {
    auto* l = new QLabel(central);
    l->setObjectName(QString("lblCurrStat%1").arg(i));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAutoFillBackground(true);
    l->setMinimumHeight(24);
    l->setAlignment(Qt::AlignCenter);
    lblCurrStat[static_cast<std::size_t>(i)] = l;
    states->addWidget(new LabelSlot(l, central));
  }
  states->addStretch(1);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setSpacing(5);
  bottom->addWidget(grdCurve);
  bottom->addLayout(states, 1);
  // The web view's line under the plot, shown while the view is on: the
  // whole address fits there (key included) and can be selected and copied;
  // the label never takes the keyboard (the window's keys stay the window's).
  lblWeb = new QLabel(central);
  lblWeb->setObjectName("lblWeb");
  lblWeb->setFrameShape(QFrame::Panel);
  lblWeb->setFrameShadow(QFrame::Sunken);
  lblWeb->setTextFormat(Qt::PlainText);
  lblWeb->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblWeb->setFocusPolicy(Qt::NoFocus);
  lblWeb->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  lblWeb->setVisible(false);
  grid->addLayout(plotArea_, 0, 0);
  grid->addLayout(right, 0, 1);
  grid->addWidget(lblWeb, 1, 0, 1, 2);
  // A run left behind whose heating could not be switched off at start-up:
  // the whole width, red, until the unit has acknowledged the switch-off.
  lblHeatWarning = new QLabel(central);
  lblHeatWarning->setObjectName("lblHeatWarning");
  lblHeatWarning->setWordWrap(true);
  lblHeatWarning->setAlignment(Qt::AlignCenter);
  lblHeatWarning->setAutoFillBackground(true);
  lblHeatWarning->setStyleSheet(QStringLiteral("QLabel { background: #C00000; color: white; font-weight: bold; padding: 6px; }"));
  lblHeatWarning->setVisible(false);
  grid->addWidget(lblHeatWarning, 3, 0, 1, 2);
  heatWarningCheck_ = new QTimer(this);
  heatWarningCheck_->setInterval(500);
  connect(heatWarningCheck_, &QTimer::timeout, this, [this] {
    if (link_ != nullptr && link_->HeatingMayBeOn()) return;
    lblHeatWarning->setVisible(false);
    heatWarningCheck_->stop();
  });
  grid->addLayout(bottom, 2, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnMinimumWidth(1, 196);
  grid->setRowStretch(0, 1);

  connect(cmdINIT, &QPushButton::clicked, this, [this] { cmdINIT_Click(); });
  connect(cmdNEW, &QPushButton::clicked, this, [this] { cmdNEW_Click(); });
  connect(cmdSTART, &QPushButton::clicked, this, [this] { cmdSTART_Click(); });
  connect(cmdSTOP, &QPushButton::clicked, this, [this] { cmdSTOP_Click(); });
  connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  connect(cmdSettings, &QPushButton::clicked, this, [this] { cmdSettings_Click(); });
  connect(cmdCalib, &QPushButton::clicked, this, [this] { cmdCalib_Click(); });
  connect(chkExit, &QCheckBox::clicked, this, [this] { FocusPicture(); });
  connect(chkRing, &QCheckBox::clicked, this, [this] { FocusPicture(); });

  timTestLoop = new QTimer(this);
  timTestLoop->setObjectName("timTestLoop");
  // One second of program time (shorter only under a scaled demo clock).
  const int tick = std::max(1, static_cast<int>(1000.0 / clock_.Scale()));
  timTestLoop->setInterval(tick);
  timTestLoop->setTimerType(Qt::PreciseTimer);
  connect(timTestLoop, &QTimer::timeout, this, [this] {
    parts().TestLoopTick();
  });
  timTime = new QTimer(this);
  timTime->setObjectName("timTime");
  timTime->setInterval(tick);
  timTime->setTimerType(Qt::PreciseTimer);
  connect(timTime, &QTimer::timeout, this, [this] {
    parts().ClockTick();
  });

  BuildStatusBar();
  resize(kWidth, kHeight);
  move(kLeft, kTop);
}

void MainWindow::BuildStatusBar() {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setAutoFillBackground(true);
  setStatusBar(StatusBar1);
  // Each panel is as wide as the longest text it usually shows; panel 10
  // takes what is left.
  const std::string deg = kDeg;
  const std::string widest[11] = {"",
                                  "",
                                  "INSTRUMENT IS NOT CALIBRATED",
                                  "## NO TERMINATION RECEIVED",
                                  "F3",
                                  "700 A/m",
                                  "Extra fast",
                                  "Tmin: -192 " + deg + "C",
                                  "Tmax: 700 " + deg + "C",
                                  "Linger: 60 min",
                                  ""};
  const QFontMetrics fm(StatusBar1->font());
  for (int i = 1; i <= 10; ++i) {
    auto* l = new QLabel(StatusBar1);
    l->setObjectName(QString("StatusBar1_%1").arg(i));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    // A panel of fixed size takes new words without a new layout of the
    // whole bar (and a repaint of every panel); the last one stretches.
    l->setMinimumHeight(22);
    if (i < 10) l->setFixedHeight(std::max(22, fm.height() + 2 * l->frameWidth()));
    const auto w = static_cast<std::size_t>(i);
    if (i == 1) {
      l->setFixedWidth(24);
      l->setAlignment(Qt::AlignCenter);
    } else if (!widest[w].empty()) {
      l->setFixedWidth(fm.horizontalAdvance(QString::fromStdString(widest[w])) + 10);
    }
    l->setTextFormat(Qt::PlainText);
    panels_[w] = l;
    StatusBar1->addWidget(l, i == 10 ? 1 : 0);
  }
  for (int i = 1; i <= 10; ++i) SetPanelToolTip(i, Panel_Tips()[static_cast<std::size_t>(i)]);
  SetLed(Led::Off);
}

void MainWindow::PrepareGrid() {
  auto* grid = qobject_cast<QTableWidget*>(grdCurve);
  if (grid == nullptr) return;
  grid->setColumnCount(10);
  grid->setHorizontalHeaderLabels(Grid_Headers());
  grid->verticalHeader()->setVisible(false);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->setFocusPolicy(Qt::NoFocus);
  grid->horizontalHeader()->setHighlightSections(false);
  // 550 and 1350 twips at 15 twips a pixel.
  grid->setColumnWidth(0, 37);
  for (int c = 1; c < 10; ++c) grid->setColumnWidth(c, 90);
  grid->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignCenter);
  for (int c = 1; c < 10; ++c) grid->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->verticalHeader()->setDefaultSectionSize(20);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // With the plot at its smallest this keeps the whole window, status bar
  // included, within its 741 lines.
  grid->setFixedHeight(140);
  grid->setFixedWidth(37 + 9 * 90 + grid->verticalScrollBar()->sizeHint().width() + 2 * grid->frameWidth());
  grid->setRowCount(25);
}

void MainWindow::SetPlotWidget(QWidget* w) {
  if (w == nullptr) return;
  plotArea_->removeWidget(picCurve);
  delete picCurve;
  picCurve = w;
  w->setParent(centralWidget());
  plotArea_->addWidget(w, 0, 0);
}

void MainWindow::SetPointTable(QTableView* t) {
  if (t == nullptr) return;
  auto* layout = grdCurve->parentWidget()->layout();
  QLayoutItem* found = nullptr;
  std::function<bool(QLayout*)> replace = [&](QLayout* l) {
    if (l == nullptr) return false;
    found = l->replaceWidget(grdCurve, t);
    if (found != nullptr) return true;
    for (int i = 0; i < l->count(); ++i)
      if (replace(l->itemAt(i)->layout())) return true;
    return false;
  };
  if (replace(layout)) {
    delete found;
    delete grdCurve;
    grdCurve = t;
  }
}

}  // namespace quirel
