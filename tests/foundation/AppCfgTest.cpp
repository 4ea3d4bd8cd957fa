// The configuration: folder layout with and without "Path.ini", the
// program ini's keys as read and as written, the per-window ini names, CSV
// delimiters, the stage memory, rights and copies, and window positions.
#include "foundation/AppCfg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <map>
#include <sstream>
#include <strings.h>
#include <tuple>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "tests/foundation/CfgTestEnv.h"

namespace app_cfg_test {

namespace {

using cfgtest::FileMode;
using cfgtest::TCfgTestEnv;
namespace fs = std::filesystem;
using namespace std::string_literals;

// "Section/Key" of every entry of an ini text, in file order.
std::vector<std::string> IniEntries(const std::string& AText) {
  // Keys keep the case they have in the file, so callers can check spelling as well as order.
  // "[Files]\r\nImport=/i\r\n" gives one entry, "Files/Import". A key above the first section
  // header comes out with an empty section, as "/Key".
  std::vector<std::string> entries;
  std::istringstream in(AText);
  std::string line, section;
  while (std::getline(in, line)) {
    // getline stops at the line feed, so a CRLF file leaves a carriage return on the line; with it
    // gone, a blank CRLF line counts as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      // The count is the bracket's position less one: in "[Web]" the bracket is at 4, so three
      // characters are taken from position 1.
      section = line.substr(1, line.find(']') - 1);
    } else if (const auto eq = line.find('='); eq != std::string::npos) {
      // Only the first '=' splits the line, so a value may hold further ones. Lines without any
      // '=' add nothing.
      entries.push_back(section + "/" + line.substr(0, eq));
    }
  }
  return entries;
}

// Whether AText follows APattern, in which '#' stands for any digit.
bool FitsPattern(const std::string& AText, const std::string& APattern) {
  // Equal length is checked first; it lets one index serve both strings and refuses text with
  // anything left over at its end.
  if (AText.size() != APattern.size()) return false;
  for (size_t i = 0; i < AText.size(); ++i) {
    // isdigit is undefined for negative values other than EOF, and a plain char above 127 may be
    // negative, hence the cast.
    const bool ok = APattern[i] == '#' ? std::isdigit(static_cast<unsigned char>(AText[i])) != 0
                                       : APattern[i] == AText[i];
    if (!ok) return false;
  }
  return true;
}

// Works on its own copy of the text. The search goes on behind the inserted text, so a replacement
// that itself holds AOld is not replaced again. AOld must not be empty: find would match at every
// step and the loop would not end.
std::string ReplaceAll(std::string AText, const std::string& AOld, const std::string& ANew) {
  for (size_t at = AText.find(AOld); at != std::string::npos; at = AText.find(AOld, at + ANew.size()))
    AText.replace(at, AOld.size(), ANew);
  return AText;
}

// Picks the keys of one section out of what IniEntries gives, in the same order and with the
// section name cut off. The slash belongs to the compared prefix, so "Web" does not match a
// section "Web2". The comparison heeds case.
std::vector<std::string> EntriesOf(const std::vector<std::string>& AEntries, const std::string& ASection) {
  std::vector<std::string> keys;
  for (const std::string& e : AEntries)
    if (e.rfind(ASection + "/", 0) == 0) keys.push_back(e.substr(ASection.size() + 1));
  return keys;
}

// gtest builds a new fixture object for each test, so Env is set up before every test body. The
// configuration itself lives in the global AppCfg, which outlasts the test; a test that needs it
// absent must reset it.
class AppCfgTest : public testing::Test {
protected:
  TCfgTestEnv Env;

  // Creates the configuration anew and puts it in the global AppCfg, in place of the one before.
  // Tests call it again to act out a program restart; a reference from an earlier call must not be
  // used after that.
  TAppCfg& MakeCfg() {
    // With true the program ini is read during creation; with false the settings stay at their
    // defaults until ReadAppCfg is called.
    AppCfg = TAppCfg::Create(true);
    return *AppCfg;
  }
  // Reads through the global AppCfg, so MakeCfg has to come first.
  std::string Settings() const { return AppCfg->AppSettingsVerz; }
};

// --- folder layout -------------------------------------------------------------

TEST_F(AppCfgTest, WithoutPathIniTheDefaultFoldersAreMadeInTheHomeFolder) {
  // Files meant to affect the start must be written before this call, since creation both reads
  // the ini files and makes the folders. Here there are none, so the default layout appears.
  const TAppCfg& c = MakeCfg();
  const std::string s = Env.DefaultSettings();
  EXPECT_FALSE(c.VerzRegKeyFound);

  // MustExist is false for folders whose name alone is checked; whether they exist is then left
  // open, not denied.
  struct Case {
    const char* What;
    std::string Got;
    std::string Want;
    bool MustExist;
  };
  const Case cases[] = {
      {"installation", c.GetAppInstallVerz(), Env.BinVerz, true},
      {"AppInstallVerz", c.AppInstallVerz, Env.BinVerz, true},
      {"factory defaults", c.GetAppDefaultVerz(), Env.BinVerz + "Default/", false},
      {"miscellaneous", c.GetAppMiscVerz(), Env.BinVerz + "Misc/", false},
      {"per-user root", c.GetAppUserDatenRootVerz(), Env.AppData + "Orvanta_V12/Stelvar/", true},
      {"settings", c.AppSettingsVerz, s, true},
      {"settings default", c.GetAppSettingsDefaultVerz(), s, true},
      {"Cfg", c.GetAppSettingsSubVerz("Cfg"), s + "Cfg/", true},
      {"Logs", c.GetAppSettingsSubVerz("Logs"), s + "Logs/", true},
      {"Report", c.GetAppSettingsSubVerz("Report"), s + "Report/", true},
      {"Backup", c.GetAppSettingsSubVerz("Backup"), s + "Backup/", true},
      {"automatic backups", c.GetAutoBackupVerz(), s + "Backup/", true},
      {"event data", c.aktDatenVerz, Env.Home + "OrvantaV12/Stelvar/EventData/", true},
      {"event data default", c.GetWKDefaultVerz(), Env.Home + "OrvantaV12/Stelvar/EventData/", true},
      {"archive data", c.aktArchivDatenVerz, Env.Home + "OrvantaV12/ArchiveData/", true},
      {"archive data default", c.GetArchivDefaultVerz(), Env.Home + "OrvantaV12/ArchiveData/", true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.Got, k.Want) << k.What;
    // Each folder name ends in a slash, because callers append file names to it directly.
    EXPECT_EQ(k.Got.back(), '/') << k.What;
    if (k.MustExist) {
      EXPECT_TRUE(fs::is_directory(k.Want)) << k.What;
    }
  }
  // The two ini files lie apart: "Path.ini" tells where the settings folder is, so it cannot lie
  // in that folder, while the program ini sits in the folder's "Cfg".
  EXPECT_EQ(c.GetAppRootIniDateiname(), Env.PathIniName());
  EXPECT_EQ(c.GetIniDateiName(), s + "Cfg/stelvar.ini");
  // Construction only reads.
  EXPECT_FALSE(fs::exists(Env.PathIniName()));
  EXPECT_FALSE(fs::exists(c.GetIniDateiName()));
}

TEST_F(AppCfgTest, WithoutXdgConfigHomeTheApplicationDataFolderIsDotConfig) {
  ::unsetenv("XDG_CONFIG_HOME");
  // Env is already built when the test body runs, so the variable has to be removed here, between
  // Env and the creation of the configuration.
  const TAppCfg& c = MakeCfg();
  EXPECT_EQ(c.GetAppUserDatenRootVerz(), Env.Home + ".config/Orvanta_V12/Stelvar/");
  EXPECT_TRUE(fs::is_directory(Env.Home + ".config/Orvanta_V12/Stelvar/"));
}

TEST_F(AppCfgTest, AnExecutableWithAnExtensionNamesTheProgramIniWithoutIt) {
  SetAppExeName(Env.BinVerz + "Stelvar.exe");
  const TAppCfg& c = MakeCfg();
  // Only the extension goes; the case of the name stays, so "Stelvar.exe" gives "Stelvar.ini" and
  // not the "stelvar.ini" of the other tests.
  EXPECT_EQ(c.GetIniDateiName(), c.AppSettingsVerz + "Cfg/Stelvar.ini");
}

TEST(AppCfgPathIni, PathIniNamesTheSettingsFolder) {
  struct Case {
    const char* What;
    std::string Ini;  // {A} and {B} stand for two folders
    char Want;        // 'A', 'B' or 'D' (the default)
  };
  const Case cases[] = {
      {"SettingsPath", "[Paths]\nSettingsPath={A}\n", 'A'},
      {"with trailing slash", "[Paths]\nSettingsPath={A}/\n", 'A'},
      {"key in other case", "[paths]\nsettingspath={A}\n", 'A'},
      {"empty value", "[Paths]\nSettingsPath=\n", 'D'},
      {"no key", "[Paths]\nOther={A}\n", 'D'},
      {"GWCfgExtra takes the other key", "[GW]\nGWCfgExtra=1\n[Paths]\nSettingsPath={A}\nSettingsPathGWV121={B}\n", 'B'},
      {"GWCfgExtra ignores SettingsPath", "[GW]\nGWCfgExtra=1\n[Paths]\nSettingsPath={A}\n", 'D'},
      {"GWCfgExtra false", "[GW]\nGWCfgExtra=0\n[Paths]\nSettingsPath={A}\nSettingsPathGWV121={B}\n", 'A'},
  };
  // These are plain tests without the fixture, because each row needs folders and a "Path.ini" of
  // its own; otherwise folders made for one row could hide that the next row made none.
  for (const Case& k : cases) {
    TCfgTestEnv env;
    // The two folders above "setA" do not exist either, so the whole chain has to be made.
    const std::string a = env.Base + "deep/er/setA";
    const std::string b = env.Base + "setB";
    WriteTestFile(env.PathIniName(), ReplaceAll(ReplaceAll(k.Ini, "{A}", a), "{B}", b));

    AppCfg = TAppCfg::Create(true);
    // The wanted name always gets one slash at the end, so the rows with and without a slash in
    // the ini expect the same folder.
    const std::string want = k.Want == 'A' ? a + "/" : k.Want == 'B' ? b + "/" : env.DefaultSettings();
    EXPECT_EQ(AppCfg->AppSettingsVerz, want) << k.What;
    // The flag tells that the folder came from "Path.ini". A key that is present but empty counts
    // as not found, just like no key at all.
    EXPECT_EQ(AppCfg->VerzRegKeyFound, k.Want != 'D') << k.What;
    for (const char* sub : {"Cfg", "Logs", "Report", "Backup"})
      EXPECT_TRUE(fs::is_directory(want + sub)) << k.What << " " << sub;
  }
}

// "Path.ini" is mended before it is read: a folder name the reader takes
// whole is kept; one that holds a NUL would be cut by the system, so the
// default folder is used, also when the file cannot be mended.
TEST(AppCfgPathIni, ANulInPathIniIsMendedOrGivesTheDefaultFolder) {
  // The string literals carry the s suffix because a plain C string would end at the first NUL.
  // Kept says in which of the two repair lists the entry must turn up.
  const struct {
    const char* What;
    std::string Tail;  // after the folder's name
    bool ReadOnly;
    char Want;  // 'A' or 'D' (the default)
    bool Kept;
  } cases[] = {
      {"NUL after the name", "/\0"s, false, 'A', true},
      {"NUL tail", "/"s + std::string(4096, '\0'), false, 'A', true},
      {"NUL inside the name", "\0/x"s, false, 'D', false},
      {"NUL inside the name of a read-only file", "\0/x"s, true, 'D', false},
  };
  for (const auto& c : cases) {
    TCfgTestEnv env;
    const std::string a = env.Base + "setA";
    // The NULs sit between the folder's name and the line end. With the tail "\0/x" a system call
    // would see only the part up to "setA", which is a different folder from the one written.
    const std::string bytes = "[Paths]\r\nSettingsPath=" + a + c.Tail + "\r\n";
    WriteTestFile(env.PathIniName(), bytes);
    if (c.ReadOnly) fs::permissions(env.PathIniName(), fs::perms::owner_read);
    AppCfg = TAppCfg::Create(true);
    const std::string want = c.Want == 'A' ? a + "/" : env.DefaultSettings();
    EXPECT_EQ(AppCfg->AppSettingsVerz, want) << c.What;
    EXPECT_EQ(AppCfg->VerzRegKeyFound, c.Want == 'A') << c.What;
    EXPECT_TRUE(fs::is_directory(want + "Cfg")) << c.What;
    const TSettingsRepair& repair = AppCfg->PathIniRepair;
    // The one entry appears in exactly one of the lists Kept and Reset, and the other list is
    // empty. Entries are named as "[Section] Key".
    EXPECT_EQ(repair.Kept, c.Kept ? std::vector<std::string>{"[Paths] SettingsPath"} : std::vector<std::string>{})
        << c.What;
    EXPECT_EQ(repair.Reset, c.Kept ? std::vector<std::string>{} : std::vector<std::string>{"[Paths] SettingsPath"})
        << c.What;
    // The backup is a file of its own, so it is made byte for byte even when "Path.ini" itself
    // cannot be changed.
    EXPECT_EQ(ReadTestFile(env.PathIniName() + ".bak"), bytes) << c.What;
    // Compares two truth values: a writable file has lost its NULs, and a read-only one must still
    // hold them. Failure below follows the same split, with text only for the read-only file.
    EXPECT_EQ(ReadTestFile(env.PathIniName()).find('\0') == std::string::npos, !c.ReadOnly) << c.What;
    EXPECT_EQ(repair.Failure.empty(), !c.ReadOnly) << c.What;
    // Saving proves that the chosen folder can really be used, also after a repair that failed.
    AppCfg->WriteAppCfg();
    EXPECT_TRUE(fs::exists(want + "Cfg/stelvar.ini")) << c.What;
  }
}

// The translator's override file lies in the settings folder and is
// mended alike.
TEST_F(AppCfgTest, TheTranslatorsOverrideFileIsMendedAlike) {
  // The file has to be in place before MakeCfg, since the mending happens during creation.
  const std::string file = Env.DefaultSettings() + "Cfg/MLTranslator.ini";
  // The NUL at the end of "Quit" can be dropped without changing the value, so that entry is kept;
  // the one inside "He\0lp" cannot, so that entry is removed with its whole line. In such a
  // literal a digit from 0 to 7 straight after \0 would be read as part of the escape.
  const std::string bytes = "[Overrides]\r\nBeenden=Quit\0\r\nHilfe=He\0lp\r\n"s;
  WriteTestFile(file, bytes);
  TAppCfg& c = MakeCfg();
  EXPECT_EQ(GetMLTranslatorIniName(), file);
  EXPECT_EQ(c.TranslatorIniRepair.Kept, std::vector<std::string>{"[Overrides] Beenden"});
  EXPECT_EQ(c.TranslatorIniRepair.Reset, std::vector<std::string>{"[Overrides] Hilfe"});
  EXPECT_EQ(ReadTestFile(file), "[Overrides]\r\nBeenden=Quit\r\n");
  EXPECT_EQ(ReadTestFile(file + ".bak"), bytes);
}

TEST(AppCfgPathIni, WriteAppSettingsVerzUsesTheKeyTheReadUses) {
  // GWCfgExtra picks the key: "SettingsPathGWV121" when it is set, "SettingsPath" otherwise.
  // Reading and writing must agree on it, or a moved folder would be forgotten at the next start.
  for (const bool extra : {false, true}) {
    TCfgTestEnv env;
    if (extra) WriteTestFile(env.PathIniName(), "[GW]\nGWCfgExtra=1\n");
    AppCfg = TAppCfg::Create(true);
    // Set without a slash at the end; the write adds it, as the value read back below shows.
    AppCfg->AppSettingsVerz = env.Base + "moved";
    AppCfg->WriteAppSettingsVerz();

    TIniFile ini(env.PathIniName());
    EXPECT_EQ(ini.ReadString("Paths", extra ? "SettingsPathGWV121" : "SettingsPath", ""), env.Base + "moved/");
    // The key of the other mode must not appear, since it would redirect a program that runs in
    // that mode.
    EXPECT_FALSE(ini.ValueExists("Paths", extra ? "SettingsPath" : "SettingsPathGWV121"));

    // A second creation stands for the next program start and has to find the folder through what
    // was just written.
    AppCfg = TAppCfg::Create(true);
    EXPECT_EQ(AppCfg->AppSettingsVerz, env.Base + "moved/");
    EXPECT_TRUE(AppCfg->VerzRegKeyFound);
  }
}

// The error names the folder and keeps the system's reason for it: a plain
// file in the way, or a folder above that the user may not write.
TEST_F(AppCfgTest, ASettingsFolderThatCannotBeMadeRaisesWithTheSystemsReason) {
  WriteTestFile(Env.Base + "plainfile", "x");
  fs::create_directories(Env.Base + "locked");
  // Making a folder where a plain file already stands gives EEXIST; making one inside a folder
  // without write permission gives EACCES. Both codes must reach the caller unchanged.
  const struct {
    std::string Verz;
    int Reason;
  } cases[] = {{Env.Base + "plainfile/settings", EEXIST}, {Env.Base + "locked/settings", EACCES}};
  for (const auto& c : cases) {
    WriteTestFile(Env.PathIniName(), "[Paths]\nSettingsPath=" + c.Verz + "\n");
    // Root may write in spite of the mode bits, so the case of the locked folder means something
    // only without root's rights. The outcome is handed back as a bool and checked outside the
    // call.
    const bool ok = cfgtest::RunUnprivileged(Env.Base, [&] {
      ::chmod((Env.Base + "locked").c_str(), 0555);
      try {
        TAppCfg::Create(true);
      } catch (const EFolderNotMade& e) {
        // Both conditions must hold: the full folder name appears in the message, and the error
        // code is the expected one. Ending without an exception gives false below.
        return std::string(e.Message()).find(c.Verz) != std::string::npos && e.ErrorCode == c.Reason;
      }
      return false;
    });
    EXPECT_TRUE(ok) << c.Verz;
  }
}

TEST_F(AppCfgTest, StoredDataFoldersAreKeptAndNotReplacedByTheDefaults) {
  // Both folders are stored before the configuration is created, so the defaults are never needed;
  // the last check shows that the default event folder was not made on the side.
  WriteTestFile(Env.DefaultSettings() + "Cfg/stelvar.ini",
             "[Files]\nDataFolder=" + Env.Base + "events/\nArchiveDataFolder=" + Env.Base + "archive/\n");
  const TAppCfg& c = MakeCfg();
  EXPECT_EQ(c.aktDatenVerz, Env.Base + "events/");
  EXPECT_EQ(c.aktArchivDatenVerz, Env.Base + "archive/");
  EXPECT_FALSE(fs::exists(Env.Home + "OrvantaV12/Stelvar/EventData"));
}

TEST_F(AppCfgTest, WithoutReadingTheSettingsKeepTheirDefaults) {
  // The stored 2 differs from the default 3, so the two checks below can tell an unread file from
  // a read one.
  WriteTestFile(Env.DefaultSettings() + "Cfg/stelvar.ini", "[General]\nLanguage=2\n");
  AppCfg = TAppCfg::Create(false);
  EXPECT_EQ(AppCfg->Sprache, 3);
  AppCfg->ReadAppCfg();
  EXPECT_EQ(AppCfg->Sprache, 2);
}

// --- the program ini ---------------------------------------------------------------

TEST_F(AppCfgTest, AMissingProgramIniGivesTheDefaults) {
  // Other tests rely on these defaults by storing values that differ from them, so that a key that
  // was not read cannot pass. When a default changes here, look at the values used there too.
  const TAppCfg& c = MakeCfg();
  EXPECT_EQ(c.Sprache, 3);
  EXPECT_TRUE(c.HideMainLeftDockPanel);
  EXPECT_FALSE(c.UseWindowsFont);
  EXPECT_EQ(c.CSVDelimiter, 1);
  EXPECT_EQ(c.CSVDelimiterChar, '\\');
  EXPECT_EQ(c.CSVStringDelimiter, 0);
  EXPECT_FALSE(c.ExcelFormat);
  EXPECT_EQ(c.LastSMTPPort, 25);
  EXPECT_FALSE(c.LAstWebUseSSL);
  EXPECT_EQ(c.emitLeseGeraet, 0);
  EXPECT_EQ(c.ErgAnzTyp, 0);
  EXPECT_EQ(c.ErgAnz, 0);
  EXPECT_EQ(c.LAstWKVerz, "");
  EXPECT_FALSE(c.LastCfgChangeOK);
}

TEST_F(AppCfgTest, EveryKeyIsReadUnderItsReadSpelling) {
  using Getter = std::function<std::string(const TAppCfg&)>;
  // Got turns a field of any type into text, so that one loop can compare strings, numbers and
  // flags alike.
  struct Case {
    const char* Section;
    const char* Key;
    const char* Value;
    Getter Got;
    std::string Want;
  };
  auto str = [](std::string TAppCfg::*field) { return Getter([field](const TAppCfg& c) { return c.*field; }); };
  // The cast to int makes flags come out as "0" or "1" and characters as their code: a
  // CSVDelimiterChar of '|' is compared as "124", not as the character.
  auto num = [](auto TAppCfg::*field) {
    return Getter([field](const TAppCfg& c) { return std::to_string(static_cast<int>(c.*field)); });
  };
  // Where the test of the defaults names a value, this table stores a different one, for example
  // 587 for the SMTP port instead of 25. Some keys are spelled otherwise than WriteAppCfg writes
  // them, such as "LAstURL" against "LastURL"; the two meet only because keys are matched without
  // regard to case.
  const std::vector<Case> cases = {
      {"General", "Language", "2", num(&TAppCfg::Sprache), "2"},
      {"General", "HideMainLeftDockPanel", "0", num(&TAppCfg::HideMainLeftDockPanel), "0"},
      {"General", "UseWindowsFont", "1", num(&TAppCfg::UseWindowsFont), "1"},
      {"General", "EmitReadDevice", "4", num(&TAppCfg::emitLeseGeraet), "4"},
      {"General", "ResultType", "5", num(&TAppCfg::ErgAnzTyp), "5"},
      {"General", "ResultNum", "6", num(&TAppCfg::ErgAnz), "6"},
      {"Files", "DataFolder", "/d/", str(&TAppCfg::aktDatenVerz), "/d/"},
      {"Files", "ArchiveDataFolder", "/ad/", str(&TAppCfg::aktArchivDatenVerz), "/ad/"},
      {"Files", "Event", "/e", str(&TAppCfg::LAstWKVerz), "/e"},
      {"Files", "LastLocalEvent", "/le", str(&TAppCfg::LAstWKVerzLokal), "/le"},
      {"Files", "LastRemoteEvent", "/re", str(&TAppCfg::LAstWKVerzRemote), "/re"},
      {"Files", "Archive", "/a", str(&TAppCfg::LAstArchivVerz), "/a"},
      {"Files", "LastLocalArchive", "/la", str(&TAppCfg::LAstArchivVerzLokal), "/la"},
      {"Files", "LastRemoteArchive", "/ra", str(&TAppCfg::LAstArchivVerzRemote), "/ra"},
      {"Files", "LastLocalDataFolder", "/ld", str(&TAppCfg::LAstDatenVerzLokal), "/ld"},
      {"Files", "LastRemoteDataFolder", "/rd", str(&TAppCfg::LAstDatenVerzRemote), "/rd"},
      {"Files", "LastLocalArchiveDataFolder", "/lad", str(&TAppCfg::LAstArchivDatenVerzLokal), "/lad"},
      {"Files", "LastRemoteArchiveDataFolder", "/rad", str(&TAppCfg::LAstArchivDatenVerzRemote), "/rad"},
      {"Files", "CSVDelim", "4", num(&TAppCfg::CSVDelimiter), "4"},
      {"Files", "CSVDelimChar", "|", num(&TAppCfg::CSVDelimiterChar), std::to_string('|')},
      {"Files", "CSVStringDelim", "2", num(&TAppCfg::CSVStringDelimiter), "2"},
      {"Files", "ExcelFormat", "1", num(&TAppCfg::ExcelFormat), "1"},
      {"Files", "EventBackup", "eb.gwb", str(&TAppCfg::LastWKBackupFile), "eb.gwb"},
      {"Files", "ArchiveBackup", "ab.gwb", str(&TAppCfg::LastArchivBackupFile), "ab.gwb"},
      {"Files", "EventRestore", "er.gwb", str(&TAppCfg::LastWKRestoreFile), "er.gwb"},
      {"Files", "ArchiveRestore", "ar.gwb", str(&TAppCfg::LastArchivRestoreFile), "ar.gwb"},
      {"Files", "CreateNewRestoreEvent", "1", num(&TAppCfg::CreateNewRestoreEvent), "1"},
      {"Files", "Import", "/i", str(&TAppCfg::LastImportVerz), "/i"},
      {"Files", "Export", "/x", str(&TAppCfg::LastExportVerz), "/x"},
      {"Files", "Publish", "/p", str(&TAppCfg::LastPublishVerz), "/p"},
      {"Files", "RPFSave", "/r", str(&TAppCfg::LastRPFVerz), "/r"},
      {"Web", "LAstURL", "ftp.example.org", str(&TAppCfg::LAstWebservername), "ftp.example.org"},
      {"Web", "LAstHostDir", "/www", str(&TAppCfg::LastWebHostDirname), "/www"},
      {"Web", "LastUser", "u", str(&TAppCfg::LAstWebUsername), "u"},
      {"Web", "LastPassword", "pw", str(&TAppCfg::LastWebPassword), "pw"},
      {"Web", "LastUseSSL", "1", num(&TAppCfg::LAstWebUseSSL), "1"},
      {"Web", "SMTPHost", "smtp", str(&TAppCfg::LastSMTPServername), "smtp"},
      {"Web", "SMTPPort", "587", num(&TAppCfg::LastSMTPPort), "587"},
      {"Web", "SMTPUseSSL", "1", num(&TAppCfg::LastSMTPUseSSL), "1"},
      {"Web", "SMTPFrom", "a@b", str(&TAppCfg::LAstSMTPAbsender), "a@b"},
      {"Web", "SMTPUser", "su", str(&TAppCfg::LAstSMTPUsername), "su"},
      {"Web", "SMTPPassword", "spw", str(&TAppCfg::LastSMTPPassword), "spw"},
  };
  // Collecting the keys by section first gives each section a single header, whatever the order of
  // the rows.
  std::map<std::string, std::string> sections;
  for (const Case& k : cases) sections[k.Section] += std::string(k.Key) + "=" + k.Value + "\r\n";
  std::string text;
  for (const auto& [name, body] : sections) text += "[" + name + "]\r\n" + body;
  WriteTestFile(Env.DefaultSettings() + "Cfg/stelvar.ini", text);

  const TAppCfg& c = MakeCfg();
  // All keys are read in one go and checked afterwards, so two fields that were swapped show up as
  // two wrong values.
  for (const Case& k : cases) EXPECT_EQ(k.Got(c), k.Want) << k.Section << "/" << k.Key;
}

TEST_F(AppCfgTest, KeysMatchWithoutRegardToCase) {
  WriteTestFile(Env.DefaultSettings() + "Cfg/stelvar.ini",
             "[files]\nexcelformat=1\n[WEB]\nlasturl=host\nLASTHOSTDIR=dir\n");
  const TAppCfg& c = MakeCfg();
  EXPECT_TRUE(c.ExcelFormat);
  EXPECT_EQ(c.LAstWebservername, "host");
  EXPECT_EQ(c.LastWebHostDirname, "dir");
}

// The same configuration is read again for each row. The third row follows one that gave 'a' and
// still wants the backslash, so an empty value brings the default back and does not leave the
// character read before.
TEST_F(AppCfgTest, CSVDelimCharTakesTheFirstCharacterAndTheDefaultForNothing) {
  const std::pair<const char*, char> cases[] = {{"CSVDelimChar=X\n", 'X'},
                                                {"CSVDelimChar=ab\n", 'a'},
                                                {"CSVDelimChar=\n", '\\'},
                                                {"Other=1\n", '\\'}};
  TAppCfg& c = MakeCfg();
  for (const auto& [line, want] : cases) {
    WriteTestFile(c.GetIniDateiName(), std::string("[Files]\n") + line);
    c.ReadAppCfg();
    EXPECT_EQ(c.CSVDelimiterChar, want) << line;
  }
}

TEST_F(AppCfgTest, WriteAppCfgWritesEveryKeyInItsWriteSpellingAndOrder) {
  TAppCfg& c = MakeCfg();
  c.WriteAppCfg();
  // The order is checked within each section; the order of the sections among themselves is left
  // open.
  const auto entries = IniEntries(ReadTestFile(c.GetIniDateiName()));
  EXPECT_EQ(EntriesOf(entries, "General"),
            (std::vector<std::string>{"Language", "ResultType", "ResultNum", "UseWindowsFont", "EmitReadDevice"}));
  EXPECT_EQ(EntriesOf(entries, "Files"),
            (std::vector<std::string>{
                "Excelformat", "CSVDelim", "CSVDelimChar", "CSVStringDelim", "ArchiveBackup", "EventBackup",
                "ArchiveRestore", "EventRestore", "CreateNewRestoreEvent", "Import", "Export", "Publish", "RPFSave",
                "DataFolder", "Event", "ArchiveDataFolder", "Archive", "LastLocalDataFolder", "LastLocalEvent",
                "LastLocalArchiveDataFolder", "LastLocalArchive", "LastRemoteDataFolder", "LastRemoteEvent",
                "LastRemoteArchiveDataFolder", "LastRemoteArchive"}));
  EXPECT_EQ(EntriesOf(entries, "Web"),
            (std::vector<std::string>{"LastURL", "LastHostDir", "LastUser", "LastPassword", "LastUseSSL", "SMTPHost",
                                      "SMTPPort", "SMTPUseSSL", "SMTPFrom", "SMTPUser", "SMTPPassword"}));
  // Read only: never written.
  for (const std::string& e : entries) EXPECT_EQ(e.find("HideMainLeftDockPanel"), std::string::npos);
}

TEST_F(AppCfgTest, WritingOverAnEntryInTheReadSpellingKeepsOneEntry) {
  TAppCfg& c = MakeCfg();
  // The keys are stored in the spelling the read uses, while the write uses "Excelformat",
  // "LastURL" and "LastHostDir". A write that heeded case would add second entries and leave the
  // old values beside them.
  WriteTestFile(c.GetIniDateiName(), "[Files]\r\nExcelFormat=0\r\n[Web]\r\nLAstURL=old\r\nLAstHostDir=old\r\n");
  c.ReadAppCfg();
  c.ExcelFormat = true;
  c.LAstWebservername = "new";
  c.LastWebHostDirname = "newdir";
  c.WriteAppCfg();

  const auto entries = IniEntries(ReadTestFile(c.GetIniDateiName()));
  // Written in lower case because strcasecmp accepts either spelling; the test wants one entry, no
  // matter which spelling remains.
  for (const char* key : {"Files/excelformat", "Web/lasturl", "Web/lasthostdir"}) {
    const auto count = std::count_if(entries.begin(), entries.end(), [&](const std::string& e) {
      return strcasecmp(e.c_str(), key) == 0;
    });
    EXPECT_EQ(count, 1) << key;
  }
  // Reading back shows that the remaining entry holds the new value and not the old one.
  c.ReadAppCfg();
  EXPECT_TRUE(c.ExcelFormat);
  EXPECT_EQ(c.LAstWebservername, "new");
  EXPECT_EQ(c.LastWebHostDirname, "newdir");
}

// Fields of the same kind get values that differ from each other, such as "/e1", "/e2" and "/e3",
// so that a pair mixed up in the write or the read is noticed.
TEST_F(AppCfgTest, EverySettingSurvivesAWriteAndARead) {
  TAppCfg& c = MakeCfg();
  c.Sprache = 2;
  c.UseWindowsFont = true;
  c.emitLeseGeraet = 7;
  c.ErgAnzTyp = 8;
  c.ErgAnz = 9;
  c.aktDatenVerz = Env.Base + "d/";
  c.aktArchivDatenVerz = Env.Base + "ad/";
  c.LAstWKVerz = "/e1";
  c.LAstWKVerzLokal = "/e2";
  c.LAstWKVerzRemote = "/e3";
  c.LAstArchivVerz = "/a1";
  c.LAstArchivVerzLokal = "/a2";
  c.LAstArchivVerzRemote = "/a3";
  c.LAstDatenVerzLokal = "/d2";
  c.LAstDatenVerzRemote = "/d3";
  c.LAstArchivDatenVerzLokal = "/ad2";
  c.LAstArchivDatenVerzRemote = "/ad3";
  c.CSVDelimiter = 4;
  c.CSVDelimiterChar = '#';
  c.CSVStringDelimiter = 1;
  c.ExcelFormat = true;
  c.LastWKBackupFile = "wb";
  c.LastArchivBackupFile = "ab";
  c.LastWKRestoreFile = "wr";
  c.LastArchivRestoreFile = "ar";
  c.CreateNewRestoreEvent = true;
  c.LastImportVerz = "/imp";
  c.LastExportVerz = "/exp";
  c.LastPublishVerz = "/pub";
  c.LastRPFVerz = "/rpf";
  c.LAstWebservername = "host";
  c.LastWebHostDirname = "dir";
  c.LAstWebUsername = "user";
  // The byte E4 on its own is not valid UTF-8, so the password has to pass through the file as
  // plain bytes, without any conversion. The hex escape ends at the 's', which is no hex digit.
  c.LastWebPassword = "p\xE4ss";
  c.LAstWebUseSSL = true;
  c.LastSMTPServername = "smtp";
  c.LastSMTPPort = 465;
  c.LastSMTPUseSSL = true;
  c.LAstSMTPAbsender = "from";
  c.LAstSMTPUsername = "suser";
  c.LastSMTPPassword = "spass";
  c.WriteAppCfg();

  // A second object beside the global one, read purely from the file, so values still held in c
  // cannot stand in for values that were not written.
  const auto r = TAppCfg::Create(true);
  EXPECT_EQ(r->Sprache, 2);
  EXPECT_TRUE(r->UseWindowsFont);
  EXPECT_EQ(r->emitLeseGeraet, 7);
  EXPECT_EQ(r->ErgAnzTyp, 8);
  EXPECT_EQ(r->ErgAnz, 9);
  EXPECT_EQ(r->aktDatenVerz, Env.Base + "d/");
  EXPECT_EQ(r->aktArchivDatenVerz, Env.Base + "ad/");
  // Joining the fields checks their content and their places at once: swapping two of them would
  // change the text.
  EXPECT_EQ(r->LAstWKVerz + r->LAstWKVerzLokal + r->LAstWKVerzRemote, "/e1/e2/e3");
  EXPECT_EQ(r->LAstArchivVerz + r->LAstArchivVerzLokal + r->LAstArchivVerzRemote, "/a1/a2/a3");
  EXPECT_EQ(r->LAstDatenVerzLokal + r->LAstDatenVerzRemote, "/d2/d3");
  EXPECT_EQ(r->LAstArchivDatenVerzLokal + r->LAstArchivDatenVerzRemote, "/ad2/ad3");
  EXPECT_EQ(r->CSVDelimiter, 4);
  EXPECT_EQ(r->CSVDelimiterChar, '#');
  EXPECT_EQ(r->CSVStringDelimiter, 1);
  EXPECT_TRUE(r->ExcelFormat);
  EXPECT_EQ(r->LastWKBackupFile + r->LastArchivBackupFile + r->LastWKRestoreFile + r->LastArchivRestoreFile,
            "wbabwrar");
  EXPECT_TRUE(r->CreateNewRestoreEvent);
  EXPECT_EQ(r->LastImportVerz + r->LastExportVerz + r->LastPublishVerz + r->LastRPFVerz, "/imp/exp/pub/rpf");
  EXPECT_EQ(r->LAstWebservername, "host");
  EXPECT_EQ(r->LastWebHostDirname, "dir");
  EXPECT_EQ(r->LAstWebUsername, "user");
  EXPECT_EQ(r->LastWebPassword, "p\xE4ss");
  EXPECT_TRUE(r->LAstWebUseSSL);
  EXPECT_EQ(r->LastSMTPServername, "smtp");
  EXPECT_EQ(r->LastSMTPPort, 465);
  EXPECT_TRUE(r->LastSMTPUseSSL);
  EXPECT_EQ(r->LAstSMTPAbsender + r->LAstSMTPUsername + r->LastSMTPPassword, "fromsuserspass");
}

// A damaged program ini is kept and mended at each start; a later damage
// keeps the backup of the earlier one, and the same damage again adds none.
TEST_F(AppCfgTest, EachDamageOfTheProgramIniKeepsItsOwnBackup) {
  // Needed only to learn the name of the program ini; the files written below are read by the
  // later calls.
  MakeCfg();
  const std::string ini = AppCfg->GetIniDateiName();
  const std::string first = "[Files]\r\nExport=/ex\0port\r\nImport=/import\r\n"s;
  const std::string second = "[Web]\r\nLastUser=be\0nutzer\r\n[Files]\r\nImport=/import\r\n"s;
  // The third step repeats the bytes of the first and wants ".bak" again. So the search for an
  // equal backup has to look at all of them, not only at the newest, which by then is ".bak2".
  const struct {
    const std::string* Bytes;
    const char* Backup;
    const char* Entry;
  } steps[] = {{&first, ".bak", "[Files] Export"}, {&second, ".bak2", "[Web] LastUser"},
               {&first, ".bak", "[Files] Export"}};
  for (const auto& step : steps) {
    WriteTestFile(ini, *step.Bytes);
    // Creating the configuration does the mending, and SettingsRepair tells what that one start
    // did.
    TAppCfg& c = MakeCfg();
    EXPECT_EQ(c.SettingsRepair.Reset, std::vector<std::string>{step.Entry});
    EXPECT_EQ(c.SettingsRepair.Backup, ini + step.Backup);
    // An entry next to the damaged one comes through the repair unchanged.
    EXPECT_EQ(c.LastImportVerz, "/import");
    EXPECT_EQ(ReadTestFile(ini).find('\0'), std::string::npos);
  }
  EXPECT_EQ(ReadTestFile(ini + ".bak"), first);
  EXPECT_EQ(ReadTestFile(ini + ".bak2"), second);
  // Three repairs leave two backups, since two of them met the same bytes.
  EXPECT_FALSE(fs::exists(ini + ".bak3"));
}

TEST_F(AppCfgTest, PasswordsWithOuterBlanksAndQuotesSurviveASave) {
  // Values that a reader which strips outer blanks or one pair of quotes would change: quotes with
  // blanks inside, nothing but quotes, bare blanks, and single quotes.
  const std::string passwords[] = {"\" geheim \"", "\"\"\"\"", " geheim ", "'x'"};
  for (const std::string& password : passwords) {
    MakeCfg().LastWebPassword = password;
    AppCfg->LastSMTPPassword = password;
    AppCfg->WriteAppCfg();
    // The new object can know the passwords only from the file.
    TAppCfg& c = MakeCfg();
    EXPECT_EQ(c.LastWebPassword, password);
    EXPECT_EQ(c.LastSMTPPassword, password);
  }
}

// A program ini the user made read-only is not replaced: the save fails
// with the reason a read-only folder gives, and the file keeps its rights.
TEST_F(AppCfgTest, AReadOnlyProgramIniIsNotReplaced) {
  // The file must exist before its rights are changed; the whole content is kept for the
  // comparison at the end.
  MakeCfg().WriteAppCfg();
  const std::string ini = AppCfg->GetIniDateiName();
  const std::string before = ReadTestFile(ini);
  fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // A changed setting makes the new content differ from the old, so the equal bytes below show
  // that nothing was written, not that the same was written again.
  AppCfg->LastExportVerz = "/neu";
  // Coming past WriteAppCfg without an exception counts as a failure. An exception of another type
  // is not caught here and fails the test as well.
  try {
    AppCfg->WriteAppCfg();
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.ErrorCode, EACCES) << e.Message();
  }
  EXPECT_EQ(ReadTestFile(ini), before);
  EXPECT_EQ(fs::status(ini).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Each partial write starts without a program ini, so the entries found afterwards can come from
// that write alone.
TEST_F(AppCfgTest, PartialWritesTouchOnlyTheirKeys) {
  TAppCfg& c = MakeCfg();
  c.emitLeseGeraet = 3;
  c.WriteAppCfgEmit();
  EXPECT_EQ(IniEntries(ReadTestFile(c.GetIniDateiName())), std::vector<std::string>{"General/EmitReadDevice"});

  // Without this the entry of WriteAppCfgEmit would still be there and the check for an empty
  // "General" would fail.
  fs::remove(c.GetIniDateiName());
  c.UpdateWKVerz("/events/Lauf");
  EXPECT_EQ(c.LAstWKVerz, "/events/Lauf");
  const auto entries = IniEntries(ReadTestFile(c.GetIniDateiName()));
  EXPECT_TRUE(EntriesOf(entries, "General").empty());
  EXPECT_TRUE(EntriesOf(entries, "Web").empty());
  // UpdateWKVerz writes 17 of the 25 "Files" keys that WriteAppCfg writes. A key added to this
  // partial write changes the number.
  EXPECT_EQ(EntriesOf(entries, "Files").size(), 17u);
  EXPECT_EQ(TIniFile(c.GetIniDateiName()).ReadString("Files", "Event", ""), "/events/Lauf");
}

// The program ini holds passwords.
TEST_F(AppCfgTest, TheProgramIniIsCreatedForItsOwnerOnly) {
  using Write = std::function<void(TAppCfg&)>;
  // Each of these can be the first to create the program ini, so each has to set the rights itself
  // and cannot count on WriteAppCfg having run.
  const std::pair<const char*, Write> writes[] = {
      {"WriteAppCfg", [](TAppCfg& c) { c.WriteAppCfg(); }},
      {"WriteAppCfgWKVerz", [](TAppCfg& c) { c.WriteAppCfgWKVerz(); }},
      {"WriteAppCfgEmit", [](TAppCfg& c) { c.WriteAppCfgEmit(); }},
      {"SetAktEtappe", [](TAppCfg& c) { SetAktEtappe(c, 2, "/events/x"); }},
  };
  TAppCfg& c = MakeCfg();
  for (const auto& [what, write] : writes) {
    // Removing the file makes the next write create it; otherwise the mode would be the one left
    // by the row before. In the first round there is nothing to remove, which is no error.
    fs::remove(c.GetIniDateiName());
    write(c);
    EXPECT_EQ(FileMode(c.GetIniDateiName()), 0600u) << what;
    c.LastWebPassword = "secret";
    c.WriteAppCfg();  // a rewrite keeps it so
    EXPECT_EQ(FileMode(c.GetIniDateiName()), 0600u) << what;
  }
}

// --- names -----------------------------------------------------------------------

TEST_F(AppCfgTest, IniAndHelpFileNames) {
  // The name functions take the settings folder from the global AppCfg, so it must be set before
  // the table is filled.
  MakeCfg();
  const std::string cfg = Settings() + "Cfg/";
  // Form numbers are padded with zeros to nine digits, so 10270 gives "000010270"; longer numbers
  // are not cut. The help file's number is the language less one: language 3 gives "stelvar2.CHM".
  const std::pair<std::string, std::string> cases[] = {
      {GetFormIniName(10270), cfg + "Form000010270.ini"},
      {GetFormIniName(0), cfg + "Form000000000.ini"},
      {GetFormIniName(1), cfg + "Form000000001.ini"},
      {GetFormIniName(123456789), cfg + "Form123456789.ini"},
      {GetFormIniName(1234567890), cfg + "Form1234567890.ini"},
      {GetReportIniName("PunchLog"), cfg + "ReportPunchLog.ini"},
      {GetMLTranslatorIniName(), cfg + "MLTranslator.ini"},
      {AppCfg->GetIniDateiName(), cfg + "stelvar.ini"},
      {GetHelpFileName(1), Env.BinVerz + "stelvar0.CHM"},
      {GetHelpFileName(3), Env.BinVerz + "stelvar2.CHM"},
      {GetAppNameVersion(), " V.12.1"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(AppCfgNames, InsertIniSuffixGoesBeforeTheFirstIni) {
  // The name is split at the first ".ini", so "Report.ini.ini" with "_2" gives "Report_2.ini.ini".
  // A name without ".ini" comes back unchanged, so a caller that wants a separate file gets the
  // original name.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/s/Cfg/Form000010270.ini", "_Org", "/s/Cfg/Form000010270_Org.ini"},
      {"Report.ini.ini", "_2", "Report_2.ini.ini"},
      {"/s/Cfg/Layout.txt", "_Org", "/s/Cfg/Layout.txt"},
      {"Form.ini", "", "Form.ini"},
  };
  for (const auto& [name, text, want] : cases) EXPECT_EQ(InsertIniSuffix(name, text), want) << name;
}

TEST(AppCfgNames, NamesThatNeedTheConfigurationRaiseWithoutOne) {
  // An earlier test may have left a configuration in the global, so it is cleared first.
  AppCfg.reset();
  EXPECT_THROW(GetFormIniName(1), Exception);
  EXPECT_THROW(GetMLTranslatorIniName(), Exception);
  // The index -1 asks for the delimiter chosen in the settings, which is why this call needs a
  // configuration.
  EXPECT_THROW(GetCSVDelimiter(-1, ';'), Exception);
}

TEST_F(AppCfgTest, AssignHelpFileFallsBackToLanguageThree) {
  TAppCfg& c = MakeCfg();
  // Language 2 belongs to "stelvar1.CHM", which does not exist yet. The call then returns false
  // but still sets AppHelpFile to the name for language 3, without that file having been written
  // either.
  c.Sprache = 2;
  EXPECT_FALSE(c.AssignHelpFile());
  EXPECT_EQ(AppHelpFile, Env.BinVerz + "stelvar2.CHM");

  WriteTestFile(Env.BinVerz + "stelvar1.CHM", "help");
  EXPECT_TRUE(c.AssignHelpFile());
  EXPECT_EQ(AppHelpFile, Env.BinVerz + "stelvar1.CHM");
}

TEST_F(AppCfgTest, BackupAndTemporaryNamesCarryATimeStamp) {
  TAppCfg& c = MakeCfg();
  // One folder is stored with a slash at its end and one without; both must give the bare folder
  // name in front of the time stamp. The second argument picks between them: false takes the
  // event, true the archive.
  c.LAstWKVerz = "/data/Lauf2026/";
  c.LAstArchivVerz = "/data/Archiv";
  EXPECT_TRUE(FitsPattern(c.GetAutoBackupFile("/b", false), "/b/Lauf2026_########_#########.gwb"))
      << c.GetAutoBackupFile("/b", false);
  EXPECT_TRUE(FitsPattern(c.GetAutoBackupFile("/b/", true), "/b/Archiv_########_#########.gwb"));
  const std::string temp = c.GetAutoTempVerz();
  // rfind with position 0 tests for a prefix: the temporary folder has to lie under the automatic
  // backups.
  EXPECT_EQ(temp.rfind(c.GetAutoBackupVerz(), 0), 0u);
  EXPECT_TRUE(FitsPattern(temp.substr(c.GetAutoBackupVerz().size()), "########_######/")) << temp;
  // Only the name is made up; creating the folder is left to the caller.
  EXPECT_FALSE(fs::exists(temp));
}

// --- CSV delimiters and stages ---------------------------------------------------

TEST_F(AppCfgTest, CSVDelimitersFollowTheTables) {
  TAppCfg& c = MakeCfg();
  // Indexes 0 to 3 pick from a fixed table. For 4 and for the unknown 9 the character passed as
  // second argument is returned.
  const std::pair<int, char> byIndex[] = {{0, '\t'}, {1, ';'}, {2, ','}, {3, ' '}, {4, '|'}, {9, '|'}};
  // The setting stands for a tab, so a ';' or ',' in the loop can come only from the index.
  c.CSVDelimiter = 0;
  for (const auto& [index, want] : byIndex) EXPECT_EQ(GetCSVDelimiter(index, '|'), want) << index;

  // With index -1 the setting decides: 0 to 3 use the table, while 4 and the unknown 7 give the
  // character stored in the settings. The 'x' passed along must never come back.
  const std::tuple<int, char, char> bySettings[] = {{0, '#', '\t'}, {1, '#', ';'}, {2, '#', ','},
                                                    {3, '#', ' '},  {4, '#', '#'}, {7, '!', '!'}};
  for (const auto& [setting, custom, want] : bySettings) {
    c.CSVDelimiter = static_cast<uint8_t>(setting);
    c.CSVDelimiterChar = custom;
    EXPECT_EQ(GetCSVDelimiter(-1, 'x'), want) << setting;
  }
  // The setting now points to the custom character, yet an index of 2 still gives the comma: an
  // explicit index wins over the settings.
  c.CSVDelimiter = 4;
  EXPECT_EQ(GetCSVDelimiter(2, 'x'), ',');

  // From 2 on no string delimiter is used, which is why the result is a string that may be empty
  // and not a single character.
  const std::pair<int, const char*> strings[] = {{0, "\""}, {1, "'"}, {2, ""}, {3, ""}};
  for (const auto& [setting, want] : strings) {
    c.CSVStringDelimiter = static_cast<uint8_t>(setting);
    EXPECT_EQ(GetCSVStringDelimiter(), want) << setting;
  }
}

TEST_F(AppCfgTest, StageMemoryGivesTheDefaultForMissingOrUnusableEntries) {
  TAppCfg& c = MakeCfg();
  // The key is the event's folder, the value its stage. Stages count from 1, so zero, negative
  // numbers and text are treated like no entry at all.
  WriteTestFile(c.GetIniDateiName(), "[Stages]\n/ev/zero=0\n/ev/neg=-3\n/ev/two=2\n/ev/text=abc\n");
  const std::pair<const char*, int> cases[] = {
      {"/ev/missing", 5}, {"/ev/zero", 5}, {"/ev/neg", 5}, {"/ev/two", 2}, {"/ev/text", 5}};
  // No entry holds 5, so a 5 can come only from the default passed in.
  for (const auto& [verz, want] : cases) EXPECT_EQ(GetAktEtappe(c, 5, verz), want) << verz;
  SetAktEtappe(c, 3, "/ev/new");
  EXPECT_EQ(GetAktEtappe(c, 1, "/ev/new"), 3);
  // Storing the stage of one event leaves those of the others as they were.
  EXPECT_EQ(GetAktEtappe(c, 1, "/ev/two"), 2);
}

// --- rights and copies --------------------------------------------------------------

TEST(AppCfgRights, AllWritableGivesNothing) {
  TCfgTestEnv env;
  AppCfg = TAppCfg::Create(true);
  // Both ini files are written first, so that the check meets real files and not only folders.
  AppCfg->WriteAppCfg();
  AppCfg->WriteAppSettingsVerz();
  EXPECT_EQ(AppCfg->CHeckAppSettingsRights(), "");
}

TEST(AppCfgRights, TheFirstItemThatCannotBeWrittenIsNamed) {
  struct Case {
    const char* What;
    // A function and not a name, because the folders are known only once the loop has built the
    // environment of the row.
    std::function<std::string(const TAppCfg&)> ReadOnlyItem;
  };
  const Case cases[] = {
      {"Path.ini", [](const TAppCfg& c) { return c.GetAppRootIniDateiname(); }},
      {"program ini", [](const TAppCfg& c) { return c.GetIniDateiName(); }},
      {"Cfg", [](const TAppCfg& c) { return c.GetAppSettingsSubVerz("Cfg"); }},
      {"Logs", [](const TAppCfg& c) { return c.GetAppSettingsSubVerz("Logs"); }},
      // An empty folder that takes no new files is not writable.
      {"empty Report", [](const TAppCfg& c) { return c.GetAppSettingsSubVerz("Report"); }},
  };
  for (const Case& k : cases) {
    TCfgTestEnv env;
    AppCfg = TAppCfg::Create(true);
    // Everything is written while it is still writable; only then is a single item locked, so the
    // check has just one item to name.
    AppCfg->WriteAppCfg();
    AppCfg->WriteAppSettingsVerz();
    const std::string item = k.ReadOnlyItem(*AppCfg);
    // Root could write in spite of the mode bits, so the check has to run without root's rights.
    // Folders get 0555 and files 0444: a folder needs its execute bits to be entered at all.
    const bool ok = cfgtest::RunUnprivileged(env.Base, [&] {
      ::chmod(item.c_str(), fs::is_directory(item) ? 0555 : 0444);
      return AppCfg->CHeckAppSettingsRights() == item;
    });
    EXPECT_TRUE(ok) << k.What;
    // The configuration belongs to the folders of this row's env, so it goes before env does at
    // the end of the round.
    AppCfg.reset();
  }
}

TEST_F(AppCfgTest, CopyAppSettingsCopiesTheFilesOfTheFourSubfolders) {
  TAppCfg& c = MakeCfg();
  WriteTestFile(c.GetAppSettingsSubVerz("Cfg") + "stelvar.ini", "[General]\nLanguage=2\n");
  WriteTestFile(c.GetAppSettingsSubVerz("Logs") + "trace.txt", "log");
  WriteTestFile(c.GetAppSettingsSubVerz("Report") + "L000000001.gwrpt", "layout");
  WriteTestFile(c.GetAppSettingsSubVerz("Backup") + "a.gwb", "backup");
  WriteTestFile(c.GetAppSettingsSubVerz("Backup") + "Samples/s.gwb", "sample");

  // The target does not exist yet and has no slash at its end; the copy makes it along with the
  // subfolders.
  const std::string target = Env.Base + "newsettings";
  ASSERT_TRUE(c.CopyAppSettings(target));
  EXPECT_EQ(ReadTestFile(target + "/Cfg/stelvar.ini"), "[General]\nLanguage=2\n");
  EXPECT_EQ(ReadTestFile(target + "/Logs/trace.txt"), "log");
  EXPECT_EQ(ReadTestFile(target + "/Report/L000000001.gwrpt"), "layout");
  EXPECT_EQ(ReadTestFile(target + "/Backup/a.gwb"), "backup");
  EXPECT_FALSE(fs::exists(target + "/Backup/Samples"));  // files only, no subfolders
}

TEST_F(AppCfgTest, CopyAppSettingsOntoItselfLosesNothing) {
  TAppCfg& c = MakeCfg();
  WriteTestFile(c.GetAppSettingsSubVerz("Cfg") + "stelvar.ini", "[General]\nLanguage=2\n");
  EXPECT_TRUE(c.CopyAppSettings(c.AppSettingsVerz));
  // The same folder without its slash must be recognised too. Opening a file for writing as its
  // own copy would empty it before it was read.
  EXPECT_TRUE(c.CopyAppSettings(c.AppSettingsVerz.substr(0, c.AppSettingsVerz.size() - 1)));
  EXPECT_EQ(ReadTestFile(c.GetAppSettingsSubVerz("Cfg") + "stelvar.ini"), "[General]\nLanguage=2\n");
}

TEST_F(AppCfgTest, CopyAppSettingsReportsAFolderItCannotMake) {
  TAppCfg& c = MakeCfg();
  WriteTestFile(Env.Base + "plainfile", "x");
  // Here the result is false and no exception, unlike creating a configuration whose settings
  // folder cannot be made.
  EXPECT_FALSE(c.CopyAppSettings(Env.Base + "plainfile/new"));
}

TEST_F(AppCfgTest, CopySampleBackupsReplacesTheOldSamples) {
  TAppCfg& c = MakeCfg();
  const std::string samples = c.GetAutoBackupVerz() + "Samples/";
  // The upper-case extension shows that old samples are found without regard to case. Files with
  // another extension, such as the note below, stay.
  WriteTestFile(samples + "old.GWB", "old");
  WriteTestFile(samples + "notes.txt", "keep");
  WriteTestFile(Env.BinVerz + "Samples/Demo.gwb", "demo");

  ASSERT_TRUE(c.CopySampleBackups());
  EXPECT_FALSE(fs::exists(samples + "old.GWB"));
  EXPECT_EQ(ReadTestFile(samples + "notes.txt"), "keep");
  EXPECT_EQ(ReadTestFile(samples + "Demo.gwb"), "demo");
}

// --- window positions ---------------------------------------------------------------

const TMonitorArea Primary{Bounds(0, 0, 1920, 1080), Bounds(0, 0, 1920, 1040)};
// Bounds takes left, top, width and height. The second rectangle is the work area, 40 pixels lower
// than the screen. This monitor adjoins Primary at x = 1920.
const TMonitorArea Right{Bounds(1920, 0, 1920, 1080), Bounds(1920, 0, 1920, 1040)};

TEST_F(AppCfgTest, ReadFormPosTakesLeftAndTopAlwaysAndSizesAboveZero) {
  const std::string ini = Env.Base + "Form000000001.ini";
  // The place differs from 0,0 on purpose: without a stored Left or Top the result is 0 and not
  // the 100 given here. Width and height, by contrast, do fall back to the values given.
  const TRect start = Bounds(100, 100, 300, 200);
  const std::pair<const char*, TRect> cases[] = {
      {"", Bounds(0, 0, 300, 200)},
      {"[dlgX]\nLeft=50\nTop=60\nWidth=0\nHeight=-5\n", Bounds(50, 60, 300, 200)},
      {"[DLGX]\nLeft=-50\nTop=60\nWidth=640\nHeight=480\n", Bounds(-50, 60, 640, 480)},
      {"[dlgY]\nLeft=50\n", Bounds(0, 0, 300, 200)},
  };
  for (const auto& [text, want] : cases) {
    WriteTestFile(ini, text);
    // With no monitors passed in, the place is not checked against any screen, so Left=-50 is
    // returned as stored.
    EXPECT_EQ(ReadFormPos("dlgX", start, ini, {}), want) << text;
  }
}

// A stored place or size the screens cannot show, or whose right or bottom
// edge lies beyond the int range, gives the place of a first start; the
// sanitized build sees no overflow on the way.
TEST_F(AppCfgTest, ReadFormPosRefusesAPlaceTheScreensCannotShowOrThatOverflows) {
  const std::string ini = Env.Base + "Form000000001.ini";
  // A refused place gives 0,0 with the designed size, not the designed place.
  const TRect designed = Bounds(100, 100, 300, 200);
  const TRect firstStart = Bounds(0, 0, 300, 200);
  const std::vector<TMonitorArea> primary = {Primary};
  // "Left=1, Width=2147483647" puts the right edge one beyond the largest int. "Left=1900" leaves
  // 20 of the 300 designed pixels on the primary and is refused, while 1700 leaves 220 and is
  // taken. The smallest int as Left is fine without screens, since its right edge still fits; it
  // is written as -2147483647 - 1 because 2147483648 is no int.
  const struct {
    const char* Stored;
    std::vector<TMonitorArea> Screens;
    TRect Want;
  } cases[] = {
      {"Left=2147483647", {}, firstStart},
      {"Top=2147483647", {}, firstStart},
      {"Left=0x7fffffff", {}, firstStart},
      {"Top=0x7fffffff", {}, firstStart},
      {"Left=1\nWidth=2147483647", {}, firstStart},
      {"Top=1\nHeight=0x7fffffff", {}, firstStart},
      {"Left=2147483647", primary, firstStart},
      {"Top=0x7fffffff", primary, firstStart},
      {"Left=-2147483648", primary, firstStart},
      {"Top=-2147483648", primary, firstStart},
      {"Left=-2147483648\nTop=-2147483648", primary, firstStart},
      {"Width=2147483647", primary, firstStart},
      {"Height=5000", primary, firstStart},
      {"Left=1900\nTop=100", primary, firstStart},
      {"Left=-2147483648\nWidth=300", {}, Bounds(-2147483647 - 1, 0, 300, 200)},
      {"Left=1700\nTop=900", primary, Bounds(1700, 900, 300, 200)},
      {"Left=-200\nTop=-100\nWidth=1920\nHeight=1080", primary, Bounds(-200, -100, 1920, 1080)},
  };
  for (const auto& c : cases) {
    WriteTestFile(ini, "[dlgX]\n" + std::string(c.Stored) + "\n");
    EXPECT_EQ(ReadFormPos("dlgX", designed, ini, c.Screens), c.Want) << c.Stored << ", screens " << c.Screens.size();
  }  // A window designed larger than the screen keeps its size: nothing of it was stored.
  WriteTestFile(ini, "[dlgX]\nLeft=10\n");
  EXPECT_EQ(ReadFormPos("dlgX", Bounds(0, 0, 3000, 2000), ini, primary), Bounds(10, 0, 3000, 2000));
}

TEST(AppCfgFormPos, AWindowWithLessThanAFifthOnItsMonitorComesBack) {
  // A fifth of 800 is 160: with 160 pixels in view the window stays, with 159 it moves. Each
  // direction is judged by itself, so a window off to the right gets Left 10 and keeps its Top.
  // Sizes are cut to the work area less 20, so a width of 3000 becomes 1900 and a height of 1200
  // becomes 1020.
  const std::tuple<const char*, TRect, TRect> cases[] = {
      {"fully visible", Bounds(100, 100, 800, 600), Bounds(100, 100, 800, 600)},
      {"exactly a fifth visible", Bounds(1920 - 160, 100, 800, 600), Bounds(1920 - 160, 100, 800, 600)},
      {"less than a fifth", Bounds(1920 - 159, 100, 800, 600), Bounds(10, 100, 800, 600)},
      {"mostly left of the screen", Bounds(-700, 100, 800, 600), Bounds(10, 100, 800, 600)},
      {"mostly below", Bounds(100, 1000, 800, 600), Bounds(100, 10, 800, 600)},
      {"entirely outside", Bounds(5000, 5000, 800, 600), Bounds(10, 10, 800, 600)},
      {"too wide for the work area", Bounds(5000, 5000, 3000, 600), Bounds(10, 10, 1900, 600)},
      {"too high for the work area", Bounds(5000, 5000, 800, 1200), Bounds(10, 10, 800, 1020)},
  };
  for (const auto& [what, bounds, want] : cases) EXPECT_EQ(KeepFormReachable(bounds, Primary), want) << what;
}

TEST(AppCfgFormPos, TheMonitorIsTheOneOverlappedMostElseTheNearest) {
  // The result points into this vector, so the wanted values are addresses of its elements, and
  // the vector must outlive the result.
  const std::vector<TMonitorArea> monitors = {Primary, Right};
  // At Left 1500 a width of 800 has 420 pixels on the primary and 380 on the right one; at 1700 it
  // is 220 against 580. The last two rows overlap neither, so the distance decides.
  const std::tuple<const char*, TRect, const TMonitorArea*> cases[] = {
      {"inside the right one", Bounds(2000, 100, 800, 600), &monitors[1]},
      {"mostly on the primary", Bounds(1500, 100, 800, 600), &monitors[0]},
      {"mostly on the right one", Bounds(1700, 100, 800, 600), &monitors[1]},
      {"beyond the right one", Bounds(5000, 100, 800, 600), &monitors[1]},
      {"left of the primary", Bounds(-3000, 100, 800, 600), &monitors[0]},
  };
  for (const auto& [what, bounds, want] : cases) EXPECT_EQ(FindNearestMonitor(bounds, monitors), want) << what;
  EXPECT_EQ(FindNearestMonitor(Bounds(0, 0, 10, 10), {}), nullptr);
}

TEST(AppCfgFormPos, AChildWindowComesBackIntoItsOwnersClientArea) {
  const TRect client = Rect(0, 0, 1000, 700);
  // A child goes to 0 and not to 10, and a size that is too large is cut to the client's less one:
  // 1200 becomes 999 and 900 becomes 699. The third row wants Top 0 as well although its 10 was in
  // view, while the fourth keeps its Left.
  const std::tuple<const char*, TRect, TRect> cases[] = {
      {"visible", Bounds(100, 100, 400, 300), Bounds(100, 100, 400, 300)},
      {"off to the right", Bounds(990, 10, 400, 300), Bounds(0, 10, 400, 300)},
      {"off and wider than the client", Bounds(2000, 10, 1200, 300), Bounds(0, 0, 999, 300)},
      {"off below and higher than the client", Bounds(10, 690, 400, 900), Bounds(10, 0, 400, 699)},
  };
  for (const auto& [what, bounds, want] : cases) EXPECT_EQ(KeepMDIChildReachable(bounds, client), want) << what;
}

TEST_F(AppCfgTest, AWindowStoredMaximizedComesBackNormalWithItsStoredBounds) {
  const std::string ini = Env.Base + "ReportPunch.ini";
  SaveFormPos("frmPunch", Bounds(200, 150, 1024, 768), wsMaximized, ini);
  // Exactly these five entries in this order; the bounds are the ones passed in, even though the
  // state is maximized.
  EXPECT_EQ(IniEntries(ReadTestFile(ini)), (std::vector<std::string>{"frmPunch/Left", "frmPunch/Top", "frmPunch/Width",
                                                                  "frmPunch/Height", "frmPunch/WindowState"}));
  EXPECT_EQ(TIniFile(ini).ReadInteger("frmPunch", "WindowState", -1), 2);
  // Only the bounds come back, and the stored state has no part in the result. The small default
  // rectangle matches none of the stored numbers, so it cannot be mistaken for them.
  EXPECT_EQ(LoadFormPos("frmPunch", Bounds(0, 0, 10, 10), {Primary, Right}, ini), Bounds(200, 150, 1024, 768));
  EXPECT_EQ(LoadFormPos("frmPunch", Bounds(0, 0, 10, 10), {}, ini), Bounds(200, 150, 1024, 768));
}

TEST_F(AppCfgTest, AWindowStoredOutsideEveryMonitorComesBackAtTenTen) {
  const std::string ini = Env.Base + "Form000010270.ini";
  // The two monitors end at x = 3840, so 9000 lies outside both. The size is small enough to be
  // kept in either case below.
  SaveFormPos("dlgLang", Bounds(9000, 9000, 284, 470), wsNormal, ini);
  EXPECT_EQ(LoadFormPos("dlgLang", Bounds(0, 0, 10, 10), {Primary, Right}, ini), Bounds(10, 10, 284, 470));
  // The same entry read for a child window is brought back to 0,0 of the owner's client area, not
  // to 10,10.
  EXPECT_EQ(LoadMDIChildFormPos("dlgLang", Bounds(0, 0, 10, 10), Rect(0, 0, 800, 600), ini),
            Bounds(0, 0, 284, 470));
}

}  // namespace

}  // namespace app_cfg_test
