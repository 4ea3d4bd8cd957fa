// The toolbox's folder and file helpers, on a temporary folder of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/AllgemeinFiles.h"
#include "foundation/StreamReader.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Unprivileged.h"

namespace allgemein_files_test {

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so each one has its own temporary folder and
// names such as "v" or "s.ini" can be used again without one test seeing another's files.
class AllgemeinFiles : public ::testing::Test {
protected:
  // Open for the unprivileged child of the permission tests.
  void SetUp() override { Folder.OpenToOtherUsers(); }
  std::string Path(const std::string& name) const { return Folder.File(name); }
  void Write(const std::string& name, const std::string& bytes = "x") const {
    WriteTestFile(Path(name), bytes);
  }
  std::string Read(const std::string& name) const { return ReadTestFile(Path(name)); }
  // The rights are set in a second step because the umask limits those given at creation. Only the
  // last folder of the path gets them; parents created on the way keep the default, which is why
  // some tests set the parent's rights themselves.
  void MakeDir(const std::string& name, fs::perms perms = fs::perms::all) const {
    fs::create_directories(Path(name));
    fs::permissions(Path(name), perms);
  }

  TTempFolder Folder;
};

TEST_F(AllgemeinFiles, GetExistingVerz) {
  MakeDir("a/b");
  struct Case {
    std::string path, expected;
  } cases[] = {
      {Path("a/b"), Path("a/b")},
      {Path("a/b/"), Path("a/b/")},
      {Path("a/b/missing/deeper"), Path("a/b")},
      {Path("a/missing/"), Path("a")},
      {"", "/"},
      {"/", "/"},
      {"no-such-relative-folder/x", ""},
  };
  // An existing path comes back unchanged, with its closing slash if it had one. A shortened path
  // ends without a slash, as "a/missing/" gives "a". A relative path of which nothing exists gives
  // an empty result.
  for (const Case& c : cases) EXPECT_EQ(GetExistingVerz(c.path), c.expected) << c.path;
}

TEST_F(AllgemeinFiles, DeleteVerzRemovesFilesAndFolder) {
  Write("v/one.txt");
  Write("v/ro.txt");
  // A read-only file must not stop the deletion. On POSIX, removing a file depends on the rights
  // of its folder, not on those of the file.
  fs::permissions(Path("v/ro.txt"), fs::perms::owner_read);
  EXPECT_TRUE(DeleteVerz(Path("v")));
  EXPECT_FALSE(fs::exists(Path("v")));
  // A folder that is not there counts as deleted.
  EXPECT_TRUE(DeleteVerz(Path("never-there")));
}

TEST_F(AllgemeinFiles, DeleteVerzLeavesSubfoldersAndReportsTheFolderKept) {
  Write("v/one.txt");
  Write("v/sub/inner.txt");
  // False means that the folder is still there, not that nothing happened: its own files are gone
  // by then.
  EXPECT_FALSE(DeleteVerz(Path("v")));
  EXPECT_FALSE(fs::exists(Path("v/one.txt")));
  EXPECT_TRUE(fs::exists(Path("v/sub/inner.txt")));
}

TEST_F(AllgemeinFiles, CopyVerzFilesOverwritesAndSkipsSubfolders) {
  Write("src/a.txt", "new a");
  Write("src/b.txt", "b");
  Write("src/sub/c.txt", "c");
  Write("dst/a.txt", "old a");
  CopyVerzFiles(Path("src"), Path("dst"));
  EXPECT_EQ(Read("dst/a.txt"), "new a");
  EXPECT_EQ(Read("dst/b.txt"), "b");
  EXPECT_FALSE(fs::exists(Path("dst/sub")));
  // The function reports nothing to its caller; the test only demands that no exception comes out.
  CopyVerzFiles(Path("src"), Path("missing-target"));  // errors are ignored
}

TEST_F(AllgemeinFiles, DeleteFilesByMask) {
  Write("v/a.tmp");
  // The name in capitals shows that the mask ignores case.
  Write("v/B.TMP");
  Write("v/c.txt");
  Write("v/sub/d.tmp");
  DeleteFiles(Path("v"), "*.tmp");
  EXPECT_FALSE(fs::exists(Path("v/a.tmp")));
  EXPECT_FALSE(fs::exists(Path("v/B.TMP")));
  EXPECT_TRUE(fs::exists(Path("v/c.txt")));
  EXPECT_TRUE(fs::exists(Path("v/sub/d.tmp")));
}

TEST_F(AllgemeinFiles, IsDateiWritable) {
  Write("v/plain.txt");
  MakeDir("empty");
  // The last three names get true from their endings alone, whatever the case of the letters:
  // /proc would not let a new file be created, so a real attempt would fail. A missing file counts
  // as writable even when its folder is missing too.
  struct Case {
    std::string file;
    bool expected;
  } cases[] = {
      {Path("v/plain.txt"), true},
      {Path("v/missing.txt"), true},
      {Path("no-folder/missing.txt"), true},
      {Path("v"), false},                    // a folder is no file to write
      {"/proc/locked-table.DAT", true},      // table files are not tested
      {"/proc/engine.lck", true},
      {"/proc/x.Idx", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDateiWritable(c.file), c.expected) << c.file;
}

TEST_F(AllgemeinFiles, IsDateiWritableHonoursPermissions) {
  Write("v/ro.txt");
  fs::permissions(Path("v/ro.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The superuser is not held back by permission bits, so the check runs in an unprivileged child;
  // run directly as root, it would find the file writable.
  EXPECT_UNPRIVILEGED(false, [&] { return IsDateiWritable(Path("v/ro.txt")); });
  // The file does not exist here, so the folder's rights decide. Its owner may still write, which
  // means false holds only for a different user.
  MakeDir("ro-folder", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  EXPECT_UNPRIVILEGED(false, [&] { return IsDateiWritable(Path("ro-folder/new.txt")); });
}

TEST_F(AllgemeinFiles, IsVerzWritable) {
  MakeDir("empty");
  Write("full/a.txt");
  MakeDir("only-sub/sub");
  // A missing folder counts as writable. /proc/self takes no new files even from the superuser, so
  // this row needs no unprivileged child.
  struct Case {
    std::string verz;
    bool expected;
  } cases[] = {
      {Path("missing"), true},
      {Path("empty"), true},
      {Path("full"), true},
      {Path("only-sub"), true},
      {"/proc/self", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsVerzWritable(c.verz), c.expected) << c.verz;
}

// An empty folder that takes no files is not writable.
TEST_F(AllgemeinFiles, EmptyReadOnlyFolderIsNotWritable) {
  MakeDir("ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                    fs::perms::others_exec);
  EXPECT_UNPRIVILEGED(false, [&] { return IsVerzWritable(Path("ro")); });
  EXPECT_UNPRIVILEGED(false, [&] { return IsVerzWritable(Path("ro/")); });
}

TEST_F(AllgemeinFiles, FolderWithReadOnlyFileOrSubfolderIsNotWritable) {
  Write("f/ro.txt");
  fs::permissions(Path("f/ro.txt"), fs::perms::owner_read | fs::perms::others_read);
  // The folder itself is opened to everyone, so only the read-only file inside can cause the
  // false.
  fs::permissions(Path("f"), fs::perms::all);
  EXPECT_UNPRIVILEGED(false, [&] { return IsVerzWritable(Path("f")); });

  // One subfolder refuses files and the other takes them. A single refusal is enough, in whichever
  // order the folder lists them.
  MakeDir("s/first", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                         fs::perms::others_exec);
  MakeDir("s/second");
  fs::permissions(Path("s"), fs::perms::all);
  EXPECT_UNPRIVILEGED(false, [&] { return IsVerzWritable(Path("s")); });
}

TEST_F(AllgemeinFiles, ForceTempVerzCreatesTheFolder) {
  // The base folder does not exist yet either, so the call has to create both levels.
  EXPECT_EQ(ForceTempVerz(Path("base"), false), Path("base/Temp"));
  EXPECT_TRUE(fs::is_directory(Path("base/Temp")));
  // The second call finds the folder already there, and the closing slash must not lead to a
  // doubled one.
  EXPECT_EQ(ForceTempVerz(Path("base/"), false), Path("base/Temp"));
}

TEST_F(AllgemeinFiles, ForceTempVerzReportsAndAborts) {
  // A plain file in place of the base folder blocks the creation for any user, the superuser
  // included, so no unprivileged child is needed.
  Write("plain-file");
  TScriptedMessageService boxes;
  EXPECT_THROW(ForceTempVerz(Path("plain-file"), false), EAbort);
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Typ, mdtFehler);
  EXPECT_EQ(boxes.Shown[0].Text, "Ordner kann nicht erstellt werden: " + Path("plain-file/Temp"));
  EXPECT_EQ(boxes.Beeps, 1);

  // With true as second argument the error box is left out, but the call still aborts. The count
  // of 1 is the box from the first call.
  EXPECT_THROW(ForceTempVerz(Path("plain-file"), true), EAbort);
  EXPECT_EQ(boxes.Shown.size(), 1u);
}

TEST_F(AllgemeinFiles, CheckStreamReaderReplacesAFailingReader) {
  // The text mixes CR LF, LF and a lone CR, and its last line has no line end. All three must
  // separate lines.
  Write("lines.txt", "one\r\ntwo\nthree\rfour");
  std::unique_ptr<TStreamReader> reader;
  CheckStreamReader(Path("lines.txt"), reader);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->ReadLine(), "one");

  // The address is kept to show that the same object survives the call; a new reader would start
  // again at "one".
  TStreamReader* working = reader.get();
  CheckStreamReader(Path("lines.txt"), reader);
  EXPECT_EQ(reader.get(), working);  // a working reader is kept, position and all
  EXPECT_EQ(reader->ReadLine(), "two");

  // A closed reader throws when asked for its end, which makes it a failing one. The next call
  // replaces it, and reading starts again at the first line.
  reader->Close();
  EXPECT_THROW(reader->EndOfStream(), EReadError);
  CheckStreamReader(Path("lines.txt"), reader);
  EXPECT_EQ(reader->ReadLine(), "one");
  EXPECT_EQ(reader->ReadLine(), "two");
  EXPECT_EQ(reader->ReadLine(), "three");
  // One line is still to come although no line break follows it, so the end must not be reported
  // yet.
  EXPECT_FALSE(reader->EndOfStream());
  EXPECT_EQ(reader->ReadLine(), "four");
  EXPECT_TRUE(reader->EndOfStream());

  std::unique_ptr<TStreamReader> none;
  EXPECT_THROW(CheckStreamReader(Path("missing.txt"), none), EFOpenError);
}

TEST_F(AllgemeinFiles, StreamReaderReadsAcrossItsBuffer) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\r\n";
  Write("long.txt", text);
  TStreamReader reader(Path("long.txt"), 16);
  int lines = 0;
  while (!reader.EndOfStream()) {
    EXPECT_EQ(reader.ReadLine(), "line " + std::to_string(lines));
    ++lines;
  }
  EXPECT_EQ(lines, 200);
}

TEST_F(AllgemeinFiles, UserAppDataVerzIsCreated) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because the pointer from getenv may become invalid once setenv runs. The
  // variable is restored before the checks.
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", Path("cfg/home").c_str(), 1);
  const std::string verz = GetUserAppDataVerz();
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(verz, Path("cfg/home/"));
  EXPECT_TRUE(fs::is_directory(Path("cfg/home")));
}

TEST(AllgemeinNetworkDrive, FromTheMountTable) {
  // Mount tables write a space inside a path as \040, so the entry has to be decoded before it can
  // match "/mnt/with space/f".
  const std::string table =
      "overlay / overlay rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "//srv/share /mnt/with\\040space cifs rw 0 0\n"
      "user@host:/ /home/u/remote fuse.sshfs rw 0 0\n"
      "tmpfs /mnt/x tmpfs rw 0 0\n"
      "server:/x /mnt/x nfs rw 0 0\n";
  struct Case {
    std::string path;
    bool network;
  } cases[] = {
      {"/home/x", false},          {"/", false},
      {"/mnt/nfs", true},          {"/mnt/nfs/a/b.dat", true},
      {"/mnt/nfsx/a", false},      {"/mnt/with space/f", true},
      {"/home/u/remote/f", true},  {"/home/u/remotex", false},
      {"/mnt/x/later-mount", true},  // the later mount shadows the earlier
      {"relative/path", true},     // no root
  };
  // A mount point matches only whole path parts: "/mnt/nfs/a/b.dat" lies below "/mnt/nfs", but
  // "/mnt/nfsx/a" does not.
  for (const Case& c : cases) EXPECT_EQ(IsNetworkDriveIn(c.path, table), c.network) << c.path;
  // When no entry covers the path, the answer is true, as it is for the relative path above.
  EXPECT_TRUE(IsNetworkDriveIn("/home/x", ""));  // unknown file system
}

// Each new damage goes beside the earlier backups; the same bytes again make
// no new copy, so a file left damaged does not add one at every start.
TEST_F(AllgemeinFiles, KeepNumberedBackupKeepsEarlierBackupsAndSkipsEqualOnes) {
  // The steps build on each other in one folder. The second "eins" must find the oldest backup
  // although "zwei" was saved after it, so the bytes are compared with all earlier backups, not
  // just the latest.
  const struct Step {
    std::string bytes;
    std::string backup;
  } steps[] = {
      {"eins", "s.ini.bak"},   {"zwei", "s.ini.bak2"}, {"zwei", "s.ini.bak2"},
      {"eins", "s.ini.bak"},   {"drei", "s.ini.bak3"}, {"", "s.ini.bak4"},
  };
  for (const Step& step : steps) {
    Write("s.ini", step.bytes);
    EXPECT_EQ(KeepNumberedBackup(Path("s.ini")), Path(step.backup)) << step.bytes;
  }
  const std::pair<std::string, std::string> kept[] = {
      {"s.ini.bak", "eins"}, {"s.ini.bak2", "zwei"}, {"s.ini.bak3", "drei"}, {"s.ini.bak4", ""}};
  for (const auto& [name, bytes] : kept) EXPECT_EQ(Read(name), bytes) << name;
  // Six steps leave four backups, since two of them repeated bytes that were already kept.
  EXPECT_FALSE(fs::exists(Path("s.ini.bak5")));
}

TEST_F(AllgemeinFiles, KeepNumberedBackupNamesFileAndCauseWhenItCannotCopy) {
  try {
    KeepNumberedBackup(Path("missing.ini"));
    // This line is reached only when no exception came. The test catches it by hand because it
    // also looks for the file's path in the message.
    ADD_FAILURE() << "a missing file has no backup";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find(Path("missing.ini")), std::string::npos) << e.what();
  }
  Write("s.ini", "eins");
  // The blocked name is not skipped in favour of the next number; the call fails instead.
  MakeDir("s.ini.bak");  // a folder where the backup would go
  EXPECT_THROW(KeepNumberedBackup(Path("s.ini")), EInOutError);
}

TEST(AllgemeinNetworkDrive, LocalTempFolderIsNoNetworkDrive) {
  EXPECT_FALSE(IsNetworkDrive("/tmp/"));
  // The path need not exist, since the mount it would lie on decides the answer.
  EXPECT_FALSE(IsNetworkDrive("/tmp/no/such/file.txt"));
}

}  // namespace

}  // namespace allgemein_files_test
