// The pieces XML exports are built from: header bytes, escaping, the date,
// time and number forms, and the words and codes the schemas allow, checked
// against the official schema files themselves where they list them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <time.h>

#include "foundation/AppCfg.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/Win1252.h"
#include "reports/ExportXml.h"
#include "tests/eventdata/IofXmlCheck.h"
#include "tests/reports/OutputTools.h"
#include "tests/support/TempFolder.h"

namespace export_xml_test {

namespace {

// Sets TZ for the object's lifetime and puts the old value back.
class TTimeZone {
public:
  explicit TTimeZone(const char* AZone) {
    // Copied before setenv, because setenv may invalidate the pointer getenv returned. tzset
    // afterwards makes the C library take up the new zone.
    if (const char* old = std::getenv("TZ")) FOld = old;
    ::setenv("TZ", AZone, 1);
    ::tzset();
  }
  ~TTimeZone() {
    // A TZ that was not set is removed again. Setting it to an empty string would mean UTC, not
    // the system's zone.
    if (FOld)
      ::setenv("TZ", FOld->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

private:
  std::optional<std::string> FOld;
};

// Keeps the program's number settings of a test away from the next one.
class TSavedFormatSettings {
public:
  TSavedFormatSettings() : FSaved(FormatSettings) {}
  ~TSavedFormatSettings() { FormatSettings = FSaved; }

private:
  TFormatSettings FSaved;
};

// The values of the enumeration that follows AAnchor in a schema file.
std::set<std::string> SchemaEnumeration(const std::string& AFile, const std::string& AAnchor,
                                        const std::string& AEnd, const std::regex& AValue) {
  const std::string text = ReadTestFile(iofxml::SchemaDir() + AFile);
  const size_t from = text.find(AAnchor);
  // An anchor that is not found gives an empty set; the callers assert on the size, so a different
  // schema file fails there and not in the comparisons.
  if (from == std::string::npos) return {};
  const std::string part = text.substr(from, text.find(AEnd, from) - from);
  std::set<std::string> values;
  for (std::sregex_iterator it(part.begin(), part.end(), AValue), end; it != end; ++it) values.insert((*it)[1]);
  return values;
}

// Fixes the one part of the header that changes from run to run, so the rest can be compared byte
// for byte.
std::string ReplaceCreateTime(const std::string& AHeader) {
  return std::regex_replace(AHeader, std::regex("createTime=\"[^\"]*\""), "createTime=\"T\"");
}

std::string CreateTimeOf(const std::string& AHeader) {
  std::smatch match;
  if (!std::regex_search(AHeader, match, std::regex("createTime=\"([^\"]*)\""))) return {};
  return match[1];
}

// Runs xmllint on the bytes; the exit code and the tool's report.
rpttest::TToolResult Lint(const std::string& ABytes, const std::string& AArguments) {
  TTempFolder folder;
  const std::string file = folder.File("doc.xml");
  WriteTestFile(file, ABytes);
  return rpttest::RunTool("xmllint " + AArguments + " '" + file + "'");
}

// Holds all five characters that need escaping and a double ampersand. The literal is split after
// \xFC because the d that follows would be read as another hex digit.
constexpr const char* kAwkwardName = "Lauf & Co <\"S\xFC" "d\"> 'Ost' && mehr";

}  // namespace

TEST(ExportXml, Iof2HeaderBytes) {
  EXPECT_EQ(XMLHeaderV2("StartList", false),
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
            "<!DOCTYPE StartList SYSTEM \"IOFdata.dtd\">\r\n"
            "<StartList>\r\n"
            "<IOFVersion version=\"2.0.3\" />");
  // The declaration is 38 characters long and starts at position 0, so the header itself carries
  // no byte-order mark.
  EXPECT_EQ(XMLHeaderV2("ResultList", true).substr(0, 38), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  EXPECT_EQ(XMLFooter("StartList"), "</StartList>");
}

TEST(ExportXml, Iof3HeaderBytes) {
  EXPECT_EQ(ReplaceCreateTime(XMLHeaderV3("ResultList", false)),
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
            " <ResultList xmlns=\"http://www.orienteering.org/datastandard/3.0\"\r\n"
            " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
            " iofVersion=\"3.0\"\r\n"
            " createTime=\"T\"\r\n"
            " creator=\"Orvanta " +
                GetAppNameVersion() + "\">");
}

// The creation time is the local clock, in the same form in every zone.
TEST(ExportXml, Iof3CreateTimeIsLocalClockInEveryZone) {
  // Offsets with a part of an hour show up any zone arithmetic. In this TZ notation the sign
  // counts westward: NST+03:30 is 3.5 hours behind UTC, CHAST-12:45 is 12.75 hours ahead.
  for (const char* zone : {"UTC0", "NST+03:30", "CHAST-12:45"}) {
    TTimeZone tz(zone);
    const std::string before = XMLDateTime(Now());
    const std::string created = CreateTimeOf(XMLHeaderV3("StartList", true));
    const std::string after = XMLDateTime(Now());
    EXPECT_TRUE(std::regex_match(created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})"))) << created;
    // Texts can be compared as times, since the fields have fixed widths and run from year to
    // millisecond. A header in UTC would fall outside before and after in the two shifted zones.
    EXPECT_LE(before, created) << zone;
    EXPECT_LE(created, after) << zone;
  }
}

TEST(ExportXml, DateAndTimeTextsDoNotShiftWithTheZone) {
  const TDateTime value = EncodeDateTime(2023, 5, 14, 10, 30, 0, 0);
  // A leap day just after midnight with 7 ms: shows the zero padding of small fields, and any
  // shift backwards would change the date as well.
  const TDateTime early = EncodeDateTime(2024, 2, 29, 0, 0, 5, 7);
  for (const char* zone : {"UTC0", "NST+03:30", "CHAST-12:45"}) {
    TTimeZone tz(zone);
    EXPECT_EQ(XMLDateTime(value), "2023-05-14T10:30:00.000") << zone;
    EXPECT_EQ(XMLDate(value), "2023-05-14") << zone;
    EXPECT_EQ(XMLTime(value), "10:30:00.000") << zone;
    EXPECT_EQ(XMLDateTime(early), "2024-02-29T00:00:05.007") << zone;
    EXPECT_EQ(XMLTime(TimeOf(early)), "00:00:05.007") << zone;
  }
}

TEST(ExportXml, DatesOutsideTheCalendar) {
  // 1.0e7 days are about 27,000 years, far beyond year 9999, and the negative value lies before
  // year 1. Date and time alone give an empty text, while the combined form throws, so its callers
  // must expect an exception.
  EXPECT_EQ(XMLDate(1.0e7), "");
  EXPECT_EQ(XMLTime(-1.0e7), "");
  EXPECT_ANY_THROW(XMLDateTime(1.0e7));
}

TEST(ExportXml, EscapesAllFiveCharacters) {
  struct TCase {
    std::string In, Out;
  };
  // A pair of ampersands counts as one: "&&&" is read from the left as a pair and a single and
  // gives two "&amp;". Text that is already escaped is escaped again, so XMLEscape must get raw
  // text and just once.
  const TCase cases[] = {
      {"A && B & C", "A &amp; B &amp; C"},
      {"<b>\"x\" 'y'", "&lt;b&gt;&quot;x&quot; &apos;y&apos;"},
      {"&&&", "&amp;&amp;"},
      {"&amp;", "&amp;amp;"},
      {"M\xFCller", "M\xFCller"},
      {"", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(XMLEscape(c.In), c.Out) << c.In;
}

// A name with a byte XML 1.0 cannot carry loses that byte; the file stays
// readable in both encodings.
TEST(ExportXml, BytesXmlCannotCarryAreLeftOut) {
  struct TCase {
    std::string In, Out;
  };
  // Control bytes below 0x20 go, except tab, CR and LF. 0x81, 0x8D, 0x8F, 0x90 and 0x9D go too, as
  // Windows-1252 assigns them no character, while neighbours such as 0x80 stay.
  const TCase cases[] = {
      {std::string("A\x01" "B\x1F" "C\x0B" "D\x0C" "E", 9), "ABCDE"},
      {"Tab\tCR\rLF\n", "Tab\tCR\rLF\n"},
      {"x\x81" "y\x8D" "z\x8F" "u\x90" "v\x9D" "w", "xyzuvw"},
      {"\x80\x8E\x9F\xFC", "\x80\x8E\x9F\xFC"},
      {std::string("\0", 1), ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(XMLEscape(c.In), c.Out) << c.In;
  if (!rpttest::HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed: the document was not parsed";
  const std::string name = std::string("M\xFC" "ller\x01\x81 & Co", 13);
  for (bool utf8 : {false, true}) {
    std::string bytes = XMLHeaderV2("StartList", utf8) + "\r\n" + XMLElement("Name", name) + "\r\n" +
                        XMLStartTagAttr("Club", "name", name) + XMLEndTag("Club") + "\r\n" + XMLFooter("StartList");
    // The pieces are built in Windows-1252 whatever the header declares, so the finished document
    // is converted once as a whole.
    if (utf8) bytes = AnsiToUtf8(bytes);
    const rpttest::TToolResult lint = Lint(bytes, "--noout --nonet");
    EXPECT_EQ(lint.Exit, 0) << (utf8 ? "utf-8: " : "windows-1252: ") << lint.Output;
  }
}

TEST(ExportXml, ElementsAndAttributes) {
  EXPECT_EQ(XMLElement("Name", ""), "<Name></Name>");
  EXPECT_EQ(XMLElement("Name", "A<B"), "<Name>A&lt;B</Name>");
  EXPECT_EQ(XMLEmptyElement("ClubId", "type", "a\"b"), "<ClubId type=\"a&quot;b\"/>");
  EXPECT_EQ(XMLStartTagAttr("SplitTime", "sequence", "1"), "<SplitTime sequence=\"1\">");
  EXPECT_EQ(XMLStartTagAttr("T", "a", "b", "c", "1", "&", "3"), "<T a=\"1\" b=\"&amp;\" c=\"3\">");
  EXPECT_EQ(XMLStartTagAttr("T", "a", "b", "c", "d", "1", "2", "3", "<"), "<T a=\"1\" b=\"2\" c=\"3\" d=\"&lt;\">");
  // Unlike XMLElement this passes markup through unchanged, so raw text given to it would not be
  // escaped.
  EXPECT_EQ(XMLText("<a>&</a>"), "<a>&</a>");
}

TEST(ExportXml, CountryCodes) {
  struct TCase {
    std::string In, Value;
  };
  // Matching ignores case but wants a whole three-letter code: "ger" becomes GER, "GERM" and "DE"
  // become other. An unknown code gives a valid element, not an error.
  const TCase cases[] = {{"ger", "GER"}, {"SUI", "SUI"}, {"DE", "other"}, {"XYZ", "other"},
                         {"G;A", "other"}, {"oth", "other"}, {"", "other"}, {"GERM", "other"}};
  for (const TCase& c : cases)
    EXPECT_EQ(XMLCountryId(c.In), "<CountryId value=\"" + c.Value + "\"/>\r\n") << c.In;
}

TEST(ExportXml, EveryCountryCodeIsOneTheDocumentTypeAllows) {
  STELVAR_SKIP_WITHOUT_IOF_SCHEMAS();
  // The pattern takes each word of the declaration, so the set also holds ATTLIST and CountryId
  // besides the codes.
  const auto allowed = SchemaEnumeration("IOFdata-2.0.3.dtd", "<!ATTLIST CountryId", ">", std::regex(R"(([A-Za-z]+))"));
  ASSERT_GE(allowed.size(), 10u) << "no country list in " << iofxml::Iof2DocumentType();
  const std::regex value("value=\"([^\"]*)\"");
  // "nowhere" checks that the replacement word is itself in the document type's list.
  for (const char* code : {"arg", "Aus", "GER", "yog", "VEN", "nowhere"}) {
    std::smatch m;
    const std::string element = XMLCountryId(code);
    ASSERT_TRUE(std::regex_search(element, m, value));
    EXPECT_TRUE(allowed.count(m[1])) << m[1];
  }
}

TEST(ExportXml, DecimalsUseThePointUnderGermanSettings) {
  TSavedFormatSettings saved;
  FormatSettings = TFormatSettings::German();
  // Makes sure the comma is really in force; without it the points below would prove nothing.
  ASSERT_EQ(FormatSettings.DecimalSeparator, ',');
  EXPECT_EQ(XMLFloat(Variant(2.5)), "2.50");
  EXPECT_EQ(XMLFloat(Variant(1234567.891)), "1234567.89");
  EXPECT_EQ(XMLFloat(Variant(-0.5)), "-0.50");
  EXPECT_EQ(XMLFloat(Variant(7)), "7.00");
  EXPECT_EQ(XMLFloat(Variant::Null()), "");
  FormatSettings.CurrencyDecimals = 3;
  EXPECT_EQ(XMLFloat(Variant(12.3456)), "12.346");
  FormatSettings.CurrencyDecimals = 0;
  // The number of digits follows CurrencyDecimals, here 0. The half goes up to 13, where rounding
  // to the even neighbour would give 12.
  EXPECT_EQ(XMLFloat(Variant(12.5)), "13");
}

TEST(ExportXml, ResultStatusWords) {
  // Codes without a word of their own fall back to Inactive, up to the largest 32-bit value. 5 and
  // 6 share OverTime.
  const std::pair<uint32_t, std::string> cases[] = {
      {0, "OK"},        {1, "DidNotStart"}, {2, "DidNotFinish"}, {3, "MissingPunch"}, {4, "Disqualified"},
      {5, "OverTime"},  {6, "OverTime"},    {7, "Inactive"},     {8, "Inactive"},     {9, "Inactive"},
      {10, "NotCompeting"}, {11, "Inactive"}, {21, "Inactive"},  {4294967295u, "Inactive"}};
  for (const auto& [code, word] : cases) EXPECT_EQ(XMLResultStatus(code), word) << code;
}

TEST(ExportXml, StatusAndListModeWordsAreTheSchemas) {
  STELVAR_SKIP_WITHOUT_IOF_SCHEMAS();
  const std::regex enumValue(R"(<xsd:enumeration value="([^"]+)\")");
  const auto statuses = SchemaEnumeration("IOF-3.0.xsd", "<xsd:simpleType name=\"ResultStatus\">", "</xsd:simpleType>", enumValue);
  const auto modes = SchemaEnumeration("IOF-3.0.xsd", "name=\"resultListMode\"", "</xsd:simpleType>", enumValue);
  ASSERT_FALSE(statuses.empty() || modes.empty()) << "no status or list mode words in " << iofxml::Iof3Schema();
  // Runs past the codes with a word of their own, so the fallback is checked against the schema
  // too.
  for (uint32_t code = 0; code <= 30; ++code) EXPECT_TRUE(statuses.count(XMLResultStatus(code))) << code;
  EXPECT_TRUE(modes.count(XMLCourseType(true)));
  EXPECT_TRUE(modes.count(XMLCourseType(false)));
  EXPECT_EQ(XMLCourseType(true), "Default");
  EXPECT_EQ(XMLCourseType(false), "UnorderedNoTimes");
}

TEST(ExportXml, EncodingNames) {
  const std::pair<unsigned, std::string> cases[] = {
      {1252, "windows-1252"}, {37, "IBM037"},        {65001, "utf-8"},     {50220, "iso-2022-jp"},
      {50222, "iso-2022-jp"}, {20932, "euc-jp"},     {51932, "euc-jp"},    {57011, "x-iscii-pa"},
      {1000, "iso-8859-1"},   {0, "iso-8859-1"},     {28605, "iso-8859-15"}};
  for (const auto& [page, name] : cases) EXPECT_EQ(XMLEncodingNameOfCodePage(page), name) << page;
  EXPECT_EQ(XMLEncodingName(true), "utf-8");
  EXPECT_EQ(XMLEncodingName(false), XMLEncodingNameOfCodePage(XMLAnsiCodePage));
}

// The headers, an escaped name and the footer make documents the official
// schemas accept, read back with the very characters that went in: the
// declared encoding matches the 8-bit bytes written.
TEST(ExportXml, DocumentsValidateAndKeepTheText) {
  STELVAR_SKIP_WITHOUT_IOF_SCHEMAS();
  const std::string v3 = XMLHeaderV3("OrganisationList", false) + "\r\n<Organisation>" +
                         XMLElement("Name", kAwkwardName) + "</Organisation>\r\n" + XMLFooter("OrganisationList");
  const auto schema = Lint(v3, iofxml::LintArguments(true));
  EXPECT_EQ(schema.Exit, 0) << schema.Output;
  // The element lies in the header's default namespace, where a plain //Name finds nothing, so
  // local-name() is compared.
  auto v3Name = Lint(v3, "--xpath \"string(//*[local-name()='Name'])\"");
  if (!v3Name.Output.empty() && v3Name.Output.back() == '\n') v3Name.Output.pop_back();
  // xmllint prints UTF-8, so 0xFC comes back as 0xC3 0xBC. The double ampersand returns as a
  // single one, the one change the escaping makes to this name.
  EXPECT_EQ(v3Name.Output, "Lauf & Co <\"S\xC3\xBC" "d\"> 'Ost' & mehr");

  const std::string v2 = XMLHeaderV2("ClubList", false) + "\r\n<Club>" + XMLElement("ClubId", "7") +
                         XMLElement("Name", kAwkwardName) + XMLElement("ShortName", "A&B") + XMLCountryId("sui") +
                         "</Club>\r\n" + XMLFooter("ClubList");
  const auto dtd = Lint(v2, iofxml::LintArguments(false));
  EXPECT_EQ(dtd.Exit, 0) << dtd.Output;
}

}  // namespace export_xml_test
