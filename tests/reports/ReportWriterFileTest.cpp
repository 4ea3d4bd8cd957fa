/*
 * Checks how a report's layout file is found, read, saved, merged with newer factory layouts and
 * replaced when damaged. Most tests put ini text into the user or factory folder of a
 * TReportTestEnv, give a writer its report id, which fixes the file name, and then read. The id
 * therefore has to be set before any read, save or reset. What was saved is checked through a
 * second writer, through TIniFile or on the raw bytes, so that values left in memory cannot hide a
 * failed save. Messages to the user are caught by a TScriptedMessageService that is created before
 * the call expected to show one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/guiapi/MessageService.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/StringList.h"
#include "reports/GWReportWriter.h"
#include "tests/reports/ReportTestEnv.h"

namespace report_writer_file_test {

namespace {

using namespace std::string_literals;
using rpttest::TReportTestEnv;

// Belongs to report id 5, padded to nine digits. Tests that write this file must call
// SetReportId(5), or the writer looks for another one.
constexpr const char* UserFile = "L000000005.gwrpt";

// Gives the smallest layout the reader accepts in these tests: one layout L0 with one column,
// field 12, shown, at 0 and 300 wide. AExtra lands directly behind the L0_Line1 section, so it has
// to open its own section unless its keys are meant for that line. ARelDate sets only the file's
// date; the date of L0 stays 20200101.
std::string LayoutFile(const std::string& ARelDate, const std::string& AExtra) {
  return "[General]\nVer=V120\nRelDate=" + ARelDate +
         "\nLayoutId=0\n[LayoutNames]\nL0=Standard\n[LayoutDates]\nL0=20200101\n"
         "[L0_Line1]\nShowHeader=1\nColumn0=\"Name\",\"\",12,1,0,300,0,\n" +
         AExtra;
}

// Ids are filled with zeros to nine digits but not cut: 5 gives L000000005, and the ten digits of
// 1234567890 all stay. User and factory copy share the name and differ in the folder alone.
TEST(ReportLayoutFile, FileNamesFromIds) {
  TReportTestEnv env;
  TGWReportWriter writer;
  const std::pair<int, const char*> cases[] = {{5, "L000000005.gwrpt"}, {6040001, "L006040001.gwrpt"},
                                               {123456789, "L123456789.gwrpt"}, {1234567890, "L1234567890.gwrpt"}};
  for (const auto& [id, name] : cases) {
    writer.SetReportId(id);
    EXPECT_EQ(writer.GetUserFileName(), env.ReportVerz() + name);
    EXPECT_EQ(writer.GetFactoryFileName(), env.DefaultVerz() + name);
  }
}

// The file starts readable by all (0644), so the test shows that saving narrows the rights of an
// existing file and not just those of a new one. The password is stored as plain text, which is
// why the rights matter.
TEST(ReportLayoutFile, FileWithAnUploadPasswordIsTheOwnersAlone) {
  TReportTestEnv env;
  TGWReportWriter writer;
  writer.SetReportId(5);
  env.WriteUser(UserFile, LayoutFile("20200101", ""));
  ::chmod(writer.GetUserFileName().c_str(), 0644);
  writer.ExportToWeb = true;
  writer.ExportHost.PAssword = "geheim";
  writer.SaveExportSettings("");
  struct stat st {};
  ASSERT_EQ(::stat(writer.GetUserFileName().c_str(), &st), 0);
  // st_mode also carries the file type, so the mask leaves only the permission bits to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(ReadTestFile(writer.GetUserFileName()).find("geheim"), std::string::npos);
}

// One ini fragment and the three settings expected after reading it.
struct TClampCase {
  const char* Extra;
  TExportTyp Export;
  TPublishTyp Publish;
  int Kopien;
};

class ReportLayoutClamps : public ::testing::TestWithParam<TClampCase> {};

// A value out of range must not fail the read: ReadFromFile returns true and the setting takes its
// default.
TEST_P(ReportLayoutClamps, OutOfRangeValuesFallBack) {
  TReportTestEnv env;
  env.WriteUser(UserFile, LayoutFile("20200101", GetParam().Extra));
  TGWReportWriter writer;
  writer.SetReportId(5);
  ASSERT_TRUE(writer.ReadFromFile("", -1, false)) << writer.DamageText;
  EXPECT_EQ(writer.ExportTyp, GetParam().Export);
  EXPECT_EQ(writer.PublishTyp, GetParam().Publish);
  EXPECT_EQ(writer.Kopien, GetParam().Kopien);
}

// In the first case 7, 5 and 0 are out of range and become CSV, HTML and one copy. The second
// holds values that are kept, among them PublishType 0, so zero is not taken for a missing value.
// The third shows that -1 falls back too, and that absent keys give the same defaults.
INSTANTIATE_TEST_SUITE_P(
    Values, ReportLayoutClamps,
    ::testing::Values(TClampCase{"[Files]\nExportType=7\nPublishType=5\n[L0_Printer]\nCopies=0\n", TExportTyp::CSV,
                                 TPublishTyp::HTML, 1},
                      TClampCase{"[Files]\nExportType=3\nPublishType=0\n[L0_Printer]\nCopies=3\n", TExportTyp::XML3,
                                 TPublishTyp::TXT, 3},
                      TClampCase{"[Files]\nExportType=-1\n", TExportTyp::CSV, TPublishTyp::HTML, 1}));

// The file says 20200101, but the writer reports 99999999, which is above any real date in this
// form. Compared with a factory date, such a layout does not count as outdated.
TEST(ReportLayoutFile, WithoutLine1SectionTheReleaseDateIsNeverOlder) {
  TReportTestEnv env;
  // Line 2 defined, line 1 not: a layout, not a file cut short.
  env.WriteUser(UserFile, "[General]\nVer=V120\nRelDate=20200101\n[LayoutNames]\nL0=Standard\n"
                          "[L0_Line2]\nColumn0=\"Name\",\"\",12,1,0,300,0,\n");
  TGWReportWriter writer;
  writer.SetReportId(5);
  ASSERT_TRUE(writer.ReadFromFile("", -1, false)) << writer.DamageText;
  EXPECT_EQ(writer.RelDatum, "99999999");
}

// Layout 4 is not in the file. With the last argument false the read fails; with true it loads
// layout 0 instead, and aktLAyoutId tells the caller which layout was really read.
TEST(ReportLayoutFile, MissingLayoutNameFallsBackToStandardOnlyWithAutoreset) {
  TReportTestEnv env;
  env.WriteUser(UserFile, LayoutFile("20200101", ""));
  TGWReportWriter writer;
  writer.SetReportId(5);
  EXPECT_FALSE(writer.ReadFromFile("", 4, false));
  ASSERT_TRUE(writer.ReadFromFile("", 4, true));
  EXPECT_EQ(writer.aktLAyoutId, 0);
  EXPECT_EQ(writer.aktLayoutName, "Standard");
  EXPECT_EQ(writer.RptLine(1).Count(), 1);
}

// An old version is not damage: the read fails even with the last argument true, yet FileOK stays
// true and CheckVersion gives the reason.
TEST(ReportLayoutFile, WrongVersionIsRefusedAndTold) {
  TReportTestEnv env;
  env.WriteUser(UserFile, "[General]\nVer=V110\n[LayoutNames]\nL0=Standard\n");
  TGWReportWriter writer;
  writer.SetReportId(5);
  EXPECT_FALSE(writer.ReadFromFile("", -1, true));
  EXPECT_TRUE(writer.FileOK);
  EXPECT_FALSE(writer.CheckVersion());
}

// Layout, printer and PDF settings go to the file through three separate calls, and each must
// leave alone what the others wrote. The password holds both the separator and a quote, the two
// characters that need quoting in the stored text.
TEST(ReportLayoutFile, SaveAndReadBackKeepsLayoutAndSettings) {
  TReportTestEnv env;
  env.WriteUser(UserFile, LayoutFile("20200101", ""));
  TGWReportWriter writer;
  writer.SetReportId(5);
  ASSERT_TRUE(writer.ReadFromFile("", -1, true));
  // WriteLabel takes the field id near the end (23), whereas InsertLabel takes it right after the
  // text.
  writer.WriteLabel(2, "Zeit", true, 300, 150, 2, 23, nullptr);
  writer.HeaderLabelListe.InsertLabel("Titel", 1, true, 0, 500, 1, nullptr);
  writer.GrafikListe.InsertGrafik("/logo.png", 1, 2, 3, false);
  writer.Kopien = 2;
  writer.PdfToWeb = true;
  writer.PdfHost.PAssword = "a;\"b";
  writer.SaveLAyoutSettings("", false);
  writer.SavePrinterSettings("");
  writer.SavePdfSettings("");
  TGWReportWriter copy;
  copy.SetReportId(5);
  ASSERT_TRUE(copy.ReadFromFile("", 0, false)) << copy.DamageText;
  EXPECT_EQ(copy.RptLine(2).Count(), 1);
  EXPECT_EQ(copy.RptLine(2).Label(0).FeldId, 23);
  EXPECT_EQ(copy.HeaderLabelListe.Count(), 1);
  EXPECT_EQ(copy.GrafikListe.Count(), 1);
  EXPECT_EQ(copy.Kopien, 2);
  EXPECT_EQ(copy.PdfHost.PAssword, "a;\"b");
}

// A new layout gets the next id, 1, and becomes the current one. Both deletes are tried, but one
// name remains and layout 1 can no longer be switched to: the standard layout 0 cannot be deleted.
TEST(ReportLayoutFile, AddSwitchAndDeleteLayouts) {
  TReportTestEnv env;
  env.WriteUser(UserFile, LayoutFile("20200101", ""));
  TGWReportWriter writer;
  writer.SetReportId(5);
  ASSERT_TRUE(writer.ReadFromFile("", -1, true));
  writer.AddNewLayout();
  EXPECT_EQ(writer.aktLAyoutId, 1);
  EXPECT_EQ(writer.aktLayoutName, "Neues Layout 1");
  TStringList names(true);
  writer.ReadLAyoutNamen(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_TRUE(writer.SwitchLayout(0));
  EXPECT_EQ(writer.aktLAyoutId, 0);
  writer.DeleteLayout(0);
  writer.DeleteLayout(1);
  TStringList after(true);
  writer.ReadLAyoutNamen(after);
  EXPECT_EQ(after.Count(), 1);
  EXPECT_FALSE(writer.SwitchLayout(1));
}

// The merge example: factory layouts L0 and L5 newer than the user's file
// with L0 and L1.
TEST(ReportLayoutMerge, NewStandardLayoutMovesTheUsersAsideWithItsPictures) {
  // The user's L0 "Standard" moves to L2, the first free id after L0 and L1. The factory's L0 then
  // takes its place, and the factory's L5 goes to the next free id, L3. Both get "*Neu* " before
  // their names, and lines and pictures move along with each layout.
  TReportTestEnv env;
  env.WriteFactory(UserFile,
                   "[General]\nVer=V120\nRelDate=20250101\n[LayoutNames]\nL0=Neu0\nL5=Fuenf\n"
                   "[LayoutDates]\nL0=20250101\nL5=20250101\n"
                   "[L0_Line1]\nColumn0=\"F0\",\"\",1,1,0,100,0,\n[L0_Pictures]\nPic0=/f0.png,1,1,1,0,\n"
                   "[L5_Line1]\nColumn0=\"F5\",\"\",1,1,0,100,0,\n[L5_Pictures]\nPic0=/f5.png,1,1,1,0,\n");
  // L3 has a picture section but no name, so the id counts as free. The old section must be
  // replaced, or the new layout L3 would show /stale.png.
  env.WriteUser(UserFile,
                "[General]\nVer=V120\nRelDate=20200101\n[LayoutNames]\nL0=Standard\nL1=Eigen\n"
                "[LayoutDates]\nL0=20200101\n[L0_Line1]\nColumn0=\"Name\",\"\",12,1,0,300,0,\n"
                "[L0_Pictures]\nPic0=/user.png,1,1,1,0,\n[L3_Pictures]\nPic0=/stale.png,1,1,1,0,\n");
  TGWReportWriter writer;
  writer.SetReportId(5);
  ASSERT_TRUE(writer.ReadFromFile("", -1, true));
  EXPECT_FALSE(writer.CheckRelDatum());
  // The result counts the factory layouts taken over, here L0 and L5; the user's layout that moved
  // aside is not counted.
  EXPECT_EQ(writer.INsertNewDefaults(), 2);
  TIniFile ini(writer.GetUserFileName());
  EXPECT_EQ(ini.ReadString("LayoutNames", "L2", ""), "Standard");
  EXPECT_EQ(ini.ReadString("LayoutNames", "L0", ""), "*Neu* Neu0");
  EXPECT_EQ(ini.ReadString("LayoutNames", "L3", ""), "*Neu* Fuenf");
  // The user's file takes on the factory date. Without that the next check would find it outdated
  // and merge the same layouts again.
  EXPECT_EQ(ini.ReadString("General", "RelDate", ""), "20250101");
  EXPECT_EQ(ini.ReadString("L2_Pictures", "Pic0", ""), "/user.png,1,1,1,0,");
  EXPECT_EQ(ini.ReadString("L0_Pictures", "Pic0", ""), "/f0.png,1,1,1,0,");
  EXPECT_EQ(ini.ReadString("L3_Pictures", "Pic0", ""), "/f5.png,1,1,1,0,");
  EXPECT_EQ(ini.ReadString("L2_Line1", "Column0", ""), "\"Name\",\"\",12,1,0,300,0,");
  ASSERT_TRUE(writer.ReadFromFile("", -1, true));
  EXPECT_TRUE(writer.CheckRelDatum());
}

// With no factory file there is nothing to be older than, so the date check passes and the merge
// returns 0. The same holds once a factory file of equal date exists, since only a newer one is
// merged.
TEST(ReportLayoutMerge, SameDateIsNotMergedAndNoFactoryMergesNothing) {
  TReportTestEnv env;
  env.WriteUser(UserFile, LayoutFile("20250101", ""));
  TGWReportWriter writer;
  writer.SetReportId(5);
  ASSERT_TRUE(writer.ReadFromFile("", -1, true));
  EXPECT_TRUE(writer.CheckRelDatum());
  EXPECT_EQ(writer.INsertNewDefaults(), 0);
  env.WriteFactory(UserFile, "[General]\nRelDate=20250101\n[LayoutNames]\nL0=X\n[LayoutDates]\nL0=20250101\n");
  EXPECT_TRUE(writer.CheckRelDatum());
  EXPECT_EQ(writer.INsertNewDefaults(), 0);
}

// Without a factory file the reset fails and FileOK turns false. Once the copy exists, the same
// writer recovers: the file is copied to the user's folder and read at once, which the date
// 20250101 shows.
TEST(ReportLayoutReset, CopiesTheFactoryCopyAndReadsIt) {
  TReportTestEnv env;
  TGWReportWriter writer;
  writer.SetReportId(5);
  EXPECT_FALSE(writer.ResetToDefault());
  EXPECT_FALSE(writer.FileOK);
  env.WriteFactory(UserFile, LayoutFile("20250101", ""));
  EXPECT_TRUE(writer.IsLayoutAvailable());
  ASSERT_TRUE(writer.ResetToDefault());
  EXPECT_TRUE(writer.FileOK);
  EXPECT_EQ(writer.RelDatum, "20250101");
  EXPECT_TRUE(FileExists(writer.GetUserFileName()));
}

// A damaged user file is never half-read: the layout in memory stays, the
// factory copy takes its place, the damaged file is kept and the user told.
class DamagedReportLayout : public ::testing::TestWithParam<std::string> {};

// Goes through the two steps apart: ReadFromFile only reports the damage, while ReadOrReset keeps
// the damaged bytes as ".bak", loads the factory copy and shows a single message.
TEST_P(DamagedReportLayout, IsResetFromTheFactoryCopyWithTheUserTold) {
  TReportTestEnv env;
  TScriptedMessageService messages;
  env.WriteFactory(UserFile, LayoutFile("20250101", ""));
  env.WriteUser(UserFile, GetParam());
  TGWReportWriter writer;
  writer.SetReportId(5);
  writer.WriteLabel(3, "Mein", true, 0, 10, 0, 7, nullptr);
  EXPECT_FALSE(writer.ReadFromFile("", -1, true));
  EXPECT_TRUE(writer.FileDamaged);
  EXPECT_EQ(writer.RptLine(3).Count(), 1) << "a failed read changed the layout";
  ASSERT_TRUE(writer.ReadOrReset());
  EXPECT_EQ(writer.RptLine(3).Count(), 0);
  EXPECT_EQ(writer.RptLine(1).Label(0).OrgText, "Name");
  ASSERT_EQ(messages.Shown.size(), 1u);
  const std::string& text = messages.Shown[0].Text;
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
  // file name first, then the cause.
  EXPECT_EQ(text.rfind("Die Layoutdatei kann nicht gelesen werden: " + writer.GetUserFileName() + "\r\nUrsache: ", 0),
            0u)
      << text;
  EXPECT_NE(text.find(writer.GetUserFileName() + ".bak\r\n"), std::string::npos) << text;
  EXPECT_EQ(env.ReadUser(std::string(UserFile) + ".bak"), GetParam());
}

// Each text breaks one thing: a word where a number belongs, a missing version or layout name, or
// an end in the middle of a section name or line. The last one needs the s suffix, because a plain
// literal would end at the zero byte and lose the part that makes it damaged.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedReportLayout,
    ::testing::Values("[General]\nVer=V120\n[LayoutNames]\nL0=S\n[L0_Printer]\nCopies=zwei\n",
                      "[General]\nVer=V120\n[LayoutNames]\nL0=S\n[L0_Line1]\nColumn0=\"a\",\"\",x,1,0,0,0,\n",
                      "[General]\nVer=V120\n[LayoutNames]\nL0=S\n[L0_Line1]\nColumn0=\"a\",\"\",1,1,0,0,0,\n[L0_Li",
                      "[General]\nVer=V120\n[LayoutNames]\nL0=S\n[L0_Line1]\nColumn0=\"a\",\"\",1,1,0,0,0,",
                      "[LayoutNames]\nL0=S\n", "[General]\nVer=V120\n[L0_Line1]\nShowHeader=1\n",
                      "[General]\nVer=V120\n[LayoutNames]\nL0=S\n[L0_Pictures]\nPic0=/a.png,1,zwei,3,0,\n",
                      "[General]\nVer=V120\nZoom=abc\n[LayoutNames]\nL0=S\n",
                      // Cut at a line end before any line section.
                      "[General]\nVer=V120\n[LayoutNames]\nL0=S\n[L0_Header]\nName=Kopf\n",
                      // Reads, but the writer could never write its name back.
                      "[General]\nVer=V120\n[LayoutNames]\nL0=S\0T\n"s));

// A file damaged once more keeps the first backup: the second goes beside it.
TEST(ReportLayoutReset, ASecondDamageKeepsTheFirstBackup) {
  TReportTestEnv env;
  TScriptedMessageService messages;
  env.WriteFactory(UserFile, LayoutFile("20250101", ""));
  // The zero byte makes the file count as damaged, and the differing subjects tell the two backups
  // apart. In each round the reset puts a good file in place, so the loop has to write the damage
  // anew.
  const std::string first = LayoutFile("20200101", "[Web]\nEMailSubject=eins\0\n"s);
  const std::string second = LayoutFile("20200101", "[Web]\nEMailSubject=zwei\0\n"s);
  TGWReportWriter writer;
  writer.SetReportId(5);
  for (const std::string& damaged : {first, second}) {
    env.WriteUser(UserFile, damaged);
    ASSERT_TRUE(writer.ReadOrReset());
  }
  EXPECT_EQ(env.ReadUser(std::string(UserFile) + ".bak"), first);
  EXPECT_EQ(env.ReadUser(std::string(UserFile) + ".bak2"), second);
  ASSERT_EQ(messages.Shown.size(), 2u);
  EXPECT_NE(messages.Shown[1].Text.find(writer.GetUserFileName() + ".bak2\r\n"), std::string::npos)
      << messages.Shown[1].Text;
}

// Reads a layout that ships with the program, so a change to its columns or their field ids shows
// up here.
TEST(FactoryLayout, RunningLogColumnsReadBack) {
  TReportTestEnv env;
  // The first copy fails while the target folder does not exist; only then is the folder created
  // and the copy tried again.
  ASSERT_TRUE(CopyFile(std::string(STELVAR_DEFAULT_LAYOUTS) + "L006040001.gwrpt",
                       env.DefaultVerz() + "L006040001.gwrpt", false) ||
              (ForceDirectories(env.DefaultVerz()) &&
               CopyFile(std::string(STELVAR_DEFAULT_LAYOUTS) + "L006040001.gwrpt",
                        env.DefaultVerz() + "L006040001.gwrpt", false)));
  TGWReportWriter writer;
  writer.SetReportId(6040001);
  ASSERT_TRUE(writer.ReadOrReset());
  const TRptLabelListe& line = writer.RptLine(1);
  EXPECT_TRUE(line.HeaderAusgeben);
  const std::pair<int, const char*> columns[] = {
      {25, "Chip-Nr."}, {72, "Code"}, {23, "Zeit"}, {76, "Empfangen"}, {135, "Stempeltyp"}, {0, "Sendestatus"}};
  ASSERT_EQ(line.Count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(line.Label(i).FeldId, columns[i].first);
    EXPECT_EQ(line.Strings(i), columns[i].second);
    EXPECT_TRUE(line.Label(i).ShowField);
  }
  // The empty row has one tab for each of the six columns. Field 25 fills the first and field 0
  // the last, so five tabs stand between the two texts. Field 0 is an id like any other here,
  // while 99 has no column and leaves the row as it was.
  std::string row = writer.InitRptZeile(1);
  EXPECT_TRUE(writer.WriteRptColumn(1, row, "1234567", 25, 0));
  EXPECT_TRUE(writer.WriteRptColumn(1, row, "*** Fehler beim Senden", 0, 0));
  EXPECT_FALSE(writer.WriteRptColumn(1, row, "x", 99, 0));
  EXPECT_EQ(row, "1234567\t\t\t\t\t*** Fehler beim Senden\t");
}

}  // namespace

namespace {

// A layout file that cannot be written (its folder is a plain file) is
// reported to the user with its name, and nothing is written.
TEST(ReportLayoutFile, AFailedSaveIsShownToTheUser) {
  TReportTestEnv env;
  TScriptedMessageService messages;
  const std::string blocker = env.ReportVerz() + "blocker";
  WriteTestFile(blocker, "x");
  // A path that leads through a plain file cannot be opened whatever rights the user has, so the
  // failure does not depend on the account running the tests.
  const std::string target = blocker + "/L000000005.gwrpt";
  SaveLayoutIni(target, [](TCustomIniFile& ini) { ini.WriteString("General", "Ver", "V120"); });
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Typ, mdtFehler);
  EXPECT_NE(messages.Shown[0].Text.find(target), std::string::npos);
  EXPECT_EQ(ReadTestFile(blocker), "x");
}

}  // namespace

}  // namespace report_writer_file_test
