// Panels and status controls as widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "ControlsTestApp.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "platform/rtl/IniFiles.h"

namespace panels_test {

namespace {

// The temporary folder is new for each test, so the ini file does not exist until a test writes
// it.
class Panels : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureControlsApp();
    ASSERT_TRUE(Dir.isValid());
    Ini = Dir.filePath("Panels.ini").toStdString();
  }
  QTemporaryDir Dir;
  std::string Ini;
};

// Moves the mouse to the point before pressing, so a control that tracks what lies under the
// cursor knows the part by the time the button goes down. sendEvent delivers at once, so the
// result can be checked as soon as this returns.
void Click(QWidget* AWidget, QPoint APoint) {
  QMouseEvent move(QEvent::MouseMove, APoint, AWidget->mapToGlobal(APoint), Qt::NoButton, Qt::NoButton, {});
  QApplication::sendEvent(AWidget, &move);
  QMouseEvent down(QEvent::MouseButtonPress, APoint, AWidget->mapToGlobal(APoint), Qt::LeftButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(AWidget, &down);
  QMouseEvent up(QEvent::MouseButtonRelease, APoint, AWidget->mapToGlobal(APoint), Qt::LeftButton,
                 Qt::NoButton, {});
  QApplication::sendEvent(AWidget, &up);
}

// Only the caption is bold. The controls inside inherit the panel's font,
// and a bold one widened every slash of a device path in a combo.
TEST_F(Panels, OnlyTheSlidePanelsCaptionIsBold) {
  TGWSlidePanel panel;
  // The combo lives on the stack with the panel's client as parent. It must be declared after the
  // panel: it is then destroyed first and leaves its parent, which would otherwise try to delete
  // it.
  QComboBox combo(panel.Client());
  EXPECT_TRUE(panel.CaptionFont().bold());
  EXPECT_FALSE(combo.font().bold());
  EXPECT_EQ(combo.font().pixelSize(), panel.CaptionFont().pixelSize());
}

TEST_F(Panels, SlidePanelIniDefaultsAndRoundTrip) {
  TGWSlidePanel panel;
  panel.setObjectName("pnlSettings");
  // Closed beforehand, so that the read is seen to bring back the default, open at 200 by 200,
  // when the file has nothing to offer.
  panel.SetOpened(false);
  panel.ReadFromIni(Ini);  // no file, no section
  EXPECT_TRUE(panel.Opened());
  EXPECT_EQ(panel.size(), QSize(200, 200));

  panel.SetOpenedSize(260, 310);
  panel.SetOpened(false);
  panel.WriteToIni(Ini);
  TIniFile ini(Ini);
  // The panel is closed when it is written, yet the file holds the opened size and not that of the
  // compact strip. Without that, opening the second panel below could not give 260 by 310.
  EXPECT_EQ(ini.ReadInteger("pnlSettings", "OW", 0), 260);
  EXPECT_EQ(ini.ReadInteger("pnlSettings", "OH", 0), 310);
  EXPECT_FALSE(ini.ReadBool("pnlSettings", "Opened", true));

  TGWSlidePanel again;
  again.setObjectName("pnlSettings");
  again.ReadFromIni(Ini);
  EXPECT_FALSE(again.Opened());
  EXPECT_EQ(again.OpenedWidth(), 260);
  EXPECT_EQ(again.width(), again.CompactSize());  // closed: the compact strip
  again.SetOpened(true);
  EXPECT_EQ(again.size(), QSize(260, 310));
}

TEST_F(Panels, ClosedSlidePanelHasNoClientAreaAndAVerticalCaption) {
  TGWSlidePanel panel;
  panel.SetCaption("Einstellungen");
  auto* child = new QWidget(panel.Client());
  child->setGeometry(5, 5, 50, 20);
  // The header takes the top 27 pixels, which leaves 200 - 27 = 173 for the client.
  EXPECT_EQ(panel.ClientArea(), QRect(0, 27, 200, 173));
  // The panel is never shown, so isVisible would be false in both states; isVisibleTo asks whether
  // the client would appear along with the panel.
  EXPECT_TRUE(panel.Client()->isVisibleTo(&panel));
  panel.SetOpened(false);
  EXPECT_EQ(panel.ClientArea().width(), 0);
  EXPECT_FALSE(panel.Client()->isVisibleTo(&panel));
  QImage image = BlankImage(panel.width(), panel.height());
  panel.render(&image);
  // The caption runs down the strip below the slide button, so dark pixels
  // lie there in a column narrower than the strip.
  int darkRows = 0;
  // Counts rows, not pixels: the break ends a row at its first dark pixel. A caption written
  // across would darken only about one text line's height, so more than 40 rows means that it runs
  // downwards.
  for (int y = 30; y < 200; ++y)
    for (int x = 0; x < panel.width(); ++x)
      if (QColor(image.pixel(x, y)).value() < 90) {
        ++darkRows;
        break;
      }
  EXPECT_GT(darkRows, 40);
}

TEST_F(Panels, SlideHeaderClickToggles) {
  TGWSlidePanel panel;
  panel.setMouseTracking(true);
  Click(&panel, QPoint(50, 10));
  EXPECT_FALSE(panel.Opened());
  // The closed panel is an upright strip, so the second click goes near its left edge and further
  // down, where the first one went along the header at the top.
  Click(&panel, QPoint(10, 50));
  EXPECT_TRUE(panel.Opened());
}

TEST_F(Panels, EmptyGroupBoxRealBottom) {
  QWidget parent;
  TGWGroupbox box(&parent);
  box.move(0, 12);
  // The real bottom is measured in the parent's coordinates: the empty box's height of 59 plus its
  // top at 12.
  EXPECT_EQ(box.GetRealBottom(), 59 + 12);
  EXPECT_EQ(box.OpenHeight(), 59);
  EXPECT_EQ(box.height(), 59);
  auto* child = new QWidget(&box);
  child->setGeometry(6, 30, 100, 40);
  box.ResizeBox();
  // The child ends at 30 + 40 = 70, and the box adds 4 + 1 below it.
  EXPECT_EQ(box.height(), 70 + 4 + 1);
}

TEST_F(Panels, GroupBoxOpenButton) {
  TGWGroupbox box;
  Click(&box, QPoint(20, 10));
  EXPECT_TRUE(box.IsOpen()) << "without an open button the mouse cannot close it";
  box.SetShowOpenButton(true);
  box.setMouseTracking(true);
  Click(&box, QPoint(20, 10));
  EXPECT_FALSE(box.IsOpen());
  EXPECT_EQ(box.height(), 27);
  // Taking the open button away also opens a closed box, which the mouse could no longer do.
  box.SetShowOpenButton(false);
  EXPECT_TRUE(box.IsOpen());
  EXPECT_EQ(box.height(), box.OpenHeight());
}

TEST_F(Panels, StatusLineCheckLayout) {
  QWidget window;
  window.resize(400, 100);
  TGWStatusLine line(&window);
  line.setGeometry(0, 79, 400, 21);
  QWidget a(&line), b(&line), c(&line);
  SetGWAlign(&a, TGWAlign::Left);
  SetGWAlign(&b, TGWAlign::Left);
  SetGWAlign(&c, TGWAlign::Right);
  a.setGeometry(0, 1, 40, 20);
  b.setGeometry(50, 1, 60, 20);
  c.setGeometry(40, 1, 30, 20);
  line.InitLayout({&a, &b, &c});
  // The left-aligned controls are packed from the left, so b moves to 0 + 40 = 40, the width of a.
  // The right-aligned c goes to the other end, 400 - 30 = 370.
  line.CheckLayout();  // lefts 0, 50, 40: out of order
  EXPECT_EQ(a.x(), 0);
  EXPECT_EQ(b.x(), 40);
  EXPECT_EQ(c.x(), 370);
  a.setGeometry(0, 1, 40, 20);
  b.setGeometry(40, 1, 60, 20);
  c.setGeometry(50, 1, 30, 20);
  // The lefts now rise in the order given to InitLayout, and that alone decides: c stays at 50
  // although it is aligned right.
  line.CheckLayout();  // 0, 40, 50: nothing moves
  EXPECT_EQ(c.x(), 50);
}

TEST_F(Panels, ProgressBarStatusText) {
  TGWProgressbar bar;
  bar.resize(80, 21);
  bar.SetPosition(50);
  bar.SetEllipsis(ekEnd);
  bar.SetStatusText("Stempel werden gesendet und gespeichert");
  QImage image = BlankImage(80, 21);
  bar.render(&image);
  // At position 50 of an 80 pixel bar the left end is filled and the right end still shows the
  // background.
  EXPECT_TRUE(SameRgb(image.pixel(1, 1), 0x33E033));
  EXPECT_TRUE(SameRgb(image.pixel(78, 1), gwLightBack));
  // The text is shortened here by the same function with 80 - 6 = 74 pixels of room, to show that
  // it does not fit and ends in the ellipsis character.
  const QString shown = ElideText(bar.fontMetrics(), bar.StatusText(), ekEnd, 80 - 6);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_EQ(ElideText(bar.fontMetrics(), "a/b/c/d/e/f/g/h/i/j/k/l/m", ekPath, 40).left(1), "a");
  int dark = 0;
  for (int x = 0; x < 80; ++x) dark += QColor(image.pixel(x, 10)).value() < 90;
  EXPECT_GT(dark, 0);
  bar.SetOrientation(Qt::Vertical);
  // A fresh image is needed, or the dark text pixels of the first rendering could be counted
  // again.
  image = BlankImage(80, 21);
  bar.render(&image);
  dark = 0;
  for (int x = 0; x < 80; ++x) dark += QColor(image.pixel(x, 10)).value() < 90;
  EXPECT_EQ(dark, 0) << "a vertical bar shows no text";
}

TEST_F(Panels, ReadOnlyCheckBoxIgnoresClicksAndKeys) {
  TGWCheckbox box;
  box.SetReadOnly(true);
  box.click();
  EXPECT_FALSE(box.isChecked());
  EXPECT_EQ(box.Options().Fill[gsHot].Color, clWhite);
  box.SetReadOnly(false);
  box.click();
  EXPECT_TRUE(box.isChecked());
  int keys = 0;
  // The counter adds only presses of the A key, so exactly one is expected from the single event
  // sent once the box is no longer read-only.
  QObject::connect(&box, &TGWCheckbox::KeyDown, [&](int AKey, Qt::KeyboardModifiers) { keys += AKey == Qt::Key_A; });
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(&box, &key);
  EXPECT_EQ(keys, 1);
}

TEST_F(Panels, SwitchKeepsItsMinimumSize) {
  TGWSwitch sw;
  sw.resize(20, 10);
  EXPECT_EQ(sw.size(), QSize(36, 18));
  sw.click();
  EXPECT_TRUE(sw.SwitchState());
  QImage image = BlankImage(36, 18);
  sw.render(&image);
  // Column 27 is three quarters of the width of 36, the middle of the right half, where the thumb
  // lies when on.
  EXPECT_TRUE(SameRgb(image.pixel(27, 9), 0x00E000));  // thumb at the right when on
}

TEST_F(Panels, ScrollBarWithNothingToScrollIsGrey) {
  TGWScrollBar bar(Qt::Vertical);
  bar.resize(17, 120);
  bar.setRange(0, 0);
  QImage image = BlankImage(17, 120);
  bar.render(&image);
  EXPECT_TRUE(SameRgb(image.pixel(8, 60), gwTrackDisabled));
  bar.setRange(0, 100);
  bar.setPageStep(10);
  image = BlankImage(17, 120);
  bar.render(&image);
  const TFlatScrollBar parts = bar.FlatParts();
  EXPECT_GT(parts.Thumb.height(), 0);
  EXPECT_TRUE(SameRgb(image.pixel(8, parts.Thumb.center().y()), FlatButtonColor(gsNormal)));
  // The value is still 0, so the thumb sits at the top and 20 pixels below it there is bare track.
  EXPECT_TRUE(SameRgb(image.pixel(8, parts.Thumb.bottom() + 20), gwTrack));
}

TEST_F(Panels, ScrollBoxIgnoresTheWheel) {
  TGWScrollbox box;
  box.resize(100, 100);
  auto* content = new QWidget;
  // The content is four times as high as the box, so the bar has a range and a value of 0 at the
  // end really means that the wheel was ignored.
  content->resize(100, 400);
  box.setWidget(content);
  box.show();
  QApplication::processEvents();
  // A delta of -120 is one notch towards the user, which would scroll down; a turn the other way
  // would leave the value at 0 in any case.
  QWheelEvent wheel(QPointF(50, 50), box.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(box.viewport(), &wheel);
  EXPECT_EQ(box.verticalScrollBar()->value(), 0);
}

}  // namespace

}  // namespace panels_test
