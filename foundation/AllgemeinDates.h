// Dates and times as the program writes them: the day as "dd.mm.yyyy", the
// current moment for a status line, time stamps for file names, two-digit
// years completed, and a file name marked with a prefix.
//
// Texts are Windows-1252 bytes and nothing raises.
#pragma once

#include <string>

#include "platform/rtl/DateTime.h"

// The date as "dd.mm.yyyy". Zero and negative dates stand for "no date" and,
// like dates that do not decode, give an empty text.
std::string DateToStrDMY(TDateTime ADate);
// "ddd " + short date + " " + short time, with the format settings the
// program started with.
std::string NowStr();
// YYYYMMDD_HHMMSSmmm of the current local time, or of ADateTime.
std::string GetTimeStampStr();
std::string GetTimeStampStr(TDateTime ADateTime);
// Completes a two-digit year so that it never lands in the current year or
// later: below the current year's two last digits it is taken as 20xx, from
// there up as 19xx. Negative years and full years (100 and up) come back as
// given.
int ExpandYear(int AYear);
int ExpandYear(int AYear, int ACurrentYear);
// Folder + prefix + "_" + name without extension + extension.
std::string PrefixDateiName(const std::string& APrefix, const std::string& AFileName);
