// SPDX-License-Identifier: GPL-3.0-or-later
// The point table grdCurve: one row per measured point, ten columns, a
// window of the rows in view (20 before it is shown) that follows the
// newest point.
//
// The main window calls clear() in Form_Clear and showPoint(ipt, points)
// after each stored point (the run's point-table update); nothing else.
//
// A run's rows are read from the run's point store, which keeps what the
// table shows (the record and the readings kept with it): the table holds
// the store as long as it shows its rows and keeps one bit a row. Rows
// given as readings (setRow) are kept as numbers (36 bytes a row). A
// cell's text is made only when its cell is painted.
// The view draws the rows itself, only those in its window: Qt's view is
// given the headings alone (no rows), so it keeps nothing a row, and a
// nine-hour run holds no text, no item and no header section per row.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <QImage>
#include <array>
#include <memory>

#include "link/point_record.h"
#include <optional>
#include <vector>

namespace quirel {

// The latest readings that make up one row.
struct PointRow {
  float temp = 0;    // degC
  float tsus = 0;    // TSus x 1e6
  float tsusim = 0;  // TSus Im x 1e6
  float time = 0;    // seconds
  float heatv = 0;   // "Heat [V]"
  float heata = 0;   // "Heat [A]"
  float heathm = 0;  // "Heat Hm"
  float heat = 0;    // "Heat"
  float water = 0;   // cooling water, l/min
};

// The row of point i of a run's store: its record's temperature, in-phase
// susceptibility and cycle time, and the readings kept with it (zeros for
// a point the store does not hold).
PointRow Point_Row(const PointStore& points, std::size_t i);

// The rows of the point table: row r-1 holds point r; rows never written
// (the empty rows of a cleared table) show no text.
class PointTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 10;
  static constexpr int kEmptyRows = 25;

  explicit PointTableModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Empty rows, no points.
  void clear();
  // Writes point r (1-based) into row r, adding rows up to r when missing.
  void setRow(int r, const PointRow& row);
  // Row r shows point r of `points` from now on, adding rows up to r when
  // missing. Rows shown from another store before keep what they show.
  void showPoint(int r, std::shared_ptr<const PointStore> points);
  // Whether 0-based row holds a point, and its readings when it does.
  bool isSet(int row) const;
  PointRow values(int row) const;
  // Text of cell (r, column) of point r, as the table shows it.
  static QString Cell_Text(int r, int column, const PointRow& row);

 private:
  // In blocks of whole rows (36 bytes a row, where a deque of rows with
  // their flags took 42): growing never copies the rows nor holds twice
  // their room. One bit a row says whether it was written.
  static constexpr std::size_t kBlock = 1024;
  void keepRow(std::size_t i, const PointRow& row);
  std::vector<std::unique_ptr<PointRow[]>> blocks_;
  std::vector<bool> set_;
  // Rows read from points_ rather than kept in blocks_.
  std::vector<bool> fromStore_;
  std::shared_ptr<const PointStore> points_;
  int count_ = kEmptyRows;
};

class PointTable : public QTableView {
  Q_OBJECT

 public:
  static constexpr int kColumns = PointTableModel::kColumns;
  static constexpr int kVisibleRows = 20;
  static constexpr int kTwipsPerPixel = 15;
  static constexpr int kRowHeight = 18;

  explicit PointTable(QWidget* parent = nullptr);

  // Empties the table: 25 empty rows under the heading, top row 1.
  void clear();
  // Writes point r (1-based) into row r, adding the row when missing, and
  // scrolls so that r is within the rows in view.
  void setRow(int r, const PointRow& row);
  // The same with row r showing point r of `points` (see PointTableModel).
  void showPoint(int r, std::shared_ptr<const PointStore> points);

  // Cell texts of point r as the table shows them.
  static QStringList Row_Texts(int r, const PointRow& row);
  static QStringList Header_Texts();
  // What each column holds and its unit, shown over the heading: the
  // headings' own texts stay as they are.
  static QStringList Header_Tips();
  // 1-based number of the first visible row.
  int topRow() const;
  int rowCount() const { return model_.rowCount(); }
  int columnCount() const { return model_.columnCount(); }
  // The cell's text, empty for a row never written.
  QString cellText(int row, int column) const;
  const PointTableModel& tableModel() const { return model_; }

  QSize sizeHint() const override;
  // Whether the cells' texts are drawn by the table itself (laid out once)
  // rather than by the style: decided at the first paint, and again after
  // a change of style, font or palette, by drawing sample texts both ways.
  bool drawsCellTextItself() const { return cellTextOwn_.value_or(false); }
  // Columns whose last cell's picture is kept (its words came twice in a row).
  int cellPicturesKept() const {
    int n = 0;
    for (const CellPicture& c : cellPictures_) n += c.image.isNull() ? 0 : 1;
    return n;
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void updateGeometries() override;

 private:
  void setTopRow(int r);
  void fitNumberColumn();
  // Whole rows the viewport shows (the shown rows before the first show).
  int rowsInViewport() const;
  void setScrollRange();
  // After row r was written: the scroll range, its place repainted.
  void rowWritten(int r, int rowsBefore);

  bool checkCellText(const QStyleOptionViewItem& option);
  // What is under a cell: the plain colour the viewport fills it with, in
  // the format of the image painted on (Format_Invalid: keep no pictures).
  struct Backdrop {
    QImage::Format format = QImage::Format_Invalid;
    QColor colour;
  };
  // Draws a cell's text itself, or returns false for the style to draw it.
  bool drawCellText(QPainter& painter, const QStyleOptionViewItem& opt, int margin, int column,
                    const Backdrop& backdrop);

  // The last cell drawn in each column, and its picture once its words came
  // twice in a row.
  struct CellPicture {
    QString text;
    QSize size;
    QColor pen, background;
    QImage::Format format = QImage::Format_Invalid;
    QImage image;
    bool sameCell(const CellPicture& o) const {
      return text == o.text && size == o.size && pen == o.pen && background == o.background && format == o.format;
    }
  };

  PointTableModel model_;
  std::optional<bool> cellTextOwn_;
  std::array<CellPicture, kColumns> cellPictures_;
};

}  // namespace quirel
