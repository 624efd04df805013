// SPDX-License-Identifier: GPL-3.0-or-later
// The coil-drift countdown with ticks by hand, and the window around it.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>

#include "dialogs/wait_window.h"

namespace quirel {
namespace {

// Replaces real timing: Start keeps the callback and marks the source active, and Fire calls the
// callback by hand.
class ManualTicks : public TickSource {
 public:
  void Start(std::function<void()> f) override {
    tick = std::move(f);
    active = true;
  }
  void Stop() override { active = false; }
  bool Active() const override { return active; }
  void Fire(int n = 1) {
    // Active is checked before each tick, so a tick that stops the source ends the loop and later
    // fires do nothing.
    for (int i = 0; i < n && active; ++i) tick();
  }
  std::function<void()> tick;
  bool active = false;
};

class CoilWaitTest : public ::testing::Test {
 protected:
  // ticks is declared before wait, so it is constructed first and exists when wait is built on it.
  CoilWaitTest() : wait(ticks) {
    wait.onRing = [this] { ++rings; };
    wait.onFinished = [this] { ++finishes; };
  }
  ManualTicks ticks;
  CoilWait wait;
  int rings = 0, finishes = 0;
};

TEST_F(CoilWaitTest, ArmShowsFullTimeThenCountsDown) {
  // Arming shows the full time without the " s" suffix, which appears once counting has started.
  wait.Arm(600);
  EXPECT_EQ(wait.timerText(), "10:00");
  EXPECT_TRUE(wait.counting());
  EXPECT_EQ(wait.progressMax(), 600);
  EXPECT_EQ(wait.progressValue(), 0);
  ticks.Fire();
  EXPECT_EQ(wait.timerText(), "09:59 s");
  EXPECT_EQ(wait.waitsec(), 599.0f);
  EXPECT_EQ(wait.progressValue(), 1);
}

// Each Reduce cuts a minute: nine leave 01:00, and the tenth finishes at once, rings because ring
// is set, and stops counting.
TEST_F(CoilWaitTest, TenReductionsFinishAtOnceWithRing) {
  wait.ring = true;
  wait.Arm(600);
  for (int i = 0; i < 9; ++i) wait.Reduce();
  EXPECT_EQ(wait.timerText(), "01:00 s");
  EXPECT_EQ(finishes, 0);
  wait.Reduce();
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(rings, 1);
  EXPECT_EQ(wait.waitsec(), 0.0f);
  EXPECT_EQ(wait.timerText(), "00:00 s");
  EXPECT_FALSE(wait.counting());
  EXPECT_FALSE(wait.reduceEnabled());
  EXPECT_FALSE(wait.pending());
}

// With 30 s left, Reduce goes straight to zero and fills the bar.
TEST_F(CoilWaitTest, ReduceBelowAMinuteFinishesWithFullBar) {
  wait.Arm(600);
  ticks.Fire(570);
  EXPECT_EQ(wait.timerText(), "00:30 s");
  wait.Reduce();
  EXPECT_EQ(wait.waitsec(), 0.0f);
  EXPECT_EQ(wait.progressValue(), wait.progressMax());
  EXPECT_EQ(rings, 0);  // ring not chosen
  EXPECT_EQ(finishes, 1);
}

TEST_F(CoilWaitTest, CountsToTheEnd) {
  wait.Arm(600);
  ticks.Fire(599);
  EXPECT_EQ(wait.timerText(), "00:01 s");
  ticks.Fire();
  EXPECT_EQ(finishes, 1);
  ticks.Fire(5);  // the timer is off: nothing more happens
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(wait.waitsec(), 0.0f);
}

// Short_Time drops the leading zero of the minutes; Long_Time pads the minutes to two digits.
TEST(CoilWaitFormat, Times) {
  EXPECT_EQ(CoilWait::Short_Time(600), "10:00");
  EXPECT_EQ(CoilWait::Short_Time(65), "1:05");
  EXPECT_EQ(CoilWait::Long_Time(599), "09:59");
  EXPECT_EQ(CoilWait::Long_Time(0), "00:00");
}

// The window owns the tick source, so t is kept to fire it. The count runs while hidden, a close
// during counting is refused, and reaching zero hides the window.
TEST(FrmWait, CountsWhileHiddenAndRefusesClose) {
  auto ticks = std::make_unique<ManualTicks>();
  ManualTicks* t = ticks.get();
  WaitWindow w(nullptr, std::move(ticks));
  w.Arm(600);
  EXPECT_FALSE(w.isVisible());
  t->Fire(3);
  EXPECT_EQ(w.waitsec(), 597.0f);
  EXPECT_EQ(w.findChildren<QLabel*>().at(1)->text(), QStringLiteral("09:57 s"));
  w.show();
  w.close();
  EXPECT_TRUE(w.isVisible());
  t->Fire(597);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.waitsec(), 0.0f);
}

}  // namespace
}  // namespace quirel
