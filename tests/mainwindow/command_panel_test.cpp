// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QPushButton>

#include "tests/mainwindow/window_fixture.h"

namespace quirel::testing {
namespace {

// Counts the style changes of the widgets it watches.
class StyleChanges : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::StyleChange) ++count;
    return false;
  }
};

class CommandPanelTest : public WindowTest {
 protected:
  void SetUp() override {
    WriteConfig(GoodConfig(false));
    ASSERT_TRUE(w->Form_Load());
    w->show();
    QApplication::processEvents();
    for (QPushButton* b : w->findChildren<QPushButton*>()) b->installEventFilter(&changes);
  }
  StyleChanges changes;
};

// The idle tick sets the command panel every second. Set again to what it
// shows, the buttons must keep their style: a style set anew gives a button
// a new palette, and each repaint then stores another button image in Qt's
// pixmap cache, 10 MB of them within a coil-drift wait.
TEST_F(CommandPanelTest, SettingTheSameCommandsAgainLeavesTheButtonsAlone) {
  w->Commands_Set(1);
  QApplication::processEvents();
  changes.count = 0;
  for (int tick = 0; tick < 50; ++tick) {
    w->Commands_Set(1);
    w->repaint();
    QApplication::processEvents();
  }
  EXPECT_EQ(changes.count, 0);
  // A change of state still colours the buttons.
  w->Commands_Set(2);
  QApplication::processEvents();
  EXPECT_GT(changes.count, 0);
  EXPECT_NE(w->cmdSTART->styleSheet(), QString());
}

}  // namespace
}  // namespace quirel::testing
