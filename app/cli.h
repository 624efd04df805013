// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: the modes that run without a window or an instrument
// (--help, --version, --export: earlier curves to CSV, PNG, SVG or PDF) and
// the curve files a start shows in the earlier-curves window
// (quirel FILE ..., as the desktop opens them).
#pragma once

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quirel {

class EarlierCurvesWindow;

// Handles argv when it asks for one of these modes and returns the exit
// status; std::nullopt when the program should start as usual. Must be
// called before any QApplication exists.
std::optional<int> Command_Line(int argc, char** argv);

// Tells a command line that cannot be understood, with the usage; returns
// its exit status (2).
int Usage_Error(const std::string& problem);

// More files than this at once are refused: the window overlays them all.
inline constexpr int kMaxCurveFiles = 16;
// Nor more bytes than this in all (a nine-hour curve is about 2.6 MB).
inline constexpr long long kMaxCurveBytes = 256LL * 1024 * 1024;

struct CurveFileArgs {
  std::vector<std::string> files;
  int status = 0;       // non-zero: refused, the program ends with it
  std::string refusal;  // why, naming the file (and line); printable text
};

// The curve files among the arguments of a normal start (args without the
// program name, after QApplication took its own options), each read and
// checked as a curve file before any window opens. Refused: more than
// kMaxCurveFiles or kMaxCurveBytes, an empty name or an option (status 2);
// a file that is missing, not a regular file, unreadable or not a curve
// file (status 1).
CurveFileArgs Curve_File_Arguments(const std::vector<std::string>& args);

// Tells a refusal on standard error and, on a screen a person looks at, in
// a message box.
void Tell_Refusal(const std::string& text);

// Shows files in owner's earlier-curves window (made on first use, so that
// Ctrl+O uses it too) or, without an owner, in a window of its own. Null when
// they cannot be read; the window has then told why.
EarlierCurvesWindow* Show_Curve_Files(QWidget* owner, const std::vector<std::string>& files);

}  // namespace quirel
