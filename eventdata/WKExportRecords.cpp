// Loaders of the export records and the team routines the participant
// exports share.
#include "eventdata/WKExportRecords.h"

#include "datasets/dataset/VersoTable.h"
#include "eventdata/OLWKDaten.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKExportShared.h"
#include "foundation/AllgemeinText.h"
#include "foundation/AllgemeinVariants.h"
#include "foundation/AppCfg.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/SysUtils.h"
#include "reports/ReportFormat.h"

namespace {

// The result of FieldByName is used unchecked here and in ExportText, so the column must exist.
// One that may be absent has to be asked for with FindField first, as LoadKatExport does.
Variant ExportValue(const TDataSet& ADB, const std::string& AName) { return ADB.FieldByName(AName)->Value(); }
std::string ExportText(const TDataSet& ADB, const std::string& AName) { return ADB.FieldByName(AName)->AsString(); }
std::string ExportNum(const TDataSet& ADB, const std::string& AName) { return VarToNumStr(ExportValue(ADB, AName)); }
std::string ExportInt(const TDataSet& ADB, const std::string& AName) {
  return VarToIntStr(ExportValue(ADB, AName), false);
}
std::string ExportX(const TDataSet& ADB, const std::string& AName) { return VarToXStr(ExportValue(ADB, AName)); }

bool LocateExportRow(TDataSet& ADB, const char* AKeyField, int AIdNr) {
  return ADB.Locate(AKeyField, Variant(AIdNr), 0);
}

std::string KatName(const Variant& AKatNr, TVersoTable* AKatDB, bool ALang) {
  if (!AKatDB) return {};
  return ALang ? GetKatLangStr(AKatNr, *AKatDB) : GetKatKurzStr(AKatNr, *AKatDB);
}

// Spreadsheet users get times they can calculate with; everybody else the
// report's form.
std::string ExportZeitText(const TWKZeit& AZeit) {
  const bool excel = AppCfg && AppCfg->ExcelFormat;
  return excel ? AZeit.RptExcelText() : AZeit.RptText();
}

// For durations, credits and penalties, which do not depend on a zero time. Start and finish times
// go through ExportUhrZeit, which takes the stage's zero time as well.
std::string ExportZeit(std::int32_t AWert, TWKZeitFormat AZf) {
  TWKZeit zeit;
  zeit.Init(AWert, 0, AZf);
  return ExportZeitText(zeit);
}

std::string ExportUhrZeit(std::int32_t AWert, const TTeilnExportOptions& AOptions, std::int32_t ANullzeit) {
  TWKZeit zeit;
  zeit.Init(AWert, AOptions.ZeitFormat, ANullzeit, AOptions.Absolut);
  return ExportZeitText(zeit);
}

std::int32_t StageNullzeit(const TQVWKDaten* AWK, int AEtappe) { return AWK ? AWK->EtappeNullZeit[AEtappe] : 0; }

void LoadTeilnSingleFields(TQVTeilnExport& ARec, const TDataSet& ADB) {
  ARec.ClubNr = ExportNum(ADB, "ClubNr");
  ARec.KatNr = ExportInt(ADB, "KatNr");
  ARec.StartNr = ExportInt(ADB, "StartNr");
  ARec.EntryIdNr = ExportInt(ADB, "EntryIdNr");
  ARec.DBIdNr = ExportText(ADB, "DBIdNr");
  ARec.IOFIdNr = ExportText(ADB, "IOFIdNr");
  ARec.Jgg = VarToTwoDigitStr(ExportValue(ADB, "Jgg"), false);
  ARec.NUm1 = ExportNum(ADB, "Num1");
  ARec.Num2 = ExportNum(ADB, "Num2");
  ARec.Num3 = ExportNum(ADB, "Num3");
  ARec.Text1 = ExportText(ADB, "Text1");
  ARec.Text2 = ExportText(ADB, "Text2");
  ARec.Text3 = ExportText(ADB, "Text3");
  ARec.MietChip = ExportX(ADB, "MietChip");
  ARec.Bezahlt = ExportX(ADB, "Bezahlt");
  ARec.IstStartgeld = VarToGeldStr(ExportValue(ADB, "IstStartgeld"), true);
  ARec.MldKatNr = ExportInt(ADB, "MldKatNr");
  ARec.Rang = ExportNum(ADB, "Rang");
  ARec.RangIOF = ExportNum(ADB, "RangIOF");
  ARec.RangPunkte = VarToFixedStr(ExportValue(ADB, "RangPunkte"), 3);
  ARec.RangPunkteIOF = VarToFixedStr(ExportValue(ADB, "RangPunkteIOF"), 3);
  ARec.TeamIdNr = ExportNum(ADB, "TeamIdNr");
  const TField* maennlich = ADB.FieldByName("Maennlich");
  // A participant whose sex is not recorded counts as male, in line with the record's default. The
  // null test comes first, so the field's value is not consulted in that case.
  ARec.Maennlich = maennlich->IsNull() || maennlich->AsBoolean();
  // The column Jgg is kept twice, as two-digit text above and as a number here. GebDatum also
  // stays a number, which the CSV writer turns into a date text.
  ARec.XMLJgg = VarToInt(ExportValue(ADB, "Jgg"));
  ARec.GebDatum = VarToPosFloat(ExportValue(ADB, "GebDatum"));
  ARec.Nat = ExportText(ADB, "Nat");
}

void LoadTeilnNames(TQVTeilnExport& ARec, const TTeilnExportOptions& AOptions, const TTeilnExportTables& ATables) {
  const TDataSet& teiln = *ATables.Teiln;
  const bool hasTeam = !teiln.FieldByName("TeamIdNr")->IsNull();
  // The members' names replace the participant's own only if names by team are wanted, he has a
  // team and there is a second cursor to walk over the members. If one of these fails, he appears
  // under his own name. Vorname is emptied because NachName then holds complete names.
  if (AOptions.NameIsTeam && hasTeam && ATables.RefTeiln) {
    ARec.NachName = GetTeamMemberNames(teiln, *ATables.RefTeiln, AOptions.NameLayout);
    ARec.Vorname.clear();
  } else {
    ARec.NachName = ExportText(teiln, "Name");
    ARec.Vorname = ExportText(teiln, "Vorname");
  }
  // Independent of NameIsTeam: the team's name is filled whenever there is a team number and a
  // team table.
  ARec.TeamName = hasTeam && ATables.RefTeam ? GetTeilnTeamName(teiln, *ATables.RefTeam) : std::string();
}

TErgZeiten StageErgebnis(int AEtappe, const TTeilnExportOptions& AOptions, const TTeilnExportTables& ATables) {
  TVersoTable& teiln = *ATables.Teiln;
  // Without the second cursors a team result cannot be gathered, so the
  // participant's own columns are read instead.
  const bool withRefs = ATables.RefTeiln && ATables.RefTeam;
  // CalcErgZeiten takes references, so something must be passed even without the second cursors.
  // The participant table then fills both places, and the first argument below becomes false so
  // that no team result is asked for.
  TDataSet& ref = withRefs ? static_cast<TDataSet&>(*ATables.RefTeiln) : teiln;
  TDataSet& refTeam = withRefs ? static_cast<TDataSet&>(*ATables.RefTeam) : teiln;
  return TQVWKDaten::CalcErgZeiten(AOptions.NameIsTeam && withRefs, &teiln, ref, refTeam, IntToStr(AEtappe));
}

// The stage number is the suffix of the column names: stage 3 reads ChipNr3, StBlock3 and MldKen3.
// With NameIsTeam the times may be the team's, but these columns and the after-start number remain
// the participant's own.
void LoadTeilnStage(TQVTeilnExport& ARec, int s, const TTeilnExportOptions& AOptions,
                    const TTeilnExportTables& ATables, const TQVWKDaten* AWK) {
  const TDataSet& teiln = *ATables.Teiln;
  const std::string et = IntToStr(s);
  TErgZeiten& erg = ARec.ErgZeiten[s];
  erg = StageErgebnis(s, AOptions, ATables);
  ARec.ChipNr[s] = ExportInt(teiln, "ChipNr" + et);
  ARec.StBlock[s] = ExportInt(teiln, "StBlock" + et);
  ARec.MldKen[s] = ExportX(teiln, "MldKen" + et);
  ARec.XStartNr[s] = GetXStartNrStr(teiln, s);
  ARec.AKKen[s] = VarToXStr(Variant(erg.AKKen));
  ARec.Start[s] = ExportUhrZeit(erg.Start, AOptions, StageNullzeit(AWK, s));
  ARec.Ziel[s] = ExportUhrZeit(erg.Ziel, AOptions, StageNullzeit(AWK, s));
  ARec.Zeit[s] = ExportZeit(erg.ErgZeit.Wert, AOptions.ZeitFormat);
  ARec.NCKen[s] = IntToStr(erg.ErgZeit.ncKen);
  ARec.GutZeit[s] = ExportZeit(erg.Gutzeit, AOptions.ZeitFormat);
  ARec.StrafZeit[s] = ExportZeit(erg.Strafzeit, AOptions.ZeitFormat);
  ARec.ncKommentar[s] = erg.ncKommentar;
}

void ClearTeilnStage(TQVTeilnExport& ARec, int s) {
  for (TQVTeilnExport::TStageTexts* texts :
       {&ARec.ChipNr, &ARec.StBlock, &ARec.XStartNr, &ARec.AKKen, &ARec.Start, &ARec.Ziel, &ARec.Zeit, &ARec.NCKen,
        &ARec.MldKen, &ARec.GutZeit, &ARec.StrafZeit, &ARec.ncKommentar})
    (*texts)[s].clear();
  ARec.ErgZeiten[s] = TErgZeiten();
  // TErgZeiten sets its other times to WKZeitNull through its member defaults. ErgZeit is a class
  // of its own and is given the null value explicitly.
  ARec.ErgZeiten[s].ErgZeit.Init(WKZeitNull);
}

}  // namespace

// The record is reset first, so texts of an earlier address cannot remain. A null table or a
// number of 0 or less ends the call before Locate and leaves the table where it was. AdressOK is
// set last, once all columns have been read.
void LoadAdressExport(TOLAdressExport& ARec, int AIdNr, TVersoTable* AdressDB) {
  ARec = TOLAdressExport();
  if (!AdressDB || AIdNr <= 0 || !LocateExportRow(*AdressDB, "IdNr", AIdNr)) return;
  const TDataSet& db = *AdressDB;
  ARec.Strasse = ExportText(db, "Strasse");
  ARec.Zus = ExportText(db, "Zus");
  ARec.PLZ = ExportText(db, "PLZ");
  ARec.Ort = ExportText(db, "Ort");
  ARec.NachName = ExportText(db, "Name");
  ARec.Vorname = ExportText(db, "Vorname");
  ARec.Tel = ExportText(db, "Tel");
  ARec.Mobil = ExportText(db, "Mobil");
  ARec.Fax = ExportText(db, "Fax");
  ARec.EMail = ExportText(db, "EMail");
  ARec.AdressOK = true;
}

void LoadClubExport(TOLClubExport& ARec, int AIdNr, TVersoTable& ClubDB) {
  ARec = TOLClubExport();
  if (!LocateExportRow(ClubDB, "ClubNr", AIdNr)) return;
  ARec.ClubNr = ExportNum(ClubDB, "ClubNr");
  ARec.Abk = ExportText(ClubDB, "Abk");
  ARec.Ort = ExportText(ClubDB, "Ort");
  ARec.Nat = ExportText(ClubDB, "Nat");
  ARec.ClubOrt = ExportText(ClubDB, "ClubOrt");
  ARec.Region = ExportText(ClubDB, "Region");
  ARec.Num1 = ExportNum(ClubDB, "Num1");
  ARec.Num2 = ExportNum(ClubDB, "Num2");
  ARec.Text1 = ExportText(ClubDB, "Text1");
  ARec.Text2 = ExportText(ClubDB, "Text2");
  ARec.ClubOK = true;
}

void LoadKatExport(TOLKatExport& ARec, int AIdNr, TVersoTable& KatDB, bool AReduced, TVersoTable* AKatTypDB) {
  ARec = TOLKatExport();
  if (!LocateExportRow(KatDB, "KatNr", AIdNr)) return;
  ARec.KatNr = ExportNum(KatDB, "KatNr");
  ARec.KatKurz = ExportText(KatDB, "KatKurz");
  ARec.KatLang = ExportText(KatDB, "KatLang");
  if (!AReduced) ARec.KatTx = ExportText(KatDB, "KatTx");
  if (AKatTypDB) ARec.KatTyp = GetKatTypStr(ExportValue(KatDB, "KatTyp1"), *AKatTypDB);
  ARec.Startgeld = VarToGeldStr(ExportValue(KatDB, "Startgeld"), true);
  ARec.Startgeld2 = VarToGeldStr(ExportValue(KatDB, "Startgeld2"), true);
  // Class tables of older kinds carry no age and sex columns: every age
  // and both sexes, and the class is always ranked.
  if (!KatDB.FindField("Maennlich")) {
    ARec.AlterVon = "0";
    ARec.AlterBis = "0";
  } else {
    // The test for Maennlich stands for the whole group: where that column exists, AlterVon,
    // AlterBis and KatDoResult are read unchecked and must exist too. Otherwise Geschlecht stays
    // an empty Variant and KatDoResult keeps its default of true.
    ARec.AlterVon = ExportNum(KatDB, "AlterVon");
    ARec.AlterBis = ExportNum(KatDB, "AlterBis");
    ARec.Geschlecht = ExportValue(KatDB, "Maennlich");
    ARec.KatDoResult = KatDB.FieldByName("KatDoResult")->AsBoolean();
  }
  ARec.KatOK = true;
}

void LoadTeilnExport(TQVTeilnExport& ARec, int AIdNr, const TTeilnExportOptions& AOptions,
                     const TTeilnExportTables& ATables, const TQVWKDaten* AWK) {
  ARec = TQVTeilnExport();
  TVersoTable& teiln = *ATables.Teiln;
  // Saves the search when the table already stands on the participant. Active and IsEmpty are
  // tested before a field is read, and the IsNull test keeps a row without a number from passing
  // as a match, whatever AsInteger yields for it.
  const bool onRow = teiln.Active() && !teiln.IsEmpty() && teiln.FieldByName("IdNr")->AsInteger() == AIdNr &&
                     !teiln.FieldByName("IdNr")->IsNull();
  if (!onRow && !LocateExportRow(teiln, "IdNr", AIdNr)) return;
  ARec.TeilnOK = true;
  LoadTeilnSingleFields(ARec, teiln);
  LoadTeilnNames(ARec, AOptions, ATables);
  // With EtappenAnz 3, stages 1 to 3 are loaded and 4 to 6 cleared. A value above 6 loads all six,
  // and one of 0 or less clears them all.
  for (int s = 1; s <= 6; ++s) {
    if (s <= AOptions.EtappenAnz)
      LoadTeilnStage(ARec, s, AOptions, ATables, AWK);
    else
      ClearTeilnStage(ARec, s);
  }
  ARec.KatOK = true;
  ARec.KatKurz = KatName(ExportValue(teiln, "KatNr"), ATables.Kat, false);
  ARec.KatLang = KatName(ExportValue(teiln, "KatNr"), ATables.Kat, true);
  ARec.MldKatKurz = KatName(ExportValue(teiln, "MldKatNr"), ATables.Kat, false);
  ARec.MldKatLang = KatName(ExportValue(teiln, "MldKatNr"), ATables.Kat, true);
}

bool LoadTeilnExportRow(TQVTeilnExport& ARec, int AIdNr, int AEtappenAnz, TWKZeitFormat AZeitFormat, bool NameIsTeam,
                        int ANameLayout, const TTeilnExportTables& ATables, const TQVWKDaten* AWK) {
  if (!ATables.Teiln) return false;
  TTeilnExportOptions options;
  options.ZeitFormat = AZeitFormat;
  options.NameIsTeam = NameIsTeam;
  options.NameLayout = ANameLayout;
  options.EtappenAnz = AEtappenAnz;
  LoadTeilnExport(ARec, AIdNr, options, ATables, AWK);
  return ARec.TeilnOK;
}

// The participant comes first, and the walk skips his own row by IdNr. In a team with rows 4, 7
// and 9, participant 7 gets the names in the order 7, 4, 9. Without a team there is no walk and
// his name stands alone.
std::string GetTeamMemberNames(const TDataSet& ATeilnDB, TDataSet& ARefTeilnDB, int ANameLayout) {
  std::string names = GetPersonName(ATeilnDB, ANameLayout, "");
  const TField* team = ATeilnDB.FieldByName("TeamIdNr");
  if (team->IsNull()) return names;
  const std::int32_t teamIdNr = team->AsInteger();
  const std::int32_t idNr = ATeilnDB.FieldByName("IdNr")->AsInteger();
  ForEachTeamMember(ARefTeilnDB, teamIdNr, [&](TDataSet& AMemberRow) {
    if (AMemberRow.FieldByName("IdNr")->AsInteger() != idNr)
      names += " / " + GetPersonName(AMemberRow, ANameLayout, "");
  });
  return names;
}

// Without a team the filter asks for -5, a negative number like those GetTeamName treats as no
// team. Nothing here lifts the filter again, unlike TTeamMemberFilter, so the table stays narrowed
// until the caller changes it.
void SetTeamFilter(const TDataSet& ATeilnDB, TDataSet& ARefTeilnDB) {
  const TField* team = ATeilnDB.FieldByName("TeamIdNr");
  ARefTeilnDB.SetFilterText(team->IsNull() ? std::string("TeamIdNr= -5") : "TeamIdNr=" + IntToStr(team->AsInteger()));
  ARefTeilnDB.Refresh();
}

std::string GetTeilnTeamName(const TDataSet& ATeilnDB, TDataSet& ATeamDB) {
  const TField* team = ATeilnDB.FieldByName("TeamIdNr");
  if (team->IsNull()) return {};
  return GetTeamName(team->AsInteger(), ATeamDB);
}

// Only negative numbers are turned away before the search; 0 is looked up like any other. A
// successful search leaves ATeamDB on the team's row.
std::string GetTeamName(std::int32_t ATeamIdNr, TDataSet& ATeamDB) {
  if (ATeamIdNr < 0) return {};
  if (!ATeamDB.Locate("IdNr", Variant(ATeamIdNr), 0)) return "???";
  return ATeamDB.FieldByName("Name")->AsString();
}

// Stage 3 reads NLStartNr3 and NLText3. A null number gives an empty text even if a prefix is
// stored, since the prefix is read only afterwards. Prefix N and number 12 give "N 12", and
// without a prefix just "12". The number is read as a large integer, so it is not cut to 32 bits
// here.
std::string GetXStartNrStr(const TDataSet& ATeilnDB, int AEtappe) {
  try {
    const TField* nr = ATeilnDB.FieldByName("NLStartNr" + IntToStr(AEtappe));
    if (nr->IsNull()) return {};
    const std::string prefix = ATeilnDB.FieldByName("NLText" + IntToStr(AEtappe))->AsString();
    const std::string number = IntToStr(nr->AsLargeInt());
    return prefix.empty() ? number : prefix + " " + number;
  } catch (...) {
    // A row that cannot be read must not end the whole export; its number shows as unknown.
    LogCaught(TLogLevel::Warning, "GetXStartNrStr", "Startnummer nicht lesbar");
    return "???";
  }
}
