// The B-tree of an index against a std::multimap model: seeded random
// inserts, deletes and replacements over unique and non-unique indexes,
// key sizes from 4 bytes to the largest the key size limit accepts (where
// a page holds two or three entries) and page sizes 1024 to 16384. After
// each step (every n steps for the wide trees of small keys) the whole
// tree is checked: every page within its bounds and in order, node keys
// and lower key counts equal to their children's, left and right links of
// every level, all leaves on one level, every page of the file either in
// the tree or on the free chain, and the leaf level equal to the model;
// counts, sequence numbers (the n-th key) and key lookups against the
// model's ranks; the height of trees of the largest keys put in ascending,
// descending and random. Then fixed cases: the split examples, ancestors of a new
// smallest key, failures, walks, range bitmaps, record runs, the subtree
// check, a dropped cache, a tree written to disk and read back, and
// searches that read their leaf past the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/SparseBitmap.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/expr/EngineDefinitions.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/IndexFile.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"

namespace b_tree_test {

namespace {

using TKey = std::string;  // key bytes; std::string orders them as unsigned bytes
using TModel = std::multimap<TKey, std::int32_t>;

constexpr std::int32_t TreePos = 1;

const std::uint8_t* Bytes(const TKey& Key) {
  return reinterpret_cast<const std::uint8_t*>(Key.data());
}

TKey KeyOf(const std::uint8_t* Key, std::int32_t Size) {
  return TKey(reinterpret_cast<const char*>(Key), static_cast<std::size_t>(Size));
}

struct TShape {
  std::int32_t PageSize;
  std::uint16_t KeySize;
  bool Unique;
  std::uint8_t Compression;
  bool NoStatistics;
};

std::string Describe(const TShape& s) {
  return "page " + std::to_string(s.PageSize) + " K " + std::to_string(s.KeySize) +
         (s.Unique ? " unique" : " non-unique") + " compression " +
         std::to_string(s.Compression) + (s.NoStatistics ? " no-stats" : "");
}

// The largest key the size limit accepts: a third of the key area (plus the
// record ID of a non-unique index).
std::uint16_t LargestKey(std::int32_t PageSize, bool Unique) {
  const std::int32_t fields = std::min<std::int32_t>(VersoMaxKeySize, (PageSize - 13) / 3);
  return static_cast<std::uint16_t>(Unique ? fields : fields + 4);
}

int NameCounter = 0;

std::unique_ptr<TVersoIndexFile> NewIndexFile(const TShape& Shape,
                                              TVersoTableManagerBase* Table = nullptr,
                                              const std::string& DiskName = {}) {
  auto file = std::make_unique<TVersoIndexFile>(Table);
  file->SetIndexPageSize(Shape.PageSize);
  if (DiskName.empty()) {
    file->SetInMemory(true);
    file->SetFileName("Memory/b1_tree_" + std::to_string(++NameCounter) + ".idx");
  } else {
    file->SetFileName(DiskName);
  }
  file->CreateFile();
  file->SetIndexDefinition(0, AutoPrimaryIndexDefinition());
  TVersoIndexDefinition d;
  d.IndexName = "ByKey";
  d.KeySize = Shape.KeySize;
  d.KeyUnique = Shape.Unique;
  d.KeyCompressionType = Shape.Compression;
  d.NoKeyStatistics = Shape.NoStatistics;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = 1;
  file->AddSecondaryIndex(d);  // position 1 (TreePos)
  file->SetIndexDefinition(31, TextIndexDefinition({}));
  file->InitializeBuffers();
  return file;
}

// --- Whole-tree check ---------------------------------------------------------------------

// A page through the cache, given back at once (the checker only reads).
class TPageView {
public:
  TPageView(TVersoIndexFile& File, std::int32_t Number) : FFile(File) {
    if (!File.GetPage(nullptr, TreePos, Number, FPage)) FPage = nullptr;
  }
  ~TPageView() {
    if (FPage) FFile.PutBuffer(FPage);
  }
  TVersoPage* operator->() const { return FPage; }
  TVersoPage& operator*() const { return *FPage; }

private:
  TVersoIndexFile& FFile;
  TVersoPage* FPage = nullptr;
};

struct TTreeCheck {
  TVersoIndexFile& File;
  bool Statistics;
  const TModel& Model;
  TModel::const_iterator Next = Model.begin();
  std::set<std::int32_t> Seen;

  ::testing::AssertionResult Fail(std::int32_t Page, const std::string& What) const {
    return ::testing::AssertionFailure() << "page " << Page << ": " << What;
  }

  ::testing::AssertionResult CheckPage(std::int32_t Number, bool Root, bool LeafLevel) {
    if (Number < 1 || Number > File.IOBlocksUsed()) return Fail(Number, "number out of the file");
    if (!Seen.insert(Number).second) return Fail(Number, "reached twice");
    TPageView page(File, Number);
    const std::uint8_t type = page->PageType();
    const std::uint8_t expected = Root ? (LeafLevel ? VersoPageRootLeaf : VersoPageRootNode)
                                       : (LeafLevel ? VersoPageLeaf : VersoPageInnerNode);
    if (type != expected) return Fail(Number, "type " + std::to_string(type));
    if (page->NumberOfKeys() == 0) return Fail(Number, "no keys");
    if (page->PageDataOverflowed()) return Fail(Number, "over its capacity");
    if (page->KeyCompressionType() != VersoCompressNone && page->IsLeaf()) {
      const std::uint16_t kept = page->CompressedSize();
      page->RecalculateCompressedSize();
      if (page->CompressedSize() != kept) return Fail(Number, "compressed size out of step");
    }
    const std::int32_t k = page->KeySize();
    for (std::int32_t i = 2; i <= page->NumberOfKeys(); ++i)
      if (std::memcmp(page->GetKey(i - 1), page->GetKey(i), k) >= 0)
        return Fail(Number, "keys out of order at " + std::to_string(i));
    if (Root && (page->LeftNumber() != 0 || page->RightNumber() != 0))
      return Fail(Number, "root with neighbours");
    return ::testing::AssertionSuccess();
  }

  // The pages of one level in key order must be linked left to right.
  ::testing::AssertionResult CheckLinks(const std::vector<std::int32_t>& Level) {
    for (std::size_t i = 0; i < Level.size(); ++i) {
      TPageView page(File, Level[i]);
      const std::int32_t left = i == 0 ? 0 : Level[i - 1];
      const std::int32_t right = i + 1 == Level.size() ? 0 : Level[i + 1];
      if (page->LeftNumber() != left || page->RightNumber() != right)
        return Fail(Level[i], "links " + std::to_string(page->LeftNumber()) + "/" +
                                  std::to_string(page->RightNumber()) + ", expected " +
                                  std::to_string(left) + "/" + std::to_string(right));
    }
    return ::testing::AssertionSuccess();
  }

  // Each node entry: its key is the child's first key, its count the
  // child's total; collects the next level in order.
  ::testing::AssertionResult CheckNode(std::int32_t Number, bool ChildrenAreLeaves,
                                       std::vector<std::int32_t>& Next) {
    TPageView node(File, Number);
    for (std::int32_t i = 1; i <= node->NumberOfKeys(); ++i) {
      const std::int32_t child = node->GetRecordNumber(i);
      auto checked = CheckPage(child, false, ChildrenAreLeaves);
      if (!checked) return checked;
      TPageView page(File, child);
      if (std::memcmp(page->GetKey(1), node->GetKey(i), node->KeySize()) != 0)
        return Fail(Number, "key of entry " + std::to_string(i) + " is not its child's first");
      if (Statistics && node->GetLowerKeyCount(i) != page->TotalLowerKeyCount())
        return Fail(Number, "count of entry " + std::to_string(i) + " is " +
                                std::to_string(node->GetLowerKeyCount(i)) + ", child holds " +
                                std::to_string(page->TotalLowerKeyCount()));
      Next.push_back(child);
    }
    return ::testing::AssertionSuccess();
  }

  bool IsLeafPage(std::int32_t Number) {
    TPageView page(File, Number);
    return page->IsLeaf();
  }

  ::testing::AssertionResult CheckLevels(std::int32_t Root) {
    std::vector<std::int32_t> level{Root};
    bool leafLevel = IsLeafPage(Root);
    auto checked = CheckPage(Root, true, leafLevel);
    if (!checked) return checked;
    for (std::int32_t depth = 1; !leafLevel; ++depth) {
      if (depth > VersoMaxIndexLevels) return Fail(Root, "too deep");
      std::vector<std::int32_t> next;
      const bool childrenAreLeaves = IsLeafPage(TPageView(File, level[0])->GetRecordNumber(1));
      for (std::int32_t number : level) {
        checked = CheckNode(number, childrenAreLeaves, next);
        if (!checked) return checked;
      }
      checked = CheckLinks(next);
      if (!checked) return checked;
      level = next;
      leafLevel = childrenAreLeaves;
    }
    return CheckLeaves(level);
  }

  // The leaf level, left to right, is the model.
  ::testing::AssertionResult CheckLeaves(const std::vector<std::int32_t>& Level) {
    std::size_t count = 0;
    for (std::int32_t number : Level) {
      TPageView page(File, number);
      for (std::int32_t i = 1; i <= page->NumberOfKeys(); ++i, ++Next, ++count) {
        if (Next == Model.end()) return Fail(number, "more keys than the model");
        if (Next->first.compare(0, Next->first.size(), reinterpret_cast<const char*>(page->GetKey(i)),
                                page->KeySize()) != 0 ||
            Next->second != page->GetRecordNumber(i))
          return Fail(number, "leaf key " + std::to_string(count + 1) + " differs from the model");
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Every page is in the tree or on the free chain, never both.
  ::testing::AssertionResult CheckFreeChain() {
    std::int32_t number = File.Header().NextFreePage;
    while (number != 0) {
      if (number < 1 || number > File.IOBlocksUsed()) return Fail(number, "free page outside");
      if (!Seen.insert(number).second) return Fail(number, "free page in use or chained twice");
      TPageView page(File, number);
      if (page->NumberOfKeys() != 0) return Fail(number, "free page with keys");
      number = page->RightNumber();
    }
    if (static_cast<std::int32_t>(Seen.size()) != File.IOBlocksUsed())
      return ::testing::AssertionFailure() << "pages lost: " << File.IOBlocksUsed() - Seen.size();
    return ::testing::AssertionSuccess();
  }
};

::testing::AssertionResult TreeMatches(TVersoIndexFile& File, const TModel& Model,
                                       bool Statistics) {
  TTreeCheck check{File, Statistics, Model, Model.begin(), {}};
  const std::int32_t root = File.GetRootPageNumber(TreePos);
  if (root != 0) {
    auto levels = check.CheckLevels(root);
    if (!levels) return levels;
  }
  if (check.Next != Model.end())
    return ::testing::AssertionFailure() << "the tree lacks keys of the model";
  return check.CheckFreeChain();
}

// --- Model run ----------------------------------------------------------------------------

struct TRunCase {
  TShape Shape;
  int Steps;
  int CheckEvery;
};

class TModelRun {
public:
  TModelRun(const TShape& Shape, std::uint32_t Seed)
      : FShape(Shape), FFile(NewIndexFile(Shape)), FTree(*FFile, TreePos), FRng(Seed) {}

  // Unique: a not-null byte and a value spread over the key so that keys
  // share heads and end in zeros (the compressions find both). Non-unique:
  // few distinct values, then a fresh record ID.
  TKey NewKey() {
    const std::int32_t k = FShape.KeySize;
    TKey key(static_cast<std::size_t>(k), '\0');
    key[0] = 1;
    const std::int32_t body = FShape.Unique ? k : k - 4;
    const std::uint32_t value = FShape.Unique ? FRng() % 60000 : FRng() % 25;
    for (std::int32_t i = 1; i < std::min(body, 4); ++i)
      key[i] = static_cast<char>(value >> (8 * (3 - i)));
    if (body > 6 && value % 3 != 0) key[body - 1 - value % 5] = static_cast<char>(value % 251 + 1);
    if (!FShape.Unique) {
      const std::uint32_t id = ++FNextID;
      for (int i = 0; i < 4; ++i) key[body + i] = static_cast<char>(id >> (8 * (3 - i)));
    }
    return key;
  }

  void Insert() {
    const TKey key = NewKey();
    if (FModel.count(key) != 0) {
      EXPECT_TRUE(FTree.IndexKeyExists(Bytes(key)));
      return;
    }
    ASSERT_FALSE(FTree.IndexKeyExists(Bytes(key)));
    const std::int32_t record = ++FNextRecord;
    FTree.InsertIndexKey(Bytes(key), record);
    FModel.emplace(key, record);
  }

  TModel::iterator RandomEntry() {
    auto it = FModel.begin();
    std::advance(it, static_cast<long>(FRng() % FModel.size()));
    return it;
  }

  void Delete() {
    if (FModel.empty()) return;
    auto it = RandomEntry();
    FTree.DeleteIndexKey(Bytes(it->first));
    FModel.erase(it);
  }

  void Replace() {
    if (FModel.empty()) return;
    auto it = RandomEntry();
    const TKey key = NewKey();
    if (FModel.count(key) != 0) return;
    FTree.ReplaceIndexKey(Bytes(it->first), Bytes(key), it->second);
    const std::int32_t record = it->second;
    FModel.erase(it);
    FModel.emplace(key, record);
  }

  void DeleteMissing() {
    TKey key = NewKey();
    if (FModel.count(key) != 0) return;
    EXPECT_EQ(ErrorCodeOf([&] { FTree.DeleteIndexKey(Bytes(key)); }), VERSO_INDEXCORRUPT);
  }

  void Step(bool Growing) {
    const std::uint32_t r = FRng() % 100;
    const std::uint32_t inserts = Growing ? 70 : 25;
    if (r < inserts)
      Insert();
    else if (r < 92)
      Delete();
    else if (r < 98)
      Replace();
    else
      DeleteMissing();
  }

  // Counts, the n-th key and lookups against the model's ranks.
  void CheckQueries() {
    const auto size = static_cast<std::int32_t>(FModel.size());
    if (!FShape.NoStatistics) {
      ASSERT_EQ(FTree.TotalKeyCount(), size);
    }
    if (size == 0) {
      EXPECT_FALSE(FTree.FindFirst());
      EXPECT_TRUE(FTree.IsBOF() && FTree.IsEOF());
      return;
    }
    for (int n = 0; n < 3 && !FShape.NoStatistics; ++n) {
      const std::int32_t target = 1 + static_cast<std::int32_t>(FRng() % size);
      ASSERT_TRUE(FTree.FindRecordNumber(target, 1, size));
      EXPECT_EQ(FTree.SequenceNumber(), target);
      auto nth = std::next(FModel.begin(), target - 1);
      ASSERT_EQ(KeyOf(FTree.CurrentKey(), FShape.KeySize), nth->first) << "key " << target;
      EXPECT_EQ(FTree.CurrentRecordNumber(), nth->second);
    }
    auto it = RandomEntry();
    EXPECT_TRUE(FTree.FindKeyRecord(Bytes(it->first), it->second));
    EXPECT_FALSE(FTree.FindKeyRecord(Bytes(it->first), it->second + 1));
    // FindIndexKey matches without the record ID and stops on the first.
    ASSERT_TRUE(FTree.FindIndexKey(Bytes(it->first)));
    const auto match = static_cast<std::size_t>(FTree.MatchLength());
    const TKey prefix = it->first.substr(0, match);
    auto first = std::find_if(FModel.begin(), FModel.end(), [&](const auto& e) {
      return e.first.compare(0, match, prefix) == 0;
    });
    EXPECT_EQ(KeyOf(FTree.CurrentKey(), FShape.KeySize), first->first);
    if (!FShape.NoStatistics) {
      EXPECT_EQ(FTree.SequenceNumber(), std::distance(FModel.begin(), first) + 1);
    }
  }

  void CheckAll() {
    ASSERT_TRUE(TreeMatches(*FFile, FModel, !FShape.NoStatistics));
    CheckQueries();
  }

  // Walking the leaf level both ways gives the model's order.
  void CheckWalks() {
    std::vector<TKey> forward;
    for (bool ok = FTree.FindFirst(); ok; ok = FTree.StepForward())
      forward.push_back(KeyOf(FTree.CurrentKey(), FShape.KeySize));
    std::vector<TKey> backward;
    for (bool ok = FTree.FindLast(); ok; ok = FTree.StepBackward())
      backward.push_back(KeyOf(FTree.CurrentKey(), FShape.KeySize));
    std::reverse(backward.begin(), backward.end());
    std::vector<TKey> expected;
    for (const auto& e : FModel) expected.push_back(e.first);
    EXPECT_EQ(forward, expected);
    EXPECT_EQ(backward, expected);
    if (!FShape.NoStatistics && !FModel.empty()) {
      FTree.FindLast();
      EXPECT_EQ(FTree.SequenceNumber(), static_cast<std::int64_t>(FModel.size()));
    }
  }

  void Run(int Steps, int CheckEvery) {
    for (int step = 1; step <= Steps; ++step) {
      Step(step <= Steps * 6 / 10);
      if (::testing::Test::HasFatalFailure()) return;
      if (step % CheckEvery == 0) {
        SCOPED_TRACE("step " + std::to_string(step));
        CheckAll();
        if (::testing::Test::HasFatalFailure()) return;
      }
      if (step == Steps * 6 / 10) CheckWalks();
    }
    // Drain: the tree shrinks to nothing and every page goes back to the
    // free chain.
    while (!FModel.empty()) {
      Delete();
      if (FModel.size() % static_cast<std::size_t>(CheckEvery) == 0) {
        SCOPED_TRACE("draining, " + std::to_string(FModel.size()) + " left");
        CheckAll();
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    EXPECT_EQ(FFile->GetRootPageNumber(TreePos), 0);
    CheckAll();
  }

  TModel& Model() { return FModel; }
  TVersoIndexTree& Tree() { return FTree; }
  TVersoIndexFile& File() { return *FFile; }

private:
  TShape FShape;
  std::unique_ptr<TVersoIndexFile> FFile;
  TVersoIndexTree FTree;
  TModel FModel;
  std::mt19937 FRng;
  std::uint32_t FNextID = 0;
  std::int32_t FNextRecord = 0;
};

std::vector<TRunCase> RunCases() {
  return {
      // Wide trees of small keys: two and three levels.
      {{1024, 4, true, VersoCompressNone, false}, 6000, 300},
      {{1024, 9, false, VersoCompressFull, false}, 6000, 300},
      {{1024, 40, true, VersoCompressDuplicate, false}, 4000, 40},
      {{4096, 5, true, VersoCompressNone, false}, 6000, 500},
      {{16384, 200, true, VersoCompressNone, false}, 3000, 100},
      // Six entries a page: leaves empty often and nodes borrow and merge.
      {{1024, 160, true, VersoCompressNone, false}, 1500, 1},
      {{1024, 160, false, VersoCompressDuplicate, false}, 1500, 2},
      {{4096, 600, true, VersoCompressNone, false}, 1000, 1},
      // The largest keys: two or three entries a page, tall trees, nodes
      // that are their parent's only child.
      {{1024, LargestKey(1024, true), true, VersoCompressNone, false}, 800, 1},
      {{1024, LargestKey(1024, false), false, VersoCompressNone, false}, 800, 1},
      {{1024, LargestKey(1024, true), true, VersoCompressFull, false}, 800, 1},
      {{1024, LargestKey(1024, false), false, VersoCompressTrailing, false}, 800, 1},
      {{2048, LargestKey(2048, true), true, VersoCompressNone, true}, 500, 1},
      {{4096, LargestKey(4096, true), true, VersoCompressNone, false}, 500, 1},
      {{4096, LargestKey(4096, false), false, VersoCompressDuplicate, false}, 800, 1},
      {{16384, LargestKey(16384, true), true, VersoCompressNone, false}, 400, 1},
      {{16384, LargestKey(16384, false), false, VersoCompressFull, false}, 500, 1},
  };
}

TEST(TsBTreeModel, RandomInsertsAndDeletesKeepTheTreeEqualToTheModel) {
  std::uint32_t seed = 20261212;
  for (const TRunCase& c : RunCases()) {
    SCOPED_TRACE(Describe(c.Shape));
    TModelRun run(c.Shape, ++seed);
    try {
      run.Run(c.Steps, c.CheckEvery);
    } catch (const std::exception& E) {
      FAIL() << Describe(c.Shape) << ": " << E.what();
    }
    if (HasFatalFailure()) return;
  }
}

// Deleting in fixed orders from a tall tree: ascending, descending and the
// upper half first drive the rebalancing of nodes through removal of empty
// nodes, root collapse, borrowing and merging on either side.
void DeleteInOrder(const TShape& Shape, int Order) {
  TModelRun run(Shape, 7);
  for (int i = 0; i < 150; ++i) run.Insert();
  std::vector<TKey> keys;
  for (const auto& e : run.Model()) keys.push_back(e.first);
  if (Order == 1) std::reverse(keys.begin(), keys.end());
  if (Order == 2) {
    const TKey middle = keys[keys.size() / 2];
    std::stable_partition(keys.begin(), keys.end(), [&](const TKey& k) { return k >= middle; });
  }
  for (const TKey& key : keys) {
    run.Tree().DeleteIndexKey(Bytes(key));
    run.Model().erase(key);
    ASSERT_TRUE(TreeMatches(run.File(), run.Model(), true));
  }
  EXPECT_EQ(run.File().GetRootPageNumber(TreePos), 0);
}

TEST(TsBTreeModel, EveryDeleteOrderKeepsTheTreeSound) {
  std::vector<TShape> shapes;
  for (std::int32_t pageSize : {1024, 4096, 16384})
    shapes.push_back({pageSize, LargestKey(pageSize, true), true, VersoCompressNone, false});
  shapes.push_back({1024, 160, true, VersoCompressNone, false});
  shapes.push_back({1024, 120, true, VersoCompressNone, false});
  for (const TShape& shape : shapes) {
    for (int order = 0; order < 3; ++order) {
      SCOPED_TRACE(Describe(shape) + " order " + std::to_string(order));
      try {
        DeleteInOrder(shape, order);
      } catch (const std::exception& E) {
        FAIL() << E.what();
      }
      if (HasFatalFailure()) return;
    }
  }
}

// --- Where an insert put its key ---------------------------------------------------------

// Fresh keys of the run's shape in the order asked: ascending, descending
// or as drawn.
std::vector<TKey> FreshKeys(TModelRun& Run, std::size_t Count, int Order) {
  std::set<TKey> drawn;
  std::vector<TKey> keys;
  while (keys.size() < Count) {
    TKey key = Run.NewKey();
    if (drawn.insert(key).second) keys.push_back(key);
  }
  if (Order == 0) std::sort(keys.begin(), keys.end());
  if (Order == 1) std::sort(keys.rbegin(), keys.rend());
  return keys;
}

// Every insert but the first into an empty index tells its place, whose
// sequence number is the key's rank; a search hinted there ends where the
// descent ends, over the whole key and over the length a lookup matches
// (where a non-unique index's equal heads make the hint's entry no longer
// the first match). Small pages make leaves, nodes and the root split.
TEST(TsBTreeModel, AnInsertTellsWhereASearchForItsKeyEnds) {
  struct TCase {
    TShape Shape;
    std::size_t Keys;
  };
  const std::vector<TCase> cases = {
      {{1024, 4, true, VersoCompressNone, false}, 500},
      {{1024, 9, false, VersoCompressFull, false}, 500},
      {{1024, 40, true, VersoCompressDuplicate, false}, 500},
      {{1024, 160, false, VersoCompressNone, false}, 500},
      {{1024, LargestKey(1024, true), true, VersoCompressNone, false}, 500},
      {{1024, 9, true, VersoCompressNone, true}, 500},
  };
  std::uint32_t seed = 5700;
  for (const auto& [shape, count] : cases) {
    for (int order = 0; order < 3; ++order) {
      SCOPED_TRACE(Describe(shape) + " order " + std::to_string(order));
      TModelRun run(shape, ++seed);
      TVersoIndexTree hinted(run.File(), TreePos);
      TVersoIndexTree plain(run.File(), TreePos);
      const std::vector<TKey> keys = FreshKeys(run, count, order);
      std::int32_t record = 0;
      for (const TKey& key : keys) {
        TVersoKeyPlace place;
        run.Tree().InsertIndexKey(Bytes(key), ++record, &place);
        const auto at = run.Model().emplace(key, record);
        if (shape.NoStatistics || record == 1) {
          EXPECT_EQ(place.Page, 0);
          continue;
        }
        ASSERT_NE(place.Page, 0) << "record " << record;
        EXPECT_EQ(place.Sequence, std::distance(run.Model().begin(), at) + 1);
        for (const std::int32_t length : {std::int32_t{shape.KeySize}, run.Tree().MatchLength()}) {
          hinted.SetSearchHint(place);
          const bool hintedFound = hinted.SearchKey(Bytes(key), length, TVersoKeySearch::Nearest);
          const bool plainFound = plain.SearchKey(Bytes(key), length, TVersoKeySearch::Nearest);
          EXPECT_EQ(hintedFound, plainFound);
          EXPECT_EQ(hinted.SequenceNumber(), plain.SequenceNumber());
          EXPECT_EQ(hinted.CurrentPageNumber(), plain.CurrentPageNumber());
          EXPECT_EQ(hinted.CurKeyCounter(), plain.CurKeyCounter());
          EXPECT_EQ(hinted.CurrentRecordNumber(), plain.CurrentRecordNumber());
        }
        if (HasFailure()) return;
      }
      ASSERT_TRUE(TreeMatches(run.File(), run.Model(), !shape.NoStatistics));
    }
  }
}

// --- Height -----------------------------------------------------------------------------

// The levels from the root down to the leaves (0 for an empty index).
std::int32_t TreeHeight(TVersoIndexFile& File) {
  std::int32_t height = 0;
  for (std::int32_t number = File.GetRootPageNumber(TreePos);
       number != 0 && height <= VersoMaxIndexLevels;) {
    TPageView page(File, number);
    ++height;
    number = page->IsLeaf() ? 0 : page->GetRecordNumber(1);
  }
  return height;
}

// With the largest keys a page holds two entries, so a split of three
// leaves a single entry in one half. If that half is the one no later key
// reaches (descending keys: the right one, on every level), each few keys
// add a level until searches fail with 8965; random keys grew dozens of
// levels from a few thousand. Whatever the order, the tree stays within
// twice the height of a full binary tree of its keys.
void InsertInOrder(const TShape& Shape, int Order, std::uint32_t Seed) {
  constexpr std::size_t Count = 500;
  TModelRun run(Shape, Seed);
  std::int32_t record = 0;
  for (const TKey& key : FreshKeys(run, Count, Order)) {
    run.Tree().InsertIndexKey(Bytes(key), ++record);
    run.Model().emplace(key, record);
    const auto bound = 2 * static_cast<std::int32_t>(std::bit_width(run.Model().size()));
    ASSERT_LE(TreeHeight(run.File()), bound) << "after " << record << " keys";
  }
  run.CheckAll();
  if (::testing::Test::HasFatalFailure()) return;
  run.CheckWalks();
}

TEST(TsBTreeModel, TheTreeStaysLowWhateverOrderTheKeysComeIn) {
  const TShape shapes[] = {
      {1024, LargestKey(1024, true), true, VersoCompressNone, false},
      {1024, LargestKey(1024, false), false, VersoCompressNone, false},
      {1024, LargestKey(1024, true), true, VersoCompressFull, false},
      {4096, LargestKey(4096, true), true, VersoCompressNone, false},
      {4096, LargestKey(4096, false), false, VersoCompressDuplicate, true},
  };
  const char* const orders[] = {"ascending", "descending", "random"};
  std::uint32_t seed = 6400;
  for (const TShape& shape : shapes) {
    for (int order = 0; order < 3; ++order) {
      SCOPED_TRACE(Describe(shape) + ", " + orders[order]);
      try {
        InsertInOrder(shape, order, ++seed);
      } catch (const std::exception& E) {
        ADD_FAILURE() << E.what();
      }
    }
  }
}

// The hint is trusted for its sequence number only where its entry is the
// first one not less than the key in its leaf, and for one search. A hint
// with a sequence number far off shows whether the search took it.
TEST(TsBTreeModel, ASearchTakesAHintOnlyOnTheFirstEntryNotLessAndOnlyOnce) {
  const TShape shape{1024, 4, true, VersoCompressNone, false};
  TModelRun run(shape, 57);
  const std::vector<TKey> keys = FreshKeys(run, 400, 2);
  TVersoKeyPlace place;
  std::int32_t record = 0;
  for (const TKey& key : keys) {
    run.Tree().InsertIndexKey(Bytes(key), ++record, &place);
    run.Model().emplace(key, record);
  }
  // A key that is not its leaf's first or second entry, put in again.
  TKey key = keys.back();
  for (std::size_t i = keys.size() - 1; place.Entry < 3 && i > 0; --i) {
    key = keys[i - 1];
    const std::int32_t number = run.Model().find(key)->second;
    run.Tree().DeleteIndexKey(Bytes(key));
    run.Tree().InsertIndexKey(Bytes(key), number, &place);
  }
  ASSERT_GE(place.Entry, 3);
  const std::int64_t rank = std::distance(run.Model().begin(), run.Model().find(key)) + 1;
  ASSERT_EQ(place.Sequence, rank);
  constexpr std::int64_t Off = 100000;
  struct TCase {
    const char* What;
    std::int32_t EntryShift;
    bool FirstEntry;
    bool RootPage;  // the root, a node, instead of the key's leaf
    TVersoKeySearch Search;
    bool Taken;
  };
  const TCase cases[] = {
      {"its own entry", 0, false, false, TVersoKeySearch::Nearest, true},
      {"its own entry, exact", 0, false, false, TVersoKeySearch::Exact, true},
      {"its own entry, last not greater", 0, false, false, TVersoKeySearch::LastNotGreater, false},
      {"the entry before", -1, false, false, TVersoKeySearch::Nearest, false},
      {"the entry after", 1, false, false, TVersoKeySearch::Nearest, false},
      {"the leaf's first entry", 0, true, false, TVersoKeySearch::Nearest, false},
      {"another page", 0, false, true, TVersoKeySearch::Nearest, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TVersoIndexTree tree(run.File(), TreePos);
    TVersoKeyPlace hint = place;
    hint.Entry = c.FirstEntry ? 1 : hint.Entry + c.EntryShift;
    if (c.RootPage) hint.Page = run.File().GetRootPageNumber(TreePos);
    hint.Sequence += Off;
    tree.SetSearchHint(hint);
    ASSERT_TRUE(tree.SearchKey(Bytes(key), shape.KeySize, c.Search));
    EXPECT_EQ(tree.SequenceNumber(), c.Taken ? rank + Off : rank);
    ASSERT_TRUE(tree.SearchKey(Bytes(key), shape.KeySize, c.Search));
    EXPECT_EQ(tree.SequenceNumber(), rank);
  }
}

// --- Fixed cases --------------------------------------------------------------------------

TKey IntegerKey(std::uint32_t Value, std::uint16_t KeySize = 5) {
  TKey key(KeySize, '\0');
  key[0] = 1;
  const std::uint32_t flipped = Value ^ 0x80000000u;
  for (int i = 0; i < 4; ++i) key[1 + i] = static_cast<char>(flipped >> (8 * (3 - i)));
  return key;
}

class TsBTree : public ::testing::Test {
protected:
  void Make(const TShape& Shape, TVersoTableManagerBase* Table = nullptr) {
    FShape = Shape;
    File = NewIndexFile(Shape, Table);
    Tree = std::make_unique<TVersoIndexTree>(*File, TreePos);
  }
  void InsertValues(std::uint32_t From, std::uint32_t To) {
    for (std::uint32_t v = From; v <= To; ++v) {
      const TKey key = IntegerKey(v, FShape.KeySize);
      Tree->InsertIndexKey(Bytes(key), static_cast<std::int32_t>(v));
      Model.emplace(key, static_cast<std::int32_t>(v));
    }
  }
  TVersoPage& Page(std::int32_t Number) {
    Views.push_back(std::make_unique<TPageView>(*File, Number));
    return *(*Views.back());
  }

  TShape FShape{};
  std::unique_ptr<TVersoIndexFile> File;
  std::unique_ptr<TVersoIndexTree> Tree;
  TModel Model;
  std::vector<std::unique_ptr<TPageView>> Views;

  void TearDown() override {
    Views.clear();
    Tree.reset();
    File.reset();
  }
};

TEST_F(TsBTree, EmptyIndexGetsARootLeafAndLosesItWithItsLastKey) {
  Make({1024, 5, true, VersoCompressNone, false});
  EXPECT_EQ(Tree->GetRootPage(), nullptr);
  EXPECT_FALSE(Tree->FindIndexKey(Bytes(IntegerKey(1))));
  EXPECT_TRUE(Tree->IsBOF() && Tree->IsEOF());
  InsertValues(7, 7);
  const std::int32_t root = File->GetRootPageNumber(TreePos);
  ASSERT_NE(root, 0);
  EXPECT_EQ(Page(root).PageType(), VersoPageRootLeaf);
  Tree->DeleteIndexKey(Bytes(IntegerKey(7)));
  EXPECT_EQ(File->GetRootPageNumber(TreePos), 0);
  EXPECT_EQ(File->Header().NextFreePage, root);
  Model.clear();
  EXPECT_TRUE(TreeMatches(*File, Model, true));
}

// A 4 KiB page with a key of one integer field (5 bytes): a leaf holds 453
// keys, a node 314; the 454th key splits the root leaf into 227 and 227.
TEST_F(TsBTree, The454thKeySplitsTheRootLeafOfA4KiBPage) {
  Make({4096, 5, true, VersoCompressNone, false});
  InsertValues(1, 453);
  const std::int32_t leaf = File->GetRootPageNumber(TreePos);
  EXPECT_EQ(Page(leaf).MaximumKeys(), 453);
  EXPECT_EQ(Page(leaf).PageType(), VersoPageRootLeaf);
  InsertValues(454, 454);
  TVersoPage& root = Page(File->GetRootPageNumber(TreePos));
  EXPECT_EQ(root.PageType(), VersoPageRootNode);
  EXPECT_EQ(root.MaximumKeys(), 314);
  ASSERT_EQ(root.NumberOfKeys(), 2);
  EXPECT_EQ(root.GetRecordNumber(1), leaf);
  EXPECT_EQ(root.GetLowerKeyCount(1), 227);
  EXPECT_EQ(root.GetLowerKeyCount(2), 227);
  EXPECT_EQ(Page(root.GetRecordNumber(2)).PageType(), VersoPageLeaf);
  EXPECT_TRUE(TreeMatches(*File, Model, true));
}

TEST_F(TsBTree, AFullPageOfFourSplitsIntoThreeAndTwo) {
  // 1011 / (248 + 4) = 4 entries a leaf.
  Make({1024, 248, true, VersoCompressNone, false});
  InsertValues(1, 5);
  TVersoPage& root = Page(File->GetRootPageNumber(TreePos));
  ASSERT_EQ(root.NumberOfKeys(), 2);
  EXPECT_EQ(Page(root.GetRecordNumber(1)).NumberOfKeys(), 3);
  EXPECT_EQ(Page(root.GetRecordNumber(2)).NumberOfKeys(), 2);
}

// Keys arriving in ascending order leave every page of a level full but
// the first (the left half of that level's first split, which was its
// root's) and the last; the tree stays sound when keys are then deleted.
TEST_F(TsBTree, AscendingKeysLeaveEveryInnerPageOfALevelFull) {
  const TShape shapes[] = {
      {1024, 5, true, VersoCompressNone, false},
      {1024, 9, false, VersoCompressNone, false},
      {1024, 100, true, VersoCompressNone, false},
      {4096, 5, true, VersoCompressNone, true},
  };
  for (const TShape& shape : shapes) {
    SCOPED_TRACE(Describe(shape));
    TearDown();
    Model.clear();
    Make(shape);
    InsertValues(1, 3000);
    std::int32_t first = File->GetRootPageNumber(TreePos);
    int levels = 0;
    for (bool leaf = false; !leaf; ++levels) {
      std::vector<std::int32_t> counts;
      std::int32_t capacity = 0;
      for (std::int32_t number = first; number != 0;) {
        TVersoPage& page = Page(number);
        counts.push_back(page.NumberOfKeys());
        capacity = page.MaximumKeys();
        leaf = page.IsLeaf();
        number = page.RightNumber();
      }
      for (std::size_t i = 1; i + 1 < counts.size(); ++i)
        EXPECT_EQ(counts[i], capacity) << "level " << levels << " page " << i;
      first = Page(first).IsLeaf() ? 0 : Page(first).GetRecordNumber(1);
    }
    EXPECT_GE(levels, shape.KeySize == 100 ? 3 : 2);
    EXPECT_TRUE(TreeMatches(*File, Model, !shape.NoStatistics));
    for (std::uint32_t v = 1; v <= 3000; v += 2) {
      const TKey key = IntegerKey(v, shape.KeySize);
      Tree->DeleteIndexKey(Bytes(key));
      Model.erase(key);
    }
    EXPECT_TRUE(TreeMatches(*File, Model, !shape.NoStatistics));
  }
}

TEST_F(TsBTree, ANewSmallestKeyBecomesTheKeyOfEveryAncestor) {
  Make({1024, 100, true, VersoCompressNone, false});
  InsertValues(100, 400);
  InsertValues(1, 1);
  const TKey smallest = IntegerKey(1, 100);
  std::int32_t number = File->GetRootPageNumber(TreePos);
  int levels = 0;
  for (;;) {
    TVersoPage& page = Page(number);
    ++levels;
    EXPECT_EQ(KeyOf(page.GetKey(1), 100), smallest) << "level " << levels;
    if (page.IsLeaf()) break;
    number = page.GetRecordNumber(1);
  }
  EXPECT_GE(levels, 3);
  EXPECT_TRUE(TreeMatches(*File, Model, true));
}

TEST_F(TsBTree, MissingKeysAndDuplicatesAreRefusedWithTheirCodes) {
  Make({1024, 5, true, VersoCompressNone, false});
  InsertValues(1, 300);
  const std::int32_t pages = File->IOBlocksUsed();
  EXPECT_EQ(ErrorCodeOf([&] { Tree->DeleteIndexKey(Bytes(IntegerKey(999))); }),
            VERSO_INDEXCORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] {
              Tree->ReplaceIndexKey(Bytes(IntegerKey(999)), Bytes(IntegerKey(5)), 5);
            }),
            VERSO_INDEXCORRUPT);
  EXPECT_EQ(File->IOBlocksUsed(), pages);
  EXPECT_TRUE(TreeMatches(*File, Model, true));
  // A position without an index definition holds no keys.
  TVersoIndexTree undefined(*File, 5);
  EXPECT_EQ(ErrorCodeOf([&] { undefined.InsertIndexKey(Bytes(IntegerKey(1)), 1); }),
            VERSO_INDEXCORRUPT);
  try {
    Tree->RaiseKeyViolation();
    ADD_FAILURE() << "no key violation";
  } catch (const EVersoEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), VERSO_KEYVIOL);
    EXPECT_NE(std::string(E.what()).find("ByKey"), std::string::npos) << E.what();
  }
  TVersoIndexTree primary(*File, 0);
  try {
    primary.RaiseKeyViolation();
    ADD_FAILURE() << "no key violation";
  } catch (const EVersoEngineError& E) {
    EXPECT_NE(std::string(E.what()).find("Primary"), std::string::npos) << E.what();
  }
}

TEST_F(TsBTree, ReplacingAKeyMovesItsRecordNumber) {
  Make({1024, 5, true, VersoCompressNone, false});
  InsertValues(1, 200);
  Tree->ReplaceIndexKey(Bytes(IntegerKey(10)), Bytes(IntegerKey(1000)), 10);
  Model.erase(IntegerKey(10));
  Model.emplace(IntegerKey(1000), 10);
  EXPECT_TRUE(TreeMatches(*File, Model, true));
  EXPECT_TRUE(Tree->FindKeyRecord(Bytes(IntegerKey(1000)), 10));
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(IntegerKey(1000))));
  EXPECT_EQ(Tree->SequenceNumber(), 200);
}

TEST_F(TsBTree, SearchesPlaceTheirPositionAtTheEdgesOfARange) {
  Make({1024, 5, true, VersoCompressNone, false});
  for (std::uint32_t v = 10; v <= 3000; v += 10) InsertValues(v, v);  // 300 keys
  // Nearest: the first key not less.
  EXPECT_FALSE(Tree->SearchKey(Bytes(IntegerKey(1005)), 5, TVersoKeySearch::Nearest));
  EXPECT_EQ(Tree->CurrentRecordNumber(), 1010);
  EXPECT_EQ(Tree->SequenceNumber(), 101);
  // LastNotGreater: the last key not greater.
  EXPECT_FALSE(Tree->SearchKey(Bytes(IntegerKey(1005)), 5, TVersoKeySearch::LastNotGreater));
  EXPECT_EQ(Tree->CurrentRecordNumber(), 1000);
  EXPECT_EQ(Tree->SequenceNumber(), 100);
  // Beyond either end: the caller sees the key reached is on the wrong side.
  EXPECT_FALSE(Tree->SearchKey(Bytes(IntegerKey(5000)), 5, TVersoKeySearch::Nearest));
  EXPECT_EQ(Tree->CurrentRecordNumber(), 3000);
  EXPECT_FALSE(Tree->SearchKey(Bytes(IntegerKey(1)), 5, TVersoKeySearch::LastNotGreater));
  EXPECT_EQ(Tree->CurrentRecordNumber(), 10);
  // An exact search that fails keeps the position.
  EXPECT_FALSE(Tree->SearchKey(Bytes(IntegerKey(1005)), 5, TVersoKeySearch::Exact));
  EXPECT_EQ(Tree->CurrentRecordNumber(), 10);
  // By record number inside a range of sequence numbers 101..200.
  EXPECT_TRUE(Tree->FindRecordNumber(1, 101, 200));
  EXPECT_EQ(Tree->CurrentRecordNumber(), 1010);
  EXPECT_FALSE(Tree->FindRecordNumber(101, 101, 200));
  EXPECT_TRUE(Tree->IsEOF());
  EXPECT_EQ(Tree->CurrentRecordNumber(), 2000);
  EXPECT_FALSE(Tree->FindRecordNumber(0, 101, 200));
  EXPECT_TRUE(Tree->IsBOF());
  EXPECT_EQ(Tree->CurrentRecordNumber(), 1010);
}

TEST_F(TsBTree, RangeBitmapAndRecordRunsFollowTheLeafLevel) {
  Make({1024, 5, true, VersoCompressNone, false});
  InsertValues(1, 500);  // record number = value: one long run
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(IntegerKey(100))));
  TVersoSparseBitmap bitmap(true, false);
  bitmap.BitCount = 1000;
  const TKey limit = IntegerKey(350);
  Tree->BuildRangeBitmap(bitmap, Tree->CurrentPageNumber(), Tree->CurKeyCounter(), Bytes(limit));
  EXPECT_EQ(bitmap.TotalBitsSet(), 251);
  EXPECT_TRUE(bitmap.BitSet(100));
  EXPECT_TRUE(bitmap.BitSet(350));
  EXPECT_FALSE(bitmap.BitSet(351));
  const TVersoPage& page = *Tree->CurrentPage();
  const std::int32_t entry = Tree->CurKeyCounter();
  EXPECT_EQ(TVersoIndexTree::CountRecordRun(page, 5, entry, 1), 5);
  EXPECT_EQ(TVersoIndexTree::CountRecordRun(page, 1000, entry, 1),
            page.NumberOfKeys() - entry + 1);
  EXPECT_EQ(TVersoIndexTree::CountRecordRun(page, 1000, entry, 2), entry);
  EXPECT_EQ(TVersoIndexTree::CountRecordRun(page, 1000, 0, 1), 0);
}

// A position keeps its own copy of its leaf. When the cached leaf changed
// meanwhile (here through a second tree on the same file), a step inside
// the leaf lands on the entry the leaf now holds, never on the copy's.
TEST_F(TsBTree, AStepInsideALeafSeesTheLeafAsItIsNow) {
  struct TCase {
    const char* Name;
    std::uint32_t Added;    // 0: none
    std::uint32_t Removed;  // 0: none
    std::int32_t Reached;
  };
  const TCase cases[] = {
      {"unchanged", 0, 0, 20},
      {"a key added after the position", 15, 0, 15},
      {"the next key removed", 0, 20, 30},
      {"a key added before the position", 5, 0, 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Make({1024, 5, true, VersoCompressNone, false});
    for (std::uint32_t v : {10u, 20u, 30u, 40u})
      Tree->InsertIndexKey(Bytes(IntegerKey(v)), static_cast<std::int32_t>(v));
    ASSERT_TRUE(Tree->FindIndexKey(Bytes(IntegerKey(10))));
    TVersoIndexTree other(*File, TreePos);
    if (c.Added != 0) other.InsertIndexKey(Bytes(IntegerKey(c.Added)), static_cast<std::int32_t>(c.Added));
    if (c.Removed != 0) other.DeleteIndexKey(Bytes(IntegerKey(c.Removed)));
    ASSERT_TRUE(Tree->StepForward());
    EXPECT_EQ(Tree->CurrentRecordNumber(), c.Reached);
    TearDown();
  }
}

TEST_F(TsBTree, RecordRunsStopWhereNumbersJump) {
  Make({1024, 5, true, VersoCompressNone, false});
  const std::int32_t records[] = {4, 5, 6, 9, 8, 7};
  for (std::uint32_t v = 1; v <= 6; ++v)
    Tree->InsertIndexKey(Bytes(IntegerKey(v)), records[v - 1]);
  ASSERT_TRUE(Tree->FindFirst());
  const TVersoPage& page = *Tree->CurrentPage();
  EXPECT_EQ(TVersoIndexTree::CountRecordRun(page, 10, 1, 1), 3);
  EXPECT_EQ(TVersoIndexTree::CountRecordRun(page, 10, 4, 1), 1);   // 9, then 8
  EXPECT_EQ(TVersoIndexTree::CountRecordRun(page, 10, 3, 2), 3);   // 6, 5, 4
  EXPECT_EQ(TVersoIndexTree::CountRecordRun(page, 2, 3, 2), 2);
  EXPECT_EQ(TVersoIndexTree::CountRecordRun(page, 10, 6, 2), 1);   // 7, then 8
}

TEST_F(TsBTree, SubtreeCheckFindsWrongCountsAndKeys) {
  Make({1024, 5, true, VersoCompressNone, false});
  InsertValues(1, 2000);
  const std::int32_t root = File->GetRootPageNumber(TreePos);
  EXPECT_TRUE(Tree->CheckIndexPage(root, nullptr, 2000));
  EXPECT_TRUE(Tree->CheckIndexPage(root, Bytes(IntegerKey(1)), 2000));
  EXPECT_FALSE(Tree->CheckIndexPage(root, nullptr, 1999));
  EXPECT_FALSE(Tree->CheckIndexPage(root, Bytes(IntegerKey(2)), 2000));
  EXPECT_FALSE(Tree->CheckIndexPage(File->IOBlocksUsed() + 5, nullptr, 0));
  TVersoPage& node = Page(root);
  const std::int32_t child = node.GetRecordNumber(2);
  ASSERT_TRUE(Page(child).IsLeaf());
  node.SetLowerKeyCount(2, node.GetLowerKeyCount(2) + 1);
  // The root's total agrees, its second child holds one key less.
  EXPECT_FALSE(Tree->CheckIndexPage(root, nullptr, 2001));
}

// A reader finds the table changed while it holds pages: the cache is gone,
// the tree gives nothing back and asks for a restart; the next try works.
class TChangingTable : public TVersoTableManagerBase {
public:
  bool ReadAgreeingUnits(TUnitRead Read) override {
    const bool changed = Changes > 0;
    if (changed) {
      --Changes;
      File->FreeBuffers();
    }
    Read();
    return !changed;
  }
  TVersoIndexFile* File = nullptr;
  int Changes = 0;
};

TEST_F(TsBTree, AChangeFoundMidWalkAsksForARestart) {
  TChangingTable table;
  Make({1024, 5, true, VersoCompressNone, false}, &table);
  table.File = File.get();
  InsertValues(1, 3000);
  ASSERT_TRUE(File->FlushBuffers());
  File->FreeBuffers();
  // The root is cached (and held by the walk), the leaves are not.
  Page(File->GetRootPageNumber(TreePos));
  Views.clear();
  table.Changes = 1;
  EXPECT_THROW(Tree->FindIndexKey(Bytes(IntegerKey(1234))), EVersoIndexRestart);
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(IntegerKey(1234))));
  EXPECT_EQ(Tree->SequenceNumber(), 1234);
  EXPECT_TRUE(TreeMatches(*File, Model, true));
}

// Even keys 2..6000 written to disk and opened again with an empty cache:
// a search then reads its leaf straight from the file, past the cache. The
// leaf stays packed there until more than the entry found is asked for; a
// compressed one is searched entry by entry as it lies.
class TsUncachedLeaves : public ::testing::Test {
protected:
  void Open(TVersoTableManagerBase* Table = nullptr,
            std::uint8_t Compression = VersoCompressFull) {
    const TShape shape{1024, 5, true, Compression, false};
    const std::string name = FFolder.File("lookups" + std::to_string(Compression) + ".idx");
    Tree.reset();
    File.reset();
    Model.clear();
    FName = name;
    {
      auto file = NewIndexFile(shape, nullptr, name);
      TVersoIndexTree tree(*file, TreePos);
      for (std::uint32_t v = 2; v <= 6000; v += 2) {
        const TKey key = IntegerKey(v);
        tree.InsertIndexKey(Bytes(key), static_cast<std::int32_t>(v / 2));
        Model.emplace(key, static_cast<std::int32_t>(v / 2));
      }
      ASSERT_TRUE(file->FlushBuffers());
      ASSERT_TRUE(file->WriteHeader(true));
      ASSERT_TRUE(file->WriteIndexDefinitions(true));
      file->CloseFile();
    }
    File = std::make_unique<TVersoIndexFile>(Table);
    File->SetIndexPageSize(shape.PageSize);
    File->SetFileName(name);
    File->OpenFile();
    Tree = std::make_unique<TVersoIndexTree>(*File, TreePos);
  }

  // Closes the file, overwrites two bytes of the leaf's page at AOffset and
  // opens the file and the tree again, with nothing of the page cached.
  void DamageLeaf(std::int32_t ALeaf, std::int64_t AOffset, const char (&ABytes)[2]) {
    Tree.reset();
    File->CloseFile();
    File.reset();
    {
      std::fstream raw(FName, std::ios::in | std::ios::out | std::ios::binary);
      ASSERT_TRUE(raw.is_open());
      raw.seekp(VersoIndexHeaderSize + static_cast<std::int64_t>(ALeaf - 1) * 1024 + AOffset);
      raw.write(ABytes, 2);
      ASSERT_TRUE(raw.good());
    }
    File = std::make_unique<TVersoIndexFile>();
    File->SetIndexPageSize(1024);
    File->SetFileName(FName);
    File->OpenFile();
    Tree = std::make_unique<TVersoIndexTree>(*File, TreePos);
  }

  // The last value of the first leaf: the value after it is missing, and a
  // search for it passes every key of that leaf.
  std::uint32_t LastValueOfFirstLeaf() {
    EXPECT_TRUE(Tree->FindFirst());
    const std::int32_t leaf = Tree->CurrentPageNumber();
    std::uint32_t value = 2;
    while (Tree->StepForward() && Tree->CurrentPageNumber() == leaf) value += 2;
    File->FreeBuffers();
    return value;
  }

  void ExpectSearchesEndWhereTheModelSays();

  TTempFolder FFolder;
  std::string FName;
  TModel Model;
  std::unique_ptr<TVersoIndexFile> File;
  std::unique_ptr<TVersoIndexTree> Tree;
};

// Where a search should leave the position, from the model: the entry, or
// end() for a search that keeps the old one, and what it returns.
std::pair<TModel::const_iterator, bool> ExpectedSearch(const TModel& Model, const TKey& Key,
                                                      TVersoKeySearch Search) {
  if (Search == TVersoKeySearch::LastNotGreater) {
    auto above = Model.upper_bound(Key);
    auto entry = above == Model.begin() ? above : std::prev(above);
    return {entry, entry->first == Key};
  }
  auto entry = Model.lower_bound(Key);
  const bool equal = entry != Model.end() && entry->first == Key;
  if (Search == TVersoKeySearch::Exact && !equal) return {Model.end(), false};
  return {entry == Model.end() ? std::prev(Model.end()) : entry, equal};
}

TEST_F(TsUncachedLeaves, SearchesThatReadTheLeafPastTheCacheEndWhereTheModelSays) {
  for (const std::uint8_t compression :
       {VersoCompressFull, VersoCompressNone, VersoCompressDuplicate, VersoCompressTrailing}) {
    SCOPED_TRACE("compression " + std::to_string(compression));
    Open(nullptr, compression);
    ExpectSearchesEndWhereTheModelSays();
  }
}

void TsUncachedLeaves::ExpectSearchesEndWhereTheModelSays() {
  const std::uint32_t edge = LastValueOfFirstLeaf();
  const std::vector<std::uint32_t> values = {1,    2,        777,  1000, edge,
                                             edge + 1, 5999, 6000, 6001};
  const std::vector<TVersoKeySearch> searches = {
      TVersoKeySearch::Nearest, TVersoKeySearch::Exact, TVersoKeySearch::LastNotGreater};
  for (const TVersoKeySearch search : searches) {
    for (const std::uint32_t value : values) {
      SCOPED_TRACE("value " + std::to_string(value) + ", search " +
                   std::to_string(static_cast<int>(search)));
      // A fresh tree has read no leaf yet: its search reads it past the cache.
      Tree = std::make_unique<TVersoIndexTree>(*File, TreePos);
      File->FreeBuffers();
      ASSERT_TRUE(Tree->FindFirst());
      File->FreeBuffers();
      const TKey key = IntegerKey(value);
      const auto [entry, equal] = ExpectedSearch(Model, key, search);
      EXPECT_EQ(Tree->SearchKey(Bytes(key), 5, search), equal);
      if (entry == Model.end()) {
        // A failed exact search leaves the position where it was.
        EXPECT_EQ(KeyOf(Tree->CurrentKey(), 5), Model.begin()->first);
        EXPECT_EQ(Tree->SequenceNumber(), 1);
        continue;
      }
      EXPECT_EQ(KeyOf(Tree->CurrentKey(), 5), entry->first);
      EXPECT_EQ(Tree->CurrentRecordNumber(), entry->second);
      EXPECT_EQ(Tree->SequenceNumber(), std::distance(Model.cbegin(), entry) + 1);
      EXPECT_FALSE(Tree->IsBOF() || Tree->IsEOF());
      const auto next = std::next(entry);
      EXPECT_EQ(Tree->StepForward(), next != Model.end());
      if (next != Model.end()) {
        EXPECT_EQ(KeyOf(Tree->CurrentKey(), 5), next->first);
      }
    }
  }
}

TEST_F(TsUncachedLeaves, ALeafStaysOutOfTheCacheUntilItIsLookedAtAgain) {
  Open();
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(IntegerKey(1000))));
  const std::int32_t leaf = Tree->CurrentPageNumber();
  EXPECT_EQ(File->FindCachedBuffer(leaf), nullptr) << "a first look reads the leaf past the cache";
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(IntegerKey(1002))));
  ASSERT_EQ(Tree->CurrentPageNumber(), leaf);
  EXPECT_NE(File->FindCachedBuffer(leaf), nullptr) << "a second look takes it into the cache";
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(IntegerKey(1004))));
  EXPECT_EQ(Tree->SequenceNumber(), 502);
}

// With as few buffers as four, a leaf comes back to its look-up slot only
// if no other leaf of the slot was read in between: one that was is gone
// from a cache that small before its next look, so it is read past the
// cache again instead of being taken in.
TEST_F(TsUncachedLeaves, ALeafLookedAtAgainAfterOthersStaysOutOfASmallCache) {
  Open();
  TVersoEngineManager& engine = GetVersoEngineManager();
  const std::int32_t indexCache = engine.MaxIndexBufferSize;
  engine.MaxIndexBufferSize = 4 * File->BufferSize();
  ASSERT_EQ(File->MaxBufferCount(), 4);
  // The last key of each of two leaves whose numbers share a slot (a search
  // for a leaf's first key starts in the leaf before).
  std::map<std::int32_t, TKey> keyOfLeaf;
  for (bool ok = Tree->FindFirst(); ok; ok = Tree->StepForward())
    keyOfLeaf[Tree->CurrentPageNumber()] = KeyOf(Tree->CurrentKey(), 5);
  const auto first = keyOfLeaf.begin();
  const auto sameSlot = keyOfLeaf.find(first->first + 4);
  ASSERT_NE(sameSlot, keyOfLeaf.end());
  Tree = std::make_unique<TVersoIndexTree>(*File, TreePos);
  File->FreeBuffers();
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(first->second)));
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(sameSlot->second)));
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(first->second)));
  EXPECT_EQ(File->FindCachedBuffer(first->first), nullptr);
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(first->second)));
  EXPECT_NE(File->FindCachedBuffer(first->first), nullptr) << "a look right after takes it in";
  engine.MaxIndexBufferSize = indexCache;
}

TEST_F(TsUncachedLeaves, AChangeFoundReadingALeafPastTheCacheAsksForARestart) {
  for (const std::uint8_t compression : {VersoCompressFull, VersoCompressNone}) {
    SCOPED_TRACE("compression " + std::to_string(compression));
    TChangingTable table;
    Open(&table, compression);
    table.File = File.get();
    {
      // The root comes into the cache; the leaves stay on disk.
      TPageView root(*File, File->GetRootPageNumber(TreePos));
    }
    table.Changes = 1;
    EXPECT_THROW(Tree->FindIndexKey(Bytes(IntegerKey(1234))), EVersoIndexRestart);
    ASSERT_TRUE(Tree->FindIndexKey(Bytes(IntegerKey(1234))));
    EXPECT_EQ(Tree->SequenceNumber(), 617);
    EXPECT_EQ(Tree->CurrentRecordNumber(), 617);
    Tree.reset();
    File.reset();
  }
}

// A leaf kept packed gives, once more than its entry is asked for, the
// same page, steps and record numbers as one unpacked at once.
TEST_F(TsUncachedLeaves, APackedLeafAnswersLikeAnUnpackedOne) {
  Open(nullptr, VersoCompressNone);
  for (const std::uint32_t value : {2u, 1000u, 3000u, 6000u}) {
    SCOPED_TRACE("value " + std::to_string(value));
    Tree = std::make_unique<TVersoIndexTree>(*File, TreePos);
    File->FreeBuffers();
    ASSERT_TRUE(Tree->FindIndexKey(Bytes(IntegerKey(value))));
    const auto entry = Model.find(IntegerKey(value));
    const std::int32_t counter = Tree->CurKeyCounter();
    ASSERT_NE(Tree->CurrentPage(), nullptr);
    auto page = std::make_unique<TVersoPage>(File.get());
    page->Copy(*Tree->CurrentPage());
    EXPECT_EQ(page->Number(), Tree->CurrentPageNumber());
    EXPECT_EQ(KeyOf(page->GetKey(counter), 5), entry->first);
    EXPECT_EQ(page->GetRecordNumber(counter), entry->second);
    EXPECT_EQ(Tree->CurrentRecordNumber(), entry->second);
    // Every entry of the page is there, in the model's order.
    auto expected = std::prev(entry, counter - 1);
    for (std::int32_t i = 1; i <= page->NumberOfKeys(); ++i, ++expected)
      ASSERT_EQ(KeyOf(page->GetKey(i), 5), expected->first) << "entry " << i;
    const bool first = entry == Model.begin();
    EXPECT_EQ(Tree->StepBackward(), !first);
    if (!first) {
      EXPECT_EQ(KeyOf(Tree->CurrentKey(), 5), std::prev(entry)->first);
    }
  }
}

// A leaf read past the cache whose key count runs past its page is refused
// like one read through the cache.
TEST_F(TsUncachedLeaves, APackedLeafWithMoreKeysThanItsPageHoldsIsRefused) {
  Open(nullptr, VersoCompressNone);
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(IntegerKey(1000))));
  const std::int32_t leaf = Tree->CurrentPageNumber();
  const char count[2] = {static_cast<char>(200), 0};  // 200 entries of 9 bytes: past 1024
  ASSERT_NO_FATAL_FAILURE(DamageLeaf(leaf, 1, count));
  EXPECT_EQ(ErrorCodeOf([&] { Tree->FindIndexKey(Bytes(IntegerKey(1000))); }),
            VERSO_INDEXCORRUPT);
}

// A compressed leaf read past the cache whose entries run one byte past
// their stated size: a search that reads the last entry refuses the page,
// one that ends before it finds its key, and the page is refused once the
// position needs the whole of it. (The second key: a search for a leaf's
// first key starts in the leaf before.)
TEST_F(TsUncachedLeaves, ACompressedLeafIsRefusedWhereItsDamageIsRead) {
  Open();
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(IntegerKey(1000))));
  const std::int32_t leaf = Tree->CurrentPageNumber();
  ASSERT_NE(Tree->CurrentPage(), nullptr);
  auto page = std::make_unique<TVersoPage>(File.get());
  page->Copy(*Tree->CurrentPage());
  const TVersoPageHeader header = page->Header();
  const TKey secondKey = KeyOf(page->GetKey(2), 5);
  const TKey lastKey = KeyOf(page->GetKey(header.NumberOfKeys), 5);
  page.reset();
  const std::uint16_t shorter = header.CompressedSize - 1;
  const char size[2] = {static_cast<char>(shorter & 0xFF), static_cast<char>(shorter >> 8)};
  ASSERT_NO_FATAL_FAILURE(DamageLeaf(leaf, 11, size));
  EXPECT_EQ(ErrorCodeOf([&] { Tree->FindIndexKey(Bytes(lastKey)); }), VERSO_INDEXCORRUPT);
  Tree = std::make_unique<TVersoIndexTree>(*File, TreePos);
  File->FreeBuffers();
  ASSERT_TRUE(Tree->FindIndexKey(Bytes(secondKey)));
  EXPECT_EQ(File->FindCachedBuffer(leaf), nullptr);
  EXPECT_EQ(ErrorCodeOf([&] { Tree->StepForward(); }), VERSO_INDEXCORRUPT);
}

TEST(TsBTreeFile, ATreeWrittenToDiskReadsBackTheSame) {
  TTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const TShape shape{1024, 21, false, VersoCompressFull, false};
  const std::string name = folder.File("punches.idx");
  TModel model;
  {
    auto file = NewIndexFile(shape, nullptr, name);
    TModelRun run(shape, 99);
    TVersoIndexTree tree(*file, TreePos);
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
      const TKey key = run.NewKey();
      tree.InsertIndexKey(Bytes(key), i + 1);
      model.emplace(key, i + 1);
      if (i % 3 == 2) {
        auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
        tree.DeleteIndexKey(Bytes(it->first));
        model.erase(it);
      }
    }
    ASSERT_TRUE(file->FlushBuffers());
    ASSERT_TRUE(file->WriteHeader(true));
    ASSERT_TRUE(file->WriteIndexDefinitions(true));
    file->CloseFile();
  }
  TVersoIndexFile again;
  again.SetIndexPageSize(shape.PageSize);
  again.SetFileName(name);
  again.OpenFile();
  EXPECT_TRUE(TreeMatches(again, model, true));
  TVersoIndexTree tree(again, TreePos);
  EXPECT_EQ(tree.TotalKeyCount(), static_cast<std::int64_t>(model.size()));
  EXPECT_TRUE(tree.CheckIndexPage(again.GetRootPageNumber(TreePos), nullptr,
                                  static_cast<std::int64_t>(model.size())));
}


// --- Key comparison ------------------------------------------------------------------------

constexpr std::uint32_t German = 1031;

// A string field of 10 bytes, then an integer field, then a record ID.
TKey TextKey(const std::string& Text, std::uint32_t Value = 0, std::uint32_t ID = 0,
             bool TextNull = false) {
  TKey key(1 + 10 + 1 + 4 + 4, '\0');
  key[0] = TextNull ? 0 : 1;
  std::memcpy(&key[1], Text.data(), std::min<std::size_t>(Text.size(), 10));
  const TKey value = IntegerKey(Value);
  std::memcpy(&key[11], value.data(), 5);
  for (int i = 0; i < 4; ++i) key[16 + i] = static_cast<char>(ID >> (8 * (3 - i)));
  return key;
}

std::vector<TVersoFieldDefinition> TextAndIntegerFields() {
  TVersoFieldDefinition text;
  text.FieldNum = 1;
  text.DataType = vdtString;
  text.DataSize = 10;
  TVersoFieldDefinition integer;
  integer.FieldNum = 2;
  integer.DataType = vdtInteger;
  integer.DataSize = 4;
  return {text, integer};
}

TVersoIndexDefinition TextAndIntegerIndex(bool Descending, bool TextDescending) {
  TVersoIndexDefinition d;
  d.IndexName = "ByName";
  d.KeySize = 20;
  d.KeyFieldCount = 2;
  d.KeyFields[0] = 1;
  d.KeyFields[1] = 2;
  d.KeyDescending = Descending;
  d.KeyDescendingFields[0] = TextDescending;
  return d;
}

TEST(TsKeyComparison, PartsCompareByTheirFieldsLocaleAndDirection) {
  const auto fields = TextAndIntegerFields();
  struct TCase {
    const char* What;
    std::uint32_t Locale;
    bool Descending;
    bool TextDescending;
    TKey A;
    TKey B;
    std::int32_t Length;
    int Expected;
  };
  const std::string umlaut = "\xC4rger";  // Windows-1252 A umlaut
  const TCase cases[] = {
      {"bytes put the umlaut after B", 0, false, false, TextKey(umlaut), TextKey("Berg"), 20, 1},
      {"German puts it before B", German, false, false, TextKey(umlaut), TextKey("Berg"), 20, -1},
      {"null before any text", German, false, false, TextKey("", 0, 0, true), TextKey("A"), 20, -1},
      {"integer part decides", German, false, false, TextKey("A", 5), TextKey("A", 7), 20, -1},
      {"negative before positive", 0, false, false,
       TextKey("A", static_cast<std::uint32_t>(-3)), TextKey("A", 2), 20, -1},
      {"a shorter length compares a prefix", German, false, false, TextKey("ABC"),
       TextKey("ABD"), 3, 0},
      {"the cut falls inside the text", German, false, false, TextKey("ABC"), TextKey("ABD"), 4,
       -1},
      {"a descending index reverses its fields", 0, true, false, TextKey("A", 5),
       TextKey("A", 7), 20, 1},
      {"the record ID stays ascending", 0, true, false, TextKey("A", 5, 1), TextKey("A", 5, 2),
       20, -1},
      {"a flagged field alone descends", German, true, true, TextKey("A", 5), TextKey("A", 7), 20,
       -1},
      {"the flagged field reverses", German, false, true, TextKey("A"), TextKey("B"), 20, 1},
      {"equal keys", German, false, false, TextKey("Meier", 3, 9), TextKey("Meier", 3, 9), 20, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TVersoKeyComparison comparison(TextAndIntegerIndex(c.Descending, c.TextDescending),
                                         fields, c.Locale, false);
    EXPECT_EQ(comparison.Compare(Bytes(c.A), Bytes(c.B), c.Length), c.Expected);
    EXPECT_EQ(comparison.Compare(Bytes(c.B), Bytes(c.A), c.Length), -c.Expected);
  }
}

// A comparison that is memcmp lets a search walk a compressed leaf as it
// lies on the page.
TEST(TsKeyComparison, OnlyKeysWithoutLocaleTextOrDescendingPartsCompareBytewise) {
  const auto fields = TextAndIntegerFields();
  TVersoIndexDefinition integerOnly;
  integerOnly.KeyFieldCount = 1;
  integerOnly.KeyFields[0] = 2;
  struct TCase {
    const char* What;
    TVersoIndexDefinition Definition;
    std::uint32_t Locale;
    bool FullText;
    bool Expected;
  };
  const TCase cases[] = {
      {"text without a locale", TextAndIntegerIndex(false, false), 0, false, true},
      {"text under a locale", TextAndIntegerIndex(false, false), German, false, false},
      {"integers under a locale", integerOnly, German, false, true},
      {"a descending index", TextAndIntegerIndex(true, false), 0, false, false},
      {"a descending field", TextAndIntegerIndex(false, true), 0, false, false},
      {"full text without a locale", TextAndIntegerIndex(false, false), 0, true, true},
      {"full text under a locale", TextAndIntegerIndex(false, false), German, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(TVersoKeyComparison(c.Definition, fields, c.Locale, c.FullText).Bytewise(),
              c.Expected);
  }
  EXPECT_TRUE(TVersoKeyComparison().Bytewise());
}

TEST(TsKeyComparison, FullTextKeysCompareHeadWordAndTail) {
  // Head: three bytes of a literal (which may hold zeros).
  auto key = [](const char* Head, const std::string& Word, std::uint8_t Tail) {
    TKey k(68, '\0');
    std::memcpy(&k[0], Head, 3);
    std::memcpy(&k[3], Word.data(), Word.size());
    k[67] = static_cast<char>(Tail);
    return k;
  };
  const TVersoKeyComparison german(TextIndexDefinition({}), {}, German, true);
  const TVersoKeyComparison bytes(TextIndexDefinition({}), {}, 0, true);
  const TKey a = key("\x01\x00\x01", "\xC4rger", 1);
  const TKey b = key("\x01\x00\x01", "Berg", 1);
  EXPECT_EQ(german.Compare(Bytes(a), Bytes(b), 68), -1);
  EXPECT_EQ(bytes.Compare(Bytes(a), Bytes(b), 68), 1);
  EXPECT_EQ(german.Compare(Bytes(a), Bytes(b), 3), 0);
  EXPECT_EQ(german.Compare(Bytes(key("\x01\x00\x02", "A", 1)), Bytes(b), 68), 1);
  EXPECT_EQ(german.Compare(Bytes(key("\x01\x00\x01", "Berg", 0)), Bytes(b), 68), -1);
  EXPECT_EQ(german.Compare(Bytes(key("\x01\x00\x01", "Berg", 0)), Bytes(b), 64), 0);
}

// A non-unique descending index under a locale: the tree walks the names
// in the locale's reverse order, equal names by ascending record ID.
TEST(TsKeyComparison, ATreeOrdersItsKeysByTheComparison) {
  const TShape shape{1024, 20, false, VersoCompressNone, false};
  auto file = NewIndexFile(shape);
  const TVersoKeyComparison comparison(TextAndIntegerIndex(true, false), TextAndIntegerFields(),
                                       German, false);
  TVersoIndexTree tree(*file, TreePos);
  tree.SetKeyComparison(&comparison);
  const std::vector<std::string> names = {"Berg", "\xC4rger", "Zander", "Adler", "Berg"};
  std::vector<TKey> keys;
  for (std::uint32_t n = 0; n < 200; ++n) {
    keys.push_back(TextKey(names[n % names.size()], n % 3, n + 1));
    tree.InsertIndexKey(Bytes(keys.back()), static_cast<std::int32_t>(n + 1));
  }
  std::sort(keys.begin(), keys.end(), [&](const TKey& a, const TKey& b) {
    return comparison.Compare(Bytes(a), Bytes(b), 20) < 0;
  });
  std::vector<TKey> walked;
  for (bool ok = tree.FindFirst(); ok; ok = tree.StepForward())
    walked.push_back(KeyOf(tree.CurrentKey(), 20));
  EXPECT_EQ(walked, keys);
  EXPECT_EQ(walked.front().substr(1, 6), std::string("Zander"));
  EXPECT_EQ(walked.back().substr(1, 5), std::string("Adler"));
  // Descending first, then the record IDs of equal names ascending.
  ASSERT_TRUE(tree.FindIndexKey(Bytes(TextKey("Berg", 2, 0))));
  const TKey found = KeyOf(tree.CurrentKey(), 20);
  EXPECT_EQ(found.substr(0, 16), TextKey("Berg", 2).substr(0, 16));
  EXPECT_EQ(found, *std::find_if(keys.begin(), keys.end(), [&](const TKey& k) {
    return k.compare(0, 16, TextKey("Berg", 2), 0, 16) == 0;
  }));
  EXPECT_EQ(tree.SequenceNumber(),
            std::find(keys.begin(), keys.end(), found) - keys.begin() + 1);
}

}  // namespace

}  // namespace b_tree_test
