// The print dialog of a report layout: printer, paper, orientation, bin,
// copies, margins and page separation. Choosing a printer, paper or
// orientation sets up the program's printer at once (also when the dialog
// is then cancelled); the writer's settings change only on OK.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controls/BaseDlg.h"
#include "platform/guiapi/Canvas.h"
#include "platform/guiapi/Printers.h"

class TGWReportWriter;
class TGWButton;
class TGWGroupbox;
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

// The paper and bin lists of a print dialog with their captions and the
// printer's port line.
struct TPrinterListFields {
  TGWCombobox* Paper;
  TGWLabel* PaperLabel;
  TGWCombobox* Bin;
  TGWLabel* BinLabel;
  TGWLabel* Info;
};

// Reads the current printer's papers and bins into the lists, selecting
// the stored numbers (else 9, else the first); an empty list is disabled.
void FillPrinterLists(const TPrinterListFields& AFields, int AStoredPaper, int AStoredBin,
                      std::vector<TscPaperInfo>& APapers, std::vector<TPrinterBin>& ABins);
// The number of the entry chosen; -1 when the list is empty.
int ChosenDmPaper(const TGWCombobox* AList, const std::vector<TscPaperInfo>& APapers);
int ChosenDmBin(const TGWCombobox* AList, const std::vector<TPrinterBin>& ABins);

// The "Drucker" group of the print dialogs: the printer list with its
// properties button, paper, orientation, bin, the port and the sheet size.
struct TPrinterGroup {
  TGWCombobox* DruckerName;
  TGWButton* Einstellen;
  TGWCombobox* Orientation;
  TGWLabel* Size;
  TPrinterListFields Lists;
};
TPrinterGroup PlacePrinterGroup(QWidget* AClient);
// Fills the printer and orientation lists, sets the stored printer up and
// selects it; then AUpdate reads its papers and bins. Without a usable
// printer: the error box and a silent abort.
void LoadPrinterChoice(TBaseDlgForm& ADialog, const TPrinterGroup& AGroup, const std::string& ADrucker,
                       int AOrientation, int APaper, int ABin, const std::function<void()>& AUpdate);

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
  TPrinterListFields Lists() const;
  TPrinterGroup PrinterGroup() const;
  int ChosenPaper() const { return ChosenDmPaper(fld_DmPaper, DmPapers); }
  int ChosenBin() const { return ChosenDmBin(fld_DmBin, DmBins); }
  TPrinterOrientation ChosenOrientation() const;
};

bool ShowPrintDialog(QWidget* AOwner, TGWReportWriter& AReportWriter);
