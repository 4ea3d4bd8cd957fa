// The start-up repair of a settings file: what becomes of each damaged
// line, that no list item the reader can read is lost, and the box and log
// line that tell it: one short line per entry, "reset" only for values that
// were reset, and a size that fits the screen however large the damage.
#include "foundation/SettingsRepair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "foundation/AllgemeinLists.h"
#include "foundation/GWML.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/StringList.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempFolder.h"

namespace settings_repair_test {

namespace {

using namespace std::string_literals;
using Entries = std::vector<std::string>;

const std::string kList = "Item0=eins\r\nItem1=zwei\r\nItem2=drei\r\n";

class SettingsRepairTest : public ::testing::Test {
protected:
  TTempFolder Folder;
  std::string Ini = Folder.File("Report006040001.ini");

  std::string ListRead() {
    TIniFile ini(Ini);
    TStringList list;
    ReadIniList(ini, "ServerList", list);
    std::string joined;
    for (int i = 0; i < list.Count(); ++i) joined += (i ? "," : "") + list[i];
    return joined;
  }
};

std::vector<std::string> LinesOf(const std::string& AText) {
  std::vector<std::string> lines;
  std::istringstream in(AText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What becomes of each kind of damage, and the receiver list read after
// the repair: every item the reader could read before is still read.
TEST_F(SettingsRepairTest, EachDamageIsSortedByWhatBecameOfItAndNoReadableItemIsLost) {
  const struct {
    const char* Name;
    std::string Bytes;
    Entries Kept, Reset, Recounted, Removed;
    const char* List;
  } cases[] = {
      {"NUL after the count", "[ServerList]\r\nCount=3\0\r\n"s + kList, {"[ServerList] Count"}, {}, {}, {},
       "eins,zwei,drei"},
      {"NUL inside the count", "[ServerList]\r\nCount=3\0x\r\n"s + kList, {}, {}, {"[ServerList] Count"}, {},
       "eins,zwei,drei"},
      {"NUL inside the count's key", "[ServerList]\r\nCo\0unt=3\r\n"s + kList, {}, {"[ServerList] Co<NUL>unt"},
       {"[ServerList] Count"}, {}, "eins,zwei,drei"},
      {"count and an item", "[ServerList]\r\nCount=\0 3\0x\r\nItem0=eins\r\nItem1=zw\0ei\r\nItem2=drei\r\n"s, {},
       {"[ServerList] Item1"}, {"[ServerList] Count"}, {}, "eins,drei"},
      {"an item alone", "[ServerList]\r\nCount=3\r\nItem0=eins\r\nItem1=zw\0ei\r\nItem2=drei\r\n"s, {},
       {"[ServerList] Item1"}, {}, {}, "eins,drei"},
      {"NUL after an item", "[ServerList]\r\nCount=3\r\nItem0=eins\r\nItem1=zwei\0\r\nItem2=drei\r\n"s,
       {"[ServerList] Item1"}, {}, {}, {}, "eins,zwei,drei"},
      {"NUL after the name and the port", "[Server]\r\nName=empfaenger\0\r\nPort\0=10123\r\n"s,
       {"[Server] Name", "[Server] Port"}, {}, {}, {}, ""},
      {"NUL tail", "[ServerList]\r\nCount=3\r\n"s + kList + std::string(4096, '\0'), {}, {}, {}, {"<NUL x4096>"},
       "eins,zwei,drei"},
      {"sound", "[ServerList]\r\nCount=3\r\n"s + kList, {}, {}, {}, {}, "eins,zwei,drei"},
  };
  for (const auto& c : cases) {
    WriteTestFile(Ini, c.Bytes);
    const TSettingsRepair repair = RepairSettingsFile(Ini, TIniFileMode::Shared);
    EXPECT_EQ(repair.Kept, c.Kept) << c.Name;
    EXPECT_EQ(repair.Reset, c.Reset) << c.Name;
    EXPECT_EQ(repair.Recounted, c.Recounted) << c.Name;
    EXPECT_EQ(repair.Removed, c.Removed) << c.Name;
    EXPECT_TRUE(repair.Failure.empty()) << c.Name;
    EXPECT_EQ(ListRead(), c.List) << c.Name;
    EXPECT_EQ(ReadTestFile(Ini).find('\0'), std::string::npos) << c.Name;
    EXPECT_EQ(repair.Backup.empty(), !repair.Damaged()) << c.Name;
    if (repair.Damaged()) {
      EXPECT_EQ(ReadTestFile(repair.Backup), c.Bytes) << c.Name;
    }
    if (c.Name == "NUL after the name and the port"s) {
      EXPECT_EQ(TIniFile(Ini).ReadString("Server", "Name", ""), "empfaenger");
      EXPECT_EQ(TIniFile(Ini).ReadInteger("Server", "Port", 0), 10123);
    }
  }
}

// The box groups the entries by what became of them, one line each, and
// says "reset" only when a value was reset; the log line says the same.
TEST_F(SettingsRepairTest, TheBoxSaysResetOnlyForValuesThatWereReset) {
  const struct {
    std::string Bytes;
    std::string Box;
    std::string Log;
  } cases[] = {
      {"[Files]\r\nImport=/srv/import/\0\r\n[Web]\r\nLastPassword\0=geheim\r\n"s,
       "Die Einstellungsdatei ist beschaedigt: " + Ini +
           "\nDiese Eintraege enthielten ein Zeichen, das nicht gespeichert werden kann, und wurden ohne es "
           "behalten:\n  [Files] Import\n  [Web] LastPassword\nDie Datei, wie sie war: " + Ini + ".bak",
       "Einstellungsdatei beschaedigt: " + Ini + "; behalten: [Files] Import, [Web] LastPassword; Sicherung: " +
           Ini + ".bak"},
      {"[Files]\r\nExport=/ex\0port\r\n[ServerList]\r\nCount=1\0x\r\nItem0=a\r\n\0\0\r\n"s,
       "Die Einstellungsdatei ist beschaedigt: " + Ini +
           "\nDiese Werte enthielten ein Zeichen, das nicht gespeichert werden kann, und wurden zurueckgesetzt:"
           "\n  [Files] Export\nDiese Listen wurden aus ihren vorhandenen Eintraegen neu gezaehlt:\n  [ServerList] "
           "Count\nDiese Zeilen enthielten keinen Wert und wurden entfernt:\n  <NUL x2>\nDie Datei, wie sie war: " +
           Ini + ".bak",
       "Einstellungsdatei beschaedigt: " + Ini +
           "; zurueckgesetzt: [Files] Export; neu gezaehlt: [ServerList] Count; entfernt: <NUL x2>; Sicherung: " +
           Ini + ".bak"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(Ini + ".bak");
    WriteTestFile(Ini, c.Bytes);
    TScriptedMessageService boxes;
    TellSettingsRepair(RepairSettingsFile(Ini, TIniFileMode::Shared));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, c.Box);
    EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, c.Log)) << c.Log;
  }
}

// However large the damage (a crash's NUL tail, hundreds of damaged keys,
// a key thousands of bytes long), the box has a few short lines and the
// log line stays short.
TEST_F(SettingsRepairTest, LargeDamageGivesABoxThatFitsTheScreenAndAShortLogLine) {
  std::string manyKeys = "[Viele]\r\n";
  for (int i = 0; i < 300; ++i) manyKeys += "Key" + std::to_string(i) + "=a\0b\r\n"s;
  const std::string cases[] = {
      "[S]\r\nA=1\r\n"s + std::string(4096, '\0'),
      "[S]\r\nA=1\r\n"s + std::string(2048, '\0') + "x" + std::string(2048, '\0'),
      manyKeys,
      "[S]\r\n"s + std::string(5000, 'k') + "=a\0b\r\n"s,
  };
  for (const std::string& bytes : cases) {
    std::filesystem::remove(Ini + ".bak");
    WriteTestFile(Ini, bytes);
    TScriptedMessageService boxes;
    TellSettingsRepair(RepairSettingsFile(Ini, TIniFileMode::Shared));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    const auto lines = LinesOf(boxes.Shown[0].Text);
    EXPECT_LE(lines.size(), 10u) << boxes.Shown[0].Text;
    for (const std::string& line : lines)
      EXPECT_LE(line.size(), 110u + Ini.size()) << line.substr(0, 200);
    EXPECT_EQ(lines.back(), "Die Datei, wie sie war: " + Ini + ".bak");
    for (const TLogEntry& entry : logwatch::Entries()) {
      if (entry.What.find("Einstellungsdatei beschaedigt") != std::string::npos) {
        EXPECT_LE(entry.What.size(), 1600u + Ini.size()) << entry.What.substr(0, 200);
      }
    }
  }
}

TEST_F(SettingsRepairTest, ManyEntriesShowTheFirstAndHowManyMore) {
  std::string bytes = "[Viele]\r\n";
  for (int i = 0; i < 10; ++i) bytes += "Key" + std::to_string(i) + "=a\0b\r\n"s;
  WriteTestFile(Ini, bytes);
  TScriptedMessageService boxes;
  TellSettingsRepair(RepairSettingsFile(Ini, TIniFileMode::Shared));
  ASSERT_EQ(boxes.Shown.size(), 1u);
  const auto lines = LinesOf(boxes.Shown[0].Text);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[2], "  [Viele] Key0");
  EXPECT_EQ(lines[7], "  [Viele] Key5");
  EXPECT_EQ(lines[8], "  und weitere Eintraege: 4");
}

// A sound file is left alone: no backup, no box, no log line.
TEST_F(SettingsRepairTest, ASoundOrMissingFileIsNotTouched) {
  for (const bool present : {true, false}) {
    if (present) WriteTestFile(Ini, "[S]\r\nA=1\r\n");
    else std::filesystem::remove(Ini);
    TScriptedMessageService boxes;
    const TSettingsRepair repair = RepairSettingsFile(Ini, TIniFileMode::Shared);
    EXPECT_FALSE(repair.Damaged());
    TellSettingsRepair(repair);
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_FALSE(std::filesystem::exists(Ini + ".bak"));
  }
}

// The repair runs at the start, before the operator's language is known;
// a file it could not keep is told in that language all the same, since
// the box's text is made when the box is shown.
TEST_F(SettingsRepairTest, AFailureMetBeforeTheLanguageWasKnownIsToldInIt) {
  WriteTestFile(Ini, "[S]\r\nA=1\0\r\n"s);
  std::filesystem::create_directory(Ini + ".bak");  // where the backup would go
  const TSettingsRepair repair = RepairSettingsFile(Ini, TIniFileMode::Shared);
  ASSERT_FALSE(repair.Failure.empty());
  std::string table = "Native|Deutsch|English|\r\n"
                      "Die Einstellungsdatei ist beschaedigt:|Die Einstellungsdatei ist beschaedigt:|"
                      "The settings file is damaged:|\r\n"
                      "Datei kann nicht geschrieben werden:|Datei kann nicht geschrieben werden:|"
                      "File cannot be written:|\r\n";
  std::replace(table.begin(), table.end(), '|', static_cast<char>(MLFieldEnd));
  WriteTestFile(Folder.File("stelvar.MLF"), table);
  TMLTranslator translator(nullptr, "", Folder.File("stelvar.MLF"));
  translator.SetLanguage(3);
  TScriptedMessageService boxes;
  TellSettingsRepair(repair);
  ASSERT_EQ(boxes.Shown.size(), 1u);
  const std::string text = boxes.Shown[0].Text;
  EXPECT_EQ(text.rfind("The settings file is damaged: " + Ini + "\nFile cannot be written: " + Ini + ".bak", 0), 0u)
      << text;
  EXPECT_EQ(text.find("Datei"), std::string::npos) << text;
}

}  // namespace

}  // namespace settings_repair_test
