#include "reports/ui/GWPrintDlg.h"

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/MessageService.h"
#include "reports/GWReportWriter.h"
#include "reports/ui/OutputDlgParts.h"
#include "platform/rtl/DiagnosticLog.h"

// ---- Printer routines --------------------------------------------------------------------

std::vector<TscPaperInfo> GetPaperList() {
  std::vector<TscPaperInfo> papers;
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
  for (int wanted : {AStored, DMPAPER_A4})
    for (std::size_t i = 0; i < ANumbers.size(); ++i)
      if (ANumbers[i] == wanted) return static_cast<int>(i);
  return ANumbers.empty() ? -1 : 0;
}

void FillPrinterLists(const TPrinterListFields& AFields, int AStoredPaper, int AStoredBin,
                      std::vector<TscPaperInfo>& APapers, std::vector<TPrinterBin>& ABins) {
  APapers = GetPaperList();
  ABins = GetBinList();
  std::vector<int> paperNumbers, binNumbers;
  AFields.Paper->clear();
  for (const TscPaperInfo& paper : APapers) {
    AFields.Paper->addItem(ToQString(paper.FName));
    paperNumbers.push_back(paper.FDMPaper);
  }
  AFields.Bin->clear();
  for (const TPrinterBin& bin : ABins) {
    AFields.Bin->addItem(ToQString(bin.Name));
    binNumbers.push_back(bin.Number);
  }
  AFields.Paper->setCurrentIndex(ChooseDmEntry(paperNumbers, AStoredPaper));
  AFields.Bin->setCurrentIndex(ChooseDmEntry(binNumbers, AStoredBin));
  for (QWidget* paper : {static_cast<QWidget*>(AFields.Paper), static_cast<QWidget*>(AFields.PaperLabel)})
    paper->setEnabled(!APapers.empty());
  for (QWidget* bin : {static_cast<QWidget*>(AFields.Bin), static_cast<QWidget*>(AFields.BinLabel)})
    bin->setEnabled(!ABins.empty());
  AFields.Info->SetCaption(ToQString(GetPrinterPort()));
}

int ChosenDmPaper(const TGWCombobox* AList, const std::vector<TscPaperInfo>& APapers) {
  const int index = AList->currentIndex();
  return index >= 0 && index < static_cast<int>(APapers.size()) ? APapers[static_cast<std::size_t>(index)].FDMPaper
                                                                : -1;
}

int ChosenDmBin(const TGWCombobox* AList, const std::vector<TPrinterBin>& ABins) {
  const int index = AList->currentIndex();
  return index >= 0 && index < static_cast<int>(ABins.size()) ? ABins[static_cast<std::size_t>(index)].Number : -1;
}

TPrinterGroup PlacePrinterGroup(QWidget* AClient) {
  TGWGroupbox* drucker = outdlg::PlaceGroup(AClient, "gb_Drucker", "Drucker", 8, 180);
  TPrinterGroup group{};
  group.DruckerName = outdlg::Place<TGWCombobox>(drucker, "fld_DruckerName", 12, 24, 380, 23);
  group.Einstellen = outdlg::Place<TGWButton>(drucker, "btn_DruckerEinstellen", 396, 24, 28, 23);
  group.Einstellen->setText("...");
  group.Einstellen->setToolTip(ToQString(MLText("Weitere Eigenschaften des Druckers")));
  group.Lists.PaperLabel = outdlg::PlaceLabel(drucker, "lbl_DmPaper", "Papierformat", 12, 56);
  group.Lists.Paper = outdlg::Place<TGWCombobox>(drucker, "fld_DmPaper", 130, 52, 294, 23);
  outdlg::PlaceLabel(drucker, "lbl_Orientation", "Papierausrichtung", 12, 84);
  group.Orientation = outdlg::Place<TGWCombobox>(drucker, "fld_Orientation", 130, 80, 294, 23);
  group.Lists.BinLabel = outdlg::PlaceLabel(drucker, "lbl_DmBin", "Papierzufuhr", 12, 112);
  group.Lists.Bin = outdlg::Place<TGWCombobox>(drucker, "fld_DmBin", 130, 108, 294, 23);
  group.Lists.Info = outdlg::PlaceLabel(drucker, "fld_Info", "", 12, 140);
  group.Size = outdlg::PlaceLabel(drucker, "fld_Size", "", 250, 140);
  return group;
}

void LoadPrinterChoice(TBaseDlgForm& ADialog, const TPrinterGroup& AGroup, const std::string& ADrucker,
                       int AOrientation, int APaper, int ABin, const std::function<void()>& AUpdate) {
  AGroup.Orientation->clear();
  for (const char* orientation : {"Hoch", "Quer"}) AGroup.Orientation->addItem(ToQString(MLText(orientation)));
  AGroup.DruckerName->clear();
  for (const std::string& name : Printer().Printers()) AGroup.DruckerName->addItem(ToQString(name));
  const int index = SetupPrinter(ADrucker, AOrientation == 1 ? poLandscape : poPortrait, APaper, ABin);
  try {
    if (index < 0) throw EPrinter("no printer");
    AGroup.DruckerName->setCurrentIndex(index);
    AGroup.Orientation->setCurrentIndex(Printer().Orientation() == poLandscape ? 1 : 0);
    AUpdate();
  } catch (const Exception&) {
    // The box is short; the log keeps the printer's reason.
    LogCaught(TLogLevel::Warning, "LoadPrinterChoice", "Drucker nicht ansprechbar");
    ShowFehlerAbort(&ADialog, "Fehler beim Zugriff auf den Drucker");
  }
}

// ---- Dialog ------------------------------------------------------------------------------

TGWPrintDlgForm::TGWPrintDlgForm(QWidget* AOwner, TGWReportWriter& AReportWriter)
    : TBaseDlgForm(AOwner), ReportWriter(AReportWriter) {
  setObjectName("GWPrintDlgForm");
  setWindowTitle(ToQString(MLText("Bericht drucken")));
  QWidget* client = ClientArea();
  const TPrinterGroup drucker = PlacePrinterGroup(client);
  fld_DruckerName = drucker.DruckerName;
  btn_DruckerEinstellen = drucker.Einstellen;
  fld_DmPaper = drucker.Lists.Paper;
  lbl_DmPaper = drucker.Lists.PaperLabel;
  fld_Orientation = drucker.Orientation;
  fld_DmBin = drucker.Lists.Bin;
  lbl_DmBin = drucker.Lists.BinLabel;
  fld_Info = drucker.Lists.Info;
  fld_Size = drucker.Size;
  fld_Size->setToolTip(ToQString(MLText("Blattgroesse")));
  TGWGroupbox* seite = outdlg::PlaceGroup(client, "gb_Seiteneinstellungen", "Seiteneinstellungen", 196, 130);
  fld_SeitenTrennen = outdlg::PlaceCheck(seite, "fld_SeitenTrennen", "Seiten trennen", 12, 24);
  outdlg::PlaceLabel(seite, "lbl_Kopien", "Kopien:", 250, 24);
  fld_Kopien = outdlg::Place<TGWIntegerEdit>(seite, "fld_Kopien", 330, 20, 40, 21);
  fld_Kopien->MinValue = 1;
  fld_Kopien->MaxValue = 99;
  outdlg::PlaceLabel(seite, "lbl_Raender", "Raender in mm", 12, 54);
  fld_ORand = outdlg::PlaceMargin(seite, "fld_ORand", 170, 50);
  fld_LRand = outdlg::PlaceMargin(seite, "fld_LRand", 130, 74);
  fld_RRand = outdlg::PlaceMargin(seite, "fld_RRand", 210, 74);
  fld_URand = outdlg::PlaceMargin(seite, "fld_URand", 170, 98);
  btn_OK->setText(ToQString(MLText("Drucken")));
  connect(fld_DruckerName, qOverload<int>(&QComboBox::activated), this, Guarded([this] { UpdatePrinterFields(); }));
  connect(fld_Orientation, qOverload<int>(&QComboBox::activated), this, Guarded([this] { UpdateSize(); }));
  connect(fld_DmPaper, qOverload<int>(&QComboBox::activated), this, Guarded([this] { UpdateSize(); }));
  connect(btn_DruckerEinstellen, &QAbstractButton::clicked, this, Guarded([this] { btn_DruckerEinstellenClick(); }));
  resize(456, 334 + 27 + 35);
}

TPrinterOrientation TGWPrintDlgForm::ChosenOrientation() const {
  return fld_Orientation->currentIndex() == 1 ? poLandscape : poPortrait;
}

TPrinterListFields TGWPrintDlgForm::Lists() const {
  return TPrinterListFields{fld_DmPaper, lbl_DmPaper, fld_DmBin, lbl_DmBin, fld_Info};
}

TPrinterGroup TGWPrintDlgForm::PrinterGroup() const {
  return TPrinterGroup{fld_DruckerName, btn_DruckerEinstellen, fld_Orientation, fld_Size, Lists()};
}

void TGWPrintDlgForm::LoadDlg() {
  HelpContext = 10120;
  LoadPrinterChoice(*this, PrinterGroup(), ReportWriter.Drucker, ReportWriter.Orientation, ReportWriter.DmPaper,
                    ReportWriter.DmBin, [this] { UpdatePrinterFields(); });
  fld_SeitenTrennen->setChecked(ReportWriter.SeitenTrennen);
  fld_Kopien->SetValue(ReportWriter.Kopien);
  fld_ORand->SetValue(ReportWriter.ORand / 10);
  fld_LRand->SetValue(ReportWriter.LRand / 10);
  fld_RRand->SetValue(ReportWriter.RRand / 10);
  fld_URand->SetValue(ReportWriter.URand / 10);
}

void TGWPrintDlgForm::UpdatePrinterFields() {
  StopCheck = true;
  Printer().SetPrinterIndex(fld_DruckerName->currentIndex());
  Printer().SetOrientation(ChosenOrientation());
  FillPrinterLists(Lists(), ReportWriter.DmPaper, ReportWriter.DmBin, DmPapers, DmBins);
  StopCheck = false;
  UpdateSize();
}

void TGWPrintDlgForm::UpdateSize() {
  const int index = SetupPrinter(FromQString(fld_DruckerName->currentText()), ChosenOrientation(), ChosenPaper(),
                                 ChosenBin());
  std::string size;
  try {
    if (index >= 0) {
      const TPrinterPageMetrics m = Printer().PageMetrics();
      const double perMM = m.HorzSizeMM > 0 ? double(m.HorzRes) / m.HorzSizeMM : 0;
      const double perMMV = m.VertSizeMM > 0 ? double(m.VertRes) / m.VertSizeMM : 0;
      if (perMM > 0 && perMMV > 0)
        size = std::to_string(static_cast<int>(m.PhysicalWidth / perMM + 0.5)) + " x " +
               std::to_string(static_cast<int>(m.PhysicalHeight / perMMV + 0.5)) + " " + MLText("mm_Millimeter");
    }
  } catch (const Exception&) {
    // A printer that cannot tell its page leaves the size line empty.
    LogCaught(TLogLevel::Warning, "TGWPrintDlgForm::UpdateSize", "Seite des Druckers nicht lesbar");
  }
  fld_Size->SetCaption(ToQString(size));
}

void TGWPrintDlgForm::btn_DruckerEinstellenClick() { ShowPrinterProperties(this); }

void TGWPrintDlgForm::CheckDlg() {
  ResetDlgFehler();
  for (QWidget* field : {static_cast<QWidget*>(fld_Kopien), static_cast<QWidget*>(fld_ORand),
                         static_cast<QWidget*>(fld_LRand), static_cast<QWidget*>(fld_RRand),
                         static_cast<QWidget*>(fld_URand)})
    CheckEingabe(field);
  CheckDlgFehler();
}

void TGWPrintDlgForm::SaveDlg() {
  ReportWriter.SeitenTrennen = fld_SeitenTrennen->isChecked();
  ReportWriter.Kopien = fld_Kopien->Value().value_or(1);
  ReportWriter.ORand = fld_ORand->Value().value_or(0) * 10;
  ReportWriter.LRand = fld_LRand->Value().value_or(0) * 10;
  ReportWriter.RRand = fld_RRand->Value().value_or(0) * 10;
  ReportWriter.URand = fld_URand->Value().value_or(0) * 10;
  ReportWriter.Orientation = fld_Orientation->currentIndex() == 1 ? 1 : 0;
  ReportWriter.Drucker = FromQString(fld_DruckerName->currentText());
  ReportWriter.DmPaper = ChosenPaper();
  ReportWriter.DmBin = ChosenBin();
  SetupPrinter(ReportWriter.Drucker, ChosenOrientation(), ReportWriter.DmPaper, ReportWriter.DmBin);
}

bool ShowPrintDialog(QWidget* AOwner, TGWReportWriter& AReportWriter) {
  const TFormPtr<TGWPrintDlgForm> dialog = CreateForm<TGWPrintDlgForm>(AOwner, AReportWriter);
  return dialog->ShowModal() == mrOk;
}
