/*
 * Checks the file-name, folder and file routines against exact results, with '/' as the path
 * delimiter. The name tests work on literals alone, while the RtlFileUtils tests change a real
 * temporary folder and then look at it again, often under another case. Strings in the program
 * hold Windows-1252 bytes but names on disk are UTF-8, so several checks cover both sides of that
 * conversion.
 */
#include "platform/rtl/FileUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"

namespace file_utils_test {

namespace {

class RtlFileUtils : public ::testing::Test {
protected:
  TTempFolder Folder;
};

TEST(RtlFileNames, Parts) {
  struct Case { const char* Name; const char* Path; const char* Dir; const char* File; const char* Ext; };
  // The extension starts at the last dot of the last path part: "c.tar.gz" gives ".gz", while the
  // dot in "/a/b.d/c" belongs to a folder and gives none. Dir is Path without its trailing
  // delimiter, except at the root, where both stay "/".
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b/", "/a/b", "c.txt", ".txt"},
      {"/a/b.d/c", "/a/b.d/", "/a/b.d", "c", ""},
      {"c.tar.gz", "", "", "c.tar.gz", ".gz"},
      {"/x", "/", "/", "x", ""},
      {"/a/b/", "/a/b/", "/a/b", "", ""},
      {".ini", "", "", ".ini", ".ini"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.Name), c.Path) << c.Name;
    EXPECT_EQ(ExtractFileDir(c.Name), c.Dir) << c.Name;
    EXPECT_EQ(ExtractFileName(c.Name), c.File) << c.Name;
    EXPECT_EQ(ExtractFileExt(c.Name), c.Ext) << c.Name;
  }
  EXPECT_EQ(ChangeFileExt("/a/b.d/c", ".ini"), "/a/b.d/c.ini");
  EXPECT_EQ(ChangeFileExt("/a/c.txt", ".ini"), "/a/c.ini");
  EXPECT_EQ(ChangeFileExt("/a/c.txt", ""), "/a/c");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  // Every trailing delimiter goes, not just one, but the root must not shrink to an empty name.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(ExtractFileDrive("/a/b"), "");
  // "." and the doubled delimiter vanish and ".." takes "b" with it; above the root, ".." has
  // nothing to take and stays at "/".
  EXPECT_EQ(ExpandFileName("/a/./b/../c//d"), "/a/c/d");
  EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
  EXPECT_EQ(ExpandFileName("/.."), "/");
  EXPECT_EQ(ExpandFileName("x"), IncludeTrailingPathDelimiter(GetCurrentDir()) + "x");
}

TEST(RtlFileNames, Masks) {
  struct Case { const char* Name; const char* Mask; bool Match; };
  // "*.*" also matches a name without a dot, "?" stands for exactly one character, and a mask must
  // cover the whole name, so "a.txt.bak" fails "*.txt". Case folding reaches beyond ASCII: 0xC4
  // and 0xE4 are the two cases of one Windows-1252 letter.
  const Case cases[] = {
      {"a.txt", "*.txt", true},  {"A.TXT", "*.txt", true},  {"a.txt", "*.*", true},
      {"abc", "*.*", true},      {"abc", "a?c", true},      {"ac", "a?c", false},
      {"a.txt.bak", "*.txt", false}, {"\xC4nderung.ini", "\xE4*.INI", true},
      {"x", "*", true},          {"ab", "a*b*", true},      {"abc", "a*d", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Match) << c.Name << " " << c.Mask;
}

TEST_F(RtlFileUtils, ResolveFileNameCaseUsesAnExistingSpelling) {
  WriteTestFile(Folder.File("Punkte.DAT"), "x");
  std::filesystem::create_directory(Folder.File("Lauf"));
  WriteTestFile(Folder.File("Lauf/Ziel.txt"), "y");
  EXPECT_EQ(ResolveFileNameCase(Folder.File("punkte.dat")), Folder.File("Punkte.DAT"));
  EXPECT_EQ(ResolveFileNameCase(Folder.File("Punkte.DAT")), Folder.File("Punkte.DAT"));
  EXPECT_EQ(ResolveFileNameCase(Folder.File("LAUF/ZIEL.TXT")), Folder.File("Lauf/Ziel.txt"));
  // Only parts that exist take the spelling on disk: "lauf" becomes "Lauf", while the new
  // "neu.txt" stays as given.
  EXPECT_EQ(ResolveFileNameCase(Folder.File("lauf/neu.txt")), Folder.File("Lauf/neu.txt"));
  EXPECT_EQ(ResolveFileNameCase(Folder.File("neu.dat")), Folder.File("neu.dat"));
  EXPECT_TRUE(FileExists(Folder.File("PUNKTE.dat")));
  EXPECT_FALSE(FileExists(Folder.File("Lauf")));
  EXPECT_TRUE(DirectoryExists(Folder.File("lauf/")));
  EXPECT_EQ(FileSize(Folder.File("punkte.dat")), 1);
  // -1 tells a missing file from an empty one, whose size is 0.
  EXPECT_EQ(FileSize(Folder.File("fehlt")), -1);
}

TEST_F(RtlFileUtils, Windows1252NamesReachTheDiskAsUtf8) {
  WriteTestFile(Folder.File("quelle.bin"), "Inhalt");
  ASSERT_TRUE(CopyFile(Folder.File("quelle.bin"), Folder.File("\xC4nderung.txt"), false));
  // Looks through std::filesystem, past the routines under test: the single byte 0xC4 must have
  // become the UTF-8 pair C3 84.
  EXPECT_TRUE(std::filesystem::exists(Folder.Path() + "\xC3\x84nderung.txt"));
  const auto files = FindFiles(Folder.Path(), "*.TXT");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], "\xC4nderung.txt");
  EXPECT_TRUE(FileExists(Folder.File("\xE4NDERUNG.txt")));
}

TEST_F(RtlFileUtils, FoldersAndCopies) {
  EXPECT_TRUE(ForceDirectories(Folder.File("a/b/c/")));
  EXPECT_TRUE(DirectoryExists(Folder.File("a/b/c")));
  EXPECT_TRUE(ForceDirectories(Folder.File("A/B/d")));  // existing folders under another case
  EXPECT_TRUE(DirectoryExists(Folder.File("a/b/d")));
  EXPECT_FALSE(CreateDir(Folder.File("a")));
  WriteTestFile(Folder.File("a/x.txt"), "abc");
  // With true as the last argument an existing target is refused, so the same call succeeds once
  // and then fails.
  EXPECT_TRUE(CopyFile(Folder.File("a/x.txt"), Folder.File("a/y.txt"), true));
  EXPECT_FALSE(CopyFile(Folder.File("a/x.txt"), Folder.File("a/y.txt"), true));
  EXPECT_FALSE(CopyFile(Folder.File("a/fehlt.txt"), Folder.File("a/z.txt"), false));
  EXPECT_EQ(ReadTestFile(Folder.File("a/y.txt")), "abc");
  EXPECT_TRUE(RenameFile(Folder.File("a/Y.TXT"), Folder.File("a/z.txt")));
  EXPECT_FALSE(FileExists(Folder.File("a/y.txt")));
  EXPECT_TRUE(DeleteFile(Folder.File("a/Z.txt")));
  EXPECT_FALSE(DeleteFile(Folder.File("a/b")));
  EXPECT_FALSE(RemoveDir(Folder.File("a/b")));  // not empty
  EXPECT_TRUE(RemoveDir(Folder.File("a/b/c/")));
  // "c" was removed just above, so only "d" is left; results are bare names without the folder.
  EXPECT_EQ(FindDirectories(Folder.File("a/b"), "*"), std::vector<std::string>{"d"});
  EXPECT_EQ(FindFiles(Folder.File("a"), "*.txt"), std::vector<std::string>{"x.txt"});
}

// A folder that cannot be made leaves the system's reason for it in errno,
// not that of a look at the folder afterwards (which finds it missing).
TEST_F(RtlFileUtils, AFolderThatCannotBeMadeLeavesItsReasonInErrno) {
  Folder.OpenToOtherUsers();
  WriteTestFile(Folder.File("plain"), "x");
  // The 0555 mode set next has no write bit, so creating anything inside fails with EACCES. Root
  // would pass over the mode, hence the attempt without privileges below.
  std::filesystem::create_directories(Folder.File("locked"));
  ::chmod(Folder.File("locked").c_str(), 0555);
  const struct {
    std::string Verz;
    int Reason;
  } cases[] = {
      {Folder.File("locked/settings"), EACCES},
      {Folder.File("locked/settings/Cfg/"), EACCES},
      {Folder.File("plain/settings"), EEXIST},  // a file stands where its folder should
  };
  for (const auto& c : cases) {
    const std::optional<std::string> reason = TextAsUnprivileged([&] {
      // Cleared first, so that an older error cannot pass for the reason of this call.
      errno = 0;
      if (ForceDirectories(c.Verz)) return std::string("made");
      return std::string(std::strerror(errno));
    });
    if (!reason) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(*reason, std::strerror(c.Reason)) << c.Verz;
  }
}

TEST_F(RtlFileUtils, WritabilityIsTriedNotGuessed) {
  EXPECT_TRUE(DirectoryIsWritable(Folder.Path()));
  EXPECT_FALSE(DirectoryIsWritable("/proc"));  // not writable for anyone, root included
  EXPECT_FALSE(DirectoryIsWritable(Folder.File("fehlt")));
  // The check really tries the folder, so it must also clear away whatever it made there.
  EXPECT_TRUE(std::filesystem::is_empty(Folder.Path()));
}

TEST_F(RtlFileUtils, DatesAndReadOnly) {
  WriteTestFile(Folder.File("f.txt"), "x");
  // The 250 milliseconds matter: the exact comparison below fails if setting or reading the file
  // time rounds to whole seconds.
  const TDateTime when = EncodeDateTime(2021, 6, 15, 10, 30, 15, 250);
  ASSERT_TRUE(FileSetDate(Folder.File("F.txt"), when));
  TDateTime age = 0;
  ASSERT_TRUE(FileAge(Folder.File("f.TXT"), age));
  EXPECT_EQ(age, when);
  EXPECT_FALSE(FileAge(Folder.File("fehlt"), age));
  EXPECT_FALSE(FileIsReadOnly(Folder.File("f.txt")));
  EXPECT_TRUE(FileSetReadOnly(Folder.File("f.txt"), true));
  EXPECT_TRUE(FileIsReadOnly(Folder.File("f.txt")));
  EXPECT_TRUE(FileSetReadOnly(Folder.File("f.txt"), false));
  EXPECT_FALSE(FileIsReadOnly(Folder.File("f.txt")));
}

TEST(RtlProcessFacts, FoldersEndWithTheDelimiter) {
  EXPECT_EQ(GetHomeDir().back(), '/');
  EXPECT_EQ(GetTempDir().back(), '/');
  EXPECT_EQ(GetAppDataDir().back(), '/');
  EXPECT_FALSE(GetExeName().empty());
  EXPECT_EQ(ParamStr(0), GetExeName());
  // Arguments arrive as UTF-8 and are handed out as Windows-1252, so C3 A4 comes back as the one
  // byte E4.
  const char* argv[] = {"prog", "-x", "Datei \xC3\xA4.ini"};
  SetCommandLine(3, argv);
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(2), "Datei \xE4.ini");
  // An index past the last argument gives an empty string, not an error.
  EXPECT_EQ(ParamStr(3), "");
  ::setenv("STELVAR_RTL_TEST", "\xC3\xBC", 1);
  EXPECT_EQ(GetEnvironmentVariable("STELVAR_RTL_TEST"), "\xFC");
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  // The variable is looked up at the call, not remembered from the call above, and the missing
  // delimiter is added.
  EXPECT_EQ(GetAppDataDir(), "/cfg/");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace

}  // namespace file_utils_test
