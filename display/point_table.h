// The point table grdCurve: one row per measured point, ten columns, a
// window of 20 rows that follows the newest point.
//
// The main window calls clear() in Form_Clear and setRow(ipt, row) after
// each stored point (the run's point-table update); nothing else.
#pragma once

#include <QTableWidget>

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

class PointTable : public QTableWidget {
  Q_OBJECT

 public:
  static constexpr int kColumns = 10;
  static constexpr int kVisibleRows = 20;
  static constexpr int kTwipsPerPixel = 15;

  explicit PointTable(QWidget* parent = nullptr);

  // Empties the table: 25 empty rows under the heading, top row 1.
  void clear();
  // Writes point r (1-based) into row r, adding the row when missing, and
  // scrolls so that r is within the 20 visible rows.
  void setRow(int r, const PointRow& row);

  // Cell texts of point r as the table shows them.
  static QStringList Row_Texts(int r, const PointRow& row);
  static QStringList Header_Texts();
  // 1-based number of the first visible row.
  int topRow() const;

  QSize sizeHint() const override;

 private:
  void setTopRow(int r);
};

}  // namespace quirel
