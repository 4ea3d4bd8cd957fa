// The engine manager's lifecycle, settings and lock-byte layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "tablestore/core/EngineManager.h"
#include "tests/support/TempFolder.h"

namespace engine_manager_test {

namespace {

// Pins down what callers of the engine manager depend on: its defaults, its lock-byte arithmetic,
// and what it owns and for how long. A fresh manager already has its names, signature and buffer
// settings, but Initialize must run before the file limits, lock layout, locales and custom
// functions exist, and Reset takes the activation back. The events are plain function members that
// tests set before the call that consults them. The lock layout is checked twice, as fixed numbers
// and as real locks on a memory file and a disk file.
TEST(TsEngineManager, SettingsAfterCreation) {
  TVersoEngineManager m;
  EXPECT_FALSE(m.Initialized());
  EXPECT_FALSE(m.IsServer);
  EXPECT_EQ(m.Signature().size(), 10u);
  EXPECT_EQ(m.SignatureDigest(), MD5String(m.Signature()));
  const std::vector<std::pair<std::string, std::string>> extensions = {
      {m.DataExtension(), ".dat"},        {m.IndexExtension, ".idx"},
      {m.BlobExtension, ".blb"},          {m.DataBackupExtension, ".dbk"},
      {m.IndexBackupExtension, ".ibk"},   {m.BlobBackupExtension, ".bbk"},
      {m.DataUpgradeExtension, ".dup"},   {m.IndexUpgradeExtension, ".iup"},
      {m.BlobUpgradeExtension, ".bup"},   {m.DataTempExtension, ".dat"},
      {m.IndexTempExtension, ".idx"},     {m.BlobTempExtension, ".blb"},
      {m.LockFileName, "verso.lck"},
  };
  for (const auto& [value, expected] : extensions) EXPECT_EQ(value, expected);
  // Widened to 64 bits so that settings of different integer types fit one list. The two file
  // limits are still 0 here; Initialize fills them in.
  const std::vector<std::pair<std::int64_t, std::int64_t>> numbers = {
      {m.MaxDataBufferSize, 32768},  {m.MaxDataBufferCount, 8192},
      {m.MaxIndexBufferSize, 65536}, {m.MaxIndexBufferCount, 8192},
      {m.MaxBlobBufferSize, 32768},  {m.MaxBlobBufferCount, 8192},
      {m.FilterIndexThreshhold, 1},  {m.ReadLockTimeout, 90},
      {m.WriteLockTimeout, 90},      {m.TransLockTimeout, 90},
      {m.MaxReadLockCount, 100},     {m.MaximumFileSize, 0},
      {m.MaximumNumRecords, 0},      {m.TempTablesInDatabase, 0},
  };
  for (std::size_t i = 0; i < numbers.size(); ++i)
    EXPECT_EQ(numbers[i].first, numbers[i].second) << "setting " << i;
}

// The digest is stored state derived from the signature, so a setter that changed only the text
// would leave the two out of step.
TEST(TsEngineManager, SettingTheSignatureRecomputesItsDigest) {
  TVersoEngineManager m;
  m.SetSignature("OtherSig10");
  EXPECT_EQ(m.Signature(), "OtherSig10");
  EXPECT_EQ(m.SignatureDigest(), MD5String("OtherSig10"));
}

TEST(TsEngineManager, InitializeSetsLimitsAndTheLockLayout) {
  TVersoEngineManager m;
  m.Initialize("my.lck");
  EXPECT_TRUE(m.Initialized());
  EXPECT_EQ(m.LockFileName, "my.lck");
  EXPECT_EQ(m.MaximumFileSize, 128000000000LL);
  EXPECT_EQ(m.MaximumNumRecords, 1000000000);
  const TVersoLockLayout& l = m.LockLayout();
  // The areas are stacked downwards, each base being the top of its area. File locks start at
  // 0x7FFFFFFFFFFFFFFF - 0xFFFF = 0x7FFFFFFFFFFF0000, which is the transaction base; that less
  // 0x1000 gives 0x7FFFFFFFFFFEF000, the base for table locks. In the same way the record base
  // less 1000000000 is the semaphore base. Changing one range therefore moves the bases below it.
  const std::vector<std::pair<std::int64_t, std::int64_t>> layout = {
      {l.FileLockByte, 0x7FFFFFFFFFFFFFFFLL},       {l.FileLockRange, 0xFFFF},
      {l.TransLockByte, 0x7FFFFFFFFFFF0000LL},      {l.TransLockRange, 0x1000},
      {l.ReadLockByte, 0x7FFFFFFFFFFEF000LL},       {l.WriteLockByte, 0x7FFFFFFFFFFEF000LL},
      {l.TransWriteLockByte, 0x7FFFFFFFFFFEF000LL}, {l.ReadLockRange, 0xFFFF},
      {l.WriteLockRange, 0xFFFF},                   {l.TransWriteLockRange, 0xFFFF000},
      {l.RecordLockByte, 0x7FFFFFFFFFFFFFFFLL},     {l.RecordLockRange, 1000000000},
      {l.SemaphoreLockByte, 0x7FFFFFFFC46535FFLL},  {l.SemaphoreLockRange, 1024},
  };
  for (std::size_t i = 0; i < layout.size(); ++i)
    EXPECT_EQ(layout[i].first, layout[i].second) << "layout field " << i;
  EXPECT_GT(m.LocaleList().Count(), 0);
}

// What the lock protocol relies on: every lock of the layout, from the
// lowest to the one at the very top byte, can be taken and released on
// both kinds of file, no two tables' ranges meet, and no lock byte comes
// near stored data or the byte that stands for an open of the file.
TEST(TsEngineManager, EveryLockOfTheLayoutFitsBelowTheTop) {
  // The argument is the record limit that Initialize sets; it becomes RecordLockRange.
  const TVersoLockLayout l = MakeLockLayout(1000000000);
  struct Lock {
    std::int64_t Offset;
    std::int64_t Length;
  };
  // Table numbers count from 1. With 4096 as the highest, the write ranges fill
  // TransWriteLockRange exactly: 4096 * 0xFFFF = 0xFFFF000.
  const std::int64_t lastTable = 4096;
  // Offsets are formed as the lock code needs them, base minus a distance, so the sums must stay
  // positive in a signed 64-bit value. Some entries overlap on purpose: the first, at
  // 0x7FFFFFFFFFFFFFFD, lies inside the second.
  const std::vector<Lock> locks = {
      {l.FileLockByte - l.FileLockRange + 65534 - 1, 1},  // highest lock-file read slot
      {l.FileLockByte - l.FileLockRange, l.FileLockRange},
      {l.ReadLockByte - 1 * l.ReadLockRange + 65534 - 1, 1},
      {l.WriteLockByte - lastTable * l.WriteLockRange, l.WriteLockRange},
      {l.TransLockByte - lastTable, 1},
      {l.TransLockByte - l.TransLockRange, l.TransLockRange},
      {l.TransWriteLockByte - l.TransWriteLockRange, l.TransWriteLockRange},
      {l.RecordLockByte - 1, 1},
      {l.RecordLockByte - l.RecordLockRange, l.RecordLockRange},
      {l.SemaphoreLockByte - 1024, 1},
  };
  TTempFolder folder;
  TVersoMemoryFile memory(nullptr, "/mem/locks");
  TVersoPhysicalFile disk(nullptr, folder.File("locks"));
  ASSERT_GT(memory.CreateNew(), 0);
  ASSERT_GT(disk.CreateNew(), 0);
  for (TVersoSharedFile* file : {static_cast<TVersoSharedFile*>(&memory),
                                 static_cast<TVersoSharedFile*>(&disk)}) {
    // Overlapping entries are why a lock is released before the next is taken. This shows that a
    // range can be locked at all, not that two of them conflict.
    for (const Lock& lock : locks) {
      const LockOffset offset{static_cast<std::uint64_t>(lock.Offset)};
      const LockLength length{static_cast<std::uint64_t>(lock.Length)};
      EXPECT_TRUE(file->Lock(length, offset)) << lock.Offset;
      EXPECT_TRUE(file->Unlock(length, offset)) << lock.Offset;
      EXPECT_GT(lock.Offset, static_cast<std::int64_t>(ShareModeLockByte));
    }
  }
  EXPECT_EQ(l.SemaphoreLockByte - 1024, 0x7FFFFFFFC46531FFLL);
  // A read byte of a table lies inside its own write range; neighbours do
  // not meet.
  for (const std::int64_t t : {std::int64_t{1}, std::int64_t{2}, lastTable}) {
    const std::int64_t writeStart = l.WriteLockByte - t * l.WriteLockRange;
    // For table 1 the write range runs from 0x7FFFFFFFFFFDF001 up to, but not including,
    // 0x7FFFFFFFFFFEF000, and the highest read slot is 0x7FFFFFFFFFFEEFFE, one byte below its
    // last. A writer locking the whole range thus covers the readers' slots.
    const std::int64_t readHigh = l.ReadLockByte - t * l.ReadLockRange + 65534 - 1;
    EXPECT_LT(readHigh, writeStart + l.WriteLockRange);
    // A lower table number sits higher up, so table t - 1 must start no lower than where table t
    // ends. For t = 1 the bound is WriteLockByte itself.
    EXPECT_GE(l.WriteLockByte - (t - 1) * l.WriteLockRange, writeStart + l.WriteLockRange);
  }
  EXPECT_EQ(l.TransWriteLockByte - l.TransWriteLockRange,
            l.WriteLockByte - lastTable * l.WriteLockRange);
}

TEST(TsEngineManager, Versions) {
  const char* const texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (std::uint8_t v = 0; v <= 6; ++v) {
    EXPECT_TRUE(TVersoEngineManager::ValidVersion(v));
    EXPECT_EQ(TVersoEngineManager::VersionToStr(v), texts[v]);
  }
  // 7 is the first number past the known versions and 255 the largest the type holds. An unknown
  // version gives an empty text, not an error.
  for (const std::uint8_t v : {7, 8, 255}) {
    EXPECT_FALSE(TVersoEngineManager::ValidVersion(v));
    EXPECT_EQ(TVersoEngineManager::VersionToStr(v), "");
  }
}

TEST(TsEngineManager, ResetThenInitializeLeavesNothingOfTheEarlierActivation) {
  TVersoEngineManager m;
  m.OnGetCustomFunctions = [](std::vector<TVersoFunctionDefinition>& definitions, std::size_t) {
    definitions.resize(2);
    definitions[0].FunctionName = "ONE";
    definitions[1].FunctionName = "TWO";
  };
  m.Initialize("verso.lck");
  EXPECT_EQ(m.FunctionDefinitionCount(), 2u);
  // The manager takes over the raw pointer, so the test doesn't delete it.
  m.AddSession(new TVersoBaseObject());
  TVersoSharedFile* file = nullptr;
  ASSERT_GT(m.CreateFile("/mem/a.dat", true, file, false, false), 0);
  m.Reset();
  EXPECT_FALSE(m.Initialized());
  EXPECT_EQ(m.FunctionDefinitionCount(), 0u);
  EXPECT_EQ(m.SessionCount(), 0);
  EXPECT_EQ(m.FileCount(true), 0);
  EXPECT_EQ(m.LocaleList().Count(), 0);
  // Without this the second Initialize would ask again and get two definitions, hiding whether the
  // old ones had been dropped.
  m.OnGetCustomFunctions = nullptr;
  m.Initialize("verso.lck");
  EXPECT_EQ(m.FunctionDefinitionCount(), 0u);
  EXPECT_FALSE(m.FileExists("/mem/a.dat", true, false));
}

TEST(TsEngineManager, AtMost1023CustomFunctionsAreTaken) {
  TVersoEngineManager m;
  std::size_t askedFor = 0;
  m.OnGetCustomFunctions = [&](std::vector<TVersoFunctionDefinition>& definitions,
                               std::size_t maxCount) {
    askedFor = maxCount;
    // Overfills on purpose: the maximum passed in is only a request, and the manager itself has to
    // cut the list to 1023.
    definitions.resize(1500);
  };
  m.Initialize("verso.lck");
  EXPECT_EQ(askedFor, 1023u);
  EXPECT_EQ(m.FunctionDefinitionCount(), 1023u);
}

TEST(TsEngineManager, SessionsAreOwned) {
  TVersoEngineManager m;
  auto* first = new TVersoBaseObject();
  auto* second = new TVersoBaseObject();
  m.AddSession(first);
  m.AddSession(second);
  EXPECT_EQ(m.SessionCount(), 2);
  m.CloseSession(first);
  EXPECT_EQ(m.SessionCount(), 1);
  EXPECT_EQ(m.GetSession(0), second);
  // A session that was never added must be left alone; this one lives on the stack, so deleting it
  // would be an error.
  TVersoBaseObject stranger;
  m.CloseSession(&stranger);
  EXPECT_EQ(m.SessionCount(), 1);
}

TEST(TsEngineManager, TheNewestManagerIsTheProcesssManager) {
  {
    TVersoEngineManager m;
    EXPECT_EQ(&GetVersoEngineManager(), &m);
    EXPECT_EQ(&GetEngineManager(), static_cast<TVersoEngineManagerBase*>(&m));
  }
  // With the scoped manager destroyed, the getter must not hand out a dangling reference but
  // another manager, and the same one on repeated calls.
  TVersoEngineManager& fallback = GetVersoEngineManager();
  EXPECT_EQ(&GetEngineManager(), static_cast<TVersoEngineManagerBase*>(&fallback));
  EXPECT_EQ(&GetVersoEngineManager(), &fallback);
}

TEST(TsEngineManager, CompressionRoundTripsAndARunawayReplacementIsStopped) {
  TVersoEngineManager m;
  const std::vector<std::uint8_t> plain(5000, 'a');
  std::vector<std::uint8_t> packed;
  m.Compress(plain.data(), 5000, 6, packed);
  std::vector<std::uint8_t> back;
  m.Decompress(packed.data(), static_cast<std::int32_t>(packed.size()), back, 5000);
  EXPECT_EQ(back, plain);
  // Set only after the round trip, which needs the built-in step. It returns 10000 bytes where
  // 5000 are expected, and that must raise error 15002.
  m.OnDecompress = [](const void*, std::int32_t, std::vector<std::uint8_t>& out, std::int64_t) {
    out.assign(10000, 0);
  };
  try {
    m.Decompress(packed.data(), static_cast<std::int32_t>(packed.size()), back, 5000);
    ADD_FAILURE() << "no error";
  } catch (const EVersoEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 15002);
  }
}

TEST(TsEngineManager, CryptoEventsReplaceTheBuiltInSteps) {
  TVersoEngineManager m;
  int blocks = 0;
  m.OnEncryptBlock = [&](void*, std::uint8_t* block) {
    ++blocks;
    block[0] ^= 0xFF;
  };
  // Twenty bytes make two 8-byte blocks and a 4-byte tail, so the event runs twice and the bytes
  // from 16 on are left as they were.
  std::uint8_t buffer[20] = {};
  void* data = nullptr;
  std::int32_t size = 0;
  m.CryptoInit("key", 3, data, size);
  m.Encrypt(data, buffer, 20);
  // CryptoInit hands its allocated state to the caller, who frees it once Encrypt no longer needs
  // it.
  std::free(data);
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[16], 0);  // the tail shorter than a block stays plain
}

}  // namespace

}  // namespace engine_manager_test
