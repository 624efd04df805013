// SPDX-License-Identifier: GPL-3.0-or-later
// The plot's small drawing layer on a QPainter: lines, polylines, texts
// (horizontal and turned to read upwards), plot symbols and colour
// conversion. Every call sets up its own pen, brush and font and gives the
// painter back as it found it, so callers never hold drawing objects.
// Coordinates are pixels; they are rounded to whole pixels when drawn.
#pragma once

#include <QColor>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cmath>

#include "display/plot_model.h"

class QPainter;

namespace quirel {

// Text alignment codes: horizontal left 0 / right 2 / centre 6 plus
// vertical top 0 / bottom 8 / baseline 24. The plot uses 6, 26 and 30.
enum TextAlign : int {
  kAlignLeft = 0,
  kAlignRight = 2,
  kAlignCenter = 6,
  kAlignTop = 0,
  kAlignBottom = 8,
  kAlignBaseline = 24,
};

// Symbol types: 1..9 are offered to the operator, 18 and 41 are tick marks.
enum SymbolType : int {
  kSymSquare = 1,
  kSymTriangle = 2,
  kSymCircle = 3,
  kSymDiamond = 4,
  kSymSquareOpen = 5,
  kSymTriangleOpen = 6,
  kSymCircleOpen = 7,
  kSymDiamondOpen = 8,
  kSymCross = 9,
  kSymTickUp = 18,
  kSymTickRight = 41,
};

QColor Rgb_Color(Rgb c);
Rgb Color_Rgb(const QColor& c);
// Windows-style system colour codes (0x80000000 | index) to RGB from the
// application palette; ordinary RGB values pass unchanged.
Rgb Color_Translate(std::uint32_t colour);

// Nearest whole pixel.
inline int Px(double v) {
  if (!std::isfinite(v)) return 0;
  const double r = std::floor(v + 0.5);
  if (r > 1e9) return 1000000000;
  if (r < -1e9) return -1000000000;
  return static_cast<int>(r);
}

void Line_Draw(QPainter& p, double x1, double y1, double x2, double y2, int penstyle, Rgb colour, int width);
void Poly_Draw(QPainter& p, const QPoint* points, int n, int penstyle, Rgb colour, int width);
// Many separate segments with one pen (a clipped curve is drawn this way,
// so that adding a segment later gives the same pixels).
void Lines_Draw(QPainter& p, const QLine* lines, int n, int penstyle, Rgb colour, int width);

// height is the font's cell height in pixels; weight 400 normal, 700 bold.
void Text_Draw(QPainter& p, const QString& text, double x, double y, int height, const QString& face, int weight,
               Rgb colour, int align);
// text cut to at most width pixels in that font, an ellipsis at its end
// ("…") when it is cut.
QString Text_Elide(const QString& text, double width, int height, const QString& face, int weight);
void Text_DrawVert(QPainter& p, const QString& text, double x, double y, int height, const QString& face, int weight,
                   Rgb colour, int align);

void Symbol_Draw(QPainter& p, int type, double x, double y, int size, Rgb fill, Rgb outline);
// The same symbol at many centres with one pen and brush.
void Symbols_Draw(QPainter& p, int type, const QPointF* centres, int n, int size, Rgb fill, Rgb outline);
// Pixels a symbol may touch (for partial repaints).
QRect Symbol_Box(double x, double y, int size);

}  // namespace quirel
