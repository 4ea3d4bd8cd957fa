// The flat grid painter on offscreen images: state fills of editor buttons
// and headers, glyph colours by scale, grid check boxes and scroll bars.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include "ControlsTestApp.h"
#include "controls/FlatGridPainter.h"
#include "platform/gui/QtCanvas.h"

namespace flat_grid_painter_test {

namespace {

class FlatGrid : public ::testing::Test {
protected:
  // Widgets, fonts and styles need an application object, so it is ensured before each test body.
  // Painter is a member and is therefore constructed before SetUp runs.
  void SetUp() override { EnsureControlsApp(); }
  TcxscLookAndFeelPainter Painter;
};

// The darkest pixel of the image (the glyph's core).
QRgb Darkest(const QImage& AImage) {
  // Starting from white means an all-white image returns white. Darkness is the plain sum of the
  // three channels, and the strict comparison keeps the first of equally dark pixels.
  QRgb best = qRgb(255, 255, 255);
  for (int y = 0; y < AImage.height(); ++y)
    for (int x = 0; x < AImage.width(); ++x) {
      const QRgb p = AImage.pixel(x, y);
      if (qRed(p) + qGreen(p) + qBlue(p) < qRed(best) + qGreen(best) + qBlue(best)) best = p;
    }
  return best;
}

TEST_F(FlatGrid, StateColourTables) {
  // The arrays run in parallel: entry i names a state, its colour index and the colours expected
  // for that index. For i = 1, cxbsHot must give index 1, fill 0x83E4FF and frame 0x46C1E7.
  const TcxButtonState states[] = {cxbsDefault, cxbsHot, cxbsPressed, cxbsDisabled, cxbsNormal};
  const int indexes[] = {3, 1, 2, 4, 0};
  const TColor fills[] = {0xE4C7A2, 0x83E4FF, 0xEDD9BF, 0xDED5D5, 0xF3E6D4};
  const TColor frames[] = {0xCFA673, 0x46C1E7, 0xCFA673, 0x808080, 0xE4C7A2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ButtonStateToColorIndex(states[i]), indexes[i]);
    EXPECT_EQ(ButtonStateColor(indexes[i]), fills[i]);
    EXPECT_EQ(FrameStateColor(indexes[i]), frames[i]);
  }
  EXPECT_EQ(Painter.DefaultGridLineColor(), TColor(0xFFEFE3));
  EXPECT_EQ(Painter.DefaultEditorTextColorEx(esckDisabled), gwGrayText);
  EXPECT_EQ(Painter.GetContainerBorderColor(true), TColor(0xCFA673));
  EXPECT_EQ(Painter.HeaderBorders(bLeft | bTop | bRight | bBottom, true, false), bTop | bRight | bBottom);
  // The focus rectangle lies 3 pixels inside each edge, so 20 - 2 * 3 = 14. At 6 by 6 the same
  // inset would leave nothing, and the rectangle must come back unchanged.
  EXPECT_EQ(Painter.ButtonFocusRect(QRect(0, 0, 20, 20)), QRect(3, 3, 14, 14));
  EXPECT_EQ(Painter.ButtonFocusRect(QRect(0, 0, 6, 6)), QRect(0, 0, 6, 6));
  EXPECT_EQ(ColorToGPColor(clNone, 255).alpha(), 0);
}

TEST_F(FlatGrid, EditorButtonStates) {
  struct {
    TcxButtonState State;
    TColor Fill;
    TColor Glyph;
  } cases[] = {{cxbsHot, 0x83E4FF, DarkenColor(DarkenColor(gwGlyph, 50), 0)},
               {cxbsPressed, 0xEDD9BF, DarkenColor(gwGlyph, 50)},
               {cxbsDisabled, 0xDED5D5, DarkenColor(gwGrayText, 50)}};
  for (const auto& c : cases) {
    QImage image = BlankImage(17, 13);
    QPainter painter(&image);
    // The button covers the whole image, so (1, 1) samples the fill near the corner, and x = 8 - 5
    // = 3 in the middle row 6 samples a dot.
    Painter.DrawEditorButton(painter, QRect(0, 0, 17, 13), cxbkEllipsisBtn, c.State);
    painter.end();
    EXPECT_TRUE(SameRgb(image.pixel(1, 1), c.Fill)) << c.State;
    // At 13 pixels high the dots are 2 by 2 squares left of the centre.
    EXPECT_TRUE(SameRgb(image.pixel(8 - 5, 6), c.Glyph)) << c.State;
  }
}

TEST_F(FlatGrid, FocusedHeaderIsFilledWithTheDefaultColour) {
  QImage image = BlankImage(60, 20);
  QPainter painter(&image);
  // The rectangle starts at (1, 1), yet (0, 0) is expected in the frame colour, so the frame
  // reaches one pixel outside it. The sample at x = 50 lies to the right of the short left-aligned
  // caption and sees only the fill.
  Painter.DrawHeader(painter, QRect(1, 1, 59, 19), "Zeit", Qt::AlignLeft | Qt::AlignVCenter, false, cxbsDefault);
  painter.end();
  EXPECT_TRUE(SameRgb(image.pixel(50, 10), 0xE4C7A2));
  EXPECT_TRUE(SameRgb(image.pixel(0, 0), gwFrame));
}

TEST_F(FlatGrid, ArrowColourByScale) {
  for (const auto& [height, expected] : {std::pair{15, DarkenColor(gwGlyph, 25)}, std::pair{23, gwGlyph}}) {
    QImage image = BlankImage(30, height);
    QPainter painter(&image);
    Painter.DrawEditorButton(painter, QRect(0, 0, 30, height), cxbkComboBtn, cxbsNormal);
    painter.end();
    EXPECT_TRUE(SameRgb(Darkest(image), expected)) << height;
  }
  EXPECT_EQ(GridArrowPen(true, 1.0).Width, 2);
  EXPECT_EQ(GridArrowPen(true, 1.5).Width, 3);
  EXPECT_EQ(GridArrowPreset(TGridArrow::SpinUp).Size, 9);
  // The short side is 10 in both cases and must not pull the scale below 2.0: the spin arrow gets
  // it from a width of 34, the sort arrow from a height of 38.
  EXPECT_DOUBLE_EQ(GridArrowScale(TGridArrow::SpinUp, QRect(0, 0, 34, 10)), 2.0);
  EXPECT_DOUBLE_EQ(GridArrowScale(TGridArrow::SortAscending, QRect(0, 0, 10, 38)), 2.0);
}

TEST_F(FlatGrid, CheckBoxFrameAndGrayedState) {
  // A 27-pixel row (150 percent): the box frame is two pixels wide.
  const TDXCheckBoxShape wide = DXCheckBoxShape(QRect(0, 0, 30, 27));
  EXPECT_EQ(wide.PenWidth, 2);
  EXPECT_EQ(wide.CheckWidth, 3);
  const TDXCheckBoxShape normal = DXCheckBoxShape(QRect(0, 0, 18, 18));
  EXPECT_EQ(normal.PenWidth, 1);
  EXPECT_EQ(normal.Box, QRect(1, 1, 16, 16));  // 21 high, 2 off the top, 3 off the bottom

  for (const auto check : {cbsChecked, cbsGrayed, cbsUnchecked}) {
    QImage image = BlankImage(30, 27);
    QPainter painter(&image);
    Painter.DrawCheck(painter, QRect(0, 0, 30, 27), cxbsNormal, check);
    painter.end();
    const QRect box = wide.Box;
    EXPECT_TRUE(SameRgb(image.pixel(box.x(), box.center().y()), gwFrame));
    EXPECT_TRUE(SameRgb(image.pixel(box.x() + 1, box.center().y()), gwFrame));
    // Only the checked state may leave a pixel whose brightest channel is below 60; the grayed
    // mark and the bare frame must stay lighter.
    EXPECT_EQ(QColor(Darkest(image)).value() < 60, check == cbsChecked) << check;
  }
  QImage hot = BlankImage(18, 18);
  QPainter painter(&hot);
  Painter.DrawCheck(painter, QRect(0, 0, 18, 18), cxbsHot, cbsUnchecked);
  painter.end();
  EXPECT_TRUE(SameRgb(hot.pixel(8, 8), gwHotFill));
}

TEST_F(FlatGrid, ScrollBarParts) {
  QImage image = BlankImage(17, 17);
  QPainter painter(&image);
  // The parts are painted over one another in one image, so each must be sampled before the next
  // is drawn. The page area must show the plain track colour although its state is hot.
  Painter.DrawScrollBarPart(painter, QRect(0, 0, 17, 17), false, sbpPageUp, cxbsHot);
  EXPECT_TRUE(SameRgb(image.pixel(8, 8), gwTrack));
  Painter.DrawScrollBarPart(painter, QRect(0, 0, 17, 17), false, sbpThumbnail, cxbsPressed);
  EXPECT_TRUE(SameRgb(image.pixel(8, 8), FlatButtonColor(gsPressed)));
  Painter.DrawScrollBarPart(painter, QRect(0, 0, 17, 17), false, sbpLineUp, cxbsDisabled);
  EXPECT_TRUE(SameRgb(image.pixel(1, 1), gwDisabled));
  painter.end();
}

TEST_F(FlatGrid, ScaledScrollBarWidth) {
  EXPECT_EQ(GetScaledScrollBarWidth(nullptr), 17);  // no window: scale 1
  QWidget window;
  // The property sets the window's resolution: 144 / 96 = 1.5, and 17 * 1.5 = 25.5.
  window.setProperty("PixelsPerInch", 144);
  EXPECT_EQ(GetScaledScrollBarWidth(&window), 26);  // 25.5, halves to even
}

TEST_F(FlatGrid, IndicatorGlyphs) {
  QImage image = BlankImage(18, 18);
  QPainter painter(&image);
  Painter.DrawIndicatorImage(painter, QRect(0, 0, 18, 18), ikInsert);
  painter.end();
  EXPECT_TRUE(SameRgb(image.pixel(9, 9), gwGlyph));
  EXPECT_TRUE(SameRgb(image.pixel(9, 5), gwGlyph));
  EXPECT_TRUE(SameRgb(image.pixel(2, 2), clWhite));
}

TEST_F(FlatGrid, TableViewTakesTheLook) {
  QStandardItemModel model(3, 2);
  auto* item = new QStandardItem("x");
  item->setCheckable(true);
  item->setCheckState(Qt::PartiallyChecked);
  model.setItem(0, 0, item);
  QTableView view;
  view.setModel(&model);
  view.resize(200, 120);
  ApplyFlatGridLook(&view);
  EXPECT_EQ(view.palette().color(QPalette::AlternateBase), ToQColor(0xDDFFFF));
  // The style hint is an int that carries an RGB value, hence the casts; QColor ignores its alpha
  // bits, so both sides compare as opaque colours.
  EXPECT_EQ(QColor(QRgb(view.style()->styleHint(QStyle::SH_Table_GridLineColor, nullptr, &view))).rgb(),
            ToQColor(0xFFEFE3).rgb());
  QImage image = BlankImage(200, 120);
  view.render(&image);
  const QHeaderView* header = view.horizontalHeader();
  const int y = header->height() / 2, x = view.verticalHeader()->width() + 6;
  EXPECT_TRUE(SameRgb(image.pixel(x, y), gwNormalFill)) << std::hex << image.pixel(x, y);
}

}  // namespace

}  // namespace flat_grid_painter_test
