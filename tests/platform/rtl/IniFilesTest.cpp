/*
 * Checks TIniFile, which goes to the disk at every call, TMemIniFile, which holds changes back
 * until UpdateFile, and the helpers that find and mend lines holding NUL bytes. Tests plant raw
 * bytes with SetContent, act through an ini object and compare the whole file, so spelling, order,
 * comments and line endings count as much as values. A refused or failed write must raise
 * EIniFileException and leave the old bytes in place. One test drops privileges so that file modes
 * count, and another swaps the write function used for saving and has to put it back.
 */
#include "platform/rtl/IniFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/StringList.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"

namespace ini_files_test {

namespace {

class RtlIniFiles : public ::testing::Test {
protected:
  // Only names the file; it does not exist until SetContent or a write through an ini object
  // creates it.
  std::string IniName() const { return Folder.File("test.ini"); }
  // Reads the raw bytes past the ini classes, so a fault shared by their reader and writer cannot
  // hide.
  std::string Content() const { return ReadTestFile(IniName()); }
  void SetContent(const std::string& bytes) const { WriteTestFile(IniName(), bytes); }

  // Copies the list into a vector, which gtest can compare and print as a whole.
  static std::vector<std::string> Items(const TStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
    return out;
  }

  TTempFolder Folder;
};

using namespace std::string_view_literals;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

TEST_F(RtlIniFiles, MissingFileGivesDefaultsAndCreatesNothing) {
  TIniFile ini(IniName());
  EXPECT_EQ(ini.ReadString("S", "K", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("S", "K", 7), 7);
  EXPECT_TRUE(ini.ReadBool("S", "K", true));
  EXPECT_FALSE(ini.SectionExists("S"));
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.Count(), 0);
  // Removing something from a file that is not there must neither raise nor create it, which is
  // why the check for the file comes last.
  ini.EraseSection("S");
  ini.DeleteKey("S", "K");
  EXPECT_FALSE(std::filesystem::exists(IniName()));
}

TEST_F(RtlIniFiles, WritingCreatesTheFileWithCrLfLines) {
  TIniFile ini(IniName());
  ini.WriteString("Main", "Name", "Stelvar");
  ini.WriteInteger("Main", "Zahl", 42);
  ini.WriteString("Other", "X", "1");
  // A new file gets CR LF line ends; sections and keys stand in the order they were written, with
  // no blank line between sections.
  EXPECT_EQ(Content(), "[Main]\r\nName=Stelvar\r\nZahl=42\r\n[Other]\r\nX=1\r\n");
}

TEST_F(RtlIniFiles, SectionsAndKeysIgnoreCaseAndKeepTheirStoredSpelling) {
  SetContent("[Main]\r\nPfad=/a/\r\n[\xC4nderung]\r\nZ=1\r\n");
  TIniFile ini(IniName());
  EXPECT_EQ(ini.ReadString("MAIN", "pfad", ""), "/a/");
  EXPECT_EQ(ini.ReadString("\xE4NDERUNG", "z", ""), "1");
  // Finds the key under another case and changes its value only: "Pfad" and "Main" keep their
  // stored spelling, and no second key appears.
  ini.WriteString("main", "PFAD", "/b/");
  EXPECT_EQ(Content(), "[Main]\r\nPfad=/b/\r\n[\xC4nderung]\r\nZ=1\r\n");
  EXPECT_TRUE(ini.ValueExists("main", "PFAD"));
}

TEST_F(RtlIniFiles, OrderOfSectionsAndKeysIsKept) {
  TIniFile ini(IniName());
  for (const char* key : {"c", "a", "b"}) ini.WriteString("Z", key, key);
  ini.WriteString("A", "k", "v");
  // Overwriting a key leaves it in its place, so the order stays c, a, b, and writing to "Z" after
  // "A" does not move the section.
  ini.WriteString("Z", "a", "neu");
  TStringList keys;
  ini.ReadSection("z", keys);
  EXPECT_EQ(Items(keys), (Lines{"c", "a", "b"}));
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(Items(sections), (Lines{"Z", "A"}));
  TStringList values;
  ini.ReadSectionValues("Z", values);
  EXPECT_EQ(Items(values), (Lines{"c=c", "a=neu", "b=b"}));
}

TEST_F(RtlIniFiles, ValuesAreReturnedAsStored) {
  // Blanks around key and value are dropped and only the first "=" splits the line. One matching
  // pair of quotes is taken off, while a mixed pair stays. Backslash and percent have no special
  // meaning, an empty value counts as present, and the first of two equal keys wins.
  SetContent("[S]\n"
             "  Blanks  =  mit Leerzeichen  \n"
             "Eq=a=b=c\n"
             "Dq=\"  quoted  \"\n"
             "Sq='x'\n"
             "Mixed=\"x'\n"
             "Esc=a\\nb%20\n"
             "Empty=\n"
             "Dup=first\n"
             "DUP=second\n");
  TIniFile ini(IniName());
  struct Case { const char* Key; const char* Expected; };
  const Case cases[] = {
      {"Blanks", "mit Leerzeichen"}, {"Eq", "a=b=c"},   {"Dq", "  quoted  "},
      {"Sq", "x"},                   {"Mixed", "\"x'"}, {"Esc", "a\\nb%20"},
      {"Empty", ""},                 {"dup", "first"},
  };
  for (const Case& c : cases) EXPECT_EQ(ini.ReadString("S", c.Key, "def"), c.Expected) << c.Key;
  ini.WriteString("S", "Eq", "x=y");
  EXPECT_EQ(ini.ReadString("S", "Eq", ""), "x=y");
}

TEST_F(RtlIniFiles, RewriteKeepsCommentsBlankLinesAndLineEndings) {
  SetContent("; Kopf\n\n[A]\n; zu a\na=1\n\n[B]\nb=2\n");
  TIniFile ini(IniName());
  ini.WriteString("A", "neu", "x");
  ini.WriteString("B", "b", "3");
  // The new key goes directly after the last key of its section, before the blank line, and takes
  // over the plain LF of the file instead of CR LF.
  EXPECT_EQ(Content(), "; Kopf\n\n[A]\n; zu a\na=1\nneu=x\n\n[B]\nb=3\n");
  EXPECT_EQ(ini.ReadString("A", "; zu a", "def"), "def");
}

TEST_F(RtlIniFiles, EraseSectionRemovesEverySectionOfThatName) {
  SetContent("[A]\r\na=1\r\n; Notiz\r\n[B]\r\nb=2\r\n[a]\r\nx=3\r\n");
  TIniFile ini(IniName());
  EXPECT_EQ(ini.ReadString("A", "x", "none"), "none");  // the first section counts
  // Both spellings must go, along with the comment inside. If only the first section went, [a]
  // would become the first and its x=3 would suddenly be read.
  ini.EraseSection("a");
  EXPECT_EQ(Content(), "[B]\r\nb=2\r\n");
  ini.DeleteKey("B", "B");
  EXPECT_EQ(Content(), "[B]\r\n");
  EXPECT_FALSE(ini.SectionExists("B"));  // no keys: no section
}

TEST_F(RtlIniFiles, FileIsReadAgainForEveryCall) {
  TIniFile ini(IniName());
  ini.WriteString("S", "K", "1");
  // Changes the file behind the back of an object that has already used it; a cached copy would
  // still answer "1".
  SetContent("[S]\r\nK=2\r\n");
  EXPECT_EQ(ini.ReadString("S", "K", ""), "2");
  // Two objects on one file see each other's writes, since neither keeps the content between
  // calls.
  TIniFile other(IniName());
  other.WriteString("S", "L", "3");
  EXPECT_EQ(ini.ReadString("S", "L", ""), "3");
}

TEST_F(RtlIniFiles, TypedValues) {
  // "$" and "0x" both mark hexadecimal, so $10 is 16 and 0x1F is 31. "12a" is neither number, bool
  // nor date, so each reader falls back to its default. Any number but 0 reads as true, and dates
  // are day.month.year.
  SetContent("[T]\nHex=$10\nHex2=0x1F\nBad=12a\nB0=0\nB5=5\nF=1,5\nD=05.03.2024\n");
  TIniFile ini(IniName());
  EXPECT_EQ(ini.ReadInteger("T", "Hex", 0), 16);
  EXPECT_EQ(ini.ReadInteger("T", "Hex2", 0), 31);
  EXPECT_EQ(ini.ReadInteger("T", "Bad", -1), -1);
  EXPECT_FALSE(ini.ReadBool("T", "B0", true));
  EXPECT_TRUE(ini.ReadBool("T", "B5", false));
  EXPECT_TRUE(ini.ReadBool("T", "Bad", true));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "F", 0), 1.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "Bad", 2.5), 2.5);
  EXPECT_EQ(ini.ReadDate("T", "D", 0), EncodeDate(2024, 3, 5));
  EXPECT_EQ(ini.ReadDate("T", "Bad", 1.0), 1.0);
  ini.WriteBool("T", "B0", true);
  ini.WriteFloat("T", "F", 2.25);
  ini.WriteDateTime("T", "DT", EncodeDateTime(2024, 3, 5, 14, 7, 0, 0));
  EXPECT_EQ(ini.ReadString("T", "B0", ""), "1");
  EXPECT_EQ(ini.ReadString("T", "F", ""), "2,25");
  // Date, time and float are stored in the default local format, so the text must stay readable by
  // the matching reader; the next line checks the way back.
  EXPECT_EQ(ini.ReadString("T", "DT", ""), "05.03.2024 14:07:00");
  EXPECT_EQ(ini.ReadDateTime("T", "DT", 0), EncodeDateTime(2024, 3, 5, 14, 7, 0, 0));
}

TEST_F(RtlIniFiles, LongValuesAreReadBackWhole) {
  TIniFile ini(IniName());
  // 3004 characters, with a marker at the end that would be missing if a fixed buffer cut the
  // value short.
  const std::string longValue = std::string(3000, 'x') + "Ende";
  ini.WriteString("S", "Long", longValue);
  EXPECT_EQ(ini.ReadString("S", "Long", ""), longValue);
  EXPECT_NE(Content().find(longValue), std::string::npos);
}

TEST_F(RtlIniFiles, InputThatWouldBreakTheFileIsRefused) {
  SetContent("[S]\r\nK=1\r\n");
  TIniFile ini(IniName());
  // Views carry their length, so the rows with the sv suffix keep the text after the NUL, which a
  // plain C string would lose.
  struct Case { std::string_view Section; std::string_view Key; std::string_view Value; };
  // Each row would read back as something else: a line break starts a new line, "]" ends the
  // header early, "=" in a key moves the split, and a leading ";" or "[" turns the key into a
  // comment or a header.
  const Case cases[] = {
      {"S", "K", "a\r\n[X]"}, {"S", "K", "a\nb"},  {"S\n", "K", "1"}, {"S]", "K", "1"},
      {"", "K", "1"},         {"S", "K=1", "2"},   {"S", "", "1"},    {"S", "[K", "1"},
      {"S", ";K", "1"},       {"S", "K", "a\0b"sv}, {"S", "K\0L"sv, "1"}, {"S\0T"sv, "K", "1"},
  };
  for (const Case& c : cases)
    EXPECT_THROW(ini.WriteString(c.Section, c.Key, c.Value), EIniFileException) << c.Key;
  // Readers check what they read against the same rule.
  for (const std::string_view text : {"a\r\n[X]"sv, "a\nb"sv, "a\rb"sv, "a\0b"sv})
    EXPECT_FALSE(IsStorableIniText(text)) << text;
  // "=", ";" and brackets do no harm within a value, since the line is split at its first "="
  // only.
  EXPECT_TRUE(IsStorableIniText("a=b;c[d]"));
  // The refusals came before any writing, so the file is still byte for byte the one set above.
  EXPECT_EQ(Content(), "[S]\r\nK=1\r\n");
}

TEST_F(RtlIniFiles, WriteIntoAMissingFolderRaises) {
  const std::string name = Folder.File("fehlt/x.ini");
  TIniFile ini(name);
  try {
    ini.WriteString("S", "K", "1");
    ADD_FAILURE();
  } catch (const EIniFileException& e) {
    // The message ends with the system's text for the error; FileName and ErrorCode carry the same
    // facts for code that must not parse it.
    EXPECT_EQ(e.Message(), "Unable to write to " + name + ": No such file or directory");
    EXPECT_EQ(e.FileName, name);
    EXPECT_EQ(e.ErrorCode, ENOENT);
  }
}

// A full disk is told with its reason, and the file keeps what it held:
// the half-written copy never takes its place.
TEST_F(RtlIniFiles, AFullDiskIsToldWithItsReasonAndKeepsTheFile) {
  SetContent("[S]\r\nK=1\r\n");
  // Stands in for the system's write and fails as that does on a full disk, with -1 and errno set.
  // SetIniFileWrite returns the function used until now.
  const TIniFileWrite system = SetIniFileWrite([](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  });
  // Puts the real function back on every way out of the test, so that later tests can write again.
  const TScopeExit restore([system] { SetIniFileWrite(system); });
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "TMemIniFile" : "TIniFile");
    try {
      if (inMemory) {
        TMemIniFile ini(IniName());
        // Succeeds, as it changes memory only; the failure is due at UpdateFile.
        ini.WriteString("S", "K", "2");
        ini.UpdateFile();
      } else {
        TIniFile(IniName()).WriteString("S", "K", "2");
      }
      ADD_FAILURE() << "the write did not fail";
    } catch (const EIniFileException& e) {
      EXPECT_EQ(e.Message(), "Unable to write to " + IniName() + ": No space left on device");
      EXPECT_EQ(e.ErrorCode, ENOSPC);
    }
    EXPECT_EQ(Content(), "[S]\r\nK=1\r\n");
    // The folder must hold the ini file and nothing else, so a failed save also removes its
    // half-written copy.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), {}), 1);
  }
}

// A settings file that is there but cannot be read reads as empty, and
// saving what was set since is refused instead of replacing every value the
// file holds. The folder is open to all, so that only the refusal keeps
// the file.
TEST_F(RtlIniFiles, AnUnreadableFileIsNeverReplacedByWhatWasSetSince) {
  SetContent("[S]\r\nK=1\r\nL=2\r\n");
  ::chmod(Folder.Path().c_str(), 0777);
  ::chmod(IniName().c_str(), 0222);
  // Runs without privileges because root could read the file in spite of its mode 0222.
  EXPECT_UNPRIVILEGED(true, [&] {
    TMemIniFile ini(IniName());
    // Noted before anything is written, and joined with the refusal below, so the test passes only
    // if both hold.
    const bool readAsEmpty = ini.ReadString("S", "K", "leer") == "leer";
    ini.WriteString("S", "M", "3");
    try {
      ini.UpdateFile();
    } catch (const EIniFileException& e) {
      return readAsEmpty && e.Message() == "Unable to write to " + IniName() + ": Permission denied";
    }
    return false;
  });
  ::chmod(IniName().c_str(), 0644);
  EXPECT_EQ(Content(), "[S]\r\nK=1\r\nL=2\r\n");
}

TEST_F(RtlIniFiles, OwnerOnlyFilesStayPrivate) {
  TIniFile secret(IniName(), TIniFileMode::OwnerOnly);
  secret.WriteString("Zugang", "Passwort", "geheim");
  struct stat st {};
  ASSERT_EQ(::stat(IniName().c_str(), &st), 0);
  // Readable and writable by the owner alone, right from the first write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(IniName().c_str(), 0644);
  // The mode was widened to 0644 in between; the next OwnerOnly write must narrow it again, not
  // take over what it finds.
  secret.WriteString("Zugang", "Passwort", "neu");
  ASSERT_EQ(::stat(IniName().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A shared file keeps the permissions it has.
  ::chmod(IniName().c_str(), 0640);
  TIniFile(IniName()).WriteString("Zugang", "X", "1");
  ASSERT_EQ(::stat(IniName().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(RtlIniFiles, AFileWhoseNameDiffersInCaseIsUsed) {
  WriteTestFile(Folder.File("Config.INI"), "[S]\r\nK=1\r\n");
  TIniFile ini(Folder.File("config.ini"));
  EXPECT_EQ(ini.ReadString("S", "K", ""), "1");
  // The write has to land in the file found under the other spelling. A second "config.ini" beside
  // it would split the settings in two.
  ini.WriteString("S", "K", "2");
  EXPECT_EQ(ReadTestFile(Folder.File("Config.INI")), "[S]\r\nK=2\r\n");
  EXPECT_FALSE(std::filesystem::exists(Folder.File("config.ini")));
}

TEST_F(RtlIniFiles, WritersInOneProcessDoNotLoseEachOthersKeys) {
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([this, w] {
      TIniFile ini(IniName());
      for (int k = 0; k < 20; ++k) ini.WriteInteger("W" + std::to_string(w), "K" + std::to_string(k), k);
    });
  for (std::thread& t : writers) t.join();
  TIniFile ini(IniName());
  for (int w = 0; w < 4; ++w) {
    TStringList keys;
    ini.ReadSection("W" + std::to_string(w), keys);
    // Four threads with 20 keys each must leave all 80 keys.
    EXPECT_EQ(keys.Count(), 20) << w;
  }
}

TEST_F(RtlIniFiles, MemIniFileWritesOnlyOnUpdate) {
  SetContent("; c\n[S]\nK=1\n");
  TMemIniFile mem(IniName());
  mem.WriteString("S", "K", "2");
  mem.WriteString("T", "N", "3");
  EXPECT_EQ(mem.ReadString("s", "k", ""), "2");
  // The object already answers with the new value while the disk still holds the old one.
  EXPECT_EQ(Content(), "; c\n[S]\nK=1\n");
  mem.UpdateFile();
  EXPECT_EQ(Content(), "; c\n[S]\nK=2\n[T]\nN=3\n");
  mem.EraseSection("S");
  // With true the file is read again and unsaved changes are dropped, so the erased section is
  // back with the value from the last UpdateFile.
  mem.Rename(IniName(), true);
  EXPECT_EQ(mem.ReadString("S", "K", ""), "2");
}

// Outer blanks and enclosing quotes come back as written, in both kinds of
// ini file and whatever the value holds around them.
TEST_F(RtlIniFiles, EveryValueReadsBackAsWritten) {
  // Values that suffer when stored bare: the reader drops outer blanks and one pair of quotes, so
  // " a" would come back as "a" and "'x'" as "x".
  const std::string fixed[] = {"\" geheim \"", "\"\"\"\"", "\"\"", "''", "'x'", " a", "b ", "\"", "'",
                               "\"x'", " \"y\" ", "\t", ""};
  std::vector<std::string> values(std::begin(fixed), std::end(fixed));
  // The fixed seed gives the same values in every run, so a failure can be repeated.
  std::mt19937 random(84);
  // Blanks, both quotes, the characters with a meaning in ini files, two letters and one byte
  // beyond ASCII, drawn into values of 0 to 6 characters.
  const std::string alphabet = " \t\"'=;[]ab\xE4";
  for (int i = 0; i < 400; ++i) {
    std::string value(random() % 7, ' ');
    for (char& c : value) c = alphabet[random() % alphabet.size()];
    values.push_back(value);
  }
  TIniFile ini(IniName());
  int changed = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A key for each value, so that earlier values stay in the file while later ones are written
    // around them.
    const std::string key = "K" + std::to_string(i);
    ini.WriteString("S", key, values[i]);
    // A new object each time loads what the former ones saved; the reading below uses yet another,
    // so the value must have come from the disk.
    TMemIniFile mem(Folder.File("mem.ini"));
    mem.WriteString("S", key, values[i]);
    mem.UpdateFile();
    // The default differs from every value in the list, which tells a lost key from an empty
    // value.
    const std::string back = ini.ReadString("S", key, "<none>");
    const std::string memBack = TMemIniFile(Folder.File("mem.ini")).ReadString("S", key, "<none>");
    if (back != values[i] || memBack != values[i]) {
      ++changed;
      ADD_FAILURE() << "[" << values[i] << "] came back as [" << back << "] and [" << memBack << "]";
    }
  }
  EXPECT_EQ(changed, 0) << "of " << values.size();
}

// The refusal names the key and its real cause.
TEST_F(RtlIniFiles, ARefusedValueNamesItsKeyAndCause) {
  TIniFile ini(IniName());
  const struct {
    std::string_view Value;
    const char* Cause;
  } cases[] = {{"a\0b"sv, "NUL character"}, {"a\nb", "line break"}, {"a\rb", "line break"}};
  for (const auto& c : cases) {
    try {
      ini.WriteString("Server", "Name", c.Value);
      ADD_FAILURE() << "written: " << c.Cause;
    } catch (const EIniFileException& e) {
      EXPECT_NE(e.Message().find(c.Cause), std::string::npos) << e.Message();
      // The section and key are given in the form "[Server] Name", so that the message leads to
      // the entry and not only to the file.
      EXPECT_NE(e.Message().find("[Server] Name"), std::string::npos) << e.Message();
    }
  }
}

// A file the user made read-only is refused as a read-only folder is, also
// for the superuser and behind a link, and keeps its content and rights.
TEST_F(RtlIniFiles, AReadOnlyFileIsNotReplaced) {
  const std::string before = "[S]\r\nK=alt\r\n";
  SetContent(before);
  ::chmod(IniName().c_str(), 0444);
  const std::string link = Folder.File("link.ini");
  ASSERT_EQ(::symlink(IniName().c_str(), link.c_str()), 0);
  // Behind the link the rights of the target decide, and the link itself must not be replaced by a
  // new file.
  for (const std::string& name : {IniName(), link}) {
    for (const TIniFileMode mode : {TIniFileMode::Shared, TIniFileMode::OwnerOnly}) {
      try {
        TIniFile(name, mode).WriteString("S", "K", "neu");
        ADD_FAILURE() << "replaced: " << name;
      } catch (const EIniFileException& e) {
        EXPECT_EQ(e.ErrorCode, EACCES) << e.Message();
      }
      TMemIniFile mem(name, mode);
      // Accepted, since it stays in memory; the read-only file is first met in UpdateFile.
      mem.WriteString("S", "K", "neu");
      EXPECT_THROW(mem.UpdateFile(), EIniFileException) << name;
    }
  }
  EXPECT_EQ(Content(), before);
  struct stat st {};
  ASSERT_EQ(::stat(IniName().c_str(), &st), 0);
  // OwnerOnly must not have narrowed the mode to 0600 on its way to the refusal.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// Each line holding a NUL: what the reader takes from it, the entry it is
// told as and the line it is mended to. A line the reader takes whole (the
// NUL among the blanks it drops) reads the same before and after.
TEST_F(RtlIniFiles, UnstorableLinesAreMendedToWhatTheReaderTakes) {
  using O = TIniLineDamage::TOutcome;
  const std::string tail(4096, '\0');
  const struct {
    const char* Name;
    std::string Bytes;
    // Kept: the NUL stood among blanks the reader drops, and the entry survives without it. Reset:
    // the NUL is inside a name or value, so the line goes and the entry falls back to its default.
    // Removed: the line held no entry at all.
    O Outcome;
    // The name shown for the damaged line: section and key, the header alone, or the line itself
    // if it has no key, with NULs made visible.
    std::string Entry;
    std::string Mended;
    const char* Key;  // read before and after: "section/key", or none
  } cases[] = {
      {"NUL after a value", "[Files]\r\nImport=/srv/import/\0\r\nA=1\r\n"s, O::Kept, "[Files] Import",
       "[Files]\r\nImport=/srv/import/\r\nA=1\r\n", "Files/Import"},
      {"NUL after a key", "[Web]\r\nLastPassword\0=geheim\r\n"s, O::Kept, "[Web] LastPassword",
       "[Web]\r\nLastPassword=geheim\r\n", "Web/LastPassword"},
      {"NUL after a count", "[L]\r\nCount=3\0\r\nItem0=a\r\n"s, O::Kept, "[L] Count", "[L]\r\nCount=3\r\nItem0=a\r\n",
       "L/Count"},
      {"NUL before a quoted value", "[S]\r\nK=\0\" a \"\r\n"s, O::Kept, "[S] K", "[S]\r\nK=\" a \"\r\n", "S/K"},
      {"NUL tail on the last line", "[S]\r\nK=wert"s + tail, O::Kept, "[S] K", "[S]\r\nK=wert\r\n", "S/K"},
      {"NUL after a header", "[Gut]\0\r\nA=1\r\n"s, O::Kept, "[Gut]", "[Gut]\r\nA=1\r\n", "Gut/A"},
      {"NUL inside a value", "[Server]\r\nName=a\0b\r\nPort=1\r\n"s, O::Reset, "[Server] Name",
       "[Server]\r\nPort=1\r\n", nullptr},
      {"NUL inside a key", "[Server]\r\nNa\0me=ab\r\nPort=1\r\n"s, O::Reset, "[Server] Na<NUL>me",
       "[Server]\r\nPort=1\r\n", nullptr},
      {"NUL inside a header", "[Sch\0lecht]\r\nB=2\r\nC=\0\r\n[Rest]\r\nC=3\r\n"s, O::Reset, "[Sch<NUL>lecht]",
       "[Rest]\r\nC=3\r\n", nullptr},
      {"NUL tail on a line of its own", "[S]\r\nK=1\r\n"s + tail, O::Removed, "<NUL x4096>", "[S]\r\nK=1\r\n",
       nullptr},
      {"NUL before '=' without a key", "[S]\r\n\0=x\r\nK=1\r\n"s, O::Removed, "<NUL>=x", "[S]\r\nK=1\r\n",
       nullptr},
  };
  for (const auto& c : cases) {
    SetContent(c.Bytes);
    std::string before;
    const std::string section = c.Key ? std::string(c.Key).substr(0, std::string(c.Key).find('/')) : "";
    const std::string key = c.Key ? std::string(c.Key).substr(section.size() + 1) : "";
    // Read from the damaged file, before mending, to compare with the value afterwards.
    if (c.Key) before = TIniFile(IniName()).ReadString(section, key, "<none>");
    const auto found = FindUnstorableIniLines(IniName());
    // One finding per case, also for the damaged header: its section goes as a whole, so the
    // second NUL in "C=" below it is not told separately.
    ASSERT_EQ(found.size(), 1u) << c.Name;
    EXPECT_EQ(found[0].Outcome, c.Outcome) << c.Name;
    EXPECT_EQ(found[0].Entry, c.Entry) << c.Name;
    MendUnstorableIniLines(IniName(), TIniFileMode::Shared);
    EXPECT_EQ(Content(), c.Mended) << c.Name;
    if (c.Key) {
      EXPECT_EQ(TIniFile(IniName()).ReadString(section, key, "<none>"), before) << c.Name;
    }
    // One pass of mending must leave nothing more to find.
    EXPECT_TRUE(FindUnstorableIniLines(IniName()).empty()) << c.Name;
  }
  // A missing file has no damaged lines and is no error.
  EXPECT_TRUE(FindUnstorableIniLines(Folder.File("missing.ini")).empty());
}

// Several damaged lines are found in file order, with the section and key
// the reader names them by.
TEST_F(RtlIniFiles, UnstorableLinesAreFoundInFileOrder) {
  // Mixes a NUL inside a value with NULs at line ends, in two sections of which one name begins
  // with the other, so a match by prefix would mix them up.
  SetContent("[Server]\r\nName=a\0b\r\n[ServerList]\r\nCount=3\0\r\nItem1=y\0\r\n"s);
  const auto found = FindUnstorableIniLines(IniName());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].Section + "/" + found[0].Key, "Server/Name");
  EXPECT_EQ(found[1].Section + "/" + found[1].Key, "ServerList/Count");
  EXPECT_EQ(found[2].Section + "/" + found[2].Key, "ServerList/Item1");
}

TEST(RtlIniNuls, EachRunOfNulsShowsAsOneMarkWithItsLength) {
  const struct {
    std::string Text;
    // A single NUL shows without a number and a longer run with its length: three NULs, x and one
    // NUL give "<NUL x3>x<NUL>".
    const char* Shown;
  } cases[] = {{"", ""}, {"abc", "abc"}, {"a\0b"s, "a<NUL>b"}, {"\0\0\0x\0"s, "<NUL x3>x<NUL>"},
               {std::string(4096, '\0'), "<NUL x4096>"}};
  for (const auto& c : cases) EXPECT_EQ(ShowNuls(c.Text), c.Shown);
}

}  // namespace

}  // namespace ini_files_test
