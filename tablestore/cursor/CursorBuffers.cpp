// The cursor's buffer helpers (pages, records) and the full-text
// parameters it keeps in the index file's chain of data pages (layout in
// FileFormats.h).
#include <array>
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
static_assert(std::tuple_size_v<TVersoCharSet> == VersoTextParamCharSetSize);

}  // namespace

// --- Pages -----------------------------------------------------------------------------------

bool TVersoCursor::GetIndexPage(std::int32_t Number, TVersoPage*& Page) {
  return FTableManager->GetPage(this, FIndexPos, Number, Page);
}

bool TVersoCursor::GetTextParamPage(std::int32_t Number, TVersoPage*& Page) {
  return FTableManager->GetPage(this, VersoTextIndexPos, Number, Page);
}

void TVersoCursor::PutIndexPage(TVersoPage* Page) {
  if (Page) FTableManager->PutPage(Page);
}

bool TVersoCursor::AllocatePage(std::int32_t Position, TVersoPage*& Page) {
  TVersoTableManager& table = *FTableManager;
  const std::int32_t number = table.GetNextFreePageNumber();
  const bool fromChain = number != table.GetPhysicalPagesUsed() + 1;
  if (!table.GetPage(this, Position, number, Page)) return false;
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

bool TVersoCursor::AllocateIndexPage(TVersoPage*& Page) { return AllocatePage(FIndexPos, Page); }

bool TVersoCursor::AllocateTextParamPage(TVersoPage*& Page) {
  return AllocatePage(VersoTextIndexPos, Page);
}

void TVersoCursor::ReleaseIndexPage(TVersoPage* Page) {
  TVersoTableManager& table = *FTableManager;
  const std::int32_t head = table.GetNextFreePageNumber();
  const bool chainEmpty = head == table.GetPhysicalPagesUsed() + 1;
  Page->SetRightNumber(chainEmpty ? 0 : head);
  Page->SetNumberOfKeys(0);
  Page->SetDirty(true);
  table.SetNextFreePageNumber(Page->Number());
}

std::int32_t TVersoCursor::GetRootPageNumber() const {
  return FTableManager->GetRootPageNumber(FIndexPos);
}

void TVersoCursor::SetRootPageNumber(std::int32_t Value) {
  FTableManager->SetRootPageNumber(FIndexPos, Value);
}

bool TVersoCursor::GetRootPage(TVersoPage*& Page) {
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

bool TVersoCursor::GetRecordBuffer(std::int32_t Number, TVersoRecordBuffer*& Record, int Direction) {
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
bool TVersoCursor::ReadRecordInto(std::int32_t Number, std::uint8_t* Buffer, int Direction) {
  const bool inKeyOrder = FIndexTree && !IsPhysicalNavigation();
  if (inKeyOrder && !CachedUpdates) {
    if (Direction != ReadAheadNone) PrefetchRecordAhead(Direction);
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
void TVersoCursor::PrefetchRecordAhead(int Direction) {
  constexpr std::int32_t distance = 2;
  const TVersoPage* page = FIndexTree->CurrentPage();
  if (!page) return;
  const std::int32_t ahead =
      FIndexTree->CurKeyCounter() + (Direction == ReadAheadBackward ? -distance : distance);
  if (ahead < 1 || ahead > page->NumberOfKeys()) return;
  FTableManager->PrefetchRecord(page->GetRecordNumber(ahead));
}

void TVersoCursor::PutRecordBuffer(TVersoRecordBuffer* Record) {
  if (Record) FTableManager->PutRecord(Record);
}

// A cursor with computed fields works on records longer than the stored
// ones; the file only ever receives the stored part.
bool TVersoCursor::AllocateRecord(TVersoRecordBuffer*& Record) {
  if (!FTableManager->CreateRecord(this, Record)) return false;
  if (Record->Size() != FRecordSize) Record->SetSize(FRecordSize);
  return true;
}

void TVersoCursor::MarkRecordFree(TVersoRecordBuffer* Record) {
  FTableManager->FreeRecord(Record, CachedUpdates);
}

// --- Full-text parameters ------------------------------------------------------------------------

namespace {

// Walks the chain of parameter pages item by item; an item that does not
// fit in the rest of a page starts on the next page.
class TTextParamReader {
public:
  TTextParamReader(TVersoCursor& Cursor, TVersoPage* First)
      : FCursor(Cursor), FPage(First), FRoom(Cursor.TableManager()->GetIndexPageBufferSize()) {}
  ~TTextParamReader() { FCursor.PutIndexPage(FPage); }

  // False when the buffers were refreshed while moving to the next page.
  bool Read(void* Dest, std::int32_t Size) {
    if (!TextParamItemFits(FPos, Size, FRoom) && !NextPage()) return false;
    std::memcpy(Dest, FPage->Data() + FPos, static_cast<std::size_t>(Size));
    FPos += Size;
    return true;
  }
  bool ReadLength(std::int32_t& Length) {
    std::uint8_t bytes[VersoTextParamLengthSize];
    if (!Read(bytes, VersoTextParamLengthSize)) return false;
    Length = GetTextParamLength(bytes);
    if (const std::uint16_t code = CheckTextParamLength(Length, FRoom)) FCursor.RaiseError(code);
    return true;
  }
  std::int32_t Room() const { return FRoom; }

private:
  bool NextPage() {
    const std::int32_t next = FPage->RightNumber();
    if (next == 0) FCursor.RaiseError(VERSO_INDEXCORRUPT);
    FCursor.PutIndexPage(FPage);
    FPage = nullptr;
    if (!FCursor.GetTextParamPage(next, FPage)) return false;
    if (FPage->PageType() != VersoPageData) FCursor.RaiseError(VERSO_INDEXCORRUPT);
    FPos = 0;
    return true;
  }

  TVersoCursor& FCursor;
  TVersoPage* FPage;
  std::int32_t FRoom;
  std::int32_t FPos = 0;
};

// Writes the items over the chain, following existing links and adding
// pages at its end.
class TTextParamWriter {
public:
  TTextParamWriter(TVersoCursor& Cursor, TVersoPage* First)
      : FCursor(Cursor), FPage(First), FRoom(Cursor.TableManager()->GetIndexPageBufferSize()) {
    Touch();
  }
  ~TTextParamWriter() { FCursor.PutIndexPage(FPage); }

  void Write(const void* Source, std::int32_t Size) {
    if (!TextParamItemFits(FPos, Size, FRoom)) NextPage();
    std::memcpy(FPage->Data() + FPos, Source, static_cast<std::size_t>(Size));
    FPos += Size;
  }
  void WriteLength(std::int32_t Length) {
    std::uint8_t bytes[VersoTextParamLengthSize];
    PutTextParamLength(bytes, Length);
    Write(bytes, VersoTextParamLengthSize);
  }
  std::int32_t Room() const { return FRoom; }

private:
  void Touch() {
    if (FPage->Size() < FRoom) FPage->AllocateBuffer();
    FPage->SetPageType(VersoPageData);
    FPage->SetDirty(true);
  }
  void NextPage() {
    TVersoPage* next = nullptr;
    const std::int32_t link = FPage->RightNumber();
    const bool taken = link != 0 ? FCursor.GetTextParamPage(link, next)
                                 : FCursor.AllocateTextParamPage(next);
    // The writer holds the table's write lock: nothing can refresh it.
    if (!taken || !next) FCursor.RaiseError(VERSO_INDEXCORRUPT);
    if (link != 0 && next->PageType() != VersoPageData) {
      FCursor.PutIndexPage(next);
      FCursor.RaiseError(VERSO_INDEXCORRUPT);
    }
    if (link == 0) FPage->SetRightNumber(next->Number());
    FCursor.PutIndexPage(FPage);
    FPage = next;
    FPos = 0;
    Touch();
  }

  TVersoCursor& FCursor;
  TVersoPage* FPage;
  std::int32_t FRoom;
  std::int32_t FPos = 0;
};

}  // namespace

void TVersoCursor::ResetTextIndexParams() {
  FTextStopWords->Clear();
  FTextSpaceChars.fill(0);
  FTextIncludeChars.fill(0);
  FTextParamsRead = false;
  FTextParamsDirty = false;
}

void TVersoCursor::GetTextIndexParams() {
  if (!FTextParamsRead) ReadTextIndexParams();
}

TVersoLocaleStringList& TVersoCursor::TextStopWords() {
  GetTextIndexParams();
  return *FTextStopWords;
}

const TVersoCharSet& TVersoCursor::TextSpaceChars() {
  GetTextIndexParams();
  return FTextSpaceChars;
}

const TVersoCharSet& TVersoCursor::TextIncludeChars() {
  GetTextIndexParams();
  return FTextIncludeChars;
}

void TVersoCursor::SetTextIndexParams(const TVersoLocaleStringList* StopWords,
                                      const TVersoCharSet& SpaceChars,
                                      const TVersoCharSet& IncludeChars) {
  FTextStopWords->SetLocaleID(static_cast<std::int32_t>(FLocaleID));
  FTextStopWords->Clear();
  if (StopWords)
    for (int i = 0; i < StopWords->Count(); ++i) FTextStopWords->Add(StopWords->Get(i));
  FTextSpaceChars = SpaceChars;
  FTextIncludeChars = IncludeChars;
  FTextParamsRead = true;
  FTextParamsDirty = true;
}

void TVersoCursor::ReadTextIndexParams() {
  if (!FIsOpen) RaiseError(VERSO_TABLEOPEN);
  for (int attempt = 0; attempt < MaxWalkRestarts; ++attempt) {
    FTextStopWords->SetLocaleID(static_cast<std::int32_t>(FLocaleID));
    ResetTextIndexParams();
    BeginReadAccess();
    bool complete = false;
    {
      // A failed read leaves no half-read parameters behind.
      const TScopeFail reset(
          [this] {
            EndReadAccess();
            ResetTextIndexParams();
          },
          "TVersoCursor::ReadTextIndexParams");
      complete = TryReadTextIndexParams();
    }
    EndReadAccess();
    if (complete) {
      FTextParamsRead = true;
      return;
    }
  }
  RaiseError(VERSO_INDEXCORRUPT);
}

bool TVersoCursor::TryReadTextIndexParams() {
  const std::int32_t first = FTableManager->GetDataRootPageNumber(VersoTextIndexPos);
  if (first == 0) {
    TVersoEngineHooks::GetDefaultTextIndexParams(*FTextStopWords, FTextSpaceChars,
                                                 FTextIncludeChars);
    return true;
  }
  TVersoPage* page = nullptr;
  if (!GetTextParamPage(first, page)) return false;
  if (page->PageType() != VersoPageData) {
    PutIndexPage(page);
    RaiseError(VERSO_INDEXCORRUPT);
  }
  TTextParamReader reader(*this, page);
  std::uint8_t countBytes[VersoTextParamLengthSize];
  if (!reader.Read(countBytes, VersoTextParamLengthSize)) return false;
  const std::int32_t count = GetTextParamLength(countBytes);
  if (const std::uint16_t code = CheckTextParamCount(count)) RaiseError(code);
  std::string word;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t length = 0;
    if (!reader.ReadLength(length)) return false;
    word.assign(static_cast<std::size_t>(length), '\0');
    if (!reader.Read(word.data(), length)) return false;
    FTextStopWords->Add(word);
  }
  std::int32_t length = 0;
  if (!reader.ReadLength(length)) return false;
  if (const std::uint16_t code = CheckTextParamCharSetLength(length)) RaiseError(code);
  if (!reader.Read(FTextSpaceChars.data(), VersoTextParamCharSetSize)) return false;
  if (!reader.ReadLength(length)) return false;
  if (const std::uint16_t code = CheckTextParamCharSetLength(length)) RaiseError(code);
  return reader.Read(FTextIncludeChars.data(), VersoTextParamCharSetSize);
}

// Under the table's write lock, so that the pages and the header reach the
// file whole; a read-only table keeps its parameters in memory only.
void TVersoCursor::WriteTextIndexParams() {
  if (!FTextParamsDirty || !FIsOpen) return;
  if (ReadOnly) {
    FTextParamsDirty = false;
    return;
  }
  TVersoTableManager& table = *FTableManager;
  const bool locked = !Exclusive && !FMarkedReadOnly;
  if (locked) table.WriteLockTable();
  {
    const TScopeExit unlock(
        [&table, locked] {
          if (locked) table.WriteUnlockTable();
        },
        "TVersoCursor::WriteTextIndexParams");
    WriteTextIndexParamPages();
    table.FlushBuffers(false, false, true, false, false);
  }
  FTextParamsDirty = false;
}

void TVersoCursor::WriteTextIndexParamPages() {
  TVersoTableManager& table = *FTableManager;
  const std::int32_t first = table.GetDataRootPageNumber(VersoTextIndexPos);
  TVersoPage* page = nullptr;
  const bool taken = first != 0 ? GetTextParamPage(first, page) : AllocateTextParamPage(page);
  if (!taken || !page) RaiseError(VERSO_INDEXCORRUPT);
  if (first != 0 && page->PageType() != VersoPageData) {
    PutIndexPage(page);
    RaiseError(VERSO_INDEXCORRUPT);
  }
  if (first == 0) table.SetDataRootPageNumber(VersoTextIndexPos, page->Number());
  TTextParamWriter writer(*this, page);
  writer.WriteLength(FTextStopWords->Count());
  for (int i = 0; i < FTextStopWords->Count(); ++i) {
    const std::string& word = FTextStopWords->Get(i);
    const std::int32_t length = TextParamWordLength(word.size(), writer.Room());
    writer.WriteLength(length);
    writer.Write(word.data(), length);
  }
  writer.WriteLength(VersoTextParamCharSetSize);
  writer.Write(FTextSpaceChars.data(), VersoTextParamCharSetSize);
  writer.WriteLength(VersoTextParamCharSetSize);
  writer.Write(FTextIncludeChars.data(), VersoTextParamCharSetSize);
}
