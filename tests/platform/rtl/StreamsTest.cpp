/*
 * Checks the stream classes through the interface they share: position, size, raw reads and
 * writes, and copying. Memory and string streams are tested in memory, file streams against real
 * files in a temporary folder. Contents are written first, then read back through a second stream
 * or a moved position, so the tests depend on where each call leaves the position. The file tests
 * also pin the error texts and how Windows-1252 names map to names on disk.
 */
#include "platform/rtl/Streams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Win1252.h"
#include "tests/support/TempFolder.h"

namespace streams_test {

namespace {

class RtlStreams : public ::testing::Test {
protected:
  TTempFolder Folder;
};

TEST_F(RtlStreams, MemoryStreamGrowsAndFillsGapsWithZeros) {
  TMemoryStream m;
  std::string chunk(1000, 'x');
  for (int i = 0; i < 100; ++i) m.WriteBuffer(chunk.data(), 1000);
  EXPECT_EQ(m.Size(), 100000);
  EXPECT_EQ(m.Position(), 100000);
  // Seeking past the end is legal and does not grow the stream. The position becomes 100010, and
  // the one-byte write then makes the size 100011 with bytes 100000 to 100009 filled with zeros.
  m.Seek(10, soEnd);
  m.WriteBuffer("y", 1);
  EXPECT_EQ(m.Size(), 100011);
  EXPECT_EQ(m.Memory()[100005], 0);
  EXPECT_EQ(m.Memory()[100010], 'y');
  // Shrinking pulls the position back from 100011 to the new end.
  m.SetSize(5);
  EXPECT_EQ(m.Position(), 5);
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
}

TEST_F(RtlStreams, ShortReadRaisesAndPartialReadReportsCount) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  m.SetPosition(0);
  char buffer[8] = {};
  EXPECT_EQ(m.Read(buffer, 8), 3);
  // From position 1 only "bc" is left, so asking for three bytes must raise, where Read would just
  // return 2.
  m.SetPosition(1);
  try {
    m.ReadBuffer(buffer, 3);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
  m.SetPosition(0);
  m.ReadBuffer(buffer, 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST_F(RtlStreams, FileStreamWritesReadsAndCopies) {
  const std::string name = Folder.File("data.bin");
  {
    // The inner scope closes the file before it is opened again for reading below.
    TFileStream f(name, fmCreate);
    f.WriteString("Hallo Welt");
    // "Hallo " takes 6 bytes, so "Stelvar" overwrites "Welt" and runs to 13; cutting to 12 drops
    // the final r.
    f.SetPosition(6);
    f.WriteBuffer("Stelvar", 7);
    EXPECT_EQ(f.Size(), 13);
    f.SetSize(12);
  }
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(f.ReadRest(), "Hallo Stelva");
  TMemoryStream copy;
  // A count of 0 copies the whole source from its start, even though ReadRest has just left f at
  // its end.
  EXPECT_EQ(copy.CopyFrom(f, 0), 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Memory()), 12), "Hallo Stelva");
  // One byte remains of 12, so a copy of 5 fails as a short read.
  f.SetPosition(11);
  EXPECT_THROW(copy.CopyFrom(f, 5), EReadError);
}

TEST_F(RtlStreams, OpenFailuresRaiseWithTheFileName) {
  const std::string missing = Folder.File("fehlt.txt");
  try {
    TFileStream f(missing, fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  // With fmCreate a missing parent folder raises the create error, not the open error.
  const std::string inMissingFolder = Folder.File("kein/ordner.txt");
  try {
    TFileStream f(inMissingFolder, fmCreate);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + inMissingFolder + "\". No such file or directory");
  }
  EXPECT_THROW(TFileStream folder(Folder.Path(), fmOpenRead), EFOpenError);  // a folder is no file
}

TEST_F(RtlStreams, NamesAreWindows1252AndMatchedWithoutCase) {
  // The literal is split before the "e" because a hex escape would otherwise swallow it as another
  // digit.
  const std::string name = Folder.File("Gr\xF6\xDF" "e.TXT");
  { TFileStream f(name, fmCreate); f.WriteString("1"); }
  struct stat st {};
  // On disk the name is UTF-8: the single bytes F6 and DF become C3 B6 and C3 9F.
  EXPECT_EQ(::stat((Folder.Path() + "Gr\xC3\xB6\xC3\x9F" "e.TXT").c_str(), &st), 0);
  // The match folds the umlaut as well, D6 against F6, not just the ASCII letters.
  TFileStream again(Folder.File("GR\xD6\xDF" "E.txt"), fmOpenRead);
  EXPECT_EQ(again.ReadRest(), "1");
  // Creating under another case writes the existing file, not a second one.
  { TFileStream f(Folder.File("gr\xF6\xDF" "e.txt"), fmCreate); f.WriteString("2"); }
  EXPECT_EQ(ReadTestFile(Folder.Path() + "Gr\xC3\xB6\xC3\x9F" "e.TXT"), "2");
}

TEST_F(RtlStreams, MemoryStreamFiles) {
  TMemoryStream m;
  // The explicit length is needed because the text starts with a zero byte, which would end a
  // plain literal at once.
  m.WriteString(std::string("\0\x01\xFF", 3));
  m.SaveToFile(Folder.File("m.bin"));
  TMemoryStream back;
  back.LoadFromFile(Folder.File("m.bin"));
  EXPECT_EQ(back.Bytes(), m.Bytes());
  EXPECT_THROW(back.LoadFromFile(Folder.File("fehlt.bin")), EFOpenError);
}

TEST_F(RtlStreams, StringStream) {
  TStringStream s("abc");
  s.Seek(0, soEnd);
  s.WriteString("def");
  EXPECT_EQ(s.DataString(), "abcdef");
  // Positions count from zero, so 2 is the "c".
  s.SetPosition(2);
  char c[2];
  s.ReadBuffer(c, 2);
  EXPECT_EQ(std::string(c, 2), "cd");
}

}  // namespace

}  // namespace streams_test
