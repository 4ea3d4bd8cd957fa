// Index pages: packing then unpacking is the identity for random keys
// across every compression, unique and non-unique, leaf and node; the
// compression counts and entry operations; damaged pages (including a
// seeded, bounded fuzz loop over mutated pages) give only 8965. The index
// file: adding, deleting and checking definitions, header stamps, the
// repair texts and failed writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "platform/rtl/BcdCurrency.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FaultyFile.h"

namespace index_file_test {

namespace {

int NameCounter = 0;

std::string NewMemoryName() { return "Memory/tc_index_" + std::to_string(++NameCounter) + ".idx"; }

class TRepairLog : public TVersoCursorBase {
public:
  void LogRepairMessage(const std::string& Message) override { Lines.push_back(Message); }
  std::vector<std::string> Lines;
};

TVersoIndexDefinition Definition(const std::string& Name, std::uint16_t KeySize, bool Unique,
                                 std::uint8_t Compression, bool NoStatistics,
                                 std::vector<std::uint16_t> Fields = {1}) {
  TVersoIndexDefinition d;
  d.IndexName = Name;
  d.KeySize = KeySize;
  d.KeyUnique = Unique;
  d.KeyCompressionType = Compression;
  d.NoKeyStatistics = NoStatistics;
  d.KeyFieldCount = static_cast<std::uint8_t>(Fields.size());
  for (std::size_t i = 0; i < Fields.size(); ++i) d.KeyFields[i] = Fields[i];
  return d;
}

// An in-memory index file of the given page size, created and open.
std::unique_ptr<TVersoIndexFile> NewIndexFile(std::int32_t PageSize,
                                              TVersoTableManagerBase* Table = nullptr) {
  auto file = std::make_unique<TVersoIndexFile>(Table);
  file->SetIndexPageSize(PageSize);
  file->SetInMemory(true);
  file->SetFileName(NewMemoryName());
  file->CreateFile();
  file->SetIndexDefinition(0, AutoPrimaryIndexDefinition());
  file->SetIndexDefinition(31, TextIndexDefinition({}));
  file->InitializeBuffers();
  return file;
}

struct TPageShape {
  std::uint16_t KeySize;
  bool Unique;
  std::uint8_t Compression;
  bool NoStatistics;
  std::uint8_t PageType;
};

std::string Describe(const TPageShape& s) {
  return "K " + std::to_string(s.KeySize) + (s.Unique ? " unique" : " non-unique") +
         " compression " + std::to_string(s.Compression) +
         (s.NoStatistics ? " no-stats" : " stats") + " type " + std::to_string(s.PageType);
}

// Keys from a small alphabet with zero tails, in order, so that the
// compressions find shared heads and zero tails; a non-unique key ends with
// a record ID that may hold zero bytes.
std::vector<std::vector<std::uint8_t>> RandomKeys(std::mt19937& Rng, const TPageShape& Shape,
                                                  std::size_t Count) {
  const std::uint8_t alphabet[] = {0, 1, 'A', 'B', 0xFF};
  std::vector<std::vector<std::uint8_t>> keys;
  for (std::size_t n = 0; n < Count; ++n) {
    std::vector<std::uint8_t> key(Shape.KeySize, 0);
    const std::size_t body = Shape.Unique ? key.size() : key.size() - 4;
    const std::size_t used = Rng() % (body + 1);
    for (std::size_t i = 0; i < used; ++i) key[i] = alphabet[Rng() % 5];
    if (!Shape.Unique)
      for (std::size_t i = body; i < key.size(); ++i) key[i] = (Rng() % 2) ? 0 : Rng() % 256;
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Fills the page with keys until it is full, keeping the compressed size up
// to date as the B-tree does.
void FillPage(TVersoPage& Page, const std::vector<std::vector<std::uint8_t>>& Keys,
              std::mt19937& Rng) {
  for (const auto& key : Keys) {
    std::int32_t counter = Page.NumberOfKeys();
    Page.InsertKey(key.data(), counter);
    Page.SetRecordNumber(counter, static_cast<std::int32_t>(Rng() % 100000));
    Page.SetLowerKeyCount(counter, static_cast<std::int32_t>(Rng() % 5000));
    Page.UpdateCompression(counter, true, false);
    if (Page.PageDataOverflowed()) {
      Page.UpdateCompression(counter, false, false);
      Page.DeleteKey(counter);
      break;
    }
  }
}

void ExpectSameEntries(TVersoPage& A, TVersoPage& B) {
  ASSERT_EQ(A.Header(), B.Header());
  for (std::int32_t i = 1; i <= A.NumberOfKeys(); ++i) {
    ASSERT_EQ(std::memcmp(A.GetKey(i), B.GetKey(i), A.KeySize()), 0) << "entry " << i;
    EXPECT_EQ(A.GetRecordNumber(i), B.GetRecordNumber(i));
    EXPECT_EQ(A.GetLowerKeyCount(i), B.GetLowerKeyCount(i));
    EXPECT_EQ(A.DuplicateCount(i), B.DuplicateCount(i));
    EXPECT_EQ(A.TrailingCount(i), B.TrailingCount(i));
  }
}

std::vector<TPageShape> AllShapes() {
  std::vector<TPageShape> shapes;
  for (std::uint16_t k : {4, 5, 9, 21, 68})
    for (bool unique : {true, false})
      for (std::uint8_t compression = 0; compression <= 3; ++compression)
        for (std::uint8_t type : {VersoPageRootNode, VersoPageInnerNode, VersoPageLeaf,
                                  VersoPageRootLeaf})
          for (bool noStats : {false, true})
            if (unique || k >= 5) shapes.push_back({k, unique, compression, noStats, type});
  return shapes;
}

class TsIndexPage : public ::testing::Test {
protected:
  std::unique_ptr<TVersoIndexFile> File = NewIndexFile(1024);

  std::unique_ptr<TVersoPage> NewPage(const TPageShape& Shape) {
    auto page = std::make_unique<TVersoPage>(File.get());
    page->Initialize(NoIndexDefinitionPos);
    page->SetKeySettings(Shape.KeySize, Shape.Unique, Shape.Compression, Shape.NoStatistics);
    page->SetPageType(Shape.PageType);
    return page;
  }

  std::vector<std::uint8_t> Packed(TVersoPage& Page) {
    std::vector<std::uint8_t> bytes(File->IOBlockSize());
    Page.Write(bytes.data());
    return bytes;
  }

  // A copy of the page, so that packing it leaves the page's own kept
  // file form alone.
  std::unique_ptr<TVersoPage> Twin(const TVersoPage& Page) {
    auto twin = std::make_unique<TVersoPage>(File.get());
    twin->Copy(Page);
    return twin;
  }

  // Unpacks into a fresh page of the same shape.
  std::unique_ptr<TVersoPage> Unpacked(const TPageShape& Shape, std::vector<std::uint8_t> Bytes) {
    auto page = NewPage(Shape);
    page->SetDirty(false);  // a dirty page keeps its content on a read
    page->Read(Bytes.data());
    return page;
  }
};

TEST_F(TsIndexPage, PackThenUnpackIsTheIdentityForRandomKeys) {
  std::mt19937 rng(20240611);
  for (const TPageShape& shape : AllShapes()) {
    SCOPED_TRACE(Describe(shape));
    for (int round = 0; round < 3; ++round) {
      auto page = NewPage(shape);
      FillPage(*page, RandomKeys(rng, shape, 400), rng);
      const std::uint16_t kept = page->CompressedSize();
      page->RecalculateCompressedSize();
      // The counts kept entry by entry agree with a recount.
      EXPECT_EQ(page->CompressedSize(), kept);
      auto copy = Unpacked(shape, Packed(*page));
      ExpectSameEntries(*page, *copy);
      EXPECT_FALSE(copy->IsDirty());
    }
  }
}

TEST_F(TsIndexPage, DuplicateCountsAndCompressedSizeOfThreeKeys) {
  const TPageShape shape{4, true, VersoCompressDuplicate, false, VersoPageLeaf};
  auto page = NewPage(shape);
  const std::vector<std::vector<std::uint8_t>> keys = {
      {'A', 'B', 'C', 'D'}, {'A', 'B', 'C', 'E'}, {'A', 'B', 'Z', 'Z'}};
  for (const auto& key : keys) {
    std::int32_t counter = page->NumberOfKeys();
    page->InsertKey(key.data(), counter);
    page->UpdateCompression(counter, true, false);
  }
  EXPECT_EQ(page->DuplicateCount(1), 0);
  EXPECT_EQ(page->DuplicateCount(2), 3);
  EXPECT_EQ(page->DuplicateCount(3), 2);
  EXPECT_EQ(page->CompressedSize(), 22);
  // Removing the middle key counts the last against the first again.
  page->UpdateCompression(2, false, false);
  std::int32_t counter = 2;
  page->DeleteKey(counter);
  EXPECT_EQ(page->DuplicateCount(2), 2);
  EXPECT_EQ(page->CompressedSize(), 9 + 7);
}

TEST_F(TsIndexPage, TrailingCompressionKeepsTheZeroBytesOfTheRecordID) {
  const TPageShape shape{9, false, VersoCompressTrailing, false, VersoPageLeaf};
  auto page = NewPage(shape);
  const std::uint8_t key[9] = {1, 'A', 0, 0, 0, 0, 0, 0, 0};  // record ID 0
  std::int32_t counter = 0;
  page->InsertKey(key, counter);
  page->UpdateCompression(counter, true, false);
  EXPECT_EQ(page->TrailingCount(1), 3);
  EXPECT_EQ(page->CompressedSize(), 9 - 3 + 5);
  const auto bytes = Packed(*page);
  // t, then key bytes 0..1, then the 4 record-ID bytes, then the number.
  EXPECT_EQ(bytes[13], 3);
  EXPECT_EQ(bytes[14], 1);
  EXPECT_EQ(bytes[15], 'A');
  auto copy = Unpacked(shape, bytes);
  ExpectSameEntries(*page, *copy);
}

TEST_F(TsIndexPage, EntryOperations) {
  const TPageShape leaf{4, true, VersoCompressNone, false, VersoPageLeaf};
  auto page = NewPage(leaf);
  for (std::uint8_t v = 1; v <= 5; ++v) {
    const std::uint8_t key[4] = {v, v, v, v};
    std::int32_t counter = page->NumberOfKeys();
    page->InsertKey(key, counter);
    EXPECT_EQ(counter, v);
  }
  std::int32_t counter = 5;
  page->DeleteKey(counter);
  EXPECT_EQ(counter, 4);
  const std::uint8_t front[4] = {0, 0, 0, 0};
  counter = 0;
  page->InsertKey(front, counter);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(page->GetKey(2)[0], 1);
  EXPECT_EQ(page->GetLowerKeyCount(3), 1);
  EXPECT_EQ(page->TotalLowerKeyCount(), 5);
  EXPECT_EQ(page->GetPageKeyCount(3), 2);
  EXPECT_EQ(ErrorCodeOf([&] { page->GetKey(6); }), VERSO_INDEXCORRUPT);

  auto node = NewPage({4, true, VersoCompressNone, false, VersoPageInnerNode});
  for (std::int32_t i = 0; i < 3; ++i) {
    std::int32_t c = node->NumberOfKeys();
    node->InsertKey(front, c);
    node->SetLowerKeyCount(c, 10 * (i + 1));
  }
  node->IncLowerKeyCount(2);
  EXPECT_EQ(node->TotalLowerKeyCount(), 10 + 21 + 30);
  EXPECT_EQ(node->GetPageKeyCount(3), 31);
  auto empty = NewPage(leaf);
  EXPECT_EQ(empty->GetRecordNumber(1), 0);
}

TEST_F(TsIndexPage, MaximumKeysOfANode) {
  File = NewIndexFile(4096);
  EXPECT_EQ(NewPage({20, true, 0, false, VersoPageInnerNode})->MaximumKeys(), 145);
  EXPECT_EQ(NewPage({20, true, 0, true, VersoPageInnerNode})->MaximumKeys(), 170);
  EXPECT_EQ(NewPage({20, true, 0, false, VersoPageLeaf})->MaximumKeys(), 170);
}

TEST_F(TsIndexPage, DataPageKeepsItsRawBytes) {
  auto page = NewPage({0, false, 0, false, VersoPageData});
  page->AllocateBuffer();
  for (std::int32_t i = 0; i < page->Size(); ++i) page->Data()[i] = static_cast<std::uint8_t>(i);
  page->SetRightNumber(7);
  auto copy = Unpacked({0, false, 0, false, VersoPageData}, Packed(*page));
  EXPECT_EQ(copy->RightNumber(), 7);
  ASSERT_EQ(copy->Size(), File->BufferSize());
  EXPECT_EQ(std::memcmp(copy->Data(), page->Data(), page->Size()), 0);
}

// A cache miss reads a unit into a page that held another one; the page
// keeps its allocation, so every byte the new content needs must come from
// the unpack. The former unit is a node with counts, whose count bytes a
// leaf does not store.
TEST_F(TsIndexPage, APageReadAgainHoldsOnlyTheNewUnit) {
  std::mt19937 rng(20261214);
  for (const TPageShape& shape : AllShapes()) {
    SCOPED_TRACE(Describe(shape));
    const TPageShape formerShape{shape.KeySize, shape.Unique, shape.Compression, false,
                                 VersoPageInnerNode};
    auto page = NewPage(formerShape);
    FillPage(*page, RandomKeys(rng, formerShape, 400), rng);
    auto source = NewPage(shape);
    FillPage(*source, RandomKeys(rng, shape, 3), rng);
    auto bytes = Packed(*source);

    page->Initialize(NoIndexDefinitionPos);
    page->SetKeySettings(shape.KeySize, shape.Unique, shape.Compression, shape.NoStatistics);
    page->Read(bytes.data());
    auto fresh = Unpacked(shape, bytes);
    ASSERT_EQ(page->Size(), fresh->Size());
    EXPECT_EQ(std::memcmp(page->Data(), fresh->Data(), page->Size()), 0);
  }
}

TEST_F(TsIndexPage, APageThatFailsToUnpackKeepsNoBytesOfItsFormerUnit) {
  const TPageShape shape{40, true, VersoCompressDuplicate, false, VersoPageLeaf};
  std::mt19937 rng(11);
  auto page = NewPage(shape);
  FillPage(*page, RandomKeys(rng, shape, 5), rng);
  auto bytes = Packed(*page);
  bytes[13 + 40 + 5] = 200;  // the second entry's duplicate count exceeds the key
  page->Initialize(NoIndexDefinitionPos);
  page->SetKeySettings(shape.KeySize, shape.Unique, shape.Compression, shape.NoStatistics);
  EXPECT_EQ(ErrorCodeOf([&] { page->Read(bytes.data()); }), VERSO_INDEXCORRUPT);
  EXPECT_TRUE(std::all_of(page->Data(), page->Data() + page->Size(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST_F(TsIndexPage, DamagedPagesRaiseIndexCorruption) {
  const TPageShape shape{40, true, VersoCompressDuplicate, false, VersoPageLeaf};
  auto page = NewPage(shape);
  std::mt19937 rng(5);
  FillPage(*page, RandomKeys(rng, shape, 5), rng);
  const auto good = Packed(*page);
  struct TDamage {
    const char* Name;
    std::function<void(std::vector<std::uint8_t>&)> Apply;
  };
  const std::vector<TDamage> damages = {
      {"d of 200 with K 40", [](auto& b) { b[13 + 40 + 5] = 200; }},
      {"unknown page type", [](auto& b) { b[0] = 5; }},
      {"more keys than fit", [](auto& b) { b[1] = 0xFF; b[2] = 0x00; }},
      {"compressed size off", [](auto& b) { b[11] = static_cast<std::uint8_t>(b[11] + 1); }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.Name);
    auto bytes = good;
    damage.Apply(bytes);
    auto copy = NewPage(shape);
    copy->SetDirty(false);
    EXPECT_EQ(ErrorCodeOf([&] { copy->Read(bytes.data()); }), VERSO_INDEXCORRUPT);
  }
  // A page of no index that claims entries cannot be read either.
  auto bytes = good;
  auto none = std::make_unique<TVersoPage>(File.get());
  none->Initialize(NoIndexDefinitionPos);
  EXPECT_EQ(ErrorCodeOf([&] { none->Read(bytes.data()); }), VERSO_INDEXCORRUPT);
}

// Pages without compression are read by one check of all entries against
// the page: a full page reads back whole, one entry more is refused.
TEST_F(TsIndexPage, FullUncompressedPagesReadBackAndOneEntryMoreIsRefused) {
  const std::vector<TPageShape> shapes = {
      {3, true, VersoCompressNone, false, VersoPageLeaf},       // 7 stored bytes
      {4, true, VersoCompressNone, false, VersoPageRootLeaf},   // 8
      {5, true, VersoCompressNone, false, VersoPageLeaf},       // 9
      {9, false, VersoCompressNone, false, VersoPageLeaf},      // 13
      {20, true, VersoCompressNone, false, VersoPageInnerNode}, // with counts
      {20, true, VersoCompressNone, true, VersoPageRootNode},   // without
  };
  std::mt19937 rng(3106);
  for (const TPageShape& shape : shapes) {
    SCOPED_TRACE(Describe(shape));
    auto page = NewPage(shape);
    const std::int32_t maximum = page->MaximumKeys();
    FillPage(*page, RandomKeys(rng, shape, maximum), rng);
    ASSERT_EQ(page->NumberOfKeys(), maximum);
    auto bytes = Packed(*page);
    auto copy = Unpacked(shape, bytes);
    ExpectSameEntries(*page, *copy);
    TVersoPageHeader header = DecodePageHeader(bytes.data());
    header.NumberOfKeys = static_cast<std::uint16_t>(maximum + 1);
    EncodePageHeader(header, bytes.data());
    auto overfull = NewPage(shape);
    overfull->SetDirty(false);
    EXPECT_EQ(ErrorCodeOf([&] { overfull->Read(bytes.data()); }), VERSO_INDEXCORRUPT);
  }
}

TEST_F(TsIndexPage, OverfullPageIsNeverCutWhenWritten) {
  const TPageShape shape{100, true, VersoCompressNone, false, VersoPageLeaf};
  auto page = NewPage(shape);
  std::vector<std::uint8_t> key(100, 'K');
  for (std::int32_t i = 0; i < 11; ++i) {
    std::int32_t counter = page->NumberOfKeys();
    page->InsertKey(key.data(), counter);
  }
  EXPECT_TRUE(page->PageDataOverflowed());
  std::vector<std::uint8_t> bytes(File->IOBlockSize());
  EXPECT_EQ(ErrorCodeOf([&] { page->Write(bytes.data()); }), VERSO_INDEXCORRUPT);
}

// A page written again hands out only the bytes that changed since its
// last confirmed write: the header when it changed, the changed entries and
// the bytes freed behind the last one. The test keeps the file's bytes
// itself, lays each span over them and compares the result with a whole
// pack of the same page. A write never confirmed, a read and a change of
// the page type each make the next write whole again.
TEST_F(TsIndexPage, AWriteAgainHandsOutOnlyTheChangedBytesAndTheFileMatchesAWholePack) {
  using TStep = std::function<void(TVersoPage&)>;
  struct TCase {
    const char* Name;
    std::uint8_t PageType;
    std::uint8_t Compression;
    TStep Change;
    std::int32_t First;  // expected span, in entries of the page's shape:
    std::int32_t End;    // -1 for the page's end, in bytes when Bytes
    bool Bytes;
  };
  const std::int32_t node = 5 + 4 + 4;  // key, child and count
  const std::int32_t leaf = 5 + 4;
  const std::int32_t header = VersoPageHeaderSize;
  const std::uint8_t newKey[5] = {1, 0, 0, 0, 77};
  const TStep readAgain = [this](TVersoPage& P) {
    std::vector<std::uint8_t> bytes = Packed(*Twin(P));
    P.SetDirty(false);
    P.Read(bytes.data());
    P.SetRecordNumber(1, 5);
  };
  const TCase cases[] = {
      {"a node's count", VersoPageInnerNode, VersoCompressNone,
       [](TVersoPage& P) { P.IncLowerKeyCount(7); }, header + 6 * node, header + 7 * node, true},
      {"a record number", VersoPageLeaf, VersoCompressNone,
       [](TVersoPage& P) { P.SetRecordNumber(3, 4711); }, header + 2 * leaf, header + 3 * leaf, true},
      {"a key appended", VersoPageLeaf, VersoCompressNone,
       [&](TVersoPage& P) {
         std::int32_t at = P.NumberOfKeys();
         P.InsertKey(newKey, at);
         P.SetRecordNumber(at, 99);
       },
       0, header + 21 * leaf, true},
      {"a key inserted in front", VersoPageRootNode, VersoCompressNone,
       [&](TVersoPage& P) {
         std::int32_t at = 0;
         P.InsertKey(newKey, at);
         P.SetLowerKeyCount(at, 3);
       },
       0, header + 21 * node, true},
      {"the last key deleted", VersoPageLeaf, VersoCompressNone,
       [](TVersoPage& P) {
         std::int32_t at = P.NumberOfKeys();
         P.DeleteKey(at);
       },
       0, header + 20 * leaf, true},
      {"a key in the middle deleted", VersoPageInnerNode, VersoCompressNone,
       [](TVersoPage& P) {
         std::int32_t at = 10;
         P.DeleteKey(at);
       },
       0, header + 20 * node, true},
      {"a key changed", VersoPageLeaf, VersoCompressNone,
       [&](TVersoPage& P) { P.UpdateKey(newKey, 20); }, header + 19 * leaf, header + 20 * leaf, true},
      {"the right neighbour", VersoPageLeaf, VersoCompressNone,
       [](TVersoPage& P) { P.SetRightNumber(12); }, 0, header, true},
      {"the page emptied", VersoPageLeaf, VersoCompressNone,
       [](TVersoPage& P) { P.SetNumberOfKeys(0); }, 0, header + 20 * leaf, true},
      {"nothing", VersoPageLeaf, VersoCompressNone, [](TVersoPage&) {}, 0, 0, true},
      {"the page type", VersoPageLeaf, VersoCompressNone,
       [](TVersoPage& P) { P.SetPageType(VersoPageRootLeaf); }, 0, -1, false},
      {"a read", VersoPageLeaf, VersoCompressNone, readAgain, 0, -1, false},
      // Compressed, the 20 keys take 10 bytes for the first and 7 for each
      // other one (3 bytes shared with the key before, one trailing zero):
      // entry N starts at header + 10 + (N - 2) * 7, and they end at 156.
      // The entries from the first changed one are packed again.
      {"a record number, compressed", VersoPageLeaf, VersoCompressFull,
       [](TVersoPage& P) { P.SetRecordNumber(3, 4711); }, header + 10 + 7, 156, true},
      {"a key of the same size, compressed", VersoPageLeaf, VersoCompressFull,
       [](TVersoPage& P) {
         const std::uint8_t key[5] = {1, 0, 0, 99, 0};
         P.UpdateKey(key, 10);
       },
       header + 10 + 8 * 7, 156, true},
      // 8 bytes, no trailing zero: the compressed size in the header changes.
      {"a longer key, compressed", VersoPageLeaf, VersoCompressFull,
       [&](TVersoPage& P) { P.UpdateKey(newKey, 10); }, 0, 157, true},
      {"a key appended, compressed", VersoPageLeaf, VersoCompressFull,
       [&](TVersoPage& P) {
         std::int32_t at = P.NumberOfKeys();
         P.InsertKey(newKey, at);
         P.SetRecordNumber(at, 99);
         P.UpdateCompression(at, true, false);
       },
       0, 164, true},
      {"a key inserted in front, compressed", VersoPageRootLeaf, VersoCompressFull,
       [&](TVersoPage& P) {
         std::int32_t at = 0;
         P.InsertKey(newKey, at);
         P.UpdateCompression(at, true, false);
       },
       0, 164, true},
      {"the last key deleted, compressed", VersoPageLeaf, VersoCompressFull,
       [](TVersoPage& P) {
         std::int32_t at = P.NumberOfKeys();
         P.DeleteKey(at);
       },
       0, 156, true},
      {"nothing, compressed", VersoPageLeaf, VersoCompressFull, [](TVersoPage&) {}, 0, 0, true},
      {"a read, compressed", VersoPageLeaf, VersoCompressFull, readAgain, 0, -1, false},
  };
  const std::int32_t pageSize = File->IOBlockSize();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto page = NewPage({5, true, c.Compression, false, c.PageType});
    for (std::uint8_t n = 1; n <= 20; ++n) {
      const std::uint8_t key[5] = {1, 0, 0, n, 0};
      std::int32_t at = page->NumberOfKeys();
      page->InsertKey(key, at);
      page->SetRecordNumber(at, n);
      page->SetLowerKeyCount(at, n * 2);
      page->UpdateCompression(at, true, false);
    }
    std::vector<std::uint8_t> file(static_cast<std::size_t>(pageSize), 0xEE);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pageSize));
    const auto writeOnce = [&] {
      std::fill(bytes.begin(), bytes.end(), 0xCC);  // bytes outside the span must not count
      const TVersoUnitSpan span = page->WriteChanged(bytes.data());
      std::copy(bytes.begin() + span.First, bytes.begin() + span.End, file.begin() + span.First);
      page->Written();
      return span;
    };
    const TVersoUnitSpan whole = writeOnce();
    EXPECT_EQ(whole.First, 0);
    EXPECT_EQ(whole.End, pageSize);
    c.Change(*page);
    const TVersoUnitSpan span = writeOnce();
    EXPECT_EQ(span.First, c.First);
    EXPECT_EQ(span.End, c.End < 0 ? pageSize : c.End);
    EXPECT_EQ(file, Packed(*Twin(*page)));
  }
}

// A leaf of every compression and key shape changed over and over, as the
// B-tree changes it, and written after every change: the bytes handed out
// keep the file equal to a whole pack of the page each time, also where a
// write builds on what the writes before it packed.
TEST_F(TsIndexPage, ALeafWrittenAfterEveryOfManyChangesMatchesAWholePackEachTime) {
  const std::int32_t pageSize = File->IOBlockSize();
  for (const TPageShape& shape : AllShapes()) {
    if (shape.PageType != VersoPageLeaf) continue;
    SCOPED_TRACE(Describe(shape));
    std::mt19937 rng(4242);
    const auto keys = RandomKeys(rng, shape, 400);
    auto page = NewPage(shape);
    std::vector<std::uint8_t> file(static_cast<std::size_t>(pageSize), 0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pageSize));
    for (int step = 0; step < 300; ++step) {
      const std::int32_t count = page->NumberOfKeys();
      const auto& key = keys[rng() % keys.size()];
      std::int32_t at = count == 0 ? 0 : static_cast<std::int32_t>(rng() % (count + 1));
      switch (count == 0 ? 0 : rng() % 4) {
        case 0:  // inserted; taken out again where it does not fit
          page->InsertKey(key.data(), at);
          page->SetRecordNumber(at, step);
          page->UpdateCompression(at, true, false);
          if (page->PageDataOverflowed()) {
            page->UpdateCompression(at, false, false);
            page->DeleteKey(at);
          }
          break;
        case 1:
          at = std::max(at, 1);
          page->UpdateCompression(at, false, false);
          page->DeleteKey(at);
          break;
        case 2:
          page->SetRecordNumber(std::max(at, 1), step);
          break;
        default: {  // the keys stay in order: the key takes its own value again
          at = std::max(at, 1);
          const std::vector<std::uint8_t> same(page->GetKey(at), page->GetKey(at) + shape.KeySize);
          page->UpdateKey(same.data(), at);
          break;
        }
      }
      std::fill(bytes.begin(), bytes.end(), 0xCC);
      const TVersoUnitSpan span = page->WriteChanged(bytes.data());
      std::copy(bytes.begin() + span.First, bytes.begin() + span.End, file.begin() + span.First);
      page->Written();
      ASSERT_EQ(file, Packed(*Twin(*page))) << "step " << step;
    }
  }
}

// A write the file did not confirm leaves the next one whole.
TEST_F(TsIndexPage, AnUnconfirmedWriteMakesTheNextOneWhole) {
  auto page = NewPage({5, true, VersoCompressNone, false, VersoPageLeaf});
  const std::uint8_t key[5] = {1, 2, 3, 4, 5};
  std::int32_t at = 0;
  page->InsertKey(key, at);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(File->IOBlockSize()));
  page->WriteChanged(bytes.data());
  page->Written();
  page->SetRecordNumber(1, 8);
  const TVersoUnitSpan failed = page->WriteChanged(bytes.data());
  EXPECT_LT(failed.End - failed.First, File->IOBlockSize());
  const TVersoUnitSpan next = page->WriteChanged(bytes.data());
  EXPECT_EQ(next.First, 0);
  EXPECT_EQ(next.End, File->IOBlockSize());
}

// A partial pack of a compressed leaf notes where its entries end; a write
// the file did not confirm, then a change in front of them, leave those
// ends describing entries that moved. The whole pack that follows must
// drop them, or the next partial pack writes its entries at the old places.
TEST_F(TsIndexPage, EntryEndsNotedBeforeAnUnconfirmedWriteAreNotUsedAfterTheWholeOne) {
  const std::int32_t pageSize = File->IOBlockSize();
  auto page = NewPage({5, true, VersoCompressFull, false, VersoPageLeaf});
  for (std::uint8_t n = 1; n <= 20; ++n) {
    const std::uint8_t key[5] = {1, 0, 0, n, 0};
    std::int32_t at = page->NumberOfKeys();
    page->InsertKey(key, at);
    page->SetRecordNumber(at, n);
    page->UpdateCompression(at, true, false);
  }
  std::vector<std::uint8_t> file(static_cast<std::size_t>(pageSize), 0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pageSize));
  const auto write = [&](bool Confirmed) {
    std::fill(bytes.begin(), bytes.end(), 0xCC);
    const TVersoUnitSpan span = page->WriteChanged(bytes.data());
    if (!Confirmed) return;
    std::copy(bytes.begin() + span.First, bytes.begin() + span.End, file.begin() + span.First);
    page->Written();
  };
  write(true);
  page->SetRecordNumber(15, 4711);  // packs entries 15.. again, noting their ends
  write(false);
  const std::uint8_t front[5] = {1, 0, 0, 0, 77};  // longer than the others: every entry moves
  std::int32_t at = 0;
  page->InsertKey(front, at);
  page->UpdateCompression(at, true, false);
  write(true);
  page->SetRecordNumber(12, 4712);  // packs from entry 12, behind the first eleven
  write(true);
  EXPECT_EQ(file, Packed(*Twin(*page)));
}

// Mutated pages of every shape: unpacking either succeeds (and then packs
// and reads back the same) or raises 8965; nothing else escapes.
TEST_F(TsIndexPage, FuzzedPagesYieldOnlyEngineErrors) {
  std::mt19937 rng(777);
  const auto shapes = AllShapes();
  int rejected = 0;
  for (int round = 0; round < 3000; ++round) {
    const TPageShape& shape = shapes[rng() % shapes.size()];
    auto page = NewPage(shape);
    FillPage(*page, RandomKeys(rng, shape, 1 + rng() % 60), rng);
    auto bytes = Packed(*page);
    const int mutations = 1 + static_cast<int>(rng() % 6);
    for (int m = 0; m < mutations; ++m) {
      // Mostly the header and the first entries, where the counts live.
      const std::size_t at = rng() % 2 ? rng() % 40 : rng() % bytes.size();
      bytes[at] = static_cast<std::uint8_t>(rng());
    }
    auto copy = NewPage(shape);
    copy->SetDirty(false);
    try {
      copy->Read(bytes.data());
    } catch (const EVersoEngineError& E) {
      ASSERT_EQ(E.ErrorCode(), VERSO_INDEXCORRUPT) << Describe(shape);
      ++rejected;
      continue;
    }
    if (copy->IsDataPage()) continue;
    auto again = Unpacked(shape, Packed(*copy));
    ExpectSameEntries(*copy, *again);
  }
  EXPECT_GT(rejected, 0);
}

// --- Key forms ---------------------------------------------------------------------

// Keys of values in ascending order must ascend as unsigned bytes.
TEST(TsKeyForms, KeyBytesSortAsTheirValues) {
  auto keyOf = [](std::uint8_t DataType, const std::vector<std::uint8_t>& Value,
                  std::uint16_t DataSize, bool CaseInsensitive = false) {
    TVersoFieldDefinition field;
    field.DataType = DataType;
    field.DataSize = DataSize;
    std::vector<std::uint8_t> key(FieldKeySize(DataType, DataSize), 0xEE);
    FieldValueToKeyBytes(field, Value.data(), CaseInsensitive, 0, key.data());
    return key;
  };
  auto int32 = [](std::int32_t v) {
    std::vector<std::uint8_t> b(4);
    PutInt32LE(b.data(), v);
    return b;
  };
  auto dbl = [](double v) {
    std::vector<std::uint8_t> b(8);
    PutDoubleLE(b.data(), v);
    return b;
  };
  auto bcd = [](std::int64_t currency) {
    TBcd value;
    CurrencyToBcd(4, value, currency);
    std::vector<std::uint8_t> b(34);
    WriteBcd(b.data(), value);
    return b;
  };
  EXPECT_LT(keyOf(vdtInteger, int32(-5), 4), keyOf(vdtInteger, int32(0), 4));
  EXPECT_LT(keyOf(vdtInteger, int32(0), 4), keyOf(vdtInteger, int32(7), 4));
  EXPECT_EQ(keyOf(vdtInteger, int32(1), 4), (std::vector<std::uint8_t>{0x80, 0, 0, 1}));
  EXPECT_LT(keyOf(vdtFloat, dbl(-2.5), 8), keyOf(vdtFloat, dbl(-1.0), 8));
  EXPECT_LT(keyOf(vdtFloat, dbl(-1.0), 8), keyOf(vdtFloat, dbl(0.5), 8));
  EXPECT_LT(keyOf(vdtBcd, bcd(-10000), 34), keyOf(vdtBcd, bcd(15000), 34));
  EXPECT_EQ(keyOf(vdtBcd, bcd(0), 34).size(), 8u);
  // Strings end at their terminator and upper-case for a case-insensitive index.
  const std::vector<std::uint8_t> text = {'a', 'b', 0, 'z', 'z', 0};
  EXPECT_EQ(keyOf(vdtString, text, 6), (std::vector<std::uint8_t>{'a', 'b', 0, 0, 0, 0}));
  EXPECT_EQ(keyOf(vdtString, text, 6, true), (std::vector<std::uint8_t>{'A', 'B', 0, 0, 0, 0}));
  const std::vector<std::uint8_t> full = {'x', 'y', 'z'};
  EXPECT_EQ(keyOf(vdtString, full, 3), (std::vector<std::uint8_t>{'x', 'y', 0}));
}

// --- The index file ----------------------------------------------------------------------

class TTable : public TVersoTableManagerBase {
public:
  std::string TableName() const override { return "Punches"; }
  TVersoDataFile* DataFile() override { return Data; }
  TVersoDataFile* Data = nullptr;
};

class TsIndexFile : public ::testing::Test {
protected:
  void SetUp() override {
    Data = std::make_unique<TVersoDataFile>(&Table);
    Data->SetInMemory(true);
    Data->SetFileName("Memory/tc_index_data_" + std::to_string(++NameCounter) + ".dat");
    Data->CreateFile();
    Data->UpdateHeader(0, 0, 0, 0, 512, 1024, "", TMD5Digest(), false);
    std::vector<TVersoFieldDefinition> fields(3);
    const char* names[] = {"Chip", "Memo", "Name"};
    const std::uint8_t types[] = {vdtInteger, vdtBlob, vdtString};
    for (int i = 0; i < 3; ++i) {
      fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
      fields[i].FieldName = names[i];
      fields[i].DataType = types[i];
      fields[i].SubType = i == 1 ? vstMemo : 0;
      fields[i].Length = i == 2 ? 20 : 0;
    }
    AssignFieldLayout(fields);
    Data->SetFieldDefinitions(fields);
    Table.Data = Data.get();
    File = NewIndexFile(1024, &Table);
  }

  TTable Table;
  std::unique_ptr<TVersoDataFile> Data;
  std::unique_ptr<TVersoIndexFile> File;
};

TEST_F(TsIndexFile, AddSecondaryIndexRefusesBadDefinitions) {
  struct TCase {
    std::string Name;
    std::vector<std::uint16_t> Fields;
    std::uint16_t Code;
  };
  File->AddSecondaryIndex(Definition("ByChip", 5, true, 0, false, {1}));
  const std::vector<TCase> cases = {
      {"", {1}, VERSO_INDEXNAMEREQUIRED},
      {"1Chip", {1}, VERSO_INVALIDINDEXNAME},
      {"BYCHIP  ", {1}, VERSO_INDEXEXISTS},
      {"ByMemo", {2}, VERSO_SEARCHCOLREQD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ErrorCodeOf([&] { File->AddSecondaryIndex(Definition(c.Name, 5, true, 0, false,
                                                                   c.Fields)); }),
              c.Code);
  }
  EXPECT_EQ(File->IndexCount(), 1);
  EXPECT_TRUE(File->IndexExists("BYCHIP"));
  EXPECT_FALSE(File->IndexExists(" ByChip"));
}

TEST_F(TsIndexFile, PrimaryIndexReplacesOnlyTheAutomaticOne) {
  EXPECT_TRUE(File->AutoPrimaryIndex());
  File->AddPrimaryIndex(Definition("ignored", 5, false, 0, false, {1}));
  EXPECT_FALSE(File->AutoPrimaryIndex());
  EXPECT_EQ(File->GetIndexDefinition(0).IndexName, "");
  EXPECT_TRUE(File->GetIndexDefinition(0).KeyUnique);
  EXPECT_EQ(ErrorCodeOf([&] { File->AddPrimaryIndex(Definition("", 5, true, 0, false, {1})); }),
            VERSO_PRIMARYKEYREDEFINE);
  File->SetRootPageNumber(0, 0);
  File->DeleteIndex(0, false);
  EXPECT_TRUE(File->AutoPrimaryIndex());
  EXPECT_EQ(File->GetIndexDefinition(0), AutoPrimaryIndexDefinition());
}

TEST_F(TsIndexFile, DeletingWithAdjustmentMovesTheLaterSlotsDown) {
  for (int i = 1; i <= 30; ++i) {
    File->AddSecondaryIndex(Definition("Index" + std::to_string(i), 5, true, 0, false, {1}));
    File->SetRootPageNumber(i, 100 + i);
    File->SetDataRootPageNumber(i, 200 + i);
  }
  EXPECT_EQ(ErrorCodeOf([&] { File->AddSecondaryIndex(Definition("More", 5, true, 0, false)); }),
            VERSO_INDEXLIMIT);
  File->DeleteIndex(3, true);
  EXPECT_EQ(File->IndexCount(), 29);
  EXPECT_EQ(File->GetIndexDefinition(3).IndexName, "Index4");
  EXPECT_EQ(File->GetRootPageNumber(3), 104);
  EXPECT_EQ(File->GetDataRootPageNumber(29), 230);
  EXPECT_EQ(File->GetIndexDefinition(30), TVersoIndexDefinition());
  EXPECT_EQ(File->GetRootPageNumber(30), 0);
}

TEST_F(TsIndexFile, HeaderAndDefinitionsSurviveReopening) {
  File->AddSecondaryIndex(Definition("ByName", 26, false, 3, true, {3}));
  ASSERT_TRUE(File->WriteHeader(true));
  ASSERT_TRUE(File->WriteIndexDefinitions(true));
  EXPECT_FALSE(File->WriteHeader(false));
  const std::uint32_t stamp = File->Header().UpdateStamp;
  const std::string name = File->FileName();
  File->CloseFile();
  TVersoIndexFile again(&Table);
  again.SetInMemory(true);
  again.SetFileName(name);
  again.OpenFile();
  EXPECT_EQ(again.Header().UpdateStamp, stamp);
  EXPECT_EQ(again.IndexCount(), 1);
  EXPECT_EQ(again.GetIndexDefinition(1).IndexName, "ByName");
  EXPECT_EQ(again.GetIndexDefinition(31).IndexName, VersoTextIndexName);
  EXPECT_NO_THROW(again.CheckHeader());
}

TEST_F(TsIndexFile, PagesGoThroughTheCacheAndComeBack) {
  File->AddSecondaryIndex(Definition("ByName", 26, false, 3, true, {3}));
  TVersoPage* page = nullptr;
  ASSERT_TRUE(File->GetPage(nullptr, 1, File->GetNextFreePageNumber(), page));
  EXPECT_EQ(page->KeySize(), 26);
  page->SetPageType(VersoPageRootLeaf);
  std::vector<std::uint8_t> key(26, 0);
  key[0] = 1;
  key[1] = 'X';
  std::int32_t counter = 0;
  page->InsertKey(key.data(), counter);
  page->SetRecordNumber(counter, 42);
  page->UpdateCompression(counter, true, false);
  File->PutBuffer(page);
  File->SetRootPageNumber(1, 1);
  ASSERT_TRUE(File->FlushBuffers());
  File->FreeBuffers();
  ASSERT_TRUE(File->GetPage(nullptr, 1, 1, page));
  EXPECT_EQ(page->NumberOfKeys(), 1);
  EXPECT_EQ(page->GetRecordNumber(1), 42);
  EXPECT_EQ(page->GetKey(1)[1], 'X');
  File->PutBuffer(page);
}

// A page that fails to unpack leaves no trace in the cache: the next looks
// into the cache (its recently-used list first) follow only live buffers,
// which the sanitizer build checks.
TEST_F(TsIndexFile, APageThatFailsToUnpackLeavesTheCacheWhole) {
  File->AddSecondaryIndex(Definition("ByChip", 5, true, 0, false, {1}));
  for (std::int32_t n = 1; n <= 2; ++n) {
    TVersoPage* page = nullptr;
    ASSERT_TRUE(File->GetPage(nullptr, 1, File->GetNextFreePageNumber(), page));
    page->SetPageType(VersoPageRootLeaf);
    File->PutBuffer(page);
  }
  ASSERT_TRUE(File->WriteHeader(true));
  ASSERT_TRUE(File->WriteIndexDefinitions(true));
  ASSERT_TRUE(File->FlushBuffers());
  File->FreeBuffers();
  const std::uint8_t noPageType = 9;
  File->WriteAt(VersoIndexHeaderSize + File->IndexPageSize(), &noPageType, 1);
  TVersoPage* page = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { File->GetPage(nullptr, 1, 2, page); }), VERSO_INDEXCORRUPT);
  EXPECT_EQ(File->BufferCount(), 0);
  for (int look = 0; look < 2; ++look) {
    ASSERT_TRUE(File->GetPage(nullptr, 1, 1, page));
    EXPECT_EQ(page->PageType(), VersoPageRootLeaf);
    File->PutBuffer(page);
  }
  EXPECT_EQ(File->BufferCount(), 1);
  File->FreeBuffers();
}

TEST_F(TsIndexFile, FailedHeaderWriteKeepsTheHeaderInMemory) {
  File->AddSecondaryIndex(Definition("ByChip", 5, true, 0, false, {1}));
  const std::uint32_t stamp = File->Header().UpdateStamp;
  TFaultyFilePlan plan;
  plan.SetNameFilter(File->FileName());
  plan.FailAt(TVersoFileOperation::foWrite, 1, ENOSPC);
  {
    TFaultyFileScope scope(plan);
    EXPECT_EQ(ErrorCodeOf([&] { File->WriteHeader(true); }), VERSO_WRITEERR);
  }
  EXPECT_EQ(File->Header().UpdateStamp, stamp);
  EXPECT_TRUE(File->HeaderIsDirty());
  EXPECT_TRUE(File->WriteHeader(false));
  EXPECT_EQ(File->Header().UpdateStamp, stamp + 1);
}

TEST_F(TsIndexFile, VerifyAndRepairTexts) {
  File->AddSecondaryIndex(Definition("ByChip", 5, true, 0, false, {1}));
  // A second name that differs only in case can only come from a damaged file.
  File->AddSecondaryIndex(Definition("Other", 5, true, 0, false, {1}));
  File->UpdateIndexDefinition(2, Definition("bychip", 5, true, 0, false, {1}));
  // One field by its count, and a damaged entry past it.
  TVersoIndexDefinition wrong = Definition("Wrong", 7, true, 0, false, {1, 0, 3});
  wrong.KeyFieldCount = 1;
  File->AddSecondaryIndex(wrong);
  TVersoIndexDefinition blank = Definition("Odd", 5, true, 0, false, {1});
  File->AddSecondaryIndex(blank);
  blank.IndexName = "";
  File->UpdateIndexDefinition(4, blank);
  File->SetRootPageNumber(1, 7);
  File->SetNextFreePageNumber(3);
  TVersoIndexDefinition text = TextIndexDefinition({2, 1});
  text.IndexName = "Text";
  File->SetIndexDefinition(31, text);
  const std::vector<std::string> verify = {
      "Invalid free index page pointer",
      "Duplicate index name for index ByChip",
      "Invalid root page pointer for index ByChip",
      "Duplicate index name for index bychip",
      "Invalid field number 3 in index Wrong",
      "Invalid key size of 7 for index Wrong",
      "Invalid index name (blank) for index ",
      "Invalid index definition for index Text",
      "Invalid field type INTEGER in index Text",
      "Invalid key field count of 2 for index Text",
  };
  TRepairLog log;
  EXPECT_FALSE(File->RepairHeader(&log, true));
  EXPECT_EQ(log.Lines, verify);
  EXPECT_EQ(File->GetIndexDefinition(4).IndexName, "");

  TRepairLog fixes;
  EXPECT_FALSE(File->RepairHeader(&fixes, false));
  ASSERT_EQ(fixes.Lines.size(), verify.size());
  EXPECT_EQ(fixes.Lines[0], "Invalid free index page pointer, error fixed");
  EXPECT_EQ(fixes.Lines[4],
            "Invalid field number 3 in index Wrong, error fixed and field removed from index");
  EXPECT_EQ(fixes.Lines[8], "Invalid field type INTEGER in index Text, error fixed and field "
                            "removed from index");
  EXPECT_EQ(File->GetIndexDefinition(1).IndexName, "_ByChip");
  EXPECT_EQ(File->GetIndexDefinition(2).IndexName, "_bychip");
  EXPECT_EQ(File->GetIndexDefinition(3).KeySize, 5);
  EXPECT_EQ(File->GetIndexDefinition(3).KeyFieldCount, 1);
  EXPECT_EQ(File->GetIndexDefinition(3).KeyFields[2], 0);
  EXPECT_EQ(File->GetIndexDefinition(4).IndexName, "Repaired_Index4");
  EXPECT_EQ(File->GetIndexDefinition(31).IndexName, VersoTextIndexName);
  EXPECT_EQ(File->GetIndexDefinition(31).KeyFields[0], 2);
  EXPECT_EQ(File->GetIndexDefinition(31).KeyFields[1], 0);
}

// Key-field entries and their count that disagree. The count says how
// many entries form the key, entries after it are padding; when one of the
// two was damaged, the stored key size tells which, and where it cannot,
// the repair refuses and changes nothing. Fields: 1 Chip (key 5 bytes), 3
// Name (22 bytes).
TEST_F(TsIndexFile, RepairReadsKeyFieldsByTheirCount) {
  struct TCase {
    const char* Name;
    std::uint16_t KeySize;
    std::vector<std::uint16_t> Entries;  // from the first on; 0 is an empty entry
    std::uint8_t Count;
    std::vector<std::string> Findings;   // as verification writes them
    std::vector<std::uint16_t> Kept;     // the key after repair; empty: repair refused
    bool Removed = false;                // or, with no key kept, the index removed
  };
  std::vector<std::uint16_t> stray(74, 0);
  stray[0] = 1;
  stray[73] = 3;
  const std::vector<TCase> cases = {
      {"stray entry past the count", 5, stray, 1, {"Invalid field number 3 in index ByChip"}, {1}},
      {"count too small, key size of two fields", 27, {1, 3}, 1,
       {"Invalid key field count of 1 for index ByChip"}, {1, 3}},
      {"count right, second entry damaged", 5, {1, 3}, 1,
       {"Invalid field number 3 in index ByChip"}, {1}},
      {"count too large, entries zero", 5, {1}, 3, {"Invalid key field count of 3 for index ByChip"},
       {1}},
      {"count zero", 5, {1}, 0, {"Invalid key field count of 0 for index ByChip"}, {1}},
      {"gap inside the count", 5, {1, 0, 3}, 3,
       {"Invalid field number 3 in index ByChip", "Invalid key field count of 3 for index ByChip"},
       {1}},
      {"count too small, key size of neither", 9, {1, 3}, 1,
       {"Invalid key field count of 1 for index ByChip"}, {}},
      {"gap inside the count, key size of neither", 9, {1, 0, 3}, 3,
       {"Invalid field number 0 in index ByChip"}, {}, true},
      {"first of two entries zeroed", 27, {0, 3}, 2, {"Invalid field number 0 in index ByChip"},
       {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (File->IndexCount() == 0) File->AddSecondaryIndex(Definition("ByChip", 5, true, 0, false));
    TVersoIndexDefinition damaged = Definition("ByChip", c.KeySize, true, 0, false, c.Entries);
    damaged.KeyFieldCount = c.Count;
    File->SetIndexDefinition(1, damaged);
    TRepairLog verify;
    EXPECT_FALSE(File->RepairHeader(&verify, true));
    EXPECT_EQ(verify.Lines, c.Findings);
    TRepairLog repair;
    EXPECT_FALSE(File->RepairHeader(&repair, false));
    ASSERT_FALSE(repair.Lines.empty());
    if (c.Removed) {
      EXPECT_EQ(repair.Lines, std::vector<std::string>{c.Findings[0] +
                                                       ", error fixed and index removed: the key "
                                                       "field it held cannot be told"});
      EXPECT_FALSE(File->HeaderRefused());
      EXPECT_EQ(File->IndexCount(), 0);
      continue;
    }
    if (c.Kept.empty()) {
      EXPECT_EQ(repair.Lines[0], c.Findings[0] + ", error cannot be fixed: neither the count nor "
                                                 "the listed fields give the stored key size");
      EXPECT_TRUE(File->HeaderRefused());
      EXPECT_EQ(File->IndexCount(), 1);
      EXPECT_EQ(File->GetIndexDefinition(1), damaged);
      continue;
    }
    const TVersoIndexDefinition& kept = File->GetIndexDefinition(1);
    ASSERT_EQ(kept.KeyFieldCount, c.Kept.size());
    EXPECT_TRUE(std::equal(c.Kept.begin(), c.Kept.end(), kept.KeyFields.begin()));
    EXPECT_TRUE(std::all_of(kept.KeyFields.begin() + kept.KeyFieldCount, kept.KeyFields.end(),
                            [](std::uint16_t n) { return n == 0; }));
    EXPECT_EQ(kept.KeySize, c.KeySize);
    TRepairLog clean;
    EXPECT_TRUE(File->RepairHeader(&clean, true)) << clean.Lines.front();
  }
}

// A counted field of the full-text index stays, and only the entry past
// the count goes, though both name text fields (2 Memo, 3 Name).
TEST_F(TsIndexFile, RepairKeepsTheCountedTextFieldAndClearsOnlyThePadding) {
  TVersoIndexDefinition text = TextIndexDefinition({2});
  text.KeyFields[1] = 3;
  File->SetIndexDefinition(31, text);
  TRepairLog repair;
  EXPECT_FALSE(File->RepairHeader(&repair, false));
  EXPECT_EQ(repair.Lines, std::vector<std::string>{"Invalid field number 3 in index Sys Text, "
                                                   "error fixed and field removed from index"});
  EXPECT_EQ(File->GetIndexDefinition(31), TextIndexDefinition({2}));
}

// The full-text index's key size says nothing of its fields, so its count
// decides: an entry past it is cleared, never taken in.
TEST_F(TsIndexFile, RepairClearsATextFieldPastTheTextIndexCount) {
  TVersoIndexDefinition text = TextIndexDefinition({});
  text.KeyFields[5] = 3;
  File->SetIndexDefinition(31, text);
  TRepairLog verify;
  EXPECT_FALSE(File->RepairHeader(&verify, true));
  EXPECT_EQ(verify.Lines, std::vector<std::string>{"Invalid field number 3 in index Sys Text"});
  TRepairLog repair;
  EXPECT_FALSE(File->RepairHeader(&repair, false));
  EXPECT_EQ(File->GetIndexDefinition(31).KeyFieldCount, 0);
  EXPECT_EQ(File->GetIndexDefinition(31).KeyFields[5], 0);
  TRepairLog clean;
  EXPECT_TRUE(File->RepairHeader(&clean, true));
}

// The writer zeroes every slot past the index count. A sound definition
// right after the count is an index a lowered count left out: it is kept.
// A byte anywhere further on is told and the slot cleared.
TEST_F(TsIndexFile, RepairKeepsAnIndexALoweredCountLeftOutAndTellsOtherLeftovers) {
  File->AddSecondaryIndex(Definition("ByChip", 5, true, 0, false, {1}));
  File->AddSecondaryIndex(Definition("ByName", 26, false, 0, false, {3}));
  ASSERT_TRUE(File->WriteHeader(true));
  ASSERT_TRUE(File->WriteIndexDefinitions(true));
  const std::uint8_t junk = 7;
  File->WriteAt(VersoFileHeaderSize + 5 * VersoIndexDefinitionSize + 61, &junk, 1);
  // The count goes down in memory; the stored slot 2 stays.
  File->DeleteIndex(2, true);
  ASSERT_EQ(File->IndexCount(), 1);
  const std::vector<std::string> found = {
      "Invalid index count of 1, index ByName in slot 2 left out",
      "Invalid index definition in unused slot 5"};
  TRepairLog verify;
  EXPECT_FALSE(File->RepairHeader(&verify, true));
  EXPECT_EQ(verify.Lines, found);
  EXPECT_EQ(File->IndexCount(), 1);
  TRepairLog repair;
  EXPECT_FALSE(File->RepairHeader(&repair, false));
  EXPECT_EQ(repair.Lines,
            (std::vector<std::string>{found[0] + ", error fixed and index kept",
                                      found[1] + ", error fixed and definition removed"}));
  ASSERT_EQ(File->IndexCount(), 2);
  EXPECT_EQ(File->GetIndexDefinition(2).IndexName, "ByName");
  ASSERT_TRUE(File->WriteIndexDefinitions(true));
  TRepairLog clean;
  EXPECT_TRUE(File->RepairHeader(&clean, true)) << clean.Lines.front();
}

// Slots past a lowered count that are no index it left out: a damaged
// definition right after the count, and a sound one after a slot never
// written. Each is told and goes with every slot after it; the count
// stays.
TEST_F(TsIndexFile, RepairTakesNoUnsoundOrStrayDefinitionPastTheCountIn) {
  struct TCase {
    const char* Name;
    std::int32_t DamagedSlot;
    std::size_t Offset;      // in that slot; the whole slot zeroed when past it
    std::uint8_t Value;
    std::vector<std::int32_t> Told;  // the slots told as unused
  };
  const std::vector<TCase> cases = {
      {"damaged key size right after the count", 2, 61, 7, {2, 3}},
      {"sound definition after a slot never written", 2, VersoIndexDefinitionSize, 0, {3}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    while (File->IndexCount() > 0) File->DeleteIndex(1, true);
    File->AddSecondaryIndex(Definition("ByChip", 5, true, 0, false, {1}));
    File->AddSecondaryIndex(Definition("ByName", 26, false, 0, false, {3}));
    File->AddSecondaryIndex(Definition("ByChipToo", 9, false, 0, false, {1}));
    ASSERT_TRUE(File->WriteHeader(true));
    ASSERT_TRUE(File->WriteIndexDefinitions(true));
    const std::int64_t slot = VersoFileHeaderSize + c.DamagedSlot * VersoIndexDefinitionSize;
    if (c.Offset < VersoIndexDefinitionSize) {
      File->WriteAt(slot + static_cast<std::int64_t>(c.Offset), &c.Value, 1);
    } else {
      const std::vector<std::uint8_t> zeros(VersoIndexDefinitionSize, 0);
      File->WriteAt(slot, zeros.data(), VersoIndexDefinitionSize);
    }
    // The count goes down in memory; the stored slots stay.
    File->DeleteIndex(3, true);
    File->DeleteIndex(2, true);
    TRepairLog repair;
    EXPECT_FALSE(File->RepairHeader(&repair, false));
    std::vector<std::string> told;
    for (const std::int32_t pos : c.Told)
      told.push_back("Invalid index definition in unused slot " + std::to_string(pos) +
                     ", error fixed and definition removed");
    EXPECT_EQ(repair.Lines, told);
    EXPECT_EQ(File->IndexCount(), 1);
  }
}

// A count past the last slot refuses a plain open; the open for verify and
// repair lets it through, and repair takes the count from the definitions.
TEST_F(TsIndexFile, RepairTakesADamagedIndexCountFromTheDefinitions) {
  File->AddSecondaryIndex(Definition("ByChip", 5, true, 0, false, {1}));
  File->AddSecondaryIndex(Definition("ByName", 26, false, 0, false, {3}));
  ASSERT_TRUE(File->WriteHeader(true));
  ASSERT_TRUE(File->WriteIndexDefinitions(true));
  const TVersoIndexDefinition byName = File->GetIndexDefinition(2);
  const std::string name = File->FileName();
  File->CloseFile();
  for (const std::uint8_t count : {std::uint8_t{200}, std::uint8_t{31}, std::uint8_t{5}}) {
    SCOPED_TRACE(int{count});
    {
      TVersoIndexFile raw;
      raw.SetIndexPageSize(1024);
      raw.SetInMemory(true);
      raw.SetFileName(name);
      raw.TVersoEngineFile::OpenFile();
      raw.WriteAt(33, &count, 1);
      raw.TVersoEngineFile::CloseFile();
    }
    TVersoIndexFile file(&Table);
    file.SetInMemory(true);
    file.SetFileName(name);
    if (count > VersoMaxSecondaryIndexes)
      EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), VERSO_HEADERCORRUPT);
    file.SetOpenUnchecked(true);
    file.OpenFile();
    TRepairLog repair;
    EXPECT_FALSE(file.RepairHeader(&repair, false));
    EXPECT_EQ(repair.Lines, std::vector<std::string>{"Invalid index count of " +
                                                     std::to_string(count) + ", error fixed"});
    EXPECT_EQ(file.IndexCount(), 2);
    EXPECT_EQ(file.GetIndexDefinition(2), byName);
    file.CloseFile();
  }
}

// The removal mark is never stored: one read from the disk is damage, and
// repair keeps the index, the primary one with its key.
TEST_F(TsIndexFile, ARemovalMarkReadFromTheDiskKeepsTheIndex) {
  File->AddPrimaryIndex(Definition("", 5, true, 0, false, {1}));
  File->AddSecondaryIndex(Definition("ByName", 26, false, 0, false, {3}));
  ASSERT_TRUE(File->WriteHeader(true));
  for (const std::int32_t pos : {0, 1}) {
    SCOPED_TRACE(pos);
    const TVersoIndexDefinition made = File->GetIndexDefinition(pos);
    ASSERT_TRUE(File->WriteIndexDefinitions(true));
    const std::uint8_t mark = 1;
    File->WriteAt(VersoFileHeaderSize + pos * VersoIndexDefinitionSize + 517, &mark, 1);
    File->ReadIndexDefinitions();
    ASSERT_TRUE(File->GetIndexDefinition(pos).RemoveIndex);
    TRepairLog repair;
    EXPECT_FALSE(File->RepairHeader(&repair, false));
    EXPECT_EQ(repair.Lines, std::vector<std::string>{"Invalid removal mark for index " +
                                                     made.IndexName + ", error fixed and index kept"});
    EXPECT_EQ(File->IndexCount(), 1);
    EXPECT_EQ(File->GetIndexDefinition(pos), made);
  }
}

// A unique flag the stored key size contradicts, where the size the key
// fields give under the other flag could mean either was damaged: with no
// pages to tell, the index is kept not unique, which refuses no row, and
// the log says which byte it mended. Chip: key 5 bytes, 9 with the record
// ID.
TEST_F(TsIndexFile, WithoutPagesTheIndexIsKeptNotUnique) {
  const std::string ending =
      ", error fixed: no pages tell which of the two was damaged, the index is kept not unique";
  for (const bool unique : {true, false}) {
    SCOPED_TRACE(unique);
    while (File->IndexCount() > 0) File->DeleteIndex(1, true);
    File->AddSecondaryIndex(Definition("ByChip", unique ? 5 : 9, unique, 0, false, {1}));
    TVersoIndexDefinition damaged = File->GetIndexDefinition(1);
    damaged.KeyUnique = !unique;
    File->SetIndexDefinition(1, damaged);
    TRepairLog repair;
    EXPECT_FALSE(File->RepairHeader(&repair, false));
    EXPECT_EQ(repair.Lines, std::vector<std::string>{
                                (unique ? "Invalid key size of 5" : "Invalid unique flag") +
                                std::string(" for index ByChip") + ending});
    EXPECT_FALSE(File->GetIndexDefinition(1).KeyUnique);
    EXPECT_EQ(File->GetIndexDefinition(1).KeySize, 9);
  }
}

TEST_F(TsIndexFile, RepairRemovesAnIndexWhoseKeyCannotFit) {
  File->AddSecondaryIndex(Definition("ByChip", 5, true, 0, false, {1}));
  File->AddSecondaryIndex(Definition("Huge", 5, true, 0, false, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                                                 3, 3, 3, 3, 3, 3}));
  File->AddSecondaryIndex(Definition("Last", 5, true, 0, false, {1}));
  TRepairLog log;
  EXPECT_FALSE(File->RepairHeader(&log, false));
  ASSERT_FALSE(log.Lines.empty());
  EXPECT_EQ(log.Lines[0], "Invalid key size of 352 for index Huge, error fixed and index removed");
  EXPECT_EQ(File->IndexCount(), 2);
  EXPECT_EQ(File->GetIndexDefinition(2).IndexName, "Last");
  TRepairLog clean;
  EXPECT_TRUE(File->RepairHeader(&clean, true));
  EXPECT_TRUE(clean.Lines.empty());
}

// Mutated index headers, definitions and pages: opening, checking,
// verifying and reading every page yield only engine errors.
TEST_F(TsIndexFile, FuzzedIndexFilesYieldOnlyEngineErrors) {
  File->AddSecondaryIndex(Definition("ByName", 26, false, 3, true, {3}));
  std::mt19937 rng(99);
  for (std::int32_t n = 1; n <= 4; ++n) {
    TVersoPage* page = nullptr;
    ASSERT_TRUE(File->GetPage(nullptr, 1, File->GetNextFreePageNumber(), page));
    page->SetPageType(VersoPageLeaf);
    for (std::int32_t k = 0; k < 20; ++k) {
      std::vector<std::uint8_t> key(26, 0);
      key[0] = 1;
      key[1] = static_cast<std::uint8_t>('A' + n);
      key[2] = static_cast<std::uint8_t>('A' + k);
      key[25] = static_cast<std::uint8_t>(k);
      std::int32_t counter = page->NumberOfKeys();
      page->InsertKey(key.data(), counter);
      page->UpdateCompression(counter, true, false);
    }
    File->PutBuffer(page);
  }
  File->SetRootPageNumber(1, 1);
  File->FlushBuffers();
  File->WriteHeader(true);
  File->WriteIndexDefinitions(true);
  const std::string name = File->FileName();
  std::vector<std::uint8_t> pristine(File->GetSize());
  File->Seek(0, 0);
  File->Read(pristine.data(), static_cast<std::int32_t>(pristine.size()));
  File->CloseFile();

  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    auto bytes = pristine;
    for (int m = 1 + static_cast<int>(rng() % 4); m > 0; --m) {
      const std::size_t region = rng() % 3;
      const std::size_t at = region == 0   ? rng() % 512
                             : region == 1 ? 512 + rng() % (2 * 768)
                                           : VersoIndexHeaderSize + rng() % (pristine.size() -
                                                                             VersoIndexHeaderSize);
      bytes[at] = static_cast<std::uint8_t>(rng());
    }
    {
      TVersoIndexFile raw;
      raw.SetIndexPageSize(1024);
      raw.SetInMemory(true);
      raw.SetFileName(name);
      raw.TVersoEngineFile::OpenFile();
      raw.Seek(0, 0);
      raw.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
      raw.TVersoEngineFile::CloseFile();
    }
    TVersoIndexFile damaged(&Table);
    damaged.SetInMemory(true);
    damaged.SetFileName(name);
    try {
      damaged.OpenFile();
      TRepairLog log;
      damaged.RepairHeader(&log, true);
      damaged.CheckHeader();
      for (std::int32_t pos = 0; pos <= damaged.IndexCount(); ++pos)
        for (std::int32_t n = 1; n <= damaged.IOBlocksUsed(); ++n) {
          TVersoPage* page = nullptr;
          ASSERT_TRUE(damaged.GetPage(nullptr, pos, n, page));
          damaged.PutBuffer(page);
        }
    } catch (const EVersoEngineError& E) {
      ++refused;
      EXPECT_GT(E.ErrorCode(), 0);
    }
  }
  EXPECT_GT(refused, 0);
}

TEST_F(TsIndexFile, OpeningRefusesForeignHeaders) {
  ASSERT_TRUE(File->WriteHeader(true));
  File->WriteIndexDefinitions(true);
  const std::string name = File->FileName();
  File->CloseFile();
  struct TCase {
    const char* Name;
    std::size_t Offset;
    std::uint8_t Value;
    std::uint16_t Code;
  };
  const std::vector<TCase> cases = {
      {"version 5", 8, 5, VERSO_OLDVERSION},
      {"version 7", 8, 7, VERSO_BADSIGNATURE},
      {"foreign signature", 9, 0x5A, VERSO_BADSIGNATURE},
      {"31 secondary indexes", 33, 31, VERSO_HEADERCORRUPT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVersoIndexFile raw;
    raw.SetIndexPageSize(1024);
    raw.SetInMemory(true);
    raw.SetFileName(name);
    raw.TVersoEngineFile::OpenFile();
    std::uint8_t header[512];
    raw.Seek(0, 0);
    raw.Read(header, 512);
    const std::uint8_t old = header[c.Offset];
    header[c.Offset] = c.Value;
    raw.Seek(0, 0);
    raw.Write(header, 512);
    raw.TVersoEngineFile::CloseFile();

    TVersoIndexFile file(&Table);
    file.SetInMemory(true);
    file.SetFileName(name);
    EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), c.Code);
    EXPECT_FALSE(file.IsOpen());

    raw.TVersoEngineFile::OpenFile();
    header[c.Offset] = old;
    raw.Seek(0, 0);
    raw.Write(header, 512);
    raw.TVersoEngineFile::CloseFile();
  }
}

}  // namespace

}  // namespace index_file_test
