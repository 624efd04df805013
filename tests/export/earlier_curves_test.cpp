// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/earlier_curves.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "sim/sim_physics.h"
#include "tests/export/sim_curves.h"

namespace quirel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each test gets its own temporary folder holding MAGN01.cur, whose header names EMPTYF1 as its
// holder, and EMPTYF1.cur, written with false and no holder name.
class EarlierCurves : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quirel-earlier-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why it is given the string's writable buffer;
    // a null return means no folder was made.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    testing::Write_Sim_Curve(Path("MAGN01.cur").toStdString(), true, "EMPTYF1");
    testing::Write_Sim_Curve(Path("EMPTYF1.cur").toStdString(), false, "");
    // The tests check win_.message() text instead of looking for any shown message.
    win_.setShowMessages(false);
  }
  void TearDown() override {
    std::error_code ec;
    // This is the error_code overload, so a folder that cannot be removed is ignored rather than
    // thrown from TearDown.
    fs::remove_all(dir_, ec);
  }
  QString Path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }
  // Saves the whole window for looking at when QUIREL_SHOTS names a folder.
  void WindowShot(const char* name) {
    // Nothing is written unless the variable is set.
    if (const QByteArray d = qgetenv("QUIREL_SHOTS"); !d.isEmpty())
      win_.grab().save(QString::fromLocal8Bit(d) + QLatin1Char('/') + QLatin1String(name));
  }
  // Saves the plot for looking at when QUIREL_SHOTS names a folder.
  void Shot(const char* name) {
    // The plot image is made even without QUIREL_SHOTS, so an empty plot fails every test that
    // calls Shot.
    const QImage img = win_.plotImage();
    EXPECT_FALSE(img.isNull());
    if (const QByteArray d = qgetenv("QUIREL_SHOTS"); !d.isEmpty()) {
      QString error;
      EXPECT_TRUE(Export_Image(win_.overlay(), QString::fromLocal8Bit(d) + QLatin1Char('/') + QLatin1String(name),
                               QSize(CurveOverlay::kWidth, CurveOverlay::kHeight), &error))
          << error.toStdString();
    }
  }
  fs::path dir_;
  EarlierCurvesWindow win_;
};

// Column 0 holds the file, column 1 the branch and column 3 the estimate. Two files, each with a
// heating and a cooling branch, make the 4 rows.
TEST_F(EarlierCurves, OpensSeveralFilesWithTheirEstimates) {
  ASSERT_TRUE(win_.open({Path("MAGN01.cur"), Path("EMPTYF1.cur")})) << win_.message().toStdString();
  ASSERT_EQ(win_.overlay().curves().size(), 2u);
  // Heating and cooling of each file.
  EXPECT_EQ(win_.curieTable()->rowCount(), 4);
  EXPECT_EQ(win_.curieTable()->item(0, 0)->text(), QStringLiteral("MAGN01.cur"));
  EXPECT_EQ(win_.curieTable()->item(0, 1)->text(), QStringLiteral("heating"));
  const double tc = win_.curieTable()->item(0, 3)->text().toDouble();
  EXPECT_NEAR(tc, 578, 6) << "the simulator's magnetite loses its order at 580 degC";
  // Different colours for the second file.
  EXPECT_NE(win_.overlay().curves()[1].heatcol, win_.overlay().model().state().heatcol);
  win_.resize(1200, 900);
  Shot("earlier-two-files.png");
}

// The header's holder name EMPTYF1 becomes the holder EMPTYF1.cur.
TEST_F(EarlierCurves, SubtractsTheHolderNamedInTheHeader) {
  ASSERT_TRUE(win_.open({Path("MAGN01.cur")}));
  ASSERT_TRUE(win_.setSubtract(true)) << win_.message().toStdString();
  const OverlayCurve& c = win_.overlay().curves()[0];
  EXPECT_EQ(c.holderName, "EMPTYF1.cur");
  // Specimen minus holder is the simulator's magnetite alone (the files
  // carry one decimal, hence the tolerance).
  int checked = 0;
  // Subtracted point i is paired with raw file point i - 1, and the check relies on that offset of
  // one. Index 1 of a point is its temperature and index 2 its susceptibility.
  for (std::size_t i = 1; i < c.points.size(); i += 17) {
    const float raw = c.file.points[i - 1].tsus;
    const float own = c.points[i][2];
    // What subtraction removed must equal the holder's susceptibility at that temperature.
    EXPECT_NEAR(raw - own, testing::Holder_TSus(c.points[i][1]), 0.11) << "point " << i;
    ++checked;
  }
  // More than 20 checks at a step of 17 means the curve has more than 341 points, so a nearly
  // empty curve cannot pass the loop.
  EXPECT_GT(checked, 20);
  win_.setPlotType(1);
  Shot("earlier-subtracted-k.png");
  win_.setPlotType(2);
  Shot("earlier-subtracted-inverse.png");
  // Turning subtraction off must also clear the holder name.
  ASSERT_TRUE(win_.setSubtract(false));
  EXPECT_TRUE(win_.overlay().curves()[0].holderName.empty());
}

struct HolderCase {
  const char* what;
  const char* file;  // written as the holder, "" for none
  float tmax;
  const char* says;
};

// Deriving from the fixture gives each case a fresh folder with MAGN01.cur in it.
class HolderRefusal : public EarlierCurves, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(HolderRefusal, SubtractionStaysOffWithAMessage) {
  const HolderCase& c = GetParam();
  // Without EMPTYF1.cur the holder named in the header is absent, so only a holder chosen through
  // setHolderFile can be found.
  fs::remove(dir_ / "EMPTYF1.cur");
  // An empty file name means no holder is chosen by hand, which leads to the "not beside it"
  // refusal.
  if (*c.file) {
    testing::Write_Sim_Curve(Path(c.file).toStdString(), false, "", c.tmax);
    win_.setHolderFile(Path(c.file));
  }
  ASSERT_TRUE(win_.open({Path("MAGN01.cur")}));
  EXPECT_FALSE(win_.setSubtract(true));
  EXPECT_THAT(win_.message().toStdString(), HasSubstr(c.says));
  EXPECT_TRUE(win_.overlay().curves()[0].holderName.empty());
}

// These are three refusals. In the first there is no holder at all. In the second the holder is a
// .clw file, offered to a furnace curve. In the third the holder is written only to 640 instead of
// the 700 the other cases use.
INSTANTIATE_TEST_SUITE_P(Holders, HolderRefusal,
                         ::testing::Values(HolderCase{"not beside", "", 700, "not beside it"},
                                           HolderCase{"cryostat holder", "EMPTYC1.clw", 700, "cryostat curve"},
                                           HolderCase{"too short", "EMPTYF2.cur", 640, "is not covered"}));

// A holder that fails for one curve must not stop subtraction for another; the failure is named in
// the message instead.
TEST_F(EarlierCurves, EachCurveGetsItsOwnHolder) {
  // MAGN02 names a holder that is not there: MAGN01 is still subtracted.
  testing::Write_Sim_Curve(Path("MAGN02.cur").toStdString(), true, "EMPTYX");
  ASSERT_TRUE(win_.open({Path("MAGN01.cur"), Path("MAGN02.cur")}));
  EXPECT_TRUE(win_.setSubtract(true)) << win_.message().toStdString();
  EXPECT_EQ(win_.overlay().curves()[0].holderName, "EMPTYF1.cur");
  EXPECT_TRUE(win_.overlay().curves()[1].holderName.empty());
  EXPECT_THAT(win_.message().toStdString(), HasSubstr("MAGN02.cur names the empty holder \"EMPTYX\""));

  // A furnace holder chosen by hand serves the furnace curve; the cryostat
  // curve keeps the cryostat holder its header names.
  testing::Write_Sim_Curve(Path("CRYO1.clw").toStdString(), true, "EMPTYC1");
  testing::Write_Sim_Curve(Path("EMPTYC1.clw").toStdString(), false, "");
  win_.setHolderFile(Path("EMPTYF1.cur"));
  // After this second open, index 0 is MAGN02, so opening replaces the curves opened before.
  ASSERT_TRUE(win_.open({Path("MAGN02.cur"), Path("CRYO1.clw")}));
  EXPECT_TRUE(win_.setSubtract(true)) << win_.message().toStdString();
  EXPECT_EQ(win_.overlay().curves()[0].holderName, "EMPTYF1.cur");
  // Each curve keeps the extension of its own kind: the cryostat curve's holder is EMPTYC1.clw,
  // even though a .cur holder was chosen by hand.
  EXPECT_EQ(win_.overlay().curves()[1].holderName, "EMPTYC1.clw");
}

// EMPTYF1.cur is opened as a curve too, so three files give 6 branch rows.
TEST_F(EarlierCurves, EstimatesAreWholeAndApart) {
  // Three curves: six branches' estimates, all in the table's view.
  testing::Write_Sim_Curve(Path("MAGN02.cur").toStdString(), true, "EMPTYF1", 700, 3);
  ASSERT_TRUE(win_.open({Path("MAGN01.cur"), Path("MAGN02.cur"), Path("EMPTYF1.cur")}));
  ASSERT_TRUE(win_.setSubtract(true)) << win_.message().toStdString();
  win_.resize(1240, 900);
  win_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win_));
  QTableWidget* t = win_.curieTable();
  ASSERT_EQ(t->rowCount(), 6);
  // The bottom of row 5 must lie inside the viewport, so all six estimates show without scrolling.
  EXPECT_LE(t->rowViewportPosition(5) + t->rowHeight(5), t->viewport()->height()) << "the last row is hidden";

  // In each plot type no two estimate label boxes may overlap. The inner loop starts at i + 1, so
  // each pair is tested once.
  for (const int plot : {1, 2, 5, 6}) {
    win_.setPlotType(plot);
    const auto labels = win_.overlay().CurieLabels();
    EXPECT_GE(labels.size(), 4u);
    for (std::size_t i = 0; i < labels.size(); ++i)
      for (std::size_t j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(labels[i].box.intersects(labels[j].box))
            << "plot " << plot << ": \"" << labels[i].text.toStdString() << "\" covers \""
            << labels[j].text.toStdString() << "\"";
  }
  win_.setPlotType(1);
  Shot("earlier-three-k.png");
  win_.setPlotType(2);
  Shot("earlier-three-inverse.png");
  // The whole window is grabbed in every run; it is only saved when QUIREL_SHOTS is set.
  const QImage whole = win_.grab().toImage();
  if (const QByteArray d = qgetenv("QUIREL_SHOTS"); !d.isEmpty())
    whole.save(QString::fromLocal8Bit(d) + QStringLiteral("/earlier-window.png"));
}

// The plots the field uses: dk/dT against T (the derivative the inflection
// estimate comes from) and k/k0 against T, here for two specimens of one
// material, one four times the other's strength.
TEST_F(EarlierCurves, DerivativeAndNormalisedPlots) {
  testing::Write_Sim_Curve(Path("MAGN04.cur").toStdString(), true, "EMPTYF1", 700, 2, 4.0);
  ASSERT_TRUE(win_.open({Path("MAGN01.cur"), Path("MAGN04.cur")}));
  win_.resize(1240, 900);
  win_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win_));

  // dk/dT: picked with its button; its minimum marked at the inflection.
  QRadioButton* button = nullptr;
  // The button is clicked rather than calling setPlotType, so the button's own wiring is tested;
  // it must set icurve to 5.
  for (QRadioButton* b : win_.findChildren<QRadioButton*>())
    if (b->text() == QStringLiteral("dk/dT vs. Temp")) button = b;
  ASSERT_NE(button, nullptr);
  button->click();
  EXPECT_EQ(win_.overlay().model().state().icurve, 5);
  EXPECT_EQ(win_.overlay().model().Titles().ytitle, "dk/dT");
  const PlotState& s = win_.overlay().model().state();
  for (const OverlayCurve& c : win_.overlay().curves())
    for (const CurieEstimate& e : c.curie) {
      // Each estimate must carry the slope at its inflection, and that slope must lie inside the y
      // range, so the marked minimum can be seen.
      ASSERT_TRUE(e.inflectionSlope.has_value()) << e.note;
      EXPECT_GE(*e.inflectionSlope, s.ymin) << "the minimum is inside the scale";
      EXPECT_LE(*e.inflectionSlope, s.ymax);
    }
  int tc = 0;
  // Each label starting with "Tc " adds one. Two curves with a heating and a cooling branch each
  // make the 4.
  for (const auto& l : win_.overlay().CurieLabels()) tc += l.text.startsWith(QStringLiteral("Tc "));
  EXPECT_EQ(tc, 4) << "each branch's inflection marked";
  Shot("earlier-dkdt.png");
  WindowShot("earlier-window-dkdt.png");

  // k/k0 at 100 degC: k0 in the ratio of the strengths, the curves one.
  win_.setPlotType(6);
  // MAGN04 was written with a strength of 4.0, so its k0 is four times MAGN01's, while the k/k0
  // curves agree within 0.01 at every 7th point.
  win_.setK0Temperature(100.0f);
  const auto& curves = win_.overlay().curves();
  ASSERT_TRUE(curves[0].k0.ok && curves[1].k0.ok) << curves[0].k0.error;
  EXPECT_DOUBLE_EQ(curves[0].k0.t0, 100);
  EXPECT_NEAR(curves[1].k0.k0 / curves[0].k0.k0, 4.0, 0.01);
  for (std::size_t i = 1; i < curves[0].normalised.size(); i += 7)
    EXPECT_NEAR(curves[0].normalised[i][2], curves[1].normalised[i][2], 0.01) << "point " << i;
  QDoubleSpinBox* k0 = nullptr;
  for (QDoubleSpinBox* b : win_.findChildren<QDoubleSpinBox*>())
    if (b->prefix().startsWith(QStringLiteral("k\u2080"))) k0 = b;
  ASSERT_NE(k0, nullptr);
  EXPECT_EQ(k0->text(), QStringLiteral("k\u2080 at 100 \u00b0C"));
  // The y scale must reach at least from 0 to 1 for the normalised curves.
  EXPECT_LE(win_.overlay().model().state().ymin, 0.0f);
  EXPECT_GE(win_.overlay().model().state().ymax, 1.0f);
  EXPECT_EQ(win_.overlay().K0Title(), QStringLiteral("k/k\u2080 (k\u2080 at 100 \u00b0C)"));
  Shot("earlier-kk0.png");
  WindowShot("earlier-window-kk0.png");

  // The CSV of each plot type.
  auto header = [&](const char* name) {
    const QString path = Path(name);
    QString error;
    EXPECT_TRUE(win_.exportTo(path, &error)) << error.toStdString();
    std::ifstream in(path.toStdString());
    std::string line;
    std::getline(in, line);
    return line;
  };
  EXPECT_EQ(header("kk0.csv"),
            "file,point,branch,T [degC],TSus [1e-6 SI],time [s],k/k0,k0 [1e-6 SI],k0 at [degC]\r");
  win_.setPlotType(5);
  EXPECT_EQ(header("dkdt.csv"), "file,branch,T [degC],k smoothed [1e-6 SI],dk/dT [1e-6 SI/degC]\r");
  win_.setPlotType(1);
  EXPECT_EQ(header("k.csv"), "file,point,branch,T [degC],TSus [1e-6 SI],time [s]\r");

  // A temperature the heating curves do not reach: named, not drawn.
  win_.setPlotType(6);
  // At 800 °C, outside the heating curve, the curve is named in the message and not drawn. Going
  // back to nullopt clears the message and measures k0 at the first point, 25 °C.
  win_.setK0Temperature(800.0f);
  EXPECT_THAT(win_.message().toStdString(),
              HasSubstr("Not drawn as k/k\u2080: MAGN01.cur: 800.0 \u00b0C is outside the heating curve"));
  win_.setK0Temperature(std::nullopt);
  EXPECT_TRUE(win_.message().isEmpty()) << win_.message().toStdString();
  EXPECT_EQ(k0->text(), QStringLiteral("k\u2080 at the first point"));
  // `curves` is a reference into the overlay, so it reads the k0 worked out again after each
  // setK0Temperature call.
  EXPECT_NEAR(curves[0].k0.t0, 25, 1e-6);
}

// A .clw file is read as a cryostat curve. Its estimates must use the neutral words "peak" and
// "steepest fall" in the lines, the table header, the hidden column 4 and the exported SVG.
TEST_F(EarlierCurves, CryostatCurveHasNoCurieWording) {
  // The simulator's specimen written as a cryostat file: its peak and its
  // drop are found, under neutral names.
  testing::Write_Sim_Curve(Path("MAGC1.clw").toStdString(), true, "");
  ASSERT_TRUE(win_.open({Path("MAGC1.clw")}));
  const OverlayCurve& c = win_.overlay().curves()[0];
  std::string lines;
  for (const std::string& l : Curie_Lines(c)) lines += l + "\n";
  EXPECT_THAT(lines, HasSubstr("peak "));
  EXPECT_THAT(lines, HasSubstr("steepest fall "));
  for (const char* word : {"Hopkinson", "inflection", "Curie", "\u03b8"})
    EXPECT_THAT(lines, ::testing::Not(HasSubstr(word))) << lines;
  EXPECT_EQ(win_.curieTable()->horizontalHeaderItem(2)->text(), QStringLiteral("Peak [\u00b0C]"));
  EXPECT_TRUE(win_.curieTable()->isColumnHidden(4));
  const QString svg = QString::fromStdString((dir_ / "cryostat.svg").string());
  QString error;
  ASSERT_TRUE(Export_Image(win_.overlay(), svg, QSize(1024, 540), &error)) << error.toStdString();
  std::ifstream in(svg.toStdString());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // ">Tc " looks for the start of a text element's content in the SVG, not for "Tc" anywhere.
  for (const char* word : {"Hopkinson", "Curie", ">Tc "}) EXPECT_THAT(text, ::testing::Not(HasSubstr(word)));
  Shot("earlier-cryostat.png");
  // Its derivative and its normalised curve keep the neutral names.
  for (const int plot : {5, 6}) {
    win_.setPlotType(plot);
    int fall = 0;
    for (const auto& l : win_.overlay().CurieLabels()) {
      EXPECT_FALSE(l.text.startsWith(QStringLiteral("Tc "))) << plot;
      fall += l.text.startsWith(QStringLiteral("fall "));
    }
    EXPECT_GE(fall, 1) << plot;
    ASSERT_TRUE(Export_Image(win_.overlay(), svg, QSize(1024, 540), &error)) << error.toStdString();
    std::ifstream again(svg.toStdString());
    const std::string drawn((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    for (const char* word : {"Hopkinson", "Curie", ">Tc "}) EXPECT_THAT(drawn, ::testing::Not(HasSubstr(word))) << plot;
  }
}

TEST_F(EarlierCurves, NotACurveFileNamesTheLine) {
  std::ofstream(dir_ / "notes.txt") << "not a curve\n";
  EXPECT_FALSE(win_.open({Path("notes.txt")}));
  EXPECT_THAT(win_.message().toStdString(), HasSubstr("notes.txt, line 1:"));
}

TEST_F(EarlierCurves, ControlOOpensOnlyWhileNoRunIsActive) {
  QWidget main;
  bool running = true;
  int asked = 0;
  const QString file = Path("MAGN01.cur");
  // The two lambdas capture by reference. Changing `running` between key presses therefore changes
  // what the shortcut sees, and `asked` counts how often files were requested.
  EarlierCurves_Install(&main, {[&] { return running; }, [&](QWidget*) {
                                  ++asked;
                                  return QStringList{file};
                                }});
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  main.activateWindow();
  QTest::keyClick(&main, Qt::Key_O, Qt::ControlModifier);
  // While a run is active, Ctrl+O neither asks for files nor makes a window.
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(main.findChild<EarlierCurvesWindow*>(), nullptr);
  running = false;
  QTest::keyClick(&main, Qt::Key_O, Qt::ControlModifier);
  // Once no run is active, one key press asks once, and the window opens as a child of main with
  // the one file returned.
  EXPECT_EQ(asked, 1);
  auto* w = main.findChild<EarlierCurvesWindow*>();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->overlay().curves().size(), 1u);
}

}  // namespace
}  // namespace quirel
