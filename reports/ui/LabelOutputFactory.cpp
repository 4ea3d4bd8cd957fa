// The label printer as the report window's label output: its two dialogs
// and its printer and PDF back-ends behind the window's factory interface.
#include "reports/ui/LabelOutput.h"

#include <memory>

#include "reports/GWLabelPrint.h"
#include "reports/GWLabelPrintPDF.h"
#include "reports/GWReportPrintPDF.h"
#include "reports/ui/GWLabelPrintDlg.h"
#include "reports/ui/GWLabelPrintPdfDlg.h"
#include "reports/ui/OutputDialogRun.h"

namespace {

// Owns one back-end and forwards the window's calls to it. The back-ends need no common virtual
// interface for these calls, since each is bound at compile time. TBackEnd must derive from
// TGWLabelPrintBase, or Printout() does not compile, and the pointer passed in must not be null
// because every call dereferences it.
template <class TBackEnd>
class TLabelRun : public TLabelOutput {
public:
  explicit TLabelRun(std::unique_ptr<TBackEnd> ABackEnd) : FBackEnd(std::move(ABackEnd)) {}
  TGWLabelPrintBase& Printout() override { return *FBackEnd; }
  void WriteNewHeader() override { FBackEnd->WriteNewHeader(); }
  void WriteNewLabel() override { FBackEnd->WriteNewLabel(); }
  void Print() override { FBackEnd->Print(); }
  bool Saved() const override {
    // Tests at compile time whether the back-end has a Saved() that can be called on a const
    // object. The branch not taken is not instantiated, so a back-end without Saved() still
    // compiles and counts as saved.
    if constexpr (requires(const TBackEnd& ABackEnd) { ABackEnd.Saved(); })
      return FBackEnd->Saved();
    else
      return true;
  }

protected:
  std::unique_ptr<TBackEnd> FBackEnd;
};

// Replaces the combined-output defaults of TLabelOutput, which do nothing or return an empty name.
// A run from MakePdf keeps those defaults, so combined output needs the run from MakeKombiPdf.
class TKombiPdfRun : public TLabelRun<TGWLabelPrintPDF> {
public:
  using TLabelRun::TLabelRun;
  std::string PdfMainDateiname() const override { return FBackEnd->PdfMainDateiname; }
  void PrintKombiLabel() override { FBackEnd->PrintKombiLabel(); }
  void PrintKombiReport(TGWReportWriter& AReport, const std::string& AWKStr, const std::string& ALeftStr,
                        const std::string& ARightStr, bool AExtraLine) override {
    TGWReportPrintPDF pdf(AReport, AWKStr, ALeftStr, ARightStr, AExtraLine);
    pdf.DoPrintHeader = true;
    pdf.ShowBox = false;
    // The record's report goes into the label back-end's own document; its
    // pages end the canvas the label back-end drew on last, so the label
    // back-end goes on with the report's.
    pdf.PrintKombiReport(FBackEnd->PdfDocument());
    FBackEnd->PrintCanvas = pdf.PrintCanvas;
  }
  void CloseKombiLabel() override { FBackEnd->CloseKombiLabel(); }
};

template <class TBackEnd>
std::unique_ptr<TBackEnd> MakeBackEnd(const std::string& ATitle, TGWLabelLayout& ALayout, bool AShowBox) {
  auto backEnd = std::make_unique<TBackEnd>(ATitle, ALayout);
  backEnd->ShowBox = AShowBox;
  return backEnd;
}

class TLabelPrinterOutput : public TLabelOutputFactory {
public:
  // With AShow off the dialog is still constructed, so an EAbort while it is made returns false
  // even though nothing would have been shown.
  bool RunPrintDialog(QWidget* AOwner, TGWLabelLayout& ALayout, QAbstractButton* AItem, bool AShow) override {
    return RunOutputDialog<TGWLabelPrintDlgForm>(AOwner, AItem, AShow, ALayout);
  }
  bool RunPdfDialog(QWidget* AOwner, TGWLabelLayout& ALayout, QAbstractButton* AItem, bool AShow) override {
    return RunOutputDialog<TGWLabelPrintPdfForm>(AOwner, AItem, AShow, ALayout);
  }
  std::unique_ptr<TLabelOutput> MakePrinter(const std::string& ATitle, TGWLabelLayout& ALayout,
                                            bool AShowBox) override {
    return std::make_unique<TLabelRun<TGWLabelPrintout>>(MakeBackEnd<TGWLabelPrintout>(ATitle, ALayout, AShowBox));
  }
  std::unique_ptr<TLabelOutput> MakePdf(const std::string& ATitle, TGWLabelLayout& ALayout, bool AShowBox) override {
    return std::make_unique<TLabelRun<TGWLabelPrintPDF>>(MakeBackEnd<TGWLabelPrintPDF>(ATitle, ALayout, AShowBox));
  }
  std::unique_ptr<TLabelOutput> MakeKombiPdf(const std::string& ATitle, TGWLabelLayout& ALayout,
                                             TFilePrintBoxView* ABox) override {
    // InitForKombiLabel has to run while the concrete type is at hand, because TLabelOutput offers
    // no such call. ShowBox is not set here, unlike in MakeBackEnd.
    auto backEnd = std::make_unique<TGWLabelPrintPDF>(ATitle, ALayout);
    backEnd->InitForKombiLabel(ABox);
    return std::make_unique<TKombiPdfRun>(std::move(backEnd));
  }
};

}  // namespace

void InstallLabelOutput() {
  // Static, because only its address is handed over and nobody takes ownership. It is made on the
  // first call, and a later call installs the same object again.
  static TLabelPrinterOutput output;
  SetLabelOutputFactory(&output);
}

