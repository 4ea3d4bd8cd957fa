#include "reports/ExportXml.h"

#include <array>
#include <string_view>

#include "foundation/AppCfg.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/Win1252.h"

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kIof3Namespace = "http://www.orienteering.org/datastandard/3.0";
constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

// The country codes the 2.0.3 document type lists for CountryId.
constexpr std::array<std::string_view, 59> kIof2Countries = {
    "ARG", "AUS", "AUT", "BEL", "BLR", "BRA", "BUL", "CAN", "CHI", "CHN", "COL", "CRO", "CUB", "CZE", "DEN",
    "ECU", "ESP", "EST", "FIN", "FRA", "GBR", "GER", "GRE", "HKG", "HUN", "INA", "IND", "IRL", "ISR", "ITA",
    "JAM", "JPN", "KAZ", "KOR", "LAT", "LTU", "MAS", "MDA", "MKD", "NED", "NOR", "NZL", "PAK", "POL", "POR",
    "PRK", "ROM", "RSA", "RUS", "SLO", "SUI", "SVK", "SWE", "TPE", "UKR", "URU", "USA", "VEN", "YOG"};

std::string XmlDeclaration(bool AUtf8) {
  return std::string("<?xml version=\"1.0\" encoding=\"") + XMLEncodingName(AUtf8) + "\"?>";
}

// The replacement of one character, or nullptr when it stands for itself.
const char* XmlEntityOf(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return nullptr;
  }
}

std::string XmlAttribute(const std::string& AName, const std::string& AValue) {
  return " " + AName + "=\"" + XMLEscape(AValue) + "\"";
}

bool IsIof2Country(const std::string& ACode) {
  for (std::string_view code : kIof2Countries)
    if (code == ACode) return true;
  return false;
}

}  // namespace

// One such byte in a name would make the whole file unreadable, so it is
// dropped and the rest of the name goes out. The five undefined values have
// no character to be converted to in a UTF-8 file either.
bool IsUnwritableInMarkup(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b < 0x20) return b != '\t' && b != '\n' && b != '\r';
  return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

std::string XMLEncodingName(bool AUtf8) { return AUtf8 ? "utf-8" : XMLEncodingNameOfCodePage(XMLAnsiCodePage); }

std::string XMLHeaderV2(const std::string& ARoot, bool AUtf8) {
  return XmlDeclaration(AUtf8) + kCrLf + "<!DOCTYPE " + ARoot + " SYSTEM \"IOFdata.dtd\">" + kCrLf + "<" + ARoot +
         ">" + kCrLf + "<IOFVersion version=\"2.0.3\" />";
}

std::string XMLHeaderV3(const std::string& ARoot, bool AUtf8) {
  return XmlDeclaration(AUtf8) + kCrLf + " <" + ARoot + " xmlns=\"" + kIof3Namespace + "\"" + kCrLf +
         " xmlns:xsi=\"" + kSchemaInstance + "\"" + kCrLf + " iofVersion=\"3.0\"" + kCrLf + " createTime=\"" +
         XMLDateTime(Now()) + "\"" + kCrLf + " creator=\"Orvanta " + XMLEscape(GetAppNameVersion()) + "\">";
}

std::string XMLFooter(const std::string& ARoot) { return XMLEndTag(ARoot); }
std::string XMLStartTag(const std::string& ATag) { return "<" + ATag + ">"; }
std::string XMLEndTag(const std::string& ATag) { return "</" + ATag + ">"; }
std::string XMLText(const std::string& AText) { return AText; }

std::string XMLEscape(const std::string& AText) {
  std::string out;
  out.reserve(AText.size());
  for (size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] == '&' && i + 1 < AText.size() && AText[i + 1] == '&') ++i;
    if (IsUnwritableInMarkup(AText[i])) continue;
    const char* entity = XmlEntityOf(AText[i]);
    if (entity)
      out += entity;
    else
      out += AText[i];
  }
  return out;
}

std::string XMLElement(const std::string& ATag, const std::string& AValue) {
  return XMLStartTag(ATag) + XMLEscape(AValue) + XMLEndTag(ATag);
}

std::string XMLEmptyElement(const std::string& ATag, const std::string& AName, const std::string& AValue) {
  return "<" + ATag + XmlAttribute(AName, AValue) + "/>";
}

std::string XMLStartTagAttr(const std::string& ATag, const std::string& AName1, const std::string& AValue1) {
  return "<" + ATag + XmlAttribute(AName1, AValue1) + ">";
}

std::string XMLStartTagAttr(const std::string& ATag, const std::string& AName1, const std::string& AName2,
                            const std::string& AName3, const std::string& AValue1, const std::string& AValue2,
                            const std::string& AValue3) {
  return "<" + ATag + XmlAttribute(AName1, AValue1) + XmlAttribute(AName2, AValue2) + XmlAttribute(AName3, AValue3) +
         ">";
}

std::string XMLStartTagAttr(const std::string& ATag, const std::string& AName1, const std::string& AName2,
                            const std::string& AName3, const std::string& AName4, const std::string& AValue1,
                            const std::string& AValue2, const std::string& AValue3, const std::string& AValue4) {
  return "<" + ATag + XmlAttribute(AName1, AValue1) + XmlAttribute(AName2, AValue2) + XmlAttribute(AName3, AValue3) +
         XmlAttribute(AName4, AValue4) + ">";
}

// Only whole codes count: a text such as "G;A" must not pass because it
// happens to be a piece of the list.
std::string XMLCountryId(const std::string& ACode) {
  const std::string code = AnsiUpperCase(ACode);
  return XMLEmptyElement("CountryId", "value", IsIof2Country(code) ? code : "other") + kCrLf;
}

// The value is the local clock time as the program shows it; the schemas'
// readers take it in the event's own zone, so no zone designator is added.
std::string XMLDateTime(TDateTime AValue) {
  return FormatDateTime("yyyy'-'mm'-'dd'T'hh':'nn':'ss'.'zzz", AValue);
}

std::string XMLDate(TDateTime AValue) {
  try {
    return FormatDateTime("yyyy'-'mm'-'dd", AValue);
  } catch (const std::exception&) {
    // A value outside the calendar has no text: the element stays empty.
    return {};
  }
}

std::string XMLTime(TDateTime AValue) {
  try {
    return FormatDateTime("hh':'nn':'ss'.'zzz", AValue);
  } catch (const std::exception&) {
    // A value outside the clock has no text: the element stays empty.
    return {};
  }
}

// The program's own settings give the number of decimals; the separator is
// always "." because the schemas' decimal type knows no other.
std::string XMLFloat(const Variant& AValue) {
  if (AValue.IsNull() || AValue.IsEmpty()) return {};
  TFormatSettings settings = FormatSettings;
  settings.DecimalSeparator = '.';
  return FloatToStrF(AValue.AsDouble(), ffFixed, 15, FormatSettings.CurrencyDecimals, settings);
}

std::string XMLResultStatus(uint32_t AStatus) {
  switch (AStatus) {
    case 0: return "OK";
    case 1: return "DidNotStart";
    case 2: return "DidNotFinish";
    case 3: return "MissingPunch";
    case 4: return "Disqualified";
    case 5:
    case 6: return "OverTime";
    case 10: return "NotCompeting";
    default: return "Inactive";
  }
}

std::string XMLCourseType(bool ADoResult) { return ADoResult ? "Default" : "UnorderedNoTimes"; }
