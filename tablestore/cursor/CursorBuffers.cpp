// The cursor's buffer helpers: index pages (also those of the full-text
// parameters' chain at position 31) and records through the cache.
#include <array>
#include <cassert>
#include <cstring>

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/TableManager.h"

namespace {

// A refreshed buffer cache makes a walk start again; a table that keeps
// changing under the reader that often is reported as damaged.
constexpr int MaxWalkRestarts = 8;

}  // namespace

// --- Pages -----------------------------------------------------------------------------------

bool TCursorActiveIndex::GetIndexPage(std::int32_t Number, TVersoPage*& Page) {
  return FTableManager->GetPage(this, FIndexPos, Number, Page);
}

bool TCursorActiveIndex::GetTextParamPage(std::int32_t Number, TVersoPage*& Page) {
  return FTableManager->GetPage(this, VersoTextIndexPos, Number, Page);
}

void TCursorActiveIndex::PutIndexPage(TVersoPage* Page) {
  if (Page) FTableManager->PutPage(Page);
}

bool TCursorActiveIndex::AllocatePage(std::int32_t Position, TVersoPage*& Page) {
  TVersoTableManager& table = *FTableManager;
  const std::int32_t number = table.GetNextFreePageNumber();
  const bool fromChain = number != table.GetPhysicalPagesUsed() + 1;
  if (!table.GetPage(this, Position, number, Page)) return false;
  // A damaged chain may name a page in use: the tree's pages must not be
  // overwritten by the parameters, nor the other way round.
  if (fromChain && !IsFreePage(Page->Header())) {
    PutIndexPage(Page);
    RaiseError(VERSO_INDEXCORRUPT);
  }
  if (fromChain) table.SetNextFreePageNumber(Page->RightNumber());
  Page->Initialize(Position);
  Page->SetNumber(number);
  if (Position == VersoTextIndexPos) {
    Page->SetPageType(VersoPageData);
    Page->AllocateBuffer();
  }
  Page->SetDirty(true);
  return true;
}

bool TCursorActiveIndex::AllocateIndexPage(TVersoPage*& Page) {
  return AllocatePage(FIndexPos, Page);
}

bool TCursorActiveIndex::AllocateTextParamPage(TVersoPage*& Page) {
  return AllocatePage(VersoTextIndexPos, Page);
}

void TCursorActiveIndex::ReleaseIndexPage(TVersoPage* Page) {
  TVersoTableManager& table = *FTableManager;
  const std::int32_t head = table.GetNextFreePageNumber();
  const bool chainEmpty = head == table.GetPhysicalPagesUsed() + 1;
  Page->SetRightNumber(chainEmpty ? 0 : head);
  Page->SetNumberOfKeys(0);
  Page->SetDirty(true);
  table.SetNextFreePageNumber(Page->Number());
}

std::int32_t TCursorActiveIndex::GetRootPageNumber() const {
  return FTableManager->GetRootPageNumber(FIndexPos);
}

void TCursorActiveIndex::SetRootPageNumber(std::int32_t Value) {
  FTableManager->SetRootPageNumber(FIndexPos, Value);
}

bool TCursorActiveIndex::GetRootPage(TVersoPage*& Page) {
  Page = nullptr;
  for (int attempt = 0; attempt < MaxWalkRestarts; ++attempt) {
    const std::int32_t root = GetRootPageNumber();
    if (root == 0) return false;
    if (!GetIndexPage(root, Page)) continue;
    const std::uint8_t type = Page->PageType();
    if ((type != VersoPageRootNode && type != VersoPageRootLeaf) || Page->NumberOfKeys() == 0) {
      PutIndexPage(Page);
      Page = nullptr;
      RaiseError(VERSO_INDEXCORRUPT);
    }
    return true;
  }
  RaiseError(VERSO_INDEXCORRUPT);
}

// --- Records -----------------------------------------------------------------------------------

bool TCursorTable::GetRecordBuffer(std::int32_t Number, TVersoRecordBuffer*& Record, int Direction) {
  // Computed fields lie behind the stored record, never over it: a shorter
  // buffer would cut the stored bytes off the cached record.
  assert(FRecordSize >= FTableManager->GetRecordSize() &&
         "a cursor record shorter than the stored one");
  const bool readAhead = Direction != ReadAheadNone;
  if (!FTableManager->GetRecord(this, Number, Record, Direction, readAhead)) return false;
  if (!CachedUpdates && Record->Status() != VersoRecordDeleted) Record->SetOriginalNumber(Number);
  if (Record->Size() != FRecordSize) Record->SetSize(FRecordSize);
  return true;
}

// A walk in key order mostly meets records in no order of their own, and
// a record found by key is seldom the one found next: one not cached (and,
// on a walk, not followed by its neighbour) is copied straight from the
// file rather than taken into the cache at the cost of another's eviction.
bool TCursorActiveIndex::ReadRecordInto(std::int32_t Number, std::uint8_t* Buffer, int Direction) {
  assert(!(FIndexTree && IsPhysicalNavigation()) && "a tree left over in physical order");
  const bool inKeyOrder = FIndexTree && !IsPhysicalNavigation();
  if (inKeyOrder && !CachedUpdates) {
    if (Direction != ReadAheadNone) Self().PrefetchRecordAhead(Direction);
    if (FTableManager->CopyUncachedRecord(this, Number, Direction, Buffer, FRecordSize))
      return true;
  }
  TVersoRecordBuffer* record = nullptr;
  if (!GetRecordBuffer(Number, record, Direction) && !GetRecordBuffer(Number, record, Direction))
    return false;
  std::memcpy(Buffer, record->Data(), static_cast<std::size_t>(FRecordSize));
  FTableManager->PutRecord(record);
  return true;
}

// Records of a walk in key order lie scattered over the file: the one a few
// entries ahead on the current page starts loading while this one is read.
void TCursorPosition::PrefetchRecordAhead(int Direction) {
  constexpr std::int32_t distance = 2;
  const TVersoPage* page = FIndexTree->CurrentPage();
  if (!page) return;
  const std::int32_t ahead =
      FIndexTree->CurKeyCounter() + (Direction == ReadAheadBackward ? -distance : distance);
  if (ahead < 1 || ahead > page->NumberOfKeys()) return;
  FTableManager->PrefetchRecord(page->GetRecordNumber(ahead));
}

void TCursorTable::PutRecordBuffer(TVersoRecordBuffer* Record) {
  if (Record) FTableManager->PutRecord(Record);
}

// A cursor with computed fields works on records longer than the stored
// ones; the file only ever receives the stored part.
bool TCursorTable::AllocateRecord(TVersoRecordBuffer*& Record) {
  if (!FTableManager->CreateRecord(this, Record)) return false;
  if (Record->Size() != FRecordSize) Record->SetSize(FRecordSize);
  return true;
}

void TCursorTable::MarkRecordFree(TVersoRecordBuffer* Record) {
  FTableManager->FreeRecord(Record, CachedUpdates);
}
