/*
 * Lets the user choose how a report is exported and carries the choice back to the report writer
 * and the configuration. The constructor builds the controls, LoadDlg fills them from ReportWriter
 * and AppCfg, and the click handlers keep the options in step with the chosen format. CheckDlg
 * leaves the checked path in DateiName, and SaveDlg stores that member rather than the field, so
 * the check has to run first. AppCfg may be null; defaults then apply and no configuration is
 * written.
 */
#include "reports/ui/GWExportDlg.h"

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/FileUtils.h"
#include "reports/ExportPlugin.h"
#include "reports/GWReportWriter.h"
#include "reports/ui/OutputDlgParts.h"

namespace {

// Index of "Anderes" in the separator list of LoadCsvSettings (Tab 0, Semikolon 1, Komma 2,
// Leerzeichen 3, Anderes 4). The stored CSVDelimiter uses the same numbers, so reordering the list
// changes the meaning of saved settings.
constexpr int kOtherDelimiter = 4;

// A stored index beyond the list falls back to the first entry: 7 with five entries selects 0.
void FillCombo(TGWCombobox* ACombo, std::initializer_list<const char*> AEntries, int AIndex) {
  ACombo->clear();
  for (const char* entry : AEntries) ACombo->addItem(ToQString(MLText(entry)));
  ACombo->setCurrentIndex(AIndex < ACombo->count() ? AIndex : 0);
}

// With the cursor behind the last character, a long path shows its end, where the file name
// stands.
void ShowNameEnd(TGWTextEdit* AEdit) { AEdit->setCursorPosition(AEdit->text().size()); }

std::string DataFolder() { return AppCfg ? ExpandFileName(AppCfg->aktDatenVerz) : std::string(); }

}  // namespace

// AReportWriter is kept by reference and must outlive the dialog.
TGWExportForm::TGWExportForm(QWidget* AOwner, TGWReportWriter& AReportWriter)
    : TBaseDlgForm(AOwner), ReportWriter(AReportWriter) {
  setObjectName("GWExportForm");
  setWindowTitle(ToQString(MLText("Bericht exportieren")));
  BuildFileGroup(ClientArea());
  BuildFormatGroup(ClientArea());
  resize(456, 348 + 27 + 35);
}

void TGWExportForm::BuildFileGroup(QWidget* AClient) {
  TGWGroupbox* datei = outdlg::PlaceGroup(AClient, "gb_Datei", "Datei", 8, 156);
  fld_Dateiname = outdlg::Place<TGWTextEdit>(datei, "fld_Dateiname", 12, 24, 380, 23);
  btn_Dateiname = outdlg::Place<TGWButton>(datei, "btn_Dateiname", 396, 24, 28, 23);
  btn_Dateiname->setText("...");
  btn_Dateiname->setToolTip(ToQString(MLText("Datei auswaehlen")));
  fld_ExportUniqueFileNames =
      outdlg::PlaceCheck(datei, "fld_ExportUniqueFileNames", "Eindeutige Dateinamen mit Zeitstempel", 12, 54);
  fld_ExportToWeb = outdlg::PlaceCheck(datei, "fld_ExportToWeb", "Dateien ins Internet hochladen", 12, 78);
  fld_ExportToDLL = outdlg::PlaceCheck(datei, "fld_ExportToDLL", "Dateien mit DLL verarbeiten", 12, 102);
  fld_ExportDLLFilename = outdlg::Place<TGWTextEdit>(datei, "fld_ExportDLLFilename", 36, 124, 356, 23);
  btn_ExportDLLFilename = outdlg::Place<TGWButton>(datei, "btn_ExportDLLFilename", 396, 124, 28, 23);
  btn_ExportDLLFilename->setText("...");
  btn_ExportDLLFilename->setToolTip(ToQString(MLText("DLL-Datei auswaehlen")));
  connect(btn_Dateiname, &QAbstractButton::clicked, this, [this] { fld_DateinameRightButtonClick(); });
  connect(btn_ExportDLLFilename, &QAbstractButton::clicked, this,
          [this] { fld_ExportDLLFilenameRightButtonClick(); });
  connect(fld_ExportToDLL, &QAbstractButton::clicked, this, [this] { fld_ExportToDLLClick(); });
}

void TGWExportForm::BuildFormatGroup(QWidget* AClient) {
  TGWGroupbox* format = outdlg::PlaceGroup(AClient, "gb_Dateiformat", "Dateiformat", 172, 176);
  rb_XML3Neu = outdlg::Place<TGWRadioButton>(format, "rb_XML3Neu", 12, 24, 300, 21);
  rb_XML3Neu->setText(ToQString(MLText("XML IOF-Standard V.3.x (neu ab 2012)")));
  rb_XML = outdlg::Place<TGWRadioButton>(format, "rb_XML", 12, 48, 300, 21);
  rb_XML->setText(ToQString(MLText("XML IOF-Standard V.2.0.3")));
  rb_CSV = outdlg::Place<TGWRadioButton>(format, "rb_CSV", 12, 72, 300, 21);
  rb_CSV->setText(ToQString(MLText("Spalten mit Trennzeichen (CSV)")));
  // Auto-exclusive buttons work as a group because they share one parent, so all three have to
  // stay children of the format box.
  for (TGWRadioButton* radio : {rb_XML3Neu, rb_XML, rb_CSV}) {
    radio->setCheckable(true);
    radio->setAutoExclusive(true);
    connect(radio, &QAbstractButton::clicked, this, [this] { ApplyFormat(); });
  }
  fld_XMLExportUTF8 = outdlg::PlaceCheck(format, "fld_XMLExportUTF8", "UTF8", 330, 24);
  fld_ExcelFormat = outdlg::PlaceCheck(format, "fld_ExcelFormat", "Zeiten fuer Excel formatieren", 36, 96);
  lbl_CSVDelimiter = outdlg::PlaceLabel(format, "lbl_CSVDelimiter", "Trennzeichen", 36, 124);
  fld_CSVDelimiter = outdlg::Place<TGWCombobox>(format, "fld_CSVDelimiter", 190, 120, 120, 23);
  fld_CSVDelimiterChar = outdlg::Place<TGWTextEdit>(format, "fld_CSVDelimiterChar", 318, 120, 28, 23);
  // One character, because AppCfg->CSVDelimiterChar holds a single char.
  fld_CSVDelimiterChar->setMaxLength(1);
  lbl_CSVStringDelimiter = outdlg::PlaceLabel(format, "lbl_CSVStringDelimiter", "Text-Begrenzungszeichen", 36, 150);
  lbl_CSVStringDelimiter->resize(150, lbl_CSVStringDelimiter->height());
  fld_CSVStringDelimiter = outdlg::Place<TGWCombobox>(format, "fld_CSVStringDelimiter", 190, 146, 120, 23);
  connect(fld_CSVDelimiter, &QComboBox::activated, this, [this] { fld_CSVDelimiterClick(); });
}

// The order matters: the XML buttons are enabled or disabled before one is selected, and
// ApplyFormat comes last because it reads the selected button and the separator list. Setting a
// check box or radio button from code does not emit clicked, so the handlers are called directly
// here.
void TGWExportForm::LoadDlg() {
  HelpContext = 10130;
  rb_XML->setEnabled(ReportWriter.AllowXML);
  rb_XML3Neu->setEnabled(ReportWriter.AllowXML3);
  LoadCsvSettings();
  fld_ExportToWeb->setChecked(ReportWriter.ExportToWeb);
  fld_ExportUniqueFileNames->setChecked(ReportWriter.ExportUniqueFileNames);
  fld_ExportToDLL->setChecked(ReportWriter.ExportToDLL);
  fld_ExportDLLFilename->setText(ToQString(ReportWriter.ExportDLLFilename));
  ShowNameEnd(fld_ExportDLLFilename);
  fld_ExportToDLLClick();
  // CSV is the fallback. If the writer is set to XML3 but AllowXML3 is false, rb_XML3Neu is
  // disabled and rb_CSV gets selected instead.
  TGWRadioButton* checked = rb_CSV;
  if (ReportWriter.ExportTyp == TExportTyp::XML) checked = rb_XML;
  if (ReportWriter.ExportTyp == TExportTyp::XML3) checked = rb_XML3Neu;
  if (!checked->isEnabled()) checked = rb_CSV;
  checked->setChecked(true);
  fld_XMLExportUTF8->setChecked(ReportWriter.XMLExportUtf8);
  ApplyFormat();
}

// Without a configuration the dialog starts with Semikolon, the double quote, an empty character
// field and Excel formatting off.
void TGWExportForm::LoadCsvSettings() {
  FillCombo(fld_CSVDelimiter, {"Tab", "Semikolon", "Komma", "Leerzeichen", "Anderes"},
            AppCfg ? AppCfg->CSVDelimiter : 1);
  FillCombo(fld_CSVStringDelimiter, {"\"", "'", "Keins"}, AppCfg ? AppCfg->CSVStringDelimiter : 0);
  if (AppCfg) fld_CSVDelimiterChar->setText(ToQString(std::string(1, AppCfg->CSVDelimiterChar)));
  fld_ExcelFormat->setChecked(AppCfg && AppCfg->ExcelFormat);
}

void TGWExportForm::ApplyFormat() {
  const bool csv = rb_CSV->isChecked();
  // fld_ExcelFormat is not in this list: it stays usable for the XML formats, and SaveDlg stores
  // it for them as well.
  for (QWidget* option : std::initializer_list<QWidget*>{lbl_CSVDelimiter, fld_CSVDelimiter, lbl_CSVStringDelimiter,
                                                         fld_CSVStringDelimiter})
    option->setEnabled(csv);
  // The character field depends on both the format and the separator, so it is worked out again
  // after a format change.
  fld_CSVDelimiterClick();
  fld_XMLExportUTF8->setEnabled(rb_XML3Neu->isChecked());
  aktExt = csv ? ".csv" : ".xml";
  // The name is taken from the writer, which keeps one for CSV and one for both XML formats, so a
  // click on a format replaces the text in the field. With no stored name the data folder is
  // offered as a start.
  std::string name = csv ? ReportWriter.CSVFilename : ReportWriter.XMLFilename;
  if (name.empty()) name = DataFolder();
  fld_Dateiname->setText(ToQString(name));
  ShowNameEnd(fld_Dateiname);
}

void TGWExportForm::fld_CSVDelimiterClick() {
  fld_CSVDelimiterChar->setEnabled(rb_CSV->isChecked() && fld_CSVDelimiter->currentIndex() == kOtherDelimiter);
}

void TGWExportForm::fld_ExportToDLLClick() {
  const bool plugin = fld_ExportToDLL->isChecked();
  fld_ExportDLLFilename->setEnabled(plugin);
  btn_ExportDLLFilename->setEnabled(plugin);
}

void TGWExportForm::fld_DateinameRightButtonClick() { outdlg::ChooseOutputFile(this, fld_Dateiname, aktExt); }

void TGWExportForm::fld_ExportDLLFilenameRightButtonClick() {
  outdlg::ChooseOutputFile(this, fld_ExportDLLFilename, ExportPluginExt);
}

void TGWExportForm::CheckDlg() {
  ResetDlgFehler();
  CheckEingabe(fld_Dateiname);
  // The character is required just when it is in use, that is for CSV with "Anderes"; otherwise
  // the field is disabled and may be empty.
  if (fld_CSVDelimiterChar->isEnabled()) CheckEingabe(fld_CSVDelimiterChar);
  CheckDlgFehler();
  // Derived from the buttons again, so that the check does not depend on an earlier ApplyFormat.
  aktExt = rb_CSV->isChecked() ? ".csv" : ".xml";
  DateiName = outdlg::CheckOutputFileField(*this, fld_Dateiname, aktExt);
  if (fld_ExportToDLL->isChecked()) CheckPlugin();
}

// The plug-in is loaded here, so that a wrong file is caught while the
// user can still correct it.
void TGWExportForm::CheckPlugin() {
  const std::string plugin = outdlg::CheckOutputFileField(*this, fld_ExportDLLFilename, ExportPluginExt);
  // Testing for the file before loading it lets the user tell a wrong path from a file that is no
  // loadable plug-in.
  if (!FileExists(plugin)) MarkDlgFehler(fld_ExportDLLFilename, "Datei nicht gefunden");
  CheckDlgFehler();
  if (!LoadExportDLL(plugin)) MarkDlgFehler(fld_ExportDLLFilename, "DLL konnte nicht geladen werden");
  CheckDlgFehler();
}

void TGWExportForm::SaveDlg() {
  // Just the name of the chosen format is replaced; the other one stays for the next switch.
  if (rb_CSV->isChecked()) {
    ReportWriter.CSVFilename = DateiName;
    ReportWriter.ExportTyp = TExportTyp::CSV;
  } else {
    ReportWriter.XMLFilename = DateiName;
    ReportWriter.ExportTyp = rb_XML->isChecked() ? TExportTyp::XML : TExportTyp::XML3;
    // UTF8 can be chosen for XML 3 alone, so saving another format leaves the stored value as it
    // was.
    if (rb_XML3Neu->isChecked()) ReportWriter.XMLExportUtf8 = fld_XMLExportUTF8->isChecked();
  }
  ReportWriter.ExportToWeb = fld_ExportToWeb->isChecked();
  ReportWriter.ExportUniqueFileNames = fld_ExportUniqueFileNames->isChecked();
  ReportWriter.ExportToDLL = fld_ExportToDLL->isChecked();
  // Stored even when the plug-in is switched off, so the name is there again when it is switched
  // back on.
  ReportWriter.ExportDLLFilename = FromQString(fld_ExportDLLFilename->text());
  if (!AppCfg) return;
  if (rb_CSV->isChecked()) {
    // A list without a selection reports -1, which would become 255 as uint8_t; max turns it into
    // 0.
    AppCfg->CSVDelimiter = static_cast<uint8_t>(std::max(0, fld_CSVDelimiter->currentIndex()));
    const std::string own = FromQString(fld_CSVDelimiterChar->text());
    // With a separator from the list, the character saved earlier is kept.
    if (AppCfg->CSVDelimiter == kOtherDelimiter && !own.empty()) AppCfg->CSVDelimiterChar = own[0];
    AppCfg->CSVStringDelimiter = static_cast<uint8_t>(std::max(0, fld_CSVStringDelimiter->currentIndex()));
  }
  AppCfg->ExcelFormat = fld_ExcelFormat->isChecked();
  AppCfg->LastExportVerz = ExtractFilePath(DateiName);
  AppCfg->WriteAppCfg();
}

// Qt's accept and reject both end in done, so Escape switches the upload off just as the Cancel
// button does.
void TGWExportForm::done(int AResult) {
  if (AResult != mrOk) ReportWriter.ExportToWeb = false;
  TBaseDlgForm::done(AResult);
}

// The dialog is destroyed on return; the settings reach the caller through AReportWriter.
bool ShowExportDialog(QWidget* AOwner, TGWReportWriter& AReportWriter) {
  const TFormPtr<TGWExportForm> dialog = CreateForm<TGWExportForm>(AOwner, AReportWriter);
  return dialog->ShowModal() == mrOk;
}
