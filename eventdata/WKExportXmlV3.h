// What the IOF XML 3.0 building blocks and the participant fragments
// built from them share.
#pragma once

#include <string>

// One attribute for a start tag assembled by hand: a blank, the name and
// the escaped value in double quotes.
std::string XmlV3Attr(const std::string& AName, const std::string& AValue);
// The Name block of a person: Family and Given.
std::string XmlV3PersonName(const std::string& AFamily, const std::string& AGiven);
