// What the report and the label print dialogs share: the "Drucker" group
// (the printer list with the button for the driver's own settings, paper,
// orientation, bin, the port and the sheet size), how it is loaded from the
// model, followed as the user chooses and read back on OK. Choosing a
// printer, paper or orientation sets up the program's printer at once (also
// when the dialog is then cancelled); the model takes the choice only on
// OK. Each dialog says how its sheet size reads and what follows it.
#pragma once

#include <string>
#include <vector>

#include "controls/BaseDlg.h"
#include "platform/guiapi/Canvas.h"
#include "platform/guiapi/Printers.h"

class TGWButton;
class TGWCombobox;
class TGWLabel;

// One paper of a printer as the dialog keeps it.
class TscPaperInfo {
public:
  explicit TscPaperInfo(const TPrinterPaper& APaper)
      : FDMPaper(APaper.Number), FName(APaper.Name), FSize{APaper.Width, APaper.Height} {}
  void Assign(const TscPaperInfo& ASource) { *this = ASource; }
  bool IsEqual(const TscPaperInfo& ASource) const {
    return FDMPaper == ASource.FDMPaper && FName == ASource.FName && FSize.cx == ASource.FSize.cx &&
           FSize.cy == ASource.FSize.cy;
  }
  int Width() const { return FSize.cx; }
  int Height() const { return FSize.cy; }
  // Only the printer's own sizes (256 and above) can be given new measures.
  void SetWidth(int AWidth) {
    if (FDMPaper >= 256) FSize.cx = AWidth;
  }
  void SetHeight(int AHeight) {
    if (FDMPaper >= 256) FSize.cy = AHeight;
  }

  int FDMPaper;
  std::string FName;
  TSize FSize;
};

// The papers and bins of the current printer, named entries only.
std::vector<TscPaperInfo> GetPaperList();
std::vector<TPrinterBin> GetBinList();
std::string GetPrinterPort();
void ShowPrinterProperties(void* AOwner);
// The entry to select: the stored number, else 9 (A4, the upper bin),
// else the first; -1 for an empty list.
int ChooseDmEntry(const std::vector<int>& ANumbers, int AStored);

// A printer as the report writer and the label layout store it; -1 for a
// paper or bin the printer did not offer.
struct TPrinterChoice {
  std::string Drucker;
  int Orientation = 0;  // 1: landscape
  int DmPaper = -1;
  int DmBin = -1;
};

// Both models keep the printer in fields of the same names.
template <class TModel>
TPrinterChoice PrinterChoiceOf(const TModel& AModel) {
  return TPrinterChoice{AModel.Drucker, AModel.Orientation, AModel.DmPaper, AModel.DmBin};
}
template <class TModel>
void StorePrinterChoice(TModel& AModel, const TPrinterChoice& AChoice) {
  AModel.Orientation = AChoice.Orientation;
  AModel.Drucker = AChoice.Drucker;
  AModel.DmPaper = AChoice.DmPaper;
  AModel.DmBin = AChoice.DmBin;
}

class TGWPrinterDlgForm : public TBaseDlgForm {
  Q_OBJECT
public:
  // A printer chosen: its papers and bins, then the page.
  void UpdatePrinterFields();
  // Orientation or paper chosen: the printer set up, the sheet size shown.
  void UpdateSize();
  void btn_DruckerEinstellenClick();

  bool StopCheck = false;
  std::vector<TscPaperInfo> DmPapers;
  std::vector<TPrinterBin> DmBins;

  TGWCombobox* fld_DruckerName = nullptr;
  TGWButton* btn_DruckerEinstellen = nullptr;
  TGWCombobox* fld_DmPaper = nullptr;
  TGWCombobox* fld_Orientation = nullptr;
  TGWCombobox* fld_DmBin = nullptr;
  TGWLabel* lbl_DmPaper = nullptr;
  TGWLabel* lbl_DmBin = nullptr;
  TGWLabel* fld_Info = nullptr;
  TGWLabel* fld_Size = nullptr;

protected:
  explicit TGWPrinterDlgForm(QWidget* AOwner) : TBaseDlgForm(AOwner) {}

  // Places the group at the top of AClient and connects its handlers.
  void PlacePrinterGroup(QWidget* AClient);
  // Fills the printer and orientation lists, sets the stored printer up
  // and selects it with its papers and bins. Without a usable printer: the
  // error box and a silent abort.
  void LoadPrinterChoice();
  // The choice on screen, with the program's printer set up for it.
  TPrinterChoice TakePrinterChoice();
  TPrinterOrientation ChosenOrientation() const;

  // The printer as the model holds it; its paper and bin come first in
  // the lists.
  virtual TPrinterChoice StoredPrinter() const = 0;
  // The sheet size line for the printer's page.
  virtual std::string SheetSizeText(const TPrinterPageMetrics& AMetrics) const = 0;
  // Runs after every new sheet size line.
  virtual void SheetSizeShown() {}

private:
  void FillPrinterLists();
  int ChosenPaper() const;
  int ChosenBin() const;
};
