// The driver decodes punches on the serial side while the window stores and
// forwards them at its own pace, so the two meet in a locked queue. Each
// punch then travels to the receiver as one fixed 36-byte record, which is
// enciphered before it leaves the machine.
//
// Wire record (little-endian, 36 bytes):
//   0  21  ClientName  length byte (0..20), then up to 20 Windows-1252 bytes;
//                      the bytes after the name are zero
//  21   1  opTyp       u8, the op type cut to its low byte
//  22   2  CodeNr      u16
//  24   4  ChipNr      i32
//  28   4  CodeTag     i32: weekday 0 Sunday .. 6, -1 unknown
//  32   4  CodeZeit    i32: hundredths of a second
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/WKZeit.h"

constexpr size_t OnlineStempelRecSize = 36;
constexpr size_t OnlineClientNameMax = 20;

using TOnlineStempelBytes = std::array<uint8_t, OnlineStempelRecSize>;

struct TOnlineStempelRec {
  std::string ClientName;  // at most OnlineClientNameMax bytes
  uint8_t opTyp = 0;
  uint16_t CodeNr = 0;
  int32_t ChipNr = 0;
  int32_t CodeTag = 0;
  int32_t CodeZeit = 0;

  // Cuts the name to its first 20 bytes.
  void SetClientName(std::string_view AName);
  // Raises EConvertError when ClientName is longer than 20 bytes.
  TOnlineStempelBytes Encode() const;
  // Raises EConvertError for a buffer that is not 36 bytes or whose name
  // length byte is above 20.
  static TOnlineStempelRec Decode(std::span<const uint8_t> ABytes);

  bool operator==(const TOnlineStempelRec&) const = default;
};

// Root of everything the punch queue holds.
class TOnlineQueueItem {
public:
  virtual ~TOnlineQueueItem() = default;
};

// One punch as a chip driver reports it.
class TBaseOnlineStempel : public TOnlineQueueItem {
public:
  TBaseOnlineStempel() = default;
  TBaseOnlineStempel(uint16_t AopTyp, uint16_t ACodeNr, int32_t AChipNr, int32_t ACodeTag,
                     int32_t ACodeZeit)
      : opTyp(AopTyp), CodeNr(ACodeNr), ChipNr(AChipNr), CodeTag(ACodeTag), CodeZeit(ACodeZeit) {}

  uint16_t opTyp = 0;   // 0 from a station's punch record, 255 a time without chip
  uint16_t CodeNr = 0;
  int32_t ChipNr = 0;   // -1 none
  int32_t CodeTag = 0;  // 0 Sunday .. 6 Saturday, -1 unknown
  int32_t CodeZeit = 0; // hundredths; WKZeitNull no time, WKZeitChipNull and above station errors

  // Fills every field but ClientName, which the window sets.
  virtual void CopyToRec(TOnlineStempelRec& ARecord) const;
};

// One timer punch of time taking.
class TTimeOnlineStempel : public TOnlineQueueItem {
public:
  TTimeOnlineStempel() = default;
  TTimeOnlineStempel(uint16_t AzTyp, int32_t AStartNr, int32_t ALNr, int32_t ACodeZeit)
      : zTyp(AzTyp), StartNr(AStartNr), LNr(ALNr), CodeZeit(ACodeZeit) {}

  uint16_t zTyp = 0;
  int32_t StartNr = 0;
  int32_t LNr = 0;
  int32_t CodeZeit = 0;
};

using TOnlineQueueItems = std::vector<std::unique_ptr<TOnlineQueueItem>>;

// The locked queue of punches. It owns its items: whoever removes an item
// frees it. The lock is re-entrant, so the thread that holds it (the window
// draining the queue while it processes messages) may still add items; they
// are appended behind the items it counted.
class TBAseOnlineStempelList {
public:
  // Holds the lock for as long as it lives and gives access to the items.
  class TLocked {
  public:
    explicit TLocked(TBAseOnlineStempelList& AList) : FLock(AList.FLock), FItems(AList.FItems) {}
    TOnlineQueueItems& Items() { return FItems; }

  private:
    std::unique_lock<std::recursive_mutex> FLock;
    TOnlineQueueItems& FItems;
  };

  TBAseOnlineStempelList() = default;
  TBAseOnlineStempelList(const TBAseOnlineStempelList&) = delete;
  TBAseOnlineStempelList& operator=(const TBAseOnlineStempelList&) = delete;
  virtual ~TBAseOnlineStempelList() = default;

  TLocked Lock() { return TLocked(*this); }
  // The platform's pair; every LockList needs its UnlockList.
  TOnlineQueueItems& LockList();
  void UnlockList();

  void AddItem(std::unique_ptr<TOnlineQueueItem> AItem);
  int GetCount();
  // The last item or none; the pointer stays valid until the item is removed.
  TOnlineQueueItem* GetLastItem();

  // Called with the list locked: frees and removes the first ACount items
  // (all of them when ACount is 0 or less or above the count). Items added
  // after the caller counted stay.
  static void ClearTempList(TOnlineQueueItems& AList, int ACount);

private:
  std::recursive_mutex FLock;
  TOnlineQueueItems FItems;
};

class TTimeOnlineStempelList : public TBAseOnlineStempelList {
public:
  void Add(uint16_t AzTyp, int32_t AStartNr, int32_t ALNr, int32_t ACodeZeit);
};

// The translated name of an op type ("op_Start", "op_Clear", "op_Check",
// "op_Finish", else "op_Control").
std::string OpTypText(uint8_t AopTyp);

// Enciphers Size bytes in place with the record key, cmCTSx from the same
// first feedback block for every record. UnscrambleOnlineRecord is the
// receiver's inverse.
void ScrambleOnlineRecord(uint8_t* Buffer, int32_t Size);
void UnscrambleOnlineRecord(uint8_t* Buffer, int32_t Size);

std::vector<uint8_t> StrToByteArray(std::string_view S);
