/*
 * Runs the printer part shared by the print dialogs and keeps the program's printer in step with
 * it. LoadPrinterChoice sets up the stored printer, then UpdatePrinterFields selects it, refills
 * the paper and bin lists and ends in UpdateSize, which sets the printer up from the screen and
 * shows the sheet size. Choosing a paper or orientation enters at UpdateSize directly. DmPapers
 * and DmBins run parallel to their combo boxes, so a list position leads to the driver's number.
 * TakePrinterChoice reads the final choice for the derived dialog to store.
 */
#include "reports/ui/GWPrinterDlg.h"

#include <memory>

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/DiagnosticLog.h"
#include "reports/ui/OutputDlgParts.h"

// ---- Printer routines --------------------------------------------------------------------

std::vector<TscPaperInfo> GetPaperList() {
  std::vector<TscPaperInfo> papers;
  // Papers without a name would give blank lines in the list, so they are left out here, before
  // any position is counted.
  for (const TPrinterPaper& paper : Printer().PaperList())
    if (!paper.Name.empty()) papers.emplace_back(paper);
  return papers;
}

std::vector<TPrinterBin> GetBinList() {
  std::vector<TPrinterBin> bins;
  for (const TPrinterBin& bin : Printer().BinList())
    if (!bin.Name.empty()) bins.push_back(bin);
  return bins;
}

std::string GetPrinterPort() { return Printer().PortName(); }

void ShowPrinterProperties(void* AOwner) { Printer().ShowProperties(AOwner); }

int ChooseDmEntry(const std::vector<int>& ANumbers, int AStored) {
  // The stored number is sought through the whole list before the fallback gets its turn. With {9,
  // 11} and 11 stored the result is 1, not 0; with {1, 9} and 8 stored it is 1; with {1, 5} and 8
  // stored it is 0.
  for (int wanted : {AStored, DMPAPER_A4})
    for (std::size_t i = 0; i < ANumbers.size(); ++i)
      if (ANumbers[i] == wanted) return static_cast<int>(i);
  return ANumbers.empty() ? -1 : 0;
}

// ---- The printer group -------------------------------------------------------------------

void TGWPrinterDlgForm::PlacePrinterGroup(QWidget* AClient) {
  TGWGroupbox* drucker = outdlg::PlaceGroup(AClient, "gb_Drucker", "Drucker", 8, 180);
  fld_DruckerName = outdlg::Place<TGWCombobox>(drucker, "fld_DruckerName", 12, 24, 380, 23);
  btn_DruckerEinstellen = outdlg::Place<TGWButton>(drucker, "btn_DruckerEinstellen", 396, 24, 28, 23);
  btn_DruckerEinstellen->setText("...");
  btn_DruckerEinstellen->setToolTip(ToQString(MLText("Weitere Eigenschaften des Druckers")));
  lbl_DmPaper = outdlg::PlaceLabel(drucker, "lbl_DmPaper", "Papierformat", 12, 56);
  fld_DmPaper = outdlg::Place<TGWCombobox>(drucker, "fld_DmPaper", 130, 52, 294, 23);
  outdlg::PlaceLabel(drucker, "lbl_Orientation", "Papierausrichtung", 12, 84);
  fld_Orientation = outdlg::Place<TGWCombobox>(drucker, "fld_Orientation", 130, 80, 294, 23);
  lbl_DmBin = outdlg::PlaceLabel(drucker, "lbl_DmBin", "Papierzufuhr", 12, 112);
  fld_DmBin = outdlg::Place<TGWCombobox>(drucker, "fld_DmBin", 130, 108, 294, 23);
  fld_Info = outdlg::PlaceLabel(drucker, "fld_Info", "", 12, 140);
  fld_Size = outdlg::PlaceLabel(drucker, "fld_Size", "", 250, 140);
  // Qt emits activated only when the user picks an entry, so filling the lists and setting their
  // index in code does not run these handlers. The bin list has none: a new bin reaches the
  // printer with the next UpdateSize or in TakePrinterChoice.
  connect(fld_DruckerName, qOverload<int>(&QComboBox::activated), this, Guarded([this] { UpdatePrinterFields(); }));
  connect(fld_Orientation, qOverload<int>(&QComboBox::activated), this, Guarded([this] { UpdateSize(); }));
  connect(fld_DmPaper, qOverload<int>(&QComboBox::activated), this, Guarded([this] { UpdateSize(); }));
  // The driver's dialog raises when the printer cannot be opened.
  connect(btn_DruckerEinstellen, &QAbstractButton::clicked, this, Guarded([this] { btn_DruckerEinstellenClick(); }));
}

void TGWPrinterDlgForm::LoadPrinterChoice() {
  const TPrinterChoice stored = StoredPrinter();
  fld_Orientation->clear();
  for (const char* orientation : {"Hoch", "Quer"}) fld_Orientation->addItem(ToQString(MLText(orientation)));
  fld_DruckerName->clear();
  // Added in the order of Printers(), because the combo box position is later passed to
  // SetPrinterIndex as the printer's index.
  for (const std::string& name : Printer().Printers()) fld_DruckerName->addItem(ToQString(name));
  const int index =
      SetupPrinter(stored.Drucker, stored.Orientation == 1 ? poLandscape : poPortrait, stored.DmPaper, stored.DmBin);
  try {
    // Thrown so that a printer that was not found takes the same path as one that fails in the
    // calls below: log entry, error box, abort.
    if (index < 0) throw EPrinter("no printer");
    fld_DruckerName->setCurrentIndex(index);
    // Shows the orientation the printer reports after the setup, not the stored one. It must be
    // set before UpdatePrinterFields, which reads it back from the list.
    fld_Orientation->setCurrentIndex(Printer().Orientation() == poLandscape ? 1 : 0);
    UpdatePrinterFields();
  } catch (const Exception&) {
    // The box is short; the log keeps the printer's reason.
    LogCaught(TLogLevel::Warning, "TGWPrinterDlgForm::LoadPrinterChoice", "Drucker nicht ansprechbar");
    ShowFehlerAbort(this, "Fehler beim Zugriff auf den Drucker");
  }
}

void TGWPrinterDlgForm::UpdatePrinterFields() {
  StopCheck = true;
  // The printer has to be switched before the lists are filled, as papers, bins and port are read
  // from the current one.
  Printer().SetPrinterIndex(fld_DruckerName->currentIndex());
  Printer().SetOrientation(ChosenOrientation());
  FillPrinterLists();
  StopCheck = false;
  UpdateSize();
}

// Reads the current printer's papers and bins into the lists, selecting
// the stored numbers (else 9, else the first); an empty list is disabled.
void TGWPrinterDlgForm::FillPrinterLists() {
  // Read from the model on each refill: after a change of printer the model's paper and bin are
  // sought again, not those last selected on screen.
  const TPrinterChoice stored = StoredPrinter();
  // The combo boxes are filled from these vectors without skipping anything, so entry i on screen
  // is element i here. ChosenPaper and ChosenBin depend on that.
  DmPapers = GetPaperList();
  DmBins = GetBinList();
  std::vector<int> paperNumbers, binNumbers;
  fld_DmPaper->clear();
  for (const TscPaperInfo& paper : DmPapers) {
    fld_DmPaper->addItem(ToQString(paper.FName));
    paperNumbers.push_back(paper.FDMPaper);
  }
  fld_DmBin->clear();
  for (const TPrinterBin& bin : DmBins) {
    fld_DmBin->addItem(ToQString(bin.Name));
    binNumbers.push_back(bin.Number);
  }
  fld_DmPaper->setCurrentIndex(ChooseDmEntry(paperNumbers, stored.DmPaper));
  fld_DmBin->setCurrentIndex(ChooseDmEntry(binNumbers, stored.DmBin));
  for (QWidget* paper : {static_cast<QWidget*>(fld_DmPaper), static_cast<QWidget*>(lbl_DmPaper)})
    paper->setEnabled(!DmPapers.empty());
  for (QWidget* bin : {static_cast<QWidget*>(fld_DmBin), static_cast<QWidget*>(lbl_DmBin)})
    bin->setEnabled(!DmBins.empty());
  fld_Info->SetCaption(ToQString(GetPrinterPort()));
}

void TGWPrinterDlgForm::UpdateSize() {
  // The printer is set up before its page is measured, since the size shown must belong to the
  // paper and orientation just chosen.
  const int index = SetupPrinter(FromQString(fld_DruckerName->currentText()), ChosenOrientation(), ChosenPaper(),
                                 ChosenBin());
  std::string size;
  try {
    if (index >= 0) size = SheetSizeText(Printer().PageMetrics());
  } catch (const Exception&) {
    // A printer that cannot tell its page leaves the size line empty.
    LogCaught(TLogLevel::Warning, "TGWPrinterDlgForm::UpdateSize", "Seite des Druckers nicht lesbar");
  }
  fld_Size->SetCaption(ToQString(size));
  // Called even when the size stayed empty, so a derived dialog can react to that as well.
  SheetSizeShown();
}

// The driver's dialog does not come through ShowModal, which shades the
// window under every dialog of the program; the shade is laid here, and
// the driver's dialog is given it as owner so that it stands above it.
void TGWPrinterDlgForm::btn_DruckerEinstellenClick() {
  // The layer is held in a local variable and so lasts until the driver's dialog has returned.
  // Without a layer this form is the owner.
  const TDarkLayer layer = ShowDarkLayer(this, true);
  ShowPrinterProperties(layer ? layer.get() : this);
}

TPrinterChoice TGWPrinterDlgForm::TakePrinterChoice() {
  const TPrinterChoice chosen{FromQString(fld_DruckerName->currentText()), fld_Orientation->currentIndex() == 1 ? 1 : 0,
                              ChosenPaper(), ChosenBin()};
  // Set up once more because a bin chosen last has not reached the printer yet.
  SetupPrinter(chosen.Drucker, ChosenOrientation(), chosen.DmPaper, chosen.DmBin);
  return chosen;
}

TPrinterOrientation TGWPrinterDlgForm::ChosenOrientation() const {
  return fld_Orientation->currentIndex() == 1 ? poLandscape : poPortrait;
}

int TGWPrinterDlgForm::ChosenPaper() const {
  const int index = fld_DmPaper->currentIndex();
  // Translates the position into the driver's paper number: with papers 1, 9 and 11 listed,
  // position 1 gives 9. No selection, or a position beyond the vector, gives -1.
  return index >= 0 && index < static_cast<int>(DmPapers.size()) ? DmPapers[static_cast<std::size_t>(index)].FDMPaper
                                                                 : -1;
}

int TGWPrinterDlgForm::ChosenBin() const {
  const int index = fld_DmBin->currentIndex();
  // The same translation for bins; the result is the bin's number, not its position.
  return index >= 0 && index < static_cast<int>(DmBins.size()) ? DmBins[static_cast<std::size_t>(index)].Number : -1;
}
