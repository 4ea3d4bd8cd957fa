// Buttons and the in-window menus as widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "ControlsTestApp.h"
#include "controls/GWButtons.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMenus.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtApplication.h"

namespace buttons_menus_test {

namespace {

class ButtonsMenus : public ::testing::Test {
protected:
  void SetUp() override { EnsureControlsApp(); }
  const TGWImageList* Dlg = GWImageModul().List("imlDlgButtons");
};

// Handling one event can post another, as when a focus change leads to a menu being hidden, so a
// single pass might stop halfway.
void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Shows the window and makes it the active one, so that focus moves.
void ShowActive(QWidget& AWindow) {
  AWindow.show();
  AWindow.activateWindow();
  QApplication::setActiveWindow(&AWindow);
  Settle();
}

// The image is 16 wide, and 16 + 10 gives 26.
TEST_F(ButtonsMenus, AutoSizeWithoutCaptionIsImagePlusTen) {
  QWidget window;
  TGWButton button(&window);
  button.SetImages(Dlg);
  button.SetImageIndex(dbOK);
  button.SetAutoSize(true);
  EXPECT_EQ(button.width(), 26);
}

TEST_F(ButtonsMenus, RightAlignedAutoSizeKeepsItsRightEdge) {
  QWidget window;
  TGWButton button(&window);
  // The right edge starts at 200 + 120 = 320. Every later width change has to move x instead of
  // that edge.
  button.setGeometry(200, 10, 120, 25);
  button.SetAlignment(Qt::AlignRight);
  button.SetImages(Dlg);
  button.SetCaption("Abbrechen");
  button.SetAutoSize(true);
  const int captionWidth = QFontMetrics(button.font()).horizontalAdvance("Abbrechen");
  // A caption adds its own width and a gap of 5 to the image of 16 and the margin of 10.
  EXPECT_EQ(button.width(), captionWidth + 10 + 5 + 16);
  EXPECT_EQ(button.x() + button.width(), 320);
  // The shorter caption shrinks the button again without another SetAutoSize call, and the edge
  // must still be at 320.
  button.SetCaption("OK");
  EXPECT_EQ(button.x() + button.width(), 320);
}

// A key name stays apart from the caption: the item grows by the key's
// width and a gap, and the key is painted in the item's right part.
TEST_F(ButtonsMenus, MenuItemShowsItsShortCutApartFromTheCaption) {
  QWidget window;
  window.resize(400, 40);
  TGWMenuItem item(&window);
  item.SetImages(Dlg);
  item.SetImageIndex(dbOK);
  item.SetCaption("Loeschen");
  const int captionOnly = item.width();
  item.SetShortCutText("Del");
  const int keyWidth = QFontMetrics(item.font()).horizontalAdvance("Del");
  // A lower bound: the key's width plus two spacings is the least by which the item has to grow.
  EXPECT_GE(item.width(), captionOnly + keyWidth + 2 * item.Spacing());
  const QImage withKey = item.grab().toImage();
  item.SetShortCutText("");
  EXPECT_EQ(item.width(), captionOnly);
  // Without its key the item is narrower. It is brought back to the earlier size so that the same
  // rectangle can be cut out of both pictures.
  item.resize(withKey.width(), withKey.height());
  const QImage withoutKey = item.grab().toImage();
  // The key's text ends 3 pixels before the right edge, so the compared area holds the key and not
  // the caption.
  const QRect keyArea(withKey.width() - 3 - keyWidth, 0, keyWidth, withKey.height());
  EXPECT_NE(withKey.copy(keyArea), withoutKey.copy(keyArea)) << "the key is painted at the right";
}

TEST_F(ButtonsMenus, HighlightLinkOnlyForLinkButtons) {
  TGWButton plain;
  const TColor before = plain.Options().Fill[gsNormal].Color;
  // On a plain button the call is refused: the property stays false and the fill keeps its colour.
  plain.SetHighlightLink(true);
  EXPECT_FALSE(plain.HighlightLink());
  EXPECT_EQ(plain.Options().Fill[gsNormal].Color, before);
  TGWButton link;
  link.SetLinkButton(true);
  // A link button starts with a fully transparent normal fill. Highlighting gives it a lightened
  // hot colour and has to raise the alpha to 255 as well, or the colour would not be seen.
  EXPECT_EQ(link.Options().Fill[gsNormal].Alpha, 0);
  EXPECT_EQ(link.Options().FontColor[gsHot], clBlue);
  link.SetHighlightLink(true);
  EXPECT_EQ(link.Options().Fill[gsNormal].Color, LightenColor(gwHotFill, 50));
  EXPECT_EQ(link.Options().Fill[gsNormal].Alpha, 255);
}

TEST_F(ButtonsMenus, LedAtScaleOneAndAHalf) {
  QWidget window;
  // 144 pixels per inch is one and a half times the usual 96; the LED takes its scale from this
  // property of its window.
  window.setProperty("PixelsPerInch", 144);
  TGWCSLed led(&window);
  led.resize(30, 30);
  led.SetLedStatus(3);
  QImage image = BlankImage(30, 30);
  led.render(&image);
  EXPECT_TRUE(SameRgb(image.pixel(15, 15), 0x3399FF));
  EXPECT_TRUE(SameRgb(image.pixel(15, 4), 0x3399FF));  // the circle reaches 3 in
  EXPECT_FALSE(SameRgb(image.pixel(15, 1), 0x3399FF));
  // With a margin of 3 in a box of 30 the radius is 12. The point (3, 3) lies about 17 from the
  // centre, so it is outside the circle although it is inside the square around it.
  EXPECT_FALSE(SameRgb(image.pixel(3, 3), 0x3399FF));
}

TEST_F(ButtonsMenus, DefaultButtonPaintsFocused) {
  QWidget window;
  TGWButton button(&window);
  // The button does not have the focus here; being the default is enough for the focused look.
  // Disabling it takes precedence over that.
  button.SetDefault(true);
  EXPECT_EQ(button.ControlState(), gsFocused);
  QImage image = BlankImage(75, 25);
  button.render(&image);
  EXPECT_TRUE(SameRgb(image.pixel(10, 3), FlatButtonColor(gsFocused)));
  button.setEnabled(false);
  EXPECT_EQ(button.ControlState(), gsDisabled);
}

TEST_F(ButtonsMenus, ColorGridPicksACellAndIgnoresGaps) {
  QWidget window;
  window.resize(400, 300);
  TGWColorButton button(&window);
  button.move(20, 20);
  int changes = 0;
  QObject::connect(&button, &TGWColorButton::ColorChanged, [&] { ++changes; });
  button.click();
  TGWColorGrid* grid = button.ColorGrid();
  ASSERT_NE(grid, nullptr);
  EXPECT_FALSE(grid->isHidden());
  EXPECT_EQ(grid->geometry(), QRect(20, 45, 150, 114));
  // Points are in the grid's own coordinates. sendEvent delivers at once, so the counter can be
  // checked right after the call without processing events.
  auto press = [&](QPoint p) {
    QMouseEvent down(QEvent::MouseButtonPress, p, grid->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(grid, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, p, grid->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(grid, &up);
  };
  // A press in a gap is no choice: it reports nothing and leaves the grid open for another try. A
  // press on a cell sets the colour, signals once and closes the grid.
  press(QPoint(20, 8));  // the gap between column 1 and 2
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(grid->isHidden());
  press(QPoint(30, 10));  // column 2, row 1
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(button.ColorValue(), TColor(0x008080));
  EXPECT_TRUE(grid->isHidden());
  button.SetColorGridAlignment(TColorGridAlignment::Right);
  // Called directly because the grid is hidden by now and no click opens it again. Its right edge
  // must meet the button's, so the grid reaches out to the left.
  grid->LayoutGrid();
  EXPECT_EQ(grid->x() + grid->width(), button.x() + button.width());
}

// A window that answers WM_HIDESUBMENUS.
class TMainWindow : public QWidget {
protected:
  // The menu message is tried first and ends here when it was handled; other events go on to
  // QWidget as usual.
  bool event(QEvent* AEvent) override {
    if (HandleHideSubMenus(this, AEvent)) return true;
    return QWidget::event(AEvent);
  }
};

// A main window with one menu item, its panel with one entry, and an edit that can take the focus
// away. The pointers do not own anything: the widgets hang below Window and are deleted with it.
struct TMenuFixture {
  TMainWindow Window;
  TGWMenuBar* Bar;
  TGWMenuItem* Item;
  TGWSubMenu* Sub;
  QLineEdit* Other;

  // The width decides the case: 180 fits into the window's 400, 600 does not.
  explicit TMenuFixture(int AMenuWidth = 180) {
    // An item under the pointer stays hot, so a pointer left over the menu
    // bar's place by an earlier test must not decide these tests.
    QCursor::setPos(-1000, -1000);
    Window.resize(400, 200);
    Bar = new TGWMenuBar(&Window);
    Bar->setGeometry(0, 0, 400, 25);
    Item = new TGWMenuItem(Bar);
    Item->setGeometry(40, 0, 60, 25);
    Item->setText("Datei");
    Sub = new TGWSubMenu(&Window);
    // Parked to the left of the window, so a test can tell that opening really moved the panel.
    Sub->setGeometry(-300, 0, AMenuWidth, 60);
    Sub->Loaded();
    auto* entry = new TGWMenuItem(Sub);
    entry->setGeometry(0, 0, AMenuWidth, 25);
    entry->setText("Öffnen");
    Other = new QLineEdit(&Window);
    Other->setGeometry(10, 150, 100, 22);
    Item->SetSubMenu(Sub);
    SetMainForm(&Window);
  }
  // The destructor body runs before the members are destroyed, so the main form is unset while
  // Window still exists.
  ~TMenuFixture() { SetMainForm(nullptr); }
};

TEST_F(ButtonsMenus, SubMenuOpensUnderItsItemAndHidesWhenFocusLeaves) {
  TMenuFixture f;
  ShowActive(f.Window);
  f.Item->click();
  Settle();
  ASSERT_TRUE(f.Sub->isVisible());
  // The left edge comes from the item at 40 and the top from the lower edge of the bar, 0 + 25.
  EXPECT_EQ(f.Sub->geometry().topLeft(), QPoint(40, 25));
  EXPECT_EQ(f.Sub->height(), 25);  // measured to its content
  EXPECT_EQ(f.Item->ControlState(), gsHot);
  EXPECT_TRUE(f.Sub->hasFocus());
  // Taking the focus is all that happens here. The panel closes because it lost the focus, and its
  // item has to drop the hot look with it.
  f.Other->setFocus();
  Settle();
  EXPECT_FALSE(f.Sub->isVisible());
  EXPECT_EQ(f.Item->ControlState(), gsNormal);
}

TEST_F(ButtonsMenus, HideSubMenusMessageClosesOpenMenus) {
  TMenuFixture f;
  ShowActive(f.Window);
  f.Item->OpenSubMenu();
  ASSERT_TRUE(f.Sub->isVisible());
  // The message is only queued; it reaches TMainWindow::event, and through it the open menus,
  // while Settle processes events.
  PostMessage(&f.Window, WM_HIDESUBMENUS);
  Settle();
  EXPECT_FALSE(f.Sub->isVisible());
}

TEST_F(ButtonsMenus, WideSubMenuOpensAtLeftZeroWithClientWidth) {
  TMenuFixture f(600);
  ShowActive(f.Window);
  f.Item->OpenSubMenu();
  // The item stands at 40, but a panel of 600 does not fit into 400 from any position. It goes to
  // the left border and is cut to the client width.
  EXPECT_EQ(f.Sub->x(), 0);
  EXPECT_EQ(f.Sub->width(), 400);
}

TEST_F(ButtonsMenus, LowSubMenuMakesTheWindowTaller) {
  TMenuFixture f;
  f.Window.resize(400, 40);
  ShowActive(f.Window);
  f.Item->OpenSubMenu();
  // The bar takes 25 and the measured panel another 25. That is 50, more than the 40 the window
  // had, so opening has to enlarge the window.
  EXPECT_EQ(f.Window.height(), 25 + 25);
}

// A panel with nothing to show is not offered, and is again once it has.
TEST_F(ButtonsMenus, AnItemWhosePanelShowsNothingIsHiddenUntilThePanelHasAnEntry) {
  TMenuFixture f;
  ShowActive(f.Window);
  auto* entry = f.Sub->findChild<TGWMenuItem*>();
  ASSERT_NE(entry, nullptr);
  entry->hide();
  // The attempt to open finds no entry to show, so it hides the item instead of showing an empty
  // panel. ResizeMenu later brings the item back because the panel itself had caused the hiding.
  f.Item->OpenSubMenu();
  EXPECT_TRUE(f.Item->isHidden());
  EXPECT_FALSE(f.Sub->isVisible());
  entry->show();
  f.Sub->ResizeMenu();
  EXPECT_FALSE(f.Item->isHidden());
  // An item its window hid on purpose stays hidden.
  f.Item->hide();
  f.Sub->ResizeMenu();
  EXPECT_TRUE(f.Item->isHidden());
}

TEST_F(ButtonsMenus, PopupFromPosMeasuresOnlyWhenHidden) {
  TMenuFixture f;
  ShowActive(f.Window);
  f.Sub->PopupFromPos(QPoint(10, 50));
  EXPECT_EQ(f.Sub->MeasureCount(), 1);
  // With this flag set the next popup only moves the panel. After hide() the following popup
  // measures again, so changes made while it was hidden are taken in.
  f.Sub->SetHadBeenVisible(true);
  f.Sub->PopupFromPos(QPoint(20, 60));
  EXPECT_EQ(f.Sub->MeasureCount(), 1);  // shown before: only moved
  EXPECT_EQ(f.Sub->pos(), QPoint(20, 60));
  f.Sub->hide();
  f.Sub->PopupFromPos(QPoint(20, 60));
  EXPECT_EQ(f.Sub->MeasureCount(), 2);
}

TEST_F(ButtonsMenus, ToolBarScrollsWhenItemsDoNotFit) {
  QWidget window;
  TGWToolBar bar(&window);
  bar.setGeometry(0, 0, 100, 35);
  // Four items of 50 need 200 in a bar of 100, so the scroll buttons must appear.
  for (int i = 0; i < 4; ++i) {
    auto* item = new TGWMenuItem(&bar);
    item->resize(50, 35);
    item->move(i * 50, 0);
    SetGWAlign(item, TGWAlign::Left);
  }
  bar.Realign();
  EXPECT_TRUE(bar.ScrollButtonsShown());
  EXPECT_FALSE(bar.FirstScrollButton()->isEnabled());
  bar.ScrollBy(TGWToolBar::ScrollOffset);
  EXPECT_EQ(bar.ScrollPosition(), 15);
  EXPECT_TRUE(bar.FirstScrollButton()->isEnabled());
  bar.ScrollBy(1000);
  // The buttons take 30 of the 100, which leaves 70 for the items. The furthest position is 200 -
  // 70 = 130, and the request for 1000 more stops there.
  EXPECT_EQ(bar.ScrollPosition(), 200 - 70);
  EXPECT_FALSE(bar.SecondScrollButton()->isEnabled());
  // At 300 all items fit. The buttons go away and the old offset must return to 0, or the first
  // items would stay out of view.
  bar.resize(300, 35);
  bar.Realign();  // a hidden widget gets its resize event only when shown
  EXPECT_FALSE(bar.ScrollButtonsShown());
  EXPECT_EQ(bar.ScrollPosition(), 0);
}

TEST_F(ButtonsMenus, MenuPanelMeasuresItsChildren) {
  QWidget window;
  TGWMenuPanel panel(&window);
  panel.setGeometry(0, 10, 200, 100);
  auto* a = new QWidget(&panel);
  a->setGeometry(0, 0, 40, 30);
  SetGWAlign(a, TGWAlign::Left);
  auto* b = new QWidget(&panel);
  b->setGeometry(40, 0, 60, 50);
  SetGWAlign(b, TGWAlign::Right);
  SetBottomMargin(b, 4);
  // The widths of both children add up, 40 + 60, whichever side they are aligned to.
  EXPECT_EQ(panel.GetRealWidth(), 100);
  // The lowest child counts together with its margin, 50 + 4 against the other's 30, and the
  // panel's own top of 10 is added.
  EXPECT_EQ(TGWMenuPanel::GetPanelRealBottom(&panel), 54 + 10);
  EXPECT_EQ(panel.CheckRealWidth(), 100);
  // CheckRealWidth also applies what it measured, so the panel shrinks from 200 to 100.
  EXPECT_EQ(panel.width(), 100);
}

TEST_F(ButtonsMenus, CopyFormIconTakesTheListOfTheDialogsScale) {
  TGWButton menuButton;
  menuButton.SetImages(GWImageModul().List("imlMenuMain"));
  menuButton.SetImageIndex(mmProgram);
  QWidget dialog;
  dialog.setProperty("PixelsPerInch", 144);
  // The icon is not passed to CopyFormIcon, which has to find it among the dialog's children.
  auto* icon = new TGWFormIcon(&dialog);
  CopyFormIcon(&menuButton, &dialog);
  // The list follows the dialog's 144 and not the button's own list, while the index is carried
  // over unchanged. At 96 the next call puts the normal list back.
  EXPECT_EQ(icon->Images(), GWImageModul().List("imlMenuMainLarge"));
  EXPECT_EQ(icon->ImageIndex(), mmProgram);
  dialog.setProperty("PixelsPerInch", 96);
  CopyFormIcon(&menuButton, &dialog);
  EXPECT_EQ(icon->Images(), GWImageModul().List("imlMenuMain"));
}

}  // namespace

}  // namespace buttons_menus_test
