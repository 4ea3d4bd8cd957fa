// A PDF document as model code sees it: pages drawn on a canvas one after
// the other, the document information, and saving to a file. The GUI layer
// installs the maker; without one, asking for a document raises.
//
// A page canvas counts 96 pixels per inch with y growing downwards.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/guiapi/Canvas.h"

struct TPdfInfo {
  std::string Title;    // Windows-1252, like all model text
  std::string Author;
  std::string Creator;
};

// Paper sizes by their number in the report settings.
enum TPdfPaper { pdfA4 = 0, pdfA5 = 1, pdfA3 = 2, pdfLetter = 3, pdfLegal = 4 };

class TPdfDocument {
public:
  virtual ~TPdfDocument() = default;
  virtual void SetInfo(const TPdfInfo& AInfo) = 0;
  // The paper of the pages added from now on; an unknown number gives A4.
  virtual void SetPaper(int APdfSize, bool ALandscape) = 0;
  // Width and height of the paper in points.
  virtual TSize PageSizePt() const = 0;
  // Starts a page; its canvas stays valid until the next page or the save.
  virtual TCanvas& AddPage() = 0;
  // Writes the document; false, with AError filled and no file damaged or
  // left half written, when it cannot.
  virtual bool SaveToFile(const std::string& AFileName, std::string& AError) = 0;
};

using TPdfDocumentMaker = std::function<std::unique_ptr<TPdfDocument>()>;
// Installs the maker and returns the previous one.
TPdfDocumentMaker SetPdfDocumentMaker(TPdfDocumentMaker AMaker);
// A new, empty document; raises Exception when no maker is installed.
std::unique_ptr<TPdfDocument> CreatePdfDocument();
