// Small building blocks of windows: named children, read-only fields,
// captioned menu items, a sub-menu holding one titled group, click handlers,
// and watches that run a handler when a widget sees an event (a combo's list
// opening or closing, a double click).
#pragma once

#include <QComboBox>
#include <QEvent>
#include <functional>

class QAbstractButton;
class TGWGroupbox;
class TGWMenuItem;
class TGWMenuPanel;
class TGWSubMenu;

namespace formparts {

template <class T>
T* Named(QWidget* AParent, const char* AName) {
  T* widget = new T(AParent);
  widget->setObjectName(AName);
  return widget;
}

// A read-only edit with its hint on the top line of a tool panel.
template <class T>
T* ReadOnlyField(QWidget* AParent, const char* AName, const char* AHint, int ALeft, int AWidth) {
  T* edit = Named<T>(AParent, AName);
  edit->setReadOnly(true);
  edit->setToolTip(QString::fromLatin1(AHint));
  edit->setGeometry(ALeft, 4, AWidth, 23);
  return edit;
}

TGWMenuItem* Item(QWidget* AParent, const char* AName, const char* ACaption, const char* AHint = "",
                  int AWidth = 90);

// A titled group of the settings panel APanel, aligned to its top.
TGWGroupbox* SettingsGroup(QWidget* APanel, const char* AName, const char* ACaption, int AHeight);

// A sub-menu of AItem in AWindow: a panel filling it and in it one group
// titled ACaption, named after AName ("sm", "smp", "smb" + AName).
struct TSubMenuParts {
  TGWSubMenu* Menu;
  TGWMenuPanel* Panel;
  TGWGroupbox* Group;
};
TSubMenuParts GroupSubMenu(QWidget* AWindow, TGWMenuItem* AItem, const std::string& AName, const char* ACaption,
                           int AWidth, int AHeight);
// The sizes given become the sub-menu's open size; it starts hidden.
void FinishSubMenu(TGWSubMenu* AMenu);

// Runs AHandler, under the exception guard, on every click of AButton while
// AContext lives.
void OnClick(QAbstractButton* AButton, QObject* AContext, std::function<void()> AHandler);
template <class TForm>
void OnClick(QAbstractButton* AButton, TForm* AForm, void (TForm::*AHandler)()) {
  OnClick(AButton, AForm, [AForm, AHandler] { (AForm->*AHandler)(); });
}

// Runs AHandler, under the exception guard, whenever AObject sees an event
// of AType.
void WatchEvent(QObject* AObject, QEvent::Type AType, std::function<void()> AHandler);
// The list of a combo is a window of its own: showing it is the drop-down,
// hiding it the close-up.
void WatchDropDown(QComboBox* ACombo, std::function<void()> ADropDown, std::function<void()> ACloseUp);

}  // namespace formparts
