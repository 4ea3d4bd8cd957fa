#include "punch/OwnTableDefinition.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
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
#include "punch/TableHelpers.h"
#include "tablestore/expr/EngineError.h"

namespace {

const char* const kKeptAs = "Die Dateien, wie sie waren, liegen als %s im Ordner %s.";
const char* const kNotKept =
    "Die Dateien der Log-Datei %s konnten nicht aufbewahrt werden; die Log-Datei bleibt, wie sie ist.";
const char* const kRepaired = "Die Log-Datei %s war beschaedigt und wurde repariert.";
const char* const kStartedAnew =
    "Die Log-Datei %s war beschaedigt und konnte nicht repariert werden; eine neue, leere Log-Datei wurde "
    "angelegt.";
const char* const kValuesUnknown =
    "Die Struktur der Log-Datei %s war beschaedigt und ihre Werte koennen nicht sicher gelesen werden; eine "
    "neue, leere Log-Datei wurde angelegt.";
// A copy's files carry this after the name until all of them are written.
const char* const kUnfinishedMark = "~";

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
  OpenTableChecked(Table);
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

std::vector<std::string> TableFileExtensions() {
  const TVersoEngineManager& engine = GetVersoEngineManager();
  return {engine.DataExtension(), engine.IndexExtension, engine.BlobExtension};
}

bool AnyTableFile(const std::string& Base) {
  std::error_code ignored;
  for (const std::string& extension : TableFileExtensions())
    if (std::filesystem::exists(Base + extension, ignored)) return true;
  return false;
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

void RemoveFiles(const std::vector<std::string>& Files) {
  for (const std::string& file : Files) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) continue;
    std::filesystem::remove(file, error);
    if (error) LogWarning("KeepFilesAsTheyWere", "Nicht entfernt: " + file + ": " + error.message());
  }
}

[[noreturn]] void TellNotKept(const TVersoTable& Table, const TOwnTableTexts& Texts, const std::string& Folder,
                              const std::error_code& Error) {
  LogWarning("KeepFilesAsTheyWere", "Dateien von " + Table.TableName() + " nicht kopiert: " + Error.message());
  ShowDBFehler(nullptr, MLText(Texts.Caption) + ": " + Format(MLText(kNotKept), {Table.TableName()}),
               Table.TableName(), Folder, AdviceForSystemError(Error.value(), Folder, Table.TableName()));
  Abort();
}

// Each file goes to a name marked unfinished first and takes the copy's
// name only once every file is written, so that a full drive or a refused
// write leaves no part of a copy that could be taken for a whole one.
std::vector<std::pair<std::string, std::string>> CopyUnfinished(const std::string& From, const std::string& To,
                                                                std::error_code& Error) {
  std::vector<std::pair<std::string, std::string>> written;
  for (const std::string& extension : TableFileExtensions()) {
    std::error_code ignored;
    if (!std::filesystem::exists(From + extension, ignored)) continue;
    const std::string unfinished = To + kUnfinishedMark + extension;
    written.emplace_back(unfinished, To + extension);
    std::filesystem::copy_file(From + extension, unfinished, std::filesystem::copy_options::overwrite_existing,
                               Error);
    if (Error) return written;
  }
  return written;
}

std::string DescribeKept(const TVersoTable& Table, const std::string& Copy) {
  return Format(MLText(kKeptAs), {Copy, Table.DatabaseName()});
}

void Tell(const TOwnTableTexts& Texts, const std::string& Told) {
  LogWarning("KeepOwnDefinition", Told);
  ShowMeldung(nullptr, MLText(Texts.Caption), Told);
}

std::string RebuiltText(const TVersoTable& Table, const TOwnTableTexts& Texts, std::int32_t Renumbered) {
  std::string told = Format(MLText(Texts.Rebuilt), {Table.TableName()});
  if (Renumbered > 0) told += " " + Format(MLText(Texts.Renumbered), {std::to_string(Renumbered)});
  return told;
}

// The engine's codes for files it refuses as damaged.
bool IsDamage(const EVersoEngineError& E) {
  const std::uint16_t code = E.ErrorCode();
  return code == VERSO_HEADERCORRUPT || code == VERSO_FILECORRUPT || code == VERSO_INDEXCORRUPT;
}

// The old files lie in the copy: the table starts anew, empty, so that
// the rows to come are stored.
void StartAnew(TVersoTable& Table, const TOwnTableDefinition& Own) {
  const bool exclusive = Table.Exclusive();
  const TScopeExit back([&] { Table.SetExclusive(exclusive); }, "StartAnew");
  Table.SetExclusive(true);
  try {
    Table.DeleteTable();
  } catch (const EVersoEngineError& E) {
    if (!IsDamage(E)) throw;
    // The engine will not read the damaged files it would delete; the copy
    // holds them, so they go by name.
    LogCaught(TLogLevel::Warning, "StartAnew", "Beschaedigte Dateien entfernt: " + Table.TableName());
    std::vector<std::string> files;
    const std::string base = IncludeTrailingPathDelimiter(Table.DatabaseName()) + Table.TableName();
    for (const std::string& extension : TableFileExtensions()) files.push_back(base + extension);
    RemoveFiles(files);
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
  OpenTableChecked(Table);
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

// False when the engine refuses the table as damaged. Another refusal (a
// lock, rights, a file not of this engine) is no damage a repair mends:
// the open that follows tells it with what to do.
bool OpensUndamaged(TVersoTable& Table) {
  try {
    Table.Open();
    Table.Close();
    return true;
  } catch (const EVersoEngineError& E) {
    // Either way the engine's words go to the log; the damage is what the
    // caller mends.
    LogCaught(TLogLevel::Warning, "KeepOpenable", "Nicht geoeffnet: " + Table.TableName());
    return !IsDamage(E);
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
  } catch (const EVersoEngineError& E) {
    if (!IsDamage(E)) throw;
    // The repair gave up on the damage: the caller starts the table anew.
    LogCaught(TLogLevel::Warning, "RepairedToOpen", "Reparatur abgebrochen: " + Table.TableName());
    return false;
  }
  Table.SetExclusive(exclusive);
  return OpensUndamaged(Table);
}

}  // namespace

void AlterToOwnProperties(TVersoTable& Table, const TOwnTableProperties& Properties) {
  Table.AlterTable(Properties.LocaleId, Properties.UserMajor, 0, false, "", "", Properties.IndexPageSize,
                   Properties.BlobBlockSize, -1, "", nullptr, "", "", true);
}

std::string KeepFilesAsTheyWere(const TVersoTable& Table, const TOwnTableTexts& Texts) {
  const std::string folder = IncludeTrailingPathDelimiter(Table.DatabaseName());
  const std::string copy = FreeCopyName(folder, Table.TableName());
  if (copy.empty()) TellNotKept(Table, Texts, folder, std::make_error_code(std::errc::file_exists));
  std::error_code error;
  const auto written = CopyUnfinished(folder + Table.TableName(), folder + copy, error);
  std::vector<std::string> done;
  for (const auto& [unfinished, whole] : written) {
    if (error) break;
    std::filesystem::rename(unfinished, whole, error);
    if (!error) done.push_back(whole);
  }
  if (error) {
    std::vector<std::string> leftovers = done;
    for (const auto& file : written) leftovers.push_back(file.first);
    RemoveFiles(leftovers);
    TellNotKept(Table, Texts, folder, error);
  }
  LogInfo("KeepFilesAsTheyWere", Table.TableName() + " kopiert nach " + copy);
  return copy;
}

bool HoldsOwnFieldsWithout(TVersoTable& Table, const TOwnTableDefinition& Own, const std::string& Missing) {
  TOwnTableDefinition without = Own;
  std::erase_if(without.Fields, [&](const TOwnField& Field) { return AnsiSameText(Field.Name, Missing); });
  ReadDefinitions(Table);
  return HasOwnFields(Table.FieldDefs(), without);
}

std::string KeepOpenable(TVersoTable& Table, const TOwnTableDefinition& Own) {
  if (!Table.Exists() || OpensUndamaged(Table)) return {};
  const std::string copy = KeepFilesAsTheyWere(Table, Own.Texts);
  const bool repaired = RepairedToOpen(Table);
  if (!repaired) StartAnew(Table, Own);
  const std::string told =
      Format(MLText(repaired ? kRepaired : kStartedAnew), {Table.TableName()}) + " " + DescribeKept(Table, copy);
  LogWarning("KeepOpenable", told);
  return told;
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
bool KeepOwnDefinition(TVersoTable& Table, const TOwnTableDefinition& Own, const std::string& ToldBefore) {
  const auto tell = [&](const std::string& Told) { Tell(Own.Texts, ToldBefore.empty() ? Told : ToldBefore + " " + Told); };
  ReadDefinitions(Table);
  if (HasOwnFields(Table.FieldDefs(), Own) && HasOwnIndexes(Table.IndexDefs(), Own)) {
    if (!ToldBefore.empty()) Tell(Own.Texts, ToldBefore);
    return false;
  }
  const std::string copy = KeepFilesAsTheyWere(Table, Own.Texts);
  if (EveryOwnFieldReadable(Table.FieldDefs(), Own)) {
    const TFieldPairs carried = CarriedFields(Table.FieldDefs(), Own);
    const std::int32_t renumbered = RebuildByOwnDefinition(Table, Own);
    if (HoldsEveryValue(Table, carried, copy)) {
      tell(RebuiltText(Table, Own.Texts, renumbered));
      return true;
    }
  }
  StartAnew(Table, Own);
  tell(Format(MLText(kValuesUnknown), {Table.TableName()}) + " " + DescribeKept(Table, copy));
  return true;
}
