// The label fields of addresses, clubs, classes, courses and participants:
// the field names a label layout may use, and the texts of one record put
// into a label printer's print list by field id.
#include "eventdata/WKLabelFields.h"

#include <algorithm>
#include <utility>

#include "datasets/dataset/VersoTable.h"
#include "eventdata/OLWKDaten.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKExportRecords.h"
#include "eventdata/WKExportShared.h"
#include "foundation/AllgemeinText.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/db/Fields.h"
#include "platform/rtl/SysUtils.h"
#include "punch/ChipDaten.h"
#include "reports/GWLabelPrintBase.h"
#include "reports/GWLabels.h"
#include "reports/ReportFormat.h"

// Gives label layouts their field names and writes one record's texts under the same numeric ids,
// so an id changed in a Define method must change in the matching writer too. Each record is first
// loaded into an export struct or, for a course, looked up in its table; if that fails, the loader
// returns false before anything is written. A participant's label then takes one of two paths. A
// team leader in a team competition gets the team's texts at index 0 and the members from index 1
// on, while everyone else gets the personal texts followed by the times of one stage or of
// several.
void TLabelPrintFeldWriter::WriteFeld(const std::string& AText, int AFeldId, int AIndex) {
  FPrintout.WriteFeld(AText, AFeldId, AIndex);
}

namespace {

using TLabelFeldDef = std::pair<const char*, int>;

void InsertLabelFeldDefs(TGWLabelLayout& ALayout, std::initializer_list<TLabelFeldDef> ADefs) {
  for (const TLabelFeldDef& def : ADefs) ALayout.InsertFeldDef(def.first, def.second);
}

// Puts all the texts at the same index. Empty texts are passed on as well, so the writer sees
// every id in the list.
void WriteLabelFelder(TLabelFeldWriter& AOut, int AIndex, std::initializer_list<std::pair<int, std::string>> ATexts) {
  for (const auto& [id, text] : ATexts) AOut.WriteFeld(text, id, AIndex);
}

// Credits and penalties carry their sign on a label, where no column title
// says which is which.
std::string SignedLabelZeit(const char* ASign, const std::string& AZeit) {
  // An empty time stays empty, so no lone sign is printed: "-" and "1:30" give "-1:30", "-" and ""
  // give "".
  return AZeit.empty() ? AZeit : ASign + AZeit;
}

// Formats the stored time anew instead of using a finished text. The format is set on a copy, so
// the record keeps its own. AEtappe indexes the stage array unchecked and must be a stage the
// record has room for.
std::string LabelErgZeit(const TQVTeilnExport& ARec, int AEtappe, TWKZeitFormat AZf) {
  TWKZeit zeit = ARec.ErgZeiten[AEtappe].ErgZeit;
  zeit.WKZeitFormat = AZf;
  return zeit.RptText();
}

// The label never shows spreadsheet times: the setting is off while the
// record is loaded and back as it was afterwards, also on a failure.
class TExcelFormatOff {
public:
  // The initialiser reads the old setting before the body switches it off. Without a configuration
  // the remembered value is false and nothing is changed. The setting is global, so while this
  // object lives everything else that reads it sees it off too.
  TExcelFormatOff() : FOld(AppCfg && AppCfg->ExcelFormat) {
    if (AppCfg) AppCfg->ExcelFormat = false;
  }
  ~TExcelFormatOff() {
    if (AppCfg) AppCfg->ExcelFormat = FOld;
  }
  // A copy would write the remembered value back a second time, possibly after someone else has
  // changed the setting.
  TExcelFormatOff(const TExcelFormatOff&) = delete;
  TExcelFormatOff& operator=(const TExcelFormatOff&) = delete;

private:
  bool FOld;
};

// Here n is the index on the label and s the stage whose chip is shown. The name in field 1 is
// built from the row ADB and the other texts come from the record, so both must belong to the same
// member.
void WriteLabelMember(TLabelFeldWriter& AOut, const TQVTeilnExport& AMember, const TDataSet& ADB, int n, int s,
                      int ANameLayout) {
  WriteLabelFelder(AOut, n,
                   {{1, GetPersonName(ADB, ANameLayout, "")},
                    {131, AMember.NachName},
                    {130, AMember.Vorname},
                    {55, VarToLocalDateStr(Variant(AMember.GebDatum))},
                    {48, AMember.Jgg},
                    {52, VarToGeschlechtText(Variant(AMember.Maennlich))},
                    {47, AMember.DBIdNr},
                    {192, AMember.IOFIdNr},
                    {25, AMember.ChipNr[s]}});
}

// Walks the team on RefTeiln, so that Teiln can stay on the leader's row. The team number is read
// from that row before the walk begins.
void WriteLabelTeamMembers(TLabelFeldWriter& AOut, const TTeilnExportTables& ATables, int s,
                           const TTeilnExportOptions& AOptions) {
  const std::int32_t teamIdNr = ATables.Teiln->FieldByName("TeamIdNr")->AsInteger();
  // Only a team's leader gets here, so the team is known.
  TTeilnExportOptions memberOptions = AOptions;
  memberOptions.Absolut = false;
  // Members appear under their own names, even when the caller asked for the team name in place of
  // the person's. The change is made in a copy and leaves the caller's options alone.
  memberOptions.NameIsTeam = false;
  memberOptions.EtappenAnz = s;
  TTeilnExportTables memberTables;
  // Only the participant table is handed over, because the fields written for a member are his
  // personal data and his chip, nothing about class or club.
  memberTables.Teiln = ATables.RefTeiln;
  int n = 0;
  ForEachTeamMember(*ATables.RefTeiln, teamIdNr, [&](TDataSet& AMemberRow) {
    TQVTeilnExport member;
    LoadTeilnExport(member, AMemberRow.FieldByName("IdNr")->AsInteger(), memberOptions, memberTables, nullptr);
    // The index grows only for members that could be loaded, so the label has no gaps: if the
    // second of three fails, the third is written at index 2.
    if (member.TeilnOK) WriteLabelMember(AOut, member, AMemberRow, ++n, s, AOptions.NameLayout);
  });
}

// The team's start, finish and result are those in the leader's record for stage s. No chip is
// written at index 0, since each member brings his own with his index.
void WriteLabelTeam(TLabelFeldWriter& AOut, const TQVTeilnExport& ARec, const TTeilnExportTables& ATables, int s,
                    const TTeilnExportOptions& AOptions) {
  WriteLabelFelder(AOut, 0,
                   {{5, ARec.StartNr},
                    {15, ARec.KatKurz},
                    {3, ARec.KatLang},
                    {147, ARec.MldKatKurz},
                    {148, ARec.MldKatLang},
                    {191, ARec.TeamName},
                    {40, ARec.NUm1},
                    {41, ARec.Num2},
                    {42, ARec.Num3},
                    {43, ARec.Text1},
                    {44, ARec.Text2},
                    {45, ARec.Text3},
                    {4, ARec.Start[s]},
                    {21, ARec.Ziel[s]},
                    {16, LabelErgZeit(ARec, s, AOptions.ZeitFormat)},
                    {156, ARec.ncKommentar[s]},
                    {154, SignedLabelZeit("-", ARec.GutZeit[s])},
                    {155, SignedLabelZeit("+", ARec.StrafZeit[s])}});
  WriteLabelTeamMembers(AOut, ATables, s, AOptions);
}

// Writes only what does not depend on a stage; WriteLabelOneStage or WriteLabelAllStages adds the
// rest. Teiln must stand on the participant's row, because the team number and the name are read
// from it.
void WriteLabelSingle(TLabelFeldWriter& AOut, const TQVTeilnExport& ARec, const TTeilnExportTables& ATables,
                      const TTeilnExportOptions& AOptions) {
  const TDataSet& teiln = *ATables.Teiln;
  // With this set, field 1 takes NachName from the record, which was loaded with the same
  // NameIsTeam option. A participant without a team number still gets his personal name, arranged
  // by the name layout.
  const bool teamName = AOptions.NameIsTeam && !teiln.FieldByName("TeamIdNr")->IsNull();
  WriteLabelFelder(AOut, 0,
                   {{1, teamName ? ARec.NachName : GetPersonName(teiln, AOptions.NameLayout, "")},
                    {5, ARec.StartNr},
                    {131, ARec.NachName},
                    {130, ARec.Vorname},
                    {15, ARec.KatKurz},
                    {3, ARec.KatLang},
                    {147, ARec.MldKatKurz},
                    {148, ARec.MldKatLang},
                    {55, VarToLocalDateStr(Variant(ARec.GebDatum))},
                    {48, ARec.Jgg},
                    {52, VarToGeschlechtText(Variant(ARec.Maennlich))},
                    {47, ARec.DBIdNr},
                    {192, ARec.IOFIdNr},
                    {191, ARec.TeamName},
                    {150, ARec.Rang},
                    {151, ARec.RangPunkte},
                    {138, ARec.RangIOF},
                    {139, ARec.RangPunkteIOF},
                    {40, ARec.NUm1},
                    {41, ARec.Num2},
                    {42, ARec.Num3},
                    {43, ARec.Text1},
                    {44, ARec.Text2},
                    {45, ARec.Text3}});
}

// The stage number serves as the index, so ids 36 to 38 and 159 occur once per stage. At most six
// stages are written: a count of 8 gives stages 1 to 6.
void WriteLabelAllStages(TLabelFeldWriter& AOut, const TQVTeilnExport& ARec, TDataSet& ATeilnDB, int s, int AnzEt,
                         TWKZeitFormat AZf) {
  for (int j = 1; j <= std::min(AnzEt, 6); ++j)
    WriteLabelFelder(AOut, j,
                     {{36, ARec.Start[j]}, {37, ARec.Ziel[j]}, {38, LabelErgZeit(ARec, j, AZf)}, {159, ARec.XStartNr[j]}});
  // There is one chip for the whole label, written at index 0: that of stage s or, when that is
  // empty, the first chip number found in the participant's row.
  const std::string chip =
      ARec.ChipNr[s].empty() ? VarToIntStr(TQVWKDaten::GetFirstChipNr(ATeilnDB), false) : ARec.ChipNr[s];
  AOut.WriteFeld(chip, 25, 0);
}

// Writes the stage at index 0 under ids 4, 21 and 16 instead of the per-stage 36 to 38. The chip
// is strictly that of stage s; there is no fallback to another stage's chip.
void WriteLabelOneStage(TLabelFeldWriter& AOut, const TQVTeilnExport& ARec, int s, TWKZeitFormat AZf) {
  WriteLabelFelder(AOut, 0,
                   {{159, ARec.XStartNr[s]},
                    {4, ARec.Start[s]},
                    {21, ARec.Ziel[s]},
                    {16, LabelErgZeit(ARec, s, AZf)},
                    {25, ARec.ChipNr[s]},
                    {156, ARec.ncKommentar[s]},
                    {154, SignedLabelZeit("-", ARec.GutZeit[s])},
                    {155, SignedLabelZeit("+", ARec.StrafZeit[s])}});
}

}  // namespace

// The address's last and first name have the ids 144 and 146, apart from 131 and 130 for a
// participant, so the two names never share an id.
void TOLWKDaten::DefineAdressLabelFields(TGWLabelLayout& ALayout) {
  InsertLabelFeldDefs(ALayout, {{"Adr. Name", 145},
                                {"Strasse", 7},
                                {"PLZ", 19},
                                {"Adr. Ort", 8},
                                {"Adr. Nachname", 144},
                                {"Adr. Vorname", 146},
                                {"Zeile2", 20},
                                {"Tel", 32},
                                {"Tel_Mobile", 143},
                                {"Fax", 33},
                                {"EMail", 34}});
}

void TOLWKDaten::DefineClubLabelFields(TGWLabelLayout& ALayout) {
  InsertLabelFeldDefs(ALayout, {{"Club-Nr.", 6},
                                {"Verein", 2},
                                {"Ort", 57},
                                {"Abk", 58},
                                {"Nat", 46},
                                {"Club_Location", 141},
                                {"Region", 142}});
}

// Ids 15 and 3 are also the short and long class name on a participant's label, so both kinds of
// label must keep the same meaning for them.
void TOLWKDaten::DefineKatLabelFields(TGWLabelLayout& ALayout) {
  InsertLabelFeldDefs(ALayout, {{"Kategorien-Nr.", 9}, {"Kurz", 15}, {"Lang", 3}, {"Kategorie Zusatztext", 35}});
}

bool TOLWKDaten::LoadLabelAdress(TLabelFeldWriter& ALabelPrintout, int AIdNr, TVersoTable* AdressDB, int AIndex,
                                 int ANameLayout) {
  TOLAdressExport rec;
  LoadAdressExport(rec, AIdNr, AdressDB);
  if (!rec.AdressOK) return false;
  // The name is built from the current row of AdressDB and not from rec, so the cursor must stand
  // on the loaded address here. The caller chooses the index.
  WriteLabelFelder(ALabelPrintout, AIndex,
                   {{145, GetPersonName(*AdressDB, ANameLayout, "")},
                    {7, rec.Strasse},
                    {19, rec.PLZ},
                    {8, rec.Ort},
                    {144, rec.NachName},
                    {146, rec.Vorname},
                    {20, rec.Zus},
                    {32, rec.Tel},
                    {143, rec.Mobil},
                    {33, rec.Fax},
                    {34, rec.EMail}});
  return true;
}

bool TOLWKDaten::LoadLabelClub(TLabelFeldWriter& ALabelPrintout, int AIdNr, TVersoTable& ClubDB) {
  TOLClubExport rec;
  LoadClubExport(rec, AIdNr, ClubDB);
  if (!rec.ClubOK) return false;
  // Field 2 joins place and abbreviation into one text, while 57 and 58 carry them singly, so a
  // layout can use either form.
  WriteLabelFelder(ALabelPrintout, 0,
                   {{6, rec.ClubNr},
                    {2, ClubAbkOrtStr(rec.Ort, rec.Abk)},
                    {57, rec.Ort},
                    {58, rec.Abk},
                    {46, rec.Nat},
                    {141, rec.ClubOrt},
                    {142, rec.Region}});
  return true;
}

bool TOLWKDaten::LoadLabelKat(TLabelFeldWriter& ALabelPrintout, int AIdNr, TVersoTable& KatDB) {
  TOLKatExport rec;
  LoadKatExport(rec, AIdNr, KatDB, false, nullptr);
  if (!rec.KatOK) return false;
  WriteLabelFelder(ALabelPrintout, 0, {{9, rec.KatNr}, {15, rec.KatKurz}, {3, rec.KatLang}, {35, rec.KatTx}});
  return true;
}

void TQVWKDaten::DefineBahnLabelFields(TGWLabelLayout& ALayout) {
  InsertLabelFeldDefs(ALayout, {{"Bahnnummer", 10}, {"Bahnbezeichnung", 27}, {"Bahn Laenge/Steigung", 68}});
}

void TQVWKDaten::DefineTeilnLabelFields(TGWLabelLayout& ALayout, bool IsMTAlle) {
  InsertLabelFeldDefs(ALayout, {{"Name", 1},
                                {"Stnr", 5},
                                {"XStnr", 159},
                                {"Nachname", 131},
                                {"Vorname", 130},
                                {"Kategorie (kurz)", 15},
                                {"Kategorie (lang)", 3},
                                {"MeldeKat. (kurz)", 147},
                                {"MeldeKat. (lang)", 148},
                                {"Geburtsdatum", 55},
                                {"Jg", 48},
                                {"Geschlecht", 52},
                                {"Datenbank Id", 47},
                                {"IOF Id", 192},
                                {"Chipnr", 25},
                                {"Rang", 150},
                                {"Ranglistenpunkte", 151},
                                {"IOF Rang", 138},
                                {"IOF Ranglistenpunkte", 139},
                                {"Mannschaft", 191}});
  // The ids run on with the number: Text1 to Text3 get 43 to 45, and Num1 to Num3 in the next loop
  // get 40 to 42. The writers name these ids one by one and must agree with the sums here.
  for (int i = 0; i < 3; ++i) ALayout.InsertFeldDef(MLText("Text" + IntToStr(i + 1)), 43 + i);
  for (int i = 0; i < 3; ++i) ALayout.InsertFeldDef(MLText("Num" + IntToStr(i + 1)), 40 + i);
  ALayout.InsertFeldDef("Etappe", 29);
  // The flag must match the one given to LoadLabelTeiln, which writes the start times under 36 for
  // several stages and under 4 for a single one.
  if (IsMTAlle)
    ALayout.InsertFeldDef("Etappe Startzeit", 36);
  else
    ALayout.InsertFeldDef("Startzeit", 4);
}

bool TQVWKDaten::LoadLabelTeiln(TLabelFeldWriter& ALabelPrintout, int AIdNr, const TTeilnExportTables& ATables,
                                int AEtappe, const TTeilnExportOptions& AOptions, bool IsMTAlle, bool DoMTAlle) {
  // Keeps the stage within 1 to 6, because it indexes the per-stage arrays further on: 0 becomes 1
  // and 9 becomes 6.
  const int s = std::clamp(AEtappe, 1, 6);
  TTeilnExportOptions options = AOptions;
  options.EtappenAnz = s;
  TQVTeilnExport rec;
  {
    // The inner block ends the switched-off setting as soon as the record is loaded; rec is
    // declared outside it because it is needed afterwards.
    const TExcelFormatOff excelOff;
    LoadTeilnExport(rec, AIdNr, options, ATables, this);
  }
  if (!rec.TeilnOK) return false;
  // Both reference tables are tested before they are dereferenced. A team member who is not the
  // leader fails the last test and gets a label of his own like any single participant.
  const bool teamLabel = IsTeamWK() && ATables.RefTeiln && ATables.RefTeam &&
                         IsLeaderOfHisTeam(*ATables.Teiln, *ATables.RefTeam);
  if (teamLabel) {
    WriteLabelTeam(ALabelPrintout, rec, ATables, s, options);
    return true;
  }
  WriteLabelSingle(ALabelPrintout, rec, ATables, options);
  if (IsMTAlle)
    WriteLabelAllStages(ALabelPrintout, rec, *ATables.Teiln, s, DoMTAlle ? IstEtappenAnz : s, options.ZeitFormat);
  else
    WriteLabelOneStage(ALabelPrintout, rec, s, options.ZeitFormat);
  return true;
}

bool TQVWKDaten::LoadLabelBahn(TLabelFeldWriter& ALabelPrintout, int AIdNr, TVersoTable& BahnenDB, int AIndex) {
  // Number, name and length are read from the row this call finds, so none of them may be read
  // before it has succeeded.
  if (!LocateCoursePart(BahnenDB, AIdNr, 1)) return false;
  const std::string nummer = VarToIntStr(BahnenDB.FieldByName("BahnNr")->Value(), false);
  const std::string bez = BahnenDB.FieldByName("Bez")->AsString();
  const std::string laenge = GetBahnLaengeStr(BahnenDB) + " " + GetBahnPostenStr(AIdNr, BahnenDB);
  WriteLabelFelder(ALabelPrintout, AIndex, {{10, nummer}, {27, bez}, {68, laenge}});
  return true;
}

// Gives the length with one decimal, followed by the climb when there is one. With 5.2 and 180 the
// text is "5.2", the kilometre unit, two blanks, "180" and the climb unit.
std::string TQVWKDaten::GetBahnLaengeStr(const TDataSet& BahnenDB) {
  const std::string km = VarToFixedStr(BahnenDB.FieldByName("BahnKm")->Value(), 1);
  std::string hm = VarToNumStr(BahnenDB.FieldByName("BahnHm")->Value());
  // A climb of 0 is treated like a missing one and loses its unit too; Trim then removes the two
  // blanks left at the end.
  if (hm == "0") hm.clear();
  if (!hm.empty()) hm += " " + MLText("Hm_Climbmeter");
  return Trim(km + " " + MLText("km_Kilometer") + "  " + hm);
}

std::string TQVWKDaten::GetBahnPostenStr(std::int32_t BahnNr, TDataSet& RefBahnenDB) {
  std::int32_t anz = 0, mix = 0;
  GetPostenAnz(BahnNr, RefBahnenDB, anz, mix);
  // The second count is shown only when it is above zero: 12 and 3 give "12/3", 12 and 0 give
  // "12", each followed by the translated unit.
  const std::string count = mix > 0 ? IntToStr(anz) + "/" + IntToStr(mix) : IntToStr(anz);
  return count + " " + MLText("P_Controls");
}
