// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QCloseEvent>
#include <QCheckBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "dialogs/settings_window.h"
#include "link/text_format.h"
#include "tests/dialogs/dialog_fixture.h"
#include "run/commands.h"
#include "tests/support/comma_locale.h"
#include "tests/support/size_limit.h"
#include "tests/support/bridge_access.h"

namespace quirel {
namespace {

using testing::DialogFixture;
using testing::FakePort;

// Runs Settings_Apply against the fixture with hooks that record each field, frequency and wait
// instead of driving the bridge. It keeps a person's clock apart from the instrument's clock.
class SettingsTest : public DialogFixture {
 protected:
  // The settings' steps run as OK's plan does.
  testing::PlanTurn inPlan{exec};

  SettingsHooks Hooks() {
    SettingsHooks h;
    // As the link's SetField and SetFreq: what the bridge took is in force.
    h.setField = [this](int f) {
      fieldsSet.push_back(f);
      return s.ifield = f;
    };
    h.setFreq = [this](int i) {
      freqsSet.push_back(i);
      s.ifreq = i;
      return Reply{};
    };
    // armWait only stores the seconds and waitLeft returns them unchanged, so an armed wait never
    // runs down during a test. The frequency test reads its 600 from here.
    h.armWait = [this](float sec) { armed = sec; };
    h.waitLeft = [this] { return armed; };
    h.showWait = [this] { ++waitShown; };
    h.modecolor = 0xECE9D8;
    // The person's clock is personNow, which only the tests move, so clock.Advance has no effect
    // on the window's time-out.
    h.personClock = [this] { return personNow; };
    // An empty run means no run is in progress. When a run is set, OK hands the changed settings
    // to runSettingsChanged, and they are collected in handed.
    h.runSettings = [this] { return run; };
    h.runSettingsChanged = [this](const RunSettings& r) { handed.push_back(r); };
    return h;
  }

  // A furnace OK input equal to the stored settings.
  SettingsInput Same() {
    // Tmin and Tmax come from the unit's run values for the stored settings, so an unchanged input
    // matches what is in force and a test changes only what it sets.
    SettingsInput in;
    in.unit = s.unit;
    in.freq = s.ifreq;
    in.heat = s.settings.iheat;
    in.field = std::to_string(s.ifield);
    in.tmin = std::to_string(s.unit->RunTmin(RunSettings_From(s)));
    in.tmax = std::to_string(s.unit->RunTmax(RunSettings_From(s)));
    in.linger = "0";
    in.tempchg = std::to_string(s.settings.tmedium);
    in.cycles = "1";
    in.tmaxinc = "100";
    return in;
  }

  bool Apply(const SettingsInput& in) {
    AppContext ctx = Ctx();
    // A fresh context and hooks are built for each call. The result is Settings_Apply's own, which
    // the link-failure tests expect to be false.
    return Settings_Apply(SettingsReach::Of(ctx), in, Hooks());
  }

  // A run in progress behind the window: its own settings, and what OK
  // handed to it.
  std::optional<RunSettings> run;
  std::vector<RunSettings> handed;

  std::vector<int> fieldsSet, freqsSet;
  double personNow = 5000.0;  // a person's real seconds, moved by the tests
  float armed = 0;
  int waitShown = 0;
};

TEST_F(SettingsTest, NothingChangedSendsNothingAndStoresTheRecords) {
  SettingsInput in = Same();
  in.tmax = "650";
  ASSERT_TRUE(Apply(in));
  // Only Tmax changed, a value kept by the program, so no command goes to the unit and the run
  // tick is not stopped. Record 4 is still rewritten.
  EXPECT_TRUE(port.commands.empty());
  EXPECT_EQ(std::count(main.calls.begin(), main.calls.end(), "TestLoop 0"), 0);
  EXPECT_EQ(s.settings.itmax, 650);
  EXPECT_EQ(Record(4), Config::Record(4, 650, "TEMPMAX"));
  // The apply ends by restoring the command panel for stage 1 and then showing the status bar.
  const std::vector<std::string> tail(main.calls.end() - 2, main.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Commands_Set 1", "Status_Display 1"}));
}

// Found in use: after a settings OK whose save a full disk refused, the
// status bar showed the new Tmax (650 degC) while the file kept 700, and the
// next INITIALIZE would have read 700 back without a word. A refused save
// changes nothing: the earlier settings stay in force and are shown.
TEST_F(SettingsTest, RefusedSaveKeepsTheEarlierSettingsInForceAndShowsThem) {
  const std::string before = Sav();
  std::remove(link.files().monfile.c_str());
  // The file size limit is one byte below the present file, so the rewrite of the records fails
  // with EFBIG. The callback joins the apply result, each message box and status panels 7 to 9
  // into one string, so the whole outcome is compared at once.
  const auto out = test::RunWithFileSizeLimit(before.size() - 1, [&] {
    SettingsInput in = Same();
    in.tmax = "650";
    in.tmin = "60";
    in.linger = "5";
    const bool applied = Apply(in);
    std::string told = applied ? "applied" : "not applied";
    for (const auto& b : ui.boxes) told += "|" + b.title + ": " + b.text;
    const StatusBarContent c = Status_Content(s, true);
    told += "|" + c.panels[7].text + "|" + c.panels[8].text + "|" + c.panels[9].text;
    return told;
  });
  ASSERT_TRUE(out.exited);
  const std::string degC = std::string(" ") + kDeg + "C";
  // The panels show 40, 700 and 0, the values of records 5, 4 and 7, not the 60, 650 and 5 that
  // were typed. Apply still returns true.
  EXPECT_EQ(out.text, "applied|Changing settings: THE SETTINGS COULD NOT BE SAVED! THE EARLIER SETTINGS STAY IN "
                      "FORCE.\r\n\r\n" + config.path() + ": " + std::strerror(EFBIG) + "|Tmin: 40" + degC +
                      "|Tmax: 700" + degC + "|Linger: 0 min");
  EXPECT_EQ(Sav(), before);
}

TEST_F(SettingsTest, FurnaceToCryostatAndBack) {
  unitCryo = true;
  SettingsInput in = Same();
  in.unit = &Cryostat_Unit();
  in.tmin = "-150";
  in.tmax = "20";
  ASSERT_TRUE(Apply(in));
  // The commands are t, | and ^ in this order; the responder answers rotator disable, TQ
  // deactivated and then the mode the unit reports.
  EXPECT_EQ(port.commands, (std::vector<std::string>{"t", "|", "^"}));
  EXPECT_EQ(s.unit, &Cryostat_Unit());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Changing temperature mode");
  EXPECT_EQ(ui.boxes[0].text, "-> INSTALL AND CONNECT CRYOSTAT\r\n\r\n" + std::string(31, '_') +
                                  "\r\n\r\nPRESS <<OK>> WHEN FINISHED");
  // The first colour is the hooks' modecolor, the second the new mode's own.
  EXPECT_EQ(main.colors, (std::vector<unsigned>{0xECE9D8, 0xC0FFFF}));
  EXPECT_EQ(s.settings.tminlow, -150);
  EXPECT_EQ(Record(10), Config::Record(10, -150, "TMINLOW"));
  EXPECT_EQ(Record(11), Config::Record(11, 20, "TMAXLOW"));
  // The mode change ends the monitored run, and the monitor file logs it with the fake clock's
  // 10:00 time.
  EXPECT_NE(Mon().find("Aborted by Sumer Cmd |  10:00:0"), std::string::npos) << Mon();
  // The run tick was stopped for the change and started again after it.
  EXPECT_NE(std::find(main.calls.begin(), main.calls.end(), "TestLoop 0"), main.calls.end());
  EXPECT_EQ(main.calls.back(), "Status_Display 1");

  // And back to the furnace.
  unitCryo = false;
  port.commands.clear();
  ui.boxes.clear();
  main.colors.clear();
  in = Same();
  in.unit = &Furnace_Unit();
  in.tmin = "50";
  in.tmax = "600";
  ASSERT_TRUE(Apply(in));
  EXPECT_EQ(port.commands, (std::vector<std::string>{"t", "|", "^"}));
  EXPECT_EQ(s.unit, &Furnace_Unit());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "-> DISCONNECT CRYOSTAT\r\n\r\n-> INSTALL FURNACE\r\n\r\n" + std::string(28, '_') +
                                  "\r\n\r\nPRESS <<OK>> WHEN FINISHED");
  EXPECT_EQ(main.colors.back(), 0xFFC0C0u);
  // Back in furnace mode, the new limits are stored as TEMPMAX and TEMPMIN, records 4 and 5.
  EXPECT_EQ(s.settings.itmax, 600);
  EXPECT_EQ(Record(4), Config::Record(4, 600, "TEMPMAX"));
  EXPECT_EQ(Record(5), Config::Record(5, 50, "TEMPMIN"));
}

struct WrongAnswer {
  const char* name;
  std::string reply;
  bool unitok;
};

TEST_F(SettingsTest, UnitAnsweringTheWrongModeChangesNothingStored) {
  // The unit either stays in the old mode, which keeps unitok, or reports no unit, which clears
  // it. Both cases leave the furnace in force.
  const WrongAnswer cases[] = {
      {"old mode", "** TQ FURNACE ACTIVATED", true},
      {"unknown unit", "** TQ NO UNIT FOUND", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.unit = &Furnace_Unit();
    s.unitok = true;
    ui.boxes.clear();
    answers["^"] = c.reply;
    const std::string before = Sav();
    SettingsInput in = Same();
    in.unit = &Cryostat_Unit();
    in.tmin = "-100";
    in.tmax = "10";
    in.field = "300";
    ASSERT_TRUE(Apply(in));
    EXPECT_EQ(s.unit, &Furnace_Unit());
    EXPECT_EQ(s.unitok, c.unitok);
    // The first box is the install prompt and the second the warning that the mode did not change.
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].text, "TEMPERATURE MODE WAS NOT CHANGED!\r\n\r\nHIGH TEMPERATURE MODE REMAINS ACTIVE.");
    EXPECT_EQ(ui.boxes[1].style, mb::OkOnly | mb::Exclamation);
    // No record is rewritten, even though cryostat limits were typed.
    EXPECT_EQ(Sav(), before);
    // The field is still applied.
    EXPECT_EQ(s.ifield, 300);
    // Reset to 200 so the next case's 300 is again a change and the field step runs.
    s.ifield = 200;
  }
}

TEST_F(SettingsTest, LinkFailureInTheMiddleOfAModeChangeLeavesTheFileAsItWas) {
  const std::string before = Sav();
  // No reply to ^ makes the link fail after t and | have been answered.
  silent.insert("^");
  unitCryo = true;
  SettingsInput in = Same();
  in.unit = &Cryostat_Unit();
  in.tmin = "-150";
  in.tmax = "20";
  // False marks the link failure. The window is reset to off-line once, and a communication error
  // box is the last one shown.
  EXPECT_FALSE(Apply(in));
  EXPECT_EQ(Sav(), before);
  EXPECT_TRUE(link.offline());
  EXPECT_EQ(ui.offlineResets, 1);
  EXPECT_EQ(ui.boxes.back().title, "Communication error");
  // -192 is record 10's value, so TMINLOW changed neither in the file nor in memory.
  EXPECT_EQ(s.settings.tminlow, -192);
}

TEST_F(SettingsTest, LinkFailureAtTheFieldAfterTheModeChangeStoresNothing) {
  const std::string before = Sav();
  unitCryo = true;
  SettingsInput in = Same();
  in.unit = &Cryostat_Unit();
  in.tmin = "-150";
  in.tmax = "20";
  in.field = "300";
  AppContext ctx = Ctx();
  SettingsHooks h = Hooks();
  // The field step throws a link error after the unit has switched, so the unit change stays but
  // nothing is written.
  h.setField = [](int) -> int { throw LinkError(kErrIllegal, "## ERROR IN SETTING FIELD!"); };
  EXPECT_FALSE(Settings_Apply(SettingsReach::Of(ctx), in, h));
  EXPECT_EQ(s.unit, &Cryostat_Unit());  // the unit did change
  EXPECT_EQ(Sav(), before);
  EXPECT_TRUE(link.offline());
}

TEST_F(SettingsTest, ErrorReplyToTheDeactivationSkipsToTheRestore) {
  const std::string before = Sav();
  // An error reply to the deactivation ends the change: ^ is never sent, and the frequency step is
  // skipped although in.freq is 2.
  answers["|"] = "## BAD TQ UNIT";
  SettingsInput in = Same();
  in.unit = &Cryostat_Unit();
  in.tmin = "-150";
  in.tmax = "20";
  in.freq = 2;
  ASSERT_TRUE(Apply(in));
  EXPECT_EQ(port.commands, (std::vector<std::string>{"t", "|"}));
  EXPECT_EQ(s.unit, &Furnace_Unit());
  EXPECT_TRUE(freqsSet.empty());
  EXPECT_EQ(Sav(), before);
  EXPECT_EQ(main.calls.back(), "Status_Display 1");
  // The run tick is restarted third from last, before the closing status display.
  EXPECT_EQ(main.calls[main.calls.size() - 3], "TestLoop 1");
}

TEST_F(SettingsTest, FrequencyChangeArmsTheCoilDriftWait) {
  SettingsInput in = Same();
  in.freq = 3;
  ASSERT_TRUE(Apply(in));
  // A new frequency goes through setFreq once and arms a 600 s wait.
  EXPECT_EQ(freqsSet, std::vector<int>{3});
  EXPECT_EQ(s.ifreq, 3);
  EXPECT_EQ(armed, 600.0f);
}

TEST_F(SettingsTest, ExtraFastIsUsedButNotStored) {
  SettingsInput in = Same();
  in.heat = 4;
  in.tempchg = "300";
  ASSERT_TRUE(Apply(in));
  // Heat 4 and its Tempchg of 300 are used in memory, but record 6 keeps the earlier heat rate of
  // 2.
  EXPECT_EQ(s.settings.iheat, 4);
  EXPECT_EQ(s.settings.tmedium, 300);
  EXPECT_EQ(Record(6), Config::Record(6, 2, "HEAT RATE"));
}

// In cryostat mode the heating-rate and repeated-heating boxes are
// disabled: a check the operator could not correct there is not run. The
// fall-back limit from cryostat temperatures would be below 25 degC, so an
// Extra fast choice kept from the furnace could never pass it.
TEST_F(SettingsTest, CryostatOkSkipsTheFurnaceOnlyBoxes) {
  SettingsInput in = Same();
  in.unit = &Cryostat_Unit();
  in.tmin = "-192";
  in.tmax = "0";
  in.heat = 4;
  in.tempchg = "300";
  in.rephea = true;
  in.cycles = "0";
  in.tmaxinc = "9999";
  // With cryostat limits the fall-back is below Tempchg's minimum of 25, so checking that box
  // could never pass.
  const int fallback = Fallback_Temp(-192, 0);
  ASSERT_LT(fallback, 25);
  // The furnace-only boxes hold values that would fail (cycles 0, increment 9999, Tempchg 300),
  // yet validation passes. With the same input switched to the furnace, Tempchg is the box
  // reported.
  EXPECT_FALSE(Settings_Validate(in, s, fallback).has_value());
  in.unit = &Furnace_Unit();
  in.tmin = "40";
  in.tmax = "700";
  const auto bad = Settings_Validate(in, s, fallback);
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->box, SettingsBox::Tempchg);
}

TEST_F(SettingsTest, AnEarlierCancelDoesNotSkipTheModeChange) {
  // A cancel left over from an earlier plan; the apply posted afterwards still sends all three
  // mode commands.
  link.Cancel();  // an earlier plan was cancelled
  unitCryo = false;
  SettingsInput in = Same();
  in.unit = &Cryostat_Unit();
  bool applied = false;
  // The test reads applied straight after Post, so the posted step has run by then.
  exec.Post("cmdOK_Click", [&] { applied = Apply(in); });
  ASSERT_TRUE(applied);
  EXPECT_EQ(port.commands, (std::vector<std::string>{"t", "|", "^"}));
  // The unit answered furnace (unitCryo is false), so the mode stays furnace although the commands
  // went out.
  EXPECT_EQ(s.unit, &Furnace_Unit());
}

// ---------------------------------------------------------------- window --

class SettingsWindowTest : public SettingsTest {
 protected:
  // Each context is kept in ctxs so it outlives its window, which Qt deletes itself. The QPointer
  // turns null once the window is gone.
  QPointer<SettingsWindow> Open() {
    AppContext* ctx = new AppContext(Ctx());
    ctxs.emplace_back(ctx);
    auto* w = new SettingsWindow(SettingsReach::Of(*ctx), Hooks());
    w->show();
    return w;
  }
  void TearDown() override {
    // Deferred deletes run here, so windows closed during a test are destroyed while the fixture's
    // members still exist.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::vector<std::unique_ptr<AppContext>> ctxs;
};

TEST_F(SettingsWindowTest, EveryBoxWithEveryKindOfBadTextKeepsTheFocusAndStoresNothing) {
  // These settings enable the repeated-heating boxes and, with heat 4, the Tempchg box, so each of
  // them is checked.
  s.settings.irepenb = 1;
  s.settings.rephea = true;
  s.settings.iheat = 4;
  const std::string before = Sav();
  struct Box {
    const char* name;
    QLineEdit* SettingsWindow::*single;
    std::size_t index;  // for arrays
    int which;          // 0 single, 1 txtTemp, 2 txtRepH
    const char* outOfRange;
  };
  // Each out-of-range value lies just past a limit: Tmin 101 over 100, Tmax 701 over 700, linger
  // 21 over 20, Tempchg 671 over the fall-back of 500 from 40 and 700, cycles 0 under 1, and
  // increment 501 over 500.
  const Box boxes[] = {
      {"txtField", &SettingsWindow::txtField, 0, 0, "701"},   {"txtTemp(1)", nullptr, 1, 1, "101"},
      {"txtTemp(2)", nullptr, 2, 1, "701"},                {"txtTemp(3)", nullptr, 3, 1, "21"},
      {"txtTempchg", &SettingsWindow::txtTempchg, 0, 0, "671"}, {"txtRepH(1)", nullptr, 1, 2, "0"},
      {"txtRepH(2)", nullptr, 2, 2, "501"},
  };
  const std::string bad[] = {"", "abc", "12,5", std::string(200, '7'), "1\xC2\xA0" "00", "<script>", "E"};
  for (const auto& b : boxes) {
    std::vector<std::string> texts(std::begin(bad), std::end(bad));
    texts.push_back(b.outOfRange);
    for (const auto& text : texts) {
      SCOPED_TRACE(std::string(b.name) + " \"" + text.substr(0, 12) + "\"");
      ui.boxes.clear();
      auto w = Open();
      // which selects a single box through a member pointer, or a box from one of the two arrays
      // by index.
      QLineEdit* box = b.which == 0 ? (*w).*(b.single) : b.which == 1 ? w->txtTemp[b.index] : w->txtRepH[b.index];
      box->setText(QString::fromStdString(text));
      // A refused OK leaves the window open, with focus and the whole text selected in the failing
      // box, no time-out running, no command sent and the file unchanged.
      w->cmdOK_Click();
      ASSERT_TRUE(w);
      EXPECT_TRUE(w->isVisible());
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_TRUE(ui.boxes[0].title.rfind("Incorrect", 0) == 0) << ui.boxes[0].title;
      EXPECT_EQ(w->failedBox(), box);
      EXPECT_EQ(w->focusWidget(), box);
      EXPECT_EQ(box->selectedText(), box->text());
      EXPECT_FALSE(w->timTimeout->isActive());
      EXPECT_TRUE(port.commands.empty());
      EXPECT_EQ(Sav(), before);
      // Cancel closes this window, so each text starts with a new one.
      w->cmdCancel_Click();
    }
  }
}

TEST_F(SettingsWindowTest, CancelStoresNothingAndRestoresTheCommandPanel) {
  const std::string before = Sav();
  auto w = Open();
  w->txtTemp[2]->setText("500");
  w->optCryoFurnace[1]->click();
  w->cmdCancel_Click();
  // The click on the cryostat option is dropped along with the typed text, and the command panel
  // is restored for stage 1.
  EXPECT_TRUE(!w || !w->isVisible());
  EXPECT_EQ(Sav(), before);
  EXPECT_TRUE(port.commands.empty());
  EXPECT_EQ(main.calls.back(), "Commands_Set 1");
}

// The time-out counts a person's seconds; the instrument's clock, however
// far it runs, does not close the window.
TEST_F(SettingsWindowTest, ThirtySecondsWithoutActivityCloseTheWindow) {
  const std::string before = Sav();
  auto w = Open();
  w->txtTemp[2]->setText("500");
  // Ten instrument minutes pass with no effect: the count still shows 30 s.
  clock.Advance(600.0);
  w->timTimeout_Timer();
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Settings - Timeout: 30 s");
  personNow += 20.0;
  w->timTimeout_Timer();
  EXPECT_EQ(w->windowTitle(), "Settings - Timeout: 10 s");
  // The option click resets the count, so 29 more seconds leave 1 s.
  w->optHeatRate[3]->click();  // activity restarts the count
  personNow += 29.0;
  w->timTimeout_Timer();
  EXPECT_EQ(w->windowTitle(), "Settings - Timeout: 1 s");
  personNow += 2.0;
  // 31 s after the last activity the remaining time is below zero, and the window closes without
  // saving.
  w->timTimeout_Timer();
  EXPECT_TRUE(!w || !w->isVisible());
  EXPECT_EQ(Sav(), before);
  EXPECT_EQ(main.calls.back(), "Commands_Set 1");
}

// Under the demo's 30x instrument clock a person still has 30 real seconds:
// after two real seconds of the window's own ticks it is open and counting.
TEST_F(SettingsWindowTest, ScaledInstrumentClockDoesNotHurryTheTimeout) {
  // The instrument clock runs 30 times fast. With personClock null the window uses a person's real
  // clock, so after about 2.3 s the title shows 26 to 29 s left.
  auto scaled = platform::MakeScaledClock(30.0);
  AppContext* ctx = new AppContext{s, link, config, *scaled, log, main, exec};
  ctxs.emplace_back(ctx);
  SettingsHooks hooks = Hooks();
  hooks.personClock = nullptr;  // the real person's clock
  QPointer<SettingsWindow> w = new SettingsWindow(SettingsReach::Of(*ctx), hooks);
  w->show();
  QEventLoop loop;
  QTimer::singleShot(2300, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->isVisible());
  const QString title = w->windowTitle();
  ASSERT_TRUE(title.startsWith("Settings - Timeout: ")) << title.toStdString();
  const int left = title.mid(20).section(' ', 0, 0).toInt();
  EXPECT_GE(left, 26) << title.toStdString();
  EXPECT_LE(left, 29) << title.toStdString();
  EXPECT_TRUE(port.commands.empty());
  w->cmdCancel_Click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // before the clock goes
}

// The title bar's close is refused; the program's own close (off-line, a
// new settings window, the end of a run) always ends the window, and
// nothing typed into it is applied.
TEST_F(SettingsWindowTest, TheTitleBarCannotCloseTheWindowTheProgramCan) {
  const std::string before = Sav();
  auto w = Open();
  w->txtTemp[2]->setText("500");
  QCloseEvent titleBar;
  // A plain QCloseEvent stands for the title bar's close, and the window ignores it.
  QCoreApplication::sendEvent(w.data(), &titleBar);
  EXPECT_FALSE(titleBar.isAccepted());
  EXPECT_TRUE(w->isVisible());
  // CloseByProgram ends the window without applying the typed 500.
  w->CloseByProgram();
  EXPECT_TRUE(!w || !w->isVisible());
  EXPECT_EQ(Sav(), before);
  EXPECT_TRUE(port.commands.empty());
}

TEST_F(SettingsWindowTest, FrequencyOptionsAndTheirDefaults) {
  auto w = Open();
  w->txtField->setText("300");
  // Choosing frequency 2 replaces the typed 300 with 200 and changes the field range label to 2 -
  // 350 A/m.
  w->optFreq[2]->click();
  EXPECT_EQ(w->txtField->text(), "200");
  EXPECT_EQ(w->lblField->text(), "Field intensity <2 - 350 A/m>");
  w->cmdCancel_Click();

  // With freqdis set, options 2 and 3 are disabled and labels 2 to 5 are blank.
  s.freqdis = true;
  w = Open();
  EXPECT_FALSE(w->optFreq[2]->isEnabled());
  EXPECT_FALSE(w->optFreq[3]->isEnabled());
  for (std::size_t i = 2; i <= 5; ++i) EXPECT_TRUE(w->lblFreq[i]->text().isEmpty());
  w->cmdCancel_Click();
}

TEST_F(SettingsWindowTest, ExtraFastFallbackFollowsTmax) {
  auto w = Open();
  w->txtTemp[1]->setText("40");
  w->txtTemp[2]->setText("100");
  QFocusEvent out(QEvent::FocusOut);
  // Leaving the Tmax box recomputes the Tempchg fall-back: Fallback_Temp(40, 100) is 70.
  QApplication::sendEvent(w->txtTemp[2], &out);
  EXPECT_EQ(w->txtTempchg->text(), "70");
  // Option 4 enables the Tempchg box, and 71 is one over its limit of 70.
  w->optHeatRate[4]->click();
  EXPECT_TRUE(w->txtTempchg->isEnabled());
  w->txtTempchg->setText("71");
  ui.boxes.clear();
  w->cmdOK_Click();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Temperature must be in range:\r\n<25 to 70 \xC2\xB0" "C>");
  EXPECT_EQ(w->failedBox(), w->txtTempchg);
  w->cmdCancel_Click();
}

TEST_F(SettingsWindowTest, OkAppliesAndShowsTheCoilDriftWait) {
  auto w = Open();
  // OK closes the window, sets frequency 2 and shows the wait once through showWait.
  w->optFreq[2]->click();
  w->cmdOK_Click();
  EXPECT_TRUE(!w || !w->isVisible());
  EXPECT_EQ(s.ifreq, 2);
  EXPECT_EQ(waitShown, 1);
}

// During a run the window shows what the run follows (its second cycle's
// raised maximum), and OK hands the run the stored settings; between runs
// nothing is handed over.
TEST_F(SettingsWindowTest, DuringARunTheWindowShowsAndChangesTheRunsSettings) {
  s.settings.irepenb = 1;
  s.settings.itmax = 600;
  s.settings.ncycles = 3;
  s.settings.rephea = true;
  s.settings.tmaxinc = 50;
  s.settings.linger = 2;
  // The run differs from the stored settings: Tmax 650, which is 600 plus the increment of 50, two
  // cycles and a Tempchg of 470. The window shows these values.
  run = RunSettings_From(s);
  run->itmax = 650;
  run->ncycles = 2;
  run->tmedium = 470;
  auto w = Open();
  EXPECT_EQ(w->txtTemp[2]->text(), "650");
  EXPECT_EQ(w->txtRepH[1]->text(), "2");
  EXPECT_EQ(w->txtTempchg->text(), "470");
  w->txtTemp[3]->setText("7.5");
  w->cmdOK_Click();
  // OK hands the run one set with the new linger and the run's own Tmax and cycles, while tminlow
  // comes from the stored settings.
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].linger, 7.5f);
  EXPECT_EQ(handed[0].itmax, 650);
  EXPECT_EQ(handed[0].ncycles, 2);
  EXPECT_EQ(handed[0].tminlow, s.settings.tminlow);
  // The configuration stores what the window showed, as it always did.
  EXPECT_EQ(s.settings.itmax, 650);
  // Record 7 is "7.5" padded to 25 characters, "LINGER" padded to 22, then "|\r\n": 50 bytes in
  // all.
  EXPECT_EQ(Record(7), PadRight("7.5", 25) + PadRight("LINGER", 22) + "|\r\n");

  // Without a run, OK hands nothing over but the stored settings still change. The new window
  // shows 650 because that value was stored.
  run.reset();
  w = Open();
  EXPECT_EQ(w->txtTemp[2]->text(), "650");
  w->txtTemp[3]->setText("3");
  w->cmdOK_Click();
  EXPECT_EQ(handed.size(), 1u);
  EXPECT_EQ(s.settings.linger, 3.0f);
}

// Numbers are read and written with a point whatever the locale.
TEST_F(SettingsWindowTest, CommaLocaleReadsAndWritesPoints) {
  testing::CommaLocale comma;
  // Skipped when the comma locale cannot be set, since the check would then prove nothing.
  if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  s.settings.linger = 2.5f;
  auto w = Open();
  // The stored 2.5 is shown with a point even under the comma locale.
  EXPECT_EQ(w->txtTemp[3]->text(), "2.5");
  w->txtTemp[3]->setText("7.5");
  w->cmdOK_Click();
  EXPECT_EQ(s.settings.linger, 7.5f);
  EXPECT_EQ(Record(7), PadRight("7.5", 25) + PadRight("LINGER", 22) + "|\r\n");
  // A comma is no decimal separator here either.
  w = Open();
  // Under the comma locale, "7,5" is still refused with the numeric-form message.
  w->txtTemp[3]->setText("7,5");
  ui.boxes.clear();
  w->cmdOK_Click();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Input must be in numerical form!");
  w->cmdCancel_Click();
}

}  // namespace
}  // namespace quirel
