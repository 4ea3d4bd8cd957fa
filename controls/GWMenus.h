// The in-window menu system: menu items (flat buttons that may own a
// sub-menu), sub-menu panels that pop up under their item and size
// themselves to their content, transparent menu panels, separators, and the
// horizontally scrolling tool and menu bars that hold the items.
//
// A sub-menu closes when the focus leaves it; every click on a menu item
// first posts WM_HIDESUBMENUS to the main window, whose handler calls
// HideAllSubMenus, so that only one sub-menu is open at a time.
#pragma once

#include <QPointer>
#include <QWidget>

#include "controls/GWButtons.h"

class QAbstractButton;
class QTimer;

constexpr int WM_HIDESUBMENUS = 1040;

// The fill of every sub-menu made from now on; the main window sets it from
// the active style's highlight colour before it builds its menus.
extern TColor SubMenuColor;

// Containers whose height follows their content.
class IGWRealBottom {
public:
  virtual ~IGWRealBottom() = default;
  // Applies the height the content needs; returns the bottom in the
  // parent's coordinates.
  virtual int GetRealBottom() = 0;
};

// The bottom margin a child keeps below itself (property "GWBottomMargin").
int BottomMarginOf(const QWidget* AControl);
void SetBottomMargin(QWidget* AControl, int AMargin);

class TGWSubMenu;

class TGWMenuItem : public TGWButton {
  Q_OBJECT
public:
  explicit TGWMenuItem(QWidget* AParent = nullptr);
  TGWSubMenu* SubMenu() const { return FSubMenu; }
  void SetSubMenu(TGWSubMenu* ASubMenu);
  const QString& ShortCutText() const { return FShortCutText; }
  // The key that runs the item, drawn apart from the caption at the right.
  void SetShortCutText(const QString& AText);
  void OpenSubMenu();
  void HideSubMenu();
  int ControlState() const override;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  int CaptionWidth() const override;

private:
  void ItemClick();
  int ShortCutWidth() const;

  QPointer<TGWSubMenu> FSubMenu;
  QString FShortCutText;
};

class TGWSubMenu : public QWidget {
  Q_OBJECT
public:
  // The sub-menu lives in its owner's client area (normally the window).
  explicit TGWSubMenu(QWidget* AOwner);
  // The loaded step: the size given becomes the open height and width.
  void Loaded();

  TGWMenuItem* MenuItem() const { return FMenuItem; }
  void SetMenuItem(TGWMenuItem* AItem) { FMenuItem = AItem; }
  int OpenHeight() const { return FOpenHeight; }
  int OrgWidth() const { return FOrgWidth; }
  bool HadBeenVisible() const { return FHadBeenVisible; }
  void SetHadBeenVisible(bool AValue) { FHadBeenVisible = AValue; }
  int ScrollBtnOffset() const { return FScrollBtnOffset; }
  TColor Color() const { return FColor; }

  void PositionSubMenu(int AOffset);
  // Measures the content; a panel with nothing shown hides its menu item.
  void ResizeMenu();
  void PopupFromPos(QPoint ALeftTop);
  void RepaintMenuItem();
  // How often the content was measured (for tests of PopupFromPos).
  int MeasureCount() const { return FMeasureCount; }

protected:
  void paintEvent(QPaintEvent* AEvent) override;

private:
  void FocusChanged(QWidget* AOld, QWidget* ANow);
  void OfferOnlyWithItems();

  QPointer<TGWMenuItem> FMenuItem;
  int FOpenHeight = 100;
  int FOrgWidth = 0;
  bool FHadBeenVisible = false;
  // The menu item was hidden because the panel showed nothing.
  bool FHidForEmptiness = false;
  int FScrollBtnOffset = 0;
  TColor FColor;
  int FMeasureCount = 0;
};

// Hides every open sub-menu inside the window (the WM_HIDESUBMENUS handler).
void HideAllSubMenus(QWidget* AWindow);
// Handles WM_HIDESUBMENUS for a main window's event(); true when it was it.
bool HandleHideSubMenus(QWidget* AWindow, const QEvent* AEvent);

// A transparent container of menu items and group boxes.
class TGWMenuPanel : public QWidget {
  Q_OBJECT
  // The translator reaches painted captions through this property.
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
  explicit TGWMenuPanel(QWidget* AParent = nullptr);
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& ACaption) { FCaption = ACaption; update(); }
  // The height of the word-wrapped caption plus two thirds of a line; set
  // and returned.
  int CheckWWHeight();
  int GetRealWidth() const;
  int CheckRealWidth();
  static int GetPanelRealBottom(QWidget* APanel);

private:
  QString FCaption;
};

class TGWMenuSeparator : public QWidget {
  Q_OBJECT
public:
  explicit TGWMenuSeparator(QWidget* AParent = nullptr);

protected:
  void paintEvent(QPaintEvent* AEvent) override;
};

// A bar of items laid out from the left that scrolls sideways through two
// flat scroll buttons when the items do not fit.
class TGWToolBar : public QWidget {
  Q_OBJECT
public:
  explicit TGWToolBar(QWidget* AParent = nullptr);
  static constexpr int ScrollOffset = 15;
  static constexpr int ScrollInterval = 50;
  // Lays the items out and shows the scroll buttons when needed.
  void Realign();
  int ScrollPosition() const { return FScroll; }
  void ScrollBy(int ADelta);
  QAbstractButton* FirstScrollButton() const { return FFirst; }
  QAbstractButton* SecondScrollButton() const { return FSecond; }
  bool ScrollButtonsShown() const;
  int ContentWidth() const;
  TColor Fill() const { return FFill; }

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void childEvent(QChildEvent* AEvent) override;
  bool event(QEvent* AEvent) override;

  TColor FFill = clNone;

private:
  int ButtonWidth() const;

  int FScroll = 0;
  QAbstractButton* FFirst = nullptr;
  QAbstractButton* FSecond = nullptr;
};

class TGWMenuBar : public TGWToolBar {
  Q_OBJECT
public:
  explicit TGWMenuBar(QWidget* AParent = nullptr);
};
