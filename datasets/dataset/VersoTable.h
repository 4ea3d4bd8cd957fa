// The table component and the dataset layer between it and the engine
// dataset that binds a dataset to a database of a session.
//
// TVersoDBDataSet holds its database open while it has a reason to: each
// reason is a purpose flag (0 open, 3 a table operation, 4 reading field
// definitions, 5 reading index definitions). The first flag set opens the
// database through the session (one user more) and registers the dataset
// as its client; the last one cleared unregisters and closes it again.
//
// TVersoTable names a table of that database: it opens it (exclusive,
// read-only, on an index), answers whether it exists, reads its structure
// into FieldDefs and IndexDefs and creates it from them. Operations on a
// closed table use a temporary cursor that is closed and freed on every
// path, so no failed operation leaves the table open or locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "datasets/dataset/VersoDataSet.h"
#include "datasets/dataset/VersoDataSetEvents.h"
#include "datasets/engine/VersoDefs.h"

class TVersoDatabase;
class TVersoDatabaseManager;
class TVersoSession;
class TVersoFieldDefs;
class TVersoIndexDefs;
class TVersoParams;
class TStringList;
class TDataSource;
class TStream;
struct TVersoDataHeader;

class TVersoDBDataSet : public TVersoDataSet {
public:
  explicit TVersoDBDataSet(TComponent* Owner) : TVersoDataSet(Owner) {}
  ~TVersoDBDataSet() override;

  const std::string& DatabaseName() const { return FDatabaseName; }
  // A folder or a database's name; only while closed and while no
  // operation holds the database.
  void SetDatabaseName(const std::string& Value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);
  TVersoDatabase* Database() const { return FDatabase; }
  TVersoDatabaseManager* DBHandle() const;
  // Where the database lives or will be opened: its own session while
  // held, otherwise the one SessionName names, falling back to "Default".
  TVersoSession* DBSession() const;
  // Sets or clears a purpose flag (0 to 15); returns whether it was set.
  bool SetDBFlag(int Flag, bool Value);
  bool DBFlag(int Flag) const { return (FDBFlags >> Flag) & 1u; }
  void Disconnect() { Close(); }
  // The database of DatabaseName in the session of SessionName, connected
  // and counting one user more; CloseDatabase gives that use back.
  TVersoDatabase* OpenDatabase();
  void CloseDatabase(TVersoDatabase* Database);

  // Holds a purpose flag for a scope.
  class TFlagHold {
  public:
    TFlagHold(TVersoDBDataSet& DataSet, int Flag);
    ~TFlagHold();
    TFlagHold(const TFlagHold&) = delete;
    TFlagHold& operator=(const TFlagHold&) = delete;

  private:
    TVersoDBDataSet& FDataSet;
    int FFlag;
    bool FWasSet;
  };

protected:
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  // A database freed under the dataset is forgotten with every flag.
  void Notification(TComponent* Component, TOperation Operation) override;

private:
  void HoldDatabase();
  void AdoptDefaultSessionDatabase(TVersoSession& Named);
  void ReleaseDatabase();

  std::uint16_t FDBFlags = 0;
  TVersoDatabase* FDatabase = nullptr;
  std::string FDatabaseName;
  std::string FSessionName;
};

class TVersoTable : public TVersoDBDataSet {
public:
  explicit TVersoTable(TComponent* Owner);
  ~TVersoTable() override;

  const std::string& TableName() const { return FTableName; }
  // A folder path with a file name sets DatabaseName to the folder (with
  // its trailing "/") and TableName to the file name.
  void SetTableName(const std::string& Value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // The active index by name, or by its fields (";"-separated); setting one
  // clears the other. On an open table the cursor changes index at once.
  std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
  void SetIndexName(const std::string& Value);
  std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
  void SetIndexFieldNames(const std::string& Value);
  std::string EngineVersion() const { return "4.50 Build 5"; }
  void SetEngineVersion(const std::string&) {}
  bool StoreDefs = false;

  // The table's definitions: what CreateTable creates, what Update reads.
  TVersoFieldDefs& FieldDefs() const { return *FFieldDefs; }
  TVersoIndexDefs& IndexDefs() const { return *FIndexDefs; }

  bool Exists();
  void CreateTable(std::int32_t NewLocaleID, std::uint16_t NewUserMajorVersion, std::uint16_t NewUserMinorVersion,
                   bool NewEncrypted, const std::string& NewPassword, const std::string& NewDescription,
                   std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncValue,
                   const std::string& NewTextIndexFields, const TStringList* NewTextIndexStopWords,
                   const std::string& NewTextIndexSpaceChars, const std::string& NewTextIndexIncludeChars);
  // Restructures the closed table to the definitions: fields keep their
  // numbers (by which the engine carries their data over), new fields
  // (FieldNo 0) are numbered after the highest.
  void AlterTable(std::int32_t NewLocaleID, std::uint16_t NewUserMajorVersion, std::uint16_t NewUserMinorVersion,
                  bool NewEncrypted, const std::string& NewPassword, const std::string& NewDescription,
                  std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncValue,
                  const std::string& NewTextIndexFields, const TStringList* NewTextIndexStopWords,
                  const std::string& NewTextIndexSpaceChars, const std::string& NewTextIndexIncludeChars,
                  bool SuppressBackups);
  // While AlterTable copies the records: how far it has come, and each
  // record it would drop (a "no" stops it and keeps the table as it was).
  // The engine reports only to the events that are assigned.
  TProgressEvent OnAlterProgress;
  TDataLostEvent OnDataLost;

  // ---- Delimited text and table streams --------------------------------------
  // On the open table's own cursor (a pending edit is posted first and the
  // dataset follows the records afterwards), else on a temporary one.
  // Without a field list the columns are all fields in table order; with
  // ReadHeaders the file's first line names them. A listed name the table
  // lacks leaves its column out of the import; for the export it raises
  // 9985 before the file is written. A list longer than the text format's
  // column limit is refused. Each returns the number of records moved; a
  // progress handler that raises (Abort) stops the transfer, and the
  // records imported before stay.
  std::int32_t ImportTable(const std::string& FileName, char Delimiter, bool ReadHeaders,
                           const TStringList* FieldList, const std::string& DateFormat,
                           const std::string& TimeFormat, char DecSeparator);
  std::int32_t ExportTable(const std::string& FileName, char Delimiter, bool WriteHeaders,
                           const TStringList* FieldList, const std::string& DateFormat,
                           const std::string& TimeFormat, char DecSeparator);
  // The records as the engine's stream image: saving replaces the whole
  // destination; loading reads the whole source from its start and
  // appends its records (a damaged image raises 11312 and adds nothing).
  void SaveToStream(TStream& Dest);
  void LoadFromStream(TStream& Source);
  TProgressEvent OnImportProgress;
  TProgressEvent OnExportProgress;
  TProgressEvent OnLoadFromStreamProgress;
  TProgressEvent OnSaveToStreamProgress;

  // Whole-table operations. Those on a closed table hold the database for
  // their duration and run on a temporary cursor; both are released on
  // every path, so a refused operation leaves nothing open or locked.
  // DeleteTable and RenameTable need the table closed.
  void DeleteTable();
  // Needs an exclusive, writable cursor: the own one when open (a pending
  // edit is posted first), else a temporary exclusive one.
  void EmptyTable();
  void RenameTable(const std::string& NewTableName);
  // On the open table's own cursor; nothing happens on an exclusive one.
  void LockTable();
  void UnlockTable();
  bool TableIsLocked();
  // From the open table, else from the data file's header without opening.
  std::int32_t LocaleID();
  // Checks the closed table's files record by record (VerifyTable) or also
  // mends what it finds (RepairTable); true when the table was found valid.
  // The steps go to the Progress events, every finding to the Log events.
  bool VerifyTable();
  bool RepairTable(bool ForceIndexRebuild);
  TSteppedProgressEvent OnVerifyProgress;
  TSteppedProgressEvent OnRepairProgress;
  TLogEvent OnVerifyLog;
  TLogEvent OnRepairLog;
  // Rewrites the closed table in the order of an index without free space.
  void OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups);
  // A new table with this one's structure, every index and, with CopyData,
  // the records the table sees; from the own cursor or a temporary shared one.
  void CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName, bool CopyData);
  // Brings the closed table of the previous format up to the current one.
  void UpgradeTable();
  TProgressEvent OnOptimizeProgress;
  TProgressEvent OnCopyProgress;
  TSteppedProgressEvent OnUpgradeProgress;
  TLogEvent OnUpgradeLog;
  // Bytes of the BLOB file in use, on the own cursor or a temporary one.
  std::int64_t GetBlobSpaceUsed();
  // The open table's records of every kind and its files' size in bytes.
  std::int32_t PhysicalRecordCount();
  std::int64_t TableSize();
  // Whether another cursor holds the lock of the current record.
  bool RecordIsLocked();
  bool LockSemaphore(std::int32_t Value);
  bool UnlockSemaphore(std::int32_t Value);

  // ---- What the table's headers tell ------------------------------------------
  // The open table's folder and name as one path.
  std::string FullTableName() const;
  // Read from the open table, else from the closed table's data file
  // without opening it; while caching updates, from the table, not from
  // its in-memory cache. An encrypted closed table needs its password
  // known to the session (or given when asked) for all but the sizes,
  // versions, the locale and the last auto-increment value.
  std::int32_t IndexPageSize();
  std::int32_t BlobBlockSize();
  std::int32_t LastAutoIncValue();
  std::string VersionNum();
  std::uint16_t UserMajorVersion();
  std::uint16_t UserMinorVersion();
  std::string Description();
  TDateTime LastUpdated();
  bool Encrypted();
  // The password the table is encrypted with; empty for a plain table.
  std::string Password();
  // The full-text index: its fields (";"-separated, empty without one), the
  // words it leaves out and the characters that part words and that count
  // as part of words (in code order). These open the table when closed.
  std::string TextIndexFields();
  // The table keeps the list; the next read replaces what it holds.
  const TStringList& TextIndexStopWords();
  std::string TextIndexSpaceChars();
  std::string TextIndexIncludeChars();

  // Moves this open table onto the current record of another dataset on
  // the same table (same folder or database and same table name).
  void GotoCurrent(TVersoTable& Table);

  // ---- Indexes ----------------------------------------------------------------
  // Adds a primary (ixPrimary) or secondary index and builds its keys: on
  // the open table's own cursor (a pending edit posted first), else on a
  // temporary exclusive one. Build progress goes to OnIndexProgress, each
  // record a unique index refuses to OnDataLost.
  void AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                const std::string& DescFields = {}, TIndexCompression Compression = icNone,
                bool NoKeyStatistics = false);
  // Deleting the active index of the open table makes the primary active.
  void DeleteIndex(const std::string& Name);
  void DeleteAllIndexes();
  // The names of the table's indexes, read afresh.
  void GetIndexNames(TStringList& List);
  TProgressEvent OnIndexProgress;

  // ---- Keys and ranges on the active index ----------------------------------
  void SetKey() { BeginKeyEdit(ksLookup, true); }
  void EditKey() { BeginKeyEdit(ksLookup, false); }
  bool GotoKey() { return GotoKeyRecord(false); }
  void GotoNearest() { GotoKeyRecord(true); }
  bool FindKey(const std::vector<Variant>& KeyValues);
  void FindNearest(const std::vector<Variant>& KeyValues);
  void SetRangeStart() { BeginKeyEdit(ksRangeStart, true); }
  void SetRangeEnd() { BeginKeyEdit(ksRangeEnd, true); }
  void EditRangeStart() { BeginKeyEdit(ksRangeStart, false); }
  void EditRangeEnd() { BeginKeyEdit(ksRangeEnd, false); }
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues);
  bool Ranged() const;
  TField* GetIndexField(int Position) const { return IndexField(Position); }
  void SetIndexField(int Position, const Variant& Value);

  // ---- Master-detail link ------------------------------------------------------
  // While linked to an open master, the table shows only the records whose
  // leading index fields equal the master's MasterFields (";"-separated) and
  // follows the master's current record; a pending edit of the table is
  // posted before it moves. A new record starts with the master's values in
  // those index fields. A source the table itself feeds is refused.
  TDataSource* MasterSource() const { return FMasterSource; }
  void SetMasterSource(TDataSource* Value);
  const std::string& MasterFields() const { return FMasterFields; }
  void SetMasterFields(const std::string& Value);
  // The master's linked fields and this table's fields of the index they
  // meet (the active one, else the primary).
  void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);

  // ---- Provider support ----------------------------------------------------------
  // The table is no SQL source: its name is the command text, and
  // parameters become a range on the active index.
  std::string PSGetQuoteChar() override { return "\""; }
  bool PSInTransaction() override;
  // A transaction on all tables of the database, which the table holds
  // until it ends (commit flushing to disk, or roll back).
  void PSStartTransaction() override;
  void PSEndTransaction(bool Commit) override;
  // The active index, else the primary, else the first unique index over
  // fields the table shows.
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions IndexTypes) override;
  std::string PSGetTableName() override { return FTableName; }
  void PSSetCommandText(const std::string& CommandText) override;
  // Failing other key flags, the fields of the first unique index over
  // fields the table shows.
  std::string PSGetKeyFields() override;
  // Opens the table with both range ends set from the parameters (a named
  // one to its field, an unnamed one to the index field at its position);
  // without parameters an open table's range is lifted.
  void PSSetParams(const TVersoParams* Params);

  void InitFieldDefs() override;
  void UpdateIndexDefs() override;
  void DataEvent(TDataEvent Event, std::intptr_t Info) override;

protected:
  TVersoCursor* CreateHandle() override;
  void AddFieldDesc(const TVersoFieldDefinition& Definition) override;
  void ClearFieldDefs() override;
  bool GetCanModify() const override { return TVersoDataSet::GetCanModify() && !FReadOnly; }
  void DefChanged(TDefCollection* Sender) override;
  void CheckIndexAndMasterRange() override;
  // Setting the filter state aside also lets go of the master link (the
  // cache of cached updates holds the records of the range it had, which
  // the master's scrolling must not replace); restoring links again.
  void SaveFilterState() override;
  void RestoreFilterState() override;
  void CloseCursor() override;
  void DoOnNewRecord() override;
  void Notification(TComponent* Component, TOperation Operation) override;

private:
  // The first index with one of the options whose fields the table all
  // shows; nullptr when none.
  const TVersoIndexDef* FirstIndexShown(TIndexOptions Options) const;
  void SetRangeFromParams(const TVersoParams& Params);
  // The dataset's own cursor while open, else a temporary one that the
  // holder closes and frees; Open says whether the operation needs it open.
  class TTableCursor;
  void CheckTableName() const;
  void ApplyIndexToCursor(TVersoCursor& Cursor);
  // Where an index change runs: the own cursor of an open table (left
  // browsing first), else a temporary exclusive one.
  void PrepareIndexChange();
  // The open table after an index change: the primary index instead of a
  // deleted active one, the record ring laid out for a changed key size.
  void FollowIndexChange(bool ActiveDeleted);
  bool RunRepair(bool VerifyOnly, bool ForceIndexRebuild, const TSteppedProgressEvent& Progress,
                 const TLogEvent& Log);
  void MovePrimaryIndexFirst();
  void NumberNewFields();
  void FieldDefsFromFields();
  // The core's records of FieldDefs and IndexDefs, the full-text index at
  // its own position.
  struct TDefinitionRecords;
  TDefinitionRecords DefinitionRecords(const std::string& TextIndexFields);
  void ReadIndexDefs(TVersoCursor& Cursor);
  void ReadFieldDefsFrom(TVersoCursor& Cursor);
  // Around a transfer on the open table: before, a pending edit is posted;
  // after, the dataset repositions and, with Resynchronise, re-reads.
  void BeforeTransfer();
  void AfterTransfer(bool Resynchronise);
  class TTransferScope;

  bool MasterLinkActive() const;
  std::vector<TField*> MasterLinkFields() const;
  void FollowMaster(TDataEvent Event);
  void AttachMaster();
  void DetachMaster();
  void RelinkSavedMaster();
  // The cursor of the open table (not the cache's) or a temporary one.
  template <typename TRead>
  auto ReadFromTable(bool Open, const TRead& Read);
  TVersoDataHeader DataHeader(std::string& Password);
  bool IsSameTable(const TVersoTable& Other) const;

  TDataSource* FMasterSource = nullptr;
  TDataSet* FMasterDataSet = nullptr;
  int FMasterObserver = -1;
  std::string FMasterFields;
  TDataSource* FSaveMasterSource = nullptr;
  std::string FSaveMasterFields;
  std::unique_ptr<TStringList> FTextIndexStopWords;
  std::unique_ptr<TVersoFieldDefs> FFieldDefs;
  std::unique_ptr<TVersoIndexDefs> FIndexDefs;
  bool FAddingTableDef = false;
  bool FClearingTableDef = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FFieldsIndex = false;
  std::string FTableName;
  std::string FIndexName;
};
