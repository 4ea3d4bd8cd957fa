// Small builders the output dialogs share: controls placed at fixed
// positions in a parent, with their object names and captions.
#pragma once

#include <QWidget>
#include <array>
#include <string>

class TBaseDlgForm;
class TGWButton;
class TGWCheckbox;
class TGWGroupbox;
class TGWIntegerEdit;
class TGWLabel;
class TGWTextEdit;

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

// The "Datei" group of the PDF dialogs: the file name with its chooser
// button and the boxes for time-stamped names, split files and upload.
struct TPdfFileGroup {
  TGWTextEdit* Dateiname;
  TGWButton* Button;
  TGWCheckbox* UniqueFileNames;
  TGWCheckbox* DateienTrennen;
  TGWCheckbox* ToWeb;
};
TPdfFileGroup PlacePdfFileGroup(QWidget* AClient);
// The stored name, or the expanded data folder when there is none, with
// the end of the name in view.
void ShowOutputFileName(TGWTextEdit* AField, const std::string& AStored);
// Opens the file chooser at the field's name (the data folder when empty);
// OK puts the chosen file into the field.
void ChooseOutputFile(QWidget* AOwner, TGWTextEdit* AField, const std::string& AExt);
// The name in the field made a full output file name: a name that cannot
// be written is marked and ends the check; the accepted name is shown in
// the field and returned.
std::string CheckOutputFileField(TBaseDlgForm& ADialog, TGWTextEdit* AField, const std::string& AExt);
// A margin below 7 mm asks first; "no" marks those margins and ends the
// check. Margins in the order top, left, right, bottom.
void CheckPdfMargins(TBaseDlgForm& ADialog, const std::array<TGWIntegerEdit*, 4>& AMargins);

}  // namespace outdlg
