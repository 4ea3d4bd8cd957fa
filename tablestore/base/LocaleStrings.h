// A sorted string list ordered by a Windows locale id (names inside a
// database must sort the way its files were sorted), and small text, buffer
// and path helpers needed alike by the engine, the dataset components and the
// expression code.
//
// Texts are Windows-1252 bytes; positions are 1-based. Path helpers work
// with "/" (PathDelim), this system's separator; their names keep the
// engine's wording ("Backslash") so that callers read the same everywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/base/LocaleCompare.h"

enum class TVersoDuplicates { dupIgnore, dupAccept, dupError };

// A sorted list of texts, each with an object slot (not owned), compared
// without regard to case under the list's locale (0: bytes after
// upper-casing). Adding a text that is present returns the existing entry's
// index and leaves its object as it was.
class TVersoLocaleStringList {
 public:
  TVersoLocaleStringList() = default;
  virtual ~TVersoLocaleStringList() = default;

  std::int32_t GetLocaleID() const { return FLocaleID; }
  // Does not re-sort.
  void SetLocaleID(std::int32_t value) { FLocaleID = value; }

  bool GetSorted() const { return FSorted; }
  void SetSorted(bool value);
  TVersoDuplicates GetDuplicates() const { return FDuplicates; }
  void SetDuplicates(TVersoDuplicates value) { FDuplicates = value; }

  int GetCount() const { return static_cast<int>(FItems.size()); }
  int Count() const { return GetCount(); }
  // Index errors raise EListError "List index out of bounds (n)".
  const std::string& Get(int index) const;
  void* GetObject(int index) const;
  void PutObject(int index, void* object);

  int Add(const std::string& s);
  int AddObject(const std::string& s, void* object);
  // Only on an unsorted list; a sorted one raises EListError.
  void Insert(int index, const std::string& s, void* object = nullptr);
  void Delete(int index);
  void Clear();
  // Takes the other list's texts and objects, ordered by this list's rules.
  void Assign(const TVersoLocaleStringList& source);
  // -1 when absent.
  int IndexOf(const std::string& s) const;

  virtual bool Find(const std::string& s, int& index) const;
  virtual void Sort();
  // As Find, but an item ending in "*" matches every text that begins with
  // the item's characters before the "*".
  virtual bool FindUsingPartials(const std::string& s, int& index) const;
  // As Find over the first partialLength characters, starting at the index
  // passed in.
  virtual bool FindPartial(const std::string& s, int& index, std::uint16_t partialLength) const;

 protected:
  // Compares item i with s: -1, 0, 1.
  int CompareItem(const std::string& item, const std::string& s, std::uint32_t maxLength) const;

 private:
  struct TItem {
    std::string Text;
    void* Object;
  };
  template <class TCompareFn>
  bool Search(int start, int& index, TCompareFn compare) const;
  void CheckIndex(int index) const;

  std::vector<TItem> FItems;
  std::int32_t FLocaleID = 0;
  bool FSorted = true;
  TVersoDuplicates FDuplicates = TVersoDuplicates::dupIgnore;
};

// True when both lists are absent, or both hold as many items and each
// equals the item at the same place (case ignored, under the locale).
bool SameLocaleStringLists(TVersoLocaleID localeId, const TVersoLocaleStringList* a,
                           const TVersoLocaleStringList* b);

// --- Text helpers ------------------------------------------------------------------------

// A set of the 256 byte values, bit (c mod 8) of byte (c div 8).
using TVersoCharSet = std::array<std::uint8_t, 32>;

// Frees a block from std::malloc held in the variable and clears it.
void FreeMemAndNil(void*& block);
bool BitIsSet(std::uint32_t value, int bit);             // bit 0..31
void SetBitValue(std::uint32_t& value, int bit, bool set);
// Returns the text before the first delimiter and leaves the text after it;
// without a delimiter returns the whole text and leaves it empty.
std::string ExtractFirstPart(std::string& text, std::string_view delimiter);
std::string CharSetToString(const TVersoCharSet& set);  // codes 1..255 in order
TVersoCharSet StringToCharSet(std::string_view text);
std::string PadLeftStr(std::string_view text, int length, char fill);
std::string PadRightStr(std::string_view text, int length, char fill);
std::string ReplicateStr(std::string_view text, int count);
std::string CopyLeft(std::string_view text, int count);
// At most count characters from the 1-based start; empty beyond the end.
std::string CopyMid(std::string_view text, int start, int count);
// 1-based position of the first / last occurrence of sub in text, 0 when
// absent or sub is empty (arguments in the order of the run-time library's Pos).
int PosStr(std::string_view sub, std::string_view text);
int LastPosStr(std::string_view sub, std::string_view text);
std::string RemoveLineBreaks(std::string_view text);
// Undoes the doubling that quoting a text applied: a doubled " or ' turns
// back into one, scanning from the back. Given " or ' only that kind is
// undone; given any other character, both kinds are.
std::string RemoveDoubledQuotes(char quote, std::string_view text);
// 'A'+#13+#10+'B' for A CR LF B; '' for an empty text.
std::string QuotedStringLiteral(std::string_view text);
// Names may arrive with "\" as separator; every "\" becomes "/", the
// separator of this system.
std::string SlashesToBackslashes(std::string_view text);

// --- Zero-terminated buffers --------------------------------------------------------------
// Writers take the destination's size in bytes (terminator included) and
// cut what does not fit.

void TrimChar(char* text, char c);
void TrimLeadingChar(char* text, char c);
void TrimTrailingChar(char* text, char c);
void StrCopyCount(char* dest, std::size_t destSize, const char* source, std::size_t count);
// The last count characters; an empty text when the source is shorter.
void StrRightPart(char* dest, std::size_t destSize, const char* source, std::size_t count);
// The text once, then count - 1 more times (at least once).
void StrReplicate(char* dest, std::size_t destSize, const char* source, int count);
// 1-based position of sub in text, 0 when absent (text first, then sub).
int StrPosIndex(const char* text, const char* sub);
int StrCountOccurrences(const char* text, const char* sub);
std::size_t StrReplacedLength(const char* text, const char* oldSub, const char* newSub);
void StrReplaceAll(char* dest, std::size_t destSize, const char* text, const char* oldSub,
                   const char* newSub);

// --- Paths and names -----------------------------------------------------------------------

// Cuts the extension (after the last "." behind the last "/"); given an
// extension (with its dot), only when it is that one, ignoring case.
std::string RemoveFileExtension(std::string_view name, std::string_view extension = {});
// Trims; replaces the old extension (ignoring case) or appends the new one.
std::string ChangeFileExtension(std::string_view name, std::string_view oldExtension,
                                std::string_view newExtension);
std::string AddTrailingBackslash(std::string_view path);       // trims
std::string RemoveTrailingBackslash(std::string_view path);    // trims, one "/"
std::string RemoveLeadingBackslash(std::string_view path);     // trims, one "/"
std::string RemoveLeadingBackslashes(std::string_view path);
std::string RemoveTrailingBackslashes(std::string_view path);  // trims
std::string StripBackslashes(std::string_view path);
// A directory path rather than a database name: it holds a "/".
bool IsPathName(std::string_view name);
// "Memory" (any case) without leading and final "/": the in-memory database.
bool IsMemoryDatabaseName(std::string_view name);
// The file-name part (after the last "/") without its extension, or without
// the given extension only.
std::string ExtractBaseFileName(std::string_view name, std::string_view extension = {});
