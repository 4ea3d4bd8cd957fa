// TVersoDBDataSet (holding the database) and TVersoTable (binding,
// opening, existence, structure and creation of a table).
#include "datasets/dataset/VersoTable.h"

#include <algorithm>

#include "datasets/dataset/DataSetTexts.h"
#include "datasets/dataset/VersoTableCursor.h"
#include "datasets/engine/Database.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/EngineTexts.h"
#include "datasets/engine/FieldTypeMapping.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/StringList.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/tableops/TableCreation.h"

namespace {

// Names are stored with "/" alone, so "data\orders" and "data/orders" compare equal and
// SetTableName has one separator to search for.
std::string WithForwardSlashes(std::string Value) {
  std::replace(Value.begin(), Value.end(), '\\', '/');
  return Value;
}

}  // namespace

// ---- TVersoDBDataSet -----------------------------------------------------------

TVersoDBDataSet::~TVersoDBDataSet() {
  // Close gives back flag 0 through CloseCursor. Another purpose flag may still hold the database,
  // so what is left is released explicitly.
  Destroying();
  Close();
  if (FDatabase) ReleaseDatabase();
}

void TVersoDBDataSet::SetDatabaseName(const std::string& Value) {
  // While the component loads, the value is stored as it comes, without conversion, checks or a
  // change event.
  if (ComponentState().Loading) {
    FDatabaseName = Value;
    return;
  }
  const std::string name = WithForwardSlashes(Value);
  if (name == FDatabaseName) return;
  CheckInactive();
  // A closed dataset can still hold its database for another purpose, such as flag 3. Changing the
  // name then would leave FDatabase pointing at a database the name no longer describes.
  if (FDatabase) DatabaseError(enginetext::SDatabaseOpen, this);
  FDatabaseName = name;
  // TVersoTable answers this event by marking its field and index definitions stale, as they
  // described a table in the previous database.
  DataEvent(dePropertyChange, 0);
}

void TVersoDBDataSet::SetSessionName(const std::string& Value) {
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName = Value;
  DataEvent(dePropertyChange, 0);
}

TVersoDatabaseManager* TVersoDBDataSet::DBHandle() const { return FDatabase ? FDatabase->Handle() : nullptr; }

TVersoSession* TVersoDBDataSet::DBSession() const {
  // A held database decides first, even over SessionName. Otherwise a name that is empty or not
  // found leads to the default session.
  if (FDatabase && FDatabase->Session()) return FDatabase->Session();
  TVersoSession* named = Engine() && !FSessionName.empty() ? Engine()->FindSession(FSessionName) : nullptr;
  return named ? named : Session();
}

bool TVersoDBDataSet::SetDBFlag(int Flag, bool Value) {
  // The flags live in 16 bits, so other numbers are refused and reported as not set.
  if (Flag < 0 || Flag > 15) return false;
  const auto bit = static_cast<std::uint16_t>(1u << Flag);
  const bool wasSet = (FDBFlags & bit) != 0;
  if (Value == wasSet) return wasSet;
  if (Value) {
    // From no flags, setting 0 opens the database and setting 3 only adds a bit (1, then 9).
    // Clearing 3 leaves 1, and clearing 0 releases the database. The bit is stored after
    // HoldDatabase returns, so an open that raises leaves no flag claiming a database.
    if (FDBFlags == 0) HoldDatabase();
    FDBFlags |= bit;
  } else {
    // The bit goes before the release, so the flags are already empty if closing raises.
    FDBFlags &= static_cast<std::uint16_t>(~bit);
    if (FDBFlags == 0) ReleaseDatabase();
  }
  return wasSet;
}

// A database component placed in the default session serves a dataset of
// another session that names it: it moves to that session, which needs it
// disconnected (its own check refuses a connected one, so no open dataset
// of the default session loses its database under it). A folder's
// temporary database stays where it is: every session makes its own, and
// moving one that is in use would only refuse the open.
void TVersoDBDataSet::AdoptDefaultSessionDatabase(TVersoSession& Named) {
  // A database the named session already knows takes precedence, so nothing needs to move.
  if (FDatabaseName.empty() || Named.FindDatabase(FDatabaseName)) return;
  TVersoSession* standard = Session();
  // DBSession falls back to the default session when the name is not found; the database is then
  // already where it will be looked up.
  if (!standard || standard == &Named) return;
  TVersoDatabase* database = standard->FindDatabase(FDatabaseName);
  if (database && !database->Temporary()) database->SetSessionName(FSessionName);
}

TVersoDatabase* TVersoDBDataSet::OpenDatabase() {
  TVersoSession* session = DBSession();
  if (!session) DatabaseError(enginetext::SEngineNotActive, this);
  if (!FSessionName.empty()) AdoptDefaultSessionDatabase(*session);
  return session->OpenDatabase(FDatabaseName);
}

void TVersoDBDataSet::CloseDatabase(TVersoDatabase* Database) {
  if (Database && Database->Session()) Database->Session()->CloseDatabase(Database);
}

void TVersoDBDataSet::HoldDatabase() {
  // The notification request lets Notification drop the pointer if the database component is
  // destroyed while held.
  FDatabase = OpenDatabase();
  FDatabase->RegisterClient(this);
  FreeNotification(FDatabase);
}

void TVersoDBDataSet::ReleaseDatabase() {
  TVersoDatabase* database = FDatabase;
  // The member is cleared before anything that may raise, so a failed release leaves no pointer
  // behind and the next hold starts anew. The local copy carries the remaining steps.
  FDatabase = nullptr;
  if (!database) return;
  RemoveFreeNotification(database);
  database->UnRegisterClient(this);
  CloseDatabase(database);
}

void TVersoDBDataSet::Notification(TComponent* Component, TOperation Operation) {
  TVersoDataSet::Notification(Component, Operation);
  if (Operation != opRemove || Component != FDatabase) return;
  // Nothing is released here because the database is already going away. With the flags at zero, a
  // later clearing of any flag does nothing, and the next one set opens the database again.
  FDatabase = nullptr;
  FDBFlags = 0;
}

void TVersoDBDataSet::OpenCursor(bool InfoQuery) {
  // The flag comes first because CreateHandle builds its cursor on DBHandle, which is null until
  // the database is held.
  SetDBFlag(0, true);
  TVersoDataSet::OpenCursor(InfoQuery);
}

void TVersoDBDataSet::CloseCursor() {
  // The cursor closes before its database may be released; flag 0 can be the last one holding it.
  TVersoDataSet::CloseCursor();
  SetDBFlag(0, false);
}

TVersoDBDataSet::TFlagHold::TFlagHold(TVersoDBDataSet& DataSet, int Flag)
    : FDataSet(DataSet), FFlag(Flag), FWasSet(DataSet.SetDBFlag(Flag, true)) {}

TVersoDBDataSet::TFlagHold::~TFlagHold() {
  // The flag was set before this hold, so an outer holder or the open dataset still needs it and
  // will clear it.
  if (FWasSet) return;
  // An exception leaving a destructor would end the program, so it is reported through the dataset
  // instead.
  try {
    FDataSet.SetDBFlag(FFlag, false);
  } catch (...) {
    // The dataset has let go of its database already; a core database left open closes with its session.
    FDataSet.HandleException();
  }
}

// ---- TVersoTable ----------------------------------------------------------------

TVersoTable::TVersoTable(TComponent* Owner)
    : TVersoDBDataSet(Owner),
      FFieldDefs(std::make_unique<TVersoFieldDefs>(this, this)),
      FIndexDefs(std::make_unique<TVersoIndexDefs>(this, this)) {
  // Changes to the table's definitions go to DefChanged, which decides whether they count as
  // edited by the user. The callback may capture this because the table owns FFieldDefs.
  FFieldDefs->OnUpdate = [this](TDefCollection* Defs) { DefChanged(Defs); };
}

TVersoTable::~TVersoTable() {
  // The close runs here, while the definition collections still exist and virtual calls still
  // reach this class.
  Destroying();
  Close();
  DetachMaster();
}

void TVersoTable::SetTableName(const std::string& Value) {
  if (ComponentState().Loading) {
    FTableName = Value;
    return;
  }
  const std::string name = WithForwardSlashes(Value);
  if (name == FTableName) return;
  CheckInactive();
  // For "data\orders.dat", the name is now "data/orders.dat" and the slash is at 4: DatabaseName
  // becomes "data/" and TableName "orders.dat". The database name is set first, so if it is
  // refused the table name stays unchanged.
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    SetDatabaseName(name.substr(0, slash + 1));
    FTableName = name.substr(slash + 1);
  } else {
    FTableName = name;
  }
  DataEvent(dePropertyChange, 0);
}

void TVersoTable::SetExclusive(bool Value) {
  // The setting is copied to the cursor only when CreateHandle opens it, so a change on an open
  // table would not reach the cursor.
  CheckInactive();
  FExclusive = Value;
}

void TVersoTable::SetReadOnly(bool Value) {
  CheckInactive();
  FReadOnly = Value;
}

// The choice is stored only once an open table has switched to it, so a
// refused name (10022, no index for the fields) leaves the active index and
// its name as they were.
void TVersoTable::SetIndexName(const std::string& Value) {
  if (Active()) CheckBrowseMode();
  // FIndexName holds either an index name or a field list, and FFieldsIndex tells which. Equal
  // text is therefore no change only when the mode is the same too.
  if (!FFieldsIndex && Value == FIndexName) return;
  if (Handle()) ChangeIndex(Value);
  FIndexName = Value;
  FFieldsIndex = false;
  // The linked index fields depend on the active index, so the master range is checked after the
  // switch.
  if (Handle()) CheckIndexAndMasterRange();
}

void TVersoTable::SetIndexFieldNames(const std::string& Value) {
  if (Active()) CheckBrowseMode();
  if (FFieldsIndex && Value == FIndexName) return;
  if (Handle()) {
    std::string name;
    // An empty list leaves the name empty, and ChangeIndex gets that empty name without any search
    // by fields.
    if (!Value.empty()) {
      UpdateIndexDefs();
      name = FIndexDefs->FindIndexForFields(Value)->Name();
    }
    ChangeIndex(name);
  }
  FIndexName = Value;
  // An empty list also leaves the by-fields mode, so both properties then read as empty.
  FFieldsIndex = !Value.empty();
  if (Handle()) CheckIndexAndMasterRange();
}

void TVersoTable::CheckTableName() const {
  if (FTableName.empty()) DatabaseError(datasettext::SMissingTableName, this);
}

bool TVersoTable::Exists() {
  if (Active()) return true;
  // A missing name is answered with false here, where opening or creating the table would raise.
  if (FTableName.empty()) return false;
  // DBHandle is null on a closed table unless a flag holds the database, so the hold must outlive
  // the call below.
  const TFlagHold hold(*this, 3);
  return DBHandle()->TableExists(FTableName, false, false);
}

TVersoCursor* TVersoTable::CreateHandle() {
  CheckTableName();
  // The definitions may come from an earlier open and are read again when next needed.
  FIndexDefs->SetUpdated(false);
  auto cursor = std::make_unique<TVersoCursor>(DBHandle());
  cursor->SetTableName(FTableName);
  cursor->Exclusive = FExclusive;
  cursor->ReadOnly = FReadOnly;
  cursor->OpenCursor();
  {
    // The cursor is already open here, so a refused index must close it before the exception goes
    // on. The inner block ends this guard before the cursor is handed over.
    const TScopeFail close([&cursor] { cursor->CloseCursor(true); }, "TVersoTable::CreateHandle");
    ApplyIndexToCursor(*cursor);
  }
  // The cursor's own setting after opening is copied back, because GetCanModify decides by
  // FReadOnly.
  FReadOnly = cursor->ReadOnly;
  // Until here the unique_ptr frees the cursor on any exception; from now on the caller owns it.
  return cursor.release();
}

void TVersoTable::ApplyIndexToCursor(TVersoCursor& Cursor) {
  // FHandle is not set yet while the table opens, so the definitions needed to find an index by
  // its fields are read from the cursor passed in. An empty name leaves the cursor on the index it
  // opened with.
  std::string name = FIndexName;
  if (FFieldsIndex && !FIndexName.empty()) {
    // The index definitions name their fields through FieldDefs.
    if (!FFieldDefs->Updated()) ReadFieldDefsFrom(Cursor);
    ReadIndexDefs(Cursor);
    name = FIndexDefs->FindIndexForFields(FIndexName)->Name();
  }
  if (!name.empty()) Cursor.SetIndexName(name);
}

// ---- Structure ---------------------------------------------------------------------

void TVersoTable::ClearFieldDefs() {
  TVersoDataSet::ClearFieldDefs();
  // Tells DefChanged that the clearing comes from reading the structure, so it does not set
  // StoreDefs.
  FClearingTableDef = true;
  FFieldDefs->Clear();
  FClearingTableDef = false;
}

void TVersoTable::AddFieldDesc(const TVersoFieldDefinition& Definition) {
  TVersoDataSet::AddFieldDesc(Definition);
  // The base class has taken the field already; a type without a counterpart is left out of the
  // table's definitions only.
  if (EngineTypeToFieldType(Definition.DataType, Definition.SubType) == ftUnknown) return;
  FAddingTableDef = true;
  // Resets the flag even when the conversion raises; left set, it would keep later edits by the
  // user from setting StoreDefs.
  const TScopeExit added([this] { FAddingTableDef = false; }, "TVersoTable::AddFieldDesc");
  EngineToFieldDef(Definition, *FFieldDefs->AddFieldDef());
}

void TVersoTable::InitFieldDefs() {
  const TFlagHold hold(*this, 4);
  CheckTableName();
  const TTableCursor cursor(*this, false, true);
  ReadFieldDefsFrom(*cursor);
}

void TVersoTable::ReadFieldDefsFrom(TVersoCursor& Cursor) {
  // ReadFieldDefs works on FHandle, so the given cursor stands in for the table's own during the
  // read. The guard puts the own one back on every path, as the given cursor may be a temporary
  // one.
  TVersoCursor* const own = FHandle;
  FHandle = &Cursor;
  {
    const TScopeExit back([this, own] { FHandle = own; }, "TVersoTable::ReadFieldDefsFrom");
    ReadFieldDefs(false);
  }
  // One read fills two collections, the dataset's own and the table's, through AddFieldDesc. Both
  // are marked current only once the read has succeeded.
  TDataSet::FieldDefs().SetUpdated(true);
  FFieldDefs->SetUpdated(true);
}

void TVersoTable::ReadIndexDefs(TVersoCursor& Cursor) {
  FIndexDefs->Clear();
  // The upper bound is included: with an IndexCount of 2, the positions 0, 1 and 2 give three
  // definitions.
  for (std::int32_t position = 0; position <= Cursor.IndexCount(); ++position) {
    TVersoIndexDef* def = FIndexDefs->AddIndexDef();
    EngineToIndexDef(Cursor.GetIndexDefinition(static_cast<std::uint8_t>(position)), position, *FFieldDefs, *def);
  }
  FIndexDefs->SetUpdated(true);
}

void TVersoTable::UpdateIndexDefs() {
  if (FIndexDefs->Updated()) return;
  // Holding flag 5 around InitFieldDefs, which takes flag 4 for itself, keeps the database open
  // between the two reads.
  const TFlagHold hold(*this, 5);
  // Index definitions name their fields through the field definitions, so those must be current
  // first.
  if (!FFieldDefs->Updated()) InitFieldDefs();
  const TTableCursor cursor(*this, false, true);
  ReadIndexDefs(*cursor);
}

void TVersoTable::DataEvent(TDataEvent Event, std::intptr_t Info) {
  // Marked stale before the event is passed on, so whoever reacts to it finds the definitions due
  // for a new read.
  if (Event == dePropertyChange) {
    TDataSet::FieldDefs().SetUpdated(false);
    FFieldDefs->SetUpdated(false);
    FIndexDefs->SetUpdated(false);
  }
  TVersoDBDataSet::DataEvent(Event, Info);
}

void TVersoTable::DefChanged(TDefCollection* Sender) {
  // Only changes made from outside set StoreDefs; filling or clearing the collection while reading
  // the table does not.
  if (!FAddingTableDef && !FClearingTableDef && Sender == FFieldDefs.get()) StoreDefs = true;
  TVersoDBDataSet::DefChanged(Sender);
}

// ---- Creating ----------------------------------------------------------------------

void TVersoTable::MovePrimaryIndexFirst() {
  // With A, B and primary P, P moves to the front and the order becomes P, A, B. A further primary
  // then meets P at position 0 and raises, as does one found when the first index is primary
  // already.
  for (int i = 1; i < FIndexDefs->Count(); ++i) {
    if (!(FIndexDefs->Items(i)->Options() & ixPrimary)) continue;
    if (FIndexDefs->Items(0)->Options() & ixPrimary) DatabaseError(datasettext::SOnlyOnePrimaryIndex, this);
    FIndexDefs->Items(i)->SetIndex(0);
  }
}

namespace {

TVersoIndexDefinition TextIndexDefinition(const std::string& Fields, const TVersoFieldDefs& FieldDefs) {
  // The collection exists only to build the definition; the engine record is made from it before
  // it goes out of scope.
  TVersoIndexDefs defs;
  TVersoIndexDef* def = defs.Add("Sys Text", Fields, 0, {}, icFull, true);
  return IndexDefToEngine(*def, FieldDefs);
}

// The thirteen values every caller of CreateTable and AlterTable passes,
// as the core takes them; the stop words live as long as the value.
struct TNewTable {
  TVersoTableProperties Properties;
  std::unique_ptr<TVersoLocaleStringList> StopWords;
};

TNewTable NewTableProperties(std::int32_t LocaleID, std::uint16_t UserMajorVersion, std::uint16_t UserMinorVersion,
                             bool Encrypted, const std::string& Password, const std::string& Description,
                             std::int32_t IndexPageSize, std::int32_t BlobBlockSize, std::int32_t LastAutoIncValue,
                             const TStringList* StopWords, const std::string& SpaceChars,
                             const std::string& IncludeChars) {
  TNewTable table;
  // Without a list the pointer in the properties stays null, which differs from passing an empty
  // list.
  if (StopWords) {
    table.StopWords = std::make_unique<TVersoLocaleStringList>();
    for (int i = 0; i < StopWords->Count(); ++i) table.StopWords->Add(StopWords->Strings(i));
  }
  TVersoTableProperties& properties = table.Properties;
  properties.LocaleID = static_cast<std::uint32_t>(LocaleID);
  properties.UserMajorVersion = UserMajorVersion;
  properties.UserMinorVersion = UserMinorVersion;
  properties.Encrypted = Encrypted;
  properties.Password = Password;
  properties.Description = Description;
  properties.IndexPageSize = IndexPageSize;
  properties.BlobBlockSize = BlobBlockSize;
  properties.LastAutoIncID = LastAutoIncValue;
  // A plain pointer to the list owned by the same TNewTable. The list is on the heap, so it stays
  // in place when the struct is moved, but the struct must outlive every use of the properties.
  properties.TextIndexStopWords = table.StopWords.get();
  properties.TextIndexSpaceChars = StringToCharSet(SpaceChars);
  properties.TextIndexIncludeChars = StringToCharSet(IncludeChars);
  return table;
}

}  // namespace

// Defined here so that the header needs only a forward declaration and not the engine's definition
// type.
struct TVersoTable::TDefinitionRecords : TVersoTableDefinitions {};

TVersoTable::TDefinitionRecords TVersoTable::DefinitionRecords(const std::string& TextIndexFields) {
  // Must come before the records are built, since they follow the order of IndexDefs. The
  // full-text index, when asked for, goes into the last slot, VersoIndexSlotCount - 1, and is not
  // entered in IndexDefs.
  MovePrimaryIndexFirst();
  TDefinitionRecords records{BuildTableDefinitions(*FFieldDefs, *FIndexDefs)};
  if (!TextIndexFields.empty())
    records.Indexes[VersoIndexSlotCount - 1] = TextIndexDefinition(TextIndexFields, *FFieldDefs);
  return records;
}

// A table made in code from field objects alone (no definitions): its
// persistent data fields, else the dataset's own field definitions.
void TVersoTable::FieldDefsFromFields() {
  for (int i = 0; i < Fields().Count(); ++i) {
    const TField* field = Fields()[i];
    // Other kinds of field, such as calculated ones, have no column in the table.
    if (field->FieldKind() != fkData) continue;
    FFieldDefs->Add(field->FieldName(), field->DataType(), field->Size(), field->Required(), {}, field->FieldNo());
  }
  // The dataset's own definitions serve only when no data field was found, so the two sources are
  // not mixed.
  if (FFieldDefs->Count() > 0) return;
  for (int i = 0; i < TDataSet::FieldDefs().Count(); ++i) FFieldDefs->AddFieldDef()->Assign(*TDataSet::FieldDefs().Items(i));
}

void TVersoTable::NumberNewFields() {
  // The highest number is found over the whole list first, since a new field may stand before old
  // ones. Numbers 1, 0, 3, 0 become 1, 4, 3, 5; the gap at 2 is not filled, so a new field does
  // not take the number of a dropped one.
  int highest = 0;
  for (int i = 0; i < FFieldDefs->Count(); ++i) highest = std::max(highest, FFieldDefs->Items(i)->FieldNo());
  for (int i = 0; i < FFieldDefs->Count(); ++i)
    if (FFieldDefs->Items(i)->FieldNo() == 0) FFieldDefs->Items(i)->SetFieldNo(++highest);
}

void TVersoTable::CreateTable(std::int32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                              std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
                              const std::string& NewDescription, std::int32_t NewIndexPageSize,
                              std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncValue,
                              const std::string& NewTextIndexFields, const TStringList* NewTextIndexStopWords,
                              const std::string& NewTextIndexSpaceChars,
                              const std::string& NewTextIndexIncludeChars) {
  CheckInactive();
  CheckTableName();
  if (FFieldDefs->Count() == 0) FieldDefsFromFields();
  // Declared before the cursor, so on leaving the cursor is destroyed first and the database
  // released after it.
  const TFlagHold hold(*this, 3);
  TVersoCursor cursor(DBHandle());
  cursor.SetTableName(FTableName);
  cursor.Exclusive = true;
  // A new table has no data to match by number, so the fields are numbered 1, 2, 3 in list order,
  // replacing any numbers they had. This comes before the records are built from them.
  for (int i = 0; i < FFieldDefs->Count(); ++i) FFieldDefs->Items(i)->SetFieldNo(i + 1);
  TDefinitionRecords records = DefinitionRecords(NewTextIndexFields);
  // Kept in a named variable through the call below, as its properties point to the stop words it
  // owns.
  const TNewTable table = NewTableProperties(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                                             NewPassword, NewDescription, NewIndexPageSize, NewBlobBlockSize,
                                             NewLastAutoIncValue, NewTextIndexStopWords, NewTextIndexSpaceChars,
                                             NewTextIndexIncludeChars);
  ::CreateTable(cursor, table.Properties, false, records.Fields, records.NumberOfIndexes, records.Indexes, false);
}

void TVersoTable::AlterTable(std::int32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                             std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
                             const std::string& NewDescription, std::int32_t NewIndexPageSize,
                             std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncValue,
                             const std::string& NewTextIndexFields, const TStringList* NewTextIndexStopWords,
                             const std::string& NewTextIndexSpaceChars, const std::string& NewTextIndexIncludeChars,
                             bool SuppressBackups) {
  CheckInactive();
  CheckTableName();
  const TFlagHold hold(*this, 3);
  TVersoCursor cursor(DBHandle());
  cursor.SetTableName(FTableName);
  cursor.Exclusive = true;
  // Unlike CreateTable, this keeps the existing numbers: they tie each field to its old data, and
  // renumbering would break that link.
  NumberNewFields();
  TDefinitionRecords records = DefinitionRecords(NewTextIndexFields);
  const TNewTable table = NewTableProperties(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                                             NewPassword, NewDescription, NewIndexPageSize, NewBlobBlockSize,
                                             NewLastAutoIncValue, NewTextIndexStopWords, NewTextIndexSpaceChars,
                                             NewTextIndexIncludeChars);
  // Lives through the call below and passes the cursor's reports to this table's events; it is
  // destroyed before the cursor it refers to.
  const TCursorReportRoute route(cursor, this, OnAlterProgress, OnDataLost);
  ::AlterTable(cursor, table.Properties, SuppressBackups, route.SendProgress(), route.SendDataLost(), records.Fields,
               records.NumberOfIndexes, records.Indexes);
}
