// A small in-memory dataset for testing the framework: rows of native field
// values in a vector, a cursor index, bookmarks made of row ids, BLOBs in
// memory, OnFilterRecord filtering, and named fault points at which a test
// can make a record step fail. It counts its live record buffers and open
// cursors so that tests can prove nothing is left behind.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/rtl/Variant.h"

struct TMemColumn {
  std::string Name;
  TFieldType Type;
  int Size = 0;
  bool Required = false;
};

class TMemDataSet : public TDataSet {
public:
  TMemDataSet(TComponent* owner, std::vector<TMemColumn> columns);
  ~TMemDataSet() override;

  // Rows added straight to the store (values by the fields' As... text
  // setters would need an open dataset; tests fill through AppendRecord).
  int RowCount() const { return static_cast<int>(FRows.size()); }
  bool ReadOnly = false;
  // Called with the step's name ("open", "alloc", "read", "edit", "post",
  // "delete", "add"); a test throws from it to make that step fail.
  std::function<void(const std::string& step)> Fault;

  static int LiveBuffers;
  static int OpenCursors;
  struct TRecord;

  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool IsSequenced() const override { return true; }
  void SetRecNo(int value) override;

protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FCursorOpen; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = RowCount(); }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) const override;
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override;
  int GetRecordCount() const override;
  int GetRecNo() const override;
  bool GetCanModify() const override { return !ReadOnly; }
  void ClearCalcFields(TRecordBuffer buffer) override;
  TRecordBuffer GetActiveRecBuf() const override;

private:
  struct TRow {
    int Id = 0;
    std::vector<std::optional<TBytes>> Values;
  };
  friend class TMemBlobStream;

  void Step(const std::string& name) const;
  int IndexOfRow(int id) const;
  bool RowPasses(int index, TRecordBuffer scratch);
  void LoadRow(int index, TRecordBuffer buffer);
  void StoreNewRow(TRecordBuffer buffer, bool append);
  std::vector<int> VisibleRows() const;

  std::vector<TMemColumn> FColumns;
  std::vector<TRow> FRows;
  int FNextId = 1;
  int FCursor = -1;
  bool FCursorOpen = false;
  TRecordBuffer FOldRecord = nullptr;
};
