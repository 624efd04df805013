// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "dialogs/calib_window.h"
#include "dialogs/etalon_window.h"
#include "dialogs/settings_window.h"
#include "link/calib_check.h"
#include "link/text_format.h"
#include "tests/dialogs/dialog_fixture.h"
#include "tests/support/bridge_access.h"
#include "tests/support/comma_locale.h"
#include "tests/support/link_access.h"
#include "tests/support/shots_dir.h"
#include "tests/support/size_limit.h"

namespace quirel {
namespace {

using testing::DialogFixture;

// The bridge reading of the standard without gain is etalb / trueGain; the
// measurement multiplies it by the gain in force, as the acquisition does.
class CalibTest : public DialogFixture {
 protected:
  // The calibration's steps run as the window's plans do.
  testing::PlanTurn inPlan{exec};

  // setField records each field it is asked for and makes it the one in force. measure first
  // returns one reading-less reply for each pending invalid range. After that it returns range 4
  // with a reading of etalb / trueGain times the gain in force, so the new gain works out to
  // trueGain: with 2.9 in force, the window shows 3.0000.
  CalibHooks Hooks() {
    CalibHooks h;
    // As the link's SetField: the confirmed field becomes the one in force.
    h.setField = [this](int f) {
      // Kept so that tests can check the order of field changes, such as 200 and then 300 on
      // cancel.
      fieldsSet.push_back(f);
      return s.ifield = f;
    };
    h.measure = [this] {
      ++measurements;
      // A reply without a bulk reading, which the calibration treats as no range.
      Reply reply = BridgeTestAccess::Make(link).Zero();  // stands in for the "K" exchange on the wire
      if (invalidRanges > 0) {
        --invalidRanges;
        return reply;  // no range: no reading
      }
      BulkReading r;
      r.range = 4;
      // The gain is taken for the frequency in force, s.ifreq.
      r.inPhase = s.etalb / trueGain * s.gainb[static_cast<std::size_t>(s.ifreq)];
      reply.bulk = r;
      return reply;
    };
    return h;
  }

  // The gain the simulated bridge implies, and the one every calibration should find.
  float trueGain = 3.0f;
  // The number of reading-less replies measure returns before it gives a valid reading.
  int invalidRanges = 0;
  int measurements = 0;
  std::vector<int> fieldsSet;
};

// Form_Load and Form_Activate come before Calib_Start. Activation fills the status, the caption
// and the old gain in cell 5. After the run, cell 11 holds the gain used and cell 17 the new one.
TEST_F(CalibTest, SuccessfulCalibrationIsSavedWithTodaysDate) {
  AppContext ctx = Ctx();
  CalibLogic c(CalibReach::Of(ctx), Hooks());
  c.Form_Load();
  c.Form_Activate();
  EXPECT_EQ(c.model().status, "LAST CALIBRATION: 18 DAYS AGO");
  EXPECT_EQ(c.model().caption, "Calibration: F1  H=200 A/m");
  EXPECT_EQ(c.model().cell[5], "2.9000");
  EXPECT_FALSE(c.model().red[5]);
  c.Calib_Start();
  const CalibModel& m = c.model();
  EXPECT_TRUE(c.success());
  EXPECT_EQ(m.status, "CALIBRATION ROUTINE WAS SUCCESSFUL");
  EXPECT_EQ(m.statusColor, kCalibGreen);
  EXPECT_EQ(m.cell[11], "2.9000");
  EXPECT_EQ(m.cell[17], "3.0000");
  EXPECT_FALSE(m.cell[13].empty());
  EXPECT_FALSE(m.red[7] || m.red[11] || m.red[17]);
  EXPECT_TRUE(m.cmdSave && m.cmdRun && m.cmdChange && m.cmdCancel && !m.cmdSTOP);
  // The shared state keeps the old gain until SAVE.
  EXPECT_EQ(s.gainb[1], 2.9f);
  EXPECT_NE(Mon().find("F1  GainB2.9000"), std::string::npos);
  EXPECT_NE(Mon().find("F1  GainB3.0000"), std::string::npos);

  const std::string before = Sav();
  // Save writes record 3 with the new gain and a "GB F1" tag followed by the day, and rewrites
  // record 2.
  ASSERT_TRUE(c.Calib_Save());
  EXPECT_TRUE(c.saved());
  EXPECT_FLOAT_EQ(s.gainb[1], 3.0f);
  EXPECT_EQ(s.caldate[1], QDate(2026, 3, 10));
  EXPECT_EQ(Record(3), Config::Record(3, c.newGain(), "GB F1 03-10-2026"));
  EXPECT_EQ(Record(2), Config::Record(2, s.etalb, "ETALB"));
  // Nothing else in the file moved.
  EXPECT_EQ(Sav().substr(150), before.substr(150));
  EXPECT_NE(Mon().find(" Calibration Saved"), std::string::npos);
}

TEST_F(CalibTest, SuspiciousCalibrationCannotBeSaved) {
  // 2.8 ± 35 % allows about 1.82 to 3.78, so a gain of 5 fails the check.
  trueGain = 5.0f;  // outside 2.8 +- 35 %
  AppContext ctx = Ctx();
  CalibLogic c(CalibReach::Of(ctx), Hooks());
  c.Form_Load();
  c.Form_Activate();
  const std::string before = Sav();
  c.Calib_Start();
  const CalibModel& m = c.model();
  EXPECT_FALSE(c.success());
  EXPECT_EQ(m.status, "NEW CALIBRATION VALUES ARE SUSPICIOUS!");
  EXPECT_EQ(m.statusColor, kCalibRed);
  EXPECT_TRUE(m.red[7]);
  EXPECT_TRUE(m.red[17]);
  // A suspicious result leaves cell 13 empty and keeps SAVE disabled.
  EXPECT_TRUE(m.cell[13].empty());
  EXPECT_NE(m.instruct.find("-> TRY AGAIN"), std::string::npos);
  EXPECT_FALSE(m.cmdSave);
  EXPECT_FALSE(c.Calib_Save());
  EXPECT_EQ(Sav(), before);
  EXPECT_EQ(s.gainb[1], 2.9f);
}

// The test pins the float's exact bits so that s.etalb holds exactly the value that entering
// 149.999 in the standard window stores, kSuspectStandard. With it, activation marks the standard
// red and every calibration is suspicious.
TEST_F(CalibTest, SpecialStandardValueMakesEveryCalibrationSuspicious) {
  float special = 0.149999f;
  std::uint32_t bits = 0;
  std::memcpy(&bits, &special, sizeof bits);
  EXPECT_EQ(bits, 0x3E199956u);
  s.etalb = special;
  AppContext ctx = Ctx();
  CalibLogic c(CalibReach::Of(ctx), Hooks());
  c.Form_Load();
  c.Form_Activate();
  EXPECT_TRUE(c.model().etalbRed);
  EXPECT_TRUE(c.model().red[5]);
  c.Calib_Start();
  EXPECT_EQ(c.model().status, "NEW CALIBRATION VALUES ARE SUSPICIOUS!");
  EXPECT_TRUE(c.model().red[7] && c.model().red[11] && c.model().red[17]);
  EXPECT_FALSE(c.model().cmdSave);
}

// A gain of 0 means the frequency was never calibrated. The measurement runs with the nominal 2.8,
// shown in cell 11, and s.gainb returns to 0 afterwards because nothing was saved.
TEST_F(CalibTest, ZeroGainIsReplacedByTheNominalForTheMeasurementOnly) {
  s.gainb[1] = 0;
  AppContext ctx = Ctx();
  CalibLogic c(CalibReach::Of(ctx), Hooks());
  c.Form_Load();
  c.Form_Activate();
  EXPECT_TRUE(c.model().red[5]);
  c.Calib_Start();
  EXPECT_EQ(c.model().cell[11], "2.8000");
  EXPECT_TRUE(c.success());
  EXPECT_EQ(s.gainb[1], 0.0f);
}

// However the measurement ends, a frequency never calibrated stays so: a
// nominal gain left behind would pass the start's calibration check.
TEST_F(CalibTest, ZeroGainStaysZeroWhenTheMeasurementIsCutShort) {
  const char* const ways[] = {"the link off-line in the measurement", "the link failing in the measurement"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    s.gainb[1] = 0;
    // The first way leaves the link off-line, so each round puts it back on-line first.
    LinkTestAccess::SetOffline(link, false);
    AppContext ctx = Ctx();
    CalibHooks hooks = Hooks();
    // Pointer comparison works because way comes from the same array.
    const bool offline = way == ways[0];
    hooks.measure = [this, offline]() -> Reply {
      // While it measures, the calibration holds the nominal gain in force; this is what must be
      // undone.
      EXPECT_EQ(s.gainb[1], 2.8f);  // the nominal gain while measuring
      if (offline) {
        LinkTestAccess::SetOffline(link, true);
        return {};
      }
      // A failing link is simulated by a throw from inside the measurement.
      throw LinkError(kErrIllegal, "no reply");
    };
    CalibLogic c(CalibReach::Of(ctx), hooks);
    c.Form_Load();
    c.Form_Activate();
    c.Calib_Start();
    EXPECT_EQ(s.gainb[1], 0.0f);
    EXPECT_FALSE(Gain_Ok(s));
  }
}

// With the holder enabled, each invalid range is measured again. Two misses plus the good reading
// make three measurements and two history lines.
TEST_F(CalibTest, InvalidRangeIsRepeatedWithTheHolder) {
  invalidRanges = 2;
  AppContext ctx = Ctx();
  CalibLogic c(CalibReach::Of(ctx), Hooks());
  c.Form_Load();
  c.Form_Activate();
  c.Calib_Start();
  EXPECT_EQ(measurements, 3);
  EXPECT_TRUE(c.success());
  EXPECT_EQ(std::count(ui.history.begin(), ui.history.end(), "2:-> REPEATING MEASUREMENT"), 2);
}

// With s.udenb false, a single invalid range ends the run with a box and an error status.
TEST_F(CalibTest, InvalidRangeWithoutTheHolderIsAnError) {
  s.udenb = false;
  invalidRanges = 1;
  AppContext ctx = Ctx();
  CalibLogic c(CalibReach::Of(ctx), Hooks());
  c.Form_Load();
  c.Form_Activate();
  c.Calib_Start();
  EXPECT_EQ(ui.boxes.at(0).title, "UP/DOWN is disabled");
  EXPECT_EQ(c.model().status, "CALIBRATION ERROR");
  EXPECT_FALSE(c.model().cmdSave);
}

// The fixture's silent set is handed "z", after which the link goes off-line during the run. The
// file, the gain and the running state all stay as they were.
TEST_F(CalibTest, LinkFailureDuringTheCalibrationLeavesTheFileAndTheGain) {
  const std::string before = Sav();
  silent.insert("z");
  AppContext ctx = Ctx();
  CalibLogic c(CalibReach::Of(ctx), Hooks());
  c.Form_Load();
  c.Form_Activate();
  c.Calib_Start();
  EXPECT_TRUE(link.offline());
  EXPECT_EQ(ui.offlineResets, 1);
  EXPECT_EQ(Sav(), before);
  EXPECT_EQ(s.gainb[1], 2.9f);
  EXPECT_FALSE(c.running());
}

TEST_F(CalibTest, StopDuringTheMeasurement) {
  AppContext ctx = Ctx();
  CalibHooks h = Hooks();
  // The hook needs the logic it stops, so the pointer is filled in after construction and before
  // the first call.
  CalibLogic* cp = nullptr;
  h.measure = [&] {
    cp->Calib_Stop();
    return Reply{};
  };
  CalibLogic c(CalibReach::Of(ctx), h);
  cp = &c;
  c.Form_Load();
  c.Form_Activate();
  c.Calib_Start();
  EXPECT_EQ(c.model().status, "CALIBRATION ROUTINE WAS STOPPED");
  EXPECT_EQ(c.model().statusColor, kCalibOrange);
  EXPECT_FALSE(c.model().cmdSave);
  // Stopping sends the ESC character at some point and "u" last.
  ASSERT_GE(port.writes.size(), 1u);
  EXPECT_NE(std::find(port.commands.begin(), port.commands.end(), std::string(1, '\x1b')), port.commands.end());
  EXPECT_EQ(port.commands.back(), "u");
}

// Form_Activate alone sets the age text. The same day reads TODAY and one day before reads
// YESTERDAY. Up to 2999 days is counted in days, and 3000 or more reads UNKNOWN DATE.
TEST_F(CalibTest, CalibrationAge) {
  struct Case {
    QDate date;
    const char* text;
  };
  const Case cases[] = {
      {QDate(2026, 3, 10), "LAST CALIBRATION: TODAY"},
      {QDate(2026, 3, 9), "LAST CALIBRATION: YESTERDAY"},
      {QDate(2026, 3, 10).addDays(-2999), "LAST CALIBRATION: 2999 DAYS AGO"},
      {QDate(2026, 3, 10).addDays(-3000), "LAST CALIBRATION: UNKNOWN DATE"},
      {QDate(2000, 1, 1), "LAST CALIBRATION: UNKNOWN DATE"},
  };
  for (const auto& k : cases) {
    s.caldate[1] = k.date;
    AppContext ctx = Ctx();
    CalibLogic c(CalibReach::Of(ctx), Hooks());
    c.Form_Activate();
    EXPECT_EQ(c.model().status, k.text);
  }
}

// Activation switches to the default field 200, and CANCEL restores the 300 that was in force.
TEST_F(CalibTest, FieldIsRestoredOnCancel) {
  s.ifield = 300;
  AppContext ctx = Ctx();
  CalibLogic c(CalibReach::Of(ctx), Hooks());
  c.Form_Load();
  c.Form_Activate();
  EXPECT_EQ(s.ifield, 200);
  EXPECT_TRUE(c.Cancel());
  EXPECT_EQ(fieldsSet, (std::vector<int>{200, 300}));
  EXPECT_FALSE(c.saved());
}

// The title bar closes an idle window as it is: the field restore is
// CANCEL's work.
TEST_F(CalibTest, TitleBarCloseOfAnIdleWindowDoesNotRestoreTheField) {
  s.ifield = 300;
  AppContext ctx = Ctx();
  CalibWindow w(CalibReach::Of(ctx), Hooks());
  w.show();
  QApplication::processEvents();
  ASSERT_EQ(s.ifield, 200);  // the activation set the default field
  EXPECT_TRUE(w.close());
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(fieldsSet, std::vector<int>{200});
  EXPECT_EQ(s.ifield, 200);
  EXPECT_FALSE(w.logic().saved());
}

// ------------------------------------------------- calibration standard --

TEST_F(CalibTest, StandardChecks) {
  struct Case {
    const char* text;
    const char* title;  // nullptr: accepted
  };
  const Case cases[] = {
      {"160", nullptr},
      {"50", nullptr},
      {"149.999", nullptr},
      {"160.01", "Incorrect calibration standard value"},
      {"49.99", "Incorrect calibration standard value"},
      {"", "Incorrect input"},
      {"abc", "Incorrect input"},
      {"123,4", "Incorrect input"},
      {"1E999", "Incorrect calibration standard value"},
      {"99999999999999999999999999999999999999999999", "Incorrect calibration standard value"},
  };
  for (const auto& k : cases) {
    const auto f = Etalon_Check(k.text);
    if (!k.title) {
      EXPECT_FALSE(f) << k.text;
    } else {
      ASSERT_TRUE(f) << k.text;
      EXPECT_EQ(f->title, k.title);
    }
  }
  EXPECT_EQ(Etalon_Check("161")->text, "Calibration standard max. value must be in range:\r\n<50 - 160 E-3>");
}

// The first OK only unlocks the box for editing. The second stores the standard, sets etald from
// etalb and etala, and zeroes the gains of all three frequencies in records 3, 16 and 17 without a
// day tag.
TEST_F(CalibTest, StandardChangeZeroesEveryGain) {
  AppContext ctx = Ctx();
  EtalonWindow d(EtalonReach::Of(ctx));
  EXPECT_EQ(d.txtEtalB->text(), "123.40");
  EXPECT_FALSE(d.txtEtalB->isEnabled());
  d.cmdOK_Click();
  EXPECT_EQ(d.cmdOK->text(), "OK");
  EXPECT_TRUE(d.txtEtalB->isEnabled());
  d.txtEtalB->setText("149.999");
  d.txtEtalA->setText("100");
  d.cmdOK_Click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(s.etalb, kSuspectStandard);
  EXPECT_FLOAT_EQ(s.etald, (s.etalb - s.etala) / 2);
  for (int f = 1; f <= 3; ++f) EXPECT_EQ(s.gainb[static_cast<std::size_t>(f)], 0.0f);
  EXPECT_EQ(Record(2), Config::Record(2, kSuspectStandard, "ETALB"));
  EXPECT_EQ(Record(3), Config::Record(3, 0, "GB F1"));
  EXPECT_EQ(Record(16), Config::Record(16, 0, "GB F2"));
  EXPECT_EQ(Record(17), Config::Record(17, 0, "GB F3"));
  EXPECT_EQ(ui.boxes.back().title, "Calibration standard change");
}

// A full disk while the calibration is saved: Quirel.sav stays byte for
// byte, the operator sees why, the gain in use stays the old one.
TEST_F(CalibTest, FullDiskCalibrationLeavesTheFileByteIdenticalAndSaysSo) {
  AppContext ctx = Ctx();
  CalibLogic c(CalibReach::Of(ctx), Hooks());
  c.Form_Load();
  c.Form_Activate();
  c.Calib_Start();
  ASSERT_TRUE(c.success());
  const std::string before = Sav();
  // The monitor file starts afresh so that it stays within the limit.
  std::remove(link.files().monfile.c_str());
  const auto out = test::RunWithFileSizeLimit(before.size() - 1, [&] {
    const bool saved = c.Calib_Save();
    std::string told = saved ? "saved" : "refused";
    for (const auto& b : ui.boxes)
      if (b.title == "Instrument calibration") told += "|" + b.text;
    told += "|gain " + std::to_string(s.gainb[1]);
    return told;
  });
  ASSERT_TRUE(out.exited);
  // rfind from position 0 is a starts-with test on the reported text.
  EXPECT_EQ(out.text.rfind("refused|CALIBRATION WAS NOT SAVED!\r\n\r\n" + config.path() + ": " + std::strerror(EFBIG), 0), 0u)
      << out.text;
  EXPECT_NE(out.text.find("|gain 2.9"), std::string::npos) << out.text;
  EXPECT_EQ(Sav(), before);
  EXPECT_NE(Mon().find("## CALIBRATION WAS NOT SAVED! " + config.path()), std::string::npos) << Mon();
}

// Found in use: a full disk refused the standard change, yet the window
// first announced "CALIBRATION STANDARD HAS BEEN CHANGED. INSTRUMENT MUST BE
// RE-CALIBRATED." and only then that it was not saved. A refused change is
// told as not made; the standard and the gains in force stay the old ones.
TEST_F(CalibTest, RefusedStandardChangeIsNotAnnouncedAsMade) {
  const std::string before = Sav();
  const float etalb = s.etalb;
  std::remove(link.files().monfile.c_str());
  // The window is built inside the limited run, because its OK is what writes the file.
  const auto out = test::RunWithFileSizeLimit(before.size() - 1, [&] {
    AppContext ctx = Ctx();
    EtalonWindow d(EtalonReach::Of(ctx));
    d.cmdOK_Click();  // editing
    d.txtEtalB->setText("149.999");
    d.txtEtalA->setText("100");
    // Boxes are cleared after editing is unlocked, so only the second OK's messages are counted.
    ui.boxes.clear();
    d.cmdOK_Click();
    std::string told;
    for (const auto& b : ui.boxes) told += b.title + ": " + b.text + "|";
    told += d.result() == QDialog::Accepted ? "accepted" : "not accepted";
    told += "|" + std::to_string(s.etalb) + "|" + std::to_string(s.gainb[1]);
    return told;
  });
  ASSERT_TRUE(out.exited);
  EXPECT_EQ(out.text.find("HAS BEEN CHANGED"), std::string::npos) << out.text;
  EXPECT_EQ(out.text.rfind("Calibration standard change: CALIBRATION STANDARD WAS NOT SAVED! THE EARLIER VALUE AND "
                           "CALIBRATIONS STAY IN FORCE.\r\n\r\n" + config.path() + ": " + std::strerror(EFBIG) + "|",
                           0),
            0u)
      << out.text;
  // std::to_string on both sides keeps the float formatting identical.
  EXPECT_NE(out.text.find("|not accepted|" + std::to_string(etalb) + "|" + std::to_string(2.9f)), std::string::npos)
      << out.text;
  EXPECT_EQ(Sav(), before);
}

// The calibration-standard change on files an editor wrote: the gain
// records are found by position, not at fixed byte offsets.
TEST_F(CalibTest, StandardChangeOnAHandEditedFileZeroesEveryGain) {
  // One copy uses LF line ends, and the other shortens record 1 to 7 bytes. Either way, the
  // rewrite restores 17 records of 50 bytes and leaves other records, such as TEMPMAX, alone.
  std::string lf = Sav();
  for (std::size_t at = 0; (at = lf.find("\r\n", at)) != std::string::npos;) lf.replace(at, 2, "\n");
  std::string shortFirst = Sav();
  shortFirst.replace(0, 50, "1 COM\r\n");
  for (const std::string& text : {lf, shortFirst}) {
    std::string why;
    // The test files are written through the same atomic writer the program uses.
    ASSERT_TRUE(platform::WriteFileAtomic(config.path(), text, &why)) << why;
    AppContext ctx = Ctx();
    std::string error;
    ASSERT_TRUE(Etalon_Apply(EtalonReach::Of(ctx), "120", "100", &error)) << error;
    EXPECT_EQ(Sav().size(), 17u * 50u);
    EXPECT_EQ(Record(2), Config::Record(2, 0.12f, "ETALB"));
    EXPECT_EQ(Record(3), Config::Record(3, 0, "GB F1"));
    EXPECT_EQ(Record(16), Config::Record(16, 0, "GB F2"));
    EXPECT_EQ(Record(17), Config::Record(17, 0, "GB F3"));
    EXPECT_EQ(Record(4), Config::Record(4, 700, "TEMPMAX"));
  }
}

// A bad maximum is told as soon as the box is left, not only at OK; leaving
// it for CANCEL or with a good value says nothing.
TEST_F(CalibTest, StandardMaximumIsCheckedWhenTheBoxIsLeft) {
  struct Case {
    const char* name;
    const char* text;
    bool toCancel;
    std::size_t boxes;
  };
  const Case cases[] = {
      {"out of range", "170", false, 1u},
      {"not a number", "abc", false, 1u},
      {"in range", "120", false, 0u},
      {"out of range, leaving for CANCEL", "170", true, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppContext ctx = Ctx();
    EtalonWindow d(EtalonReach::Of(ctx));
    d.cmdOK_Click();  // editing
    d.txtEtalB->setText(c.text);
    ui.boxes.clear();
    // Both branches are cast to QWidget* so the conditional has one type.
    QWidget* next = c.toCancel ? static_cast<QWidget*>(d.cmdCancel) : static_cast<QWidget*>(d.txtEtalA);
    d.show();
    QApplication::setActiveWindow(&d);
    d.txtEtalB->setFocus(Qt::OtherFocusReason);
    next->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(ui.boxes.size(), c.boxes);
    if (c.boxes > 0) {
      EXPECT_EQ(ui.boxes[0].title, std::string(c.text) == "abc" ? "Incorrect input" : "Incorrect calibration standard value");
      EXPECT_EQ(QApplication::focusWidget(), d.txtEtalB);
      // OK right after the refused leave tells nothing twice and stores nothing.
      d.cmdOK_Click();
      EXPECT_EQ(ui.boxes.size(), c.boxes);
      EXPECT_NE(d.result(), QDialog::Accepted);
    }
    d.cmdCancel_Click();
  }
}

// "200" is out of range and 300 nines overflow. Each bad entry gives exactly one box and returns
// focus to the box with its text selected. The window stays in editing mode and nothing is stored.
TEST_F(CalibTest, StandardBadInputStoresNothing) {
  const std::string before = Sav();
  const std::string bad[] = {"", "x", "12,5", std::string(300, '9'), "200", "1E5E3"};
  for (const auto& text : bad) {
    AppContext ctx = Ctx();
    EtalonWindow d(EtalonReach::Of(ctx));
    d.show();
    d.cmdOK_Click();
    d.txtEtalB->setText(QString::fromStdString(text));
    ui.boxes.clear();
    d.cmdOK_Click();
    ASSERT_EQ(ui.boxes.size(), 1u) << text;
    EXPECT_EQ(d.focusWidget(), d.txtEtalB);
    EXPECT_EQ(d.txtEtalB->selectedText(), d.txtEtalB->text());
    EXPECT_EQ(d.cmdOK->text(), "OK");
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(Sav(), before);
    d.cmdCancel_Click();
  }
}

// ----------------------------------------------------------- screenshots --

void Shot(QWidget& w, const QString& name) {
  // Layout and pending events are settled before grabbing, so the image shows the final size.
  w.adjustSize();
  QApplication::processEvents();
  ASSERT_TRUE(w.grab().save(testing::ShotsDir() + "/" + name));
}

TEST_F(CalibTest, ScreenshotsAfterACalibration) {
  AppContext ctx = Ctx();
  {
    CalibWindow w(CalibReach::Of(ctx), Hooks());
    w.show();
    QApplication::processEvents();
    w.cmdRun_Click();
    EXPECT_TRUE(w.cmdSave->isEnabled());
    EXPECT_EQ(w.lblCalib[17]->text(), "3.0000");
    Shot(w, "frmCalib-success.png");
    w.cmdCancel_Click();
  }
  {
    trueGain = 5.0f;
    CalibWindow w(CalibReach::Of(ctx), Hooks());
    w.show();
    QApplication::processEvents();
    w.cmdRun_Click();
    EXPECT_FALSE(w.cmdSave->isEnabled());
    Shot(w, "frmCalib-suspicious.png");
    w.cmdCancel_Click();
  }
  {
    SettingsHooks h;
    s.settings.irepenb = 1;
    auto* w = new SettingsWindow(SettingsReach::Of(ctx), h);
    w->show();
    Shot(*w, "frmSettings.png");
    w->cmdCancel_Click();
  }
}

// Under a comma locale, the window cells and the saved record still use points. The record's value
// field is the shortest form of the gain padded to 25 characters.
TEST_F(CalibTest, CommaLocaleShowsPoints) {
  testing::CommaLocale comma;
  // Skips instead of failing when the locale cannot be set.
  if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  AppContext ctx = Ctx();
  CalibLogic c(CalibReach::Of(ctx), Hooks());
  c.Form_Load();
  c.Form_Activate();
  c.Calib_Start();
  const std::string gain = c.model().cell[17];
  const std::string etal = c.model().etalb;
  c.Calib_Save();
  const std::string rec = Record(3);
  EXPECT_EQ(gain, "3.0000");
  EXPECT_EQ(etal, "123.40");
  EXPECT_EQ(rec.substr(0, 25), PadRight(Shortest(c.newGain()), 25));
  EXPECT_EQ(rec.find(','), std::string::npos);
}

}  // namespace
}  // namespace quirel
