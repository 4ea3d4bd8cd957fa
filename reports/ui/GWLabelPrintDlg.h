// The printer settings of a label layout: printer, paper, bin, orientation,
// rows, columns and sheet margins, with the sheet size and the resulting
// label size shown as the user changes them. Choosing a printer, paper or
// orientation sets up the program's printer at once; the layout changes
// only on OK, and the caller saves it to the label layout file.
#pragma once

#include <string>

#include "reports/ui/GWPrinterDlg.h"
#include "reports/ui/LabelDlgParts.h"

class TGWLabelLayout;
class TGWIntegerEdit;

class TGWLabelPrintDlgForm : public TGWPrinterDlgForm {
  Q_OBJECT
public:
  TGWLabelPrintDlgForm(QWidget* AOwner, TGWLabelLayout& ALabelLayout);

  // Rows, columns, margins or the sheet changed: the label size.
  void UpdateLabelSize();
  // The label designer edits the sheet with "OK" instead of "Drucken".
  void UseOkButton();

  TGWLabelLayout& LabelLayout;
  int LabelWidthMM = -1;
  int LabelHeightMM = -1;

  TGWLabel* lbl_SizeSep;
  TGWLabel* fld_LabelSize;
  TGWLabel* fld_LabelName;
  TGWIntegerEdit* fld_AnzSpalten;
  TGWIntegerEdit* fld_AnzReihen;
  TGWIntegerEdit* fld_DrORand;
  TGWIntegerEdit* fld_DrLRand;
  TGWIntegerEdit* fld_DrRRand;
  TGWIntegerEdit* fld_DrURand;
  TGWButton* btn_OK2;

protected:
  void LoadDlg() override;
  void CheckDlg() override;
  void SaveDlg() override;
  void resizeEvent(QResizeEvent* AEvent) override;
  TPrinterChoice StoredPrinter() const override;
  // The printer's page in millimetres.
  std::string SheetSizeText(const TPrinterPageMetrics& AMetrics) const override;
  void SheetSizeShown() override { UpdateLabelSize(); }

private:
  void PlacePrinterControls(QWidget* AClient);
  void PlaceSheetControls(QWidget* AClient);
  void ConnectControls();
  outdlg::TSheetFields Sheet() const;
  void PlaceOk2();
  void PlaceSizeLine();
};

// Shows the dialog; true on OK (the layout then holds the new settings).
bool ShowLabelPrintDialog(QWidget* AOwner, TGWLabelLayout& ALabelLayout);
// Posts the label size warning to report windows as a window message.
void InstallLabelMessagePoster();
