// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the main window for a person to look at: after start-up and in
// the idle state after initialisation (kept where QUIREL_SHOTS_DIR says).
// Each picture must show the whole window, status bar included.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QStatusBar>
#include <algorithm>

#include "tests/mainwindow/window_fixture.h"
#include "tests/support/shots_dir.h"

namespace quirel::testing {
namespace {

class ScreenshotTest : public WindowTest {
 protected:
  void SetUp() override {
    // The LED pictures as the program folder holds them.
    QDir().mkpath(app.path() + "/pics");
    for (const char* f : {"led-off.gif", "led-g-on.gif", "led-r-on.gif", "led-o-on.gif"})
      QFile::copy(QString(QUIREL_SOURCE_DIR) + "/resources/pics/" + f, app.path() + "/pics/" + f);
    WriteConfig(GoodConfig(false));
    w->setWindowTitle("Quirel");
    w->SetModeColor(0xE8EEF4);
    w->SetStatusColor(0xE8EEF4);
    Embed();
    ASSERT_TRUE(w->Form_Load());
    w->show();
  }
  // The program puts the curve display in before the start-up runs.
  virtual void Embed() {}
  void Shot(const char* name) {
    QApplication::processEvents();
    const QImage p = w->grab().toImage();
    EXPECT_EQ(p.size(), QSize(MainWindow::kWidth, MainWindow::kHeight));
    // The status bar lies wholly inside the picture and shows its colour.
    const QRect bar = w->StatusBar1->geometry();
    EXPECT_TRUE(QRect(QPoint(0, 0), p.size()).contains(bar)) << bar.y() << "+" << bar.height();
    int coloured = 0;
    const int y = std::clamp(bar.center().y(), 0, p.height() - 1);
    for (int x = 0; x < p.width(); ++x) coloured += (p.pixel(x, y) & 0xFFFFFFu) == 0xE8EEF4u;
    EXPECT_GT(coloured, 0) << "no status-bar colour on row " << y;
    EXPECT_TRUE(p.save(ShotsDir() + "/" + name));
  }
};

TEST_F(ScreenshotTest, AfterStartUp) { Shot("startup.png"); }

TEST_F(ScreenshotTest, IdleAfterInitialisation) {
  s.gainnom = {0, 2.0f, 2.0f, 2.0f};
  s.gaintol = 0.1f;
  s.gainb = {0, 2.0f, 2.0f, 2.0f};
  parts.showInit = [this] {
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

class EmbeddedShotTest : public ScreenshotTest {
 protected:
  void Embed() override {
    plot = new PlotView;
    table = new PointTable;
    w->SetPlotWidget(plot);
    w->SetPointTable(table);
    parts.tableReset = [this] { table->clear(); };
  }
  PlotView* plot = nullptr;
  PointTable* table = nullptr;
};

// As the program shows it: the plot at its smallest and the point table
// still leave the status bar inside a 741-line window.
TEST_F(EmbeddedShotTest, WithTheCurveDisplayEmbedded) {
  plot->showCurve();
  EXPECT_EQ(w->picCurve, plot);
  EXPECT_EQ(w->grdCurve, table);
  EXPECT_LE(w->minimumSizeHint().height(), MainWindow::kHeight);
  Shot("embedded.png");
}

// The web view on the laboratory network: the window says so and shows the
// whole address to give out, key included, and stays the program's size.
TEST_F(EmbeddedShotTest, WithTheWebViewsAddress) {
  plot->showCurve();
  const std::string address = "http://192.168.100.200:8080/?key=0123456789abcdef0123456789abcdef";
  w->ShowWebView(address, "");
  EXPECT_TRUE(w->lblWeb->isVisibleTo(w.get()));
  EXPECT_EQ(w->lblWeb->text().toStdString(), "Web view on (laboratory network), address to give out: " + address);
  EXPECT_LE(w->minimumSizeHint().height(), MainWindow::kHeight);
  EXPECT_EQ(w->lblWeb->focusPolicy(), Qt::NoFocus) << "the window's keys stay the window's";
  Shot("web-address.png");
  w->ShowWebView("", "127.0.0.1 port 8080: The bound address is already in use");
  EXPECT_EQ(w->lblWeb->text().toStdString(),
            "Web view not started: 127.0.0.1 port 8080: The bound address is already in use");
  w->ShowWebView("", "");
  EXPECT_FALSE(w->lblWeb->isVisibleTo(w.get()));
}

}  // namespace
}  // namespace quirel::testing
