// The cursor as the expression functions' view of its table: the table
// name for messages, and the word searches TEXTSEARCH and TEXTOCCURS run on
// a field's value. Words are split, filtered and compared by the table's
// own full-text settings (stop words, separators, word characters, the
// application's text filter), so that a filter finds what the table's text
// index holds. A search word ending in "*" stands for every word that
// begins with the characters before it, stop words aside: the word index
// holds none, and both ways must find the same records.
#include <algorithm>
#include <cstring>

#include "tablestore/base/LocaleCompare.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/sessions/EngineHooks.h"

namespace {

std::string WithoutStar(const std::string& Word) { return Word.substr(0, Word.size() - 1); }

// Word lists compare without regard to case, as the text index does.
bool BeginsWith(const TVersoLocaleStringList& Words, int Index, const std::string& Prefix) {
  if (Prefix.empty()) return true;
  return LocaleCompareStr(static_cast<TVersoLocaleID>(Words.GetLocaleID()), Words.Get(Index),
                          Prefix, static_cast<std::uint32_t>(Prefix.size()),
                          TVersoCase::Insensitive) == 0;
}

// The first entry of the sorted list that begins with Prefix; -1 for none.
int FirstWithPrefix(const TVersoLocaleStringList& Words, const std::string& Prefix) {
  int index = 0;
  if (Words.Count() == 0) return -1;
  if (Prefix.empty()) return 0;
  if (!Words.FindPartial(Prefix, index, static_cast<std::uint16_t>(Prefix.size()))) return -1;
  while (index > 0 && BeginsWith(Words, index - 1, Prefix)) --index;
  return index;
}

// Visits each word of the sorted list that begins with Prefix.
template <typename TVisit>
void ForEachWithPrefix(const TVersoLocaleStringList& Words, const std::string& Prefix,
                       TVisit Visit) {
  for (int at = FirstWithPrefix(Words, Prefix);
       at >= 0 && at < Words.Count() && BeginsWith(Words, at, Prefix); ++at)
    Visit(at);
}

}  // namespace

void TCursorTextIndex::SplitTextWords(const std::string& FieldName, const std::uint8_t* Text,
                                      std::int32_t Length, bool Occurrences, bool SearchWords,
                                      TVersoLocaleStringList& Words) {
  Words.SetLocaleID(static_cast<std::int32_t>(FCursor.FLocaleID));
  Words.Clear();
  const std::int32_t size =
      Text ? static_cast<std::int32_t>(
                 ::strnlen(reinterpret_cast<const char*>(Text), static_cast<std::size_t>(
                                                                    std::max(Length, 0))))
           : 0;
  std::string text(reinterpret_cast<const char*>(Text), static_cast<std::size_t>(size));
  if (!SearchWords) text = GetEngineHooks().TextIndexFilter(FCursor.FTableName, FieldName, text);
  GetEngineHooks().BuildWordList(FCursor.FTableName, FieldName,
                                 reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<std::int32_t>(text.size()), Words, TextSpaceChars(),
                                 TextIncludeChars(), Occurrences, SearchWords);
}

bool TCursorTextIndex::TextSearch(const std::string& FieldName, std::int32_t FieldSize,
                                  const std::uint8_t* FieldValue, std::int32_t SearchTextLength,
                                  const char* SearchText) {
  TVersoLocaleStringList search, value;
  SplitTextWords(FieldName, reinterpret_cast<const std::uint8_t*>(SearchText), SearchTextLength,
                 false, true, search);
  SplitTextWords(FieldName, FieldValue, FieldSize, false, false, value);
  for (int i = 0; i < search.Count(); ++i) {
    const std::string& word = search.Get(i);
    int index = 0;
    if (IsPrefixWord(word)) {
      bool found = false;
      ForEachWithPrefix(value, WithoutStar(word),
                        [&](int At) { found = found || !IsTextStopWord(value.Get(At)); });
      if (!found) return false;
    } else if (!TextStopWords().Find(word, index) && !value.Find(word, index)) {
      return false;
    }
  }
  return true;
}

std::int32_t TCursorTextIndex::TextOccurs(const std::string& FieldName, std::int32_t ValueLength,
                                          const std::uint8_t* FieldValue,
                                          std::int32_t SearchTextLength, const char* SearchText) {
  TVersoLocaleStringList search, value;
  SplitTextWords(FieldName, reinterpret_cast<const std::uint8_t*>(SearchText), SearchTextLength,
                 false, true, search);
  SplitTextWords(FieldName, FieldValue, ValueLength, true, false, value);
  std::int64_t count = 0;
  for (int i = 0; i < search.Count(); ++i) {
    const std::string& word = search.Get(i);
    int index = 0;
    if (IsPrefixWord(word)) {
      ForEachWithPrefix(value, WithoutStar(word), [&](int At) {
        if (!IsTextStopWord(value.Get(At))) count += WordListValue(value, At);
      });
    } else if (!TextStopWords().Find(word, index) && value.Find(word, index)) {
      count += WordListValue(value, index);
    }
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX));
}

// --- The cursor as the expression functions' data source ---------------------------------------

std::string TCursorFilters::GetProperTableName() const { return ProperTableName(); }

bool TCursorFilters::TextSearch(std::uint16_t /*FieldNumber*/, const std::string& FieldName,
                              std::int32_t FieldSize, const std::uint8_t* FieldValue,
                              std::int32_t SearchTextLength, const char* SearchText) {
  return Self().FTextIndex->TextSearch(FieldName, FieldSize, FieldValue, SearchTextLength,
                                       SearchText);
}

std::int32_t TCursorFilters::TextOccurs(std::uint16_t /*FieldNumber*/, const std::string& FieldName,
                                        std::int32_t ValueLength, const std::uint8_t* FieldValue,
                                        std::int32_t SearchTextLength, const char* SearchText) {
  return Self().FTextIndex->TextOccurs(FieldName, ValueLength, FieldValue, SearchTextLength,
                                       SearchText);
}
