#include "reports/ui/GWPrintPdfDlg.h"

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWFileDlg.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/FileUtils.h"
#include "reports/GWReportWriter.h"
#include "reports/OutputFileCheck.h"
#include "reports/ui/OutputDlgParts.h"

using namespace outdlg;

TGWPrintPdfForm::TGWPrintPdfForm(QWidget* AOwner, TGWReportWriter& AReportWriter)
    : TBaseDlgForm(AOwner), ReportWriter(AReportWriter) {
  setObjectName("GWPrintPdfForm");
  setWindowTitle(ToQString(MLText("Bericht als PDF ausgeben")));
  QWidget* client = ClientArea();
  TGWGroupbox* datei = PlaceGroup(client, "gb_Datei", "Datei", 8, 132);
  fld_Dateiname = Place<TGWTextEdit>(datei, "fld_Dateiname", 12, 24, 380, 23);
  btn_Dateiname = Place<TGWButton>(datei, "btn_Dateiname", 396, 24, 28, 23);
  btn_Dateiname->setText("...");
  fld_PdfUniqueFileNames =
      PlaceCheck(datei, "fld_PdfUniqueFileNames", "Eindeutige Dateinamen mit Zeitstempel", 12, 54);
  fld_DateienTrennen = PlaceCheck(datei, "fld_DateienTrennen", "Getrennte Dateien", 12, 78);
  fld_PdfToWeb = PlaceCheck(datei, "fld_PdfToWeb", "Dateien ins Internet hochladen", 12, 102);
  TGWGroupbox* seite = PlaceGroup(client, "gb_Seiteneinstellungen", "Seiteneinstellungen", 148, 150);
  fld_SeitenTrennen = PlaceCheck(seite, "fld_SeitenTrennen", "Seiten trennen", 12, 24);
  PlaceLabel(seite, "lbl_Raender", "Raender in mm", 12, 54);
  fld_ORand = PlaceMargin(seite, "fld_ORand", 170, 50);
  fld_LRand = PlaceMargin(seite, "fld_LRand", 130, 74);
  fld_RRand = PlaceMargin(seite, "fld_RRand", 210, 74);
  fld_URand = PlaceMargin(seite, "fld_URand", 170, 98);
  PlaceLabel(seite, "lbl_Size", "Blattgroesse", 260, 54);
  fld_Size = Place<TGWCombobox>(seite, "fld_Size", 330, 50, 96, 23);
  PlaceLabel(seite, "lbl_Orientation", "Format", 260, 98);
  fld_Orientation = Place<TGWCombobox>(seite, "fld_Orientation", 330, 94, 96, 23);
  connect(btn_Dateiname, &QAbstractButton::clicked, this, [this] { fld_DateinameRightButtonClick(); });
  connect(fld_DateienTrennen, &QAbstractButton::clicked, this, [this] { fld_DateienTrennenClick(); });
  connect(fld_SeitenTrennen, &QAbstractButton::clicked, this, [this] { fld_SeitenTrennenClick(); });
  resize(456, 306 + 27 + 35);
}

void TGWPrintPdfForm::LoadDlg() {
  HelpContext = 10320;
  fld_PdfToWeb->setChecked(ReportWriter.PdfToWeb);
  fld_PdfUniqueFileNames->setChecked(ReportWriter.PdfUniqueFileNames);
  fld_DateienTrennen->setChecked(ReportWriter.PdfDateienTrennen);
  fld_SeitenTrennen->setChecked(ReportWriter.PdfSeitenTrennen);
  fld_Size->clear();
  for (const char* size : {"pdf_A4", "pdf_A5", "pdf_A3", "pdf_Letter", "pdf_Legal"})
    fld_Size->addItem(ToQString(MLText(size)));
  fld_Size->setCurrentIndex(ReportWriter.PdfSize);
  fld_Orientation->clear();
  for (const char* orientation : {"Hoch", "Quer"}) fld_Orientation->addItem(ToQString(MLText(orientation)));
  fld_Orientation->setCurrentIndex(ReportWriter.PdfOrientation);
  fld_ORand->SetValue(ReportWriter.PdfORand / 10);
  fld_LRand->SetValue(ReportWriter.PdfLRand / 10);
  fld_RRand->SetValue(ReportWriter.PdfRRand / 10);
  fld_URand->SetValue(ReportWriter.PdfURand / 10);
  const std::string name = !ReportWriter.PdfFileNAme.empty() ? ReportWriter.PdfFileNAme
                           : AppCfg                          ? ExpandFileName(AppCfg->aktDatenVerz)
                                                             : std::string();
  fld_Dateiname->setText(ToQString(name));
  fld_Dateiname->setCursorPosition(fld_Dateiname->text().size());
}

void TGWPrintPdfForm::fld_DateinameRightButtonClick() {
  std::string name = StripEnclosingQuotes(FromQString(fld_Dateiname->text()));
  if (name.empty() && AppCfg) name = AppCfg->aktDatenVerz;
  const TFormPtr<TGWFileForm> chooser = CreateForm<TGWFileForm>(this, true);
  if (chooser->SelectFile(name, aktExt, false)) fld_Dateiname->setText(ToQString(name));
  fld_Dateiname->setCursorPosition(fld_Dateiname->text().size());
}

void TGWPrintPdfForm::fld_DateienTrennenClick() {
  if (fld_DateienTrennen->isChecked()) fld_SeitenTrennen->setChecked(true);
}

void TGWPrintPdfForm::fld_SeitenTrennenClick() {
  if (!fld_SeitenTrennen->isChecked()) fld_DateienTrennen->setChecked(false);
}

void TGWPrintPdfForm::CheckMargins() {
  TGWIntegerEdit* margins[] = {fld_ORand, fld_LRand, fld_RRand, fld_URand};
  bool small = false;
  for (TGWIntegerEdit* margin : margins) small = small || margin->Value().value_or(0) < 7;
  if (!small || AskJaNein(this, "Raender zu klein fuer PDF",
                          "Um Probleme beim Ausdruck zu vermeiden, sollte die PDF-Datei Raender von mind. 7mm "
                          "haben.\\nWeiter?"))
    return;
  for (TGWIntegerEdit* margin : margins)
    if (margin->Value().value_or(0) < 7) MarkDlgFehler(margin, "Rand 7mm!");
  CheckDlgFehler();
}

void TGWPrintPdfForm::CheckDlg() {
  ResetDlgFehler();
  for (QWidget* field : {static_cast<QWidget*>(fld_Dateiname), static_cast<QWidget*>(fld_ORand),
                         static_cast<QWidget*>(fld_LRand), static_cast<QWidget*>(fld_RRand),
                         static_cast<QWidget*>(fld_URand)})
    CheckEingabe(field);
  CheckDlgFehler();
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

void TGWPrintPdfForm::SaveDlg() {
  ReportWriter.PdfFileNAme = DateiName;
  ReportWriter.PdfToWeb = fld_PdfToWeb->isChecked();
  ReportWriter.PdfUniqueFileNames = fld_PdfUniqueFileNames->isChecked();
  ReportWriter.PdfDateienTrennen = fld_DateienTrennen->isChecked();
  ReportWriter.PdfSeitenTrennen = fld_SeitenTrennen->isChecked();
  ReportWriter.PdfSize = std::max(0, fld_Size->currentIndex());
  ReportWriter.PdfOrientation = std::max(0, fld_Orientation->currentIndex());
  ReportWriter.PdfORand = fld_ORand->Value().value_or(0) * 10;
  ReportWriter.PdfLRand = fld_LRand->Value().value_or(0) * 10;
  ReportWriter.PdfRRand = fld_RRand->Value().value_or(0) * 10;
  ReportWriter.PdfURand = fld_URand->Value().value_or(0) * 10;
}

void TGWPrintPdfForm::done(int AResult) {
  if (AResult != mrOk) ReportWriter.PdfToWeb = false;
  TBaseDlgForm::done(AResult);
}

bool ShowPrintPdfDialog(QWidget* AOwner, TGWReportWriter& AReportWriter) {
  const TFormPtr<TGWPrintPdfForm> dialog = CreateForm<TGWPrintPdfForm>(AOwner, AReportWriter);
  return dialog->ShowModal() == mrOk;
}
