#include "punch/OwnTableDefinition.h"

#include <algorithm>
#include <cerrno>
#include <cassert>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "datasets/dataset/VersoTable.h"
#include "foundation/AllgemeinFiles.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "platform/db/Fields.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Win1252.h"
#include "punch/TableFileCopy.h"
#include "punch/TableHelpers.h"
#include "tablestore/expr/EngineError.h"

namespace {

const char* const kKeptAs = "Die Dateien, wie sie waren, liegen als %s im Ordner %s.";
const char* const kNotKept =
    "Die Dateien der Log-Datei %s konnten nicht aufbewahrt werden; die Log-Datei bleibt, wie sie ist.";
const char* const kCutBefore = "Die Pruefung der Log-Datei %s beim letzten Start wurde unterbrochen.";
const char* const kNoteExtension = ".kept";
const char* const kRepaired = "Die Log-Datei %s war beschaedigt und wurde repariert.";
const char* const kStartedAnew =
    "Die Log-Datei %s war beschaedigt und konnte nicht repariert werden; eine neue, leere Log-Datei wurde "
    "angelegt.";
const char* const kValuesUnknown =
    "Die Struktur der Log-Datei %s war beschaedigt und ihre Werte koennen nicht sicher gelesen werden; eine "
    "neue, leere Log-Datei wurde angelegt.";

void DefineOwnIndexes(TVersoIndexDefs& Defs, const TOwnTableDefinition& Own) {
  Defs.Clear();
  for (const TOwnIndex& index : Own.Indexes)
    Defs.Add(index.Name, index.Fields, index.Options, "", index.Compression, false);
}

bool IsOwnField(const TVersoFieldDef& Def, const TOwnField& Own) {
  return AnsiSameText(Def.Name(), Own.Name) && Def.DataType() == Own.Type && Def.Size() == Own.Size &&
         !(Def.Attributes() & faHiddenCol) && !Def.Required() && Def.DefaultValue().empty() && Def.MinValue().empty() && Def.MaxValue().empty();
}

bool HasOwnFields(const TVersoFieldDefs& Defs, const TOwnTableDefinition& Own) {
  if (Defs.Count() != static_cast<int>(Own.Fields.size())) return false;
  for (int i = 0; i < Defs.Count(); ++i)
    if (!IsOwnField(*Defs.Items(i), Own.Fields[static_cast<std::size_t>(i)])) return false;
  return true;
}

bool IsSameIndex(const TVersoIndexDef& A, const TVersoIndexDef& B) {
  return AnsiSameText(A.Name(), B.Name()) && AnsiSameText(A.Fields(), B.Fields()) && A.Options() == B.Options() &&
         AnsiSameText(A.DescFields(), B.DescFields()) && A.Compression() == B.Compression() &&
         A.NoKeyStatistics() == B.NoKeyStatistics();
}

bool HasOwnIndexes(const TVersoIndexDefs& Defs, const TOwnTableDefinition& Own) {
  TVersoIndexDefs own;
  DefineOwnIndexes(own, Own);
  if (Defs.Count() != own.Count()) return false;
  for (int i = 0; i < own.Count(); ++i)
    if (!IsSameIndex(*Defs.Items(i), *own.Items(i))) return false;
  return true;
}

bool IsOwnFieldName(const std::string& Name, const TOwnTableDefinition& Own) {
  return std::any_of(Own.Fields.begin(), Own.Fields.end(),
                     [&](const TOwnField& Field) { return AnsiSameText(Field.Name, Name); });
}

// The number of the stored field whose values the program's field at
// Position takes: the field of its name, else the field at its place when
// that one's name is none of the program's (a damaged name); 0 for none.
std::int32_t StoredFieldFor(const TVersoFieldDefs& Defs, const TOwnTableDefinition& Own, std::size_t Position) {
  const int byName = Defs.IndexOf(Own.Fields[Position].Name);
  if (byName >= 0) return Defs.Items(byName)->FieldNo();
  const int at = static_cast<int>(Position);
  if (at >= Defs.Count() || IsOwnFieldName(Defs.Items(at)->Name(), Own)) return 0;
  return Defs.Items(at)->FieldNo();
}

// The program's fields, each carrying the number of the stored field whose
// values it takes (the engine moves a field's values by that number).
void DefineOwnFieldsOver(TVersoFieldDefs& Defs, const TOwnTableDefinition& Own) {
  std::vector<std::int32_t> numbers;
  for (std::size_t i = 0; i < Own.Fields.size(); ++i) numbers.push_back(StoredFieldFor(Defs, Own, i));
  Defs.Clear();
  for (std::size_t i = 0; i < Own.Fields.size(); ++i)
    Defs.Add(Own.Fields[i].Name, Own.Fields[i].Type, Own.Fields[i].Size, false, {}, numbers[i]);
}

std::vector<std::string> PrimaryKeyFields(const TOwnTableDefinition& Own) {
  assert(!Own.Indexes.empty() && (Own.Indexes.front().Options & ixPrimary));
  std::vector<std::string> fields;
  const std::string& list = Own.Indexes.front().Fields;
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t end = std::min(list.find(';', from), list.size());
    fields.push_back(list.substr(from, end - from));
    from = end + 1;
  }
  return fields;
}

std::string PrimaryKeyOf(TVersoTable& Table, const std::vector<std::string>& Fields) {
  std::string key;
  for (const std::string& field : Fields) key += Table.FieldByName(field)->AsString() + '\x01';
  return key;
}

// Rows a definition not the program's let in may share a primary key, which
// the program's primary index refuses: such a row takes the next free
// number in the key's first field rather than being left behind. The walk
// runs under the record-ID index.
std::int32_t RenumberSharedKeys(TVersoTable& Table, const TOwnTableDefinition& Own) {
  const std::vector<std::string> keyFields = PrimaryKeyFields(Own);
  std::set<std::string> seen;
  std::vector<TBookmark> shared;
  std::int32_t highest = 0;
  Table.Open();
  const TCloseOnExit closer{Table};
  for (Table.First(); !Table.Eof(); Table.Next()) {
    highest = std::max(highest, Table.FieldByName(keyFields.front())->AsInteger());
    if (!seen.insert(PrimaryKeyOf(Table, keyFields)).second) shared.push_back(Table.GetBookmark());
  }
  for (const TBookmark& row : shared) {
    Table.GotoBookmark(row);
    Table.Edit();
    Table.FieldByName(keyFields.front())->SetAsInteger(++highest);
    Table.Post();
  }
  return static_cast<std::int32_t>(shared.size());
}

// An earlier copy keeps its name: the first damage's files are the ones
// most worth having.
std::string FreeCopyName(const std::string& Folder, const std::string& TableName) {
  const std::string first = TableName + "_Alt";
  for (int number = 1; number <= LastBackupNumber; ++number) {
    const std::string name = NumberedBackupName(first, number);
    if (!AnyTableFile(Folder + name)) return name;
  }
  return {};
}

[[noreturn]] void TellNotKept(const TVersoTable& Table, const TOwnTableTexts& Texts, const std::string& Folder,
                              const std::error_code& Error) {
  LogWarning("KeepFilesAsTheyWere", "Dateien von " + Table.TableName() + " nicht kopiert: " + Error.message());
  ShowDBFehler(nullptr, MLText(Texts.Caption) + ": " + Format(MLText(kNotKept), {Table.TableName()}),
               Table.TableName(), Folder, AdviceForSystemError(Error.value(), Folder, Table.TableName()));
  Abort();
}

std::string DescribeKept(const TVersoTable& Table, const std::string& Copy) {
  return Format(MLText(kKeptAs), {Copy, Table.DatabaseName()});
}

// Until a box has told where kept files lie, a note beside the table names
// them, one copy a line: a start cut short before its box leaves the note
// for the next start to tell.
std::string NotePath(const TVersoTable& Table) {
  return IncludeTrailingPathDelimiter(Table.DatabaseName()) + Table.TableName() + kNoteExtension;
}

std::vector<std::string> NotedCopies(const TVersoTable& Table) {
  std::vector<std::string> copies;
  std::ifstream note(NotePath(Table));
  for (std::string line; std::getline(note, line);)
    if (!line.empty()) copies.push_back(line);
  return copies;
}

void NoteKept(const TVersoTable& Table, const std::string& Copy) {
  std::string text;
  for (const std::string& copy : NotedCopies(Table)) text += copy + "\n";
  if (const std::error_code error = WriteSyncedFile(NotePath(Table), text + Copy + "\n"))
    // The box of this start still tells the copy; only a cut before it
    // would leave it untold.
    LogWarning("KeepFilesAsTheyWere", "Notiz nicht geschrieben: " + NotePath(Table) + ": " + error.message());
}

std::string RebuiltText(const TVersoTable& Table, const TOwnTableTexts& Texts, std::int32_t Renumbered) {
  std::string told = Format(MLText(Texts.Rebuilt), {Table.TableName()});
  if (Renumbered > 0) told += " " + Format(MLText(Texts.Renumbered), {std::to_string(Renumbered)});
  return told;
}

// The old files lie in the copy: the table starts anew, empty, so that
// the rows to come are stored.
void StartAnew(TVersoTable& Table, const TOwnTableDefinition& Own) {
  const bool exclusive = Table.Exclusive();
  const TScopeExit back([&] { Table.SetExclusive(exclusive); }, "StartAnew");
  Table.SetExclusive(true);
  if (Table.Active()) Table.Close();
  try {
    Table.DeleteTable();
  } catch (const EDatabaseError& E) {
    if (CauseLiesOutsideTheFiles(E)) throw;
    // The engine will not read the damaged files it would delete; the copy
    // holds them, so they go by name.
    LogCaught(TLogLevel::Warning, "StartAnew", "Beschaedigte Dateien entfernt: " + Table.TableName());
    std::vector<std::string> files;
    const std::string base = IncludeTrailingPathDelimiter(Table.DatabaseName()) + Table.TableName();
    for (const std::string& extension : TableFileExtensions()) files.push_back(base + extension);
    if (!RemoveTableFiles(files)) throw;
  }
  CreateOwnTable(Table, Own);
}

// Whether the program's fields can all be read from the stored ones as the
// program defines them: a field it takes its values from must have the
// program's type and size and be visible, since the engine converts a
// value from the stored type and leaves a hidden field's values behind.
const TVersoFieldDef* StoredDefinitionFor(const TVersoFieldDefs& Defs, const TOwnTableDefinition& Own,
                                           std::size_t Position) {
  const std::int32_t number = StoredFieldFor(Defs, Own, Position);
  for (int d = 0; number != 0 && d < Defs.Count(); ++d)
    if (Defs.Items(d)->FieldNo() == number) return Defs.Items(d);
  return nullptr;
}

bool EveryOwnFieldReadable(const TVersoFieldDefs& Defs, const TOwnTableDefinition& Own) {
  for (std::size_t i = 0; i < Own.Fields.size(); ++i) {
    const TVersoFieldDef* def = StoredDefinitionFor(Defs, Own, i);
    if (def && (def->DataType() != Own.Fields[i].Type || def->Size() != Own.Fields[i].Size ||
                (def->Attributes() & faHiddenCol)))
      return false;
  }
  return true;
}

// The values of the given fields of every row, one text per row, sorted:
// rows compare whatever order their tables hold them in.
std::vector<std::string> RowValues(TVersoTable& Table, const std::vector<std::string>& Fields) {
  std::vector<std::string> rows;
  Table.Open();
  const TCloseOnExit closer{Table};
  for (Table.First(); !Table.Eof(); Table.Next()) {
    std::string row;
    for (const std::string& name : Fields) {
      const TField* field = Table.FieldByName(name);
      row += (field->IsNull() ? std::string("\x02") : field->AsString()) + '\x01';
    }
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

struct TFieldPairs {
  std::vector<std::string> Stored;
  std::vector<std::string> Own;
};

// The program's fields that take a stored field's values, each with the
// stored field's name; the primary key's first field is left out, since
// rows that shared a key take numbers of their own there.
TFieldPairs CarriedFields(const TVersoFieldDefs& Defs, const TOwnTableDefinition& Own) {
  TFieldPairs pairs;
  const std::string renumbered = PrimaryKeyFields(Own).front();
  for (std::size_t i = 0; i < Own.Fields.size(); ++i) {
    const TVersoFieldDef* def = StoredDefinitionFor(Defs, Own, i);
    if (!def || AnsiSameText(Own.Fields[i].Name, renumbered)) continue;
    pairs.Stored.push_back(def->Name());
    pairs.Own.push_back(Own.Fields[i].Name);
  }
  return pairs;
}

// Every row of the copy as it was holds the values it had in the made-over
// table: the make-over is checked against what it read, never believed.
bool HoldsEveryValue(TVersoTable& Table, const TFieldPairs& Pairs, const std::string& Copy) {
  TVersoTable copy(nullptr);
  copy.SetDatabaseName(Table.DatabaseName());
  copy.SetTableName(Copy);
  if (RowValues(copy, Pairs.Stored) == RowValues(Table, Pairs.Own)) return true;
  LogWarning("KeepOwnDefinition", "Werte von " + Table.TableName() + " nach dem Neuaufbau nicht wie in " + Copy);
  return false;
}

// Whatever a damaged byte or a repair made of the fields and indexes, the
// program stores its rows by its own: the table is made over to them with
// every row. Kept rows first go under the record-ID index, where no key can
// refuse them. The number of rows renumbered.
std::int32_t RebuildByOwnDefinition(TVersoTable& Table, const TOwnTableDefinition& Own) {
  DefineOwnFieldsOver(Table.FieldDefs(), Own);
  Table.IndexDefs().Clear();
  AlterToOwnProperties(Table, Own.Properties);
  const std::int32_t renumbered = RenumberSharedKeys(Table, Own);
  // The fields as the first pass numbered them carry the values over.
  Table.FieldDefs().SetUpdated(false);
  Table.FieldDefs().Update();
  DefineOwnIndexes(Table.IndexDefs(), Own);
  AlterToOwnProperties(Table, Own.Properties);
  return renumbered;
}

void ReadDefinitions(TVersoTable& Table) {
  Table.FieldDefs().SetUpdated(false);
  Table.IndexDefs().SetUpdated(false);
  Table.FieldDefs().Update();
  Table.IndexDefs().Update();
}

// False when the engine refuses the table for a cause in its files; a
// cause outside them reaches the caller, which tells it with what to do.
bool OpensAsItIs(TVersoTable& Table) {
  try {
    Table.Open();
    Table.Close();
    return true;
  } catch (const EDatabaseError& E) {
    if (CauseLiesOutsideTheFiles(E)) throw;
    // The engine's words go to the log; the files are what the caller mends.
    LogCaught(TLogLevel::Warning, "KeepOpenable", "Nicht geoeffnet: " + Table.TableName());
    return false;
  }
}

// The engine's repair, its findings in the diagnostic log; true when the
// table opens afterwards.
bool RepairedToOpen(TVersoTable& Table) {
  const bool exclusive = Table.Exclusive();
  const TScopeExit back(
      [&] {
        Table.SetExclusive(exclusive);
        Table.OnRepairLog = nullptr;
      },
      "RepairedToOpen");
  Table.SetExclusive(true);
  Table.OnRepairLog = [&Table](TObject*, const std::string& Text) { LogInfo("RepairTable", Table.TableName() + ": " + Text); };
  try {
    Table.RepairTable(false);
  } catch (const EDatabaseError& E) {
    if (CauseLiesOutsideTheFiles(E)) throw;
    // The repair gave up on the damage: the caller starts the table anew.
    LogCaught(TLogLevel::Warning, "RepairedToOpen", "Reparatur abgebrochen: " + Table.TableName());
    return false;
  }
  Table.SetExclusive(exclusive);
  return OpensAsItIs(Table);
}

// How many rows of the kept files had not reached their receiver, read as
// the files hold them; the unknown text where the sent flag cannot be read
// so (the files refused, or the flag's definition not the program's).
std::string UnsentText(const TVersoTable& Table, const TOwnSentFlag& Sent, const std::string& Copy) {
  TVersoTable copy(nullptr);
  copy.SetDatabaseName(Table.DatabaseName());
  copy.SetTableName(Copy);
  try {
    copy.Open();
    const TField* flag = copy.FindField(Sent.Field);
    // The field goes with the close: whether it could be read is kept.
    const bool readable = flag && flag->DataType() == ftBoolean;
    std::int32_t unsent = 0;
    for (copy.First(); readable && !copy.Eof(); copy.Next()) unsent += !flag->AsBoolean();
    copy.Close();
    if (readable) return unsent == 0 ? std::string() : Format(MLText(Sent.Unsent), {std::to_string(unsent)});
  } catch (const std::exception&) {
    // The box says the count cannot be read; the log keeps the engine's words.
    LogCaught(TLogLevel::Warning, "UnsentText", "Nicht lesbar: " + Copy);
    copy.Close();
  }
  return MLText(Sent.Unknown);
}

}  // namespace

void AlterToOwnProperties(TVersoTable& Table, const TOwnTableProperties& Properties) {
  Table.AlterTable(Properties.LocaleId, Properties.UserMajor, 0, false, "", "", Properties.IndexPageSize,
                   Properties.BlobBlockSize, -1, "", nullptr, "", "", true);
}

bool CauseLiesOutsideTheFiles(const std::exception& Error) {
  const auto* engine = dynamic_cast<const EVersoEngineError*>(&Error);
  if (!engine) return false;
  const std::int32_t reason = engine->OSErrorCode();
  if (reason == ENOSPC || reason == EDQUOT || reason == EACCES || reason == EPERM || reason == EROFS) return true;
  const std::uint16_t code = engine->ErrorCode();
  return code == VERSO_WRITEERR || code == VERSO_TABLEOPEN || code == VERSO_INVALIDPASSWORD ||
         (code >= VERSO_LOCKREADLOCK && code <= VERSO_NEEDEXCLACCESS) || code == VERSO_RECLOCKFAILED ||
         code == VERSO_NOTSUFFTABLERIGHTS || code == VERSO_OSEMFILE || code == VERSO_OSEACCES ||
         code == VERSO_OSENOMEM || code == VERSO_OSENODEV || (code >= VERSO_REMOTECOMMLOST && code <= VERSO_REMOTEDUPUSER);
}

std::string KeepFilesAsTheyWere(const TVersoTable& Table, const TOwnTableTexts& Texts) {
  const std::string folder = IncludeTrailingPathDelimiter(Table.DatabaseName());
  const std::string copy = FreeCopyName(folder, Table.TableName());
  if (copy.empty()) TellNotKept(Table, Texts, folder, std::make_error_code(std::errc::file_exists));
  if (const std::error_code error = CopyTableFiles(folder + Table.TableName(), folder + copy))
    TellNotKept(Table, Texts, folder, error);
  NoteKept(Table, copy);
  LogInfo("KeepFilesAsTheyWere", Table.TableName() + " kopiert nach " + copy);
  return copy;
}

bool HoldsOwnFieldsWithout(TVersoTable& Table, const TOwnTableDefinition& Own, const std::string& Missing) {
  TOwnTableDefinition without = Own;
  std::erase_if(without.Fields, [&](const TOwnField& Field) { return AnsiSameText(Field.Name, Missing); });
  ReadDefinitions(Table);
  return HasOwnFields(Table.FieldDefs(), without);
}

void KeepOpenable(TVersoTable& Table, const TOwnTableDefinition& Own, TKeptReport& Report) {
  if (!Table.Exists() || OpensAsItIs(Table)) return;
  Report.Copy = KeepFilesAsTheyWere(Table, Own.Texts);
  if (!RepairedToOpen(Table)) return StartAnewKept(Table, Own, Report, kStartedAnew);
  Report.Add(Format(MLText(kRepaired), {Table.TableName()}) + " " + DescribeKept(Table, Report.Copy));
  LogWarning("KeepOpenable", Report.Told);
}

void StartAnewKept(TVersoTable& Table, const TOwnTableDefinition& Own, TKeptReport& Report, const char* Cause) {
  if (Report.Copy.empty()) Report.Copy = KeepFilesAsTheyWere(Table, Own.Texts);
  StartAnew(Table, Own);
  Report.Add(Format(MLText(Cause), {Table.TableName()}) + " " + DescribeKept(Table, Report.Copy));
  if (!Own.Sent.Field.empty()) Report.Add(UnsentText(Table, Own.Sent, Report.Copy));
  LogWarning("StartAnewKept", Report.Told);
}

void TellKept(const TVersoTable& Table, const TOwnTableDefinition& Own, const TKeptReport& Report) {
  if (Report.Told.empty()) return;
  LogWarning("KeepOwnDefinition", Report.Told);
  ShowMeldung(nullptr, MLText(Own.Texts.Caption), Report.Told);
  RemoveTableFiles({NotePath(Table)});
}

void TellKeptBefore(const TVersoTable& Table, const TOwnTableDefinition& Own, TKeptReport& Report) {
  const std::string folder = IncludeTrailingPathDelimiter(Table.DatabaseName());
  for (const std::string& copy : NotedCopies(Table)) {
    if (!AnyTableFile(folder + copy)) continue;
    Report.Add(Format(MLText(kCutBefore), {Table.TableName()}) + " " + DescribeKept(Table, copy));
    if (!Own.Sent.Field.empty()) Report.Add(UnsentText(Table, Own.Sent, copy));
  }
}

void DefineOwnTable(TVersoTable& Table, const TOwnTableDefinition& Own) {
  Table.FieldDefs().Clear();
  for (const TOwnField& field : Own.Fields) Table.FieldDefs().Add(field.Name, field.Type, field.Size);
  DefineOwnIndexes(Table.IndexDefs(), Own);
}

void CreateOwnTable(TVersoTable& Table, const TOwnTableDefinition& Own) {
  const TOwnTableProperties& p = Own.Properties;
  DefineOwnTable(Table, Own);
  Table.CreateTable(p.LocaleId, p.UserMajor, 0, false, "", "", p.IndexPageSize, p.BlobBlockSize, 0, "", nullptr, "",
                    "");
}

// A field the program does not define is not carried over by the rebuild,
// and a value the make-over could not read as it was is not to be guessed:
// the files as they were are kept first, and the table starts anew where
// the make-over would change a value.
bool MakeOverToOwn(TVersoTable& Table, const TOwnTableDefinition& Own, TKeptReport& Report) {
  ReadDefinitions(Table);
  if (HasOwnFields(Table.FieldDefs(), Own) && HasOwnIndexes(Table.IndexDefs(), Own)) return false;
  Report.Copy = KeepFilesAsTheyWere(Table, Own.Texts);
  if (EveryOwnFieldReadable(Table.FieldDefs(), Own)) {
    const TFieldPairs carried = CarriedFields(Table.FieldDefs(), Own);
    const std::int32_t renumbered = RebuildByOwnDefinition(Table, Own);
    if (HoldsEveryValue(Table, carried, Report.Copy)) {
      Report.Add(RebuiltText(Table, Own.Texts, renumbered));
      return true;
    }
  }
  StartAnewKept(Table, Own, Report, kValuesUnknown);
  return true;
}

bool KeepOwnDefinition(TVersoTable& Table, const TOwnTableDefinition& Own) {
  TKeptReport report;
  const bool madeOver = MakeOverToOwn(Table, Own, report);
  TellKept(Table, Own, report);
  return madeOver;
}
