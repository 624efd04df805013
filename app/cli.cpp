// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSaveFile>
#include <QSize>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <optional>
#include <string>
#include <vector>

#include "datafile/curve_reader.h"
#include "display/curve_overlay.h"
#include "display/earlier_curves.h"
#include "display/magic_tables.h"

namespace quirel {

namespace {

constexpr const char* kUsage =
    "Usage: quirel [--web off|local|network] [--web-port N] [--web-new-key] [FILE ...]\n"
    "  or:  quirel --export OUT [options] FILE [FILE ...]\n"
    "  or:  quirel --summary OUT.csv [options] FOLDER|FILE ...\n"
    "  or:  quirel --magic DIR [--holder FILE|named] [--fit FROM:TO] FOLDER|FILE ...\n"
    "  or:  quirel --try [--scale N] [--unit furnace|cryostat] [--fresh]\n"
    "  or:  quirel --help | --version\n"
    "\n"
    "Without options Quirel starts its main window and drives the QXK1 bridge.\n"
    "FILEs (\".cur\" furnace, \".clw\" cryostat data files, at most 16) open in\n"
    "its \"Earlier curves\" window as Ctrl+O opens them; no instrument is needed.\n"
    "\n"
    "Options:\n"
    "  --web local        the web view, a read-only live page of the run in a\n"
    "                     browser (off unless Quirel.web in the program folder or\n"
    "                     these options turn it on), for this computer only:\n"
    "                     http://127.0.0.1:PORT/\n"
    "  --web network      the web view for the laboratory network: every request\n"
    "                     must carry the key kept in Quirel.webkey; the main\n"
    "                     window shows the address to give out\n"
    "  --web off          no web view, whatever Quirel.web says\n"
    "  --web-port N       its port (default 8080)\n"
    "  --web-new-key      a new key before serving (the old address stops working)\n"
    "  --help             this text\n"
    "  --version          the program's version and licence\n"
    "  --try              a try-out against the simulated bridge (package\n"
    "                     quirel-sim) in a program folder of its own,\n"
    "                     ~/.local/share/quirel-try/; no serial port is opened\n"
    "  --export OUT FILE  writes earlier curves (\".cur\" furnace, \".clw\" cryostat\n"
    "                     data files) to OUT without a window or an instrument; the\n"
    "                     format follows OUT's extension: .csv the points (file,\n"
    "                     point, branch, T [degC], TSus [1e-6 SI], time [s]; \".\"\n"
    "                     decimals), .png, .svg or .pdf the plot, several files\n"
    "                     overlaid\n"
    "\n"
    "Options of --export:\n"
    "  --plot N           plot type: 1 k vs. Temp (default), 2 (1/k) vs. Temp,\n"
    "                     3 k vs. time, 4 Temp vs. time, 5 dk/dT vs. Temp (the\n"
    "                     derivative the inflection estimate comes from),\n"
    "                     6 k/k0 vs. Temp; with a .csv OUT, 5 writes the dk/dT\n"
    "                     series and 6 the points with k/k0\n"
    "  --k0 T             k0 of k/k0 is k at T degC on the heating curve\n"
    "                     (default: at its first point)\n"
    "  --size WxH         image size in pixels (PDF: points); default 1024x540\n"
    "  --curie            marks the Curie estimates on the plot and lists them;\n"
    "                     with a .csv OUT, writes the estimates instead of the\n"
    "                     points: file, unit, branch, method, T [degC] and what\n"
    "                     is behind it (k, dk/dT, fit range, R2, points)\n"
    "  --holder FILE      subtracts the empty-holder curve FILE from the curves\n"
    "                     of its unit; \"--holder named\" (and the curves of the\n"
    "                     other unit) take the file each header names, beside it\n"
    "  --fit FROM:TO      the Curie-Weiss fit range in degC (default: from 20 degC\n"
    "                     above the inflection to the branch's end)\n"
    "\n"
    "--summary OUT.csv [--holder FILE|named] [--fit FROM:TO] [--pictures DIR]\n"
    "          FOLDER|FILE ...\n"
    "                     one row per specimen and heating-cooling cycle: the\n"
    "                     estimates of heating and cooling, the holder, the\n"
    "                     alteration (k after the cycle against before the run at\n"
    "                     the start temperature, with its uncertainty); files that\n"
    "                     cannot be read are named and skipped. Beside OUT,\n"
    "                     OUT-estimates.csv: every estimate of every drop, a row\n"
    "                     each, as --export --curie writes them\n"
    "  --pictures DIR     also a PNG per specimen and plot type into DIR, named\n"
    "                     after the file (MAGN01-k.png, MAGN01-dkdT.png,\n"
    "                     MAGN01-k-k0.png), estimates marked; --plot N,N,...\n"
    "                     chooses the plot types (default 1,5,6), --size and\n"
    "                     --k0 as for --export\n"
    "\n"
    "--magic DIR [--holder FILE|named] [--fit FROM:TO] FOLDER|FILE ...\n"
    "                     the curves as tables of the MagIC data model 3.0 in DIR\n"
    "                     (made when missing): measurements.txt, a row per point\n"
    "                     (method code LP-X-T, meas_temp in K, susc_chi_volume in\n"
    "                     SI, meas_freq in Hz, meas_field_ac in T, the branch in\n"
    "                     description), and specimens.txt, the Curie estimates\n"
    "                     (critical_temp in K); mass-normalised curves are refused\n";

// Names from the command line go into messages as printable text: a file
// name may hold control characters that a terminal would act on.
void Tell(const std::string& text) { std::fprintf(stderr, "quirel: %s\n", Printable(text).c_str()); }

// One line: what is wrong and where the whole usage is.
int Usage(const std::string& problem) {
  // Printable is applied to the problem as well, since it often quotes an argument such as an
  // unknown option or an output path.
  std::fprintf(stderr, "quirel: %s (see quirel --help)\n", Printable(problem).c_str());
  // Exit status 2 marks a command line that was not understood. A failed run returns 1, and output
  // written without any Curie-Weiss line returns 3.
  return 2;
}

// Says on standard error what the estimates of the curves warn of that a
// script must not miss (a fit range outside the data or across a drop, a
// file cut short); true when a chosen fit range lies outside the data of
// every curve, so that no Curie-Weiss line could be fitted at all.
bool Tell_Warnings(const std::vector<OverlayCurve>& curves, const CurieOptions& o) {
  // Only a chosen range can lie outside every curve, so the result starts true only when both ends
  // of the fit range are given; any usable estimate below clears it.
  bool outsideAll = o.cwFrom && o.cwTo;
  for (const OverlayCurve& c : curves) {
    // Curves with holderMode 2 are passed over here as in Subtract, so their warnings are neither
    // told nor counted.
    if (c.file.holderMode == 2) continue;
    for (const CurieEstimate& e : c.curie) {
      bool outside = false;
      // Only warnings that mention the fit range are told; one saying it "lies outside" marks this
      // estimate as having no data in the range.
      for (const std::string& w : e.warnings)
        if (w.find("fit range") != std::string::npos) {
          Tell(c.file.path + ": " + (e.dir > 0 ? "heating" : "cooling") + " " + std::to_string(e.cycle) + ": " + w);
          outside = outside || w.find("lies outside") != std::string::npos;
        }
      // An estimate clears the result when it has a Curie-Weiss intercept, or when its range was
      // not outside and it found phases; one such estimate among many curves is enough to make the
      // whole call false.
      if (e.cwIntercept || (!outside && !e.phases.empty())) outsideAll = false;
    }
  }
  return outsideAll;
}

// The comparison folds case on s only: "RUN.CSV" matches ".csv", but tail itself is not folded and
// must be given in lower case.
bool EndsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  if (s.size() < t.size()) return false;
  std::string end = s.substr(s.size() - t.size());
  for (char& c : end)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return end == t;
}

// The parsed options shared by --export, --summary and --magic; each mode reads only the fields it
// uses, and unset fields keep these defaults.
struct ExportOptions {
  // --export's single plot type, taken from the first entry that --plot puts in plots.
  int plot = 1;
  std::vector<int> plots;  // --summary's pictures; empty: 1, 5, 6
  std::string pictures;    // --summary's pictures folder; empty: none
  // Unset: the k0 of k/k0 is k at the heating curve's first point.
  std::optional<float> k0;
  QSize size{CurveOverlay::kWidth, CurveOverlay::kHeight};
  bool curie = false;
  std::string holder;  // a file, "named" (each header's), empty: none
  // Carries the --fit range when one is given; unset, the estimates use their own default range.
  CurieOptions estimates;
};

// Subtracts each curve's holder (empty-holder curves themselves are left
// as they are); false with the reason when a curve has none.
bool Subtract(std::vector<OverlayCurve>& curves, const std::string& holder) {
  // A holder file is read once for all curves; with "named" chosen stays empty, and the null
  // pointer lets each curve use the holder its header names.
  std::optional<CurveReadResult> chosen;
  if (holder != "named") {
    chosen = Curve_Read(holder);
    if (!chosen->ok) {
      std::fprintf(stderr, "quirel: %s\n", chosen->error.c_str());
      return false;
    }
  }
  // Stops at the first curve without a holder, so curves before it may already hold subtracted
  // points; callers write nothing after a false result.
  for (OverlayCurve& c : curves) {
    if (c.file.holderMode == 2) continue;
    HolderSubtraction sub = Subtract_Own_Holder(c, c.points, chosen ? &*chosen : nullptr);
    if (!sub.ok) {
      std::fprintf(stderr, "quirel: %s\n", sub.error.c_str());
      return false;
    }
    // The measured points are replaced only on success, and the holder's name is kept with the
    // curve for the outputs.
    c.points = std::move(sub.points);
    c.holderName = sub.holderName;
  }
  return true;
}

// The curves of an export or of the MagIC tables, each file read whole and
// its holder subtracted when one is asked for. False, with every reason said
// and "nothing written to" the target, when a file cannot be read, holds no
// points (an empty plot, a table without rows, is no export) or has no
// holder.
bool Load_Curves(const std::vector<std::string>& files, const std::string& holder, const std::string& target,
                 std::vector<OverlayCurve>& curves) {
  std::string error;
  // All files are read as one set here, so a single unreadable file fails the whole load.
  if (!Overlay_Load(files, curves, &error)) {
    Tell(error);
    return false;
  }
  bool empty = false;
  // Every curve is checked before returning, so each empty file is named, not just the first; a
  // file cut short is only told and its points are kept.
  for (const OverlayCurve& c : curves) {
    if (c.file.cutShort) Tell(c.file.path + ": " + c.file.cutNote);
    if (c.file.points.empty()) {
      Tell(c.file.path + ": holds no points, only a header");
      empty = true;
    }
  }
  // Because || short-circuits, holder subtraction runs only when no file was empty.
  if (empty || (!holder.empty() && !Subtract(curves, holder))) {
    Tell("nothing written to " + target);
    return false;
  }
  return true;
}

// Writes earlier curves into one file: 0 when written, 1 when nothing was written, 3 when written
// although a chosen fit range lies outside every curve.
int Export(const std::string& out, const std::vector<std::string>& files, const ExportOptions& o, int argc,
           char** argv) {
  // No display is needed: draw off screen unless the caller chose a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Painting plots and text into images needs a gui application, even on the offscreen platform.
  QGuiApplication app(argc, argv);

  std::vector<OverlayCurve> curves;
  if (!Load_Curves(files, o.holder, out, curves)) return 1;

  const QString path = QString::fromLocal8Bit(out.c_str());
  QString why;
  bool ok = false;
  CurveOverlay overlay;
  overlay.SetCurieOptions(o.estimates);
  overlay.SetK0Temperature(o.k0);
  overlay.SetCurves(std::move(curves));
  overlay.SetCurve(o.plot);
  // The k/k0 check is skipped for --curie with a CSV, because that writes the estimates table, not
  // the plotted series.
  if (o.plot == 6 && !(o.curie && EndsWith(out, ".csv"))) {
    // Said; refused only when no curve is left to draw.
    bool any = false;
    // Each curve that failed its k0 is named; export goes on as long as at least one curve has a
    // k0.
    for (const OverlayCurve& c : overlay.curves()) {
      if (!c.k0.ok) Tell(c.file.path + ": not drawn as k/k0: " + c.k0.error);
      any = any || c.k0.ok;
    }
    if (!any) {
      Tell("nothing written to " + out);
      return 1;
    }
  }
  // Warnings are told only with --curie; without it fitOutside stays false and the status is never
  // 3.
  const bool fitOutside = o.curie && Tell_Warnings(overlay.curves(), o.estimates);
  if (EndsWith(out, ".csv")) {
    // For a CSV, --curie chooses the estimates table over the points or series of the chosen plot.
    ok = o.curie ? Export_Estimates_Csv(overlay.curves(), path, &why) : Export_Plot_Csv(overlay, path, &why);
  } else {
    // Estimates are marked on images only when --curie asks for them.
    overlay.showCurie = o.curie;
    ok = Export_Image(overlay, path, o.size, &why);
  }
  if (!ok) {
    Tell(why.toLocal8Bit().toStdString());
    return 1;
  }
  // The file is written first; status 3 tells a script that it exists but holds no Curie-Weiss
  // line.
  if (fitOutside) {
    Tell("the Curie-Weiss fit range lies outside the data of every curve: no Curie-Weiss line (" + out +
         " is written)");
    return 3;
  }
  return 0;
}

// The MagIC tables of the curves; every file must be read (an archive
// should not lose a specimen quietly), a curve without its holder for
// --holder stops it.
int Magic(const std::string& folder, const std::vector<std::string>& files, const ExportOptions& o, int argc,
          char** argv) {
  // The same offscreen default as Export, so the tables can be made on a machine without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::vector<OverlayCurve> curves;
  // Unlike Summary, any unreadable or empty file, or a curve without its holder, stops before a
  // table is written.
  if (!Load_Curves(files, o.holder, folder, curves)) return 1;
  std::string error;
  CurveOverlay overlay;
  overlay.SetCurieOptions(o.estimates);
  overlay.SetCurves(std::move(curves));
  if (!Export_Magic(overlay.curves(), folder, std::string("Quirel ") + QUIREL_VERSION, &error)) {
    Tell(error);
    return 1;
  }
  return 0;
}

// One table for a batch: unreadable files are named and skipped, a curve
// without its holder is kept as measured with a note.
int Summary(const std::string& out, const std::vector<std::string>& files, const ExportOptions& o, int argc,
            char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Read once up front: an unreadable holder file stops the whole summary, whereas an unreadable
  // curve file only skips that file.
  std::optional<CurveReadResult> chosen;
  if (!o.holder.empty() && o.holder != "named") {
    chosen = Curve_Read(o.holder);
    if (!chosen->ok) {
      std::fprintf(stderr, "quirel: %s\n", chosen->error.c_str());
      return 1;
    }
  }
  std::vector<OverlayCurve> curves;
  std::vector<std::pair<std::string, std::string>> skipped;
  for (const std::string& f : files) {
    // Each file is read on its own instead of through Overlay_Load, so one bad file is skipped
    // rather than stopping the batch.
    CurveReadResult r = Curve_Read(f);
    // A header without points counts as unreadable, with a message worded as Curve_Read's are.
    if (r.ok && r.data.points.empty()) {
      r.ok = false;
      r.error = f + ": holds no points, only a header";  // as Curve_Read names files
    }
    if (!r.ok) {
      std::fprintf(stderr, "quirel: skipped %s\n", r.error.c_str());
      // The file's name and reason are kept, so the summary table can list skipped files in rows
      // of their own.
      skipped.emplace_back(r.data.name, r.error);
      continue;
    }
    if (r.data.cutShort) Tell(r.data.path + ": " + r.data.cutNote + " (the file was cut short)");
    OverlayCurve c;
    c.file = std::move(r.data);
    // Points start as measured and are replaced only when subtraction succeeds.
    c.points = c.file.ToPointStore();
    // Subtraction is asked only with --holder, and holderMode 2 curves keep their points, as in
    // Subtract.
    if (!o.holder.empty() && c.file.holderMode != 2) {
      HolderSubtraction sub = Subtract_Own_Holder(c, c.points, chosen ? &*chosen : nullptr);
      if (sub.ok) {
        c.points = std::move(sub.points);
        c.holderName = sub.holderName;
      } else {
        std::fprintf(stderr, "quirel: %s: as measured: %s\n", c.file.path.c_str(), sub.error.c_str());
      }
    }
    curves.push_back(std::move(c));
  }
  // A table of skipped files alone is no summary.
  if (curves.empty()) {
    // Every file was skipped, so no table is written at all.
    std::fprintf(stderr, "quirel: no curve file could be read; nothing written to %s\n", out.c_str());
    return 1;
  }
  CurveOverlay overlay;
  overlay.SetCurieOptions(o.estimates);
  overlay.SetK0Temperature(o.k0);
  overlay.SetCurves(std::move(curves));
  const std::string text = Summary_Csv_Text(overlay.curves(), skipped);
  // QSaveFile writes to a temporary file and replaces OUT only on commit, so a failed or short
  // write leaves any earlier OUT as it was.
  QSaveFile f(QString::fromLocal8Bit(out.c_str()));
  if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) !=
                                           static_cast<qint64>(text.size()) || !f.commit()) {
    std::fprintf(stderr, "quirel: %s: cannot be written: %s\n", out.c_str(), f.errorString().toLocal8Bit().constData());
    return 1;
  }
  // Beside the table of a row per cycle, every estimate of every drop in
  // long form: a row per (file, cycle, branch, drop, method).
  std::vector<OverlayCurve> specimens;
  // The long table takes only curves whose holderMode is not 2.
  for (const OverlayCurve& c : overlay.curves())
    if (c.file.holderMode != 2) specimens.push_back(c);
  // OUT is known to end in .csv, in any case, from Command_Line, so its last four characters are
  // cut: "batch.csv" gives "batch-estimates.csv" and "BATCH.CSV" gives "BATCH-estimates.csv".
  const std::string longOut = out.substr(0, out.size() - 4) + "-estimates.csv";
  QString longWhy;
  if (!Export_Estimates_Csv(specimens, QString::fromLocal8Bit(longOut.c_str()), &longWhy)) {
    Tell(longWhy.toLocal8Bit().toStdString() + " (the summary " + out + " is written)");
    return 1;
  }
  // Here the warnings are told whether or not --curie was given, since the summary always holds
  // estimates.
  const bool fitOutside = Tell_Warnings(overlay.curves(), o.estimates);
  if (!o.pictures.empty()) {
    // Without --plot, each specimen gets the k, dk/dT and k/k0 pictures (types 1, 5, 6).
    const std::vector<int> types = o.plots.empty() ? std::vector<int>{1, 5, 6} : o.plots;
    QString why;
    if (!Export_Pictures(overlay.curves(), o.estimates, o.k0, types, o.size, QString::fromLocal8Bit(o.pictures.c_str()),
                         nullptr, &why)) {
      Tell(why.toLocal8Bit().toStdString() + " (the summary " + out + " is written)");
      return 1;
    }
    // k/k0 failures are named only when type 6 was among the pictures, and only for curves with a
    // holderMode other than 2.
    if (std::find(types.begin(), types.end(), 6) != types.end())
      for (const OverlayCurve& c : overlay.curves())
        if (c.file.holderMode != 2 && !c.k0.ok) Tell(c.file.path + ": not drawn as k/k0: " + c.k0.error);
  }
  // Status 3 comes only after every output is written, so a script can tell it apart from a
  // failure.
  if (fitOutside) {
    Tell("the Curie-Weiss fit range lies outside the data of every curve: no Curie-Weiss line (" + out +
         " is written)");
    return 3;
  }
  return 0;
}

// The try-out is a script of the simulator's package: it starts the
// simulator and this program with a program folder of its own.
int Try(int argc, char** argv) {
  std::error_code ec;
  // The running binary's own path lets the script start this same program; setenv with overwrite 0
  // keeps a QUIREL the user already set.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) setenv("QUIREL", self.c_str(), 0);
  std::vector<char*> args;
  std::string name = "quirel-try";
  args.push_back(name.data());
  // argv[1] is --try itself; only what follows goes on, behind the script's name: "quirel --try
  // --scale 2" runs quirel-try --scale 2.
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  std::string beside = ec ? std::string() : (self.parent_path() / "quirel-try").string();
  // A script beside this binary comes first; execv returns only when it fails, and then the search
  // path is tried.
  if (!beside.empty() && ::access(beside.c_str(), X_OK) == 0) ::execv(beside.c_str(), args.data());
  ::execvp("quirel-try", args.data());
  // Reached only when every exec failed; errno comes from the last one tried.
  Tell(std::string("--try needs quirel-try from the package quirel-sim (sudo apt-get install quirel-sim): ") +
       std::strerror(errno));
  return 1;
}

}  // namespace

// Gives callers outside this file the one-line usage message and its status 2.
int Usage_Error(const std::string& problem) { return Usage(problem); }

std::optional<int> Command_Line(int argc, char** argv) {
  // No arguments means the usual start with the main window.
  if (argc < 2) return std::nullopt;
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf(
        "quirel %s\n"
        "Copyright (C) 2026 Quirel developers\n"
        "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n",
        QUIREL_VERSION);
    return 0;
  }
  // The process is replaced by the try-out script; Try returns only when that could not be
  // started.
  if (first == "--try") return Try(argc, argv);
  const bool summary = first == "--summary";
  const bool magic = first == "--magic";
  if (first != "--export" && !summary && !magic) {
    // Qt's own options (-platform, -style ...) go on to the application.
    if (first.rfind("--", 0) == 0) return Usage("unknown option " + first);
    return std::nullopt;
  }
  // A mode, OUT and one data file make argc at least 4: "quirel --export out.png" has 3 and is
  // refused.
  if (argc < 4)
    return Usage(first + (magic ? " needs a folder" : " needs an output file") + " and at least one data file");
  const std::string out = argv[2];
  // A folder that is empty or starts with "--" means it was left out before the data files.
  if (magic && (out.empty() || out.rfind("--", 0) == 0)) return Usage("--magic needs a folder before the data files");
  if (summary && !EndsWith(out, ".csv")) return Usage(("--summary writes CSV: OUT must end in .csv, not " + out).c_str());
  // For --export the format comes from the extension alone; --summary has already passed its .csv
  // test.
  if (!magic && !EndsWith(out, ".csv") && !EndsWith(out, ".png") && !EndsWith(out, ".svg") && !EndsWith(out, ".pdf"))
    return Usage("cannot tell the format of " + out + ": use .csv, .png, .svg or .pdf");
  ExportOptions o;
  std::vector<std::string> files;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    // --magic refuses every other option by name before any of them is parsed.
    if (magic && a.rfind("--", 0) == 0 && a != "--holder" && a != "--fit")
      return Usage(a + " does not belong to --magic (it takes --holder and --fit)");
    // An option given as the last argument has no value, fails the i + 1 < argc test and ends as
    // an unknown option below.
    if (a == "--plot" && i + 1 < argc) {
      const std::string v = argv[++i];
      // One type for --export, a list for --summary's pictures.
      o.plots.clear();
      // Single digits 1 to 6 joined by single commas: "1,5,6" reads digits at 0, 2 and 4; "15"
      // fails as its second character is no comma, and "1," fails on the trailing comma.
      bool good = !v.empty() && v.back() != ',';
      for (std::size_t at = 0; good && at < v.size(); at += 2) {
        good = v[at] >= '1' && v[at] <= '6' && (at + 1 == v.size() || v[at + 1] == ',');
        if (good) o.plots.push_back(v[at] - '0');
      }
      // --export takes exactly one type, --summary a list of them.
      if (!good || (!summary && o.plots.size() != 1))
        return Usage(std::string("--plot takes ") + (summary ? "plot types 1 to 6, separated by commas" : "1 to 6") +
                     ", not " + v);
      // plots has at least one entry here, because v is not empty and passed the check.
      o.plot = o.plots.front();
    } else if (a == "--k0" && i + 1 < argc) {
      const std::string v = argv[++i];
      double t = 0;
      char extra = 0;
      // %c catches trailing text: "300" scans 1, "300C" scans 2 and is refused; the negated
      // comparisons refuse NaN too.
      if (std::sscanf(v.c_str(), "%lf%c", &t, &extra) != 1 || !(t >= -273.15) || !(t <= 2000))
        return Usage("--k0 takes a temperature in degC within -273.15 to 2000, not " + v);
      o.k0 = static_cast<float>(t);
    } else if (a == "--pictures" && i + 1 < argc) {
      if (!summary) return Usage("--pictures belongs to --summary");
      o.pictures = argv[++i];
      if (o.pictures.empty()) return Usage("--pictures takes a folder");
    } else if (a == "--size" && i + 1 < argc) {
      const std::string v = argv[++i];
      int w = 0, h = 0;
      char extra = 0;
      // "1024x540" scans 2 values, while "1024x540px" scans 3 and is refused.
      if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 || w > 20000 || h > 20000)
        return Usage("--size takes WIDTHxHEIGHT between 16 and 20000, not " + v);
      o.size = QSize(w, h);
    } else if (a == "--curie") {
      o.curie = true;
    } else if (a == "--holder" && i + 1 < argc) {
      o.holder = argv[++i];
      if (o.holder.empty()) return Usage("--holder takes an empty-holder file or \"named\"");
    } else if (a == "--fit" && i + 1 < argc) {
      const std::string v = argv[++i];
      double from = 0, to = 0;
      char extra = 0;
      // "400:600" is accepted; "400:405" is refused as less than 10 apart, and TO below FROM fails
      // the same test.
      if (std::sscanf(v.c_str(), "%lf:%lf%c", &from, &to, &extra) != 2 || !(from >= -273.15) || !(to <= 2000) ||
          !(to - from >= 10))
        return Usage(("--fit takes FROM:TO in degC, at least 10 apart within -273.15 to 2000, not " + v).c_str());
      o.estimates.cwFrom = static_cast<float>(from);
      o.estimates.cwTo = static_cast<float>(to);
    } else if (a.rfind("--", 0) == 0) {
      return Usage("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return Usage(first + " needs at least one data file");
  // With --summary, --plot only chooses picture types, so it is meaningless without a pictures
  // folder.
  if (summary && !o.plots.empty() && o.pictures.empty())
    return Usage("--plot with --summary chooses the plot types of its pictures: give --pictures DIR too");
  if (summary || magic) {
    // A folder stands for its curve files.
    std::vector<std::string> expanded;
    for (const std::string& f : files) {
      std::error_code ec;
      // Anything that is not a directory, a missing path included, is kept as given, so that
      // reading it later names the fault.
      if (!std::filesystem::is_directory(f, ec)) {
        expanded.push_back(f);
        continue;
      }
      std::vector<std::string> inside;
      // Only the folder's own entries are taken, not its subfolders; an error while opening it
      // yields no entries.
      for (const auto& e : std::filesystem::directory_iterator(f, ec)) {
        const std::string p = e.path().string();
        if (e.is_regular_file(ec) && (EndsWith(p, ".cur") || EndsWith(p, ".clw"))) inside.push_back(p);
      }
      // Sorted per folder, so rows and pictures come in a stable order whatever order the
      // directory lists.
      std::sort(inside.begin(), inside.end());
      expanded.insert(expanded.end(), inside.begin(), inside.end());
    }
    files = std::move(expanded);
    if (files.empty()) return Usage(first + " found no curve files (.cur, .clw)");
  }
  // Never overwrite an input with the output, however its path is spelt.
  std::vector<std::string> inputs = files;
  // The holder file counts as an input too, so OUT may not name it either.
  if (!o.holder.empty() && o.holder != "named") inputs.push_back(o.holder);
  if (magic) {
    // For --magic, OUT is a folder, so the two table paths inside it are what is checked.
    for (const char* table : {"/measurements.txt", "/specimens.txt"}) {
      const std::string path = out + table;
      if (std::string same = Output_Clash(path, inputs); !same.empty()) {
        same.insert(0, "the output " + path + " is the data file ");
        return Usage(same);
      }
    }
  } else if (const std::string same = Output_Clash(out, inputs); !same.empty()) {
    return Usage("the output " + out + " is the data file " + same);
  }
  // Qt sees only the program name: the export's arguments are not its options.
  int qtArgc = 1;
  if (magic) return Magic(out, files, o, qtArgc, argv);
  return summary ? Summary(out, files, o, qtArgc, argv) : Export(out, files, o, qtArgc, argv);
}

CurveFileArgs Curve_File_Arguments(const std::vector<std::string>& args) {
  CurveFileArgs r;
  // Every refusal clears the files and sets status and reason; the lambda returns a copy of r.
  auto refuse = [&r](int status, const std::string& why) {
    r.files.clear();
    r.status = status;
    r.refusal = Printable(why);
    return r;
  };
  // The count is checked first: 17 files are refused whatever their sizes.
  if (args.size() > static_cast<std::size_t>(kMaxCurveFiles))
    return refuse(2, std::to_string(args.size()) + " files: at most " + std::to_string(kMaxCurveFiles) +
                         " open at once");
  // Sizes add up in order, so the message names the file at which the total first goes over; a
  // file whose size cannot be read adds nothing and is caught by the read below.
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
  // Files are read only after the count, name and size checks passed for every argument, so no
  // list refused on those grounds is read at all.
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
  // A box needs a widget application, not only a QGuiApplication, and a platform that shows
  // windows to a person.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && platform != QLatin1String("offscreen") &&
      platform != QLatin1String("minimal"))
    QMessageBox::critical(nullptr, QStringLiteral("Quirel"), QString::fromLocal8Bit(Printable(text).c_str()));
}

EarlierCurvesWindow* Show_Curve_Files(QWidget* owner, const std::vector<std::string>& files) {
  QStringList list;
  // QFile::decodeName turns the local 8-bit names into QString as Qt decodes file names.
  for (const std::string& f : files) list << QFile::decodeName(QByteArray::fromStdString(f));
  // findChild searches all descendants, so an earlier-curves window anywhere under owner is
  // reused.
  EarlierCurvesWindow* w = owner != nullptr ? owner->findChild<EarlierCurvesWindow*>() : nullptr;
  const bool made = w == nullptr;
  if (made) {
    w = new EarlierCurvesWindow(owner);
    // A window of its own goes when it is closed.
    if (owner == nullptr) w->setAttribute(Qt::WA_DeleteOnClose);
  }
  // When open fails, a window with no owner is deleted; one made under owner stays as its child,
  // so later calls and Ctrl+O reuse it.
  if (!w->open(list)) {
    if (made && owner == nullptr) delete w;
    return nullptr;
  }
  // raise and activateWindow bring a reused window in front of others.
  w->show();
  w->raise();
  w->activateWindow();
  return w;
}

}  // namespace quirel
