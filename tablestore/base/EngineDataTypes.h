// Type and subtype codes of the engine's values. Field definitions, filter
// nodes and index keys store them in a single byte and share this one table,
// so a value keeps its code from the file through a filter into a key.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t vdtNone = 0;
inline constexpr std::uint8_t vdtString = 1;
inline constexpr std::uint8_t vdtDate = 2;       // signed 32-bit day number, 1 = 0001-01-01
inline constexpr std::uint8_t vdtBlob = 3;
inline constexpr std::uint8_t vdtBoolean = 4;    // 16-bit, 0 or not 0
inline constexpr std::uint8_t vdtSmallInt = 5;
inline constexpr std::uint8_t vdtInteger = 6;
inline constexpr std::uint8_t vdtFloat = 7;      // IEEE double
inline constexpr std::uint8_t vdtBcd = 8;        // 34-byte TBcd
inline constexpr std::uint8_t vdtBytes = 9;
inline constexpr std::uint8_t vdtTime = 10;      // signed 32-bit ms since midnight
inline constexpr std::uint8_t vdtTimestamp = 11; // double: day number * 86400000 + ms
inline constexpr std::uint8_t vdtWord = 12;
inline constexpr std::uint8_t vdtVarBytes = 15;
inline constexpr std::uint8_t vdtLargeInt = 18;

inline constexpr std::uint8_t vstNone = 0;
inline constexpr std::uint8_t vstMoney = 21;
inline constexpr std::uint8_t vstMemo = 22;
inline constexpr std::uint8_t vstGraphic = 26;
inline constexpr std::uint8_t vstAutoInc = 29;
inline constexpr std::uint8_t vstFixedChar = 31;
inline constexpr std::uint8_t vstWideChar = 32;
inline constexpr std::uint8_t vstGUID = 50;

// Milliseconds of a day, and the stored forms of 1899-12-30 00:00 (day 0 of
// TDateTime), which failed date conversions leave behind.
inline constexpr std::int64_t vMSecsPerDay = 86400000;
inline constexpr std::int32_t vZeroDateDayNumber = 693594;
