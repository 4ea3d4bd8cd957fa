// The dialog for a report's PDF output: file name, time-stamped names,
// split files, upload, and the page settings (page separation, margins,
// paper size and orientation) of the current layout. The writer changes
// only on OK; Cancel switches the upload off for this output.
#pragma once

#include "controls/BaseDlg.h"

class TGWReportWriter;
class TGWButton;
class TGWCheckbox;
class TGWCombobox;
class TGWIntegerEdit;
class TGWTextEdit;

class TGWPrintPdfForm : public TBaseDlgForm {
  Q_OBJECT
public:
  TGWPrintPdfForm(QWidget* AOwner, TGWReportWriter& AReportWriter);

  void fld_DateinameRightButtonClick();
  // Split files need page separation, so the two boxes go together.
  void fld_DateienTrennenClick();
  void fld_SeitenTrennenClick();

  TGWReportWriter& ReportWriter;
  std::string aktExt = ".pdf";
  std::string DateiName;
  bool IsSendEMail = false;

  TGWTextEdit* fld_Dateiname;
  TGWButton* btn_Dateiname;
  TGWCheckbox* fld_PdfUniqueFileNames;
  TGWCheckbox* fld_DateienTrennen;
  TGWCheckbox* fld_PdfToWeb;
  TGWCheckbox* fld_SeitenTrennen;
  TGWIntegerEdit* fld_ORand;
  TGWIntegerEdit* fld_LRand;
  TGWIntegerEdit* fld_RRand;
  TGWIntegerEdit* fld_URand;
  TGWCombobox* fld_Size;
  TGWCombobox* fld_Orientation;

protected:
  void LoadDlg() override;
  void CheckDlg() override;
  void SaveDlg() override;
  // Every way out but OK switches the upload off.
  void done(int AResult) override;
};

// Shows the dialog; true on OK (the writer then holds the new settings).
bool ShowPrintPdfDialog(QWidget* AOwner, TGWReportWriter& AReportWriter);
