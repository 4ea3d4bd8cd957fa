// What the IOF XML 3.0 building blocks and the participant fragments
// built from them share.
#pragma once

#include <string>

// The text followed by CR LF: each element of a fragment stands on a line
// of its own.
std::string XmlV3Line(const std::string& AText);
// One attribute for a start tag assembled by hand: a blank, the name and
// the escaped value in double quotes.
std::string XmlV3Attr(const std::string& AName, const std::string& AValue);
