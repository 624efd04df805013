// SPDX-License-Identifier: GPL-3.0-or-later
// frmSpecType: what is about to be measured — a specimen (with the name of
// the empty-holder curve that belongs to it) or the empty furnace/cryostat.
#pragma once

#include <QDialog>
#include <string>

#include "link/specimen_value.h"
#include "link/temperature_unit.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace quirel {

// What the window needs: the unit (its words and holder code) and the field
// and frequency in force, which the data file's parameters keep.
struct SpecTypeInputs {
  const TemperatureUnit* unit = &Furnace_Unit();
  int field = 0;  // A/m
  int freq = 1;   // frequency index 1..3
};

// OK of the dialog: the specimen's holder name (specnam(1)) and its
// parameters. type 1 = specimen, 2 = empty holder.
void SpecType_Ok(const SpecTypeInputs& in, Specimen& specimen, int type, const std::string& emptyName);

class SpecTypeWindow : public QDialog {
  Q_OBJECT
 public:
  explicit SpecTypeWindow(const SpecTypeInputs& in, QWidget* parent = nullptr);
  // Shows the dialog modally; true when it closed with OK, the specimen's
  // type then filled in (untouched otherwise).
  bool Run(Specimen& specimen);

  QRadioButton* optSpecType(int index) { return index == 1 ? optSpecimen_ : optEmpty_; }
  QLineEdit* txtEmpty() { return txtEmpty_; }
  void cmdOk_Click();

 protected:
  void keyReleaseEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void SetType(int index);

  SpecTypeInputs in_;
  Specimen chosen_;  // what OK filled in
  int type_ = 1;
  QRadioButton* optSpecimen_ = nullptr;
  QRadioButton* optEmpty_ = nullptr;
  QLabel* lblEmpty_ = nullptr;
  QLineEdit* txtEmpty_ = nullptr;
  QWidget* picture1_ = nullptr;
};

}  // namespace quirel
