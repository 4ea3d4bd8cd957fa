// The clean-up before a split run: it removes the section files of exactly
// the chosen name and nothing else the user keeps beside them, whatever
// characters the chosen name holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/FileUtils.h"
#include "reports/NumberedFiles.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"

namespace numbered_files_test {

namespace {

struct TCleanUpCase {
  const char* What;
  const char* MainName;
  std::vector<std::string> Present;
  std::vector<std::string> Kept;
};

class NumberedFilesCleanUp : public ::testing::TestWithParam<TCleanUpCase> {
protected:
  TTempFolder Folder;
};

TEST_P(NumberedFilesCleanUp, RemovesOnlyTheSectionFilesOfThatName) {
  const TCleanUpCase& c = GetParam();
  for (const std::string& name : c.Present) WriteTestFile(Folder.File(name), "x");
  DeleteNumberedFiles(Folder.File(c.MainName));
  std::vector<std::string> kept = FindFiles(Folder.Path(), "*");
  std::vector<std::string> expected = c.Kept;
  std::sort(kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NumberedFilesCleanUp,
    ::testing::Values(
        TCleanUpCase{"plain", "Ergebnis.pdf",
                     {"Ergebnis.pdf", "Ergebnis_0001.pdf", "ERGEBNIS_0002.PDF", "Ergebnis_final.pdf",
                      "Ergebnis_00011.pdf", "Ergebnis_0001.htm", "Ergebnis_001a.pdf"},
                     {"Ergebnis.pdf", "Ergebnis_00011.pdf", "Ergebnis_0001.htm", "Ergebnis_001a.pdf",
                      "Ergebnis_final.pdf"}},
        TCleanUpCase{"question mark", "a?.pdf",
                     {"a?_0001.pdf", "ab_0001.pdf", "a_0001.pdf"},
                     {"a_0001.pdf", "ab_0001.pdf"}},
        TCleanUpCase{"star", "a*.pdf",
                     {"a*_0003.pdf", "a_0001.pdf", "ab_0001.pdf", "abc_0001.pdf", "a*x_0001.pdf"},
                     {"a_0001.pdf", "a*x_0001.pdf", "ab_0001.pdf", "abc_0001.pdf"}},
        TCleanUpCase{"star extension", "liste.*",
                     {"liste_0001.*", "liste_0001.pdf", "liste_0001.htm"},
                     {"liste_0001.htm", "liste_0001.pdf"}}),
    [](const auto& AInfo) {
      std::string name = AInfo.param.What;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// A section file the user may not delete stays, and the log names it: the
// new run's sections then lie beside an old one.
TEST(NumberedFilesCleanUpFailure, ASectionFileThatCannotBeDeletedIsLogged) {
  TTempFolder folder;
  WriteTestFile(folder.File("Ergebnis_0001.pdf"), "x");
  folder.OpenToOtherUsers();  // others may look into the folder, not delete in it
  EXPECT_UNPRIVILEGED(true, [&] {
    DeleteNumberedFiles(folder.File("Ergebnis.pdf"));
    return logwatch::Logged(TLogLevel::Warning, "Ergebnis_0001.pdf");
  });
  EXPECT_TRUE(FileExists(folder.File("Ergebnis_0001.pdf")));
}

}  // namespace

}  // namespace numbered_files_test
