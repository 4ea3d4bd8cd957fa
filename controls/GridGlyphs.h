// Glyphs and state fills of the flat grid look: arrows, dots, plus sign,
// text cursor, close cross and check box as grids and in-grid editors show
// them, with the colours of their button states. Each glyph takes its scale
// from the size of the area it is drawn in, as grid cells grow with the
// screen.
#pragma once

#include <QRect>
#include <QRectF>

#include "controls/GWControlsBase.h"

class QPainter;
class QWidget;

// Button states of grid parts and their colour index.
enum TcxButtonState { cxbsDefault, cxbsNormal, cxbsHot, cxbsPressed, cxbsDisabled };
int ButtonStateToColorIndex(TcxButtonState AState);
// Fill and frame of a colour index (0 normal, 1 hot, 2 pressed, 3 default
// or focused, 4 disabled); the fills are the library's FlatButtonColor.
TColor ButtonStateColor(int AIndex);
TColor FrameStateColor(int AIndex);
// The glyph pen colour.
TColor GlyphColor(bool AEnabled);

// A colour with opacity; the no-colour value gives full transparency.
QColor ColorToGPColor(TColor AColor, int AAlpha);
QRectF InflateGPRect(const QRectF& ARect, double ADy, double ADx);
QRectF RectToGPRect(const QRect& ARect);

// 17 pixels at the window's scale.
int GetScaledScrollBarWidth(const QWidget* AWindow);

// The pen of a grid arrow: 2 x scale wide, darkened at 125 percent or less.
TArrowPen GridArrowPen(bool AEnabled, double AScale);
void DrawArrowGlyph(QPainter& APainter, const QRect& ARect, int ADirection, bool AEnabled, int ASize,
                    double AScale);

// The fixed arrows of grid parts: direction, glyph size and the dimension
// (and divisor) the scale is taken from.
enum class TGridArrow { Combo, SortAscending, SortDescending, SpinUp, SpinDown, SpinLeft, SpinRight,
                        Indicator, FilterDropDown };
struct TGridArrowPreset {
  int Direction;
  int Size;
  bool ByWidth;
  double Divisor;
};
TGridArrowPreset GridArrowPreset(TGridArrow AArrow);
double GridArrowScale(TGridArrow AArrow, const QRect& ARect);
void DrawGridArrow(QPainter& APainter, const QRect& ARect, TGridArrow AArrow, bool AEnabled);

// The three dots of an ellipsis button: their squares (scale 1) or circles.
struct TDotsGlyph {
  bool Squares;
  double Diameter;
  QRectF Dots[3];
};
TDotsGlyph DotsGlyph(const QRect& ARect);
void DrawDotsGlyph(QPainter& APainter, const QRect& ARect, bool AEnabled);
void DrawPlusGlyph(QPainter& APainter, const QRect& ARect, bool AEnabled);
void DrawEditIndicator(QPainter& APainter, const QRect& ARect, bool AEnabled);
void DrawCloseCross(QPainter& APainter, const QRect& ARect, bool AEnabled);

// The grid check box: its square, frame pen and check-mark pen.
struct TDXCheckBoxShape {
  QRect Box;
  double PenWidth;
  double CheckWidth;
};
TDXCheckBoxShape DXCheckBoxShape(const QRect& ARect);
void DrawDXCheckBox(QPainter& APainter, const QRect& ARect, int AColorIndex, bool AChecked);

void FillButtonState(QPainter& APainter, const QRect& ARect, int AIndex);
void FillButtonStateFramed(QPainter& APainter, const QRect& ARect, bool ALighten, bool AFrame, int AIndex);
void DrawStateFrame(QPainter& APainter, const QRect& ARect, bool AStateFlag, int AIndex);
void FillSizeGrip(QPainter& APainter, const QRect& ARect);
