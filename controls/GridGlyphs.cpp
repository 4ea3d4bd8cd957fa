/*
 * Draws the glyphs and state fills of grid parts with plain painter calls and the library's flat
 * routines. Button states become a colour index, and the index picks fill and frame. Glyph
 * measures are computed from the target area, in separate functions for arrows, dots and check
 * box, and the Draw functions then paint them. Nothing is kept between calls, and the functions
 * that change pen, brush or render hints themselves restore the painter afterwards.
 */
#include "controls/GridGlyphs.h"

#include <QPainter>
#include <algorithm>

#include "controls/GWGeometry.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/QtCanvas.h"
#include "platform/rtl/MathUtils.h"

namespace {


// Glyphs that grow with the row: the scale of an 18-pixel-high area is 1.
double RowScale(const QRect& ARect) { return std::max(1.0, ARect.height() / 18.0); }

}  // namespace

// cxbsNormal has no case of its own: it gets 0 through the default, as does a value outside the
// enum.
int ButtonStateToColorIndex(TcxButtonState AState) {
  switch (AState) {
    case cxbsDefault: return 3;
    case cxbsHot: return 1;
    case cxbsPressed: return 2;
    case cxbsDisabled: return 4;
    default: return 0;
  }
}

TColor ButtonStateColor(int AIndex) { return FlatButtonColor(AIndex); }

TColor FrameStateColor(int AIndex) {
  switch (AIndex) {
    case 1: return gwHotFrame;
    case 2:
    case 3: return gwFocusedFrame;
    case 4: return gwGrayText;
    default: return gwFrame;
  }
}

TColor GlyphColor(bool AEnabled) { return AEnabled ? gwGlyph : gwGrayText; }

// For clNone the given opacity is ignored.
QColor ColorToGPColor(TColor AColor, int AAlpha) {
  return AColor == clNone ? QColor(0, 0, 0, 0) : ColorWithAlpha(AColor, AAlpha);
}

// The vertical amount comes first, unlike in adjusted(). Each side moves, so a 10 x 10 rectangle
// with ADy 1 and ADx 2 becomes 14 wide and 12 high.
QRectF InflateGPRect(const QRectF& ARect, double ADy, double ADx) { return ARect.adjusted(-ADx, -ADy, ADx, ADy); }

QRectF RectToGPRect(const QRect& ARect) { return QRectF(ARect); }

// At a scale of 1.25 this is 21.25, rounded to 21.
int GetScaledScrollBarWidth(const QWidget* AWindow) { return RoundInt(GetWindowScaleFactor(AWindow) * 17); }

// The scale decides both width and shade: at 1 the pen is 2 wide and darkened, at 2 it is 4 wide
// in the plain glyph colour.
TArrowPen GridArrowPen(bool AEnabled, double AScale) {
  const TColor base = GlyphColor(AEnabled);
  return {AScale <= 1.25 ? DarkenColor(base, 25) : base, RoundInt(2 * AScale), false};
}

void DrawArrowGlyph(QPainter& APainter, const QRect& ARect, int ADirection, bool AEnabled, int ASize,
                    double AScale) {
  DrawArrowWithPen(APainter, ARect, ADirection, ASize, AScale, GridArrowPen(AEnabled, AScale));
}

// Only the up and down spin arrows take their scale from the width; the others use the height.
// FilterDropDown is served by the default.
TGridArrowPreset GridArrowPreset(TGridArrow AArrow) {
  switch (AArrow) {
    case TGridArrow::Combo: return {adDown, 9, false, 15};
    case TGridArrow::SortAscending: return {adUp, 7, false, 19};
    case TGridArrow::SortDescending: return {adDown, 7, false, 19};
    case TGridArrow::SpinUp: return {adUp, 9, true, 17};
    case TGridArrow::SpinDown: return {adDown, 9, true, 17};
    case TGridArrow::SpinLeft: return {adLeft, 9, false, 17};
    case TGridArrow::SpinRight: return {adRight, 9, false, 17};
    case TGridArrow::Indicator: return {adRight, 7, false, 18};
    default: return {adDown, 7, false, 18};
  }
}

// Divisor is a double, so the division keeps its fraction: a Combo area 15 high gives 1.0, one 24
// high gives 1.6. Small areas go below 1, as there is no lower limit here.
double GridArrowScale(TGridArrow AArrow, const QRect& ARect) {
  const TGridArrowPreset preset = GridArrowPreset(AArrow);
  return (preset.ByWidth ? ARect.width() : ARect.height()) / preset.Divisor;
}

void DrawGridArrow(QPainter& APainter, const QRect& ARect, TGridArrow AArrow, bool AEnabled) {
  const TGridArrowPreset preset = GridArrowPreset(AArrow);
  DrawArrowGlyph(APainter, ARect, preset.Direction, AEnabled, preset.Size, GridArrowScale(AArrow, ARect));
}

// Height decides the style and width the size of the dots. An area 20 wide and 14 high has scale
// 1.08: diameter 4, gap 2, so 16 pixels in all, starting 2 from the left. At 20 x 26 the scale is
// 2: diameter 3, gap 3, 15 pixels in all, starting 2.5 from the left.
TDotsGlyph DotsGlyph(const QRect& ARect) {
  TDotsGlyph dots{};
  const double scale = ARect.height() / 13.0;
  const QPoint centre(ARect.x() + ARect.width() / 2, ARect.y() + ARect.height() / 2);
  // At exactly 13 pixels the dots are 2 x 2 squares on whole pixels, 2 apart, starting at centre -
  // 5, - 1 and + 3.
  if (ARect.height() == 13) {
    dots.Squares = true;
    dots.Diameter = 2;
    for (int i = 0; i < 3; ++i) dots.Dots[i] = QRectF(centre.x() - 5 + 4 * i, centre.y() - 1, 2, 2);
    return dots;
  }
  const bool small = scale <= 1.25;
  // The lower limit of 1 keeps the dots visible in a very narrow area.
  const int diameter = std::max(1, RoundInt(ARect.width() / (small ? 5.0 : 6.0)));
  const int gap = small ? RoundInt(diameter / 2.0) : diameter;
  const double left = ARect.x() + (ARect.width() - (3 * diameter + 2 * gap)) / 2.0;
  const double top = ARect.y() + (ARect.height() - diameter) / 2.0;
  dots.Diameter = diameter;
  for (int i = 0; i < 3; ++i) dots.Dots[i] = QRectF(left + i * (diameter + gap), top, diameter, diameter);
  return dots;
}

void DrawDotsGlyph(QPainter& APainter, const QRect& ARect, bool AEnabled) {
  const TDotsGlyph dots = DotsGlyph(ARect);
  const QColor color = ToQColor(DarkenColor(GlyphColor(AEnabled), 50));
  APainter.save();
  APainter.setPen(Qt::NoPen);
  APainter.setBrush(color);
  // Circles need smoothing; the squares lie on whole pixels and stay sharp without it.
  APainter.setRenderHint(QPainter::Antialiasing, !dots.Squares);
  for (const QRectF& dot : dots.Dots) {
    if (dots.Squares)
      APainter.fillRect(dot, color);
    else
      APainter.drawEllipse(dot);
  }
  APainter.restore();
}

void DrawPlusGlyph(QPainter& APainter, const QRect& ARect, bool AEnabled) {
  // There are two fixed sizes and nothing between: 25 / 18 is 1.39 and still small, so the big
  // glyph starts at a height of 26.
  const bool big = RowScale(ARect) > 1.4;
  const int length = big ? 14 : 8, thickness = big ? 4 : 2;
  const QPoint c = ARect.center();
  const QColor color = ToQColor(GlyphColor(AEnabled));
  // QRect::center() rounds down, which the + 1 makes up for: in an area 18 wide from 0 the centre
  // is 8 and the 8-pixel bar covers 5 to 12, with 5 pixels free on either side.
  APainter.fillRect(QRect(c.x() - length / 2 + 1, c.y() - thickness / 2 + 1, length, thickness), color);
  APainter.fillRect(QRect(c.x() - thickness / 2 + 1, c.y() - length / 2 + 1, thickness, length), color);
}

void DrawEditIndicator(QPainter& APainter, const QRect& ARect, bool AEnabled) {
  const bool big = RowScale(ARect) > 1.4;
  const int bar = big ? 8 : 5, stem = big ? 16 : 9, thick = big ? 2 : 1;
  const QPoint c = ARect.center();
  const int top = c.y() - stem / 2;
  const QColor color = ToQColor(GlyphColor(AEnabled));
  APainter.fillRect(QRect(c.x() - thick / 2, top, thick, stem), color);
  APainter.fillRect(QRect(c.x() - bar / 2, top, bar, thick), color);
  // Both bars lie within the stem's height, so the glyph is exactly stem pixels high.
  APainter.fillRect(QRect(c.x() - bar / 2, top + stem - thick, bar, thick), color);
}

void DrawCloseCross(QPainter& APainter, const QRect& ARect, bool AEnabled) {
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing, true);
  APainter.setPen(QPen(ToQColor(GlyphColor(AEnabled)), RoundInt(2 * RowScale(ARect)), Qt::SolidLine, Qt::FlatCap));
  // As a QRectF the right and bottom edges are x + width and y + height, one more than QRect
  // reports, so the diagonals span the whole area.
  const QRectF r(ARect);
  APainter.drawLine(r.topLeft(), r.bottomRight());
  APainter.drawLine(r.topRight(), r.bottomLeft());
  APainter.restore();
}

// The area is first enlarged by 3 in height, then cut again by a scaled margin. For 18 x 18:
// height 21, s = 1.17, cut = 2, and 21 - 5 leaves 16, so the box is 16 x 16 at (1, 1) with a frame
// pen of 1 and a mark pen of 2. The frame pen becomes 2 from an area height of 24, where s reaches
// 1.5.
TDXCheckBoxShape DXCheckBoxShape(const QRect& ARect) {
  QRect r = ARect.adjusted(0, -1, 0, 2);
  const double s = r.height() / 18.0;
  const int cut = RoundInt(2 * s);
  r.adjust(0, cut, 0, -(cut + 1));
  const int side = std::min(r.width(), r.height());
  TDXCheckBoxShape shape{};
  shape.Box = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
  shape.PenWidth = s >= 1.5 ? 2 : 1;
  shape.CheckWidth = s > 1 ? RoundInt(2 * 0.8 * s) : 2;
  return shape;
}

// Only index 1 changes the look; each other index, disabled included, gives a white box with the
// normal frame.
void DrawDXCheckBox(QPainter& APainter, const QRect& ARect, int AColorIndex, bool AChecked) {
  const TDXCheckBoxShape shape = DXCheckBoxShape(ARect);
  const bool hot = AColorIndex == 1;
  APainter.fillRect(shape.Box, ToQColor(hot ? gwHotFill : clWhite));
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing, false);
  APainter.setPen(QPen(ToQColor(hot ? gwHotFrame : gwFrame), shape.PenWidth, Qt::SolidLine, Qt::SquareCap,
                       Qt::MiterJoin));
  APainter.setBrush(Qt::NoBrush);
  // PenWidth is a double, so the thin pen gives 0.5 and not 0.
  const double half = shape.PenWidth / 2;
  APainter.drawRect(QRectF(shape.Box).adjusted(half, half, -half - 1, -half - 1));
  APainter.restore();
  if (!AChecked) return;
  // The mark runs inside the frame, clear of its pen.
  const double inset = shape.PenWidth + shape.CheckWidth / 2;
  // For the 16-pixel box the inset is 1 + 2 / 2 = 2, which leaves 12 x 12 for the mark.
  DrawCheckMark(APainter, QRectF(shape.Box).adjusted(inset, inset, -inset, -inset), shape.CheckWidth, clBlack);
}

void FillButtonState(QPainter& APainter, const QRect& ARect, int AIndex) {
  APainter.fillRect(ARect, ToQColor(ButtonStateColor(AIndex)));
}

void FillButtonStateFramed(QPainter& APainter, const QRect& ARect, bool ALighten, bool AFrame, int AIndex) {
  // The grid's state fills are the library's, so its header drawing serves.
  DrawFlatHeader(APainter, ARect, ALighten, AFrame, AIndex);
}

// Without AStateFlag the index has no effect.
void DrawStateFrame(QPainter& APainter, const QRect& ARect, bool AStateFlag, int AIndex) {
  DrawFramedInBrush(APainter, ARect, AStateFlag ? FrameStateColor(AIndex) : gwFrame);
}

void FillSizeGrip(QPainter& APainter, const QRect& ARect) { APainter.fillRect(ARect, ToQColor(gwNormalFill)); }
