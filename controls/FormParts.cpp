/*
 * Builds the recurring pieces of a window and connects handlers to them. Widgets are made with a
 * Qt parent that owns them, so callers use the returned pointers but do not delete them. A
 * sub-menu is made in order: GroupSubMenu creates and sizes it, the caller fills its group, and
 * FinishSubMenu then completes and hides it.
 */
#include "controls/FormParts.h"

#include <QAbstractButton>
#include <QAbstractItemView>

#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "platform/gui/ExceptionGuard.h"

namespace formparts {

TGWMenuItem* Item(QWidget* AParent, const char* AName, const char* ACaption, const char* AHint, int AWidth) {
  auto* item = Named<TGWMenuItem>(AParent, AName);
  item->SetCaption(QString::fromLatin1(ACaption));
  // An empty hint sets no tool tip; AHint is dereferenced, so it must not be null.
  if (*AHint) item->setToolTip(QString::fromLatin1(AHint));
  item->resize(AWidth, 29);
  return item;
}

TGWGroupbox* SettingsGroup(QWidget* APanel, const char* AName, const char* ACaption, int AHeight) {
  auto* group = Named<TGWGroupbox>(APanel, AName);
  group->SetCaption(ACaption);
  group->resize(190, AHeight);
  SetGWAlign(group, TGWAlign::Top);
  return group;
}

TSubMenuParts GroupSubMenu(QWidget* AWindow, TGWMenuItem* AItem, const std::string& AName, const char* ACaption,
                           int AWidth, int AHeight) {
  TSubMenuParts parts{};
  parts.Menu = Named<TGWSubMenu>(AWindow, ("sm" + AName).c_str());
  parts.Menu->resize(AWidth, AHeight);
  AItem->SetSubMenu(parts.Menu);
  parts.Panel = Named<TGWMenuPanel>(parts.Menu, ("smp" + AName).c_str());
  parts.Panel->setGeometry(0, 0, AWidth, AHeight);
  parts.Group = Named<TGWGroupbox>(parts.Panel, ("smb" + AName).c_str());
  parts.Group->SetCaption(ACaption);
  // For a menu of 200 by 100 the group is 190 by 92, leaving 4 pixels left, above and below and 6
  // on the right.
  parts.Group->setGeometry(4, 4, AWidth - 10, AHeight - 8);
  return parts;
}

void FinishSubMenu(TGWSubMenu* AMenu) {
  // Runs while the menu still has the size it was given, which is why resizing belongs before this
  // call.
  AMenu->Loaded();
  AMenu->hide();
}

namespace {

class TEventWatch : public QObject {
public:
  TEventWatch(QObject* AParent, QEvent::Type AType, std::function<void()> AHandler)
      : QObject(AParent), FType(AType), FHandler(std::move(AHandler)) {}
  bool eventFilter(QObject* /*AWatched*/, QEvent* AEvent) override {
    if (AEvent->type() == FType) RunGuarded(FHandler);
    // False lets the event go on to the widget: the handler runs first and cannot swallow it.
    return false;
  }

private:
  QEvent::Type FType;
  std::function<void()> FHandler;
};

}  // namespace

void OnClick(QAbstractButton* AButton, QObject* AContext, std::function<void()> AHandler) {
  QObject::connect(AButton, &QAbstractButton::clicked, AContext, Guarded(std::move(AHandler)));
}

void WatchEvent(QObject* AObject, QEvent::Type AType, std::function<void()> AHandler) {
  // The watch is a child of AObject and dies with it. Each call adds another watch, so watching
  // the same event twice runs both handlers.
  AObject->installEventFilter(new TEventWatch(AObject, AType, std::move(AHandler)));
}

void WatchDropDown(QComboBox* ACombo, std::function<void()> ADropDown, std::function<void()> ACloseUp) {
  QWidget* list = ACombo->view()->window();
  WatchEvent(list, QEvent::Show, std::move(ADropDown));
  WatchEvent(list, QEvent::Hide, std::move(ACloseUp));
}

}  // namespace formparts
