// SPDX-License-Identifier: GPL-3.0-or-later
// CalibWindow: the calibration window. Modal; the main window's CALIBRATE and
// the calibration check open it and ask afterwards whether it saved:
//
//   CalibWindow w(ctx, hooks, this);
//   w.exec();              // w.saved() is true when a calibration was saved
//
// The routine and every value the window shows live in CalibLogic
// (calib_logic.h); this file paints the model and forwards the buttons and
// keys (Enter START, Space STOP, S SAVE, Esc CANCEL).
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "dialogs/calib_logic.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace quirel {

// The calibration window (frmCalib).
class CalibWindow : public QDialog {
  Q_OBJECT

 public:
  CalibWindow(const CalibReach& ctx, CalibHooks hooks, QWidget* owner = nullptr);
  ~CalibWindow() override;

  void Form_Activate();
  void cmdRun_Click();
  void cmdSTOP_Click();
  void cmdSave_Click();
  void cmdCancel_Click();
  void cmdChange_Click();

  CalibLogic& logic() { return logic_; }

  QGroupBox* fraStandard = nullptr;
  QLabel* lblEtalB = nullptr;
  QLabel* lblEtalA = nullptr;
  QPushButton* cmdChange = nullptr;
  QGroupBox* fraAniAuto = nullptr;
  std::array<QLabel*, 28> lblCalib{};  // 1..27
  QLabel* lblInstruct = nullptr;
  QPushButton* cmdRun = nullptr;
  QPushButton* cmdSTOP = nullptr;
  QPushButton* cmdSave = nullptr;
  QPushButton* cmdCancel = nullptr;
  QLabel* StatusBar = nullptr;  // panel 1
  QWidget* picFocus = nullptr;

 public:
  // The program's own close (off-line, exit, a new settings window, the end
  // of a run): always ends the window, unlike the title bar's close.
  void CloseByProgram();

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void Step(const char* where, const std::function<void()>& step);
  void Render();
  void Unload();

  CalibReach ctx_;
  CalibLogic logic_;
  bool unloading_ = false;
  bool busy_ = false;
  bool activated_ = false;
};

}  // namespace quirel
