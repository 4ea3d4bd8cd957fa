/*
 * Turns an upload target into one text of semicolon-separated fields and back. Writer and reader
 * walk the four text values in the same order with the TLS flag last, so a reordering in one needs
 * the same in the other. What QuoteTargetValue wraps, NextTargetField unwraps, and the position it
 * moves carries the reader from field to field.
 */
#include "reports/WebServer.h"

#include "platform/rtl/SysUtils.h"

namespace {

constexpr char Sep = ';';
constexpr char Quote = '"';

std::string QuoteTargetValue(const std::string& AValue) {
  // A quote further inside, as in a"b, needs no quoting, because the reader tests only a field's
  // first character.
  if (AValue.find(Sep) == std::string::npos && (AValue.empty() || AValue.front() != Quote)) return AValue;
  return AnsiQuotedStr(AValue, Quote);
}

// The field at APos; APos moves behind its separator. False for a quoted
// field without its closing quote.
bool NextTargetField(const std::string& AText, std::size_t& APos, std::string& AField) {
  AField.clear();
  if (APos >= AText.size()) return true;
  if (AText[APos] != Quote) {
    std::size_t end = AText.find(Sep, APos);
    if (end == std::string::npos) end = AText.size();
    AField = AText.substr(APos, end - APos);
    // May end up past the text: in "a;b" the b ends at 3 and APos becomes 4, which the size check
    // above turns into empty fields.
    APos = end + 1;
    return true;
  }
  for (std::size_t i = APos + 1; i < AText.size(); ++i) {
    if (AText[i] != Quote) {
      AField.push_back(AText[i]);
    } else if (i + 1 < AText.size() && AText[i + 1] == Quote) {
      AField.push_back(Quote);
      ++i;
    } else {
      APos = i + 1;
      if (APos < AText.size() && AText[APos] == Sep) ++APos;
      return true;
    }
  }
  return false;
}

}  // namespace

void TWebServer::Clone(const TWebServer& AWebServer) {
  Servername = AWebServer.Servername;
  HostDirname = AWebServer.HostDirname;
  Username = AWebServer.Username;
  PAssword = AWebServer.PAssword;
  UseSSL = AWebServer.UseSSL;
}

std::string TWebServer::WritetoIniString() const {
  std::string text;
  for (const std::string* value : {&Servername, &HostDirname, &Username, &PAssword})
    text += QuoteTargetValue(*value) + Sep;
  text += UseSSL ? "1;" : "0;";
  return text;
}

bool TWebServer::ReadFromIniString(const std::string& AString) {
  if (AString.empty()) return true;
  std::size_t pos = 0;
  std::string ssl;
  for (std::string* value : {&Servername, &HostDirname, &Username, &PAssword, &ssl}) {
    if (!NextTargetField(AString, pos, *value)) return false;
  }
  // Anything but exactly "1", a missing field included, switches TLS off.
  UseSSL = ssl == "1";
  return true;
}
