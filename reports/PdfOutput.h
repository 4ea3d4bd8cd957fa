// What the PDF outputs of reports and of labels share: the document set up
// the same way for both, and the paper measured in the tenths of a
// millimetre their layouts use.
#pragma once

#include <memory>
#include <string>

#include "foundation/AppCfg.h"
#include "platform/guiapi/PdfDocument.h"
#include "platform/rtl/MathUtils.h"

// Points to 1/10 mm.
inline int PointsToMM10(int APoints) { return RoundInt(APoints / 72.0 * 2.54 * 100); }

// A new document titled ATitle, with the club as author and the program as
// creator, on the chosen paper.
inline std::unique_ptr<TPdfDocument> CreateOutputPdf(const std::string& ATitle, int APdfSize, bool ALandscape) {
  std::unique_ptr<TPdfDocument> document = CreatePdfDocument();
  TPdfInfo info;
  info.Title = ATitle;
  info.Author = AppCfg ? AppCfg->VereinsName : std::string();
  info.Creator = "Orvanta " + GetAppNameVersion();
  document->SetInfo(info);
  document->SetPaper(APdfSize, ALandscape);
  return document;
}
