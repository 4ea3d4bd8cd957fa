// Small pieces the punch road's windows are built from: named children,
// captioned menu items, and a watch on a combo's drop-down list that tells
// when it opens and when it closes.
#pragma once

#include <QComboBox>
#include <QObject>
#include <functional>

class TGWMenuItem;

namespace punchui {

template <class T>
T* Named(QWidget* AParent, const char* AName) {
  T* widget = new T(AParent);
  widget->setObjectName(AName);
  return widget;
}

TGWMenuItem* Item(QWidget* AParent, const char* AName, const char* ACaption, const char* AHint);

// Runs ADropDown when the combo's list opens and ACloseUp when it closes,
// each under the exception guard.
void WatchDropDown(QComboBox* ACombo, std::function<void()> ADropDown, std::function<void()> ACloseUp);

}  // namespace punchui
