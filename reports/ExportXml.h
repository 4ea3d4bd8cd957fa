// The pieces every XML export is assembled from: the document headers of
// IOF XML 2.0.3 and 3.0, tags and elements, and the value forms both
// standards need. Each function returns Windows-1252 text and keeps no
// state; the export file converts to UTF-8 when it writes UTF-8. Apart from
// the headers (between their lines) and XMLCountryId, no piece ends in a
// line break: the callers join them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/DateTime.h"

class Variant;

// The code page the program's 8-bit texts are in.
constexpr unsigned XMLAnsiCodePage = 1252;

// Bytes neither XML 1.0 nor HTML can carry in any encoding we write: the
// control characters other than tab, line feed and carriage return, and
// the five values Windows-1252 gives no character. The XML and HTML
// writers leave them out.
bool IsUnwritableInMarkup(char c);

// "utf-8", or the name of the program's 8-bit code page.
std::string XMLEncodingName(bool AUtf8);
// The name XML declarations use for a Windows code page; "iso-8859-1" for
// one that has none.
std::string XMLEncodingNameOfCodePage(unsigned ACodePage);
// Declaration, DOCTYPE "IOFdata.dtd", root start tag and IOFVersion element.
std::string XMLHeaderV2(const std::string& ARoot, bool AUtf8);
// Declaration and root start tag with namespaces, iofVersion, createTime
// (local time now) and creator.
std::string XMLHeaderV3(const std::string& ARoot, bool AUtf8);
std::string XMLFooter(const std::string& ARoot);
std::string XMLStartTag(const std::string& ATag);
std::string XMLEndTag(const std::string& ATag);
// The one point every exported row passes before it is written: rows are
// finished XML, so it leaves them as they are.
std::string XMLText(const std::string& AText);

// Text made safe for element content and quoted attribute values: a doubled
// "&&" (an ampersand written for a caption) counts as one "&", then all five
// XML special characters become entity references. Bytes XML 1.0 cannot
// carry (control characters other than tab, CR and LF; the five byte values
// Windows-1252 leaves undefined) are left out.
std::string XMLEscape(const std::string& AText);
// <tag>escaped value</tag>
std::string XMLElement(const std::string& ATag, const std::string& AValue);
// <tag name="escaped value"/>
std::string XMLEmptyElement(const std::string& ATag, const std::string& AName, const std::string& AValue);
// Start tags with attributes, each value escaped and quoted.
std::string XMLStartTagAttr(const std::string& ATag, const std::string& AName1, const std::string& AValue1);
std::string XMLStartTagAttr(const std::string& ATag, const std::string& AName1, const std::string& AName2,
                            const std::string& AName3, const std::string& AValue1, const std::string& AValue2,
                            const std::string& AValue3);
std::string XMLStartTagAttr(const std::string& ATag, const std::string& AName1, const std::string& AName2,
                            const std::string& AName3, const std::string& AName4, const std::string& AValue1,
                            const std::string& AValue2, const std::string& AValue3, const std::string& AValue4);

// The IOF 2.0.3 element <CountryId value="..."/> and CR LF: the upper-cased
// code when it is one the standard knows, else "other".
std::string XMLCountryId(const std::string& ACode);
// Local date and time, YYYY-MM-DDThh:mm:ss.fff, without a zone designator.
// A value outside the calendar raises EConvertError.
std::string XMLDateTime(TDateTime AValue);
// YYYY-MM-DD; empty when the value is outside the calendar.
std::string XMLDate(TDateTime AValue);
// hh:mm:ss.fff of the value's time of day; empty when it cannot be read.
std::string XMLTime(TDateTime AValue);
// Fixed point with the currency decimals of the program's settings and "."
// as the decimal separator whatever the settings use; empty for Null.
std::string XMLFloat(const Variant& AValue);
// The IOF 3.0 result status of a result status code (ncKen).
std::string XMLResultStatus(uint32_t AStatus);
// The IOF 3.0 result list mode of a class: "Default" when it has ranked
// results with times, else "UnorderedNoTimes".
std::string XMLCourseType(bool ADoResult);
