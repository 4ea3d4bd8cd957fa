// The print dialog of a report layout: printer, paper, orientation, bin,
// copies, margins and page separation. Choosing a printer, paper or
// orientation sets up the program's printer at once (also when the dialog
// is then cancelled); the writer's settings change only on OK.
#pragma once

#include <string>
#include <vector>

#include "controls/BaseDlg.h"
#include "platform/guiapi/Canvas.h"
#include "platform/guiapi/Printers.h"

class TGWReportWriter;
class TGWButton;
class TGWCheckbox;
class TGWCombobox;
class TGWIntegerEdit;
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

class TGWPrintDlgForm : public TBaseDlgForm {
  Q_OBJECT
public:
  TGWPrintDlgForm(QWidget* AOwner, TGWReportWriter& AReportWriter);

  void UpdatePrinterFields();
  void UpdateSize();
  void btn_DruckerEinstellenClick();

  TGWReportWriter& ReportWriter;
  bool StopCheck = false;
  std::vector<TscPaperInfo> DmPapers;
  std::vector<TPrinterBin> DmBins;

  TGWCombobox* fld_DruckerName;
  TGWButton* btn_DruckerEinstellen;
  TGWCombobox* fld_DmPaper;
  TGWCombobox* fld_Orientation;
  TGWCombobox* fld_DmBin;
  TGWLabel* lbl_DmPaper;
  TGWLabel* lbl_DmBin;
  TGWLabel* fld_Info;
  TGWLabel* fld_Size;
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

private:
  int ChosenPaper() const;
  int ChosenBin() const;
  TPrinterOrientation ChosenOrientation() const;
};

bool ShowPrintDialog(QWidget* AOwner, TGWReportWriter& AReportWriter);
