// Chip readouts stored in and read from real chip and chip-log tables: round
// trips for every time form, the three part rows, the read-back of stored
// codes and times, the store counter and the failures of both directions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WKTestSupport.h"
#include "eventdata/OLWKDaten.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "punch/ChipDaten.h"
#include "tests/platform/db/MemDataSet.h"

namespace chip_storage_test {

namespace {

// Times count hundredths of a second: an hour is 60 * 60 * 100 = 360000 and a minute 6000.
constexpr int32_t Std = 360000;
constexpr int32_t Min = 6000;
// The zero time is 10:00, or 3600000. Competition times count from here, so a punch at 10:05 is
// 30000 and one before ten o'clock is negative.
constexpr int32_t Nullzeit = 10 * Std;
// Twelve hours, 12 * 360000, where the clock of the twelve-hour form starts again at 0.
constexpr int32_t Zwoelf = 4320000;
// This date is a real Monday, so it agrees with weekday 1 in the punches of FillTag.
const TDateTime Montag = EncodeDate(2024, 5, 6);
constexpr int kMontag = 1;

// Only code and time are compared for control punches; the day is left out. The defaulted
// comparison lets whole vectors of punches be checked with one EXPECT_EQ.
struct TPunch {
  int32_t CodeNr;
  int32_t CodeZeit;
  bool operator==(const TPunch&) const = default;
};

// What a readout holds, for comparing before and after storage.
struct TReadout {
  int ChipVersion = 0;
  int32_t ChipNr = 0;
  TDateTime ProdDatum = 0, LeseZeit = 0, ManuellZeit = 0;
  std::vector<TStempelRec> Header;  // start, finish, last control, clear, check
  std::vector<TPunch> Punches;
};

// The order fixes the index printed by ExpectSameReadout: 0 is the start, 1 the finish, 2 the last
// control, 3 clear and 4 check.
std::vector<TStempelRec> HeaderOf(const TChipSatz& c) {
  return {c.StartStempel, c.ZielStempel, c.LastPostenStempel, c.ClearStempel, c.CHeckStempel};
}

// The values are copied, so the result stays as it was when the record is changed later by storing
// it.
TReadout ReadoutOf(const TChipSatz& c) {
  TReadout r{c.ChipVersion, c.ChipNr, c.ProdDatum, c.LeseZeit, c.ManuellZeit, HeaderOf(c), {}};
  for (int i = 0; i < c.Stempel->Count(); ++i) r.Punches.push_back({(*c.Stempel)[i].CodeNr, (*c.Stempel)[i].CodeZeit});
  return r;
}

void ExpectSameReadout(const TReadout& a, const TReadout& b) {
  EXPECT_EQ(a.ChipVersion, b.ChipVersion);
  EXPECT_EQ(a.ChipNr, b.ChipNr);
  EXPECT_DOUBLE_EQ(a.ProdDatum, b.ProdDatum);
  EXPECT_DOUBLE_EQ(a.LeseZeit, b.LeseZeit);
  EXPECT_DOUBLE_EQ(a.ManuellZeit, b.ManuellZeit);
  // A difference in size has to end the comparison here, since the loop indexes both vectors by
  // the size of the first.
  ASSERT_EQ(a.Header.size(), b.Header.size());
  for (size_t i = 0; i < a.Header.size(); ++i) {
    EXPECT_EQ(a.Header[i].CodeNr, b.Header[i].CodeNr) << "header punch " << i;
    EXPECT_EQ(a.Header[i].CodeTag, b.Header[i].CodeTag) << "header punch " << i;
    EXPECT_EQ(a.Header[i].CodeZeit, b.Header[i].CodeZeit) << "header punch " << i;
  }
  EXPECT_EQ(a.Punches, b.Punches);
}

// The three time forms as competition times; the chip days of a version-6
// readout are the days the chip gave, Monday being the zero date.
void FillHalbtag(TChipSatz& c) {
  // The day is -1 throughout because this form has no weekday. The start is at 5 minutes, the
  // finish at 90, and the three punches lie between them at 10, 17 and 24 minutes.
  c.ChipVersion = 5;
  c.StartStempel = {0, -1, 5 * Min};
  c.ZielStempel = {0, -1, Std + 30 * Min};
  c.CHeckStempel = {2, -1, 1 * Min};
  for (int i = 0; i < 3; ++i) c.Stempel->Add(0, 31 + i, 10 * Min + i * 7 * Min);
}

// Clear and check happen 20 and 10 minutes before the zero time and are therefore negative, which
// takes the round trip through times below zero. The production date differs from the competition
// date, so a mix-up of the two would show.
void FillTag(TChipSatz& c) {
  c.ChipVersion = 6;
  c.ProdDatum = EncodeDate(2019, 3, 1);
  c.ClearStempel = {1, kMontag, -20 * Min};
  c.CHeckStempel = {2, kMontag, -10 * Min};
  c.StartStempel = {3, kMontag, 0};
  c.ZielStempel = {4, kMontag, Std + 5 * Min};
  c.LastPostenStempel = {100, kMontag, Std};
  for (int i = 0; i < 3; ++i) c.Stempel->Add(0, 101 + i, 10 * Min + i * 9 * Min);
}

// Card clock: the reading unit's punch at 16:40 card time, read out at
// 10:30 (30 minutes after the zero time), so card times run 80000 behind.
constexpr int32_t kEmitLeser = 100000;
// The shift is 180000 - 100000 = 80000, and card time is competition time minus the shift: the
// start at 90000 becomes 10000 on the card.
constexpr int32_t kEmitShift = 30 * Min - kEmitLeser;

// The reading unit's punch appears twice, as card time 100000 in LastPostenStempel and as
// competition time 180000 in CHeckStempel. The two must differ by kEmitShift, and LeseZeit must
// name the same moment, 10:30, or the expected card times no longer hold.
void FillEmit(TChipSatz& c) {
  c.ChipVersion = 1;
  c.LeseZeit = Montag + 10.5 / 24;
  c.ProdDatum = c.LeseZeit;
  c.LastPostenStempel = {250, -1, kEmitLeser};
  c.CHeckStempel = {250, -1, 30 * Min};
  c.StartStempel = {0, -1, 90000};
  c.ZielStempel = {0, -1, 170000};
  c.Stempel->Add(0, 31, 100000);
  c.Stempel->Add(0, 32, 150000);
}

using TFill = void (*)(TChipSatz&);

// A typical test fills a record with one of the Fill functions, stores it in a table from
// ChipTable, reads it into a second, new record and compares the two. Failures of a store come
// back as message boxes and not as exceptions, which is why many tests look at BoxTexts.
class ChipStorageTest : public TWKTest {
protected:
  void SetUp() override {
    TWKTest::SetUp();
    // The options are global, so they are kept here and put back in TearDown; a change made during
    // one test would otherwise reach the next.
    saved = GlobalChipOptions;
  }
  void TearDown() override {
    // Several tests close their tables themselves, so only those still open are closed here.
    for (auto& t : tables)
      if (t->Active()) t->Close();
    GlobalChipOptions = saved;
    TWKTest::TearDown();
  }

  // A chip table (or chip log) of stage 1, created and opened.
  TVersoTable& ChipTable(bool ALog) {
    const std::string name = ALog ? "ChipLog1" : "Chip1";
    // Tests that loop call this again under the same name and count on an empty table, for
    // instance when they expect WorkCount 1 in every round. They close the previous table first.
    TOLWKDaten::CreateChipDB(Folder.Path(), name, ALog);
    // The vector holds pointers, so a reference returned earlier stays valid when another table is
    // added and the vector grows.
    tables.push_back(Table(name));
    tables.back()->Open();
    return *tables.back();
  }

  static std::unique_ptr<TChipSatz> Record(int32_t AIdNr, TFill AFill = nullptr) {
    auto chip = std::make_unique<TChipSatz>(AIdNr, TWKZeitFormat::SSMMSSHH, TWKZeitFormat::SSMMSSHH, Montag,
                                            Nullzeit, false, TChipOptions{}, false, 0);
    chip->ChipNr = 123456;
    chip->ManuellZeit = Montag + 0.25;
    chip->LeseZeit = Montag + 0.5;
    // The fill function runs last so that it can replace the defaults above, as FillEmit does with
    // LeseZeit.
    if (AFill) AFill(*chip);
    return chip;
  }

  // Codes count up from 31 and times from one minute in steps of one second, so 130 punches carry
  // the codes 31 to 160.
  static void AddPunches(TChipSatz& c, int ACount) {
    for (int i = 0; i < ACount; ++i) c.Stempel->Add(0, 31 + i, Min + i * 100);
  }

  static int Value(TDataSet& ATable, const std::string& AName) { return ATable.FieldByName(AName)->AsInteger(); }

  // The walk leaves the cursor at the end of the table. A test that wants fields of a certain part
  // afterwards has to call OnPart first.
  static std::vector<int> PartRows(TDataSet& ATable) {
    std::vector<int> parts;
    for (ATable.First(); !ATable.Eof(); ATable.Next()) parts.push_back(Value(ATable, "TbNr"));
    return parts;
  }

  // This counts the filled code columns of the current row, wherever they stand, and does not stop
  // at an empty one as reading does.
  static int FilledSlots(TDataSet& ATable) {
    int n = 0;
    for (int s = 1; s <= 64; ++s) n += ATable.FieldByName("ChipStempelP" + std::to_string(s))->IsNull() ? 0 : 1;
    return n;
  }

  // AKey names the first key column, and a hit leaves the cursor on the row for the calls of Value
  // that follow.
  static bool OnPart(TDataSet& ATable, const std::string& AKey, int AId, int APart) {
    return ATable.Locate(AKey + ";TbNr", VarArrayOf({Variant(AId), Variant(APart)}), 0);
  }

  TChipOptions saved;
  std::vector<std::unique_ptr<TVersoTable>> tables;
};

struct TRoundTripCase {
  const char* Name;
  TFill Fill;
  bool Log;
};

TEST_F(ChipStorageTest, EveryTimeFormRoundTripsThroughChipTableAndLog) {
  const TRoundTripCase cases[] = {
      {"twelve-hour", &FillHalbtag, false}, {"twelve-hour log", &FillHalbtag, true},
      {"weekday", &FillTag, false},         {"weekday log", &FillTag, true},
      {"Emit", &FillEmit, false},           {"Emit log", &FillEmit, true},
  };
  for (const TRoundTripCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVersoTable& table = ChipTable(c.Log);
    auto written = Record(42, c.Fill);
    // The copy is taken before storing because WriteToDB turns the times in the record into chip
    // times.
    const TReadout before = ReadoutOf(*written);
    written->WriteToDB(table, c.Log);
    // WriteToDB does not raise a failed store, so an empty list of boxes is the sign that it went
    // through.
    EXPECT_TRUE(BoxTexts().empty());

    auto read = Record(c.Log ? 1 : 42);  // a log entry is asked for by its number
    ASSERT_TRUE(read->ReadFromDB(table));
    // The values from before storing are competition times. Equality therefore shows that reading
    // converts the chip times in the table back.
    ExpectSameReadout(before, ReadoutOf(*read));
    EXPECT_EQ(read->WorkCount, 1);
    table.Close();
  }
}

// The table holds chip times; the record keeps them after storing, so the
// header read from the record equals the header columns.
TEST_F(ChipStorageTest, AfterStoringTheHeaderTimesAreChipTimes) {
  struct TCase {
    const char* Name;
    TFill Fill;
    int32_t ChipStart;
  };
  // Twelve-hour: 3600000 + 30000 = 3630000, still below 4320000, so the remainder changes nothing.
  // Weekday: the start at 0 becomes the zero time itself, 3600000. Emit: 90000 - 80000 = 10000.
  const TCase cases[] = {
      {"twelve-hour", &FillHalbtag, (Nullzeit + 5 * Min) % Zwoelf},
      {"weekday", &FillTag, Nullzeit},
      {"Emit", &FillEmit, 90000 - kEmitShift},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVersoTable& table = ChipTable(false);
    auto chip = Record(7, c.Fill);
    chip->WriteToDB(table, false);
    ASSERT_TRUE(OnPart(table, "IdNr", 7, 1));
    EXPECT_EQ(Value(table, "ChipStart"), c.ChipStart);
    EXPECT_EQ(chip->StartStempel.CodeZeit, c.ChipStart);
    EXPECT_EQ(chip->CHeckStempel.CodeZeit, Value(table, "ChipCheck"));
    EXPECT_EQ(chip->ZielStempel.CodeZeit, Value(table, "ChipZiel"));
    table.Close();
  }
}

TEST_F(ChipStorageTest, EmitPunchesAreStoredInCardTimeWithoutDay) {
  TVersoTable& table = ChipTable(false);
  Record(7, &FillEmit)->WriteToDB(table, false);
  ASSERT_TRUE(OnPart(table, "IdNr", 7, 1));
  // The check punch goes in as 180000 and is stored as 180000 - 80000 = 100000, the reading unit's
  // own card time.
  EXPECT_EQ(Value(table, "ChipCheck"), kEmitLeser);
  // The first punch at 100000 is stored as 100000 - 80000 = 20000.
  EXPECT_EQ(Value(table, "ChipStempel1"), 100000 - kEmitShift);
  EXPECT_EQ(Value(table, "ChipStempelTag1"), 0);
  EXPECT_EQ(Value(table, "ChipStempelP2"), 32);
}

TEST_F(ChipStorageTest, LongReadoutsUseThreePartsAndShorterOnesDropThem) {
  TVersoTable& table = ChipTable(false);
  auto longer = Record(5, &FillTag);
  // The three punches of FillTag are removed so that exactly 130 remain.
  longer->Stempel->Clear();
  AddPunches(*longer, 130);
  const TReadout stored = ReadoutOf(*longer);
  longer->WriteToDB(table, false);
  EXPECT_EQ(PartRows(table), (std::vector<int>{1, 2, 3}));
  // 130 punches split as 64 + 64 + 2.
  const int expectedSlots[] = {64, 64, 2};
  for (int part = 1; part <= 3; ++part) {
    ASSERT_TRUE(OnPart(table, "IdNr", 5, part));
    EXPECT_EQ(FilledSlots(table), expectedSlots[part - 1]) << "part " << part;
    // Chip number and version are repeated in all three rows, not only in the header row.
    EXPECT_EQ(Value(table, "ChipNr"), 123456);
    EXPECT_EQ(Value(table, "ChipVersion"), 6);
  }
  auto read = Record(5);
  ASSERT_TRUE(read->ReadFromDB(table));
  EXPECT_EQ(ReadoutOf(*read).Punches, stored.Punches);

  auto shorter = Record(5, &FillTag);
  shorter->Stempel->Clear();
  AddPunches(*shorter, 60);
  shorter->WriteToDB(table, false);
  // 60 punches fit into one part. Rows 2 and 3 belong to the earlier readout and must be deleted
  // with it.
  EXPECT_EQ(PartRows(table), (std::vector<int>{1}));
  // The same record is used again and still holds 130 punches. A count of 60 shows that reading
  // replaces them and does not append.
  ASSERT_TRUE(read->ReadFromDB(table));
  EXPECT_EQ(read->Stempel->Count(), 60);
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ChipStorageTest, TheLogKeepsEveryReadingUnderItsOwnNumber) {
  TVersoTable& log = ChipTable(true);
  auto first = Record(9, &FillTag);
  // Together with the three punches of FillTag this makes 73, which is 64 + 9 and so takes two
  // rows.
  AddPunches(*first, 70);
  first->WriteToDB(log, true);
  auto second = Record(9, &FillTag);
  second->ChipNr = 777;
  second->WriteToDB(log, true);
  std::vector<std::vector<int>> rows;
  for (log.First(); !log.Eof(); log.Next())
    rows.push_back({Value(log, "RecordIdNr"), Value(log, "TbNr"), Value(log, "IdNr"), Value(log, "ChipCnt")});
  // Only the header row of a reading carries its count.
  EXPECT_EQ(rows, (std::vector<std::vector<int>>{{1, 1, 9, 1}, {1, 2, 9, 0}, {2, 1, 9, 1}}));
  // In the log the 2 is the number of the entry, not of the participant, who is 9 in both
  // readings.
  auto read = Record(2);
  ASSERT_TRUE(read->ReadFromDB(log));
  EXPECT_EQ(read->ChipNr, 777);
  EXPECT_EQ(read->Stempel->Count(), 3);
}

TEST_F(ChipStorageTest, ReadingStopsAtTheFirstEmptySlot) {
  struct TCase {
    int Part;
    int Slot;  // 0: nothing emptied
    int Expected;
  };
  // Reading gives up at the first empty code even when later slots and parts are filled. Slot 10
  // of part 2 leaves 64 + 9 = 73, slot 64 of part 1 leaves 63, and slot 1 of part 3 leaves 128.
  const TCase cases[] = {{0, 0, 130}, {1, 64, 63}, {2, 1, 64}, {2, 10, 73}, {3, 1, 128}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "part " << c.Part << " slot " << c.Slot);
    TVersoTable& table = ChipTable(false);
    auto chip = Record(3, &FillTag);
    chip->Stempel->Clear();
    AddPunches(*chip, 130);
    chip->WriteToDB(table, false);
    if (c.Part > 0) {
      ASSERT_TRUE(OnPart(table, "IdNr", 3, c.Part));
      table.Edit();
      // Only the code is cleared while the time of the slot stays, so it is the code that decides
      // where the punches end.
      table.FieldByName("ChipStempelP" + std::to_string(c.Slot))->Clear();
      table.Post();
    }
    auto read = Record(3);
    ASSERT_TRUE(read->ReadFromDB(table));
    EXPECT_EQ(read->Stempel->Count(), c.Expected);
    table.Close();
  }
}

TEST_F(ChipStorageTest, AChipTableKeepsOnlyReadoutsOfParticipants) {
  // Without a positive participant number nothing is stored in the chip table, and the user gets
  // no message about it. The log accepts number 0 because its entries have numbers of their own.
  for (int id : {0, -1}) {
    TVersoTable& table = ChipTable(false);
    Record(id, &FillTag)->WriteToDB(table, false);
    EXPECT_EQ(table.RecordCount(), 0) << id;
    table.Close();
  }
  TVersoTable& log = ChipTable(true);
  Record(0, &FillTag)->WriteToDB(log, true);
  EXPECT_EQ(log.RecordCount(), 1);
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ChipStorageTest, EveryStoreRaisesTheCountOfTheOneReadout) {
  TVersoTable& table = ChipTable(false);
  for (int n = 1; n <= 3; ++n) {
    // Each round stores a new record that knows nothing of the earlier ones, so the count has to
    // come from the row already in the table.
    Record(11, &FillHalbtag)->WriteToDB(table, false);
    ASSERT_TRUE(OnPart(table, "IdNr", 11, 1));
    EXPECT_EQ(Value(table, "ChipCnt"), n);
  }
  EXPECT_EQ(PartRows(table), (std::vector<int>{1}));
  auto read = Record(11);
  ASSERT_TRUE(read->ReadFromDB(table));
  EXPECT_EQ(read->WorkCount, 3);
}

// Whatever a punch triple holds in the table reads back as it is stored;
// codes that are no control codes are stored as 0.
TEST_F(ChipStorageTest, StoredCodesReadBackAsStored) {
  struct TCase {
    int Code;
    int Stored;
  };
  // 9998 is the highest code kept and 9999 the first stored as 0. The list goes on to 65535, the
  // largest value the 16-bit code can hold.
  const TCase cases[] = {{0, 0}, {1, 1}, {9998, 9998}, {9999, 0}, {10000, 0}, {32767, 0}, {65535, 0}};
  TVersoTable& table = ChipTable(false);
  // The appended row only lends its fields to the conversions. It is not posted, and Cancel at the
  // end discards it.
  table.Append();
  TField& code = *table.FieldByName("ChipStartP");
  TField& tag = *table.FieldByName("ChipStartTag");
  TField& zeit = *table.FieldByName("ChipStart");
  for (const TCase& c : cases) {
    TChipSatz::WriteStempelToDB(TStempelRec{static_cast<uint16_t>(c.Code), 3, 1234}, code, tag, zeit);
    EXPECT_EQ(code.AsInteger(), c.Stored) << c.Code;
    TStempelRec back;
    TChipSatz::ReadStempelFromDB(back, code, tag, zeit);
    EXPECT_EQ(back.CodeNr, c.Stored) << c.Code;
    EXPECT_EQ(back.CodeTag, 3);
    EXPECT_EQ(back.CodeZeit, 1234);
  }
  table.Cancel();
}

TEST_F(ChipStorageTest, OddTableValuesReadAsNoCodeAndNoTime) {
  struct TCase {
    const char* Name;
    Variant Code, Tag, Zeit;
    TStempelRec Expected;
  };
  // Code, day and time are judged separately: a code of -1 becomes 0 but leaves day 2 and time 500
  // as they are, and a negative time becomes WKZeitNull but leaves code 31. A null day reads as
  // -1.
  const TCase cases[] = {
      {"code -1 (65535)", Variant(-1), Variant(2), Variant(500), {0, 2, 500}},
      {"negative time", Variant(31), Variant(2), Variant(-5), {31, 2, WKZeitNull}},
      {"all Null", Variant::Null(), Variant::Null(), Variant::Null(), {0, -1, WKZeitNull}},
      {"code 9998", Variant(9998), Variant(0), Variant(0), {9998, 0, 0}},
  };
  TVersoTable& table = ChipTable(false);
  table.Append();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    table.FieldByName("ChipZielP")->SetValue(c.Code);
    table.FieldByName("ChipZielTag")->SetValue(c.Tag);
    table.FieldByName("ChipZiel")->SetValue(c.Zeit);
    TStempelRec s;
    TChipSatz::ReadStempelFromDB(s, *table.FieldByName("ChipZielP"), *table.FieldByName("ChipZielTag"),
                                 *table.FieldByName("ChipZiel"));
    EXPECT_EQ(s.CodeNr, c.Expected.CodeNr);
    EXPECT_EQ(s.CodeTag, c.Expected.CodeTag);
    EXPECT_EQ(s.CodeZeit, c.Expected.CodeZeit);
  }
  table.Cancel();
}

// A weekday readout with codes beyond the control codes: those punches are
// dropped, and a header code of that kind comes back as 0, as stored.
TEST_F(ChipStorageTest, PunchesWithoutControlCodeAreNotStored) {
  TVersoTable& table = ChipTable(false);
  auto chip = Record(4, &FillTag);
  chip->Stempel->Clear();
  for (int code : {9998, 9999, 31, 20000}) chip->Stempel->Add(0, code, Min);
  chip->StartStempel.CodeNr = 9999;
  chip->WriteToDB(table, false);
  auto read = Record(4);
  ASSERT_TRUE(read->ReadFromDB(table));
  // The punches kept have to move up. A slot left empty for the dropped 9999 would end the reading
  // before 31 is reached.
  EXPECT_EQ(ReadoutOf(*read).Punches, (std::vector<TPunch>{{9998, Min}, {31, Min}}));
  // The start has its own columns and cannot be left out like a control punch, so only its code is
  // replaced by 0.
  EXPECT_EQ(read->StartStempel.CodeNr, 0);
}

// Twelve-hour punches with codes beyond the control codes, up to the largest
// the record holds: the readout is stored whole without them, in the table
// and in the log, and nothing is reported.
TEST_F(ChipStorageTest, TwelveHourCodesBeyondTheControlCodesStoreTheRestWhole) {
  for (bool log : {false, true}) {
    SCOPED_TRACE(log ? "log" : "table");
    TVersoTable& table = ChipTable(log);
    auto chip = Record(4, &FillHalbtag);
    chip->Stempel->Clear();
    // Of these seven codes 31, 32 and 9998 are kept. With the 64 added next that makes 67 punches,
    // or 64 + 3, hence two part rows.
    for (int code : {31, 32768, 9999, 32, 65535, 9998, 40000}) chip->Stempel->Add(0, code, Min);
    AddPunches(*chip, 64);
    chip->WriteToDB(table, log);
    // The message after the check is built only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    EXPECT_EQ(PartRows(table), (std::vector<int>{1, 2}));
    auto read = Record(log ? 1 : 4);
    ASSERT_TRUE(read->ReadFromDB(table));
    const std::vector<TPunch> punches = ReadoutOf(*read).Punches;
    // The comparison below takes the first four punches, so the test has to stop here if there are
    // fewer.
    ASSERT_EQ(punches.size(), 67u);
    EXPECT_EQ(std::vector<TPunch>(punches.begin(), punches.begin() + 4),
              (std::vector<TPunch>{{31, Min}, {32, Min}, {9998, Min}, {31, Min}}));
    EXPECT_EQ(read->WorkCount, 1);
    table.Close();
  }
}

TEST_F(ChipStorageTest, AMissingReadoutIsNoReadout) {
  TVersoTable& table = ChipTable(false);
  Record(1, &FillTag)->WriteToDB(table, false);
  auto read = Record(2);
  EXPECT_FALSE(read->ReadFromDB(table));
  // The new record came with 123456. A read that finds no row must not leave that number standing.
  EXPECT_EQ(read->ChipNr, 0);
  table.Close();
  // Participant 1 does have a readout, so this second false comes from the closed table and not
  // from a missing row.
  read->IdNr = 1;
  EXPECT_FALSE(read->ReadFromDB(table));  // closed: no failure reaches the caller
}

// The row is there but the header cannot be read: that is a failed read,
// raised so that no caller takes it for a runner without a readout, and
// the record is left empty.
TEST_F(ChipStorageTest, AReadThatFailsAfterTheRowWasFoundIsAFailure) {
  // These columns are enough to find the row and to read version and chip number, but the punch
  // columns are missing, so the read breaks off in the middle of the header.
  TMemDataSet rows(nullptr, {{"IdNr", ftInteger}, {"TbNr", ftSmallint}, {"ChipVersion", ftSmallint},
                             {"ProdDatum", ftDateTime}, {"ChipNr", ftInteger}});
  rows.Open();
  rows.AppendRecord({Variant(8), Variant(1), Variant(6), Variant(0.0), Variant(5555)});
  // The record is filled beforehand, so the checks show that it is emptied: version 6 goes back to
  // 5 and the three punches are gone.
  auto read = Record(8, &FillTag);
  EXPECT_THROW(read->ReadFromDB(rows), EDatabaseError);
  EXPECT_EQ(read->ChipNr, 0);
  EXPECT_EQ(read->ChipVersion, 5);
  EXPECT_EQ(read->Stempel->Count(), 0);
  rows.Close();
}

TEST_F(ChipStorageTest, AFailedStoreIsShownAndNotRaised) {
  TVersoTable& table = ChipTable(false);
  table.Close();
  auto chip = Record(6, &FillTag);
  EXPECT_NO_THROW(chip->WriteToDB(table, false));
  // The first box names the cause and the table, the second says that the punches were not stored.
  // The assertion protects the indexing that follows.
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_NE(BoxTexts()[0].find("Datenbank inkonsistent"), std::string::npos) << BoxTexts()[0];
  EXPECT_NE(BoxTexts()[0].find("Chip1"), std::string::npos) << BoxTexts()[0];
  EXPECT_EQ(BoxTexts()[1], "Die Stempel auf dem Chip wurden nicht gespeichert.");
}

// A table that hides header rows cannot find the row it has just written:
// that is reported once, not a second time as a failure of its own.
TEST_F(ChipStorageTest, AHeaderRowThatVanishesIsReportedOnce) {
  TVersoTable& table = ChipTable(false);
  // The filter hides part 1, so the header row drops out of sight as soon as it is posted, while
  // the table itself stays open and writable.
  table.SetFilterText("TbNr > 1");
  table.SetFiltered(true);
  EXPECT_NO_THROW(Record(6, &FillTag)->WriteToDB(table, false));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Datenbank inkonsistent\nDatei: Chip1",
                                                  "Die Stempel auf dem Chip wurden nicht gespeichert."}));
  // After the failure the table must not be left in the middle of an edit or insert.
  EXPECT_EQ(table.State(), dsBrowse);
}

TEST_F(ChipStorageTest, AnEngineFailureShowsTheEnginesTextAndLeavesTheTableUsable) {
  TVersoTable& table = ChipTable(false);
  Record(6, &FillTag)->WriteToDB(table, false);
  // Another user edits the readout: its row is locked.
  auto holder = Table("Chip1");
  holder->Open();
  ASSERT_TRUE(OnPart(*holder, "IdNr", 6, 1));
  // The edit through the second handle holds the lock on the row until Cancel below, so the store
  // in between runs into it.
  holder->Edit();
  auto chip = Record(6, &FillTag);
  // The changed chip number would show if any part of the refused store had reached the table.
  chip->ChipNr = 999;
  EXPECT_NO_THROW(chip->WriteToDB(table, false));
  holder->Cancel();
  holder->Close();
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(Boxes.Shown[0].Caption, "Datenbank-Fehler");
  EXPECT_EQ(BoxTexts()[0], "Zugriffskonflikt\nDatei: Chip1\nOrdner: " + Folder.Path());
  EXPECT_EQ(BoxTexts()[1], "Die Stempel auf dem Chip wurden nicht gespeichert.");
  EXPECT_EQ(table.State(), dsBrowse);
  // The row is read afresh before the check, so that the old chip number comes from the table and
  // not from what this handle held.
  table.Refresh();
  ASSERT_TRUE(OnPart(table, "IdNr", 6, 1));
  EXPECT_EQ(Value(table, "ChipNr"), 123456);
  Record(6, &FillTag)->WriteToDB(table, false);
  ASSERT_TRUE(OnPart(table, "IdNr", 6, 1));
  // The count is 2 and not 3: the first store and this one are counted, the refused one is not.
  // That the store works at all shows that the table can still be used after the conflict.
  EXPECT_EQ(Value(table, "ChipCnt"), 2);
}

}  // namespace

}  // namespace chip_storage_test
