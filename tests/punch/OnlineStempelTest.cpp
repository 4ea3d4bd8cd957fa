// The online punch record field by field, and the locked punch queue.
#include "punch/OnlineStempel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace online_stempel_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the encoded array into a vector, so that it can be compared with slices and byte lists of
// other lengths.
Bytes Encoded(const TOnlineStempelRec& r) {
  const TOnlineStempelBytes b = r.Encode();
  return Bytes(b.begin(), b.end());
}

// Offset plus size must not go past the end of b; nothing here checks it.
Bytes Slice(const Bytes& b, size_t offset, size_t size) {
  return Bytes(b.begin() + static_cast<long>(offset), b.begin() + static_cast<long>(offset + size));
}

TEST(OnlineStempelRec, FieldsAtTheirOffsets) {
  TOnlineStempelRec r;
  r.SetClientName("PC1");
  r.opTyp = 0x09;
  r.CodeNr = 0xBEEF;
  r.ChipNr = -1;
  r.CodeTag = 6;
  r.CodeZeit = WKZeitNull;
  const Bytes b = Encoded(r);
  // Fatal on purpose: the slices below reach up to byte 35 and would read outside a shorter
  // record.
  ASSERT_EQ(b.size(), 36u);
  struct Field {
    const char* Name;
    size_t Offset;
    Bytes Value;
  };
  // The name takes one length byte and 20 characters, which puts opTyp at 21. Numbers are stored
  // low byte first: 0xBEEF becomes EF BE, and the last four bytes read back as 0x15752A01, which
  // is 360000001.
  const Field fields[] = {
      {"ClientName", 0, {3, 'P', 'C', '1'}},
      {"name padding", 4, Bytes(17, 0)},
      {"opTyp", 21, {0x09}},
      {"CodeNr", 22, {0xEF, 0xBE}},
      {"ChipNr", 24, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"CodeTag", 28, {0x06, 0, 0, 0}},
      {"CodeZeit", 32, {0x01, 0x2A, 0x75, 0x15}},
  };
  for (const Field& f : fields) EXPECT_EQ(Slice(b, f.Offset, f.Value.size()), f.Value) << f.Name;
  EXPECT_EQ(TOnlineStempelRec::Decode(b), r);
}

TEST(OnlineStempelRec, ClientNameIsCutAndPaddedWithZeros) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"SHORT", "SHORT"},
      {"EXACTLY-TWENTY-CHARS", "EXACTLY-TWENTY-CHARS"},
      {"A-COMPUTER-NAME-LONGER-THAN-20", "A-COMPUTER-NAME-LONG"},
      {"Z\xFC" "rich", "Z\xFC" "rich"},  // Windows-1252 bytes as they are
  };
  for (const auto& [name, stored] : cases) {
    TOnlineStempelRec r;
    r.SetClientName(name);
    EXPECT_EQ(r.ClientName, stored);
    const Bytes b = Encoded(r);
    EXPECT_EQ(b[0], stored.size());
    EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 1 + static_cast<long>(stored.size())), stored);
    // The unused rest of the 20 characters must be zero. For SHORT that is bytes 6 to 20; a name
    // of 20 characters leaves nothing to check.
    for (size_t i = 1 + stored.size(); i <= 20; ++i) EXPECT_EQ(b[i], 0) << name << " byte " << i;
  }
}

TEST(OnlineStempelRec, EqualPunchesGiveEqualRecords) {
  TOnlineStempelRec a, b;
  a.SetClientName("A-MUCH-LONGER-NAME-OF-A-PC");
  a.SetClientName("PC");  // nothing of the longer name may remain
  b.SetClientName("PC");
  // Compares all 36 bytes, padding included, so a leftover character behind the shorter name would
  // show.
  EXPECT_EQ(Encoded(a), Encoded(b));
}

TEST(OnlineStempelRec, BadRecordsAreRefused) {
  TOnlineStempelRec r;
  // Assigned directly, because SetClientName would cut the name to 20 characters and Encode would
  // never meet the long one.
  r.ClientName = std::string(21, 'X');
  EXPECT_THROW(r.Encode(), EConvertError);
  // The right size with a length byte of 21, so that only the length can be the reason for the
  // refusal. The two calls with 35 and 37 bytes test the size alone.
  Bytes b(36, 0);
  b[0] = 21;
  EXPECT_THROW(TOnlineStempelRec::Decode(b), EConvertError);
  EXPECT_THROW(TOnlineStempelRec::Decode(Bytes(35, 0)), EConvertError);
  EXPECT_THROW(TOnlineStempelRec::Decode(Bytes(37, 0)), EConvertError);
  // Bytes after the name carry no meaning.
  b[0] = 2, b[1] = 'P', b[2] = 'C', b[3] = 'x', b[20] = 'y';
  EXPECT_EQ(TOnlineStempelRec::Decode(b).ClientName, "PC");
}

TEST(OnlineStempel, CopyToRecTakesTheLowByteOfTheOpType) {
  // The op type has 16 bits in the queue item but one byte in the record: 0x1FF becomes 0xFF and
  // 0x102 becomes 0x02.
  const std::pair<uint16_t, uint8_t> cases[] = {{0, 0}, {9, 0x09}, {255, 0xFF}, {0x1FF, 0xFF}, {0x102, 0x02}};
  for (const auto& [opTyp, byte] : cases) {
    TBaseOnlineStempel s(opTyp, 31, 2000123, 1, 3600000);
    TOnlineStempelRec r;
    r.SetClientName("KEEP");
    s.CopyToRec(r);
    EXPECT_EQ(r.opTyp, byte);
    EXPECT_EQ(r.CodeNr, 31);
    EXPECT_EQ(r.ChipNr, 2000123);
    EXPECT_EQ(r.CodeTag, 1);
    EXPECT_EQ(r.CodeZeit, 3600000);
    // A punch carries no client name, so copying it must leave the one already in the record
    // alone.
    EXPECT_EQ(r.ClientName, "KEEP");
  }
}

TEST(OnlineStempel, OpTypTexts) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0, "Posten"}, {1, "Start"},  {2, "Loeschen"}, {3, "Pruefen"},
      {9, "Ziel"},   {4, "Posten"}, {255, "Posten"},
  };
  // The cast to int makes the message show a number; a uint8_t would be printed as a character.
  for (const auto& [opTyp, text] : cases) EXPECT_EQ(OpTypText(opTyp), text) << int(opTyp);
}

TEST(OnlineStempel, StrToByteArray) {
  EXPECT_TRUE(StrToByteArray("").empty());
  // The length is given explicitly because the text contains a zero byte, at which a plain C
  // string would end.
  EXPECT_EQ(StrToByteArray(std::string("\x02\x00\xFF", 3)), (Bytes{0x02, 0x00, 0xFF}));
}

// ---- the queue ----------------------------------------------------------------

int32_t ChipOf(const std::unique_ptr<TOnlineQueueItem>& item) {
  // The cast to a reference throws std::bad_cast if the item is of another type, so a wrong item
  // fails the test instead of giving a null pointer.
  return dynamic_cast<const TBaseOnlineStempel&>(*item).ChipNr;
}

void AddPunch(TBAseOnlineStempelList& list, int32_t chip) {
  list.AddItem(std::make_unique<TBaseOnlineStempel>(0, 31, chip, 1, 100));
}

TEST(OnlineStempelList, CountLastItemAndClear) {
  TBAseOnlineStempelList list;
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetLastItem(), nullptr);
  for (int32_t chip = 1; chip <= 5; ++chip) AddPunch(list, chip);
  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_EQ(dynamic_cast<TBaseOnlineStempel*>(list.GetLastItem())->ChipNr, 5);
  EXPECT_THROW(list.AddItem(nullptr), EListError);

  const std::pair<int, std::vector<int32_t>> cases[] = {
      {2, {3, 4, 5}},  // the first two
      {-1, {}},        // 0 or less: all
  };
  // The cases build on each other: the first removes chips 1 and 2 from the five, the second
  // clears the three that are left. The lock is released at the end of each pass.
  for (const auto& [count, remaining] : cases) {
    auto locked = list.Lock();
    TBAseOnlineStempelList::ClearTempList(locked.Items(), count);
    std::vector<int32_t> chips;
    for (const auto& item : locked.Items()) chips.push_back(ChipOf(item));
    EXPECT_EQ(chips, remaining) << count;
  }
  for (int count : {0, 99}) {  // 0 and above the count: all
    AddPunch(list, 7);
    AddPunch(list, 8);
    auto locked = list.Lock();
    TBAseOnlineStempelList::ClearTempList(locked.Items(), count);
    EXPECT_TRUE(locked.Items().empty()) << count;
  }
}

// The window counts, processes with the lock held (and messages pumped), and
// removes only what it counted; a punch added meanwhile waits for its next
// pass.
TEST(OnlineStempelList, PunchesAddedWhileDrainingStay) {
  TBAseOnlineStempelList list;
  AddPunch(list, 1);
  AddPunch(list, 2);
  // This is a reference to the live list, not a copy, so it grows with the punch added below. Each
  // LockList needs its UnlockList.
  TOnlineQueueItems& items = list.LockList();
  // Has to be taken before the third punch comes in. With 2 counted, clearing removes chips 1 and
  // 2 and leaves 3; the size read later would be 3 and would remove the new punch unprocessed.
  const int counted = static_cast<int>(items.size());
  AddPunch(list, 3);  // same thread, lock held: re-entrant
  EXPECT_EQ(list.GetCount(), 3);
  TBAseOnlineStempelList::ClearTempList(items, counted);
  list.UnlockList();
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(dynamic_cast<TBaseOnlineStempel*>(list.GetLastItem())->ChipNr, 3);
}

TEST(OnlineStempelList, ProducersOnOtherThreadsLoseNothing) {
  TBAseOnlineStempelList list;
  constexpr int Producers = 4, PerProducer = 500;
  std::vector<std::thread> threads;
  for (int p = 0; p < Producers; ++p)
    threads.emplace_back([&list, p] {
      // With fewer than 100000 punches per producer the chip numbers cannot overlap: 200007 is
      // item 7 of producer 2.
      for (int i = 0; i < PerProducer; ++i) AddPunch(list, p * 100000 + i);
    });
  std::vector<int32_t> drained;
  // Drains while the producers are still adding, until all 4 * 500 = 2000 punches are collected.
  while (static_cast<int>(drained.size()) < Producers * PerProducer) {
    auto locked = list.Lock();
    for (const auto& item : locked.Items()) drained.push_back(ChipOf(item));
    // Reading and removing happen under one lock, so no punch can slip in between. On an empty
    // list the count is 0, which means all, but there is nothing to remove.
    TBAseOnlineStempelList::ClearTempList(locked.Items(), static_cast<int>(locked.Items().size()));
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(list.GetCount(), 0);
  // Holds the next item number expected from each producer. A lost, doubled or swapped punch
  // breaks the sequence, while punches of different producers may mix freely.
  std::vector<int> next(Producers, 0);
  for (int32_t chip : drained) {
    const int p = chip / 100000;
    EXPECT_EQ(chip % 100000, next[p]++) << "producer " << p;  // each producer's order kept
  }
}

TEST(OnlineStempelList, TimePunches) {
  TTimeOnlineStempelList list;
  // Four different values, so that two arguments stored in each other's field would be noticed.
  list.Add(2, 17, 3, 4500000);
  ASSERT_EQ(list.GetCount(), 1);
  const auto* t = dynamic_cast<TTimeOnlineStempel*>(list.GetLastItem());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->zTyp, 2);
  EXPECT_EQ(t->StartNr, 17);
  EXPECT_EQ(t->LNr, 3);
  EXPECT_EQ(t->CodeZeit, 4500000);
}

}  // namespace

}  // namespace online_stempel_test
