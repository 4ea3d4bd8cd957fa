/*
 * Works out where the parts of the controls go: glyphs, check marks, menus, colour cells, group
 * boxes, status lines and slide headers. The functions paint nothing and keep no state; they take
 * rectangles, sizes and a scale and return new ones. Some build on each other: ArrowGlyphPoints is
 * meant for a square such as ArrowGlyphRect returns, ColorGridHit searches the cells that the
 * metrics describe, and StatusLineReorder prepares its items for AlignItems. Right and bottom
 * edges are held as left plus width and top plus height, one past the last pixel, unlike
 * QRect::right and QRect::bottom.
 */
#include "controls/GWGeometry.h"

#include <algorithm>
#include <numeric>

#include "platform/rtl/MathUtils.h"

namespace {


// Grows (or shrinks, for a negative difference) the extent [lo, hi) to make
// it `ADiff` longer; an odd pixel goes to the low side when `AOddLow`.
void EvenOut(int& ALo, int& AHi, int ADiff, bool AOddLow) {
  // A difference of 5 moves both ends out by 2 and one of them by 1 more; -5 moves them in by 2
  // and one by 1 more.
  const int half = (ADiff > 0 ? ADiff : -ADiff) / 2;
  if (ADiff > 0) {
    ALo -= half;
    AHi += half;
  } else {
    ALo += half;
    AHi -= half;
  }
  // Compared with 0 and not 1, because the remainder of a negative odd number is -1.
  if (ADiff % 2 == 0) return;
  // An odd difference is settled by one more pixel on the pointed-at side,
  // grown or taken away so that the area ends square.
  const int step = ADiff > 0 ? 1 : -1;
  if (AOddLow)
    ALo -= step;
  else
    AHi += step;
}

}  // namespace

QRect ArrowGlyphRect(const QRect& ARect, int ADirection, int ASize, double AScale) {
  int left = ARect.x(), top = ARect.y();
  int right = left + ARect.width(), bottom = top + ARect.height();
  // Up and down arrows keep the width and fit the height to it, the others keep the height. A 20 x
  // 10 area with an up arrow grows by 5 above and below to 20 x 20.
  if (ADirection == adUp || ADirection == adDown)
    EvenOut(top, bottom, ARect.width() - ARect.height(), ADirection == adUp);
  else
    EvenOut(left, right, ARect.height() - ARect.width(), ADirection == adLeft);
  const int side = RoundInt(ASize * AScale);
  // Halving drops an odd pixel: a square of 20 and a side of 8 give k = 6 and a glyph of 8, but a
  // square of 21 gives 9. When the wanted side is not smaller, k is not positive and the full
  // square stays.
  const int k = (right - left - side) / 2;
  if (k > 0) {
    left += k;
    top += k;
    right -= k;
    bottom -= k;
  }
  return QRect(left, top, right - left, bottom - top);
}

// The triangle spans the full glyph across its direction and the middle half along it. For an up
// arrow in an 8 x 8 glyph at the origin the points are (0,6), (4,2) and (8,6). Any direction not
// named points right.
std::array<QPointF, 3> ArrowGlyphPoints(const QRect& AGlyph, int ADirection) {
  const double l = AGlyph.x(), t = AGlyph.y();
  const double w = AGlyph.width(), h = AGlyph.height();
  const double r = l + w, b = t + h;
  switch (ADirection) {
    case adUp: return {QPointF(l, t + h * 3 / 4), QPointF(l + w / 2, t + h / 4), QPointF(r, t + h * 3 / 4)};
    case adDown: return {QPointF(l, t + h / 4), QPointF(l + w / 2, t + h * 3 / 4), QPointF(r, t + h / 4)};
    case adLeft: return {QPointF(l + w * 3 / 4, t), QPointF(l + w / 4, t + h / 2), QPointF(l + w * 3 / 4, b)};
    default: return {QPointF(l + w / 4, t), QPointF(l + w * 3 / 4, t + h / 2), QPointF(l + w / 4, b)};
  }
}

QRect LedRect(const QRect& AClient, double AScale, bool ADesignTime) {
  // At design time the inset is a fixed two pixels, whatever the scale.
  const int inset = ADesignTime ? 2 : RoundInt(AScale * 2);
  return AClient.adjusted(inset, inset, -inset, -inset);
}

QRectF CenteredCircle(const QRectF& ARect) {
  // The shorter side sets the diameter: an area of 30 x 20 gives a circle of 20 with 5 free at the
  // left and right.
  const double side = std::min(ARect.width(), ARect.height());
  return QRectF(ARect.center().x() - side / 2, ARect.center().y() - side / 2, side, side);
}

std::array<QPointF, 3> CheckMarkPoints(const QRectF& AArea) {
  const double l = AArea.left(), t = AArea.top(), w = AArea.width(), h = AArea.height();
  // In a 12 x 12 area at the origin the stroke runs from (0,8) down to (4,12) and up to (12,3).
  return {QPointF(l, t + h * 2 / 3), QPointF(l + w / 3, t + h), QPointF(l + w, t + h / 4)};
}

TFlatCheckBoxShape FlatCheckBoxShape(const QRect& ARect, double AScale) {
  TFlatCheckBoxShape shape{};
  shape.PenWidth = AScale > 1 ? 2 : 1;
  shape.CheckWidth = AScale > 1 ? RoundInt(AScale * 2 * 0.8) : 2;
  // A pen paints half its width on either side of its line, so the frame moves in by that half to
  // stay inside ARect.
  const double halfPen = shape.PenWidth / 2;
  shape.Frame = QRectF(ARect).adjusted(halfPen, halfPen, -halfPen, -halfPen);
  const double inset = halfPen + shape.CheckWidth / 2;
  shape.CheckArea = shape.Frame.adjusted(inset, inset, -inset, -inset);
  // Raises only the top edge, so the tick reaches higher than the even inset would let it.
  shape.CheckArea.setTop(shape.CheckArea.top() - (shape.CheckWidth / 2 + 1));
  return shape;
}

int AutoSizeWidth(bool AHasCaption, int ACaptionWidth, int ASpacing, int AImageWidth) {
  // Without a caption the spacing is dropped too: an image of 16 gives 26. A caption of 50 with
  // spacing 4 and the same image gives 80.
  if (!AHasCaption) return AImageWidth + 10;
  return ACaptionWidth + 10 + ASpacing + AImageWidth;
}

QRect AutoSizeBounds(const QRect& AOld, int ANewWidth, bool ACaptionRightAligned) {
  QRect bounds = AOld;
  // Keeps the right edge in place: x 100 and width 50 become x 70 when the new width is 80.
  if (ACaptionRightAligned) bounds.moveLeft(AOld.x() + AOld.width() - ANewWidth);
  bounds.setWidth(ANewWidth);
  return bounds;
}

TSubMenuPlacement PlaceSubMenu(QPoint AItemTopLeft, int AItemHeight, int AOrgWidth,
                               int AMenuHeight, QSize AOwnerClient) {
  TSubMenuPlacement p;
  p.Width = AOrgWidth;
  p.Left = AItemTopLeft.x();
  // A menu 150 wide at x 300 in an owner 400 wide moves to x 250. In an owner 100 wide it would
  // land at -50, so it is set to 0 and its width is cut to 100.
  if (p.Left + p.Width > AOwnerClient.width()) p.Left = AOwnerClient.width() - p.Width;
  if (p.Left < 0) p.Left = 0;
  if (p.Left == 0 && AOwnerClient.width() < p.Width) p.Width = AOwnerClient.width();
  p.Top = AItemTopLeft.y() + AItemHeight;
  // Downwards the menu is not moved; the owner's height is raised instead. A top of 41 and a menu
  // of 51 ask for 92.
  p.OwnerClientHeight = std::max(AOwnerClient.height(), p.Top + AMenuHeight);
  return p;
}

// Columns and rows count from 1, with a gap before the first. With cells of 12 and gaps of 6,
// columns 1 and 2 start at 6 and 24.
QRect TColorGridMetrics::Cell(int AColumn, int ARow) const {
  return QRect((CellWidth + GridWidth) * (AColumn - 1) + GridWidth,
               (CellWidth + GridWidth) * (ARow - 1) + GridWidth, CellWidth, CellWidth);
}

TColorGridMetrics ColorGridMetrics(double AScale) {
  int cell = RoundInt(AScale * 12);
  // An even cell makes the gap exactly half of it: scale 1.25 gives 15, raised to 16, and a gap of
  // 8.
  if (cell % 2 == 1) ++cell;
  return {cell, cell / 2};
}

// Numbers run down the columns: column 2, row 1 is 6, and the last cell is 47. A point in a gap
// gives -1.
int ColorGridHit(const TColorGridMetrics& AMetrics, QPoint APoint) {
  for (int column = 1; column <= 8; ++column)
    for (int row = 1; row <= 6; ++row)
      if (AMetrics.Cell(column, row).contains(APoint)) return (column - 1) * 6 + (row - 1);
  return -1;
}

TGroupBoxHeights GroupBoxRealBottom(const TGroupBoxFrame& ABox,
                                    const std::vector<TChildExtent>& AVisibleChildren) {
  int largest = 0, margin = 0;
  bool wantsAir = true;
  for (const TChildExtent& child : AVisibleChildren) {
    const int childMargin = child.AlignWithMargins ? child.BottomMargin : 0;
    const int bottom = child.Top + child.Height + childMargin;
    // Among children with the same bottom the first one decides margin and extra space.
    if (bottom <= largest) continue;
    largest = bottom;
    margin = childMargin;
    wantsAir = child.LooseOrMenuItem;
  }
  // Without a child that reaches below 0, twice the header height stands in.
  if (largest <= 0) {
    largest = 2 * ABox.HeaderHeight;
    margin = 0;
    wantsAir = true;
  }
  // At scale 1, a child at 30 with height 20 and margin 3 gives 53, less the margin 50. Extra
  // space and edge make 55, and with the margin back the open height is 58; a closed box adds 2.
  int content = largest - margin;
  if (wantsAir) content += RoundInt(ABox.Scale * 4);
  content += RoundInt(ABox.Scale * 1);
  if (!ABox.IsOpen) content += RoundInt(ABox.Scale * 2);
  TGroupBoxHeights h{};
  h.OpenHeight = content + margin;
  h.Height = ABox.IsOpen ? h.OpenHeight : ABox.ClosedHeaderHeight;
  // Reckoned from the open height even when the box is closed.
  h.RealBottom = h.OpenHeight + ABox.Top + (ABox.AlignWithMargins ? ABox.BottomMargin : 0);
  return h;
}

bool StatusLineInOrder(const std::vector<int>& ALefts) {
  for (size_t i = 0; i < ALefts.size(); ++i) {
    // The first position may be 0, each later one must be greater than the one before; an empty
    // list is in order.
    if (i == 0 ? ALefts[i] < 0 : ALefts[i] <= ALefts[i - 1]) return false;
  }
  return true;
}

namespace {

// The items of one alignment kind, in the order the platform places them.
std::vector<size_t> PlacementOrder(const std::vector<TAlignItem>& AItems, TGWAlign AAlign) {
  std::vector<size_t> order;
  for (size_t i = 0; i < AItems.size(); ++i)
    if (AItems[i].Align == AAlign) order.push_back(i);
  // Far-side keys are negated so that the outermost item sorts first: of two right-aligned items
  // at x 100 and 200, the one at 200 is placed first.
  auto key = [&](size_t i) {
    const QRect& b = AItems[i].Bounds;
    switch (AAlign) {
      case TGWAlign::Top: return b.y();
      case TGWAlign::Bottom: return -b.y();
      case TGWAlign::Left: return b.x();
      default: return -b.x();
    }
  };
  // Top and left ones run from the near edge; bottom and right ones are
  // placed from the far edge inwards, so ties go in reverse list order to
  // leave the list's order on screen.
  const bool farSide = AAlign == TGWAlign::Bottom || AAlign == TGWAlign::Right;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (key(a) != key(b)) return key(a) < key(b);
    return farSide ? a > b : a < b;
  });
  return order;
}

}  // namespace

std::vector<QRect> AlignItems(const QRect& AClient, const std::vector<TAlignItem>& AItems) {
  std::vector<QRect> result(AItems.size());
  // Results keep the input's indexes, and an item no pass below handles keeps its own bounds.
  for (size_t i = 0; i < AItems.size(); ++i) result[i] = AItems[i].Bounds;
  int left = AClient.x(), top = AClient.y();
  int right = left + AClient.width(), bottom = top + AClient.height();
  // The passes depend on their order, as each cuts its share off the remaining area. In 200 x 100
  // with a top item of 20, a bottom one of 10 and a left one of 50, the left item is 70 high and a
  // client item gets 150 x 70.
  for (size_t i : PlacementOrder(AItems, TGWAlign::Top)) {
    result[i] = QRect(left, top, right - left, AItems[i].Bounds.height());
    top += AItems[i].Bounds.height();
  }
  for (size_t i : PlacementOrder(AItems, TGWAlign::Bottom)) {
    bottom -= AItems[i].Bounds.height();
    result[i] = QRect(left, bottom, right - left, AItems[i].Bounds.height());
  }
  for (size_t i : PlacementOrder(AItems, TGWAlign::Left)) {
    result[i] = QRect(left, top, AItems[i].Bounds.width(), std::max(0, bottom - top));
    left += AItems[i].Bounds.width();
  }
  for (size_t i : PlacementOrder(AItems, TGWAlign::Right)) {
    right -= AItems[i].Bounds.width();
    result[i] = QRect(right, top, AItems[i].Bounds.width(), std::max(0, bottom - top));
  }
  for (size_t i : PlacementOrder(AItems, TGWAlign::Client))
    result[i] = QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
  return result;
}

std::vector<QRect> StatusLineReorder(int AWidth, const std::vector<TAlignItem>& AItems) {
  std::vector<TAlignItem> moved = AItems;
  // With the same x for all, PlacementOrder falls back on the list order. Right-aligned items get
  // a common x below, so the last one listed ends up outermost.
  for (size_t i = moved.size(); i-- > 0;)
    if (moved[i].Align == TGWAlign::Left) moved[i].Bounds.moveLeft(-3);
  for (TAlignItem& item : moved)
    if (item.Align == TGWAlign::Right) item.Bounds.moveLeft(AWidth + 3);
  int height = 0;
  for (const TAlignItem& item : AItems) height = std::max(height, item.Bounds.y() + item.Bounds.height());
  return AlignItems(QRect(0, 0, AWidth, height), moved);
}

QRect SlideHeaderRect(const QRect& AClient, int AHeaderHeight, bool AOpened,
                      TSlidePlacement APlacement) {
  int left = AClient.x(), top = AClient.y(), right = left + AClient.width();
  // Open, the header is a strip at the top; closed, it fills the whole height.
  int bottom = AOpened ? top + AHeaderHeight : top + AClient.height();
  using P = TSlidePlacement;
  switch (APlacement) {
    // A closed left header in a client area of 100 x 30 becomes 101 x 31, starting at x -1.
    case P::Left: left -= 1; if (!AOpened) bottom += 1; break;
    case P::Right: right += 1; if (!AOpened) bottom += 1; break;
    case P::Top: left -= 1; right += 1; break;
    case P::Bottom: left += 1; bottom += AOpened ? 1 : -1; break;
  }
  return QRect(left, top, right - left, bottom - top);
}

// When open, the arrow points towards the side the panel is placed on; when closed, away from it.
int SlideArrowDirection(bool AOpened, TSlidePlacement APlacement) {
  using P = TSlidePlacement;
  switch (APlacement) {
    case P::Left: return AOpened ? adLeft : adRight;
    case P::Right: return AOpened ? adRight : adLeft;
    case P::Top: return AOpened ? adUp : adDown;
    default: return AOpened ? adDown : adUp;
  }
}

QRect SwitchThumbRect(const QRect& AClient, bool AOn, double AScale) {
  const int side = AClient.height();
  QRect thumb(AOn ? AClient.x() + AClient.width() - side : AClient.x(), AClient.y(), side, side);
  // At scale 1 the inset is 3 * 2 - 1 = 5. In a 60 x 30 client the switched-on thumb is the
  // right-hand 30 x 30 square, shrunk to 20 x 20 at (35,5).
  const int inset = 3 * RoundInt(AScale * 2) - RoundInt(AScale);
  return thumb.adjusted(inset, inset, -inset, -inset);
}
