// The engine file: opening and creating through the registry with their
// error codes, reads and writes with 9217 / 9218 on short or failed
// transfers (an I/O error is never taken for a short read), strings,
// positions, byte-range locks, renaming, deleting and copies.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineFile.h"
#include "tablestore/core/EngineManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FaultyFile.h"

namespace engine_file_test {

namespace {

// Returns the code of the engine error the action raises, or 0 if it raises nothing, so a missing
// error also fails a comparison with a code. Table is written only when an engine error was
// caught, and other exceptions pass through.
std::uint16_t ErrorCodeOf(const std::function<void()>& Action, std::string* Table = nullptr) {
  try {
    Action();
  } catch (const EVersoEngineError& E) {
    if (Table) *Table = E.ErrorTableName();
    return E.ErrorCode();
  }
  return 0;
}

class TsEngineFile : public ::testing::Test {
protected:
  // With Create the file exists and is open on return. Without it the object only has its name,
  // which suits a file that must be missing or one that another object already created.
  std::unique_ptr<TVersoEngineFile> NewFile(const std::string& Name, bool Create = true) {
    auto file = std::make_unique<TVersoEngineFile>();
    file->SetFileName(Folder.File(Name));
    if (Create) file->CreateFile();
    return file;
  }

  static void WriteText(TVersoEngineFile& File, const std::string& Text) {
    File.Write(Text.data(), static_cast<std::int32_t>(Text.size()));
  }

  // The fixture outlives the local variables of a test body, so the file objects are destroyed
  // before the folder is.
  TTempFolder Folder;
};

TEST_F(TsEngineFile, OpeningAMissingFileRaises11010WithItsName) {
  auto file = NewFile("missing.dat", false);
  std::string table;
  EXPECT_EQ(ErrorCodeOf([&] { file->OpenFile(); }, &table), VERSO_OSENOENT);
  // For a file error the table name of the exception holds the full path, not just the file's
  // name.
  EXPECT_EQ(table, Folder.File("missing.dat"));
  EXPECT_FALSE(file->IsOpen());
}

TEST_F(TsEngineFile, ReadsWritesAndPositions) {
  auto file = NewFile("data.dat");
  WriteText(*file, "0123456789");
  EXPECT_EQ(file->GetPos(), 10);
  file->Seek(soFromBeginning, 4);
  // The size is asked for between the seek and the position check to show that GetSize leaves the
  // position where it was.
  EXPECT_EQ(file->GetSize(), 10);
  EXPECT_EQ(file->GetPos(), 4);
  char buffer[8] = {};
  // Reading 3 bytes from position 4 leaves the position at 7. Only 3 of the 10 bytes remain, so
  // the request for 8 below must raise.
  EXPECT_EQ(file->Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "456");
  // Fewer bytes than asked: 9217, unless the caller accepts fewer.
  EXPECT_EQ(ErrorCodeOf([&] { file->Read(buffer, 8); }), VERSO_READERR);
  // Seeks again so that the test does not depend on where the failed read left the position.
  file->Seek(soFromBeginning, 7);
  EXPECT_EQ(file->Read(buffer, 8, true), 3);
  // A write of 0 bytes sets the end of the file.
  file->Seek(soFromBeginning, 5);
  file->Write(nullptr, 0);
  EXPECT_EQ(file->GetSize(), 5);
  // The file now ends at 5, so 2 bytes back from the end is position 3, which Seek returns.
  EXPECT_EQ(file->Seek(soFromEnd, -2), 3);
}

TEST_F(TsEngineFile, StringsAreALengthByteAndTheCharacters) {
  auto file = NewFile("strings.dat");
  file->WriteString("\xC4rger");  // Windows-1252
  // One length byte can count to 255 at most, so the string of 300 characters is stored cut to
  // 255. The file then holds 6 + 256 = 262 bytes.
  file->WriteString(std::string(300, 'x'));
  file->Seek(soFromBeginning, 0);
  EXPECT_EQ(file->ReadString(), "\xC4rger");
  EXPECT_EQ(file->ReadString(), std::string(255, 'x'));
  EXPECT_EQ(file->GetSize(), 1 + 5 + 1 + 255);
}

TEST_F(TsEngineFile, ClosedFileTransfersRaiseAndPositionsAreZero) {
  auto file = NewFile("closed.dat", false);
  char buffer[4] = {};
  EXPECT_EQ(ErrorCodeOf([&] { file->Read(buffer, 4); }), VERSO_READERR);
  EXPECT_EQ(ErrorCodeOf([&] { file->Write(buffer, 4); }), VERSO_WRITEERR);
  // Unlike transfers, positioning, size and locks on a closed file do not raise: they answer 0 or
  // false.
  EXPECT_EQ(file->Seek(soFromBeginning, 10), 0);
  EXPECT_EQ(file->GetSize(), 0);
  EXPECT_FALSE(file->LockRegion(true, 1, 100));
}

// One row of the fault test: Arm sets up the fault in the plan, Act makes the call that meets it,
// and Code is the error this call must raise.
struct TFault {
  const char* Name;
  TVersoFileOperation Operation;
  std::function<void(TFaultyFilePlan&)> Arm;
  std::function<void(TVersoEngineFile&)> Act;
  std::uint16_t Code;
};

TEST_F(TsEngineFile, FailedTransfersRaiseTheirCodes) {
  char buffer[16] = {};
  // The file holds 12 bytes, so in the first row a read of 16 that accepts fewer would normally
  // return 12. The error can only come from the injected EIO, which must not pass for the end of
  // the file.
  const std::vector<TFault> faults = {
      {"I/O error on a read that accepts fewer bytes", TVersoFileOperation::foRead,
       [](TFaultyFilePlan& p) { p.FailAt(TVersoFileOperation::foRead, 1, EIO); },
       [&](TVersoEngineFile& f) { f.Read(buffer, 16, true); }, VERSO_READERR},
      {"short write", TVersoFileOperation::foWrite,
       [](TFaultyFilePlan& p) { p.ShortAt(TVersoFileOperation::foWrite, 1, 3); },
       [&](TVersoEngineFile& f) { f.Write(buffer, 16); }, VERSO_WRITEERR},
      {"disk full", TVersoFileOperation::foWrite, [](TFaultyFilePlan& p) { p.DiskFullAfter(0); },
       [&](TVersoEngineFile& f) { f.Write(buffer, 16); }, VERSO_WRITEERR},
      {"failed flush", TVersoFileOperation::foFlush,
       [](TFaultyFilePlan& p) { p.FailAt(TVersoFileOperation::foFlush, 1, EIO); },
       [](TVersoEngineFile& f) { f.Flush(); }, VERSO_WRITEERR},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.Name);
    auto file = NewFile("faults.dat");
    // The content is written before any fault is armed, so the setup cannot use up the first write
    // that a row wants to fail.
    WriteText(*file, "stored bytes");
    file->Seek(soFromBeginning, 0);
    {
      // The plan is declared before the scope that refers to it, so the scope is destroyed first.
      // Both are gone before the file is closed and deleted below.
      TFaultyFilePlan plan;
      plan.SetNameFilter("faults.dat");
      fault.Arm(plan);
      TFaultyFileScope scope(plan);
      EXPECT_EQ(ErrorCodeOf([&] { fault.Act(*file); }), fault.Code);
    }
    file->CloseFile();
    // Each row creates a file of the same name, so it has to be gone before the next row.
    file->DeleteFile();
  }
}

TEST_F(TsEngineFile, ExclusiveUseAndLocks) {
  auto owner = NewFile("shared.dat");
  // The file is closed around each change of the exclusive setting, so that the following open is
  // made with the new value.
  owner->CloseFile();
  owner->SetExclusive(true);
  owner->OpenFile();
  auto other = NewFile("shared.dat", false);
  EXPECT_EQ(ErrorCodeOf([&] { other->OpenFile(); }), VERSO_OSEACCES);
  owner->CloseFile();
  owner->SetExclusive(false);
  owner->OpenFile();
  other->OpenFile();
  EXPECT_TRUE(owner->LockRegion(true, 10, 1000));
  // This request overlaps the held lock without being equal to it and is refused even to the
  // object that holds the lock. The other object is refused too, until the lock is released with
  // the same arguments.
  EXPECT_FALSE(owner->LockRegion(true, 10, 1005));
  EXPECT_FALSE(other->LockRegion(true, 1, 1000));
  EXPECT_TRUE(owner->LockRegion(false, 10, 1000));
  EXPECT_TRUE(other->LockRegion(true, 1, 1000));
  EXPECT_TRUE(other->LockRegion(false, 1, 1000));
  // Deleting or renaming a file in use is refused.
  EXPECT_EQ(ErrorCodeOf([&] { other->DeleteFile(); }), VERSO_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { other->RenameFile(Folder.File("moved.dat")); }), VERSO_OSEACCES);
}

TEST_F(TsEngineFile, RenameDeleteAndExists) {
  auto file = NewFile("old.dat");
  WriteText(*file, "content");
  // The file has to be closed first, because renaming a file in use is refused with
  // VERSO_OSEACCES.
  file->CloseFile();
  file->RenameFile(Folder.File("new.dat"));
  // The object takes over the new name, so Exists, OpenFile and DeleteFile below work on new.dat
  // without another SetFileName.
  EXPECT_EQ(file->FileName(), Folder.File("new.dat"));
  EXPECT_TRUE(file->Exists());
  file->OpenFile();
  EXPECT_EQ(file->GetSize(), 7);
  file->CloseFile();
  file->DeleteFile();
  EXPECT_FALSE(file->Exists());
}

TEST_F(TsEngineFile, CopiesRoundTripWithAndWithoutCompression) {
  auto source = NewFile("source.dat");
  std::string content;
  for (int i = 0; i < 100000; ++i) content += static_cast<char>('a' + i % 7);
  WriteText(*source, content);
  for (const std::uint8_t compression : {0, 6}) {
    // A uint8_t would print as a character, so it is cast to show the number in the trace.
    SCOPED_TRACE(static_cast<int>(compression));
    const std::string copyName = Folder.File("copy" + std::to_string(compression) + ".dat");
    std::vector<std::int32_t> progress;
    source->CopyToFile(copyName, compression, 10,
                       [&](const std::string&, std::int32_t p) { progress.push_back(p); });
    // This must be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    auto target = NewFile("target" + std::to_string(compression) + ".dat");
    // The target already exists and is open, and a null progress callback is accepted. The size
    // checked next is that of the original content, also when the copy was compressed.
    target->CopyFromFile(copyName, 0, nullptr);
    EXPECT_EQ(target->GetSize(), static_cast<std::int64_t>(content.size()));
    std::string back(content.size(), '\0');
    target->Seek(soFromBeginning, 0);
    // The read does not accept fewer bytes, so a short copy would raise here rather than leave
    // zero bytes at the end.
    target->Read(back.data(), static_cast<std::int32_t>(back.size()));
    EXPECT_EQ(back, content);
  }
}

}  // namespace

}  // namespace engine_file_test
