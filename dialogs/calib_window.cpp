// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/calib_window.h"

#include <QApplication>
#include <QTimer>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/etalon_window.h"

namespace quirel {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Writes 0xRRGGBB as "#" plus six lowercase hex digits, zero-padded; for example kCalibRed
// 0xFF0000 gives "#ff0000" and 0x00FF00 gives "#00ff00".
QString Colour(unsigned rgb) { return QString("#%1").arg(rgb, 6, 16, QLatin1Char('0')); }

}  // namespace

CalibWindow::CalibWindow(const CalibReach& ctx, CalibHooks hooks, QWidget* owner)
    : QDialog(owner), ctx_(ctx), logic_(ctx, [&] {
        CalibHooks h = std::move(hooks);
        // The window paints what Render set at the routine's next wait (every
        // exchange and pause waits in the event loop) or when the step ends.
        h.refresh = [this] { Render(); };
        return h;
      }()) {
  setWindowTitle("Instrument calibration");
  setModal(true);
  auto* top = new QVBoxLayout(this);

  fraStandard = new QGroupBox("Calibration standard value", this);
  {
    auto* g = new QGridLayout(fraStandard);
    g->addWidget(new QLabel("Maximum value [E-3]", fraStandard), 0, 0);
    lblEtalB = new QLabel(fraStandard);
    g->addWidget(lblEtalB, 0, 1);
    g->addWidget(new QLabel("Standard min [E-3]", fraStandard), 1, 0);
    lblEtalA = new QLabel(fraStandard);
    g->addWidget(lblEtalA, 1, 1);
    cmdChange = new QPushButton("CHANGE", fraStandard);
    g->addWidget(cmdChange, 0, 2, 2, 1);
  }
  top->addWidget(fraStandard);

  fraAniAuto = new QGroupBox("Calibration constants", this);
  {
    auto* g = new QGridLayout(fraAniAuto);
    const char* heads[] = {"BSus", "Cosine", "Sine", "Delta", "Gain Bulk", "Gain Aniso"};
    for (int c = 0; c < 6; ++c) {
      auto* l = new QLabel(heads[c], fraAniAuto);
      l->setAlignment(Qt::AlignCenter);
      // Only the BSus and Gain Bulk columns (0 and 4) are enabled; the other four stay greyed.
      l->setEnabled(c == 0 || c == 4);
      // lblCalib slots 19 to 24 hold the column heads and 25 to 27 the row names, so that 1 to 18
      // stay free for the cells.
      lblCalib[static_cast<std::size_t>(19 + c)] = l;
      g->addWidget(l, 0, c + 1);
    }
    const char* rows[] = {"Old", "Measured", "New"};
    for (int r = 0; r < 3; ++r) {
      auto* l = new QLabel(rows[r], fraAniAuto);
      lblCalib[static_cast<std::size_t>(25 + r)] = l;
      g->addWidget(l, r + 1, 0);
      for (int c = 0; c < 6; ++c) {
        auto* cell = new QLabel(fraAniAuto);
        cell->setMinimumWidth(90);
        cell->setAlignment(Qt::AlignCenter);
        cell->setFrameShape(QFrame::Panel);
        cell->setFrameShadow(QFrame::Sunken);
        cell->setAutoFillBackground(true);
        cell->setEnabled(c == 0 || c == 4);
        // Cells use the model's row-major index r*6+c+1; for example Measured (r=1) with Gain Bulk
        // (c=4) is slot 11, and New with Delta is 16.
        lblCalib[static_cast<std::size_t>(r * 6 + c + 1)] = cell;
        g->addWidget(cell, r + 1, c + 1);
      }
    }
  }
  top->addWidget(fraAniAuto);

  lblInstruct = new QLabel(this);
  lblInstruct->setMinimumHeight(70);
  top->addWidget(lblInstruct);

  auto* b = new QHBoxLayout;
  cmdRun = new QPushButton("START", this);
  cmdRun->setToolTip("Start calibration routine (Enter)");
  cmdRun->setDefault(true);
  cmdSTOP = new QPushButton("STOP", this);
  cmdSTOP->setToolTip("Immediate stop current action (Space Bar)");
  cmdSave = new QPushButton("SAVE", this);
  cmdSave->setToolTip("Save new calibration values (S)");
  cmdCancel = new QPushButton("CANCEL", this);
  cmdCancel->setToolTip("Retain old values (Esc)");
  // A 1x1 widget holds the keyboard focus because no button can take it, so Space, S, Enter and
  // Esc reach keyPressEvent instead of pressing a focused button.
  picFocus = new QWidget(this);
  picFocus->setFocusPolicy(Qt::StrongFocus);
  picFocus->setFixedSize(1, 1);
  b->addWidget(picFocus);
  for (auto* btn : {cmdRun, cmdSTOP, cmdSave, cmdCancel}) {
    btn->setFocusPolicy(Qt::NoFocus);
    b->addWidget(btn);
  }
  top->addLayout(b);

  StatusBar = new QLabel(this);
  StatusBar->setFrameShape(QFrame::Panel);
  StatusBar->setFrameShadow(QFrame::Sunken);
  StatusBar->setAutoFillBackground(true);
  StatusBar->setMinimumHeight(24);
  top->addWidget(StatusBar);

  connect(cmdChange, &QPushButton::clicked, this, [this] { cmdChange_Click(); });
  connect(cmdRun, &QPushButton::clicked, this, [this] { cmdRun_Click(); });
  connect(cmdSTOP, &QPushButton::clicked, this, [this] { cmdSTOP_Click(); });
  connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

  logic_.Form_Load();
}

CalibWindow::~CalibWindow() {
  // An override cursor still set at destruction is taken off here, or the wait cursor would
  // outlive the window.
  if (busy_) QApplication::restoreOverrideCursor();
}

void CalibWindow::Render() {
  const CalibModel& m = logic_.model();
  lblEtalB->setText(Q(m.etalb));
  lblEtalB->setStyleSheet(m.etalbRed ? "color: #ff0000;" : "color: #000000;");
  lblEtalA->setText(Q(m.etala));
  for (std::size_t i = 1; i <= 18; ++i) {
    lblCalib[i]->setText(Q(m.cell[i]));
    lblCalib[i]->setStyleSheet(QString("background-color: %1;").arg(m.red[i] ? Colour(kCalibRed) : Colour(0xFFFFFF)));
  }
  lblInstruct->setText(Q(m.instruct));
  StatusBar->setText(Q(m.status));
  StatusBar->setStyleSheet(m.statusColor ? QString("background-color: %1;").arg(Colour(*m.statusColor)) : QString());
  setWindowTitle(Q(m.caption));
  cmdChange->setEnabled(m.cmdChange);
  cmdRun->setEnabled(m.cmdRun);
  cmdSave->setEnabled(m.cmdSave);
  cmdSTOP->setEnabled(m.cmdSTOP);
  cmdCancel->setEnabled(m.cmdCancel);
  // The cursor changes only when busy flips, so each setOverrideCursor is paired with exactly one
  // restoreOverrideCursor on Qt's cursor stack.
  if (m.busy != busy_) {
    busy_ = m.busy;
    if (busy_)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  }
}

void CalibWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!activated_) {
    activated_ = true;
    // After the window is laid out and shown: the routine's first exchanges
    // wait in the event loop, and the window must not wait unsized with them.
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
  }
}

// Each step of the routine is a plan of the executor: it runs now when no
// exchange waits, otherwise once the waiting one has unwound.
void CalibWindow::Step(const char* where, const std::function<void()>& step) {
  // The window can be destroyed while the executor holds the plan, so the step runs only if it
  // still exists.
  QPointer<CalibWindow> self(this);
  ctx_.exec.Post(where, [self, step] {
    if (self) step();
  });
}

void CalibWindow::Form_Activate() {
  Step("frmCalib_Activate", [this] {
    // The logic may wait in the event loop, where the window can go; after the call nothing
    // touches it unless self still points to it.
    QPointer<CalibWindow> self(this);
    logic_.Form_Activate();
    if (!self) return;
    Render();
    picFocus->setFocus();
  });
}

void CalibWindow::cmdRun_Click() {
  // Checked at the click and again when the step runs, since the model can change while the plan
  // waits behind another exchange.
  if (!logic_.model().cmdRun) return;
  picFocus->setFocus();
  Step("Calib_Start", [this] {
    if (!logic_.model().cmdRun) return;
    QPointer<CalibWindow> self(this);
    logic_.Calib_Start();
    if (self) Render();
  });
}

void CalibWindow::cmdSTOP_Click() {
  // Not a step: it cancels the step in progress.
  logic_.Calib_Stop();
  Render();
}

void CalibWindow::cmdSave_Click() {
  if (!logic_.model().cmdSave) return;
  Step("Calib_Save", [this] {
    QPointer<CalibWindow> self(this);
    const bool unload = logic_.Calib_Save();
    if (!self) return;
    Render();
    // The model is painted first, so the last state shows before the window closes.
    if (unload) Unload();
  });
}

void CalibWindow::cmdCancel_Click() {
  if (!logic_.model().cmdCancel) return;
  Step("frmCalib cmdCancel", [this] {
    QPointer<CalibWindow> self(this);
    // Cancel's true result means the window is to unload; it needs no repaint because it is
    // closing.
    if (logic_.Cancel() && self) Unload();
  });
}

void CalibWindow::cmdChange_Click() {
  if (!logic_.model().cmdChange) return;
  // The standard's dialog runs its own modal loop; afterwards Form_Activate posts a new activation
  // step whatever that dialog's result.
  EtalonWindow d(EtalonReach::Of(ctx_), this);
  d.exec();
  Form_Activate();
}

// Esc and any other QDialog rejection go through CANCEL, so they obey its button state and the
// logic's Cancel.
void CalibWindow::reject() { cmdCancel_Click(); }

void CalibWindow::Unload() {
  // Set before done(), so closeEvent lets the close through even while the routine runs.
  unloading_ = true;
  if (busy_) {
    busy_ = false;
    QApplication::restoreOverrideCursor();
  }
  // The result is always Rejected; callers learn the outcome from saved().
  done(QDialog::Rejected);
}

void CalibWindow::CloseByProgram() {
  // A routine suspended in a wait sees its plan cancelled and unwinds; the
  // window's exec loop ends when it has.
  ctx_.exec.Cancel();
  Unload();
}

void CalibWindow::closeEvent(QCloseEvent* e) {
  // The title bar may not close the window while the routine runs.
  if (logic_.running() && !unloading_) {
    e->ignore();
    return;
  }
  // The status bar's colour is cleared on every close that goes through.
  StatusBar->setStyleSheet(QString());
  // An idle window closes as it is, without CANCEL's field restore.
  if (!unloading_) Unload();
  QDialog::closeEvent(e);
}

void CalibWindow::keyPressEvent(QKeyEvent* e) {
  const CalibModel& m = logic_.model();
  // Space, S and Enter act only while their button is enabled, and otherwise fall through to
  // QDialog. Esc is always forwarded, because cmdCancel_Click checks its button itself.
  if (e->key() == Qt::Key_Space && m.cmdSTOP) {
    cmdSTOP_Click();
    return;
  }
  if (e->key() == Qt::Key_S && m.cmdSave) {
    cmdSave_Click();
    return;
  }
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m.cmdRun) {
    cmdRun_Click();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    cmdCancel_Click();
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace quirel
