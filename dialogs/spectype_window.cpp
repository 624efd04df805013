// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/spectype_window.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quirel {

void SpecType_Ok(const SpecTypeInputs& in, Specimen& specimen, int type, const std::string& emptyName) {
  auto& names = specimen.names;
  auto& par = specimen.parameters;
  if (names.size() < 3) names.resize(3);
  // Grows the arrays only as far as needed: at least 3 names and 56 parameters, so the writes to
  // names[1] and par[55] stay in range. Longer arrays keep their extra entries.
  if (par.size() < 56) par.resize(56, 0.0f);
  // The name is kept as typed (blanks included): it names a file the later
  // processing looks for.
  names[1] = type == 2 ? "EMPTY" : (emptyName.empty() ? "NONAME" : emptyName);
  par[6] = 0;
  // Field and frequency index come from the inputs as floats, e.g. a field of 300 becomes 300.0f.
  par[48] = static_cast<float>(in.field);
  par[49] = static_cast<float>(in.freq);
  par[51] = static_cast<float>(type);
  par[52] = 1;
  // The holder code is set by the chosen temperature unit, so a furnace and a cryostat curve
  // differ in this slot.
  par[53] = in.unit->holderCode();
  par[55] = 3;
}

// Builds a modal dialog with Specimen pre-checked, matching the default type_ of 1. picture1_ is a
// 1×1 focusable widget that can hold the focus while the name box is disabled, so E and S can
// still reach keyReleaseEvent.
SpecTypeWindow::SpecTypeWindow(const SpecTypeInputs& in, QWidget* parent) : QDialog(parent), in_(in) {
  setWindowTitle(QStringLiteral("Specimen type"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox(QStringLiteral("What do you measure?"), this);
  auto* fl = new QVBoxLayout(frame);
  optSpecimen_ = new QRadioButton(QStringLiteral("Specimen"), frame);
  optEmpty_ = new QRadioButton(QString::fromStdString(in.unit->emptyChoice()), frame);
  fl->addWidget(optSpecimen_);
  fl->addWidget(optEmpty_);
  layout->addWidget(frame);
  lblEmpty_ = new QLabel(QString::fromStdString(in.unit->emptyNameLabel()), this);
  txtEmpty_ = new QLineEdit(this);
  txtEmpty_->setMaxLength(255);
  layout->addWidget(lblEmpty_);
  layout->addWidget(txtEmpty_);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  layout->addWidget(ok);
  picture1_ = new QWidget(this);
  picture1_->setFocusPolicy(Qt::StrongFocus);
  picture1_->setFixedSize(1, 1);
  layout->addWidget(picture1_);
  // setChecked does not emit clicked, so SetType is not run here and the name box stays enabled.
  optSpecimen_->setChecked(true);
  connect(optSpecimen_, &QRadioButton::clicked, this, [this] { SetType(1); });
  connect(optEmpty_, &QRadioButton::clicked, this, [this] { SetType(2); });
  connect(ok, &QPushButton::clicked, this, &SpecTypeWindow::cmdOk_Click);
}

void SpecTypeWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  txtEmpty_->setFocus();
}

void SpecTypeWindow::SetType(int index) {
  type_ = index;
  // Checking the button here keeps the radio buttons in step when the type is chosen with the E or
  // S key instead of a click.
  optSpecType(index)->setChecked(true);
  const bool specimen = index == 1;
  lblEmpty_->setEnabled(specimen);
  txtEmpty_->setEnabled(specimen);
  if (specimen) {
    txtEmpty_->selectAll();
    txtEmpty_->setFocus();
  } else {
    // The name box is now disabled, so the focus goes to picture1_. The box then no longer has
    // focus, and a later S is taken as a choice of type.
    picture1_->setFocus();
  }
}

void SpecTypeWindow::keyReleaseEvent(QKeyEvent* e) {
  // While the name is typed, E and S are letters of the name.
  if (!txtEmpty_->hasFocus()) {
    if (e->key() == Qt::Key_E) SetType(2);
    if (e->key() == Qt::Key_S) SetType(1);
  }
  QDialog::keyReleaseEvent(e);
}

void SpecTypeWindow::cmdOk_Click() {
  // The typed text is converted to Latin-1 bytes. For type 2 it is passed but not used, because
  // SpecType_Ok writes "EMPTY" instead.
  SpecType_Ok(in_, chosen_, type_, txtEmpty_->text().toLatin1().toStdString());
  accept();
}

// OK fills a copy (chosen_), and the caller's specimen is overwritten only on Accepted. Escape or
// the title bar's close returns false and leaves it unchanged.
bool SpecTypeWindow::Run(Specimen& specimen) {
  chosen_ = specimen;
  if (exec() != QDialog::Accepted) return false;
  specimen = chosen_;
  return true;
}

}  // namespace quirel
