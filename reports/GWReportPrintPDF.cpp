/*
 * Draws a report on the page canvases of a PDF document and saves it as one file or as numbered
 * section files. Print settles the name and calls WritePdf, which opens a page, measures fonts and
 * margins on it in InitPrinter and starts the base class's PrintPages; the layout then uses the
 * overrides here for pages, text and scaling. PrintKombiReport goes the same way without saving.
 * PrintCanvas ties the steps together: it points at the newest page and is null while a fresh
 * document has none.
 */
#include "reports/GWReportPrintPDF.h"

#include <algorithm>

#include "foundation/AllgemeinDates.h"
#include "foundation/AllgemeinFonts.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/PdfDocument.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "reports/FilePrintBox.h"
#include "reports/GWReportWriter.h"
#include "reports/NumberedFiles.h"
#include "reports/PdfOutput.h"

TGWReportPrintPDF::TGWReportPrintPDF(TGWReportWriter& AReportWriter, const std::string& AWKStr,
                                     const std::string& ALeftStr, const std::string& ARightStr,
                                     bool ARptPrintExtraLine)
    : TGWReportPrintBase(AReportWriter, AWKStr, ALeftStr, ARightStr, ARptPrintExtraLine) {
  ReportWriter.UploadFiles.Clear();
  FileTimestamp = GetTimeStampStr();
  IsPDF = true;
  InitPdfDocument();
  const TSize size = PDFPrinter->PageSizePt();
  MMPageWidth = PointsToMM10(size.cx);
  MMPageHeight = PointsToMM10(size.cy);
}

TGWReportPrintPDF::~TGWReportPrintPDF() = default;

void TGWReportPrintPDF::InitPdfDocument() {
  // Assigning PDFPrinter destroys the previous document, so the pointer to its page is dropped
  // first; NewPage takes null to mean that there is no font or pen to carry over.
  PrintCanvas = nullptr;
  PDFPrinter = CreateOutputPdf(MLText(ReportWriter.ListTitel), ReportWriter.PdfSize, ReportWriter.PdfOrientation == 1);
}

// Fonts are kept in points, which the page canvas resolves at its own
// resolution, so no pixel conversion is needed here.
void TGWReportPrintPDF::SetPrintFont(const TFont& AFont) { TGWReportPrintBase::SetPrintFont(AFont); }

int TGWReportPrintPDF::ScaleX(int AValue) const { return RoundInt(AValue * PixelFaktor * HorzFaktor); }
int TGWReportPrintPDF::ScaleY(int AValue) const { return AValue < 0 ? -AValue : AValue; }

void TGWReportPrintPDF::InitPrinter() {
  HorzFaktor = 1;
  VertFaktor = 1;
  prSeitentrennen = ReportWriter.PdfSeitenTrennen;
  prORand = std::max(0, ReportWriter.PdfORand);
  prURand = std::max(0, ReportWriter.PdfURand);
  prLRand = std::max(0, ReportWriter.PdfLRand);
  prRRand = std::max(0, ReportWriter.PdfRRand);
  prOffsetX = 0;
  prOffsetY = 0;
  DruckBreite = MMPageWidth - prLRand - prRRand;
  DruckHoehe = MMPageHeight - prORand - prURand;
  SetPrintFont(DefaultFont());
  const TFontMetrics metrics = GetFontMetrics(Canvas());
  ColW = metrics.AvgCharWidth;
  Weight = std::max(1, metrics.Height / 16);
  DefLineDist = metrics.Descent;
  DefLineH = metrics.Height + metrics.ExternalLeading;
  ReportWriter.HeaderLabelListe.SetPrinterLineHeight(Canvas(), DefLineH, DefLineDist);
  for (int i = 1; i <= RptLineCount; ++i) ReportWriter.RptLine(i).SetPrinterLineHeight(Canvas(), DefLineH, DefLineDist);
  LineWFull = WidestLine(ColW);
  CheckLineWidth();
  LineWakt = ScaleX(DruckBreite);
  DruckHoehe = ScaleY(DruckHoehe);
  prORand = ScaleX(prORand);
  prURand = ScaleX(prURand);
  prLRand = ScaleX(prLRand);
  prRRand = ScaleX(prRRand);
  // Up to here ColW is in canvas pixels; layout values are in 1/10 mm, so 6 pixels become round(6
  // * 2.54) = 15.
  ColW = RoundInt(ColW / PixelFaktor);
  ClampToPage();
  InitCopyRight();
  InitPen();
}

// Needs the margins already scaled. ScaleX yields 100 units per inch, the page has 96, so the
// print area can exceed it: 595 points give w = 793, margins of 39 each and a LineWakt of 748 make
// 826, and LineWakt shrinks to 715.
void TGWReportPrintPDF::ClampToPage() {
  const TSize size = Document().PageSizePt();
  const int w = RoundInt(size.cx * 96 / 72.0);
  const int h = RoundInt(size.cy * 96 / 72.0);
  if (w < prLRand + prRRand + LineWakt) LineWakt = w - prRRand - prLRand;
  if (h < prORand + prURand + DruckHoehe) DruckHoehe = h - prURand - prORand;
}

void TGWReportPrintPDF::PrintTextRect(TRect ARect, const std::string& AText, int AAlignment) {
  // The page canvas cuts glyphs that touch the clip edge; the extra units
  // keep the last pixel of right-aligned text and the descenders.
  const int x = AlignedX(ARect, AText, AAlignment);
  // Kept before the rectangle grows, so that the extra units widen the clip area without moving
  // the text.
  const int bottom = ARect.Bottom;
  ClipToLineWidth(ARect);
  if (AAlignment == 2) ++ARect.Right;
  ARect.Bottom += 2;
  Canvas().TextOutClipped(ARect, x, bottom, AText);
}

// The finished section is saved before PdfDateiname changes, or it would land under the next name.
// The file number is the length of PdfHeaderListe after the push. The first section uses the
// document made by the constructor, hence both IsFirstPage tests.
void TGWReportPrintPDF::StartSectionFile() {
  if (!IsFirstPage) SaveDocument();
  PdfHeaderListe.push_back(aktZeile < ReportWriter.ZeilenListe.Count() ? CurrentRow().Zeilentext : std::string());
  PdfDateiname = NumberedFileName(PdfMainDateiname, static_cast<int>(PdfHeaderListe.size()));
  if (MDIalog) MDIalog->SetListDatei(PdfDateiname);
  if (!IsFirstPage) InitPdfDocument();
}

void TGWReportPrintPDF::NewPage() {
  if (ReportWriter.PdfDateienTrennen && IsTrennseite) StartSectionFile();
  // The pen carries over from page to page within a document; the font does so only on the first
  // page, later ones restart with the default font.
  TFont font = PrintCanvas ? PrintCanvas->Font() : DefaultFont();
  TPen pen = PrintCanvas ? PrintCanvas->Pen() : TPen{};
  PrintCanvas = &Document().AddPage();
  PrintCanvas->Pen() = pen;
  PrintCanvas->BkMode = bkTransparent;
  if (IsFirstPage)
    PrintCanvas->Font().Assign(font);
  else
    SetPrintFont(DefaultFont());
}

void TGWReportPrintPDF::SaveDocument() {
  std::string error;
  if (!PDFPrinter->SaveToFile(PdfDateiname, error)) ShowFehlerAbort(nullptr, "Datei konnte nicht gespeichert werden:\\\\n" + PdfDateiname);
  ReportWriter.UploadFiles.Add(PdfDateiname);
}

void TGWReportPrintPDF::WritePdf() {
  MDIalog = ShowFilePrintBox(PdfDateiname, MLText(ReportWriter.ListTitel));
  IsFirstPage = true;
  // Sends the first NewPage through StartSectionFile, so that the first section gets a numbered
  // name too.
  IsTrennseite = ReportWriter.PdfDateienTrennen && ReportWriter.PdfSeitenTrennen;
  NewPage();
  IsFirstPage = false;
  IsTrennseite = false;
  OldMode = bkTransparent;
  InitPrinter();
  // Must precede PrintPages, which saves sections under numbered names, and follows InitPrinter,
  // where CheckLineWidth may still abort.
  DeleteNumberedFiles(PdfMainDateiname);
  PrintPages();
  SaveDocument();
  FSaved = true;
}

void TGWReportPrintPDF::Print() {
  TOutputHourGlass hourGlass;
  PdfMainDateiname = ReportWriter.PdfFileNAme;
  if (ReportWriter.PdfUniqueFileNames) PdfMainDateiname = PrefixDateiName(FileTimestamp, PdfMainDateiname);
  PdfDateiname = PdfMainDateiname;
  FSaved = false;
  try {
    WritePdf();
  } catch (const EAbort&) {
    // The step that stopped the file has told the user why.
  }
  MDIalog.reset();
}

// The page comes before the printer set-up, as in WritePdf: the set-up
// measures fonts on the page's canvas.
void TGWReportPrintPDF::PrintKombiReport() {
  IsFirstPage = true;
  IsTrennseite = false;
  NewPage();
  IsFirstPage = false;
  OldMode = bkTransparent;
  InitPrinter();
  PrintPages();
}

void TGWReportPrintPDF::PrintKombiReport(TPdfDocument& ADocument) {
  FBorrowed = &ADocument;
  // Document() returns to the own document even when the output throws.
  TScopeExit giveBack([this] { FBorrowed = nullptr; }, "TGWReportPrintPDF::PrintKombiReport");
  PrintKombiReport();
}
