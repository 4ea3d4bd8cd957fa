/*
 * Loads label layouts from an ini file, writes them back, and works out how large one label is on
 * its sheet. A read goes from ReadFromFile through ReadLayoutFile and ReadLayoutData into a
 * separate TLabelLayoutData, which replaces the current values only when nothing in it failed.
 * SetupSheet then settles the page, and CalcLabelSize divides it into rows and columns. The save
 * methods write different parts of the file, most of them under the number in aktLAyoutId, so that
 * number has to be right before they are called.
 */
#include "reports/GWLabels.h"

#include <algorithm>
#include <numeric>

#include "foundation/AllgemeinDesktop.h"
#include "foundation/AllgemeinFonts.h"
#include "foundation/AllgemeinLists.h"
#include "foundation/AllgemeinText.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/guiapi/MessageService.h"
#include "platform/guiapi/Printers.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Section names and entry values hang on this form: layout 3 with "_Printer" gives "L3_Printer".
std::string Lx(int ALayoutId, const char* ASuffix) { return "L" + IntToStr(ALayoutId) + ASuffix; }

struct TPaperMM {
  int Number, Width, Height;
};

// Portrait sizes in millimetres of the paper numbers the layouts store.
constexpr TPaperMM KnownPapers[] = {
    {DMPAPER_LETTER, 216, 279}, {DMPAPER_LEGAL, 216, 356}, {DMPAPER_EXECUTIVE, 184, 267},
    {DMPAPER_A3, 297, 420},     {DMPAPER_A4, 210, 297},    {DMPAPER_A5, 148, 210},
    {DMPAPER_B4, 250, 353},     {DMPAPER_B5, 182, 257},    {DMPAPER_ENV_DL, 110, 220},
    {DMPAPER_ENV_C5, 162, 229}, {DMPAPER_A6, 105, 148},
};

// Web address printed by the copyright label.
constexpr const char* CopyrightText = "www.stelvar.example";

}  // namespace

// ---- Fields ------------------------------------------------------------------------

TLabelFeld::TLabelFeld(const TFont* AFont) { SetFont(AFont); }

void TLabelFeld::SetFont(const TFont* AFont) { AssignOwnFont(Font, AFont); }

// A text field shows the translated word "Text" whatever its Feldname holds. Another field shows
// its translated name, or its number when that name is empty, so the list entry does not end up
// blank.
std::string TLabelFeld::GetDescription() const {
  if (FeldId == LabelFeldIdText) return MLText("Text");
  const std::string name = MLText(Feldname);
  return name.empty() ? IntToStr(FeldId) : name;
}

// Changes the field as well as writing it: a data field loses its FixedText here for good. The
// fixed text is quoted because it may itself contain the commas that separate the parts.
std::string TLabelFeld::WriteToIniString() {
  if (FeldId != LabelFeldIdText) FixedText.clear();
  return Feldname + "," + AnsiQuotedStr(FixedText, '"') + "," + IntToStr(FeldId) + "," + IntToStr(XPos) + "," +
         IntToStr(YPos) + "," + IntToStr(Breite) + "," + IntToStr(Format) + "," + (Font ? FontToStr(*Font) : "");
}

// Takes the string apart from the left: name up to the first comma, quoted text, five numbers,
// then the font. The name is not quoted, so a comma inside it would shift every later part. When a
// number does not parse, the parts before it are already stored, so after false the field should
// be dropped, as ReadLayoutData does.
bool TLabelFeld::ReadFromIniString(const std::string& AString) {
  const std::size_t comma = AString.find(',');
  Feldname = comma == std::string::npos ? "" : AString.substr(0, comma);
  std::string rest = comma == std::string::npos ? AString : AString.substr(comma + 1);
  FixedText = TakeQuotedField(rest);
  int pos = 1;
  int format = Format;
  for (int* value : {&FeldId, &XPos, &YPos, &Breite, &format}) {
    if (!TryStrToInt(Trim(GetNextToken(rest, pos, ",;")), *value)) return false;
  }
  // The number is read into an int because TryStrToInt cannot fill a byte; the cast keeps only its
  // low eight bits.
  Format = static_cast<std::uint8_t>(format);
  return ReadFontTail(rest, pos, Font);
}

TLabelFeld& TLabelFeldListe::InsertLabel(const std::string& AFeldname, const std::string& AFixedText, int AFeldId,
                                         int AXPos, int AYPos, int ABreite, std::uint8_t AFormat, const TFont* AFont) {
  auto* feld = new TLabelFeld(AFont);
  feld->Feldname = AFeldname;
  feld->FixedText = AFixedText;
  feld->FeldId = AFeldId;
  feld->XPos = AXPos;
  feld->YPos = AYPos;
  feld->Breite = ABreite;
  feld->Format = AFormat;
  // Added last, because GetDescription needs FeldId and Feldname already set. The list owns its
  // objects, so the returned reference is good only while the entry stays in it.
  AddObject(feld->GetDescription(), feld);
  return *feld;
}

// The width of 1000 means "as wide as the label": the PDF output cuts such a field at the label's
// edge without counting it as an overflow, which it does for other widths that run over.
void TLabelFeldListe::InsertCopyrightLabel(int AYPos) {
  TFont font;
  StrToFont("Arial,8,U,1,clBlack,1", font);
  InsertLabel("Text", CopyrightText, LabelFeldIdText, 0, AYPos, 1000, 1, &font);
}

TLabelPageMetrics PaperPageMetrics(int ADmPaper, int AOrientation) {
  // Stays in force when the loop finds no match, which makes A4 the answer for an unknown number.
  TPaperMM paper{DMPAPER_A4, 210, 297};
  for (const TPaperMM& known : KnownPapers)
    if (known.Number == ADmPaper) paper = known;
  // The table holds portrait sizes, so only landscape needs the swap; A4 then becomes 297 wide and
  // 210 high.
  if (AOrientation == poLandscape) std::swap(paper.Width, paper.Height);
  TLabelPageMetrics m;
  m.HorzSizeMM = paper.Width;
  m.VertSizeMM = paper.Height;
  // Ten units per millimetre make CalcLabelSize arrive at a factor of 10. Printable and physical
  // size are equal and the offsets 0, so no border is taken off the margins: A4 portrait is 2100
  // by 2970.
  m.HorzRes = m.PageWidth = m.PhysicalWidth = paper.Width * 10;
  m.VertRes = m.PageHeight = m.PhysicalHeight = paper.Height * 10;
  m.OffsetX = m.OffsetY = 0;
  return m;
}

// ---- Layout ------------------------------------------------------------------------------

TLabelLayoutData::TLabelLayoutData() : DefaultFont(CreatePrintFont()) {}

TGWLabelLayout::TGWLabelLayout() {
  aktLayoutName = MLText("rpt_Standard");
  aktLayoutDatum = "20100000";
  RelDatum = "20100000";
  SetReportId(-1);
}

// An empty name stands for the user's own file, which is why callers in this class pass "".
std::string TGWLabelLayout::FileOrUser(const std::string& AFilename) const {
  return AFilename.empty() ? GetUserFileName() : AFilename;
}

// OwnPaper computes the page from DmPaper and Orientation and never touches a printer. Otherwise
// the printer is selected first, and CalcLabelSize works with the PageMetrics present at that
// moment.
void TGWLabelLayout::SetupSheet() {
  if (SheetSource == TSheetSource::OwnPaper) {
    PageMetrics = PaperPageMetrics(DmPaper, Orientation);
    CalcLabelSize();
    return;
  }
  try {
    // A negative result is turned into an exception so that it ends in the same message box as a
    // failure thrown by the call itself.
    if (SetupPrinter(Drucker, static_cast<TPrinterOrientation>(Orientation), DmPaper, DmBin) < 0)
      throw EPrinter("no printer");
    CalcLabelSize();
  } catch (const ELabelLayout&) {
    // A sheet without rows or columns is not a printer problem, so it must pass by the catch-all
    // below, which would ask for a printer.
    throw;
  } catch (...) {
    // The box asks for a printer whatever went wrong; the log keeps why.
    LogCaught(TLogLevel::Warning, "TGWLabelLayout::SetupSheet", "Drucker nicht einstellbar");
    TMsgBoxRequest box;
    box.Typ = mdtFehler;
    box.Caption = MLText("Fehler");
    box.Text = MLText("Bitte installieren Sie mindestens einen Drucker!");
    box.OwnerWindow = OwnerWindow;
    MessageService().ShowMessageBox(box);
    // The user has already seen the box; EAbort stops the caller without a second message.
    throw EAbort();
  }
}

// Returns whether the layout was read, but can also leave by an exception from SetupSheet. With
// neither a given name nor a user file there is nothing to read: the field list is emptied, the
// other values stay, and that counts as success.
bool TGWLabelLayout::ReadFromFile(const std::string& AFilename, int ALAyoutId, bool Autoreset) {
  const std::string fileName = FileOrUser(AFilename);
  if (fileName.empty()) {
    FeldListe.Clear();
    return true;
  }
  FileOK = false;
  FileDamaged = false;
  if (!FileExists(fileName)) return false;
  FileOK = true;
  const bool ok = ReadLayoutFile(fileName, ALAyoutId, Autoreset);
  // The sheet follows the printer also when the file did not read.
  SetupSheet();
  return ok;
}

// Each check must pass before the next step relies on it. Version is replaced early and stays
// replaced if the read is then refused; RelDatum and the layout values change only at the end.
bool TGWLabelLayout::ReadLayoutFile(const std::string& AFileName, int ALAyoutId, bool Autoreset) {
  if (!CheckFileStructure(AFileName)) return false;
  TMemIniFile ini(AFileName);
  // A standard layout without fields has no field section; that is an
  // empty label, not a broken file.
  if (!ini.SectionExists("LayoutNames")) {
    MarkDamaged(AFileName, MLText("Abschnitt fehlt:") + " [LayoutNames]");
    return false;
  }
  TLayoutIniReader reader(ini);
  Version = reader.Str("General", "Ver", LayoutFileVersion);
  const std::string relDatum = reader.Str("General", "RelDate", "20100000");
  if (!CheckFileVersion(AFileName)) return false;
  // A negative id asks for the layout last stored as current in [General], or layout 0 when none
  // is stored.
  const int layoutId = ALAyoutId < 0 ? reader.Int("General", "LayoutId", 0) : ALAyoutId;
  TLayoutChoice choice;
  if (!ChooseLayout(reader, layoutId, Autoreset, "20100000", choice)) return false;
  TLabelLayoutData data;
  ReadLayoutData(reader, choice.Id, data);
  // ReadLayoutData does not stop at a bad value, so this single test covers all of them and must
  // stay ahead of the assignments below.
  if (!reader.Ok()) {
    MarkDamaged(AFileName, MLText("Unbrauchbarer Wert:") + " " + reader.Problem());
    return false;
  }
  RelDatum = relDatum;
  TakeLayout(choice);
  // Moves only the TLabelLayoutData part. Page metrics, sheet source, owner window and DefListe
  // belong to the layout object itself and survive a read.
  static_cast<TLabelLayoutData&>(*this) = std::move(data);
  return true;
}

// Fills AData only and reports bad values through AReader.Fail, leaving the decision to the
// caller. [Files] and [Web] are shared by all layouts; the sections built with Lx belong to one.
void TGWLabelLayout::ReadLayoutData(TLayoutIniReader& AReader, int ALayoutId, TLabelLayoutData& AData) const {
  AData.PdfToWeb = AReader.Bool("Files", "PdfToWeb", false);
  AData.PdfUniqueFileNames = AReader.Bool("Files", "PdfUniqueFileNames", false);
  AData.PdfDateienTrennen = AReader.Bool("Files", "PdfSP", false);
  AData.PdfFileNAme = AReader.Str("Files", "PDF", "");
  if (AData.PdfFileNAme.empty() && AppCfg) AData.PdfFileNAme = AppCfg->LastPublishVerz;
  const std::string host = AReader.Str("Web", "PdfWebServer", "");
  if (!host.empty() && !AData.PdfHost.ReadFromIniString(host)) AReader.Fail("[Web] PdfWebServer");
  const std::string pdf = Lx(ALayoutId, "_PDF");
  ReadPdfPage(AReader, pdf, AData);
  const std::string printer = Lx(ALayoutId, "_Printer");
  AData.AnzReihen = AReader.Int(printer, "Rows", 1);
  AData.AnzSpalten = AReader.Int(printer, "Cols", 1);
  // Missing keys give 1, but a stored 0 or negative count refuses the whole layout.
  if (AData.AnzReihen < 1 || AData.AnzSpalten < 1)
    AReader.Fail("[" + printer + "] Rows=" + IntToStr(AData.AnzReihen) + " Cols=" + IntToStr(AData.AnzSpalten));
  AData.LRandMM = AReader.Int(printer, "LR", 0);
  AData.ORandMM = AReader.Int(printer, "OR", 0);
  AData.RRandMM = AReader.Int(printer, "RR", 0);
  AData.URandMM = AReader.Int(printer, "UR", 0);
  AData.Drucker = AReader.Str(printer, "Name", "");
  AData.Orientation = AReader.Int(printer, "Orientation", 0);
  AData.DmPaper = AReader.Int(printer, "DMPaper", 9);
  AData.DmBin = AReader.Int(printer, "DMBin", 7);
  const std::string fontText = AReader.Str(printer, "DefaultFont", "");
  try {
    // Overwrites the print font that the TLabelLayoutData constructor created; with no stored text
    // that font simply remains.
    if (!fontText.empty()) StrToFont(fontText, *AData.DefaultFont);
  } catch (const EConvertError&) {
    // Not a font: recorded as damage, and the read is refused.
    AReader.Fail("[" + printer + "] DefaultFont=" + fontText);
  }
  for (const std::string& text : ReadSectionEntries(AReader.Ini(), Lx(ALayoutId, "_FieldList"), "")) {
    auto feld = std::make_unique<TLabelFeld>();
    if (!feld->ReadFromIniString(text)) {
      AReader.Fail("[" + Lx(ALayoutId, "_FieldList") + "] " + text);
      continue;
    }
    // Taken before the call below, because the order in which arguments are evaluated is not
    // fixed: release() could run first and leave feld null for GetDescription.
    std::string description = feld->GetDescription();
    AData.FeldListe.AddObject(std::move(description), feld.release());
  }
  for (const std::string& text : ReadSectionEntries(AReader.Ini(), Lx(ALayoutId, "_Pictures"), "")) {
    auto grafik = std::make_unique<TGrafikFeld>("");
    if (grafik->ReadFromIniString(text)) AData.GrafikListe.Add(std::move(grafik));
    else AReader.Fail("[" + Lx(ALayoutId, "_Pictures") + "] " + text);
  }
}

void TGWLabelLayout::CalcLabelSize() {
  // The file and the dialogs allow 0; a sheet without rows or columns has
  // no label size, and dividing by it would crash the print.
  if (AnzSpalten < 1 || AnzReihen < 1)
    throw ELabelLayout(MLText("Etiketten brauchen mindestens eine Zeile und eine Spalte"));
  const TLabelPageMetrics& m = PageMetrics;
  // Device units per millimetre. An unknown paper size gives 0 instead of a division by zero, and
  // the margins then become 0 too.
  HorzFaktor = m.HorzSizeMM > 0 ? double(m.HorzRes) / m.HorzSizeMM : 0;
  VertFaktor = m.VertSizeMM > 0 ? double(m.VertRes) / m.VertSizeMM : 0;
  // Margins are given from the paper's edge, while drawing starts at the printable area, so the
  // unprintable border is taken off. 5 mm at 4960 units per 210 mm is 118; a border of 100 leaves
  // 18, and one of 150 gives 0, not a negative margin.
  auto margin = [](int AMM, double AFaktor, int ABorder) {
    return std::max<int>(0, static_cast<int>(Round(AMM * AFaktor)) - ABorder);
  };
  LRand = margin(LRandMM, HorzFaktor, m.OffsetX);
  ORand = margin(ORandMM, VertFaktor, m.OffsetY);
  // The border on the far side is what remains of the paper after the printable width and the near
  // offset: 4960 - 4800 - 80 = 80.
  RRand = margin(RRandMM, HorzFaktor, m.PhysicalWidth - m.PageWidth - m.OffsetX);
  URand = margin(URandMM, VertFaktor, m.PhysicalHeight - m.PageHeight - m.OffsetY);
  DruckBreite = m.PageWidth - LRand - RRand;
  Druckhoehe = m.PageHeight - ORand - URand;
  // Whole-number division, so a remainder stays unused at the far edge: 2000 units in 3 columns
  // give labels of 666 and leave 2 over.
  LabelBreite = DruckBreite / AnzSpalten;
  LabelHoehe = Druckhoehe / AnzReihen;
}

// Replaces the user's file with the factory one and reads layout 0 from it. Without a positive
// report id there is nothing to reset, which counts as success. If the copy fails, FileOK stays
// false and the current values are kept.
bool TGWLabelLayout::ResetToDefault() {
  if (ReportId <= 0) return true;
  FileOK = false;
  Version = LayoutFileVersion;
  if (!CopyFactoryToUser()) return false;
  FileOK = true;
  return ReadFromFile("", 0, true);
}

namespace {

// Fields and pictures go to the file top to bottom, left to right.
template <class T>
std::vector<T*> ByPlace(std::vector<T*> AItems) {
  // Compares YPos first and XPos only on a tie. The stable sort keeps list order for items at the
  // same place, so repeated saves do not shuffle them. Only the pointers are sorted, not the list
  // they came from.
  std::stable_sort(AItems.begin(), AItems.end(),
                   [](T* a, T* b) { return std::pair(a->YPos, a->XPos) < std::pair(b->YPos, b->XPos); });
  return AItems;
}

}  // namespace

// The section is erased first, so it holds exactly the keys written here; a new printer value must
// be added here as well as in ReadLayoutData, or saving loses it.
bool TGWLabelLayout::SavePrinterSettings(const std::string& AFilename) {
  return SaveLayoutIni(FileOrUser(AFilename), [this](TCustomIniFile& ini) {
    ini.WriteString("General", "Title", FormCaption);
    const std::string printer = Lx(aktLAyoutId, "_Printer");
    ini.EraseSection(printer);
    ini.WriteInteger(printer, "Rows", AnzReihen);
    ini.WriteInteger(printer, "Cols", AnzSpalten);
    ini.WriteString(printer, "DefaultFont", FontToStr(*DefaultFont));
    ini.WriteString(printer, "Name", Drucker);
    ini.WriteInteger(printer, "Orientation", Orientation);
    ini.WriteInteger(printer, "DMPaper", DmPaper);
    ini.WriteInteger(printer, "DMBin", DmBin);
    ini.WriteInteger(printer, "LR", LRandMM);
    ini.WriteInteger(printer, "OR", ORandMM);
    ini.WriteInteger(printer, "RR", RRandMM);
    ini.WriteInteger(printer, "UR", URandMM);
  });
}

void TGWLabelLayout::SavePdfSettings(const std::string& AFilename) {
  SaveLayoutIni(FileOrUser(AFilename), [this](TCustomIniFile& ini) {
    ini.WriteBool("Files", "PdfToWeb", PdfToWeb);
    ini.WriteBool("Files", "PdfUniqueFileNames", PdfUniqueFileNames);
    ini.WriteString("Files", "PDF", PdfFileNAme);
    ini.WriteBool("Files", "PdfSP", PdfDateienTrennen);
    // Written only while the upload is on, so switching it off does not overwrite a server stored
    // earlier.
    if (PdfToWeb) ini.WriteString("Web", "PdfWebServer", PdfHost.WritetoIniString());
    const std::string pdf = Lx(aktLAyoutId, "_PDF");
    WritePdfPage(ini, pdf, *this);
    // Rows and columns are written into the printer section without erasing it, so its margins,
    // paper and font remain.
    ini.WriteInteger(Lx(aktLAyoutId, "_Printer"), "Rows", AnzReihen);
    ini.WriteInteger(Lx(aktLAyoutId, "_Printer"), "Cols", AnzSpalten);
  });
}

bool TGWLabelLayout::SaveLAyoutSettings(const std::string& AFilename) {
  return SaveLayoutIni(FileOrUser(AFilename), [this](TCustomIniFile& ini) {
    // Entries are numbered from 0 on each save. Without erasing, a list cut from five fields to
    // three would leave Field3 and Field4 behind, and they would come back with the next read.
    ini.EraseSection(Lx(aktLAyoutId, "_FieldList"));
    ini.EraseSection(Lx(aktLAyoutId, "_Pictures"));
    ini.WriteString("LayoutNames", "L" + IntToStr(aktLAyoutId), aktLayoutName);
    ini.WriteString("LayoutDates", "L" + IntToStr(aktLAyoutId), aktLayoutDatum);
    ini.WriteString(Lx(aktLAyoutId, "_Printer"), "DefaultFont", FontToStr(*DefaultFont));
    std::vector<TLabelFeld*> felder;
    for (int i = 0; i < FeldListe.Count(); ++i) felder.push_back(&FeldListe.Feld(i));
    int i = 0;
    // After the next read the list is therefore in order of place, not of insertion. Writing also
    // empties FixedText in the data fields being shown.
    for (TLabelFeld* feld : ByPlace(felder))
      ini.WriteString(Lx(aktLAyoutId, "_FieldList"), "Field" + IntToStr(i++), feld->WriteToIniString());
    std::vector<TGrafikFeld*> bilder;
    for (int k = 0; k < GrafikListe.Count(); ++k) bilder.push_back(&GrafikListe.Items(k));
    i = 0;
    for (TGrafikFeld* bild : ByPlace(bilder))
      ini.WriteString(Lx(aktLAyoutId, "_Pictures"), "Pic" + IntToStr(i++), bild->WritetoIniString());
  });
}

bool TGWLabelLayout::SaveLAyoutToDefault() {
  if (!IsLayoutAvailable()) return false;
  TMemIniFile factory(GetFactoryFileName());
  // Only a layout the factory file already names can be overwritten there; one the user added is
  // refused.
  if (factory.ReadString("LayoutNames", "L" + IntToStr(aktLAyoutId), "").empty()) return false;
  SaveLAyoutSettings(GetFactoryFileName());
  SavePrinterSettings(GetFactoryFileName());
  return true;
}

void TGWLabelLayout::SaveGeneralSettings(const std::string& AFilename) {
  SaveLayoutIni(FileOrUser(AFilename), [this](TCustomIniFile& ini) {
    ini.WriteString("General", "Title", FormCaption);
    ini.WriteString("General", "Ver", Version);
    // This is the number ReadLayoutFile falls back on when it is called with a negative id.
    ini.WriteInteger("General", "LayoutId", aktLAyoutId);
  });
}

void TGWLabelLayout::AddNewLayout() {
  if (ReportId <= 0) return;
  {
    // The inner block closes this ini object before the saves below work on the same file.
    TMemIniFile ini(GetUserFileName());
    aktLAyoutId = NextLayoutNumber(ini);
  }
  aktLayoutName = MLText("Neues Etikett") + " " + IntToStr(aktLAyoutId);
  aktLayoutDatum = RelDatum;
  // Nothing is cleared beforehand, so the new layout starts as a copy of the current fields,
  // pictures and printer values.
  SaveLAyoutSettings("");
  SavePrinterSettings("");
}

bool TGWLabelLayout::SwitchLayout(int NeuIndex) {
  // Nothing is read for the current layout, so unsaved changes to it survive; a switch to another
  // one replaces them.
  if (NeuIndex == aktLAyoutId) return true;
  return ReadFromFile("", NeuIndex, false);
}

// A negative index means the current layout. Layout 0 is never deleted, because it is the one read
// afterwards, even when the deleted layout was not the current one.
void TGWLabelLayout::DeleteLayout(int DelIndex) {
  if (ReportId <= 0) return;
  const int index = DelIndex < 0 ? aktLAyoutId : DelIndex;
  if (index == 0) return;
  DeleteLayoutEntries(index);
  ReadFromFile("", 0, true);
}

void TGWLabelLayout::InsertFeldDef(const std::string& AFeldName, int AFeldId) {
  DefListe.AddObject(AFeldName, new TIntObject(AFeldId));
}

void TGWLabelLayout::InsertCommonFeldDef() {
  InsertFeldDef("Wettkampfbezeichnung", LabelFeldIdTitel);
  InsertFeldDef("Text", LabelFeldIdText);
  InsertFeldDef("Linie", LabelFeldIdLinie);
}

// Goes back to one label on a portrait A4 sheet without margins. The printer name and the PDF and
// web settings are kept, and the computed label sizes stay old until CalcLabelSize runs again.
void TGWLabelLayout::ClearLayout() {
  AnzReihen = 1;
  AnzSpalten = 1;
  DefaultFont = CreatePrintFont();
  Orientation = 0;
  DmPaper = 9;
  DmBin = 7;
  ORandMM = URandMM = LRandMM = RRandMM = 0;
  FeldListe.Clear();
  GrafikListe.Clear();
}
