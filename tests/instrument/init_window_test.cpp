// SPDX-License-Identifier: GPL-3.0-or-later
// InitWindow driven by the sequence against a scripted bridge: the grid, the
// warning lines and the button after success and failure, the refused close
// box, and screenshots of both ends for a look.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>

#include "instrument_fixture.h"
#include "tests/support/bridge_access.h"

namespace quirel::testing {
namespace {

void Shot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral("/tmp/quirel-shots"));
  w.grab().save(QStringLiteral("/tmp/quirel-shots/") + name);
}

// Shows the window and lets its activation run the sequence to its end.
void RunShown(InitWindow& w) {
  w.show();
  for (int i = 0; i < 50 && !w.finished() && (w.isVisible() || w.running()); ++i) QCoreApplication::processEvents();
}

class InitWindowTest : public ::testing::Test {
 protected:
  InitWindowTest() : port(clock), rig(port, clock) {
    port.instrumentOn = {1};
    bridge.Install(port);
  }
  FakeClock clock;
  FakePort port;
  Rig rig;
  FakeBridge bridge;
  // The window's sequence runs as INITIALIZE's plan.
  testing::PlanTurn inPlan{rig.exec};
};

TEST_F(InitWindowTest, SuccessShowsGreenRowsAndOk) {
  InitWindow w(InitReach::Of(rig.ctx), rig.host);
  RunShown(w);
  ASSERT_TRUE(w.finished());
  EXPECT_EQ(w.okButton()->text(), QStringLiteral("OK"));
  EXPECT_TRUE(w.okButton()->isEnabled());
  EXPECT_EQ(w.warning(0)->text(), QStringLiteral("QXK1 and TQ4 WAS SUCCESSFULLY INITIALIZED"));
  QTableWidget* g = w.grid();
  ASSERT_EQ(g->rowCount(), 11);
  EXPECT_EQ(g->item(2, 0)->text(), QStringLiteral("-> FIRMWARE VERSION"));
  EXPECT_EQ(g->item(2, 1)->background().color(), QColor(0x00, 0xFF, 0x00));
  EXPECT_EQ(g->item(8, 1)->background().color(), QColor(0xFF, 0xC0, 0xC0));
  Shot(w, QStringLiteral("frmInit-success.png"));

  // The close box is refused even now; OK closes with the unit recognised.
  w.close();
  EXPECT_TRUE(w.isVisible());
  w.okButton()->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(w.ready());
}

TEST_F(InitWindowTest, CloseRefusedWhileRunning) {
  InitWindow w(InitReach::Of(rig.ctx), rig.host);
  bool tried = false;
  port.SetResponder([&](const std::string& cmd, FakePort& p) {
    if (cmd == "M" && !tried) {
      tried = true;
      w.close();
      EXPECT_TRUE(w.isVisible());
      EXPECT_TRUE(w.running());
    }
    bridge.Answer(cmd, p);
  });
  RunShown(w);
  EXPECT_TRUE(tried);
  EXPECT_TRUE(w.finished());
}

// A message box that photographs the window it appears over.
class ShootingUi : public RecordingUi {
 public:
  int MessageBox(const std::string& text, const std::string& title, int style) override {
    if (window != nullptr && !name.isEmpty()) Shot(*window, name);
    name.clear();
    return RecordingUi::MessageBox(text, title, style);
  }
  QWidget* window = nullptr;
  QString name;
};

TEST(InitWindowFailure, UnitNotRecognisedShowsWarningThenCloses) {
  FakeClock clock;
  FakePort port(clock);
  port.instrumentOn = {1};
  FakeBridge bridge;
  bridge.unit = "** TQ NO UNIT FOUND";
  bridge.Install(port);
  Rig rig(port, clock);
  ShootingUi ui;
  Link link(rig.s, port, clock, ui, rig.log);
  HandledExecutor exec(link);
  const testing::PlanTurn inPlan(exec);
  AppContext ctx{rig.s, link, rig.config, clock, rig.log, rig.main, exec};
  InitWindow w(InitReach::Of(ctx), rig.host);
  ui.window = &w;
  ui.name = QStringLiteral("frmInit-failure.png");
  RunShown(w);
  EXPECT_EQ(ui.name, QString());  // the picture was taken
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes[0].text, "LABORATORY POWER SUPPLY ERROR!");
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.ready());
  EXPECT_TRUE(link.offline());
  EXPECT_EQ(w.warning(0)->text(), QStringLiteral("TEMPERATURE CONTROL UNIT WAS NOT SUCCESSFULLY INITIALIZED!"));
}

TEST_F(InitWindowTest, AbortButtonEndsOffline) {
  InitWindow w(InitReach::Of(rig.ctx), rig.host);
  port.SetResponder([&](const std::string& cmd, FakePort& p) {
    if (cmd == "a") w.okButton()->click();
    bridge.Answer(cmd, p);
  });
  RunShown(w);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(rig.link.offline());
  EXPECT_FALSE(w.ready());
  EXPECT_EQ(rig.Mon()[rig.Mon().size() - 2], "Aborted by Sumer Cmd |  TT:TT:TT");
}

// Space while ABORT is offered disables ABORT and the main window's STOP;
// the sequence goes on to its end.
TEST_F(InitWindowTest, SpaceDuringAbortDisablesStop) {
  InitWindow w(InitReach::Of(rig.ctx), rig.host);
  bool pressed = false;
  port.SetResponder([&](const std::string& cmd, FakePort& p) {
    if (cmd == "a" && !pressed) {
      pressed = true;
      QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
      QCoreApplication::sendEvent(&w, &space);
      EXPECT_FALSE(w.okButton()->isEnabled());
    }
    bridge.Answer(cmd, p);
  });
  RunShown(w);
  EXPECT_TRUE(pressed);
  EXPECT_NE(std::find(rig.main.calls.begin(), rig.main.calls.end(), "DisableStop"), rig.main.calls.end());
  EXPECT_NE(std::find(rig.main.calls.begin(), rig.main.calls.end(), "StopAsked"), rig.main.calls.end());
  EXPECT_TRUE(w.finished());
}

}  // namespace
}  // namespace quirel::testing
