#include "reports/ui/LabelDlgParts.h"

#include "controls/BaseDlg.h"
#include "controls/GWEditControls.h"
#include "controls/GWStatusControls.h"
#include "reports/ui/OutputDlgParts.h"

namespace outdlg {

namespace {

int Number(const TGWIntegerEdit* AEdit) { return AEdit->text().trimmed().toInt(); }

}  // namespace

TGWIntegerEdit* PlaceSheetNumber(QWidget* AParent, const char* AName, const char* ACaption, int ALeft, int ATop) {
  PlaceLabel(AParent, (std::string("lbl_") + AName).c_str(), ACaption, ALeft, ATop);
  return PlaceMargin(AParent, AName, ALeft + 110, ATop - 4);
}

void SetSheetFields(const TSheetFields& AFields, const TSheetSize& ASize) {
  AFields.Reihen->SetValue(ASize.Reihen);
  AFields.Spalten->SetValue(ASize.Spalten);
  for (std::size_t i = 0; i < AFields.Raender.size(); ++i) AFields.Raender[i]->SetValue(ASize.Raender[i]);
}

TSheetSize ReadSheetFields(const TSheetFields& AFields) {
  TSheetSize size;
  size.Reihen = Number(AFields.Reihen);
  size.Spalten = Number(AFields.Spalten);
  for (std::size_t i = 0; i < AFields.Raender.size(); ++i) size.Raender[i] = Number(AFields.Raender[i]);
  return size;
}

void MarkEmptySheetFields(TBaseDlgForm& ADialog, const TSheetFields& AFields) {
  ADialog.CheckEingabe(AFields.Spalten);
  ADialog.CheckEingabe(AFields.Reihen);
  for (TGWIntegerEdit* margin : AFields.Raender) ADialog.CheckEingabe(margin);
}

void CheckSheetHasLabels(TBaseDlgForm& ADialog, const TSheetFields& AFields) {
  for (TGWIntegerEdit* count : {AFields.Spalten, AFields.Reihen})
    if (Number(count) < 1) ADialog.MarkDlgFehler(count, "Etiketten brauchen mindestens eine Zeile und eine Spalte");
  ADialog.CheckDlgFehler();
}

}  // namespace outdlg
