// The application's hooks into the table engine, apart from custom
// functions (whose registry and call live in TVersoEngineManagerBase) and
// crypto (TableCipher.h):
//
// - full-text indexing: cutting a text into words, the default stop words
//   and character sets, and the two filters through which the application
//   may change a text before it is indexed and veto single words;
// - triggers: record changes, record locks, transactions and statements
//   announced to the application;
// - the error hook, through which the application decides how a failed
//   record change goes on (fail, end silently, or try again).
//
// An unassigned hook does nothing. Handlers run on the thread that causes
// them and take no engine lock; while a trigger or error handler runs, its
// session counts as working for the engine itself (InsideEngine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/base/LocaleStrings.h"

class TVersoSessionManager;
class TVersoDatabaseManager;
class TVersoCursor;

// --- Full text ----------------------------------------------------------------------

// Longer words are cut to their first 60 characters.
inline constexpr std::size_t MaxTextIndexWordLength = 60;
// An occurrence count stops rising here.
inline constexpr std::uint32_t MaxTextIndexOccurrences = 65535;

// The value BuildWordList keeps with the word at Index: its occurrence count,
// or the offset of its first occurrence in the buffer.
std::uint32_t WordListValue(const TVersoLocaleStringList& WordList, int Index);

inline bool CharSetContains(const TVersoCharSet& Set, std::uint8_t C) {
  return (Set[C >> 3] >> (C & 7)) & 1;
}
inline void CharSetInclude(TVersoCharSet& Set, std::uint8_t C) {
  Set[C >> 3] = static_cast<std::uint8_t>(Set[C >> 3] | (1 << (C & 7)));
}

// --- Trigger, error and response values -----------------------------------------------

inline constexpr std::uint8_t VersoBeforeInsertTrigger = 0;  // record number -1
inline constexpr std::uint8_t VersoAfterInsertTrigger = 1;
inline constexpr std::uint8_t VersoBeforeUpdateTrigger = 2;
inline constexpr std::uint8_t VersoAfterUpdateTrigger = 3;
inline constexpr std::uint8_t VersoBeforeDeleteTrigger = 4;
inline constexpr std::uint8_t VersoAfterDeleteTrigger = 5;

inline constexpr std::uint8_t VersoInsertError = 0;
inline constexpr std::uint8_t VersoUpdateError = 1;
inline constexpr std::uint8_t VersoDeleteError = 3;

// Answers of the error hook.
inline constexpr std::uint8_t VersoErrorFail = 0;   // the exception passes on
inline constexpr std::uint8_t VersoErrorAbort = 1;  // the operation ends silently
inline constexpr std::uint8_t VersoErrorRetry = 2;  // the whole operation runs again

inline constexpr std::uint8_t VersoRecordLocked = 0;
inline constexpr std::uint8_t VersoRecordUnlocked = 1;

inline constexpr std::uint8_t VersoTransactionStarted = 0;
inline constexpr std::uint8_t VersoTransactionCommitted = 1;
inline constexpr std::uint8_t VersoTransactionRolledBack = 2;

// How often one record change is tried again on the error hook's request
// before its exception passes on (see RunWithErrorHook).
inline constexpr std::uint32_t DefaultErrorRetryLimit = 100;

// --- Hook types ------------------------------------------------------------------------

using TVersoTextIndexFilterEvent = std::function<void(
    const std::string& TableName, const std::string& FieldName, std::string& TextToIndex)>;
using TVersoTextIndexTokenFilterEvent =
    std::function<void(const std::string& TableName, const std::string& FieldName,
                       const std::string& TextIndexToken, bool& Include)>;
// A before trigger may change the record in RecordBuffer.
using TVersoTriggerEvent = std::function<void(
    std::uint8_t TriggerType, TVersoSessionManager* SessionManager,
    TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor, std::int32_t RecordNumber,
    std::uint8_t* RecordBuffer, const std::uint8_t* OldRecordBuffer)>;
using TVersoErrorEvent = std::function<void(
    std::uint8_t ErrorType, TVersoSessionManager* SessionManager,
    TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor, std::int32_t RecordNumber,
    std::uint8_t* RecordBuffer, const std::exception& E, std::uint8_t& Response)>;
using TVersoRecordLockTriggerEvent =
    std::function<void(std::uint8_t TriggerType, TVersoSessionManager* SessionManager,
                       TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor,
                       std::int32_t RecordNumber)>;
// Tables: the tables of a restricted transaction at its start, else nullptr.
using TVersoTransactionTriggerEvent =
    std::function<void(std::uint8_t TriggerType, TVersoSessionManager* SessionManager,
                       TVersoDatabaseManager* DatabaseManager,
                       const std::vector<std::string>* Tables)>;
using TVersoSQLTriggerEvent = std::function<void(
    TVersoSessionManager* SessionManager, TVersoDatabaseManager* DatabaseManager,
    std::uint8_t StatementType, const std::string& SQL, double ExecutionTime,
    std::int32_t RowsAffected)>;

class TVersoEngineHooks {
public:
  // --- Full text ----------------------------------------------------------------------

  TVersoTextIndexFilterEvent OnTextIndexFilter;
  TVersoTextIndexTokenFilterEvent OnTextIndexTokenFilter;

  // Replaces WordList's entries by the words of the buffer. A byte in
  // SpaceChars ends a word; a byte in IncludeChars belongs to it; any other
  // byte is skipped without ending the word. With PartialWords "*" belongs
  // to words and never separates. Each finished word passes the token
  // filter; an included word is added with, as its value, the number of
  // its occurrences (Occurrences, at most 65535) or the offset of its first
  // character's first occurrence. The list's own locale and case rules
  // decide which words are the same.
  void BuildWordList(const std::string& TableName, const std::string& FieldName,
                     const std::uint8_t* WordBuffer, std::int32_t WordBufferSize,
                     TVersoLocaleStringList& WordList, const TVersoCharSet& SpaceChars,
                     const TVersoCharSet& IncludeChars, bool Occurrences, bool PartialWords);

  // Adds the 22 default stop words to the list and gives the default
  // separator and word-character sets.
  static void GetDefaultTextIndexParams(TVersoLocaleStringList& StopWordsList,
                                        TVersoCharSet& TextSpaceChars,
                                        TVersoCharSet& TextIncludeChars);
  // Codes 1 to 32 and * + , - . / : ; < = > \ and the grave accent.
  static TVersoCharSet GetDefaultTextIndexSpaceChars();
  // A-Z, a-z, 0-9, "_" and the codes 128 to 254.
  static TVersoCharSet GetDefaultTextIndexIncludeChars();
  static const std::vector<std::string>& DefaultStopWords();

  // The text the application wants indexed in place of the given one: the
  // input unchanged without a hook, or when the hook raises.
  std::string TextIndexFilter(const std::string& TableName, const std::string& FieldName,
                              std::string_view Text);
  // Without a hook Include := true. The hook decides otherwise, starting
  // from the value passed in; a hook that raises leaves Include true.
  void TextIndexTokenFilter(const std::string& TableName, const std::string& FieldName,
                            const std::string& TextIndexToken, bool& Include);

  // --- Triggers -------------------------------------------------------------------------
  // Each calls its hook when assigned, with the session inside the engine
  // while it runs; exceptions of the handler pass to the caller.

  TVersoTriggerEvent OnTrigger;
  TVersoErrorEvent OnError;
  TVersoRecordLockTriggerEvent OnRecordLockTrigger;
  TVersoTransactionTriggerEvent OnTransactionTrigger;
  TVersoSQLTriggerEvent OnSQLTrigger;

  void Trigger(std::uint8_t TriggerType, TVersoSessionManager* SessionManager,
               TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor,
               std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
               const std::uint8_t* OldRecordBuffer);
  void Error(std::uint8_t ErrorType, TVersoSessionManager* SessionManager,
             TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor,
             std::int32_t RecordNumber, std::uint8_t* RecordBuffer, const std::exception& E,
             std::uint8_t& Response);
  void RecordLockTrigger(std::uint8_t TriggerType, TVersoSessionManager* SessionManager,
                         TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor,
                         std::int32_t RecordNumber);
  void TransactionTrigger(std::uint8_t TriggerType, TVersoSessionManager* SessionManager,
                          TVersoDatabaseManager* DatabaseManager,
                          const std::vector<std::string>* Tables);
  void SQLTrigger(TVersoSessionManager* SessionManager, TVersoDatabaseManager* DatabaseManager,
                  std::uint8_t StatementType, const std::string& SQL, double ExecutionTime,
                  std::int32_t RowsAffected);

  // --- The error hook around one record change ---------------------------------------------

  // Retries granted to one record change; an application answering
  // "retry" for a fault that never clears would otherwise hold the
  // operation forever.
  std::uint32_t ErrorRetryLimit = DefaultErrorRetryLimit;

  // Runs a record change. When Operation raises a std::exception, the error
  // hook hears it (Response starting at VersoErrorFail): VersoErrorAbort
  // ends the change and returns false; VersoErrorRetry runs Operation
  // again, but at most ErrorRetryLimit times after the first run: the
  // failure that follows the last retry passes on whatever the hook
  // answers. Any other answer lets the exception pass on, as does a failure
  // without a hook. Exceptions of the hook itself pass on. True when
  // Operation completed.
  bool RunWithErrorHook(std::uint8_t ErrorType, TVersoSessionManager* SessionManager,
                        TVersoDatabaseManager* DatabaseManager, TVersoCursor* Cursor,
                        std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                        const std::function<void()>& Operation);
};

// The process's hooks; the dataset layer's engine assigns them.
TVersoEngineHooks& GetEngineHooks();
