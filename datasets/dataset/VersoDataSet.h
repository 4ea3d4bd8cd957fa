// The engine's datasets: a TDataSet whose records come from one engine
// cursor (TVersoCursor). The ring's record buffers hold the cursor's record
// image as it is, so that reading and writing a record never converts it:
//
//   offset 0            record image        RecordSize bytes (the cursor's)
//   RecordSize          calculated values   per field a has-value byte,
//                                           then the value
//   FRecInfoOfs         record information  int32 record number (LE),
//                                           then the bookmark flag byte,
//                                           3 bytes spare
//   FBookmarkOfs        bookmark            the cursor's BookmarkSize
//
// Editing follows the engine's lock protocol: Edit re-reads the record with
// a lock (8708 when someone changed or deleted it since it was read), Post
// writes and unlocks, Cancel unlocks. Engine codes 8705/8706 are the ends
// of navigation, never errors.
//
// TVersoBaseDataSet is what both engine datasets share (this one and the
// one-record dataset that engine events hand their handlers): the cursor,
// the field definitions read from it and the active index's key fields.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DataSet.h"

class TVersoCursor;
struct TVersoFieldDefinition;
class TVersoBlobStream;

enum TFilterOptimizeLevel { foNone, foPartial, foFull };
enum TUpdateType { utInsert, utUpdate, utDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
class TVersoRecord;
// A cached change failed to reach the table. The handler may change the
// record's fields and answers with Action (preset to uaFail): fail raises
// the error, abort stops silently, retry writes the changed record again,
// skip and applied go on with the next change.
using TCachedUpdateErrorEvent = std::function<void(TObject* Sender, TVersoRecord& CurrentRecord,
                                                   const std::exception& E, TUpdateType UpdateType,
                                                   TUpdateAction& Action)>;

class TVersoDataSet;
// What a data provider applies a dataset's changes through. An update
// object serves at most one dataset: the dataset's UpdateObject setter
// binds and unbinds it, and either side unbinds the other when freed.
class TVersoDataSetUpdateObject : public TComponent {
public:
  explicit TVersoDataSetUpdateObject(TComponent* Owner) : TComponent(Owner) {}
  ~TVersoDataSetUpdateObject() override;
  TVersoDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TVersoDataSet* Value) { FDataSet = Value; }

private:
  TVersoDataSet* FDataSet = nullptr;
};

// A provider asks the dataset to apply one change; the handler sets
// UpdateAction (preset to uaFail) to uaApplied when it did.
using TUpdateRecordEvent =
    std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

// A TVersoBlobStream on a BLOB field of an engine dataset ("Feld '%s' ist
// kein BLOB-Feld" for any other field).
std::unique_ptr<TStream> NewVersoBlobStream(TField* Field, TBlobStreamMode Mode);

// The key fields of a cursor's active index, as field access needs them.
struct TVersoIndexInfo {
  std::array<std::uint16_t, 128> FieldMap{};
  int FieldCount = 0;
  bool CaseInsensitive = false;
  std::uint16_t KeySize = 0;

  // Cleared without a cursor or for a result set.
  void ReadFrom(const TVersoCursor* Cursor);
  bool Contains(int FieldNo) const;
};

class TVersoBaseDataSet : public TDataSet {
public:
  explicit TVersoBaseDataSet(TComponent* Owner) : TDataSet(Owner) {}
  TVersoCursor* CursorHandle() const { return FHandle; }
  // The buffer field access uses in the current state (nullptr: none).
  TRecordBuffer ActiveRecBuf() const { return GetActiveRecBuf(); }
  // Cursor BLOB calls of this dataset name fields by the data file's
  // numbering.
  virtual bool UsesPhysicalFields() const { return false; }
  // Hands an error that must not escape (a destructor's) to the dataset's
  // exception handler.
  void HandleException() { InternalHandleException(); }
  // Whether a stream asked to write outside the editing states reads
  // instead of refusing (the record object of engine events).
  virtual bool WriteStreamsFallBackToRead() const { return false; }
  bool GetIsIndexField(const TField* Field) const override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;

  // The cursor's BLOB calls on one field of a record buffer, the field
  // numbered as this dataset numbers its fields.
  std::int32_t OpenBlob(int FieldNo, TRecordBuffer Buffer, bool ForWriting);
  void FreeBlob(int FieldNo, TRecordBuffer Buffer);
  std::int32_t ReadBlob(int FieldNo, TRecordBuffer Buffer, std::int32_t Offset, void* Dest, std::int32_t Count);
  void WriteBlob(int FieldNo, TRecordBuffer Buffer, std::int32_t Offset, const void* Source, std::int32_t Count);
  void TruncateBlob(int FieldNo, TRecordBuffer Buffer, std::int32_t NewSize);
  std::int32_t BlobSize(int FieldNo, TRecordBuffer Buffer);
  // The field holds the handle of a BLOB buffer this cursor has open.
  bool HoldsBlobHandle(int FieldNo, TRecordBuffer Buffer);

protected:
  TRecordBuffer GetActiveRecBuf() const override = 0;
  // One engine field definition as a TFieldDef (nothing for a type the
  // dataset framework does not know; an auto-increment field is never
  // required: the engine fills it).
  virtual void AddFieldDesc(const TVersoFieldDefinition& Definition);
  // The cursor's visible field definitions (with Physical the data file's)
  // through AddFieldDesc.
  void ReadFieldDefs(bool Physical);
  virtual void ClearFieldDefs();
  // Reads one field of a record image; false for null.
  bool ReadField(int FieldNo, TRecordBuffer Buffer, void* Dest, bool Physical) const;
  void WriteField(int FieldNo, TRecordBuffer Buffer, const void* Value, bool Physical);
  // The whole BLOB of a field of the buffer (0 for an empty one); the array
  // grows when shorter and is left alone otherwise.
  int ReadWholeBlob(int FieldNo, TRecordBuffer Buffer, TBytes& Data, bool Physical);
  // The engine's record ID or hash of the state's record image.
  std::int32_t RecordIDOf(TRecordBuffer Buffer) const;
  std::string RecordHashOf(TRecordBuffer Buffer) const;

  TVersoCursor* FHandle = nullptr;
  TVersoIndexInfo FIndexInfo;
};

class TVersoDataSet : public TVersoBaseDataSet {
public:
  explicit TVersoDataSet(TComponent* Owner);
  ~TVersoDataSet() override;

  TVersoCursor* Handle() const { return FHandle; }

  // ---- Reading -----------------------------------------------------------
  // The active record, re-read from the cursor into Buffer; false without
  // one (no cursor, an empty set, a record not yet posted) or when the
  // cursor cannot give it, whether it says so by a code or by raising.
  bool GetCurrentRecord(TRecordBuffer Buffer);
  bool GetFieldData(TField* Field, void* Buffer) override;
  bool GetFieldData(int FieldNo, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  int GetBlobFieldData(int FieldNo, TBytes& Data) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  void CloseBlob(TField* Field) override;
  void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) override;

  // ---- Navigation and bookmarks ------------------------------------------
  void SetRecNo(int Value) override;
  bool IsSequenced() const override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  int CompareBookmarks(const TBookmark& A, const TBookmark& B) override;
  void SetBlockReadSize(int Value) override;

  // ---- Engine properties ---------------------------------------------------
  std::int32_t RecordID() const;
  void SetRecordID(std::int32_t Value);
  // 32 upper-case hex digits of the record's MD5 hash, in stored order.
  std::string RecordHash() const;
  TFilterOptimizeLevel FilterOptimizeLevel() const;
  // The records passing the range and filters, whatever the engine's
  // FilterRecordCounts says.
  int FilterRecordCount() const { return GetFilterRecordCount(); }
  int RemoteReadSize() const { return FRemoteReadSize; }
  void SetRemoteReadSize(int Value);
  int LocalReadSize() const { return FLocalReadSize; }
  void SetLocalReadSize(int Value);
  bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool Value);
  bool CopyOnAppend = false;
  bool StoreActive = true;
  std::uint16_t KeySize() const { return FIndexInfo.KeySize; }
  int IndexFieldCount() const { return FIndexInfo.FieldCount; }
  // Writes the cursor's buffers (an exclusive cursor outside a
  // transaction) and has the OS write the table's files to disk.
  void FlushBuffers();
  // FlushBuffers with the waits for the disk left to the caller: system
  // handles of the table's files, which the caller flushes (fdatasync) and
  // closes, on any thread. Empty where nothing is left to wait for.
  std::vector<int> FlushBuffersDeferred();
  // An exclusive table's dirty buffers to the system, outside transactions;
  // waits for no disk. A shared table has written them already.
  void WriteBuffers();
  void GetIndexInfo() { FIndexInfo.ReadFrom(FHandle); }

  // ---- Cached updates ------------------------------------------------------
  // While caching, reads and writes go to an in-memory copy of the records
  // and the table file stays untouched. Apply writes the changes to the
  // table (a failing record goes to OnCachedUpdateError when assigned);
  // Apply, Cancel and closing all end caching, and what was not applied
  // is dropped. Apply and Cancel do nothing while not caching.
  bool CachingUpdates() const { return FCachingUpdates; }
  bool CachedUpdatesModified() const { return FCachedUpdatesModified; }
  void BeginCachedUpdates();
  void ApplyCachedUpdates();
  void CancelCachedUpdates();
  TCachedUpdateErrorEvent OnCachedUpdateError;

  // ---- Provider support --------------------------------------------------------
  TVersoDataSetUpdateObject* UpdateObject() const { return FUpdateObject; }
  void SetUpdateObject(TVersoDataSetUpdateObject* Value);
  TUpdateRecordEvent OnUpdateRecord;
  // An engine error becomes an update error with its code; others as the
  // framework makes them.
  std::unique_ptr<EUpdateError> PSGetUpdateException(const std::exception_ptr& E,
                                                     const EUpdateError* Prev) override;
  bool PSIsSQLSupported() override { return true; }
  // Also has the cursor read the table again.
  void PSReset() override;
  bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;

  // ---- Filters ---------------------------------------------------------------
  // The filter text and OnFilterRecord become engine filters on the cursor
  // while Filtered is on; a text the engine refuses (10051, or 9482 past
  // its filter limit) leaves the filters that were in force.
  void SetFilterText(const std::string& Value) override;
  void SetFilterOptions(TFilterOptions Value) override;
  void SetFiltered(bool Value) override;
  void SetOnFilterRecord(TFilterRecordEvent Handler) override;
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  virtual void SaveFilterState();
  virtual void ClearFilterState();
  virtual void RestoreFilterState();

  // ---- Locate and Lookup -------------------------------------------------------
  bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  Variant Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) override;

  // ---- Key buffers and ranges ----------------------------------------------------
  enum TKeySlot { ksLookup, ksRangeStart, ksRangeEnd, ksAppliedStart, ksAppliedEnd, ksEditCopy, KeySlotCount };
  // A key buffer: the Modified byte, three zero bytes, the key field count
  // (int32), then a record image in which the key fields are set. Buffers
  // are compared byte for byte, so every byte of them is always defined.
  struct TKeyBuffer {
    std::vector<std::uint8_t> Bytes;
    bool Modified() const { return Bytes[0] != 0; }
    void SetModified(bool Value) { Bytes[0] = Value ? 1 : 0; }
    std::int32_t FieldCount() const;
    void SetFieldCount(std::int32_t Value);
    std::uint8_t* Record() { return Bytes.data() + 8; }
  };
  TKeyBuffer& GetKeyBuffer(TKeySlot Slot) { return FKeyBuffers.at(static_cast<std::size_t>(Slot)); }
  // Applies the edited range ends (slots 1 and 2) to the cursor; false when
  // they equal the applied ones.
  bool ApplyKeyRange();
  // Lifts the cursor's range; false when there was none.
  bool ResetKeyRange();
  void BeginKeyEdit(TKeySlot Slot, bool Clear);
  void EndKeyEdit(bool Commit);
  void SetKeyValues(TKeySlot Slot, const std::vector<Variant>& Values);
  void SetKeyFromFields(const std::vector<TField*>& Fields);
  // The key field count of the buffer being edited (only in dsSetKey).
  int KeyFieldCount() const;
  void SetKeyFieldCount(int Value);
  void Post() override;
  void Cancel() override;

protected:
  // The cursor to open (nullptr: the open fails); the table component opens
  // its table here.
  virtual TVersoCursor* CreateHandle() { return nullptr; }
  // Closes and frees the cursor unless it belongs to a result set.
  virtual void DestroyHandle();
  // The table's own cursor: while caching updates FHandle is the cache's.
  TVersoCursor* TableHandle() const { return FCachingUpdates ? FCachedHandle : FHandle; }
  virtual int GetFilterRecordCount() const;
  virtual void CheckIndexAndMasterRange() {}
  virtual void SetDisplayLabels();
  virtual void SetFieldOrigins();
  // Makes the named index active and lays the ring out again for its
  // bookmark size; an unknown name raises 10022 and keeps the old index.
  // KeepPosition false when the ring's bookmarks no longer fit the index (its
  // key changed under it): the cursor is not brought back to them.
  void ChangeIndex(const std::string& IndexName, bool KeepPosition = true);

  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  int GetRecordSize() const override { return FRecordSize; }
  void ClearCalcFields(TRecordBuffer Buffer) override;
  void InitRecord(TRecordBuffer Buffer) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  void InternalFirst() override;
  void InternalLast() override;
  int GetRecNo() const override;
  int GetRecordCount() const override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) const override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Flag) override;
  void GetBookmarkData(TRecordBuffer Buffer, TBookmark& Data) const override;
  void SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Data) override;
  void InternalGotoBookmark(const TBookmark& Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalRefresh() override;
  bool GetCanModify() const override { return FCanModify; }
  TRecordBuffer GetActiveRecBuf() const override;

  void InternalEdit() override;
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalCancel() override;
  void InternalDelete() override;
  void DoBeforeDelete() override;
  void DoBeforeInsert() override;
  void DoOnNewRecord() override;
  void DoBeforeClose() override;

  TRecordBuffer OldRecordBuffer() const { return FOldRecordBuffer; }
  bool FindRecord(bool Restart, bool GoForward) override;
  bool LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  // The field of the active index's key at a position ("Field index out of
  // range", "Cannot access index field '%s'").
  TField* IndexField(int Position) const;
  // Lets the cursor find the lookup key (slot 0): exactly, or the nearest
  // following key.
  bool GotoKeyRecord(bool Nearest);

private:
  bool HasHiddenFields() const;
  // Filters.
  std::int32_t AddExpressionFilter(const std::string& Text, TFilterOptions Options);
  std::int32_t AddCallbackFilter();
  bool FilterRecordCallback(const std::uint8_t* RecordBuffer);
  void ReplaceFilterHandle(std::int32_t& Handle, std::int32_t NewHandle, bool Activate);
  void ActivateFilters();
  void DeactivateFilters();
  void SetTemporaryFiltered(bool Value);
  void ForgetFilters();
  // Resynchronises exactly on the cursor's record; false when that record
  // is gone meanwhile (8709).
  bool ResyncOnCursorRecord();
  // Key buffers.
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  void ClearKeyBuffer(TKeyBuffer& Buffer);
  void AssignKeyValue(TField* Field, const Variant& Value);
  template <typename Fill>
  void FillKeySlot(TKeySlot Slot, Fill FillBuffer);

  std::int32_t& RecNoOf(TRecordBuffer Buffer) const;
  void ComputeLayout(bool ReadSizes);
  void AllocOldRecordBuffer();
  void FreeOldRecordBuffer();
  // Reads into the buffer by mode; an exception becomes its engine code
  // and is kept in Raised so that a checked read can raise it as it was.
  std::uint16_t ReadRecord(TRecordBuffer Buffer, TGetMode Mode, std::exception_ptr& Raised,
                           bool LockIt = false);
  void RaiseReadFailure(std::uint16_t Code, const std::exception_ptr& Raised) const;
  bool GetCalcFieldData(TField* Field, void* Buffer) const;
  void SetCalcFieldData(TField* Field, const void* Buffer);
  void CheckKeyField(const TField* Field) const;
  void WriteDataField(TField* Field, const void* Buffer);
  void NotifyExpressionFields();
  template <typename Fill>
  int WithWidenedRead(Fill FillRing);

  std::uint16_t FRecordSize = 0;
  std::uint16_t FRecInfoOfs = 0;
  std::uint16_t FBookmarkOfs = 0;
  std::uint16_t FRecBufSize = 0;
  bool FCanModify = false;
  TRecordBuffer FOldRecordBuffer = nullptr;
  bool FAutoDisplayLabels = false;
  int FRemoteReadSize = 1;
  int FLocalReadSize = 1;
  // The record that was active when an insert began (CopyOnAppend).
  TBookmark FCopySource;

  std::int32_t FExprFilter = 0;
  std::int32_t FFuncFilter = 0;
  bool FInternalFiltered = false;
  double FFilterExecutionTime = 0;
  struct TSavedFilterState {
    bool Filtered = false;
    bool InternalFiltered = false;
    std::string Text;
    TFilterOptions Options = 0;
    std::int32_t ExprFilter = 0;
    std::int32_t FuncFilter = 0;
    double ExecutionTime = 0;
  } FSaved;
  std::vector<TKeyBuffer> FKeyBuffers;
  std::vector<TKeyBuffer> FSaveKeyBuffers;
  TKeyBuffer* FKeyBuffer = nullptr;
  // Cached updates: FCachedHandle is the table's own cursor while FHandle
  // is the cache's.
  bool FCachingUpdates = false;
  bool FCachedUpdatesModified = false;
  TVersoCursor* FCachedHandle = nullptr;
  TVersoDataSetUpdateObject* FUpdateObject = nullptr;
  void EndCaching() noexcept;
  // The fields a Locate names, how each takes its value, and their numbers
  // in the data file, kept from the last Locate on the same cursor: the
  // fields of an open dataset cannot change, and opening and closing
  // forget them.
  enum class TLocateValueKind : std::uint8_t { Variant, LargeInt, Text };
  struct TLocateFields {
    const TVersoCursor* Handle = nullptr;
    std::string Names;
    std::vector<TField*> Fields;
    std::vector<TLocateValueKind> Kinds;
    std::vector<std::uint16_t> Numbers;
  };
  TLocateFields FLocateFields;
  const TLocateFields& LocateFieldsFor(const std::string& KeyFields);
  std::uint8_t AnswerCacheError(std::int32_t RecordNumber, std::uint8_t* RecordBuffer, std::uint8_t* OldRecordBuffer,
                                const std::exception& E, std::uint8_t OperationType);
};
