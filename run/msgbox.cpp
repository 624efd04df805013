// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <map>

#include "link/link_ui.h"

namespace quirel {

namespace {

// Built on first use and shared by every box; while it holds no function, MsgBox_Custom arms its
// time-outs with DefaultArm.
TimeoutArmer& Armer() {
  static TimeoutArmer armer;
  return armer;
}

// The timer is a child of the box and its slot is tied to the box as well, so closing and
// destroying the box also removes the pending time-out.
void DefaultArm(QObject* owner, int ms, std::function<void()> fire) {
  auto* t = new QTimer(owner);  // dies with the box
  t->setSingleShot(true);
  t->setTimerType(Qt::PreciseTimer);
  QObject::connect(t, &QTimer::timeout, owner, [f = std::move(fire)] { f(); });
  t->start(ms);
}

// Only the bits kept by the 0x70 mask choose the icon; any other value there shows no icon.
QMessageBox::Icon IconOf(int style) {
  switch (style & 0x70) {
    case mb::Critical: return QMessageBox::Critical;
    case mb::Question: return QMessageBox::Question;
    case mb::Exclamation: return QMessageBox::Warning;
    case mb::Information: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The role decides where Qt places the button and how it closes the box; Abort, Retry and Ignore
// fall to ActionRole.
QMessageBox::ButtonRole RoleOf(int answer) {
  switch (answer) {
    case mb::Ok: return QMessageBox::AcceptRole;
    case mb::Yes: return QMessageBox::YesRole;
    case mb::No: return QMessageBox::NoRole;
    case mb::Cancel: return QMessageBox::RejectRole;
    default: return QMessageBox::ActionRole;
  }
}

}  // namespace

// Every comma starts a new piece, so empty pieces are kept: "a,,b" gives {"a", "", "b"} and "a,"
// gives {"a", ""}.
std::vector<std::string> Split_Captions(const std::string& list) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    out.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// The low three bits pick the set of buttons; any other value shows OK alone.
std::vector<int> Style_Buttons(int style) {
  switch (style & 7) {
    case mb::OkCancel: return {mb::Ok, mb::Cancel};
    case mb::AbortRetryIgnore: return {mb::Abort, mb::Retry, mb::Ignore};
    case mb::YesNoCancel: return {mb::Yes, mb::No, mb::Cancel};
    case mb::YesNo: return {mb::Yes, mb::No};
    case mb::RetryCancel: return {mb::Retry, mb::Cancel};
    default: return {mb::Ok};
  }
}

// Bits 8 and 9 index the style's button list, so YesNoCancel with index 1 gives mb::No.
int Style_Default(int style) {
  const auto buttons = Style_Buttons(style);
  const auto index = static_cast<std::size_t>((style >> 8) & 3);
  // A default beyond the last button falls back to the first, as the system does.
  return index < buttons.size() ? buttons[index] : buttons.front();
}

// MsgBox_Custom matches old captions against these exact strings, ampersand included, so a
// replacement list must name "&Yes" rather than "Yes".
std::string Standard_Caption(int answer) {
  switch (answer) {
    case mb::Ok: return "OK";
    case mb::Cancel: return "Cancel";
    case mb::Abort: return "&Abort";
    case mb::Retry: return "&Retry";
    case mb::Ignore: return "&Ignore";
    case mb::Yes: return "&Yes";
    case mb::No: return "&No";
    default: return "";
  }
}

// Applies to every box opened afterwards.
void SetMsgBoxTimeoutArmer(TimeoutArmer armer) { Armer() = std::move(armer); }

// Builds the buttons, check box and time-out, runs the box modally, then maps the button that
// closed it back to its answer.
int MsgBox_Custom(QWidget* owner, const MsgBoxRequest& r, int* checkState) {
  if (owner == nullptr) owner = QApplication::activeWindow();
  // The program writes its line breaks as CR LF.
  QString prompt = QString::fromStdString(r.prompt);
  prompt.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(IconOf(r.style), QString::fromStdString(r.title), prompt, QMessageBox::NoButton, owner);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);

  const auto oldCaps = Split_Captions(r.oldCaptions);
  const auto newCaps = Split_Captions(r.newCaptions);
  // Replacement needs both lists; pairs beyond the shorter list are ignored, and an empty new
  // caption keeps the standard one.
  const bool replace = !oldCaps.empty() && !newCaps.empty();
  std::map<QAbstractButton*, int> answers;
  QPushButton* defaultButton = nullptr;
  const int defaultAnswer = Style_Default(r.style);
  for (int answer : Style_Buttons(r.style)) {
    std::string caption = Standard_Caption(answer);
    if (replace) {
      for (std::size_t i = 0; i < oldCaps.size() && i < newCaps.size(); ++i) {
        if (oldCaps[i] == caption && !newCaps[i].empty()) {
          caption = newCaps[i];
          break;
        }
      }
    }
    QPushButton* b = box.addButton(QString::fromStdString(caption), RoleOf(answer));
    // The map turns the clicked button back into its answer once exec returns.
    answers[b] = answer;
    if (answer == defaultAnswer) defaultButton = b;
  }
  box.setDefaultButton(defaultButton);
  if (defaultButton != nullptr) defaultButton->setFocus();

  QCheckBox* check = nullptr;
  if (!r.checkCaption.empty()) {
    // setCheckBox gives the box ownership of the check box.
    check = new QCheckBox(QString::fromStdString(r.checkCaption));
    check->setChecked(checkState != nullptr && *checkState != 0);
    box.setCheckBox(check);
  }
  // Both coordinates must be given; -1 in either keeps the system's placement.
  if (r.x != -1 && r.y != -1) box.move(r.x, r.y);

  if (r.timeoutSec > 0) {
    // QPointer becomes null once its object is destroyed, so a late firing clicks nothing.
    QPointer<QMessageBox> guard(&box);
    QPointer<QPushButton> button(defaultButton);
    // Capped at one hour: 7200 s becomes 3,600,000 ms, and the cap keeps the multiplication within
    // int.
    const int ms = r.timeoutSec > 3600 ? 3600 * 1000 : r.timeoutSec * 1000;
    auto fire = [guard, button] {
      if (guard && guard->isVisible() && button) button->click();
    };
    if (Armer())
      Armer()(&box, ms, fire);
    else
      DefaultArm(&box, ms, fire);
  }

  // The time-out fires inside this nested event loop and closes the box through the default
  // button.
  box.exec();
  if (check != nullptr && checkState != nullptr) *checkState = check->isChecked() ? 1 : 0;
  const auto it = answers.find(box.clickedButton());
  if (it != answers.end()) return it->second;
  // Closed without a button (Esc or the title bar): the escape answer.
  const auto buttons = Style_Buttons(r.style);
  for (int a : buttons)
    if (a == mb::Cancel) return a;
  return buttons.size() == 1 ? buttons.front() : defaultAnswer;
}

// The buttons argument is ignored; the style alone decides the buttons.
int MsgBox_Custom(QWidget* owner, const std::string& prompt, int style, const std::string& title, int timeoutSec,
                  int x, int y, const std::string& checkCaption, int* checkState, int /*buttons*/,
                  const std::string& newCaptions, const std::string& oldCaptions) {
  MsgBoxRequest r;
  r.prompt = prompt;
  r.style = style;
  r.title = title;
  r.timeoutSec = timeoutSec;
  r.x = x;
  r.y = y;
  r.checkCaption = checkCaption;
  r.newCaptions = newCaptions;
  r.oldCaptions = oldCaptions;
  return MsgBox_Custom(owner, r, checkState);
}

}  // namespace quirel
