// What the report window's label actions need of the label printer: its
// two settings dialogs and its printer and PDF back-ends. The label
// printer's module installs a factory at start-up; until one is installed
// the window's label items stay greyed.
#pragma once

#include <memory>
#include <string>

class QAbstractButton;
class QWidget;
class TFilePrintBoxView;
class TGWLabelLayout;
class TGWLabelPrintBase;
class TGWReportWriter;

// One running label output over a back-end.
class TLabelOutput {
public:
  virtual ~TLabelOutput() = default;
  // The back-end itself, for the window's WriteLabel step.
  virtual TGWLabelPrintBase& Printout() = 0;
  virtual void WriteNewHeader() = 0;
  virtual void WriteNewLabel() = 0;
  virtual void Print() = 0;
  // False when a file of the output could not be written (the back-end has
  // told the user); an output that writes no file is always saved.
  virtual bool Saved() const { return true; }
  // ---- Combined labels and reports in one PDF ----
  virtual std::string PdfMainDateiname() const { return {}; }
  // Writes the current label as the next record's page and empties the list.
  virtual void PrintKombiLabel() {}
  // Appends AReport's buffer to the same document (page header printed).
  virtual void PrintKombiReport(TGWReportWriter& /*AReport*/, const std::string& /*AWKStr*/,
                                const std::string& /*ALeftStr*/, const std::string& /*ARightStr*/,
                                bool /*AExtraLine*/) {}
  virtual void CloseKombiLabel() {}
};

class TLabelOutputFactory {
public:
  virtual ~TLabelOutputFactory() = default;
  // Makes the dialog with the menu item's icon and shows it unless AShow is
  // off; true on OK (or not shown), false on Cancel or when it could not
  // be made.
  virtual bool RunPrintDialog(QWidget* AOwner, TGWLabelLayout& ALayout, QAbstractButton* AItem, bool AShow) = 0;
  virtual bool RunPdfDialog(QWidget* AOwner, TGWLabelLayout& ALayout, QAbstractButton* AItem, bool AShow) = 0;
  virtual std::unique_ptr<TLabelOutput> MakePrinter(const std::string& ATitle, TGWLabelLayout& ALayout,
                                                    bool AShowBox) = 0;
  virtual std::unique_ptr<TLabelOutput> MakePdf(const std::string& ATitle, TGWLabelLayout& ALayout,
                                                bool AShowBox) = 0;
  // A PDF back-end prepared for combined output, showing its file in ABox.
  virtual std::unique_ptr<TLabelOutput> MakeKombiPdf(const std::string& ATitle, TGWLabelLayout& ALayout,
                                                     TFilePrintBoxView* ABox) = 0;
};

// Installs the label printer of this program as the factory.
void InstallLabelOutput();
// The installed factory, nullptr when there is none.
TLabelOutputFactory* LabelOutputFactory();
// Installs a factory (nullptr: none) and returns the previous one; the
// caller keeps ownership.
TLabelOutputFactory* SetLabelOutputFactory(TLabelOutputFactory* AFactory);
