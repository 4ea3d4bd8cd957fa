/*
 * Implements menus made of ordinary child widgets: items that open sub-menu panels, and bars that
 * scroll when their items do not fit. A click first closes the open sub-menus through a posted
 * message, then the item has its sub-menu measured, placed, shown and focused. The focus matters
 * afterwards, since a sub-menu closes itself when the focus leaves it. Sizes come from the
 * children that are not hidden, with panels measured recursively. The bars lay out their children
 * again whenever they are resized or a child comes or goes.
 */
#include "controls/GWMenus.h"

#include <QApplication>
#include <QChildEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include "controls/GWImageContainer.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtCanvas.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/MathUtils.h"

// Read when a sub-menu is constructed, so a later change does not recolour existing ones.
TColor SubMenuColor = gwHotFill;

namespace {

// Runs other handlers in the middle of the caller, so widget state may have changed when it
// returns.
void ProcessMessagesQuietly() {
  RunGuarded([] { AppService().ProcessMessages(); });
}

// The container counts as inside itself, a null widget never does. Qt's isAncestorOf stops at
// window borders, so a dialog owned by the container is outside.
bool IsInside(const QWidget* AContainer, const QWidget* AWidget) {
  return AWidget && (AWidget == AContainer || AContainer->isAncestorOf(AWidget));
}

QList<QWidget*> ShownChildren(const QWidget* AParent) {
  QList<QWidget*> shown;
  // Asks isHidden, not isVisible: the children of a closed sub-menu are all invisible, yet must
  // count when it is measured.
  for (QWidget* child : AParent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isWindow() && !child->isHidden()) shown.append(child);
  return shown;
}

// A child's bottom as a container measures it: a container that sizes
// itself to its content is asked for its real bottom.
int ChildBottom(QWidget* AChild) {
  // Calls GetPanelRealBottom, which calls back here for the panel's own children, so nested panels
  // are measured to any depth. A plain child at y 10 with height 20 and margin 4 ends at 34.
  if (auto* panel = dynamic_cast<TGWMenuPanel*>(AChild)) return TGWMenuPanel::GetPanelRealBottom(panel);
  if (auto* sized = dynamic_cast<IGWRealBottom*>(AChild)) return sized->GetRealBottom();
  return AChild->y() + AChild->height() + BottomMarginOf(AChild);
}

// The colour moved a tenth towards more contrast: dark text gets lighter,
// light text darker.
TColor ShiftForContrast(TColor AColor) {
  const QColor q = ToQColor(AColor);
  // A TColor may be a system colour such as clWindowText; it is resolved to plain RGB before being
  // lightened or darkened.
  const TColor plain = RGB(q.red(), q.green(), q.blue());
  return q.lightness() < 128 ? LightenColor(plain, 10) : DarkenColor(plain, 10);
}

}  // namespace

// The margin is kept as a dynamic property, so any widget can carry one; it reads as 0 where none
// was set.
int BottomMarginOf(const QWidget* AControl) { return AControl->property("GWBottomMargin").toInt(); }
void SetBottomMargin(QWidget* AControl, int AMargin) { AControl->setProperty("GWBottomMargin", AMargin); }

// ---- TGWMenuItem

TGWMenuItem::TGWMenuItem(QWidget* AParent) : TGWButton(AParent) {
  FAutoSize = true;
  FAlignment = Qt::AlignLeft;
  FWordWrap = true;
  FOptions.FontColor[gsNormal] = clWindowText;
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { ItemClick(); }); });
}

// Links item and sub-menu in both directions. Null only drops the item's own link.
void TGWMenuItem::SetSubMenu(TGWSubMenu* ASubMenu) {
  if (ASubMenu == FSubMenu) return;
  FSubMenu = ASubMenu;
  if (!ASubMenu) return;
  ASubMenu->SetMenuItem(this);
  ASubMenu->PositionSubMenu(0);
}

void TGWMenuItem::ItemClick() {
  // Order matters here. Moving the focus away lets a focused sub-menu close itself, and the posted
  // message closes the rest once it is processed. Opening the new sub-menu before that message is
  // delivered would have it closed again at once.
  if (QWidget* parent = parentWidget()) parent->setFocus();
  ProcessMessagesQuietly();
  if (QWidget* main = MainForm()) PostMessage(main, WM_HIDESUBMENUS);
  ProcessMessagesQuietly();
  if (FSubMenu) OpenSubMenu();
}

void TGWMenuItem::OpenSubMenu() {
  if (!FSubMenu || !FSubMenu->isHidden()) return;
  // Measuring may hide this very item when the panel is empty, hence the check that follows.
  FSubMenu->ResizeMenu();
  if (isHidden()) return;  // the panel has nothing to show
  FSubMenu->SetHadBeenVisible(true);
  int offset = 0;
  auto* bar = dynamic_cast<TGWMenuBar*>(parentWidget());
  if (bar && bar->ScrollButtonsShown()) offset = bar->FirstScrollButton()->width();
  FSubMenu->PositionSubMenu(offset);
  FSubMenu->show();
  FSubMenu->raise();
  // FocusChanged reacts only to focus leaving the sub-menu, so without this the menu would not
  // close when the user goes elsewhere.
  FSubMenu->setFocus();
  update();
}

void TGWMenuItem::HideSubMenu() {
  if (!FSubMenu) return;
  FSubMenu->hide();
  // Messages run once after hiding and once after the update, so both the uncovered area and the
  // item are repainted before the caller goes on.
  ProcessMessagesQuietly();
  update();
  ProcessMessagesQuietly();
}

// With a sub-menu, hot, pressed and focused all become hot, and the item stays hot while the menu
// is open. Without one the button's own state is kept.
int TGWMenuItem::ControlState() const {
  const int state = TGWButton::ControlState();
  if (!FSubMenu || state == gsDisabled) return state;
  const bool open = FSubMenu->isVisible();
  return open || state == gsHot || state == gsPressed || state == gsFocused ? gsHot : gsNormal;
}

void TGWMenuItem::keyPressEvent(QKeyEvent* AEvent) {
  switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down: RunGuarded([this] { OpenSubMenu(); }); return;
    // Swallowed: the event stays accepted and does not travel on to the parent.
    case Qt::Key_Up: return;
    default: TGWButton::keyPressEvent(AEvent);
  }
}

void TGWMenuItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int state = ControlState();
  if (state == gsHot) painter.fillRect(rect(), ToQColor(gwHotFill));
  if (state == gsPressed) painter.fillRect(rect(), ToQColor(gwFrame));
  TColor color = FOptions.FontColor[gsNormal];
  // Only the default text colour turns grey on a disabled item; a colour set by the program is
  // kept.
  if (color == clWindowText && !isEnabled()) color = gwGrayText;
  if (state == gsHot || state == gsPressed || state == gsFocused) color = ShiftForContrast(color);
  painter.setFont(font());
  const int keyWidth = ShortCutWidth();
  const QRect area = rect().adjusted(3, 1, -3, -1);
  // The key text's width is taken off the caption's area so the two cannot overlap: an item 120
  // wide has 114 inside the insets, and a key width of 40 leaves 74 for image and caption.
  DrawButtonContent(painter, area.adjusted(0, 0, -keyWidth, 0), FShowCaption ? text() : QString(),
                    CurrentImage(), color, FSpacing, FAlignment, FWordWrap, isEnabled());
  if (keyWidth == 0) return;
  painter.setPen(ToQColor(gwGrayText));
  painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter, FShortCutText);
}

void TGWMenuItem::SetShortCutText(const QString& AText) {
  FShortCutText = AText;
  // The key text is part of CaptionWidth, so the auto-sized bounds must be worked out again.
  AdjustBounds();
  update();
}

// The key's text and the gap before it; nothing when the caption is hidden.
int TGWMenuItem::ShortCutWidth() const {
  if (FShortCutText.isEmpty() || !FShowCaption) return 0;
  return 2 * FSpacing + QFontMetrics(font()).horizontalAdvance(FShortCutText);
}

int TGWMenuItem::CaptionWidth() const { return TGWButton::CaptionWidth() + ShortCutWidth(); }

// ---- TGWSubMenu

TGWSubMenu::TGWSubMenu(QWidget* AOwner) : QWidget(AOwner), FColor(SubMenuColor) {
  setFocusPolicy(Qt::StrongFocus);
  // An explicit hide keeps Qt from showing the menu together with its parent.
  hide();
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget* o, QWidget* n) { RunGuarded([&] { FocusChanged(o, n); }); });
}

// Records the designed size. PositionSubMenu works from FOrgWidth, which ResizeMenu later replaces
// by the measured width.
void TGWSubMenu::Loaded() {
  FOpenHeight = height();
  FOrgWidth = width();
}

void TGWSubMenu::FocusChanged(QWidget* AOld, QWidget* ANow) {
  // Closes only when focus goes from inside to outside; moving between two fields of the menu
  // keeps it open. A null new widget, as when the application is deactivated, counts as outside.
  if (isHidden() || !IsInside(this, AOld) || IsInside(this, ANow)) return;
  hide();
  RepaintMenuItem();
}

void TGWSubMenu::RepaintMenuItem() {
  if (FMenuItem) FMenuItem->update();
}

void TGWSubMenu::PositionSubMenu(int AOffset) {
  FScrollBtnOffset = AOffset;
  QWidget* owner = parentWidget();
  if (!FMenuItem || !owner) return;
  // mapTo is valid only for an ancestor, so an item elsewhere is mapped by way of the screen.
  const QPoint corner = owner->isAncestorOf(FMenuItem)
                            ? FMenuItem->mapTo(owner, QPoint(0, 0))
                            : owner->mapFromGlobal(FMenuItem->mapToGlobal(QPoint(0, 0)));
  const TSubMenuPlacement p =
      PlaceSubMenu(corner, FMenuItem->height(), FOrgWidth, height(), owner->contentsRect().size());
  setGeometry(p.Left, p.Top, p.Width, height());
  // The owner only grows here; closing the menu does not shrink it back.
  if (p.OwnerClientHeight > owner->height()) owner->resize(owner->width(), p.OwnerClientHeight);
}

void TGWSubMenu::ResizeMenu() {
  ++FMeasureCount;
  // A negative x marks a menu not yet placed. It stays negative until PositionSubMenu or
  // PopupFromPos moves the menu.
  if (x() < 0) {
    // Never laid out yet: show it once out of sight so that its children
    // take their sizes.
    move(-2000, y());
    show();
    ProcessMessagesQuietly();
    for (QWidget* child : ShownChildren(this)) {
      if (dynamic_cast<TGWMenuPanel*>(child) || dynamic_cast<IGWRealBottom*>(child)) {
        AlignChildren(child, child->rect());
        ProcessMessagesQuietly();
      }
    }
    AlignChildren(this, rect());
    ProcessMessagesQuietly();
    hide();
    ProcessMessagesQuietly();
  }
  int width = 0, height = 0;
  for (QWidget* child : ShownChildren(this)) {
    const TGWAlign align = GWAlignOf(child);
    // Top and bottom children stretch to the menu's width, so they cannot determine it. Left
    // children of 80 at x 0 and 60 at x 80 give 140, even beside a top strip of 200.
    if (align != TGWAlign::Top && align != TGWAlign::Bottom) width = std::max(width, child->x() + child->width());
    height = std::max(height, ChildBottom(child));
  }
  resize(width, height);
  FOpenHeight = height;
  FOrgWidth = width;
  OfferOnlyWithItems();
}

// An item that opens an empty panel promises what is not there; it comes
// back when the panel has something to show again.
void TGWSubMenu::OfferOnlyWithItems() {
  if (!FMenuItem) return;
  // The flag makes sure that only an item hidden here is shown again; one hidden by the program
  // stays hidden.
  const bool empty = ShownChildren(this).isEmpty();
  if (empty && !FMenuItem->isHidden()) {
    FMenuItem->hide();
    FHidForEmptiness = true;
  } else if (!empty && FHidForEmptiness) {
    FMenuItem->show();
    FHidForEmptiness = false;
  }
}

// The position is in the parent's coordinates. The menu does not take the focus here, so it closes
// by itself only after the focus has been inside and left.
void TGWSubMenu::PopupFromPos(QPoint ALeftTop) {
  if (isHidden() || !FHadBeenVisible) ResizeMenu();
  if (FHidForEmptiness) return;  // nothing to show
  move(ALeftTop);
  show();
  raise();
}

void TGWSubMenu::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(FColor));
}

void HideAllSubMenus(QWidget* AWindow) {
  if (!AWindow) return;
  // Hides directly instead of through HideSubMenu, which processes messages; a handler run in
  // mid-loop could delete a menu still in this list.
  for (TGWSubMenu* menu : AWindow->findChildren<TGWSubMenu*>()) {
    if (menu->isHidden()) continue;
    menu->hide();
    menu->RepaintMenuItem();
  }
}

// To be called from a window's event handling; true means the event was consumed. ItemClick posts
// the message to MainForm, so that window has to pass its events here.
bool HandleHideSubMenus(QWidget* AWindow, const QEvent* AEvent) {
  if (!AsMessage(AEvent, WM_HIDESUBMENUS)) return false;
  HideAllSubMenus(AWindow);
  return true;
}

// ---- TGWMenuPanel

TGWMenuPanel::TGWMenuPanel(QWidget* AParent) : QWidget(AParent) { UseProgramFont(this); }

// Fits the height to the caption wrapped at the present width, so the width must be set first. Two
// thirds of a line are added as air: wrapped text 30 high with a line height of 15 gives 40.
int TGWMenuPanel::CheckWWHeight() {
  const QFontMetrics metrics(font());
  const QRect text = metrics.boundingRect(QRect(0, 0, std::max(1, width()), 100000),
                                          Qt::TextWordWrap, FCaption);
  const int h = text.height() + static_cast<int>(Round(metrics.height() * 2.0 / 3.0));
  resize(width(), h);
  return h;
}

int TGWMenuPanel::GetRealWidth() const {
  int width = 0;
  for (QWidget* child : ShownChildren(this)) {
    const TGWAlign align = GWAlignOf(child);
    // Only left and right children stand side by side and add up; the others take whatever width
    // the panel has.
    if (align == TGWAlign::Left || align == TGWAlign::Right) width += child->width();
  }
  return width;
}

int TGWMenuPanel::CheckRealWidth() {
  const int width = GetRealWidth();
  resize(width, height());
  return width;
}

int TGWMenuPanel::GetPanelRealBottom(QWidget* APanel) {
  int largest = 0;
  for (QWidget* child : ShownChildren(APanel)) largest = std::max(largest, ChildBottom(child));
  if (largest <= 0) return APanel->height();
  // The children's bottoms are relative to the panel, so its own y is added: a largest bottom of
  // 65, y 10 and margin 5 give 80. The panel's current height plays no part.
  return largest + APanel->y() + BottomMarginOf(APanel);
}

// ---- TGWMenuSeparator

TGWMenuSeparator::TGWMenuSeparator(QWidget* AParent) : QWidget(AParent) {
  setFocusPolicy(Qt::NoFocus);
  SetGWAlign(this, TGWAlign::Left);
  setEnabled(false);
  resize(6, height());
}

// The line runs across the direction of alignment and stops two pixels short of each end; with no
// alignment, or as client, nothing is drawn. At 6 by 25 and aligned left it goes from (3, 2) to
// (3, 22).
void TGWMenuSeparator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(ToQColor(gwFrame), 0));
  const TGWAlign align = GWAlignOf(this);
  if (align == TGWAlign::Top || align == TGWAlign::Bottom) {
    const int y = height() / 2;
    painter.drawLine(2, y, width() - 3, y);
  } else if (align == TGWAlign::Left || align == TGWAlign::Right) {
    const int x = width() / 2;
    painter.drawLine(x, 2, x, height() - 3);
  }
}

// ---- TGWToolBar

namespace {

class TGWToolBarScrollButton : public QAbstractButton {
public:
  TGWToolBarScrollButton(QWidget* AParent, int ADirection) : QAbstractButton(AParent), FDirection(ADirection) {
    setFocusPolicy(Qt::NoFocus);
    // While the button is held down, Qt repeats the clicked signal, and each one scrolls by a
    // further step.
    setAutoRepeat(true);
    setAutoRepeatDelay(TGWToolBar::ScrollInterval);
    setAutoRepeatInterval(TGWToolBar::ScrollInterval);
    // Makes Qt repaint on entering and leaving, which the hot state in paintEvent depends on.
    setAttribute(Qt::WA_Hover, true);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    int state = gsNormal;
    if (!isEnabled())
      state = gsDisabled;
    else if (isDown())
      state = gsPressed;
    else if (underMouse())
      state = gsHot;
    FillFlatButtonRect(painter, rect(), state);
    DrawBigArrow(painter, rect(), ScaleOf(this), isEnabled(), FDirection);
  }

private:
  int FDirection;
};

}  // namespace

TGWToolBar::TGWToolBar(QWidget* AParent) : QWidget(AParent) {
  SetGWAlign(this, TGWAlign::Top);
  resize(width(), 35);
  FFirst = new TGWToolBarScrollButton(this, adLeft);
  FSecond = new TGWToolBarScrollButton(this, adRight);
  FFirst->hide();
  FSecond->hide();
  connect(FFirst, &QAbstractButton::clicked, this, Guarded([this] { ScrollBy(-ScrollOffset); }));
  connect(FSecond, &QAbstractButton::clicked, this, Guarded([this] { ScrollBy(ScrollOffset); }));
}

int TGWToolBar::ButtonWidth() const { return static_cast<int>(Round(ScaleOf(this) * 15)); }

bool TGWToolBar::ScrollButtonsShown() const { return !FFirst->isHidden(); }

int TGWToolBar::ContentWidth() const {
  int width = 0;
  for (QWidget* child : ShownChildren(this))
    if (child != FFirst && child != FSecond) width += child->width();
  return width;
}

void TGWToolBar::ScrollBy(int ADelta) {
  // May run past either end; Realign clamps it.
  FScroll += ADelta;
  Realign();
}

// Places the items and shows the scroll buttons when they do not fit. With width 300, content 400
// and buttons of 15, room is 270 and the scroll runs from 0 to 130; at 130 the items start at -115
// and end at 285, just where the second button begins.
void TGWToolBar::Realign() {
  const int content = ContentWidth();
  const bool scrolling = content > width();
  const int button = scrolling ? ButtonWidth() : 0;
  const int room = std::max(0, width() - 2 * button);
  FScroll = scrolling ? std::clamp(FScroll, 0, std::max(0, content - room)) : 0;
  std::vector<QWidget*> items;
  std::vector<TAlignItem> aligned;
  for (QWidget* child : ShownChildren(this)) {
    if (child == FFirst || child == FSecond) continue;
    items.push_back(child);
    // The current geometry is passed because AlignItems orders by position; scrolling shifts all
    // aligned items alike, so their order survives.
    aligned.push_back({GWAlignOf(child), child->geometry()});
  }
  const QRect area(button - FScroll, 0, std::max(content, room), height());
  const std::vector<QRect> placed = AlignItems(area, aligned);
  for (size_t i = 0; i < items.size(); ++i)
    if (aligned[i].Align != TGWAlign::None) items[i]->setGeometry(placed[i]);
  FFirst->setVisible(scrolling);
  FSecond->setVisible(scrolling);
  if (!scrolling) return;
  FFirst->setGeometry(0, 0, button, height());
  FSecond->setGeometry(width() - button, 0, button, height());
  FFirst->setEnabled(isEnabled() && FScroll > 0);
  FSecond->setEnabled(isEnabled() && FScroll < content - room);
  // Items scrolled past the ends lie beneath the buttons, which must stay on top to cover them.
  FFirst->raise();
  FSecond->raise();
}

void TGWToolBar::paintEvent(QPaintEvent*) {
  if (FFill == clNone) return;
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(FFill));
}

void TGWToolBar::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  Realign();
}

void TGWToolBar::childEvent(QChildEvent* AEvent) {
  QWidget::childEvent(AEvent);
  if (AEvent->added() || AEvent->removed())
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool TGWToolBar::event(QEvent* AEvent) {
  // Qt also posts this event when a child without a layout around it calls updateGeometry, so such
  // changes lead to a new arrangement too.
  if (AEvent->type() == QEvent::LayoutRequest) {
    Realign();
    return true;
  }
  return QWidget::event(AEvent);
}

TGWMenuBar::TGWMenuBar(QWidget* AParent) : TGWToolBar(AParent) {
  FFill = gwNormalFill;
  resize(width(), 25);
}
