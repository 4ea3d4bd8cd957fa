// The free chains of a repair run: the free record chain as the data
// header stored it (walked before the records are relinked) against the
// deleted records met, and the free index page chain.
#include <algorithm>

#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/RepairRun.h"

// The records the stored free chain links from Head, as far as it leads
// only through deleted records inside the file; a link anywhere else (a
// live record, which the next append would overwrite, a loop, a number
// past the end) ends it with the marker 0 added.
std::set<std::int32_t> TCursorTableWork::TRepairRun::TFreeChainCheck::FreeChain(std::int32_t Head) {
  std::set<std::int32_t> chain;
  const std::int32_t used = Ctx.RecordsToWalk();
  for (std::int32_t number = Head; number != 0 && number != used + 1;) {
    TVersoRecordBuffer* record = nullptr;
    const bool inside = number >= 1 && number <= used && !chain.count(number);
    if (!inside || !Table.GetRecord(&C, number, record)) {
      chain.insert(0);
      break;
    }
    const bool free = record->Status() == VersoRecordDeleted;
    const std::int32_t next = record->NextFreeNumber();
    Table.PutRecord(record);
    chain.insert(free ? number : 0);
    if (!free) break;
    number = next;
  }
  return chain;
}

// The chain must link every deleted record and nothing else; a repair
// has linked them again meanwhile.
void TCursorTableWork::TRepairRun::TFreeChainCheck::CheckFreeChain(
    const std::set<std::int32_t>& Chain, const std::set<std::int32_t>& FreeRecords) {
  if (Ctx.Recover || Chain == FreeRecords) return;
  Ctx.Finding("Invalid free record list");
}

// Splits take their pages from the free page chain: a loop or a link
// into a page in use would hand out a page a tree or the text
// parameters hold, and a link past the file fails the write that takes
// it. The indexes are then built again, which starts the chain anew.
void TCursorTableWork::TRepairRun::TFreeChainCheck::CheckFreePages() {
  TVersoIndexFile& file = Table.Index();
  const std::int32_t pages = PagesToWalk();
  std::unordered_set<std::int32_t> passed;
  std::int32_t from = 0;
  std::int32_t number = file.Header().NextFreePage;
  // A head outside the file is the header check's finding.
  if (number < 1 || number > pages) return;
  while (number != 0) {
    const bool inside = number >= 1 && number <= pages && passed.insert(number).second;
    const TVersoPageHeader page = inside ? file.PageHeaderAt(number) : TVersoPageHeader{};
    if (!inside || !IsFreePage(page)) {
      Ctx.Finding(from == 0 ? std::string("Invalid free index page pointer")
                            : "Invalid free index page pointer in page # " + std::to_string(from));
      Ctx.IndexesValid = false;
      return;
    }
    from = number;
    number = page.RightNumber;
  }
}

// A damaged page count must not make the walk longer than the file.
std::int32_t TCursorTableWork::TRepairRun::TFreeChainCheck::PagesToWalk() {
  TVersoIndexFile& file = Table.Index();
  if (file.IOBlockSize() <= 0) return 0;
  const std::int64_t inFile =
      std::max<std::int64_t>(file.GetSize() - VersoIndexHeaderSize, 0) / file.IOBlockSize();
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(std::max(file.IOBlocksUsed(), 0), inFile));
}
