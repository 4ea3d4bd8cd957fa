// The fixed texts an XML export file is framed with: the document headers
// of IOF XML 2.0.3 and 3.0, the tags of the export's own group elements and
// the closing root tag. Each function returns Windows-1252 text; the export
// file converts it to UTF-8 when it writes UTF-8.
#pragma once

#include <string>

// "utf-8", or the IANA name of the program's 8-bit code page.
std::string XMLEncodingName(bool AUtf8);
// Declaration, DOCTYPE "IOFdata.dtd", root start tag and IOFVersion element.
std::string XMLHeaderV2(const std::string& ARoot, bool AUtf8);
// Declaration and root start tag with namespaces, iofVersion, createTime
// (local time now) and creator.
std::string XMLHeaderV3(const std::string& ARoot, bool AUtf8);
std::string XMLFooter(const std::string& ARoot);
std::string XMLStartTag(const std::string& ATag);
std::string XMLEndTag(const std::string& ATag);
// The one point every exported row passes before it is written.
std::string XMLText(const std::string& AText);
