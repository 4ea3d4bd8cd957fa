// The printer settings of a label layout: printer, paper, bin, orientation,
// rows, columns and sheet margins, with the sheet size and the resulting
// label size shown as the user changes them. Choosing a printer, paper or
// orientation sets up the program's printer at once; the layout changes
// only on OK, and the caller saves it to the label layout file.
#pragma once

#include <string>
#include <vector>

#include "controls/BaseDlg.h"
#include "platform/guiapi/Printers.h"
#include "reports/ui/GWPrintDlg.h"
#include "reports/ui/LabelDlgParts.h"

class TGWLabelLayout;
class TGWButton;
class TGWCombobox;
class TGWIntegerEdit;
class TGWLabel;

class TGWLabelPrintDlgForm : public TBaseDlgForm {
  Q_OBJECT
public:
  TGWLabelPrintDlgForm(QWidget* AOwner, TGWLabelLayout& ALabelLayout);

  // A printer chosen: its papers and bins, then the page.
  void UpdatePrinterFields();
  // Orientation or paper chosen: the printer set up, the sheet size shown.
  void UpdateSize();
  // Rows, columns or margins changed: the label size.
  void UpdateLabelSize();
  void btn_DruckerEinstellenClick();
  // The label designer edits the sheet with "OK" instead of "Drucken".
  void UseOkButton();

  TGWLabelLayout& LabelLayout;
  bool StopCheck = false;
  std::vector<TscPaperInfo> DmPapers;
  std::vector<TPrinterBin> DmBins;
  int LabelWidthMM = -1;
  int LabelHeightMM = -1;

  TGWCombobox* fld_DruckerName;
  TGWButton* btn_DruckerEinstellen;
  TGWCombobox* fld_DmPaper;
  TGWCombobox* fld_Orientation;
  TGWCombobox* fld_DmBin;
  TGWLabel* lbl_DmPaper;
  TGWLabel* lbl_DmBin;
  TGWLabel* fld_Info;
  TGWLabel* fld_Size;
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

private:
  void PlacePrinterControls(QWidget* AClient);
  void PlaceSheetControls(QWidget* AClient);
  void ConnectControls();
  outdlg::TSheetFields Sheet() const;
  void PlaceOk2();
  TPrinterListFields Lists() const;
  int ChosenPaper() const { return ChosenDmPaper(fld_DmPaper, DmPapers); }
  int ChosenBin() const { return ChosenDmBin(fld_DmBin, DmBins); }
  TPrinterOrientation ChosenOrientation() const;
  void PlaceSizeLine();
};

// Shows the dialog; true on OK (the layout then holds the new settings).
bool ShowLabelPrintDialog(QWidget* AOwner, TGWLabelLayout& ALabelLayout);
// Posts the label size warning to report windows as a window message.
void InstallLabelMessagePoster();
