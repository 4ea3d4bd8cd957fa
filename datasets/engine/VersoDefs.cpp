/*
 * Converts table definitions between three forms: the dataset layer's own field and index
 * definitions, the platform's TFieldDef and TIndexDef, and the records the storage core works
 * with. The two Add methods that take a name build a complete definition first and pass it to
 * InsertNamed, which puts it into the collection and then names it. BuildTableDefinitions turns
 * both collections into the core's records, and EngineToFieldDef and EngineToIndexDef go the other
 * way. Index records hold key fields by number, so both index conversions need the table's field
 * definitions filled in beforehand. Several setters change more than their own value, which makes
 * the order of calls matter: type before size, and key fields before descending fields before
 * options.
 */
#include "datasets/engine/VersoDefs.h"

#include <algorithm>
#include <memory>

#include "datasets/engine/EngineTexts.h"
#include "datasets/engine/FieldTypeMapping.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Win1252.h"

namespace {

// These two numbers stand in key lists for RecordID and RecordHash. KeyFieldNumber and
// KeyFieldName test for them before looking at the field definitions, so neither needs a
// definition in the collection.
constexpr std::uint16_t RecordIDKey = 65535;
constexpr std::uint16_t RecordHashKey = 65534;
constexpr std::size_t MaxDefinitionText = 100;

// ftBCD is left out because its size is a number of decimals with its own range; CheckFieldSize
// treats it separately.
bool HasLength(TFieldType Type) {
  return Type == ftString || Type == ftFixedChar || Type == ftWideString || Type == ftGuid ||
         Type == ftBytes || Type == ftVarBytes;
}

// Empty parts are dropped, so "A;;B;" gives A and B, and an empty text gives an empty list.
std::vector<std::string> SplitFieldList(const std::string& Text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= Text.size()) {
    // Clamping the end to the text's size ends the loop after the last name. An unclamped npos
    // plus one would wrap to 0 and start again from the beginning.
    const std::size_t end = std::min(Text.find(';', start), Text.size());
    std::string name = Text.substr(start, end - start);
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

std::string JoinNames(const std::vector<std::string>& Names) {
  std::string text;
  for (const std::string& name : Names) text += (text.empty() ? "" : ";") + name;
  return text;
}

// The two special names are compared first, so they win over a field definition of the same name.
// Any other name must be defined: Find raises an error for an unknown one, which is why its result
// is used unchecked.
std::uint16_t KeyFieldNumber(const std::string& Name, const TVersoFieldDefs& Fields) {
  if (SameText(Name, "RecordID")) return RecordIDKey;
  if (SameText(Name, "RecordHash")) return RecordHashKey;
  return static_cast<std::uint16_t>(Fields.Find(Name)->FieldNo());
}

// Reverse of KeyFieldNumber, except that an unknown number gives an empty name instead of an
// error; EngineToIndexDef leaves such key fields out.
std::string KeyFieldName(std::uint16_t Number, const TVersoFieldDefs& Fields) {
  if (Number == RecordIDKey) return "RecordID";
  if (Number == RecordHashKey) return "RecordHash";
  for (int i = 0; i < Fields.Count(); ++i)
    if (Fields.Items(i)->FieldNo() == Number) return Fields.Items(i)->Name();
  return {};
}

// Puts a complete definition into the collection and names it there (the
// name check needs the collection); a refused name takes it out again.
template <class TDef>
TDef* InsertNamed(TCollection& Collection, std::unique_ptr<TDef> Def, const std::string& Name,
                  int InsertPos) {
  Collection.BeginUpdate();
  auto* added = static_cast<TDef*>(Collection.Insert(std::move(Def), InsertPos));
  const TScopeExit endUpdate([&Collection] { Collection.EndUpdate(); }, "InsertNamed");
  // Declared after endUpdate and therefore destroyed before it: a definition with a refused name
  // is deleted while the collection is still inside its update.
  const TScopeFail takeOut([&] { Collection.Delete(added->Index()); }, "InsertNamed");
  added->SetName(Name);
  return added;
}

}  // namespace

// SetDataType gives this size to a field whenever its type is set. For ftBCD it counts decimals,
// for the string and byte types it is a length.
std::int32_t DefaultFieldSize(TFieldType DataType) {
  switch (DataType) {
    case ftString: case ftFixedChar: case ftWideString: return 20;
    case ftBytes: case ftVarBytes: return 16;
    case ftBCD: return 4;
    case ftArray: return 10;
    case ftGuid: return 38;
    default: return 0;
  }
}

// Length types take 1 to 512, ftBCD takes 0 to 32, and every other type must have size 0. A string
// field of size 0 or 513 is therefore refused.
void CheckFieldSize(TFieldType DataType, std::int32_t Size) {
  bool valid = Size == 0;
  if (HasLength(DataType)) valid = Size >= 1 && Size <= 512;
  else if (DataType == ftBCD) valid = Size >= 0 && Size <= 32;
  if (!valid) DatabaseError(enginetext::SInvalidFieldSize);
}

// --- Field definitions -------------------------------------------------------

void TVersoFieldDef::SetFieldNo(std::int32_t Value) { FFieldNo = Value; Changed(); }

// Setting the type discards the earlier size, even when the type stays the same: an ftString of 50
// becomes 20 again. Callers must set the type first and the size afterwards.
void TVersoFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  FSize = DefaultFieldSize(Value);
  Changed();
}

void TVersoFieldDef::SetSize(std::int32_t Value) {
  // While the type is unknown there is no range to check against, so any size is taken; a later
  // SetDataType overwrites it.
  if (FDataType != ftUnknown) CheckFieldSize(FDataType, Value);
  FSize = Value;
  Changed();
}

void TVersoFieldDef::SetAttributes(TFieldAttributes Value) { FAttributes = Value; Changed(); }
// Changes just the faRequired bit and keeps the other attributes, such as faHiddenCol.
void TVersoFieldDef::SetRequired(bool Value) {
  SetAttributes(Value ? (FAttributes | faRequired) : (FAttributes & ~faRequired));
}
void TVersoFieldDef::SetDefaultValue(const std::string& Value) { FDefaultValue = Value; Changed(); }
void TVersoFieldDef::SetMinValue(const std::string& Value) { FMinValue = Value; Changed(); }
void TVersoFieldDef::SetMaxValue(const std::string& Value) { FMaxValue = Value; Changed(); }
void TVersoFieldDef::SetDescription(const std::string& Value) { FDescription = Value; Changed(); }
void TVersoFieldDef::SetCharCase(TFieldCharCase Value) { FCharCase = Value; Changed(); }
void TVersoFieldDef::SetCompression(std::uint8_t Value) { FCompression = Value; Changed(); }

// Writes the members directly, because SetDataType would replace the source's size with the
// default one.
void TVersoFieldDef::Assign(const TFieldDef& Source) {
  FFieldNo = Source.FieldNo();
  SetName(Source.Name());
  FDataType = Source.DataType();
  FSize = Source.Size();
  FAttributes = Source.Attributes();
  Changed();
}

void TVersoFieldDef::Assign(const TVersoFieldDef& Source) {
  if (&Source == this) return;
  FFieldNo = Source.FFieldNo;
  SetName(Source.Name());
  FDataType = Source.FDataType;
  FSize = Source.FSize;
  FAttributes = Source.FAttributes;
  FDefaultValue = Source.FDefaultValue;
  FMinValue = Source.FMinValue;
  FMaxValue = Source.FMaxValue;
  FDescription = Source.FDescription;
  FCharCase = Source.FCharCase;
  FCompression = Source.FCompression;
  Changed();
}

// The default, minimum, maximum, description, character case and compression are not passed on, so
// copying to a TFieldDef and back does not carry them.
void TVersoFieldDef::AssignTo(TFieldDef& Dest) const {
  Dest.SetFieldNo(FFieldNo);
  Dest.SetName(Name());
  Dest.SetDataType(FDataType);
  Dest.SetSize(FSize);
  Dest.SetPrecision(0);
  Dest.SetAttributes(FAttributes);
  Dest.SetInternalCalcField(false);
}

TField* TVersoFieldDef::CreateField(TComponent* Owner, TField*, const std::string& FieldName,
                                   bool) const {
  // The platform's definition of the same field, in a collection of the
  // same table, makes the field exactly as the table's own fields are made.
  const auto* defs = static_cast<const TDefCollection*>(Collection());
  // A definition that is in no collection has no table to refer to, so the scratch collection is
  // then made with a null dataset.
  TFieldDefs scratch(defs ? defs->DataSet() : nullptr);
  TFieldDef* def = scratch.AddFieldDef();
  AssignTo(*def);
  return def->CreateField(Owner, FieldName);
}

// Adds a blank definition with no name or size check; the caller fills it in. The collection owns
// it and the returned pointer only refers to it.
TVersoFieldDef* TVersoFieldDefs::AddFieldDef() {
  return static_cast<TVersoFieldDef*>(TCollection::Insert(std::make_unique<TVersoFieldDef>()));
}

TVersoFieldDef* TVersoFieldDefs::InsertFieldDef(int InsertPos) {
  return static_cast<TVersoFieldDef*>(TCollection::Insert(std::make_unique<TVersoFieldDef>(), InsertPos));
}

TVersoFieldDef* TVersoFieldDefs::Add(const std::string& Name, TFieldType DataType,
                                     std::int32_t Size, bool Required,
                                     const TVersoFieldDefValues& Values, std::int32_t FieldNo,
                                     int InsertPos) {
  if (Name.empty()) DatabaseError(enginetext::SFieldNameMissing, FOwner);
  // The definition is complete and checked before it joins the collection,
  // so a failure leaves the collection as it was.
  auto def = std::make_unique<TVersoFieldDef>();
  def->SetFieldNo(FieldNo);
  def->SetDataType(DataType);
  // SetSize skips its check for ftUnknown, so this call is what refuses a nonzero size for that
  // type.
  CheckFieldSize(DataType, Size);
  def->SetSize(Size);
  def->SetRequired(Required);
  def->SetDefaultValue(Values.DefaultValue);
  def->SetMinValue(Values.MinValue);
  def->SetMaxValue(Values.MaxValue);
  def->SetDescription(Values.Description);
  def->SetCharCase(Values.CharCase);
  def->SetCompression(Values.Compression);
  return InsertNamed(*this, std::move(def), Name, InsertPos);
}

// Asks the dataset for its definitions once, until the updated flag is cleared. The flag is set
// last, so if InitFieldDefs throws, the next call tries again. Without a dataset the collection is
// just marked as updated.
void TVersoFieldDefs::Update() {
  if (!Updated() && DataSet()) DataSet()->InitFieldDefs();
  SetUpdated(true);
}

void TVersoIndexDefs::Update() {
  if (!Updated() && DataSet()) DataSet()->UpdateIndexDefs();
  SetUpdated(true);
}

// Raises an error for a missing name instead of returning null; callers such as KeyFieldNumber use
// the result without a test.
TVersoFieldDef* TVersoFieldDefs::Find(const std::string& Name) const {
  const int pos = IndexOf(Name);
  if (pos < 0) DatabaseErrorFmt(enginetext::SFieldNotFound, Name, FOwner);
  return Items(pos);
}

// --- Index definitions -------------------------------------------------------

void TVersoIndexDef::SetFields(const std::string& Value) {
  // The same text still counts as a change when the index holds an expression, because the
  // ixExpression flag has to be cleared for the text to be read as a field list.
  if (Value == FFieldExpression && !(FOptions & ixExpression)) return;
  FOptions &= ~ixExpression;
  FFieldExpression = Value;
  Changed();
}

// A nonempty list switches ixDescending on, but an empty one leaves the flag as it was.
void TVersoIndexDef::SetDescFields(const std::string& Value) {
  FDescFields = Value;
  if (!Value.empty()) FOptions |= ixDescending;
  Changed();
}

// Replaces all options, including an ixDescending that SetDescFields switched on. When descending
// is asked for without a field list, all key fields become descending: with fields "A;B" the list
// becomes "A;B". The key fields must therefore be set before this call.
void TVersoIndexDef::SetOptions(TIndexOptions Value) {
  FOptions = Value;
  if ((Value & ixDescending) && FDescFields.empty()) FDescFields = FFieldExpression;
  Changed();
}

void TVersoIndexDef::SetCompression(TIndexCompression Value) { FCompression = Value; Changed(); }
void TVersoIndexDef::SetNoKeyStatistics(bool Value) { FNoKeyStatistics = Value; Changed(); }

// The placeholder is for display; Name itself stays empty for an unnamed primary index.
std::string TVersoIndexDef::DisplayName() const {
  if (Name().empty() && (FOptions & ixPrimary)) return "<Primary>";
  return Name();
}

void TVersoIndexDef::Assign(const TVersoIndexDef& Source) {
  if (&Source == this) return;
  SetName(Source.Name());
  FFieldExpression = Source.FFieldExpression;
  FDescFields = Source.FDescFields;
  FOptions = Source.FOptions;
  FCompression = Source.FCompression;
  FNoKeyStatistics = Source.FNoKeyStatistics;
  Changed();
}

// Compression and key statistics go back to their defaults, so nothing of the definition's earlier
// settings remains. Options are written directly, so no descending list is derived from them here.
void TVersoIndexDef::Assign(const TIndexDef& Source) {
  SetName(Source.Name());
  FFieldExpression = Source.Fields();
  FDescFields = Source.DescFields();
  FOptions = Source.Options();
  FCompression = icNone;
  FNoKeyStatistics = false;
  Changed();
}

// Compression and the key statistics setting are not passed on to the platform's definition.
void TVersoIndexDef::AssignTo(TIndexDef& Dest) const {
  Dest.SetName(Name());
  Dest.SetFields(Fields());
  Dest.SetDescFields(FDescFields);
  Dest.SetOptions(FOptions);
}

TVersoIndexDef* TVersoIndexDefs::AddIndexDef() {
  return static_cast<TVersoIndexDef*>(Insert(std::make_unique<TVersoIndexDef>()));
}

TVersoIndexDef* TVersoIndexDefs::Add(const std::string& Name, const std::string& Fields,
                                     TIndexOptions Options, const std::string& DescFields,
                                     TIndexCompression Compression, bool NoKeyStatistics) {
  // The comparison ignores case and includes empty names, so a collection takes just one unnamed
  // index through this method.
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name(), Name))
      DatabaseErrorFmt(enginetext::SDuplicateIndexName, Name, FOwner);
  auto def = std::make_unique<TVersoIndexDef>();
  def->SetFields(Fields);
  def->SetDescFields(DescFields);
  // SetOptions replaces the flags, so the ixDescending that SetDescFields may have set is added
  // back. With DescFields "B" and Options ixUnique, the index ends up both unique and descending.
  def->SetOptions(Options | (def->Options() & ixDescending));
  def->SetCompression(Compression);
  def->SetNoKeyStatistics(NoKeyStatistics);
  return InsertNamed(*this, std::move(def), Name, -1);
}

TVersoIndexDef* TVersoIndexDefs::Find(const std::string& Name) const {
  const int pos = IndexOf(Name);
  if (pos < 0) DatabaseErrorFmt(enginetext::SIndexNotFound, Name, FOwner);
  return Items(pos);
}

// Looks for an index on exactly these fields first, then for one whose key starts with them; among
// equals the first in the collection wins. Returns null when there is none, where
// FindIndexForFields raises an error.
TVersoIndexDef* TVersoIndexDefs::GetIndexForFields(const std::string& Fields,
                                                   bool CaseInsensitive) const {
  // Expression indexes are passed over because their text is not a field list. CaseInsensitive
  // demands a case-insensitive index; when it is false, either kind will do.
  auto usable = [&](const TVersoIndexDef& def) {
    return !(def.Options() & ixExpression) &&
           (!CaseInsensitive || (def.Options() & ixCaseInsensitive));
  };
  for (int i = 0; i < Count(); ++i)
    if (usable(*Items(i)) && AnsiSameText(Items(i)->Fields(), Fields)) return Items(i);
  for (int i = 0; i < Count(); ++i) {
    const std::string own = Items(i)->Fields();
    if (!usable(*Items(i)) || own.size() < Fields.size()) continue;
    if (!AnsiSameText(own.substr(0, Fields.size()), Fields)) continue;
    // The match must end at a whole field name. For "A;B", an index on "A;B;C" fits because a
    // semicolon follows, while one on "A;BC" does not.
    if (own.size() == Fields.size() || own[Fields.size()] == ';') return Items(i);
  }
  return nullptr;
}

TVersoIndexDef* TVersoIndexDefs::FindIndexForFields(const std::string& Fields) const {
  TVersoIndexDef* def = GetIndexForFields(Fields, false);
  if (!def) DatabaseErrorFmt(enginetext::SNoIndexForFields, Fields, FOwner);
  return def;
}

// --- The core's records --------------------------------------------------------

TVersoFieldDefinition FieldDefToEngine(const TVersoFieldDef& Def) {
  // Names and texts longer than the record's limits are cut without an error: a description of 130
  // characters keeps its first 100.
  TVersoFieldDefinition record;
  record.FieldName = Def.Name().substr(0, MaxFieldNameLength);
  record.FieldNum = static_cast<std::uint16_t>(Def.FieldNo());
  const TVersoEngineType type = FieldTypeToEngineType(Def.DataType());
  record.DataType = type.DataType;
  record.SubType = type.SubType;
  // What Size means depends on the type: a length for strings and bytes, the decimals for ftBCD.
  // For other types except ftGuid it is not written to the record.
  const TFieldType t = Def.DataType();
  if (t == ftString || t == ftBytes || t == ftVarBytes || t == ftFixedChar || t == ftWideString)
    record.Length = static_cast<std::uint16_t>(Def.Size());
  if (t == ftBCD) record.Decimals = static_cast<std::uint8_t>(Def.Size());
  // The length is fixed here whatever size the definition holds, and equals the default size for
  // this type.
  if (t == ftGuid) record.Length = 38;
  record.Required = Def.Required();
  record.Default = Def.DefaultValue().substr(0, MaxDefinitionText);
  record.Minimum = Def.MinValue().substr(0, MaxDefinitionText);
  record.Maximum = Def.MaxValue().substr(0, MaxDefinitionText);
  record.Description = Def.Description().substr(0, MaxDefinitionText);
  record.CharCase = static_cast<std::uint8_t>(Def.CharCase());
  record.Compression = Def.Compression();
  return record;
}

void EngineToFieldDef(const TVersoFieldDefinition& Record, TVersoFieldDef& Def) {
  Def.SetFieldNo(Record.FieldNum);
  Def.SetName(Record.FieldName);
  Def.SetDataType(EngineTypeToFieldType(Record.DataType, Record.SubType));
  // SetDataType has just put in a default size, so the size is always set again, to 0 for types
  // that carry none. SetSize checks it against the field type and raises an error if it does not
  // fit.
  std::int32_t size = 0;
  if (Record.DataType == 1 || Record.DataType == 9 || Record.DataType == 15) size = Record.Length;
  if (Record.DataType == 8) size = Record.Decimals;
  Def.SetSize(size);
  Def.SetRequired(Record.Required);
  // SetAttributes replaces the whole set, so the current attributes are read back in to keep the
  // required flag set just before.
  if (Record.Hidden) Def.SetAttributes(Def.Attributes() | faHiddenCol);
  Def.SetDefaultValue(Record.Default);
  Def.SetMinValue(Record.Minimum);
  Def.SetMaxValue(Record.Maximum);
  Def.SetDescription(Record.Description);
  Def.SetCharCase(static_cast<TFieldCharCase>(Record.CharCase));
  Def.SetCompression(Record.Compression);
}

TVersoIndexDefinition IndexDefToEngine(const TVersoIndexDef& Def, const TVersoFieldDefs& Fields) {
  TVersoIndexDefinition record;
  record.IndexName = Def.Name().substr(0, MaxFieldNameLength);
  record.KeyDescending = (Def.Options() & ixDescending) != 0;
  record.KeyCaseInsensitive = (Def.Options() & ixCaseInsensitive) != 0;
  record.KeyUnique = (Def.Options() & ixUnique) != 0;
  std::size_t count = 0;
  for (const std::string& name : SplitFieldList(Def.Fields())) {
    // Key fields beyond the core's limit are left out, and count then bounds the search for
    // descending fields below.
    if (count == VersoMaxKeyFields) break;
    record.KeyFields[count++] = KeyFieldNumber(name, Fields);
  }
  record.KeyFieldCount = static_cast<std::uint8_t>(count);
  // Descending fields are marked by their position in the key, not by field number. With fields
  // "A;B;C" and descending list "C", only entry 2 is set. A defined field that is not in the key
  // has no effect, but an unknown name raises an error.
  for (const std::string& name : SplitFieldList(Def.DescFields())) {
    const std::uint16_t number = KeyFieldNumber(name, Fields);
    for (std::size_t pos = 0; pos < count; ++pos)
      if (record.KeyFields[pos] == number) record.KeyDescendingFields[pos] = true;
  }
  record.KeyCompressionType = static_cast<std::uint8_t>(Def.Compression());
  record.NoKeyStatistics = Def.NoKeyStatistics();
  return record;
}

void EngineToIndexDef(const TVersoIndexDefinition& Record, int IndexPos,
                      const TVersoFieldDefs& Fields, TVersoIndexDef& Def) {
  Def.SetName(Record.IndexName);
  // The record carries no primary flag; position 0 makes an index the primary one, matching where
  // BuildTableDefinitions puts it.
  TIndexOptions options = IndexPos == 0 ? TIndexOptions{ixPrimary} : TIndexOptions{0};
  if (Record.KeyDescending) options |= ixDescending;
  if (Record.KeyCaseInsensitive) options |= ixCaseInsensitive;
  if (Record.KeyUnique) options |= ixUnique;
  std::vector<std::string> names, descending;
  for (std::size_t pos = 0; pos < Record.KeyFieldCount && pos < VersoMaxKeyFields; ++pos) {
    const std::string name = KeyFieldName(Record.KeyFields[pos], Fields);
    // A key number without a field definition is skipped; the remaining fields keep their order.
    if (name.empty()) continue;
    names.push_back(name);
    if (Record.KeyDescendingFields[pos]) descending.push_back(name);
  }
  Def.SetFields(JoinNames(names));
  Def.SetDescFields(JoinNames(descending));
  // Must come after the two field lists. It keeps the flag that marked descending fields switched
  // on, and if the record is descending with no field marked, SetOptions makes the whole key
  // descending.
  Def.SetOptions(options | (Def.Options() & ixDescending));
  Def.SetCompression(static_cast<TIndexCompression>(Record.KeyCompressionType));
  Def.SetNoKeyStatistics(Record.NoKeyStatistics);
}

TVersoTableDefinitions BuildTableDefinitions(const TVersoFieldDefs& Fields,
                                             const TVersoIndexDefs& Indexes) {
  TVersoTableDefinitions result;
  for (int i = 0; i < Fields.Count(); ++i) {
    TVersoFieldDefinition record = FieldDefToEngine(*Fields.Items(i));
    if (record.FieldNum == 0) record.FieldNum = static_cast<std::uint16_t>(i + 1);
    result.Fields.push_back(record);
  }
  // Slot 0 is reserved for the primary index. The automatic one holds it until a definition with
  // ixPrimary replaces it, so secondary indexes start at slot 1 wherever the primary stands in the
  // collection.
  result.Indexes.push_back(AutoPrimaryIndexDefinition());
  for (int i = 0; i < Indexes.Count(); ++i) {
    const TVersoIndexDef& def = *Indexes.Items(i);
    if (def.Options() & ixPrimary) result.Indexes[0] = IndexDefToEngine(def, Fields);
    else result.Indexes.push_back(IndexDefToEngine(def, Fields));
  }
  // Counts the secondary indexes only, and must be taken before the list is padded. Two secondary
  // indexes give three entries and a count of 2.
  result.NumberOfIndexes = static_cast<std::int32_t>(result.Indexes.size()) - 1;
  // The core's slot list has room for the text index after the secondary
  // ones; it is never shorter than that.
  const auto slots = static_cast<std::size_t>(VersoIndexSlotCount);
  // Only ever lengthens the list; the added entries are default records that the count above does
  // not include.
  if (result.Indexes.size() < slots) result.Indexes.resize(slots);
  return result;
}
