// German and invariant number and date conventions.
#include "platform/rtl/FormatSettings.h"

namespace {

// Supplies the two sets of conventions that formatting can use. The constructor adds the German
// names to the defaults in the class, so each new TFormatSettings, the global FormatSettings
// included, starts out German. Invariant builds such an object and then overwrites every field.
void SetGermanNames(TFormatSettings& fs) {
  fs.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  fs.LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  fs.ShortMonthNames = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                        "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  // The umlaut is a single byte in Windows-1252, like the euro sign in the defaults, so these
  // names are not UTF-8.
  fs.LongMonthNames = {"Januar", "Februar", "M\xE4rz", "April", "Mai", "Juni",
                       "Juli", "August", "September", "Oktober", "November", "Dezember"};
}

}  // namespace

TFormatSettings::TFormatSettings() { SetGermanNames(*this); }

TFormatSettings TFormatSettings::German() { return TFormatSettings(); }

TFormatSettings TFormatSettings::Invariant() {
  // Starts with German values, so a field added to the struct must also be set here or its German
  // default remains.
  TFormatSettings fs;
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  fs.DateSeparator = '/';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "MM/dd/yyyy";
  fs.LongDateFormat = "dddd, dd MMMMM yyyy";
  fs.ShortTimeFormat = "HH:mm";
  fs.LongTimeFormat = "HH:mm:ss";
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  fs.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  fs.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  fs.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  fs.LongMonthNames = {"January", "February", "March", "April", "May", "June",
                       "July", "August", "September", "October", "November", "December"};
  fs.CurrencyString = "\xA4";
  fs.CurrencyFormat = 0;
  fs.NegCurrFormat = 0;
  fs.CurrencyDecimals = 2;
  fs.TwoDigitYearCenturyWindow = 50;
  return fs;
}

TFormatSettings FormatSettings;
