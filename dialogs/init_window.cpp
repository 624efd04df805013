// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/init_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>


namespace quirel {

namespace {

// Unpacks a 0xRRGGBB value into its three 8-bit channels; 0xFF8000, for example, gives red 255,
// green 128 and blue 0.
QColor Rgb(unsigned rgb) { return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF)); }

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Twips of the grid's column widths, at 15 twips a pixel.
constexpr int kCol0 = 4000 / 15;
// Integer division gives kCol0 266 pixels and kCol1 466 pixels.
constexpr int kCol1 = 7000 / 15;

}  // namespace


// Only builds the window and the sequence, which reports to this window as its view. The sequence
// does not run until showEvent.
InitWindow::InitWindow(const InitReach& ctx, InitHost& host, QWidget* parent) : QDialog(parent), ctx_(ctx) {
  seq_ = std::make_unique<InitSequence>(ctx.exec.bridge(), ctx.config, host, *this);
  setWindowTitle(QStringLiteral("Initialization"));
  // CustomizeWindowHint with only WindowTitleHint keeps the title bar but drops Qt's default
  // title-bar buttons, and the context-help button is removed as well.
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowContextHelpButtonHint);
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  // The grid starts with no rows. AddRow appends them, and rows_ always equals its row count.
  grdInit = new QTableWidget(0, 2, this);
  grdInit->horizontalHeader()->hide();
  grdInit->verticalHeader()->hide();
  grdInit->setColumnWidth(0, kCol0);
  grdInit->setColumnWidth(1, kCol1);
  grdInit->horizontalHeader()->setStretchLastSection(true);
  grdInit->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdInit->setSelectionMode(QAbstractItemView::NoSelection);
  grdInit->setFocusPolicy(Qt::NoFocus);
  grdInit->verticalHeader()->setDefaultSectionSize(20);
  // The width is both columns plus 4 pixels of frame. The height fits 16 rows of 20 pixels plus 4.
  grdInit->setMinimumSize(kCol0 + kCol1 + 4, 20 * 16 + 4);
  layout->addWidget(grdInit);

  // The two bold, centred lines: SetWarning puts the main text in [0] and the advice in [1].
  for (auto& l : lblWarning) {
    l = new QLabel(this);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    layout->addWidget(l);
  }

  cmdOK = new QPushButton(QStringLiteral("ABORT"), this);
  // The button is neither default nor focusable, so Enter and Space cannot press it through Qt's
  // own key handling; keyPressEvent decides what those keys do.
  cmdOK->setAutoDefault(false);
  cmdOK->setDefault(false);
  cmdOK->setFocusPolicy(Qt::NoFocus);
  cmdOK->setStyleSheet(QStringLiteral("background-color: #FF8080;"));
  cmdOK->setMinimumWidth(120);
  layout->addWidget(cmdOK, 0, Qt::AlignHCenter);
  connect(cmdOK, &QPushButton::clicked, this, [this] { OkClicked(); });

  // A 1x1 widget that takes the keyboard focus. A plain QWidget ignores key presses, so they reach
  // the dialog's keyPressEvent instead of any control.
  picFocus = new QWidget(this);
  picFocus->setFixedSize(1, 1);
  picFocus->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(picFocus);

  // The wait cursor is on from construction. The destructor and CloseNow turn it off through the
  // same busy_ guard.
  SetBusyPointer(true);
}

InitWindow::~InitWindow() { SetBusyPointer(false); }

void InitWindow::ClearGrid() {
  grdInit->setRowCount(0);
  rows_ = 0;
}

void InitWindow::ClearWarning() {
  for (auto* l : lblWarning) l->clear();
}

void InitWindow::AddRow(const std::string& step, const std::string& outcome) {
  ++rows_;
  grdInit->setRowCount(rows_);
  grdInit->setItem(rows_ - 1, 0, new QTableWidgetItem(Q(step)));
  grdInit->setItem(rows_ - 1, 1, new QTableWidgetItem(Q(outcome)));
  grdInit->scrollToBottom();
}

void InitWindow::SetOutcome(const std::string& outcome) {
  // SetOutcome and MarkRow act on the last row only, and do nothing before the first AddRow.
  if (rows_ == 0) return;
  grdInit->item(rows_ - 1, 1)->setText(Q(outcome));
}

void InitWindow::MarkRow(unsigned rgb) {
  if (rows_ == 0) return;
  grdInit->item(rows_ - 1, 1)->setBackground(Rgb(rgb));
}

void InitWindow::SetWarning(const std::string& main, const std::string& advice) {
  lblWarning[0]->setText(Q(main));
  lblWarning[1]->setText(Q(advice));
}

void InitWindow::SetWarningColor(unsigned rgb) {
  // Only the main line is coloured. name() gives the colour as "#rrggbb" for the style sheet.
  lblWarning[0]->setStyleSheet(QStringLiteral("color: %1;").arg(Rgb(rgb).name()));
}

void InitWindow::EnableOk(bool on) { cmdOK->setEnabled(on); }

void InitWindow::ShowFinished() {
  finished_ = true;
  cmdOK->setText(QStringLiteral("OK"));
  cmdOK->setStyleSheet(QStringLiteral("background-color: #80FF80;"));
  cmdOK->setEnabled(true);
  cmdOK->setDefault(true);
}

void InitWindow::SetBusyPointer(bool busy) {
  // Override cursors stack, so the busy_ guard keeps each setOverrideCursor paired with exactly
  // one restore.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void InitWindow::Unload() { CloseNow(QDialog::Rejected); }

// closing_ is true only around done(), so closeEvent and reject let only this program-made close
// through.
void InitWindow::CloseNow(int result) {
  SetBusyPointer(false);
  closing_ = true;
  done(result);
  closing_ = false;
}

void InitWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  picFocus->setFocus();
  // Activation runs the sequence once per showing, after the window is up.
  if (!started_) {
    started_ = true;
    // A zero-delay single shot runs RunSequence after showEvent returns, once the window is up,
    // rather than inside the show.
    QTimer::singleShot(0, this, [this] { RunSequence(); });
  }
}

void InitWindow::RunSequence() {
  // While Run is in progress, a click on ABORT only requests the abort (see OkClicked).
  running_ = true;
  InitSequence::Outcome out = seq_->Run();
  running_ = false;
  // ABORT pressed during the last step: carried out now that it returned.
  if (seq_->abortRequested()) {
    // The abort is sent only while the link is still on-line. Either way the outcome becomes
    // Offline and the window closes.
    if (!ctx_.link.offline()) seq_->Abort();
    out = InitSequence::Outcome::Offline;
  }
  // isVisible() guards against closing again a window that the sequence has already unloaded.
  if (out == InitSequence::Outcome::Offline && isVisible()) CloseNow(QDialog::Rejected);
}

// Finished: OK accepts. Running: the abort is deferred to RunSequence. Otherwise the sequence is
// aborted at once and the window rejected.
void InitWindow::OkClicked() {
  picFocus->setFocus();
  if (finished_) {
    CloseNow(QDialog::Accepted);
    return;
  }
  if (running_) {
    seq_->RequestAbort();
    return;
  }
  seq_->Abort();
  if (isVisible()) CloseNow(QDialog::Rejected);
}

void InitWindow::closeEvent(QCloseEvent* e) {
  // Any close that CloseNow did not start is refused, so the title bar cannot end the
  // initialisation.
  if (closing_)
    e->accept();
  else
    e->ignore();
}

void InitWindow::reject() {
  // Esc and the close box do not end the initialisation.
  if (closing_) QDialog::reject();
}

void InitWindow::keyPressEvent(QKeyEvent* e) {
  // Space is always swallowed. It acts only once, while ABORT is offered and enabled, because it
  // disables the button.
  if (e->key() == Qt::Key_Space) {
    if (!finished_ && cmdOK->isEnabled()) {
      cmdOK->setEnabled(false);
      // Space while ABORT is offered: the main window's STOP goes off too.
      ctx_.main.DisableStop();
      ctx_.main.StopAsked();
    }
    return;
  }
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && finished_) {
    OkClicked();
    return;
  }
  // Escape is swallowed here, and reject refuses it too.
  if (e->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(e);
}

}  // namespace quirel
