#include "reports/ui/OutputDlgParts.h"

#include "controls/GWEditControls.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/GWML.h"
#include "platform/gui/QtText.h"

namespace outdlg {

TGWGroupbox* PlaceGroup(QWidget* AParent, const char* AName, const char* ACaption, int ATop, int AHeight) {
  TGWGroupbox* group = Place<TGWGroupbox>(AParent, AName, 8, ATop, 440, AHeight);
  group->SetCaption(ToQString(MLText(ACaption)));
  return group;
}

TGWCheckbox* PlaceCheck(QWidget* AParent, const char* AName, const char* ACaption, int ALeft, int ATop) {
  TGWCheckbox* check = Place<TGWCheckbox>(AParent, AName, ALeft, ATop, 300, 21);
  check->setText(ToQString(MLText(ACaption)));
  check->setCheckable(true);
  return check;
}

TGWLabel* PlaceLabel(QWidget* AParent, const char* AName, const char* ACaption, int ALeft, int ATop) {
  TGWLabel* label = Place<TGWLabel>(AParent, AName, ALeft, ATop, 110, 21);
  label->SetCaption(ToQString(MLText(ACaption)));
  return label;
}

TGWIntegerEdit* PlaceMargin(QWidget* AParent, const char* AName, int ALeft, int ATop) {
  TGWIntegerEdit* edit = Place<TGWIntegerEdit>(AParent, AName, ALeft, ATop, 40, 21);
  edit->MinValue = 0;
  edit->MaxValue = 99;
  return edit;
}

}  // namespace outdlg
