// What the CSV, XML and label providers of the competition layer have in
// common: the line end of the XML fragments, the marks the one-stage
// result fragments leave for the export to fill, the document's list
// type, the course row and its length, the birth date as a date text and
// the walk over a team's members. Included by the providers' sources only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TDataSet;
struct TQVTeilnExport;

// Every element of an XML fragment stands on a line of its own.
inline constexpr const char XmlCrLf[] = "\r\n";
std::string XmlLine(const std::string& AText);

// The marks a one-stage result fragment holds until its row is written
// (see WKXmlFill.h): the place stands inside its position element, the
// others are whole pseudo-elements the fill replaces or removes.
inline constexpr const char XmlPlatzMark[] = "$$$$$";
inline constexpr const char XmlMarkFiller[] = "%%%%";
inline constexpr const char XmlTimeBehindMark[] = "<TimeBehind %%%% /TimeBehind>";
inline constexpr const char XmlScoreMark[] = "<Score %%%% /Score>";
inline constexpr const char XmlSplitTimeMark[] = "<SplitTime %%%% /SplitTime>";

// The list type the XML document is written as (AppCfg's XMLListenTyp);
// empty without settings.
std::string XmlListenTyp();

// A course length in kilometres as whole metres.
std::int64_t CourseMetres(double AKm);

// The participant's birth date as YYYY-MM-DD: his date of birth, or else
// the first of January of his year of birth when that year is AFirstYear
// or later; empty when neither gives a date.
std::string ExportBirthDate(const TQVTeilnExport& ARec, std::int32_t AFirstYear);

// The numbers of a club row's three addresses, read before any of them is
// searched, since the search must not lose the club row.
std::array<int, 3> ClubAdressIdNrs(const TDataSet& AClubDB);

// Calls AVisit with ARefTeilnDB on every member of the team, in the
// cursor's order. The cursor is narrowed to the team for the walk only,
// so the list window's next row finds everybody again.
void ForEachTeamMember(TDataSet& ARefTeilnDB, std::int32_t ATeamIdNr,
                       const std::function<void(TDataSet& AMemberRow)>& AVisit);
