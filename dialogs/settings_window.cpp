// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/settings_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "link/text_format.h"

namespace quirel {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
const char kDeg[] = "\xC2\xB0";

}  // namespace

// The time-out runs on the hooks' person clock, or on the real one when none is given.
SettingsWindow::SettingsWindow(const SettingsReach& ctx, SettingsHooks hooks, QWidget* owner)
    : QDialog(owner),
      ctx_(ctx),
      hooks_(std::move(hooks)),
      personClock_(hooks_.personClock ? hooks_.personClock : platform::MakeRealPersonClock()) {
  // close() deletes the window, so code that runs later (the posted OK, the return from
  // Settings_Apply) checks a QPointer first.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Settings");
  // The window is non-modal; the main window stays usable while it is open.
  setModal(false);
  BuildControls();
  Form_Load();
}

SettingsWindow::~SettingsWindow() {
  if (busy_) QApplication::restoreOverrideCursor();
}

void SettingsWindow::BuildControls() {
  auto* top = new QVBoxLayout(this);
  auto* row1 = new QHBoxLayout;
  top->addLayout(row1);

  fraCryoFurnace = new QGroupBox("Temperature mode", this);
  {
    // One choice per known unit, from 1 in the table's order.
    auto* l = new QVBoxLayout(fraCryoFurnace);
    // Slot 0 is a placeholder, so choice i is Temperature_Units()[i - 1]. UnitChoice and
    // optCryoFurnace_Click use the same numbering.
    optCryoFurnace.assign(1, nullptr);
    for (const TemperatureUnit* u : Temperature_Units()) {
      optCryoFurnace.push_back(new QRadioButton(Q(u->settingsChoice()), fraCryoFurnace));
      l->addWidget(optCryoFurnace.back());
    }
  }
  row1->addWidget(fraCryoFurnace);

  fraFreq = new QGroupBox("Operating frequency", this);
  {
    auto* g = new QGridLayout(fraFreq);
    const char* caps[] = {"", "F1", "F2", "F3"};
    const char* hz[] = {"(976 Hz)", "(3904 Hz)", "(15616 Hz)"};
    const char* rng[] = {"<2 to 710 A/m>", "<2 to 355 A/m>", "<2 to 220 A/m>"};
    // Hz labels go to lblFreq 0, 4 and 5 and range labels to 1, 2 and 3. Form_Load fills [0] and
    // [1] for F1, [2] and [3] with F2 and F3 ranges, and [4] and [5] with F2 and F3 Hz. The texts
    // here are replaced there.
    const int hzIndex[] = {0, 4, 5};
    for (int i = 1; i <= 3; ++i) {
      optFreq[static_cast<std::size_t>(i)] = new QRadioButton(caps[i], fraFreq);
      lblFreq[static_cast<std::size_t>(hzIndex[i - 1])] = new QLabel(hz[i - 1], fraFreq);
      lblFreq[static_cast<std::size_t>(i)] = new QLabel(rng[i - 1], fraFreq);
      g->addWidget(optFreq[static_cast<std::size_t>(i)], i - 1, 0);
      g->addWidget(lblFreq[static_cast<std::size_t>(hzIndex[i - 1])], i - 1, 1);
      g->addWidget(lblFreq[static_cast<std::size_t>(i)], i - 1, 2);
    }
  }
  row1->addWidget(fraFreq);

  fraField = new QGroupBox("Field intensity", this);
  {
    auto* l = new QHBoxLayout(fraField);
    lblField = new QLabel("Field intensity", fraField);
    txtField = new QLineEdit("200", fraField);
    l->addWidget(lblField);
    l->addWidget(txtField);
  }
  top->addWidget(fraField);

  auto* row2 = new QHBoxLayout;
  top->addLayout(row2);
  fraTemp = new QGroupBox("Temperature range", this);
  {
    auto* g = new QGridLayout(fraTemp);
    // txtTemp[3] is the linger box.
    const char* caps[] = {"", "Tmin", "Tmax", "Linger at Tmax <0 to 20 min>"};
    for (int i = 1; i <= 3; ++i) {
      const auto k = static_cast<std::size_t>(i);
      lblTemp[k] = new QLabel(caps[i], fraTemp);
      txtTemp[k] = new QLineEdit(fraTemp);
      txtTemp[k]->setMinimumWidth(70);
      g->addWidget(lblTemp[k], i - 1, 0);
      g->addWidget(txtTemp[k], i - 1, 1);
    }
  }
  row2->addWidget(fraTemp);

  fraHeatRate = new QGroupBox("Temperature rate", this);
  {
    auto* g = new QGridLayout(fraHeatRate);
    const char* caps[] = {"", "Slow", "Medium", "Fast", "Extra fast"};
    for (int i = 1; i <= 4; ++i) {
      const auto k = static_cast<std::size_t>(i);
      optHeatRate[k] = new QRadioButton(caps[i], fraHeatRate);
      lblHeatRate[k] = new QLabel(fraHeatRate);
      g->addWidget(optHeatRate[k], i - 1, 0);
      g->addWidget(lblHeatRate[k], i - 1, 1);
    }
    // The fall-back row, lblHeatRate[0] and txtTempchg, is enabled only with Extra fast (index 4).
    lblHeatRate[0] = new QLabel("Medium heating rate starts at", fraHeatRate);
    txtTempchg = new QLineEdit("200", fraHeatRate);
    g->addWidget(lblHeatRate[0], 4, 0);
    g->addWidget(txtTempchg, 4, 1);
  }
  row2->addWidget(fraHeatRate);

  // The checkbox sits outside fraRepH, so disabling the group through RepH_Enable leaves the
  // checkbox usable.
  chkRepH = new QCheckBox("Repeated heating", this);
  top->addWidget(chkRepH);
  fraRepH = new QGroupBox("Repeated heating", this);
  {
    auto* g = new QGridLayout(fraRepH);
    const char* caps[] = {"", "Number of heating cycles", "Increment of Tmax for next cycle"};
    for (int i = 1; i <= 2; ++i) {
      const auto k = static_cast<std::size_t>(i);
      lblRepH[k] = new QLabel(caps[i], fraRepH);
      txtRepH[k] = new QLineEdit(fraRepH);
      g->addWidget(lblRepH[k], i - 1, 0);
      g->addWidget(txtRepH[k], i - 1, 1);
    }
  }
  top->addWidget(fraRepH);

  auto* buttons = new QHBoxLayout;
  cmdOK = new QPushButton("OK", this);
  cmdOK->setToolTip("Set instrument and save new configuration (Enter)");
  cmdOK->setDefault(true);
  cmdCancel = new QPushButton("CANCEL", this);
  cmdCancel->setToolTip("Close without saving (Esc)");
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  top->addLayout(buttons);

  // A one-second tick that only updates the title and detects expiry. The time itself is measured
  // against timeoutStart_.
  timTimeout = new QTimer(this);
  timTimeout->setInterval(1000);
  timTimeout->setTimerType(Qt::PreciseTimer);

  for (std::size_t i = 1; i < optCryoFurnace.size(); ++i)
    connect(optCryoFurnace[i], &QRadioButton::clicked, this, [this, i] { optCryoFurnace_Click(static_cast<int>(i)); });
  for (int i = 1; i <= 3; ++i)
    connect(optFreq[static_cast<std::size_t>(i)], &QRadioButton::clicked, this, [this, i] { optFreq_Click(i); });
  for (int i = 1; i <= 4; ++i)
    connect(optHeatRate[static_cast<std::size_t>(i)], &QRadioButton::clicked, this, [this, i] { optHeatRate_Click(i); });
  connect(chkRepH, &QCheckBox::clicked, this, [this] { chkRepH_Click(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  connect(timTimeout, &QTimer::timeout, this, [this] { timTimeout_Timer(); });

  // Focus into any box restarts the time-out. Leaving Tmin or Tmax also refreshes the fall-back
  // box (see eventFilter).
  for (QLineEdit* box : {txtField, txtTemp[1], txtTemp[2], txtTemp[3], txtTempchg, txtRepH[1], txtRepH[2]})
    box->installEventFilter(this);
}

void SettingsWindow::Form_Load() {
  const SharedState& s = ctx_.s;
  ctx_.link.LogLine("frmSettings_Load");
  std::optional<RunSettings> run;
  if (hooks_.runSettings) run = hooks_.runSettings();
  // During a run the run's own temperature settings are shown; between runs, the configuration's.
  shown_ = run ? *run : RunSettings_From(s);
  const RunSettings& shown = shown_;
  txtField->setText(QString::number(s.ifield));
  const auto f = static_cast<std::size_t>(std::clamp(s.ifreq, 1, 3));
  optFreq[f]->setChecked(true);
  lblFreq[0]->setText(Q("(" + std::to_string(s.freqhz[1]) + " Hz)"));
  lblFreq[1]->setText(Q(" <2 - " + std::to_string(s.fieldmax[1]) + " A/m>"));
  // With freqdis, only F1 can be chosen, and the F2 and F3 labels (2 to 5) are emptied.
  if (s.freqdis) {
    optFreq[2]->setEnabled(false);
    optFreq[3]->setEnabled(false);
    for (std::size_t i = 2; i <= 5; ++i) {
      lblFreq[i]->setEnabled(false);
      lblFreq[i]->clear();
    }
  } else {
    lblFreq[2]->setText(Q(" <2 - " + std::to_string(s.fieldmax[2]) + " A/m>"));
    lblFreq[3]->setText(Q(" <2 - " + std::to_string(s.fieldmax[3]) + " A/m>"));
    lblFreq[4]->setText(Q("(" + std::to_string(s.freqhz[2]) + " Hz)"));
    lblFreq[5]->setText(Q("(" + std::to_string(s.freqhz[3]) + " Hz)"));
  }
  lblHeatRate[1]->setText(Q(std::string("(ca.  8.6 ") + kDeg + "C/min)"));
  lblHeatRate[2]->setText(Q(std::string("(ca. 11.8 ") + kDeg + "C/min)"));
  lblHeatRate[3]->setText(Q(std::string("(ca. 13.7 ") + kDeg + "C/min)"));
  lblHeatRate[4]->setText(Q(std::string("(ca. 42.5 ") + kDeg + "C/min)"));
  lblHeatRate[0]->setText(Q(std::string("Medium heating rate starts at ") + kDeg + "C  "));

  // The repeated-heating controls are filled even when hidden, so they show sensible values
  // whenever they become visible.
  const bool rep = s.settings.irepenb == 1;
  fraRepH->setVisible(rep);
  chkRepH->setVisible(rep);
  chkRepH->setChecked(shown.rephea);
  txtRepH[1]->setText(QString::number(shown.ncycles));
  txtRepH[2]->setText(QString::number(shown.tmaxinc));

  // Pending choices start as the values in force; the click handlers change them and Apply hands
  // them to OK.
  pendFreq_ = static_cast<int>(f);
  pendHeat_ = std::clamp(shown.iheat, 1, 4);
  pendUnit_ = s.unit;

  // A run's panel (3) and the cryostat's preparation (2) lock the limits.
  const bool unlocked = ctx_.main.Stage() <= 1;
  // Only the mode, field and frequency follow the stage. The temperature boxes stay editable.
  Mode_Enable(unlocked);
  Field_Enable(unlocked);
  Freq_Enable(unlocked);

  const int choice = UnitChoice(*s.unit);
  optCryoFurnace[static_cast<std::size_t>(choice)]->setChecked(true);
  // The click handler is called directly to set pendUnit_ and the heat-rate, repeated-heating and
  // temperature controls for the unit in force.
  optCryoFurnace_Click(choice);
  const bool programme = s.unit->hasHeatingProgramme();
  HeatRate_Enable(programme);

  // pendHeat_ was clamped to 1..4, so the index is always a valid button.
  optHeatRate[static_cast<std::size_t>(pendHeat_)]->setChecked(true);
  lblHeatRate[0]->setEnabled(programme && pendHeat_ == 4);
  txtTempchg->setEnabled(programme && pendHeat_ == 4);
  txtTempchg->setText(QString::number(shown.tmedium));

  TempTexts(*s.unit);
  if (!programme) {
    chkRepH->setEnabled(false);
    RepH_Enable(false);
  } else {
    chkRepH->setEnabled(true);
    chkRepH->setChecked(shown.rephea);
    RepH_Enable(shown.rephea);
    txtRepH[1]->setText(QString::number(shown.ncycles));
    txtRepH[2]->setText(QString::number(shown.tmaxinc));
  }
  cmdOK->setEnabled(true);
  cmdCancel->setEnabled(true);
  // Form_Activate sets the field box again and starts the 30 s time-out.
  Form_Activate();
}

int SettingsWindow::UnitChoice(const TemperatureUnit& unit) const {
  const auto& units = Temperature_Units();
  for (std::size_t i = 0; i < units.size(); ++i)
    if (units[i] == &unit) return static_cast<int>(i) + 1;
  // A unit missing from the table falls back to choice 1.
  return 1;
}

// The labels come from the unit's limits and the values from shown_ as the unit reads them. The
// linger box is emptied and disabled for a unit without a programme.
void SettingsWindow::TempTexts(const TemperatureUnit& unit) {
  const SharedState& s = ctx_.s;
  const RunSettings& shown = shown_;
  const UnitLimits limits = unit.Limits(s.settings.ifurmax);
  const bool programme = unit.hasHeatingProgramme();
  lblTemp[1]->setText(Q(limits.tminText));
  lblTemp[2]->setText(Q(limits.tmaxText));
  lblTemp[3]->setEnabled(programme);
  txtTemp[3]->setEnabled(programme);
  if (!programme) txtTemp[3]->clear();
  txtTemp[1]->setText(QString::number(unit.RunTmin(shown)));
  txtTemp[2]->setText(QString::number(unit.RunTmax(shown)));
  if (programme) txtTemp[3]->setText(Q(Shortest(shown.linger)));
  // pendTmin_ and pendTmax_ track the shown Tmin and Tmax; Apply computes the fall-back limit from
  // them.
  pendTmin_ = unit.RunTmin(shown);
  pendTmax_ = unit.RunTmax(shown);
}

void SettingsWindow::Form_Activate() {
  const SharedState& s = ctx_.s;
  ctx_.link.LogLine("frmSettings_Activate");
  const auto f = static_cast<std::size_t>(std::clamp(s.ifreq, 1, 3));
  lblField->setText(Q("Field intensity <2 - " + std::to_string(s.fieldmax[f]) + " A/m>"));
  txtField->setText(QString::number(s.ifield));
  timeoutLength_ = 30;
  // Form_Activate runs again whenever the window is reactivated (see changeEvent), so each
  // activation restarts the count from 30.
  timeoutStart_ = PersonNow();
  timTimeout->start();
  setWindowTitle(Q("Settings - Timeout: " + std::to_string(timeoutLength_) + " s"));
}

void SettingsWindow::timTimeout_Timer() {
  // Counted in a person's seconds: a steady clock has no midnight to cross.
  const auto elapsed = static_cast<float>(PersonNow() - timeoutStart_);
  // With start 0, the elapsed person seconds are passed directly. At 12.6 s, 30 - 13 leaves 17;
  // the first negative value comes after more than 30.5 s.
  const int remaining = Timeout_Remaining(0.0f, elapsed, timeoutLength_);
  setWindowTitle(Q("Settings - Timeout: " + std::to_string(remaining) + " s"));
  if (remaining < 0) {
    timTimeout->stop();
    // The main window's commands are restored for its stage before the window closes without
    // applying anything.
    ctx_.main.Commands_Set(ctx_.main.Stage());
    Unload();
  }
}

void SettingsWindow::Mode_Enable(bool f) {
  fraCryoFurnace->setEnabled(f);
  for (std::size_t i = 1; i < optCryoFurnace.size(); ++i) optCryoFurnace[i]->setEnabled(f);
}

void SettingsWindow::Field_Enable(bool f) {
  fraField->setEnabled(f);
  lblField->setEnabled(f);
  txtField->setEnabled(f);
}

void SettingsWindow::Temp_Enable(bool f) {
  fraTemp->setEnabled(f);
  for (std::size_t i = 1; i <= 3; ++i) {
    lblTemp[i]->setEnabled(f);
    txtTemp[i]->setEnabled(f);
  }
}

void SettingsWindow::RepH_Enable(bool f) {
  fraRepH->setEnabled(f);
  for (std::size_t i = 1; i <= 2; ++i) {
    lblRepH[i]->setEnabled(f);
    txtRepH[i]->setEnabled(f);
  }
}

void SettingsWindow::HeatRate_Enable(bool f) {
  fraHeatRate->setEnabled(f);
  for (std::size_t i = 1; i <= 4; ++i) optHeatRate[i]->setEnabled(f);
  for (std::size_t i = 0; i <= 4; ++i) lblHeatRate[i]->setEnabled(f);
  txtTempchg->setEnabled(f);
  // The fall-back row stays disabled unless the unit in force has a programme and the pending rate
  // is Extra fast, whatever f is.
  const bool extra = ctx_.s.unit->hasHeatingProgramme() && pendHeat_ == 4;
  if (!extra) {
    lblHeatRate[0]->setEnabled(false);
    txtTempchg->setEnabled(false);
  }
}

void SettingsWindow::Freq_Enable(bool f) {
  fraFreq->setEnabled(f);
  for (std::size_t i = 1; i <= 3; ++i) optFreq[i]->setEnabled(f);
  for (std::size_t i = 0; i <= 5; ++i) lblFreq[i]->setEnabled(f);
  // Even when enabled, F2 and F3 and their labels stay off while freqdis is set.
  if (f && ctx_.s.freqdis) {
    optFreq[2]->setEnabled(false);
    optFreq[3]->setEnabled(false);
    for (std::size_t i = 2; i <= 5; ++i) lblFreq[i]->setEnabled(false);
  }
}

void SettingsWindow::Controls_Enable(bool f) {
  Mode_Enable(f);
  HeatRate_Enable(f);
  Temp_Enable(f);
  Field_Enable(f);
  Freq_Enable(f);
  RepH_Enable(f);
  chkRepH->setEnabled(f);
  cmdOK->setEnabled(f);
  cmdCancel->setEnabled(f);
}

void SettingsWindow::optCryoFurnace_Click(int index) {
  timeoutStart_ = PersonNow();
  const auto& units = Temperature_Units();
  // The index is clamped to 1..size and shifted to 0-based, so pendUnit_ is always a unit from the
  // table.
  pendUnit_ = units[static_cast<std::size_t>(std::clamp(index, 1, static_cast<int>(units.size()))) - 1];
  const bool programme = pendUnit_->hasHeatingProgramme();
  HeatRate_Enable(programme);
  chkRepH->setEnabled(programme);
  // The repeated-heating group follows the checkbox only for a unit with a programme.
  RepH_Enable(programme && chkRepH->isChecked());
  TempTexts(*pendUnit_);
}

void SettingsWindow::optFreq_Click(int index) {
  timeoutStart_ = PersonNow();
  const SharedState& s = ctx_.s;
  const auto k = static_cast<std::size_t>(index);
  pendFreq_ = index;
  lblField->setText(Q("Field intensity <2 - " + std::to_string(s.fieldmax[k]) + " A/m>"));
  // A change of frequency replaces the field with that frequency's default, unless it already
  // holds it. The text is selected so it can be typed over.
  if (Val(txtField->text().toStdString()) != s.fielddef[k]) {
    txtField->setText(QString::number(s.fielddef[k]));
    Text_Select(*txtField);
  }
}

void SettingsWindow::optHeatRate_Click(int index) {
  timeoutStart_ = PersonNow();
  pendHeat_ = index;
  // The fall-back row follows the chosen rate by its index alone.
  lblHeatRate[0]->setEnabled(index == 4);
  txtTempchg->setEnabled(index == 4);
}

void SettingsWindow::chkRepH_Click() {
  timeoutStart_ = PersonNow();
  RepH_Enable(chkRepH->isChecked());
}

// Tmin and Tmax are re-read with Val and the fall-back text is overwritten, for example 360 for 20
// and 500. This is skipped when the unit in force has no programme.
void SettingsWindow::Fallback_Update() {
  if (!ctx_.s.unit->hasHeatingProgramme()) return;
  pendTmin_ = Val(txtTemp[1]->text().toStdString());
  pendTmax_ = Val(txtTemp[2]->text().toStdString());
  txtTempchg->setText(QString::number(Fallback_Temp(pendTmin_, pendTmax_)));
}

bool SettingsWindow::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::FocusIn) timeoutStart_ = PersonNow();
  if (e->type() == QEvent::FocusOut && (o == txtTemp[1] || o == txtTemp[2])) Fallback_Update();
  // The filter only observes; the base result lets each event reach its box as usual.
  return QDialog::eventFilter(o, e);
}

QLineEdit* SettingsWindow::BoxOf(SettingsBox b) const {
  switch (b) {
    case SettingsBox::Field: return txtField;
    case SettingsBox::Tmin: return txtTemp[1];
    case SettingsBox::Tmax: return txtTemp[2];
    case SettingsBox::Linger: return txtTemp[3];
    case SettingsBox::Cycles: return txtRepH[1];
    case SettingsBox::TmaxInc: return txtRepH[2];
    case SettingsBox::Tempchg: return txtTempchg;
  }
  // Only reached for a value outside the enum.
  return txtField;
}

void SettingsWindow::Busy(bool on) {
  if (on == busy_) return;
  busy_ = on;
  if (on) {
    // Shown from the first exchange's wait on: every exchange waits in the
    // event loop, which paints the cursor and the disabled controls.
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
  // While busy, every control including OK and CANCEL is disabled; reject also ignores Esc then.
  Controls_Enable(!on);
}

void SettingsWindow::cmdOK_Click() {
  // okPosted_ stops a second OK from posting another plan while the first waits for the executor.
  if (okPosted_) return;
  timTimeout->stop();
  // The settings' commands go out as one plan once the exchange in progress
  // (usually the idle tick's) has ended; nothing cuts that tick short.
  okPosted_ = true;
  // The plan may run after the window has closed and been deleted; the QPointer then turns it into
  // a no-op.
  QPointer<SettingsWindow> self(this);
  ctx_.exec.Post(
      "cmdOK_Click",
      [self] {
        if (!self) return;
        self->okPosted_ = false;
        self->Apply();
      },
      Executor::Hold::Exclusive);
}

void SettingsWindow::Apply() {
  failedBox_ = nullptr;
  SettingsInput in;
  in.unit = pendUnit_;
  in.freq = pendFreq_;
  in.heat = pendHeat_;
  in.rephea = chkRepH->isChecked();
  in.field = txtField->text().toStdString();
  in.tmin = txtTemp[1]->text().toStdString();
  in.tmax = txtTemp[2]->text().toStdString();
  in.linger = txtTemp[3]->text().toStdString();
  in.tempchg = txtTempchg->text().toStdString();
  in.cycles = txtRepH[1]->text().toStdString();
  in.tmaxinc = txtRepH[2]->text().toStdString();

  // The fall-back limit uses pendTmin_ and pendTmax_, last set by TempTexts or Fallback_Update,
  // not a fresh reading of the boxes.
  const int fallback = Fallback_Temp(pendTmin_, pendTmax_);
  if (const auto bad = Settings_Validate(in, ctx_.s, fallback, ctx_.link.files().apptitle)) {
    // Coming back from the message box is no new activation: the field
    // entry and the stopped time-out must stay as they are.
    skipActivate_ = true;
    ctx_.link.ui().MessageBox(bad->failure.text, bad->failure.title, bad->failure.style);
    QLineEdit* box = BoxOf(bad->box);
    failedBox_ = box;
    box->setFocus(Qt::OtherFocusReason);
    Text_Select(*box);
    return;  // the window stays open, the time-out stopped
  }

  SettingsHooks hooks = hooks_;
  // The copy routes busy to this window's Busy, which also disables its controls. The stored
  // hooks_ are left unchanged.
  hooks.busy = [this](bool on) { Busy(on); };
  // Settings_Apply waits and shows message boxes in the event loop, where the window can be closed
  // and deleted; after that, nothing here may touch it.
  QPointer<SettingsWindow> self(this);
  const bool done = Settings_Apply(ctx_, in, hooks);
  if (!self) return;
  // Busy(false) also runs after a failure, so the override cursor is restored before the window
  // closes.
  Busy(false);
  Unload();
  // With WA_DeleteOnClose, close() defers deletion, so hooks_ and ctx_ are still readable here.
  // The wait window is shown only when the hooks exist, time remains and waitshow is set.
  if (done && hooks_.waitLeft && hooks_.showWait && hooks_.waitLeft() > 0 && ctx_.s.settings.waitshow) hooks_.showWait();
}

void SettingsWindow::cmdCancel_Click() {
  timTimeout->stop();
  ctx_.main.Commands_Set(ctx_.main.Stage());
  Unload();
}

void SettingsWindow::reject() {
  // Esc acts as CANCEL except while OK is running.
  if (!busy_) cmdCancel_Click();
}

void SettingsWindow::Unload() {
  // unloading_ is never cleared: once set, the window accepts its close and is not reactivated.
  unloading_ = true;
  timTimeout->stop();
  close();
}

void SettingsWindow::CloseByProgram() {
  // Values typed into a window the program closes are never applied.
  Unload();
}

void SettingsWindow::closeEvent(QCloseEvent* e) {
  // Only OK, CANCEL and the time-out close the window.
  if (!unloading_) {
    e->ignore();
    return;
  }
  e->accept();
}

void SettingsWindow::changeEvent(QEvent* e) {
  // Each activation, except the return from a validation message box, re-runs Form_Activate, which
  // resets the field box and restarts the time-out. While busy or unloading, nothing is re-run.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && !unloading_ && !busy_) {
    if (skipActivate_)
      skipActivate_ = false;
    else
      Form_Activate();
  }
  QDialog::changeEvent(e);
}

}  // namespace quirel
