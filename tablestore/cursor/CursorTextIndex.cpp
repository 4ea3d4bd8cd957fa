// Keeping the word index of a table: slot 31 of the index file lists, for
// every record, each word its full-text string and memo fields contain
// (once per field, however often it occurs), so that a word search can
// pick its records without reading them.
//
// Layout of one entry's key, 68 bytes (offset, width, content):
//   0   1   always 1
//   1   2   which field, big-endian
//   3  61   the word in capitals (table locale), zeros after it
//  64   4   RecordID, big-endian with the sign bit flipped
// Entries point at the record's slot in the data file.
//
// Words are cut, filtered and compared exactly as the expression functions
// TEXTSEARCH and TEXTOCCURS cut them on a record (SplitTextWords), so that
// a filter gives the same rows whether it reads the word index or the
// records. Stop words are never stored.
//
// Appends, updates and deletes call in while they hold the write lock and
// the files' undo runs. An update leaves alone every word both versions of
// a field share and skips fields whose text did not change. When an old
// word has no entry (a damaged index, or a text filter of the application
// that now answers differently), the update carries on without it instead
// of refusing a valid record; verification then reports the entries left
// behind.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/KeyEncoding.h"
#include "tablestore/base/LocaleCompare.h"
#include "tablestore/base/SparseBitmap.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorBlobs.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/cursor/KeyRanges.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/TableManager.h"

namespace {

constexpr std::int32_t WordKeyFieldAt = 1;
constexpr std::int32_t WordKeyWordAt = 3;
constexpr std::int32_t WordKeyIDAt = 64;
constexpr std::size_t WordKeyWordRoom = 60;

bool IsWordIndexType(const TVersoFieldDefinition& Field) {
  return Field.DataType == vdtString || (Field.DataType == vdtBlob && Field.SubType == vstMemo);
}

// A BLOB field's value: the not-null byte, the first block number (or an
// open buffer's negated handle), the signature.
std::int32_t BlobBlockOf(const TVersoFieldDefinition& Field, const std::uint8_t* Record) {
  return GetInt32LE(Record + Field.Offset + 1);
}

std::int32_t BlobSignatureOf(const TVersoFieldDefinition& Field, const std::uint8_t* Record) {
  return GetInt32LE(Record + Field.Offset + 5);
}

bool IsNull(const TVersoFieldDefinition& Field, const std::uint8_t* Record) {
  return Record[Field.Offset] == 0;
}

// The parts of "TEXTSEARCH(words IN field) = TRUE".
struct TSearchCondition {
  explicit TSearchCondition(const TVersoExprToken& Token)
      : Words(*Token.LeftExpToken()->GetArgumentExpToken(0)),
        Field(*Token.LeftExpToken()->GetArgumentExpToken(1)),
        Length(static_cast<std::int32_t>(
            ::strnlen(reinterpret_cast<const char*>(Words.Value()),
                      static_cast<std::size_t>(Words.ValueBufferSize())))) {}
  const TVersoExprToken& Words;
  const TVersoExprToken& Field;
  std::int32_t Length;
};

// The word index's tree with its key comparison, and the key of one word.
class TWordIndex {
public:
  TWordIndex(TVersoTableManager& Table, std::uint32_t LocaleID, TVersoCursorBase* Cursor)
      : FComparison(Table.GetIndexDefinition(VersoTextIndexPos), Table.Data().FieldDefinitions(),
                    LocaleID, true),
        FTree(Table.Index(), VersoTextIndexPos, Cursor),
        FLocaleID(LocaleID) {
    FTree.SetKeyComparison(&FComparison);
  }

  TVersoIndexTree& Tree() { return FTree; }

  const std::uint8_t* Key(std::uint16_t FieldNum, const std::string& Word,
                          std::int32_t RecordID) {
    FKey.fill(0);
    FKey[0] = 1;
    WordToKeyBytes(FieldNum, FKey.data() + WordKeyFieldAt);
    std::string upper = Word.substr(0, WordKeyWordRoom);
    LocaleUpperCase(static_cast<TVersoLocaleID>(FLocaleID), upper);
    std::memcpy(FKey.data() + WordKeyWordAt, upper.data(), upper.size());
    IntegerToKeyBytes(RecordID, FKey.data() + WordKeyIDAt);
    return FKey.data();
  }

  // Inserts the key unless the index holds it already: true when inserted.
  bool Insert(const std::uint8_t* Key, std::int32_t Number, bool CheckFirst) {
    if (CheckFirst && FTree.IndexKeyExists(Key)) return false;
    FTree.InsertIndexKey(Key, Number);
    return true;
  }

  // Removes the key when the index holds it: true when removed.
  bool Remove(const std::uint8_t* Key) {
    if (!FTree.IndexKeyExists(Key)) return false;
    FTree.DeleteIndexKey(Key);
    return true;
  }

private:
  TVersoKeyComparison FComparison;
  TVersoIndexTree FTree;
  std::uint32_t FLocaleID;
  std::array<std::uint8_t, VersoTextIndexKeySize> FKey{};
};

// Drops the words both versions hold, so that unchanged words cost no
// index work.
void DropCommonWords(TVersoLocaleStringList& New, TVersoLocaleStringList& Old) {
  for (int i = New.Count() - 1; i >= 0; --i) {
    int at = 0;
    if (!Old.Find(New.Get(i), at) || Old.Get(at).size() != New.Get(i).size()) continue;
    Old.Delete(at);
    New.Delete(i);
  }
}

}  // namespace

// --- Fields and their text ---------------------------------------------------------------------

std::vector<const TVersoFieldDefinition*> TCursorTextIndex::TextIndexFields() const {
  std::vector<const TVersoFieldDefinition*> fields;
  if (!FCursor.FTableManager) return fields;
  const TVersoIndexDefinition& definition =
      FCursor.FTableManager->GetIndexDefinition(VersoTextIndexPos);
  for (std::size_t i = 0; i < definition.KeyFieldCount && i < definition.KeyFields.size(); ++i) {
    const std::uint16_t number = definition.KeyFields[i];
    if (number == 0) break;
    const TVersoFieldDefinition* field = FCursor.FTableManager->GetFieldDefinitionByNumber(number);
    if (field && IsWordIndexType(*field)) fields.push_back(field);
  }
  return fields;
}

bool TCursorTextIndex::IsTextIndexField(std::uint16_t FieldNum) const {
  for (const TVersoFieldDefinition* field : TextIndexFields())
    if (field->FieldNum == FieldNum) return true;
  return false;
}

// A memo's bytes as its chain holds them, read without a lock of its own:
// the callers hold the table's write lock or the table exclusively.
std::string TCursorTextIndex::StoredMemoText(const TVersoFieldDefinition& Field,
                                             std::int32_t FirstBlock, std::int32_t Signature,
                                             const std::uint8_t* Record) {
  if (FirstBlock <= 0 || !FCursor.FTableManager->BlobFile()) return {};
  std::vector<std::uint8_t> record(static_cast<std::size_t>(std::max<std::int32_t>(
                                       FCursor.FRecordSize, FCursor.GetPhysicalRecordSize())),
                                   0);
  FCursor.PutRecordNo(record.data(), FCursor.GetRecordNo(Record));
  FCursor.PutRecordID(record.data(), FCursor.GetRecordID(Record));
  record[Field.Offset] = 1;
  PutInt32LE(record.data() + Field.Offset + 1, FirstBlock);
  PutInt32LE(record.data() + Field.Offset + 5, Signature);
  TVersoBlobBuffer* buffer =
      FCursor.FBlobs->NewBlobBuffer(Field, record.data(), BlobOpenRead, true);
  const TScopeExit release([this, buffer] { FCursor.FBlobs->ReleaseBlobBuffer(buffer); },
                           "TCursorTextIndex::StoredMemoText");
  FCursor.FBlobs->LoadOrReload(*buffer, record.data());
  return std::string(reinterpret_cast<const char*>(buffer->Data()),
                     static_cast<std::size_t>(buffer->Size()));
}

// The field's text in Record. Stored: a memo as its chain holds it, also
// when the record holds an open buffer of it (the value before the write);
// else an open buffer's bytes.
std::string TCursorTextIndex::TextIndexFieldText(const TVersoFieldDefinition& Field,
                                                 const std::uint8_t* Record, bool Stored) {
  if (IsNull(Field, Record)) return {};
  if (Field.DataType == vdtString) {
    const auto* value = reinterpret_cast<const char*>(Record + Field.Offset + 1);
    return std::string(value, ::strnlen(value, Field.DataSize));
  }
  const std::int32_t value = BlobBlockOf(Field, Record);
  if (value >= 0) return StoredMemoText(Field, value, BlobSignatureOf(Field, Record), Record);
  if (!FCursor.FBlobs->HasBlobBuffer(-value)) FCursor.RaiseError(VERSO_INVALIDBLOBOFFSET);
  const TVersoBlobBuffer& open = *FCursor.FBlobs->FindBlobBuffer(-value);
  if (Stored) return StoredMemoText(Field, open.BlockNumber(), open.Signature(), Record);
  return std::string(reinterpret_cast<const char*>(open.Data()),
                     static_cast<std::size_t>(open.Size()));
}

void TCursorTextIndex::TextIndexFieldWords(const TVersoFieldDefinition& Field,
                                           const std::uint8_t* Record, bool Stored,
                                           TVersoLocaleStringList& Words) {
  const std::string text = TextIndexFieldText(Field, Record, Stored);
  SplitTextWords(Field.FieldName, reinterpret_cast<const std::uint8_t*>(text.data()),
                 static_cast<std::int32_t>(text.size()), false, false, Words);
}

bool TCursorTextIndex::IsTextStopWord(const std::string& Word) {
  int at = 0;
  return TextStopWords().Find(Word, at);
}

// Whether an update changes what the field says: a string by its bytes, a
// memo by a modified open buffer or another stored value.
bool TCursorTextIndex::TextIndexFieldChanged(const TVersoFieldDefinition& Field,
                                             const std::uint8_t* NewRecord,
                                             const std::uint8_t* OldRecord) const {
  if (IsNull(Field, NewRecord) && IsNull(Field, OldRecord)) return false;
  if (IsNull(Field, NewRecord) != IsNull(Field, OldRecord)) return true;
  if (Field.DataType == vdtString)
    return std::memcmp(NewRecord + Field.Offset + 1, OldRecord + Field.Offset + 1,
                       Field.DataSize) != 0;
  const auto stored = [&](const std::uint8_t* Record) {
    const std::int32_t value = BlobBlockOf(Field, Record);
    if (value >= 0 || !FCursor.FBlobs->HasBlobBuffer(-value))
      return std::pair{value, BlobSignatureOf(Field, Record)};
    const TVersoBlobBuffer& open = *FCursor.FBlobs->FindBlobBuffer(-value);
    return std::pair{open.BlockNumber(), open.Signature()};
  };
  const std::int32_t value = BlobBlockOf(Field, NewRecord);
  if (value < 0 && FCursor.FBlobs->HasBlobBuffer(-value) &&
      FCursor.FBlobs->FindBlobBuffer(-value)->IsDirty())
    return true;
  return stored(NewRecord) != stored(OldRecord);
}

// --- Maintenance ---------------------------------------------------------------------------------

// The full-text parameters for a step that already holds the table (its
// write lock, or the table exclusively): read without a lock of their own.
void TCursorTextIndex::ReadTextIndexParamsHeld() {
  if (FParamsRead) return;
  FStopWords->SetLocaleID(static_cast<std::int32_t>(FCursor.FLocaleID));
  for (int attempt = 0; attempt < 2; ++attempt) {
    ResetTextIndexParams();
    if (TryReadTextIndexParams()) {
      FParamsRead = true;
      return;
    }
  }
  ResetTextIndexParams();
  FCursor.RaiseError(VERSO_INDEXCORRUPT);
}

void TCursorTextIndex::InsertTextIndexWords(const std::uint8_t* Record, std::int32_t Number,
                                            bool Stored) {
  const std::vector<const TVersoFieldDefinition*> fields = TextIndexFields();
  if (fields.empty()) return;
  ReadTextIndexParamsHeld();
  TWordIndex index(*FCursor.FTableManager, FCursor.FLocaleID, &FCursor);
  TVersoLocaleStringList words;
  for (const TVersoFieldDefinition* field : fields) {
    TextIndexFieldWords(*field, Record, Stored, words);
    for (int i = 0; i < words.Count(); ++i)
      if (!IsTextStopWord(words.Get(i)))
        index.Insert(index.Key(field->FieldNum, words.Get(i), FCursor.GetRecordID(Record)), Number,
                     false);
  }
}

void TCursorTextIndex::AddTextIndexWords(const std::uint8_t* Record, std::int32_t Number) {
  InsertTextIndexWords(Record, Number, false);
}

void TCursorTextIndex::RebuildTextIndexWords(const std::uint8_t* Record, std::int32_t Number) {
  InsertTextIndexWords(Record, Number, true);
}

bool TCursorTextIndex::UpdateTextIndexWords(const std::uint8_t* NewRecord,
                                            const std::uint8_t* OldRecord, std::int32_t Number) {
  const std::vector<const TVersoFieldDefinition*> fields = TextIndexFields();
  if (fields.empty()) return false;
  ReadTextIndexParamsHeld();
  TWordIndex index(*FCursor.FTableManager, FCursor.FLocaleID, &FCursor);
  const std::int32_t newID = FCursor.GetRecordID(NewRecord);
  const std::int32_t oldID = FCursor.GetRecordID(OldRecord);
  bool changed = false;
  TVersoLocaleStringList added, removed;
  for (const TVersoFieldDefinition* field : fields) {
    if (!TextIndexFieldChanged(*field, NewRecord, OldRecord)) continue;
    TextIndexFieldWords(*field, NewRecord, false, added);
    TextIndexFieldWords(*field, OldRecord, true, removed);
    // Keys carry the record ID: with a new ID every word moves.
    if (newID == oldID) DropCommonWords(added, removed);
    for (int i = 0; i < removed.Count(); ++i)
      if (!IsTextStopWord(removed.Get(i)))
        changed |= index.Remove(index.Key(field->FieldNum, removed.Get(i), oldID));
    for (int i = 0; i < added.Count(); ++i)
      if (!IsTextStopWord(added.Get(i)))
        changed |= index.Insert(index.Key(field->FieldNum, added.Get(i), newID), Number, true);
  }
  return changed;
}

// Stop words included: a table whose stop words changed may hold them.
void TCursorTextIndex::DeleteTextIndexWords(const std::uint8_t* Record) {
  const std::vector<const TVersoFieldDefinition*> fields = TextIndexFields();
  if (fields.empty()) return;
  ReadTextIndexParamsHeld();
  TWordIndex index(*FCursor.FTableManager, FCursor.FLocaleID, &FCursor);
  TVersoLocaleStringList words;
  for (const TVersoFieldDefinition* field : fields) {
    TextIndexFieldWords(*field, Record, true, words);
    for (int i = 0; i < words.Count(); ++i)
      index.Remove(index.Key(field->FieldNum, words.Get(i), FCursor.GetRecordID(Record)));
  }
}

bool TCursorTextIndex::VerifyTextIndexWords(const std::uint8_t* Record, std::int32_t Number,
                                            std::int64_t& KeyCount) {
  const std::vector<const TVersoFieldDefinition*> fields = TextIndexFields();
  if (fields.empty()) return true;
  ReadTextIndexParamsHeld();
  TWordIndex index(*FCursor.FTableManager, FCursor.FLocaleID, &FCursor);
  TVersoLocaleStringList words;
  for (const TVersoFieldDefinition* field : fields) {
    TextIndexFieldWords(*field, Record, true, words);
    for (int i = 0; i < words.Count(); ++i) {
      if (IsTextStopWord(words.Get(i))) continue;
      ++KeyCount;
      if (!index.Tree().FindKeyRecord(
              index.Key(field->FieldNum, words.Get(i), FCursor.GetRecordID(Record)), Number))
        return false;
    }
  }
  return true;
}

std::int64_t TCursorTextIndex::CountTextIndexKeys() {
  if (TextIndexFields().empty()) return 0;
  TWordIndex index(*FCursor.FTableManager, FCursor.FLocaleID, &FCursor);
  std::int64_t count = 0;
  if (!index.Tree().FindFirst()) return 0;
  index.Tree().WalkForward([&](const std::uint8_t*, std::int32_t) {
    ++count;
    return true;
  });
  return count;
}

void TCursorTextIndex::RebuildTextIndex(const TFailure& OnFailure) {
  if (TextIndexFields().empty()) return;
  std::vector<std::uint8_t> record(static_cast<std::size_t>(
      std::max<std::int32_t>(FCursor.FRecordSize, FCursor.GetPhysicalRecordSize())));
  const std::int32_t used = FCursor.FTableManager->GetPhysicalRecordsUsed();
  for (std::int32_t number = 1; number <= used; ++number) {
    try {
      if (!FCursor.ReadRecordInto(number, record.data())) FCursor.RaiseError(VERSO_FILECORRUPT);
      if (FCursor.GetRecordStatus(record.data()) == VersoRecordDeleted) continue;
      RebuildTextIndexWords(record.data(), number);
    } catch (const std::exception& error) {
      // A record that cannot be indexed goes to the handler, if any; the rest still gets its words.
      if (!OnFailure) throw;
      OnFailure(number, FCursor.GetRecordID(record.data()), error);
    }
  }
}

// A table written before its word index was kept has records but an empty
// word index: a writer builds it on opening. A cursor that cannot write,
// or a build that fails (a damaged memo: repair reports it), leaves word
// searches to reading the records; a failed build is undone, so that no
// half-built index is ever taken for a whole one.
void TCursorTextIndex::PrepareTextIndex() {
  FUsable = true;
  TVersoTableManager& table = *FCursor.FTableManager;
  const auto unbuilt = [&] {
    return table.GetRecordCount() > 0 &&
           TVersoIndexTree(table.Index(), VersoTextIndexPos, &FCursor).GetRootPageNumber() == 0;
  };
  if (TextIndexFields().empty() || !unbuilt()) return;
  if (FCursor.ReadOnly || table.ReadOnly || FCursor.FMarkedReadOnly || table.MarkedReadOnly()) {
    FUsable = false;
    return;
  }
  const bool locked = !FCursor.Exclusive;
  try {
    if (locked) table.WriteLockTable();
  } catch (...) {
    // Opening goes on: word searches then read the records.
    FUsable = false;
    LogCaught(TLogLevel::Warning, "TCursorTextIndex::PrepareTextIndex",
              "Wortindex nicht aufgebaut: Tabelle nicht zu sperren");
    return;
  }
  TScopeExit unlock(
      [&] {
        if (locked) table.WriteUnlockTable();
      },
      "TCursorTextIndex::PrepareTextIndex");
  try {
    if (unbuilt()) BuildTextIndexWhole();
  } catch (...) {
    // As above; the failed build was undone, so no half index is taken for whole.
    FUsable = false;
    LogCaught(TLogLevel::Warning, "TCursorTextIndex::PrepareTextIndex",
              "Wortindex nicht aufgebaut");
  }
}

void TCursorTextIndex::BuildTextIndexWhole() {
  TVersoTableManager& table = *FCursor.FTableManager;
  table.BeginWriteUndo();
  {
    const TScopeFail rollback([&table] { table.RollbackWriteUndo(); },
                              "TCursorTextIndex::BuildTextIndexWhole");
    RebuildTextIndex();
    table.FlushBuffers(false, true, true, false, false);
  }
  table.EndWriteUndo();
}

// --- Searching through the word index ------------------------------------------------------------

// TEXTSEARCH(constant IN field) = TRUE on a field of the word index: the
// only form whose rows the word index gives exactly.
bool TCursorTextIndex::IsWordIndexCondition(const TVersoExprToken& Token) const {
  if (!FUsable || Token.TokenType() != etBINARY || Token.TokenOperator() != eoEQ) return false;
  const TVersoExprToken* search = Token.LeftExpToken();
  const TVersoExprToken* truth = Token.RightExpToken();
  if (!search || !search->IsTextSearchToken() || search->ArgumentCount() != 2) return false;
  if (!truth || truth->TokenType() != etCONST || truth->IsParameter() || truth->IsNull() ||
      truth->DataType() != vdtBoolean || GetWordLE(truth->Value()) == 0)
    return false;
  const TVersoExprToken* words = search->GetArgumentExpToken(0);
  const TVersoExprToken* field = search->GetArgumentExpToken(1);
  if (!words || words->TokenType() != etCONST || words->IsParameter() || words->ParamExpToken() ||
      words->InvalidValue() || words->IsNull())
    return false;
  if (!field || field->TokenType() != etFIELD) return false;
  const TVersoFieldDefinition* definition =
      FCursor.FTableManager->GetFieldDefinitionByNumber(field->FieldNumber());
  return definition && !definition->ExpressionField && IsTextIndexField(field->FieldNumber());
}

// The entries of one search word: the whole word, or every word that
// begins with the characters before a trailing "*".
TVersoIndexSegment TCursorTextIndex::WordSegment(std::uint16_t FieldNum, const std::string& Word) {
  const bool prefix = IsPrefixWord(Word);
  const std::string text = prefix ? Word.substr(0, Word.size() - 1) : Word;
  TWordIndex index(*FCursor.FTableManager, FCursor.FLocaleID, &FCursor);
  std::vector<std::uint8_t> key(index.Key(FieldNum, text, 0),
                                index.Key(FieldNum, text, 0) + VersoTextIndexKeySize);
  const std::int32_t length =
      prefix ? WordKeyWordAt + static_cast<std::int32_t>(std::min(text.size(), WordKeyWordRoom))
             : WordKeyIDAt;
  return TVersoIndexSegment{VersoTextIndexPos,
                            {TVersoBoundKind::Inclusive, key, length},
                            {TVersoBoundKind::Inclusive, key, length}};
}

// Visits the bitmap of each search word that takes part (not a stop word,
// unless it ends in "*"); false when none does.
bool TCursorTextIndex::ForEachSearchWord(
    std::uint16_t FieldNum, const std::string& FieldName, const std::uint8_t* WordBuffer,
    std::int32_t WordBufferSize, std::int32_t BitCount,
    const std::function<void(const TVersoSparseBitmap&)>& Visit) {
  TVersoLocaleStringList words;
  SplitTextWords(FieldName, WordBuffer, WordBufferSize, false, true, words);
  bool any = false;
  for (int i = 0; i < words.Count(); ++i) {
    const std::string& word = words.Get(i);
    if (!IsPrefixWord(word) && IsTextStopWord(word)) continue;
    TVersoSparseBitmap found(false, false);
    found.BitCount = BitCount;
    FCursor.FRange.CollectSegment(WordSegment(FieldNum, word), found);
    Visit(found);
    any = true;
  }
  return any;
}

std::int32_t TCursorTextIndex::GetTextSearchOptimizationCount(std::uint16_t FieldNum,
                                                              const std::string& FieldName,
                                                              const std::uint8_t* WordBuffer,
                                                              std::int32_t WordBufferSize) {
  std::int32_t smallest = -1;
  ForEachSearchWord(FieldNum, FieldName, WordBuffer, WordBufferSize,
                    FCursor.FTableManager->GetPhysicalRecordsUsed(),
                    [&](const TVersoSparseBitmap& Found) {
                      const std::int32_t count = Found.TotalBitsSet();
                      smallest = smallest < 0 ? count : std::min(smallest, count);
                    });
  return std::max(smallest, 0);
}

// Every word must occur; a search without a word to look for holds for
// every record, as reading the records finds.
void TCursorTextIndex::BuildTextSearchBitmap(TVersoSparseBitmap& Bitmap, std::uint16_t FieldNum,
                                             const std::string& FieldName,
                                             const std::uint8_t* WordBuffer,
                                             std::int32_t WordBufferSize) {
  TVersoSparseBitmap result(false, false);
  result.BitCount = Bitmap.BitCount;
  bool first = true;
  const bool any = ForEachSearchWord(FieldNum, FieldName, WordBuffer, WordBufferSize,
                                     Bitmap.BitCount, [&](const TVersoSparseBitmap& Found) {
                                       if (first)
                                         result.OrBits(Found);
                                       else
                                         result.AndBits(Found);
                                       first = false;
                                     });
  if (!any) FCursor.CollectLiveRecords(result);
  Bitmap.OrBits(result);
}

bool TCursorTextIndex::BuildWordIndexBitmap(const TVersoExprToken& Token,
                                            TVersoSparseBitmap& Bitmap) {
  if (!IsWordIndexCondition(Token)) return false;
  const TSearchCondition condition(Token);
  BuildTextSearchBitmap(Bitmap, condition.Field.FieldNumber(), condition.Field.FieldName(),
                        condition.Words.Value(), condition.Length);
  return true;
}

std::int32_t TCursorTextIndex::WordIndexConditionCount(const TVersoExprToken& Token) {
  const TSearchCondition condition(Token);
  return GetTextSearchOptimizationCount(condition.Field.FieldNumber(), condition.Field.FieldName(),
                                        condition.Words.Value(), condition.Length);
}

// --- The cursor's names for its full-text part -------------------------------------------------

void TCursorRecords::GetTextIndexParams() { FTextIndex->GetTextIndexParams(); }
TVersoLocaleStringList& TCursorRecords::TextStopWords() { return FTextIndex->TextStopWords(); }
const TVersoCharSet& TCursorRecords::TextSpaceChars() { return FTextIndex->TextSpaceChars(); }
const TVersoCharSet& TCursorRecords::TextIncludeChars() { return FTextIndex->TextIncludeChars(); }

void TCursorRecords::SetTextIndexParams(const TVersoLocaleStringList* StopWords,
                                        const TVersoCharSet& SpaceChars,
                                        const TVersoCharSet& IncludeChars) {
  FTextIndex->SetTextIndexParams(StopWords, SpaceChars, IncludeChars);
}

bool TCursorRecords::TextIndexParamsRead() const { return FTextIndex->TextIndexParamsRead(); }
bool TCursorRecords::TextIndexParamsDirty() const { return FTextIndex->TextIndexParamsDirty(); }
std::int64_t TCursorRecords::CountTextIndexKeys() { return FTextIndex->CountTextIndexKeys(); }
bool TCursorRecords::TextIndexUsable() const { return FTextIndex->TextIndexUsable(); }
