// TVersoTable: the values its headers hold (sizes, versions, description,
// encryption, the full-text index's settings), its full name, and moving
// onto another dataset's record of the same table.
#include <functional>

#include "datasets/dataset/DataSetTexts.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/dataset/VersoTableCursor.h"
#include "datasets/engine/Database.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/DBError.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/format/FileFormats.h"

// An open table is read through its own cursor. A closed one needs a table name and gets a cursor
// for this one call. Read may be a TVersoCursor member or a lambda, as std::invoke takes both. The
// plain auto return type drops references, so the caller gets a copy that doesn't depend on the
// temporary cursor.
template <typename TRead>
auto TVersoTable::ReadFromTable(bool Open, const TRead& Read) {
  if (Active()) return std::invoke(Read, *TableHandle());
  CheckTableName();
  // Declared before the cursor and so destroyed after it: the database stays held until the cursor
  // is gone.
  const TFlagHold hold(*this, 3);
  const TTableCursor cursor(*this, false, Open);
  return std::invoke(Read, *cursor);
}

// Needs an open table. Folder "/data/shop" and table "orders" give "/data/shop/orders"; no file
// extension is added here.
std::string TVersoTable::FullTableName() const {
  CheckActive();
  return IncludeTrailingPathDelimiter(Database()->Directory()) + FTableName;
}

std::int32_t TVersoTable::IndexPageSize() {
  return ReadFromTable(false, &TVersoCursor::IndexPageSize);
}

std::int32_t TVersoTable::BlobBlockSize() {
  return ReadFromTable(false, &TVersoCursor::BlobBlockSize);
}

std::int32_t TVersoTable::LastAutoIncValue() {
  return ReadFromTable(false, &TVersoCursor::LastAutoIncID);
}

std::string TVersoTable::VersionNum() {
  return ReadFromTable(false, &TVersoCursor::VersionNum);
}

std::uint16_t TVersoTable::UserMajorVersion() {
  return ReadFromTable(false, &TVersoCursor::UserMajorVersion);
}

std::uint16_t TVersoTable::UserMinorVersion() {
  return ReadFromTable(false, &TVersoCursor::UserMinorVersion);
}

// One cursor call fills both results: the header is returned, the password goes out through the
// parameter. The getters below that want a single header field pass a local string and drop it.
TVersoDataHeader TVersoTable::DataHeader(std::string& Password) {
  return ReadFromTable(false, [&Password](TVersoCursor& Cursor) {
    TVersoDataHeader header;
    Cursor.GetDataHeader(header, Password);
    return header;
  });
}

std::string TVersoTable::Description() {
  std::string password;
  return DataHeader(password).Description;
}

TDateTime TVersoTable::LastUpdated() {
  std::string password;
  return DataHeader(password).LastUpdated;
}

bool TVersoTable::Encrypted() {
  std::string password;
  return DataHeader(password).Encrypted;
}

std::string TVersoTable::Password() {
  std::string password;
  DataHeader(password);
  return password;
}

// The field definitions must be current first, because EngineToIndexDef translates the engine's
// definition against them. The full-text index sits in the last slot, VersoIndexSlotCount - 1. The
// lambda returns its own string, copied before the local defs are destroyed.
std::string TVersoTable::TextIndexFields() {
  if (!FFieldDefs->Updated()) InitFieldDefs();
  return ReadFromTable(true, [this](TVersoCursor& Cursor) {
    TVersoIndexDefs defs;
    TVersoIndexDef& def = *defs.AddIndexDef();
    EngineToIndexDef(Cursor.GetIndexDefinition(VersoIndexSlotCount - 1), VersoIndexSlotCount - 1, *FFieldDefs, def);
    return def.Fields();
  });
}

// The returned reference is to a member list that each call clears and refills, so a caller who
// wants to keep the words must copy them. They are copied inside the lambda, while the cursor that
// owns them still exists.
const TStringList& TVersoTable::TextIndexStopWords() {
  if (!FTextIndexStopWords) FTextIndexStopWords = std::make_unique<TStringList>();
  ReadFromTable(true, [this](TVersoCursor& Cursor) {
    const TVersoLocaleStringList& words = Cursor.TextStopWords();
    FTextIndexStopWords->Clear();
    for (int i = 0; i < words.Count(); ++i) FTextIndexStopWords->Add(words.Get(i));
    return 0;
  });
  return *FTextIndexStopWords;
}

std::string TVersoTable::TextIndexSpaceChars() {
  return ReadFromTable(true, [](TVersoCursor& Cursor) { return CharSetToString(Cursor.TextSpaceChars()); });
}

std::string TVersoTable::TextIndexIncludeChars() {
  return ReadFromTable(true, [](TVersoCursor& Cursor) { return CharSetToString(Cursor.TextIncludeChars()); });
}

// ---- GotoCurrent ------------------------------------------------------------------

namespace {

// Folders ignoring the case of letters of the 8-bit character set (with a
// trailing "/" or not), a database's name or the in-memory one ignoring
// the case of ASCII letters.
bool SameDatabaseName(const std::string& A, const std::string& B) {
  // A alone decides which comparison is used. "/Data/Shop" and "/data/shop/" match, since both get
  // the trailing delimiter before they are compared.
  if (IsPathName(A) && !IsMemoryDatabaseName(A))
    return AnsiSameText(IncludeTrailingPathDelimiter(A), IncludeTrailingPathDelimiter(B));
  return SameText(A, B);
}

bool SameTableName(const std::string& A, const std::string& B) {
  const std::string& extension = GetVersoEngineManager().DataExtension();
  return AnsiSameText(ExtractBaseFileName(A, extension), ExtractBaseFileName(B, extension));
}

}  // namespace

// Compares names only, not handles: both the database and the table name must match.
bool TVersoTable::IsSameTable(const TVersoTable& Other) const {
  return SameDatabaseName(DatabaseName(), Other.DatabaseName()) && SameTableName(FTableName, Other.FTableName);
}

// Both datasets must be open. Everything that can refuse the move comes before DoBeforeScroll, so
// a mismatch raises without any scroll event.
void TVersoTable::GotoCurrent(TVersoTable& Table) {
  CheckBrowseMode();
  Table.CheckBrowseMode();
  if (!IsSameTable(Table)) DatabaseError(datasettext::SIncompatibleTables, this);
  // The other table's cursor may stand off its current record, so it is put there before its
  // position is copied.
  Table.UpdateCursorPos();
  FHandle->SetToCursor(*Table.FHandle);
  DoBeforeScroll();
  // rmExact raises if the record is not found instead of settling on a neighbour; rmCenter places
  // it in the middle of the buffered rows.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}
