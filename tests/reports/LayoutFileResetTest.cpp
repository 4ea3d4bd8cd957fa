// A layout file that did not read and is reset to its factory copy: a file
// of another version is kept first like a damaged one, and a file that the
// factory copy cannot replace (the user made it read-only, a folder bears
// its name) stays as it is while the window shows the factory layouts. The
// user learns it in one box that names the file, the cause and the backup.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StringList.h"
#include "reports/GWLabels.h"
#include "reports/GWReportWriter.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/support/Unprivileged.h"

namespace layout_file_reset_test {

namespace {

using rpttest::TReportTestEnv;

constexpr const char* FactoryRelDate = "20250101";
constexpr const char* ReportFactory =
    "[General]\nVer=V120\nRelDate=20250101\nLayoutId=0\n[LayoutNames]\nL0=Vorgabe\n[LayoutDates]\nL0=20250101\n"
    "[L0_Line1]\nShowHeader=1\nColumn0=\"Name\",\"\",12,1,0,300,0,\n";
constexpr const char* LabelFactory =
    "[General]\nVer=V120\nRelDate=20250101\n[LayoutNames]\nL0=Vorgabe\n[L0_Printer]\nRows=2\nCols=3\n";
constexpr const char* OtherVersion = "[General]\nVer=V110\nRelDate=20000101\n[LayoutNames]\nL0=Alt\n";
constexpr const char* Damaged = "[General]\nVer=V120\n[LayoutNames]\nL0=S\n[L0_Printer]\nCopies=zwei\n";

enum class TPlace { File, ReadOnlyFile, Folder };

struct TResetCase {
  const char* Name;
  bool Label;
  TPlace Place;
  const char* Content;  // of the user's file; none for a folder
  // What the box says after the file's name; "<bak>" stands for the backup.
  std::vector<std::string> Told;
};

void PrintTo(const TResetCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

std::unique_ptr<TLayoutFileBase> MakeLayout(bool ALabel) {
  if (!ALabel) {
    auto writer = std::make_unique<TGWReportWriter>();
    writer->SetReportId(5);
    return writer;
  }
  auto label = std::make_unique<TGWLabelLayout>();
  label->SetReportId(123);
  return label;
}

class LayoutFileReset : public ::testing::TestWithParam<TResetCase> {
protected:
  TReportTestEnv Env;
  TFakePrinter Printer;
  TScriptedMessageService Messages;
};

TEST_P(LayoutFileReset, RunsWithTheFactoryLayoutsAndKeepsTheFileWithOneBox) {
  const TResetCase& c = GetParam();
  Printer.Names = {"Etiketten"};
  Printer.DefaultIndex = 0;
  std::unique_ptr<TLayoutFileBase> layout = MakeLayout(c.Label);
  const std::string file = layout->GetUserFileName();
  const std::string factory = c.Label ? LabelFactory : ReportFactory;
  WriteTestFile(layout->GetFactoryFileName(), factory);
  if (c.Place == TPlace::Folder) {
    ASSERT_TRUE(ForceDirectories(file));
  } else {
    WriteTestFile(file, c.Content);
  }
  if (c.Place == TPlace::ReadOnlyFile) ::chmod(file.c_str(), 0444);
  // Open to all, so that only the file's own rights stop the unprivileged
  // run while the backup may go beside it.
  ::chmod(Env.ReportVerz().c_str(), 0777);

  bool ok = false;
  if (c.Place == TPlace::ReadOnlyFile) {
    const std::optional<std::string> done =
        TextAsUnprivileged([&] { return std::string(layout->ReadOrReset() ? "ok" : "failed"); });
    if (!done) GTEST_SKIP() << "the rights of the tests cannot be dropped here";
    ok = *done == "ok";
    ASSERT_TRUE(ok) << *done;
  } else {
    ok = layout->ReadOrReset();
  }

  ASSERT_TRUE(ok);
  EXPECT_EQ(layout->RelDatum, FactoryRelDate) << "the factory layouts are not in memory";
  const std::string backup = file + ".bak";
  const bool replaced = c.Place == TPlace::File;
  if (c.Place == TPlace::Folder) {
    EXPECT_TRUE(DirectoryExists(file));
    EXPECT_FALSE(FileExists(backup));
  } else {
    EXPECT_EQ(ReadTestFile(backup), c.Content);
    EXPECT_EQ(ReadTestFile(file), replaced ? factory : std::string(c.Content));
  }
  if (c.Place == TPlace::ReadOnlyFile) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
  }
  // The layout list offers the factory's layouts, not those of the file.
  TStringList names(true);
  layout->ReadLAyoutNamen(names);
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names[0], "Vorgabe");
  // Saving leaves a file that was not replaced alone.
  EXPECT_EQ(layout->UnreadableReason.empty(), replaced) << layout->UnreadableReason;
  ASSERT_EQ(Messages.Shown.size(), 1u);
  const std::string& text = Messages.Shown[0].Text;
  EXPECT_NE(text.find(file), std::string::npos) << text;
  for (std::string told : c.Told) {
    for (std::size_t at; (at = told.find("<bak>")) != std::string::npos;) told.replace(at, 5, backup);
    EXPECT_NE(text.find(told), std::string::npos) << "missing: " << told << "\nin: " << text;
  }
}

const std::string kKeptAs = "Sie wurde unveraendert gesichert als: <bak>\r\n";
const std::string kFactoryNow = "An ihrer Stelle gelten jetzt die Layouts der Vorgabe.";
const std::string kFileStays = "die Datei bleibt unveraendert.";
const std::string kNotReplaced = "Sie kann nicht ersetzt werden: Datei kann nicht geschrieben werden: ";

INSTANTIATE_TEST_SUITE_P(
    Places, LayoutFileReset,
    ::testing::Values(
        TResetCase{"ReportOfAnotherVersion", false, TPlace::File, OtherVersion,
                   {"Ursache: falsche Version: V110\r\n", kKeptAs, kFactoryNow}},
        TResetCase{"LabelOfAnotherVersion", true, TPlace::File, OtherVersion,
                   {"Ursache: falsche Version: V110\r\n", kKeptAs, kFactoryNow}},
        TResetCase{"ReportFolderInItsPlace", false, TPlace::Folder, nullptr,
                   {"Ursache: Datei kann nicht geschrieben werden: ", kFileStays}},
        TResetCase{"LabelFolderInItsPlace", true, TPlace::Folder, nullptr,
                   {"Ursache: Datei kann nicht geschrieben werden: ", kFileStays}},
        TResetCase{"ReportDamagedReadOnly", false, TPlace::ReadOnlyFile, Damaged,
                   {"Ursache: Unbrauchbarer Wert: [L0_Printer] Copies=zwei\r\n", kKeptAs, kNotReplaced, kFileStays}},
        TResetCase{"ReportOfAnotherVersionReadOnly", false, TPlace::ReadOnlyFile, OtherVersion,
                   {"Ursache: falsche Version: V110\r\n", kKeptAs, kNotReplaced, kFileStays}},
        TResetCase{"LabelOfAnotherVersionReadOnly", true, TPlace::ReadOnlyFile, OtherVersion,
                   {"Ursache: falsche Version: V110\r\n", kKeptAs, kNotReplaced, kFileStays}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A damaged file that cannot be replaced is found damaged at every start;
// its first backup already holds its bytes, so no start adds another.
TEST(LayoutFileResetAgain, ADamagedFileLeftAsItIsGetsNoNewBackupAtTheNextStart) {
  TReportTestEnv env;
  TScriptedMessageService messages;
  TGWReportWriter first;
  first.SetReportId(5);
  const std::string file = first.GetUserFileName();
  WriteTestFile(first.GetFactoryFileName(), ReportFactory);
  WriteTestFile(file, Damaged);
  ::chmod(file.c_str(), 0444);
  ::chmod(env.ReportVerz().c_str(), 0777);
  const std::optional<std::string> done = TextAsUnprivileged([&] {
    TGWReportWriter second;
    second.SetReportId(5);
    return std::string(first.ReadOrReset() && second.ReadOrReset() ? "ok" : "failed");
  });
  if (!done) GTEST_SKIP() << "the rights of the tests cannot be dropped here";
  ASSERT_EQ(*done, "ok");
  EXPECT_EQ(ReadTestFile(file + ".bak"), Damaged);
  EXPECT_FALSE(FileExists(file + ".bak2"));
  ASSERT_EQ(messages.Shown.size(), 2u);
  EXPECT_NE(messages.Shown[1].Text.find("Sie wurde unveraendert gesichert als: " + file + ".bak\r\n"),
            std::string::npos)
      << messages.Shown[1].Text;
}

}  // namespace

}  // namespace layout_file_reset_test
