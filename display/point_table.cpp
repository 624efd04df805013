#include "display/point_table.h"

#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <cmath>

#include "display/plot_scale.h"
#include "link/text_format.h"

namespace quirel {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The columns that follow the system's decimal separator.
QString Localised(const std::string& s) {
  QString q = Q(s);
  q.replace('.', QLocale().decimalPoint());
  return q;
}

}  // namespace

PointTable::PointTable(QWidget* parent) : QTableWidget(parent) {
  setColumnCount(kColumns);
  setHorizontalHeaderLabels(Header_Texts());
  verticalHeader()->hide();
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setWordWrap(false);
  verticalHeader()->setDefaultSectionSize(18);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Widths in twips of the original layout, 15 twips to a pixel.
  setColumnWidth(0, (550 + kTwipsPerPixel / 2) / kTwipsPerPixel);
  for (int c = 1; c < kColumns; ++c) setColumnWidth(c, 1350 / kTwipsPerPixel);
  horizontalHeaderItem(0)->setTextAlignment(Qt::AlignCenter);
  for (int c = 1; c < kColumns; ++c) horizontalHeaderItem(c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  clear();
}

QStringList PointTable::Header_Texts() {
  return {"#",        QString::fromUtf8("T [\u00B0C]     "), "TSus     ", "TSus Im   ", "Time [s]     ",
          "Heat [V]     ", "Heat [A]     ", "Heat Hm   ", "Heat     ", "Water [l/min] "};
}

QStringList PointTable::Row_Texts(int r, const PointRow& v) {
  return {QString::number(r),
          Q(Format_Dot(v.temp, "0.0")),
          Q(Sig_Format(v.tsus, 4)),
          Q(Sig_Format(v.tsusim, 4)),
          Q(Format_Dot(std::nearbyint(static_cast<double>(v.time)), "0.0")),
          Q(Format_Dot(v.heatv, "0.0")),
          Localised(Format_Dot(v.heata, "0.0")),
          Localised(Shortest(v.heathm)),
          Localised(Shortest(v.heat)),
          Q(Format_Dot(v.water, "0.00"))};
}

void PointTable::clear() {
  clearContents();
  setRowCount(25);
  setTopRow(1);
}

void PointTable::setRow(int r, const PointRow& row) {
  if (r < 1) return;
  if (rowCount() < r) setRowCount(r);
  const int top = topRow();
  if (top > r || top < r - (kVisibleRows - 1)) setTopRow(std::max(1, r - (kVisibleRows - 1)));
  const QStringList texts = Row_Texts(r, row);
  for (int c = 0; c < kColumns; ++c) {
    QTableWidgetItem* it = item(r - 1, c);
    if (it == nullptr) {
      it = new QTableWidgetItem;
      it->setTextAlignment(c == 0 ? Qt::AlignCenter : (Qt::AlignRight | Qt::AlignVCenter));
      setItem(r - 1, c, it);
    }
    it->setText(texts[c]);
  }
}

int PointTable::topRow() const { return verticalScrollBar()->value() + 1; }

void PointTable::setTopRow(int r) {
  // The scroll bar's range follows the layout lazily; set it now so that
  // the window moves at once, not at the next layout pass.
  QScrollBar* sb = verticalScrollBar();
  sb->setRange(0, std::max(0, rowCount() - kVisibleRows));
  sb->setValue(r - 1);
}

QSize PointTable::sizeHint() const {
  int w = 2 * frameWidth();
  for (int c = 0; c < kColumns; ++c) w += columnWidth(c);
  w += verticalScrollBar()->sizeHint().width();
  const int h = 2 * frameWidth() + horizontalHeader()->sizeHint().height() +
                kVisibleRows * verticalHeader()->defaultSectionSize();
  return {w, h};
}

}  // namespace quirel
