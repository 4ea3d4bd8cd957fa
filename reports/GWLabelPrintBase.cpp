/*
 * Fills the print list that the drawing code runs later. An entry pairs a text with an index into
 * the private layout copy's field list, or with a marker, so fields must not be removed or
 * reordered once entries refer to them. Multi lines and blocks are gathered in a second pair of
 * lists and taken over at their end, after the fields below have been shifted. Filling works in
 * millimetres and has to be finished before PrepareCanvas converts the positions to device units.
 */
#include "reports/GWLabelPrintBase.h"

#include <algorithm>

#include "foundation/AllgemeinFonts.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"
#include "reports/GWLabels.h"
#include "reports/RptLabel.h"

namespace {

constexpr const char* OverflowText =
    "Einige Felder passen nicht auf das verwendete Etikett.\\\\nUeberpruefen Sie bitte ggf. die Druckereinstellung "
    "und das Layout.";

TLabelMessagePoster& Poster() {
  static TLabelMessagePoster poster;
  return poster;
}


bool IsMarker(int AIndex) {
  return AIndex == LabelMarkerNewLabel || AIndex == LabelMarkerNewHeader || AIndex == LabelMarkerEmit;
}

// A font's height in mm at 96 pixels per inch, the screen the layouts are
// designed on.
double FontHeightMM(const TFont& AFont) {
  // A 12 point font gives 16 pixels, and 16 * 25.4 / 96 is 4.23 mm.
  const int pixels = RoundInt(AFont.Size() * 96.0 / 72.0);
  return pixels * 25.4 / 96.0;
}

// Rounds up from a fraction of 0.4 so that lines of a list never touch.
int GenerousMM(double AValue, double AFraction) { return RoundInt(AValue) + (AFraction >= 0.4 ? 1 : 0); }

// Labels printed with the default settings of a layout that did not read
// would waste the sheets; the user is told why nothing is printed.
[[noreturn]] void RefuseUnreadableLayout(const TGWLabelLayout& ALayout) {
  ShowFehlerAbort(ALayout.OwnerWindow,
                  MLText("Das Etiketten-Layout kann nicht gelesen werden, es wird nicht gedruckt.") + "\r\n" +
                      (ALayout.FileDamaged ? ALayout.DamageText : ExtractFileName(ALayout.GetUserFileName())));
}

std::unique_ptr<TGWLabelLayout> ReadLayoutCopy(const TGWLabelLayout& AOrg, TSheetSource ASheet) {
  auto copy = std::make_unique<TGWLabelLayout>();
  copy->SheetSource = ASheet;
  copy->IsSpecialFormat = AOrg.IsSpecialFormat;
  copy->SpecialSuffix = AOrg.SpecialSuffix;
  copy->SetReportId(AOrg.ReportId);
  copy->OwnerWindow = AOrg.OwnerWindow;
  copy->PageMetrics = AOrg.PageMetrics;
  // The refusal does not return, so a copy that is handed back has been read successfully.
  if (!copy->ReadFromFile("", AOrg.aktLAyoutId, false)) RefuseUnreadableLayout(*copy);
  return copy;
}

// Takes everything but y from the given field, so one layout field can serve as the pattern for
// many lines.
TLabelFeld& AppendCopy(TLabelFeldListe& AList, const TLabelFeld& AFeld, int AYPos) {
  return AList.InsertLabel(AFeld.Feldname, AFeld.FixedText, AFeld.FeldId, AFeld.XPos, AYPos, AFeld.Breite,
                           AFeld.Format, AFeld.Font.get());
}

}  // namespace

TLabelMessagePoster SetLabelMessagePoster(TLabelMessagePoster APoster) {
  TLabelMessagePoster previous = std::move(Poster());
  Poster() = std::move(APoster);
  return previous;
}

void TLabelDruckListe::AddDruckText(const std::string& AText, int AIndex) {
  AddObject(AText, new TLabelFeldText(AIndex));
}

int MultiLineHeightMM(const TFont& AFont) {
  const double x = FontHeightMM(AFont);
  // 10 points are 13 pixels or 3.44 mm, which rounds to 3 and gains 1 for its fraction, giving 4;
  // 12 points, at 4.23 mm, stay at 4.
  return GenerousMM(x, Frac(x));
}

// ---- Construction ----------------------------------------------------------------------

TGWLabelPrintBase::TGWLabelPrintBase(const std::string&, TGWLabelLayout& ALabelLayout, TSheetSource ASheet)
    : OrgLabelLAyout(ALabelLayout),
      PrintLabelLayout(ReadLayoutCopy(ALabelLayout, ASheet)),
      MultiFeldListe(std::make_unique<TLabelFeldListe>()),
      PrintFeldListe(PrintLabelLayout->FeldListe),
      PrintGrafikListe(PrintLabelLayout->GrafikListe) {}

TGWLabelPrintBase::~TGWLabelPrintBase() = default;

const TFont& TGWLabelPrintBase::DefaultFont() const { return *PrintLabelLayout->DefaultFont; }

void TGWLabelPrintBase::SetPrintFont(const TFont& AFont) { Canvas().Font().Assign(AFont); }

void TGWLabelPrintBase::PrepareCanvas() {
  SetPrintFont(DefaultFont());
  // The font has to be on the canvas before it is measured. A height of 48 gives a weight of 3,
  // and a very small font still gives 1.
  Weight = static_cast<std::uint16_t>(std::max(1, RoundInt(GetFontMetrics(Canvas()).Height / 16.0)));
  CheckFeldSizes();
  Canvas().Pen().Width = Weight;
  Canvas().Pen().Color = clBlack;
}

// ---- The print list --------------------------------------------------------------------

int TGWLabelPrintBase::FindFeld(int AFeldid, int AIndex) const {
  // With field ids 5, 7, 5 and AIndex 2, the search for 5 returns index 2; an AIndex of 0 or 1
  // returns index 0.
  int found = 0;
  for (int i = 0; i < PrintFeldListe.Count(); ++i)
    if (PrintFeldListe.Feld(i).FeldId == AFeldid && ++found >= std::max(AIndex, 1)) return i;
  return -1;
}

void TGWLabelPrintBase::WriteNewLabel() { DruckListe.AddDruckText("NL", LabelMarkerNewLabel); }

void TGWLabelPrintBase::WriteNewHeader() { DruckListe.AddDruckText("NH", LabelMarkerNewHeader); }

void TGWLabelPrintBase::WriteFeld(const std::string& AText, int AFeldid, int AIndex) {
  if (AIndex > 0) {
    const int index = FindFeld(AFeldid, AIndex);
    // When the layout has no such field the text is dropped silently, so callers need not check
    // the layout first.
    if (index >= 0) DruckListe.AddDruckText(AText, index);
    return;
  }
  for (int i = 0; i < PrintFeldListe.Count(); ++i)
    if (PrintFeldListe.Feld(i).FeldId == AFeldid) DruckListe.AddDruckText(AText, i);
}

void TGWLabelPrintBase::WriteEmit(const std::string& ADateiname) { DruckListe.AddDruckText(ADateiname, LabelMarkerEmit); }

void TGWLabelPrintBase::AddToFeldText(const std::string& AText, int AFeldid, int AIndex) {
  const int index = FindFeld(AFeldid, AIndex);
  if (index < 0) return;
  // The search does not stop at a new label marker, so the field has to be written for the current
  // label before something is put in front of it.
  for (int i = DruckListe.Count() - 1; i >= 0; --i)
    if (DruckListe.FeldIndex(i) == index) {
      DruckListe.SetStrings(i, AText + DruckListe[i]);
      return;
    }
}

void TGWLabelPrintBase::WriteFeldtextAll(const std::string& AText) {
  for (int i = 0; i < PrintFeldListe.Count(); ++i) {
    const int id = PrintFeldListe.Feld(i).FeldId;
    // Fixed texts and lines need no entries, because PrintFixTexte draws them for each new label.
    if (id != LabelFeldIdText && id != LabelFeldIdLinie) DruckListe.AddDruckText(AText, i);
  }
}

void TGWLabelPrintBase::DeleteFields(int FeldTyp) {
  // Going backwards keeps the positions still to be visited valid after a deletion, and the first
  // new label marker met is the one that opened the current label.
  for (int i = DruckListe.Count() - 1; i >= 0; --i) {
    const int index = DruckListe.FeldIndex(i);
    if (index == LabelMarkerNewLabel) return;
    // Header and emit markers are no field indexes and must not reach Feld.
    if (!IsMarker(index) && index < PrintFeldListe.Count() && PrintFeldListe.Feld(index).FeldId == FeldTyp)
      DruckListe.Delete(i);
  }
}

int TGWLabelPrintBase::GetSerienFeldCount(int AFeldid) const {
  int count = 0;
  for (int i = 0; i < PrintFeldListe.Count(); ++i) count += PrintFeldListe.Feld(i).FeldId == AFeldid ? 1 : 0;
  return count;
}

void TGWLabelPrintBase::InsertCopyRight(int AYPos, int AXPos, int AFormat) {
  int x = AXPos, y = AYPos;
  if (AYPos < 0 || AXPos < 0) {
    const TGWLabelLayout& layout = *PrintLabelLayout;
    x = 0;
    // The label height is in device units while fields are still in millimetres, so it is divided
    // back: 700 units at a factor of 10 give y 70.
    y = layout.VertFaktor > 0 ? static_cast<int>(Trunc(layout.LabelHoehe / layout.VertFaktor)) : 0;
  }
  TFont font(DefaultFont());
  font.SetSize(RoundInt(font.Size() * 2.0 / 3.0));
  const std::string text = MLText(AppReportLabel);
  // The width of 1000 mm runs past the label's right edge, so CheckFeldSizes trims the line, and
  // it gives no warning for exactly this width. Taking the trimming branch also means that a line
  // standing right at the label's foot is not dropped for its y position.
  TLabelFeld& feld = PrintFeldListe.InsertLabel("Text", text, LabelFeldIdText, x, y, 1000,
                                                static_cast<std::uint8_t>(AFormat), &font);
  PrintFeldListe.SetStrings(PrintFeldListe.Count() - 1, feld.FixedText);
}

void TGWLabelPrintBase::RemoveGrafik(const std::string& ADateiname) {
  for (int i = 0; i < PrintGrafikListe.Count(); ++i)
    if (ContainsText(PrintGrafikListe.Items(i).Dateiname, ADateiname)) {
      // Part of the file name is enough for a match, and only the first match is removed.
      PrintGrafikListe.Delete(i);
      return;
    }
}

void TGWLabelPrintBase::ReportOverflow(bool AAllowQuiet) {
  void* window = OrgLabelLAyout.OwnerWindow;
  // Being quiet needs both the flag and the caller's consent. Without an installed poster the
  // overflow then passes unreported.
  if (KeepQuiet && AAllowQuiet) {
    if (Poster()) Poster()(window, WM_LABELSIZEWARNING);
    return;
  }
  ShowMeldung(window, "Warnung", OverflowText);
}

bool TGWLabelPrintBase::IsPdfPrinter() const {
  return IsPDF || OrgLabelLAyout.Drucker.find("PDF") != std::string::npos;
}

// ---- Multi lines and blocks ------------------------------------------------------------

void TGWLabelPrintBase::BeginMultizeilen(int AFeldId) {
  MultiDruckListe.Clear();
  MultiFeldListe->Clear();
  const int index = FindFeld(AFeldId, 1);
  if (index < 0) {
    // Without a template field the lines have nowhere to go; the run then
    // moves nothing.
    MultiStartY = -1;
    MultiAktY = -1;
    return;
  }
  const TLabelFeld& templ = PrintFeldListe.Feld(index);
  MultiHoehe = MultiLineHeightMM(templ.Font ? *templ.Font : *OrgLabelLAyout.DefaultFont);
  MultiStartY = templ.YPos;
  // Starts one line above the template, because NewMultiZeile comes before each line, the first
  // included: with y 20 and a height of 5 this is 15, and the first two calls give 20 and 25.
  MultiAktY = MultiStartY - MultiHoehe;
}

void TGWLabelPrintBase::NewMultiZeile() { MultiAktY += MultiHoehe; }

void TGWLabelPrintBase::AppendMultiCopy(const std::string& AText, const TLabelFeld& ATemplate, int AYPos) {
  AppendCopy(*MultiFeldListe, ATemplate, AYPos);
  // This index counts in MultiFeldListe and means nothing to DruckListe until TakeOverMultiEntries
  // replaces it.
  MultiDruckListe.AddDruckText(AText, MultiFeldListe->Count() - 1);
}

void TGWLabelPrintBase::WriteMultiFeld(const std::string& AText, int AFeldid, int AIndex) {
  const int index = FindFeld(AFeldid, AIndex);
  if (index >= 0) AppendMultiCopy(AText, PrintFeldListe.Feld(index), MultiAktY);
}

void TGWLabelPrintBase::MoveFieldsBelow(int AY, int ADistance) {
  // Only positions strictly below AY move, so fields level with the first line stay beside it.
  for (int i = 0; i < PrintFeldListe.Count(); ++i)
    if (PrintFeldListe.Feld(i).YPos > AY) PrintFeldListe.Feld(i).YPos += ADistance;
  for (int i = 0; i < PrintGrafikListe.Count(); ++i)
    if (PrintGrafikListe.Items(i).YPos > AY) PrintGrafikListe.Items(i).YPos += ADistance;
}

void TGWLabelPrintBase::TakeOverMultiEntries() {
  for (int i = 0; i < MultiDruckListe.Count(); ++i) {
    const TLabelFeld& feld = MultiFeldListe->Feld(MultiDruckListe.FeldIndex(i));
    // The copy goes to the end of the field list, which leaves the indexes in earlier entries
    // valid and makes Count() - 1 the copy's own index.
    AppendCopy(PrintFeldListe, feld, feld.YPos);
    DruckListe.AddDruckText(MultiDruckListe[i], PrintFeldListe.Count() - 1);
  }
  MultiDruckListe.Clear();
  MultiFeldListe->Clear();
}

void TGWLabelPrintBase::EndMultiZeilen() {
  // Three lines of 5 mm from y 20 end at 30, so the fields below move by 10; a run without lines
  // moves them up by 5. This has to precede the takeover, or the copied lines would be shifted as
  // well.
  if (MultiStartY >= 0) MoveFieldsBelow(MultiStartY, MultiAktY - MultiStartY);
  TakeOverMultiEntries();
}

void TGWLabelPrintBase::BeginMultiBlocks(int AStartFeldId, int AEndFeldId) {
  MultiDruckListe.Clear();
  MultiFeldListe->Clear();
  MultiEndH = 0;
  MultiStartY = -1;
  MultiEndY = -1;
  bool haveStart = false, haveEnd = false;
  for (int i = 0; i < PrintFeldListe.Count(); ++i) {
    const TLabelFeld& feld = PrintFeldListe.Feld(i);
    if (feld.FeldId == AStartFeldId) {
      // Several fields may carry the start or end id; the topmost start and the lowest end bound
      // the block.
      MultiStartY = haveStart ? std::min(MultiStartY, feld.YPos) : feld.YPos;
      haveStart = true;
    }
    if (feld.FeldId == AEndFeldId) {
      MultiEndY = haveEnd ? std::max(MultiEndY, feld.YPos) : feld.YPos;
      haveEnd = true;
      const double x = FontHeightMM(feld.Font ? *feld.Font : *OrgLabelLAyout.DefaultFont);
      // The distance from a block's lowest field to the next block's start is about two font
      // heights: for 12 points, 8.47 mm with the single height's fraction of 0.23 gives 8.
      MultiEndH = GenerousMM(2 * x, Frac(x));
    }
  }
  // If either field is missing, or the end lies above the start, the negative start turns the
  // other block methods into no-ops.
  if (!haveStart || !haveEnd || MultiEndY < MultiStartY) MultiStartY = MultiEndY = -1;
  MultiAktY = MultiStartY;
  LastMultiY = 0;
}

void TGWLabelPrintBase::WriteMultiBlockFeld(const std::string& AText, int AFeldid, int AIndex) {
  if (MultiStartY < 0) return;
  const int index = FindFeld(AFeldid, AIndex);
  if (index < 0) return;
  const TLabelFeld& templ = PrintFeldListe.Feld(index);
  // Keeps the field's distance from the block's start: a field at 30 in a block from 20 lands at
  // 60 when the current block starts at 50.
  const int y = templ.YPos + MultiAktY - MultiStartY;
  LastMultiY = std::max(LastMultiY, y);
  AppendMultiCopy(AText, templ, y);
}

void TGWLabelPrintBase::EndAktMultiBlock() {
  // A lowest line at 40 and a MultiEndH of 8 start the next block at 48.
  if (MultiStartY >= 0) MultiAktY = LastMultiY + MultiEndH;
}

void TGWLabelPrintBase::EndMultiBlocks() {
  if (MultiStartY < 0) return;
  // MultiAktY must already point past the last block, so EndAktMultiBlock has to be called for
  // that one too. With the end field at 40 and MultiAktY at 64, the fields below move by 24.
  MoveFieldsBelow(MultiEndY, MultiAktY - MultiEndY);
  TakeOverMultiEntries();
}
