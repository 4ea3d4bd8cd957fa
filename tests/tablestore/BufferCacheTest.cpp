// The buffer cache against a plain model of the file, its read-ahead
// windows and write runs (counted by a file kind that counts its
// transfers), its growth and trimming, and its failure paths: a failed or
// short write keeps every change queued and raises 9218, and nothing
// already stored is touched.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/format/BufferCache.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FaultyFile.h"

namespace buffer_cache_test {

namespace {

// Unit n begins at byte 64 + (n - 1) * unit size, so with 8-byte units unit 1 lies at 64 and unit
// 3 at 80. Runs, UnitByte and CheckVisit all calculate with this.
constexpr std::int64_t UnitHeaderSize = 64;

// A buffered file of plain units: a 64-byte header that holds only the
// number of units used, then the units. It counts its reads and writes.
class TUnitFile : public TVersoBufferedFile {
public:
  TUnitFile(TVersoTableManagerBase* TableManager, std::int32_t UnitSize, std::int32_t MaxBuffers)
      : TVersoBufferedFile(TableManager), FUnitSize(UnitSize), FMaxBuffers(MaxBuffers) {}
  // Closing here rather than leaving it to a base destructor keeps this class's overrides in force
  // for any virtual call made while closing.
  ~TUnitFile() override { CloseFile(); }

  std::unique_ptr<TVersoBuffer> NewBufferObject() override {
    return std::make_unique<TVersoBuffer>(this);
  }
  [[noreturn]] void RaiseBufferError() override { RaiseTableError(VERSO_FILECORRUPT); }
  // The limit of 1000 units is checked against the count alone, so a test reaches it with SetUsed
  // and needs no file of that size.
  void CheckCanGrow() override {
    if (FUsed >= 1000) RaiseTableError(VERSO_TABLEFULL);
  }
  void AddUnit() override { ++FUsed; }
  std::int32_t MaxBufferCount() const override { return FMaxBuffers; }
  // The division drops the remainder and the result is kept at 1 or more: a capacity of 64 gives
  // 16, a capacity of 3 would give 0 and gives 1.
  std::int32_t ReadAheadCapacity() const override { return std::max(1, BufferCapacity() / 4); }
  // Block size and buffer size are the same here, so one buffer holds exactly one unit and a unit
  // number is also a buffer number.
  std::int32_t IOBlockSize() const override { return FUnitSize; }
  std::int32_t BufferSize() const override { return FUnitSize; }
  std::int64_t HeaderSize() const override { return UnitHeaderSize; }
  std::int32_t IOBlocksUsed() const override { return FUsed; }
  std::int32_t LastUpdateStamp() const override { return 0; }
  std::int32_t MRUBuffers() const override { return 2; }
  std::int32_t BufferExpand() const override { return 3; }
  // Cursor and direction are ignored: the test sets the window length with SetReadAhead, and it
  // stays at 1 until then.
  std::int32_t ReadAheadCount(TVersoCursorBase*, int) override { return FReadAhead; }

  // Nothing is decoded on opening, so whoever opens a file must give the unit count with SetUsed,
  // as MakeFile does.
  void ReadHeader() override {}
  // The count goes into the first four bytes, little-endian, and the other 60 stay zero. The write
  // passes through this class's Write, so it is recorded at position 0, where Runs leaves it out.
  // It also leaves the file position at the first unit, which MakeFile relies on when it writes
  // the units without a seek.
  bool WriteHeader(bool) override {
    std::vector<std::uint8_t> header(UnitHeaderSize, 0);
    PutInt32LE(header.data(), FUsed);
    LockFile();
    Seek(0, 0);
    Write(header.data(), static_cast<std::int32_t>(header.size()));
    UnlockFile();
    return true;
  }
  void UpdateHeaderStamp() override {}
  void CheckHeader() override {}
  bool RepairHeader(TVersoCursorBase*, bool) override { return true; }
  bool CheckForChanges() override { return false; }

  // The size asked for is noted before the transfer, so a read that fails is counted too.
  std::int32_t Read(void* Buffer, std::int32_t NumBytes, bool IgnoreLessBytes) override {
    ReadSizes.push_back(NumBytes);
    return TVersoBufferedFile::Read(Buffer, NumBytes, IgnoreLessBytes);
  }
  void Write(const void* Buffer, std::int32_t NumBytes) override {
    // The position has to be taken before the transfer moves it.
    WritePositions.push_back(GetPos());
    WriteSizes.push_back(NumBytes);
    TVersoBufferedFile::Write(Buffer, NumBytes);
  }

  // Changes the count only, not the file. Tests use this to claim units the file does not hold.
  void SetUsed(std::int32_t Value) { FUsed = Value; }
  void SetReadAhead(std::int32_t Value) { FReadAhead = Value; }
  void ClearCounts() {
    ReadSizes.clear();
    WriteSizes.clear();
    WritePositions.clear();
  }
  // Unit numbers of the runs written since ClearCounts.
  std::vector<std::pair<std::int32_t, std::int32_t>> Runs() const {
    std::vector<std::pair<std::int32_t, std::int32_t>> runs;
    for (std::size_t i = 0; i < WriteSizes.size(); ++i) {
      // A write that starts inside the header is no run of units.
      if (WritePositions[i] < UnitHeaderSize) continue;
      // With 8-byte units a write of 24 bytes at position 80 gives first = (80 - 64) / 8 + 1 = 3
      // and last = 3 + 3 - 1 = 5, the run {3, 5}.
      const auto first = static_cast<std::int32_t>((WritePositions[i] - UnitHeaderSize) / FUnitSize) + 1;
      runs.emplace_back(first, first + WriteSizes[i] / FUnitSize - 1);
    }
    return runs;
  }

  std::vector<std::int32_t> ReadSizes;
  // WriteSizes and WritePositions run in step: element i of both belongs to the same write, so
  // they must be filled and cleared together.
  std::vector<std::int32_t> WriteSizes;
  std::vector<std::int64_t> WritePositions;

private:
  std::int32_t FUnitSize;
  std::int32_t FMaxBuffers;
  std::int32_t FUsed = 0;
  std::int32_t FReadAhead = 1;
};

// Stands in for the table that owns the file. A test decides through the public fields whether a
// read seems to have met a change by somebody else.
class TTestTable : public TVersoTableManagerBase {
public:
  std::string TableName() const override { return "Units"; }
  bool InTransaction() const override { return Transaction; }
  // The read is carried out whatever the answer, so with ReportChange set the units have been
  // fetched although the caller is told that they may not agree. ChangeChecks counts how often the
  // cache asked.
  bool ReadAgreeingUnits(TUnitRead Read) override {
    ++ChangeChecks;
    Read();
    return !ReportChange;
  }
  bool Transaction = false;
  bool ReportChange = false;
  int ChangeChecks = 0;
};

// Gives each file a name of its own. MakeFile closes a file and opens it again by name, so a
// repeated name could bring in the units of an earlier one.
int NameCounter = 0;

class TsBufferCache : public ::testing::Test {
public:
  // A new in-memory file with Units units whose bytes are all equal to
  // the unit number, opened exclusively or shared.
  std::unique_ptr<TUnitFile> MakeFile(std::int32_t Units, bool Exclusive, std::int32_t MaxBuffers,
                                      std::int32_t UnitSize = 8) {
    const std::string name = "Memory/tc_cache_" + std::to_string(++NameCounter) + ".dat";
    {
      // The maker writes header and units directly, without the cache, and is closed before the
      // file is opened for the test. The object handed out therefore starts with an empty cache
      // and empty transfer lists.
      TUnitFile maker(&Table, UnitSize, MaxBuffers);
      maker.SetInMemory(true);
      maker.SetFileName(name);
      maker.CreateFile();
      maker.SetUsed(Units);
      maker.WriteHeader(true);
      std::vector<std::uint8_t> unit(UnitSize);
      for (std::int32_t n = 1; n <= Units; ++n) {
        // The number is cut to one byte, so units 256 apart would look alike; the files made here
        // have at most 20 units.
        std::fill(unit.begin(), unit.end(), static_cast<std::uint8_t>(n));
        maker.Write(unit.data(), UnitSize);
      }
      maker.CloseFile();
    }
    auto file = std::make_unique<TUnitFile>(&Table, UnitSize, MaxBuffers);
    file->SetInMemory(true);
    file->SetFileName(name);
    file->SetExclusive(Exclusive);
    file->OpenFile();
    // The count must be set by hand because ReadHeader does nothing; without it the file would
    // seem to have no units.
    file->SetUsed(Units);
    file->InitializeBuffers();
    return file;
  }

  static std::vector<std::uint8_t> FileBytes(TUnitFile& File) {
    const std::int64_t size = File.GetSize();
    std::vector<std::uint8_t> bytes(size);
    File.LockFile();
    File.Seek(0, 0);
    // The qualified call goes past the counting Read and past the cache: the bytes are those
    // stored in the file, without changes that still wait for a flush, and ReadSizes stays as it
    // was.
    File.TVersoEngineFile::Read(bytes.data(), static_cast<std::int32_t>(size), false);
    File.UnlockFile();
    return bytes;
  }

  // The first byte is enough, because the tests fill a whole unit with one value. Unit 4 of 8-byte
  // units is found at 64 + 3 * 8 = 88.
  static std::uint8_t UnitByte(const std::vector<std::uint8_t>& Bytes, std::int32_t Unit,
                               std::int32_t UnitSize = 8) {
    return Bytes[UnitHeaderSize + static_cast<std::size_t>(Unit - 1) * UnitSize];
  }

  // Marks the unit changed (all bytes Value) and ends the use.
  static void Change(TUnitFile& File, std::int32_t Unit, std::uint8_t Value) {
    TVersoBuffer* b = nullptr;
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(File.GetBuffer(nullptr, 0, b, ReadAheadNone, false, Unit));
    std::memset(b->Data(), Value, b->Size());
    b->SetDirty(true);
    File.PutBuffer(b);
  }

  // The files keep a pointer to this table. As a member of the fixture it outlives the files that
  // a test body holds.
  TTestTable Table;
};

// --- Against a model ----------------------------------------------------------------

// Each unit of a visited run with its number.
template <class TVisit>
void VisitEachUnit(TVersoBufferedFile& File, std::int32_t First, std::int32_t Count, TVisit Visit) {
  // VisitRun may hand over several units at once, so each run is split here. In a run that starts
  // at unit 3 with 8-byte units, unit 5 is found 16 bytes into the data.
  const std::int32_t unit = File.IOBlockSize();
  File.VisitRun(First, Count, [&](std::int32_t RunFirst, std::int32_t RunCount, std::uint8_t* Data) {
    for (std::int32_t i = 0; i < RunCount; ++i) Visit(RunFirst + i, Data + i * unit);
  });
}

// A visit of a random run of the units the file holds shows each unit as
// the model has it, whatever of it is cached, held or waiting to be written.
void CheckVisit(TUnitFile& File, const std::vector<std::uint8_t>& Model, std::mt19937& Rng) {
  // A unit added at the end is counted before any flush has put it into the file. Taking the
  // smaller of the two numbers limits the visit to units that are both stored and counted. The 8
  // is MakeFile's default unit size, so this check fits only files made with it.
  const auto inFile = static_cast<std::int32_t>((File.GetSize() - UnitHeaderSize) / 8);
  const std::int32_t units = std::min(inFile, File.IOBlocksUsed());
  if (units <= 0) return;
  const std::int32_t first = static_cast<std::int32_t>(Rng() % units) + 1;
  // The run is cut to the units that are left: with 20 units and a first unit of 18, count is 1, 2
  // or 3.
  const std::int32_t count = static_cast<std::int32_t>(Rng() % (units - first + 1)) + 1;
  VisitEachUnit(File, first, count, [&](std::int32_t Number, std::uint8_t* Data) {
    EXPECT_EQ(Data[0], Model[Number]) << "visited unit " << Number;
  });
}

void RunModel(TsBufferCache& Fixture, bool Exclusive, std::uint32_t Seed,
              std::unique_ptr<TUnitFile> File) {
  std::mt19937 rng(Seed);
  // Visits draw from a generator of their own, so they do not shift the sequence of operations
  // that a seed stands for.
  std::mt19937 visitRng(Seed + 1000);
  std::vector<std::uint8_t> model(File->IOBlocksUsed() + 1);  // model[n]: byte of unit n
  for (std::size_t n = 1; n < model.size(); ++n) model[n] = static_cast<std::uint8_t>(n);
  // Buffers not yet put back, at most two and no buffer twice. If a held buffer is asked for
  // again, that second use ends at once, so each GetBuffer is matched by one PutBuffer.
  std::vector<TVersoBuffer*> held;
  for (int step = 0; step < 3000; ++step) {
    // 0 to 5 ask for a unit, 6 and 7 put a held buffer back, 8 flushes and 9 adjusts the cache. A
    // 6 or 7 with nothing held falls through to the adjustment, and a 9 with something held does
    // nothing but the visit.
    const int op = static_cast<int>(rng() % 10);
    const auto used = File->IOBlocksUsed();
    if (op < 6) {
      // The range goes one past the end: with 20 units used it is 1 to 21, and 21 adds a unit.
      const std::int32_t unit = static_cast<std::int32_t>(rng() % (used + 1)) + 1;
      const int direction = static_cast<int>(rng() % 3);
      File->SetReadAhead(static_cast<std::int32_t>(rng() % 6) + 1);
      TVersoBuffer* b = nullptr;
      ASSERT_TRUE(File->GetBuffer(nullptr, 0, b, direction, true, unit));
      ASSERT_EQ(b->Number(), unit);
      // A new unit comes zeroed, so its model byte is 0. It must be added before the comparison
      // below reads it.
      if (unit == used + 1) model.push_back(0);
      ASSERT_EQ(b->Data()[0], model[unit]) << "unit " << unit << " step " << step;
      if (rng() % 2) {
        const auto value = static_cast<std::uint8_t>(rng());
        // The whole buffer gets one value, so that a single model byte can stand for the unit.
        std::memset(b->Data(), value, b->Size());
        b->SetDirty(true);
        model[unit] = value;
      }
      // Holding a buffer blocks its reuse and its writing.
      if (held.size() < 2 && rng() % 4 == 0 &&
          std::find(held.begin(), held.end(), b) == held.end())
        held.push_back(b);
      else
        File->PutBuffer(b);
    } else if (op < 8 && !held.empty()) {
      File->PutBuffer(held.back());
      held.pop_back();
    } else if (op == 8) {
      // A shared cache may not flush while a queued buffer is in use.
      if (Exclusive || held.empty()) File->FlushBuffers();
    } else if (held.empty()) {
      File->AdjustBuffers();
      if (Exclusive) {
        // Only the exclusive cache is held to the limit: it can write changes to make room,
        // whereas a shared one grows while its buffers wait to be written.
        EXPECT_LE(File->BufferCount(), File->MaxBufferCount());
      }
    }
    CheckVisit(*File, model, visitRng);
  }
  // Held buffers must go back first, because a flush passes over a buffer in use and its change
  // would be missing from the bytes compared below.
  for (TVersoBuffer* b : held) File->PutBuffer(b);
  File->FlushBuffers();
  EXPECT_EQ(File->PendingWriteCount(), 0);
  const std::vector<std::uint8_t> bytes = TsBufferCache::FileBytes(*File);
  // This also guards the loop below: in a file that is too short UnitByte would read past the end
  // of the bytes.
  ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), File->FileSize());
  for (std::int32_t n = 1; n < static_cast<std::int32_t>(model.size()); ++n)
    EXPECT_EQ(TsBufferCache::UnitByte(bytes, n), model[n]) << "unit " << n;
  (void)Fixture;
}

TEST_F(TsBufferCache, MatchesModelUnderRandomUseWithTinyCaches) {
  for (const bool exclusive : {true, false})
    for (const std::int32_t maxBuffers : {1, 2, 3})
      for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(testing::Message() << "exclusive " << exclusive << " max " << maxBuffers
                                        << " seed " << seed);
        // Twenty units against one to three buffers make nearly every request compete for room, so
        // reuse, early writes and growth come up all the time. In all 2 * 3 * 3 = 18 runs of 3000
        // steps are made.
        RunModel(*this, exclusive, seed, MakeFile(20, exclusive, maxBuffers));
      }
}

// --- Units at the end and unit 0 ---------------------------------------------------

TEST_F(TsBufferCache, NewUnitAtTheEndIsZeroedAndLeavesTheFileAlone) {
  auto file = MakeFile(3, true, 4);
  const std::int64_t sizeBefore = file->GetSize();
  file->ClearCounts();
  // The order matters: only the unit right after the last one can be added, so 5 becomes possible
  // once 4 has been counted.
  for (std::int32_t unit : {4, 5}) {
    TVersoBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, unit));
    EXPECT_EQ(b->Number(), unit);
    EXPECT_EQ(file->IOBlocksUsed(), unit);
    for (std::int32_t i = 0; i < b->Size(); ++i) EXPECT_EQ(b->Data()[i], 0);
    file->PutBuffer(b);
  }
  EXPECT_TRUE(file->ReadSizes.empty());
  EXPECT_TRUE(file->WriteSizes.empty());
  EXPECT_EQ(file->GetSize(), sizeBefore);
  // Left unchanged, the new units still reach the file with the next flush,
  // so that the file keeps the size its header gives.
  EXPECT_TRUE(file->FlushBuffers());
  EXPECT_EQ(file->GetSize(), file->FileSize());
}

TEST_F(TsBufferCache, UnitNumbersOutsideTheFileRaiseTheBufferError) {
  auto file = MakeFile(3, true, 4);
  // Units 1 to 3 exist and 4 would be added, which makes 5 the first number refused above and 0
  // the first refused below.
  for (std::int32_t unit : {0, -1, 5, 1000}) {
    TVersoBuffer* b = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] { file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, unit); }),
              VERSO_FILECORRUPT)
        << unit;
    EXPECT_EQ(b, nullptr);
  }
}

TEST_F(TsBufferCache, FullFileRaisesTableFull) {
  auto file = MakeFile(0, true, 4);
  file->SetUsed(1000);
  TVersoBuffer* b = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 1001); }),
            VERSO_TABLEFULL);
  // CheckCanGrow raises before AddUnit has counted the unit, so a refused addition leaves the
  // count as it was.
  EXPECT_EQ(file->IOBlocksUsed(), 1000);
}

// --- Flush runs ----------------------------------------------------------------------

TEST_F(TsBufferCache, ExclusiveFlushWritesRunsInUnitOrder) {
  auto file = MakeFile(10, true, 8);
  for (std::int32_t unit : {5, 3, 4, 7}) Change(*file, unit, 0xA0);
  file->ClearCounts();
  EXPECT_TRUE(file->FlushBuffers());
  using Run = std::pair<std::int32_t, std::int32_t>;
  // Changed in the order 5, 3, 4, 7, the units are sorted first, so 3 to 5 go out in one write;
  // the gap at 6 starts a second one.
  EXPECT_EQ(file->Runs(), (std::vector<Run>{{3, 5}, {7, 7}}));
  // False means that nothing was written, since the first flush left nothing waiting.
  EXPECT_FALSE(file->FlushBuffers());
}

TEST_F(TsBufferCache, SharedFlushWritesRunsInQueueOrder) {
  auto file = MakeFile(10, false, 8);
  for (std::int32_t unit : {5, 3, 4, 7}) Change(*file, unit, 0xA0);
  file->ClearCounts();
  EXPECT_TRUE(file->FlushBuffers());
  using Run = std::pair<std::int32_t, std::int32_t>;
  // Only units that follow each other in the queue are joined: 5 was queued before 3 and 4 and so
  // goes out alone, although it adjoins them in the file.
  EXPECT_EQ(file->Runs(), (std::vector<Run>{{5, 5}, {3, 4}, {7, 7}}));
  const auto bytes = FileBytes(*file);
  for (std::int32_t unit : {3, 4, 5, 7}) EXPECT_EQ(UnitByte(bytes, unit), 0xA0);
  EXPECT_EQ(UnitByte(bytes, 6), 6);
}

TEST_F(TsBufferCache, BufferInUseIsNotWrittenInExclusiveMode) {
  auto file = MakeFile(4, true, 8);
  TVersoBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 2));
  b->SetDirty(true);
  file->PutBuffer(b);
  // The change is already queued when the unit is taken again; being in use is enough to hold its
  // writing back until it is put back.
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 2));
  file->ClearCounts();
  EXPECT_FALSE(file->FlushBuffers());
  file->PutBuffer(b);
  EXPECT_TRUE(file->FlushBuffers());
  EXPECT_EQ(file->WriteSizes.size(), 1u);
}

// --- Read-ahead windows ------------------------------------------------------------------

struct TReadAheadCase {
  const char* Name;
  std::vector<std::int32_t> Cached;
  std::int32_t Number;
  int Direction;
  std::int32_t Count;
  std::int32_t ExpectedUnits;
};

TEST_F(TsBufferCache, ReadAheadWindowsFollowTheCachedNeighbours) {
  // Forward from 10 with 8 units wanted, the window stops before 14 only if a unit below is cached
  // as well: 10 to 13, 4 units. With 14 alone cached it runs through it, 10 to 17. The file's end
  // cuts 18 to 20, 3 units, and its start cuts a backward window from 3 to units 1 to 3.
  const std::vector<TReadAheadCase> cases = {
      {"cached below and above", {5, 14}, 10, ReadAheadForward, 8, 4},
      {"cached above only", {14}, 10, ReadAheadForward, 8, 8},
      {"cached below only", {5}, 10, ReadAheadForward, 8, 8},
      {"near the end", {}, 18, ReadAheadForward, 8, 3},
      {"backward", {}, 10, ReadAheadBackward, 4, 4},
      {"backward near the start", {}, 3, ReadAheadBackward, 8, 3},
      {"no direction", {}, 10, ReadAheadNone, 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // With 64 buffers for 20 units nothing is given up, so the buffer count below is exact.
    auto file = MakeFile(20, true, 64);
    for (std::int32_t unit : c.Cached) {
      TVersoBuffer* b = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, unit));
      file->PutBuffer(b);
    }
    file->SetReadAhead(c.Count);
    file->ClearCounts();
    TVersoBuffer* b = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, c.Direction, true, c.Number));
    file->PutBuffer(b);
    // The whole window must come in with one transfer, not one for each unit.
    ASSERT_EQ(file->ReadSizes.size(), 1u);
    EXPECT_EQ(file->ReadSizes[0], c.ExpectedUnits * 8);
    EXPECT_EQ(file->MRUOrder().front(), c.Number);
    // Unit 14 lies inside the window only in the case named here and must not be counted twice: 1
    // + 8 - 1 = 8 buffers. With 5 and 14 cached it is 2 + 4 = 6.
    EXPECT_EQ(file->BufferCount(), static_cast<std::int32_t>(c.Cached.size()) + c.ExpectedUnits -
                                       (c.Name == std::string("cached above only") ? 1 : 0));
  }
}

TEST_F(TsBufferCache, ReadAheadRefreshesCleanBuffersOnly) {
  auto file = MakeFile(20, true, 64);
  Change(*file, 14, 0xEE);  // dirty, queued
  TVersoBuffer* held = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, held, ReadAheadNone, false, 15));
  std::memset(held->Data(), 0x77, held->Size());  // in use, not marked dirty
  TVersoBuffer* clean = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, clean, ReadAheadNone, false, 16));
  std::memset(clean->Data(), 0x55, clean->Size());  // a stale copy, clean
  file->PutBuffer(clean);
  // Nothing below 10 is cached, so the window of 8 is not cut short at 14 and covers 10 to 17,
  // with all three prepared units in it.
  file->SetReadAhead(8);
  TVersoBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadForward, true, 10));
  file->PutBuffer(b);
  EXPECT_EQ(file->FindCachedBuffer(14)->Data()[0], 0xEE);
  EXPECT_EQ(file->FindCachedBuffer(15)->Data()[0], 0x77);
  EXPECT_EQ(file->FindCachedBuffer(16)->Data()[0], 16);
  // The asked unit first, then the read-ahead units behind it.
  const auto order = file->MRUOrder();
  EXPECT_EQ(std::vector<std::int32_t>(order.begin(), order.begin() + 3),
            (std::vector<std::int32_t>{10, 11, 12}));
  file->PutBuffer(held);
}

// A unit that is written to make room while a read-ahead window is open,
// and then given up, must not come back from the window's older data.
TEST_F(TsBufferCache, UnitWrittenDuringAReadAheadWindowKeepsItsChange) {
  auto file = MakeFile(10, true, 3);
  Change(*file, 4, 0xAB);
  Change(*file, 8, 0xCD);
  TVersoBuffer* held = nullptr;
  // Unit 10 occupies the third and last buffer and cannot be reused while held, so room can come
  // only from the changed units 4 and 8.
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, held, ReadAheadNone, false, 10));
  // The window 3..6 needs room: the cache writes 4 and 8 and reuses them.
  file->SetReadAhead(4);
  TVersoBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadForward, true, 3));
  EXPECT_EQ(b->Data()[0], 3);
  file->PutBuffer(b);
  // Unit 4 lies in the window 3 to 6, whose data still had its old byte 4. Whether it is now
  // cached or read again, it must show the change.
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 4));
  EXPECT_EQ(b->Data()[0], 0xAB);
  file->PutBuffer(b);
  file->PutBuffer(held);
  EXPECT_EQ(UnitByte(FileBytes(*file), 4), 0xAB);
}

TEST_F(TsBufferCache, HitsAndMissesAreCounted) {
  auto file = MakeFile(6, true, 8);
  TVersoBuffer* b = nullptr;
  for (std::int32_t unit : {1, 2, 1, 2, 3, 7}) {
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, unit));
    file->PutBuffer(b);
  }
  // The first requests for 1, 2 and 3 miss. The repeated 1 and 2 are hits, and so is 7, which is
  // added behind the 6 units without a read. Three reads of 8 bytes give the 24 below.
  EXPECT_EQ(file->CacheMisses(), 3);
  EXPECT_EQ(file->CacheHits(), 3);
  EXPECT_EQ(file->Reads(), 3);
  EXPECT_EQ(file->TotalReads(), 24);
}

// --- Growth, reuse and trimming ---------------------------------------------------------

TEST_F(TsBufferCache, SharedCacheFullOfDirtyBuffersGrowsInsteadOfWriting) {
  auto file = MakeFile(10, false, 3);
  for (std::int32_t unit : {1, 2, 3}) Change(*file, unit, 0x11);
  EXPECT_EQ(file->BufferCapacity(), 3);
  file->ClearCounts();
  TVersoBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 4));
  file->PutBuffer(b);
  // The capacity grows by one step of BufferExpand, from 3 to 6, while only the one buffer needed
  // is added.
  EXPECT_EQ(file->BufferCapacity(), 3 + file->BufferExpand());
  EXPECT_TRUE(file->WriteSizes.empty());
  EXPECT_EQ(file->BufferCount(), 4);
  // A flush and an adjustment bring the cache back to its limit.
  file->FlushBuffers();
  file->AdjustBuffers();
  EXPECT_EQ(file->BufferCount(), 3);
  EXPECT_EQ(file->BufferCapacity(), 3);
}

TEST_F(TsBufferCache, ExclusiveCacheFullOfChangesWritesToMakeRoom) {
  auto file = MakeFile(10, true, 3);
  for (std::int32_t unit : {1, 2, 3}) Change(*file, unit, 0x11);
  file->ClearCounts();
  TVersoBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 4));
  file->PutBuffer(b);
  EXPECT_EQ(file->BufferCapacity(), 3);
  using Run = std::pair<std::int32_t, std::int32_t>;
  // One buffer would be enough for unit 4, yet all three waiting changes go out together in a
  // single write.
  EXPECT_EQ(file->Runs(), (std::vector<Run>{{1, 3}}));
}

// The oldest buffers changed, newer ones clean: the miss writes the
// changes and takes the oldest buffer, instead of passing over the changes
// to a clean one (and again on every later miss).
TEST_F(TsBufferCache, ExclusiveMissWritesOnceTheOldestBufferIsAChange) {
  auto file = MakeFile(10, true, 4);
  for (std::int32_t unit : {1, 2}) Change(*file, unit, 0x22);
  TVersoBuffer* b = nullptr;
  for (std::int32_t unit : {3, 4}) {
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, unit));
    file->PutBuffer(b);
  }
  file->ClearCounts();
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 5));
  file->PutBuffer(b);
  using Run = std::pair<std::int32_t, std::int32_t>;
  EXPECT_EQ(file->Runs(), (std::vector<Run>{{1, 2}}));
  EXPECT_EQ(file->FindCachedBuffer(1), nullptr);
  // Before the miss the order was 4, 3, 2, 1. Units 1 and 2 are written as one run, but only the
  // buffer of 1 is taken; 2 stays cached, now without a pending change.
  EXPECT_EQ(file->MRUOrder(), (std::vector<std::int32_t>{5, 4, 3, 2}));
  EXPECT_EQ(UnitByte(FileBytes(*file), 2), 0x22);
}

TEST_F(TsBufferCache, BufferAllNeverReuses) {
  auto file = MakeFile(10, true, 2);
  file->SetBufferAll(true);
  TVersoBuffer* b = nullptr;
  for (std::int32_t unit = 1; unit <= 6; ++unit) {
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, unit));
    file->PutBuffer(b);
  }
  // The limit of 2 does not apply here: six units asked for leave six buffers.
  EXPECT_EQ(file->BufferCount(), 6);
}

TEST_F(TsBufferCache, LeastRecentlyUsedCleanBufferIsReused) {
  auto file = MakeFile(10, true, 3);
  TVersoBuffer* b = nullptr;
  for (std::int32_t unit : {1, 2, 3, 1, 4}) {
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, unit));
    file->PutBuffer(b);
  }
  EXPECT_EQ(file->FindCachedBuffer(2), nullptr);
  // The second request for 1 moves it ahead of 3 and 2, so 2 is the oldest when 4 needs a buffer.
  EXPECT_EQ(file->MRUOrder(), (std::vector<std::int32_t>{4, 1, 3}));
}

// --- Change detection and short reads -------------------------------------------------

// The unit read again after the change stays cached: the caller's second
// try finds it without asking, so a busy table cannot refuse it forever.
TEST_F(TsBufferCache, MissOfSharedCursorReturnsFalseWhenTheTableChanged) {
  auto file = MakeFile(4, false, 4);
  Table.ReportChange = true;
  TVersoBuffer* b = nullptr;
  EXPECT_FALSE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 2));
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(Table.ChangeChecks, 1);
  EXPECT_NE(file->FindCachedBuffer(2), nullptr);
  EXPECT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 2));
  file->PutBuffer(b);
  // A hit does not ask the table, so the count stays at 1; the miss on unit 3 further down asks
  // again.
  EXPECT_EQ(Table.ChangeChecks, 1);
  Table.ReportChange = false;
  EXPECT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 3));
  file->PutBuffer(b);
  EXPECT_EQ(Table.ChangeChecks, 2);
}

TEST_F(TsBufferCache, UnitBeyondTheFileEndNeedsAnExclusiveWrittenTable) {
  for (const bool exclusive : {true, false}) {
    auto file = MakeFile(3, exclusive, 4);
    // The file holds 3 units and the count says 5. A table held alone and written to gets zeros
    // for unit 5, as its units may not have reached the file yet; a shared one gets a read error.
    file->SetUsed(5);  // the header counts units that only a cache held
    Table.SetTableWrittenTo(true);
    TVersoBuffer* b = nullptr;
    if (exclusive) {
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 5));
      EXPECT_EQ(b->Data()[0], 0);
      file->PutBuffer(b);
    } else {
      EXPECT_EQ(ErrorCodeOf([&] { file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 5); }),
                VERSO_READERR);
    }
    // The table outlasts the loop's files, so the mark must be taken back before the next round.
    Table.SetTableWrittenTo(false);
  }
}

// --- Failed writes ----------------------------------------------------------------------

struct TWriteFault {
  const char* Name;
  std::function<void(TFaultyFilePlan&)> Arm;
};

TEST_F(TsBufferCache, FailedFlushKeepsEveryChangeAndDamagesNothingStored) {
  // The changed units 2, 3 and 6 make two runs, {2, 3} and {6, 6}. The last fault strikes the
  // second write, when the first run has already reached the file.
  const std::vector<TWriteFault> faults = {
      {"I/O error", [](TFaultyFilePlan& p) { p.FailAt(TVersoFileOperation::foWrite, 1, EIO); }},
      {"short write", [](TFaultyFilePlan& p) { p.ShortAt(TVersoFileOperation::foWrite, 1, 4); }},
      {"disk full", [](TFaultyFilePlan& p) { p.DiskFullAfter(0); }},
      {"second run fails",
       [](TFaultyFilePlan& p) { p.FailAt(TVersoFileOperation::foWrite, 2, EIO); }},
  };
  for (const bool exclusive : {true, false})
    for (const auto& fault : faults) {
      SCOPED_TRACE(testing::Message() << fault.Name << (exclusive ? " exclusive" : " shared"));
      auto file = MakeFile(10, exclusive, 8);
      for (std::int32_t unit : {2, 3, 6}) Change(*file, unit, 0xC0);
      {
        TFaultyFilePlan plan;
        // Faults are limited to this file's name, so that transfers of other files neither fail
        // nor count.
        plan.SetNameFilter(file->FileName());
        fault.Arm(plan);
        TFaultyFileScope scope(plan);
        EXPECT_EQ(ErrorCodeOf([&] { file->FlushBuffers(); }), VERSO_WRITEERR);
      }
      // Every change is still there and queued.
      for (std::int32_t unit : {2, 3, 6}) {
        TVersoBuffer* b = file->FindCachedBuffer(unit);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Data()[0], 0xC0);
      }
      // Unit 6 is in the later run and is unwritten under each of the faults. For 2 and 3 only the
      // cached bytes are checked, because their run may have been stored.
      EXPECT_TRUE(file->FindCachedBuffer(6)->IsDirty());
      // Units not part of the flush are untouched.
      auto bytes = FileBytes(*file);
      for (std::int32_t unit : {1, 4, 5, 7, 8, 9, 10}) EXPECT_EQ(UnitByte(bytes, unit), unit);
      // The next flush writes them.
      EXPECT_TRUE(file->FlushBuffers());
      bytes = FileBytes(*file);
      for (std::int32_t unit : {2, 3, 6}) EXPECT_EQ(UnitByte(bytes, unit), 0xC0);
      EXPECT_EQ(file->PendingWriteCount(), 0);
      EXPECT_FALSE(file->FindCachedBuffer(2)->IsDirty());
    }
}

TEST_F(TsBufferCache, FailedReadRaisesReadErrorAndCachesNothing) {
  auto file = MakeFile(10, true, 8);
  TFaultyFilePlan plan;
  plan.FailAt(TVersoFileOperation::foRead, 1, EIO);
  TFaultyFileScope scope(plan);
  TVersoBuffer* b = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 3); }),
            VERSO_READERR);
  // The buffer meant for the failed read must not stay cached, or the next request would find it
  // and return bytes that were never read.
  EXPECT_EQ(file->BufferCount(), 0);
  // The plan is still in force but fails only the first read, so the same request now succeeds.
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 3));
  EXPECT_EQ(b->Data()[0], 3);
  file->PutBuffer(b);
}

// --- Visits straight from the file ------------------------------------------------

// A cache that holds every unit of the file must not make a visit copy each
// of them: only a held unit, a changed one waiting to be written and one
// marked changed after it was put back differ from the file's bytes. Each
// is visited once in a long run and once alone, so that both ways of
// finding them are used.
TEST_F(TsBufferCache, VisitTakesFromTheCacheOnlyUnitsThatDifferFromTheFile) {
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(testing::Message() << "exclusive " << exclusive);
    constexpr std::int32_t Units = 12;
    auto file = MakeFile(Units, exclusive, 16);
    for (std::int32_t n = 1; n <= Units; ++n) {
      TVersoBuffer* b = nullptr;
      ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, n));
      file->PutBuffer(b);
    }
    ASSERT_EQ(file->BufferCount(), Units);
    TVersoBuffer* held = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, held, ReadAheadNone, false, 3));
    // The held unit is deliberately not marked changed: being in use must be enough for a visit to
    // take it from the cache.
    std::memset(held->Data(), 0x33, held->Size());
    Change(*file, 5, 0x55);
    TVersoBuffer* late = file->FindCachedBuffer(7);
    ASSERT_NE(late, nullptr);
    std::memset(late->Data(), 0x77, late->Size());
    late->SetDirty(true);
    std::vector<std::uint8_t> expected(Units + 1);
    for (std::int32_t n = 1; n <= Units; ++n) expected[n] = static_cast<std::uint8_t>(n);
    expected[3] = 0x33;
    expected[5] = 0x55;
    expected[7] = 0x77;
    auto check = [&](std::int32_t Number, std::uint8_t* Data) {
      EXPECT_EQ(Data[0], expected[Number]) << "unit " << Number;
    };
    VisitEachUnit(*file, 1, Units, check);
    // Units 3, 5 and 7 are taken from the cache. The counter keeps adding up, so the single visits
    // below raise it to 6, and after the flush it has to stay there.
    EXPECT_EQ(file->OverlaidUnits(), 3);
    for (std::int32_t n = 1; n <= Units; ++n) VisitEachUnit(*file, n, 1, check);
    EXPECT_EQ(file->OverlaidUnits(), 6);
    // Once written, nothing of the cache differs from the file any more.
    held->SetDirty(true);
    file->PutBuffer(held);
    // Unit 7 was marked only after it had been put back; taking it and putting it back once more
    // lets the flush write it.
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, late, ReadAheadNone, false, 7));
    file->PutBuffer(late);
    file->FlushBuffers();
    VisitEachUnit(*file, 1, Units, check);
    EXPECT_EQ(file->OverlaidUnits(), 6);
    EXPECT_EQ(file->PendingWriteCount(), 0);
  }
}

TEST_F(TsBufferCache, FreeBuffersDiscardsUnwrittenChanges) {
  auto file = MakeFile(4, true, 8);
  Change(*file, 2, 0x99);
  file->FreeBuffers();
  EXPECT_EQ(file->BufferCount(), 0);
  EXPECT_EQ(file->PendingWriteCount(), 0);
  TVersoBuffer* b = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, b, ReadAheadNone, false, 2));
  // The unit is read from the file again and shows its original byte 2, not the discarded 0x99.
  EXPECT_EQ(b->Data()[0], 2);
  file->PutBuffer(b);
}

}  // namespace

}  // namespace buffer_cache_test
