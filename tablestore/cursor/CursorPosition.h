// The cursor's position: where it stands on the active index (the leaf
// entry and its key counter and sequence number) or in physical order (the
// record number), the begin and end states, the last counted visible place,
// and what a Locate on the cursor's own tree read. The moves that change
// it live here too: choosing the index, first, last, by N, by record
// number, by key and by bookmark, the searches (Find, Locate, ranges from
// record buffers) and the walk over the sorted keys of few filtered
// records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tablestore/cursor/CursorFilters.h"

class TCursorPosition : public TCursorFilters {
public:
  TCursorPosition(TVersoCursor& Self, TVersoDatabaseManager* Owner);
  ~TCursorPosition() override;

  // A server marks its cursor unsynchronised when a request carries the
  // client's position; the first VerifyBookmarkPosition then restores it.
  bool PositionSynchronised = false;

  // --- Where the cursor stands ----------------------------------------------------------------
  bool IsBOF() const { return FIsBOF; }
  bool IsEOF() const { return FIsEOF; }
  std::int32_t SequenceNumber() const { return FSequenceNumber; }
  std::int32_t CurRecordNumber() const { return FCurRecordNumber; }

  // --- Indexes and positioning ---------------------------------------------------------------
  // The position is the active index's leaf entry (index order) or a record
  // number (physical order, walking the filter bitmap). Read operations of
  // the record path run these between BeginReadAccess and EndReadAccess.

  // Makes the index at Position (0 primary, 1 to IndexCount secondary, 31
  // full text, 255 physical order) active, clears the range and finds the
  // current record again. 8965 for a position without an index.
  void SetIndexPos(std::uint8_t Position);
  // The same by name (trimmed, any letter case; the primary index's name is
  // empty); 10022 for an unknown name. Nothing happens for the active
  // index's name unless the cursor walks physical order.
  void SetIndexName(const std::string& Name);

  // The current record's place counted from the range's start (0 without
  // one, and always 0 in physical order; with active filters in index order
  // only visible records count, found by a walk over the index), the
  // records in the range (or, with filters, the filtered count), the current record's number in the
  // data file and the data header's record count.
  std::int32_t RecordNumber() const;
  // RecordNumber with a filtered place always counted from the first
  // entry, never from the place counted before (for checks).
  std::int32_t RecordNumberCountedFromFirst() const;
  std::int32_t RecordCount() const;
  std::int32_t PhysicalRecordNumber() const;
  std::int32_t TotalRecordCount() const;
  void SetTotalRecordCount(std::int32_t Value);

  // Restricts the active index to the keys from BeginKey to EndKey (over
  // MatchLength bytes each) and goes before the first record; ResetRange
  // lifts it. The find operations build the two keys.
  void SetRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey);
  void ResetRange();

  // Recomputes the range's sequence numbers and the filter state.
  void RefreshRangeAndFilters();
  // Finds the current record again after the table changed (nearest key,
  // keeping an end state), then re-reads and verifies it.
  void RepositionCurrentRecord();
  // Before the first / after the last visible record (both BOF and EOF set
  // without one).
  void SetToBegin();
  void SetToEnd();
  // Onto the first / last visible record; false (no-records state) without.
  // These, MoveBy and SetToKey leave the record positioned on in
  // CurrentRecord(), so that a following modify or delete works on it.
  bool SetToFirst();
  bool SetToLast();
  // N visible records on (backward for negative N); a move that passes the
  // end stays on the last record reached with EOF (BOF) set. False when
  // fewer than |N| records were passed.
  bool MoveBy(std::int32_t N);
  // Onto the Value-th record of the range; true when RecordNumber is Value
  // afterwards. 0 sets BOF, a number beyond the range EOF.
  bool SetToRecordNumber(std::int32_t Value);
  // Onto the key (over Length bytes, at most MatchLength); Nearest takes the
  // next visible key when the key is missing (EOF past the last), an exact
  // search that misses leaves the position alone. KeepEndState keeps BOF
  // (EOF) when the cursor was before the first (after the last) record and
  // lands on it. True when the key was found exactly.
  bool SetToKey(const std::uint8_t* Key, std::int32_t Length, bool Nearest, bool KeepEndState);
  // Moves off records that are not visible (deleted, outside the range),
  // forward for Direction 0 and 1, backward for 2, then the other way;
  // BOF and EOF both set when none is visible. The visible record is in
  // CurrentRecord().
  void VerifyCurrentRecord(int Direction);
  // Reads the record of the position into CurrentRecord(); false without a
  // position.
  bool RefreshCurrentRecord(int Direction = ReadAheadNone);
  // How many records a read should fetch at once (at most Limit, at least
  // ReadAheadRecords): the run of consecutive record numbers from the
  // position in the reading direction. Counted in the two totals.
  std::int32_t IndexReadAheadSize(int Direction, std::int32_t Limit);
  std::int64_t TotalReadAheads() const { return FTotalReadAheads; }
  std::int64_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }

  // --- What the table files ask (TVersoCursorBase) -----------------------------------------------
  std::int32_t ReadAheadRecordCount(int Direction, std::int32_t Limit) override;

  // --- Bookmarks ---------------------------------------------------------------------------------
  // 4 bytes (the record number) in physical order, else the key size (the
  // record's key in the active index).
  std::int32_t BookmarkSize() const;
  void GetBookmark(std::uint8_t* BookmarkBuffer);
  void ClearBookmark(std::uint8_t* BookmarkBuffer) const;
  bool SetToBookmark(const std::uint8_t* BookmarkBuffer, bool NearSet,
                     bool SuppressChangeDetection = false);
  int CompareBookmarks(const std::uint8_t* FirstBuffer, const std::uint8_t* SecondBuffer) const;
  void VerifyBookmarkPosition(const std::uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF);
  // Onto the current record of another cursor on the same table (8710).
  void SetToCursor(TVersoCursor& SourceCursor);

  // --- The current record by number and by key -----------------------------------------------
  // Makes the physical record RecNumber current (read and verified
  // nowhere: BOF and EOF cleared); a number outside the slots in use clears
  // the current record. Expression fields are computed either way.
  void SetCurrentRecord(std::int32_t RecNumber);
  // The current record's key in the active index equals KeyBuffer over
  // CompareLength bytes.
  bool CompareCurrentRecordToKey(const std::uint8_t* KeyBuffer, std::uint16_t CompareLength);

  // --- Searching (CursorSearch.cpp) ------------------------------------------------------------------
  // Searches the active index for the key of Buffer (a record, or itself
  // a key with KeyProvided) over its first SearchFieldCount fields (0: all)
  // and PartialLength characters of the text field after them; a soft
  // search stops on the next key when the key is missing. The record reached is copied into NewRecordBuffer
  // when given. A null Buffer finds nothing.
  bool Find(bool KeyProvided, const std::uint8_t* Buffer, std::int32_t SearchFieldCount,
            bool IsSoftSeek, std::uint16_t PartialLength, std::uint8_t* NewRecordBuffer);
  // The whole key of a record buffer in the active index; takes no lock.
  bool ExactFind(const std::uint8_t* Buffer, std::uint8_t* NewRecordBuffer);
  // Soft search for query evaluation; true when the key reached is not
  // above the search key over the first SearchFieldCount fields.
  bool CompareFind(const std::uint8_t* Buffer, std::int32_t SearchFieldCount);
  // The first record (in the search's key order) whose listed fields equal
  // RecordBuffer's (null equals null), within the range and filters; through
  // an index that starts with these fields when one fits, else through a
  // temporary filter (the position stays where it was when nothing is
  // found). LastPartialLength compares only that many leading characters of
  // the last field.
  bool Locate(std::uint16_t NumberOfFields, const TVersoKeyFields& Fields,
              const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
              std::uint16_t LastPartialLength, std::uint8_t* NewRecordBuffer);
  bool IndexAvailableForFields(std::uint16_t NumberOfFields, const TVersoKeyFields& Fields,
                               bool IsCaseInsensitive, bool MatchDescending,
                               std::uint8_t& AvailableIndexPos);
  static bool CompareIndexDefinitions(const TVersoIndexDefinition& First,
                                      const TVersoIndexDefinition& Second,
                                      const std::vector<TVersoFieldDefinition>& Fields,
                                      bool PartialFieldsMatch, bool DescendingFieldsMatch);
  bool IndexExists(const std::string& Name) const;
  static int CompareRecordNumbers(std::int32_t A, std::int32_t B);
  // A range from two record buffers (or two keys with KeysProvided), both
  // ends inside it. Without a buffer that end is open; a field count of 0
  // takes all key fields, fewer take every key beginning with them.
  void SetRange(bool KeysProvided, const std::uint8_t* BeginBuffer, std::int32_t BeginFieldCount,
                const std::uint8_t* EndBuffer, std::int32_t EndFieldCount);
  // Lifts the range under read access and finds the current record again.
  void CancelRange();
  // The key of Buffer (a key or a record) with everything after the first
  // FieldCount fields (0: all) and PartialLength characters set to the
  // lowest (High: the highest) values; the length that takes part in a
  // comparison.
  std::int32_t BuildSearchKey(bool KeyProvided, const std::uint8_t* Buffer,
                              std::int32_t FieldCount, std::uint16_t PartialLength, bool High,
                              std::vector<std::uint8_t>& Key);

protected:
  // On a walk in key order: starts loading the record a few entries ahead.
  void PrefetchRecordAhead(int Direction);
  // Searching internals.
  bool FindKey(std::vector<std::uint8_t>& Key, std::int32_t CompareLength, bool Partial,
               bool IsSoftSeek);
  bool LocateByIndex(std::uint8_t Position, std::uint16_t NumberOfFields,
                     const std::uint8_t* RecordBuffer, std::uint16_t LastPartialLength);
  bool CanLocateOnOwnTree(std::uint8_t Position, std::uint16_t NumberOfFields) const;
  bool LocateOnOwnTree(const std::uint8_t* Key);
  bool LocateByFilter(std::uint16_t NumberOfFields, const TVersoKeyFields& Fields,
                      const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
                      std::uint16_t LastPartialLength);
  bool SetToFirstFiltered();
  bool PositionOnRecord(std::int32_t Number, const std::uint8_t* Record);
  using TRecordTest = std::function<bool(std::int32_t Number, std::uint8_t* Record)>;
  bool LocateThroughFilter(TVersoExprToken* Condition);
  bool CanLocateByWalk() const;
  bool LocateByWalk(TVersoExprToken* Condition);
  // The record number of the first record in the cursor's order that
  // passes Condition, the range and the active filters; 0 for none.
  std::int32_t FirstRecordPassing(TVersoExprToken& Condition);
  std::int32_t FirstInIndexOrderPassing(const TRecordTest& Passes);
  std::int32_t FirstOfBatchPassing(const std::vector<std::int32_t>& Numbers,
                                   const TRecordTest& Passes);
  TVersoExprToken* LocateExpression(std::uint16_t NumberOfFields, const TVersoKeyFields& Fields,
                                    const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
                                    std::uint16_t LastPartialLength);
  void CopyCurrentRecord(std::uint8_t* NewRecordBuffer) const;
  // Index order over the filtered records (CursorFilters.cpp).
  bool StepIndexVisible(bool Forward);
  // StepIndexVisible forward from the entry whose key is Start, passing at
  // most MaxPassed entries when that is above 0.
  enum class TVisibleWalk { Found, NoneLeft, TooLong };
  TVisibleWalk WalkToVisible(const std::vector<std::uint8_t>& Start, std::int32_t MaxPassed);
  // Navigation over the sorted key list of few filtered records instead
  // of the index (CursorFilters.cpp).
  enum class TKeyListMove { Unknown, Stayed, Moved, Clamped };
  bool UsesFilterKeys() const;
  // The place of Key in the list: where it is, or where it would go.
  std::size_t FindFilterKey(const std::uint8_t* Key, bool& Found) const;
  bool PositionOnFilterKey(std::size_t Place);
  TKeyListMove MoveOnFilterKeys(std::int32_t N);
  std::int32_t FilterKeysUpToCurrent() const;
  // Onto the Value-th entry of the list; false when there is no list or
  // it does not reach that far.
  bool SetToListedRecordNumber(std::int32_t Value);
  // Bookmark internals (no read access of their own).
  bool PositionOnBookmark(const std::uint8_t* BookmarkBuffer, bool NearSet);
  bool BookmarkEquals(const std::uint8_t* BookmarkBuffer);
  // Positioning internals (CursorIndexes.cpp).
  void SetNoRecords();
  // The first (or last) record of the range and filters; false when none.
  bool SetToEdge(bool Last);
  std::int32_t VisibleEntriesUpToCurrent() const;
  std::int32_t VisibleEntriesCountedFromFirst() const;
  // The place counted from the last one remembered; -1 when that one no
  // longer holds or lies farther away than the first entry.
  std::int32_t VisibleEntriesFromMark() const;
  // Visible entries among the Count entries after the one at Key (with
  // record number Record and sequence number Sequence), ending on
  // LastRecord; -1 when the index no longer shows them so.
  std::int32_t VisibleEntriesAfter(const std::uint8_t* Key, std::int32_t Record,
                                   std::int32_t Sequence, std::int32_t Count,
                                   std::int32_t LastRecord) const;
  bool PlaceMarkHolds() const;
  bool TreeOnCurrentEntry() const;
  void RememberPlace(std::int32_t Place) const;
  // MoveBy without reading the record reached: for callers that verify
  // (and read) it themselves, with read-ahead in their direction.
  bool MovePosition(std::int32_t N);
  // Reads the record of the position into CurrentRecord() (clears it
  // without a position), so that buffer and record number agree.
  void ReadPositionedRecord(int Direction);
  void TakeTreePosition();
  bool StepIndex(bool Forward);
  bool MoveIndexBy(std::int32_t N);
  bool MovePhysicalBy(std::int32_t N);
  bool StepPhysical(bool Forward);
  bool VerifyInDirection(bool Forward, bool ReadCurrentAlone = false);
  void VerifyStayingOutside();
  bool SetToKeyInIndex(const std::uint8_t* Key, std::int32_t Length, bool Nearest);
  // Runs Step again while the table changes under it; 8965 when it keeps
  // changing.
  template <typename TStep>
  auto WithRestarts(TStep Step) -> decltype(Step());

  std::int32_t FKeyCounter = 0;
  std::int32_t FSequenceNumber = 0;
  bool FIsBOF = false;
  bool FIsEOF = false;
  std::vector<std::uint8_t> FBookmark;
  // The key and the record read of a Locate on the cursor's own tree.
  std::vector<std::uint8_t> FLocateKey;
  std::vector<std::uint8_t> FLocateRecord;
  std::int32_t FCurRecordNumber = 0;
  bool FRefreshingRange = false;
  std::int64_t FTotalReadAheads = 0;
  std::int64_t FTotalSizeReadAheads = 0;
  // The last visible place counted in index order, with what it depends
  // on, so that a walk counts each step from its neighbour instead of
  // from the first entry.
  struct TVisiblePlaceMark {
    bool Known = false;
    std::int32_t Place = 0;
    std::int32_t Sequence = 0;
    std::int32_t Record = 0;
    std::vector<std::uint8_t> Key;
    std::uint8_t IndexPos = 0;
    std::uint64_t FilterBitmapGeneration = 0;
    std::uint32_t DataStamp = 0;
    std::uint32_t IndexStamp = 0;
    std::int32_t TotalRecords = 0;
  };
  mutable TVisiblePlaceMark FPlaceMark;
  // A refresh after this cursor's own write failed: the range, the filters
  // and the position are behind the table until the next read or write
  // builds them anew (the stamps show no change that would).
  bool FRefreshOwed = false;
};
