// A compressed leaf of an index searched as it lies on its page, without
// unpacking it. A lookup on an index larger than the cache lands on a leaf
// that no buffer holds; unpacking all of its entries (a 4 KiB leaf of an
// integer key holds some 580) to binary-search one of them cost several
// times the search itself.
//
// The entries (layouts in IndexFile.h) are walked from the first, each key
// rebuilt over the one before it, whose first d bytes it shares. Keys that
// order bytewise let most entries pass uncompared: with m the leading bytes
// the previous key shares with the search key, an entry with d > m agrees
// with the previous key up to and including byte m, so it stands to the
// search key as that one did. While the previous key is less, an entry
// with d = m whose byte m is below the search key's is less too: a search
// for a key of a long run of neighbours (integer keys differing in their
// last byte) reads one byte of each entry in front of it. Any other entry
// is compared from byte d on. No order of the keys is assumed: a page out of order gives a
// wrong place, never a read outside the entries.
//
// Every entry read is checked as unpacking checks it (d and t within the
// key, its bytes within the header's CompressedSize); the entries behind
// the one found are not read, so damage there shows when the page is
// unpacked.
#pragma once

#include <cstdint>

struct TVersoLeafLayout {
  std::uint16_t KeySize = 0;
  bool KeyUnique = false;
  std::uint8_t Compression = 0;  // VersoCompressDuplicate, ...Trailing or ...Full
};

class TVersoPackedLeaf {
public:
  // Page: the leaf's PageSize bytes, deciphered; kept, not copied.
  TVersoPackedLeaf(const std::uint8_t* Page, std::int32_t PageSize, const TVersoLeafLayout& Layout);

  // Keys, a key size, a compression and the entry area within the page.
  bool HeaderFits() const;
  std::int32_t Count() const { return FCount; }
  std::int32_t RightNumber() const { return FRightNumber; }

  struct TFound {
    std::int32_t Entry = 0;  // counted from 1
    std::int32_t RecordNumber = 0;
    bool PassedAll = false;  // a strict search found every key less
  };
  // Over Length bytes, bytewise. Strict: the first entry whose key is not
  // less than Key, the last one (PassedAll) when every key is less. Not
  // strict: the last entry whose key is not greater, the first one when
  // every key is greater. The entry's whole key goes to EntryKey (KeySize
  // bytes). False for a damaged entry on the way (EntryKey then undefined).
  // Needs HeaderFits.
  bool Search(const std::uint8_t* Key, std::int32_t Length, bool Strict, std::uint8_t* EntryKey,
              TFound& Found) const;

private:
  bool SearchNotLess(const std::uint8_t* Key, std::int32_t Length, std::uint8_t* EntryKey,
                     TFound& Found) const;
  bool SearchLastNotGreater(const std::uint8_t* Key, std::int32_t Length, std::uint8_t* EntryKey,
                            TFound& Found) const;
  bool LastEntry(std::uint8_t* EntryKey, TFound& Found) const;

  const std::uint8_t* FPage;
  std::int32_t FPageSize;
  TVersoLeafLayout FLayout;
  std::int32_t FCount = 0;
  std::int32_t FRightNumber = 0;
  std::int32_t FEntryBytes = 0;
  std::uint8_t FPageType = 0;
};
