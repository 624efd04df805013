#include "app/cli.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/curve_reader.h"
#include "display/curve_overlay.h"
#include "display/earlier_curves.h"

namespace quirel {

namespace {

constexpr const char* kUsage =
    "Usage: quirel [FILE ...]\n"
    "  or:  quirel --export OUT [options] FILE [FILE ...]\n"
    "  or:  quirel --help | --version\n"
    "\n"
    "Without options Quirel starts its main window and drives the QXK1 bridge.\n"
    "FILEs (\".cur\" furnace, \".clw\" cryostat data files, at most 16) open in\n"
    "its \"Earlier curves\" window as Ctrl+O opens them; no instrument is needed.\n"
    "\n"
    "Options:\n"
    "  --help             this text\n"
    "  --version          the program's version\n"
    "  --export OUT FILE  writes earlier curves (\".cur\" furnace, \".clw\" cryostat\n"
    "                     data files) to OUT without a window or an instrument; the\n"
    "                     format follows OUT's extension: .csv the points (file,\n"
    "                     point, branch, T [degC], TSus [1e-6 SI], time [s]; \".\"\n"
    "                     decimals), .png, .svg or .pdf the plot, several files\n"
    "                     overlaid\n"
    "\n"
    "Options of --export:\n"
    "  --plot N           plot type: 1 k vs. Temp (default), 2 (1/k) vs. Temp,\n"
    "                     3 k vs. time, 4 Temp vs. time\n"
    "  --size WxH         image size in pixels (PDF: points); default 1024x540\n"
    "  --curie            marks the Curie estimates on the plot and lists them\n"
    "\n"
    "Exit status: 0 on success; 1 when a file cannot be read or OUT cannot be\n"
    "written (the message names the file and, for a data file, the line);\n"
    "2 for a command line that cannot be understood.\n";

// Names from the command line go into messages as printable text: a file
// name may hold control characters that a terminal would act on.
void Tell(const std::string& text) { std::fprintf(stderr, "quirel: %s\n", Printable(text).c_str()); }

int Usage(const std::string& problem) {
  std::fprintf(stderr, "quirel: %s\n\n%s", Printable(problem).c_str(), kUsage);
  return 2;
}

bool EndsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  if (s.size() < t.size()) return false;
  std::string end = s.substr(s.size() - t.size());
  for (char& c : end)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return end == t;
}

int Export(const std::string& out, const std::vector<std::string>& files, int plot, QSize size, bool curie, int argc,
           char** argv) {
  // No display is needed: draw off screen unless the caller chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  std::vector<OverlayCurve> curves;
  std::string error;
  if (!Overlay_Load(files, curves, &error)) {
    Tell(error);
    return 1;
  }
  for (const OverlayCurve& c : curves)
    if (c.file.cutShort) Tell(c.file.path + ": " + c.file.cutNote);

  const QString path = QString::fromLocal8Bit(out.c_str());
  QString why;
  bool ok = false;
  if (EndsWith(out, ".csv")) {
    ok = Export_Csv(curves, path, &why);
  } else {
    CurveOverlay overlay;
    overlay.SetCurves(std::move(curves));
    overlay.showCurie = curie;
    overlay.SetCurve(plot);
    ok = Export_Image(overlay, path, size, &why);
  }
  if (!ok) {
    Tell(why.toLocal8Bit().toStdString());
    return 1;
  }
  return 0;
}

}  // namespace

std::optional<int> Command_Line(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("quirel %s\n", QUIREL_VERSION);
    return 0;
  }
  if (first != "--export") {
    // Qt's own options (-platform, -style ...) go on to the application.
    if (first.rfind("--", 0) == 0) return Usage("unknown option " + first);
    return std::nullopt;
  }
  if (argc < 4) return Usage("--export needs an output file and at least one data file");
  const std::string out = argv[2];
  if (!EndsWith(out, ".csv") && !EndsWith(out, ".png") && !EndsWith(out, ".svg") && !EndsWith(out, ".pdf"))
    return Usage("cannot tell the format of " + out + ": use .csv, .png, .svg or .pdf");
  int plot = 1;
  QSize size(CurveOverlay::kWidth, CurveOverlay::kHeight);
  bool curie = false;
  std::vector<std::string> files;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--plot" && i + 1 < argc) {
      const std::string v = argv[++i];
      if (v.size() != 1 || v[0] < '1' || v[0] > '4') return Usage("--plot takes 1, 2, 3 or 4, not " + v);
      plot = v[0] - '0';
    } else if (a == "--size" && i + 1 < argc) {
      const std::string v = argv[++i];
      int w = 0, h = 0;
      char extra = 0;
      if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 || w > 20000 || h > 20000)
        return Usage("--size takes WIDTHxHEIGHT between 16 and 20000, not " + v);
      size = QSize(w, h);
    } else if (a == "--curie") {
      curie = true;
    } else if (a.rfind("--", 0) == 0) {
      return Usage("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return Usage("--export needs at least one data file");
  // Never overwrite an input with the output.
  for (const std::string& f : files)
    if (f == out) return Usage("the output " + out + " is also one of the data files");
  // Qt sees only the program name: the export's arguments are not its options.
  int qtArgc = 1;
  return Export(out, files, plot, size, curie, qtArgc, argv);
}

CurveFileArgs Curve_File_Arguments(const std::vector<std::string>& args) {
  CurveFileArgs r;
  auto refuse = [&r](int status, const std::string& why) {
    r.files.clear();
    r.status = status;
    r.refusal = Printable(why);
    return r;
  };
  if (args.size() > static_cast<std::size_t>(kMaxCurveFiles))
    return refuse(2, std::to_string(args.size()) + " files: at most " + std::to_string(kMaxCurveFiles) +
                         " open at once");
  long long bytes = 0;
  for (const std::string& a : args) {
    if (a.empty()) return refuse(2, "an empty file name");
    // Options reach here only when Qt did not know them.
    if (a.front() == '-') return refuse(2, "unknown option " + a);
    std::error_code ec;
    const auto size = std::filesystem::file_size(a, ec);
    if (!ec) bytes += static_cast<long long>(size);
    if (bytes > kMaxCurveBytes)
      return refuse(1, "the files up to " + a + " hold " + std::to_string(bytes / (1024 * 1024)) +
                           " MB, more than the " + std::to_string(kMaxCurveBytes / (1024 * 1024)) +
                           " MB that open at once");
  }
  for (const std::string& a : args) {
    // The whole file, as the window will read it: a fault anywhere is told
    // now, with its line, and no window opens for it.
    const CurveReadResult read = Curve_Read(a);
    if (!read.ok) return refuse(1, read.error);
  }
  r.files = args;
  return r;
}

void Tell_Refusal(const std::string& text) {
  Tell(text);
  // Started from the desktop, nobody reads standard error; the offscreen and
  // minimal platforms have no one to close a box.
  const QString platform = QGuiApplication::platformName();
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && platform != QLatin1String("offscreen") &&
      platform != QLatin1String("minimal"))
    QMessageBox::critical(nullptr, QStringLiteral("Quirel"), QString::fromLocal8Bit(Printable(text).c_str()));
}

EarlierCurvesWindow* Show_Curve_Files(QWidget* owner, const std::vector<std::string>& files) {
  QStringList list;
  for (const std::string& f : files) list << QFile::decodeName(QByteArray::fromStdString(f));
  EarlierCurvesWindow* w = owner != nullptr ? owner->findChild<EarlierCurvesWindow*>() : nullptr;
  const bool made = w == nullptr;
  if (made) {
    w = new EarlierCurvesWindow(owner);
    // A window of its own goes when it is closed.
    if (owner == nullptr) w->setAttribute(Qt::WA_DeleteOnClose);
  }
  if (!w->open(list)) {
    if (made && owner == nullptr) delete w;
    return nullptr;
  }
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}

}  // namespace quirel
