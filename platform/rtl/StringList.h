// TStringList: the platform's list of strings with an object slot each.
//
// Comparison (IndexOf, Find, Sort, names) is the platform's locale-aware
// one, case-insensitive unless CaseSensitive is set. Sorted lists keep
// their order on Add and refuse Insert; Duplicates rules apply only to
// sorted lists. Index errors raise EListError "List index out of bounds (n)".
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"

class TStream;

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
  using TCompare = std::function<int(TStringList& list, int index1, int index2)>;

  TStringList();
  explicit TStringList(bool ownsObjects);
  // A copy holds the same strings and object pointers but owns none.
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);
  TStringList(TStringList&& other) noexcept;
  TStringList& operator=(TStringList&& other) noexcept;
  ~TStringList();

  int Count() const { return static_cast<int>(FItems.size()); }
  bool IsEmpty() const { return FItems.empty(); }
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  void SetStrings(int index, std::string s);  // refused on a sorted list
  TObject* Objects(int index) const;
  void SetObjects(int index, TObject* object);

  int Add(std::string s);
  int AddObject(std::string s, TObject* object);
  void Append(std::string s) { Add(std::move(s)); }
  void AddStrings(const TStringList& strings);
  void Insert(int index, std::string s);
  void InsertObject(int index, std::string s, TObject* object);
  void Delete(int index);
  void Clear();
  void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);
  void Assign(const TStringList& source);
  bool Equals(const TStringList& other) const;

  int IndexOf(std::string_view s) const;
  int IndexOfName(std::string_view name) const;
  int IndexOfObject(const TObject* object) const;
  // Binary search of a sorted list: true when found; index is the match or
  // the place where s would be inserted.
  bool Find(std::string_view s, int& index) const;
  void Sort();
  void CustomSort(const TCompare& compare);

  // Name=value lines. Names(i) is "" for a line without the separator;
  // SetValues with an empty value deletes the line.
  std::string Names(int index) const;
  std::string Values(std::string_view name) const;
  void SetValues(std::string_view name, std::string_view value);
  std::string ValueFromIndex(int index) const;
  void SetValueFromIndex(int index, std::string_view value);

  // Lines joined by CR LF after each; reading accepts CR LF, LF and CR.
  std::string Text() const;
  void SetText(std::string_view text);
  // Delimiter ',' and quote '"' with the list's StrictDelimiter.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);

  // Bytes as stored (Windows-1252). Loading raises EFOpenError.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char value) { FDelimiter = value; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char value) { FQuoteChar = value; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool value) { FStrictDelimiter = value; }
  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char value) { FNameValueSeparator = value; }

  // Called after each change while no update is running.
  TNotifyEvent OnChange;

  // The list's comparison of two strings (CaseSensitive decides).
  int CompareStrings(std::string_view a, std::string_view b) const;

private:
  struct TItem {
    std::string Text;
    TObject* Object = nullptr;
  };
  void CheckIndex(int index) const;
  void InsertItem(int index, std::string s, TObject* object);
  int AddSorted(std::string s, TObject* object);
  void ReleaseObjects();
  void Changed();
  std::string JoinDelimited(char delimiter, char quote) const;
  void SplitDelimited(std::string_view text, char delimiter, char quote);

  std::vector<TItem> FItems;
  int FUpdateCount = 0;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  bool FStrictDelimiter = false;
  TDuplicates FDuplicates = dupIgnore;
  char FDelimiter = ',';
  char FQuoteChar = '"';
  char FNameValueSeparator = '=';
};

// Code written against the platform's abstract list takes a TStringList.
using TStrings = TStringList;
