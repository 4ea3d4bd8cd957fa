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

using namespace outdlg;

TGWLabelPrintPdfForm::TGWLabelPrintPdfForm(QWidget* AOwner, TGWLabelLayout& ALabelLayout)
    : TBaseDlgForm(AOwner), LabelLayout(ALabelLayout) {
  setObjectName("GWLabelPrintPdfForm");
  setWindowTitle(ToQString(MLText("Etiketten als PDF ausgeben")));
  QWidget* client = ClientArea();
  TGWGroupbox* datei = PlaceGroup(client, "gb_Datei", "Datei", 8, 132);
  fld_Dateiname = Place<TGWTextEdit>(datei, "fld_Dateiname", 12, 24, 380, 23);
  btn_Dateiname = Place<TGWButton>(datei, "btn_Dateiname", 396, 24, 28, 23);
  btn_Dateiname->setText("...");
  fld_PdfUniqueFileNames =
      PlaceCheck(datei, "fld_PdfUniqueFileNames", "Eindeutige Dateinamen mit Zeitstempel", 12, 54);
  fld_DateienTrennen = PlaceCheck(datei, "fld_DateienTrennen", "Getrennte Dateien", 12, 78);
  fld_PdfToWeb = PlaceCheck(datei, "fld_PdfToWeb", "Dateien ins Internet hochladen", 12, 102);
  TGWGroupbox* etiketten = PlaceGroup(client, "gb_Etiketten", "Etiketten-Einstellungen", 148, 184);
  fld_LabelName = PlaceLabel(etiketten, "fld_LabelName", "", 12, 24);
  fld_LabelName->resize(412, 21);
  fld_LabelName->setToolTip(ToQString(MLText("Name des Etiketts")));
  fld_AnzSpalten = PlaceSheetNumber(etiketten, "fld_AnzSpalten", "Spalten", 12, 54);
  fld_AnzReihen = PlaceSheetNumber(etiketten, "fld_AnzReihen", "Reihen", 12, 84);
  PlaceLabel(etiketten, "lbl_Raender", "Raender in mm (Seite)", 200, 54);
  fld_PdfORand = PlaceMargin(etiketten, "fld_PdfORand", 350, 50);
  fld_PdfLRand = PlaceMargin(etiketten, "fld_PdfLRand", 310, 74);
  fld_PdfRRand = PlaceMargin(etiketten, "fld_PdfRRand", 390, 74);
  fld_PdfURand = PlaceMargin(etiketten, "fld_PdfURand", 350, 98);
  PlaceLabel(etiketten, "lbl_Size", "Blattgroesse", 12, 122);
  fld_Size = Place<TGWCombobox>(etiketten, "fld_Size", 122, 118, 96, 23);
  PlaceLabel(etiketten, "lbl_Orientation", "Format", 12, 152);
  fld_Orientation = Place<TGWCombobox>(etiketten, "fld_Orientation", 122, 148, 96, 23);
  connect(btn_Dateiname, &QAbstractButton::clicked, this, Guarded([this] { fld_DateinameRightButtonClick(); }));
  resize(456, 340 + 27 + 35);
}

TSheetFields TGWLabelPrintPdfForm::Sheet() const {
  return TSheetFields{fld_AnzReihen, fld_AnzSpalten, {fld_PdfORand, fld_PdfLRand, fld_PdfRRand, fld_PdfURand}};
}

void TGWLabelPrintPdfForm::LoadDlg() {
  HelpContext = 10340;
  fld_PdfToWeb->setChecked(LabelLayout.PdfToWeb);
  fld_PdfUniqueFileNames->setChecked(LabelLayout.PdfUniqueFileNames);
  fld_DateienTrennen->setChecked(LabelLayout.PdfDateienTrennen);
  fld_Size->clear();
  for (const char* size : {"pdf_A4", "pdf_A5", "pdf_A3", "pdf_Letter", "pdf_Legal"})
    fld_Size->addItem(ToQString(MLText(size)));
  fld_Size->setCurrentIndex(LabelLayout.PdfSize);
  fld_Orientation->clear();
  for (const char* orientation : {"Hoch", "Quer"}) fld_Orientation->addItem(ToQString(MLText(orientation)));
  fld_Orientation->setCurrentIndex(LabelLayout.PdfOrientation);
  fld_LabelName->SetCaption(ToQString(LabelLayout.aktLayoutName));
  SetSheetFields(Sheet(), TSheetSize{LabelLayout.AnzReihen, LabelLayout.AnzSpalten,
                                     {LabelLayout.PdfORand / 10, LabelLayout.PdfLRand / 10, LabelLayout.PdfRRand / 10,
                                      LabelLayout.PdfURand / 10}});
  const std::string name = !LabelLayout.PdfFileNAme.empty() ? LabelLayout.PdfFileNAme
                           : AppCfg                         ? ExpandFileName(AppCfg->aktDatenVerz)
                                                            : std::string();
  fld_Dateiname->setText(ToQString(name));
  fld_Dateiname->setCursorPosition(fld_Dateiname->text().size());
}

void TGWLabelPrintPdfForm::fld_DateinameRightButtonClick() {
  std::string name = StripEnclosingQuotes(FromQString(fld_Dateiname->text()));
  if (name.empty() && AppCfg) name = AppCfg->aktDatenVerz;
  const TFormPtr<TGWFileForm> chooser = CreateForm<TGWFileForm>(this, true);
  if (chooser->SelectFile(name, aktExt, false)) fld_Dateiname->setText(ToQString(name));
  fld_Dateiname->setCursorPosition(fld_Dateiname->text().size());
}

void TGWLabelPrintPdfForm::CheckMargins() {
  bool small = false;
  for (TGWIntegerEdit* margin : Sheet().Raender) small = small || margin->text().trimmed().toInt() < 7;
  if (!small || AskJaNein(this, "Raender zu klein fuer PDF",
                          "Um Probleme beim Ausdruck zu vermeiden, sollte die PDF-Datei Raender von mind. 7mm "
                          "haben.\\nWeiter?"))
    return;
  for (TGWIntegerEdit* margin : Sheet().Raender)
    if (margin->text().trimmed().toInt() < 7) MarkDlgFehler(margin, "Rand 7mm!");
  CheckDlgFehler();
}

void TGWLabelPrintPdfForm::CheckDlg() {
  ResetDlgFehler();
  CheckEingabe(fld_Dateiname);
  MarkEmptySheetFields(*this, Sheet());
  CheckDlgFehler();
  CheckSheetHasLabels(*this, Sheet());
  const TOutputFileCheck check = CheckOutputFileName(FromQString(fld_Dateiname->text()), aktExt);
  if (!check.Fehler.empty()) MarkDlgFehler(fld_Dateiname, check.Fehler);
  CheckDlgFehler();
  DateiName = check.DateiName;
  fld_Dateiname->setText(ToQString(DateiName));
  CheckMargins();
  if (IsSendEMail && OutputFileNameTooLong(DateiName, fld_PdfUniqueFileNames->isChecked()))
    MarkDlgFehler(fld_Dateiname, "Ordner-/Dateiname zu lang");
  CheckDlgFehler();
}

void TGWLabelPrintPdfForm::SaveDlg() {
  LabelLayout.PdfFileNAme = DateiName;
  LabelLayout.PdfToWeb = fld_PdfToWeb->isChecked();
  LabelLayout.PdfUniqueFileNames = fld_PdfUniqueFileNames->isChecked();
  LabelLayout.PdfDateienTrennen = fld_DateienTrennen->isChecked();
  LabelLayout.PdfSize = std::max(0, fld_Size->currentIndex());
  LabelLayout.PdfOrientation = std::max(0, fld_Orientation->currentIndex());
  const TSheetSize sheet = ReadSheetFields(Sheet());
  // One label per file: a split file holds a sheet of one label.
  const bool oneLabelPerFile = LabelLayout.PdfDateienTrennen && !IsSendEMail;
  LabelLayout.AnzReihen = oneLabelPerFile ? 1 : sheet.Reihen;
  LabelLayout.AnzSpalten = oneLabelPerFile ? 1 : sheet.Spalten;
  LabelLayout.PdfORand = sheet.Raender[0] * 10;
  LabelLayout.PdfLRand = sheet.Raender[1] * 10;
  LabelLayout.PdfRRand = sheet.Raender[2] * 10;
  LabelLayout.PdfURand = sheet.Raender[3] * 10;
}

void TGWLabelPrintPdfForm::done(int AResult) {
  if (AResult != mrOk) LabelLayout.PdfToWeb = false;
  TBaseDlgForm::done(AResult);
}

bool ShowLabelPrintPdfDialog(QWidget* AOwner, TGWLabelLayout& ALabelLayout, bool AIsSendEMail) {
  const TFormPtr<TGWLabelPrintPdfForm> dialog = CreateForm<TGWLabelPrintPdfForm>(AOwner, ALabelLayout);
  dialog->IsSendEMail = AIsSendEMail;
  return dialog->ShowModal() == mrOk;
}
