// The engine component's locale list, full-text splitter and fixed text
// forms: thin forwarders to the core and to the engine's base library.
#include <cstdint>

#include "datasets/engine/EngineComponent.h"
#include "platform/db/DBError.h"
#include "platform/rtl/StringList.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/base/TextForms.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/sessions/EngineHooks.h"

namespace {

// Integers ride in object slots as the engine's word lists carry them.
TObject* AsObject(std::uint32_t Value) {
  // Widening to uintptr_t first gives the integer the width of a pointer. LocaleIDAt reverses both
  // casts, so a 32-bit ID comes back unchanged.
  return reinterpret_cast<TObject*>(static_cast<std::uintptr_t>(Value));
}

}  // namespace

// Reads back the ID that GetLocaleNames stored in an object slot. The slot holds the number
// itself, not an address, so it must never be dereferenced or freed.
std::uint32_t LocaleIDAt(const TStringList& List, int Index) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(List.Objects(Index)));
}

void TVersoEngine::GetLocaleNames(TStringList& List) const {
  Instance().CheckEngineActive();
  // An owning list would delete its objects when cleared, and here these are plain numbers. Such a
  // list is refused before its contents are touched.
  if (List.OwnsObjects()) DatabaseError("A locale list cannot own its objects", this);
  List.BeginUpdate();
  List.Clear();
  for (const TVersoLocaleName& locale : Instance().EngineManager()->GetLocaleNames())
    List.AddObject(locale.Name, AsObject(locale.ID));
  List.EndUpdate();
}

void TVersoEngine::BuildWordList(const std::string& TableName, const std::string& FieldName,
                                 bool PartialWords, bool Occurrences,
                                 const std::string& IncludeChars, const std::string& SpaceChars,
                                 TVersoLocaleStringList& WordList,
                                 const std::string& WordBuffer) const {
  Instance().CheckEngineActive();
  // The hook takes the space characters before the include characters and the occurrences flag
  // before the partial-words flag, the reverse of this method's order. Both pairs share a type, so
  // a swap would compile unnoticed. The text travels as pointer and length, so no terminator marks
  // its end.
  GetEngineHooks().BuildWordList(
      TableName, FieldName, reinterpret_cast<const std::uint8_t*>(WordBuffer.data()),
      static_cast<std::int32_t>(WordBuffer.size()), WordList, StringToCharSet(SpaceChars),
      StringToCharSet(IncludeChars), Occurrences, PartialWords);
}

void TVersoEngine::GetDefaultTextIndexParams(TVersoLocaleStringList& StopWordsList,
                                             std::string& TextSpaceChars,
                                             std::string& TextIncludeChars) const {
  Instance().CheckEngineActive();
  // The core reports the characters as sets, so they land in locals first. If the call throws, the
  // caller's two strings keep their old contents, while the stop word list has already been
  // cleared.
  TVersoCharSet spaceChars{};
  TVersoCharSet includeChars{};
  StopWordsList.Clear();
  TVersoEngineHooks::GetDefaultTextIndexParams(StopWordsList, spaceChars, includeChars);
  TextSpaceChars = CharSetToString(spaceChars);
  TextIncludeChars = CharSetToString(includeChars);
}

// --- Fixed text forms --------------------------------------------------------

std::string TVersoEngine::QuotedSQLStr(const std::string& Value) {
  return QuotedStringLiteral(Value);
}
// The leading :: picks the free function of the same name; without it the method would call
// itself.
std::string TVersoEngine::DateToAnsiStr(double Value) { return ::DateToAnsiStr(Value); }
std::string TVersoEngine::TimeToAnsiStr(double Value, bool MilitaryTime) {
  // The free function takes the flag first. bool and double convert into each other silently, so
  // arguments in the wrong order would still compile.
  return ::TimeToAnsiStr(MilitaryTime, Value);
}
std::string TVersoEngine::DateTimeToAnsiStr(double Value, bool MilitaryTime) {
  return ::DateTimeToAnsiStr(MilitaryTime, Value);
}
double TVersoEngine::AnsiStrToDate(const std::string& Value) { return ::AnsiStrToDate(Value); }
double TVersoEngine::AnsiStrToTime(const std::string& Value) { return ::AnsiStrToTime(Value); }
double TVersoEngine::AnsiStrToDateTime(const std::string& Value) {
  return ::AnsiStrToDateTime(Value);
}
std::string TVersoEngine::BooleanToAnsiStr(bool Value) { return ::BooleanToAnsiStr(Value); }
bool TVersoEngine::AnsiStrToBoolean(const std::string& Value) { return ::AnsiStrToBoolean(Value); }
std::string TVersoEngine::FloatToAnsiStr(double Value) { return ::FloatToAnsiStr(Value); }
double TVersoEngine::AnsiStrToFloat(const std::string& Value) { return ::AnsiStrToFloat(Value); }
std::string TVersoEngine::CurrToAnsiStr(std::int64_t Value) { return CurrencyToAnsiStr(Value); }
std::int64_t TVersoEngine::AnsiStrToCurr(const std::string& Value) {
  return AnsiStrToCurrency(Value);
}
