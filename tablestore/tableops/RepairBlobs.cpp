// The BLOB part of a repair run: each value's chain of blocks (lengths,
// links both ways, signature), the blocks a slot keeps for a later value,
// and the free block chain, which must lead only through blocks no chain
// holds.
#include <algorithm>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/CursorBlobs.h"
#include "tablestore/format/BlobFile.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/RepairRun.h"

void TCursorTableWork::TRepairRun::TBlobCheck::CheckBlobFields(TVersoRecordBuffer& Record,
                                                               std::int32_t Number,
                                                               std::int32_t ID) {
  if (!Table.BlobFile()) return;
  bool changed = false;
  for (const TVersoFieldDefinition& field : Table.Data().FieldDefinitions()) {
    if (field.DataType != vdtBlob) continue;
    const std::uint8_t* value = Record.Data() + field.Offset;
    if (value[0] != 0)
      changed = CheckBlobField(Record.Data() + field.Offset, Number, ID) || changed;
    else if (GetInt32LE(value + 1) != 0)
      KeptBlocks.push_back(
          {GetInt32LE(value + 1), 0, Number, field.Offset, TContext::RecordText(Number, ID)});
  }
  // The hash leaves BLOB values out: only the record is written again.
  if (changed && !Ctx.Verify) Record.SetDirty(true);
}

// Value: the null byte, then the first block number and the signature.
// True when a repair changed the value.
bool TCursorTableWork::TRepairRun::TBlobCheck::CheckBlobField(std::uint8_t* Value,
                                                              std::int32_t Number,
                                                              std::int32_t ID) {
  const std::int32_t first = GetInt32LE(Value + 1);
  const std::int32_t blocks = Table.BlobFile()->IOBlocksUsed();
  if (first >= 1 && first <= blocks && VerifyBlobChain(first, GetInt32LE(Value + 5), Number, ID))
    return false;
  if (first < 1 || first > blocks)
    Ctx.Finding("Invalid BLOB offset into BLOB file for physical record # " +
                TContext::RecordText(Number, ID));
  if (Ctx.Verify) return false;
  std::fill_n(Value, 9, 0);
  return true;
}

TVersoBlock& TCursorTableWork::TRepairRun::TBlobCheck::Block(std::int32_t Number) {
  TVersoBlock* block = C.Blobs().GetChainBlock(Number, 1);
  if (!block) block = C.Blobs().GetChainBlock(Number, 1);
  if (!block) C.RaiseError(VERSO_MEMOCORRUPT);
  return *block;
}

// Walks one value's chain, claiming its blocks; false when the value
// cannot keep its first block.
bool TCursorTableWork::TRepairRun::TBlobCheck::VerifyBlobChain(std::int32_t First,
                                                               std::int32_t Signature,
                                                               std::int32_t Number,
                                                               std::int32_t ID) {
  const std::string where = TContext::RecordText(Number, ID);
  TVersoBlock& head = Block(First);
  const std::int32_t total = head.TotalLength();
  const bool foreign = head.Signature() != Signature;
  if (foreign && Ctx.FixSignatures) head.SetSignature(Signature);
  const bool taken = ClaimedBlocks.count(First) != 0;
  const bool linkedBack = head.PrevNumber() != 0;
  if (!Ctx.Verify && !taken) head.SetPrevNumber(0);
  Table.PutBlock(&head);
  if ((foreign && !Ctx.FixSignatures) || taken) {
    Ctx.Finding("Invalid BLOB offset in BLOB file for physical record # " + where);
    return false;
  }
  if (linkedBack) Ctx.Finding(BackLinkText + where);
  ClaimedBlocks.insert(First);
  const std::int32_t collected = WalkChain(First, total, where);
  if (collected != total) {
    Ctx.Finding("BLOB size mismatch in BLOB file for physical record # " + where);
    if (!Ctx.Verify) {
      TVersoBlock& again = Block(First);
      again.SetTotalLength(collected);
      Table.PutBlock(&again);
    }
  }
  return true;
}

// The bytes the chain from First holds, mending lengths and links.
std::int32_t TCursorTableWork::TRepairRun::TBlobCheck::WalkChain(std::int32_t First,
                                                                 std::int32_t Total,
                                                                 const std::string& Where) {
  const std::int32_t buffer = C.BlobBlockBufferSize();
  const std::int32_t blocks = Table.BlobFile()->IOBlocksUsed();
  std::int32_t collected = 0;
  std::int32_t previous = 0;
  for (std::int32_t current = First;;) {
    TVersoBlock& block = Block(current);
    const std::int32_t expected = std::min(buffer, std::max(Total - collected, 0));
    if (block.Length() != expected) {
      Ctx.Finding("Invalid block size in BLOB file for physical record # " + Where);
      if (!Ctx.Verify) block.SetLength(expected);
    }
    if (previous != 0 && block.PrevNumber() != previous) {
      Ctx.Finding(BackLinkText + Where);
      if (!Ctx.Verify) block.SetPrevNumber(previous);
    }
    collected += Ctx.Verify ? block.Length() : expected;
    const std::int32_t next = block.NextNumber();
    std::string broken;
    if (collected < Total && (next < 1 || next > blocks))
      broken = "Invalid intra-block pointer in BLOB file for physical record # ";
    else if (collected < Total && ClaimedBlocks.count(next) != 0)
      broken = "Recursive intra-block pointer in BLOB file for physical record # ";
    if (!broken.empty() && !Ctx.Verify) block.SetNextNumber(0);
    Table.PutBlock(&block);
    if (!broken.empty()) Ctx.Finding(broken + Where);
    if (broken.empty() && collected >= Total && next != 0)
      KeptBlocks.push_back({next, current, 0, 0, Where});
    if (!broken.empty() || collected >= Total) return collected;
    ClaimedBlocks.insert(next);
    previous = current;
    current = next;
  }
}

// The blocks a slot keeps are written into when its value grows: they
// are in use as much as the value's own. The writer follows a kept link
// only into a block inside the file that links back and that nothing
// else holds, and refuses the write otherwise: the value could never
// grow again. Such a link is told and a repair cuts it, so the blocks
// past it belong to no chain.
void TCursorTableWork::TRepairRun::TBlobCheck::ClaimKeptBlocks() {
  const std::int32_t blocks = BlocksToWalk();
  for (const TKeptChain& kept : KeptBlocks) {
    std::int32_t before = kept.Before;
    for (std::int32_t number = kept.First; number != 0;) {
      const bool inside = number >= 1 && number <= blocks;
      const bool claimed = inside && ClaimedBlocks.count(number) != 0;
      std::int32_t next = 0;
      if (inside && !claimed && LinksBackTo(number, before, next)) {
        ClaimedBlocks.insert(number);
        before = number;
        number = next;
        continue;
      }
      CutKeptLink(kept, before, claimed);
      break;
    }
  }
}

bool TCursorTableWork::TRepairRun::TBlobCheck::LinksBackTo(std::int32_t Number, std::int32_t Before,
                                                           std::int32_t& Next) {
  TVersoBlock& block = Block(Number);
  const bool linked = block.PrevNumber() == Before;
  Next = block.NextNumber();
  Table.PutBlock(&block);
  return linked;
}

void TCursorTableWork::TRepairRun::TBlobCheck::CutKeptLink(const TKeptChain& Kept,
                                                           std::int32_t Before, bool Claimed) {
  if (Before == 0) {
    Ctx.Finding("Invalid BLOB offset in BLOB file for physical record # " + Kept.Where);
    if (!Ctx.Verify) ForgetNullFieldChain(Kept);
    return;
  }
  Ctx.Finding(std::string(Claimed ? "Recursive" : "Invalid") +
              " intra-block pointer in BLOB file for physical record # " + Kept.Where);
  if (!Ctx.Verify) CutNextLink(Before);
}

// The null field keeps no chain from now on; its next value gets blocks
// of its own.
void TCursorTableWork::TRepairRun::TBlobCheck::ForgetNullFieldChain(const TKeptChain& Kept) {
  TVersoRecordBuffer* record = nullptr;
  if (!Table.GetRecord(&C, Kept.Number, record) && !Table.GetRecord(&C, Kept.Number, record))
    C.RaiseError(VERSO_FILECORRUPT);
  std::fill_n(record->Data() + Kept.Offset + 1, 8, 0);
  record->SetDirty(true);
  Table.PutRecord(record);
}

// The free block chain hands its blocks to new values: it must lead only
// through blocks no chain holds, or the next write would overwrite a
// value. A repair cuts it at the first link that does not; the blocks
// past the cut stay unused.
void TCursorTableWork::TRepairRun::TBlobCheck::CheckFreeBlocks() {
  if (!Table.BlobFile()) return;
  ClaimKeptBlocks();
  auto& file = static_cast<TVersoBlobFile&>(*Table.BlobFile());
  const std::int32_t blocks = BlocksToWalk();
  std::unordered_set<std::int32_t> passed;
  std::int32_t from = 0;
  std::int32_t number = file.GetNextFreeBlockNumber();
  // A head outside the file is the header check's finding.
  if (number < 1 || number > blocks) return;
  for (; number != 0; from = number, number = FreeLinkOf(number)) {
    if (number >= 1 && number <= blocks && ClaimedBlocks.count(number) == 0 &&
        passed.insert(number).second)
      continue;
    if (from == 0) {
      Ctx.Finding("Invalid free BLOB block pointer in header");
      if (!Ctx.Verify) file.SetNextFreeBlockNumber(0);
    } else {
      Ctx.Finding("Invalid free BLOB block pointer in block # " + std::to_string(from));
      if (!Ctx.Verify) CutNextLink(from);
    }
    return;
  }
}

// A verification meets a damaged block count as it is: the walks stay
// inside the file.
std::int32_t TCursorTableWork::TRepairRun::TBlobCheck::BlocksToWalk() {
  TVersoBufferedFile& file = *Table.BlobFile();
  const std::int64_t inFile =
      std::max<std::int64_t>(file.GetSize() - VersoBlobHeaderSize, 0) / file.IOBlockSize();
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(std::max(file.IOBlocksUsed(), 0), inFile));
}

std::int32_t TCursorTableWork::TRepairRun::TBlobCheck::FreeLinkOf(std::int32_t Number) {
  TVersoBlock& block = Block(Number);
  const std::int32_t next = block.NextNumber();
  Table.PutBlock(&block);
  return next;
}

void TCursorTableWork::TRepairRun::TBlobCheck::CutNextLink(std::int32_t Number) {
  TVersoBlock& block = Block(Number);
  block.SetNextNumber(0);
  Table.PutBlock(&block);
}
