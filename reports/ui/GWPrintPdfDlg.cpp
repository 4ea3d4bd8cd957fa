/*
 * Lets the user set a report's PDF output and copies the result to the report writer. The
 * constructor builds the controls and connects the buttons, and LoadDlg fills them from the
 * writer. CheckDlg tests the input and leaves the resulting file name in DateiName, which SaveDlg
 * then stores, so the check has to run before the save. Margins appear in whole millimetres and
 * are held in the writer as tenths.
 */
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

TGWPrintPdfForm::TGWPrintPdfForm(QWidget* AOwner, TGWReportWriter& AReportWriter)
    : TBaseDlgForm(AOwner), ReportWriter(AReportWriter) {
  setObjectName("GWPrintPdfForm");
  setWindowTitle(ToQString(MLText("Bericht als PDF ausgeben")));
  QWidget* client = ClientArea();
  // The helper creates the file controls; their pointers go into the members because the
  // connections below and the later methods use them.
  const outdlg::TPdfFileGroup datei = outdlg::PlacePdfFileGroup(client);
  fld_Dateiname = datei.Dateiname;
  btn_Dateiname = datei.Button;
  fld_PdfUniqueFileNames = datei.UniqueFileNames;
  fld_DateienTrennen = datei.DateienTrennen;
  fld_PdfToWeb = datei.ToWeb;
  TGWGroupbox* seite = outdlg::PlaceGroup(client, "gb_Seiteneinstellungen", "Seiteneinstellungen", 148, 150);
  fld_SeitenTrennen = outdlg::PlaceCheck(seite, "fld_SeitenTrennen", "Seiten trennen", 12, 24);
  outdlg::PlaceLabel(seite, "lbl_Raender", "Raender in mm", 12, 54);
  fld_ORand = outdlg::PlaceMargin(seite, "fld_ORand", 170, 50);
  fld_LRand = outdlg::PlaceMargin(seite, "fld_LRand", 130, 74);
  fld_RRand = outdlg::PlaceMargin(seite, "fld_RRand", 210, 74);
  fld_URand = outdlg::PlaceMargin(seite, "fld_URand", 170, 98);
  outdlg::PlaceLabel(seite, "lbl_Size", "Blattgroesse", 260, 54);
  fld_Size = outdlg::Place<TGWCombobox>(seite, "fld_Size", 330, 50, 96, 23);
  outdlg::PlaceLabel(seite, "lbl_Orientation", "Format", 260, 98);
  fld_Orientation = outdlg::Place<TGWCombobox>(seite, "fld_Orientation", 330, 94, 96, 23);
  // Qt emits clicked for the user's click but not for setChecked. So LoadDlg can set the boxes
  // without starting these handlers, and the two handlers that set each other's box do not call
  // one another.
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
  // The writer stores the position in this list, not the name: 0 is pdf_A4, 2 is pdf_A3. Changing
  // the order would change what stored settings mean. The same holds for the orientations below,
  // with 0 for Hoch and 1 for Quer.
  for (const char* size : {"pdf_A4", "pdf_A5", "pdf_A3", "pdf_Letter", "pdf_Legal"})
    fld_Size->addItem(ToQString(MLText(size)));
  fld_Size->setCurrentIndex(ReportWriter.PdfSize);
  fld_Orientation->clear();
  for (const char* orientation : {"Hoch", "Quer"}) fld_Orientation->addItem(ToQString(MLText(orientation)));
  fld_Orientation->setCurrentIndex(ReportWriter.PdfOrientation);
  // Whole-number division: a stored 155 shows as 15, and OK then stores 150.
  fld_ORand->SetValue(ReportWriter.PdfORand / 10);
  fld_LRand->SetValue(ReportWriter.PdfLRand / 10);
  fld_RRand->SetValue(ReportWriter.PdfRRand / 10);
  fld_URand->SetValue(ReportWriter.PdfURand / 10);
  outdlg::ShowOutputFileName(fld_Dateiname, ReportWriter.PdfFileNAme);
}

void TGWPrintPdfForm::fld_DateinameRightButtonClick() { outdlg::ChooseOutputFile(this, fld_Dateiname, aktExt); }

void TGWPrintPdfForm::fld_DateienTrennenClick() {
  // Only switching on has an effect here; switching split files off leaves page separation as it
  // is.
  if (fld_DateienTrennen->isChecked()) fld_SeitenTrennen->setChecked(true);
}

void TGWPrintPdfForm::fld_SeitenTrennenClick() {
  // The reverse direction: without page separation the files cannot stay split, while switching it
  // on does not split them.
  if (!fld_SeitenTrennen->isChecked()) fld_DateienTrennen->setChecked(false);
}

void TGWPrintPdfForm::CheckDlg() {
  ResetDlgFehler();
  for (QWidget* field : {static_cast<QWidget*>(fld_Dateiname), static_cast<QWidget*>(fld_ORand),
                         static_cast<QWidget*>(fld_LRand), static_cast<QWidget*>(fld_RRand),
                         static_cast<QWidget*>(fld_URand)})
    CheckEingabe(field);
  // Evaluates the marks of the plain field checks before the file name and the margins are
  // examined; the second call at the end covers the marks set after this one.
  CheckDlgFehler();
  DateiName = outdlg::CheckOutputFileField(*this, fld_Dateiname, aktExt);
  outdlg::CheckPdfMargins(*this, {fld_ORand, fld_LRand, fld_RRand, fld_URand});
  // The length limit matters only when IsSendEMail is set. The check is told about unique names
  // because a time stamp makes the final name longer than the one typed.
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
  // A combo box without a selection reports -1, which is stored as 0, the first entry.
  ReportWriter.PdfSize = std::max(0, fld_Size->currentIndex());
  ReportWriter.PdfOrientation = std::max(0, fld_Orientation->currentIndex());
  ReportWriter.PdfORand = fld_ORand->Value().value_or(0) * 10;
  ReportWriter.PdfLRand = fld_LRand->Value().value_or(0) * 10;
  ReportWriter.PdfRRand = fld_RRand->Value().value_or(0) * 10;
  ReportWriter.PdfURand = fld_URand->Value().value_or(0) * 10;
}

void TGWPrintPdfForm::done(int AResult) {
  // Cleared before the base class closes the dialog, so the writer is already up to date when
  // ShowModal returns. On OK the value from SaveDlg stays.
  if (AResult != mrOk) ReportWriter.PdfToWeb = false;
  TBaseDlgForm::done(AResult);
}

bool ShowPrintPdfDialog(QWidget* AOwner, TGWReportWriter& AReportWriter) {
  const TFormPtr<TGWPrintPdfForm> dialog = CreateForm<TGWPrintPdfForm>(AOwner, AReportWriter);
  return dialog->ShowModal() == mrOk;
}
