// A compressed leaf searched as it lies on its page against a sorted model
// of its keys: every compression with a key table that has shared
// prefixes, trailing zeros and (non-unique) equal key parts, searched for
// each key, for keys between and beyond them and over shortened lengths.
// The page bytes come from a real tree's root leaf, packed by the page's
// own writer. Then what the search refuses: a page without keys, entries
// past the page, a damaged entry on the way (and not one behind it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/format/BTree.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/format/PackedLeaf.h"

namespace packed_leaf_test {

namespace {

using TKey = std::string;  // key bytes; std::string orders them as unsigned bytes

constexpr std::int32_t PageSize = 4096;
constexpr std::int32_t TreePos = 1;

const std::uint8_t* Bytes(const TKey& Key) { return reinterpret_cast<const std::uint8_t*>(Key.data()); }

TKey KeyOf(const std::uint8_t* Key, std::size_t Size) {
  return TKey(reinterpret_cast<const char*>(Key), Size);
}

TKey BigEndian(std::uint32_t Value) {
  TKey bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(Value >> (8 * (3 - i)));
  return bytes;
}

// An integer field's key form: the not-null byte, then the value with its
// top bit flipped.
TKey IntegerKey(std::uint32_t Value) { return "\x01" + BigEndian(Value ^ 0x80000000u); }

TKey Text(const std::string& Value, std::size_t Size) {
  TKey key = "\x01" + Value;
  key.resize(Size, '\0');
  return key;
}

struct TLeafCase {
  std::string Name;
  std::uint16_t KeySize;
  bool Unique;
  std::vector<TKey> Keys;  // any order; a non-unique key ends with its record ID
};

std::vector<TLeafCase> LeafCases() {
  TLeafCase integers{"unique integers", 5, true, {}};
  for (std::uint32_t v : {1u, 2u, 3u, 255u, 256u, 257u, 511u, 512u, 65536u, 65537u, 16777216u})
    integers.Keys.push_back(IntegerKey(v));
  for (std::uint32_t v = 70000; v <= 70300; v += 7) integers.Keys.push_back(IntegerKey(v));

  // Equal field parts told apart by their record IDs; fields and IDs with
  // trailing zeros (the ID is always stored).
  TLeafCase duplicates{"non-unique with equal parts", 8, false, {}};
  const std::vector<std::uint32_t> fields = {0x01000000u, 0x01000000u, 0x01000000u, 0x01020300u,
                                             0x01020304u, 0x01020304u, 0x7F000000u, 0xFF000000u};
  std::uint32_t id = 0x100;
  for (const std::uint32_t field : fields) {
    duplicates.Keys.push_back(BigEndian(field) + BigEndian(id));
    id += 0x0F0;
  }

  TLeafCase texts{"texts", 12, true, {}};
  for (const char* value : {"A", "AB", "ABC", "ABD", "AC", "B", "BA", "BAAAAAAAAAA", "Z", ""})
    texts.Keys.push_back(Text(value, 12));
  return {integers, duplicates, texts};
}

// The root leaf of a tree that holds Keys, packed by the page's writer.
class TLeafBytes {
public:
  TLeafBytes(const TLeafCase& Case, std::uint8_t Compression) {
    static int files = 0;
    FFile = std::make_unique<TVersoIndexFile>();
    FFile->SetIndexPageSize(PageSize);
    FFile->SetInMemory(true);
    FFile->SetFileName("Memory/packed_leaf_" + std::to_string(++files) + ".idx");
    FFile->CreateFile();
    FFile->SetIndexDefinition(0, AutoPrimaryIndexDefinition());
    TVersoIndexDefinition d;
    d.IndexName = "ByKey";
    d.KeySize = Case.KeySize;
    d.KeyUnique = Case.Unique;
    d.KeyCompressionType = Compression;
    d.KeyFieldCount = 1;
    d.KeyFields[0] = 1;
    FFile->AddSecondaryIndex(d);
    FFile->SetIndexDefinition(31, TextIndexDefinition({}));
    FFile->InitializeBuffers();
    TVersoIndexTree tree(*FFile, TreePos);
    std::int32_t record = 0;
    for (const TKey& key : Case.Keys) tree.InsertIndexKey(Bytes(key), ++record);
    TVersoPage* root = nullptr;
    EXPECT_TRUE(FFile->GetPage(nullptr, TreePos, FFile->GetRootPageNumber(TreePos), root));
    EXPECT_EQ(root->PageType(), VersoPageRootLeaf) << "every key fits in the root leaf";
    PageBytes.assign(PageSize, 0);
    root->Write(PageBytes.data());
    FFile->PutBuffer(root);
    Layout = {Case.KeySize, Case.Unique, Compression};
  }

  TVersoPackedLeaf Leaf() const { return TVersoPackedLeaf(PageBytes.data(), PageSize, Layout); }

  std::vector<std::uint8_t> PageBytes;
  TVersoLeafLayout Layout;

private:
  std::unique_ptr<TVersoIndexFile> FFile;
};

struct TModelEntry {
  TKey Key;
  std::int32_t RecordNumber;
};

std::vector<TModelEntry> SortedModel(const TLeafCase& Case) {
  std::vector<TModelEntry> model;
  for (std::size_t i = 0; i < Case.Keys.size(); ++i)
    model.push_back({Case.Keys[i], static_cast<std::int32_t>(i + 1)});
  std::sort(model.begin(), model.end(),
            [](const TModelEntry& A, const TModelEntry& B) { return A.Key < B.Key; });
  return model;
}

// Where a search should end, from the model: the entry (from 1) and
// whether a strict search passed every key.
std::pair<std::int32_t, bool> ExpectedEntry(const std::vector<TModelEntry>& Model, const TKey& Key,
                                            std::size_t Length, bool Strict) {
  const auto order = [&](const TModelEntry& Entry) {
    return std::memcmp(Entry.Key.data(), Key.data(), Length);
  };
  const auto count = static_cast<std::int32_t>(Model.size());
  for (std::int32_t i = 1; i <= count; ++i) {
    const int o = order(Model[i - 1]);
    if (Strict && o >= 0) return {i, false};
    if (!Strict && o > 0) return {std::max(i - 1, 1), false};
  }
  return {count, Strict};
}

// The search keys for a table: each key, its neighbours one below and one
// above in the last byte, and keys below and above every one.
std::vector<TKey> SearchKeys(const TLeafCase& Case) {
  std::vector<TKey> keys = {TKey(Case.KeySize, '\0'), TKey(Case.KeySize, '\xFF')};
  for (const TKey& key : Case.Keys) {
    keys.push_back(key);
    for (const int step : {-1, 1}) {
      TKey near = key;
      near.back() = static_cast<char>(static_cast<std::uint8_t>(near.back()) + step);
      keys.push_back(near);
    }
  }
  return keys;
}

}  // namespace

TEST(TsPackedLeaf, SearchesEndWhereTheSortedKeysSay) {
  for (const TLeafCase& leafCase : LeafCases()) {
    const std::vector<TModelEntry> model = SortedModel(leafCase);
    const std::int32_t k = leafCase.KeySize;
    const std::vector<std::int32_t> lengths = {k, k - 4, 1, 0};
    for (const std::uint8_t compression :
         {VersoCompressDuplicate, VersoCompressTrailing, VersoCompressFull}) {
      SCOPED_TRACE(leafCase.Name + ", compression " + std::to_string(compression));
      const TLeafBytes bytes(leafCase, compression);
      const TVersoPackedLeaf leaf = bytes.Leaf();
      ASSERT_TRUE(leaf.HeaderFits());
      ASSERT_EQ(leaf.Count(), static_cast<std::int32_t>(model.size()));
      for (const TKey& key : SearchKeys(leafCase)) {
        for (const std::int32_t length : lengths) {
          for (const bool strict : {true, false}) {
            SCOPED_TRACE("key " + ::testing::PrintToString(key) + " over " +
                         std::to_string(length) + (strict ? ", not less" : ", not greater"));
            const auto [entry, passedAll] =
                ExpectedEntry(model, key, static_cast<std::size_t>(length), strict);
            std::vector<std::uint8_t> found(k, 0xEE);
            TVersoPackedLeaf::TFound result;
            ASSERT_TRUE(leaf.Search(Bytes(key), length, strict, found.data(), result));
            EXPECT_EQ(result.Entry, entry);
            EXPECT_EQ(result.PassedAll, passedAll);
            EXPECT_EQ(KeyOf(found.data(), found.size()), model[entry - 1].Key);
            EXPECT_EQ(result.RecordNumber, model[entry - 1].RecordNumber);
          }
        }
      }
    }
  }
}

TEST(TsPackedLeaf, APageWithoutKeysOrWithEntriesPastItIsRefused) {
  const TLeafCase leafCase = LeafCases().front();
  TLeafBytes bytes(leafCase, VersoCompressFull);
  ASSERT_TRUE(bytes.Leaf().HeaderFits());
  std::vector<std::uint8_t> page = bytes.PageBytes;
  page[1] = page[2] = 0;  // NumberOfKeys
  EXPECT_FALSE(TVersoPackedLeaf(page.data(), PageSize, bytes.Layout).HeaderFits());
  page = bytes.PageBytes;
  page[11] = 0xF4;  // CompressedSize 4084: past the 4083 bytes behind the header
  page[12] = 0x0F;
  EXPECT_FALSE(TVersoPackedLeaf(page.data(), PageSize, bytes.Layout).HeaderFits());
  EXPECT_FALSE(TVersoPackedLeaf(bytes.PageBytes.data(), PageSize, {5, true, VersoCompressNone}).HeaderFits());
}

// The third entry claims more leading bytes than a key has: a search that
// reads it refuses the page; one that ends before it does not read it.
TEST(TsPackedLeaf, ADamagedEntryIsRefusedWhereASearchReadsIt) {
  const TLeafCase leafCase = LeafCases().front();
  const std::vector<TModelEntry> model = SortedModel(leafCase);
  TLeafBytes bytes(leafCase, VersoCompressFull);
  // Entry 1: d, t, the whole key, the number; entry 2: d, t, 1 byte, the number.
  const std::int32_t second = VersoPageHeaderSize + 2 + 5 + 4;
  const std::int32_t third = second + 2 + 1 + 4;
  ASSERT_EQ(bytes.PageBytes[second], 4) << "entry 2 shares 4 bytes with entry 1";
  bytes.PageBytes[third] = 200;
  const TVersoPackedLeaf leaf = bytes.Leaf();
  std::vector<std::uint8_t> found(leafCase.KeySize);
  TVersoPackedLeaf::TFound result;
  EXPECT_TRUE(leaf.Search(Bytes(model[1].Key), leafCase.KeySize, true, found.data(), result));
  EXPECT_EQ(result.Entry, 2);
  EXPECT_FALSE(leaf.Search(Bytes(model[2].Key), leafCase.KeySize, true, found.data(), result));
  EXPECT_FALSE(leaf.Search(Bytes(model.back().Key), leafCase.KeySize, false, found.data(), result));
}

}  // namespace packed_leaf_test
