// The box that says the program ends comes after the main window and its
// translator are gone: it still speaks the operator's language and bears
// the program's name as caption.
#include <gtest/gtest.h>

#include <string>

#include "app/ProgramEndBox.h"
#include "platform/guiapi/MessageService.h"
#include "tests/support/LogWatch.h"

namespace program_end_box_test {

namespace {

struct TEndBoxCase {
  const char* Name;
  std::string Table;
  int Language;
  const char* Text;
};

void PrintTo(const TEndBoxCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ProgramEndBox : public ::testing::TestWithParam<TEndBoxCase> {};

TEST_P(ProgramEndBox, SpeaksTheOperatorsLanguageUnderTheProgramsName) {
  const TEndBoxCase& c = GetParam();
  TScriptedMessageService messages;
  TellProgramEnds("Online Stelvar", c.Table, c.Language);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Caption, "Online Stelvar");
  EXPECT_EQ(messages.Shown[0].Text, c.Text);
  EXPECT_EQ(messages.Shown[0].Typ, mdtMeldung);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ProgramEndBox,
    ::testing::Values(TEndBoxCase{"English", STELVAR_MLF, 3, "The program is ending"},
                      TEndBoxCase{"German", STELVAR_MLF, 2, "Programm wird abgebrochen"},
                      // Without its table the box is shown all the same.
                      TEndBoxCase{"NoTable", STELVAR_MLF ".missing", 3, "Programm wird abgebrochen"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(ProgramEndBoxWithoutTable, LogsWhyItIsNotTranslated) {
  TScriptedMessageService messages;
  TellProgramEnds("Online Stelvar", STELVAR_MLF ".missing", 3);
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "Uebersetzung nicht geladen"));
}

}  // namespace

}  // namespace program_end_box_test
