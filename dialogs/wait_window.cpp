// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/wait_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

namespace quirel {

// Short_Time does not pad the minutes: 125 gives "2:05". Long_Time pads them: 65 gives "01:05".
// Negative input shows as zero in both.
std::string CoilWait::Short_Time(long seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", seconds / 60, seconds % 60);
  return buf;
}

std::string CoilWait::Long_Time(long seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld", seconds / 60, seconds % 60);
  return buf;
}

// Resets the countdown. Arm(600.4f) sets the remaining time to 600, the text to "10:00" and the
// progress maximum to 600. A zero or negative time stops the ticks without calling Finish, so
// neither the ring nor onFinished fires.
void CoilWait::Arm(float seconds) {
  waitsec_ = seconds;
  elapsed_ = 0;
  remaining_ = std::lround(static_cast<double>(seconds));
  timer_ = Short_Time(remaining_);
  max_ = static_cast<int>(std::lround(static_cast<double>(seconds)));
  value_ = 0;
  reduceEnabled_ = true;
  if (seconds <= 0) {
    waitsec_ = 0;
    ticks_.Stop();
    if (onChanged) onChanged();
    return;
  }
  ticks_.Start([this] { Tick(); });
  if (onChanged) onChanged();
}

// Each tick counts as one second against all three counters.
void CoilWait::Tick() {
  if (waitsec_ <= 0) return;
  waitsec_ -= 1;
  elapsed_ += 1;
  remaining_ -= 1;
  Update();
}

// Removes a minute. With 45 s left, waitsec_ drops to -15, and Update then ends the wait through
// Finish.
void CoilWait::Reduce() {
  if (waitsec_ <= 0) return;
  waitsec_ -= 60;
  elapsed_ += 60;
  remaining_ -= 60;
  Update();
}

void CoilWait::Update() {
  if (waitsec_ <= 0) {
    Finish();
    return;
  }
  timer_ = Long_Time(remaining_) + " s";
  // Progress is capped at max_, because elapsed_ is a float while max_ is the rounded start time.
  value_ = std::min(max_, static_cast<int>(elapsed_));
  if (onChanged) onChanged();
}

// Puts the display in its final state and stops the ticks before the ring, then calls onFinished
// last. The sound therefore plays while the window is still shown, and the window closes
// afterwards.
void CoilWait::Finish() {
  waitsec_ = 0;
  remaining_ = 0;
  elapsed_ = static_cast<float>(max_);
  timer_ = Long_Time(0) + " s";
  value_ = max_;
  ticks_.Stop();
  reduceEnabled_ = false;
  if (onChanged) onChanged();
  if (ring && onRing) onRing();
  if (onFinished) onFinished();
}

QtTickSource::QtTickSource(int intervalMs) : timer_(std::make_unique<QTimer>()) {
  // PreciseTimer keeps the tick interval steady, since each tick is counted as a whole second.
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(intervalMs);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    if (onTick_) onTick_();
  });
}

QtTickSource::~QtTickSource() = default;

// A new callback replaces the old one, and start() restarts the timer if it is already running.
void QtTickSource::Start(std::function<void()> onTick) {
  onTick_ = std::move(onTick);
  timer_->start();
}

void QtTickSource::Stop() { timer_->stop(); }
bool QtTickSource::Active() const { return timer_->isActive(); }

WaitWindow::WaitWindow(QWidget* parent, std::unique_ptr<TickSource> ticks)
    : QDialog(parent), ticks_(ticks ? std::move(ticks) : std::make_unique<QtTickSource>()) {
  wait_ = std::make_unique<CoilWait>(*ticks_);
  setWindowTitle(QStringLiteral("Waiting to eliminate coil drift"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* layout = new QVBoxLayout(this);
  Label1 = new QLabel(QStringLiteral("After SWITCHING ON or FREQUENCY CHANGE\r\nthe instrument should be stabilized\r\n"
                                     "for at least 10 min to eliminate coil drift."),
                      this);
  Label1->setAlignment(Qt::AlignCenter);
  lblTimer = new QLabel(QStringLiteral("0:00"), this);
  lblTimer->setAlignment(Qt::AlignCenter);
  QFont big = lblTimer->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  lblTimer->setFont(big);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setTextVisible(false);
  cmdReduce = new QPushButton(QStringLiteral("REDUCE WAITING TIME"), this);
  cmdReduce->setToolTip(QStringLiteral("Reduce waiting time by 1 min (Space bar)"));
  // Without focus, Space cannot press the button or toggle the check box. It reaches keyPressEvent
  // instead and counts as exactly one reduction.
  cmdReduce->setFocusPolicy(Qt::NoFocus);
  chkRing = new QCheckBox(QStringLiteral("Ring when finished"), this);
  chkRing->setFocusPolicy(Qt::NoFocus);
  picFocus = new QWidget(this);
  picFocus->setFixedSize(1, 1);
  picFocus->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(Label1);
  layout->addWidget(lblTimer);
  layout->addWidget(ProgressBar1);
  layout->addWidget(cmdReduce);
  layout->addWidget(chkRing);
  layout->addWidget(picFocus);

  connect(cmdReduce, &QPushButton::clicked, this, [this] {
    picFocus->setFocus();
    wait_->Reduce();
  });
  connect(chkRing, &QCheckBox::toggled, this, [this](bool on) {
    wait_->ring = on;
    picFocus->setFocus();
  });
  wait_->onChanged = [this] { Refresh(); };
  wait_->onRing = [this] {
    if (ringPlayer)
      ringPlayer();
    else
      QApplication::beep();
  };
  // Only a shown window is closed, with Accepted, and closing_ is raised around the call as in
  // CloseByProgram.
  wait_->onFinished = [this] {
    if (isVisible()) {
      closing_ = true;
      done(QDialog::Accepted);
      closing_ = false;
    }
  };
  Refresh();
}

WaitWindow::~WaitWindow() = default;

void WaitWindow::Refresh() {
  lblTimer->setText(QString::fromStdString(wait_->timerText()));
  // A range of 0..0 would turn the bar into a busy indicator, so the maximum is at least 1 and the
  // value is 0 when no wait is armed.
  ProgressBar1->setRange(0, std::max(1, wait_->progressMax()));
  ProgressBar1->setValue(wait_->progressMax() > 0 ? wait_->progressValue() : 0);
  cmdReduce->setEnabled(wait_->reduceEnabled());
}

void WaitWindow::ShowModal() {
  // With no pending wait, the dialog is never shown and the call returns at once.
  if (!wait_->pending()) return;
  exec();
}

void WaitWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  picFocus->setFocus();
}

void WaitWindow::CloseByProgram() {
  if (!isVisible()) return;
  closing_ = true;
  // Rejected tells a close by the program apart from the Accepted of a finished countdown.
  done(QDialog::Rejected);
  closing_ = false;
}

void WaitWindow::closeEvent(QCloseEvent* e) {
  // A shown wait ends only by the countdown or by reductions.
  if (closing_)
    e->accept();
  else
    e->ignore();
}

void WaitWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space && cmdReduce->isEnabled()) {
    picFocus->setFocus();
    wait_->Reduce();
    return;
  }
  // Escape is swallowed, because QDialog would otherwise reject the dialog and end the wait early.
  if (e->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(e);
}

}  // namespace quirel
