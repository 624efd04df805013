// SPDX-License-Identifier: GPL-3.0-or-later
// SplashWindow: the first window of the program. Its load fills the program's
// identity (title, version, release, program folder) into the shared state
// and shows them for three seconds before the main window opens. The refusal
// of a second copy happens before it, in the program's start (app/main.cpp).
#pragma once

#include <QWidget>
#include <string>

#include "link/program_files.h"
#include "link/program_files.h"

class QLabel;

namespace quirel {

// The program folder with exactly one trailing "/" ("" stays "/").
std::string AppPath_Normalize(std::string folder);
// "major.minor.revision" of a version text such as "5.0.0.2" (the third
// component is the build and is skipped when four are given) or "1.2.3".
std::string AppVer_Text(const std::string& version);

// The opening window (frmSplash).
class SplashWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kRelease = "March 27, 2017";
  // The terms the program is passed on under, shown with its identity.
  static constexpr const char* kLicence =
      "Free software under the GNU General Public License, version 3 or later.\n"
      "There is NO WARRANTY, to the extent permitted by law.";

  explicit SplashWindow(QWidget* parent = nullptr);

  // Steps after the single-copy test: the mode colour, the identity texts
  // and the labels. folder is the executable's folder. (The coil-drift wait
  // is shown by default: the settings in force start with waitshow.)
  void Form_Load(ProgramFiles& files, const std::string& title, const std::string& version,
                 const std::string& folder);

  // Background colour as 0xRRGGBB: the status bar's neutral colour later.
  unsigned modecolor() const;

  QLabel* lblProductName = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblRelease = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* lblLicence = nullptr;
  QLabel* lblPlatform = nullptr;
};

}  // namespace quirel
