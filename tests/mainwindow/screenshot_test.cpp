// Pictures of the main window for a person to look at: after start-up and in
// the idle state after initialisation. Written to /tmp/quirel-shots/.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QPixmap>

#include "tests/mainwindow/window_fixture.h"

namespace quirel::testing {
namespace {

class ScreenshotTest : public WindowTest {
 protected:
  void SetUp() override {
    // The LED pictures as the program folder holds them.
    QDir().mkpath(app.path() + "/pics");
    for (const char* f : {"led-off.gif", "led-g-on.gif", "led-r-on.gif", "led-o-on.gif"})
      QFile::copy(QString(QUIREL_SOURCE_DIR) + "/resources/pics/" + f, app.path() + "/pics/" + f);
    QDir().mkpath("/tmp/quirel-shots");
    WriteConfig(GoodConfig(false));
    w->setWindowTitle("Quirel");
    w->SetModeColor(0xE8EEF4);
    w->SetStatusColor(0xE8EEF4);
    ASSERT_TRUE(w->Form_Load());
    w->show();
  }
  void Shot(const char* name) {
    QApplication::processEvents();
    const QPixmap p = w->grab();
    EXPECT_EQ(p.size(), QSize(frmQuirel::kWidth, frmQuirel::kHeight));
    EXPECT_TRUE(p.save(QString("/tmp/quirel-shots/") + name));
  }
};

TEST_F(ScreenshotTest, AfterStartUp) { Shot("startup.png"); }

TEST_F(ScreenshotTest, IdleAfterInitialisation) {
  s.gainnom = {0, 2.0f, 2.0f, 2.0f};
  s.gaintol = 0.1f;
  s.gainb = {0, 2.0f, 2.0f, 2.0f};
  w->hooks().showInit = [this] {
    s.unitok = true;
    return true;
  };
  w->cmdINIT_Click();
  w->Status_Display(true);
  w->SetCurrStat(1, "T = 23.4 \xC2\xB0" "C");
  w->SetCurrStat(2, "Heating OFF");
  w->SetCurrStat(3, "Water OK");
  w->SetCurrStat(4, "Water 2.1 l/min");
  w->lblTime->setText("10:00:00  2026-12-12  ");
  Shot("initialized.png");
}

}  // namespace
}  // namespace quirel::testing

#include "display/plot_view.h"
#include "display/point_table.h"

namespace quirel::testing {
namespace {

TEST_F(ScreenshotTest, WithTheCurveDisplayEmbedded) {
  auto* plot = new PlotView;
  auto* table = new PointTable;
  w->SetPlotWidget(plot);
  w->SetPointTable(table);
  w->hooks().tableReset = [table] { table->clear(); };
  w->InitValues();
  plot->showCurve();
  EXPECT_EQ(w->picCurve, plot);
  EXPECT_EQ(w->grdCurve, table);
  Shot("embedded.png");
}

}  // namespace
}  // namespace quirel::testing
