// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QSvgRenderer>
#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/file_bytes.h"
#include "datafile/curve_reader.h"
#include "display/curve_overlay.h"
#include "tests/export/sim_curves.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using testing::ReadAll;
using testing::WriteAll;

// A folder with a simulator specimen, its empty furnace and a text file.
class ExportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX of the buffer in place, so each test gets its own new folder and
    // tests never see one another's files; a null return stops the test before any path is built.
    std::string tmpl = (fs::temp_directory_path() / "quirel-export-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    specimen_ = dir_ / "MAGN01.cur";
    holder_ = dir_ / "EMPTYF1.cur";
    // The specimen's curve names "EMPTYF1" as its empty holder, and the holder file is written
    // beside it under that name. The command-line tests that resolve "--holder named" rely on this
    // pair.
    testing::Write_Sim_Curve(specimen_.string(), true, "EMPTYF1");
    testing::Write_Sim_Curve(holder_.string(), false, "");
    std::ofstream(dir_ / "notes.txt") << "Specimen MAGN01, heated in air\n";
    // A curve file that happens to be named like a CSV, and a file cut
    // after its header.
    fs::copy_file(specimen_, dir_ / "data.csv");
    // Only the first 79 bytes of the specimen are kept. The summary and command-line tests expect
    // this file to be refused with "holds no points".
    WriteAll(dir_ / "HEAD.cur", ReadAll(specimen_).substr(0, 79));
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }
  // Converts the paths to strings and reads every file into one overlay list. EXPECT is used
  // rather than ASSERT because ASSERT cannot return from a function that returns a value, so on
  // failure the error text is reported and the test goes on with whatever curves were read.
  std::vector<OverlayCurve> Load(const std::vector<fs::path>& files) {
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.string());
    std::vector<OverlayCurve> curves;
    std::string error;
    EXPECT_TRUE(Overlay_Load(paths, curves, &error)) << error;
    return curves;
  }
  fs::path dir_, specimen_, holder_;
};

// Runs python3's csv module on a file; prints the header, the row count and
// the first row and sums of the numeric columns.
std::string PythonCsv(const fs::path& file) {
  // The script prints five lines: the header, the number of data rows, the first data row, the
  // sums of columns 3 to 5 (T, TSus, time) to one decimal, and the sorted set of branch names.
  // Python's float() takes only point decimals, so a comma in any number makes it fail.
  const char* script =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
      "print('|'.join(rows[0]))\n"
      "print(len(rows)-1)\n"
      "print('|'.join(rows[1]))\n"
      "print('%.1f %.1f %.1f' % (sum(float(r[3]) for r in rows[1:]), sum(float(r[4]) for r in rows[1:]),"
      " sum(float(r[5]) for r in rows[1:])))\n"
      "print(sorted(set(r[2] for r in rows[1:])))\n";
  QProcess py;
  py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), QString::fromStdString(file.string())});
  // On a timeout the returned text becomes the failure message, so a hung interpreter shows up as
  // a plain mismatch rather than a crash.
  if (!py.waitForFinished(30000)) return "python3 did not finish";
  // stderr is appended so that a Python traceback, for example from a comma decimal, appears in
  // the failure output.
  return py.readAllStandardOutput().toStdString() + py.readAllStandardError().toStdString();
}

// Numbers written under a locale whose decimal separator is a comma.
class CommaLocale : public ExportFolder {
 protected:
  void SetUp() override {
    // Both the C locale name and Qt's default locale are saved before anything changes, so
    // TearDown can restore both even when the test is skipped.
    saved_ = std::setlocale(LC_ALL, nullptr);
    savedQt_ = QLocale();
    ExportFolder::SetUp();
    // When the German locale is missing the test is skipped rather than failed; TearDown still
    // runs and restores the saved locales.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }
  void TearDown() override {
    std::setlocale(LC_ALL, saved_.c_str());
    QLocale::setDefault(savedQt_);
    ExportFolder::TearDown();
  }
  std::string saved_;
  QLocale savedQt_;
};

TEST_F(CommaLocale, CsvIsReadByPythonWithPointDecimals) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  // This proves printf now writes comma decimals, so a CSV writer that formats through the C
  // locale would give "1,5" and Python would reject it.
  ASSERT_STREQ(buf, "1,5") << "the locale is not in force";
  const std::vector<OverlayCurve> curves = Load({specimen_, holder_});
  const fs::path out = dir_ / "points.csv";
  QString error;
  ASSERT_TRUE(Export_Csv(curves, QString::fromStdString(out.string()), &error)) << error.toStdString();

  // Expected from the files as read: rows, and sums of T, TSus and time.
  double st = 0, sk = 0, stime = 0;
  std::size_t rows = 0;
  for (const auto& c : curves)
    for (const CurvePoint& p : c.file.points) st += p.temp, sk += p.tsus, stime += p.time, ++rows;
  char sums[96];
  // Here the sums are formatted under the comma locale on purpose, and the commas are swapped
  // afterwards. For example, 61234.5 prints as "61234,5" and becomes "61234.5", the form Python
  // prints.
  std::snprintf(sums, sizeof sums, "%.1f %.1f %.1f", st, sk, stime);
  std::string expectSums = sums;
  for (char& ch : expectSums)
    if (ch == ',') ch = '.';

  const std::string py = PythonCsv(out);
  std::istringstream lines(py);
  std::string header, count, first, got, branches;
  std::getline(lines, header);
  std::getline(lines, count);
  std::getline(lines, first);
  std::getline(lines, got);
  std::getline(lines, branches);
  EXPECT_EQ(header, "file|point|branch|T [degC]|TSus [1e-6 SI]|time [s]") << py;
  EXPECT_EQ(count, std::to_string(rows)) << py;
  // The first row must show point 1 of MAGN01.cur on the heating branch at T 25 and time 0. Its
  // TSus must be in the same shortest %g form the test builds here, with any comma turned into a
  // point.
  EXPECT_EQ(first, "MAGN01.cur|1|heating|25|" + [&] {
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(curves[0].file.points[0].tsus));
    std::string s = b;
    for (char& ch : s)
      if (ch == ',') ch = '.';
    return s;
  }() + "|0") << py;
  EXPECT_EQ(got, expectSums) << py;
  // Both branches must appear, which means the export wrote the cooling rows as well as the
  // heating rows.
  EXPECT_EQ(branches, "['cooling', 'heating']") << py;
}

// The specimen and its holder read, the specimen's points subtracted.
class SubtractedFolder : public ExportFolder {
 protected:
  void SetUp() override {
    ExportFolder::SetUp();
    curves = Load({specimen_, holder_});
    // Each side is given as the address of its point table, its point count, the furnace unit and
    // a file name. Only the specimen's points are replaced afterwards, so curves[1] keeps the
    // holder's raw data.
    sub = Subtract_Holder({&curves[0].points, curves[0].n(), &Furnace_Unit(), 1, "MAGN01.cur"},
                          {&curves[1].points, curves[1].n(), &Furnace_Unit(), 1, "EMPTYF1.cur"});
    ASSERT_TRUE(sub.ok) << sub.error;
    curves[0].points = sub.points;
    // Setting holderName is what makes the CSV writers add the subtracted column that the tests
    // below look for.
    curves[0].holderName = "EMPTYF1.cur";
  }
  std::vector<OverlayCurve> curves;
  Subtraction sub;
};

TEST_F(SubtractedFolder, CsvHasTheSpecimensOwnColumn) {
  // Rows end in CRLF. Every row has seven cells, and the holder's rows leave the last one empty,
  // which gives the trailing comma before the line end.
  const std::string csv = Csv_Text(curves);
  EXPECT_THAT(csv, ::testing::StartsWith(
                       "file,point,branch,T [degC],TSus [1e-6 SI],time [s],TSus minus empty holder [1e-6 SI]\r\n"));
  // The holder's own rows leave the column empty.
  EXPECT_THAT(csv, HasSubstr("\r\nEMPTYF1.cur,1,heating,25,-0.2,0,\r\n"));
}

TEST_F(SubtractedFolder, ColumnCarriesTheFilesResolution) {
  std::istringstream csv(Csv_Text(curves));
  std::string line;
  std::getline(csv, line);
  int rows = 0;
  while (std::getline(csv, line)) {
    // rfind with a start position of 0 is a starts-with test, so only the specimen's rows are
    // checked.
    if (line.rfind("MAGN01.cur,", 0) != 0) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string own = line.substr(line.rfind(',') + 1);
    const std::size_t dot = own.find('.');
    // A dot is allowed only with exactly one digit after it. For "-3.4" the dot sits at index 2 of
    // 4 characters, so 4 - 2 = 2; "-3.45" would give 2 digits and fail.
    EXPECT_TRUE(dot == std::string::npos || own.size() - dot == 2) << line;
    // Against the subtraction rounded to tenths by other means.
    char want[32];
    // The n-th MAGN01 row is compared with entry n+1 of sub.points, column 3, rounded by snprintf
    // under the default C locale.
    std::snprintf(want, sizeof want, "%.1f", static_cast<double>(sub.points[static_cast<std::size_t>(rows + 1)][3]));
    EXPECT_DOUBLE_EQ(std::stod(own), std::stod(want)) << line;
    ++rows;
  }
  // Every point of the specimen must have produced a checked row, no more and no fewer.
  EXPECT_EQ(rows, curves[0].n());
}

TEST_F(ExportFolder, LatinHolderNameAndALongTitleStayReadable) {
  // 196 letters plus ".cur" give a file name, and so a title, far wider than the plot at 1024
  // pixels.
  const fs::path specimen = dir_ / (std::string(196, 'G') + ".cur");
  testing::Write_Sim_Curve(specimen.string(), true, "K\xFChl-Leer");
  CurveOverlay overlay;
  overlay.SetCurves(Load({specimen}));
  overlay.AutoLimits();
  // The byte 0xFC in the name written to the file must come back as U+00DC, upper-cased, in the
  // note.
  EXPECT_EQ(overlay.model().Note(), "(Empty furnace for post-process subtraction: K\u00dcHL-LEER)");
  QString error;
  const fs::path svg = dir_ / "long.svg";
  ASSERT_TRUE(Export_Image(overlay, QString::fromStdString(svg.string()), QSize(1024, 540), &error))
      << error.toStdString();
  EXPECT_THAT(ReadAll(svg), HasSubstr("K\u00dcHL-LEER"));
  const fs::path png = dir_ / "long.png";
  ASSERT_TRUE(Export_Image(overlay, QString::fromStdString(png.string()), QSize(1024, 540), &error))
      << error.toStdString();
  QImage img;
  ASSERT_TRUE(img.load(QString::fromStdString(png.string())));
  // Above the frame (y < 64): nothing at the picture's left edge and nothing
  // over the legend column on the right (from x = 718).
  int inked = 0;
  for (int y = 0; y < 64; ++y) {
    // Only pixels darker than mid-grey count as ink. The three leftmost columns and everything
    // from x = 718 are scanned in each of the top 64 rows.
    for (int x = 0; x < 3; ++x) inked += qGray(img.pixel(x, y)) < 128;
    for (int x = 718; x < img.width(); ++x) inked += qGray(img.pixel(x, y)) < 128;
  }
  EXPECT_EQ(inked, 0) << "the title runs past the plot";
}

// Every estimate of the legend reaches the SVG whole, at both sizes.
TEST_F(ExportFolder, SvgHoldsEveryEstimateWhole) {
  // A fresh overlay is built for each size and writes the same file, so each pass reads only what
  // that size produced.
  for (const QSize size : {QSize(1024, 540), QSize(1600, 840)}) {
    CurveOverlay overlay;
    overlay.SetCurves(Load({specimen_}));
    overlay.AutoLimits();
    const fs::path svg = dir_ / "whole.svg";
    QString error;
    ASSERT_TRUE(Export_Image(overlay, QString::fromStdString(svg.string()), size, &error)) << error.toStdString();
    const std::string text = ReadAll(svg);
    int found = 0;
    for (const CurieEstimate& e : overlay.curves()[0].curie) {
      // Drops and the Curie-Weiss line with their uncertainty ("\u00b1 1").
      auto has = [&](const char* method, std::optional<float> t, bool spread = true) {
        // An estimate a method did not produce is neither looked for nor counted.
        if (!t) return;
        char want[64];
        // Methods with a spread are matched up to "±" so that any uncertainty is accepted, while
        // Hopkinson is matched with its unit. For example, hopkinsonT 578.4 must appear as
        // "Hopkinson 578 °C", and inflectionT 577.6 as "inflection 578 ± ".
        std::snprintf(want, sizeof want, spread ? "%s %.0f \u00b1 " : "%s %.0f \u00b0C", method, static_cast<double>(*t));
        EXPECT_THAT(text, HasSubstr(want)) << size.width();
        ++found;
      };
      has("Hopkinson", e.hopkinsonT, false);
      has("inflection", e.inflectionT);
      has("Curie-Weiss \u03b8", e.cwIntercept);
    }
    // At least four of the estimates must have been present and found in the text.
    EXPECT_GE(found, 4);
    // The legend must not have been cut short with an ellipsis at either size.
    EXPECT_THAT(text, ::testing::Not(HasSubstr("\u2026"))) << "an elided text";
  }
}

// Holds the output file name, whose extension chooses the format, the plot number passed to
// SetCurve, and whether Curie estimates are shown.
struct ImageCase {
  const char* file;
  int plot;
  bool curie;
};

class ImageExport : public ExportFolder, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageExport, WritesAReadableImage) {
  const ImageCase& c = GetParam();
  CurveOverlay overlay;
  overlay.SetCurves(Load({specimen_, holder_}));
  overlay.showCurie = c.curie;
  overlay.SetCurve(c.plot);
  const fs::path out = dir_ / c.file;
  QString error;
  ASSERT_TRUE(Export_Image(overlay, QString::fromStdString(out.string()), QSize(800, 580), &error))
      << error.toStdString();
  const std::string bytes = ReadAll(out);
  std::string ext = out.extension().string();
  // The extension is lower-cased so that "PLOT.PNG" is checked as a PNG.
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (ext == ".png") {
    QImage img;
    ASSERT_TRUE(img.load(QString::fromStdString(out.string())));
    EXPECT_EQ(img.size(), QSize(800, 580));
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) == qRgb(255, 0, 0)) ++red;
    // Only exactly pure red pixels count, so anti-aliased edges add nothing. More than 200 of them
    // show that a curve was drawn at all.
    EXPECT_GT(red, 200) << "the heating curve is drawn in red";
  } else if (ext == ".svg") {
    QSvgRenderer svg(QString::fromStdString(out.string()));
    EXPECT_TRUE(svg.isValid());
    EXPECT_THAT(bytes, HasSubstr("MAGN01.cur"));
  } else {
    // A PDF must begin with "%PDF-" and end within its last 8 bytes with "%%EOF", which catches a
    // file that was cut short.
    EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
    EXPECT_THAT(bytes.substr(bytes.size() - 8), HasSubstr("%%EOF"));
  }
}

// The cases cover plots 1, 2, 3, 5 and 6, with Curie estimates both on and off, across the three
// formats.
INSTANTIATE_TEST_SUITE_P(Formats, ImageExport,
                         ::testing::Values(ImageCase{"plot.png", 1, true}, ImageCase{"plot.svg", 2, true},
                                           ImageCase{"plot.pdf", 1, false}, ImageCase{"PLOT.PNG", 3, false},
                                           ImageCase{"dkdt.png", 5, true}, ImageCase{"dkdt.svg", 5, false},
                                           ImageCase{"dkdt.pdf", 5, true}, ImageCase{"kk0.png", 6, true},
                                           ImageCase{"kk0.svg", 6, true}, ImageCase{"kk0.pdf", 6, false}));

TEST_F(ExportFolder, ImageRefusals) {
  CurveOverlay overlay;
  overlay.SetCurves(Load({specimen_}));
  overlay.AutoLimits();
  QString error;
  // An unsupported extension must be refused before anything is written, with the extension named
  // in the message.
  EXPECT_FALSE(Export_Image(overlay, QString::fromStdString((dir_ / "plot.bmp").string()), QSize(800, 600), &error));
  EXPECT_THAT(error.toStdString(), HasSubstr(".bmp"));
  EXPECT_FALSE(fs::exists(dir_ / "plot.bmp"));
  // The folder "none" does not exist. The same error string is reused, so the second message must
  // replace the first and name the file.
  EXPECT_FALSE(Export_Image(overlay, QString::fromStdString((dir_ / "none" / "plot.png").string()), QSize(800, 600),
                            &error));
  EXPECT_THAT(error.toStdString(), HasSubstr("plot.png"));
}

// Runs the program with args; its exit status, stdout + stderr in *out.
int Quirel(const QStringList& args, std::string* out) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Removing the display variables makes the program run with no window system, as it would from a
  // script.
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QUIREL_EXE), args);
  // A timeout returns -1 and leaves *out unchanged.
  if (!p.waitForFinished(60000)) return -1;
  *out = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
  // A crash also gives -1, so it can never pass as exit status 0.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Splits CRLF text into rows of comma-separated cells. There is no handling of quotes, so it fits
// only output whose cells hold no commas.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream l(line);
    while (std::getline(l, cell, ',')) cells.push_back(cell);
    // getline drops an empty last cell, so "a,b," would give 2 cells. The extra cell restores the
    // count to 3, which the width checks and the empty holder column depend on.
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

// The estimates written by --export --curie on synthetic curves of known
// Curie point, peak and tail, point spacing 1 to 7 degC, 0.5 % scatter:
// each method within the error the README states.
TEST_F(ExportFolder, EstimatesTableOnSyntheticCurves) {
  // The peak of the synthetic curve lies away from its Curie point, so the Hopkinson estimate is
  // checked against this peak.
  const double peak = testing::Synthetic::PeakT();
  ASSERT_NEAR(peak, 573.2, 0.05) << "the synthetic curve's own peak";
  QStringList args{QStringLiteral("--export"), QString::fromStdString((dir_ / "est.csv").string()),
                   QStringLiteral("--curie")};
  const float spacings[] = {1, 3, 5, 7};
  for (const float dt : spacings) {
    const fs::path f = dir_ / ("SYN" + std::to_string(static_cast<int>(dt)) + ".cur");
    // Each spacing gets its own seed, 100, 102, 104 and 106, so every file has different scatter.
    testing::Write_Synthetic_Curve(f.string(), dt, 0.005, 99 + static_cast<std::uint32_t>(dt));
    args << QString::fromStdString(f.string());
  }
  std::string out;
  ASSERT_EQ(Quirel(args, &out), 0) << out;
  const auto rows = CsvRows(ReadAll(dir_ / "est.csv"));
  ASSERT_FALSE(rows.empty());
  // The header must have 20 cells. Column 4 is T, column 3 the method, columns 7 and 8 the fit
  // range, 9 R², 10 the point count, 14 the note and 18 the uncertainty.
  EXPECT_EQ(rows[0].size(), 20u);
  EXPECT_EQ(rows[0][4], "T [degC]");
  int checked = 0;
  // The printed table shows each error, so a failing run shows how far each method missed.
  std::printf("%-9s %-8s %-12s %8s %8s %7s\n", "curve", "branch", "method", "value", "truth", "error");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& r = rows[i];
    ASSERT_EQ(r.size(), 20u) << i;
    const double t = std::stod(r[4]);
    double truth = 0, below = 0, above = 0;  // allowed error: truth - below .. truth + above
    // With a peak of 573.2, a Hopkinson value is accepted from 566.2 to 575.2.
    if (r[3] == "Hopkinson") truth = peak, below = 7, above = 2;
    else if (r[3] == "inflection") truth = testing::Synthetic::kTc, below = 4, above = 2;
    else if (r[3] == "Curie-Weiss") truth = testing::Synthetic::kTheta, below = 3, above = 3;
    // Where the fall levels out: at or a few degrees above the Curie point.
    else if (r[3] == "maximum curvature") truth = testing::Synthetic::kTc, below = 3, above = 8;
    else FAIL() << "row " << i << ": " << r[3] << " " << r[14];
    std::printf("%-9s %-8s %-12s %8.1f %8.1f %+7.1f\n", r[0].c_str(), r[2].c_str(), r[3].c_str(), t, truth, t - truth);
    EXPECT_GE(t, truth - below) << r[0] << " " << r[2] << " " << r[3];
    EXPECT_LE(t, truth + above) << r[0] << " " << r[2] << " " << r[3];
    if (r[3] == "inflection" || r[3] == "Curie-Weiss") {
      ASSERT_FALSE(r[18].empty()) << "an uncertainty";
      EXPECT_GT(std::stod(r[18]), 0);
      // The uncertainty must be present, positive and no more than 5 degrees.
      EXPECT_LE(std::stod(r[18]), 5);
    }
    if (r[3] == "Curie-Weiss") {
      EXPECT_GE(std::stod(r[9]), 0.98) << "R2";
      EXPECT_GE(std::stoi(r[10]), 5) << "points";
      // The fit range is checked as low end below high end.
      EXPECT_LT(std::stod(r[7]), std::stod(r[8])) << "fit range";
    }
    ++checked;
  }
  // 4 files × 2 branches × 4 methods = 32 rows.
  EXPECT_EQ(checked, 4 * 2 * 4) << "four estimates a branch, two branches a curve";

  // A fit range chosen on the command line is the one used.
  ASSERT_EQ(Quirel({QStringLiteral("--export"), QString::fromStdString((dir_ / "fit.csv").string()),
                    QStringLiteral("--curie"), QStringLiteral("--fit"), QStringLiteral("620:690"),
                    QString::fromStdString((dir_ / "SYN1.cur").string())},
                   &out),
            0)
      << out;
  int fits = 0;
  for (const auto& r : CsvRows(ReadAll(dir_ / "fit.csv")))
    if (r.size() == 20 && r[3] == "Curie-Weiss") {
      // The given range 620:690 must be written back as is, within 0.01.
      EXPECT_NEAR(std::stod(r[7]), 620, 0.01);
      EXPECT_NEAR(std::stod(r[8]), 690, 0.01);
      EXPECT_NEAR(std::stod(r[4]), 580, 3);
      ++fits;
    }
  // One Curie-Weiss row for each branch of SYN1.
  EXPECT_EQ(fits, 2);
}

// The empty furnace of these tests: its k falls by 0.4 over 700 degC, held
// by the file to 0.1, a staircase of steps of the last digit. Its steepest
// step, at 612 degC, was reported as an inflection; no step stands out of
// the scatter of the points, so it has none, and no peak.
TEST_F(ExportFolder, EmptyFurnaceHasNoInflection) {
  CurveOverlay overlay;
  overlay.SetCurves(Load({holder_}));
  const OverlayCurve& c = overlay.curves()[0];
  // One estimate for each branch, heating and cooling.
  ASSERT_EQ(c.curie.size(), 2u);
  for (const CurieEstimate& e : c.curie) {
    // Neither branch may report an inflection or a Hopkinson peak.
    EXPECT_FALSE(e.inflectionT.has_value()) << *e.inflectionT;
    EXPECT_FALSE(e.hopkinsonT.has_value());
    EXPECT_THAT(e.note, HasSubstr("no drop of k above the scatter of the points"));
  }
  CurieOptions before;
  // A minDropNoise of 0 disables the scatter threshold. The same points then give an inflection
  // near 612, which shows that the threshold is what removes it.
  before.minDropNoise = 0;
  const auto old = Curie_Estimates(c.points, c.n(), before);
  ASSERT_TRUE(old[0].inflectionT.has_value()) << "the fault this test stands for";
  EXPECT_NEAR(*old[0].inflectionT, 612, 3);
  // Said whole in the legend and as "none" in the estimates CSV.
  const std::vector<std::string> lines = Curie_Lines(c);
  // The estimate's absence is spelled out in the legend as its own line, with the note indented
  // under it.
  EXPECT_THAT(lines, ::testing::Contains("heating: no estimate"));
  EXPECT_THAT(lines, ::testing::Contains("  no drop of k above the scatter of the points"));
  const auto rows = CsvRows(Estimates_Csv_Text(overlay.curves()));
  // Three rows: the header and one "none" row for each branch.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][3], "none");
  EXPECT_THAT(rows[1][14], HasSubstr("scatter"));
}

// The dk/dT plot's CSV on synthetic curves of known Curie point: its
// minimum is the inflection estimate (on the 1 degC grid, which the
// estimate refines by up to half a degree) and lies within the error the
// README states.
TEST_F(ExportFolder, DerivativeCsvMinimumIsTheInflection) {
  std::vector<fs::path> files;
  for (const float dt : {1.0f, 3.0f, 5.0f, 7.0f}) {
    files.push_back(dir_ / ("SYN" + std::to_string(static_cast<int>(dt)) + ".cur"));
    testing::Write_Synthetic_Curve(files.back().string(), dt, 0.005, 99 + static_cast<std::uint32_t>(dt));
  }
  CurveOverlay overlay;
  overlay.SetCurves(Load(files));
  // Plot 5 is the dk/dT plot, and its CSV has the five columns checked below.
  overlay.SetCurve(5);
  const auto rows = CsvRows(Plot_Csv_Text(overlay));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"file", "branch", "T [degC]", "k smoothed [1e-6 SI]",
                                               "dk/dT [1e-6 SI/degC]"}));
  // The lowest dk/dT of each file and branch.
  std::map<std::string, std::pair<double, double>> lowest;  // file|branch: (dk/dT, T)
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 5u) << i;
    const std::string key = rows[i][0] + "|" + rows[i][1];
    const double slope = std::stod(rows[i][4]);
    // Keeps the smallest slope seen for each file and branch, with the T where it occurs. Ties
    // keep the first row found.
    if (!lowest.count(key) || slope < lowest[key].first) lowest[key] = {slope, std::stod(rows[i][2])};
  }
  // 4 files × 2 branches = 8 keys.
  ASSERT_EQ(lowest.size(), 8u);
  for (const OverlayCurve& c : overlay.curves())
    for (const CurieEstimate& e : c.curie) {
      // dir above zero means the heating branch. at() throws if the key is missing, so an estimate
      // with no CSV row fails the test.
      const auto& [slope, t] = lowest.at(c.file.name + "|" + (e.dir > 0 ? "heating" : "cooling"));
      ASSERT_TRUE(e.inflectionT.has_value()) << e.note;
      EXPECT_NEAR(t, *e.inflectionT, 0.5) << c.file.name;
      // The slope must agree to 1e-4 plus one part in 10⁴ of its size.
      EXPECT_NEAR(slope, *e.inflectionSlope, 1e-4 + 1e-4 * std::fabs(slope)) << c.file.name;
      // These bounds are the inflection's allowed error of -4 to +2 degrees, each widened by the
      // half degree between the 1 degC grid and the refined estimate.
      EXPECT_GE(t, testing::Synthetic::kTc - 4.5) << c.file.name;
      EXPECT_LE(t, testing::Synthetic::kTc + 2.5) << c.file.name;
    }
}

// The k/k0 plot's CSV: 1 at the chosen temperature, and two specimens of
// one material at different strength give the same column.
TEST_F(ExportFolder, NormalisedCsvRemovesTheStrength) {
  // Same spacing, scatter and seed 11, with the last argument 1.0 against 6.0. The test then
  // expects their k0 values in a ratio of 6.
  testing::Write_Synthetic_Curve((dir_ / "WEAK.cur").string(), 3, 0.005, 11, 1.0);
  testing::Write_Synthetic_Curve((dir_ / "STRONG.cur").string(), 3, 0.005, 11, 6.0);
  CurveOverlay overlay;
  overlay.SetK0Temperature(100.0f);
  overlay.SetCurves(Load({dir_ / "WEAK.cur", dir_ / "STRONG.cur"}));
  overlay.SetCurve(6);
  ASSERT_TRUE(overlay.curves()[0].k0.ok && overlay.curves()[1].k0.ok);
  EXPECT_NEAR(overlay.curves()[1].k0.k0 / overlay.curves()[0].k0.k0, 6.0, 0.01);
  const auto rows = CsvRows(Plot_Csv_Text(overlay));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"file", "point", "branch", "T [degC]", "TSus [1e-6 SI]", "time [s]",
                                               "k/k0", "k0 [1e-6 SI]", "k0 at [degC]"}));
  std::map<std::string, std::vector<double>> ratio;
  int atK0 = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 9u) << i;
    ratio[rows[i][0]].push_back(std::stod(rows[i][6]));
    // Every row repeats the chosen temperature with one decimal.
    EXPECT_EQ(rows[i][8], "100.0");
    if (rows[i][2] == "heating" && rows[i][3] == "100") {
      // k/k0 is written to four decimals, so the point at the chosen temperature must read exactly
      // "1.0000".
      EXPECT_EQ(rows[i][6], "1.0000") << "k/k0 at the chosen temperature";
      ++atK0;
    }
  }
  // One such point in each file's heating branch.
  EXPECT_EQ(atK0, 2);
  ASSERT_EQ(ratio["WEAK.cur"].size(), ratio["STRONG.cur"].size());
  double worst = 0;
  // Rows are paired by their position in each file, which is possible only because both files have
  // the same number of points.
  for (std::size_t i = 0; i < ratio["WEAK.cur"].size(); ++i)
    worst = std::max(worst, std::fabs(ratio["WEAK.cur"][i] - ratio["STRONG.cur"][i]));
  // The files hold k to 0.1: the weak specimen's ratios carry that much.
  EXPECT_LT(worst, 2e-3) << "the two strengths differ after normalising";
  // Without a chosen temperature each curve's first point is k0's.
  overlay.SetK0Temperature(std::nullopt);
  // With no temperature chosen, t0 becomes the first point's T, which is 25 here.
  EXPECT_NEAR(overlay.curves()[0].k0.t0, 25, 1e-6);
}

// A picture per specimen and plot type beside the summary, named after
// the files; a second file of the same name gets its own pictures.
TEST_F(ExportFolder, SummaryPicturesPerSpecimen) {
  fs::create_directory(dir_ / "other");
  // A second MAGN01.cur in another folder, which must get pictures with a "-2" suffix rather than
  // overwrite the first.
  testing::Write_Synthetic_Curve((dir_ / "other" / "MAGN01.cur").string(), 5, 0.005, 3);
  const fs::path pics = dir_ / "pictures";
  std::string said;
  ASSERT_EQ(Quirel({QStringLiteral("--summary"), QString::fromStdString((dir_ / "s.csv").string()),
                    QStringLiteral("--holder"), QStringLiteral("named"), QStringLiteral("--pictures"),
                    QString::fromStdString(pics.string()), QStringLiteral("--size"), QStringLiteral("800x500"),
                    QString::fromStdString(dir_.string()),
                    QString::fromStdString((dir_ / "other" / "MAGN01.cur").string())},
                   &said),
            0)
      << said;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(pics)) names.push_back(e.path().filename().string());
  // Sorting makes the comparison independent of directory order. '-' sorts before '.', so "k-k0"
  // comes before "k.png", and "-2" sorts before "-d".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MAGN01-2-dkdT.png", "MAGN01-2-k-k0.png", "MAGN01-2-k.png",
                                             "MAGN01-dkdT.png", "MAGN01-k-k0.png", "MAGN01-k.png"}))
      << "the empty furnace and the unreadable get none";
  // When QUIREL_SHOTS is set, each picture is also copied there with a "summary-" prefix, so it
  // can be looked at by eye.
  const QByteArray shots = qgetenv("QUIREL_SHOTS");
  for (const std::string& n : names) {
    QImage img;
    ASSERT_TRUE(img.load(QString::fromStdString((pics / n).string()))) << n;
    EXPECT_EQ(img.size(), QSize(800, 500)) << n;
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) red += img.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_GT(red, 50) << n << ": the heating curve is drawn";
    if (!shots.isEmpty())
      fs::copy_file(pics / n, fs::path(shots.toStdString()) / ("summary-" + n), fs::copy_options::overwrite_existing);
  }
  // One plot type chosen.
  fs::remove_all(pics);
  ASSERT_EQ(Quirel({QStringLiteral("--summary"), QString::fromStdString((dir_ / "s.csv").string()),
                    QStringLiteral("--pictures"), QString::fromStdString(pics.string()), QStringLiteral("--plot"),
                    QStringLiteral("5"), QString::fromStdString(specimen_.string())},
                   &said),
            0)
      << said;
  EXPECT_TRUE(fs::exists(pics / "MAGN01-dkdT.png"));
  // With --plot 5, only the dk/dT picture may be made.
  EXPECT_FALSE(fs::exists(pics / "MAGN01-k.png"));
}

// --holder subtracts without a window: the file given, or the one each
// header names.
TEST_F(ExportFolder, HolderOnTheCommandLine) {
  std::string out;
  const QString csv = QString::fromStdString((dir_ / "sub.csv").string());
  const QString specimen = QString::fromStdString(specimen_.string());
  // The holder is given either as a path or as "named", which takes the holder named in the
  // specimen's header. Both must give the same subtraction.
  for (const QString& holder : {QString::fromStdString(holder_.string()), QStringLiteral("named")}) {
    ASSERT_EQ(Quirel({QStringLiteral("--export"), csv, QStringLiteral("--holder"), holder, specimen}, &out), 0) << out;
    const auto rows = CsvRows(ReadAll(dir_ / "sub.csv"));
    ASSERT_GT(rows.size(), 100u);
    EXPECT_EQ(rows[0].back(), "TSus minus empty holder [1e-6 SI]");
    // Point 1 at 25 degC: the holder there is -0.2.
    EXPECT_NEAR(std::stod(rows[1][4]) - std::stod(rows[1][6]), -0.2, 0.051) << holder.toStdString();
  }
  fs::remove(holder_);
  // Once the named holder is gone, the export fails with status 1 and names the missing holder.
  EXPECT_EQ(Quirel({QStringLiteral("--export"), csv, QStringLiteral("--holder"), QStringLiteral("named"), specimen}, &out), 1);
  EXPECT_THAT(out, HasSubstr("names the empty holder \"EMPTYF1\", which is not beside it"));
}

// A folder of curves in one table, read back by Python's csv module.
TEST_F(ExportFolder, SummaryOfAFolder) {
  testing::Write_Synthetic_Curve((dir_ / "SYN3.cur").string(), 3, 0.005, 7);
  // This file's first line is not a curve header. The summary must still finish with status 0 and
  // name the file and line it skipped.
  WriteAll(dir_ / "BAD.cur", "Dear colleague,\r\n");
  const fs::path out = dir_ / "summary.csv";
  std::string said;
  ASSERT_EQ(Quirel({QStringLiteral("--summary"), QString::fromStdString(out.string()), QStringLiteral("--holder"),
                    QStringLiteral("named"), QString::fromStdString(dir_.string())},
                   &said),
            0)
      << said;
  EXPECT_THAT(said, HasSubstr("skipped"));
  EXPECT_THAT(said, HasSubstr("BAD.cur, line 1"));
  const char* script =
      "import csv,sys\n"
      "rows=list(csv.DictReader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
      "for r in rows: print('|'.join([r['file'],r['empty holder'],r['heating inflection [degC]'],"
      "r['cooling Curie-Weiss [degC]'],r['alteration ratio'],r['note']]))\n";
  QProcess py;
  py.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), QString::fromStdString(out.string())});
  ASSERT_TRUE(py.waitForFinished(30000));
  const std::string table = py.readAllStandardOutput().toStdString() + py.readAllStandardError().toStdString();
  std::printf("%s", table.c_str());
  std::istringstream lines(table);
  std::map<std::string, std::vector<std::string>> byFile;
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream l(line);
    std::string cell;
    while (std::getline(l, cell, '|')) cells.push_back(cell);
    // Short lines are padded to six cells, for example when trailing fields are empty or a
    // traceback line has no pipes, so the indexes below stay in range.
    cells.resize(6);
    byFile[cells[0]] = cells;
  }
  // Specimens only: the empty furnace is no row; the unreadable are named.
  EXPECT_EQ(byFile.count("EMPTYF1.cur"), 0u) << table;
  ASSERT_EQ(byFile.count("MAGN01.cur"), 1u) << table;
  ASSERT_EQ(byFile.count("SYN3.cur"), 1u) << table;
  EXPECT_EQ(byFile["MAGN01.cur"][1], "EMPTYF1.cur");
  // Column 2 is the heating inflection and column 4 the alteration ratio. The synthetic file's
  // ratio near 1 is the control for the simulator's ratio above 1.05.
  EXPECT_NEAR(std::stod(byFile["MAGN01.cur"][2]), 578, 5);
  // The simulator's magnetite grows a new phase while hot: more k after.
  EXPECT_GT(std::stod(byFile["MAGN01.cur"][4]), 1.05);
  EXPECT_NEAR(std::stod(byFile["SYN3.cur"][3]), 580, 3);
  EXPECT_NEAR(std::stod(byFile["SYN3.cur"][4]), 1.0, 0.01) << "the synthetic curve does not alter";
  // Files that cannot be read still get a row, named in the file column, with the reason in the
  // note.
  EXPECT_THAT(byFile["HEAD.cur"][5], ::testing::StartsWith("skipped: ")) << table;
  EXPECT_THAT(byFile["HEAD.cur"][5], HasSubstr("holds no points"));
  EXPECT_THAT(byFile["BAD.cur"][5], HasSubstr("BAD.cur, line 1: not the header"));
}

// The program run as a command, without a display.
struct CliCase {
  // Cases are run by ExitStatusAndMessage. An empty says always matches, and an empty creates
  // skips the file check.
  const char* what;
  std::vector<std::string> args;  // $D = the folder
  int status;
  const char* says;      // in stdout or stderr
  const char* creates;   // file expected afterwards, or ""
};

class CommandLine : public ExportFolder, public ::testing::WithParamInterface<CliCase> {};

TEST_P(CommandLine, ExitStatusAndMessage) {
  const CliCase& c = GetParam();
  QStringList args;
  for (std::string a : c.args) {
    // Only the first "$D" in an argument is replaced; no argument in the cases holds more than
    // one.
    if (const auto at = a.find("$D"); at != std::string::npos) a.replace(at, 2, dir_.string());
    args << QString::fromStdString(a);
  }
  // The specimen's bytes are saved beforehand so the test can prove that no case, including the
  // ones that write over an input, changed it.
  const std::string before = ReadAll(specimen_);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Unlike Quirel(), this also clears QT_QPA_PLATFORM, so no platform plugin is forced from
  // outside.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QUIREL_EXE), args);
  ASSERT_TRUE(p.waitForFinished(60000));
  const std::string out = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), c.status) << out;
  EXPECT_THAT(out, HasSubstr(c.says));
  if (*c.creates) {
    EXPECT_TRUE(fs::exists(dir_ / c.creates)) << out;
  }
  EXPECT_EQ(ReadAll(specimen_), before) << "the data file was changed";
  // data.csv is a byte copy of the specimen, so it must still equal the same saved bytes.
  EXPECT_EQ(ReadAll(dir_ / "data.csv"), before) << "the data file named like a CSV was changed";
  // Both cases that aim at h.png fail with status 1, so no image may be left behind when a curve
  // is empty or out of range.
  EXPECT_FALSE(fs::exists(dir_ / "h.png")) << "an export with an empty curve was written";
}

// In these cases, argument mistakes exit with 2, files or data that cannot be used exit with 1,
// and success exits with 0. "output is an input" fails on its .cur extension, while "./data.csv"
// must be recognised as the same file by another path.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CliCase{"version", {"--version"}, 0, "quirel 1.", ""},
        CliCase{"help", {"--help"}, 0, "--export OUT", ""},
        CliCase{"csv", {"--export", "$D/a.csv", "$D/MAGN01.cur"}, 0, "", "a.csv"},
        CliCase{"svg of two", {"--export", "$D/a.svg", "$D/MAGN01.cur", "$D/EMPTYF1.cur"}, 0, "", "a.svg"},
        CliCase{"pdf", {"--export", "$D/a.pdf", "--plot", "2", "--curie", "$D/MAGN01.cur"}, 0, "", "a.pdf"},
        CliCase{"png sized", {"--export", "$D/a.png", "--size", "640x480", "$D/MAGN01.cur"}, 0, "", "a.png"},
        CliCase{"missing file", {"--export", "$D/b.csv", "$D/MAGN01.cur", "$D/none.cur"}, 1, "none.cur", ""},
        CliCase{"not a curve", {"--export", "$D/b.csv", "$D/notes.txt"}, 1, "notes.txt, line 1:", ""},
        CliCase{"unknown format", {"--export", "$D/b.xls", "$D/MAGN01.cur"}, 2, ".csv, .png, .svg or .pdf", ""},
        CliCase{"no data file", {"--export", "$D/b.csv"}, 2, "at least one data file", ""},
        CliCase{"output is an input", {"--export", "$D/MAGN01.cur", "$D/MAGN01.cur"}, 2, "format", ""},
        CliCase{"output is an input by another path", {"--export", "$D/./data.csv", "$D/data.csv"}, 2,
                "is the data file", ""},
        CliCase{"header only", {"--export", "$D/h.png", "$D/MAGN01.cur", "$D/HEAD.cur"}, 1,
                "HEAD.cur: holds no points", ""},
        CliCase{"unwritable output", {"--export", "$D/none/b.csv", "$D/MAGN01.cur"}, 1, "b.csv", ""},
        CliCase{"unknown option", {"--frobnicate"}, 2, "unknown option", ""},
        CliCase{"summary to an image", {"--summary", "$D/s.png", "$D"}, 2, "OUT must end in .csv", ""},
        CliCase{"summary of no curve", {"--summary", "$D/s.csv", "$D/none"}, 1, "none", ""},
        CliCase{"holder missing", {"--export", "$D/b.csv", "--holder", "$D/none.cur", "$D/MAGN01.cur"}, 1, "none.cur", ""},
        CliCase{"fit range backwards", {"--export", "$D/b.csv", "--fit", "700:600", "$D/MAGN01.cur"}, 2, "--fit takes", ""},
        CliCase{"dk/dT csv", {"--export", "$D/d.csv", "--plot", "5", "$D/MAGN01.cur"}, 0, "", "d.csv"},
        CliCase{"dk/dT png", {"--export", "$D/d.png", "--plot", "5", "--curie", "$D/MAGN01.cur"}, 0, "", "d.png"},
        CliCase{"k/k0 svg", {"--export", "$D/k.svg", "--plot", "6", "--k0", "100", "$D/MAGN01.cur"}, 0, "", "k.svg"},
        CliCase{"k/k0 with one curve left out",
                {"--export", "$D/k.csv", "--plot", "6", "--k0", "30", "$D/MAGN01.cur", "$D/EMPTYF1.cur"}, 0,
                "EMPTYF1.cur: not drawn as k/k0: k at 30.0 \u00b0C is not positive", "k.csv"},
        CliCase{"k/k0 of nothing", {"--export", "$D/h.png", "--plot", "6", "--k0", "800", "$D/MAGN01.cur"}, 1,
                "800.0 \u00b0C is outside the heating curve", ""},
        CliCase{"plot 7", {"--export", "$D/b.png", "--plot", "7", "$D/MAGN01.cur"}, 2, "--plot takes 1 to 6", ""},
        CliCase{"plot list for export", {"--export", "$D/b.png", "--plot", "1,5", "$D/MAGN01.cur"}, 2,
                "--plot takes 1 to 6", ""},
        CliCase{"k0 not a number", {"--export", "$D/b.png", "--k0", "warm", "$D/MAGN01.cur"}, 2, "--k0 takes", ""},
        CliCase{"pictures of an export", {"--export", "$D/b.png", "--pictures", "$D/p", "$D/MAGN01.cur"}, 2,
                "--pictures belongs to --summary", ""},
        CliCase{"summary plot without pictures", {"--summary", "$D/s.csv", "--plot", "5", "$D"}, 2,
                "give --pictures DIR too", ""},
        CliCase{"summary pictures", {"--summary", "$D/s.csv", "--pictures", "$D/p", "--plot", "1,6", "$D"}, 0, "",
                "p/MAGN01-k-k0.png"}));

}  // namespace
}  // namespace quirel
