/*
 * Builds the tables of a competition from the shared layouts and fills new rows with their
 * starting values. A layout is expanded into a definition, put on a table object and created on
 * disk, and the two classes' creators are thin calls into that one path. Starting values are kept
 * in constant lists that one loop writes field by field, so a row initialiser mostly just names
 * its list. The configuration table goes further: it is encrypted and gets its single row here. A
 * new competition runs the creators in a fixed order, first the tables that exist once, then the
 * numbered ones for each stage.
 */
#include "eventdata/WKTables.h"

#include <iterator>
#include <memory>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/VersoDefs.h"
#include "eventdata/OLWKDaten.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKDatenAllg.h"
#include "eventdata/WKTableDefs.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/WKZeit.h"
#include "platform/db/Fields.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "punch/TableHelpers.h"
#include "tablestore/expr/EngineError.h"

// Turns the compact rows into the flat lists a table needs, so a row with Repeat 6 has become six
// separate fields or indexes by the time it is added. The four numbers in the inner braces are the
// common table properties, and their order must match that of the definition's member.
TOwnTableDefinition LayoutDefinition(const TWKTableLayout& ALayout, bool Reduced, const TOwnTableTexts& ATexts) {
  TOwnTableDefinition own{{}, {}, {WKLocaleId, WKUserMajorVersion, WKIndexPageSize, WKBlobBlockSize}, ATexts, {}};
  for (const TWKColumn& column : ExpandColumns(ALayout, Reduced))
    own.Fields.push_back({column.Name, column.Type, column.Size});
  // The layout's compression value is cast straight to the engine's type, so both enums have to
  // keep the same numbering.
  for (const TWKIndex& index : ExpandIndexes(ALayout))
    own.Indexes.push_back({index.Name, index.Fields, index.Options, static_cast<TIndexCompression>(index.Compression)});
  return own;
}

// Leaves the texts at their default, since nothing is reported when only the definitions are set.
void DefineLayout(TVersoTable& ATable, const TWKTableLayout& ALayout, bool Reduced) {
  DefineOwnTable(ATable, LayoutDefinition(ALayout, Reduced));
}

// Rows of an existing table are lost, as it is deleted before the new definitions are applied. A
// caller that wants to keep them has to copy them beforehand.
void CreateLayoutTable(const TWKTableLayout& ALayout, const std::string& AWKVerz, const std::string& ATablename,
                       bool Reduced, const std::string& APassword, bool AProbe) {
  const auto table = std::make_unique<TVersoTable>(nullptr);
  table->SetDatabaseName(AWKVerz);
  table->SetTableName(ATablename);
  table->SetExclusive(true);
  if (table->Exists()) table->DeleteTable();
  DefineLayout(*table, ALayout, Reduced);
  // Whether the table is encrypted follows from the password alone: an empty one passes false, any
  // other passes true together with the password.
  table->CreateTable(WKLocaleId, WKUserMajorVersion, 0, !APassword.empty(), APassword, "", WKIndexPageSize,
                     WKBlobBlockSize, 0, "", nullptr, "", "");
  if (!AProbe) return;
  // Opening the table once brings up a problem with the fresh files here, at creation, instead of
  // at first use.
  OpenTableChecked(*table);
  CloseTableChecked(*table);
}

namespace {

// Writes one value into the row being edited without posting it. Number 0 marks a row that stands
// for a single column, whose name is used as it is; with 3, "Start#" becomes "Start3".
void SetInitValue(TVersoTable& ATable, const TWKInitDef& AValue, int ANumber) {
  const std::string name = ANumber ? NumberedName(AValue.Name, ANumber) : std::string(AValue.Name);
  TField* field = ATable.FieldByName(name);
  switch (AValue.Kind) {
    case ikNull: field->Clear(); break;
    case ikBool: field->SetAsBoolean(AValue.Value != 0); break;
    case ikInt: field->SetAsInteger(AValue.Value); break;
    // Value is a 32-bit integer for every kind, so a list can give only whole amounts here, such
    // as 50 for WKStgAdd.
    case ikFloat: field->SetAsFloat(AValue.Value); break;
    case ikDateTime: field->SetAsDateTime(AValue.Value); break;
    // Only this kind reads Text, and a null pointer is written as an empty string.
    case ikText: field->SetAsString(AValue.Text ? AValue.Text : ""); break;
  }
}

}  // namespace

// Neighbouring rows of one group are written stage by stage, not column by column. For kTeilnInit
// that means the three single columns, then MldKen1, AKKen1 and so on to StrafZeit1, then MldKen2:
// 3 + 9 * 6 = 57 assignments.
void SetInitValues(TVersoTable& ATable, const TWKInitDef* AValues, std::size_t ACount) {
  ForEachNumbered(AValues, ACount, [&](const TWKInitDef& Value, int Number) { SetInitValue(ATable, Value, Number); });
}

// For the row initialisers, whose callers get no sign of a failure beyond the message box and can
// go on with the row. Code that must not store a half-filled row uses SetInitValues instead.
void ApplyInitValues(TVersoTable& ATable, const TWKInitDef* AValues, std::size_t ACount) {
  try {
    SetInitValues(ATable, AValues, ACount);
  } catch (const std::exception&) {
    // The box tells only that the table is inconsistent; the log keeps why.
    LogCaught(TLogLevel::Warning, "ApplyInitValues", "Vorgabewerte nicht gesetzt");
    // Passes the table's name so that the user can tell which of the many tables is meant.
    ShowDBFehler(nullptr, "Datenbank inkonsistent", ATable.TableName());
  }
}

namespace {


// Columns missing from this list are left untouched by the initialiser. The times are set to
// WKZeitNull explicitly, so a new entry holds that marker in every stage and not a database null.
const TWKInitDef kTeilnInit[] = {
    {"Maennlich", ikBool, 1, 0, 0, nullptr},
    {"Bezahlt", ikBool, 0, 0, 0, nullptr},
    {"MietChip", ikBool, 0, 0, 0, nullptr},
    {"MldKen#", ikBool, 1, WKStageCount, 1, nullptr},
    {"AKKen#", ikBool, 0, WKStageCount, 1, nullptr},
    {"NCKen#", ikInt, 0, WKStageCount, 1, nullptr},
    {"OrgStart#", ikInt, WKZeitNull, WKStageCount, 1, nullptr},
    {"Start#", ikInt, WKZeitNull, WKStageCount, 1, nullptr},
    {"Ziel#", ikInt, WKZeitNull, WKStageCount, 1, nullptr},
    {"Zeit#", ikInt, WKZeitNull, WKStageCount, 1, nullptr},
    {"GutZeit#", ikInt, WKZeitNull, WKStageCount, 1, nullptr},
    {"StrafZeit#", ikInt, WKZeitNull, WKStageCount, 1, nullptr},
};

// KatTyp1 is cleared on purpose, so unlike its neighbours it starts as a database null. The last
// five rows share Repeat and Group and are therefore filled for all six stages, also when the
// competition has fewer.
const TWKInitDef kKatInit[] = {
    {"Maennlich", ikBool, 1, 0, 0, nullptr},
    {"KatDoResult", ikBool, 1, 0, 0, nullptr},
    {"JagdStartZ1", ikInt, WKZeitNull, 0, 0, nullptr},
    {"JagdStartZL", ikInt, WKZeitNull, 0, 0, nullptr},
    {"KatTyp1", ikNull, 0, 0, 0, nullptr},
    {"ErgDr", ikInt, 0, 0, 0, nullptr},
    {"ErgDrOW", ikInt, 0, 0, 0, nullptr},
    {"StartZ1#", ikInt, WKZeitNull, WKStageCount, 1, nullptr},
    {"StartInt#", ikInt, WKZeitNull, WKStageCount, 1, nullptr},
    {"EtOK#", ikBool, 1, WKStageCount, 1, nullptr},
    {"BahnIndividuell#", ikBool, 0, WKStageCount, 1, nullptr},
    {"EmitStartpunchKat#", ikBool, 1, WKStageCount, 1, nullptr},
};

const TWKInitDef kBahnenInit[] = {
    {"ZielTyp", ikInt, 0, 0, 0, nullptr},
    {"CodeCheckTyp", ikInt, 0, 0, 0, nullptr},
    {"JagdStartZ1", ikInt, WKZeitNull, 0, 0, nullptr},
    {"JagdStartZL", ikInt, WKZeitNull, 0, 0, nullptr},
    {"StartZ1#", ikInt, WKZeitNull, WKStageCount, 1, nullptr},
    {"StartInt#", ikInt, WKZeitNull, WKStageCount, 1, nullptr},
};

const TWKInitDef kSpKatInit[] = {{"Show", ikBool, 1, 0, 0, nullptr}};
const TWKInitDef kSpPunchInit[] = {
    {"WKZeit", ikInt, WKZeitNull, 0, 0, nullptr},
    {"TransOK", ikBool, 0, 0, 0, nullptr},
};
const TWKInitDef kSIStationInit[] = {
    {"CfgValid", ikBool, 0, 0, 0, nullptr}, {"ActiveOn", ikBool, 0, 0, 0, nullptr},
    {"RSPower", ikBool, 0, 0, 0, nullptr},  {"ExtTimer", ikBool, 0, 0, 0, nullptr},
    {"RFModule", ikBool, 0, 0, 0, nullptr}, {"RTClock", ikBool, 0, 0, 0, nullptr},
    {"CPCAutosend", ikBool, 0, 0, 0, nullptr},
};
const TWKInitDef kSIPunchInit[] = {
    {"ChipStempel", ikInt, WKZeitNull, 0, 0, nullptr},
    {"WKZeit", ikInt, WKZeitNull, 0, 0, nullptr},
};
// A new row gets definite values in all three columns: date value 0, chip number -1 and an empty
// text, none of them null.
const TWKInitDef kChipLostInit[] = {
    {"Datum", ikDateTime, 0, 0, 0, nullptr},
    {"ChipNr", ikInt, -1, 0, 0, nullptr},
    {"Text", ikText, 0, 0, 0, ""},
};
const TWKInitDef kPosBesInit[] = {{"PTyp", ikInt, 0, 0, 0, nullptr}};
const TWKInitDef kSpMemoInit[] = {{"SpVIP", ikBool, 0, 0, 0, nullptr}};
const TWKInitDef kFinishLogInit[] = {
    {"Zeit", ikInt, WKZeitNull, 0, 0, nullptr},
    {"ZTyp", ikInt, 9, 0, 0, nullptr},
    {"ChipStempel", ikInt, WKZeitNull, 0, 0, nullptr},
    {"ChipStempelTag", ikInt, -1, 0, 0, nullptr},
};
const TWKInitDef kVoidLegInit[] = {{"AllVoided", ikBool, 1, 0, 0, nullptr}};
// The repeat is 5 here and independent of WKStageCount. Both rows share a group, so the order is
// SGAnz1, SG1, SGAnz2, SG2 and so on.
const TWKInitDef kClubInit[] = {
    {"SGAnz#", ikInt, 0, 5, 1, nullptr},
    {"SG#", ikFloat, 0, 5, 1, nullptr},
};

// The initial configuration row after WKApp and the stage count, in the
// order the row is filled.
const TWKInitDef kWKCfgHead[] = {
    {"WKApp", ikText, 0, 0, 0, "QV"},
};
// The eight numbered rows cover all WKStageCount stages whatever the competition's own stage count
// is, so a competition of two stages has values for stages 3 to 6 as well. WKDBVersion stores the
// current database version in the new row.
const TWKInitDef kWKCfgAfterStages[] = {
    {"WKaktEtappe", ikInt, 1, 0, 0, nullptr},
    {"WKDBVersion", ikText, 0, 0, 0, WKAktDBVersion},
    {"WKRptPrintExtraLine", ikBool, 0, 0, 0, nullptr},
    {"WKDauerSI#", ikInt, 0, WKStageCount, 1, nullptr},
    {"WKPunchStartzeit#", ikBool, 0, WKStageCount, 1, nullptr},
    {"WKPunchZielzeit#", ikBool, 1, WKStageCount, 1, nullptr},
    {"WKStartPostenTyp#", ikInt, 0, WKStageCount, 1, nullptr},
    {"WKZielPostenTyp#", ikInt, 0, WKStageCount, 1, nullptr},
    {"WKCalcZeitFormat#", ikInt, 1, WKStageCount, 1, nullptr},
    {"WKEmitAlleKat#", ikBool, 1, WKStageCount, 1, nullptr},
    {"WKChipOptionsOK#", ikBool, 0, WKStageCount, 1, nullptr},
    {"WKMietChipPreis", ikFloat, 0, 0, 0, nullptr},
};
// The two numbered rows differ in Repeat and Group, so they are not interleaved: WKGutzeiten1 to 5
// come first, then WKStrafzeiten1 to 30.
const TWKInitDef kWKCfgAfterFees[] = {
    {"WKStlDefVakant", ikInt, 10, 0, 0, nullptr},
    {"WKStlDefVakantUnit", ikInt, 0, 0, 0, nullptr},
    {"WKStlSortItem", ikInt, 0, 0, 0, nullptr},
    {"WKStlSortOrder", ikInt, 0, 0, 0, nullptr},
    {"WKStlStartNrKat", ikBool, 1, 0, 0, nullptr},
    {"WKStlDefStartInt", ikInt, 24000, 0, 0, nullptr},
    {"WKStlDefStartBoxen", ikInt, 6, 0, 0, nullptr},
    {"WKStlOrgZeitBlock", ikBool, 0, 0, 0, nullptr},
    {"WKStlOrgZeitBlockAnz", ikInt, 8, 0, 0, nullptr},
    {"WKStlOrgZeitBlockLaenge", ikInt, 180000, 0, 0, nullptr},
    {"WKStlNQStartZ1", ikInt, 0, 0, 0, nullptr},
    {"WKStlMitJagdStart", ikBool, 1, 0, 0, nullptr},
    {"WKInsCodeList", ikText, 0, 0, 0, ""},
    {"WKStgAddUnit", ikInt, 0, 0, 0, nullptr},
    {"WKStgAdd", ikFloat, 50, 0, 0, nullptr},
    {"WKkeinCC", ikBool, 0, 0, 0, nullptr},
    {"WKZeitrasterUnit", ikInt, 6000, 0, 0, nullptr},
    {"WKGutzeiten#", ikInt, WKZeitNull, 5, 1, nullptr},
    {"WKStrafzeiten#", ikInt, WKZeitNull, 30, 2, nullptr},
    {"WKTeamEinzelStempel", ikBool, 0, 0, 0, nullptr},
    {"MtPCalcMethod", ikInt, 0, 0, 0, nullptr},
    {"MtPCalcEtAnz", ikInt, 1, 0, 0, nullptr},
    {"MtPCalcDez", ikInt, 2, 0, 0, nullptr},
    {"MtPCalcRounded", ikBool, 1, 0, 0, nullptr},
    {"MtPProzentMax", ikInt, 100, 0, 0, nullptr},
    {"MtPJsBestZeitFix", ikBool, 0, 0, 0, nullptr},
    {"MtPJsBestzeit", ikInt, WKZeitNull, 0, 0, nullptr},
    {"MtPJsUsePoints", ikBool, 0, 0, 0, nullptr},
    {"MaxTeamStempelDiff", ikInt, WKZeitNull, 0, 0, nullptr},
    {"HiddenCodeMode", ikBool, 0, 0, 0, nullptr},
};

// Takes the length from the array type, so a row added to a list is picked up without a count to
// keep in step. It accepts real arrays only, not pointers.
template <std::size_t N>
void Apply(TVersoTable& ATable, const TWKInitDef (&AValues)[N]) {
  ApplyInitValues(ATable, AValues, N);
}
// Same deduction of the length, but an exception reaches the caller.
template <std::size_t N>
void Set(TVersoTable& ATable, const TWKInitDef (&AValues)[N]) {
  SetInitValues(ATable, AValues, N);
}

// Fills and posts the one configuration row of a table that is already open. It uses Set
// throughout, so an exception leaves before Post and no partly filled row is stored.
void WriteInitialWKCfgRow(TVersoTable& ATable, int AEtappenAnz) {
  ATable.Append();
  Set(ATable, kWKCfgHead);
  ATable.FieldByName("WKIstEtappenAnz")->SetAsInteger(AEtappenAnz);
  Set(ATable, kWKCfgAfterStages);
  // The fee names go through MLText at run time and so cannot stand in the constant lists, which
  // is why the lists are split around this loop. Fee 2 gets the translated "Gebuehr Nr." followed
  // by a space and 2, with a price of 0.
  for (int i = 1; i <= 5; ++i) {
    ATable.FieldByName("WKSondergeldName" + std::to_string(i))->SetAsString(MLText("Gebuehr Nr.") + " " +
                                                                           std::to_string(i));
    ATable.FieldByName("WKSondergeldPreis" + std::to_string(i))->SetAsFloat(0);
  }
  Set(ATable, kWKCfgAfterFees);
  ATable.Post();
}

}  // namespace

// ---- Configuration table ----------------------------------------------------

void TQVWKDaten::CreateWKCfgDB(const std::string& AWKVerz, const std::string& ATablename, int AEtappenAnz) {
  // The probe is switched off because the table is opened just below anyway to write its row.
  CreateLayoutTable(WKCfgLayout, AWKVerz, ATablename, false, WKCfgPassword, false);
  // Has to come before the open, since the table has just been created with WKCfgPassword.
  KnowWKCfgPassword();
  TVersoTable table(nullptr);
  table.SetDatabaseName(AWKVerz);
  table.SetTableName(ATablename);
  table.SetExclusive(true);
  OpenTableChecked(table);
  // Declared after the table and after the open: it closes the table before the table object is
  // destroyed, also when filling the row throws, and does nothing if the open itself failed.
  const TCloseOnExit closer{table};
  WriteInitialWKCfgRow(table, AEtappenAnz);
}

// Any code other than 1 and 2, including 0, is described as the standard individual competition.
std::string TQVWKDaten::GetWKArtText(int AWKArt) {
  switch (AWKArt) {
    case 1: return MLText("Nur Teams, normale Bahnen");
    case 2: return MLText("Nur Teams, Bahnen mit Aufteilung");
    default: return MLText("Standard: Einzeln, normale Bahnen, Teams moeglich");
  }
}

// Uses the same cases as GetWKArtText, so a new code has to be added to both. The strings are keys
// for MLText, not text to show.
std::string TQVWKDaten::GetWKArtTextKurz(int AWKArt) {
  switch (AWKArt) {
    case 1: return MLText("wk_Teams");
    case 2: return MLText("wk_TeamsAufteilung");
    default: return MLText("wk_Einzel");
  }
}

// ---- Entries, teams, classes, courses ----------------------------------------

void TQVWKDaten::CreateTeilnDB(const std::string& AWKVerz, const std::string& ATablename) {
  // Like the creators below, it keeps the defaults of CreateLayoutTable: the full column set, no
  // encryption, and one trial open and close.
  CreateLayoutTable(TeilnLayout, AWKVerz, ATablename);
}
void TQVWKDaten::CreateTeamDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(TeamLayout, AWKVerz, ATablename);
}
void TQVWKDaten::CreateKatDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(KatLayout, AWKVerz, ATablename);
}
void TQVWKDaten::CreateKatAltDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(KatAltLayout, AWKVerz, ATablename);
}
void TQVWKDaten::CreateBahnenDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(BahnenLayout, AWKVerz, ATablename);
}
void TQVWKDaten::CreateSpKatDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(SpKatLayout, AWKVerz, ATablename);
}
void TQVWKDaten::CreateSpPunchDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(SpPunchLayout, AWKVerz, ATablename);
}
void TQVWKDaten::InitTeilnRec(TVersoTable& ATable) { Apply(ATable, kTeilnInit); }
// Team rows have no preset values; the empty initialiser keeps the same form as those of the other
// tables.
void TQVWKDaten::InitTeamRec(TVersoTable&) {}
void TQVWKDaten::InitKatRec(TVersoTable& ATable) { Apply(ATable, kKatInit); }
void TQVWKDaten::InitKatAltRec(TVersoTable&) {}
void TQVWKDaten::InitBAhnenRec(TVersoTable& ATable) { Apply(ATable, kBahnenInit); }
void TQVWKDaten::InitSpKatRec(TVersoTable& ATable) { Apply(ATable, kSpKatInit); }
void TQVWKDaten::InitSpPunchRec(TVersoTable& ATable) { Apply(ATable, kSpPunchInit); }

// ---- Chips, stations, controls, logs ----------------------------------------

void TOLWKDaten::CreateChipDB(const std::string& AWKVerz, const std::string& ATablename, bool IsLogDB) {
  // The log differs from the chip table in its layout, which puts the row numbering ahead of the
  // chip columns.
  CreateLayoutTable(IsLogDB ? ChipLogLayout : ChipLayout, AWKVerz, ATablename);
}
// Fixes the flag so that the function has the two-string signature that a WKStageFamilies entry
// requires; CreateChipDB with its third parameter would not fit.
void TOLWKDaten::CreateRealChipDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateChipDB(AWKVerz, ATablename, false);
}
void TOLWKDaten::CreateChipLogDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateChipDB(AWKVerz, ATablename, true);
}
void TOLWKDaten::CreateSIStationDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(SIStationLayout, AWKVerz, ATablename);
}
void TOLWKDaten::CreateSIPunchDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(SIPunchLayout, AWKVerz, ATablename);
}
void TOLWKDaten::CreateChipLostDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(ChipLostLayout, AWKVerz, ATablename);
}
void TOLWKDaten::CreatePosbesDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(PosBesLayout, AWKVerz, ATablename);
}
void TOLWKDaten::CreatePosReservDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(PosReservLayout, AWKVerz, ATablename);
}
void TOLWKDaten::CreateSpMemoDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(SpMemoLayout, AWKVerz, ATablename);
}
void TOLWKDaten::CreateFinishLogDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(FinishLogLayout, AWKVerz, ATablename);
}
void TOLWKDaten::CreateVoidLegDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(VoidLegLayout, AWKVerz, ATablename);
}
void TOLWKDaten::InitChipRec(TVersoTable&) {}
void TOLWKDaten::InitSIStationRec(TVersoTable& ATable) { Apply(ATable, kSIStationInit); }
void TOLWKDaten::InitSIPunchRec(TVersoTable& ATable) { Apply(ATable, kSIPunchInit); }
void TOLWKDaten::InitChipLostRec(TVersoTable& ATable) { Apply(ATable, kChipLostInit); }
void TOLWKDaten::InitPosbesRec(TVersoTable& ATable) { Apply(ATable, kPosBesInit); }
void TOLWKDaten::InitPosReservRec(TVersoTable&) {}
void TOLWKDaten::InitSpMemoRec(TVersoTable& ATable) { Apply(ATable, kSpMemoInit); }
void TOLWKDaten::InitFinishLogRec(TVersoTable& ATable) { Apply(ATable, kFinishLogInit); }
void TOLWKDaten::InitVoidLegRec(TVersoTable& ATable) { Apply(ATable, kVoidLegInit); }

// An unknown code, 0 included, gives an empty string without the asterisks, so a caller can test
// the result for emptiness.
std::string TOLWKDaten::GetZeitnahmeFehlerText(int AFCode) {
  switch (AFCode) {
    case 1: return "*** " + MLText("Startnummer unbekannt");
    case 2: return "*** " + MLText("Zeit frueher als Startzeit");
    case 3: return "*** " + MLText("Startzeit spaeter als Zielzeit");
    case 4: return "*** " + MLText("Chip nicht gefunden");
    default: return {};
  }
}

// ---- Addresses, clubs, class types ------------------------------------------

void CreateKatTypTable(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(KatTypLayout, AWKVerz, ATablename);
}
void CreateAdressTable(const std::string& AWKVerz, const std::string& ATablename) {
  CreateLayoutTable(AdressLayout, AWKVerz, ATablename);
}
void CreateClubTable(const std::string& AWKVerz, const std::string& ATablename, bool Reduced) {
  CreateLayoutTable(ClubLayout, AWKVerz, ATablename, Reduced);
}
// With the reduced column set nothing is written, so the call is harmless for either form of the
// table as long as Reduced matches how it was created.
void InitClubRecord(TVersoTable& ATable, bool Reduced) {
  if (!Reduced) Apply(ATable, kClubInit);
}
void TOLWKDaten::CreateKatTypDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateKatTypTable(AWKVerz, ATablename);
}
void TOLWKDaten::CreateAdressDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateAdressTable(AWKVerz, ATablename);
}
void TOLWKDaten::CreateClubDB(const std::string& AWKVerz, const std::string& ATablename) {
  CreateClubTable(AWKVerz, ATablename, false);
}
void TOLWKDaten::InitKatTypRec(TVersoTable&) {}
void TOLWKDaten::InitAdressRec(TVersoTable&) {}
void TOLWKDaten::InitClubRec(TVersoTable& ATable) { InitClubRecord(ATable, false); }

// ---- A new competition -------------------------------------------------------

namespace {

}  // namespace

// The stage number is appended to Name, giving tables such as Chip1 or Bahnen3. The creators are
// stored as plain function pointers, so they must be static members. The array has a fixed size:
// with fewer entries than WKStageFamilyCount the rest would hold null pointers, which the creation
// loop would call.
const TWKStageFamily WKStageFamilies[WKStageFamilyCount] = {
    {"Chip", &TOLWKDaten::CreateRealChipDB},     {"SIStation", &TOLWKDaten::CreateSIStationDB},
    {"SIPunch", &TOLWKDaten::CreateSIPunchDB},   {"Bahnen", &TQVWKDaten::CreateBahnenDB},
    {"PosBes", &TOLWKDaten::CreatePosbesDB},     {"PosReserv", &TOLWKDaten::CreatePosReservDB},
    {"VoidLeg", &TOLWKDaten::CreateVoidLegDB},   {"SpKat", &TQVWKDaten::CreateSpKatDB},
    {"SpPunch", &TQVWKDaten::CreateSpPunchDB},   {"FinishLog", &TOLWKDaten::CreateFinishLogDB},
};

namespace {

// Makes ten single tables and ten per stage, so two stages give 10 + 2 * 10 = 30. The chip log is
// not among them.
void CreateAllTables(const std::string& AWKVerz, int EtappenAnz) {
  TQVWKDaten::CreateWKCfgDB(AWKVerz, "WKCfg", EtappenAnz);
  TQVWKDaten::CreateTeilnDB(AWKVerz, "Teiln");
  TQVWKDaten::CreateTeamDB(AWKVerz, "Team");
  TOLWKDaten::CreateAdressDB(AWKVerz, "Adress");
  TOLWKDaten::CreateClubDB(AWKVerz, "Club");
  TQVWKDaten::CreateKatDB(AWKVerz, "Kat");
  TOLWKDaten::CreateKatTypDB(AWKVerz, "KatTyp");
  TQVWKDaten::CreateKatAltDB(AWKVerz, "KatAlt");
  TOLWKDaten::CreateSpMemoDB(AWKVerz, "SpMemo");
  TOLWKDaten::CreateChipLostDB(AWKVerz, "ChipLost");
  // Goes family by family, so Chip1 and Chip2 come before SIStation1. A stage count of 0 creates
  // no numbered tables.
  for (const TWKStageFamily& family : WKStageFamilies)
    for (int n = 1; n <= EtappenAnz; ++n) family.Create(AWKVerz, family.Name + std::to_string(n));
}

}  // namespace

// Can be run again on the same folder after a failure, because each creator replaces the table it
// finds; for the same reason it empties a competition that is already there.
void TQVWKDaten::CreateNeuenWK(const std::string& AWKVerz, int EtappenAnz) {
  // The folder is created only if it is missing, along with any missing parent folders.
  if (!DirectoryExists(AWKVerz) && !ForceDirectories(AWKVerz)) ShowFehlerAbort(nullptr, "Ordner kann nicht erstellt werden");
  try {
    CreateAllTables(AWKVerz, EtappenAnz);
  } catch (const EVersoEngineError& E) {
    // Engine errors have their own handler ahead of the general database one, so they are shown
    // through ShowEngineError. Abort follows the message in both handlers to keep the caller from
    // going on with an incomplete competition.
    ShowEngineError(nullptr, E, "");
    Abort();
  } catch (const EDatabaseError& E) {
    ShowDBFehler(nullptr, E, "");
    Abort();
  }
}
