/*
 * Builds the fields for a label sheet, its rows, columns and four margins, and carries their
 * numbers between fields, TSheetSize and label layout. A dialog places the group once, fills it
 * with SetSheetFields and reads it back with ReadSheetFields; two checks mark unusable entries on
 * the dialog. The margins are handled by index, so their order must agree everywhere.
 */
#include "reports/ui/LabelDlgParts.h"

#include "controls/BaseDlg.h"
#include "controls/GWEditControls.h"
#include "controls/GWStatusControls.h"
#include "foundation/GWML.h"
#include "platform/gui/QtText.h"
#include "reports/GWLabels.h"
#include "reports/ui/OutputDlgParts.h"

namespace outdlg {

namespace {

// Empty text or text that is no whole number reads as 0.
int Number(const TGWIntegerEdit* AEdit) { return AEdit->text().trimmed().toInt(); }

// A caption and a whole number from 0 to 99 beside it.
TGWIntegerEdit* PlaceSheetNumber(QWidget* AParent, const char* AName, const char* ACaption, int ALeft, int ATop) {
  PlaceLabel(AParent, (std::string("lbl_") + AName).c_str(), ACaption, ALeft, ATop);
  return PlaceMargin(AParent, AName, ALeft + 110, ATop - 4);
}

}  // namespace

TSheetGroup PlaceSheetGroup(QWidget* AGroup, const char* AMarginPrefix) {
  TSheetGroup group{};
  group.LabelName = PlaceLabel(AGroup, "fld_LabelName", "", 12, 24);
  group.LabelName->resize(412, 21);
  group.LabelName->setToolTip(ToQString(MLText("Name des Etiketts")));
  group.Fields.Spalten = PlaceSheetNumber(AGroup, "fld_AnzSpalten", "Spalten", 12, 54);
  group.Fields.Reihen = PlaceSheetNumber(AGroup, "fld_AnzReihen", "Reihen", 12, 84);
  PlaceLabel(AGroup, "lbl_Raender", "Raender in mm (Seite)", 200, 54);
  const std::string prefix = AMarginPrefix;
  // The order sets the margin index: 0 ORand, 1 LRand, 2 RRand, 3 URand. ApplyPrinterSheet reads
  // by the same indices, so a change here alone would swap margins in the layout.
  const struct {
    const char* Side;
    int Left, Top;
  } places[] = {{"ORand", 350, 50}, {"LRand", 310, 74}, {"RRand", 390, 74}, {"URand", 350, 98}};
  for (std::size_t i = 0; i < group.Fields.Raender.size(); ++i)
    group.Fields.Raender[i] = PlaceMargin(AGroup, (prefix + places[i].Side).c_str(), places[i].Left, places[i].Top);
  return group;
}

void ApplyPrinterSheet(TGWLabelLayout& ALayout, const TSheetSize& ASize) {
  ALayout.AnzReihen = ASize.Reihen;
  ALayout.AnzSpalten = ASize.Spalten;
  ALayout.ORandMM = ASize.Raender[0];
  ALayout.LRandMM = ASize.Raender[1];
  ALayout.RRandMM = ASize.Raender[2];
  ALayout.URandMM = ASize.Raender[3];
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

// Refuses a sheet with a count below 1; margins may be 0. Both counts are looked at before
// CheckDlgFehler, so two bad fields are both marked.
void CheckSheetHasLabels(TBaseDlgForm& ADialog, const TSheetFields& AFields) {
  for (TGWIntegerEdit* count : {AFields.Spalten, AFields.Reihen})
    if (Number(count) < 1) ADialog.MarkDlgFehler(count, "Etiketten brauchen mindestens eine Zeile und eine Spalte");
  ADialog.CheckDlgFehler();
}

}  // namespace outdlg
