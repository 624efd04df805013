// SPDX-License-Identifier: GPL-3.0-or-later
// frmSpecType: what is about to be measured — a specimen (with the name of
// the empty-holder curve that belongs to it) or the empty furnace/cryostat.
#pragma once

#include <QDialog>
#include <string>

#include "link/shared_state.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace quirel {

// OK of the dialog: specnam(1) and the specimen/run parameters.
// type 1 = specimen, 2 = empty holder.
void SpecType_Ok(SharedState& s, int type, const std::string& emptyName);

class SpecTypeWindow : public QDialog {
  Q_OBJECT
 public:
  explicit SpecTypeWindow(SharedState& s, QWidget* parent = nullptr);
  // Shows the dialog modally; true when it closed with OK.
  bool Run();

  QRadioButton* optSpecType(int index) { return index == 1 ? optSpecimen_ : optEmpty_; }
  QLineEdit* txtEmpty() { return txtEmpty_; }
  void cmdOk_Click();

 protected:
  void keyReleaseEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void SetType(int index);

  SharedState& s_;
  int type_ = 1;
  QRadioButton* optSpecimen_ = nullptr;
  QRadioButton* optEmpty_ = nullptr;
  QLabel* lblEmpty_ = nullptr;
  QLineEdit* txtEmpty_ = nullptr;
  QWidget* picture1_ = nullptr;
};

}  // namespace quirel
