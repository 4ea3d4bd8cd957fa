/*
 * Lets the user publish a report as a text or HTML file and stores the choice in the report
 * writer. The two radio buttons steer the form: ApplyFormat reads them and sets the options that
 * can be used, the file extension and the file name shown. LoadDlg sets the buttons and then calls
 * it, and each click on one calls it again. CheckDlg leaves the tested name in DateiName, which
 * SaveDlg stores under the chosen format, so the check has to come first.
 */
#include "reports/ui/GWPublishDlg.h"

#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "controls/GWFileDlg.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/FileUtils.h"
#include "reports/GWReportWriter.h"
#include "reports/OutputFileCheck.h"
#include "reports/ui/OutputDlgParts.h"

TGWPublishForm::TGWPublishForm(QWidget* AOwner, TGWReportWriter& AReportWriter)
    : TBaseDlgForm(AOwner), ReportWriter(AReportWriter) {
  setObjectName("GWPublishForm");
  setWindowTitle(ToQString(MLText("Bericht publizieren")));
  QWidget* client = ClientArea();
  TGWGroupbox* datei = outdlg::PlaceGroup(client, "gb_Datei", "Datei", 8, 108);
  fld_Dateiname = outdlg::Place<TGWTextEdit>(datei, "fld_Dateiname", 12, 24, 380, 23);
  btn_Dateiname = outdlg::Place<TGWButton>(datei, "btn_Dateiname", 396, 24, 28, 23);
  btn_Dateiname->setText("...");
  fld_PublishUniqueFileNames =
      outdlg::PlaceCheck(datei, "fld_PublishUniqueFileNames", "Eindeutige Dateinamen mit Zeitstempel", 12, 54);
  fld_PublishToWeb = outdlg::PlaceCheck(datei, "fld_PublishToWeb", "Dateien ins Internet hochladen", 12, 78);
  TGWGroupbox* format = outdlg::PlaceGroup(client, "gb_Dateiformat", "Dateiformat", 124, 132);
  rb_Txt = outdlg::Place<TGWRadioButton>(format, "rb_Txt", 12, 24, 200, 21);
  rb_Txt->setText(ToQString(MLText("TXT-Datei (unversell)")));
  rb_HTML = outdlg::Place<TGWRadioButton>(format, "rb_HTML", 12, 78, 200, 21);
  rb_HTML->setText(ToQString(MLText("HTML-Datei (WWW)")));
  for (TGWRadioButton* radio : {rb_Txt, rb_HTML}) {
    radio->setCheckable(true);
    // Qt makes auto-exclusive buttons exclude each other only when they have the same parent, so
    // both must stay in this group box.
    radio->setAutoExclusive(true);
    connect(radio, &QAbstractButton::clicked, this, [this] { ApplyFormat(); });
  }
  fld_InsertTabs = outdlg::PlaceCheck(format, "fld_InsertTabs", "Tabs einfuegen", 36, 48);
  fld_SeitenTrennen = outdlg::PlaceCheck(format, "fld_SeitenTrennen", "Seiten trennen", 36, 102);
  fld_ColorEven = outdlg::PlaceCheck(format, "fld_ColorEven", "Zeilen einfaerben", 240, 102);
  fld_HTMLExportUTF8 = outdlg::PlaceCheck(format, "fld_HTMLExportUTF8", "UTF8", 240, 78);
  connect(btn_Dateiname, &QAbstractButton::clicked, this, [this] { fld_DateinameRightButtonClick(); });
  resize(456, 264 + 27 + 35);
}

void TGWPublishForm::LoadDlg() {
  HelpContext = 10110;
  fld_PublishToWeb->setChecked(ReportWriter.PublishToWeb);
  fld_PublishUniqueFileNames->setChecked(ReportWriter.PublishUniqueFileNames);
  rb_HTML->setEnabled(ReportWriter.AllowHTML);
  // A stored HTML choice counts only while the writer allows HTML; otherwise the form opens with
  // text selected and the HTML button disabled.
  const bool html = ReportWriter.PublishTyp == TPublishTyp::HTML && ReportWriter.AllowHTML;
  rb_HTML->setChecked(html);
  rb_Txt->setChecked(!html);
  fld_SeitenTrennen->setChecked(ReportWriter.HTMLSeitentrennen);
  fld_ColorEven->setChecked(ReportWriter.HTMLColorEven);
  fld_HTMLExportUTF8->setChecked(ReportWriter.HTMLExportUTF8);
  fld_InsertTabs->setChecked(ReportWriter.TxtInsertTabs);
  // Needed here because setChecked does not emit clicked. It also fills in the file name, so the
  // cursor can be put at its end only afterwards.
  ApplyFormat();
  fld_Dateiname->setCursorPosition(fld_Dateiname->text().size());
}

void TGWPublishForm::ApplyFormat() {
  const bool html = rb_HTML->isChecked();
  for (TGWCheckbox* option : {fld_SeitenTrennen, fld_ColorEven, fld_HTMLExportUTF8}) option->setEnabled(html);
  fld_InsertTabs->setEnabled(!html);
  aktExt = html ? ".html" : ".txt";
  // Each format has its own stored name. Switching shows that name again and replaces whatever was
  // typed but not yet saved.
  std::string name = html ? ReportWriter.HTMLFileNAme : ReportWriter.TXTFilename;
  // Without a stored name the field starts with the expanded aktDatenVerz, provided a
  // configuration exists.
  if (name.empty() && AppCfg) name = ExpandFileName(AppCfg->aktDatenVerz);
  fld_Dateiname->setText(ToQString(name));
}

void TGWPublishForm::fld_DateinameRightButtonClick() {
  // The chooser gets the name without enclosing quotes. It writes its result into the same
  // variable, and the field changes only when SelectFile returns true.
  std::string name = StripEnclosingQuotes(FromQString(fld_Dateiname->text()));
  if (name.empty() && AppCfg) name = AppCfg->aktDatenVerz;
  const TFormPtr<TGWFileForm> chooser = CreateForm<TGWFileForm>(this, true);
  if (chooser->SelectFile(name, aktExt, false)) fld_Dateiname->setText(ToQString(name));
}

void TGWPublishForm::CheckDlg() {
  ResetDlgFehler();
  // aktExt was set by ApplyFormat, so the name is checked against the format now selected.
  DateiName = outdlg::CheckOutputFileField(*this, fld_Dateiname, aktExt);
  // Only with IsSendEMail does the length count; unique names are passed on because the time stamp
  // lengthens the name.
  if (IsSendEMail && OutputFileNameTooLong(DateiName, fld_PublishUniqueFileNames->isChecked()))
    MarkDlgFehler(fld_Dateiname, "Ordner-/Dateiname zu lang");
  CheckDlgFehler();
}

void TGWPublishForm::SaveDlg() {
  // Only the chosen format's name and options are written. Saving as text leaves HTMLFileNAme and
  // the HTML options as they were, and the other way round.
  if (rb_HTML->isChecked()) {
    ReportWriter.HTMLFileNAme = DateiName;
    ReportWriter.PublishTyp = TPublishTyp::HTML;
    ReportWriter.HTMLSeitentrennen = fld_SeitenTrennen->isChecked();
    ReportWriter.HTMLColorEven = fld_ColorEven->isChecked();
    ReportWriter.HTMLExportUTF8 = fld_HTMLExportUTF8->isChecked();
  } else {
    ReportWriter.TXTFilename = DateiName;
    ReportWriter.PublishTyp = TPublishTyp::TXT;
    ReportWriter.TxtInsertTabs = fld_InsertTabs->isChecked();
  }
  ReportWriter.PublishToWeb = fld_PublishToWeb->isChecked();
  ReportWriter.PublishUniqueFileNames = fld_PublishUniqueFileNames->isChecked();
  if (AppCfg) {
    // Only the folder is remembered, and it is written to the configuration at once. Without a
    // configuration this step is skipped.
    AppCfg->LastPublishVerz = ExtractFilePath(DateiName);
    AppCfg->WriteAppCfg();
  }
}

void TGWPublishForm::done(int AResult) {
  // Any result but OK drops the upload, even one the writer had set before the dialog opened. This
  // happens before the base class ends the dialog, so the caller of ShowModal finds it cleared.
  if (AResult != mrOk) ReportWriter.PublishToWeb = false;
  TBaseDlgForm::done(AResult);
}

bool ShowPublishDialog(QWidget* AOwner, TGWReportWriter& AReportWriter) {
  const TFormPtr<TGWPublishForm> dialog = CreateForm<TGWPublishForm>(AOwner, AReportWriter);
  // True means that SaveDlg's values are in the writer; the form itself is released when the
  // pointer goes out of scope.
  return dialog->ShowModal() == mrOk;
}
