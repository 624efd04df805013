// SPDX-License-Identifier: GPL-3.0-or-later
// The coil-drift wait WaitWindow: counts a waiting time down once a second from
// the moment it is armed, shown or not; the operator may shorten it a minute
// at a time and have it ring at the end. The countdown itself is CoilWait, a
// plain class driven by an injected tick source.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QCheckBox;
class QTimer;

namespace quirel {

// A one-second tick (Timer1). The window uses a precise QTimer; tests tick
// by hand.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual void Start(std::function<void()> onTick) = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
};

class CoilWait {
 public:
  explicit CoilWait(TickSource& ticks) : ticks_(ticks) {}

  // Arms a wait of seconds (loads the state and starts counting).
  void Arm(float seconds);
  void Tick();
  // One minute less (REDUCE WAITING TIME, or Space).
  void Reduce();

  // Seconds still to wait; 0 when no wait is pending.
  float waitsec() const { return waitsec_; }
  bool pending() const { return waitsec_ > 0; }
  const std::string& timerText() const { return timer_; }
  int progressMax() const { return max_; }
  int progressValue() const { return value_; }
  bool reduceEnabled() const { return reduceEnabled_; }
  bool counting() const { return ticks_.Active(); }

  bool ring = false;                     // chkRing
  std::function<void()> onRing;          // plays the ring to its end
  std::function<void()> onFinished;      // the window unloads
  std::function<void()> onChanged;       // the display follows

  // "N:Ss" (600 -> "10:00") and "Nn:Ss" (599 -> "09:59") of whole seconds.
  static std::string Short_Time(long seconds);
  static std::string Long_Time(long seconds);

 private:
  void Update();
  void Finish();

  TickSource& ticks_;
  float waitsec_ = 0;
  float elapsed_ = 0;
  long remaining_ = 0;  // whole seconds shown
  int max_ = 0;
  int value_ = 0;
  std::string timer_ = "0:00";
  bool reduceEnabled_ = true;
};

class QtTickSource : public TickSource {
 public:
  // intervalMs: one second of program time (shorter under a scaled clock).
  explicit QtTickSource(int intervalMs = 1000);
  ~QtTickSource() override;
  void Start(std::function<void()> onTick) override;
  void Stop() override;
  bool Active() const override;

 private:
  std::unique_ptr<QTimer> timer_;
  std::function<void()> onTick_;
};

// The wait window (frmWait).
class WaitWindow : public QDialog {
  Q_OBJECT
 public:
  // ring plays the sound file to its end (synchronously); empty: a beep.
  explicit WaitWindow(QWidget* parent = nullptr, std::unique_ptr<TickSource> ticks = nullptr);
  ~WaitWindow() override;

  CoilWait& wait() { return *wait_; }
  // Arms a wait; the window stays hidden.
  void Arm(float seconds) { wait_->Arm(seconds); }
  float waitsec() const { return wait_->waitsec(); }
  // Shows the window modally while a wait is pending.
  void ShowModal();

  std::function<void()> ringPlayer;

 public:
  // The program's own close (off-line, exit, a new settings window, the end
  // of a run): always ends the window, unlike the title bar's close.
  void CloseByProgram();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void reject() override {}

 private:
  void Refresh();

  std::unique_ptr<TickSource> ticks_;
  std::unique_ptr<CoilWait> wait_;
  QLabel* Label1 = nullptr;
  QLabel* lblTimer = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* cmdReduce = nullptr;
  QCheckBox* chkRing = nullptr;
  QWidget* picFocus = nullptr;
  bool closing_ = false;
};

}  // namespace quirel
