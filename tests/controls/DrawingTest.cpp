// The flat drawing routines on offscreen images: lamp colours, check boxes,
// headers, arrows and scroll bars.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include "ControlsTestApp.h"
#include "controls/GWControlsBase.h"

namespace drawing_test {

namespace {

// Fonts and widgets need the application, so it is ensured before each test; later calls find it
// already made.
class Drawing : public ::testing::Test {
protected:
  void SetUp() override { EnsureControlsApp(); }
};

// The status is the index into expected. A circle limited by the height of 20 spans about x 5 to
// 25 around the centre (15, 10), so x 2 must stay white; an ellipse filling the whole rectangle
// would colour it.
TEST_F(Drawing, LedColours) {
  const TColor expected[] = {0x00AE00, 0x0000FF, 0x800080, 0x3399FF, clBlack};
  for (int status = 0; status < 5; ++status) {
    QImage image = BlankImage(30, 20);
    QPainter painter(&image);
    DrawLedEllipse(painter, QRect(0, 0, 30, 20), status);
    painter.end();
    EXPECT_TRUE(SameRgb(image.pixel(15, 10), expected[status])) << status;
    EXPECT_TRUE(SameRgb(image.pixel(2, 10), clWhite)) << "the circle is centred: " << status;
  }
}

TEST_F(Drawing, FlatCheckBox) {
  struct {
    int State;
    bool Checked;
    TColor Fill, Frame;
  } cases[] = {{gsNormal, false, clWhite, gwFrame}, {gsHot, false, gwHotFill, gwHotFrame},
               {gsPressed, true, clWhite, gwFrame}};
  // The frame is read at the left edge, half way down, and the fill at (3, 3), inside the frame
  // and clear of the check mark.
  for (const auto& c : cases) {
    QImage image = BlankImage(18, 18);
    QPainter painter(&image);
    DrawFlatCheckBox(painter, QRect(0, 0, 18, 18), 1.0, c.Checked, c.State);
    painter.end();
    EXPECT_TRUE(SameRgb(image.pixel(0, 9), c.Frame)) << c.State;
    EXPECT_TRUE(SameRgb(image.pixel(3, 3), c.Fill)) << c.State;
    // The check mark's lowest point lies at a third of the width.
    const QColor mark = image.pixelColor(6, 15);
    // value() is the largest of red, green and blue, so below 100 all three are dark. Only the
    // checked case may be dark here, which means the hot fill must stay lighter than that.
    EXPECT_EQ(mark.value() < 100, c.Checked) << c.State;
  }
}

// The box grows with the scale, 18 * 1.5 = 27. Columns 0 and 1 must be frame and column 2 already
// fill.
TEST_F(Drawing, FlatCheckBoxFrameIsTwoPixelsAbove100Percent) {
  QImage image = BlankImage(27, 27);
  QPainter painter(&image);
  DrawFlatCheckBox(painter, QRect(0, 0, 27, 27), 1.5, false, gsNormal);
  painter.end();
  EXPECT_TRUE(SameRgb(image.pixel(0, 13), gwFrame));
  EXPECT_TRUE(SameRgb(image.pixel(1, 13), gwFrame));
  EXPECT_TRUE(SameRgb(image.pixel(2, 13), clWhite));
}

TEST_F(Drawing, FlatHeaderLightAndFramed) {
  QImage image = BlankImage(40, 20);
  QPainter painter(&image);
  DrawFlatHeader(painter, QRect(0, 0, 40, 20), true, true, gsNormal);
  painter.end();
  EXPECT_TRUE(SameRgb(image.pixel(0, 0), gwFrame));
  EXPECT_TRUE(SameRgb(image.pixel(39, 19), gwFrame));
  EXPECT_TRUE(SameRgb(image.pixel(20, 10), LightenColor(gwNormalFill, 25)));
}

TEST_F(Drawing, ArrowColourAt100And150Percent) {
  for (double scale : {1.0, 1.5}) {
    QImage image = BlankImage(40, 40);
    QPainter painter(&image);
    DrawArrow(painter, QRect(0, 0, 40, 40), scale, true, 12, adDown);
    painter.end();
    // The chevron's tip lies on the vertical centre line.
    int darkest = 255 * 3;
    // The search starts at white's sum, 765, and takes only darker pixels, so lighter blended
    // edges lose to the glyph's full colour. If nothing was drawn, this stays 0.
    QRgb darkestPixel = 0;
    for (int y = 0; y < 40; ++y) {
      const QRgb p = image.pixel(20, y);
      const int sum = qRed(p) + qGreen(p) + qBlue(p);
      if (sum < darkest) darkest = sum, darkestPixel = p;
    }
    // The limit only has to part the two scales tested: 1.0 expects the darkened glyph colour, 1.5
    // the plain one.
    const TColor expected = scale <= 1.25 ? DarkenColor(gwGlyph, 25) : gwGlyph;
    EXPECT_TRUE(SameRgb(darkestPixel, expected)) << scale << " " << std::hex << darkestPixel;
  }
}

TEST_F(Drawing, ScrollBarWithoutRoomIsDisabled) {
  TFlatScrollBar bar;
  bar.Bar = QRect(10, 10, 17, 100);
  bar.FirstButton = QRect(10, 10, 17, 17);
  bar.SecondButton = QRect(10, 93, 17, 17);
  // The empty thumb outranks the Hot state set below: track and buttons must both come out
  // disabled.
  bar.Thumb = QRect(10, 27, 17, 0);  // nothing to scroll
  bar.ThumbState = TScrollPartState::Hot;
  QImage image = BlankImage(40, 120);
  QPainter painter(&image);
  DrawFlatScrollBar(painter, bar, 1.0);
  painter.end();
  EXPECT_TRUE(SameRgb(image.pixel(18, 60), gwTrackDisabled));
  EXPECT_TRUE(SameRgb(image.pixel(11, 11), FlatButtonColor(gsDisabled)));
  EXPECT_TRUE(SameRgb(image.pixel(5, 5), clWhite)) << "nothing outside the bar";

  bar.Thumb = QRect(10, 40, 17, 30);
  // The painter has to be ended before its image is replaced. The fresh image keeps the first
  // drawing out of the second check.
  image = BlankImage(40, 120);
  painter.begin(&image);
  DrawFlatScrollBar(painter, bar, 1.0);
  painter.end();
  // The thumb now covers y 40 to 69 and the second button starts at 93, so y 80 is bare track. Hot
  // applies to the thumb alone; the first button is normal.
  EXPECT_TRUE(SameRgb(image.pixel(18, 80), gwTrack));
  EXPECT_TRUE(SameRgb(image.pixel(11, 50), FlatButtonColor(gsHot)));
  EXPECT_TRUE(SameRgb(image.pixel(11, 11), FlatButtonColor(gsNormal)));
}

TEST_F(Drawing, FontMetricsAndBaselines) {
  QFont font;
  SetAppFont(font);
  SetFontHeight(font, GetDefaultFontHeight(), 1.0);
  const TGWFontMetrics m = GetFontMetrics(font);
  const QFontMetrics q(font);
  EXPECT_EQ(m.TextHeight, q.height());
  EXPECT_EQ(m.Descent, q.descent());
  EXPECT_GT(m.AvgCharWidth, 3);
  // A sixteenth of the height, rounded to nearest and at least 1: height 23 gives 1, 24 gives 2,
  // and 7 gives 1 instead of 0.
  EXPECT_EQ(m.Sixteenth, std::max(1, q.height() / 16 + (q.height() % 16 >= 8)));
  QWidget form;
  form.setFont(font);
  QWidget label(&form), edit(&form);
  label.setGeometry(10, 14, 60, 15);
  edit.setGeometry(80, 10, 100, 22);
  edit.setContentsMargins(0, 3, 0, 0);
  // Both children inherit the form's font, so only the text tops count: 13 for the edit with its
  // margin, 14 for the label, giving -1.
  EXPECT_EQ(GetBaselineOffset(&label, &edit), (10 + 3) - 14);
  form.setProperty("PixelsPerInch", 144);
  QFont sized;
  sized.setPointSize(10);
  SetFontHeightFromSize(sized, &form);
  // A point is 1/72 inch, so 10 points at the form's 144 pixels per inch make 10 * 144 / 72 = 20
  // pixels.
  EXPECT_EQ(sized.pixelSize(), 20);
}

TEST_F(Drawing, DropMarkerIsGreen) {
  QImage image = BlankImage(30, 60);
  QPainter painter(&image);
  DrawDropMarker(painter, 1.0, QRect(3, 40, 24, 20), QRect(10, 0, 10, 40));
  painter.end();
  // This point is the middle of the second rectangle, above the first one, which starts at y 40.
  EXPECT_TRUE(SameRgb(image.pixel(15, 20), clGreen));
}

}  // namespace

}  // namespace drawing_test
