// The layout side of the report writer: the layout model and its file.
#include "reports/GWReportWriter.h"

#include "foundation/AllgemeinDates.h"
#include "foundation/AllgemeinFonts.h"
#include "foundation/AllgemeinLists.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr const char* SecGeneral = "General";
constexpr const char* SecFiles = "Files";
constexpr const char* SecWeb = "Web";
constexpr const char* SecEMail = "EMailText";

// Section names are the letter L, the layout number without padding, and the suffix: Lx(3, "_PDF")
// gives "L3_PDF" and LineSection(3, 1) gives "L3_Line1". Reading and saving both build their names
// here, so a change of the pattern cuts off the layouts in existing files.
std::string Lx(int ALayoutId, const char* ASuffix) { return "L" + IntToStr(ALayoutId) + ASuffix; }
std::string LineSection(int ALayoutId, int AZNr) { return Lx(ALayoutId, "_Line") + IntToStr(AZNr); }

// Saving writes line 1's section also without columns, so a layout with
// no line section at all is a file cut short, not a layout without lines.
bool HasLineDefinition(TCustomIniFile& AIni, int ALayoutId) {
  for (int k = 1; k <= RptLineCount; ++k)
    if (AIni.SectionExists(LineSection(ALayoutId, k))) return true;
  return false;
}

// An empty value counts as missing. A file name stored as empty text therefore comes back as the
// default, and the save methods take an empty AFilename as the user's own file.
std::string OrDefault(const std::string& AValue, const std::string& ADefault) {
  return AValue.empty() ? ADefault : AValue;
}

// Without an AppCfg object the directory defaults are empty text, so the file names that fall back
// on them are empty too.
std::string LastPublishVerz() { return AppCfg ? AppCfg->LastPublishVerz : std::string(); }
std::string LastExportVerz() { return AppCfg ? AppCfg->LastExportVerz : std::string(); }
std::string ExportSampleDll() { return (AppCfg ? AppCfg->GetAppMiscVerz() : std::string()) + "ExportSample.DLL"; }

// Writes the upload target only while its upload is switched on. With the upload off, an entry
// already in the file is left as it is and is read back later.
void WriteHost(TCustomIniFile& AIni, const char* AKey, bool AActive, const TWebServer& AHost) {
  if (AActive) AIni.WriteString(SecWeb, AKey, AHost.WritetoIniString());
}

// A missing or empty entry leaves AHost as it was constructed. A text that cannot be parsed is
// recorded in the reader, which makes ReadFromFile refuse the whole file.
void ReadHost(TLayoutIniReader& AReader, const char* AKey, TWebServer& AHost) {
  const std::string text = AReader.Str(SecWeb, AKey, "");
  if (!text.empty() && !AHost.ReadFromIniString(text)) AReader.Fail(std::string("[Web] ") + AKey);
}

}  // namespace

TReportLayoutData::TReportLayoutData() : DefaultFont(CreatePrintFont()) {}

TGWReportWriter::TGWReportWriter() {
  aktLayoutName = MLText("rpt_Standard");
  aktLayoutDatum = "20170101";
  RelDatum = "00000000";
}

// Line definitions count from 1, the array from 0. AZNr 6 gives index 5 and at() throws; AZNr 0
// gives -1, which becomes a huge unsigned index and throws as well.
TRptLabelListe& TGWReportWriter::RptLine(int AZNr) {
  return RptLabelListe.at(static_cast<std::size_t>(AZNr - 1));
}

const TRptLabelListe& TGWReportWriter::RptLine(int AZNr) const {
  return RptLabelListe.at(static_cast<std::size_t>(AZNr - 1));
}

// The five line sections are spelled out, so this list does not follow a change of RptLineCount by
// itself.
std::vector<std::string> TGWReportWriter::LayoutSections() const {
  return {"_Printer", "_Header", "_Line1", "_Line2", "_Line3", "_Line4", "_Line5", "_Pictures"};
}

// The date the user's file holds for layout 0 wins; RelDatum from the last successful read stands
// in when there is none.
std::string TGWReportWriter::MovedStandardDate(TCustomIniFile& AUser) const {
  return OrDefault(AUser.ReadString("LayoutDates", "L0", ""), RelDatum);
}

// ---- Reading ---------------------------------------------------------------------

bool TGWReportWriter::ReadFromFile(const std::string& AFilename, int ALAyoutId, bool Autoreset) {
  // The read works on local values and takes them over only at the end. When any check on the way
  // fails, the layout data in memory stays as it was, though FileOK, FileDamaged and Version may
  // already have changed.
  FileOK = false;
  FileDamaged = false;
  const std::string fileName = AFilename.empty() ? GetUserFileName() : AFilename;
  if (fileName.empty() || !FileExists(fileName)) return false;
  // Set as soon as the file is found, before its contents are checked, so a false result together
  // with FileOK is possible.
  FileOK = true;
  if (!CheckFileStructure(fileName)) return false;
  TMemIniFile ini(fileName);
  if (!ini.SectionExists("LayoutNames")) {
    MarkDamaged(fileName, MLText("Abschnitt fehlt:") + " [LayoutNames]");
    return false;
  }
  TLayoutIniReader reader(ini);
  Version = reader.Str(SecGeneral, "Ver", LayoutFileVersion);
  if (!CheckFileVersion(fileName)) return false;
  // The stored release date counts only when the section L0_Line1 exists; then a missing RelDate
  // reads as "00000000". Without that section the date is "99999999", whatever RelDate says.
  const std::string relDatum =
      ini.SectionExists("L0_Line1") ? reader.Str(SecGeneral, "RelDate", "00000000") : "99999999";
  int zoom = ZoomFaktor;
  int layoutId = ALAyoutId;
  // A negative id asks for the layout and zoom last saved in [General], with layout 0 and zoom 75
  // as defaults. A given id, as from SwitchLayout, keeps the current zoom.
  if (ALAyoutId < 0) {
    zoom = reader.Int(SecGeneral, "Zoom", 75);
    layoutId = reader.Int(SecGeneral, "LayoutId", 0);
  }
  TLayoutChoice choice;
  if (!ChooseLayout(reader, layoutId, Autoreset, "20100101", choice)) return false;
  TReportLayoutData data;
  ReadLayoutData(reader, choice.Id, data);
  // Bad values do not stop the reading; they are collected in the reader. This one check therefore
  // covers everything ReadLayoutData has read and must stay ahead of the assignments below.
  if (!reader.Ok()) {
    MarkDamaged(fileName, MLText("Unbrauchbarer Wert:") + " " + reader.Problem());
    return false;
  }
  if (!HasLineDefinition(ini, choice.Id)) {
    MarkDamaged(fileName, MLText("Abschnitt fehlt:") + " [" + LineSection(choice.Id, 1) + "]");
    return false;
  }
  RelDatum = relDatum;
  ZoomFaktor = zoom;
  TakeLayout(choice);
  // Assigning through the base class replaces just the layout part; the line buffer, the view and
  // the fields set by the window are untouched. The former DefaultFont and pictures are destroyed
  // here, so pointers to them must not be kept across a read.
  static_cast<TReportLayoutData&>(*this) = std::move(data);
  // These flags lie outside TReportLayoutData and are not stored in the file, so the move above
  // does not reset them.
  HTMLColorZeile.fill(false);
  return true;
}

// These sections are shared by all layouts, yet they are read again with each layout. Switching
// the layout thus replaces unsaved export, publishing and e-mail settings by those in the file.
void TGWReportWriter::ReadFileSettings(TLayoutIniReader& AReader, TReportLayoutData& AData) const {
  AData.PdfToWeb = AReader.Bool(SecFiles, "PdfToWeb", false);
  AData.PdfUniqueFileNames = AReader.Bool(SecFiles, "PdfUniqueFileNames", false);
  AData.PdfDateienTrennen = AReader.Bool(SecFiles, "PdfSP", false);
  AData.PdfFileNAme = OrDefault(AReader.Str(SecFiles, "PDF", ""), LastPublishVerz());
  const int exportTyp = AReader.Int(SecFiles, "ExportType", 0);
  // The range is checked before the cast, because a number outside 0..3 would give an enum value
  // no branch handles. ExportType=7 becomes 0, CSV, and is not treated as damage.
  AData.ExportTyp = static_cast<TExportTyp>(exportTyp < 0 || exportTyp > 3 ? 0 : exportTyp);
  const int publishTyp = AReader.Int(SecFiles, "PublishType", 1);
  // Same check with a different fallback: PublishType=5 becomes 1, HTML, which is also the default
  // for a missing entry.
  AData.PublishTyp = static_cast<TPublishTyp>(publishTyp < 0 || publishTyp > 2 ? 1 : publishTyp);
  AData.PublishToWeb = AReader.Bool(SecFiles, "PublishToWeb", false);
  AData.PublishUniqueFileNames = AReader.Bool(SecFiles, "PublishUniqueFileNames", false);
  AData.ExportToWeb = AReader.Bool(SecFiles, "ExportToWeb", false);
  AData.ExportUniqueFileNames = AReader.Bool(SecFiles, "ExportUniqueFileNames", false);
  AData.ExportToDLL = AReader.Bool(SecFiles, "ExportToDLL", false);
  AData.HTMLSeitentrennen = AReader.Bool(SecFiles, "HTMLSepP", false);
  AData.HTMLFileNAme = OrDefault(AReader.Str(SecFiles, "HTML", ""), LastPublishVerz());
  AData.TxtInsertTabs = AReader.Bool(SecFiles, "TxtTab", false);
  AData.TXTFilename = OrDefault(AReader.Str(SecFiles, "TXT", ""), LastPublishVerz());
  AData.CSVFilename = OrDefault(AReader.Str(SecFiles, "CSV", ""), LastExportVerz());
  AData.XMLFilename = OrDefault(AReader.Str(SecFiles, "XML", ""), LastExportVerz());
  AData.PresseExportFilename = OrDefault(AReader.Str(SecFiles, "PressExport", ""), LastExportVerz());
  AData.ExportDLLFilename = OrDefault(AReader.Str(SecFiles, "ExportDLL", ""), ExportSampleDll());
  ReadHost(AReader, "PdfWebServer", AData.PdfHost);
  ReadHost(AReader, "ExportWebServer", AData.ExportHost);
  ReadHost(AReader, "PublishWebServer", AData.PublishHost);
  AData.EMailBetreff = AReader.Str(SecWeb, "EMailSubject", "");
  ReadIniList(AReader.Ini(), SecEMail, AData.EMailtext);
}

void TGWReportWriter::ReadLineDefinition(TLayoutIniReader& AReader, const std::string& ASection,
                                         TRptLabelListe& ALine) const {
  ALine.Name = AReader.Str(ASection, "Name", "");
  ALine.SerienSpalten = AReader.Str(ASection, "SerCol", "");
  // One unreadable column does not end the loop, but its failure is recorded, so ReadFromFile
  // later refuses the layout instead of showing it with a column missing.
  for (const std::string& text : ReadSectionEntries(AReader.Ini(), ASection, "Column")) {
    auto label = std::make_unique<TRptLabel>();
    if (label->ReadFromIniString(text)) {
      ALine.AddLabel(std::move(label));
    } else {
      AReader.Fail("[" + ASection + "] " + text);
    }
  }
  // Has to follow the loop, since the labels are added to the line there.
  ALine.ApplySerienSpalten();
}

// Fills AData only; the method is const and leaves the writer's own layout alone. The caller
// passes a freshly constructed object, because columns and pictures are added to the lists without
// clearing them first.
void TGWReportWriter::ReadLayoutData(TLayoutIniReader& AReader, int ALayoutId, TReportLayoutData& AData) const {
  ReadFileSettings(AReader, AData);
  const std::string pdf = Lx(ALayoutId, "_PDF");
  ReadPdfPage(AReader, pdf, AData);
  const std::string printer = Lx(ALayoutId, "_Printer");
  const std::string fontText = AReader.Str(printer, "DefaultFont", "");
  try {
    // Without a stored font the one made by the TReportLayoutData constructor stays in place.
    if (!fontText.empty()) StrToFont(fontText, *AData.DefaultFont);
  } catch (const EConvertError&) {
    // Not a font: recorded as damage, and the read is refused.
    AReader.Fail("[" + printer + "] DefaultFont=" + fontText);
  }
  AData.Drucker = AReader.Str(printer, "NAme", "");
  AData.Orientation = AReader.Int(printer, "Orientation", 0);
  AData.DmPaper = AReader.Int(printer, "DMPaper", 9);
  AData.DmBin = AReader.Int(printer, "DMBin", 7);
  AData.SeitenTrennen = AReader.Bool(printer, "SP", false);
  // At least one copy: Copies=0 or a negative number becomes 1.
  AData.Kopien = std::max(1, AReader.Int(printer, "Copies", 1));
  AData.LRand = AReader.Int(printer, "LR", 0);
  AData.ORand = AReader.Int(printer, "OR", 0);
  AData.RRand = AReader.Int(printer, "RR", 0);
  AData.URand = AReader.Int(printer, "UR", 0);
  ReadLineDefinition(AReader, Lx(ALayoutId, "_Header"), AData.HeaderLabelListe);
  for (int k = 1; k <= RptLineCount; ++k) {
    TRptLabelListe& line = AData.RptLabelListe[static_cast<std::size_t>(k - 1)];
    // ShowHeader is read here and not in ReadLineDefinition because it is saved for the numbered
    // lines only; the header definition has no such entry.
    line.HeaderAusgeben = AReader.Bool(LineSection(ALayoutId, k), "ShowHeader", false);
    ReadLineDefinition(AReader, LineSection(ALayoutId, k), line);
  }
  for (const std::string& text : ReadSectionEntries(AReader.Ini(), Lx(ALayoutId, "_Pictures"), "")) {
    auto grafik = std::make_unique<TGrafikFeld>("");
    if (grafik->ReadFromIniString(text)) {
      AData.GrafikListe.Add(std::move(grafik));
    } else {
      AReader.Fail("[" + Lx(ALayoutId, "_Pictures") + "] " + text);
    }
  }
}

// Replaces the user's file by the factory file and reads it back. The id -1 makes the layout
// number and zoom come from the copied file too. If the copy fails, FileOK stays false and the
// layout in memory is kept.
bool TGWReportWriter::ResetToDefault() {
  FileOK = false;
  Version = LayoutFileVersion;
  if (!CopyFactoryToUser()) return false;
  FileOK = true;
  return ReadFromFile("", -1, true);
}

// ---- Saving -------------------------------------------------------------------------

void TGWReportWriter::WritePrinterSection(TCustomIniFile& AIni) {
  const std::string printer = Lx(aktLAyoutId, "_Printer");
  // The section is rebuilt from nothing, so keys that are no longer written do not survive in it.
  AIni.EraseSection(printer);
  AIni.WriteString(printer, "DefaultFont", FontToStr(*DefaultFont));
  AIni.WriteString(printer, "Name", Drucker);
  AIni.WriteInteger(printer, "Orientation", Orientation);
  AIni.WriteInteger(printer, "DMPaper", DmPaper);
  AIni.WriteInteger(printer, "DMBin", DmBin);
  AIni.WriteBool(printer, "SP", SeitenTrennen);
  AIni.WriteInteger(printer, "Copies", Kopien);
  AIni.WriteInteger(printer, "LR", LRand);
  AIni.WriteInteger(printer, "OR", ORand);
  AIni.WriteInteger(printer, "RR", RRand);
  AIni.WriteInteger(printer, "UR", URand);
}

bool TGWReportWriter::SavePrinterSettings(const std::string& AFilename) {
  return SaveLayoutIni(OrDefault(AFilename, GetUserFileName()), [this](TCustomIniFile& ini) { WritePrinterSection(ini); });
}

// The page settings go into the section of the current layout, while the file name, the switches
// and the upload target are shared by all layouts.
void TGWReportWriter::SavePdfSettings(const std::string& AFilename) {
  SaveLayoutIni(OrDefault(AFilename, GetUserFileName()), [this](TCustomIniFile& ini) {
    ini.WriteBool(SecFiles, "PdfToWeb", PdfToWeb);
    ini.WriteBool(SecFiles, "PdfUniqueFileNames", PdfUniqueFileNames);
    ini.WriteBool(SecFiles, "PdfSP", PdfDateienTrennen);
    ini.WriteString(SecFiles, "PDF", PdfFileNAme);
    WriteHost(ini, "PdfWebServer", PdfToWeb, PdfHost);
    const std::string pdf = Lx(aktLAyoutId, "_PDF");
    WritePdfPage(ini, pdf, *this);
  });
}

void TGWReportWriter::SaveExportSettings(const std::string& AFilename) {
  SaveLayoutIni(OrDefault(AFilename, GetUserFileName()), [this](TCustomIniFile& ini) {
    ini.WriteInteger(SecFiles, "ExportType", static_cast<int>(ExportTyp));
    ini.WriteBool(SecFiles, "ExportToWeb", ExportToWeb);
    ini.WriteBool(SecFiles, "ExportUniqueFileNames", ExportUniqueFileNames);
    ini.WriteBool(SecFiles, "ExportToDLL", ExportToDLL);
    // Only the file name of the chosen export type is written; names stored earlier for the other
    // types stay in the file. XML and XML3 share one name.
    if (ExportTyp == TExportTyp::CSV) ini.WriteString(SecFiles, "CSV", CSVFilename);
    if (ExportTyp == TExportTyp::XML || ExportTyp == TExportTyp::XML3) ini.WriteString(SecFiles, "XML", XMLFilename);
    if (ExportTyp == TExportTyp::prtxt) ini.WriteString(SecFiles, "Pressexport", PresseExportFilename);
    ini.WriteString(SecFiles, "ExportDLL", ExportDLLFilename);
    WriteHost(ini, "ExportWebServer", ExportToWeb, ExportHost);
  });
}

void TGWReportWriter::SavePublishSettings(const std::string& AFilename) {
  SaveLayoutIni(OrDefault(AFilename, GetUserFileName()), [this](TCustomIniFile& ini) {
    ini.WriteInteger(SecFiles, "PublishType", static_cast<int>(PublishTyp));
    ini.WriteBool(SecFiles, "PublishToWeb", PublishToWeb);
    ini.WriteBool(SecFiles, "PublishUniqueFileNames", PublishUniqueFileNames);
    // Every type but TXT takes this branch, so publishing as PDF also stores the HTML values. The
    // settings of the branch not taken keep their old entries.
    if (PublishTyp != TPublishTyp::TXT) {
      ini.WriteBool(SecFiles, "HTMLSepP", HTMLSeitentrennen);
      ini.WriteString(SecFiles, "HTML", HTMLFileNAme);
    } else {
      ini.WriteBool(SecFiles, "TxtTab", TxtInsertTabs);
      ini.WriteString(SecFiles, "TXT", TXTFilename);
    }
    WriteHost(ini, "PublishWebServer", PublishToWeb, PublishHost);
  });
}

void TGWReportWriter::SaveEMailSettings(const std::string& AFilename) {
  SaveLayoutIni(OrDefault(AFilename, GetUserFileName()), [this](TCustomIniFile& ini) {
    ini.WriteString(SecWeb, "EMailSubject", EMailBetreff);
    WriteIniList(ini, SecEMail, EMailtext);
  });
}

// Zoom and LayoutId written here are what ReadFromFile uses when it is called with a negative id,
// so this call decides which layout is opened then.
void TGWReportWriter::SaveGeneralSettings(const std::string& AFilename) {
  SaveLayoutIni(OrDefault(AFilename, GetUserFileName()), [this](TCustomIniFile& ini) {
    ini.WriteString(SecGeneral, "Ver", Version);
    ini.WriteInteger(SecGeneral, "Zoom", ZoomFaktor);
    ini.WriteInteger(SecGeneral, "LayoutId", aktLAyoutId);
    ini.WriteString(SecGeneral, "Name", Fenstername);
    ini.WriteString(SecGeneral, "Title", FormCaption);
  });
}

namespace {

// Columns are numbered from 0 without gaps. The caller must have erased the section: after five
// columns were saved and only three remain, Column3 and Column4 would otherwise stay and be read
// back.
void WriteLineDefinition(TCustomIniFile& AIni, const std::string& ASection, const TRptLabelListe& ALine) {
  AIni.WriteString(ASection, "Name", ALine.Name);
  AIni.WriteString(ASection, "SerCol", ALine.SerienSpalten);
  for (int i = 0; i < ALine.Count(); ++i)
    AIni.WriteString(ASection, "Column" + IntToStr(i), ALine.Label(i).WriteToIniString());
}

}  // namespace

void TGWReportWriter::WriteLayoutSections(TCustomIniFile& AIni, bool DoOverrideName) {
  AIni.EraseSection(Lx(aktLAyoutId, "_Header"));
  AIni.EraseSection(Lx(aktLAyoutId, "_Pictures"));
  for (int k = 1; k <= RptLineCount; ++k) AIni.EraseSection(LineSection(aktLAyoutId, k));
  // Without the flag the file keeps the name and date it already has for this layout, and only the
  // definitions change.
  if (DoOverrideName) {
    AIni.WriteString("LayoutNames", "L" + IntToStr(aktLAyoutId), aktLayoutName);
    AIni.WriteString("LayoutDates", "L" + IntToStr(aktLAyoutId), aktLayoutDatum);
  }
  WriteLineDefinition(AIni, Lx(aktLAyoutId, "_Header"), HeaderLabelListe);
  for (int k = 1; k <= RptLineCount; ++k) {
    const TRptLabelListe& line = RptLine(k);
    // Line 1 is written also without columns: layout 0's release date is
    // read only beside it, and a layout without any line section reads as
    // a damaged file.
    if (line.Count() == 0 && k != 1) continue;
    AIni.WriteBool(LineSection(aktLAyoutId, k), "ShowHeader", line.HeaderAusgeben);
    WriteLineDefinition(AIni, LineSection(aktLAyoutId, k), line);
  }
  for (int i = 0; i < GrafikListe.Count(); ++i)
    AIni.WriteString(Lx(aktLAyoutId, "_Pictures"), "Pic" + IntToStr(i), GrafikListe.Items(i).WritetoIniString());
}

bool TGWReportWriter::SaveLAyoutSettings(const std::string& AFilename, bool DoOverrideName) {
  return SaveLayoutIni(OrDefault(AFilename, GetUserFileName()),
            [this, DoOverrideName](TCustomIniFile& ini) { WriteLayoutSections(ini, DoOverrideName); });
}

// Stores the current layout and its printer settings in the factory file. A layout the factory
// file has no name for is refused unless DoWriteNeues is set; the same flag also lets the name and
// date there be overwritten.
bool TGWReportWriter::SaveLAyoutToDefault(bool DoWriteNeues) {
  if (!IsLayoutAvailable()) return false;
  const std::string factory = GetFactoryFileName();
  TMemIniFile ini(factory);
  if (ini.ReadString("LayoutNames", "L" + IntToStr(aktLAyoutId), "").empty() && !DoWriteNeues) return false;
  SaveLAyoutSettings(factory, DoWriteNeues);
  SavePrinterSettings(factory);
  return true;
}

// The new layout starts as a copy: the definitions and printer settings in memory are saved under
// the next free number.
void TGWReportWriter::AddNewLayout() {
  {
    // The inner block ends this ini object before the saves below work on the same file. The
    // number must be set first, since the section names are built from aktLAyoutId.
    TMemIniFile ini(GetUserFileName());
    aktLAyoutId = NextLayoutNumber(ini);
  }
  aktLayoutName = MLText("Neues Layout") + " " + IntToStr(aktLAyoutId);
  aktLayoutDatum = RelDatum;
  SaveLAyoutSettings("", true);
  SavePrinterSettings("");
}

// Asking for the current layout succeeds without reading, so unsaved changes are kept. For another
// one the file is read, and a false result leaves the former layout data in place.
bool TGWReportWriter::SwitchLayout(int NeuIndex) {
  if (NeuIndex == aktLAyoutId) return true;
  return ReadFromFile("", NeuIndex, false);
}

// A negative index means the current layout. Layout 0 cannot be deleted, as it is the one read
// afterwards, also when the deleted layout was not the current one.
void TGWReportWriter::DeleteLayout(int DelIndex) {
  const int index = DelIndex < 0 ? aktLAyoutId : DelIndex;
  if (index == 0) return;
  DeleteLayoutEntries(index);
  ReadFromFile("", 0, true);
}

// ---- Layout model ---------------------------------------------------------------------

void TGWReportWriter::Clear(bool LAyoutOnly) {
  ClearDruckerLayout();
  ClearReportLayout();
  if (!LAyoutOnly) ClearReport();
}

// The values repeat the defaults in TReportLayoutData and in ReadLayoutData; a changed default has
// to be changed in all three places.
void TGWReportWriter::ClearDruckerLayout() {
  Orientation = 0;
  DmPaper = 9;
  DmBin = 7;
  DefaultFont = CreatePrintFont();
  // The measuring canvas gets the new font as well, so that widths taken from it, as in
  // GetMMFromSpalten, match the default font.
  Canvas().Font().Assign(*DefaultFont);
  SeitenTrennen = false;
  Kopien = 1;
  ORand = URand = LRand = RRand = 0;
}

void TGWReportWriter::ClearReportLayout() {
  // The header and the five lines are listed by hand, so a change of RptLineCount needs a change
  // here too.
  for (TRptLabelListe* line : {&HeaderLabelListe, &RptLabelListe[0], &RptLabelListe[1], &RptLabelListe[2],
                               &RptLabelListe[3], &RptLabelListe[4]}) {
    line->Clear();
    line->HeaderAusgeben = false;
    line->SerienSpalten.clear();
  }
  HTMLColorZeile.fill(false);
  GrafikListe.Clear();
}

// InsertLabel takes the field id as its second argument, while here it comes near the end. Id,
// position and width are all int, so the compiler does not notice a mix-up.
void TGWReportWriter::WriteLabel(int AZNr, const std::string& AText, bool AShowField, int AXPos, int ABreite,
                                 std::uint8_t AFormat, int AFeldId, const TFont* AFont) {
  RptLine(AZNr).InsertLabel(AText, AFeldId, AShowField, AXPos, ABreite, AFormat, AFont);
}

void TGWReportWriter::WriteHeaderLabel(const std::string& AText, bool AShowField, int AXPos, int ABreite,
                                       std::uint8_t AFormat, int AFeldId, const TFont* AFont) {
  HeaderLabelListe.InsertLabel(AText, AFeldId, AShowField, AXPos, ABreite, AFormat, AFont);
}

int TGWReportWriter::VisibleLineCount() const {
  int count = 0;
  for (int k = 1; k <= RptLineCount; ++k) count += RptLineisVisible(k) ? 1 : 0;
  return count;
}

bool TGWReportWriter::UpdateRptColumnHeader(int AZNr, const std::string& ColStr, int AFeldid, int AIndex) {
  return RptLine(AZNr).UpdateRptColumnHeader(ColStr, AFeldid, AIndex);
}

bool TGWReportWriter::StripRptSerienColumnHeader(int AZNr, int AFeldid, int AIndex) {
  return RptLine(AZNr).StripRptSerienColumnHeader(AFeldid, AIndex);
}

bool TGWReportWriter::IsDefaultHeader(int AZNr, int AFeldid, int AIndex) const {
  return RptLine(AZNr).IsDefaultHeader(AFeldid, AIndex);
}

// CSV is the starting value, replaced for the XML types and prtxt. With unique names a time stamp
// is put in front, so two calls can give different names; a caller needing the same file twice
// must keep the result.
std::string TGWReportWriter::GetExportDateiname() const {
  std::string name = CSVFilename;
  if (ExportTyp == TExportTyp::XML || ExportTyp == TExportTyp::XML3) name = XMLFilename;
  if (ExportTyp == TExportTyp::prtxt) name = PresseExportFilename;
  return ExportUniqueFileNames ? PrefixDateiName(GetTimeStampStr(), name) : name;
}

// The result is in tenths of a millimetre: 96 pixels at 96 per inch give 96 * 10 * 25.4 / 96 =
// 254, that is 25.4 mm. ScreenPixelsPerInch must not be 0.
int TGWReportWriter::GetMMFromPixel(int AnzPixel) const {
  return static_cast<int>(Round(AnzPixel * 10.0 * 25.4 / ScreenPixelsPerInch));
}

// Takes tenths of a millimetre: 100 at 96 pixels per inch gives 37.8, rounded to 38. Converting
// back gives 100.5, rounded to 101, so repeated conversion can shift a position.
int TGWReportWriter::GetPixelFromMM(int AnzMM) const {
  return static_cast<int>(Round(double(AnzMM) * ScreenPixelsPerInch / 254.0));
}

// Uses the average character width of the font now set on the canvas. With 7 pixels per character,
// 10 columns are 70 pixels, or 185 tenths of a millimetre at 96 per inch.
int TGWReportWriter::GetMMFromSpalten(std::uint16_t AAnzSpalten) {
  return GetMMFromPixel(AAnzSpalten * GetAvgCharSize(Canvas()).cx);
}
