// SPDX-License-Identifier: GPL-3.0-or-later
// SettingsWindow: the measurement settings window. Modeless, owned by the main
// window, which opens a fresh one for every SETTINGS press:
//
//   if (settings_) settings_->close();
//   settings_ = new SettingsWindow(ctx, hooks, this);   // deletes itself on close
//   settings_->show();
//
// It closes itself after 30 s of a person's real time without activity
// (timTimeout), discarding the edits. The checks and the OK procedure live in
// settings_logic.h; this file only gathers the texts and shows results.
#pragma once

#include <QDialog>
#include <array>
#include <vector>

#include "dialogs/settings_logic.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace quirel {

// The settings window (frmSettings).
class SettingsWindow : public QDialog {
  Q_OBJECT

 public:
  SettingsWindow(const SettingsReach& ctx, SettingsHooks hooks, QWidget* owner = nullptr);
  ~SettingsWindow() override;

  // The window's handlers, public so that the main window's shortcuts and
  // the tests can drive them.
  void Form_Activate();
  void cmdOK_Click();
  void cmdCancel_Click();
  void timTimeout_Timer();
  void optCryoFurnace_Click(int index);
  void optFreq_Click(int index);
  void optHeatRate_Click(int index);
  void chkRepH_Click();

  // Controls, indexed as the window knows them (element 0 unused where the
  // indices start at 1).
  QGroupBox* fraCryoFurnace = nullptr;
  std::vector<QRadioButton*> optCryoFurnace;  // from 1, one per unit
  QGroupBox* fraFreq = nullptr;
  std::array<QRadioButton*, 4> optFreq{};
  std::array<QLabel*, 6> lblFreq{};
  QGroupBox* fraField = nullptr;
  QLabel* lblField = nullptr;
  QLineEdit* txtField = nullptr;
  QGroupBox* fraTemp = nullptr;
  std::array<QLabel*, 4> lblTemp{};
  std::array<QLineEdit*, 4> txtTemp{};
  QGroupBox* fraHeatRate = nullptr;
  std::array<QRadioButton*, 5> optHeatRate{};
  std::array<QLabel*, 5> lblHeatRate{};
  QLineEdit* txtTempchg = nullptr;
  QCheckBox* chkRepH = nullptr;
  QGroupBox* fraRepH = nullptr;
  std::array<QLabel*, 3> lblRepH{};
  std::array<QLineEdit*, 3> txtRepH{};
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCancel = nullptr;
  QTimer* timTimeout = nullptr;

  // The box a failed check left the focus in (for tests and the window).
  QLineEdit* failedBox() const { return failedBox_; }

 public:
  // The program's own close (off-line, exit, a new settings window, the end
  // of a run): always ends the window, unlike the title bar's close.
  void CloseByProgram();

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  // OK's work: the checks, then the commands (a plan of the executor).
  void Apply();
  void Form_Load();
  void BuildControls();
  void Mode_Enable(bool f);
  void Field_Enable(bool f);
  void Temp_Enable(bool f);
  void RepH_Enable(bool f);
  void HeatRate_Enable(bool f);
  void Freq_Enable(bool f);
  void Controls_Enable(bool f);
  // The range labels and boxes of `unit` (the pending one).
  void TempTexts(const TemperatureUnit& unit);
  // The unit's choice, 1 for the first of the table.
  int UnitChoice(const TemperatureUnit& unit) const;
  void Fallback_Update();
  void Busy(bool on);
  void Unload();
  QLineEdit* BoxOf(SettingsBox b) const;

  SettingsReach ctx_;
  SettingsHooks hooks_;
  // Pending choices, applied only by OK.
  int pendFreq_ = 1;
  int pendHeat_ = 2;
  const TemperatureUnit* pendUnit_ = &Furnace_Unit();
  double pendTmin_ = 0;
  double pendTmax_ = 0;
  // The temperature settings shown at opening: a run's own while it runs.
  RunSettings shown_;
  double PersonNow() const { return personClock_(); }
  platform::PersonClock personClock_;
  double timeoutStart_ = 0;  // person's seconds
  int timeoutLength_ = 30;
  bool unloading_ = false;
  bool busy_ = false;
  bool skipActivate_ = false;
  QLineEdit* failedBox_ = nullptr;
  bool okPosted_ = false;  // OK is waiting for its turn
};

}  // namespace quirel
