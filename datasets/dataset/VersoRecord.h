// The record object of engine events: a handler of a trigger or of an
// error event reads and changes the record the engine is about to write
// (or failed to write) through TVersoRecord, which shows that record as a
// one-record dataset laid straight over the engine's own record buffer.
// Field writes land in the buffer the engine then stores; there is no copy
// to post, so posting and cancelling only leave edit mode.
//
// Unlike the engine dataset, writes outside the editing states are ignored
// without an error, and a BLOB stream asked to write outside them reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datasets/dataset/VersoDataSet.h"
#include "platform/rtl/Classes.h"

class TVersoRecordDataSet : public TVersoBaseDataSet {
public:
  explicit TVersoRecordDataSet(TComponent* Owner) : TVersoBaseDataSet(Owner) {}
  ~TVersoRecordDataSet() override;

  // Points the dataset at a record of the cursor. Opens it the first time;
  // later binds re-read through a refresh (or reopen when the cursor or
  // the field numbering changed).
  void Bind(TVersoCursor* Cursor, std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
            std::uint8_t* OldRecordBuffer, bool UsePhysicalFields);
  bool UsesPhysicalFields() const override { return FPhysicalFields; }
  bool WriteStreamsFallBackToRead() const override { return true; }
  std::int32_t RecordID() const { return RecordIDOf(FRecordBuffer); }
  int RecordSize() const { return GetRecordSize(); }
  std::string RecordHash() const { return RecordHashOf(FRecordBuffer); }

  bool GetFieldData(TField* Field, void* Buffer) override;
  bool GetFieldData(int FieldNo, void* Buffer) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  int GetBlobFieldData(int FieldNo, TBytes& Data) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  void CloseBlob(TField* Field) override;
  void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) override;

protected:
  TRecordBuffer GetActiveRecBuf() const override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override { ReadFieldDefs(FPhysicalFields); }
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  TRecordBuffer AllocRecordBuffer() override { return FRecordBuffer; }
  void FreeRecordBuffer(TRecordBuffer& Buffer) override { Buffer = nullptr; }
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) override;
  int GetRecordCount() const override { return 1; }
  int GetRecNo() const override { return FRecordNumber; }
  int GetRecordSize() const override;
  bool GetCanModify() const override { return true; }
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalInitRecord(TRecordBuffer) override {}
  void InternalAddRecord(TRecordBuffer, bool) override {}
  void InternalDelete() override {}
  void InternalPost() override {}
  void InternalSetToRecord(TRecordBuffer) override {}
  void InternalGotoBookmark(const TBookmark&) override {}
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer) const override { return bfCurrent; }
  void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) override {}
  void GetBookmarkData(TRecordBuffer, TBookmark&) const override {}
  void SetBookmarkData(TRecordBuffer, const TBookmark&) override {}

private:
  bool FPhysicalFields = false;
  // Before the record (0 or less), on it (1), after it (2 or more).
  int FPosition = 0;
  std::int32_t FRecordNumber = 0;
  std::uint8_t* FRecordBuffer = nullptr;
  std::uint8_t* FOldRecordBuffer = nullptr;
};

class TVersoRecord : public TObject {
public:
  TVersoRecord();
  ~TVersoRecord() override;
  TVersoRecord(const TVersoRecord&) = delete;
  TVersoRecord& operator=(const TVersoRecord&) = delete;

  void Bind(TVersoCursor* Cursor, std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
            std::uint8_t* OldRecordBuffer, bool UsePhysicalFields);
  void BeginEdit();
  // Posts when a field was written, else cancels; nothing outside an edit.
  void EndEdit();
  bool IsEditing() const;

  Variant GetFieldValue(const std::string& FieldName) const;
  void SetFieldValue(const std::string& FieldName, const Variant& Value);
  TField* FieldByName(const std::string& FieldName) const;
  TField* FindField(const std::string& FieldName) const;
  std::vector<std::string> GetFieldNames() const;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  int GetBlobFieldData(int FieldNo, TBytes& Data);

  int FieldCount() const;
  TFields& Fields() const;
  bool Modified() const;
  int RecNo() const;
  std::int32_t RecordID() const;
  std::string RecordHash() const;
  int RecordSize() const;
  TVersoRecordDataSet& RecordDataSet() const { return *FRecordDataSet; }

private:
  std::unique_ptr<TVersoRecordDataSet> FRecordDataSet;
};
