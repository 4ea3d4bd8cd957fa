#include "punch/PunchLogTable.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/VersoDefs.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/WKZeit.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Win1252.h"
#include "punch/TableHelpers.h"
#include "tablestore/expr/EngineError.h"

namespace {

constexpr std::int16_t kFinishCode = 999;
constexpr std::int16_t kOpFinish = 9;
constexpr std::int16_t kOpControl = 0;

constexpr int kOpTypPosition = 2;

const char* const kRebuiltCaption = "Stempel Log-Datei";
const char* const kRebuiltText =
    "Die Struktur der Log-Datei %s war beschaedigt; sie wurde mit allen Stempeln neu aufgebaut.";
const char* const kRenumberedText = "%s Stempel mit doppelter IdNr haben eine neue IdNr erhalten.";

// The table properties every punch log is made and altered with.
constexpr std::int32_t kLocaleId = 0;
constexpr std::uint16_t kUserMajor = 12;
constexpr std::int32_t kIndexPageSize = 4096;
constexpr std::int32_t kBlobBlockSize = 512;

const std::vector<std::pair<const char*, TFieldType>> kPunchLogFields = {
    {"IdNr", ftInteger},           {"TransOK", ftBoolean},     {"opTyp", ftSmallint},
    {"ChipStempelP", ftSmallint}, {"ChipStempelTag", ftSmallint}, {"ChipStempel", ftInteger},
    {"ChipNr", ftInteger}};

void DefinePunchLogIndexes(TVersoIndexDefs& Defs) {
  Defs.Clear();
  Defs.Add("", "IdNr", ixPrimary | ixUnique, "", icFull, false);
}

void DefinePunchLog(TVersoTable& Table) {
  Table.FieldDefs().Clear();
  for (const auto& [name, type] : kPunchLogFields) Table.FieldDefs().Add(name, type);
  DefinePunchLogIndexes(Table.IndexDefs());
}

// Closes the table on every way out of a pass over its rows.
struct TCloseOnExit {
  TVersoTable& Table;
  ~TCloseOnExit() { CloseTableChecked(Table); }
};

// False when the structure cannot be read at all: then the open that
// follows is the one to report the damage, not an alteration.
bool ReadStructure(TVersoTable& Table) {
  try {
    Table.FieldDefs().SetUpdated(false);
    Table.IndexDefs().SetUpdated(false);
    Table.FieldDefs().Update();
    Table.IndexDefs().Update();
    return true;
  } catch (const std::exception&) {
    // The open that follows reports the damage in its box.
    LogCaught(TLogLevel::Warning, "ReadStructure", "Struktur des Punchlogs nicht lesbar: " + Table.TableName());
    return false;
  }
}

bool HasOpTyp(const TVersoTable& Table) { return Table.FieldDefs().IndexOf("opTyp") >= 0; }

bool IsOwnField(const TVersoFieldDef& Def, const std::pair<const char*, TFieldType>& Own) {
  return AnsiSameText(Def.Name(), Own.first) && Def.DataType() == Own.second && Def.Size() == 0 &&
         !Def.Required() && Def.DefaultValue().empty() && Def.MinValue().empty() && Def.MaxValue().empty();
}

bool HasOwnFields(const TVersoFieldDefs& Defs) {
  if (Defs.Count() != static_cast<int>(kPunchLogFields.size())) return false;
  for (int i = 0; i < Defs.Count(); ++i)
    if (!IsOwnField(*Defs.Items(i), kPunchLogFields[static_cast<std::size_t>(i)])) return false;
  return true;
}

bool IsSameIndex(const TVersoIndexDef& A, const TVersoIndexDef& B) {
  return AnsiSameText(A.Name(), B.Name()) && AnsiSameText(A.Fields(), B.Fields()) && A.Options() == B.Options() &&
         AnsiSameText(A.DescFields(), B.DescFields()) && A.Compression() == B.Compression() &&
         A.NoKeyStatistics() == B.NoKeyStatistics();
}

bool HasOwnIndexes(const TVersoIndexDefs& Defs) {
  TVersoIndexDefs own;
  DefinePunchLogIndexes(own);
  if (Defs.Count() != own.Count()) return false;
  for (int i = 0; i < own.Count(); ++i)
    if (!IsSameIndex(*Defs.Items(i), *own.Items(i))) return false;
  return true;
}

// The program's fields, each carrying the number of the stored field of its
// name (the engine moves a field's values by that number); a field the
// table names otherwise takes the values of the field at its place.
void DefineOwnFieldsOver(TVersoFieldDefs& Defs) {
  std::vector<std::int32_t> numbers;
  for (std::size_t i = 0; i < kPunchLogFields.size(); ++i) {
    const int byName = Defs.IndexOf(kPunchLogFields[i].first);
    const int at = byName >= 0 ? byName : static_cast<int>(i);
    numbers.push_back(at < Defs.Count() ? Defs.Items(at)->FieldNo() : 0);
  }
  Defs.Clear();
  for (std::size_t i = 0; i < kPunchLogFields.size(); ++i)
    Defs.Add(kPunchLogFields[i].first, kPunchLogFields[i].second, 0, false, {}, numbers[i]);
}

void AlterToDefinitions(TVersoTable& Table) {
  Table.AlterTable(kLocaleId, kUserMajor, 0, false, "", "", kIndexPageSize, kBlobBlockSize, -1, "", nullptr, "", "",
                   true);
}

// Rows a definition not the program's let in may share an IdNr, which the
// program's primary key refuses: such a row takes the next free number
// rather than being left behind. The walk runs under the record-ID index.
std::int32_t RenumberSharedIdNrs(TVersoTable& Table) {
  std::set<std::int32_t> seen;
  std::vector<TBookmark> shared;
  std::int32_t highest = 0;
  OpenTableChecked(Table);
  const TCloseOnExit closer{Table};
  for (Table.First(); !Table.Eof(); Table.Next()) {
    const std::int32_t idNr = Table.FieldByName("IdNr")->AsInteger();
    highest = std::max(highest, idNr);
    if (!seen.insert(idNr).second) shared.push_back(Table.GetBookmark());
  }
  for (const TBookmark& row : shared) {
    Table.GotoBookmark(row);
    Table.Edit();
    Table.FieldByName("IdNr")->SetAsInteger(++highest);
    Table.Post();
  }
  return static_cast<std::int32_t>(shared.size());
}

// Whatever a damaged byte or a repair made of the log's fields and
// indexes, the program stores its punches by its own: the table is made
// over to them with every row. Kept rows first go under the record-ID
// index, where no key can refuse them.
void RebuildByOwnDefinition(TVersoTable& Table) {
  DefineOwnFieldsOver(Table.FieldDefs());
  Table.IndexDefs().Clear();
  AlterToDefinitions(Table);
  const std::int32_t renumbered = RenumberSharedIdNrs(Table);
  // The fields as the first pass numbered them carry the values over.
  Table.FieldDefs().SetUpdated(false);
  Table.FieldDefs().Update();
  DefinePunchLogIndexes(Table.IndexDefs());
  AlterToDefinitions(Table);
  std::string told = Format(MLText(kRebuiltText), {Table.TableName()});
  if (renumbered > 0) told += " " + Format(MLText(kRenumberedText), {std::to_string(renumbered)});
  LogWarning("RebuildByOwnDefinition", told);
  ShowMeldung(nullptr, MLText(kRebuiltCaption), told);
}

// The engine carries every old field over by its number; the new one
// stands where a freshly made log has it.
void AddOpTypInPlace(TVersoTable& Table) {
  Table.FieldDefs().Insert(kOpTypPosition, "opTyp", ftSmallint);
  AlterToDefinitions(Table);
}

}  // namespace

std::string GetPunchLogDBName(std::int32_t Etappe) {
  return Etappe > 0 ? "PunchLog" + std::to_string(Etappe) : "PunchLog";
}

void CreatePunchLogDB(const std::string& AWKVerz, const std::string& ATablename) {
  const auto table = std::make_unique<TVersoTable>(nullptr);
  table->SetDatabaseName(AWKVerz);
  table->SetTableName(ATablename);
  table->SetExclusive(true);
  if (table->Exists()) table->DeleteTable();
  DefinePunchLog(*table);
  table->CreateTable(kLocaleId, kUserMajor, 0, false, "", "", kIndexPageSize, kBlobBlockSize, 0, "", nullptr, "",
                     "");
  OpenTableChecked(*table);
  CloseTableChecked(*table);
}

void InitPunchLogRec(TVersoTable& ATable) {
  try {
    ATable.FieldByName("TransOK")->SetAsBoolean(false);
    ATable.FieldByName("ChipStempel")->SetAsInteger(WKZeitNull);
  } catch (...) {
    // Told in the database box; the row goes on with the values it has.
    ShowDBFehler(nullptr, "Datenbank inkonsistent", ATable.TableName());
  }
}

void FillPunchLogOpTyp(TVersoTable& ATable) {
  if (!ATable.Exists()) return;
  OpenTableChecked(ATable);
  const TCloseOnExit closer{ATable};
  for (ATable.First(); !ATable.Eof(); ATable.Next()) {
    TField* opTyp = ATable.FieldByName("opTyp");
    if (!opTyp->IsNull()) continue;
    const bool finish = ATable.FieldByName("ChipStempelP")->AsInteger() == kFinishCode;
    ATable.Edit();
    opTyp->SetAsInteger(finish ? kOpFinish : kOpControl);
    ATable.Post();
  }
}

bool KeepOwnPunchLogDefinition(TVersoTable& PunchLogDB) {
  PunchLogDB.FieldDefs().SetUpdated(false);
  PunchLogDB.IndexDefs().SetUpdated(false);
  PunchLogDB.FieldDefs().Update();
  PunchLogDB.IndexDefs().Update();
  if (HasOwnFields(PunchLogDB.FieldDefs()) && HasOwnIndexes(PunchLogDB.IndexDefs())) return false;
  RebuildByOwnDefinition(PunchLogDB);
  return true;
}

bool UpdatePunchLogDB(TVersoTable& PunchLogDB) {
  if (!ReadStructure(PunchLogDB)) return true;
  const bool old = !HasOpTyp(PunchLogDB);
  try {
    if (old) AddOpTypInPlace(PunchLogDB);
    KeepOwnPunchLogDefinition(PunchLogDB);
  } catch (const EVersoEngineError& E) {
    ShowEngineError(nullptr, E, PunchLogDB.TableName(), PunchLogDB.DatabaseName());
    Abort();
  }
  if (old) FillPunchLogOpTyp(PunchLogDB);
  return true;
}

bool CheckPunchLogDB(const std::string& AFolder, const std::string& ATableName, TVersoTable& PunchLogDB) {
  if (PunchLogDB.Active()) CloseTableChecked(PunchLogDB);
  PunchLogDB.SetDatabaseName(AFolder);
  PunchLogDB.SetTableName(ATableName);
  // A folder the program may not write, or a full drive, is told with the
  // folder and what to do, and the window's opening ends there.
  try {
    if (PunchLogDB.Exists())
      UpdatePunchLogDB(PunchLogDB);
    else
      CreatePunchLogDB(AFolder, ATableName);
  } catch (const EVersoEngineError& E) {
    ShowEngineError(nullptr, E, ATableName, AFolder);
    Abort();
  }
  return true;
}
