// What the two label sheet dialogs (printer and PDF) share: the fields of
// a sheet's rows, columns and margins, read, filled and checked alike.
#pragma once

#include <array>

class QWidget;
class TBaseDlgForm;
class TGWIntegerEdit;
class TGWLabel;
class TGWLabelLayout;

namespace outdlg {

// Margins in the order top, left, right, bottom; whole mm.
struct TSheetSize {
  int Reihen = 1;
  int Spalten = 1;
  std::array<int, 4> Raender{};
};

struct TSheetFields {
  TGWIntegerEdit* Reihen;
  TGWIntegerEdit* Spalten;
  std::array<TGWIntegerEdit*, 4> Raender;
};

struct TSheetGroup {
  TGWLabel* LabelName;
  TSheetFields Fields;
};

// The layout's name, columns, rows and margins in a group; the margin
// fields are named AMarginPrefix + "ORand", "LRand", "RRand", "URand".
TSheetGroup PlaceSheetGroup(QWidget* AGroup, const char* AMarginPrefix);
// Rows, columns and the sheet margins of the printer.
void ApplyPrinterSheet(TGWLabelLayout& ALayout, const TSheetSize& ASize);
void SetSheetFields(const TSheetFields& AFields, const TSheetSize& ASize);
// What the fields show now, also before they were left; empty counts 0.
TSheetSize ReadSheetFields(const TSheetFields& AFields);
// Marks empty fields; the caller ends the group with CheckDlgFehler.
void MarkEmptySheetFields(TBaseDlgForm& ADialog, const TSheetFields& AFields);
// A sheet of 0 rows or columns has no label to print on.
void CheckSheetHasLabels(TBaseDlgForm& ADialog, const TSheetFields& AFields);

}  // namespace outdlg
