// The system's reason for a failure as the operator reads it: in the
// operator's language for every cause, the system's own words in the
// diagnostic log only; and the boxes of a settings folder the operator may
// not write, at the start and at the end, in German and English.
#include "foundation/SystemReason.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/GWML.h"
#include "foundation/SettingsRepair.h"
#include "foundation/SettingsSaves.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"

namespace system_reason_test {

namespace {

using namespace std::string_literals;

class SystemReasonTest : public ::testing::TestWithParam<int> {
protected:
  TMLTranslator Translator{nullptr, "", STELVAR_TRANSLATION_TABLE};
  void SetUp() override { Translator.SetLanguage(GetParam()); }
  bool German() const { return GetParam() == 2; }
};

}  // namespace

TEST_P(SystemReasonTest, EachCauseIsToldInTheOperatorsLanguageAndTheSystemsWordsAreLogged) {
  const struct {
    int Errno;
    const char* German;
    const char* English;
  } cases[] = {
      {EACCES, "Keine Zugriffsrechte", "No access rights"},
      {EPERM, "Keine Zugriffsrechte", "No access rights"},
      {ENOSPC, "Das Laufwerk ist voll", "The drive is full"},
      {EDQUOT, "Das Laufwerk ist voll", "The drive is full"},
      {EFBIG, "Das Laufwerk ist voll", "The drive is full"},
      {ENOENT, "Der Ordner existiert nicht", "The folder does not exist"},
      {ENOTDIR, "Der Ordner existiert nicht", "The folder does not exist"},
      {EROFS, "Das Laufwerk ist schreibgeschuetzt", "The drive is read-only"},
      {EISDIR, "Systemfehler 21", "System error 21"},
      {EIO, "Systemfehler 5", "System error 5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemReasonText(c.Errno, "probe"), German() ? c.German : c.English) << c.Errno;
    EXPECT_TRUE(logwatch::Logged(TLogLevel::Info, SysErrorMessage(c.Errno))) << c.Errno;
  }
  EXPECT_EQ(SystemReasonText(0, "probe"), "");
}

// A damaged settings file in a folder the operator may not write: the box
// at the start (the file could not be kept) and the lines of the box at the
// end (the settings could not be saved) give the reason in the operator's
// words, not the system's.
TEST_P(SystemReasonTest, TheBoxesOfAReadOnlySettingsFolderSpeakTheOperatorsLanguage) {
  TTempFolder folder;
  folder.OpenToOtherUsers();
  const std::string ini = folder.File("Cfg/stelvar.ini");
  WriteTestFile(ini, "[General]\r\nLanguage=2\0\r\n"s);
  ASSERT_EQ(::chmod(folder.File("Cfg").c_str(), 0555), 0);
  TScriptedMessageService boxes;
  TSettingsSaves saves;
  EXPECT_UNPRIVILEGED(true, [&] {
    TellSettingsRepair(RepairSettingsFile(ini, TIniFileMode::Shared));
    saves.Run("probe", [&] { TIniFile(ini).WriteInteger("General", "Language", 2); });
    return true;
  });
  ASSERT_EQ(boxes.Shown.size(), 1u) << "the start box";
  ASSERT_FALSE(saves.AllSaved()) << "the end box";
  const std::string reason = German() ? "Keine Zugriffsrechte" : "No access rights";
  for (const std::string& text : {boxes.Shown[0].Text, saves.FailureLines()}) {
    EXPECT_NE(text.find(ini), std::string::npos) << text;
    EXPECT_NE(text.find(reason), std::string::npos) << text;
    EXPECT_EQ(text.find(SysErrorMessage(EACCES)), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, SystemReasonTest, ::testing::Values(2, 3),
                         [](const auto& AInfo) { return AInfo.param == 2 ? "German"s : "English"s; });

}  // namespace system_reason_test
