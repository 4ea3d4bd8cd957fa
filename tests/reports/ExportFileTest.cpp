// The export file: the bytes of CSV and IOF XML files (line ends, byte-order
// mark, declaration, groups), and that no failure ever leaves a half file in
// the export file's place or a temporary file behind.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "reports/ExportFile.h"
#include "reports/GWReportWriter.h"
#include "reports/ReportWindowHooks.h"
#include "tests/eventdata/IofXmlCheck.h"
#include "tests/reports/OutputTools.h"
#include "tests/support/TempFolder.h"

namespace export_file_test {

namespace {

// Line type of the rows meant for the file. The type alone is not enough: a line of this type with
// id -1 is left out as layout.
constexpr int kExportLine = 101;

// Row texts by record id; an id listed in ThrowAt fails.
class TRows : public TExportRowSource {
public:
  std::string LoadExportCSVHeader() override { return "Nr;Name"; }
  std::string LoadExportCSVZeile(int AIdNr) override { return Text(AIdNr); }
  // Carries the id of the group's header line, so a header line with id 7 shows up as K7 and the
  // tests can tell which group a row landed in.
  std::string LoadExportXMLHeader(int AIdNr) override {
    return "<Class><Name>K" + std::to_string(AIdNr) + "</Name></Class>";
  }
  std::string LoadExportXMLZeile(int AIdNr) override { return Text(AIdNr); }
  void StepExport() override { ++Steps; }
  void EndExport() override { ++Ends; }

  std::map<int, std::string> Texts;
  // -2 matches neither the record ids in use nor the -1 of layout lines, so no row fails until a
  // test sets it.
  int ThrowAt = -2;
  int Steps = 0;
  int Ends = 0;

private:
  // CSV and XML rows both come through here, so one ThrowAt breaks either format. An id without a
  // text gets an empty one, which operator[] also adds to the map.
  std::string Text(int AIdNr) {
    if (AIdNr == ThrowAt) throw std::runtime_error("row failed");
    return Texts[AIdNr];
  }
};

class TEventCompetition : public IReportCompetition {
public:
  std::string Titel() const override { return "OL"; }
  void ReadWKCfg() override {}
  int GetAktNullzeit(int) const override { return 0; }
  std::vector<std::string> KatTypen() const override { return {}; }
  std::string LoadExportXMLV3WK(int AEtappe) override {
    return "<Event><Name>Lauf " + std::to_string(AEtappe) + "</Name></Event>";
  }
};

class ExportFile : public ::testing::Test {
protected:
  ExportFile() {
    Format.ListenTyp = "StartList";
    Format.GroupTag = "ClassStart";
    // The texts are Windows-1252, with 0xFC for the umlaut. A UTF-8 export has to turn that byte
    // into 0xC3 0xBC, which makes a wrong or missing conversion visible in the bytes.
    Rows.Texts = {{1, "1;M\xFCller"}, {2, "2;Huber"}, {3, "3;Lang"}};
  }
  void Export(TExportTyp ATyp) {
    Writer.ExportTyp = ATyp;
    WriteExportFileTo(Writer, Format, Rows, Target);
  }
  // Header, a layout line (id -1), two rows, another header and a row.
  void WriteTwoGroups() {
    Writer.ZeilenListe.Append(TReportZeile{ztHeader, 7, "H21"}, 0);
    Writer.ZeilenListe.Append(TReportZeile{kExportLine, -1, "layout"}, 0);
    Writer.ZeilenListe.Append(TReportZeile{kExportLine, 1, "a"}, 0);
    // A blank line with a record id that has no text in Rows. It must neither produce a line nor
    // count as a step.
    Writer.ZeilenListe.Append(TReportZeile{ztLeer, 9, ""}, 0);
    Writer.ZeilenListe.Append(TReportZeile{kExportLine, 2, "b"}, 0);
    Writer.ZeilenListe.Append(TReportZeile{ztHeader, 8, "D21"}, 0);
    Writer.ZeilenListe.Append(TReportZeile{kExportLine, 3, "c"}, 0);
  }
  bool TempLeft() const { return std::filesystem::exists(Target + ".$$$"); }

  TScriptedMessageService Messages;
  TTempFolder Folder;
  TGWReportWriter Writer;
  TExportFormat Format;
  TRows Rows;
  // Built from Folder, so it has to stay declared after it: members are initialised in declaration
  // order.
  std::string Target = Folder.File("export.csv");
};

TEST_F(ExportFile, CsvHasTheHeaderAndOneCrLfLinePerExportRow) {
  WriteTwoGroups();
  Export(TExportTyp::CSV);
  EXPECT_EQ(ReadTestFile(Target), "Nr;Name\r\n1;M\xFCller\r\n2;Huber\r\n3;Lang\r\n");
  // Seven buffer lines but three steps: the two headers, the layout line and the blank line do not
  // count.
  EXPECT_EQ(Rows.Steps, 3);
  EXPECT_FALSE(TempLeft());
}

TEST_F(ExportFile, EmptyBufferGivesTheFrameOnly) {
  Export(TExportTyp::CSV);
  EXPECT_EQ(ReadTestFile(Target), "Nr;Name\r\n");
  Export(TExportTyp::XML);
  const std::string xml = ReadTestFile(Target);
  EXPECT_EQ(xml.find("<ClassStart>"), std::string::npos);
  // "</StartList>" has 12 characters and the CRLF 2, hence 14.
  EXPECT_EQ(xml.substr(xml.size() - 14), "</StartList>\r\n");
}

TEST_F(ExportFile, Iof2FileInWindows1252) {
  WriteTwoGroups();
  Writer.XMLExportUtf8 = false;
  Rows.Texts[2] = "";  // an empty fragment writes nothing
  Export(TExportTyp::XML);
  EXPECT_EQ(ReadTestFile(Target),
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
            "<!DOCTYPE StartList SYSTEM \"IOFdata.dtd\">\r\n"
            "<StartList>\r\n"
            "<IOFVersion version=\"2.0.3\" />\r\n"
            "<ClassStart>\r\n<Class><Name>K7</Name></Class>\r\n1;M\xFCller\r\n</ClassStart>\r\n"
            "<ClassStart>\r\n<Class><Name>K8</Name></Class>\r\n3;Lang\r\n</ClassStart>\r\n"
            "</StartList>\r\n");
}

TEST_F(ExportFile, NoGroupElementsWithoutAGroupTag) {
  WriteTwoGroups();
  Format.GroupTag.clear();
  Export(TExportTyp::XML);
  const std::string xml = ReadTestFile(Target);
  // "Class" would match both the group element and the class header from the row source, so one
  // search shows that without a group tag both are left out.
  EXPECT_EQ(xml.find("Class"), std::string::npos);
  EXPECT_NE(xml.find("<IOFVersion version=\"2.0.3\" />\r\n1;M\xC3\xBCller\r\n2;Huber\r\n3;Lang\r\n</StartList>\r\n"),
            std::string::npos);
}

TEST_F(ExportFile, ByteOrderMarkOnlyOnUtf8Xml) {
  struct TCase {
    TExportTyp Typ;
    bool Utf8;
    bool Mark;
  };
  // The mark needs an XML type and the UTF-8 switch together; with CSV and prtxt the switch has no
  // effect on the mark.
  const TCase cases[] = {{TExportTyp::XML3, true, true},   {TExportTyp::XML, true, true},
                         {TExportTyp::XML3, false, false}, {TExportTyp::XML, false, false},
                         {TExportTyp::CSV, true, false},   {TExportTyp::prtxt, true, false}};
  WriteTwoGroups();
  for (const TCase& c : cases) {
    Writer.XMLExportUtf8 = c.Utf8;
    Export(c.Typ);
    const std::string bytes = ReadTestFile(Target);
    SCOPED_TRACE(static_cast<int>(c.Typ) * 10 + c.Utf8);
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0) == 0, c.Mark);
    const bool utf8Text = bytes.find("M\xC3\xBCller") != std::string::npos;
    EXPECT_EQ(utf8Text, c.Mark) << "the bytes follow the mark";
    if (c.Typ == TExportTyp::XML || c.Typ == TExportTyp::XML3) {
      EXPECT_NE(bytes.find(c.Utf8 ? "encoding=\"utf-8\"" : "encoding=\"windows-1252\""), std::string::npos);
    }
  }
}

TEST_F(ExportFile, Iof3HeaderWithTheEventOfTheCompetition) {
  TEventCompetition competition;
  // competition lives on this test's stack, so the previous pointer has to be put back before the
  // test ends, or the global hook would point at a dead object.
  IReportCompetition* previous = SetReportCompetition(&competition);
  WriteTwoGroups();
  Export(TExportTyp::XML3);
  Format.IncludeEvent = false;
  const std::string withEvent = ReadTestFile(Target);
  Export(TExportTyp::XML3);
  const std::string withoutEvent = ReadTestFile(Target);
  SetReportCompetition(previous);
  EXPECT_EQ(withEvent.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n <StartList xmlns=\""
                            "http://www.orienteering.org/datastandard/3.0\"\r\n",
                            0),
            0u);
  EXPECT_NE(withEvent.find(" iofVersion=\"3.0\"\r\n createTime=\""), std::string::npos);
  EXPECT_NE(withEvent.find("\">\r\n<Event><Name>Lauf 0</Name></Event>\r\n<ClassStart>"), std::string::npos);
  EXPECT_NE(withoutEvent.find("\">\r\n<ClassStart>"), std::string::npos);
}

// The frame the export writes around the rows must let a document pass the
// official schema of its version: here with the smallest valid rows.
TEST_F(ExportFile, FramedDocumentsPassTheOfficialSchemas) {
  STELVAR_SKIP_WITHOUT_IOF_SCHEMAS();
  TEventCompetition competition;
  IReportCompetition* previous = SetReportCompetition(&competition);
  WriteTwoGroups();
  Rows.Texts = {{1, "<PersonStart><Person><Name><Family>M\xFCller</Family><Given>Hans</Given></Name></Person>"
                    "<Start></Start></PersonStart>"},
                {2, ""},
                {3, "<PersonStart><Person><Name><Family>Lang</Family><Given>Eva</Given></Name></Person>"
                    "<Start></Start></PersonStart>"}};
  Export(TExportTyp::XML3);
  const rpttest::TToolResult v3 =
      iofxml::ValidateFile(Target, true);
  SetReportCompetition(previous);
  EXPECT_EQ(v3.Exit, 0) << v3.Output;

  Format.ListenTyp = "ClubList";
  // Clubs sit directly below the root, so no group element may surround them. Rows 2 and 3 are
  // empty and leave one club in the file.
  Format.GroupTag.clear();
  Rows.Texts = {{1, "<Club><ClubId>1</ClubId><ShortName>OLG</ShortName><CountryId value=\"GER\"/></Club>"},
                {2, ""},
                {3, ""}};
  for (bool utf8 : {true, false}) {
    Writer.XMLExportUtf8 = utf8;
    Export(TExportTyp::XML);
    const rpttest::TToolResult v2 =
        iofxml::ValidateFile(Target, false);
    EXPECT_EQ(v2.Exit, 0) << v2.Output;
  }
}

TEST_F(ExportFile, FailingRowKeepsThePreviousFileAndRemovesTheTemporary) {
  WriteTestFile(Target, "previous export\r\n");
  WriteTwoGroups();
  // Row 1 comes before it, so the failure strikes after output has begun, not before the first
  // row.
  Rows.ThrowAt = 2;
  for (TExportTyp typ : {TExportTyp::CSV, TExportTyp::XML3}) {
    EXPECT_THROW(Export(typ), std::runtime_error);
    EXPECT_EQ(ReadTestFile(Target), "previous export\r\n");
    EXPECT_FALSE(TempLeft());
  }
  EXPECT_TRUE(Messages.Shown.empty()) << "a row step's failure is the caller's to report";
}

TEST_F(ExportFile, MissingRootElementIsReported) {
  Format.ListenTyp.clear();
  EXPECT_THROW(Export(TExportTyp::XML), EAbort);
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Text, "XML Document type nicht definiert");
  EXPECT_FALSE(std::filesystem::exists(Target));
  EXPECT_FALSE(TempLeft());
}

TEST_F(ExportFile, TemporaryFileThatCannotBeMadeIsNamed) {
  // The subfolder does not exist, so opening the temporary file fails. The message names that
  // file, not the target.
  Target = Folder.File("fehlt/export.csv");
  EXPECT_THROW(Export(TExportTyp::CSV), EAbort);
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Text, "Datei konnte nicht geoeffnet werden: " + Target + ".$$$");
}

TEST_F(ExportFile, TargetThatCannotBeReplacedIsADriveError) {
  // A directory in the target's place lets the temporary file be written in full and fails at the
  // last step, the replacement.
  std::filesystem::create_directory(Target);
  EXPECT_THROW(Export(TExportTyp::CSV), EAbort);
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Text, "Laufwerk nicht bereit");
  EXPECT_TRUE(std::filesystem::is_directory(Target));
  EXPECT_FALSE(TempLeft());
}

// A full disk, made with a file-size limit in a child process: the write
// fails part-way, and the earlier export must survive it whole.
TEST_F(ExportFile, FullDiskKeepsThePreviousFile) {
  WriteTestFile(Target, "previous export\r\n");
  // Each row takes 1000 characters plus CRLF, so 200 rows need about 200,000 bytes and the 50,000
  // byte limit below is crossed in the 50th row.
  for (int i = 0; i < 200; ++i) Writer.ZeilenListe.Append(TReportZeile{kExportLine, 1, ""}, 0);
  Rows.Texts[1] = std::string(1000, 'x');
  const auto exportUnderLimit = [this] {
    // By default this signal ends the process when a file grows past the limit. Ignored, the write
    // returns an error instead, which is what a full disk looks like to the export.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{50000, 50000};
    // The limit holds for the whole process and its hard part cannot be raised again without
    // privileges, which is why this runs in a child.
    setrlimit(RLIMIT_FSIZE, &limit);
    bool aborted = false;
    try {
      Export(TExportTyp::CSV);
    } catch (const EAbort&) {
      aborted = true;
    }
    // Checked inside the child, since the messages collected there are not visible to the parent
    // process; only the exit code gets back.
    const bool kept = ReadTestFile(Target) == "previous export\r\n" && !TempLeft();
    const bool told = Messages.Shown.size() == 1 && Messages.Shown[0].Text == "Laufwerk nicht bereit";
    // The exit code is 0 when all three checks hold. std::exit ends the child without destroying
    // the fixture, which is still the parent's to clean up.
    std::exit(aborted && kept && told ? 0 : 1);
  };
  EXPECT_EXIT(exportUnderLimit(), ::testing::ExitedWithCode(0), "");
}

// The event element names the race of the stage the format asks for.
TEST_F(ExportFile, TheEventNamesTheStageOfTheFormat) {
  TEventCompetition competition;
  IReportCompetition* previous = SetReportCompetition(&competition);
  Format.Etappe = 3;
  Export(TExportTyp::XML3);
  SetReportCompetition(previous);
  EXPECT_NE(ReadTestFile(Target).find("<Event><Name>Lauf 3</Name></Event>"), std::string::npos);
}

// A 3.0 group lists its persons before its teams, an entry list its teams
// before its persons, whatever order the window's lines have; 2.0.3 keeps
// the window's order.
TEST_F(ExportFile, Iof3TeamRowsGoWhereTheSchemaWantsThem) {
  Rows.Texts = {
      {1, "<TeamStart>1</TeamStart>"}, {2, "<PersonStart>2</PersonStart>"}, {3, "<PersonStart>3</PersonStart>"}};
  WriteTwoGroups();
  Export(TExportTyp::XML3);
  const std::string v3 = ReadTestFile(Target);
  // Rows 1 and 2 swap within the first group. The closing and opening tags in the search text show
  // that sorting stops at the group's border and row 3 is not pulled forward.
  EXPECT_NE(v3.find("<PersonStart>2</PersonStart>\r\n<TeamStart>1</TeamStart>\r\n</ClassStart>\r\n<ClassStart>"),
            std::string::npos)
      << v3;
  Export(TExportTyp::XML);
  EXPECT_NE(ReadTestFile(Target).find("<TeamStart>1</TeamStart>\r\n<PersonStart>2</PersonStart>"), std::string::npos);
  Format.ListenTyp = "EntryList";
  // Without groups the sorting covers the whole list: the team of row 2 moves to the front, and
  // persons 1 and 3 keep their order.
  Format.GroupTag.clear();
  Rows.Texts = {
      {1, "<PersonEntry>1</PersonEntry>"}, {2, "<TeamEntry>2</TeamEntry>"}, {3, "<PersonEntry>3</PersonEntry>"}};
  Export(TExportTyp::XML3);
  EXPECT_NE(ReadTestFile(Target).find("<TeamEntry>2</TeamEntry>\r\n<PersonEntry>1</PersonEntry>\r\n<PersonEntry>3"),
            std::string::npos);
}

// The rows' source hears once that the export is over, also when it failed.
TEST_F(ExportFile, TheSourceIsToldOnceThatTheExportEnded) {
  WriteTwoGroups();
  Export(TExportTyp::CSV);
  EXPECT_EQ(Rows.Ends, 1);
  Rows.ThrowAt = 2;
  EXPECT_THROW(Export(TExportTyp::XML), std::runtime_error);
  // The count runs on across both exports: 1 after the good one, 2 after the failed one, so a
  // failure adds one call and not two.
  EXPECT_EQ(Rows.Ends, 2);
}

}  // namespace
}  // namespace export_file_test
