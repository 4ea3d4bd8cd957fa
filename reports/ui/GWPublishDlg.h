// The settings dialog of the publish action: the file name, text or HTML
// with the options of each, time-stamped names and upload. The writer and
// the configuration change only on OK; Cancel switches the upload off.
#pragma once

#include "controls/BaseDlg.h"

class TGWReportWriter;
class TGWButton;
class TGWCheckbox;
class TGWRadioButton;
class TGWTextEdit;

class TGWPublishForm : public TBaseDlgForm {
  Q_OBJECT
public:
  TGWPublishForm(QWidget* AOwner, TGWReportWriter& AReportWriter);

  // Enables the options of the chosen format and shows its file name.
  void ApplyFormat();
  void fld_DateinameRightButtonClick();

  TGWReportWriter& ReportWriter;
  std::string aktExt;
  std::string DateiName;
  bool IsSendEMail = false;

  TGWTextEdit* fld_Dateiname;
  TGWButton* btn_Dateiname;
  TGWCheckbox* fld_PublishUniqueFileNames;
  TGWCheckbox* fld_PublishToWeb;
  TGWRadioButton* rb_Txt;
  TGWRadioButton* rb_HTML;
  TGWCheckbox* fld_SeitenTrennen;
  TGWCheckbox* fld_ColorEven;
  TGWCheckbox* fld_InsertTabs;
  TGWCheckbox* fld_HTMLExportUTF8;

protected:
  void LoadDlg() override;
  void CheckDlg() override;
  void SaveDlg() override;
  void done(int AResult) override;
};

bool ShowPublishDialog(QWidget* AOwner, TGWReportWriter& AReportWriter);
