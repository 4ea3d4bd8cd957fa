// The PDF settings of a label layout: file name, time-stamped names, split
// files (one label per file), upload, paper size, orientation, rows,
// columns and PDF margins. The layout changes only on OK; every other way
// out switches the upload off.
#pragma once

#include <string>

#include "controls/BaseDlg.h"
#include "reports/ui/LabelDlgParts.h"

class TGWLabelLayout;
class TGWButton;
class TGWCheckbox;
class TGWCombobox;
class TGWIntegerEdit;
class TGWLabel;
class TGWTextEdit;

class TGWLabelPrintPdfForm : public TBaseDlgForm {
  Q_OBJECT
public:
  TGWLabelPrintPdfForm(QWidget* AOwner, TGWLabelLayout& ALabelLayout);

  void fld_DateinameRightButtonClick();

  TGWLabelLayout& LabelLayout;
  std::string aktExt = ".pdf";
  std::string DateiName;
  bool IsSendEMail = false;

  TGWTextEdit* fld_Dateiname;
  TGWButton* btn_Dateiname;
  TGWCheckbox* fld_PdfUniqueFileNames;
  TGWCheckbox* fld_DateienTrennen;
  TGWCheckbox* fld_PdfToWeb;
  TGWIntegerEdit* fld_PdfORand;
  TGWIntegerEdit* fld_PdfLRand;
  TGWIntegerEdit* fld_PdfRRand;
  TGWIntegerEdit* fld_PdfURand;
  TGWCombobox* fld_Size;
  TGWCombobox* fld_Orientation;
  TGWLabel* fld_LabelName;
  TGWIntegerEdit* fld_AnzSpalten;
  TGWIntegerEdit* fld_AnzReihen;

protected:
  void LoadDlg() override;
  void CheckDlg() override;
  void SaveDlg() override;
  void done(int AResult) override;

private:
  outdlg::TSheetFields Sheet() const;
};

// Shows the dialog; true on OK (the layout then holds the new settings).
bool ShowLabelPrintPdfDialog(QWidget* AOwner, TGWLabelLayout& ALabelLayout, bool AIsSendEMail = false);
