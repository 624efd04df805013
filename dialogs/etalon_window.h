// SPDX-License-Identifier: GPL-3.0-or-later
// EtalonWindow: the calibration standard dialog, opened modally by the
// calibration window's CHANGE:
//
//   EtalonWindow d(ctx, this);
//   d.exec();              // Accepted when the standard was changed
//
// A change zeroes every gain, so the bridge must be calibrated again.
#pragma once

#include <QDialog>

#include "dialogs/calib_logic.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quirel {

// The calibration-standard window (frmCalibStan).
class EtalonWindow : public QDialog {
  Q_OBJECT

 public:
  explicit EtalonWindow(const EtalonReach& ctx, QWidget* owner = nullptr);

  void cmdOK_Click();
  void cmdCancel_Click();

  QLabel* lblEtal1 = nullptr;
  QLabel* lblEtal2 = nullptr;
  QLineEdit* txtEtalB = nullptr;
  QLineEdit* txtEtalA = nullptr;
  QLabel* lblStatus = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCancel = nullptr;
  QWidget* picFocus = nullptr;

 protected:
  void reject() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  bool Check(QLineEdit* box, const std::optional<InputFailure>& failure);
  void MaximumLeft();
  EtalonReach ctx_;
  bool checking_ = false;          // a check's message box is up
  bool validationFailed_ = false;  // the last leave of the maximum box was refused
};

}  // namespace quirel
