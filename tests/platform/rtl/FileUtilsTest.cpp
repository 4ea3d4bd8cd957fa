#include "platform/rtl/FileUtils.h"

#include <gtest/gtest.h>

#include "RtlTempDir.h"

namespace {

class RtlFileUtils : public RtlTempDir {};

TEST(RtlFileNames, Parts) {
  struct Case { const char* Name; const char* Path; const char* Dir; const char* File; const char* Ext; };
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
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(ExtractFileDrive("/a/b"), "");
  EXPECT_EQ(ExpandFileName("/a/./b/../c//d"), "/a/c/d");
  EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
  EXPECT_EQ(ExpandFileName("/.."), "/");
  EXPECT_EQ(ExpandFileName("x"), IncludeTrailingPathDelimiter(GetCurrentDir()) + "x");
}

TEST(RtlFileNames, Masks) {
  struct Case { const char* Name; const char* Mask; bool Match; };
  const Case cases[] = {
      {"a.txt", "*.txt", true},  {"A.TXT", "*.txt", true},  {"a.txt", "*.*", true},
      {"abc", "*.*", true},      {"abc", "a?c", true},      {"ac", "a?c", false},
      {"a.txt.bak", "*.txt", false}, {"\xC4nderung.ini", "\xE4*.INI", true},
      {"x", "*", true},          {"ab", "a*b*", true},      {"abc", "a*d", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Match) << c.Name << " " << c.Mask;
}

TEST_F(RtlFileUtils, ResolveFileNameCaseUsesAnExistingSpelling) {
  WriteBytes(Path("Punkte.DAT"), "x");
  std::filesystem::create_directory(Path("Lauf"));
  WriteBytes(Path("Lauf/Ziel.txt"), "y");
  EXPECT_EQ(ResolveFileNameCase(Path("punkte.dat")), Path("Punkte.DAT"));
  EXPECT_EQ(ResolveFileNameCase(Path("Punkte.DAT")), Path("Punkte.DAT"));
  EXPECT_EQ(ResolveFileNameCase(Path("LAUF/ZIEL.TXT")), Path("Lauf/Ziel.txt"));
  EXPECT_EQ(ResolveFileNameCase(Path("lauf/neu.txt")), Path("Lauf/neu.txt"));
  EXPECT_EQ(ResolveFileNameCase(Path("neu.dat")), Path("neu.dat"));
  EXPECT_TRUE(FileExists(Path("PUNKTE.dat")));
  EXPECT_FALSE(FileExists(Path("Lauf")));
  EXPECT_TRUE(DirectoryExists(Path("lauf/")));
  EXPECT_EQ(FileSize(Path("punkte.dat")), 1);
  EXPECT_EQ(FileSize(Path("fehlt")), -1);
}

TEST_F(RtlFileUtils, Windows1252NamesReachTheDiskAsUtf8) {
  WriteBytes(Path("quelle.bin"), "Inhalt");
  ASSERT_TRUE(CopyFile(Path("quelle.bin"), Path("\xC4nderung.txt"), false));
  EXPECT_TRUE(std::filesystem::exists(FDir + "\xC3\x84nderung.txt"));
  const auto files = FindFiles(FDir, "*.TXT");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], "\xC4nderung.txt");
  EXPECT_TRUE(FileExists(Path("\xE4NDERUNG.txt")));
}

TEST_F(RtlFileUtils, FoldersAndCopies) {
  EXPECT_TRUE(ForceDirectories(Path("a/b/c/")));
  EXPECT_TRUE(DirectoryExists(Path("a/b/c")));
  EXPECT_TRUE(ForceDirectories(Path("A/B/d")));  // existing folders under another case
  EXPECT_TRUE(DirectoryExists(Path("a/b/d")));
  EXPECT_FALSE(CreateDir(Path("a")));
  WriteBytes(Path("a/x.txt"), "abc");
  EXPECT_TRUE(CopyFile(Path("a/x.txt"), Path("a/y.txt"), true));
  EXPECT_FALSE(CopyFile(Path("a/x.txt"), Path("a/y.txt"), true));
  EXPECT_FALSE(CopyFile(Path("a/fehlt.txt"), Path("a/z.txt"), false));
  EXPECT_EQ(ReadBytes(Path("a/y.txt")), "abc");
  EXPECT_TRUE(RenameFile(Path("a/Y.TXT"), Path("a/z.txt")));
  EXPECT_FALSE(FileExists(Path("a/y.txt")));
  EXPECT_TRUE(DeleteFile(Path("a/Z.txt")));
  EXPECT_FALSE(DeleteFile(Path("a/b")));
  EXPECT_FALSE(RemoveDir(Path("a/b")));  // not empty
  EXPECT_TRUE(RemoveDir(Path("a/b/c/")));
  EXPECT_EQ(FindDirectories(Path("a/b"), "*"), std::vector<std::string>{"d"});
  EXPECT_EQ(FindFiles(Path("a"), "*.txt"), std::vector<std::string>{"x.txt"});
}

TEST_F(RtlFileUtils, WritabilityIsTriedNotGuessed) {
  EXPECT_TRUE(DirectoryIsWritable(FDir));
  EXPECT_FALSE(DirectoryIsWritable("/proc"));  // not writable for anyone, root included
  EXPECT_FALSE(DirectoryIsWritable(Path("fehlt")));
  EXPECT_TRUE(std::filesystem::is_empty(FDir));
}

TEST_F(RtlFileUtils, DatesAndReadOnly) {
  WriteBytes(Path("f.txt"), "x");
  const TDateTime when = EncodeDateTime(2021, 6, 15, 10, 30, 15, 250);
  ASSERT_TRUE(FileSetDate(Path("F.txt"), when));
  TDateTime age = 0;
  ASSERT_TRUE(FileAge(Path("f.TXT"), age));
  EXPECT_EQ(age, when);
  EXPECT_FALSE(FileAge(Path("fehlt"), age));
  EXPECT_FALSE(FileIsReadOnly(Path("f.txt")));
  EXPECT_TRUE(FileSetReadOnly(Path("f.txt"), true));
  EXPECT_TRUE(FileIsReadOnly(Path("f.txt")));
  EXPECT_TRUE(FileSetReadOnly(Path("f.txt"), false));
  EXPECT_FALSE(FileIsReadOnly(Path("f.txt")));
}

TEST(RtlProcessFacts, FoldersEndWithTheDelimiter) {
  EXPECT_EQ(GetHomeDir().back(), '/');
  EXPECT_EQ(GetTempDir().back(), '/');
  EXPECT_EQ(GetAppDataDir().back(), '/');
  EXPECT_FALSE(GetExeName().empty());
  EXPECT_EQ(ParamStr(0), GetExeName());
  const char* argv[] = {"prog", "-x", "Datei \xC3\xA4.ini"};
  SetCommandLine(3, argv);
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(2), "Datei \xE4.ini");
  EXPECT_EQ(ParamStr(3), "");
  ::setenv("STELVAR_RTL_TEST", "\xC3\xBC", 1);
  EXPECT_EQ(GetEnvironmentVariable("STELVAR_RTL_TEST"), "\xFC");
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(GetAppDataDir(), "/cfg/");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
