// Backup memory: the record kinds, legacy pages walking down the ring and
// wrapping, extended pages cut at their end address, and card images
// turned back into cards.
#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "tests/punch/ChipSITestSupport.h"
#include "tests/punch/SICardImages.h"

namespace chip_s_i_backup_test {

namespace {

// Each value is cut to its low byte, so callers can pass a wider number and get its last eight
// bits: 0x1234 becomes 0x34. Bytes are appended one at a time, so zero bytes inside a record are
// kept.
std::string B(std::initializer_list<int> AValues) {
  std::string s;
  for (int v : AValues) s.push_back(static_cast<char>(v & 0xFF));
  return s;
}

// A punch of the 6-byte kind: card 12345 + K, code-less, weekday K % 7.
std::string Punch6(int K) {
  // Both numbers go into the record low byte first. For K = 0 the 3600 seconds are 0x0E10, stored
  // as 10 0E, and card 12345 is 0x3039, stored as 39 30. The weekday sits one bit up because bit 0
  // of that byte marks the second half of the day, which these records leave clear.
  const int nr = 12345 + K, seconds = 3600 + 10 * K;
  return B({1, (K % 7) << 1, seconds & 0xFF, seconds >> 8, nr & 0xFF, nr >> 8});  // series 1 adds nothing
}

// Must stay in step with Punch6. The fields are operation type, code, card, weekday and time in
// hundredths of a second, so K = 10 gives card 12355, day 3 and 370000.
TPunchValues Expected6(int K) { return {0, 0, 12345 + K, K % 7, (3600 + 10 * K) * 100}; }

// The ring: ASlots records of ASize bytes from 0x100; record k of the list
// goes into slot (AFirstSlot + k) mod ASlots, the last one is the newest.
TSISimBackup Ring(size_t ASize, int ASlots, const std::vector<std::string>& ARecords, int AFirstSlot = 0) {
  // HighAdr is the last byte of the last slot, not its start: six-byte records in 50 slots give
  // 0x22B. Memory begins as 0xFF, which the driver takes as unwritten, so slots no record reaches
  // end the walk. With more records than slots the later ones overwrite the oldest: of 60 records
  // in 50 slots, 50 to 59 land in slots 0 to 9 and 10 to 49 stay.
  TSISimBackup m;
  m.RecordSize = static_cast<int>(ASize);
  m.HighAdr = static_cast<uint16_t>(0x100 + (ASlots - 1) * ASize + (ASize - 1));
  m.Memory.assign(0x100 + ASlots * ASize, '\xFF');
  int slot = AFirstSlot;
  for (const auto& r : ARecords) {
    // The index comes from the address of the element, which works only because the loop variable
    // is a reference into the vector; a copy would break the subtraction.
    slot = (AFirstSlot + static_cast<int>(&r - ARecords.data())) % ASlots;
    m.Memory.replace(0x100 + slot * ASize, ASize, r);
  }
  // Points at the start of the newest record, not behind it. Without records it stays at the first
  // slot, which then holds only 0xFF.
  m.Pointer = static_cast<uint32_t>(0x100 + slot * ASize);
  return m;
}

// Ties the pieces together: a test lays out memory with Ring, hands it to the simulator, and
// ReadLegacy walks it through the driver in the way a caller would.
class SIBackupFixture : public SIStationFixture {
protected:
  void SetUp() override { StartSimulator(); }

  // Every legacy page until the read says the memory is exhausted.
  std::vector<TPunchValues> ReadLegacy(bool ATimes, int* APages = nullptr) {
    // The highest address has to be asked for before the first page, because this call sets
    // maxBDataAdr, where the walk continues after passing the first slot.
    const int slots = ATimes ? Treiber->GetBDatamaxTimesExt() : Treiber->GetBDatamaxPunches();
    EXPECT_GT(slots, 0);
    // Address 0 asks for the page that ends with the newest record. Each read then moves the
    // address on for the next one, so the variable must live outside the loop.
    uint16_t adr = 0;
    TSIOnlineStempelList page;
    std::vector<TPunchValues> all;
    int pages = 0;
    // The limit of 100 pages turns a walk that never reports its end into a failed comparison
    // instead of a hanging test.
    for (bool done = false; !done && pages < 100; ++pages) {
      done = ATimes ? Treiber->ReadBDataTimesExt(adr, page) : Treiber->ReadBDataPunches(adr, page);
      const auto got = QueuedPunches(page);
      all.insert(all.end(), got.begin(), got.end());
    }
    if (APages) *APages = pages;
    return all;
  }
};

// Blocks count from 0, so block 6 of a card is the 128 bytes from offset 768.
std::string Page(const std::string& ACard, int ABlock) { return ACard.substr(128 * ABlock, 128); }

// Both ends are included, and the order is that of a legacy read, which goes backwards from the
// newest record: (10, 59) gives 50 punches starting with 59.
std::vector<TPunchValues> NewestFirst(int AFrom, int ATo) {
  std::vector<TPunchValues> v;
  for (int k = ATo; k >= AFrom; --k) v.push_back(Expected6(k));
  return v;
}

// --- records -----------------------------------------------------------------------------

struct RecordCase {
  const char* Name;
  TSITreiber::TBDataRecord Kind;
  std::string Bytes;
  TPunchValues Expected;
};

// Decoding is a static function on plain bytes, so these cases need neither the simulator nor the
// station fixture.
class SIBackupRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(SIBackupRecords, DecodeToPunchesWithoutCode) {
  const RecordCase& c = GetParam();
  TBaseOnlineStempel p;
  // An assertion rather than an expectation, since the fields of p mean nothing once decoding has
  // failed.
  ASSERT_TRUE(TSITreiber::DecodeBDataRecord(c.Kind, reinterpret_cast<const uint8_t*>(c.Bytes.data()), p)) << c.Name;
  EXPECT_EQ((TPunchValues{p.opTyp, p.CodeNr, p.ChipNr, p.CodeTag, p.CodeZeit}), c.Expected) << c.Name;
}

using K = TSITreiber::TBDataRecord;
// The kinds differ in byte order: the legacy punches store numbers low byte first, the extended
// ones high byte first. The 8-byte case spreads its date over two bytes: year 24 with month bits
// 1, then month bits 2 with day 12, so the month is 1 * 4 + 2 = 6. Its lowest bit adds twelve
// hours (4320000), and the final 0x80 is 128/256 of a second, hence 50 hundredths. Time records
// carry no card and report -1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SIBackupRecords,
    ::testing::Values(
        RecordCase{"4-byte punch in tenths", K::Punch4, B({0x10, 0x27, 0x39, 0x30}), {0, 0, 12345, -1, 100000}},
        RecordCase{"4-byte punch with an error byte", K::Punch4, B({0, 0xF3, 0x39, 0x30}), {0, 0, 12345, -1, 360000102}},
        RecordCase{"6-byte punch", K::Punch6, B({0x03, 0x05, 0x34, 0x12, 0x39, 0x30}), {0, 0, 312345, 2, 0x1234 * 100 + 4320000}},
        RecordCase{"extended 6-byte punch", K::PunchExt6, B({0x30, 0x39, 0x12, 0x34, 0x04, 0x03}), {0, 0, 312345, 2, 0x1234 * 100}},
        RecordCase{"extended 8-byte punch", K::PunchExt8,
                   B({0x7A, 0x12, 0x00, (24 << 2) | 1, (2 << 6) | (12 << 1) | 1, 0x0E, 0x10, 0x80}),
                   {0, 0, 8000000, 3, 3600 * 100 + 4320000 + 50}},  // Wednesday 2024-06-12
        RecordCase{"4-byte time", K::Time4, B({3, 0x10, 0x27, 0}), {0, 0, -1, -1, 100060}},
        RecordCase{"6-byte time", K::Time6, B({0, 0x0C, 0, 0x34, 0x12, 0}), {0, 0, -1, 6, 0x1234 * 100}}));

TEST(SIBackupRecordsBad, AnExtendedRecordWithADateThatDoesNotExistIsLeftOut) {
  TBaseOnlineStempel p;
  const std::string r = B({0x7A, 0x12, 0x00, (24 << 2) | 0, (0 << 6) | (12 << 1), 0, 0, 0});  // month 0
  EXPECT_FALSE(TSITreiber::DecodeBDataRecord(K::PunchExt8, reinterpret_cast<const uint8_t*>(r.data()), p));
}

// --- the highest address ---------------------------------------------------------------

struct HighCase {
  // The firmware decides the record size, 4 bytes at 260 and 6 bytes at 580, and with it how the
  // highest address is rounded.
  int Firmware;
  uint16_t High;
  uint16_t Aligned;
  int Records;
};

class SIBackupHigh : public SIBackupFixture, public ::testing::WithParamInterface<HighCase> {};

// The aligned address is the start of the last whole record counted from 0x100. For 0x0FFF with
// 6-byte records, 3840 bytes hold 640 records and the last starts at 0x100 + 639 * 6 = 0x0FFA. An
// address of 0x0100 still counts as one record, while 0 means none and is left as it is.
TEST_P(SIBackupHigh, IsAlignedToWholeRecords) {
  const HighCase& h = GetParam();
  TSISimBackup m;
  m.HighAdr = h.High;
  Sim->SetBackup(m);
  // Has to be set before the query, which picks the record size from it.
  Treiber->BSFVersion = h.Firmware;
  EXPECT_EQ(Treiber->GetBDatamaxPunches(), h.Records);
  EXPECT_EQ(Treiber->maxBDataAdr, h.Aligned);
  EXPECT_TRUE(Treiber->IsIdle());
  EXPECT_EQ(Treiber->TImeOutSek, 5);
}

INSTANTIATE_TEST_SUITE_P(Firmware, SIBackupHigh,
                         ::testing::Values(HighCase{260, 0x0FFF, 0x0FFC, 960}, HighCase{580, 0x0FFF, 0x0FFA, 640},
                                           HighCase{580, 0x0100, 0x0100, 1}, HighCase{580, 0x0000, 0x0000, 0}));

TEST_F(SIBackupFixture, CardImagesAlignToWholeImages) {
  TSISimBackup m;
  m.HighAdr = 0x0FFF;
  Sim->SetBackup(m);
  // Images are 128 bytes: 0x100 to 0x0FFF holds 3840 / 128 = 30 of them, and the last starts at
  // 0x0F80.
  EXPECT_EQ(Treiber->GetBDatamaxSICard(), 30);
  EXPECT_EQ(Treiber->maxBDataAdr, 0x0F80);
}

// --- legacy pages ------------------------------------------------------------------------

TEST_F(SIBackupFixture, AFirstRecordOfAllFFGivesNoPunches) {
  Sim->SetBackup(Ring(6, 50, {}));
  int pages = 0;
  EXPECT_TRUE(ReadLegacy(false, &pages).empty());
  // One page is enough: an unwritten newest record ends the read at once, and the driver still
  // returns to idle with the status shown as ready.
  EXPECT_EQ(pages, 1);
  EXPECT_TRUE(Treiber->IsIdle());
  EXPECT_EQ(LED.Status, ChipLSReady);
}

TEST_F(SIBackupFixture, PagesWalkDownToTheStartThenFindTheUnwrittenTop) {
  std::vector<std::string> records;
  // Half the ring is filled, so after slot 0 the walk wraps to slot 49, finds 0xFF there and must
  // stop without reporting a punch for it.
  for (int k = 0; k < 25; ++k) records.push_back(Punch6(k));
  Sim->SetBackup(Ring(6, 50, records));
  EXPECT_EQ(ReadLegacy(false), NewestFirst(0, 24));
}

TEST_F(SIBackupFixture, AFullRingIsReadOnceAcrossTheWrap) {
  std::vector<std::string> records;
  for (int k = 0; k < 60; ++k) records.push_back(Punch6(k));
  Sim->SetBackup(Ring(6, 50, records));  // the last ten overwrote the oldest slots
  int pages = 0;
  // The newest record is in slot 9. The first page is cut at the first slot and brings ten
  // records; the other forty come from the top of the ring in two more pages. A walk that missed
  // its starting point would read records twice.
  EXPECT_EQ(ReadLegacy(false, &pages), NewestFirst(10, 59));
  EXPECT_EQ(pages, 3);
}

// A station that answers legacy reads as 0xC4 escapes every control byte of
// its pages (the records here hold 0x02 and 0x03 as data) and sends no
// check: the pages are read whole, without a read error.
TEST_F(SIBackupFixture, PagesAnsweredAs0xC4WithEscapedBytesAreReadWhole) {
  // The station settings are copied, changed and written back, so the rest of the simulated
  // station stays as the fixture made it.
  TSISimStation station = Sim->Station();
  station.LegacyPagesAsC4 = true;
  Sim->SetStation(station);
  std::vector<std::string> records;
  for (int k = 0; k < 60; ++k) records.push_back(Punch6(k));
  Sim->SetBackup(Ring(6, 50, records));
  int pages = 0;
  EXPECT_EQ(ReadLegacy(false, &pages), NewestFirst(10, 59));
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNone);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);
}

TEST_F(SIBackupFixture, APageReadAtTheFirstSlotWrapsToTheTop) {
  std::vector<std::string> records;
  for (int k = 0; k < 60; ++k) records.push_back(Punch6(k));
  Sim->SetBackup(Ring(6, 50, records));
  // Called only for its effect on maxBDataAdr; the result is not needed here.
  Treiber->GetBDatamaxPunches();
  uint16_t adr = 0x0100;
  TSIOnlineStempelList page;
  Treiber->ReadBDataPunches(adr, page);
  EXPECT_EQ(adr, Treiber->maxBDataAdr);
  // Slot 0 holds record 50, the first to wrap round. A page never reaches below the ring, so it
  // brings this single record, and the next read starts at the top slot, 0x226.
  EXPECT_EQ(QueuedPunches(page), NewestFirst(50, 50));
}

// Thirty 4-byte records fill a page exactly when the page ends above the
// first slot: the record in the first slot still comes, on the next page.
TEST_F(SIBackupFixture, ARecordInTheFirstSlotIsNotSkippedWhenAPageEndsOnIt) {
  // Firmware 260 makes the driver read 4-byte records, which is what the ring below contains.
  Treiber->BSFVersion = 260;
  std::vector<std::string> records;
  std::vector<TPunchValues> expected;
  // With 31 records the newest is in slot 30, so the first page covers slots 30 down to 1, exactly
  // 120 bytes, and leaves slot 0 over. One record fewer would not reach this case.
  for (int k = 0; k < 31; ++k) {
    const int tenths = 1000 + k, nr = 4000 + k;
    records.push_back(B({tenths & 0xFF, tenths >> 8, nr & 0xFF, nr >> 8}));
    expected.insert(expected.begin(), TPunchValues{0, 0, nr, -1, tenths * 10});
  }
  Sim->SetBackup(Ring(4, 100, records));
  EXPECT_EQ(ReadLegacy(false), expected);
}

TEST_F(SIBackupFixture, TimeRecordsComeFromTheirOwnMemory) {
  std::vector<std::string> records;
  for (int k = 0; k < 3; ++k) records.push_back(B({0, 0x02, 0, k, 0x10, 0}));
  const TSISimBackup ring = Ring(6, 40, records);
  Sim->SetTimeBackup(ring);
  TSISimBackup punches;  // one highest address serves both memories
  punches.HighAdr = ring.HighAdr;
  Sim->SetBackup(punches);
  const auto got = ReadLegacy(true);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (TPunchValues{0, 0, -1, 1, (0x1000 + 2) * 100}));
  // The first page brings the three records, the second meets the unwritten top of the ring.
  // Counting the command also shows that the time memory was read and not the punch memory.
  EXPECT_EQ(Sim->CommandCount(0x7A), 2);
}

// A station that answers time reads as 0xCA escapes its pages as well and
// closes them on two bytes that are no check; the records here hold STX,
// ETX and DLE as data.
TEST_F(SIBackupFixture, TimePagesAnsweredAs0xCAWithEscapedBytesAreReadWhole) {
  TSISimStation station = Sim->Station();
  station.TimePagesAsCA = true;
  Sim->SetStation(station);
  std::vector<std::string> records;
  std::vector<TPunchValues> expected;
  for (int k = 0; k < 60; ++k) {
    records.push_back(B({0x10, (k % 7) << 1, 0x03, k, 0x10, 0x02}));
    // Records 0 to 9 are overwritten by 50 to 59, so only those from 10 on are expected; inserting
    // at the front gives the newest-first order of the read.
    if (k >= 10) expected.insert(expected.begin(), TPunchValues{0, 0, -1, k % 7, (0x1000 + k) * 100});
  }
  const TSISimBackup ring = Ring(6, 50, records);
  Sim->SetTimeBackup(ring);
  TSISimBackup punches;
  punches.HighAdr = ring.HighAdr;
  Sim->SetBackup(punches);
  int pages = 0;
  EXPECT_EQ(ReadLegacy(true, &pages), expected);
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNone);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);
}

TEST_F(SIBackupFixture, APageNoAttemptAnswersEndsWithReadErrorAndKeepsWhatCame) {
  std::vector<std::string> records;
  for (int k = 0; k < 30; ++k) records.push_back(Punch6(k));
  Sim->SetBackup(Ring(6, 50, records));
  Treiber->GetBDatamaxPunches();
  uint16_t adr = 0;
  TSIOnlineStempelList page;
  // False means more is to come, so the next read really has to ask the station.
  EXPECT_FALSE(Treiber->ReadBDataPunches(adr, page));
  const uint16_t next = adr;
  FallSilent();
  EXPECT_THROW(Treiber->ReadBDataPunches(adr, page), EAbort);
  // A failed read leaves the address where it was, so the same page can be asked for again.
  EXPECT_EQ(adr, next);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);
  // Two commands went out before the silence, one for each successful call; the failing page adds
  // fifteen before the driver gives up, 17 in all.
  EXPECT_EQ(Sim->WaitForCommandCount(0x74, 1 + 1 + 5 * 3, 10000), 1 + 1 + 5 * 3);
  EXPECT_TRUE(Treiber->IsIdle());
}

// The highest address is answered late, and the spare answer to its retry
// comes only once the first page was asked: it is no page, so the walk
// keeps the newest records and ends where the memory does.
TEST_F(SIBackupFixture, ALateHighestAddressIsNoFirstPage) {
  std::vector<std::string> records;
  for (int k = 0; k < 60; ++k) records.push_back(Punch6(k));
  Sim->SetBackup(Ring(6, 50, records));
  // Records and expected pages are those of the full ring answered in time: a delayed answer must
  // change neither what is read nor how many pages it takes.
  Sim->HoldAnswers(2);
  int pages = 0;
  EXPECT_EQ(ReadLegacy(false, &pages), NewestFirst(10, 59));
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);
}

TEST_F(SIBackupFixture, ALateHighestAddressQueuesNoCardOfItsOwn) {
  const std::string si5 = SICard5Image(312345, SomePunches(7));
  const std::string si8 = SICard8FamilyImage(8, 2000007, SomePunches(12));
  TSISimBackup m;
  m.Memory = std::string(0x100, '\0') + si5 + Page(si8, 0) + Page(si8, 1);
  m.Memory.resize(0x1000, '\xFF');
  m.HighAdr = 0x0FFF;
  // The pointer names the start of the third and newest image; the walk goes back from there to
  // the first image at 0x100.
  m.Pointer = 0x100 + 2 * 128;
  Sim->SetBackup(m);
  Treiber->IsExtended = false;
  Treiber->IsAutoSend = false;
  Sim->HoldAnswers(2);
  ASSERT_EQ(Treiber->GetBDatamaxSICard(), 30);
  std::vector<std::string> images;
  uint16_t adr = 0;
  int pages = 0;
  for (bool done = false; !done && pages < 100; ++pages) done = Treiber->ReadBDataSICard(adr, images);
  Treiber->ComputeBackupSICards(images);
  std::vector<int32_t> cards;
  for (const auto& c : Treiber->ControlcardListe) cards.push_back(c->ChipNr);
  // The whole list is compared, not just its members, so an additional card made from the stray
  // answer would show up here.
  EXPECT_EQ(cards, (std::vector<int32_t>{312345, 2000007}));
}

// --- extended pages ------------------------------------------------------------------

// The read goes on past the end address until a page brings no data: the
// memory's 320 bytes are three pages, the fourth is empty. Records beyond
// the end address (25 records) are cut away.
TEST_F(SIBackupFixture, ExtendedPagesAreCutAtTheEndAddressAndEndWhereNoDataCome) {
  TSISimBackup m;
  std::vector<TPunchValues> expected;
  for (int k = 0; k < 40; ++k) {
    const int seconds = 100 + k;
    m.Memory += B({0x7A, 0x12, k, (24 << 2) | 1, (2 << 6) | (12 << 1), seconds >> 8, seconds, 0});
    if (k < 25) expected.push_back({0, 0, 8000000 + k, 3, seconds * 100});
  }
  Sim->SetBackup(m);
  int32_t adr = 0;
  TSIOnlineStempelList page;
  std::vector<TPunchValues> all;
  std::vector<size_t> perPage;
  std::vector<bool> finished;
  for (bool done = false; !done && finished.size() < 100;) {
    // The flag selects 8-byte records, and the end address of 200 is counted from 0, as extended
    // memory has no 0x100 offset.
    done = Treiber->ReadBDataPunchesExt(adr, 25 * 8, true, page);
    const auto got = QueuedPunches(page);
    all.insert(all.end(), got.begin(), got.end());
    perPage.push_back(got.size());
    finished.push_back(done);
  }
  EXPECT_EQ(all, expected);
  // Pages are 120 bytes, or 15 records. The second covers 120 to 239 and keeps only the ten
  // records below 200; the third lies wholly past the end yet still holds data, so only the
  // fourth, which is empty, reports the end. The address therefore stops at 3 * 120 = 360.
  EXPECT_EQ(perPage, (std::vector<size_t>{15, 10, 0, 0}));
  EXPECT_EQ(finished, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(adr, 360);
  EXPECT_TRUE(Treiber->IsIdle());
}

TEST_F(SIBackupFixture, ExtendedSixByteRecordsEndWhereNoDataCome) {
  TSISimBackup m;
  for (int k = 0; k < 23; ++k) m.Memory += B({0x30, k, 0x00, 0x10, 0x02, 0x01});
  // The memory is 23 * 6 + 2 = 140 bytes: twenty records on the first page, three on the second,
  // and two bytes that are no whole record and must not become a punch. The end address passed
  // below lies far beyond, so the empty third page ends the read.
  m.Memory += B({0x30, 0x39});  // a short record at the end
  Sim->SetBackup(m);
  int32_t adr = 0;
  TSIOnlineStempelList page;
  size_t count = 0;
  int pages = 0;
  for (bool done = false; !done && pages < 100; ++pages) {
    done = Treiber->ReadBDataPunchesExt(adr, 0x100000, false, page);
    count += QueuedPunches(page).size();
  }
  EXPECT_EQ(count, 23u);
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(QueuedPunches(page).size(), 0u);
}

// --- card images --------------------------------------------------------------------

TEST_F(SIBackupFixture, LegacyCardPagesBecomeCards) {
  const std::string si5 = SICard5Image(312345, SomePunches(7));
  const std::string si8 = SICard8FamilyImage(8, 2000007, SomePunches(12));
  const std::string si6 = SICard6Image(700123, SomePunches(40));
  TSISimBackup m;
  // The cards take one, two and three images, so turning images into cards has to find where each
  // card ends. The third contributes its blocks 0, 6 and 7, not consecutive ones.
  m.Memory = std::string(0x100, '\0') + si5 + Page(si8, 0) + Page(si8, 1) + Page(si6, 0) + Page(si6, 6) +
             Page(si6, 7);
  m.Memory.resize(0x1000, '\xFF');
  m.HighAdr = 0x0FFF;
  m.Pointer = 0x100 + 5 * 128;
  Sim->SetBackup(m);
  Treiber->IsExtended = false;
  Treiber->IsAutoSend = false;
  ASSERT_EQ(Treiber->GetBDatamaxSICard(), 30);
  std::vector<std::string> images;
  uint16_t adr = 0;
  int pages = 0;
  for (bool done = false; !done && pages < 100; ++pages) done = Treiber->ReadBDataSICard(adr, images);
  ASSERT_EQ(images.size(), 6u);
  // The image proper starts at the second byte of each entry, hence the substr(1). Although the
  // memory is walked backwards, the list comes out oldest first, which keeps the blocks of a card
  // in order.
  EXPECT_EQ(images[0].substr(1), si5);  // oldest first, bytes in card order
  Treiber->ComputeBackupSICards(images);
  ASSERT_EQ(Treiber->ControlcardListe.size(), 3u);
  // The list holds the base type, so the cast is needed to reach the card's own fields; it is
  // unchecked and relies on this driver having queued the entries. The lambda returns a copy.
  auto card = [&](size_t i) { return static_cast<const TSIControlCard&>(*Treiber->ControlcardListe[i]); };
  EXPECT_EQ(card(0).ChipNr, 312345);
  EXPECT_EQ(card(0).PunchCount(), 7);
  EXPECT_EQ(card(1).ChipNr, 2000007);
  EXPECT_EQ(card(1).SCVersion, 8);
  EXPECT_EQ(card(1).PunchCount(), 12);
  EXPECT_EQ(card(2).ChipNr, 700123);
  EXPECT_EQ(card(2).PunchCount(), 40);
  EXPECT_EQ(card(2).Posten[39].CodeZeit, ExpectedRecord(SomePunches(40)[39]).CodeZeit);
  EXPECT_EQ(card(2).Nachname, "Mustermann");
  EXPECT_EQ(Owner.Sent.size(), 6u);  // one progress message per image
}

TEST_F(SIBackupFixture, ExtendedCardPagesFindTheSlotsOfAnSiac) {
  const auto punches = SomePunches(50);
  // Every punch gets the fraction byte 0x80, half a second, which is why the time checked below is
  // 50 hundredths above the plain record.
  std::string siac = SICard8FamilyImage(10, 8000777, punches, -1, std::vector<uint8_t>(50, 0x80));
  siac.replace(3 * 128 + 112, 4, "siac");
  TSISimBackup m;
  // Block 2 is absent and the others lie back to back, so a page's position in memory does not
  // give its block number. The card 5 image behind them shows that the next card starts at the
  // right page.
  m.Memory = Page(siac, 0) + Page(siac, 1) + Page(siac, 3) + Page(siac, 4) + Page(siac, 5) +
             SICard5Image(12345, SomePunches(2));
  // Changes the stored copy of block 1, which begins at 128 because this memory starts at address
  // 0.
  m.Memory.replace(128 + 44, 4, "\xEB\xEB\xEB\xEB");
  Sim->SetBackup(m);
  Treiber->ReadSIACMsPunches = true;
  std::vector<std::string> images;
  int32_t adr = 0;
  int pages = 0;
  for (bool done = false; !done && pages < 100; ++pages) done = Treiber->ReadBDataSICardExt(adr, images);
  ASSERT_EQ(images.size(), 6u);
  Treiber->ComputeBackupSICards(images);
  ASSERT_EQ(Treiber->ControlcardListe.size(), 2u);
  const auto& c = static_cast<const TSIControlCard&>(*Treiber->ControlcardListe[0]);
  EXPECT_EQ(c.ChipNr, 8000777);
  EXPECT_EQ(c.PunchCount(), 50);
  EXPECT_EQ(c.Posten[0].CodeZeit, ExpectedRecord(punches[0]).CodeZeit + 50);
  // The last punch has to come from the right page as well, so its code is checked along with the
  // time of the first.
  EXPECT_EQ(c.Posten[49].CodeNr, ExpectedRecord(punches[49]).CodeNr);
  const auto& c5 = static_cast<const TSIControlCard&>(*Treiber->ControlcardListe[1]);
  EXPECT_EQ(c5.ChipNr, 12345);
}

}  // namespace

}  // namespace chip_s_i_backup_test
