#include "punch/OwnTableDefinition.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <set>
#include <utility>

#include "datasets/dataset/VersoTable.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "tablestore/core/EngineManager.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Win1252.h"
#include "punch/TableHelpers.h"

namespace {

void DefineOwnIndexes(TVersoIndexDefs& Defs, const TOwnTableDefinition& Own) {
  Defs.Clear();
  for (const TOwnIndex& index : Own.Indexes)
    Defs.Add(index.Name, index.Fields, index.Options, "", index.Compression, false);
}

bool IsOwnField(const TVersoFieldDef& Def, const TOwnField& Own) {
  return AnsiSameText(Def.Name(), Own.Name) && Def.DataType() == Own.Type && Def.Size() == Own.Size &&
         !Def.Required() && Def.DefaultValue().empty() && Def.MinValue().empty() && Def.MaxValue().empty();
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

void TellRebuilt(const TVersoTable& Table, const TOwnTableTexts& Texts, std::int32_t Renumbered) {
  std::string told = Format(MLText(Texts.Rebuilt), {Table.TableName()});
  if (Renumbered > 0) told += " " + Format(MLText(Texts.Renumbered), {std::to_string(Renumbered)});
  LogWarning("KeepOwnDefinition", told);
  ShowMeldung(nullptr, MLText(Texts.Caption), told);
}

// A field the program does not define is not carried over by the rebuild,
// so the files as they were are first copied to a table of their own,
// named with "_Alt" after the table's name, which the rebuild's alterations
// leave alone. A copy that fails stops the rebuild with its error.
void KeepFilesAsTheyWere(const TVersoTable& Table) {
  const TVersoEngineManager& engine = GetVersoEngineManager();
  const std::string base = IncludeTrailingPathDelimiter(Table.DatabaseName()) + Table.TableName();
  for (const std::string& extension : {engine.DataExtension(), engine.IndexExtension, engine.BlobExtension})
    if (std::filesystem::exists(base + extension))
      std::filesystem::copy_file(base + extension, base + "_Alt" + extension,
                                 std::filesystem::copy_options::overwrite_existing);
}

// Whatever a damaged byte or a repair made of the fields and indexes, the
// program stores its rows by its own: the table is made over to them with
// every row. Kept rows first go under the record-ID index, where no key can
// refuse them.
void RebuildByOwnDefinition(TVersoTable& Table, const TOwnTableDefinition& Own) {
  KeepFilesAsTheyWere(Table);
  DefineOwnFieldsOver(Table.FieldDefs(), Own);
  Table.IndexDefs().Clear();
  AlterToOwnProperties(Table, Own.Properties);
  const std::int32_t renumbered = RenumberSharedKeys(Table, Own);
  // The fields as the first pass numbered them carry the values over.
  Table.FieldDefs().SetUpdated(false);
  Table.FieldDefs().Update();
  DefineOwnIndexes(Table.IndexDefs(), Own);
  AlterToOwnProperties(Table, Own.Properties);
  TellRebuilt(Table, Own.Texts, renumbered);
}

}  // namespace

void AlterToOwnProperties(TVersoTable& Table, const TOwnTableProperties& Properties) {
  Table.AlterTable(Properties.LocaleId, Properties.UserMajor, 0, false, "", "", Properties.IndexPageSize,
                   Properties.BlobBlockSize, -1, "", nullptr, "", "", true);
}

void DefineOwnTable(TVersoTable& Table, const TOwnTableDefinition& Own) {
  Table.FieldDefs().Clear();
  for (const TOwnField& field : Own.Fields) Table.FieldDefs().Add(field.Name, field.Type, field.Size);
  DefineOwnIndexes(Table.IndexDefs(), Own);
}

bool KeepOwnDefinition(TVersoTable& Table, const TOwnTableDefinition& Own) {
  Table.FieldDefs().SetUpdated(false);
  Table.IndexDefs().SetUpdated(false);
  Table.FieldDefs().Update();
  Table.IndexDefs().Update();
  if (HasOwnFields(Table.FieldDefs(), Own) && HasOwnIndexes(Table.IndexDefs(), Own)) return false;
  RebuildByOwnDefinition(Table, Own);
  return true;
}
