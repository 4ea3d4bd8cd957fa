// Number and date conventions used by Format, the float texts and the date
// texts. The global FormatSettings starts with the German defaults, the
// conventions of the program's users and of its stored texts.
#pragma once

#include <array>
#include <string>

struct TFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '.';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd.MM.yyyy";
  std::string LongDateFormat = "dddd, d. MMMM yyyy";
  std::string ShortTimeFormat = "hh:mm";
  std::string LongTimeFormat = "hh:mm:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  // Index 0 is Sunday, as DayOfWeek - 1.
  std::array<std::string, 7> ShortDayNames;
  std::array<std::string, 7> LongDayNames;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::string CurrencyString = "\x80";  // the euro sign in Windows-1252
  // Positive: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $". Negative: the usual
  // 16 patterns 0..15 ("($1)" .. "($ 1)"), 8 being "-1 $".
  int CurrencyFormat = 3;
  int NegCurrFormat = 8;
  int CurrencyDecimals = 2;
  // Two-digit years fall into the 100 years that end this many years after
  // the current year; 0 means the current century.
  int TwoDigitYearCenturyWindow = 50;

  TFormatSettings();  // the German defaults
  static TFormatSettings German();
  // English (United States) with '.' decimals and "MM/dd/yyyy".
  static TFormatSettings Invariant();
};

// The settings used by every function that takes none explicitly. It is
// built by static initialisation: do not read it from another static
// initialiser.
extern TFormatSettings FormatSettings;
