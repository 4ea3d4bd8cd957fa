// The full-text parameters of the cursor's text part: read from and written
// to the index file's chain of data pages whose first page is the data root
// page of index position 31 (layout in FileFormats.h).
#include <array>
#include <cassert>
#include <cstring>

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/TableManager.h"

namespace {

// A refreshed buffer cache makes a read start again; a table that keeps
// changing under the reader that often is reported as damaged.
constexpr int MaxWalkRestarts = 8;
// Both character sets are copied to and from the pages as raw bytes of the format's fixed size, so
// an array of another length would be overrun or only partly filled.
static_assert(std::tuple_size_v<TVersoCharSet> == VersoTextParamCharSetSize);

// Walks the chain of parameter pages item by item; an item that does not
// fit in the rest of a page starts on the next page.
class TTextParamReader {
public:
  // Takes over the page it is given: from here on the reader puts back whichever page it holds,
  // and the caller must not.
  TTextParamReader(TVersoCursor& Cursor, TVersoPage* First)
      : FCursor(Cursor), FPage(First), FRoom(Cursor.TableManager()->GetIndexPageBufferSize()) {}
  ~TTextParamReader() { FCursor.PutIndexPage(FPage); }

  // False when the buffers were refreshed while moving to the next page.
  bool Read(void* Dest, std::int32_t Size) {
    // With a room of 1000 and FPos at 995, a 10-byte word skips the last 5 bytes and is read from
    // position 0 of the next page. The writer makes the same test, which is what keeps both sides
    // at the same positions.
    if (!TextParamItemFits(FPos, Size, FRoom) && !NextPage()) return false;
    std::memcpy(Dest, FPage->Data() + FPos, static_cast<std::size_t>(Size));
    FPos += Size;
    return true;
  }
  bool ReadLength(std::int32_t& Length) {
    std::uint8_t bytes[VersoTextParamLengthSize];
    if (!Read(bytes, VersoTextParamLengthSize)) return false;
    Length = GetTextParamLength(bytes);
    // The length comes from the file and the caller sizes its buffer by it, so it is checked
    // against the page room before anyone uses it.
    if (const std::uint16_t code = CheckTextParamLength(Length, FRoom)) FCursor.RaiseError(code);
    return true;
  }
  std::int32_t Room() const { return FRoom; }

private:
  bool NextPage() {
    // The link has to be taken before the page is put back. Zero ends the chain, and running into
    // it while an item is still due means the chain is shorter than its own counts say.
    const std::int32_t next = FPage->RightNumber();
    if (next == 0) FCursor.RaiseError(VERSO_INDEXCORRUPT);
    FCursor.PutIndexPage(FPage);
    // Cleared so that the destructor cannot put the same page back a second time when the next one
    // is not obtained.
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
    // Write prepares only the pages it moves on to, so the first page is prepared here.
    Touch();
  }
  ~TTextParamWriter() { FCursor.PutIndexPage(FPage); }

  void Write(const void* Source, std::int32_t Size) {
    if (!TextParamItemFits(FPos, Size, FRoom)) NextPage();
    std::memcpy(FPage->Data() + FPos, Source, static_cast<std::size_t>(Size));
    FPos += Size;
  }
  // The length is an item of its own: it may end one page while the bytes it describes begin the
  // next.
  void WriteLength(std::int32_t Length) {
    std::uint8_t bytes[VersoTextParamLengthSize];
    PutTextParamLength(bytes, Length);
    Write(bytes, VersoTextParamLengthSize);
  }
  std::int32_t Room() const { return FRoom; }

private:
  void Touch() {
    // Items are copied at positions within FRoom, so a page with a smaller buffer gets its buffer
    // allocated before the first copy.
    if (FPage->Size() < FRoom) FPage->AllocateBuffer();
    FPage->SetPageType(VersoPageData);
    FPage->SetDirty(true);
  }
  void NextPage() {
    TVersoPage* next = nullptr;
    // Existing pages are reused before new ones are added. A shorter set leaves the pages after
    // its last item linked; the reader stops by the stored counts, not by the end of the chain.
    const std::int32_t link = FPage->RightNumber();
    const bool taken =
        link != 0 ? FCursor.GetTextParamPage(link, next) : FCursor.AllocateTextParamPage(next);
    // The writer holds the table's write lock: nothing can refresh it.
    if (!taken || !next) FCursor.RaiseError(VERSO_INDEXCORRUPT);
    // The next page is not yet in FPage, so the destructor would not return it and it is put back
    // by hand. A newly allocated page is exempt because Touch has yet to give it its type.
    if (link != 0 && next->PageType() != VersoPageData) {
      FCursor.PutIndexPage(next);
      FCursor.RaiseError(VERSO_INDEXCORRUPT);
    }
    // The link is set while the old page is still held; Touch has already marked that page dirty,
    // which covers this change too.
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

TCursorTextIndex::TCursorTextIndex(TVersoCursor& Cursor)
    : FCursor(Cursor), FStopWords(std::make_unique<TVersoLocaleStringList>()) {}

TCursorTextIndex::~TCursorTextIndex() = default;

// Only a whole set of parameters is ever written.
void TCursorTextIndex::MarkParamsDirty() {
  // Before a read the members are empty, and marking them dirty would let the next write replace
  // the stored parameters with that empty set.
  assert(FParamsRead && "dirty text parameters that were never read");
  FParamsDirty = true;
}

// Also drops changes not yet written; the next getter reads the parameters again.
void TCursorTextIndex::ResetTextIndexParams() {
  FStopWords->Clear();
  FSpaceChars.fill(0);
  FIncludeChars.fill(0);
  FParamsRead = false;
  FParamsDirty = false;
}

void TCursorTextIndex::GetTextIndexParams() {
  if (!FParamsRead) ReadTextIndexParams();
}

// Hands out the member itself: whoever changes the list must call MarkParamsDirty to have it
// written, and a later reset empties the same list.
TVersoLocaleStringList& TCursorTextIndex::TextStopWords() {
  GetTextIndexParams();
  return *FStopWords;
}

const TVersoCharSet& TCursorTextIndex::TextSpaceChars() {
  GetTextIndexParams();
  return FSpaceChars;
}

const TVersoCharSet& TCursorTextIndex::TextIncludeChars() {
  GetTextIndexParams();
  return FIncludeChars;
}

// Replaces the whole set without reading the old one; a null StopWords gives an empty list.
// StopWords must not be this object's own list, which is cleared before the copying starts.
void TCursorTextIndex::SetTextIndexParams(const TVersoLocaleStringList* StopWords,
                                          const TVersoCharSet& SpaceChars,
                                          const TVersoCharSet& IncludeChars) {
  FStopWords->SetLocaleID(static_cast<std::int32_t>(FCursor.FLocaleID));
  FStopWords->Clear();
  if (StopWords)
    for (int i = 0; i < StopWords->Count(); ++i) FStopWords->Add(StopWords->Get(i));
  FSpaceChars = SpaceChars;
  FIncludeChars = IncludeChars;
  // Counts as read, or the next getter would overwrite the new values with those of the file.
  FParamsRead = true;
  FParamsDirty = true;
}

void TCursorTextIndex::ReadTextIndexParams() {
  if (!FCursor.FIsOpen) FCursor.RaiseError(VERSO_TABLEOPEN);
  for (int attempt = 0; attempt < MaxWalkRestarts; ++attempt) {
    FStopWords->SetLocaleID(static_cast<std::int32_t>(FCursor.FLocaleID));
    // A walk that broke off may have added words already; without the reset the next attempt would
    // add them on top.
    ResetTextIndexParams();
    FCursor.BeginReadAccess();
    bool complete = false;
    {
      // A failed read leaves no half-read parameters behind.
      const TScopeFail reset(
          [this] {
            // Covers only the exception path; a walk that returns, complete or not, ends its read
            // access after the block, so each attempt ends it once.
            FCursor.EndReadAccess();
            ResetTextIndexParams();
          },
          "TCursorTextIndex::ReadTextIndexParams");
      complete = TryReadTextIndexParams();
    }
    FCursor.EndReadAccess();
    if (complete) {
      FParamsRead = true;
      return;
    }
  }
  FCursor.RaiseError(VERSO_INDEXCORRUPT);
}

bool TCursorTextIndex::TryReadTextIndexParams() {
  const std::int32_t first = FCursor.FTableManager->GetDataRootPageNumber(VersoTextIndexPos);
  // No root page means no parameters are stored. The defaults then count as read but not as dirty,
  // so using them writes nothing to the file.
  if (first == 0) {
    TVersoEngineHooks::GetDefaultTextIndexParams(*FStopWords, FSpaceChars, FIncludeChars);
    return true;
  }
  TVersoPage* page = nullptr;
  if (!FCursor.GetTextParamPage(first, page)) return false;
  // No reader owns the page yet, so it is put back here before the error is raised.
  if (page->PageType() != VersoPageData) {
    FCursor.PutIndexPage(page);
    FCursor.RaiseError(VERSO_INDEXCORRUPT);
  }
  TTextParamReader reader(FCursor, page);
  std::uint8_t countBytes[VersoTextParamLengthSize];
  if (!reader.Read(countBytes, VersoTextParamLengthSize)) return false;
  // Read without ReadLength because this is a number of words, not a size in bytes, and has a
  // limit of its own rather than the page room.
  const std::int32_t count = GetTextParamLength(countBytes);
  if (const std::uint16_t code = CheckTextParamCount(count)) FCursor.RaiseError(code);
  std::string word;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t length = 0;
    if (!reader.ReadLength(length)) return false;
    word.assign(static_cast<std::size_t>(length), '\0');
    if (!reader.Read(word.data(), length)) return false;
    FStopWords->Add(word);
  }
  std::int32_t length = 0;
  if (!reader.ReadLength(length)) return false;
  // The stored length must pass this check because the read below takes the fixed size, whatever
  // the file says.
  if (const std::uint16_t code = CheckTextParamCharSetLength(length)) FCursor.RaiseError(code);
  if (!reader.Read(FSpaceChars.data(), VersoTextParamCharSetSize)) return false;
  if (!reader.ReadLength(length)) return false;
  if (const std::uint16_t code = CheckTextParamCharSetLength(length)) FCursor.RaiseError(code);
  return reader.Read(FIncludeChars.data(), VersoTextParamCharSetSize);
}

// Under the table's write lock, so that the pages and the header reach the
// file whole; a read-only table keeps its parameters in memory only.
void TCursorTextIndex::WriteTextIndexParams() {
  if (!FParamsDirty || !FCursor.FIsOpen) return;
  if (FCursor.ReadOnly) {
    FParamsDirty = false;
    return;
  }
  TVersoTableManager& table = *FCursor.FTableManager;
  // Decided once and captured by the guard, so the unlock matches the lock even when writing
  // raises an error.
  const bool locked = !FCursor.Exclusive && !FCursor.FMarkedReadOnly;
  if (locked) table.WriteLockTable();
  {
    const TScopeExit unlock(
        [&table, locked] {
          if (locked) table.WriteUnlockTable();
        },
        "TCursorTextIndex::WriteTextIndexParams");
    WriteTextIndexParamPages();
    table.FlushBuffers(false, false, true, false, false);
  }
  // Reached only after a successful flush; after an error the parameters stay dirty and a later
  // call writes them again.
  FParamsDirty = false;
}

void TCursorTextIndex::WriteTextIndexParamPages() {
  TVersoTableManager& table = *FCursor.FTableManager;
  const std::int32_t first = table.GetDataRootPageNumber(VersoTextIndexPos);
  TVersoPage* page = nullptr;
  const bool taken =
      first != 0 ? FCursor.GetTextParamPage(first, page) : FCursor.AllocateTextParamPage(page);
  if (!taken || !page) FCursor.RaiseError(VERSO_INDEXCORRUPT);
  if (first != 0 && page->PageType() != VersoPageData) {
    FCursor.PutIndexPage(page);
    FCursor.RaiseError(VERSO_INDEXCORRUPT);
  }
  // Only a new chain needs its root recorded; an existing one is overwritten from its first page.
  if (first == 0) table.SetDataRootPageNumber(VersoTextIndexPos, page->Number());
  TTextParamWriter writer(FCursor, page);
  // The order must match TryReadTextIndexParams: the words "a" and "the" give 2, 1, "a", 3, "the",
  // then the space characters and the include characters, each set behind its length.
  writer.WriteLength(FStopWords->Count());
  for (int i = 0; i < FStopWords->Count(); ++i) {
    const std::string& word = FStopWords->Get(i);
    const std::int32_t length = TextParamWordLength(word.size(), writer.Room());
    writer.WriteLength(length);
    writer.Write(word.data(), length);
  }
  writer.WriteLength(VersoTextParamCharSetSize);
  writer.Write(FSpaceChars.data(), VersoTextParamCharSetSize);
  writer.WriteLength(VersoTextParamCharSetSize);
  writer.Write(FIncludeChars.data(), VersoTextParamCharSetSize);
}
