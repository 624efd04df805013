// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/commands.h"

#include <QCheckBox>
#include <QPushButton>

#include "tests/mainwindow/window_fixture.h"

namespace quirel::testing {
namespace {

// G and F are short names for the colour constants, so each table row fits on one line.
constexpr unsigned G = kGreenButton;
constexpr unsigned F = kButtonFace;
// A back value is compared only where the table entry is not Keep. Keep must therefore differ from
// every colour the panel sets.
constexpr unsigned Keep = 1;  // colour stays as it was

// One line of the command panel table: enabled buttons (in the order NEW,
// START, STOP, Save, Cancel, Settings, Calib), their colours, the default
// button, and the exit check box.
struct PanelRow {
  // The state passed to Commands_Set.
  int state;
  // Expected enabled state, and with it bold font, of each button, indexed by Cmd cast to int.
  std::array<bool, kCmdCount> on;
  // Expected "back" property of each button, or Keep where it is not checked.
  std::array<unsigned, kCmdCount> back;
  // The button expected to be the default; nullopt means no button is the default.
  std::optional<Cmd> def;
  // Expected enabled state of chkExit. It is not used for state 4, which leaves the box as it was.
  bool exitEnabled;
};

// The function-local static is built once, on the first call, and shared by every test. In the
// state 3 row, only STOP and Settings are enabled, yet START is still expected in green.
const std::vector<PanelRow>& Table() {
  static const std::vector<PanelRow> rows = {
      {0, {0, 0, 0, 0, 0, 0, 0}, {Keep, Keep, Keep, Keep, Keep, Keep, Keep}, std::nullopt, false},
      {1, {1, 0, 0, 0, 0, 1, 1}, {G, F, Keep, F, Keep, Keep, Keep}, Cmd::NEW, false},
      {2, {0, 1, 1, 0, 0, 1, 0}, {F, G, Keep, F, Keep, Keep, Keep}, Cmd::START, false},
      {3, {0, 0, 1, 0, 0, 1, 0}, {F, G, Keep, F, Keep, Keep, Keep}, std::nullopt, true},
      {4, {0, 0, 0, 1, 1, 0, 0}, {Keep, Keep, Keep, G, Keep, Keep, Keep}, Cmd::Save, false},
  };
  return rows;
}

using PanelTest = WindowTest;

// Before each row the exit box is enabled and checked. The test then sees only what Commands_Set
// changes: state 0 unchecks the box, the other states leave it checked. All rows run in turn on
// the same window.
TEST_F(PanelTest, WindowShowsEachRowOnItsButtons) {
  for (const PanelRow& r : Table()) {
    SCOPED_TRACE("state " + std::to_string(r.state));
    w->chkExit->setEnabled(true);
    w->chkExit->setChecked(true);
    w->Commands_Set(r.state);
    for (int i = 0; i < kCmdCount; ++i) {
      QPushButton* b = w->button(static_cast<Cmd>(i));
      const bool on = r.on[static_cast<std::size_t>(i)];
      EXPECT_EQ(b->isEnabled(), on) << b->objectName().toStdString();
      EXPECT_EQ(b->font().bold(), on) << b->objectName().toStdString();
      const unsigned want = r.back[static_cast<std::size_t>(i)];
      if (want != Keep) {
        EXPECT_EQ(b->property("back").toUInt(), want) << b->objectName().toStdString();
      }
      // Comparing the optional with a Cmd is false when def is nullopt, so no button may be the
      // default in those rows.
      EXPECT_EQ(b->isDefault(), r.def == static_cast<Cmd>(i));
    }
    EXPECT_EQ(w->defaultButton(), r.def);
    if (r.state == 4) {
      EXPECT_TRUE(w->chkExit->isEnabled());  // untouched
    } else {
      EXPECT_EQ(w->chkExit->isEnabled(), r.exitEnabled);
    }
    EXPECT_EQ(w->chkExit->isChecked(), r.state != 0);
  }
}

// State 2 is set first as a known starting point. Each unknown state, -1, 5 or 99, must leave
// state 2's buttons and default button untouched.
TEST_F(PanelTest, UnknownStateChangesNothing) {
  for (int other : {-1, 5, 99}) {
    SCOPED_TRACE(other);
    w->Commands_Set(2);
    w->Commands_Set(other);
    EXPECT_TRUE(w->cmdSTART->isEnabled());
    EXPECT_TRUE(w->cmdSTOP->isEnabled());
    EXPECT_FALSE(w->cmdNEW->isEnabled());
    EXPECT_EQ(w->defaultButton(), Cmd::START);
  }
}

TEST_F(PanelTest, RunningStateKeepsStartGreenButDisabled) {
  w->Commands_Set(3);
  EXPECT_FALSE(w->cmdSTART->isEnabled());
  EXPECT_EQ(w->cmdSTART->property("back").toUInt(), kGreenButton);
}

// Only the six run commands go off. Settings and Calib keep the enabled state that state 1 gave
// them.
TEST_F(PanelTest, FraCommandsEnabledSwitchesTheSixCommandsTogether) {
  w->Commands_Set(1);
  w->fraCommands_Enabled(false);
  for (QPushButton* b : {w->cmdINIT, w->cmdNEW, w->cmdSTART, w->cmdSTOP, w->cmdSave, w->cmdCancel})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_TRUE(w->cmdSettings->isEnabled());
  EXPECT_TRUE(w->cmdCalib->isEnabled());
}

// --- Status bar -----------------------------------------------------------

const std::string D = "\xC2\xB0";

// The text and tip arrays are indexed by panel number. Entries 0 and 1 are never checked, since
// the loop covers panels 2 to 10.
struct StatusCase {
  const char* name;
  std::function<void(SharedState&)> setup;
  bool flag;
  Led led;
  std::array<std::string, 11> text;  // 1..10 (1 unused)
  std::array<std::string, 11> tip;   // "" where the not-initialised tip stays
};

void Calibrated(SharedState& s) {
  s.gainnom = {0, 2.0f, 2.0f, 2.0f};
  s.gaintol = 0.1f;
  s.gainb = {0, 2.1f, 1.5f, 0};
}

TEST_F(PanelTest, StatusDisplayFillsEveryPanel) {
  const std::vector<StatusCase> cases = {
      {"not initialised", [](SharedState&) {}, false, Led::Off,
       {"", "", "INSTRUMENT IS NOT READY", "", "", "", "", "", "", "", ""}, {}},
      {"furnace, calibrated, cycles",
       [](SharedState& st) {
         Calibrated(st);
         st.ifreq = 1;
         st.ifield = 350;
         st.settings.iheat = 3;
         st.settings.itmin = 40;
         st.settings.itmax = 700;
         st.settings.linger = 2.5f;
         st.settings.rephea = true;
         // With repeated heating on, 3 cycles and a step of 50 give panel 10 "Cycles to go: 3 (50
         // °C)". In the next case repeated heating is off, so panel 10 stays empty.
         st.settings.ncycles = 3;
         st.settings.tmaxinc = 50;
       },
       true, Led::Green,
       {"", "", "INSTRUMENT IS READY", "", "F1", "350 A/m", "Fast", "Tmin: 40 " + D + "C", "Tmax: 700 " + D + "C",
        "Linger: 2.5 min", "Cycles to go: 3 (50 " + D + "C)"},
       {"", "", "", "", "Operating frequency: 976 Hz", "", "Heating rate ca. 25" + D + "C/min"}},
      {"furnace, no cycles, frequency 2 not calibrated",
       [](SharedState& st) {
         Calibrated(st);
         st.ifreq = 2;
         st.ifield = 200;
         st.settings.iheat = 1;
         // A linger of zero is still shown, as "Linger: 0 min".
         st.settings.linger = 0;
         st.settings.rephea = false;
       },
       true, Led::Red,
       {"", "", "INSTRUMENT IS NOT CALIBRATED", "", "F2", "200 A/m", "Slow", "Tmin: 40 " + D + "C",
        "Tmax: 700 " + D + "C", "Linger: 0 min", ""},
       {"", "", "", "", "Operating frequency: 3904 Hz", "", "Heating rate ca. 5" + D + "C/min"}},
      {"cryostat",
       [](SharedState& st) {
         Calibrated(st);
         // For the cryostat, panel 8 and panel 9 take tminlow and tmaxlow. The heating-rate and
         // linger panels stay empty, and the heating tip is replaced.
         st.unit = &Cryostat_Unit();
         st.settings.tminlow = -192;
         st.settings.tmaxlow = 0;
         st.settings.iheat = 4;
         st.settings.rephea = true;
       },
       true, Led::Green,
       {"", "", "INSTRUMENT IS READY", "", "F1", "200 A/m", "", "Tmin: -192 " + D + "C", "Tmax: 0 " + D + "C", "",
        ""},
       {"", "", "", "", "Operating frequency: 976 Hz", "", "Heating spontaneously to room temperature"}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    SharedState fresh;
    // Each case starts from a default SharedState, so no setting leaks in from the case before.
    s = fresh;
    c.setup(s);
    // Earlier texts must not survive.
    for (int i = 2; i <= 10; ++i) w->SetPanelText(i, "stale");
    w->Status_Display(c.flag);
    EXPECT_EQ(w->led(), c.led);
    for (int i = 2; i <= 10; ++i) {
      EXPECT_EQ(w->panelText(i), c.text[static_cast<std::size_t>(i)]) << "panel " << i;
      const std::string& tip = c.tip[static_cast<std::size_t>(i)];
      EXPECT_EQ(w->panelTip(i), tip.empty() ? Panel_Tips()[static_cast<std::size_t>(i)] : tip) << "panel " << i;
    }
  }
}

// Both bounds are inclusive. With nominal 2.0 and tolerance 0.1, a gain of 1.8 or 2.2 is still
// calibrated, while 2.2 × 1.0001 is not. A gain of 0 counts as not calibrated. A false flag gives
// "NOT READY" whatever the gain.
TEST_F(PanelTest, ReadyTellsReadinessAndCalibration) {
  struct Case {
    const char* name;
    bool flag;
    float gain;
    Led led;
    const char* text;
  };
  const float nominal = 2.0f, tol = 0.1f;
  const std::vector<Case> cases = {
      {"calibrated", true, 2.05f, Led::Green, "INSTRUMENT IS READY"},
      {"exactly at the upper bound", true, (1.0f + tol) * nominal, Led::Green, "INSTRUMENT IS READY"},
      {"exactly at the lower bound", true, (1.0f - tol) * nominal, Led::Green, "INSTRUMENT IS READY"},
      {"just above", true, (1.0f + tol) * nominal * 1.0001f, Led::Red, "INSTRUMENT IS NOT CALIBRATED"},
      {"no calibration", true, 0.0f, Led::Red, "INSTRUMENT IS NOT CALIBRATED"},
      {"not ready", false, 2.0f, Led::Red, "INSTRUMENT IS NOT READY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.ifreq = 1;
    s.gainnom[1] = nominal;
    s.gaintol = tol;
    s.gainb[1] = c.gain;
    // Panel 3 is preset so the check below shows that Ready clears it.
    w->SetPanelText(3, "** OLD RESPONSE");
    w->Ready(c.flag);
    EXPECT_EQ(w->led(), c.led);
    EXPECT_EQ(w->panelText(2), c.text);
    EXPECT_EQ(w->panelText(3), "");
  }
}

TEST_F(PanelTest, StatusBarEnabledAndColour) {
  w->StatusBar_Enabled(false);
  // StatusBar_Enabled covers all ten panels, including panel 1.
  for (int i = 1; i <= 10; ++i) EXPECT_FALSE(w->panelEnabled(i)) << i;
  w->StatusBar_Enabled(true);
  for (int i = 1; i <= 10; ++i) EXPECT_TRUE(w->panelEnabled(i)) << i;
  w->SetStatusColor(0x80C0FF);
  EXPECT_EQ(w->statusColor(), 0x80C0FFu);
}

TEST_F(PanelTest, LinkPanelsReachTheStatusBar) {
  // The window is used through its LinkUi base, so text and LED set by the link side reach the
  // same panels as the window's own calls.
  LinkUi& ui = *w;
  ui.SetPanelText(2, "-> CURRENT STATE");
  ui.SetPanelText(3, "** QXK1");
  ui.SetLed(Led::Orange);
  EXPECT_EQ(w->panelText(2), "-> CURRENT STATE");
  EXPECT_EQ(w->panelText(3), "** QXK1");
  EXPECT_EQ(w->led(), Led::Orange);
}

}  // namespace
}  // namespace quirel::testing
