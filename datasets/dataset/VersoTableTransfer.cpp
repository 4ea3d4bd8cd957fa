// Moving the table's records through delimited text files and the engine's
// stream image. The engine does the reading and writing; this side picks
// the columns, routes the engine's progress to the table's events and
// keeps the open dataset in step with what the engine changed.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "datasets/dataset/VersoTable.h"
#include "datasets/dataset/VersoTableCursor.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"

namespace {

// The column descriptions handed to the engine: private copies of field
// definitions, entry i for column i, empty entries for skipped columns.
class TTransferColumns {
public:
  // A list the text format cannot hold gets one entry more than the limit
  // and no copies, so the engine refuses it before touching a file.
  explicit TTransferColumns(int Count)
      : FEntries(static_cast<std::size_t>(std::max(Count, MaxTextColumns)), nullptr),
        FCount(static_cast<std::uint16_t>(std::min(Count, MaxTextColumns + 1))),
        FCopies(static_cast<std::size_t>(std::clamp(Count, 0, MaxTextColumns))) {}
  bool Overlong() const { return FCount > MaxTextColumns; }
  void Set(int Column, const TVersoFieldDefinition& Definition) {
    const auto at = static_cast<std::size_t>(Column);
    FCopies[at] = Definition;
    FEntries[at] = &FCopies[at];
  }
  std::uint16_t Count() const { return FCount; }
  std::span<TVersoFieldDefinition* const> Entries() const { return FEntries; }

private:
  std::vector<TVersoFieldDefinition*> FEntries;
  std::uint16_t FCount;
  std::vector<TVersoFieldDefinition> FCopies;
};

// Every field of the cursor in field order (positions count from 1).
TTransferColumns AllColumns(const TVersoCursor& Cursor) {
  TTransferColumns columns(Cursor.FieldCount());
  for (int i = 0; i < Cursor.FieldCount(); ++i) columns.Set(i, *Cursor.GetFieldDefinitionByPos(i + 1));
  return columns;
}

// The listed fields; a name the cursor lacks leaves its column empty when
// Lenient, else raises the engine's unknown-field error.
TTransferColumns ListedColumns(const TVersoCursor& Cursor, const TStringList& List, bool Lenient) {
  TTransferColumns columns(List.Count());
  if (columns.Overlong()) return columns;
  for (int i = 0; i < List.Count(); ++i) {
    if (Lenient && !Cursor.FieldExists(List[i])) continue;
    columns.Set(i, *Cursor.GetFieldDefinitionByName(List[i]));
  }
  return columns;
}

}  // namespace

// One transfer's surroundings: the pending edit posted, the database held,
// the cursor, the progress routed to the event; afterwards, on every path,
// the open dataset repositions (and with Resynchronise re-reads).
class TVersoTable::TTransferScope {
public:
  TTransferScope(TVersoTable& Table, const TProgressEvent& Progress, bool Resynchronise)
      : FTable((Table.BeforeTransfer(), Table)),
        FResynchronise(Resynchronise),
        FHold(Table, 3),
        FCursor(Table, false, true),
        FRoute(*FCursor, &Table, Progress, nullptr) {}
  ~TTransferScope() {
    try {
      FTable.AfterTransfer(FResynchronise);
    } catch (...) {
      // Whatever the transfer stored stays stored; only the open dataset's view of it lags until its next refresh.
      FTable.HandleException();
    }
  }
  TTransferScope(const TTransferScope&) = delete;
  TTransferScope& operator=(const TTransferScope&) = delete;
  TVersoCursor& Cursor() const { return *FCursor; }
  bool SendProgress() const { return FRoute.SendProgress(); }

private:
  TVersoTable& FTable;
  bool FResynchronise;
  TFlagHold FHold;
  TTableCursor FCursor;
  TCursorReportRoute FRoute;
};

void TVersoTable::BeforeTransfer() {
  if (Active())
    CheckBrowseMode();
  else
    CheckTableName();
}

void TVersoTable::AfterTransfer(bool Resynchronise) {
  if (!Active()) return;
  UpdateCursorPos();
  if (Resynchronise) Resync(0);
}

std::int32_t TVersoTable::ImportTable(const std::string& FileName, char Delimiter, bool ReadHeaders,
                                      const TStringList* FieldList, const std::string& DateFormat,
                                      const std::string& TimeFormat, char DecSeparator) {
  const TTransferScope scope(*this, OnImportProgress, true);
  const auto columns = ReadHeaders ? TTransferColumns(0)
                       : FieldList ? ListedColumns(scope.Cursor(), *FieldList, true)
                                   : AllColumns(scope.Cursor());
  return scope.Cursor().ImportTable(FileName, Delimiter, columns.Count(), columns.Entries(), DateFormat,
                                    TimeFormat, DecSeparator, ReadHeaders, scope.SendProgress());
}

std::int32_t TVersoTable::ExportTable(const std::string& FileName, char Delimiter, bool WriteHeaders,
                                      const TStringList* FieldList, const std::string& DateFormat,
                                      const std::string& TimeFormat, char DecSeparator) {
  const TTransferScope scope(*this, OnExportProgress, false);
  const auto columns =
      FieldList ? ListedColumns(scope.Cursor(), *FieldList, false) : AllColumns(scope.Cursor());
  return scope.Cursor().ExportTable(FileName, Delimiter, columns.Count(), columns.Entries(), DateFormat,
                                    TimeFormat, DecSeparator, WriteHeaders, scope.SendProgress());
}

void TVersoTable::SaveToStream(TStream& Dest) {
  const TTransferScope scope(*this, OnSaveToStreamProgress, false);
  const std::vector<std::uint8_t> image = scope.Cursor().SaveToStream(VersoStreamAllRecords, scope.SendProgress());
  Dest.SetSize(0);
  Dest.SetPosition(0);
  Dest.WriteBuffer(image.data(), static_cast<std::int64_t>(image.size()));
}

void TVersoTable::LoadFromStream(TStream& Source) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(Source.Size()), 0);
  Source.SetPosition(0);
  Source.ReadBuffer(image.data(), static_cast<std::int64_t>(image.size()));
  const TTransferScope scope(*this, OnLoadFromStreamProgress, true);
  scope.Cursor().LoadFromStream(image.data(), image.size(), VersoStreamAllRecords, scope.SendProgress(), false);
}
