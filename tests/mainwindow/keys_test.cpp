// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "tests/mainwindow/window_fixture.h"

namespace quirel::testing {
namespace {

// Loads the window from a good configuration, then replaces each part hook with a recorder that
// appends a name to calls. Tests can then see which commands a key or click reached, and in what
// order, without any dialog opening.
class KeysTest : public WindowTest {
 protected:
  void SetUp() override {
    WriteConfig(GoodConfig(false));
    // ASSERT_TRUE ends SetUp on a failed start-up, so no test body runs against a window that did
    // not load.
    ASSERT_TRUE(w->Form_Load());
    auto& h = parts;
    // Returns false by default; tests that need a successful initialisation replace this hook with
    // one that sets s.unitok and returns true.
    h.showInit = [this] {
      calls.push_back("init");
      return false;
    };
    h.newSpec = [this] { calls.push_back("new"); };
    h.specSave = [this] { calls.push_back("save"); };
    h.stopAsk = [this] { calls.push_back("stop"); };
    h.start = [this] { calls.push_back("start"); };
  }
  // Hook names in the order they were called; the table-driven test clears it before each case.
  std::vector<std::string> calls;
};

TEST_F(KeysTest, ShortcutsActOnlyWhenTheirButtonIsEnabled) {
  struct Case {
    const char* name;
    int state;
    int key;
    Qt::KeyboardModifiers mods;
    std::vector<std::string> calls;
  };
  // The states are as the case names label them: 1 is idle, 3 is running, 4 has save enabled.
  // Modifiers matter per key: Shift+N does nothing, while Shift+Space and Ctrl+Space still stop.
  // Ctrl+Insert reaches init, but Ctrl+Shift+Insert does not.
  const std::vector<Case> cases = {
      {"N in idle", 1, Qt::Key_N, Qt::NoModifier, {"new"}},
      {"N while running", 3, Qt::Key_N, Qt::NoModifier, {}},
      {"Shift+N", 1, Qt::Key_N, Qt::ShiftModifier, {}},
      {"S with save enabled", 4, Qt::Key_S, Qt::NoModifier, {"save"}},
      {"S in idle", 1, Qt::Key_S, Qt::NoModifier, {}},
      {"space while running", 3, Qt::Key_Space, Qt::NoModifier, {"stop"}},
      {"space in idle", 1, Qt::Key_Space, Qt::NoModifier, {}},
      {"Shift+Space while running", 3, Qt::Key_Space, Qt::ShiftModifier, {"stop"}},
      {"Ctrl+Space while running", 3, Qt::Key_Space, Qt::ControlModifier, {"stop"}},
      {"Enter in idle presses NEW", 1, Qt::Key_Return, Qt::NoModifier, {"new"}},
      {"keypad Enter in idle", 1, Qt::Key_Enter, Qt::KeypadModifier, {"new"}},
      {"Enter while running presses nothing", 3, Qt::Key_Return, Qt::NoModifier, {}},
      {"Ctrl+Shift+Insert", 0, Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier, {}},
      {"Ctrl+Insert", 0, Qt::Key_Insert, Qt::ControlModifier, {"init"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    // INIT is re-enabled on every pass, before the state is applied, so each case starts from the
    // same button state whatever an earlier case left behind.
    w->cmdINIT->setEnabled(true);
    w->Commands_Set(c.state);
    // Form_KeyDown is called directly, with no focus or event delivery involved;
    // KeysReachTheWindowThroughItsControls drives real key events instead.
    w->Form_KeyDown(c.key, c.mods);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(KeysTest, EnterStartsTheRunWhenStartIsTheDefault) {
  w->Commands_Set(2);
  // In state 2 the default action is START, so Return starts the run, and Form_KeyDown returns
  // true.
  EXPECT_TRUE(w->Form_KeyDown(Qt::Key_Return, Qt::NoModifier));
  EXPECT_EQ(calls, std::vector<std::string>{"start"});
}

TEST_F(KeysTest, KeysReachTheWindowThroughItsControls) {
  w->show();
  QApplication::setActiveWindow(w.get());
  // Key clicks go to the active window; if activation fails, the assertion stops the test instead
  // of letting it report keys that went nowhere.
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  w->Commands_Set(1);
  QTest::keyClick(w->Picture1, Qt::Key_N);
  QTest::keyClick(w->chkRing, Qt::Key_N);
  // Both widgets pass N on to the window, so NEW is recorded once for each click.
  EXPECT_EQ(calls, (std::vector<std::string>{"new", "new"}));
  // Focus returns to the focus picture after a button action.
  w->cmdNEW->click();
  EXPECT_EQ(QApplication::focusWidget(), w->Picture1);
  // A letter typed into a text box stays text.
  auto* edit = new QLineEdit(w->centralWidget());
  // The cmdNEW click above recorded its own call, so the list is cleared before the text-box
  // check.
  calls.clear();
  QTest::keyClick(edit, Qt::Key_N);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(edit->text(), "n");
  w->hide();
}

// A window without the parts behind it is a wiring fault: it says so at
// once instead of offering commands that do nothing.
TEST_F(KeysTest, AWindowWithoutItsPartsRefusesToStart) {
  // The environment gives only the message box, terminate and folder hooks, and SetParts is never
  // called. Form_Load must then throw std::logic_error.
  MainWindowEnv env;
  env.messageBox = [](const MsgBoxRequest&) { return int(mb::Ok); };
  env.terminate = [](int) {};
  env.folderWritable = [](const std::string&) { return true; };
  MainWindow bare(s, config, clock, log, env);
  bare.SetLink(*link, *exec);
  EXPECT_THROW(bare.Form_Load(), std::logic_error);
}

TEST_F(KeysTest, InitializeWithSuccessfulDialogReachesIdle) {
  // Nominal and measured gain agree (2.0 against 2.0, tolerance 0.1), so this calibration does not
  // stop the window reaching idle.
  s.gainnom[1] = 2.0f;
  s.gaintol = 0.1f;
  s.gainb[1] = 2.0f;
  parts.showInit = [this] {
    s.unitok = true;
    return true;
  };
  w->cmdINIT_Click();
  EXPECT_TRUE(w->link()->connected());
  EXPECT_EQ(w->Stage(), 1);
  EXPECT_FALSE(w->cmdINIT->isVisibleTo(w.get()));
  EXPECT_TRUE(w->cmdNEW->isEnabled());
  EXPECT_TRUE(w->cmdSettings->isEnabled());
  EXPECT_TRUE(w->cmdCalib->isEnabled());
  EXPECT_EQ(w->led(), Led::Green);
  EXPECT_EQ(w->panelText(2), "INSTRUMENT IS READY");
  EXPECT_TRUE(w->timTime->isActive());
  // SetUp's Form_Load already turned the screen saver off once, and initialisation turns it off
  // again, giving 2.
  EXPECT_EQ(saver.offs, 2);
}

TEST_F(KeysTest, InitializeWithAFaultyUnitStaysLocked) {
  parts.showInit = [this] {
    s.unitok = true;
    // A unit that reports OK but has waterbad set still connects and reaches stage 1, yet NEW
    // stays disabled.
    s.waterbad = true;
    return true;
  };
  w->cmdINIT_Click();
  EXPECT_TRUE(w->link()->connected());
  EXPECT_EQ(w->Stage(), 1);
  EXPECT_FALSE(w->cmdNEW->isEnabled());
}

TEST_F(KeysTest, OfflineResetOffersInitializeAgain) {
  parts.showInit = [this] {
    s.unitok = true;
    return true;
  };
  int unloads = 0;
  parts.unloadDialogs = [&] { ++unloads; };
  // The mode colour is set before initialisation. After OfflineReset the status colour is expected
  // to return to this value, not to 0x80C0FF set below.
  w->SetModeColor(0xE8EEF4);
  w->cmdINIT_Click();
  w->SetStatusColor(0x80C0FF);
  // The test loop is started so that the check on timTestLoop shows OfflineReset stops it.
  w->EnableTestLoop(true);
  w->OfflineReset();
  // The dialogs are unloaded exactly once by the reset.
  EXPECT_EQ(unloads, 1);
  EXPECT_TRUE(w->cmdINIT->isVisibleTo(w.get()));
  EXPECT_TRUE(w->cmdINIT->isEnabled());
  EXPECT_TRUE(w->cmdINIT->font().bold());
  EXPECT_FALSE(w->cmdNEW->isEnabled());
  EXPECT_FALSE(w->timTestLoop->isActive());
  EXPECT_FALSE(w->timTime->isActive());
  EXPECT_EQ(w->statusColor(), 0xE8EEF4u);
  EXPECT_EQ(w->led(), Led::Off);
}

}  // namespace
}  // namespace quirel::testing
