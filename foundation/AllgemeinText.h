// Text chores the whole program shares: quotes, tokens, CSV fields and
// split lists, padding, cutting and replacing, hex digits, and a person's
// name put together from its parts.
//
// Texts are Windows-1252 bytes, positions count from 1, and nothing raises.
#pragma once

#include <string>
#include <string_view>

class TStringList;

// When the text starts and ends with the quote: both removed, and every run
// of quotes inside shrunk to one. Otherwise the text unchanged.
std::string StripQuotes(const std::string& AText, char AQuote);
// The characters from APos up to the next delimiter; APos moves past it (or
// past the end).
std::string GetNextToken(const std::string& AText, int& APos, std::string_view ADelimiters);
// Fills AList (cleared first) with the fields between delimiters; quotes keep
// a delimiter inside a field and stay in it. Empty fields are kept except a
// trailing one. Returns the number of fields.
int SplitStr(const std::string& AText, char ADelimiter, char AQuote, TStringList& AList);
// The CSV field at APos (see the source for the quoting rule); empty beyond
// the line.
std::string GetNextCSVField(int& APos, const std::string& ALine, char ADelimiter, char AQuote);

constexpr int paLeft = 0;
constexpr int paCenter = 1;
constexpr int paRight = 2;
// Pads or cuts to AWidth: left keeps the first characters, right and centred
// the last ones.
std::string PadStr(const std::string& AText, int AWidth, int AAlignment);
std::string CopyStr(const std::string& AText, int AIndex, int ACount);
void DeleteStr(std::string& AText, int AIndex, int ACount);
// Every occurrence of AOld (case-sensitive) replaced by ANew.
std::string ReplaceStr(const std::string& AText, const std::string& AOld, const std::string& ANew);
std::string EscapeAmpersand(const std::string& AText);
std::string RepeatStr(const std::string& AText, int ACount);
// The value of exactly two hex digits, else 0.
int HexToByte(const std::string& AText);
// Only "0".."9" and "A".."F"; true for "".
bool IsHexStr(const std::string& AText);

// A person's name from surname and first name, both trimmed: layout 1
// "Name Vorname", 2 "Name, Vorname", any other "Vorname Name". An empty
// part leaves the other alone.
std::string FormatPersonName(const std::string& AName, const std::string& AVorname, int ALayout);
// The same from the string fields "Name" + suffix and "Vorname" + suffix of
// any dataset whose FieldByName(name) gives a field with AsString().
template <class TDataSet>
std::string GetPersonName(TDataSet& ADataSet, int ALayout, const std::string& AFieldSuffix) {
  return FormatPersonName(ADataSet.FieldByName("Name" + AFieldSuffix)->AsString(),
                          ADataSet.FieldByName("Vorname" + AFieldSuffix)->AsString(), ALayout);
}
