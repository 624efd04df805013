// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/etalon_window.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "link/text_format.h"

namespace quirel {

EtalonWindow::EtalonWindow(const EtalonReach& ctx, QWidget* owner) : QDialog(owner), ctx_(ctx) {
  setWindowTitle("Calibration standard value");
  setModal(true);
  auto* top = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  lblEtal1 = new QLabel("Standard max.value [E-3]", this);
  lblEtal2 = new QLabel("Standard min [E-3]", this);
  txtEtalB = new QLineEdit(this);
  txtEtalA = new QLineEdit(this);
  g->addWidget(lblEtal1, 0, 0);
  g->addWidget(txtEtalB, 0, 1);
  g->addWidget(lblEtal2, 1, 0);
  g->addWidget(txtEtalA, 1, 1);
  top->addLayout(g);
  lblStatus = new QLabel(this);
  top->addWidget(lblStatus);
  auto* b = new QHBoxLayout;
  cmdOK = new QPushButton("CHANGE", this);
  cmdOK->setToolTip("Change calibration standard values");
  cmdCancel = new QPushButton("CANCEL", this);
  cmdCancel->setToolTip("Retain old calibration standards values (Esc)");
  picFocus = new QWidget(this);
  picFocus->setFocusPolicy(Qt::StrongFocus);
  picFocus->setFixedSize(1, 1);
  b->addWidget(picFocus);
  b->addStretch();
  b->addWidget(cmdOK);
  b->addWidget(cmdCancel);
  top->addLayout(b);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  txtEtalB->installEventFilter(this);
  txtEtalA->installEventFilter(this);

  // Load.
  txtEtalB->setText(QString::fromStdString(Format_Dot(static_cast<double>(ctx_.s.etalb) * 1000.0, "0.00")));
  txtEtalA->setText(QString::fromStdString(Format_Dot(static_cast<double>(ctx_.s.etala) * 1000.0, "0.00")));
  txtEtalB->setEnabled(false);
  txtEtalA->setEnabled(false);
  picFocus->setFocus();
}

bool EtalonWindow::eventFilter(QObject* o, QEvent* e) {
  // Entering a box selects its whole text, ready to be typed over.
  if (e->type() == QEvent::FocusIn) {
    if (auto* box = qobject_cast<QLineEdit*>(o)) Text_Select(*box);
  }
  if (e->type() == QEvent::FocusOut && o == txtEtalB) {
    const auto reason = static_cast<QFocusEvent*>(e)->reason();
    // Another window taking the focus (the check's own message box among
    // them) is no leave of the box.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) MaximumLeft();
  }
  return QDialog::eventFilter(o, e);
}

// The maximum is checked as soon as the operator leaves its box, except
// for CANCEL, which must stay reachable with any text in the box.
void EtalonWindow::MaximumLeft() {
  if (checking_ || !txtEtalB->isEnabled() || QApplication::focusWidget() == cmdCancel) return;
  checking_ = true;
  validationFailed_ = !Check(txtEtalB, Etalon_Check(txtEtalB->text().toStdString()));
  checking_ = false;
}

bool EtalonWindow::Check(QLineEdit* box, const std::optional<InputFailure>& failure) {
  if (!failure) return true;
  ctx_.link.ui().MessageBox(failure->text, failure->title, failure->style);
  box->setFocus(Qt::OtherFocusReason);
  Text_Select(*box);
  return false;
}

void EtalonWindow::cmdOK_Click() {
  if (cmdOK->text() == "CHANGE") {
    txtEtalB->setEnabled(true);
    txtEtalA->setEnabled(true);
    lblStatus->setText("NOTE:\r\nCHANGING CALIBRATION STANDARD VALUE WILL ZERO THE GAIN.");
    cmdOK->setText("OK");
    picFocus->setFocus();
    return;
  }
  // Leaving the box for OK was refused and told already.
  if (validationFailed_) {
    validationFailed_ = false;
    cmdOK->setEnabled(true);
    cmdCancel->setEnabled(true);
    return;
  }
  const std::string maxText = txtEtalB->text().toStdString();
  const std::string minText = txtEtalA->text().toStdString();
  if (!Check(txtEtalB, Etalon_Check(maxText)) || !Check(txtEtalA, Etalon_MinCheck(minText))) {
    cmdOK->setEnabled(true);
    cmdCancel->setEnabled(true);
    return;  // still editing
  }
  // The change is announced only once it is stored: a refused write leaves
  // the standard and the calibrations as they were, and says so.
  std::string error;
  if (!Etalon_Apply(ctx_, maxText, minText, &error)) {
    ctx_.link.Tell_File_Failure("CALIBRATION STANDARD WAS NOT SAVED! THE EARLIER VALUE AND CALIBRATIONS STAY IN FORCE.",
                                error, "Calibration standard change");
    return;
  }
  ctx_.link.ui().MessageBox("CALIBRATION STANDARD VALUE HAS BEEN CHANGED.\r\n\r\nINSTRUMENT MUST BE RE-CALIBRATED.",
                            "Calibration standard change", mb::OkOnly | mb::Information);
  accept();
}

void EtalonWindow::cmdCancel_Click() {
  QDialog::reject();
}

void EtalonWindow::reject() { cmdCancel_Click(); }

}  // namespace quirel
