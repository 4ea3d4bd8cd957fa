/*
 * Creates the controls the output dialogs share and handles two of their inputs, the output file
 * name and the page margins. The builders give each control its Qt parent, which deletes it, so
 * the returned pointers own nothing. The input functions read the fields afresh on each call and
 * keep no state of their own. Both checks first mark the faulty fields and then call
 * CheckDlgFehler, which ends the check if there are any; what follows that call is for accepted
 * input only.
 */
#include "reports/ui/OutputDlgParts.h"

#include "controls/BaseDlg.h"
#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "controls/GWFileDlg.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/FileUtils.h"
#include "reports/OutputFileCheck.h"

namespace outdlg {

// Children of the group are placed relative to the group's own corner, not to the dialog.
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
  // The field itself accepts margins below 7; CheckPdfMargins asks about those for PDF output.
  edit->MinValue = 0;
  edit->MaxValue = 99;
  return edit;
}

// The positions fit together: the name field ends at 12 + 380 = 392, four pixels before the
// button, and the last box ends at 102 + 21 = 123 within the group's height of 132.
TPdfFileGroup PlacePdfFileGroup(QWidget* AClient) {
  TGWGroupbox* datei = PlaceGroup(AClient, "gb_Datei", "Datei", 8, 132);
  TPdfFileGroup group{};
  group.Dateiname = Place<TGWTextEdit>(datei, "fld_Dateiname", 12, 24, 380, 23);
  group.Button = Place<TGWButton>(datei, "btn_Dateiname", 396, 24, 28, 23);
  group.Button->setText("...");
  group.UniqueFileNames =
      PlaceCheck(datei, "fld_PdfUniqueFileNames", "Eindeutige Dateinamen mit Zeitstempel", 12, 54);
  group.DateienTrennen = PlaceCheck(datei, "fld_DateienTrennen", "Getrennte Dateien", 12, 78);
  group.ToWeb = PlaceCheck(datei, "fld_PdfToWeb", "Dateien ins Internet hochladen", 12, 102);
  return group;
}

void ShowOutputFileName(TGWTextEdit* AField, const std::string& AStored) {
  // A stored name is shown as it is; only the data folder is expanded. Without AppCfg the field
  // stays empty.
  const std::string name = !AStored.empty() ? AStored
                           : AppCfg         ? ExpandFileName(AppCfg->aktDatenVerz)
                                            : std::string();
  AField->setText(ToQString(name));
  AField->setCursorPosition(AField->text().size());
}

void ChooseOutputFile(QWidget* AOwner, TGWTextEdit* AField, const std::string& AExt) {
  std::string name = StripEnclosingQuotes(FromQString(AField->text()));
  if (name.empty() && AppCfg) name = AppCfg->aktDatenVerz;
  const TFormPtr<TGWFileForm> chooser = CreateForm<TGWFileForm>(AOwner, true);
  // SelectFile gets its start name and returns its choice through the same variable, so the field
  // is written only on OK and keeps its text on Cancel.
  if (chooser->SelectFile(name, AExt, false)) AField->setText(ToQString(name));
  AField->setCursorPosition(AField->text().size());
}

std::string CheckOutputFileField(TBaseDlgForm& ADialog, TGWTextEdit* AField, const std::string& AExt) {
  const TOutputFileCheck check = CheckOutputFileName(FromQString(AField->text()), AExt);
  if (!check.Fehler.empty()) ADialog.MarkDlgFehler(AField, check.Fehler);
  // Comes before the field is rewritten, so a rejected name stays as the user typed it.
  ADialog.CheckDlgFehler();
  AField->setText(ToQString(check.DateiName));
  return check.DateiName;
}

void CheckPdfMargins(TBaseDlgForm& ADialog, const std::array<TGWIntegerEdit*, 4>& AMargins) {
  bool small = false;
  // An empty field counts as 0 and so as too small. With 10, 7, 6 and an empty field the question
  // appears, and "no" marks the last two; 7 itself is accepted.
  for (TGWIntegerEdit* margin : AMargins) small = small || margin->Value().value_or(0) < 7;
  if (!small || AskJaNein(&ADialog, "Raender zu klein fuer PDF",
                          "Um Probleme beim Ausdruck zu vermeiden, sollte die PDF-Datei Raender von mind. 7mm "
                          "haben.\\\\nWeiter?"))
    return;
  for (TGWIntegerEdit* margin : AMargins)
    if (margin->Value().value_or(0) < 7) ADialog.MarkDlgFehler(margin, "Rand 7mm!");
  ADialog.CheckDlgFehler();
}

}  // namespace outdlg
