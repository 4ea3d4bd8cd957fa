// The geometry of the control library, kept apart from the widgets so that it
// can be checked without a window: glyph areas, sub-menu placement, button
// auto-size, LED insets, the colour grid's cells, group-box heights, the
// status line's order and the alignment of child controls.
//
// Rectangles follow the platform's habit: right and bottom are exclusive
// (a QRect's x() + width()).
#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <array>
#include <vector>

// Arrow directions of the flat glyphs.
enum TGWArrowDirection { adUp = 0, adDown = 1, adLeft = 2, adRight = 3 };

// The square in which an arrow of `ASize` pixels (at scale 1) is drawn: the
// rectangle is made square along the arrow's axis (an odd difference goes to
// the side the arrow points at), then shrunk, never grown, to the glyph size.
QRect ArrowGlyphRect(const QRect& ARect, int ADirection, int ASize, double AScale);
// The three points of the open chevron inside the glyph square.
std::array<QPointF, 3> ArrowGlyphPoints(const QRect& AGlyph, int ADirection);

// The status lamp's circle area inside a lamp button: the client rectangle
// shrunk by round(scale x 2) (2 at design time).
QRect LedRect(const QRect& AClient, double AScale, bool ADesignTime = false);
// The largest circle centred in the rectangle, as its bounding square.
QRectF CenteredCircle(const QRectF& ARect);

// The three corners of a check mark inside its area (low left, bottom, high
// right).
std::array<QPointF, 3> CheckMarkPoints(const QRectF& AArea);

// A flat check box as the library draws it.
struct TFlatCheckBoxShape {
  QRectF Frame;       // the frame path, half a pen inside the box
  double PenWidth;
  double CheckWidth;
  QRectF CheckArea;   // where the check mark runs (when checked)
};
TFlatCheckBoxShape FlatCheckBoxShape(const QRect& ARect, double AScale);

// Button auto-size: the width for a caption of `ACaptionWidth` pixels (none
// when `AHasCaption` is false) beside an image of `AImageWidth`.
int AutoSizeWidth(bool AHasCaption, int ACaptionWidth, int ASpacing, int AImageWidth);
// The new bounds of an auto-sized button; a right-aligned caption keeps the
// button's right edge where it was.
QRect AutoSizeBounds(const QRect& AOld, int ANewWidth, bool ACaptionRightAligned);

// Where a sub-menu opens under its menu item.
struct TSubMenuPlacement {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int OwnerClientHeight = 0;  // enlarged when the sub-menu reaches below it
};
// `AItemTopLeft` is the item's corner in the owner's client coordinates.
TSubMenuPlacement PlaceSubMenu(QPoint AItemTopLeft, int AItemHeight, int AOrgWidth,
                               int AMenuHeight, QSize AOwnerClient);

// The colour grid's cell size (even) and the gap between cells.
struct TColorGridMetrics {
  int CellWidth;
  int GridWidth;
  int Width() const { return (CellWidth + GridWidth) * 8 + GridWidth; }
  int Height() const { return (CellWidth + GridWidth) * 6 + GridWidth; }
  QRect Cell(int AColumn, int ARow) const;  // both from 1
};
TColorGridMetrics ColorGridMetrics(double AScale);
// The index into the 48-colour table (column by column) of the cell under
// the point, -1 on the gaps and outside.
int ColorGridHit(const TColorGridMetrics& AMetrics, QPoint APoint);

// A child's extent as a group box or menu panel measures it.
struct TChildExtent {
  int Top = 0;
  int Height = 0;
  int BottomMargin = 0;    // counted only with AlignWithMargins
  bool AlignWithMargins = false;
  bool LooseOrMenuItem = false;  // not aligned, or a menu item: wants air below
};
struct TGroupBoxHeights {
  int OpenHeight;
  int Height;
  int RealBottom;  // the box's bottom in its parent's coordinates
};
struct TGroupBoxFrame {
  int Top = 0;
  int HeaderHeight = 27;
  int ClosedHeaderHeight = 27;
  bool IsOpen = true;
  int BottomMargin = 0;
  bool AlignWithMargins = false;
  double Scale = 1.0;
};
// The height a group box's visible children need.
TGroupBoxHeights GroupBoxRealBottom(const TGroupBoxFrame& ABox,
                                    const std::vector<TChildExtent>& AVisibleChildren);

// True when the lefts, in list order, rise strictly from 0 or more.
bool StatusLineInOrder(const std::vector<int>& ALefts);

// Alignment of child controls inside a container, in the platform's manner.
enum class TGWAlign { None, Top, Bottom, Left, Right, Client };
struct TAlignItem {
  TGWAlign Align = TGWAlign::None;
  QRect Bounds;
};
// Lays aligned items out in the client rectangle: top and bottom ones take
// full-width strips in the order of their current position, then left and
// right ones, then the client one; items at the same position keep the
// order of the list. Unaligned items stay where they are.
std::vector<QRect> AlignItems(const QRect& AClient, const std::vector<TAlignItem>& AItems);
// The status line's repair: left-aligned items go to left -3 (last first),
// right-aligned ones behind the right edge (first to last), so that the
// alignment lays them out in list order again. Returns the new bounds.
std::vector<QRect> StatusLineReorder(int AWidth, const std::vector<TAlignItem>& AItems);

// Slide-panel header: the header rectangle moved by a pixel on some sides,
// by placement and open state.
enum class TSlidePlacement { Left, Right, Top, Bottom };
QRect SlideHeaderRect(const QRect& AClient, int AHeaderHeight, bool AOpened,
                      TSlidePlacement APlacement);
// Where the slide arrow points: the way the panel will move.
int SlideArrowDirection(bool AOpened, TSlidePlacement APlacement);

// The switch's thumb square: the control's height at the left (off) or right
// (on) end, shrunk by 3 x round(scale x 2) - round(scale).
QRect SwitchThumbRect(const QRect& AClient, bool AOn, double AScale);
