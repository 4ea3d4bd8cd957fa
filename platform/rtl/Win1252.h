// Windows-1252 text: conversion to and from UTF-8 at the edges of the
// program, and the platform's case mapping and comparison of 8-bit text.
//
// Model code keeps Windows-1252 bytes in std::string. The five bytes that
// Windows-1252 leaves undefined (0x81 0x8D 0x8F 0x90 0x9D) map to the C1
// control characters of the same value, so every byte string survives a
// round trip through UTF-8.
#pragma once

#include <array>
#include <string>
#include <string_view>

std::string Win1252ToUtf8(std::string_view text);
// Characters without a Windows-1252 form, and malformed UTF-8, become '?'.
std::string Utf8ToWin1252(std::string_view text);

// The platform's names for the same conversions.
inline std::string AnsiToUtf8(std::string_view text) { return Win1252ToUtf8(text); }
inline std::string Utf8ToAnsi(std::string_view text) { return Utf8ToWin1252(text); }

// A Windows-1252 file name as the operating system wants it (UTF-8), and back.
std::string ToOsPath(std::string_view fileName);
std::string FromOsPath(std::string_view osPath);

// The Unicode code point of one byte, and the byte of a code point (-1 when
// the code page has none). The table serves loops that convert whole texts.
extern const std::array<char16_t, 256> Win1252CodePoints;
char16_t Win1252ToUnicode(char c);
int UnicodeToWin1252(char32_t codePoint);

// The platform's plain 8-bit case mapping of Windows-1252 letters (accented
// letters included); the length never changes ('ß' and 'µ' have no one-byte
// upper case and stay). The tables are visible so that byte loops over long
// texts can inline the lookup.
extern const std::array<unsigned char, 256> AnsiUpperTable;
extern const std::array<unsigned char, 256> AnsiLowerTable;
inline char AnsiUpperChar(char c) {
  return static_cast<char>(AnsiUpperTable[static_cast<unsigned char>(c)]);
}
inline char AnsiLowerChar(char c) {
  return static_cast<char>(AnsiLowerTable[static_cast<unsigned char>(c)]);
}
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// ASCII letters only.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Locale-aware comparison in the program's locale (German), with hyphens
// and apostrophes counting only to break a tie: <0, 0 or >0.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

// Ordinal comparison: by byte value; the Text forms fold ASCII letters only.
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool SameStr(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
