// The print dialog of a report layout: printer, paper, orientation, bin,
// copies, margins and page separation. Choosing a printer, paper or
// orientation sets up the program's printer at once (also when the dialog
// is then cancelled); the writer's settings change only on OK.
#pragma once

#include <string>

#include "reports/ui/GWPrinterDlg.h"

class TGWReportWriter;
class TGWCheckbox;
class TGWIntegerEdit;

class TGWPrintDlgForm : public TGWPrinterDlgForm {
  Q_OBJECT
public:
  TGWPrintDlgForm(QWidget* AOwner, TGWReportWriter& AReportWriter);

  TGWReportWriter& ReportWriter;

  TGWCheckbox* fld_SeitenTrennen;
  TGWIntegerEdit* fld_Kopien;
  TGWIntegerEdit* fld_ORand;
  TGWIntegerEdit* fld_LRand;
  TGWIntegerEdit* fld_RRand;
  TGWIntegerEdit* fld_URand;

protected:
  void LoadDlg() override;
  void CheckDlg() override;
  void SaveDlg() override;
  TPrinterChoice StoredPrinter() const override;
  // The physical sheet in millimetres.
  std::string SheetSizeText(const TPrinterPageMetrics& AMetrics) const override;
};

bool ShowPrintDialog(QWidget* AOwner, TGWReportWriter& AReportWriter);
