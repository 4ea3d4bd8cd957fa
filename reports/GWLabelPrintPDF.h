// The label printer's PDF device: the labels are drawn on the pages of a
// PDF document (96 pixels per inch, y downwards) and saved as one file, or,
// with split files, one file per label ("Etiketten_0001.pdf", ...), or for
// e-mail one file per header group. Every file written is listed in the
// caller layout's UploadFiles, in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reports/GWLabelPrintBase.h"

class TPdfDocument;
class TFilePrintBoxView;

class TGWLabelPrintPDF : public TGWLabelPrintBase {
public:
  TGWLabelPrintPDF(const std::string& ATitle, TGWLabelLayout& ALabelLayout);
  ~TGWLabelPrintPDF() override;

  void InitPrinter() override;
  void PrintFeldText(const TRect& ARect, const std::string& AText, int AFormat) override;
  void NextLabel() override;
  void CheckFeldSizes() override;
  void NewPage() override;
  int ScaleY(int AValue) const override;
  // Writes the files; a file that cannot be saved is reported and ends the
  // output.
  void Print() override;

  // Combined output: a label per record into the files that the record's
  // report goes to as well. ADialog shows the file being written (not
  // owned; may be nullptr).
  void InitForKombiLabel(TFilePrintBoxView* ADialog);
  // Prints the current list as the next record and empties the list.
  void PrintKombiLabel();
  // Saves the last file.
  void CloseKombiLabel();
  // Every file of the last output was written: the output ran to its end
  // and no save failed.
  bool Saved() const { return FSaved && !FSaveFailed; }
  // The document the combined output writes into, so that each record's
  // report can be appended to it between its labels.
  TPdfDocument& PdfDocument() { return *PDFPrinter; }

  bool IsFirstPage = false;
  double PixelFaktor = 1.0 / 2.54;
  std::string FileTimestamp;
  std::string PdfDateiname;
  int MMPageWidth = 0, MMPageHeight = 0;
  std::vector<std::string> PdfHeaderListe;
  std::string PdfTitel;
  std::string PdfMainDateiname;
  bool IsSendEMail = false;

private:
  void CreatePdfDocument();
  bool NewFileDue() const;
  void StartNextFile();
  void SetMainFileName();
  // False when the file could not be written.
  bool SaveDocument();
  void DeleteOldSplitFiles();
  void WritePdf();

  std::unique_ptr<TPdfDocument> PDFPrinter;
  std::unique_ptr<TFilePrintBoxView> OwnBox;
  TFilePrintBoxView* MDIalog = nullptr;
  bool FSaved = false;
  bool FSaveFailed = false;
};
