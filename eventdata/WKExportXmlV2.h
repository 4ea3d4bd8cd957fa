// Pieces shared by the IOF XML 2.0.3 fragments of clubs, contacts and
// participants. Each ends with CR LF.
#pragma once

#include <string>

#include "foundation/WKZeit.h"

struct TOLAdressExport;

// The Address and Tele elements of an address record.
std::string XMLV2Address(const TOLAdressExport& ARec);
// PersonName with Family and one Given (empty when the record has none).
std::string XMLV2PersonName(const std::string& AFamily, const std::string& AGiven);
// The format with an hour part and the same precision: 2.0.3 readers
// expect hours in every clock and running time.
TWKZeitFormat XMLV2ZeitFormat(TWKZeitFormat AZeitFormat);
