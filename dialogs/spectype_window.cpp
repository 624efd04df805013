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

void SpecType_Ok(SharedState& s, int type, const std::string& emptyName) {
  if (s.specnam.size() < 3) s.specnam.resize(3);
  if (s.specpar.size() < 56) s.specpar.resize(56, 0.0f);
  // The name is kept as typed (blanks included): it names a file the later
  // processing looks for.
  s.specnam[1] = type == 2 ? "EMPTY" : (emptyName.empty() ? "NONAME" : emptyName);
  s.specpar[6] = 0;
  s.specpar[48] = static_cast<float>(s.ifield);
  s.specpar[49] = static_cast<float>(s.ifreq);
  s.specpar[51] = static_cast<float>(type);
  s.specpar[52] = 1;
  s.specpar[53] = s.unit->holderCode();
  s.specpar[55] = 3;
}

SpecTypeWindow::SpecTypeWindow(SharedState& s, QWidget* parent) : QDialog(parent), s_(s) {
  setWindowTitle(QStringLiteral("Specimen type"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox(QStringLiteral("What do you measure?"), this);
  auto* fl = new QVBoxLayout(frame);
  optSpecimen_ = new QRadioButton(QStringLiteral("Specimen"), frame);
  optEmpty_ = new QRadioButton(QString::fromStdString(s.unit->emptyChoice()), frame);
  fl->addWidget(optSpecimen_);
  fl->addWidget(optEmpty_);
  layout->addWidget(frame);
  lblEmpty_ = new QLabel(QString::fromStdString(s.unit->emptyNameLabel()), this);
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
  optSpecType(index)->setChecked(true);
  const bool specimen = index == 1;
  lblEmpty_->setEnabled(specimen);
  txtEmpty_->setEnabled(specimen);
  if (specimen) {
    txtEmpty_->selectAll();
    txtEmpty_->setFocus();
  } else {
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
  SpecType_Ok(s_, type_, txtEmpty_->text().toLatin1().toStdString());
  accept();
}

bool SpecTypeWindow::Run() { return exec() == QDialog::Accepted; }

}  // namespace quirel
