// Small builders the output dialogs share: controls placed at fixed
// positions in a parent, with their object names and captions.
#pragma once

#include <QWidget>

class TGWCheckbox;
class TGWGroupbox;
class TGWIntegerEdit;
class TGWLabel;

namespace outdlg {

template <class T>
T* Place(QWidget* AParent, const char* AName, int ALeft, int ATop, int AWidth, int AHeight) {
  T* control = new T(AParent);
  control->setObjectName(AName);
  control->setGeometry(ALeft, ATop, AWidth, AHeight);
  return control;
}

TGWGroupbox* PlaceGroup(QWidget* AParent, const char* AName, const char* ACaption, int ATop, int AHeight);
TGWCheckbox* PlaceCheck(QWidget* AParent, const char* AName, const char* ACaption, int ALeft, int ATop);
TGWLabel* PlaceLabel(QWidget* AParent, const char* AName, const char* ACaption, int ALeft, int ATop);
// A margin field in whole millimetres, 0 to 99.
TGWIntegerEdit* PlaceMargin(QWidget* AParent, const char* AName, int ALeft, int ATop);

}  // namespace outdlg
