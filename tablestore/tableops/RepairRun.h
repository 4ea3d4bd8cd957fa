// One verification or repair run of a table, as one checker per structure
// that the run calls in order: the headers and the index definitions their
// pages confirm (RepairHeader.cpp, RepairDefinitions.cpp), the records with
// their IDs, hashes and keys (RepairRecords.cpp), the BLOB chains and the
// free block chain (RepairBlobs.cpp), the free record chain and the free
// index pages (RepairFreeChains.cpp), the index trees and their rebuild
// (RepairIndexes.cpp), and the header's counters (RepairCounters.cpp).
// The checkers share one context (RepairRun.cpp): the table, the findings
// log, the two verdicts (table valid, indexes valid) and the live records
// counted. A checker's own state stays with it; what a later one needs of
// an earlier one it is handed by the run.
//
// The order is the one the files rely on: the settled definitions are
// written before the index file is emptied, so that a repair cut short and
// run again builds by them; the records are walked before the chains and
// counters that they are compared with.
#pragma once

#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/FileFormats.h"

class TVersoIndexTree;
class TVersoKeyComparison;
class TVersoBlock;

// Records by their numbers, as read for a look-up in the index pages.
using TRepairSampledRows = std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>>;

struct TCursorTableWork::TRepairRun {
  struct TContext;
  class TCheck;
  class THeaderCheck;
  class TDefinitionCheck;
  class TRecordCheck;
  class TBlobCheck;
  class TFreeChainCheck;
  class TIndexCheck;
  class TCounterCheck;

  TRepairRun(TVersoCursor& Cursor, bool VerifyOnly, bool FixBlobSignatures, bool ForceIndexRebuild,
             bool RecoverDeletedRecords);
  ~TRepairRun();
  // True when the table was found valid.
  bool Run();
  // Whether the run moved rows out to the table of lost rows.
  bool RecordsLost() const { return FRecordsLost; }

private:
  bool EndRefused();
  void MarkInterrupted();
  void WriteMendedTable(bool Rebuilt);

  std::unique_ptr<TContext> Ctx;
  bool FRecordsLost = false;
};

// What every checker reads and tells by.
struct TCursorTableWork::TRepairRun::TContext {
  TContext(TVersoCursor& Cursor, bool VerifyOnly, bool FixBlobSignatures, bool ForceIndexRebuild,
           bool RecoverDeletedRecords);

  // The highest value an auto-increment counter can take.
  static constexpr std::int32_t HighestCounter = std::numeric_limits<std::int32_t>::max();
  // Records spread over the table whose keys show what an index's pages
  // were built by: few, as each is looked up in every index.
  static constexpr std::int32_t SampledRecords = 16;

  static bool IsFileFailure(const std::exception& Error);
  static std::string RecordText(std::int32_t Number, std::int32_t ID);
  static std::string DefinitionText(const TVersoIndexDefinition& Definition,
                                    const std::vector<TVersoFieldDefinition>& Fields);

  std::string Opening() const;
  const char* Doing() const;
  void Log(const std::string& Text) const;
  void Finding(const std::string& Text, const std::string& Fixed = ", error fixed");
  void Step(const std::string& Verifying, const std::string& Repairing, std::int32_t Done,
            std::int32_t Total) const;
  std::int32_t RecordsToWalk();
  TVersoKeyComparison KeyComparisonOf(std::int32_t Position) const;
  void FollowMendedHeader();
  TRepairSampledRows SampledRows();
  std::size_t HeldSamples(std::int32_t Position, const TRepairSampledRows& Rows);

  TVersoCursor& C;
  TVersoTableManager& Table;
  const bool Verify;
  const bool FixSignatures;
  const bool Forced;
  const bool Recover;
  // The interrupted-write mark the table came with.
  const bool MarkedBefore;
  bool Valid = true;
  bool IndexesValid = true;
  // The live records met; the rows the index rebuild moves out come off.
  std::int32_t Counted = 0;
};

// The context and the table it reads, as every checker holds them.
class TCursorTableWork::TRepairRun::TCheck {
public:
  explicit TCheck(TContext& Context) : Ctx(Context), C(Context.C), Table(Context.Table) {}

protected:
  TContext& Ctx;
  TVersoCursor& C;
  TVersoTableManager& Table;
};

// The data, index and BLOB headers, the collation, the text parameters
// and the interrupted-write mark.
class TCursorTableWork::TRepairRun::THeaderCheck : TCheck {
public:
  using TCheck::TCheck;
  // False when the data or index header was refused: then nothing else is
  // checked.
  bool Check();
  // The records the data header counted before its repair.
  std::int32_t CountedSlots() const { return FCountedSlots; }

private:
  std::vector<TVersoIndexDefinition> IndexDefinitions() const;
  void FollowMendedLocale();
  bool TextParamsReadable();
  void InstallDefaultTextParams();

  std::int32_t FCountedSlots = 0;
};

// Index definitions the header repair left or mended, held against the
// keys their pages hold.
class TCursorTableWork::TRepairRun::TDefinitionCheck : TCheck {
public:
  using TCheck::TCheck;
  // False when the repair is refused (told).
  bool SettleUnconfirmedKeys(const std::vector<TVersoIndexDefinition>& Stored);

private:
  bool SettleByPages(std::int32_t Position, const TVersoIndexDefinition& Stored, bool Mended,
                     const TRepairSampledRows& Rows);
  const TVersoIndexDefinition& StoredAt(const std::vector<TVersoIndexDefinition>& Stored,
                                        std::int32_t Position) const;
  static bool SameKey(const TVersoIndexDefinition& A, const TVersoIndexDefinition& B);
  static bool KeysByRecordIDAlone(const TVersoIndexDefinition& Definition);
  static std::string IndexText(const TVersoIndexDefinition& Definition);
  void KeepWhatRefusesNoRow(std::int32_t Position, const TVersoIndexDefinition& Stored);
  bool RebuildMovesRowsOut(std::int32_t Position);
  std::vector<TVersoIndexDefinition> DefinitionsPagesHold(std::int32_t Position,
                                                          const TVersoIndexDefinition& Stored,
                                                          const TRepairSampledRows& Rows);
  TVersoIndexDefinition OtherUniqueFlag(const TVersoIndexDefinition& Definition) const;
  bool TakeIfEveryRowHeld(std::int32_t Position, const TVersoIndexDefinition& Stored,
                          const TVersoIndexDefinition& Candidate);
  bool EveryRowHeld(std::int32_t Position);
  std::vector<TVersoIndexDefinition> OneByteOff(const TVersoIndexDefinition& Stored,
                                                bool Unique) const;
};

// BLOB values' chains, the blocks slots keep for later values, and the
// free block chain.
class TCursorTableWork::TRepairRun::TBlobCheck : TCheck {
public:
  using TCheck::TCheck;
  // The record's BLOB fields, claiming their blocks.
  void CheckBlobFields(TVersoRecordBuffer& Record, std::int32_t Number, std::int32_t ID);
  // After every record: the kept blocks, then the free chain.
  void CheckFreeBlocks();

private:
  // Blocks a slot keeps for a later value (past a value's end, or the
  // chain of a null field).
  struct TKeptChain {
    std::int32_t First;
    // The block that links to First; 0 for a null field's chain, whose
    // record holds the link.
    std::int32_t Before;
    // The record's physical number and the field's offset in it (a null
    // field's chain), and the record as the log names it.
    std::int32_t Number;
    std::int32_t Offset;
    std::string Where;
  };

  static constexpr const char* BackLinkText =
      "Invalid previous block pointer in BLOB file for physical record # ";

  bool CheckBlobField(std::uint8_t* Value, std::int32_t Number, std::int32_t ID);
  TVersoBlock& Block(std::int32_t Number);
  bool VerifyBlobChain(std::int32_t First, std::int32_t Signature, std::int32_t Number,
                       std::int32_t ID);
  std::int32_t WalkChain(std::int32_t First, std::int32_t Total, const std::string& Where);
  void ClaimKeptBlocks();
  bool LinksBackTo(std::int32_t Number, std::int32_t Before, std::int32_t& Next);
  void CutKeptLink(const TKeptChain& Kept, std::int32_t Before, bool Claimed);
  void ForgetNullFieldChain(const TKeptChain& Kept);
  std::int32_t BlocksToWalk();
  std::int32_t FreeLinkOf(std::int32_t Number);
  void CutNextLink(std::int32_t Number);

  // BLOB blocks some chain has claimed.
  std::unordered_set<std::int32_t> ClaimedBlocks;
  std::vector<TKeptChain> KeptBlocks;
};

// Every physical record: its ID, status, booleans, hash and keys, its
// place in the free chain (relinked by a repair), and what it holds of
// the table's counters.
class TCursorTableWork::TRepairRun::TRecordCheck : TCheck {
public:
  TRecordCheck(TContext& Context, TBlobCheck& Blobs, std::int32_t CountedSlots)
      : TCheck(Context), Blobs(Blobs), CountedSlots(CountedSlots) {}
  void CheckRecords();

  const std::set<std::int32_t>& FreeRecords() const { return FFreeRecords; }
  std::int32_t HighestID() const { return FHighestID; }
  std::int32_t HighestAutoInc() const { return FHighestAutoInc; }
  // Word keys the records call for; -1 once a record's words could not be
  // read (its BLOB finding says why).
  std::int64_t WordKeys() const { return FWordKeys; }

private:
  void CheckRecord(std::int32_t Number, std::int32_t& ID);
  void CheckRecordID(TVersoRecordBuffer& Record, std::int32_t Number, std::int32_t& ID);
  std::int32_t FreshRecordID() const;
  bool IsPhantom(const TVersoRecordBuffer& Record, std::int32_t Number);
  void DropPhantom(TVersoRecordBuffer& Record, std::int32_t Number);
  void Undelete(TVersoRecordBuffer& Record, std::int32_t Number);
  void LinkFree(TVersoRecordBuffer& Record, std::int32_t Number);
  void CheckLiveRecord(TVersoRecordBuffer& Record, std::int32_t Number, std::int32_t ID);
  void CheckStatus(TVersoRecordBuffer& Record, std::int32_t Number, std::int32_t ID);
  void CheckBooleans(TVersoRecordBuffer& Record, std::int32_t Number, std::int32_t ID);
  void CheckRecordKeys(const std::uint8_t* Record, std::int32_t Number);
  void CheckWordKeys(const std::uint8_t* Record, std::int32_t Number);
  void NoteAutoInc(const std::uint8_t* Record);

  TBlobCheck& Blobs;
  const std::int32_t CountedSlots;
  std::int32_t FHighestID = 0;
  std::int32_t FHighestAutoInc = 0;
  std::int32_t FFreeHead = 0;
  std::int64_t FWordKeys = 0;
  std::unordered_set<std::int32_t> SeenIDs;
  // The deleted records met.
  std::set<std::int32_t> FFreeRecords;
};

// The free record chain as stored, and the free index page chain.
class TCursorTableWork::TRepairRun::TFreeChainCheck : TCheck {
public:
  using TCheck::TCheck;
  std::set<std::int32_t> FreeChain(std::int32_t Head);
  void CheckFreeChain(const std::set<std::int32_t>& Chain,
                      const std::set<std::int32_t>& FreeRecords);
  void CheckFreePages();

private:
  std::int32_t PagesToWalk();
};

// The index trees against the records, the word index's leftovers, and
// the rebuild of every index.
class TCursorTableWork::TRepairRun::TIndexCheck : TCheck {
public:
  using TCheck::TCheck;
  void CheckIndexTrees();
  void CheckWordIndexLeftovers(std::int64_t WordKeys);
  void RebuildIndexes();

  bool Rebuilt() const { return FRebuilt; }
  bool RecordsLost() const { return FRecordsLost; }

private:
  bool LeafChainHolds(TVersoIndexTree& Tree, std::int32_t Position);
  std::vector<bool> PagesHoldSampledKeys();
  void TellBuiltDefinition(std::int32_t Position);
  void DropKeyViolations(std::uint8_t Position, const std::vector<std::int32_t>& Numbers);

  bool FRebuilt = false;
  bool FRecordsLost = false;
};

// The header's counters against what the records hold.
class TCursorTableWork::TRepairRun::TCounterCheck : TCheck {
public:
  using TCheck::TCheck;
  void CheckRecordCount();
  void CheckCounters(std::int32_t HighestID, std::int32_t HighestAutoInc);
};
