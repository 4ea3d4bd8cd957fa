// The settings dialog of the export action: format (IOF XML 3.0, IOF XML
// 2.0.3 or CSV with its separators), file, time-stamped names, upload and
// the export plug-in that is handed each file written. The writer and the
// configuration change only on OK, and the plug-in is loaded while the
// dialog checks its name; Cancel switches the upload off.
#pragma once

#include <string>

#include "controls/BaseDlg.h"

class TGWReportWriter;
class TGWButton;
class TGWCheckbox;
class TGWCombobox;
class TGWLabel;
class TGWRadioButton;
class TGWTextEdit;

class TGWExportForm : public TBaseDlgForm {
  Q_OBJECT
public:
  TGWExportForm(QWidget* AOwner, TGWReportWriter& AReportWriter);

  // Enables the options of the chosen format and shows its file name.
  void ApplyFormat();
  void fld_CSVDelimiterClick();
  void fld_ExportToDLLClick();
  void fld_DateinameRightButtonClick();
  void fld_ExportDLLFilenameRightButtonClick();

  TGWReportWriter& ReportWriter;
  std::string aktExt = ".csv";
  std::string DateiName;

  TGWTextEdit* fld_Dateiname;
  TGWButton* btn_Dateiname;
  TGWCheckbox* fld_ExportUniqueFileNames;
  TGWCheckbox* fld_ExportToWeb;
  TGWCheckbox* fld_ExportToDLL;
  TGWTextEdit* fld_ExportDLLFilename;
  TGWButton* btn_ExportDLLFilename;
  TGWRadioButton* rb_XML3Neu;
  TGWRadioButton* rb_XML;
  TGWRadioButton* rb_CSV;
  TGWCheckbox* fld_ExcelFormat;
  TGWLabel* lbl_CSVDelimiter;
  TGWCombobox* fld_CSVDelimiter;
  TGWTextEdit* fld_CSVDelimiterChar;
  TGWLabel* lbl_CSVStringDelimiter;
  TGWCombobox* fld_CSVStringDelimiter;
  TGWCheckbox* fld_XMLExportUTF8;

protected:
  void LoadDlg() override;
  void CheckDlg() override;
  void SaveDlg() override;
  void done(int AResult) override;

private:
  void BuildFileGroup(QWidget* AClient);
  void BuildFormatGroup(QWidget* AClient);
  void LoadCsvSettings();
  void CheckPlugin();
};

// The extension of export plug-ins on this platform.
constexpr const char* ExportPluginExt = ".so";

bool ShowExportDialog(QWidget* AOwner, TGWReportWriter& AReportWriter);
