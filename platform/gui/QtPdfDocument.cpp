/*
 * Paints a PDF into a memory buffer, then passes it through qpdf to set the document information
 * and tag the font names before it reaches the disk. The first AddPage starts the painter and
 * later ones start a new page, so SetPaper has to come before the page it is meant for. SaveToFile
 * ends the painting and is therefore the last step. The result is written to a temporary file and
 * renamed, which keeps an existing target intact if writing fails.
 */
#include "platform/gui/QtPdfDocument.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/gui/QtPaintCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

// An unlisted size number falls back to A4.
QPageSize::PageSizeId PageSizeOf(int APdfSize) {
  switch (APdfSize) {
    case pdfA5: return QPageSize::A5;
    case pdfA3: return QPageSize::A3;
    case pdfLetter: return QPageSize::Letter;
    case pdfLegal: return QPageSize::Legal;
    default: return QPageSize::A4;
  }
}

// The canvas is made with a scale of 1.0, so this sets its unit to 1/96 inch: an A4 page of 210 mm
// is about 794 units wide. PageSizePt answers in points instead, each 96/72 = 4/3 units.
constexpr int CanvasResolution = 96;

// Qt embeds only the glyphs a document uses but names the fonts as if they
// were whole; readers and checkers expect a subset's name to carry a tag of
// six capitals and "+". The tag follows from the name, so it is stable.
std::string SubsetTag(const std::string& AName) {
  // Unsigned 32-bit arithmetic wraps the same way everywhere, so a name gives the same tag on each
  // run.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : AName) hash = (hash ^ c) * 16777619u;
  std::string tag;
  // Takes base-26 digits from the lowest up: a hash of 27 gives B, then B, then four times A, so
  // "BBAAAA".
  for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
  return tag + "+";
}

bool HasSubsetTag(const std::string& AName) {
  // The name still has its leading slash, as in "/ABCDEF+Name": the letters are at 1 to 6 and the
  // plus sign at 7.
  if (AName.size() < 8 || AName[7] != '+') return false;
  for (int i = 1; i <= 6; ++i)
    if (AName[static_cast<std::size_t>(i)] < 'A' || AName[static_cast<std::size_t>(i)] > 'Z') return false;
  return true;
}

// The dictionary handle is passed by value but refers to the shared object, so replaceKey changes
// the document itself.
void TagName(QPDFObjectHandle ADict, const char* AKey) {
  QPDFObjectHandle name = ADict.getKey(AKey);
  if (!name.isName() || HasSubsetTag(name.getName())) return;
  // The slash is cut off before hashing and put back in front of the tag.
  const std::string plain = name.getName().substr(1);
  ADict.replaceKey(AKey, QPDFObjectHandle::newName("/" + SubsetTag(plain) + plain));
}

// Every embedded font: the font, its descendant and its descriptor.
void TagEmbeddedFonts(QPDF& APdf) {
  // Descriptors are tagged first because the second pass copies their finished names; in the other
  // order the fonts would keep untagged names.
  for (QPDFObjectHandle object : APdf.getAllObjects()) {
    if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor")) continue;
    const bool embedded = object.hasKey("/FontFile") || object.hasKey("/FontFile2") || object.hasKey("/FontFile3");
    if (embedded) TagName(object, "/FontName");
  }
  for (QPDFObjectHandle object : APdf.getAllObjects()) {
    if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/Font")) continue;
    QPDFObjectHandle descriptor = object.getKey("/FontDescriptor");
    QPDFObjectHandle descendants = object.getKey("/DescendantFonts");
    // A composite font has its descriptor on its descendant. The descendant is a /Font object too
    // and is renamed on its own turn in this loop, so both end up with the same name.
    if (descendants.isArray() && descendants.getArrayNItems() > 0)
      descriptor = descendants.getArrayItem(0).getKey("/FontDescriptor");
    if (descriptor.isDictionary() && HasSubsetTag(descriptor.getKey("/FontName").getName()))
      object.replaceKey("/BaseFont", descriptor.getKey("/FontName"));
  }
}

class TQtPdfDocument : public TPdfDocument {
public:
  TQtPdfDocument() : FWriter(&FBuffer) {
    // The writer sends its output to this buffer, so it must be open before the painter begins.
    FBuffer.open(QIODevice::WriteOnly);
    FWriter.setResolution(CanvasResolution);
    SetPaper(pdfA4, false);
  }

  void SetInfo(const TPdfInfo& AInfo) override {
    // Kept as a whole because WriteWithInfo needs the author, which is not passed to Qt here.
    FInfo = AInfo;
    FWriter.setTitle(ToQString(AInfo.Title));
    FWriter.setCreator(ToQString(AInfo.Creator));
  }

  // Zero margins put the canvas origin at the corner of the sheet.
  void SetPaper(int APdfSize, bool ALandscape) override {
    FLayout = QPageLayout(QPageSize(PageSizeOf(APdfSize)), ALandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                          QMarginsF(0, 0, 0, 0));
    FWriter.setPageLayout(FLayout);
  }

  TSize PageSizePt() const override {
    // Follows the orientation: A4 is 595 by 842 points upright and 842 by 595 in landscape.
    const QRect rect = FLayout.fullRectPoints();
    return TSize{rect.width(), rect.height()};
  }

  TCanvas& AddPage() override {
    if (!FPainter.isActive())
      FPainter.begin(&FWriter);
    else
      FWriter.newPage();
    // Each page gets a fresh canvas; the font carries over from the last one.
    TFont font = FCanvas ? FCanvas->Font() : TFont();
    // Destroys the previous canvas, so a reference from an earlier AddPage must no longer be used.
    // The new canvas also starts without assuming that its font is set on the painter.
    FCanvas = std::make_unique<TQtPaintCanvas>(FPainter, 1.0, 1.0, false);
    FCanvas->Font().Assign(font);
    return *FCanvas;
  }

  bool SaveToFile(const std::string& AFileName, std::string& AError) override {
    // A document without pages gets one blank page, so there is something valid to write.
    if (!FPainter.isActive()) AddPage();
    FCanvas.reset();
    // Ending the painter completes the PDF in the buffer, so it must happen before WriteWithInfo
    // reads the bytes. The canvas goes first because it refers to the painter.
    FPainter.end();
    // The same folder as the target, so the rename stays within one file system.
    const std::string temp = AFileName + ".tmp";
    try {
      WriteWithInfo(ToOsPath(temp));
    } catch (const std::exception& e) {
      // The caller hears of the failed save by the result, with the reason
      // in AError; the log keeps the reason as well.
      LogCaught(TLogLevel::Warning, "TQtPdfDocument::SaveToFile", "PDF nicht gespeichert: " + AFileName);
      std::remove(ToOsPath(temp).c_str());
      AError = e.what();
      return false;
    }
    if (std::rename(ToOsPath(temp).c_str(), ToOsPath(AFileName).c_str()) != 0) {
      AError = "the file cannot be replaced";
      std::remove(ToOsPath(temp).c_str());
      return false;
    }
    return true;
  }

private:
  void WriteWithInfo(const std::string& AOsPath) {
    // qpdf reads from this memory without copying it, so the buffer must not change until the
    // writer has finished.
    const QByteArray& bytes = FBuffer.data();
    QPDF pdf;
    pdf.processMemoryFile("report", bytes.constData(), static_cast<size_t>(bytes.size()));
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    // The trailer may lack an information dictionary; a new one is made an indirect object and
    // linked there.
    if (!info.isDictionary()) {
      info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", info);
    }
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(Win1252ToUtf8(FInfo.Title)));
    info.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(Win1252ToUtf8(FInfo.Author)));
    info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(Win1252ToUtf8(FInfo.Creator)));
    TagEmbeddedFonts(pdf);
    QPDFWriter writer(pdf, AOsPath.c_str());
    writer.setStreamDataMode(qpdf_s_compress);
    writer.write();
  }

  // The order of the members matters: the writer is built on the buffer, and destruction in
  // reverse order drops the canvas, then the painter, then the writer, then the buffer.
  QBuffer FBuffer;
  QPdfWriter FWriter;
  QPainter FPainter;
  QPageLayout FLayout;
  TPdfInfo FInfo;
  std::unique_ptr<TQtPaintCanvas> FCanvas;
};

}  // namespace

void InstallQtPdfDocument() {
  SetPdfDocumentMaker([] { return std::unique_ptr<TPdfDocument>(new TQtPdfDocument); });
}
