/*
 * Edits the PDF output settings of a label layout, from the file name to the sheet division.
 * LoadDlg copies the layout into the controls, CheckDlg validates them and leaves the checked path
 * in DateiName, and SaveDlg writes everything back, relying on that path. IsSendEMail changes both
 * steps: it adds a limit on the name length and keeps the sheet division when files are split.
 */
#include "reports/ui/GWLabelPrintPdfDlg.h"

#include <algorithm>

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWFileDlg.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/FileUtils.h"
#include "reports/GWLabels.h"
#include "reports/OutputFileCheck.h"
#include "reports/ui/OutputDlgParts.h"

TGWLabelPrintPdfForm::TGWLabelPrintPdfForm(QWidget* AOwner, TGWLabelLayout& ALabelLayout)
    : TBaseDlgForm(AOwner), LabelLayout(ALabelLayout) {
  setObjectName("GWLabelPrintPdfForm");
  setWindowTitle(ToQString(MLText("Etiketten als PDF ausgeben")));
  QWidget* client = ClientArea();
  const outdlg::TPdfFileGroup datei = outdlg::PlacePdfFileGroup(client);
  fld_Dateiname = datei.Dateiname;
  btn_Dateiname = datei.Button;
  fld_PdfUniqueFileNames = datei.UniqueFileNames;
  fld_DateienTrennen = datei.DateienTrennen;
  fld_PdfToWeb = datei.ToWeb;
  TGWGroupbox* etiketten = outdlg::PlaceGroup(client, "gb_Etiketten", "Etiketten-Einstellungen", 148, 184);
  const outdlg::TSheetGroup sheet = outdlg::PlaceSheetGroup(etiketten, "fld_Pdf");
  fld_LabelName = sheet.LabelName;
  fld_AnzSpalten = sheet.Fields.Spalten;
  fld_AnzReihen = sheet.Fields.Reihen;
  // Same margin order as in Sheet(), LoadDlg and SaveDlg: ORand, LRand, RRand, URand.
  fld_PdfORand = sheet.Fields.Raender[0];
  fld_PdfLRand = sheet.Fields.Raender[1];
  fld_PdfRRand = sheet.Fields.Raender[2];
  fld_PdfURand = sheet.Fields.Raender[3];
  outdlg::PlaceLabel(etiketten, "lbl_Size", "Blattgroesse", 12, 122);
  fld_Size = outdlg::Place<TGWCombobox>(etiketten, "fld_Size", 122, 118, 96, 23);
  outdlg::PlaceLabel(etiketten, "lbl_Orientation", "Format", 12, 152);
  fld_Orientation = outdlg::Place<TGWCombobox>(etiketten, "fld_Orientation", 122, 148, 96, 23);
  connect(btn_Dateiname, &QAbstractButton::clicked, this, Guarded([this] { fld_DateinameRightButtonClick(); }));
  resize(456, 340 + 27 + 35);
}

outdlg::TSheetFields TGWLabelPrintPdfForm::Sheet() const {
  return outdlg::TSheetFields{fld_AnzReihen, fld_AnzSpalten, {fld_PdfORand, fld_PdfLRand, fld_PdfRRand, fld_PdfURand}};
}

void TGWLabelPrintPdfForm::LoadDlg() {
  HelpContext = 10340;
  fld_PdfToWeb->setChecked(LabelLayout.PdfToWeb);
  fld_PdfUniqueFileNames->setChecked(LabelLayout.PdfUniqueFileNames);
  fld_DateienTrennen->setChecked(LabelLayout.PdfDateienTrennen);
  fld_Size->clear();
  // The position in the list is the value stored in PdfSize, from 0 for pdf_A4 to 4 for pdf_Legal,
  // so a new size belongs at the end. The orientation list works the same way, with 0 for "Hoch"
  // and 1 for "Quer".
  for (const char* size : {"pdf_A4", "pdf_A5", "pdf_A3", "pdf_Letter", "pdf_Legal"})
    fld_Size->addItem(ToQString(MLText(size)));
  fld_Size->setCurrentIndex(LabelLayout.PdfSize);
  fld_Orientation->clear();
  for (const char* orientation : {"Hoch", "Quer"}) fld_Orientation->addItem(ToQString(MLText(orientation)));
  fld_Orientation->setCurrentIndex(LabelLayout.PdfOrientation);
  fld_LabelName->SetCaption(ToQString(LabelLayout.aktLayoutName));
  // The layout holds PDF margins in tenths of the number shown: 150 appears as 15, and SaveDlg
  // multiplies it back to 150. The printer margins of the same layout are separate members and are
  // not touched here.
  outdlg::SetSheetFields(Sheet(),
                         outdlg::TSheetSize{LabelLayout.AnzReihen, LabelLayout.AnzSpalten,
                                            {LabelLayout.PdfORand / 10, LabelLayout.PdfLRand / 10,
                                             LabelLayout.PdfRRand / 10, LabelLayout.PdfURand / 10}});
  outdlg::ShowOutputFileName(fld_Dateiname, LabelLayout.PdfFileNAme);
}

void TGWLabelPrintPdfForm::fld_DateinameRightButtonClick() { outdlg::ChooseOutputFile(this, fld_Dateiname, aktExt); }

void TGWLabelPrintPdfForm::CheckDlg() {
  ResetDlgFehler();
  CheckEingabe(fld_Dateiname);
  outdlg::MarkEmptySheetFields(*this, Sheet());
  // Missing entries are handled first; the steps below work with the numbers and the name entered.
  CheckDlgFehler();
  outdlg::CheckSheetHasLabels(*this, Sheet());
  DateiName = outdlg::CheckOutputFileField(*this, fld_Dateiname, aktExt);
  outdlg::CheckPdfMargins(*this, Sheet().Raender);
  // Needs the DateiName set above. The check box is passed along because a time stamp makes the
  // final name longer.
  if (IsSendEMail && OutputFileNameTooLong(DateiName, fld_PdfUniqueFileNames->isChecked()))
    MarkDlgFehler(fld_Dateiname, "Ordner-/Dateiname zu lang");
  // This second call is for the marks set since the first one, such as the name length.
  CheckDlgFehler();
}

void TGWLabelPrintPdfForm::SaveDlg() {
  LabelLayout.PdfFileNAme = DateiName;
  LabelLayout.PdfToWeb = fld_PdfToWeb->isChecked();
  LabelLayout.PdfUniqueFileNames = fld_PdfUniqueFileNames->isChecked();
  LabelLayout.PdfDateienTrennen = fld_DateienTrennen->isChecked();
  // -1, the index of a list without a selection, is stored as 0, the first entry.
  LabelLayout.PdfSize = std::max(0, fld_Size->currentIndex());
  LabelLayout.PdfOrientation = std::max(0, fld_Orientation->currentIndex());
  const outdlg::TSheetSize sheet = outdlg::ReadSheetFields(Sheet());
  // One label per file: a split file holds a sheet of one label.
  const bool oneLabelPerFile = LabelLayout.PdfDateienTrennen && !IsSendEMail;
  // With splitting on, a sheet of 8 rows and 3 columns is stored as 1 by 1; for e-mail it stays 8
  // by 3, although the split setting itself is saved. The flag is read from the layout, so
  // PdfDateienTrennen has to be assigned before this point.
  LabelLayout.AnzReihen = oneLabelPerFile ? 1 : sheet.Reihen;
  LabelLayout.AnzSpalten = oneLabelPerFile ? 1 : sheet.Spalten;
  LabelLayout.PdfORand = sheet.Raender[0] * 10;
  LabelLayout.PdfLRand = sheet.Raender[1] * 10;
  LabelLayout.PdfRRand = sheet.Raender[2] * 10;
  LabelLayout.PdfURand = sheet.Raender[3] * 10;
}

void TGWLabelPrintPdfForm::done(int AResult) {
  // Written straight to the layout, so that a caller reading PdfToWeb after a cancelled dialog
  // does not find an upload left on from an earlier run.
  if (AResult != mrOk) LabelLayout.PdfToWeb = false;
  TBaseDlgForm::done(AResult);
}

bool ShowLabelPrintPdfDialog(QWidget* AOwner, TGWLabelLayout& ALabelLayout, bool AIsSendEMail) {
  const TFormPtr<TGWLabelPrintPdfForm> dialog = CreateForm<TGWLabelPrintPdfForm>(AOwner, ALabelLayout);
  // Must be set before ShowModal, because CheckDlg and SaveDlg read it while the dialog runs.
  dialog->IsSendEMail = AIsSendEMail;
  return dialog->ShowModal() == mrOk;
}
