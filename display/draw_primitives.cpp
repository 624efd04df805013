// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/draw_primitives.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quirel {

namespace {

// Values 1 to 5 pick dash, dot, dash-dot, dash-dot-dot and no pen; any other value, including 0
// and negatives, gives a solid line.
Qt::PenStyle PenStyleOf(int penstyle) {
  switch (penstyle) {
    case 1:
      return Qt::DashLine;
    case 2:
      return Qt::DotLine;
    case 3:
      return Qt::DashDotLine;
    case 4:
      return Qt::DashDotDotLine;
    case 5:
      return Qt::NoPen;
    default:
      return Qt::SolidLine;
  }
}

// Widths below 1 become 1. The pen is cosmetic, so its width stays in device pixels under any
// painter transform, such as the rotation in Text_DrawVert.
QPen MakePen(int penstyle, Rgb colour, int width) {
  QPen pen(Rgb_Color(colour));
  pen.setStyle(PenStyleOf(penstyle));
  pen.setWidth(width < 1 ? 1 : width);
  pen.setCosmetic(true);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

QFont MakeFont(int height, const QString& face, int weight) {
  QFont f(face);
  f.setStyleHint(QFont::SansSerif);
  f.setWeight(weight >= 600 ? QFont::Bold : QFont::Normal);
  f.setItalic(false);
  f.setUnderline(false);
  f.setStrikeOut(false);
  const int h = height < 1 ? 1 : height;
  // The height asked for is the whole cell (ascent + descent); Qt sizes by
  // the em, which is smaller by the face's leading.
  f.setPixelSize(h);
  // Rescales so the font's full cell comes out near the asked height. For example, if a face
  // reports a cell of 21 px at pixel size 18, the size becomes lround(18*18/21) = 15. A face
  // reporting no height keeps the first size.
  const qreal cell = QFontMetricsF(f).height();
  if (cell > 0) f.setPixelSize(std::max(1, static_cast<int>(std::lround(h * h / cell))));
  return f;
}

// Offset of the drawing origin (left end of the baseline) from the anchor.
QPointF AnchorOffset(const QFontMetricsF& fm, const QString& text, int align) {
  // Centre is tested with all its bits before Right and moves the origin left by half the advance,
  // so a 40 px wide text starts 20 px left of the anchor. Baseline needs no vertical shift, Bottom
  // raises the baseline by the descent, and otherwise the baseline drops by the ascent so the text
  // hangs below the anchor.
  const qreal w = fm.horizontalAdvance(text);
  qreal dx = 0;
  if ((align & kAlignCenter) == kAlignCenter)
    dx = -w / 2;
  else if (align & kAlignRight)
    dx = -w;
  qreal dy = 0;
  if ((align & kAlignBaseline) == kAlignBaseline)
    dy = 0;
  else if (align & kAlignBottom)
    dy = -fm.descent();
  else
    dy = fm.ascent();
  return {dx, dy};
}

// Corners of a symbol: after adding and subtracting the half size.
struct Box {
  // Edges and centre in whole pixels, each rounded separately by Px.
  int l, t, r, b, cx, cy;
};

// The half size is applied before rounding, so r - l may differ from size by one depending on
// where the centre falls.
Box BoxOf(double x, double y, int size) {
  const double h = size / 2.0;
  return {Px(x - h), Px(y - h), Px(x + h), Px(y + h), Px(x), Px(y)};
}

// Draws one symbol with the pen and brush already set up by the caller.
void DrawOne(QPainter& p, int type, double x, double y, int size, const QColor& fill, const QColor& outline) {
  const Box k = BoxOf(x, y, size);
  // Width and height are at least 1, so even a size 0 symbol covers one pixel.
  const int w = std::max(1, k.r - k.l), hgt = std::max(1, k.b - k.t);
  switch (type) {
    case kSymSquare:
      p.fillRect(k.l, k.t, w, hgt, fill);
      break;
    case kSymSquareOpen:
      p.fillRect(k.l, k.t, w, hgt, fill);
      // The open square fills the whole box and then paints its inside white, leaving a one-pixel
      // border. When either side is 2 or less it stays solid.
      if (w > 2 && hgt > 2) p.fillRect(k.l + 1, k.t + 1, w - 2, hgt - 2, Qt::white);
      break;
    case kSymTriangle:
    case kSymTriangleOpen: {
      // Triangles, circles and diamonds use the brush set by SetupSymbol: the fill colour, or
      // white for the open variants.
      const QPoint pts[3] = {{k.l, k.b}, {k.cx, k.t}, {k.r, k.b}};
      p.drawPolygon(pts, 3);
      break;
    }
    case kSymCircle:
    case kSymCircleOpen:
      // The ellipse rectangle is one pixel smaller than the box each way, never below zero.
      p.drawEllipse(QRect(k.l, k.t, w - 1 < 0 ? 0 : w - 1, hgt - 1 < 0 ? 0 : hgt - 1));
      break;
    case kSymDiamond:
    case kSymDiamondOpen: {
      const QPoint pts[4] = {{k.cx, k.t}, {k.l, k.cy}, {k.cx, k.b}, {k.r, k.cy}};
      p.drawPolygon(pts, 4);
      break;
    }
    case kSymCross:
      p.drawLine(k.l, k.t, k.r, k.b);
      p.drawLine(k.l, k.b, k.r, k.t);
      break;
    case kSymTickUp:
      // The tick runs from the centre up by half the size, since screen y grows downward.
      p.drawLine(Px(x), Px(y), Px(x), Px(y - size / 2.0));
      break;
    case kSymTickRight:
      p.drawLine(Px(x), Px(y), Px(x + size / 2.0), Px(y));
      break;
    default:
      break;
  }
  (void)outline;
}

// The pen is one cosmetic pixel wide. Only types 1 to 8 get a brush; the rest, such as crosses and
// ticks, are drawn by the pen alone.
void SetupSymbol(QPainter& p, int type, Rgb fill, Rgb outline) {
  // Squares and diamonds are outlined in their fill colour; the open
  // variants are filled white.
  const bool penIsFill = type == kSymSquare || type == kSymDiamond || type == kSymSquareOpen || type == kSymDiamondOpen;
  QPen pen(Rgb_Color(penIsFill ? fill : outline));
  pen.setWidth(1);
  pen.setCosmetic(true);
  p.setPen(pen);
  const bool open = type >= kSymSquareOpen && type <= kSymDiamondOpen;
  if (type >= 1 && type <= 8)
    p.setBrush(open ? QBrush(Qt::white) : QBrush(Rgb_Color(fill)));
  else
    p.setBrush(Qt::NoBrush);
}

// Replaces rects by the runs of pixels they cover, one rect per run and
// row; unchanged when they spread too far for a coverage map.
void SquaresAsRuns(std::vector<QRect>& rects) {
  // Bounding box of all rects. This needs at least one rect; the only caller passes 1024 or more.
  int x0 = rects[0].left(), x1 = rects[0].right(), y0 = rects[0].top(), y1 = rects[0].bottom();
  for (const QRect& r : rects) {
    x0 = std::min(x0, r.left()), x1 = std::max(x1, r.right());
    y0 = std::min(y0, r.top()), y1 = std::max(y1, r.bottom());
  }
  const long long w = static_cast<long long>(x1) - x0 + 1, h = static_cast<long long>(y1) - y0 + 1;
  // Gives up when the coverage map would exceed 2^24 bytes, leaving the rects as given.
  if (w <= 0 || h <= 0 || w * h > (1LL << 24)) return;
  std::vector<std::uint8_t> cover(static_cast<std::size_t>(w * h), 0);
  // Marks each row of each rect; overlaps simply set the same bytes again.
  for (const QRect& r : rects)
    for (int y = r.top(); y <= r.bottom(); ++y)
      std::memset(&cover[static_cast<std::size_t>((y - y0) * w + (r.left() - x0))], 1,
                  static_cast<std::size_t>(r.width()));
  std::vector<QRect> runs;
  for (long long y = 0; y < h; ++y) {
    const std::uint8_t* row = &cover[static_cast<std::size_t>(y * w)];
    // Each maximal run of marked cells in a row becomes one rect one pixel high. For example,
    // three 3x3 squares shifted by one pixel each give three rows of one 5-pixel run each.
    for (long long x = 0; x < w;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      const long long start = x;
      while (x < w && row[x]) ++x;
      runs.emplace_back(static_cast<int>(x0 + start), static_cast<int>(y0 + y), static_cast<int>(x - start), 1);
    }
  }
  rects.swap(runs);
}

}  // namespace

// Red sits in the low byte, green in the next and blue in bits 16 to 23, so 0x0000FF is red.
QColor Rgb_Color(Rgb c) { return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)); }

Rgb Color_Rgb(const QColor& c) {
  return static_cast<Rgb>(c.red()) | (static_cast<Rgb>(c.green()) << 8) | (static_cast<Rgb>(c.blue()) << 16);
}

// With the high bit clear the value is a plain colour and its top byte is dropped. With it set,
// the low byte picks a role of the application palette, and unlisted indices give the Window
// colour.
Rgb Color_Translate(std::uint32_t colour) {
  if ((colour & 0x80000000u) == 0) return colour & 0xFFFFFFu;
  const QPalette pal = QGuiApplication::palette();
  QPalette::ColorRole role = QPalette::Window;
  switch (colour & 0xFFu) {
    case 5:  // window background
      role = QPalette::Base;
      break;
    case 8:  // window text
      role = QPalette::WindowText;
      break;
    case 13:  // highlight
      role = QPalette::Highlight;
      break;
    case 14:
      role = QPalette::HighlightedText;
      break;
    case 15:  // button face
      role = QPalette::Button;
      break;
    case 18:  // button text
      role = QPalette::ButtonText;
      break;
    case 23:  // tool-tip text
      role = QPalette::ToolTipText;
      break;
    case 24:
      role = QPalette::ToolTipBase;
      break;
    default:
      role = QPalette::Window;
      break;
  }
  return Color_Rgb(pal.color(role));
}

void Line_Draw(QPainter& p, double x1, double y1, double x2, double y2, int penstyle, Rgb colour, int width) {
  // Saving and restoring keeps the caller's pen unchanged, as in every drawing function below.
  p.save();
  p.setPen(MakePen(penstyle, colour, width));
  p.drawLine(Px(x1), Px(y1), Px(x2), Px(y2));
  p.restore();
}

void Poly_Draw(QPainter& p, const QPoint* points, int n, int penstyle, Rgb colour, int width) {
  // Fewer than two points draw nothing.
  if (n < 2) return;
  p.save();
  p.setPen(MakePen(penstyle, colour, width));
  p.drawPolyline(points, n);
  p.restore();
}

void Lines_Draw(QPainter& p, const QLine* lines, int n, int penstyle, Rgb colour, int width) {
  if (n < 1) return;
  p.save();
  p.setPen(MakePen(penstyle, colour, width));
  p.drawLines(lines, n);
  p.restore();
}

void Text_Draw(QPainter& p, const QString& text, double x, double y, int height, const QString& face, int weight,
               Rgb colour, int align) {
  // Empty text returns before the painter is touched.
  if (text.isEmpty()) return;
  p.save();
  const QFont f = MakeFont(height, face, weight);
  p.setFont(f);
  p.setPen(Rgb_Color(colour));
  const QPointF off = AnchorOffset(QFontMetricsF(f), text, align);
  // The anchor is rounded to a pixel by Px; the font offset is then added unrounded.
  p.drawText(QPointF(Px(x) + off.x(), Px(y) + off.y()), text);
  p.restore();
}

QString Text_Elide(const QString& text, double width, int height, const QString& face, int weight) {
  // A negative width is treated as zero.
  return QFontMetricsF(MakeFont(height, face, weight)).elidedText(text, Qt::ElideRight, std::max(0.0, width));
}

void Text_DrawVert(QPainter& p, const QString& text, double x, double y, int height, const QString& face, int weight,
                   Rgb colour, int align) {
  if (text.isEmpty()) return;
  p.save();
  const QFont f = MakeFont(height, face, weight);
  p.setFont(f);
  p.setPen(Rgb_Color(colour));
  // The offset is computed after translating and rotating, so the text's horizontal alignment runs
  // along the upward direction.
  p.translate(Px(x), Px(y));
  p.rotate(-90);  // reads upwards
  p.drawText(AnchorOffset(QFontMetricsF(f), text, align), text);
  p.restore();
}

void Symbol_Draw(QPainter& p, int type, double x, double y, int size, Rgb fill, Rgb outline) {
  p.save();
  SetupSymbol(p, type, fill, outline);
  DrawOne(p, type, x, y, size, Rgb_Color(fill), Rgb_Color(outline));
  p.restore();
}

void Symbols_Draw(QPainter& p, int type, const QPointF* centres, int n, int size, Rgb fill, Rgb outline) {
  // Empty or null input draws nothing.
  if (n < 1 || centres == nullptr) return;
  p.save();
  SetupSymbol(p, type, fill, outline);
  const QColor f = Rgb_Color(fill), o = Rgb_Color(outline);
  // Dense curves put many points on the same pixels; drawing a symbol again
  // right over itself changes nothing, so such repeats are skipped.
  Box prev{0, 0, -1, -1, 0, 0};
  auto same = [](const Box& a, const Box& b) {
    return a.l == b.l && a.t == b.t && a.r == b.r && a.b == b.b && a.cx == b.cx && a.cy == b.cy;
  };
  if (type == kSymSquare) {
    // Filled squares in one call.
    std::vector<QRect> rects;
    rects.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const Box k = BoxOf(centres[i].x(), centres[i].y(), size);
      if (same(k, prev)) continue;
      prev = k;
      // Same size and minimum of one pixel as the kSymSquare case of DrawOne.
      rects.emplace_back(k.l, k.t, std::max(1, k.r - k.l), std::max(1, k.b - k.t));
    }
    // With no pen, the squares are filled by the brush alone, as fillRect does in DrawOne.
    p.setPen(Qt::NoPen);
    p.setBrush(f);
    // Squares of one colour: only the pixels they cover together matter.
    // Many overlapping squares (a dense curve) are drawn as the runs of
    // pixels they cover, row by row: the same pixels in fewer calls.
    if (rects.size() >= 1024) SquaresAsRuns(rects);
    p.drawRects(rects.data(), static_cast<int>(rects.size()));
  } else {
    for (int i = 0; i < n; ++i) {
      const Box k = BoxOf(centres[i].x(), centres[i].y(), size);
      if (same(k, prev)) continue;
      prev = k;
      DrawOne(p, type, centres[i].x(), centres[i].y(), size, f, o);
    }
  }
  p.restore();
}

QRect Symbol_Box(double x, double y, int size) {
  const Box k = BoxOf(x, y, size);
  // Grown by one pixel on each side. The corners are inclusive, so the width is r - l + 3.
  return QRect(QPoint(k.l - 1, k.t - 1), QPoint(k.r + 1, k.b + 1));
}

}  // namespace quirel
