// The CSV header and row texts of addresses, clubs and participants, and
// the headers of classes and courses. Spreadsheets and other programs read
// these files by column position, so every column is written even when its
// row is missing, and the delimiter follows every column, the last
// included (the class header alone ends without one). The delimiters are
// read from the settings at every call, so a changed setting counts at
// once.
#include <algorithm>

#include "eventdata/OLWKDaten.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKExportRecords.h"
#include "eventdata/WKExportShared.h"
#include "foundation/AllgemeinVariants.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "datasets/dataset/VersoTable.h"
#include "platform/db/Fields.h"
#include "platform/rtl/SysUtils.h"
#include "reports/ReportFormat.h"

namespace {

// One CSV line under construction: plain columns bare, text columns in the
// configured quotes (no quoting of the quote itself: the receiving
// programs expect the bytes exactly so).
class TCSVExportLine {
public:
  // Both settings are read once per line object. Club and address blocks are built by line objects
  // of their own and read them again, so the settings must not change while a row is put together.
  TCSVExportLine() : FDelim(GetCSVDelimiter(-1, 0)), FQuote(GetCSVStringDelimiter()) {}
  void Plain(const std::string& AValue) {
    FText += AValue;
    FText += FDelim;
  }
  // Plain adds the delimiter after the quotes are on, so it lands outside them. An empty value
  // still shows its pair of quotes, while a column written by Empty is nothing but the delimiter.
  void Quoted(const std::string& AValue) { Plain(FQuote + AValue + FQuote); }
  // Each delimiter closes one empty column: a count of 6 gives ;;;;;; and the next value lands in
  // column seven. The count must not be negative, as the cast would make it a huge length.
  void Empty(int ACount) { FText.append(static_cast<std::size_t>(ACount), FDelim); }
  // A header title, translated unless told otherwise, with ASuffix after it.
  void Title(const std::string& ATitle, const std::string& ASuffix = "") { Plain(MLText(ATitle) + ASuffix); }
  void RawTitle(const std::string& ATitle) { Plain(ATitle); }
  void Append(const std::string& AColumns) { FText += AColumns; }
  char Delim() const { return FDelim; }
  const std::string& Text() const { return FText; }

private:
  char FDelim;
  std::string FQuote;
  std::string FText;
};

// Must equal the number of titles in LoadExportCSVLabelClub(false) and of values in
// LoadExportCSVClub without addresses. This count pads a missing club, so a new club column has to
// be added in all three places.
constexpr int CSVClubColumns = 6;
constexpr int CSVAdressColumns = 10;

int CSVTeilnColumnInt(const TVersoTable& ATeilnDB, const char* AName) {
  return VarToInt(ATeilnDB.FieldByName(AName)->Value());
}

void CSVTeilnPersonTitles(TCSVExportLine& ALine) {
  for (const char* title : {"Datenbank Id", "IOF Id", "Nachname", "Vorname", "Geburtsdatum", "Jg", "G_Sex"})
    ALine.Title(title);
}

// Seven columns in the order of CSVTeilnPersonTitles. When names are shown by team, NachName holds
// the names of all members and Vorname is an empty quoted column.
void CSVTeilnPersonColumns(TCSVExportLine& ALine, const TQVTeilnExport& ARec) {
  ALine.Quoted(ARec.DBIdNr);
  ALine.Quoted(ARec.IOFIdNr);
  ALine.Quoted(ARec.NachName);
  ALine.Quoted(ARec.Vorname);
  ALine.Plain(VarToDatumStr(Variant(ARec.GebDatum)));
  ALine.Plain(ARec.Jgg);
  ALine.Plain(VarToGeschlechtStr(Variant(ARec.Maennlich)));
}

// The result columns of one stage, in the order both participant rows use.
void CSVTeilnStageTitles(TCSVExportLine& ALine, const std::string& ASuffix) {
  for (const char* title :
       {"AK_notclass", "Start", "Ziel", "Zeit", "Wertung", "Gutschrift -", "Zuschlag +", "Kommentar"})
    ALine.Title(title, ASuffix);
}

void CSVTeilnStageColumns(TCSVExportLine& ALine, const TQVTeilnExport& ARec, int s) {
  for (const std::string* value : {&ARec.AKKen[s], &ARec.Start[s], &ARec.Ziel[s], &ARec.Zeit[s], &ARec.NCKen[s],
                                   &ARec.GutZeit[s], &ARec.StrafZeit[s]})
    ALine.Plain(*value);
  ALine.Quoted(ARec.ncKommentar[s]);
}

// Club, class, ranking, free fields, address, fee and team: the columns
// both participant rows end with.
void CSVTeilnTailTitles(TCSVExportLine& ALine) {
  // The club and address labels come back with their delimiters in place, hence Append. The tail
  // has 6 club, 8 class and ranking, 6 free, 10 address and 5 fee and team columns, 35 in all, and
  // CSVTeilnTailColumns must write the same 35 in this order.
  ALine.Append(TOLWKDaten::LoadExportCSVLabelClub(false));
  for (const char* title : {"Katnr", "Kurz", "Lang", "MeldeKat. Nr", "MeldeKat. (kurz)", "MeldeKat. (lang)", "Rang",
                            "Ranglistenpunkte"})
    ALine.Title(title);
  for (const char* title : {"Num1", "Num2", "Num3", "Text1", "Text2", "Text3"}) ALine.RawTitle(title);
  ALine.Append(TOLWKDaten::LoadExportCSVLabelAdress(""));
  for (const char* title : {"Gemietet", "Startgeld", "Bezahlt", "Team Idnr", "Team Name"}) ALine.Title(title);
}

// LoadExportCSVClub takes the club table by reference, so a null one has to be caught here. The
// address table may be null, because LoadAdressExport checks for that itself.
void CSVTeilnClubColumns(TCSVExportLine& ALine, const TTeilnExportTables& ATables) {
  if (!ATables.Club) {
    ALine.Empty(CSVClubColumns);
    return;
  }
  const int clubNr = CSVTeilnColumnInt(*ATables.Teiln, "ClubNr");
  ALine.Append(TOLWKDaten::LoadExportCSVClub(clubNr, *ATables.Club, ATables.Adress, false));
}

void CSVTeilnTailColumns(TCSVExportLine& ALine, const TQVTeilnExport& ARec, const TTeilnExportTables& ATables) {
  CSVTeilnClubColumns(ALine, ATables);
  ALine.Plain(ARec.KatNr);
  ALine.Quoted(ARec.KatKurz);
  ALine.Quoted(ARec.KatLang);
  ALine.Plain(ARec.MldKatNr);
  ALine.Quoted(ARec.MldKatKurz);
  ALine.Quoted(ARec.MldKatLang);
  ALine.Plain(ARec.Rang);
  ALine.Plain(ARec.RangPunkte);
  for (const std::string* value : {&ARec.NUm1, &ARec.Num2, &ARec.Num3}) ALine.Plain(*value);
  for (const std::string* value : {&ARec.Text1, &ARec.Text2, &ARec.Text3}) ALine.Quoted(*value);
  // The export record carries no address number, so it is read from the participant's row, which
  // must still be the current one. The club lookup before it moved only the club table.
  const int adressIdNr = CSVTeilnColumnInt(*ATables.Teiln, "AdressIdNr");
  ALine.Append(TOLWKDaten::LoadExportCSVAdress(adressIdNr, ATables.Adress));
  ALine.Plain(ARec.MietChip);
  ALine.Quoted(ARec.IstStartgeld);
  ALine.Plain(ARec.Bezahlt);
  ALine.Plain(ARec.TeamIdNr);
  ALine.Quoted(ARec.TeamName);
}

}  // namespace

std::string TOLWKDaten::LoadExportCSVLabelAdress(const std::string& AId) {
  TCSVExportLine line;
  for (const char* title :
       {"Adr. Nachname", "Adr. Vorname", "Strasse", "Zeile2", "PLZ", "Adr. Ort", "Tel", "Tel_Mobile", "Fax", "EMail"})
    line.Title(title, AId);
  return line.Text();
}

std::string TOLWKDaten::LoadExportCSVAdress(int AIdNr, TVersoTable* AdressDB) {
  TCSVExportLine line;
  TOLAdressExport rec;
  LoadAdressExport(rec, AIdNr, AdressDB);
  if (!rec.AdressOK) {
    line.Empty(CSVAdressColumns);
    return line.Text();
  }
  for (const std::string* value :
       {&rec.NachName, &rec.Vorname, &rec.Strasse, &rec.Zus, &rec.PLZ, &rec.Ort, &rec.Tel, &rec.Mobil, &rec.Fax,
        &rec.EMail})
    line.Quoted(*value);
  return line.Text();
}

std::string TOLWKDaten::LoadExportCSVLabelClub(bool MitAdresse) {
  TCSVExportLine line;
  for (const char* title : {"Club-Nr.", "Abk", "Ort", "Nat", "Club_Location", "Region"}) line.Title(title);
  if (!MitAdresse) return line.Text();
  for (const char* title : {"Club_Num1", "Club_Num2", "Club_Text1", "Club_Text2"}) line.Title(title);
  // Three blocks of ten address titles bring the long form to 6 + 4 + 30 = 40 columns, against 6
  // in the short one.
  for (const char* id : {"1", "2", "3"}) line.Append(LoadExportCSVLabelAdress(id));
  return line.Text();
}

std::string TOLWKDaten::LoadExportCSVClub(int AIdNr, TVersoTable& ClubDB, TVersoTable* AdressDB, bool MitAdresse) {
  TCSVExportLine line;
  TOLClubExport rec;
  LoadClubExport(rec, AIdNr, ClubDB);
  if (!rec.ClubOK) {
    line.Empty(CSVClubColumns);
    return line.Text();
  }
  line.Plain(rec.ClubNr);
  for (const std::string* value : {&rec.Abk, &rec.Ort, &rec.Nat, &rec.ClubOrt, &rec.Region}) line.Quoted(*value);
  if (!MitAdresse) return line.Text();
  line.Plain(rec.Num1);
  line.Plain(rec.Num2);
  line.Quoted(rec.Text1);
  line.Quoted(rec.Text2);
  // The address numbers come from the row LoadClubExport left ClubDB on, so nothing may move that
  // table in between. Each number yields ten columns, filled or empty.
  for (const int idNr : ClubAdressIdNrs(ClubDB)) line.Append(LoadExportCSVAdress(idNr, AdressDB));
  return line.Text();
}

std::string TQVWKDaten::LoadExportCSVLabelTeilnTag() {
  TCSVExportLine line;
  for (const char* title : {"Melde Id", "Stnr", "XStnr", "Chipnr"}) line.Title(title);
  CSVTeilnPersonTitles(line);
  line.Title("Block");
  CSVTeilnStageTitles(line, "");
  CSVTeilnTailTitles(line);
  return line.Text();
}

std::string TQVWKDaten::LoadExportCSVTeilnTag(int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat, bool NameIsTeam,
                                              int ANameLayout, const TTeilnExportTables& ATables) {
  // Stage 0 becomes 1 and stage 9 becomes 6, which keeps s inside the record's arrays. It also
  // serves as the stage count for the loader: with stage 4, stages 1 to 4 are loaded although only
  // the fourth is written.
  const int s = std::clamp(AEtappe, 1, 6);
  TQVTeilnExport rec;
  if (!LoadTeilnExportRow(rec, AIdNr, s, AZeitFormat, NameIsTeam, ANameLayout, ATables, this)) return "???";
  TCSVExportLine line;
  for (const std::string* value : {&rec.EntryIdNr, &rec.StartNr, &rec.XStartNr[s], &rec.ChipNr[s]})
    line.Plain(*value);
  CSVTeilnPersonColumns(line, rec);
  line.Plain(rec.StBlock[s]);
  CSVTeilnStageColumns(line, rec, s);
  CSVTeilnTailColumns(line, rec, ATables);
  return line.Text();
}

std::string TQVWKDaten::LoadExportCSVLabelTeilnGesamt() {
  TCSVExportLine line;
  for (const char* title : {"Melde Id", "Stnr", "XStnr"}) line.Title(title);
  // Chipnr, Block and MTMld are grouped by kind, six columns each, but the results by stage, eight
  // columns each. That makes 3 + 6 + 7 + 6 + 6 + 48 + 35 = 111 columns, in the order
  // LoadExportCSVTeilnGesamt has to follow.
  for (int n = 1; n <= 6; ++n) line.Title("Chipnr", IntToStr(n));
  CSVTeilnPersonTitles(line);
  for (int n = 1; n <= 6; ++n) line.Title("Block", IntToStr(n));
  for (int n = 1; n <= 6; ++n) line.Title("MTMld", IntToStr(n));
  for (int n = 1; n <= 6; ++n) CSVTeilnStageTitles(line, IntToStr(n));
  CSVTeilnTailTitles(line);
  return line.Text();
}

std::string TQVWKDaten::LoadExportCSVTeilnGesamt(int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat,
                                                 bool NameIsTeam, int ANameLayout,
                                                 const TTeilnExportTables& ATables) {
  // Here s is the number of stages with results. With 3, the loader clears the texts of stages 4
  // to 6, but the loops below still run to 6 and write their columns, so the row keeps its width.
  // The after-start number is the one of stage s.
  const int s = std::clamp(AEtappe, 1, 6);
  TQVTeilnExport rec;
  if (!LoadTeilnExportRow(rec, AIdNr, s, AZeitFormat, NameIsTeam, ANameLayout, ATables, this)) return "???";
  TCSVExportLine line;
  for (const std::string* value : {&rec.EntryIdNr, &rec.StartNr, &rec.XStartNr[s]}) line.Plain(*value);
  for (int n = 1; n <= 6; ++n) line.Plain(rec.ChipNr[n]);
  CSVTeilnPersonColumns(line, rec);
  for (int n = 1; n <= 6; ++n) line.Plain(rec.StBlock[n]);
  for (int n = 1; n <= 6; ++n) line.Plain(rec.MldKen[n]);
  for (int n = 1; n <= 6; ++n) CSVTeilnStageColumns(line, rec, n);
  CSVTeilnTailColumns(line, rec, ATables);
  return line.Text();
}

std::string TQVWKDaten::LoadExportCSVLabelKat() const {
  const char d = GetCSVDelimiter(-1, 0);
  std::string text;
  for (const char* title : {"Katnr", "Kurz", "Lang", "Startgeld", "Class_Classified", "G_Sex", "Alter von",
                            "Alter bis", "Start_fee2", "Cat_type", "Kategorie Zusatztext"}) {
    // The delimiter goes before each title but the first, which leaves the end of the header bare.
    // The test relies on the first title having a translation that is not empty.
    if (!text.empty()) text += d;
    text += MLText(title);
  }
  if (!IsMTWK()) return text + d + MLText("Max. Teilnehmer");
  text += d + MLText("Startgeld/Etappe");
  for (int n = 1; n <= 6; ++n) text += d + MLText("E_Stage") + IntToStr(n) + " " + MLText("Max. Teilnehmer");
  return text;
}

std::string TQVWKDaten::LoadExportCSVLabelBahn() {
  TCSVExportLine line;
  line.Title("Bahnnummer");
  line.Title("Bahn");
  // Column names, not words: an importer finds the length and climb by
  // them, in every language. The table has them for the course labels.
  line.RawTitle("km_Kilometer");
  line.RawTitle("Hm_Climbmeter");
  for (const char* title : {"Start", "Ziel", "Code-Kontrolle", "Teiler"}) line.Title(title);
  const std::string posten = MLText("Posten").substr(0, 1);
  // The names are put together from the first character of the translated word and a number, such
  // as P1 to P192, and so go through Plain without another translation. With the eight titles
  // before them the header has 200 columns.
  for (int n = 1; n <= 192; ++n) line.Plain(posten + IntToStr(n));
  return line.Text();
}
