#include "reports/ExportXml.h"

#include "foundation/AppCfg.h"
#include "platform/rtl/DateTime.h"

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kIof3Namespace = "http://www.orienteering.org/datastandard/3.0";
constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

std::string Declaration(bool AUtf8) {
  return std::string("<?xml version=\"1.0\" encoding=\"") + XMLEncodingName(AUtf8) + "\"?>";
}

// The local clock time without a zone designator: readers take the event's
// own time zone, as the program shows it.
std::string LocalCreateTime() { return FormatDateTime("yyyy'-'mm'-'dd'T'hh':'nn':'ss'.'zzz", Now()); }

}  // namespace

std::string XMLEncodingName(bool AUtf8) { return AUtf8 ? "utf-8" : "windows-1252"; }

std::string XMLHeaderV2(const std::string& ARoot, bool AUtf8) {
  return Declaration(AUtf8) + kCrLf + "<!DOCTYPE " + ARoot + " SYSTEM \"IOFdata.dtd\">" + kCrLf + "<" + ARoot + ">" +
         kCrLf + "<IOFVersion version=\"2.0.3\" />";
}

std::string XMLHeaderV3(const std::string& ARoot, bool AUtf8) {
  return Declaration(AUtf8) + kCrLf + " <" + ARoot + " xmlns=\"" + kIof3Namespace + "\"" + kCrLf + " xmlns:xsi=\"" +
         kSchemaInstance + "\"" + kCrLf + " iofVersion=\"3.0\"" + kCrLf + " createTime=\"" + LocalCreateTime() +
         "\"" + kCrLf + " creator=\"Orvanta " + GetAppNameVersion() + "\">";
}

std::string XMLFooter(const std::string& ARoot) { return XMLEndTag(ARoot); }
std::string XMLStartTag(const std::string& ATag) { return "<" + ATag + ">"; }
std::string XMLEndTag(const std::string& ATag) { return "</" + ATag + ">"; }
std::string XMLText(const std::string& AText) { return AText; }
