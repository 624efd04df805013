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

Qt::Alignment ColumnAlignment(int column) {
  return column == 0 ? Qt::Alignment(Qt::AlignCenter) : (Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

// ---------------------------------------------------------------- model

PointTableModel::PointTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int PointTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int PointTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QString PointTableModel::Cell_Text(int r, int column, const PointRow& v) {
  switch (column) {
    case 0:
      return QString::number(r);
    case 1:
      return Q(Format_Dot(v.temp, "0.0"));
    case 2:
      return Q(Sig_Format(v.tsus, 4));
    case 3:
      return Q(Sig_Format(v.tsusim, 4));
    case 4:
      return Q(Format_Dot(std::nearbyint(static_cast<double>(v.time)), "0.0"));
    case 5:
      return Q(Format_Dot(v.heatv, "0.0"));
    case 6:
      return Localised(Format_Dot(v.heata, "0.0"));
    case 7:
      return Localised(Shortest(v.heathm));
    case 8:
      return Localised(Shortest(v.heat));
    case 9:
      return Q(Format_Dot(v.water, "0.00"));
    default:
      return {};
  }
}

QVariant PointTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const auto r = static_cast<std::size_t>(index.row());
  if (r >= rows_.size() || !rows_[r].set) return {};
  if (role == Qt::DisplayRole) return Cell_Text(index.row() + 1, index.column(), rows_[r].v);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(index.column()));
  return {};
}

QVariant PointTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  // Asked for at every layout of the view: made once.
  static const QStringList kHeaders = PointTable::Header_Texts();
  if (role == Qt::DisplayRole) return kHeaders[section];
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(section));
  return {};
}

Qt::ItemFlags PointTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void PointTableModel::clear() {
  beginResetModel();
  rows_.clear();
  rows_.shrink_to_fit();
  count_ = kEmptyRows;
  endResetModel();
}

void PointTableModel::setRow(int r, const PointRow& row) {
  if (r < 1) return;
  if (count_ < r) {
    beginInsertRows({}, count_, r - 1);
    count_ = r;
    endInsertRows();
  }
  const auto i = static_cast<std::size_t>(r - 1);
  if (rows_.size() <= i) rows_.resize(i + 1);
  rows_[i] = {row, true};
  Q_EMIT dataChanged(index(r - 1, 0), index(r - 1, kColumns - 1), {Qt::DisplayRole, Qt::TextAlignmentRole});
}

// ---------------------------------------------------------------- view

PointTable::PointTable(QWidget* parent) : QTableView(parent) {
  setModel(&model_);
  // A row added at the end lays out the view again whole (a repaint of
  // every visible cell) in the view's own handling; below the visible
  // rows it changes nothing but the scroll range, and scrolling shows it.
  disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int,int)), this, SLOT(rowCountChanged(int,int)));
  connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, [this](int oldCount, int newCount) {
    if (newCount > oldCount && oldCount > 0) {
      updateGeometries();
      // Only the new rows' area, when the view reaches that far.
      const int y = rowViewportPosition(oldCount);
      if (y < viewport()->height()) viewport()->update(0, y, viewport()->width(), viewport()->height() - y);
    } else {
      rowCountChanged(oldCount, newCount);
    }
  });
  verticalHeader()->hide();
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setWordWrap(false);
  verticalHeader()->setDefaultSectionSize(18);
  // Every row has the same height: the view never measures a row.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Widths in twips of the original layout, 15 twips to a pixel.
  setColumnWidth(0, (550 + kTwipsPerPixel / 2) / kTwipsPerPixel);
  for (int c = 1; c < kColumns; ++c) setColumnWidth(c, 1350 / kTwipsPerPixel);
  clear();
}

QStringList PointTable::Header_Texts() {
  return {"#",        QString::fromUtf8("T [\u00B0C]     "), "TSus     ", "TSus Im   ", "Time [s]     ",
          "Heat [V]     ", "Heat [A]     ", "Heat Hm   ", "Heat     ", "Water [l/min] "};
}

QStringList PointTable::Row_Texts(int r, const PointRow& v) {
  QStringList t;
  for (int c = 0; c < kColumns; ++c) t << PointTableModel::Cell_Text(r, c, v);
  return t;
}

void PointTable::clear() {
  model_.clear();
  setTopRow(1);
}

void PointTable::setRow(int r, const PointRow& row) {
  if (r < 1) return;
  model_.setRow(r, row);
  const int top = topRow();
  if (top > r || top < r - (kVisibleRows - 1)) setTopRow(std::max(1, r - (kVisibleRows - 1)));
}

QString PointTable::cellText(int row, int column) const { return model_.index(row, column).data().toString(); }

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
