// SPDX-License-Identifier: GPL-3.0-or-later
// What the whole program repaints for a point: only what changed (a label
// whose words or colours changed, the plot's new segment, the table's new
// row), nothing while its window is hidden or minimised, and what is on the
// screen is always what a fresh drawing of the window gives. The program is
// the one the benchmark drives (a Session, its main window, a scripted
// furnace in fake time), so a point costs no real time.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bench/run/run_rig.h"
#include "tests/support/run_peek.h"

namespace quirel::testing {
namespace {

// Every paint event of every widget: which widget, which region.
class PaintLog : public QObject {
 public:
  PaintLog() { qApp->installEventFilter(this); }
  ~PaintLog() override { qApp->removeEventFilter(this); }
  struct Paint {
    QWidget* widget;
    QRegion region;
  };
  std::vector<Paint> paints;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && o->isWidgetType())
      paints.push_back({static_cast<QWidget*>(o), static_cast<QPaintEvent*>(e)->region()});
    return false;
  }
  QRegion Of(const QWidget* w) const {
    QRegion r;
    for (const Paint& p : paints)
      if (p.widget == w) r += p.region;
    return r;
  }
};

// What a label shows.
struct LabelLook {
  QString text;
  qint64 pixmap = 0;
  QPalette palette;
  bool enabled = true;
  bool operator==(const LabelLook& o) const {
    return text == o.text && pixmap == o.pixmap && palette == o.palette && enabled == o.enabled;
  }
};

// The plot's four limit boxes: a new scale redraws the whole plot.
QStringList Limits(const PlotView& plot) {
  const PlotControls& c = plot.controls();
  return {c.txtXmin->text(), c.txtXmax->text(), c.txtYmin->text(), c.txtYmax->text()};
}

std::map<const QLabel*, LabelLook> Looks(QWidget& window) {
  std::map<const QLabel*, LabelLook> looks;
  for (const QLabel* l : window.findChildren<QLabel*>())
    looks[l] = {l->text(), l->pixmap().cacheKey(), l->palette(), l->isEnabled()};
  return looks;
}

QImage Rgb(const QImage& i) { return i.convertToFormat(QImage::Format_RGB32); }

// The window as the screen holds it (the offscreen platform's backing store).
QImage OnScreen(QWidget& w) { return Rgb(w.screen()->grabWindow(w.winId()).toImage()); }

// The window drawn afresh, every widget painted whole.
QImage Fresh(QWidget& w) { return Rgb(w.grab().toImage()); }

int DifferentPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) n += pa[x] != pb[x];
  }
  return n;
}

class Repaint : public ::testing::Test {
 protected:
  Repaint() {
    rig.idleSeconds = 0;
    rig.Start();
    EXPECT_EQ(rig.failure, "");
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window()));
    Points(30);
  }
  MainWindow& window() { return rig.app().window(); }
  void Points(int n) {
    for (int i = 0; i < n && rig.Engine().running(); ++i) Point();
  }
  void Point() {
    rig.Step();
    rig.Settle();
    // Queued work (the status panels' words) and the repaints it asks for.
    QCoreApplication::processEvents();
  }
  bench::ProgramRig rig{2000};
};

TEST_F(Repaint, APointRepaintsOnlyWhatChanged) {
  PlotView* plot = rig.app().parts().plot;
  PointTable* table = rig.app().parts().table;
  const int plotArea = plot->width() * plot->height();
  int rescales = 0, plain = 0;
  for (int i = 0; i < 40; ++i) {
    const auto before = Looks(window());
    const QStringList limits = Limits(*plot);
    PaintLog log;
    const int n = rig.points();
    Point();
    ASSERT_EQ(rig.points(), n + 1);
    const auto after = Looks(window());
    // A new scale: the plot and what lies on it are drawn anew.
    const bool rescaled = Limits(*plot) != limits;
    ++(rescaled ? rescales : plain);
    std::map<const QLabel*, bool> reported;
    for (const auto& p : log.paints) {
      const auto* label = qobject_cast<const QLabel*>(p.widget);
      if (label == nullptr || reported[label] || (rescaled && plot->isAncestorOf(label))) continue;
      reported[label] = true;
      EXPECT_FALSE(before.at(label) == after.at(label))
          << "point " << n + 1 << ": " << label->objectName().toStdString() << " repainted, unchanged, \""
          << label->text().toStdString() << "\"";
    }
    EXPECT_TRUE(log.Of(window().StatusBar1).isEmpty()) << "point " << n + 1 << ": the whole status bar repainted";
    // The plot: the new segment's rectangle, not the picture.
    long plotPainted = 0;
    for (const QRect& r : log.Of(plot)) plotPainted += long(r.width()) * r.height();
    if (!rescaled) {
      EXPECT_LT(plotPainted, plotArea / 100) << "point " << n + 1;
    }
    // The table: the new row (and the part row below it that the scroll
    // brings into view), not its window of rows.
    const QRect rows = log.Of(table->viewport()).boundingRect();
    EXPECT_LE(rows.height(), 2 * PointTable::kRowHeight) << "point " << n + 1;
  }
  EXPECT_GT(plain, 30) << "the points checked were mostly rescales";
  // Whatever was repainted, the screen is the fresh drawing of the window.
  EXPECT_EQ(DifferentPixels(OnScreen(window()), Fresh(window())), 0);
}

// Hidden (closed to the tray, another desktop) or minimised, the window
// gets no paint at all; shown again it shows the state of the run as it is
// then, the same as a fresh drawing.
TEST_F(Repaint, HiddenOrMinimisedNothingIsPaintedAndShownAgainAllIsCurrent) {
  struct Case {
    const char* name;
    void (*away)(QWidget&);
  };
  const Case cases[] = {
      {"hidden", [](QWidget& w) { w.hide(); }},
      {"minimised", [](QWidget& w) { w.showMinimized(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage shown = OnScreen(window());
    c.away(window());
    QCoreApplication::processEvents();
    {
      PaintLog log;
      const int n = rig.points();
      Points(25);
      ASSERT_EQ(rig.points(), n + 25);
      EXPECT_EQ(log.paints.size(), 0u) << "first painted: "
                                       << (log.paints.empty() ? "" : log.paints.front().widget->metaObject()->className());
    }
    window().showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    QCoreApplication::processEvents();
    const QImage now = OnScreen(window());
    EXPECT_GT(DifferentPixels(now, shown), 0) << "the 25 points are not on the screen";
    EXPECT_EQ(DifferentPixels(now, Fresh(window())), 0);
    Points(5);
    EXPECT_EQ(DifferentPixels(OnScreen(window()), Fresh(window())), 0);
  }
}

// A label that no longer relays the window out with each new word still
// gets the room its words need: an instruction of many lines makes it
// taller, a short one gives the room back.
TEST_F(Repaint, TheInstructionStillGetsTheLinesItsWordsNeed) {
  QLabel* label = window().lblInstruction;
  const int usual = label->height();
  const QString longText = QString("Wait for required temperature - Fill SLOWLY liquid nitrogen ").repeated(4);
  for (const QString& text : {longText, QString("Start measurement"), longText.left(120), QString()}) {
    label->setText(text);
    // The label's notice, the window's new layout, its repaint.
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(label->height(), std::max(usual, label->heightForWidth(label->width()))) << text.toStdString();
    EXPECT_EQ(DifferentPixels(OnScreen(window()), Fresh(window())), 0) << text.toStdString();
  }
  EXPECT_EQ(label->height(), usual);
}

// The progress line's digits change at nearly every point: digits put for
// digits leave the label's room as it is, and one digit more where the line
// is full gets it another line, the screen the fresh drawing each time.
TEST_F(Repaint, TheInstructionsNewDigitsGetTheRoomTheyNeed) {
  QLabel* label = window().lblInstruction;
  const int usual = label->height();
  const QString base = QString("Heating to 700 \u00b0C: 34.8 \u00b0C/min over the last 3 min, about 6 min left ").repeated(3);
  // The number of digits at the end that first needs one more line.
  auto height = [label](const QString& text) {
    label->setText(text);
    return label->heightForWidth(label->width());
  };
  int full = 1;
  while (full < 80 && height(base + QString(full + 1, '5')) == height(base + QString(full, '5'))) ++full;
  ASSERT_LT(full, 80) << "no number of digits needed another line";
  const QString last = base + QString(full, '5');
  QString swapped = last;
  std::replace(swapped.begin(), swapped.end(), QChar('5'), QChar('2'));
  std::replace(swapped.begin(), swapped.end(), QChar('3'), QChar('8'));
  const QString more = base + QString(full + 1, '5');
  for (const QString& text : {base, last, swapped, more, QString(more).replace('5', '1'), last, base}) {
    label->setText(text);
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(label->height(), std::max(usual, label->heightForWidth(label->width()))) << text.toStdString();
    EXPECT_EQ(DifferentPixels(OnScreen(window()), Fresh(window())), 0) << text.toStdString();
  }
}

// The clock and the temperature panel are one-line labels: new words in a
// box of the same size ask nothing of the layout, words that need more room
// get it, and the screen is the fresh drawing of the window each time.
TEST_F(Repaint, OneLineLabelsStillGetTheRoomTheirWordsNeed) {
  for (QLabel* label : {window().lblTime, window().lblCurrStat[1]}) {
    const QString before = label->text();
    const QRect usual = label->geometry();
    const QString wide = QString("Wednesday, 16 December 2026, 23:59:59 ").repeated(2);
    for (const QString& text : {QString("12:34:56"), QString("12:34:57"), wide, wide.toUpper(), QString("21:43:65"), before}) {
      label->setText(text);
      for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
      EXPECT_GE(label->width(), label->minimumSizeHint().width()) << text.toStdString();
      EXPECT_GE(label->height(), label->minimumSizeHint().height()) << text.toStdString();
      EXPECT_EQ(DifferentPixels(OnScreen(window()), Fresh(window())), 0) << text.toStdString();
    }
    EXPECT_EQ(label->geometry(), usual) << label->objectName().toStdString();
  }
}


// The table's rows come from the run's point store: each row shows the
// point the run announced, in the words the table gives those readings
// (its own rows' texts), and the unit's readings the scripted furnace
// sends (1.67 A, 15.00 V, 25.0 W, level 100, 1.20 l/min).
TEST_F(Repaint, TheTableShowsThePointsTheRunAnnounced) {
  // Outlives the program, which keeps its observers to the end.
  struct Announced : testing::PointWatch {
    bool on = true;
    std::map<int, RunPoint> points;
    Announced() {
      onPoint = [this](const RunPoint& p) {
        if (on) points[p.index] = p;
      };
    }
  };
  static Announced announced;
  announced.on = true;
  announced.points.clear();
  rig.Engine().AddObserver(announced);
  const int first = rig.points() + 1;
  Points(40);
  announced.on = false;
  PointTable* table = rig.app().parts().table;
  ASSERT_EQ(rig.points(), first + 39);
  ASSERT_EQ(table->rowCount(), std::max(rig.points(), PointTableModel::kEmptyRows));
  for (int r = 1; r <= rig.points(); ++r) {
    QStringList shown;
    for (int c = 0; c < PointTable::kColumns; ++c) shown << table->cellText(r - 1, c);
    EXPECT_EQ(shown[0], QString::number(r));
    if (r < first) continue;
    EXPECT_EQ(shown.mid(5), QStringList({"15.0", "1.7", "25", "100", "1.20"})) << "row " << r;
    EXPECT_EQ(shown, PointTable::Row_Texts(r, Point_Row(announced.points.at(r)))) << "row " << r;
  }
  // The rows read back the run's store, which the table holds while it
  // shows them.
  EXPECT_EQ(table->tableModel().values(rig.points() - 1).temp, rig.Engine().run()->points()[rig.points()][1]);
}

}  // namespace
}  // namespace quirel::testing
