#include "reports/GWLabelPrintPDF.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/AllgemeinDates.h"
#include "foundation/AllgemeinFonts.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/PdfDocument.h"
#include "platform/rtl/MathUtils.h"
#include "reports/FilePrintBox.h"
#include "reports/GWLabels.h"
#include "reports/NumberedFiles.h"
#include "reports/PdfOutput.h"

TGWLabelPrintPDF::TGWLabelPrintPDF(const std::string& ATitle, TGWLabelLayout& ALabelLayout)
    // A PDF is drawn on its own pages, so a machine without any printer
    // can still write one.
    : TGWLabelPrintBase(ATitle, ALabelLayout, TSheetSource::OwnPaper), PdfTitel(MLText(ATitle)) {
  FileTimestamp = GetTimeStampStr();
  OrgLabelLAyout.UploadFiles.Clear();
  IsPDF = true;
  CreatePdfDocument();
  const TSize size = PDFPrinter->PageSizePt();
  MMPageWidth = PointsToMM10(size.cx);
  MMPageHeight = PointsToMM10(size.cy);
}

TGWLabelPrintPDF::~TGWLabelPrintPDF() = default;

void TGWLabelPrintPDF::CreatePdfDocument() {
  PrintCanvas = nullptr;
  PDFPrinter = CreateOutputPdf(PdfTitel, PrintLabelLayout->PdfSize, PrintLabelLayout->PdfOrientation == 1);
}

int TGWLabelPrintPDF::ScaleY(int AValue) const { return RoundInt(AValue * PrintLabelLayout->VertFaktor); }

void TGWLabelPrintPDF::InitPrinter() {
  TGWLabelLayout& layout = *PrintLabelLayout;
  if (layout.AnzSpalten < 1 || layout.AnzReihen < 1)
    throw ELabelLayout(MLText("Etiketten brauchen mindestens eine Zeile und eine Spalte"));
  const TSize pt = PDFPrinter->PageSizePt();
  const double a = pt.cx * 96 / 72.0, c = pt.cy * 96 / 72.0;
  const int b = RoundInt(a), d = RoundInt(c);
  layout.HorzFaktor = a / MMPageWidth * 2.54;
  layout.VertFaktor = c / MMPageHeight * 2.54;
  const double perTenthX = PixelFaktor * layout.HorzFaktor, perTenthY = PixelFaktor * layout.VertFaktor;
  layout.LRand = RoundInt(layout.PdfLRand * perTenthX);
  layout.RRand = RoundInt(layout.PdfRRand * perTenthX);
  layout.ORand = RoundInt(layout.PdfORand * perTenthY);
  layout.URand = RoundInt(layout.PdfURand * perTenthY);
  layout.DruckBreite = RoundInt(MMPageWidth * perTenthX) - layout.LRand - layout.RRand;
  if (layout.LRand + layout.RRand + layout.DruckBreite > b) layout.DruckBreite = b - layout.RRand - layout.LRand;
  layout.Druckhoehe = RoundInt(MMPageHeight * perTenthY) - layout.ORand - layout.URand;
  if (layout.ORand + layout.URand + layout.Druckhoehe > d) layout.Druckhoehe = d - layout.URand - layout.ORand;
  layout.LabelBreite = layout.DruckBreite / layout.AnzSpalten;
  layout.LabelHoehe = layout.Druckhoehe / layout.AnzReihen;
  PrepareCanvas();
}

// Unlike paper, a PDF keeps what lies below the label's foot: such fields
// stay where they are and only warn.
void TGWLabelPrintPDF::CheckFeldSizes() {
  const TGWLabelLayout& layout = *PrintLabelLayout;
  const double fx = PixelFaktor * 10 * layout.HorzFaktor, fy = PixelFaktor * 10 * layout.VertFaktor;
  bool overflow = false;
  for (int i = 0; i < PrintFeldListe.Count(); ++i) {
    TLabelFeld& feld = PrintFeldListe.Feld(i);
    const int breiteMM = feld.Breite;
    feld.XPos = RoundInt(feld.XPos * fx);
    feld.YPos = std::abs(RoundInt(feld.YPos * fy));
    feld.Breite = RoundInt(feld.Breite * fx);
    if (feld.XPos < layout.LabelBreite && layout.LabelBreite < feld.XPos + feld.Breite) {
      feld.Breite = layout.LabelBreite - feld.XPos;
      overflow = overflow || breiteMM != 1000;
    } else if (feld.XPos >= layout.LabelBreite || feld.YPos >= layout.LabelHoehe) {
      overflow = true;
    }
  }
  for (int i = 0; i < PrintGrafikListe.Count(); ++i) {
    TGrafikFeld& bild = PrintGrafikListe.Items(i);
    bild.XPos = RoundInt(bild.XPos * fx);
    bild.YPos = std::abs(RoundInt(bild.YPos * fy));
    bild.Breite = RoundInt(bild.Breite * fx);
    if (bild.XPos >= layout.LabelBreite) {
      bild.XPos = bild.YPos = -1;
      overflow = true;
    }
  }
  if (overflow) ReportOverflow(false);
}

void TGWLabelPrintPDF::PrintFeldText(const TRect& ARect, const std::string& AText, int AFormat) {
  // The page canvas cuts glyphs that touch the clip edge; the extra pixels
  // keep the last one of right-aligned text and the descenders.
  const int x = AlignedX(ARect, AText, AFormat);
  TRect clip = ARect;
  if (AFormat == 2) ++clip.Right;
  clip.Bottom += 2;
  Canvas().TextOutClipped(clip, x, ARect.Bottom, AText);
}

bool TGWLabelPrintPDF::NewFileDue() const {
  return IsSendEMail ? IsNewHeader : PrintLabelLayout->PdfDateienTrennen;
}

void TGWLabelPrintPDF::NextLabel() {
  if (!IsFirstPage && NewFileDue()) {
    // Past the sheet's last label, so the base starts a page (and a file).
    aktSpalte = static_cast<std::uint8_t>(2 * PrintLabelLayout->AnzSpalten);
    aktReihe = static_cast<std::uint8_t>(2 * PrintLabelLayout->AnzReihen);
  }
  TGWLabelPrintBase::NextLabel();
  IsFirstPage = false;
}

void TGWLabelPrintPDF::StartNextFile() {
  if (!IsFirstPage) SaveDocument();
  PdfHeaderListe.emplace_back();
  PdfDateiname = NumberedFileName(PdfMainDateiname, static_cast<int>(PdfHeaderListe.size()));
  if (MDIalog) MDIalog->SetListDatei(PdfDateiname);
  if (!IsFirstPage) CreatePdfDocument();
}

void TGWLabelPrintPDF::NewPage() {
  ++aktLabelNr;
  if (NewFileDue()) StartNextFile();
  PrintCanvas = &PDFPrinter->AddPage();
  PrintCanvas->Pen().Width = Weight;
  PrintCanvas->Pen().Color = clBlack;
  PrintCanvas->BkMode = bkTransparent;
  if (!IsFirstPage) SetPrintFont(DefaultFont());
}

// A file that cannot be written is named to the user; a split output goes
// on with its next file.
bool TGWLabelPrintPDF::SaveDocument() {
  std::string error;
  if (!PDFPrinter->SaveToFile(PdfDateiname, error)) {
    ShowFehlerMsg(OrgLabelLAyout.OwnerWindow, "Datei konnte nicht gespeichert werden:\\\\n" + PdfDateiname);
    FSaveFailed = true;
    return false;
  }
  // Only files that exist go up to the web server.
  OrgLabelLAyout.UploadFiles.Add(PdfDateiname);
  return true;
}

void TGWLabelPrintPDF::DeleteOldSplitFiles() { DeleteNumberedFiles(PdfMainDateiname); }

void TGWLabelPrintPDF::SetMainFileName() {
  PdfMainDateiname = PrintLabelLayout->PdfFileNAme;
  if (PrintLabelLayout->PdfUniqueFileNames) PdfMainDateiname = PrefixDateiName(FileTimestamp, PdfMainDateiname);
  PdfDateiname = PdfMainDateiname;
}

void TGWLabelPrintPDF::WritePdf() {
  IsFirstPage = true;
  if (IsSendEMail) IsNewHeader = true;
  NewPage();
  IsNewHeader = false;
  InitPrinter();
  DeleteOldSplitFiles();
  PrintDruckListe();
  // The failure has been shown.
  if (!SaveDocument()) Abort();
  FSaved = true;
}

void TGWLabelPrintPDF::Print() {
  TOutputHourGlass hourGlass;
  SetMainFileName();
  FSaved = FSaveFailed = false;
  try {
    OwnBox = ShowFilePrintBox(PdfDateiname, PdfTitel);
    MDIalog = OwnBox.get();
    AppService().ProcessMessages();
    WritePdf();
  } catch (const EAbort&) {
    // The step that stopped the file has told the user why; Saved() says
    // the output did not finish.
  } catch (const Exception& e) {
    // The user would otherwise look for a file that was never written.
    ShowFehlerMsg(OrgLabelLAyout.OwnerWindow, e.what());
  }
  MDIalog = nullptr;
  OwnBox.reset();
}

void TGWLabelPrintPDF::InitForKombiLabel(TFilePrintBoxView* ADialog) {
  ShowBox = false;
  FSaved = FSaveFailed = false;
  MDIalog = ADialog;
  SetMainFileName();
  IsNewHeader = true;
  IsFirstPage = true;
  NewPage();
  InitPrinter();
  DeleteOldSplitFiles();
  aktSpalte = 0;
  aktReihe = 1;
  NextLabel();
  IsFirstPage = true;
}

void TGWLabelPrintPDF::PrintKombiLabel() {
  IsNewHeader = true;
  if (!IsFirstPage) {
    SetPrintFont(DefaultFont());
    if (!PrintLabelLayout->PdfDateienTrennen && !IsSendEMail) NewPage();
    NextLabel();
  }
  PrintDruckListe();
  DruckListe.Clear();
  IsFirstPage = false;
}

void TGWLabelPrintPDF::CloseKombiLabel() { FSaved = SaveDocument(); }
