// The cursor's full-text part: the table's full-text parameters (stop
// words, separator and word characters) as this cursor read or set them,
// the word index at position 31 that the record path keeps up to date, and
// the word searches of TEXTSEARCH and TEXTOCCURS.
//
// The parameters are read once per open (from the index file's chain of
// data pages whose first page is the data root page of position 31, layout
// in FileFormats.h, or the engine's defaults) and written back when the
// cursor closes, if they were changed. Invariant: parameters marked dirty
// are also marked read, since only a whole set is ever written.
//
// Index position 31 holds a key per distinct word (stop words left out) of
// each full-text string or memo field of each record. The record path calls
// the three maintenance steps inside its writes; an update touches only
// words that appear in one version of a changed field, skips old words the
// index does not hold, and reports whether it changed a key.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/LocaleStrings.h"

class TVersoCursor;
class TVersoExprToken;
class TVersoSparseBitmap;
struct TVersoFieldDefinition;
struct TVersoIndexSegment;

// A search word ending in '*' matches every indexed word it begins.
inline bool IsPrefixWord(const std::string& Word) { return !Word.empty() && Word.back() == '*'; }

class TCursorTextIndex {
public:
  explicit TCursorTextIndex(TVersoCursor& Cursor);
  ~TCursorTextIndex();
  TCursorTextIndex(const TCursorTextIndex&) = delete;
  TCursorTextIndex& operator=(const TCursorTextIndex&) = delete;

  // --- Parameters (CursorTextParams.cpp) ---------------------------------------------------------
  // Read once per open (the table's pages or the engine's defaults).
  void GetTextIndexParams();
  TVersoLocaleStringList& TextStopWords();
  const TVersoCharSet& TextSpaceChars();
  const TVersoCharSet& TextIncludeChars();
  // Replaces the three (nullptr clears the stop words); written to the index
  // file when the cursor closes.
  void SetTextIndexParams(const TVersoLocaleStringList* StopWords, const TVersoCharSet& SpaceChars,
                          const TVersoCharSet& IncludeChars);
  bool TextIndexParamsRead() const { return FParamsRead; }
  bool TextIndexParamsDirty() const { return FParamsDirty; }
  // Marks the parameters as read (a repair that takes them as they are) or
  // as to be written (a repair that rewrote their pages).
  void MarkParamsRead() { FParamsRead = true; }
  void MarkParamsDirty();
  // Writes dirty parameters into the index file now.
  void WriteTextIndexParams();
  // The pages alone, for a caller that holds the write lock.
  void WriteTextIndexParamPages();
  // The parameters for a step that already holds the table.
  void ReadTextIndexParamsHeld();
  // One read of the pages; false when the buffers were refreshed meanwhile.
  bool TryReadTextIndexParams();
  // Back to nothing read.
  void ResetTextIndexParams();

  // --- The word index (CursorTextIndex.cpp)
  // -------------------------------------------------------
  using TFailure =
      std::function<void(std::int32_t Number, std::int32_t RecordID, const std::exception& E)>;
  bool IsTextIndexField(std::uint16_t FieldNum) const;
  void AddTextIndexWords(const std::uint8_t* Record, std::int32_t Number);
  bool UpdateTextIndexWords(const std::uint8_t* NewRecord, const std::uint8_t* OldRecord,
                            std::int32_t Number);
  void DeleteTextIndexWords(const std::uint8_t* Record);
  // Memo fields read from their chains (repair, rebuilds).
  void RebuildTextIndexWords(const std::uint8_t* Record, std::int32_t Number);
  // Every word key of the record is there with its number; KeyCount grows
  // by the keys the record should have.
  bool VerifyTextIndexWords(const std::uint8_t* Record, std::int32_t Number,
                            std::int64_t& KeyCount);
  // Keys the word index holds, by a walk over its leaves.
  std::int64_t CountTextIndexKeys();
  // The words of every record in use into an emptied word index; a record
  // that fails goes to OnFailure when given, else the failure passes on.
  void RebuildTextIndex(const TFailure& OnFailure = nullptr);
  // Builds the word index of a table written before it was kept (opening).
  void PrepareTextIndex();
  // False while the word index of a table written before it was kept is
  // not built yet (a cursor that cannot write): searches read records.
  bool TextIndexUsable() const { return FUsable; }
  std::int32_t GetTextSearchOptimizationCount(std::uint16_t FieldNum, const std::string& FieldName,
                                              const std::uint8_t* WordBuffer,
                                              std::int32_t WordBufferSize);
  // The records whose field holds every search word (a trailing "*" stands
  // for any ending), ORed into Bitmap.
  void BuildTextSearchBitmap(TVersoSparseBitmap& Bitmap, std::uint16_t FieldNum,
                             const std::string& FieldName, const std::uint8_t* WordBuffer,
                             std::int32_t WordBufferSize);
  // "TEXTSEARCH(constant IN field) = TRUE" on a field of a usable word index.
  bool IsWordIndexCondition(const TVersoExprToken& Token) const;
  bool BuildWordIndexBitmap(const TVersoExprToken& Token, TVersoSparseBitmap& Bitmap);
  std::int32_t WordIndexConditionCount(const TVersoExprToken& Token);

  // --- Word searches on a value (CursorTextSearch.cpp) -------------------------------------------
  // TextSearch: every word of the search text that is not a stop word
  // occurs in the value (an empty search text always holds); TextOccurs:
  // how often they occur.
  bool TextSearch(const std::string& FieldName, std::int32_t FieldSize,
                  const std::uint8_t* FieldValue, std::int32_t SearchTextLength,
                  const char* SearchText);
  std::int32_t TextOccurs(const std::string& FieldName, std::int32_t ValueLength,
                          const std::uint8_t* FieldValue, std::int32_t SearchTextLength,
                          const char* SearchText);

private:
  void ReadTextIndexParams();
  std::vector<const TVersoFieldDefinition*> TextIndexFields() const;
  std::string StoredMemoText(const TVersoFieldDefinition& Field, std::int32_t FirstBlock,
                             std::int32_t Signature, const std::uint8_t* Record);
  std::string TextIndexFieldText(const TVersoFieldDefinition& Field, const std::uint8_t* Record,
                                 bool Stored);
  void TextIndexFieldWords(const TVersoFieldDefinition& Field, const std::uint8_t* Record,
                           bool Stored, TVersoLocaleStringList& Words);
  bool TextIndexFieldChanged(const TVersoFieldDefinition& Field, const std::uint8_t* NewRecord,
                             const std::uint8_t* OldRecord) const;
  bool IsTextStopWord(const std::string& Word);
  void InsertTextIndexWords(const std::uint8_t* Record, std::int32_t Number, bool Stored);
  void BuildTextIndexWhole();
  TVersoIndexSegment WordSegment(std::uint16_t FieldNum, const std::string& Word);
  bool ForEachSearchWord(std::uint16_t FieldNum, const std::string& FieldName,
                         const std::uint8_t* WordBuffer, std::int32_t WordBufferSize,
                         std::int32_t BitCount,
                         const std::function<void(const TVersoSparseBitmap&)>& Visit);
  // The words of a field value (through the application's text filter) or
  // of a search text (a trailing "*" kept).
  void SplitTextWords(const std::string& FieldName, const std::uint8_t* Text, std::int32_t Length,
                      bool Occurrences, bool SearchWords, TVersoLocaleStringList& Words);

  TVersoCursor& FCursor;
  std::unique_ptr<TVersoLocaleStringList> FStopWords;
  TVersoCharSet FSpaceChars{};
  TVersoCharSet FIncludeChars{};
  bool FParamsRead = false;
  bool FParamsDirty = false;
  bool FUsable = true;
};
