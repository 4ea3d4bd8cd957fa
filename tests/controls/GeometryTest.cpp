// The control library's geometry, as plain functions: glyph areas, sub-menu
// placement, auto-size widths, lamp insets, colour-grid hits, group-box
// heights and the status line's order.
#include <gtest/gtest.h>

#include "controls/GWControlsBase.h"
#include "controls/GWGeometry.h"

namespace geometry_test {

namespace {

struct TArrowCase {
  QRect Rect;
  int Direction;
  int Size;
  double Scale;
  QRect Expected;
};

TEST(GWGeometry, ArrowGlyphRect) {
  const TArrowCase cases[] = {
      // 20 x 13, down, size 9: grown to 20 x 19, the odd pixel at the bottom,
      // then 5 in on every side.
      {QRect(0, 0, 20, 13), adDown, 9, 1.0, QRect(5, -3 + 5, 10, 10)},
      // The same up: the odd pixel goes to the top.
      {QRect(0, 0, 20, 13), adUp, 9, 1.0, QRect(5, -4 + 5, 10, 10)},
      // Left and right work across: 13 x 20 grows sideways.
      {QRect(0, 0, 13, 20), adLeft, 9, 1.0, QRect(-4 + 5, 5, 10, 10)},
      {QRect(0, 0, 13, 20), adRight, 9, 1.0, QRect(-3 + 5, 5, 10, 10)},
      // A square already small enough is never grown.
      {QRect(2, 2, 8, 8), adDown, 12, 1.0, QRect(2, 2, 8, 8)},
      // Size 12 at 1.5 is an 18-pixel glyph: (30 - 18) div 2 = 6 in.
      {QRect(0, 0, 30, 30), adUp, 12, 1.5, QRect(6, 6, 18, 18)},
      // A tall area for an up arrow shrinks to a square (odd pixel taken away).
      {QRect(0, 0, 13, 20), adUp, 9, 1.0, QRect(2, 3 + 1 + 2, 9, 9)},
  };
  for (const TArrowCase& c : cases)
    EXPECT_EQ(ArrowGlyphRect(c.Rect, c.Direction, c.Size, c.Scale), c.Expected)
        << c.Direction << " " << c.Size << " " << c.Scale;
}

TEST(GWGeometry, ArrowPen) {
  struct {
    bool Enabled;
    int Size;
    double Scale;
    TColor Color;
    int Width;
    bool Coarse;
  } cases[] = {
      {true, 9, 1.0, DarkenColor(gwGlyph, 25), 2, false},  // darkened, not black
      {true, 7, 1.0, clBlack, 1, true},                    // small at 100 %: black, coarse
      {true, 7, 1.25, DarkenColor(gwGlyph, 25), 2, false}, // 2 x 1.25 x 0.9 = 2.25
      {true, 12, 1.5, gwGlyph, 3, false},                  // the base colour above 1.25
      {true, 7, 1.5, gwGlyph, 2, false},                   // 2 x 1.5 x 0.75 = 2.25
      {false, 9, 1.0, DarkenColor(gwGrayText, 25), 2, false},
  };
  for (const auto& c : cases) {
    const TArrowPen pen = ArrowPenFor(c.Enabled, c.Size, c.Scale);
    EXPECT_EQ(pen.Color, c.Color) << c.Size << " " << c.Scale;
    EXPECT_EQ(pen.Width, c.Width) << c.Size << " " << c.Scale;
    EXPECT_EQ(pen.Coarse, c.Coarse) << c.Size << " " << c.Scale;
  }
}

TEST(GWGeometry, LedInsets) {
  const QRect client(0, 0, 20, 20);
  EXPECT_EQ(LedRect(client, 1.0), QRect(2, 2, 16, 16));
  EXPECT_EQ(LedRect(QRect(0, 0, 30, 30), 1.5), QRect(3, 3, 24, 24));
  EXPECT_EQ(LedRect(QRect(0, 0, 30, 30), 1.5, true), QRect(2, 2, 26, 26));
  // round(1.25 x 2) = round(2.5) = 2: halves go to even.
  EXPECT_EQ(LedRect(client, 1.25), QRect(2, 2, 16, 16));
  EXPECT_EQ(CenteredCircle(QRectF(0, 0, 30, 20)), QRectF(5, 0, 20, 20));
}

TEST(GWGeometry, AutoSizeWidths) {
  EXPECT_EQ(AutoSizeWidth(false, 0, 5, 16), 26);  // no caption, 16-pixel images
  EXPECT_EQ(AutoSizeWidth(true, 40, 5, 16), 71);
  EXPECT_EQ(AutoSizeWidth(true, 40, 5, 0), 55);
  // A right-aligned caption keeps the right edge where it was.
  const QRect grown = AutoSizeBounds(QRect(100, 10, 50, 25), 71, true);
  EXPECT_EQ(grown, QRect(79, 10, 71, 25));
  EXPECT_EQ(grown.x() + grown.width(), 150);
  EXPECT_EQ(AutoSizeBounds(QRect(100, 10, 50, 25), 71, false), QRect(100, 10, 71, 25));
}

TEST(GWGeometry, PositionSubMenu) {
  struct {
    QPoint Item;
    int ItemHeight, OrgWidth, MenuHeight;
    QSize Owner;
    int Left, Top, Width, OwnerHeight;
  } cases[] = {
      {{10, 0}, 25, 200, 100, {800, 600}, 10, 25, 200, 600},    // fits under the item
      {{700, 0}, 25, 200, 100, {800, 600}, 600, 25, 200, 600},  // pulled left to end at the edge
      {{50, 0}, 25, 900, 100, {800, 600}, 0, 25, 800, 600},     // wider than the owner
      {{10, 550}, 25, 200, 100, {800, 600}, 10, 575, 200, 675}, // the owner grows downwards
  };
  for (const auto& c : cases) {
    const TSubMenuPlacement p = PlaceSubMenu(c.Item, c.ItemHeight, c.OrgWidth, c.MenuHeight, c.Owner);
    EXPECT_EQ(p.Left, c.Left);
    EXPECT_EQ(p.Top, c.Top);
    EXPECT_EQ(p.Width, c.Width);
    EXPECT_EQ(p.OwnerClientHeight, c.OwnerHeight);
  }
}

TEST(GWGeometry, ColorGridHitsAndGaps) {
  const TColorGridMetrics m = ColorGridMetrics(1.0);
  EXPECT_EQ(m.CellWidth, 12);
  EXPECT_EQ(m.GridWidth, 6);
  EXPECT_EQ(m.Width(), 150);
  EXPECT_EQ(m.Height(), 114);
  // At 1.25 round(15) = 15 is odd and becomes 16.
  EXPECT_EQ(ColorGridMetrics(1.25).CellWidth, 16);
  struct {
    QPoint Point;
    int Index;
  } cases[] = {
      {{6, 6}, 0},      // column 1, row 1
      {{17, 17}, 0},    // its last pixel
      {{18, 6}, -1},    // the gap after it
      {{24, 6}, 6},     // column 2, row 1 is entry 7 (column by column)
      {{6, 24}, 1},     // column 1, row 2
      {{132, 96}, 47},  // column 8, row 6
      {{2, 2}, -1},     // the border
      {{149, 113}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ColorGridHit(m, c.Point), c.Index) << c.Point.x() << "," << c.Point.y();
}

TEST(GWGeometry, GetRealBottom) {
  TGroupBoxFrame box;
  box.Top = 10;
  // An empty open box at 1.0: 54 + 4 + 1.
  TGroupBoxHeights h = GroupBoxRealBottom(box, {});
  EXPECT_EQ(h.OpenHeight, 59);
  EXPECT_EQ(h.Height, 59);
  EXPECT_EQ(h.RealBottom, 69);
  // An aligned child with a margin: no air below it, the margin added back.
  h = GroupBoxRealBottom(box, {{30, 40, 0, false, true}, {27, 50, 3, true, false}});
  EXPECT_EQ(h.OpenHeight, 77 + 1 + 3);
  // A loose child at 1.5: round(6) + round(1.5) = 6 + 2.
  box.Scale = 1.5;
  h = GroupBoxRealBottom(box, {{30, 40, 0, false, true}});
  EXPECT_EQ(h.OpenHeight, 70 + 6 + 2);
  // Closed: two more pixels, and the height is the closed header.
  box.Scale = 1.0;
  box.IsOpen = false;
  h = GroupBoxRealBottom(box, {});
  EXPECT_EQ(h.OpenHeight, 61);
  EXPECT_EQ(h.Height, 27);
}

TEST(GWGeometry, CheckLayout) {
  EXPECT_TRUE(StatusLineInOrder({0, 40, 50}));
  EXPECT_FALSE(StatusLineInOrder({0, 50, 40}));
  EXPECT_FALSE(StatusLineInOrder({-1, 40, 50}));
  EXPECT_FALSE(StatusLineInOrder({0, 40, 40}));
  // Left-aligned a (0), b (50), right-aligned c; b was dragged before a.
  const std::vector<TAlignItem> items{{TGWAlign::Left, QRect(50, 0, 50, 21)},
                                      {TGWAlign::Left, QRect(0, 0, 40, 21)},
                                      {TGWAlign::Right, QRect(300, 0, 30, 21)},
                                      {TGWAlign::Right, QRect(260, 0, 20, 21)}};
  const std::vector<QRect> placed = StatusLineReorder(400, items);
  EXPECT_EQ(placed[0].x(), 0);
  EXPECT_EQ(placed[1].x(), 50);
  // The right-aligned ones end in list order, the last at the right edge.
  EXPECT_EQ(placed[2].x(), 350);
  EXPECT_EQ(placed[3].x(), 380);
}

TEST(GWGeometry, AlignItemsKeepsPositionOrder) {
  const std::vector<TAlignItem> items{{TGWAlign::Top, QRect(0, 30, 10, 20)},
                                      {TGWAlign::Top, QRect(0, 0, 10, 10)},
                                      {TGWAlign::Client, QRect()},
                                      {TGWAlign::None, QRect(5, 5, 5, 5)}};
  const std::vector<QRect> placed = AlignItems(QRect(0, 0, 100, 100), items);
  EXPECT_EQ(placed[1], QRect(0, 0, 100, 10));
  EXPECT_EQ(placed[0], QRect(0, 10, 100, 20));
  EXPECT_EQ(placed[2], QRect(0, 30, 100, 70));
  EXPECT_EQ(placed[3], QRect(5, 5, 5, 5));
}

TEST(GWGeometry, SlideHeaderAndArrow) {
  const QRect client(0, 0, 200, 300);
  EXPECT_EQ(SlideHeaderRect(client, 27, true, TSlidePlacement::Left), QRect(-1, 0, 201, 27));
  EXPECT_EQ(SlideHeaderRect(client, 27, false, TSlidePlacement::Left), QRect(-1, 0, 201, 301));
  EXPECT_EQ(SlideHeaderRect(client, 27, true, TSlidePlacement::Bottom), QRect(1, 0, 199, 28));
  EXPECT_EQ(SlideHeaderRect(client, 27, false, TSlidePlacement::Bottom), QRect(1, 0, 199, 299));
  EXPECT_EQ(SlideArrowDirection(true, TSlidePlacement::Left), adLeft);
  EXPECT_EQ(SlideArrowDirection(false, TSlidePlacement::Left), adRight);
  EXPECT_EQ(SlideArrowDirection(false, TSlidePlacement::Bottom), adUp);
}

TEST(GWGeometry, RightAnchoredWidth) {
  EXPECT_EQ(RightAnchoredWidth(300, 20, 1.0), 274);
  EXPECT_EQ(RightAnchoredWidth(30, 22, 1.0), 15);  // 2 left: 15
  EXPECT_EQ(RightAnchoredWidth(300, 20, 1.5), 271);
}

TEST(GWPalette, StateColoursAndPresets) {
  EXPECT_EQ(FlatButtonColor(2), TColor(0xEDD9BF));
  EXPECT_EQ(FlatButtonColor(3), TColor(0xE4C7A2));
  EXPECT_EQ(FlatButtonColor(9), TColor(0xF3E6D4));
  EXPECT_EQ(FlatFrameColor(3), TColor(0xCFA673));
  EXPECT_EQ(FlatFrameColor(-1), TColor(0xE4C7A2));
  EXPECT_EQ(DarkenColor(0x756246, 25), RGB(0x46 - 0x46 / 4, 0x62 - 0x62 / 4, 0x75 - 0x75 / 4));
  EXPECT_EQ(LightenColor(0x000000, 25), TColor(0x3F3F3F));
  // The presets' pressed and focused fills follow FlatButtonColor.
  TGWControlOptions options;
  SetStandardButtonOptions(options, true);
  for (int s = 0; s < 5; ++s) EXPECT_EQ(options.Fill[s].Color, FlatButtonColor(s)) << s;
  EXPECT_EQ(options.Fill[gsDisabled].Alpha, 120);
  EXPECT_EQ(options.Arrow[gsFocused].Alpha, 200);
  // Without font colours the normal alphas stay as they were.
  options.Fill[gsNormal].Alpha = 7;
  SetStandardButtonOptions(options, false);
  EXPECT_EQ(options.Fill[gsNormal].Alpha, 7);
  SetFlatButtonOptions(options);
  EXPECT_EQ(options.Fill[gsNormal].Alpha, 0);
  EXPECT_EQ(options.Frame[gsPressed].Alpha, 255);
  SetCheckBoxOptions(options, true);
  EXPECT_EQ(options.Fill[gsHot].Color, clWhite);
  SetCheckBoxOptions(options, false);
  EXPECT_EQ(options.Frame[gsPressed].Color, TColor(0xCFA673));
  SetCheckMarkColors(options, 1.25);
  EXPECT_EQ(options.CheckMarkColor[0], DarkenColor(gwGlyph, 25));
  SetCheckMarkColors(options, 1.5);
  EXPECT_EQ(options.CheckMarkColor[0], gwGlyph);
  EXPECT_EQ(GetDefaultFontHeight(), -11);
}

}  // namespace

}  // namespace geometry_test
