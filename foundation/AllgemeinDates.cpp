// Dates and times as the program's texts. The weekday and short formats of
// NowStr come from the format settings as they were on first use.
#include "foundation/AllgemeinDates.h"

#include <cstdio>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace {

// A copy of the format settings taken on first use (the program sets them
// up before it shows any time); later changes do not reach NowStr.
const TFormatSettings& StartFormatSettings() {
  static const TFormatSettings settings = FormatSettings;
  return settings;
}

std::string TwoDigits(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

}  // namespace

std::string DateToStrDMY(TDateTime ADate) {
  if (!(ADate > 0)) return "";
  int year = 0, month = 0, day = 0;
  try {
    DecodeDate(ADate, year, month, day);
  } catch (const Exception&) {
    // A value outside the calendar is no date to show.
    return "";
  }
  return TwoDigits(day) + '.' + TwoDigits(month) + '.' + IntToStr(year);
}

std::string NowStr() {
  const TFormatSettings& fs = StartFormatSettings();
  return FormatDateTime("ddd " + fs.ShortDateFormat + " " + fs.ShortTimeFormat, Now(), fs);
}

std::string GetTimeStampStr() { return GetTimeStampStr(Now()); }

std::string GetTimeStampStr(TDateTime ADateTime) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDateTime(ADateTime, y, mo, d, h, mi, s, ms);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d_%02d%02d%02d%03d", y, mo, d, h, mi, s, ms);
  return buffer;
}

int ExpandYear(int AYear) { return ExpandYear(AYear, YearOf(Now())); }

int ExpandYear(int AYear, int ACurrentYear) {
  if (AYear < 0 || AYear >= 100) return AYear;
  return AYear < ACurrentYear % 100 ? AYear + 2000 : AYear + 1900;
}

std::string PrefixDateiName(const std::string& APrefix, const std::string& AFileName) {
  const std::string name = ExtractFileName(AFileName);
  return ExtractFilePath(AFileName) + APrefix + "_" + ChangeFileExt(name, "") + ExtractFileExt(name);
}
