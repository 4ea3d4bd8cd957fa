/*
 * Keeps one process-wide maker function, empty at first, which CreatePdfDocument calls anew for
 * each document; the caller owns the result.
 */
#include "platform/guiapi/PdfDocument.h"

#include "platform/rtl/Exceptions.h"

namespace {
TPdfDocumentMaker& Maker() {
  static TPdfDocumentMaker maker;
  return maker;
}
}  // namespace

TPdfDocumentMaker SetPdfDocumentMaker(TPdfDocumentMaker AMaker) {
  TPdfDocumentMaker previous = std::move(Maker());
  Maker() = std::move(AMaker);
  return previous;
}

std::unique_ptr<TPdfDocument> CreatePdfDocument() {
  if (!Maker()) throw Exception("No PDF writer is installed");
  return Maker()();
}
