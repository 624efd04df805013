// SPDX-License-Identifier: GPL-3.0-or-later
// The MagIC tables: read back as tab-delimited tables with the data model's
// two header lines, and compared with rows worked out by hand from the
// points written (kelvin = degC + 273.15, SI = file value / 1e6, field in
// tesla = 4 pi 1e-7 x A/m).
#include "display/magic_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/curve_file_writer.h"
#include "tests/export/sim_curves.h"
#include "tests/support/temp_folder.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// One table read back from the exporter's text: the type named on its first line, the column names
// from its second line, and one map per later line keyed by column name.
struct Table {
  std::string kind;                      // after "tab"
  std::vector<std::string> columns;
  std::vector<std::map<std::string, std::string>> rows;
  // When several checks fail, this keeps the last one found, because each later check overwrites
  // it.
  std::string problem;                   // empty when the text is a well-formed table
};

// Splits at every tab and keeps empty cells, so a line with n tabs gives n+1 cells: "a\t\tb" gives
// "a", "" and "b", and an empty line gives one empty cell.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> cells;
  std::string::size_type from = 0;
  for (;;) {
    const auto tab = line.find('\t', from);
    cells.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return cells;
    from = tab + 1;
  }
}

// The first line must be exactly "tab" and the type, and the second line holds the column names.
// Each later line becomes a row; a failed check sets problem but parsing goes on.
Table Parse(const std::string& text) {
  Table t;
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // getline drops the final '\n', so this test alone shows whether the last row was ended.
  if (text.empty() || text.back() != '\n') t.problem = "no line end at the end";
  // This overwrites a missing line end; columns and rows stay empty.
  if (lines.size() < 2) {
    t.problem = "fewer than two lines";
    return t;
  }
  const auto first = Split(lines[0]);
  // "tab\tmeasurements" splits into two cells and passes. A third cell or another first word is a
  // problem, but kind is still taken from the second cell.
  if (first.size() != 2 || first[0] != "tab") t.problem = "first line " + lines[0];
  t.kind = first.size() > 1 ? first[1] : "";
  t.columns = Split(lines[1]);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const auto cells = Split(lines[i]);
    if (cells.size() != t.columns.size()) t.problem = "line " + std::to_string(i + 1) + " has another cell count";
    std::map<std::string, std::string> row;
    // Only cells that have a column are kept. A short row lacks keys, and the tests' operator[]
    // then reads those as "".
    for (std::size_t c = 0; c < cells.size() && c < t.columns.size(); ++c) row[t.columns[c]] = cells[c];
    t.rows.push_back(row);
  }
  return t;
}

// Binary mode keeps '\r' and every byte as written. A file that cannot be opened yields an empty
// string.
std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// t goes into slot 1 of a point record, and k into slots 2 and 3.
struct Point {
  float t, k;
};

// Record 0 is left as constructed, and point i goes into record i + 1. Slots 22 and 25 get 12 x i,
// so the points are evenly spaced.
void Write(const fs::path& path, const std::vector<Point>& pts, int ifreq, int ifield, int norm = 1,
           const std::string& holder = "EMPTYF1") {
  // The store has one more record than there are points, because filling starts at index 1.
  PointStore s(pts.size() + 1);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    s[i + 1][1] = pts[i].t;
    s[i + 1][2] = s[i + 1][3] = pts[i].k;
    s[i + 1][22] = s[i + 1][25] = 12.0f * static_cast<float>(i);
  }
  std::vector<float> specpar(60, 0.0f);
  specpar[51] = 1;
  // The data-normalisation value: the default 1 exports, while 2 (mass-normalised) is refused by
  // the exporter for want of a mass.
  specpar[52] = static_cast<float>(norm);
  std::vector<std::string> specnam = {"", holder, "SPECIMEN TEXT"};
  // ifreq and ifield pass through to the header. In the first test, 1 and 3 come back as 976 and
  // 15616 Hz, and 200 and 710 as A/m.
  Curve_Write(path.string(), s, static_cast<int>(pts.size()), specpar, specnam, ifreq, ifield);
}

// A load failure is a non-fatal expectation that prints the error. The curves then pass through a
// CurveOverlay, so the tables get them as the overlay returns them.
std::vector<OverlayCurve> Load(const std::vector<fs::path>& files) {
  const std::vector<std::string> paths(files.begin(), files.end());
  std::vector<OverlayCurve> curves;
  std::string error;
  EXPECT_TRUE(Overlay_Load(paths, curves, &error)) << error;
  CurveOverlay overlay;
  overlay.SetCurves(std::move(curves));
  return overlay.curves();
}

// dir_ is initialised after tmp_ because members are built in declaration order. Swapping the two
// would read the path of an unbuilt folder.
class MagicExport : public ::testing::Test {
 protected:
  testing::TempFolder tmp_{"quirel-magic"};
  fs::path dir_ = tmp_.path();
};

// Worked row: 100 degC + 273.15 = 373.15 K, and 130 / 1e6 = 1.3e-04. The first point, 25.3 degC,
// gives 298.45 K.
TEST_F(MagicExport, FurnaceAndCryostatRowsAsWorkedOutByHand) {
  // Heating to 300 degC, cooling to 50; F1 (976 Hz) at 200 A/m.
  Write(dir_ / "A1.cur", {{25.3f, 123.456f}, {100, 130}, {200, 135.5f}, {300, 140.04f}, {150, -2.34f}, {50, 0.04f}},
        1, 200);
  // Warming from -192 degC; F3 (15616 Hz) at 710 A/m.
  Write(dir_ / "LOW1.clw", {{-192, 50}, {-150, 60}, {-100, 55}, {-50, 52}, {0, 51}, {20, 50.5f}}, 3, 710);
  // Rows follow the order of the files: A1's points are sequence 1 to 6, and LOW1's continue at 7
  // to 12.
  const MagicTables t = Magic_Tables(Load({dir_ / "A1.cur", dir_ / "LOW1.clw"}), "Quirel 9.9");
  ASSERT_TRUE(t.ok) << t.error;

  Table m = Parse(t.measurements);
  ASSERT_EQ(m.problem, "");
  EXPECT_EQ(m.kind, "measurements");
  // This pins the header bytes themselves, including the single '\n' line end.
  EXPECT_EQ(t.measurements.substr(0, 17), "tab\tmeasurements\n");
  ASSERT_EQ(m.rows.size(), 12u);
  struct Want {
    const char* measurement;
    const char* sequence;
    const char* kelvin;
    const char* si;
    const char* branch;
  };
  const Want want[] = {
      {"A1-LP-X-T-1", "1", "298.45", "1.235e-04", "heating"},   // 123.456 is 123.5 in the file
      {"A1-LP-X-T-2", "2", "373.15", "1.3e-04", "heating"},
      {"A1-LP-X-T-3", "3", "473.15", "1.355e-04", "heating"},
      {"A1-LP-X-T-4", "4", "573.15", "1.4e-04", "heating"},     // the turning point ends the heating
      {"A1-LP-X-T-5", "5", "423.15", "-2.3e-06", "cooling"},
      {"A1-LP-X-T-6", "6", "323.15", "0e+00", "cooling"},       // 0.04 is 0.0 in the file
      {"LOW1-LP-X-T-1", "7", "81.15", "5e-05", "heating"},
      {"LOW1-LP-X-T-2", "8", "123.15", "6e-05", "heating"},
      {"LOW1-LP-X-T-3", "9", "173.15", "5.5e-05", "heating"},
      {"LOW1-LP-X-T-4", "10", "223.15", "5.2e-05", "heating"},
      {"LOW1-LP-X-T-5", "11", "273.15", "5.1e-05", "heating"},
      {"LOW1-LP-X-T-6", "12", "293.15", "5.05e-05", "heating"},
  };
  for (std::size_t i = 0; i < 12; ++i) {
    auto& r = m.rows[i];
    // The first six rows come from A1.cur, and the last six from LOW1.clw.
    const bool cryostat = i >= 6;
    EXPECT_EQ(r["measurement"], want[i].measurement);
    EXPECT_EQ(r["experiment"], cryostat ? "LOW1-LP-X-T" : "A1-LP-X-T");
    EXPECT_EQ(r["specimen"], cryostat ? "LOW1" : "A1");
    EXPECT_EQ(r["sequence"], want[i].sequence);
    EXPECT_EQ(r["method_codes"], "LP-X-T");
    EXPECT_EQ(r["meas_temp"], want[i].kelvin) << want[i].measurement;
    EXPECT_EQ(r["susc_chi_volume"], want[i].si) << want[i].measurement;
    // Frequency index 1 gives 976 Hz, and index 3 gives 15616 Hz.
    EXPECT_EQ(r["meas_freq"], cryostat ? "15616" : "976");
    // 4 pi 1e-7 x 200 = 2.513274e-4 T; x 710 = 8.922123e-4 T.
    EXPECT_EQ(r["meas_field_ac"], cryostat ? "8.92212e-04" : "2.51327e-04");
    // The description joins the branch, the instrument, the normalisation and the source file
    // name, separated by "; ".
    EXPECT_EQ(r["description"], std::string(want[i].branch) + (cryostat ? "; cryostat" : "; furnace") +
                                    "; k of the nominal volume; file " + (cryostat ? "LOW1.clw" : "A1.cur"));
    EXPECT_EQ(r["software_packages"], "Quirel 9.9");
    EXPECT_EQ(r["citations"], "This study");
  }

  Table s = Parse(t.specimens);
  ASSERT_EQ(s.problem, "");
  EXPECT_EQ(s.kind, "specimens");
  // Only the presence of these columns is checked, not their order.
  for (const char* c : {"specimen", "experiments", "method_codes", "critical_temp", "critical_temp_type"})
    EXPECT_NE(std::find(s.columns.begin(), s.columns.end(), c), s.columns.end()) << c;
  // Neither curve has a drop of k: a row each saying so, no temperature.
  ASSERT_EQ(s.rows.size(), 2u);
  EXPECT_EQ(s.rows[0]["specimen"], "A1");
  // The column is there, but its cell is empty.
  EXPECT_EQ(s.rows[0]["critical_temp"], "");
  EXPECT_THAT(s.rows[0]["description"], HasSubstr("no Curie estimate"));
  EXPECT_EQ(s.rows[1]["specimen"], "LOW1");
  EXPECT_EQ(s.rows[1]["critical_temp"], "");
  EXPECT_THAT(s.rows[1]["description"], HasSubstr("cryostat curve"));
}

// The simulated magnetite names EMPTYF1 as its holder, but no holder file is written here, so
// nothing is subtracted.
TEST_F(MagicExport, CurieEstimatesOfTheSimulatedMagnetiteInKelvin) {
  testing::Write_Sim_Curve((dir_ / "MAGN01.cur").string(), true, "EMPTYF1");
  const auto curves = Load({dir_ / "MAGN01.cur"});
  const MagicTables t = Magic_Tables(curves, "Quirel");
  ASSERT_TRUE(t.ok) << t.error;
  Table s = Parse(t.specimens);
  ASSERT_EQ(s.problem, "");
  bool heatingCurie = false;
  for (auto& r : s.rows) {
    EXPECT_EQ(r["experiments"], "MAGN01-LP-X-T");
    // rfind with start 0 is a starts-with test, so only rows that describe the heating branch's
    // inflection are checked.
    if (r["critical_temp_type"] == "Curie" && r["description"].rfind("heating branch; inflection", 0) == 0) {
      heatingCurie = true;
      // The magnetite's Curie point is 580 degC = 853.15 K; the inflection
      // lies within a few degrees of it.
      const double k = std::stod(r["critical_temp"]);
      // The window is 853.15 K minus about 7 K to plus about 3 K.
      EXPECT_GT(k, 846.0);
      EXPECT_LT(k, 856.0);
    }
    // A Hopkinson peak must lie below the Curie point of 853.15 K.
    if (r["critical_temp_type"] == "Hopkinson") {
      EXPECT_LT(std::stod(r["critical_temp"]), 853.15);
    }
  }
  // On failure, the whole specimens table is printed.
  EXPECT_TRUE(heatingCurie) << t.specimens;
}

TEST_F(MagicExport, RefusedAndCleanedInput) {
  // A mass-normalised curve has no mass in its file: no m3/kg can be given.
  Write(dir_ / "M.cur", {{20, 10}, {30, 11}}, 1, 200, 2);
  MagicTables t = Magic_Tables(Load({dir_ / "M.cur"}), "Quirel");
  EXPECT_FALSE(t.ok);
  EXPECT_THAT(t.error, HasSubstr("M.cur"));
  EXPECT_THAT(t.error, HasSubstr("mass"));
  std::string error;
  EXPECT_FALSE(Export_Magic(Load({dir_ / "M.cur"}), (dir_ / "out").string(), "Quirel", &error));
  // A refused export must not leave even a partial table.
  EXPECT_FALSE(fs::exists(dir_ / "out" / "measurements.txt"));

  // A tab or line end in a file name would break the table.
  Write(dir_ / "a\tb\nc.cur", {{20, 10}, {30, 11}}, 1, 200);
  t = Magic_Tables(Load({dir_ / "a\tb\nc.cur"}), "Quirel");
  ASSERT_TRUE(t.ok) << t.error;
  Table m = Parse(t.measurements);
  EXPECT_EQ(m.problem, "");
  ASSERT_EQ(m.rows.size(), 2u);
  // Each tab and line end in the name becomes '_'.
  EXPECT_EQ(m.rows[0]["specimen"], "a_b_c");
  // Too few points for the frequency parameter: frequency and field empty, not guessed.
  EXPECT_EQ(m.rows[0]["meas_freq"], "");
  EXPECT_EQ(m.rows[0]["meas_field_ac"], "");

  // An output folder that is a file.
  std::ofstream(dir_ / "plain") << "x";
  // error is reused from the call above; this checks the message from this call.
  EXPECT_FALSE(Export_Magic(Load({dir_ / "a\tb\nc.cur"}), (dir_ / "plain").string(), "Quirel", &error));
  EXPECT_THAT(error, HasSubstr("not a folder"));
}

// Runs the built executable and returns its exit code, or -1 on a timeout of 60 s or a crash.
// stdout is followed by stderr, so messages from either stream can be searched, but their relative
// order is lost.
int RunQuirel(const QStringList& args, std::string* out) {
  QProcess p;
  p.start(QStringLiteral(QUIREL_EXE), args);
  // On a timeout, *out is left as it was.
  if (!p.waitForFinished(60000)) return -1;
  *out = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The command line: the holder subtracted is named, and the values are the
// CSV export's subtracted column over 1e6.
TEST_F(MagicExport, CommandLineWithTheHolderSubtracted) {
  testing::Write_Sim_Curve((dir_ / "MAGN01.cur").string(), true, "EMPTYF1");
  // A curve file named after the holder in MAGN01's header, so "--holder named" can find it beside
  // the specimen.
  testing::Write_Sim_Curve((dir_ / "EMPTYF1.cur").string(), false, "");
  const QString d = QString::fromStdString(dir_.string());
  std::string out;
  ASSERT_EQ(RunQuirel({"--magic", d + "/magic", "--holder", "named", d + "/MAGN01.cur"}, &out), 0) << out;
  // The same curve and holder exported as CSV, to compare against the MagIC values row by row.
  ASSERT_EQ(RunQuirel({"--export", d + "/points.csv", "--holder", "named", d + "/MAGN01.cur"}, &out), 0) << out;
  Table m = Parse(ReadText(dir_ / "magic" / "measurements.txt"));
  ASSERT_EQ(m.problem, "");
  std::istringstream csv(ReadText(dir_ / "points.csv"));
  std::string line;
  // Skips the CSV's header line.
  std::getline(csv, line);
  std::size_t i = 0;
  while (std::getline(csv, line) && i < m.rows.size()) {
    // The last comma-separated field is the subtracted column. A '\r' from CRLF line ends is
    // stripped before parsing.
    std::string subtracted = line.substr(line.rfind(',') + 1);
    if (!subtracted.empty() && subtracted.back() == '\r') subtracted.pop_back();
    // A subtracted value of 1234.5 must appear as 1.2345e-03, within 1e-12.
    EXPECT_NEAR(std::stod(m.rows[i]["susc_chi_volume"]), std::stod(subtracted) * 1e-6, 1e-12) << line;
    EXPECT_THAT(m.rows[i]["description"], HasSubstr("; empty holder EMPTYF1.cur subtracted"));
    ++i;
  }
  // Every table row must have been paired with a CSV line; a shorter CSV leaves i below the row
  // count.
  EXPECT_EQ(i, m.rows.size());
  EXPECT_EQ(ReadText(dir_ / "magic" / "specimens.txt").substr(0, 14), "tab\tspecimens\n");

  // Options of the other modes are refused, with the usage.
  EXPECT_EQ(RunQuirel({"--magic", d + "/magic", "--plot", "2", d + "/MAGN01.cur"}, &out), 2);
  EXPECT_THAT(out, HasSubstr("--plot does not belong to --magic"));
}

// A curve that cannot be archived whole stops the tables before the folder
// is made: every file at fault is named, then what was not written.
TEST_F(MagicExport, CommandLineRefusesWithoutWritingAnything) {
  testing::Write_Sim_Curve((dir_ / "MAGN01.cur").string(), true, "EMPTYF1");
  const std::string good = (dir_ / "MAGN01.cur").string();
  {
    std::ofstream head(dir_ / "HEAD.cur", std::ios::binary);
    // Only a leading part of a valid file, which the program must report as a header without
    // points.
    head << ReadText(dir_ / "MAGN01.cur").substr(0, 79);
    std::ofstream head2(dir_ / "HEAD2.cur", std::ios::binary);
    head2 << ReadText(dir_ / "MAGN01.cur").substr(0, 79);
    std::ofstream note(dir_ / "notes.cur", std::ios::binary);
    // Closing the streams at the end of this block flushes the files before the program reads
    // them.
    note << "a note, not a curve\n";
  }
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> says;
  };
  const std::string d = dir_.string();
  const Case cases[] = {
      {"header only, among good ones",
       {good, d + "/HEAD.cur", d + "/HEAD2.cur"},
       {"HEAD.cur: holds no points, only a header\n", "HEAD2.cur: holds no points, only a header\n",
        "nothing written to " + d + "/magic\n"}},
      {"missing file", {good, d + "/none.cur"}, {"none.cur"}},
      {"not a curve", {d + "/notes.cur"}, {"notes.cur, line 1:"}},
      {"holder missing", {"--holder", d + "/none.cur", good}, {"none.cur", "nothing written to"}},
      {"named holder missing", {"--holder", "named", good}, {"EMPTYF1", "nothing written to"}},
  };
  // Every case runs with "--magic" and the output folder first. Each must exit with 1, print each
  // expected text, and create no folder.
  for (const Case& c : cases) {
    QStringList args{QStringLiteral("--magic"), QString::fromStdString(d + "/magic")};
    for (const std::string& a : c.args) args << QString::fromStdString(a);
    std::string out;
    EXPECT_EQ(RunQuirel(args, &out), 1) << c.name << ": " << out;
    for (const std::string& text : c.says) EXPECT_THAT(out, HasSubstr(text)) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "magic")) << c.name;
  }
}

// Without the simulator's package the try-out says which package it needs.
TEST(TryOut, WithoutTheSimulatorPackageNamesIt) {
  testing::TempFolder empty{"quirel-try-path"};
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // PATH points at an empty folder, so the simulator's package cannot be found there.
  env.insert(QStringLiteral("PATH"), QString::fromStdString(empty.path().string()));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(QUIREL_EXE), {QStringLiteral("--try")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_THAT(p.readAllStandardError().toStdString(), HasSubstr("apt-get install quirel-sim"));
}

// "--version" must exit with 0 and state the licence and the absence of warranty.
TEST(Version, NamesTheLicence) {
  std::string out;
  ASSERT_EQ(RunQuirel({"--version"}, &out), 0);
  EXPECT_THAT(out, HasSubstr("GPL version 3 or later"));
  EXPECT_THAT(out, HasSubstr("NO WARRANTY"));
}

}  // namespace
}  // namespace quirel
