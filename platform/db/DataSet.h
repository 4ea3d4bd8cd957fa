// TDataSet: the buffered dataset on which the table engine's datasets stand.
//
// The dataset keeps a ring of record buffers (BufferCount buffers plus one
// spare, the temporary buffer) that a derived class fills through its record
// steps: AllocRecordBuffer/FreeRecordBuffer, GetRecord (current, next or
// prior record into a buffer), InternalFirst/InternalLast, bookmarks,
// InternalOpen/InternalClose, InternalEdit/InternalPost/InternalCancel/
// InternalDelete/InternalAddRecord, GetFieldData/SetFieldData. This class
// owns the states, the ring, the navigation, the editing cycle, the events
// and the notifications to views.
//
// Invariants of the ring while open: FRecordCount buffers (0 to
// FBufferCount) hold records, FActiveRecord < FRecordCount unless the set
// is empty, and FCurrentRecord is the buffer whose record the derived
// class's cursor stands on (-1: unknown, UpdateCursorPos repositions).
//
// A failed Open (any step, including the after-open and first after-scroll
// handlers) closes the dataset again through CloseCursor before the error
// passes, so no buffer, field or cursor stays behind.
//
// Views listen through AddDataObserver; DisableControls/EnableControls
// suspend those notifications and send one data-change at the end.
//
// The destructor cannot run a derived class's close steps: every class that
// overrides them calls Close() in its own destructor.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Component.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/Exceptions.h"

class Variant;
class TFields;
using TBytes = std::vector<std::uint8_t>;
class TFieldDefs;
class TDefCollection;
class TStream;
class TIndexDef;
class TIndexDefs;
class EUpdateError;
using TFieldClass = TField* (*)(TComponent* owner);

class TDataSet : public TComponent {
public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  // ---- State -----------------------------------------------------------
  TDataSetState State() const { return FState; }
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Modified() const { return FModified; }
  bool CanModify() const { return GetCanModify(); }
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  void Loaded() override;

  // ---- Fields ----------------------------------------------------------
  TFields& Fields() const { return *FFields; }
  TFieldDefs& FieldDefs() const { return *FFieldDefs; }
  int FieldCount() const;
  TField* FindField(const std::string& fieldName) const;
  // SFieldNotFound when there is none.
  TField* FieldByName(const std::string& fieldName) const;
  TField* FieldByNumber(int fieldNo) const;
  // The fields of a ";"-separated name list, in its order.
  std::vector<TField*> GetFieldList(const std::string& fieldNames) const;
  std::vector<std::string> GetFieldNames() const;
  // One field's value, or an array of values for a ";" list.
  Variant FieldValues(const std::string& fieldNames) const;
  void SetFieldValues(const std::string& fieldNames, const Variant& value);
  bool DefaultFields() const { return FDefaultFields; }
  virtual TFieldClass GetFieldClass(TFieldType type) const;
  // Reads the field definitions (opening the cursor for the purpose when
  // closed).
  virtual void InitFieldDefs();
  virtual void UpdateIndexDefs() {}

  // ---- Navigation ------------------------------------------------------
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  int RecNo() const { return GetRecNo(); }
  virtual void SetRecNo(int value);
  int RecordCount() const { return GetRecordCount(); }
  int BufferCount() const { return FBufferCount; }
  // Views that show several rows ask for that many buffers.
  void SetBufferCount(int count);
  void Refresh();
  void Resync(TResyncModes mode);

  // ---- Bookmarks -------------------------------------------------------
  TBookmark GetBookmark() const;
  // SRecordNotFound when the bookmark's record is gone.
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // ---- Editing ---------------------------------------------------------
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Inserts or appends a record with the values in field order (Null
  // clears a field, Unassigned leaves its default) and posts it.
  void InsertRecord(const std::vector<Variant>& values);
  void AppendRecord(const std::vector<Variant>& values);
  void SetFields(const std::vector<Variant>& values);
  void ClearFields();
  // Posts or cancels a pending edit (posts when modified), ends key edits.
  void CheckBrowseMode();
  void UpdateRecord();

  // ---- Searching and filtering -----------------------------------------
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields);
  const std::string& Filter() const { return FFilterText; }
  virtual void SetFilterText(const std::string& value);
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions value);
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return FFound; }

  // ---- Views -----------------------------------------------------------
  using TDataObserver = std::function<void(TDataEvent event, std::intptr_t info)>;
  int AddDataObserver(TDataObserver observer);
  void RemoveDataObserver(int id);
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }

  // ---- Record access for fields ----------------------------------------
  // The value of a field in the buffer of the current state, in native
  // form; false for null. nativeFormat false converts through DataConvert.
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  bool GetFieldData(TField* field, void* buffer, bool nativeFormat);
  // Stores a value (nullptr for null). A derived class checks the state
  // (CheckFieldWrite), validates, stores and sends deFieldChange.
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  void SetFieldData(TField* field, const void* buffer, bool nativeFormat);
  virtual void DataConvert(TField* field, const void* source, void* dest, bool toNative);
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // Sends a notification to the dataset itself, its fields and its views.
  virtual void DataEvent(TDataEvent event, std::intptr_t info);
  // The value of a field in another state's buffer (old, new, current).
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);
  // The value by field number, for classes that keep numbered values.
  virtual bool GetFieldData(int fieldNo, void* buffer);
  // A whole BLOB of the current record; returns its size.
  virtual int GetBlobFieldData(int fieldNo, TBytes& data);
  virtual void CloseBlob(TField*) {}
  int BlockReadSize() const { return FBlockReadSize; }
  // A positive size enters dsBlockRead; 0 (or closing) returns to browse.
  virtual void SetBlockReadSize(int value);
  TRecordBuffer ActiveBuffer() const { return FRecordCount > 0 ? FBuffers[FActiveRecord] : nullptr; }
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  TRecordBuffer TempBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[FRecordCount]; }
  int CalcFieldsSize() const { return FCalcFieldsSize; }
  virtual bool IsSequenced() const { return false; }
  virtual bool GetIsIndexField(const TField*) const { return false; }

  // ---- Provider support ------------------------------------------------
  // What a data provider asks of a dataset it resolves records through.
  // These defaults describe a dataset that knows no SQL, no transactions,
  // no order and no keys; the engine's datasets say more.
  virtual std::string PSGetQuoteChar() { return {}; }
  virtual bool PSIsSQLBased() { return false; }
  virtual bool PSIsSQLSupported() { return false; }
  virtual bool PSInTransaction() { return false; }
  virtual void PSStartTransaction() {}
  virtual void PSEndTransaction(bool /*commit*/) {}
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder();
  // A copy of the index definitions whose options share one of
  // indexTypes (all of them when indexTypes is empty).
  virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions indexTypes);
  virtual std::string PSGetTableName() { return {}; }
  virtual void PSSetCommandText(const std::string& /*commandText*/) {}
  // ";"-separated; this framework's fields carry no key flags of their own.
  virtual std::string PSGetKeyFields() { return {}; }
  virtual void PSReset() {}
  // True when the dataset applied the change itself.
  virtual bool PSUpdateRecord(TUpdateKind /*updateKind*/, TDataSet* /*delta*/) { return false; }
  // The update error to report for a failure e, after prev (nullptr: the
  // first one).
  virtual std::unique_ptr<EUpdateError> PSGetUpdateException(const std::exception_ptr& e,
                                                             const EUpdateError* prev);

  // ---- Events ----------------------------------------------------------
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;
  bool AutoCalcFields = true;

protected:
  friend class TField;
  // ---- Record steps of the derived class --------------------------------
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalHandleException();
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  // Checks the required fields; derived classes call it before writing.
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalRefresh() {}
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) const = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) = 0;
  virtual int GetRecordCount() const { return -1; }
  virtual int GetRecNo() const { return -1; }
  virtual bool GetCanModify() const { return true; }
  virtual int GetRecordSize() const { return 0; }
  // Called when FieldDefs changed.
  virtual void DefChanged(TDefCollection* sender);
  // Fill the ring after the active record (or before it); derived classes
  // may widen their cursor's read-ahead around them.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual void InitRecord(TRecordBuffer buffer);
  // The buffer that field access uses in the current state, nullptr when
  // there is none (an empty set in browse mode, an unknown state).
  virtual TRecordBuffer GetActiveRecBuf() const;
  // Searches from the cursor's position (restart: from an end) for a record
  // that passes the filter, also when Filtered is off.
  virtual bool FindRecord(bool restart, bool goForward);
  // Positions the cursor on the first record whose key fields match; the
  // dataset's buffers are left alone (the cursor position is marked changed).
  virtual bool LocateRecord(const std::string& keyFields, const Variant& keyValues,
                            TLocateOptions options);

  // ---- Steps the derived class may extend ------------------------------
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void DoBeforeOpen() { if (BeforeOpen) BeforeOpen(this); }
  virtual void DoAfterOpen() { if (AfterOpen) AfterOpen(this); }
  virtual void DoBeforeClose() { if (BeforeClose) BeforeClose(this); }
  virtual void DoAfterClose() { if (AfterClose) AfterClose(this); }
  virtual void DoBeforeInsert() { if (BeforeInsert) BeforeInsert(this); }
  virtual void DoAfterInsert() { if (AfterInsert) AfterInsert(this); }
  virtual void DoBeforeEdit() { if (BeforeEdit) BeforeEdit(this); }
  virtual void DoAfterEdit() { if (AfterEdit) AfterEdit(this); }
  virtual void DoBeforePost() { if (BeforePost) BeforePost(this); }
  virtual void DoAfterPost() { if (AfterPost) AfterPost(this); }
  virtual void DoBeforeCancel() { if (BeforeCancel) BeforeCancel(this); }
  virtual void DoAfterCancel() { if (AfterCancel) AfterCancel(this); }
  virtual void DoBeforeDelete() { if (BeforeDelete) BeforeDelete(this); }
  virtual void DoAfterDelete() { if (AfterDelete) AfterDelete(this); }
  virtual void DoBeforeScroll() { if (BeforeScroll) BeforeScroll(this); }
  virtual void DoAfterScroll() { if (AfterScroll) AfterScroll(this); }
  virtual void DoBeforeRefresh() { if (BeforeRefresh) BeforeRefresh(this); }
  virtual void DoAfterRefresh() { if (AfterRefresh) AfterRefresh(this); }
  virtual void DoOnCalcFields() { if (OnCalcFields) OnCalcFields(this); }
  virtual void DoOnNewRecord() { if (OnNewRecord) OnNewRecord(this); }
  // ---- Helpers for derived classes -------------------------------------
  void CheckActive() const;
  void CheckInactive() const;
  void CheckCanModify() const;
  // The state and read-only checks every SetFieldData makes.
  void CheckFieldWrite(TField* field) const;
  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  // A temporary state until the end of a scope; for dsCalcFields and
  // dsFilter the state's record buffer is pointed at `buffer` meanwhile.
  class TTempState {
  public:
    TTempState(TDataSet& dataSet, TDataSetState state, TRecordBuffer buffer = nullptr);
    ~TTempState();
    TTempState(const TTempState&) = delete;
    TTempState& operator=(const TTempState&) = delete;

  private:
    TDataSet& FDataSet;
    TDataSetState FOldState;
    TRecordBuffer FOldCalcBuffer;
    TRecordBuffer FOldFilterBuffer;
  };
  void SetModified(bool value) { FModified = value; }
  // For a derived class's own FindRecord.
  void SetFound(bool value) { FFound = value; }
  void CreateFields();
  void DestroyFields();
  // Numbers data fields from FieldDefs and lays out calculated fields.
  void BindFields(bool binding);
  void CheckRequiredFields();
  void GetCalcFields(TRecordBuffer buffer);
  void CalculateFields(TRecordBuffer buffer);
  void ClearBuffers();
  // Frees the ring's buffers, runs `relayout` (which may change the size a
  // derived class allocates) and allocates the ring again, empty. A failing
  // allocation leaves the ring without buffers and passes on.
  void ReallocateBuffers(const std::function<void()>& relayout);
  void UpdateCursorPos();
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Runs a record step, letting the error handler retry or abort.
  template <typename Step>
  void CheckOperation(Step step, const TDataSetErrorEvent& onError);
  // The record under test in dsFilter.
  TRecordBuffer FilterBuffer() const { return FFilterBuffer; }
  void SetFilterBuffer(TRecordBuffer buffer) { FFilterBuffer = buffer; }
  // Whether a record passes OnFilterRecord; a raising handler is reported
  // through InternalHandleException and the record judged as it stood.
  bool RecordPassesFilter(TRecordBuffer buffer);
  // Filtering asked for, by Filtered or by a running FindFirst/FindNext.
  bool FilterActive() const { return FFiltered || FFindFiltering; }
  // Bytes of a bookmark, as the derived class reports them at open.
  int BookmarkSize = 0;

private:
  bool GetNextRecord();
  bool GetPriorRecord();
  void SetCurrentRecord(int index);
  void MoveBuffer(int curIndex, int newIndex);
  void ActivateBuffers();
  void SetBufListSize(int value);
  void ApplyBufferCount();
  void OpenSteps();
  void FreeFieldBuffers();
  void BeginInsertAppend();
  void EndInsertAppend();
  void PrepareInsertBuffer();
  void PrepareAppendBuffer();
  void PostNewRecord(bool append);
  void NotifyObservers(TDataEvent event, std::intptr_t info);
  bool KeyMatches(const std::vector<TField*>& fields, const Variant& keyValues,
                  TLocateOptions options) const;

  std::unique_ptr<TFields> FFields;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  TDataSetState FState = dsInactive;
  std::vector<TRecordBuffer> FBuffers;
  int FBufferCount = 0;
  int FRequestedBufferCount = 1;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  TRecordBuffer FCalcBuffer = nullptr;
  TRecordBuffer FFilterBuffer = nullptr;
  int FCalcFieldsSize = 0;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FDefaultFields = false;
  bool FStreamedActive = false;
  bool FInternalOpenComplete = false;
  bool FFound = false;
  int FBlockReadSize = 0;
  bool FFiltered = false;
  bool FFindFiltering = false;
  std::string FFilterText;
  TFilterOptions FFilterOptions = 0;
  TFilterRecordEvent FOnFilterRecord;
  int FDisableCount = 0;
  TDataSetState FDisableState = dsInactive;
  bool FChangedWhileDisabled = false;
  struct TObserverEntry {
    int Id;
    TDataObserver Observer;
  };
  std::vector<TObserverEntry> FObservers;
  int FNextObserverId = 1;
};

template <typename Step>
void TDataSet::CheckOperation(Step step, const TDataSetErrorEvent& onError) {
  for (;;) {
    try {
      UpdateCursorPos();
      step();
      return;
    } catch (const EDatabaseError& e) {
      // The error handler answers: fail with the error, abort quietly, or try again.
      TDataAction action = daFail;
      if (onError) onError(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}
