// Data versions of a competition folder and the chain of conversions that
// brings an older folder up to this program's structure, step by step, in
// place. Each step stores the version it produced only at its end, so a
// chain that failed half-way resumes at the next opening with the step
// that failed.
#include <algorithm>
#include <ctime>
#include <utility>

#include "datasets/dataset/VersoTable.h"
#include "eventdata/WKTableDefs.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTables.h"
#include "foundation/AllgemeinDates.h"
#include "foundation/AllgemeinFiles.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/WKZeit.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"

namespace {

// CheckDBVersion compares the folder's DBVersion with aktDBVersion, asks for consent and lets
// UpgradeDB run the matching steps of kSteps, each of which moves DBVersion on to the next value.
// A step rebuilds tables, by copying their rows into a newly created table in a temporary folder
// and copying that back, or edits rows in place through ForEachRow, or does both. Log tables kept
// in other folders are brought into the competition folder, converted there and moved back. Steps
// that change settings in WKCfg reread them where the object must follow, since the row is finally
// written from memory.
constexpr std::int16_t kFinishCode = 999;

// Every version the chain knows, oldest first.
const char* const kKnownVersions[] = {"V110BQ", "V120AA", "V120AB", "V120AC", "V120AD",
                                      "V120AE", "V120AF", "V120AG", "V120AH", "V120AI",
                                      "V120AK", "V120AL", "V120AM", "V120AN", "V120AO"};

// Run is called when the folder's version equals From. The resulting version is not listed here:
// Run assigns it to DBVersion as its last statement.
struct TConversionStep {
  const char* From;
  void (TQVWKDaten::*Run)();
};

// The order is essential, because UpgradeDB passes through the array once: each step must stand
// behind the one that produces its From value. V120AO has no entry, being the result of the last
// step. V120AI leads directly to V120AK.
const TConversionStep kSteps[] = {
    {"V110BQ", &TQVWKDaten::UpdateFromV110BQ}, {"V120AA", &TQVWKDaten::UpdateFromV120AA},
    {"V120AB", &TQVWKDaten::UpdateFromV120AB}, {"V120AC", &TQVWKDaten::UpdateFromV120AC},
    {"V120AD", &TQVWKDaten::UpdateFromV120AD}, {"V120AE", &TQVWKDaten::UpdateFromV120AE},
    {"V120AF", &TQVWKDaten::UpdateFromV120AF}, {"V120AG", &TQVWKDaten::UpdateFromV120AG},
    {"V120AH", &TQVWKDaten::UpdateFromV120AH}, {"V120AI", &TQVWKDaten::UpdateFromV120AI},
    {"V120AK", &TQVWKDaten::UpdateFromV120AK}, {"V120AL", &TQVWKDaten::UpdateFromV120AL},
    {"V120AM", &TQVWKDaten::UpdateFromV120AM}, {"V120AN", &TQVWKDaten::UpdateFromV120AN},
};

// Strips blanks and everything below them from both ends. The cast matters where char is signed:
// bytes above 127 would be negative and count as controls. In a text of blanks only, first ends up
// at the end and last at the beginning, so the comparison yields an empty string.
std::string TrimControls(const std::string& AText) {
  const auto isControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  const auto first = std::find_if_not(AText.begin(), AText.end(), isControl);
  const auto last = std::find_if_not(AText.rbegin(), AText.rend(), isControl).base();
  return first < last ? std::string(first, last) : std::string();
}


// The table has no owner and is freed by the returned pointer. It is named and linked to the
// folder but not opened here; that, and creating it, is up to the caller.
std::unique_ptr<TVersoTable> TableIn(const std::string& AVerz, const std::string& AName) {
  auto table = std::make_unique<TVersoTable>(nullptr);
  table->SetTableName(AName);
  RelinkTable(*table, AVerz);
  return table;
}

}  // namespace

// Turns a false result into an exception. RebuildTable and RebuildWKCfg rely on this, since they
// delete the temporary table, their only converted copy, right after the call.
void CopyTableOrFail(const std::string& AName, const std::string& AFrom, const std::string& ATo) {
  if (!CopyTableFile(AName, AFrom, AName, ATo))
    throw EDatabaseError("Tabelle " + AName + " kann nicht kopiert werden");
}

namespace {

// Visits every row of an existing table, open and closed around it.
template <class TVisit>
void ForEachRow(const std::string& AVerz, const std::string& AName, TVisit AVisit) {
  const auto table = TableIn(AVerz, AName);
  // A table that does not exist is no error, so the steps can loop over all stages without asking
  // which ones are in use.
  if (!table->Exists()) return;
  OpenTableChecked(*table);
  try {
    // The visitor returns true to move on. It returns false when the cursor already stands where
    // the loop should continue, as after a Delete, which brings the following row into place.
    // Returning false without such a change would visit the same row forever.
    for (table->First(); !table->Eof();)
      if (AVisit(*table)) table->Next();
  } catch (...) {
    CloseTableChecked(*table);
    throw;
  }
  CloseTableChecked(*table);
}

// Sets one column of the current row.
template <class TSet>
bool EditRow(TVersoTable& ATable, TSet ASet) {
  ATable.Edit();
  ASet(ATable);
  ATable.Post();
  // The constant true lets a visitor return this call directly and have ForEachRow advance.
  return true;
}

}  // namespace

// Only Null is replaced by 1. Rows that already have a number keep it, so a repeated run after a
// failed step changes nothing further.
void FillTbNr(const std::string& AVerz, const std::string& AName) {
  ForEachRow(AVerz, AName, [](TVersoTable& T) {
    if (!T.FieldByName("TbNr")->IsNull()) return true;
    return EditRow(T, [](TVersoTable& R) { R.FieldByName("TbNr")->SetAsInteger(1); });
  });
}

namespace {

// A conversion's temporary folder, removed afterwards when the step says
// so; a failure to remove it is of no consequence.
class TTempVerz {
public:
  // ARemove concerns the folder alone. The rebuilds delete their temporary table themselves,
  // whatever is passed here.
  TTempVerz(const std::string& AWKVerz, bool ARemove)
      : FPath(ForceTempVerz(AWKVerz, false)), FRemove(ARemove) {}
  // Also runs when an exception leaves the step, so a failed conversion clears its folder too if
  // FRemove is set.
  ~TTempVerz() {
    if (FRemove) DeleteVerz(FPath);
  }
  // A copy would hold the same path, and the first of the two to be destroyed would remove the
  // folder under the other.
  TTempVerz(const TTempVerz&) = delete;
  TTempVerz& operator=(const TTempVerz&) = delete;
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
  bool FRemove;
};

// Moves a converted log table back to its folder.
void ReturnLogTable(const std::string& AWKVerz, const std::string& AName, const std::string& ALogVerz) {
  // The converted working copy is deleted only after it has been copied to ALogVerz; if the copy
  // throws, it stays in the competition folder.
  const auto table = TableIn(AWKVerz, AName);
  table->CopyTable(ALogVerz, AName, true);
  table->DeleteTable();
}

}  // namespace

std::string GetSettingsLogsVerz() { return ExcludeTrailingPathDelimiter(AppCfg->GetAppSettingsSubVerz("Logs/")); }

// ---- The version test ---------------------------------------------------------

bool TUrWKDaten::IsKnownDBVersion() {
  // Text comparison, character by character: V120AC sorts before V120AO. Anything up to the
  // program's own version passes here, listed or not, so the list decides only about versions that
  // sort above it.
  if (DBVersion <= aktDBVersion) return true;
  return std::any_of(std::begin(kKnownVersions), std::end(kKnownVersions),
                     [&](const char* V) { return DBVersion == V; });
}

// Only as many characters as the trimmed version has are compared, so with V120AO as the current
// version a stored V120AO followed by blanks still counts as current. Without the test for empty,
// comparing zero characters would match any folder.
bool TUrWKDaten::IsCurrentDBVersion() {
  const std::string current = TrimControls(aktDBVersion);
  return !current.empty() && DBVersion.compare(0, current.size(), current) == 0;
}

// A refusal makes CheckDBVersion abort before any table has been changed.
bool TUrWKDaten::ConfirmConversion() {
  return AskOKAbbruch(nullptr, "Wettkampf aus frueherer Version",
                      MLText("Die Daten dieses Wettkampfes stammen aus einer aelteren Version.") + "\r\n" +
                          MLText("Sie werden jetzt in das aktuelle Format konvertiert."));
}

// All questions come before the try block, so an Abort there leaves the folder and its stored
// version as they were.
void TUrWKDaten::CheckDBVersion() {
  if (DBVersion == aktDBVersion || IsCurrentDBVersion()) return;
  if (!IsKnownDBVersion())
    ShowFehlerAbort(nullptr,
                    "Daten-Version unbekannt.\\\\nInstallieren Sie bitte die neueste Programm-Version und versuchen "
                    "Sie es noch einmal.");
  if (!ConfirmConversion()) Abort();
  if (IsWKNetworkDrive(aktWKVerz) &&
      !AskJaNeinDefNein(nullptr, "Einstellungen auf dem Server",
                        "Sie sind dabei, Einstellungen zu aendern, die auf einem Netzwerk-Server liegen.\\\\nWeiter?"))
    Abort();
  // The row keeps the version the last finished step reached, also when a
  // step fails, so the next opening goes on from there.
  const auto finish = [this] {
    DeleteBackupFiles(aktWKVerz);
    WriteWKCfg(0, 0);
  };
  try {
    UpgradeDB();
    // Reached only when no step threw. It also settles a folder whose version passed
    // IsKnownDBVersion but has no step in the chain; otherwise the question would return at each
    // opening.
    DBVersion = aktDBVersion;
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// The chain begins at V110BQ, so other V110 folders have no step to start from and are turned away
// before the usual question. V110BP, for example, gets the message and false; V110BQ and V120AA go
// on to the inherited question.
bool TQVWKDaten::ConfirmConversion() {
  if (DBVersion.compare(0, 4, "V110") == 0 && DBVersion != "V110BQ") {
    ShowMeldung(nullptr, "Veraltete Version der Wettkampfdaten",
                "Oeffnen Sie diesen Wettkampf mit der letzten Version von DU2010 V.11.0, um ihn auf die richtige "
                "Datenbank-Version zu aktualisieren!");
    return false;
  }
  return TOLWKDaten::ConfirmConversion();
}

// One pass is enough because each step sets DBVersion to the From value of the next entry. A
// folder at V120AM skips twelve entries, runs UpdateFromV120AM, then matches V120AN and ends at
// V120AO.
void TQVWKDaten::UpgradeDB() {
  WasUpdateAI = false;
  for (const TConversionStep& step : kSteps)
    if (DBVersion == step.From) (this->*step.Run)();
  // Set by UpdateFromV120AH. The hint waits until the whole chain has run through, and does not
  // appear if a later step throws.
  if (WasUpdateAI)
    ShowMeldung(nullptr, "Neue Einstellung fuer das Chip-System",
                "Ueberpruefen Sie bitte die Genauigkeit der Zeitmessung!");
}

// ---- Rebuilds -----------------------------------------------------------------

void TUrWKDaten::RebuildTable(const std::string& ATempVerz, const std::string& ATableName, TInitRecProc AInitRec,
                              TCreateTableProc ACreateTable) {
  // Up to CopyTableOrFail only the temporary table is written, so a failure while rows are being
  // copied leaves the original untouched and the step can be repeated.
  const auto source = CreateWKTable(ATableName);
  const auto target = TableIn(ATempVerz, ATableName);
  if (!source->Exists()) return;
  ACreateTable(ATempVerz, ATableName);
  // Must be set before opening. It keeps others from changing rows while they are being copied.
  source->SetExclusive(true);
  OpenTableChecked(*source);
  OpenTableChecked(*target);
  for (source->First(); !source->Eof(); source->Next()) {
    target->Append();
    // The initial values come first and the old data goes on top. In the other order they would
    // overwrite what was just copied.
    AInitRec(*target);
    CopyFieldValues(*source, *target);
    target->Post();
  }
  // Both tables have to be closed before the file is copied back: the target so that its rows are
  // complete on disk, the source so that its file is free to be replaced.
  CloseTableChecked(*source);
  CloseTableChecked(*target);
  CopyTableOrFail(ATableName, ATempVerz, aktWKVerz);
  target->DeleteTable();
}

// Carries over one row only. The new table is edited at its first row rather than appended to, so
// CreateWKCfgDB has to leave a row there.
void TQVWKDaten::RebuildWKCfg(const std::string& ATempVerz, const std::function<void(TVersoTable&)>& ASetValues) {
  const auto source = CreateWKTable("WKCfg");
  const auto target = TableIn(ATempVerz, "WKCfg");
  if (!source->Exists()) return;
  CreateWKCfgDB(ATempVerz, "WKCfg", WKStageCount);
  source->SetExclusive(true);
  OpenTableChecked(*source);
  OpenTableChecked(*target);
  source->First();
  target->First();
  target->Edit();
  CopyFieldValues(*source, *target);
  // Runs after the copy, so its values win over the old ones and it can also read them, as
  // ConvertStationTypes does. Null means that nothing needs setting.
  if (ASetValues) ASetValues(*target);
  target->Post();
  CloseTableChecked(*source);
  CloseTableChecked(*target);
  CopyTableOrFail("WKCfg", ATempVerz, aktWKVerz);
  target->DeleteTable();
}

// ---- The steps ----------------------------------------------------------------

void TQVWKDaten::UpdateFromV110BQ() {
  // The chip logs come from the competition's log folder and the _EM logs from the program's
  // settings folder. Both are copied into the competition folder first, because RebuildTable takes
  // its source from there.
  const std::string logVerz = GetLogVerzName(aktWKVerz);
  const std::string emVerz = GetSettingsLogsVerz();
  // False only for a log that does not exist; a copy that fails stops the
  // conversion, which then resumes here at the next opening.
  bool copiedLog[WKStageCount + 1] = {};
  // One element more than there are stages, so the stage number is the index; element 0 stays
  // unused.
  bool copiedEM[WKStageCount + 1] = {};
  for (int n = 1; n <= WKStageCount; ++n)
    copiedLog[n] = CopyTableFile(GetChipLogDBName(n), logVerz, GetChipLogDBName(n), aktWKVerz);
  for (int n = 1; n <= WKStageCount; ++n)
    copiedEM[n] = CopyTableFile(GetChipLogDBName(n) + "_EM", emVerz, GetChipLogDBName(n) + "_EM", aktWKVerz);
  const TTempVerz temp(aktWKVerz, true);
  for (int n = 1; n <= WKStageCount; ++n) {
    RebuildTable(temp.Path(), Numbered("Bahnen", n), &InitBAhnenRec, &CreateBahnenDB);
    RebuildTable(temp.Path(), Numbered("Chip", n), &InitChipRec, &CreateRealChipDB);
    if (copiedLog[n]) RebuildTable(temp.Path(), GetChipLogDBName(n), &InitChipRec, &CreateChipLogDB);
    if (copiedEM[n]) RebuildTable(temp.Path(), GetChipLogDBName(n) + "_EM", &InitChipRec, &CreateChipLogDB);
  }
  for (int n = 1; n <= WKStageCount; ++n) {
    FillTbNr(aktWKVerz, Numbered("Bahnen", n));
    FillTbNr(aktWKVerz, Numbered("Chip", n));
    if (!copiedLog[n]) continue;
    // Has to come before ReturnLogTable, which moves the table away and deletes the copy in this
    // folder.
    FillTbNr(aktWKVerz, GetChipLogDBName(n));
    ReturnLogTable(aktWKVerz, GetChipLogDBName(n), logVerz);
  }
  for (int n = 1; n <= WKStageCount; ++n) {
    if (!copiedEM[n]) continue;
    FillTbNr(aktWKVerz, GetChipLogDBName(n) + "_EM");
    ReturnLogTable(aktWKVerz, GetChipLogDBName(n) + "_EM", emVerz);
  }
  RebuildWKCfg(temp.Path(), [](TVersoTable& T) {
    T.FieldByName("HiddenCodeMode")->SetAsBoolean(false);
    T.FieldByName("MaxTeamStempelDiff")->SetAsInteger(WKZeitNull);
  });
  // The members are reread so that the final write of the row stores the converted settings.
  // ReadWKCfgRecord also takes DBVersion from the row, where the old version still stands, so the
  // new one must be assigned after this call.
  ReadWKCfg();
  DBVersion = "V120AA";
}

void TQVWKDaten::UpdateFromV120AA() {
  const TTempVerz temp(aktWKVerz, true);
  RebuildTable(temp.Path(), "Teiln", &InitTeilnRec, &CreateTeilnDB);
  DBVersion = "V120AB";
}

void TQVWKDaten::UpdateFromV120AB() {
  const TTempVerz temp(aktWKVerz, true);
  // 0 is also what ReadWKCfgRecord falls back to when the table has no WKArt.
  RebuildWKCfg(temp.Path(), [](TVersoTable& T) { T.FieldByName("WKArt")->SetAsInteger(0); });
  DBVersion = "V120AC";
}

void TQVWKDaten::UpdateFromV120AC() {
  DeriveTeams();
  DBVersion = "V120AD";
}

void TQVWKDaten::UpdateFromV120AD() {
  {
    // The inner block ends the life of temp, so the folder is gone before RenumberKatTypen starts
    // on the rebuilt table.
    const TTempVerz temp(aktWKVerz, true);
    RebuildTable(temp.Path(), "Kat", &InitKatRec, &CreateKatDB);
  }
  RenumberKatTypen();
  DBVersion = "V120AE";
}

void TQVWKDaten::UpdateFromV120AE() {
  ConvertPunchTables();
  DBVersion = "V120AF";
}

void TQVWKDaten::UpdateFromV120AF() {
  ExpandBirthYears();
  DBVersion = "V120AG";
}

void TQVWKDaten::UpdateFromV120AG() {
  const TTempVerz temp(aktWKVerz, false);
  // The station types are converted in the temporary copy. The original row keeps its old types
  // until the file is replaced, so a repeated step does not convert them twice.
  RebuildWKCfg(temp.Path(), [this](TVersoTable& T) { ConvertStationTypes(T); });
  ReadWKCfg();
  DBVersion = "V120AH";
}

void TQVWKDaten::UpdateFromV120AH() {
  const TTempVerz temp(aktWKVerz, false);
  for (int n = 1; n <= WKStageCount; ++n) RebuildTable(temp.Path(), Numbered("Bahnen", n), &InitBAhnenRec, &CreateBahnenDB);
  RebuildWKCfg(temp.Path(), [](TVersoTable& T) {
    for (int i = 1; i <= WKStageCount; ++i) {
      T.FieldByName(Numbered("WKCalcZeitFormat", i))->SetAsInteger(1);
      T.FieldByName(Numbered("WKChipOptionsOK", i))->SetAsBoolean(false);
    }
  });
  ReadWKCfg();
  // The loop above set the time format of each stage to 1, whatever was chosen before, so the user
  // is asked to check it.
  WasUpdateAI = true;
  DBVersion = "V120AI";
}

void TQVWKDaten::UpdateFromV120AI() {
  const TTempVerz temp(aktWKVerz, false);
  for (int n = 1; n <= WKStageCount; ++n) RebuildTable(temp.Path(), Numbered("SpKat", n), &InitSpKatRec, &CreateSpKatDB);
  DBVersion = "V120AK";
}

void TQVWKDaten::UpdateFromV120AK() {
  const TTempVerz temp(aktWKVerz, false);
  // No values to set: the row is only carried over into the table that CreateWKCfgDB makes.
  RebuildWKCfg(temp.Path(), nullptr);
  ReadWKCfg();
  DBVersion = "V120AL";
}

void TQVWKDaten::UpdateFromV120AL() {
  const TTempVerz temp(aktWKVerz, false);
  RebuildWKCfg(temp.Path(), [](TVersoTable& T) { T.FieldByName("WKkeinCC")->SetAsBoolean(false); });
  ReadWKCfg();
  DBVersion = "V120AM";
}

void TQVWKDaten::UpdateFromV120AM() {
  const TTempVerz temp(aktWKVerz, true);
  // The same rebuild as in UpdateFromV120AA; a folder that starts further back goes through both.
  RebuildTable(temp.Path(), "Teiln", &InitTeilnRec, &CreateTeilnDB);
  DBVersion = "V120AN";
}

void TQVWKDaten::UpdateFromV120AN() {
  const TTempVerz temp(aktWKVerz, false);
  RebuildWKCfg(temp.Path(), nullptr);
  ReadWKCfg();
  DBVersion = "V120AO";
}

// ---- What the steps change inside the tables ------------------------------------

namespace {

// The team being gathered from the participants of one old team number.
struct TTeamWalk {
  std::int32_t OldTeam = -1;
  // Stays -1 until a team has been started, so NewId > 0 tells TakeMember and DeriveTeams that a
  // team is waiting to be appended.
  std::int32_t NewId = -1;
  std::int32_t KatNr = -1;
  // Set when a member's own number equals the old team number. If none does, AppendTeam enters
  // LastId instead.
  std::int32_t Leader = -1;
  std::string Name;
  std::int32_t LastId = -1;
};

// Called once all members of a team have been seen, because the leader and with it the name may
// turn up at any of them. A team without a leader is named by the word for team and its new
// number.
void AppendTeam(TVersoTable& ATeam, const TTeamWalk& AWalk) {
  ATeam.Append();
  ATeam.FieldByName("IdNr")->SetAsInteger(AWalk.NewId);
  ATeam.FieldByName("LeaderIdNr")->SetAsInteger(AWalk.Leader > 0 ? AWalk.Leader : AWalk.LastId);
  ATeam.FieldByName("KatNr")->SetAsInteger(AWalk.KatNr);
  ATeam.FieldByName("Name")->SetAsString(AWalk.Name.empty() ? MLText("Team") + " " + std::to_string(AWalk.NewId)
                                                              : AWalk.Name);
  ATeam.Post();
}

// Needs the rows sorted by TeamIdNr, as a changed number means that the previous team is complete.
// Take IdNr 7 and 5 with old team 5, then 9 with old team 9, and new numbers 1 and 2: 5 becomes
// leader of team 1, row 9 appends that team and starts the next, and the pairs are (7,1), (5,1),
// (9,2).
void TakeMember(TVersoTable& ATeiln, TVersoTable& ATeam, TTeamWalk& AWalk,
                std::vector<std::pair<std::int32_t, std::int32_t>>& APairs) {
  const std::int32_t teamIdNr = ATeiln.FieldByName("TeamIdNr")->AsInteger();
  const std::int32_t idNr = ATeiln.FieldByName("IdNr")->AsInteger();
  if (teamIdNr != AWalk.OldTeam) {
    // The finished team must be in the table before NextFreeNumber searches it, or the new team
    // could be given the same number.
    if (AWalk.NewId > 0) AppendTeam(ATeam, AWalk);
    AWalk = TTeamWalk{};
    AWalk.OldTeam = teamIdNr;
    AWalk.NewId = NextFreeNumber(ATeam, "", 1);
    AWalk.KatNr = ATeiln.FieldByName("KatNr")->AsInteger();
  }
  AWalk.LastId = idNr;
  if (idNr == teamIdNr) {
    AWalk.Leader = idNr;
    AWalk.Name = MLText("Team") + " " + ATeiln.FieldByName("Name")->AsString();
    AWalk.KatNr = ATeiln.FieldByName("KatNr")->AsInteger();
    // Looks among the teams already appended, ignoring case. If "Team Alpha" exists, a second one
    // with NewId 4 becomes "Team Alpha 4".
    if (ATeam.Locate("Name", AWalk.Name, loCaseInsensitive)) AWalk.Name += " " + std::to_string(AWalk.NewId);
  }
  // Only noted here. Changing TeamIdNr now would move the row within the index that the walk is
  // following.
  APairs.emplace_back(idNr, AWalk.NewId);
}

}  // namespace

// Works in two passes: the first walks the participants by old team number, fills the Team table
// and collects number pairs; the second writes the new numbers into the participants, with index
// and filter switched off.
void TQVWKDaten::DeriveTeams() {
  CreateTeamDB(aktWKVerz, "Team");
  const auto teiln = CreateWKTable("Teiln");
  const auto team = CreateWKTable("Team");
  OpenTableChecked(*teiln);
  OpenTableChecked(*team);
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  teiln->SetIndexName("TeamIdNr");
  // Participants without a team are left out and keep their Null.
  teiln->SetFilterText("TeamIdNr is not NULL");
  teiln->SetFiltered(true);
  TTeamWalk walk;
  for (teiln->First(); !teiln->Eof(); teiln->Next()) TakeMember(*teiln, *team, walk, pairs);
  // No further row follows to complete the last team, so it is appended here. Without any team
  // members NewId is still -1 and nothing is written.
  if (walk.NewId > 0) AppendTeam(*team, walk);
  teiln->SetFiltered(false);
  teiln->SetIndexName("");
  for (const auto& [idNr, teamId] : pairs) {
    if (!teiln->Locate("IdNr", idNr, 0)) continue;
    teiln->Edit();
    teiln->FieldByName("TeamIdNr")->SetAsInteger(teamId);
    teiln->Post();
  }
  CloseTableChecked(*teiln);
  CloseTableChecked(*team);
}

// The first walk only finds out whether some category has a KatTyp1 above 0, the second changes
// all rows. With such a row, the values 0 and 2 become 1 and 3. If there is none, or the new type
// table could not be filled, the column is cleared in each row.
void TQVWKDaten::RenumberKatTypen() {
  CreateKatTypDB(aktWKVerz, "KatTyp");
  const auto katTyp = CreateWKTable("KatTyp");
  OpenTableChecked(*katTyp);
  bool filled = InitKatTypDB(*katTyp);
  // A close that reports an error counts as not filled, so no category is made to refer to types
  // that may not be stored.
  if (CloseTableChecked(*katTyp) != 0) filled = false;
  bool renumber = false;
  ForEachRow(aktWKVerz, "Kat", [&](TVersoTable& T) {
    renumber = filled && T.FieldByName("KatTyp1")->AsInteger() > 0;
    // One hit is enough. Last puts the table at its end, and the false returned below keeps
    // ForEachRow from moving, so the walk stops.
    if (renumber) T.Last();
    return !renumber;
  });
  ForEachRow(aktWKVerz, "Kat", [&](TVersoTable& T) {
    return EditRow(T, [&](TVersoTable& R) {
      TField* katTyp1 = R.FieldByName("KatTyp1");
      if (renumber)
        katTyp1->SetAsInteger(katTyp1->AsInteger() + 1);
      else
        katTyp1->Clear();
    });
  });
}

void TQVWKDaten::ConvertPunchTables() {
  const std::string logVerz = GetLogVerzName(aktWKVerz);
  // False only for a log that does not exist; a failed copy stops here.
  bool copied[WKStageCount + 1] = {};
  for (int n = 1; n <= WKStageCount; ++n)
    copied[n] = CopyTableFile(GetPunchLogDBName(n), logVerz, GetPunchLogDBName(n), aktWKVerz);
  const TTempVerz temp(aktWKVerz, true);
  for (int n = 1; n <= WKStageCount; ++n) {
    RebuildTable(temp.Path(), Numbered("SpPunch", n), &InitSpPunchRec, &CreateSpPunchDB);
    if (copied[n]) RebuildTable(temp.Path(), GetPunchLogDBName(n), &InitPunchLogRec, &CreatePunchLogDB);
  }
  for (int n = 1; n <= WKStageCount; ++n) {
    ForEachRow(aktWKVerz, Numbered("SpKat", n), [](TVersoTable& T) {
      // Finish rows are removed from SpKat. After Delete the next row is already current, so false
      // is returned; true would skip it.
      if (T.FieldByName("PNr")->AsInteger() != kFinishCode) return true;
      T.Delete();
      return false;
    });
    ForEachRow(aktWKVerz, Numbered("SpPunch", n), [](TVersoTable& T) {
      return EditRow(T, [](TVersoTable& R) {
        // The finish code 999 gives opTyp 9, any other code, say 31, gives 0.
        R.FieldByName("opTyp")->SetAsInteger(R.FieldByName("CodeNr")->AsInteger() == kFinishCode ? 9 : 0);
        R.FieldByName("TransOK")->SetAsBoolean(true);
      });
    });
    if (!copied[n]) continue;
    ForEachRow(aktWKVerz, GetPunchLogDBName(n), [](TVersoTable& T) {
      return EditRow(T, [](TVersoTable& R) {
        // Same rule as for SpPunch, but the log has its code in ChipStempelP, and TransOK is not
        // set here.
        R.FieldByName("opTyp")->SetAsInteger(R.FieldByName("ChipStempelP")->AsInteger() == kFinishCode ? 9 : 0);
      });
    });
    ReturnLogTable(aktWKVerz, GetPunchLogDBName(n), logVerz);
  }
}

// A CurrentYear function, if set, takes precedence over the clock. Otherwise the local year is
// used; tm_year counts from 1900, so 125 gives 2025.
int TQVWKDaten::ConversionYear() const {
  if (CurrentYear) return CurrentYear();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

void TQVWKDaten::ExpandBirthYears() {
  // Fetched once, so that all rows are expanded against the same year even if it changes during
  // the run.
  const int year = ConversionYear();
  ForEachRow(aktWKVerz, "Teiln", [&](TVersoTable& T) {
    TField* jgg = T.FieldByName("Jgg");
    // Values from 100 up count as full years and stay, which also protects rows already expanded
    // when the step is repeated. Null stays Null.
    if (jgg->IsNull() || jgg->AsInteger() >= 100) return true;
    return EditRow(T, [&](TVersoTable&) { jgg->SetAsInteger(ExpandYear(jgg->AsInteger(), year)); });
  });
}

// Start types become 0 throughout. For the finish, the flag WKPunchZielzeit decides together with
// the old type: flag off gives type 0; flag on with type 1 or 2 gives type 1 and keeps the flag;
// flag on with any other type, say 3, gives type 0 and switches the flag off.
void TQVWKDaten::ConvertStationTypes(TVersoTable& ACfg) {
  for (int i = 1; i <= WKStageCount; ++i) {
    ACfg.FieldByName(Numbered("WKStartPostenTyp", i))->SetAsInteger(0);
    TField* ziel = ACfg.FieldByName(Numbered("WKZielPostenTyp", i));
    TField* punchZiel = ACfg.FieldByName(Numbered("WKPunchZielzeit", i));
    if (!punchZiel->AsBoolean()) {
      ziel->SetAsInteger(0);
      continue;
    }
    const int typ = ziel->AsInteger();
    if (typ == 2 || typ == 1) {
      ziel->SetAsInteger(1);
      continue;
    }
    ziel->SetAsInteger(0);
    punchZiel->SetAsBoolean(false);
  }
}
