// The PDF back-end of the paged renderer: every page is drawn on the page
// canvas of a PDF document, and the document is saved as one file or, with
// split files, as one file per separated section (Name_0001.pdf, ...).
// Every file written is listed in the writer's UploadFiles, in order.
//
// The page canvas counts 96 pixels per inch with y downwards: layout values
// reach it as round(v / 2.54) (PixelFaktor), y positions as their absolute
// value.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reports/GWReportPrintBase.h"

class TPdfDocument;
class TFilePrintBoxView;

class TGWReportPrintPDF : public TGWReportPrintBase {
public:
  TGWReportPrintPDF(TGWReportWriter& AReportWriter, const std::string& AWKStr, const std::string& ALeftStr,
                    const std::string& ARightStr, bool ARptPrintExtraLine);
  ~TGWReportPrintPDF() override;

  void SetPrintFont(const TFont& AFont) override;
  void InitPrinter() override;
  void PrintTextRect(TRect ARect, const std::string& AText, int AAlignment) override;
  void NewPage() override;
  int ScaleX(int AValue) const override;
  int ScaleY(int AValue) const override;
  // Writes the PDF; a failure shows its message and ends the output.
  void Print() override;
  // Whether the last Print wrote its file.
  bool Saved() const { return FSaved; }
  // Appends the writer's current buffer to the open document.
  void PrintKombiReport();
  // Appends the writer's current buffer to ADocument, which another
  // back-end owns and saves (the label PDF of a combined output).
  void PrintKombiReport(TPdfDocument& ADocument);

  bool IsFirstPage = false;
  double PixelFaktor = 1.0 / 2.54;
  std::string FileTimestamp;
  std::string PdfDateiname;
  std::string PdfMainDateiname;
  int MMPageWidth = 0, MMPageHeight = 0;
  std::vector<std::string> PdfHeaderListe;

private:
  void InitPdfDocument();
  void ClampToPage();
  void StartSectionFile();
  void SaveDocument();
  void WritePdf();

  // The document pages go to: a borrowed one while PrintKombiReport
  // appends to it, else the own.
  TPdfDocument& Document() { return FBorrowed != nullptr ? *FBorrowed : *PDFPrinter; }

  std::unique_ptr<TPdfDocument> PDFPrinter;
  TPdfDocument* FBorrowed = nullptr;
  bool FSaved = false;
  std::unique_ptr<TFilePrintBoxView> MDIalog;
};
