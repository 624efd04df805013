// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/point_table.h"

#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QLocale>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>
#include <optional>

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

// The table's scroll bar repaints only when it would look different: in a
// long run a new row moves the slider by a small part of a pixel, and the
// range that grows with every point would repaint it (and the widgets
// under it) each time.
class RowScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  // A new row changes the range, then the value: the look is compared
  // once both are done, at the event loop's turn.
  void sliderChange(SliderChange change) override {
    if (change == SliderOrientationChange || !drawn_) {
      QScrollBar::sliderChange(change);
      return;
    }
    if (checkPosted_) return;
    checkPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          checkPosted_ = false;
          if (!drawn_ || !(*drawn_ == Now())) update();
        },
        Qt::QueuedConnection);
  }
  void paintEvent(QPaintEvent* event) override {
    drawn_ = Now();
    QScrollBar::paintEvent(event);
  }

 private:
  // What the style draws from: the slider's place and size, the ends
  // reached (the arrows), enabled.
  struct Look {
    QRect slider;
    bool atMin = false, atMax = false, enabled = false;
    bool operator==(const Look&) const = default;
  };
  Look Now() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum(), isEnabled()};
  }
  std::optional<Look> drawn_;
  bool checkPosted_ = false;
};

// The colour the style writes a cell's text in.
QColor TextColour(const QStyleOptionViewItem& opt) {
  QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
  return opt.palette.color(group, QPalette::Text);
}

// A cell's text drawn where the style's item drawing puts it, laid out and
// shaped once. The style lays each text out and shapes it about five times
// (its size three times, the eliding, the drawing), which was half of a
// point's cost; the table only ever shows one line that fits its cell.
// Returns false, drawing nothing, when the text does not fit: the style
// then draws it, elided.
bool DrawFittingCellText(QPainter& painter, const QStyleOptionViewItem& opt, int margin) {
  QTextOption textOption;
  textOption.setWrapMode(QTextOption::ManualWrap);
  textOption.setTextDirection(opt.direction);
  textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
  QTextLayout layout(opt.text, opt.font);
  layout.setTextOption(textOption);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (!line.isValid() || opt.text.contains(QChar::LineSeparator) || opt.text.contains('\n')) {
    layout.endLayout();
    return false;
  }
  line.setLineWidth(opt.rect.width());
  // The text's own box, its width rounded up.
  const QSize size(static_cast<int>(std::ceil(line.naturalTextWidth())) + 2 * margin,
                   static_cast<int>(std::ceil(line.height())));
  if (size.width() > opt.rect.width() || size.height() > opt.rect.height()) {
    layout.endLayout();
    return false;
  }
  // The style gives the text the whole cell when it shows the decoration
  // selected, else the text's own box placed by its alignment; the margins
  // come off either.
  const QRect box = (opt.showDecorationSelected ? opt.rect
                                                : QStyle::alignedRect(opt.direction, opt.displayAlignment, size, opt.rect))
                        .adjusted(margin, 0, -margin, 0);
  line.setLineWidth(box.width());
  line.setPosition(QPointF(0, 0));
  layout.endLayout();
  const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
                                           layout.boundingRect().size().toSize(), box);

  painter.save();
  painter.setClipRect(opt.rect, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  painter.setPen(TextColour(opt));
  layout.draw(&painter, QPointF(box.x(), placed.top()));
  painter.restore();
  return true;
}

}  // namespace

// ---------------------------------------------------------------- model

PointRow Point_Row(const PointStore& points, std::size_t i) {
  if (i >= points.size()) return {};
  const PointRecord& rec = points[i];
  const PointReadings more = points.readings(i);
  return {rec[1], rec[2], more.susOut, rec[22], more.heatVolts, more.heatAmps, more.heatPower, more.heatLevel,
          more.water};
}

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
  if (!isSet(index.row())) return {};
  if (role == Qt::DisplayRole) return Cell_Text(index.row() + 1, index.column(), values(index.row()));
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(index.column()));
  return {};
}

QVariant PointTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  // Asked for at every layout of the view: made once.
  static const QStringList kHeaders = PointTable::Header_Texts();
  if (role == Qt::DisplayRole) return kHeaders[section];
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(section));
  if (role == Qt::ToolTipRole) {
    static const QStringList kTips = PointTable::Header_Tips();
    return kTips[section];
  }
  return {};
}

Qt::ItemFlags PointTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool PointTableModel::isSet(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < set_.size() && set_[static_cast<std::size_t>(row)];
}

PointRow PointTableModel::values(int row) const {
  const auto r = static_cast<std::size_t>(row);
  if (r < fromStore_.size() && fromStore_[r]) return Point_Row(*points_, r + 1);
  return blocks_[r / kBlock][r % kBlock];
}

void PointTableModel::clear() {
  beginResetModel();
  blocks_.clear();
  blocks_.shrink_to_fit();
  set_.clear();
  set_.shrink_to_fit();
  fromStore_.clear();
  fromStore_.shrink_to_fit();
  points_.reset();
  count_ = kEmptyRows;
  endResetModel();
}

void PointTableModel::keepRow(std::size_t i, const PointRow& row) {
  while (blocks_.size() <= i / kBlock) blocks_.push_back(std::make_unique<PointRow[]>(kBlock));
  blocks_[i / kBlock][i % kBlock] = row;
}

void PointTableModel::setRow(int r, const PointRow& row) {
  if (r < 1) return;
  if (count_ < r) {
    beginInsertRows({}, count_, r - 1);
    count_ = r;
    endInsertRows();
  }
  const auto i = static_cast<std::size_t>(r - 1);
  keepRow(i, row);
  if (set_.size() <= i) set_.resize(i + 1, false);
  set_[i] = true;
  if (i < fromStore_.size()) fromStore_[i] = false;
  Q_EMIT dataChanged(index(r - 1, 0), index(r - 1, kColumns - 1), {Qt::DisplayRole, Qt::TextAlignmentRole});
}

void PointTableModel::showPoint(int r, std::shared_ptr<const PointStore> points) {
  if (r < 1 || !points) return;
  if (points != points_) {
    // Rows shown from the store before keep their readings as numbers.
    for (std::size_t i = 0; i < fromStore_.size(); ++i)
      if (fromStore_[i]) keepRow(i, Point_Row(*points_, i + 1));
    fromStore_.assign(fromStore_.size(), false);
    points_ = std::move(points);
  }
  if (count_ < r) {
    beginInsertRows({}, count_, r - 1);
    count_ = r;
    endInsertRows();
  }
  const auto i = static_cast<std::size_t>(r - 1);
  if (set_.size() <= i) set_.resize(i + 1, false);
  if (fromStore_.size() <= i) fromStore_.resize(i + 1, false);
  set_[i] = true;
  fromStore_[i] = true;
  Q_EMIT dataChanged(index(r - 1, 0), index(r - 1, kColumns - 1), {Qt::DisplayRole, Qt::TextAlignmentRole});
}

// ---------------------------------------------------------------- view

namespace {

// What Qt's view is given: the ten headings and no rows.
class HeadingModel : public QAbstractTableModel {
 public:
  HeadingModel(const PointTableModel& rows, QObject* parent) : QAbstractTableModel(parent), rows_(rows) {}
  int rowCount(const QModelIndex& = {}) const override { return 0; }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : PointTableModel::kColumns;
  }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    return rows_.headerData(section, orientation, role);
  }

 private:
  const PointTableModel& rows_;
};

}  // namespace

PointTable::PointTable(QWidget* parent) : QTableView(parent) {
  setVerticalScrollBar(new RowScrollBar(Qt::Vertical, this));
  setModel(new HeadingModel(model_, this));
  verticalHeader()->hide();
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setWordWrap(false);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  // Widths in twips of the original layout, 15 twips to a pixel.
  for (int c = 1; c < kColumns; ++c) setColumnWidth(c, 1350 / kTwipsPerPixel);
  fitNumberColumn();
  clear();
}

void PointTable::fitNumberColumn() {
  // 550 twips, or wider when this font needs it: a nine-hour run numbers
  // its points up to five digits, and a number cut to "27..." tells nothing.
  // The style's text margins, the grid line and a pixel for the rounding of
  // the advance.
  const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
  const int digits = fontMetrics().horizontalAdvance(QStringLiteral("00000")) + margin;
  setColumnWidth(0, std::max((550 + kTwipsPerPixel / 2) / kTwipsPerPixel, digits));
}

void PointTable::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitNumberColumn();
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
      event->type() == QEvent::PaletteChange) {
    cellTextOwn_.reset();
    cellPictures_ = {};
  }
}

int PointTable::rowsInViewport() const {
  if (!testAttribute(Qt::WA_WState_Visible) || viewport()->height() <= 0) return kVisibleRows;
  return std::max(1, viewport()->height() / kRowHeight);
}

void PointTable::setScrollRange() {
  QScrollBar* sb = verticalScrollBar();
  const int fit = rowsInViewport();
  sb->setRange(0, std::max(0, rowCount() - fit));
  sb->setSingleStep(1);
  sb->setPageStep(fit);
}

void PointTable::updateGeometries() {
  // Qt's view sizes the vertical scroll bar for the rows it knows, which
  // are none; the scroll bar is put back unseen, so the window stays where
  // it was, then given the range of the rows the viewport now fits.
  QScrollBar* sb = verticalScrollBar();
  const int top = sb->value();
  const int max = sb->maximum();
  const int page = sb->pageStep();
  {
    const QSignalBlocker quiet(sb);
    QTableView::updateGeometries();
    sb->setRange(0, max);
    sb->setPageStep(page);
    sb->setValue(top);
  }
  setScrollRange();
}

void PointTable::scrollContentsBy(int dx, int dy) {
  if (dx != 0) QTableView::scrollContentsBy(dx, 0);
  // The shown rows move; only the rows that come into view are painted.
  if (dy != 0) viewport()->scroll(0, dy * kRowHeight);
}

void PointTable::paintEvent(QPaintEvent* event) {
  const QHeaderView* header = horizontalHeader();
  const int rows = rowCount();
  if (header->count() == 0 || rows == 0) return;

  // The cells and the grid as Qt's table view draws them.
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int gridHint = style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this);
  const QPen gridPen(QColor::fromRgba(static_cast<QRgb>(gridHint)), 1, gridStyle());
  const int gridSize = showGrid() ? 1 : 0;
  const int first = verticalScrollBar()->value();  // 0-based row at the top
  const int x = header->length() - header->offset() - 1;
  const int y = (rows - first) * kRowHeight - 1;
  if (option.state & QStyle::State_Enabled) option.palette.setCurrentColorGroup(QPalette::Normal);

  const int textMargin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  const bool ownText = checkCellText(option);
  QPainter painter(viewport());
  // A cell whose words are those of the cell above (the readings that stay
  // the same from one point to the next) is a copy of that cell's picture,
  // kept in the format of the image painted on, over the plain background
  // the viewport fills.
  QImage::Format keepFormat = QImage::Format_Invalid;
  const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
  const QPaintDevice* target = painter.paintEngine() != nullptr ? painter.paintEngine()->paintDevice() : nullptr;
  if (target != nullptr && target->devType() == QInternal::Image && target->devicePixelRatio() == 1.0 &&
      viewport()->autoFillBackground() && background.style() == Qt::SolidPattern && !alternatingRowColors())
    keepFormat = static_cast<const QImage*>(target)->format();
  for (QRect dirty : event->region()) {
    dirty.setBottom(std::min(dirty.bottom(), y));
    dirty.setRight(std::min(dirty.right(), x));
    if (!dirty.isValid()) continue;
    int left = header->visualIndexAt(dirty.left());
    int right = header->visualIndexAt(dirty.right());
    if (left == -1) left = 0;
    if (right == -1) right = header->count() - 1;
    const int top = std::max(0, dirty.top()) / kRowHeight;
    const int bottom = std::min(rows - first - 1, dirty.bottom() / kRowHeight);
    if (top > bottom) continue;

    for (int v = top; v <= bottom; ++v) {
      const int row = first + v;
      const int rowY = v * kRowHeight;
      if (!model_.isSet(row)) continue;
      const PointRow values = model_.values(row);
      for (int h = left; h <= right; ++h) {
        const int col = header->logicalIndex(h);
        if (header->isSectionHidden(col)) continue;
        QStyleOptionViewItem opt = option;
        opt.rect = QRect(columnViewportPosition(col), rowY, columnWidth(col) - gridSize, kRowHeight - gridSize);
        opt.text = PointTableModel::Cell_Text(row + 1, col, values);
        opt.displayAlignment = ColumnAlignment(col);
        opt.features |= QStyleOptionViewItem::HasDisplay;
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, &painter, this);
        if (!ownText || !drawCellText(painter, opt, textMargin, col, {keepFormat, background.color()}))
          style()->drawControl(QStyle::CE_ItemViewItem, &opt, &painter, this);
      }
    }

    if (gridSize != 0 && gridStyle() == Qt::SolidLine) {
      // Solid one-pixel lines are the pixels of their rectangles: filled,
      // not stroked (a tenth of the cost).
      const QColor gridColour = gridPen.color();
      for (int v = top; v <= bottom; ++v) {
        const int lineY = v * kRowHeight + kRowHeight - gridSize;
        painter.fillRect(QRect(dirty.left(), lineY, dirty.width(), 1), gridColour);
      }
      for (int h = left; h <= right; ++h) {
        const int col = header->logicalIndex(h);
        if (header->isSectionHidden(col)) continue;
        const int colp = columnViewportPosition(col) + columnWidth(col) - gridSize;
        painter.fillRect(QRect(colp, dirty.top(), 1, dirty.height()), gridColour);
      }
    } else if (gridSize != 0) {
      const QPen old = painter.pen();
      painter.setPen(gridPen);
      for (int v = top; v <= bottom; ++v) {
        const int lineY = v * kRowHeight + kRowHeight - gridSize;
        painter.drawLine(QLineF(dirty.left(), lineY, dirty.right(), lineY).translated(0.5, 0.5));
      }
      for (int h = left; h <= right; ++h) {
        const int col = header->logicalIndex(h);
        if (header->isSectionHidden(col)) continue;
        const int colp = columnViewportPosition(col) + columnWidth(col) - gridSize;
        painter.drawLine(QLineF(colp, dirty.top(), colp, dirty.bottom()).translated(0.5, 0.5));
      }
      painter.setPen(old);
    }
  }
}

bool PointTable::drawCellText(QPainter& painter, const QStyleOptionViewItem& opt, int margin, int column,
                              const Backdrop& backdrop) {
  if (backdrop.format == QImage::Format_Invalid || column < 0 || column >= kColumns)
    return DrawFittingCellText(painter, opt, margin);
  CellPicture& kept = cellPictures_[static_cast<std::size_t>(column)];
  const CellPicture now{opt.text, opt.rect.size(), TextColour(opt), backdrop.colour, backdrop.format, {}};
  if (now.sameCell(kept)) {
    if (kept.image.isNull()) {
      // Met a second time: worth keeping.
      QImage image(opt.rect.size(), backdrop.format);
      image.fill(backdrop.colour);
      QStyleOptionViewItem at = opt;
      at.rect.moveTo(0, 0);
      QPainter p(&image);
      if (!DrawFittingCellText(p, at, margin)) return false;
      p.end();
      kept.image = std::move(image);
    }
    painter.drawImage(opt.rect.topLeft(), kept.image);
    return true;
  }
  if (!DrawFittingCellText(painter, opt, margin)) {
    kept = {};
    return false;
  }
  kept = now;
  return true;
}

bool PointTable::checkCellText(const QStyleOptionViewItem& option) {
  if (cellTextOwn_) return *cellTextOwn_;
  // Texts of every kind the columns show, drawn by the style and by the
  // table, in a centred and in a right-aligned cell: the table draws them
  // itself only when every pixel agrees.
  static const char* const kSamples[] = {"7",     "32400",      "99999",  "583.3", " 812.3E+00", "-3.500E+00",
                                         "1235.0", "0,5",       "1.23",   "-0.0",  "1.234E-05",  "47"};
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  const int gridSize = showGrid() ? 1 : 0;
  bool same = true;
  for (const int col : {0, 1}) {
    QStyleOptionViewItem opt = option;
    opt.rect = QRect(0, 0, columnWidth(col) - gridSize, kRowHeight - gridSize);
    opt.displayAlignment = ColumnAlignment(col);
    opt.features |= QStyleOptionViewItem::HasDisplay;
    if (opt.rect.isEmpty()) continue;
    QImage byStyle(opt.rect.size(), QImage::Format_RGB32);
    QImage byTable(opt.rect.size(), QImage::Format_RGB32);
    for (const char* sample : kSamples) {
      opt.text = QString::fromLatin1(sample);
      byStyle.fill(opt.palette.color(QPalette::Base));
      byTable.fill(opt.palette.color(QPalette::Base));
      {
        QPainter p(&byStyle);
        style()->drawControl(QStyle::CE_ItemViewItem, &opt, &p, this);
      }
      bool drawn = false;
      {
        QPainter p(&byTable);
        drawn = DrawFittingCellText(p, opt, margin);
      }
      // A sample that does not fit is the style's anyway.
      if (drawn && byStyle != byTable) same = false;
    }
  }
  cellTextOwn_ = same;
  return same;
}

QStringList PointTable::Header_Texts() {
  return {"#",        QString::fromUtf8("T [\u00B0C]     "), "TSus     ", "TSus Im   ", "Time [s]     ",
          "Heat [V]     ", "Heat [A]     ", "Heat Hm   ", "Heat     ", "Water [l/min] "};
}

QStringList PointTable::Header_Tips() {
  return {QStringLiteral("Point number"),
          QString::fromUtf8("Specimen temperature [\u00B0C]"),
          QString::fromUtf8("In-phase susceptibility [E-6]: the value shown \u00D7 10\u207B\u2076"),
          QString::fromUtf8("Out-of-phase susceptibility [E-6]: the value shown \u00D7 10\u207B\u2076"),
          QStringLiteral("Seconds since the start of the heating or cooling cycle [s]"),
          QStringLiteral("Heating voltage [V]"),
          QStringLiteral("Heating current [A]"),
          QStringLiteral("Heating value Hm as the temperature unit reports it"),
          QStringLiteral("Heating level as the temperature unit reports it"),
          QStringLiteral("Cooling-water flow [l/min]")};
}

QStringList PointTable::Row_Texts(int r, const PointRow& v) {
  QStringList t;
  for (int c = 0; c < kColumns; ++c) t << PointTableModel::Cell_Text(r, c, v);
  return t;
}

void PointTable::clear() {
  model_.clear();
  setScrollRange();
  setTopRow(1);
  viewport()->update();
}

void PointTable::setRow(int r, const PointRow& row) {
  if (r < 1) return;
  const int before = rowCount();
  model_.setRow(r, row);
  rowWritten(r, before);
}

void PointTable::showPoint(int r, std::shared_ptr<const PointStore> points) {
  if (r < 1 || !points) return;
  const int before = rowCount();
  model_.showPoint(r, std::move(points));
  rowWritten(r, before);
}

void PointTable::rowWritten(int r, int before) {
  if (rowCount() != before) setScrollRange();
  const int top = topRow();
  // The row's place when it is in the window; otherwise the scroll shows it.
  const int v = r - top;
  if (v >= 0 && v * kRowHeight < viewport()->height())
    viewport()->update(0, v * kRowHeight, viewport()->width(), kRowHeight);
  // The window is the rows the table shows: with fewer than 20 rows in
  // view, a 20-row window would leave the newest points out of sight.
  const int window = rowsInViewport();
  if (top > r || top < r - (window - 1)) setTopRow(std::max(1, r - (window - 1)));
}

QString PointTable::cellText(int row, int column) const { return model_.index(row, column).data().toString(); }

int PointTable::topRow() const { return verticalScrollBar()->value() + 1; }

void PointTable::setTopRow(int r) { verticalScrollBar()->setValue(r - 1); }

QSize PointTable::sizeHint() const {
  int w = 2 * frameWidth();
  for (int c = 0; c < kColumns; ++c) w += columnWidth(c);
  w += verticalScrollBar()->sizeHint().width();
  const int h = 2 * frameWidth() + horizontalHeader()->sizeHint().height() + kVisibleRows * kRowHeight;
  return {w, h};
}

}  // namespace quirel
