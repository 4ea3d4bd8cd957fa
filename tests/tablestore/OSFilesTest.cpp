// The engine's operating-system files: disk and in-memory files behave the
// same through one interface, range locks never overlap and never overflow
// near the top of the 64-bit range, and every failure comes out as a
// negated engine code.
#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "tablestore/core/EngineManager.h"
#include "tablestore/core/OSFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FaultyFile.h"

namespace o_s_files_test {

namespace {

constexpr std::int64_t Top = std::numeric_limits<std::int64_t>::max();

std::vector<std::uint8_t> Pattern(std::size_t Size, std::uint8_t Seed = 1) {
  std::vector<std::uint8_t> bytes(Size);
  for (std::size_t i = 0; i < Size; ++i) bytes[i] = static_cast<std::uint8_t>(Seed + i * 7 + i / 251);
  return bytes;
}

// One file of either kind, created empty with one handle.
class TsFileKinds : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    const std::string name = GetParam() ? "/mem/test.dat" : Folder.File("test.dat");
    if (GetParam())
      File = std::make_unique<TVersoMemoryFile>(&Manager, name);
    else
      File = std::make_unique<TVersoPhysicalFile>(&Manager, name);
    Handle = File->CreateNew();
    ASSERT_GT(Handle, 0);
  }
  void Fill(std::size_t Size) {
    const std::vector<std::uint8_t> bytes = Pattern(Size);
    ASSERT_EQ(File->Seek(Handle, soFromBeginning, 0), 0);
    ASSERT_EQ(File->Write(Handle, bytes.data(), static_cast<std::int32_t>(Size)),
              static_cast<std::int32_t>(Size));
  }

  TTempFolder Folder;
  TVersoEngineManager Manager;
  std::unique_ptr<TVersoSharedFile> File;
  std::int32_t Handle = 0;
};

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, TsFileKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

TEST_P(TsFileKinds, ReadStopsAtTheEndAndAdvancesThePosition) {
  Fill(1000);
  std::vector<std::uint8_t> buffer(100);
  ASSERT_EQ(File->Seek(Handle, soFromBeginning, 950), 950);
  EXPECT_EQ(File->Read(Handle, buffer.data(), 100), 50);
  EXPECT_EQ(File->Seek(Handle, soFromCurrent, 0), 1000);
  EXPECT_EQ(File->Read(Handle, buffer.data(), 100), 0);
  const std::vector<std::uint8_t> written = Pattern(1000);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 50),
            std::vector<std::uint8_t>(written.begin() + 950, written.end()));
}

TEST_P(TsFileKinds, WritingNothingSetsTheEndOfTheFile) {
  Fill(1000);
  ASSERT_EQ(File->Seek(Handle, soFromBeginning, 10), 10);
  EXPECT_EQ(File->Write(Handle, nullptr, 0), 0);
  EXPECT_EQ(File->FileSize(), 10);
  EXPECT_EQ(File->Seek(Handle, soFromEnd, -3), 7);
}

TEST_P(TsFileKinds, ACutTailReadsAsZerosWhenTheFileGrowsAgain) {
  Fill(1000);
  ASSERT_EQ(File->Seek(Handle, soFromBeginning, 10), 10);
  ASSERT_EQ(File->Write(Handle, nullptr, 0), 0);
  const std::uint8_t one = 0xAB;
  ASSERT_EQ(File->Seek(Handle, soFromBeginning, 500), 500);
  ASSERT_EQ(File->Write(Handle, &one, 1), 1);
  std::vector<std::uint8_t> gap(490, 0xEE);
  ASSERT_EQ(File->Seek(Handle, soFromBeginning, 10), 10);
  ASSERT_EQ(File->Read(Handle, gap.data(), 490), 490);
  EXPECT_EQ(gap, std::vector<std::uint8_t>(490, 0));
}

TEST_P(TsFileKinds, ContentCrossesBlockBoundariesIntact) {
  const std::vector<std::uint8_t> bytes = Pattern(200000, 3);
  ASSERT_EQ(File->Write(Handle, bytes.data(), 200000), 200000);
  ASSERT_EQ(File->Seek(Handle, soFromBeginning, 0), 0);
  std::vector<std::uint8_t> back;
  std::vector<std::uint8_t> chunk(65531);
  for (std::int32_t got; (got = File->Read(Handle, chunk.data(), 65531)) > 0;)
    back.insert(back.end(), chunk.begin(), chunk.begin() + got);
  EXPECT_EQ(back, bytes);
}

TEST_P(TsFileKinds, ASeekBeforeTheStartFailsAndKeepsThePosition) {
  Fill(100);
  ASSERT_EQ(File->Seek(Handle, soFromBeginning, 40), 40);
  EXPECT_LT(File->Seek(Handle, soFromCurrent, -41), 0);
  EXPECT_EQ(File->Seek(Handle, soFromCurrent, 0), 40);
}

TEST_P(TsFileKinds, RangesNeverOverlapAndUnlockNamesTheStart) {
  EXPECT_TRUE(File->Lock(LockLength{100}, LockOffset{100}));
  EXPECT_FALSE(File->Lock(LockLength{10}, LockOffset{150}));
  EXPECT_FALSE(File->Lock(LockLength{100}, LockOffset{100}));  // not even twice by its holder
  EXPECT_TRUE(File->Lock(LockLength{100}, LockOffset{200}));
  EXPECT_FALSE(File->Unlock(LockLength{10}, LockOffset{150}));
  EXPECT_TRUE(File->Unlock(LockLength{100}, LockOffset{100}));
  EXPECT_TRUE(File->Lock(LockLength{10}, LockOffset{150}));
}

// Lock ranges whose last byte lies at or beyond the top of the signed 64-bit
// range: the end is computed without overflow, so a range that would pass
// the top is refused instead of wrapping round to small offsets.
TEST_P(TsFileKinds, LockEndsNearTheTopOfTheRangeCannotOverflow) {
  struct Case {
    std::uint64_t Offset;
    std::uint64_t Length;
    bool Granted;
  };
  const std::uint64_t top = static_cast<std::uint64_t>(Top);
  const Case cases[] = {
      {top, 1, true},          // the very top byte
      {top - 9, 10, true},     // a range ending on it
      {top, 2, false},         // one byte past the top
      {top - 9, 11, false},
      {2, top, false},         // 2 + (2^63 - 1) - 1 passes the top
      {top - 999999, 1000000, true},
      {top + 1, 1, false},     // offset beyond the signed range
      {5, 0, false},           // empty range
      {5, top + 1, false},     // length beyond the signed range
      {top - 1, std::numeric_limits<std::uint64_t>::max(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.Offset << " length " << c.Length);
    const bool granted = File->Lock(LockLength{c.Length}, LockOffset{c.Offset});
    EXPECT_EQ(granted, c.Granted);
    if (granted) {
      EXPECT_TRUE(File->Unlock(LockLength{c.Length}, LockOffset{c.Offset}));
    }
  }
}

TEST_P(TsFileKinds, AnInjectedWriteErrorComesOutAsTheEngineCode) {
  TFaultyFilePlan plan;
  plan.FailAt(TVersoFileOperation::foWrite, 2, EIO);
  TFaultyFileScope scope(plan);
  const std::vector<std::uint8_t> bytes = Pattern(64);
  EXPECT_EQ(File->Write(Handle, bytes.data(), 64), 64);
  EXPECT_EQ(File->Write(Handle, bytes.data(), 64), -11047);
  EXPECT_EQ(Manager.PendingOSErrorNumber(), EIO);
  EXPECT_EQ(File->Write(Handle, bytes.data(), 64), 64);
  EXPECT_EQ(File->FileSize(), 128);
}

TEST_P(TsFileKinds, InjectedShortTransfersAndAFullDisk) {
  TFaultyFilePlan plan;
  plan.ShortAt(TVersoFileOperation::foRead, 1, 5);
  plan.DiskFullAfter(100);
  TFaultyFileScope scope(plan);
  const std::vector<std::uint8_t> bytes = Pattern(64);
  EXPECT_EQ(File->Write(Handle, bytes.data(), 64), 64);
  EXPECT_EQ(File->Write(Handle, bytes.data(), 64), 36);  // the disk fills up mid-write
  EXPECT_EQ(File->Write(Handle, bytes.data(), 64), -11047);
  EXPECT_EQ(Manager.PendingOSErrorNumber(), ENOSPC);
  EXPECT_EQ(File->FileSize(), 100);
  std::vector<std::uint8_t> buffer(64);
  ASSERT_EQ(File->Seek(Handle, soFromBeginning, 0), 0);
  EXPECT_EQ(File->Read(Handle, buffer.data(), 64), 5);
  EXPECT_EQ(plan.Transfers(TVersoFileOperation::foWrite), (std::vector<std::int64_t>{64, 64, 64}));
}

TEST_P(TsFileKinds, ClosingAnUnknownHandleIsIgnored) {
  EXPECT_EQ(File->Close(Handle + 7), 0);
  EXPECT_EQ(File->UseCount(), 1);
  EXPECT_EQ(File->Close(Handle), 0);
  EXPECT_EQ(File->UseCount(), 0);
}

// --- In-memory files ---------------------------------------------------------------

TEST(TsMemoryFile, GrowsInWholeBlocks) {
  TVersoMemoryFile file(nullptr, "/mem/grow.dat");
  const std::int32_t handle = file.CreateNew();
  const std::uint8_t byte = 1;
  ASSERT_EQ(file.Seek(handle, soFromBeginning, 65536), 65536);
  ASSERT_EQ(file.Write(handle, &byte, 1), 1);
  EXPECT_EQ(file.FileSize(), 65537);
  EXPECT_EQ(file.FileBufferSize(), 131072);
  EXPECT_TRUE(file.ResizeFileBuffer(10));  // a smaller size keeps the blocks
  EXPECT_EQ(file.FileBufferSize(), 131072);
  EXPECT_TRUE(file.ResizeFileBuffer(0));
  EXPECT_EQ(file.FileBufferSize(), 0);
}

TEST(TsMemoryFile, ReadingAnUnknownHandleGivesNothing) {
  TVersoMemoryFile file(nullptr, "/mem/unknown.dat");
  const std::int32_t handle = file.CreateNew();
  const std::uint8_t byte = 1;
  ASSERT_EQ(file.Write(handle, &byte, 1), 1);
  std::uint8_t buffer[4];
  EXPECT_EQ(file.Read(handle + 1, buffer, 4), 0);
  EXPECT_EQ(file.Seek(handle + 1, soFromBeginning, 0), 0);
}

TEST(TsMemoryFile, AWriteBeyondTheLargestFileFailsWithoutAllocating) {
  TVersoMemoryFile file(nullptr, "/mem/huge.dat");
  const std::int32_t handle = file.CreateNew();
  const std::uint8_t byte = 1;
  ASSERT_EQ(file.Seek(handle, soFromBeginning, Top - 1), Top - 1);
  EXPECT_LT(file.Write(handle, &byte, 1), 0);
  EXPECT_EQ(file.FileSize(), 0);
  EXPECT_EQ(file.FileBufferSize(), 0);
}

TEST(TsMemoryFile, HandlesKeepTheirOwnPositions) {
  TVersoMemoryFile file(nullptr, "/mem/handles.dat");
  const std::int32_t first = file.CreateNew();
  const std::int32_t second = file.Open();
  EXPECT_NE(first, second);
  const std::vector<std::uint8_t> bytes = Pattern(10);
  ASSERT_EQ(file.Write(first, bytes.data(), 10), 10);
  std::uint8_t byte = 0;
  EXPECT_EQ(file.Read(second, &byte, 1), 1);
  EXPECT_EQ(byte, bytes[0]);
}

// --- Disk files ----------------------------------------------------------------------

class TsPhysicalFile : public ::testing::Test {
protected:
  std::string MakeFile(const std::string& Name, std::size_t Size) {
    TVersoPhysicalFile file(&Manager, Folder.File(Name));
    const std::int32_t handle = file.CreateNew();
    const std::vector<std::uint8_t> bytes = Pattern(Size);
    if (Size > 0) file.Write(handle, bytes.data(), static_cast<std::int32_t>(Size));
    file.Close(handle);
    return Folder.File(Name);
  }

  TTempFolder Folder;
  TVersoEngineManager Manager;
};

TEST_F(TsPhysicalFile, AMissingFileFailsWithNotFound) {
  TVersoPhysicalFile file(&Manager, Folder.File("missing.dat"));
  EXPECT_EQ(file.Open(), -11010);
  EXPECT_EQ(file.UseCount(), 0);
  EXPECT_EQ(Manager.PendingOSErrorNumber(), ENOENT);
}

TEST_F(TsPhysicalFile, AFileMarkedReadOnlyOpensReadOnly) {
  const std::string name = MakeFile("marked.dat", 10);
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  TVersoPhysicalFile file(&Manager, name);
  EXPECT_GT(file.Open(), 0);
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_TRUE(file.MarkedReadOnly());
}

TEST_F(TsPhysicalFile, AFileThatRefusesWritingOpensReadOnlyWithoutTheMark) {
  const std::string name = MakeFile("refusing.dat", 10);
  TFaultyFilePlan plan;
  plan.FailAt(TVersoFileOperation::foOpen, 1, EACCES);  // the read-write open
  TFaultyFileScope scope(plan);
  TVersoPhysicalFile file(&Manager, name);
  EXPECT_GT(file.Open(), 0);
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_FALSE(file.MarkedReadOnly());
  EXPECT_EQ(plan.Calls(TVersoFileOperation::foOpen), 2);
}

TEST_F(TsPhysicalFile, AnExclusiveOpenShutsOutEveryOtherOpen) {
  const std::string name = MakeFile("excl.dat", 10);
  TVersoPhysicalFile holder(&Manager, name);
  holder.SetExclusive(true);
  ASSERT_GT(holder.Open(), 0);
  TVersoPhysicalFile other(&Manager, name);
  EXPECT_EQ(other.Open(), -11013);
  EXPECT_NE(Manager.PendingOSErrorNumber(), 0);
}

TEST_F(TsPhysicalFile, HandlesShareOneFilePointerAndOneSystemHandle) {
  const std::string name = MakeFile("shared.dat", 100);
  TVersoPhysicalFile file(&Manager, name);
  const std::int32_t first = file.Open();
  const std::int32_t second = file.Open();
  ASSERT_EQ(file.Seek(first, soFromBeginning, 40), 40);
  std::uint8_t byte = 0;
  ASSERT_EQ(file.Read(second, &byte, 1), 1);
  EXPECT_EQ(byte, Pattern(100)[40]);
  file.Close(first);
  EXPECT_NE(file.PhysicalHandle(), InvalidFileHandle);
  file.Close(second);
  EXPECT_EQ(file.PhysicalHandle(), InvalidFileHandle);
}

TEST_F(TsPhysicalFile, AnUnknownHandleIsABadHandle) {
  const std::string name = MakeFile("bad.dat", 10);
  TVersoPhysicalFile file(&Manager, name);
  const std::int32_t handle = file.Open();
  std::uint8_t byte = 0;
  EXPECT_EQ(file.Read(handle + 1, &byte, 1), -11014);
  EXPECT_EQ(file.Write(handle + 1, &byte, 1), -11014);
}

TEST_F(TsPhysicalFile, TwoHandlesOfTheProcessConflictOnARange) {
  const std::string name = MakeFile("locks.dat", 10);
  TVersoPhysicalFile first(&Manager, name);
  TVersoPhysicalFile second(&Manager, name);
  ASSERT_GT(first.Open(), 0);
  ASSERT_GT(second.Open(), 0);
  EXPECT_TRUE(first.Lock(LockLength{1}, LockOffset{static_cast<std::uint64_t>(Top)}));
  EXPECT_FALSE(second.Lock(LockLength{1}, LockOffset{static_cast<std::uint64_t>(Top)}));
  EXPECT_TRUE(first.Unlock(LockLength{1}, LockOffset{static_cast<std::uint64_t>(Top)}));
  EXPECT_TRUE(second.Lock(LockLength{1}, LockOffset{static_cast<std::uint64_t>(Top)}));
}

TEST_F(TsPhysicalFile, RenameAndDeleteReportMissingFiles) {
  const std::string name = MakeFile("old.dat", 10);
  TVersoPhysicalFile file(&Manager, name);
  EXPECT_EQ(file.Rename(Folder.File("new.dat")), 0);
  EXPECT_EQ(file.FileName(), Folder.File("new.dat"));
  EXPECT_TRUE(FileExistsAnsi(Folder.File("new.dat")));
  EXPECT_EQ(file.Delete(), 0);
  EXPECT_EQ(file.Delete(), -11010);
}

// The mapped start shows what another file object (another process's
// handle) wrote at once; a file too short for the bytes is not mapped, and
// with a fault injector installed the caller reads instead.
TEST_F(TsPhysicalFile, TheMappedStartShowsEveryWriteAtOnce) {
  const std::string name = MakeFile("mapped.dat", 512);
  TVersoPhysicalFile reader(&Manager, name);
  ASSERT_GT(reader.Open(), 0);
  TVersoPhysicalFile writer(&Manager, name);
  const std::int32_t handle = writer.Open();
  ASSERT_GT(handle, 0);
  std::uint8_t seen[4] = {};
  ASSERT_TRUE(reader.ReadMappedStart(seen, 4));
  EXPECT_EQ(std::vector<std::uint8_t>(seen, seen + 4), Pattern(4));
  for (std::uint8_t stamp = 1; stamp <= 3; ++stamp) {
    const std::uint8_t bytes[4] = {stamp, 0, 0, stamp};
    ASSERT_EQ(writer.Seek(handle, soFromBeginning, 0), 0);
    ASSERT_EQ(writer.Write(handle, bytes, 4), 4);
    ASSERT_TRUE(reader.ReadMappedStart(seen, 4));
    EXPECT_EQ(std::vector<std::uint8_t>(seen, seen + 4), std::vector<std::uint8_t>(bytes, bytes + 4));
  }
  TFaultyFilePlan plan;
  TFaultyFileScope scope(plan);
  EXPECT_FALSE(reader.ReadMappedStart(seen, 4));
}

// Another process cutting the file to nothing under the mapping must not
// end the program: the mapped read gives way and the file reads instead.
TEST_F(TsPhysicalFile, AFileCutToNothingUnderTheMappingIsReadInstead) {
  const std::string name = MakeFile("cut.dat", 512);
  TVersoPhysicalFile reader(&Manager, name);
  ASSERT_GT(reader.Open(), 0);
  std::uint8_t seen[4] = {};
  ASSERT_TRUE(reader.ReadMappedStart(seen, 4));
  ASSERT_EQ(::truncate(name.c_str(), 0), 0);
  EXPECT_FALSE(reader.ReadMappedStart(seen, 4));
  EXPECT_FALSE(reader.ReadMappedStart(seen, 4));
}

// The whole-file mapping shows another file object's writes at once, also
// those that made the file longer than it was when mapped; bytes past the
// end, an injected fault and a memory file leave the read to the caller.
TEST_F(TsPhysicalFile, TheMappedFileShowsWritesAndGrowthAtOnce) {
  const std::string name = MakeFile("whole.dat", 8192);
  TVersoPhysicalFile reader(&Manager, name);
  ASSERT_GT(reader.Open(), 0);
  TVersoPhysicalFile writer(&Manager, name);
  const std::int32_t handle = writer.Open();
  ASSERT_GT(handle, 0);
  std::vector<std::uint8_t> seen(100);
  ASSERT_TRUE(reader.ReadMapped(8000, seen.data(), 100));
  const std::vector<std::uint8_t> stored = Pattern(8192);
  EXPECT_EQ(seen, std::vector<std::uint8_t>(stored.begin() + 8000, stored.begin() + 8100));
  const std::vector<std::uint8_t> written(300, 0x5A);
  for (const std::int64_t at : {std::int64_t{4000}, std::int64_t{8100}, std::int64_t{70000}}) {
    SCOPED_TRACE(at);
    ASSERT_EQ(writer.Seek(handle, soFromBeginning, at), at);
    ASSERT_EQ(writer.Write(handle, written.data(), 300), 300);
    std::vector<std::uint8_t> back(300);
    ASSERT_TRUE(reader.ReadMapped(at, back.data(), 300));
    EXPECT_EQ(back, written);
  }
  EXPECT_FALSE(reader.ReadMapped(70250, seen.data(), 100));
  {
    TFaultyFilePlan plan;
    TFaultyFileScope scope(plan);
    EXPECT_FALSE(reader.ReadMapped(0, seen.data(), 100));
  }
  TVersoMemoryFile memory(&Manager, "/mem/whole.dat");
  EXPECT_FALSE(memory.ReadMapped(0, seen.data(), 1));
}

namespace {

std::vector<std::uint8_t> StoredBytes(const std::string& Name) {
  TVersoEngineManager manager;
  TVersoPhysicalFile file(&manager, Name);
  const std::int32_t handle = file.Open();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Seek(handle, soFromEnd, 0)));
  file.Seek(handle, soFromBeginning, 0);
  file.Read(handle, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  file.Close(handle);
  return bytes;
}

}  // namespace

// Once its owner follows the file's length, a write inside the file is a
// copy into the mapping: no system call, seen by another file object at
// once. A write past the end still grows the file through the system, and
// so does every write after a flush until the owner reads the header again.
TEST_F(TsPhysicalFile, WritesInsideTheFileGoIntoTheMappingAndShowAtOnce) {
  const std::string name = MakeFile("written.dat", 8192);
  TVersoPhysicalFile writer(&Manager, name);
  const std::int32_t handle = writer.Open();
  ASSERT_GT(handle, 0);
  writer.ForgetMappedSize();
  const std::vector<std::uint8_t> written(300, 0xA5);
  const TVersoSystemCallCounts before = VersoSystemCallCounts();
  ASSERT_EQ(writer.Seek(handle, soFromBeginning, 4000), 4000);
  ASSERT_EQ(writer.Write(handle, written.data(), 300), 300);
  const TVersoSystemCallCounts after = VersoSystemCallCounts();
  EXPECT_EQ(after.Writes, before.Writes);
  EXPECT_EQ(after.MappedWrites, before.MappedWrites + 1);
  EXPECT_EQ(after.BytesWritten, before.BytesWritten + 300);
  ASSERT_EQ(writer.Seek(handle, soFromBeginning, 8100), 8100);
  ASSERT_EQ(writer.Write(handle, written.data(), 300), 300);
  EXPECT_EQ(VersoSystemCallCounts().Writes, after.Writes + 1);
  const std::vector<std::uint8_t> stored = StoredBytes(name);
  ASSERT_EQ(stored.size(), 8400u);
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin() + 4000, stored.begin() + 4300), written);
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin() + 8100, stored.end()), written);
  // A flushed file writes through the system until its owner reads the
  // header again: flushed mapped pages make each next write wait in a
  // fault. After that the first write shows the bytes inside the file again
  // and the second one is a copy.
  // Each write brings bytes the file does not hold yet: bytes it holds
  // already are not written again.
  ASSERT_TRUE(writer.Flush(handle));
  std::uint8_t fill = 0x10;
  for (const bool forgotten : {false, true}) {
    if (forgotten) writer.ForgetMappedSize();
    const TVersoSystemCallCounts beforeWrites = VersoSystemCallCounts();
    for (int i = 0; i < 2; ++i) {
      const std::vector<std::uint8_t> fresh(300, ++fill);
      ASSERT_EQ(writer.Seek(handle, soFromBeginning, 100), 100);
      ASSERT_EQ(writer.Write(handle, fresh.data(), 300), 300);
    }
    EXPECT_EQ(VersoSystemCallCounts().MappedWrites - beforeWrites.MappedWrites, forgotten ? 1 : 0);
  }
}

// A write of bytes the file partly holds already sends only the span from
// the first to the last byte that differs, as a copy into the mapping or,
// after a flush, through the system, and nothing when none differs; the
// caller is told of every byte asked for. Where the mapping cannot show the
// file's bytes (a fault plan installed, a write past the end), all of them
// go out. The file holds the bytes written in every case.
TEST_F(TsPhysicalFile, AWriteSendsOnlyTheSpanOfBytesTheFileDoesNotHold) {
  struct TCase {
    const char* Name;
    std::int64_t At;
    std::int32_t Size;
    std::vector<std::int32_t> Changed;  // offsets into the write changed
    bool Flushed;
    bool Planned;
    std::int64_t Sent;  // bytes that go out
  };
  const TCase cases[] = {
      {"one byte inside", 4096, 4096, {1000}, false, false, 1},
      {"bytes apart, unaligned", 4001, 300, {3, 250}, false, false, 248},
      {"first and last byte", 8000, 513, {0, 512}, false, false, 513},
      {"nothing changed", 512, 80, {}, false, false, 0},
      {"one word, after a flush", 4096, 4096, {2048, 2055}, true, false, 8},
      {"under a fault plan", 4096, 4096, {1000}, false, true, 4096},
      {"past the end", 16000, 1000, {10}, false, false, 1000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = MakeFile("spans.dat", 16384);
    std::vector<std::uint8_t> expected = Pattern(16384);
    expected.resize(static_cast<std::size_t>(std::max<std::int64_t>(16384, c.At + c.Size)));
    TVersoPhysicalFile writer(&Manager, name);
    const std::int32_t handle = writer.Open();
    ASSERT_GT(handle, 0);
    writer.ForgetMappedSize();
    if (c.Flushed) {
      // As the engine's reads of the file map it.
      std::uint8_t probe = 0;
      ASSERT_TRUE(writer.ReadMapped(0, &probe, 1));
      ASSERT_TRUE(writer.Flush(handle));
    }
    std::vector<std::uint8_t> bytes(expected.begin() + c.At, expected.begin() + c.At + c.Size);
    for (const std::int32_t offset : c.Changed) bytes[static_cast<std::size_t>(offset)] ^= 0xFF;
    std::copy(bytes.begin(), bytes.end(), expected.begin() + c.At);
    TFaultyFilePlan plan;
    std::optional<TFaultyFileScope> scope;
    if (c.Planned) scope.emplace(plan);
    const TVersoSystemCallCounts before = VersoSystemCallCounts();
    ASSERT_EQ(writer.Seek(handle, soFromBeginning, c.At), c.At);
    ASSERT_EQ(writer.Write(handle, bytes.data(), c.Size), c.Size);
    EXPECT_EQ(writer.Seek(handle, soFromCurrent, 0), c.At + c.Size);
    const TVersoSystemCallCounts after = VersoSystemCallCounts();
    scope.reset();
    EXPECT_EQ(after.BytesWritten - before.BytesWritten, c.Sent);
    const std::int64_t calls =
        after.Writes - before.Writes + after.MappedWrites - before.MappedWrites;
    EXPECT_EQ(calls, c.Sent > 0 ? 1 : 0);
    if (c.Planned) {
      EXPECT_EQ(plan.Transfers(TVersoFileOperation::foWrite), std::vector<std::int64_t>{c.Size});
    }
    writer.Close(handle);
    EXPECT_EQ(StoredBytes(name), expected);
  }
}

// Another process cuts the file under the writer's mapping. Told to forget
// the size (its owner read the changed header), the writer lands the bytes
// through the system instead of in the cut-off tail of a mapped page,
// where they would be lost; not told, a write that meets the cut gives
// way to the system in the same way instead of ending the program.
TEST_F(TsPhysicalFile, AWriteAfterAnotherProcessCutTheFileIsNotLost) {
  struct TCase {
    const char* Name;
    bool OwnerForgets;
    std::int64_t Cut;
    std::int64_t At;
  };
  const TCase cases[] = {{"told, inside the cut page", true, 100, 200},
                         {"not told, past the cut page", false, 0, 5000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = MakeFile("cut-under-writer.dat", 16384);
    TVersoPhysicalFile writer(&Manager, name);
    const std::int32_t handle = writer.Open();
    ASSERT_GT(handle, 0);
    writer.ForgetMappedSize();
    const std::uint8_t first[4] = {1, 2, 3, 4};
    ASSERT_EQ(writer.Seek(handle, soFromBeginning, 8000), 8000);
    ASSERT_EQ(writer.Write(handle, first, 4), 4);
    ASSERT_EQ(::truncate(name.c_str(), c.Cut), 0);
    if (c.OwnerForgets) writer.ForgetMappedSize();
    const std::uint8_t later[3] = {7, 8, 9};
    ASSERT_EQ(writer.Seek(handle, soFromBeginning, c.At), c.At);
    ASSERT_EQ(writer.Write(handle, later, 3), 3);
    writer.Close(handle);
    const std::vector<std::uint8_t> stored = StoredBytes(name);
    ASSERT_EQ(static_cast<std::int64_t>(stored.size()), c.At + 3);
    EXPECT_EQ(std::vector<std::uint8_t>(stored.end() - 3, stored.end()),
              std::vector<std::uint8_t>(later, later + 3));
  }
}

// A file cut under the mapping, by another process or through this file
// object, must not end the program: the mapped read gives way, and what
// is left of the file maps again.
TEST_F(TsPhysicalFile, AFileCutUnderTheWholeMappingIsReadInstead) {
  const std::string name = MakeFile("cutwhole.dat", 20000);
  TVersoPhysicalFile reader(&Manager, name);
  const std::int32_t handle = reader.Open();
  ASSERT_GT(handle, 0);
  std::vector<std::uint8_t> seen(100);
  ASSERT_TRUE(reader.ReadMapped(19000, seen.data(), 100));
  ASSERT_EQ(::truncate(name.c_str(), 100), 0);
  EXPECT_FALSE(reader.ReadMapped(19000, seen.data(), 100));
  EXPECT_FALSE(reader.ReadMapped(12000, seen.data(), 100));
  ASSERT_TRUE(reader.ReadMapped(0, seen.data(), 100));
  EXPECT_EQ(seen, Pattern(100));
  ASSERT_EQ(::truncate(name.c_str(), 20000), 0);
  ASSERT_TRUE(reader.ReadMapped(19000, seen.data(), 100));
  ASSERT_EQ(reader.Seek(handle, soFromBeginning, 50), 50);
  ASSERT_EQ(reader.Write(handle, nullptr, 0), 0);
  EXPECT_FALSE(reader.ReadMapped(19000, seen.data(), 100));
  EXPECT_FALSE(reader.ReadMapped(40, seen.data(), 20));
}

TEST_F(TsPhysicalFile, AFileShorterThanTheBytesAskedForIsNotMapped) {
  const std::string name = MakeFile("short.dat", 2);
  TVersoPhysicalFile file(&Manager, name);
  ASSERT_GT(file.Open(), 0);
  std::uint8_t seen[4] = {};
  EXPECT_FALSE(file.ReadMappedStart(seen, 4));
  TVersoMemoryFile memory(&Manager, "/mem/start.dat");
  EXPECT_FALSE(memory.ReadMappedStart(seen, 4));
}

}  // namespace

}  // namespace o_s_files_test
