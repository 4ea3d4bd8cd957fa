// Full-text word lists, text filters, triggers and the error hook; see
// EngineHooks.h.
#include "tablestore/sessions/EngineHooks.h"

#include <cstdint>
#include <utility>

#include "tablestore/base/TextMatching.h"
#include "tablestore/sessions/SessionManager.h"
#include "platform/rtl/DiagnosticLog.h"

namespace {

// Turns a text into a list of distinct words for full-text indexing and passes engine events on to
// handlers the application assigned. BuildWordList collects bytes into a TWordBuilder, shows each
// finished word to the token filter and hands accepted ones to AddWord, which keeps a count or an
// offset as a number packed into the list entry's object pointer; WordListValue unpacks it. The
// two text filters swallow exceptions of their handlers, whereas trigger and error calls let them
// through. RunWithErrorHook builds on Error and repeats a failed record change for as long as the
// handler asks and the limit allows.
void* WordValue(std::uint32_t Value) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(Value));
}

// The word being collected by BuildWordList.
struct TWordBuilder {
  std::string Word;
  std::int32_t Start = -1;  // offset of its first character, -1 while unset

  bool Empty() const { return Word.empty(); }
  void Append(char C, std::int32_t Offset) {
    // Only the first character sets Start, so it stays at the word's beginning while later ones
    // arrive.
    if (Start < 0) Start = Offset;
    // Characters past the limit are dropped but the word goes on: a run of 70 letters gives one
    // word of 60, not a second one of 10.
    if (Word.size() < MaxTextIndexWordLength) Word += C;
  }
  void Clear() {
    Word.clear();
    Start = -1;
  }
};

// Adds a new word or updates the one the list considers equal. Builder must hold at least one
// character: Start is then 0 or more, and the cast to unsigned keeps its value.
void AddWord(TVersoLocaleStringList& WordList, const TWordBuilder& Builder, bool Occurrences) {
  int index = 0;
  if (!WordList.Find(Builder.Word, index)) {
    WordList.AddObject(Builder.Word,
                       WordValue(Occurrences ? 1 : static_cast<std::uint32_t>(Builder.Start)));
    return;
  }
  if (!Occurrences) return;  // the first occurrence's offset stays
  const std::uint32_t count = WordListValue(WordList, index);
  // The count stays at the limit instead of rising further, however often the word occurs.
  if (count < MaxTextIndexOccurrences) WordList.PutObject(index, WordValue(count + 1));
}

}  // namespace

// The reverse of WordValue. Index must be that of an existing entry whose object was stored by
// AddWord, because the pointer is a plain number and must never be dereferenced.
std::uint32_t WordListValue(const TVersoLocaleStringList& WordList, int Index) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(WordList.GetObject(Index)));
}

// --- Full text --------------------------------------------------------------------------

void TVersoEngineHooks::BuildWordList(const std::string& TableName, const std::string& FieldName,
                                      const std::uint8_t* WordBuffer,
                                      std::int32_t WordBufferSize,
                                      TVersoLocaleStringList& WordList,
                                      const TVersoCharSet& SpaceChars,
                                      const TVersoCharSet& IncludeChars, bool Occurrences,
                                      bool PartialWords) {
  WordList.Clear();
  TWordBuilder builder;
  // Not reset between words: a token filter starts from the previous
  // word's answer (false before the first).
  bool include = false;
  // Ends the current word. The filter sees it already cut to the maximum length. The builder is
  // cleared for a vetoed word too, or its letters would run into the next one.
  auto finish = [&] {
    TextIndexTokenFilter(TableName, FieldName, builder.Word, include);
    if (include) AddWord(WordList, builder, Occurrences);
    builder.Clear();
  };
  // A null buffer or a size of 0 skips the loop and leaves the list empty. With the default sets,
  // "ab'cd ab" gives "abcd" at offset 0 and "ab" at offset 6: the apostrophe is in neither set, so
  // it is dropped without splitting the word.
  for (std::int32_t offset = 0; WordBuffer != nullptr && offset < WordBufferSize; ++offset) {
    const std::uint8_t c = WordBuffer[offset];
    // The asterisk is one of the default separators, so the mark has to overrule SpaceChars:
    // "dat*" stays whole with PartialWords and becomes "dat" without.
    const bool partialMark = c == '*' && PartialWords;
    // Separators are tested first, so a byte found in both sets ends the word.
    if (!CharSetContains(SpaceChars, c) || partialMark) {
      if (CharSetContains(IncludeChars, c) || partialMark)
        builder.Append(static_cast<char>(c), offset);
    } else if (!builder.Empty()) {
      // Reached only with a word in hand, so a run of separators produces no empty words.
      finish();
    }
  }
  // A word that reaches the end of the buffer has no separator after it and is finished here.
  if (!builder.Empty()) finish();
}

const std::vector<std::string>& TVersoEngineHooks::DefaultStopWords() {
  // Built once, on the first call; the reference handed out stays valid until the program ends.
  static const std::vector<std::string> words = {
      "A",  "AN", "AND",  "BE",  "FOR",  "HOW",  "IN",   "IS",   "IT",    "OF",  "ON",
      "OR", "THAT", "THE", "THIS", "TO", "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  return words;
}

TVersoCharSet TVersoEngineHooks::GetDefaultTextIndexSpaceChars() {
  TVersoCharSet set{};
  // Code 0 is left out here and in the include set, so with both defaults a zero byte is skipped
  // and does not end a word. The counter is an int because an 8-bit one would wrap after 255 and
  // never leave the loop.
  for (int c = 1; c <= 255; ++c)
    if (c <= 32 || IsOperatorChar(static_cast<char>(c)))
      CharSetInclude(set, static_cast<std::uint8_t>(c));
  return set;
}

TVersoCharSet TVersoEngineHooks::GetDefaultTextIndexIncludeChars() {
  TVersoCharSet set{};
  for (int c = 1; c <= 255; ++c)
    if (IsIdentChar(static_cast<char>(c))) CharSetInclude(set, static_cast<std::uint8_t>(c));
  return set;
}

void TVersoEngineHooks::GetDefaultTextIndexParams(TVersoLocaleStringList& StopWordsList,
                                                  TVersoCharSet& TextSpaceChars,
                                                  TVersoCharSet& TextIncludeChars) {
  // Stop words are added to whatever the list already holds, while both character sets are
  // replaced.
  for (const std::string& word : DefaultStopWords()) StopWordsList.Add(word);
  TextSpaceChars = GetDefaultTextIndexSpaceChars();
  TextIncludeChars = GetDefaultTextIndexIncludeChars();
}

std::string TVersoEngineHooks::TextIndexFilter(const std::string& TableName,
                                               const std::string& FieldName,
                                               std::string_view Text) {
  std::string text(Text);
  if (!OnTextIndexFilter) return text;
  try {
    OnTextIndexFilter(TableName, FieldName, text);
  } catch (...) {
    // A failing filter must not stop indexing: the text is indexed as it is.
    LogCaught(TLogLevel::Warning, "TVersoEngineHooks::TextIndexFilter", "Textfilter fehlgeschlagen, Feld " + FieldName);
    // Copies the input again, since the handler may have changed its copy before it raised.
    return std::string(Text);
  }
  return text;
}

void TVersoEngineHooks::TextIndexTokenFilter(const std::string& TableName,
                                             const std::string& FieldName,
                                             const std::string& TextIndexToken, bool& Include) {
  if (!OnTextIndexTokenFilter) {
    Include = true;
    return;
  }
  try {
    OnTextIndexTokenFilter(TableName, FieldName, TextIndexToken, Include);
  } catch (...) {
    // As with the text filter: a failing filter must not stop indexing; the token stays.
    LogCaught(TLogLevel::Warning, "TVersoEngineHooks::TextIndexTokenFilter", "Wortfilter fehlgeschlagen, Feld " + FieldName);
    // Overrides anything the handler wrote to Include before raising.
    Include = true;
  }
}

// --- Triggers ----------------------------------------------------------------------------

void TVersoEngineHooks::Trigger(std::uint8_t TriggerType, TVersoSessionManager* SessionManager,
                                TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor,
                                std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                                const std::uint8_t* OldRecordBuffer) {
  if (!OnTrigger) return;
  // Must stand before the call: the scope object lasts until the handler returns or raises, so the
  // session's state is put back on both paths. The other event methods do the same.
  TVersoInsideEngineScope inside(SessionManager);
  OnTrigger(TriggerType, SessionManager, DatabaseManager, Cursor, RecordNumber, RecordBuffer,
            OldRecordBuffer);
}

void TVersoEngineHooks::Error(std::uint8_t ErrorType, TVersoSessionManager* SessionManager,
                              TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor,
                              std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                              const std::exception& E, std::uint8_t& Response) {
  // Without a handler Response keeps the caller's value, which for RunWithErrorHook means the
  // exception passes on.
  if (!OnError) return;
  TVersoInsideEngineScope inside(SessionManager);
  OnError(ErrorType, SessionManager, DatabaseManager, Cursor, RecordNumber, RecordBuffer, E,
          Response);
}

void TVersoEngineHooks::RecordLockTrigger(std::uint8_t TriggerType,
                                          TVersoSessionManager* SessionManager,
                                          TVersoDatabaseManager* DatabaseManager,
                                          TVersoCursor* Cursor, std::int32_t RecordNumber) {
  if (!OnRecordLockTrigger) return;
  TVersoInsideEngineScope inside(SessionManager);
  OnRecordLockTrigger(TriggerType, SessionManager, DatabaseManager, Cursor, RecordNumber);
}

void TVersoEngineHooks::TransactionTrigger(std::uint8_t TriggerType,
                                           TVersoSessionManager* SessionManager,
                                           TVersoDatabaseManager* DatabaseManager,
                                           const std::vector<std::string>* Tables) {
  if (!OnTransactionTrigger) return;
  TVersoInsideEngineScope inside(SessionManager);
  OnTransactionTrigger(TriggerType, SessionManager, DatabaseManager, Tables);
}

void TVersoEngineHooks::SQLTrigger(TVersoSessionManager* SessionManager,
                                   TVersoDatabaseManager* DatabaseManager,
                                   std::uint8_t StatementType, const std::string& SQL,
                                   double ExecutionTime, std::int32_t RowsAffected) {
  if (!OnSQLTrigger) return;
  TVersoInsideEngineScope inside(SessionManager);
  OnSQLTrigger(SessionManager, DatabaseManager, StatementType, SQL, ExecutionTime, RowsAffected);
}

// --- The error hook around one record change ------------------------------------------------

bool TVersoEngineHooks::RunWithErrorHook(std::uint8_t ErrorType,
                                         TVersoSessionManager* SessionManager,
                                         TVersoDatabaseManager* DatabaseManager,
                                         TVersoCursor* Cursor, std::int32_t RecordNumber,
                                         std::uint8_t* RecordBuffer,
                                         const std::function<void()>& Operation) {
  // Counts the repeats, not the first run: a limit of 100 allows 101 runs, and a limit of 0 allows
  // one. Operation starts from the beginning each time, so it must bear being run again after a
  // partial failure.
  for (std::uint32_t retries = 0;; ++retries) {
    try {
      Operation();
      return true;
    } catch (const std::exception& E) {
      // The handler answers: try again, give up quietly (it told the user), or let it go on.
      std::uint8_t response = VersoErrorFail;
      Error(ErrorType, SessionManager, DatabaseManager, Cursor, RecordNumber, RecordBuffer, E,
            response);
      // Checked before the limit, so the handler can still end the change quietly after the last
      // permitted retry.
      if (response == VersoErrorAbort) return false;
      // Rethrows the original exception with its full type. When a retry is granted, control
      // leaves the catch block and the loop runs Operation again.
      if (response != VersoErrorRetry || retries >= ErrorRetryLimit) throw;
    }
  }
}

TVersoEngineHooks& GetEngineHooks() {
  // Created on first use, so code running during static initialisation may already call this.
  static TVersoEngineHooks hooks;
  return hooks;
}
