// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/splash.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <sstream>
#include <vector>

namespace quirel {

// Adds '/' only when the last character is not one: "/opt/q" becomes "/opt/q/", "/opt/q/" is
// unchanged, and "" becomes "/".
std::string AppPath_Normalize(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string AppVer_Text(const std::string& version) {
  std::vector<std::string> parts;
  std::stringstream ss(version);
  for (std::string p; std::getline(ss, p, '.');) parts.push_back(p.empty() ? "0" : p);
  while (parts.size() < 3) parts.push_back("0");
  // A four-part file version is major.minor.build.revision.
  const std::string& revision = parts.size() >= 4 ? parts[3] : parts[2];
  return parts[0] + "." + parts[1] + "." + revision;
}

SplashWindow::SplashWindow(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName("frmSplash");
  setFixedSize(520, 300);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xE8, 0xEE, 0xF4));
  setPalette(pal);
  // Without auto-fill, the Window colour set in the palette would not be painted behind the frame.
  setAutoFillBackground(true);

  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Box);
  frame->setLineWidth(2);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->addWidget(frame);
  auto* v = new QVBoxLayout(frame);
  v->setContentsMargins(24, 18, 24, 18);
  v->setSpacing(6);

  // Each call adds a centred label to v, so the order of the calls below sets the top-to-bottom
  // order on the window.
  auto label = [&](const char* name, int pt, bool bold) {
    auto* l = new QLabel(frame);
    l->setObjectName(name);
    QFont f = l->font();
    f.setPointSize(pt);
    f.setBold(bold);
    l->setFont(f);
    l->setAlignment(Qt::AlignHCenter);
    v->addWidget(l);
    return l;
  };
  lblProductName = label("lblProductName", 28, true);
  lblVersion = label("lblVersion", 12, false);
  lblRelease = label("lblRelease", 10, false);
  // The two stretches share the free height, keeping the description between the identity and the
  // platform line.
  v->addStretch(1);
  Label2 = label("Label2", 11, false);
  Label2->setWordWrap(true);
  Label2->setText("Thermomagnetic curves with the QXK1 susceptibility bridge\nand the TQ4 temperature control unit");
  v->addStretch(1);
  lblPlatform = label("lblPlatform", 11, true);
  lblPlatform->setText("for Linux");
  lblLicence = label("lblLicence", 8, false);
  lblLicence->setWordWrap(true);
  lblLicence->setText(kLicence);
}

// rgb() returns 0xAARRGGBB; the mask drops the alpha byte. The colour set above yields 0xE8EEF4.
unsigned SplashWindow::modecolor() const { return palette().color(QPalette::Window).rgb() & 0xFFFFFFu; }

void SplashWindow::Form_Load(ProgramFiles& files, const std::string& title, const std::string& version,
                          const std::string& folder) {
  files.apptitle = title;
  files.appver = AppVer_Text(version);
  files.apppath = AppPath_Normalize(folder);
  lblProductName->setText(QString::fromStdString(files.apptitle));
  lblVersion->setText(QString::fromStdString("Version " + files.appver));
  lblRelease->setText(QString::fromStdString(std::string("Release ") + kRelease));
  setWindowTitle(QString::fromStdString(files.apptitle));
}

}  // namespace quirel
