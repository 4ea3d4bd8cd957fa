// Card readout: the decoders of every card kind on memory images, then the
// driver reading cards from the station simulator, with faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/guiapi/AppService.h"
#include "platform/rtl/Exceptions.h"
#include "punch/SIControlCard.h"
#include "tests/punch/ChipSITestSupport.h"
#include "tests/punch/SICardImages.h"

namespace chip_s_i_card_test {

namespace {

// The pointer stays valid only as long as the string does. Passing a temporary image is fine
// because it lives until the end of the full expression, so the decoder has to be called in that
// same expression.
const uint8_t* Bytes(const std::string& S) { return reinterpret_cast<const uint8_t*>(S.data()); }

// Equality here means code, day and time. Tests compare records through this function and print
// them with Text, so a mismatch shows all three values.
bool SameRecord(const TStempelRec& A, const TStempelRec& B) {
  return A.CodeNr == B.CodeNr && A.CodeTag == B.CodeTag && A.CodeZeit == B.CodeZeit;
}

std::string Text(const TStempelRec& R) {
  return "{" + std::to_string(R.CodeNr) + ", " + std::to_string(R.CodeTag) + ", " + std::to_string(R.CodeZeit) + "}";
}

// What a card of the kind keeps of a punch.
TStempelRec Kept(uint8_t AKind, const TCardPunch& P) {
  // Times count hundredths of a second. This kind keeps whole seconds in 16 bits, the low byte of
  // the code and no day. A time of 7000000 is 70000 s, which wraps to 4464 s and is expected back
  // as 446400. Division, remainder and multiplication run from left to right, so the order
  // matters.
  if (AKind == SIKarte5) return {static_cast<uint16_t>(P.Code & 0xFF), -1, P.Time / 100 % 65536 * 100};
  // Cut to whole seconds and to an eight-bit code like the card 5, but without the 16-bit wrap:
  // 7000050 becomes 7000000.
  if (AKind == SIKarteTCard) return {static_cast<uint16_t>(P.Code & 0xFF), -1, P.Time / 100 * 100};
  return ExpectedRecord(P);
}

// Compares the leading entries of Posten with what the card kind can keep of the given punches,
// not with the punches as they were made.
void ExpectPunches(const TSIControlCard& C, uint8_t AKind, const std::vector<TCardPunch>& APunches) {
  for (size_t i = 0; i < APunches.size(); ++i)
    EXPECT_TRUE(SameRecord(C.Posten[i], Kept(AKind, APunches[i])))
        << "punch " << i + 1 << ": " << Text(C.Posten[i]) << " vs " << Text(Kept(AKind, APunches[i]));
  // The entry after the last expected punch must be empty, which catches a decoder that keeps too
  // many. With 200 or more punches no following entry is looked at.
  if (APunches.size() < 200) {
    EXPECT_EQ(C.Posten[APunches.size()].CodeNr, 0) << "beyond the punches";
  }
}

// --- records ---------------------------------------------------------------------

struct RecordCase {
  const char* Name;
  // Built with an explicit length of four, because a record may contain zero bytes and a plain
  // literal would end at the first one.
  std::string Bytes;
  // Chooses the decoder. The two differ on code 0: a plain record with it counts as empty, a
  // special record keeps its day and time.
  bool Special;
  TStempelRec Expected;
};

class SIRecords : public ::testing::TestWithParam<RecordCase> {};

TEST_P(SIRecords, DecodeAsACardKeepsThem) {
  const RecordCase& c = GetParam();
  const TStempelRec r = c.Special ? sicard::DecodeSpecialRecord(Bytes(c.Bytes)) : sicard::DecodePlainRecord(Bytes(c.Bytes));
  EXPECT_TRUE(SameRecord(r, c.Expected)) << c.Name << ": " << Text(r);
}

// The first byte carries more than the day. In 05 1F 12 34, bit 0 adds twelve hours (4320000), the
// three bits above it give day 2, 1F is code 31 and 0x1234 is 4660 s. In 40 2C, the top two bits
// give 1, so the code is 256 + 44 = 300. Day bits of 7, as in 0E, give -1. In a special record the
// second byte is a fraction of 256: 0x80 adds 50 hundredths, and 0x02, which is 0.78, is rounded
// up to 1.
INSTANTIATE_TEST_SUITE_P(
    Records, SIRecords,
    ::testing::Values(
        RecordCase{"afternoon Tuesday", std::string("\x05\x1F\x12\x34", 4), false, {31, 2, 0x1234 * 100 + 4320000}},
        RecordCase{"nine-bit code", std::string("\x40\x2C\x00\x10", 4), false, {300, 0, 1600}},
        RecordCase{"EEEE is empty though the code is valid", std::string("\x02\x1F\xEE\xEE", 4), false, {0, -1, 360000101}},
        RecordCase{"code 0 is empty", std::string("\x02\x00\x00\x10", 4), false, {0, -1, 360000101}},
        RecordCase{"code 0 is a special record's", std::string("\x02\x00\x00\x10", 4), true, {0, 1, 1600}},
        RecordCase{"sub-second 0x80 adds 50", std::string("\x80\x80\x00\x10", 4), true, {0, 0, 1650}},
        RecordCase{"sub-second 0x02 adds 1", std::string("\x80\x02\x00\x10", 4), true, {0, 0, 1601}},
        RecordCase{"sub-second on an error time adds nothing", std::string("\x80\x80\xF5\x00", 4), true, {0, 0, 360000104}},
        RecordCase{"special EEEE is empty", std::string("\x00\x00\xEE\xEE", 4), true, {0, -1, 360000101}},
        RecordCase{"unknown weekday", std::string("\x0E\x1F\x00\x01", 4), false, {31, -1, 100}}));

// --- card kinds from images --------------------------------------------------------

TEST(SICardKinds, AreToldFromASeriesOrAStoredImage) {
  // An unknown series gives 0, whereas an unrecognised image further down gives -1, so callers
  // have to check for different values.
  EXPECT_EQ(sicard::CardKindFromSeries(1), 9);
  EXPECT_EQ(sicard::CardKindFromSeries(15), 10);
  EXPECT_EQ(sicard::CardKindFromSeries(3), 0);
  // CardKindFromBlock expects one byte ahead of the card memory. Offsets inside it are therefore
  // one higher than in the images built here.
  auto image = [](const std::string& card) { return std::string(1, '\x33') + card; };
  EXPECT_EQ(sicard::CardKindFromBlock(image(SICard5Image(12345, SomePunches(3)))), 5);
  // Without the V a card 5 image is not recognised as a card at all, though DecodeSICard5 still
  // decodes its fields.
  EXPECT_EQ(sicard::CardKindFromBlock(image(SICard5Image(12345, SomePunches(3), false))), -1);
  EXPECT_EQ(sicard::CardKindFromBlock(image(SICard6Image(700000, {}).substr(0, 128))), 6);
  EXPECT_EQ(sicard::CardKindFromBlock(image(SICard8FamilyImage(13, 9000001, {}).substr(0, 128))), 13);
  EXPECT_EQ(sicard::CardKindFromBlock(image(std::string(127, '\0'))), -1);
  // Byte 24 of the image holds the series. The value 3 belongs to no known kind, as the check on
  // CardKindFromSeries above shows, so the otherwise intact image must be refused.
  std::string noSeries = SICard8FamilyImage(8, 2000001, {});
  noSeries[24] = 3;
  EXPECT_EQ(sicard::CardKindFromBlock(image(noSeries)), -1);
}

TEST(SICard5Decode, KeepsItsLayoutWithAndWithoutTheV) {
  // A lost V changes PointerOK and IsValid and nothing else: number, stamps and punches are
  // decoded just the same. That lets an invalid card still be reported with its number.
  for (bool withV : {true, false}) {
    const auto punches = SomePunches(12);
    const std::string m = SICard5Image(312345, punches, withV);
    TSIControlCard c;
    sicard::DecodeSICard5(Bytes(m), c);
    EXPECT_EQ(c.ChipNr, 312345);
    // The card number is put together from the series and a remainder: 3 * 100000 + 12345 =
    // 312345.
    EXPECT_EQ(c.SNrSerie, 3);
    EXPECT_EQ(c.StartNr, 77);
    EXPECT_EQ(c.PointerOK, withV);
    EXPECT_EQ(c.IsValid(), withV);
    EXPECT_TRUE(SameRecord(c.StartStempel, {0, -1, 3600000}));
    // A finish that was not punched reads as WKZeitNull, while start and check carry real times,
    // 3600000 being 10:00:00.
    EXPECT_TRUE(SameRecord(c.ZielStempel, {0, -1, WKZeitNull}));
    EXPECT_TRUE(SameRecord(c.CHeckStempel, {0, -1, 3500000}));
    ExpectPunches(c, 5, punches);
  }
}

// The pointer claims more than the card can hold, and the result stops at 36. Punches 31 to 36
// have a code but no time, which the decoder marks with 360000099 instead of inventing one. Entry
// 36 must stay empty.
TEST(SICard5Decode, APointerOf40GivesThirtySixPunchesTheLastSixWithoutTime) {
  const auto punches = SomePunches(36);
  TSIControlCard c;
  sicard::DecodeSICard5(Bytes(SICard5Image(4711, punches, true, 40)), c);
  EXPECT_EQ(c.PunchCount(), 36);
  for (int j = 0; j < 30; ++j) EXPECT_TRUE(SameRecord(c.Posten[j], Kept(5, punches[j]))) << j;
  for (int j = 30; j < 36; ++j) {
    EXPECT_EQ(c.Posten[j].CodeNr, punches[j].Code & 0xFF) << j;
    EXPECT_EQ(c.Posten[j].CodeZeit, 360000099) << j;
  }
  EXPECT_EQ(c.Posten[36].CodeNr, 0);
}

// The image is given five punches so that an empty Posten shows they were skipped, not that there
// were none. Function and password are read from byte 81 and from byte 82 on.
TEST(SICard5Decode, AServiceCardCarriesItsFunctionAndPasswordButNoPunches) {
  std::string m = SICard5Image(65513, SomePunches(5));
  m[81] = 7;
  Put(m, 82, "ABCD");
  TSIControlCard c;
  sicard::DecodeSICard5(Bytes(m), c);
  EXPECT_EQ(c.XFunktion, 7);
  EXPECT_EQ(c.XPasswort, "ABCD");
  EXPECT_EQ(c.Posten[0].CodeNr, 0);
}

TEST(SICard6Decode, HeadNamesAndTheCountBound) {
  const auto punches = SomePunches(100);
  const std::string m = SICard6Image(700123, punches);
  // The flag goes to the head decoder alone, which sets how many punches may be kept: 64 without
  // it, up to 192 with it. The block decoder stays within that bound, so the head has to be
  // decoded first.
  for (bool with192 : {false, true}) {
    TSIControlCard c;
    sicard::DecodeSICard6Head(Bytes(m), with192, c);
    // Punches start in blocks 6 and 7 and go on in 2 to 5. A block of 128 bytes holds 32 four-byte
    // records, so the first two give 64 punches and all six give 192.
    for (int b : {6, 7, 2, 3, 4, 5}) sicard::DecodeSICard6Punches(b, Bytes(m) + 128 * b, c);
    EXPECT_EQ(c.DatenSIKartenNr, 700123);
    EXPECT_EQ(c.StartNr, 1234);
    EXPECT_EQ(c.Nachname, "Mustermann");
    EXPECT_EQ(c.Vorname, "Erika");
    EXPECT_TRUE(SameRecord(c.ZielStempel, {0, 3, 3960000 + 1}));
    EXPECT_TRUE(SameRecord(c.StartStempel, {0, 3, 3600000}));
    EXPECT_TRUE(SameRecord(c.CHeckStempel, {0, -1, 360000101}));
    EXPECT_TRUE(SameRecord(c.LastpostenStempel, {99, 3, 3605000}));
    // The image holds 100 punches, so the smaller bound really cuts: 64 remain, and ExpectPunches
    // also checks that entry 64 is empty.
    const size_t n = with192 ? 100 : 64;
    EXPECT_EQ(c.PostenZeiger, n);
    ExpectPunches(c, 6, {punches.begin(), punches.begin() + n});
  }
}

struct BoundCase {
  uint8_t Kind;
  // The count written into the image, regardless of how many punches are stored there.
  int Forged;
  int Expected;
};

class SICardCountBounds : public ::testing::TestWithParam<BoundCase> {};

// Each kind keeps no more punches than it can hold, whatever the count says.
TEST_P(SICardCountBounds, ForgedCountsStayWithinTheCard) {
  const BoundCase& b = GetParam();
  const auto punches = SomePunches(b.Expected);
  TSIControlCard c;
  // Kinds 7, 8, 9 and 13 share one decoder, which has to find the limit of the kind from the image
  // itself. Kinds 6 and 10 have their own.
  if (b.Kind == 6) {
    const std::string m = SICard6Image(700001, punches, b.Forged);
    sicard::DecodeSICard6Head(Bytes(m), true, c);
    for (int blk : {6, 7, 2, 3, 4, 5}) sicard::DecodeSICard6Punches(blk, Bytes(m) + 128 * blk, c);
  } else if (b.Kind == 10) {
    sicard::DecodeSICard10(Bytes(SICard8FamilyImage(10, 7000001, punches, b.Forged)), false, c);
  } else {
    sicard::DecodeSICard8(Bytes(SICard8FamilyImage(b.Kind, 2000001, punches, b.Forged)), c);
  }
  EXPECT_EQ(c.PunchCount(), b.Expected);
  ExpectPunches(c, b.Kind, punches);
}

// Besides 255, the cases include 129 on a card 10, one above its limit of 128. Counts of 0 and 17
// lie within the limits and must pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Kinds, SICardCountBounds,
                         ::testing::Values(BoundCase{6, 255, 192}, BoundCase{9, 255, 50}, BoundCase{8, 255, 30},
                                           BoundCase{7, 255, 20}, BoundCase{13, 60, 25}, BoundCase{13, 255, 25},
                                           BoundCase{10, 255, 128}, BoundCase{10, 129, 128},
                                           BoundCase{9, 0, 0}, BoundCase{10, 17, 17}));

// The same image is decoded with and without sub-seconds, so the difference is the fraction alone:
// 0x80 gives 128 * 100 / 256 = 50. 0xFF gives 99.6, which is cut to 99, since rounding would carry
// the punch into the next second.
TEST(SICard10Decode, TheSiacAddsItsSubSecondsTruncated) {
  const auto punches = SomePunches(3);
  const std::string m = SICard8FamilyImage(10, 8000001, punches, -1, {0x80, 0xFF, 0x00});
  TSIControlCard plain, siac;
  sicard::DecodeSICard10(Bytes(m), false, plain);
  sicard::DecodeSICard10(Bytes(m), true, siac);
  EXPECT_EQ(siac.Posten[0].CodeZeit, plain.Posten[0].CodeZeit + 50);
  EXPECT_EQ(siac.Posten[1].CodeZeit, plain.Posten[1].CodeZeit + 99);
  EXPECT_EQ(siac.Posten[2].CodeZeit, plain.Posten[2].CodeZeit);
  EXPECT_TRUE(SameRecord(siac.ClearStempel, siac.CHeckStempel));
}

TEST(SIControlCardRec, CopiesTheRecordFieldsBothWays) {
  TSIControlCard a;
  sicard::DecodeSICard6Head(Bytes(SICard6Image(700123, SomePunches(2))), false, a);
  // Set by hand, so that the copy has a known number whatever the head decoder leaves in this
  // field.
  a.ChipNr = 700123;
  TSIControlCardRec rec;
  a.WriteToRec(rec);
  TSIControlCard b;
  b.ReadFromRec(rec);
  EXPECT_EQ(b.ChipNr, 700123);
  EXPECT_EQ(b.PostenZeiger, 2);
  EXPECT_TRUE(SameRecord(b.ZielStempel, a.ZielStempel));
  EXPECT_EQ(b.Nachname, "");  // texts are not part of the record
}

// --- which read an inserted card gets ---------------------------------------------------

std::string E8Frame() {
  // Command E8, length 6, then the data: station code 0x001F = 31, series 0x0F, which means a card
  // 10, and the number 0x7A1200 = 8000000. The length does not count the CRC, which is computed
  // over these eight bytes and appended high byte first before the frame is closed.
  std::string f("\xE8\x06\x00\x1F\x0F\x7A\x12\x00", 8);
  const uint16_t crc = SISimCrc(f);
  return SISimFrame(f + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF));
}

TEST(SICardInserted, AKindTheLegacyReadsDoNotKnowIsAReadError) {
  TScriptedMessageService boxes;
  // Declared before the driver, so it is destroyed after it: the driver is given its address and
  // posts messages to it.
  TFakeOwner owner;
  auto t = TSITreiber::CreateSITreiber(&owner, "", nullptr, nullptr, 1, false);
  t->KeepQuiet = true;
  // Card events wait while a command runs. Marked idle, the driver acts on the frame within
  // ProcessReceivedBytes, and the results can be checked right after the call.
  t->SetIsIdle(true);
  t->ProcessReceivedBytes(false, E8Frame());  // an SI card 10 while the station speaks the legacy protocol
  // The failed read does not take the card away: it is still in the station and stays marked as
  // present.
  EXPECT_TRUE(t->TransponderInField());
  EXPECT_EQ(t->LastErrorCode, ChipErrRead);
  EXPECT_EQ(owner.CountPosted(WM_CHIPFEHLER), 1);
  EXPECT_TRUE(t->ControlcardListe.empty());
}

// An idle driver that only notes a card put in, without reading it.
std::unique_ptr<TSITreiber> NotingDriver(TFakeOwner& AOwner) {
  // The driver is handed the owner's address, so the owner must outlive the returned pointer.
  auto t = TSITreiber::CreateSITreiber(&AOwner, "", nullptr, nullptr, 1, false);
  t->KeepQuiet = true;
  t->ReadAuto = false;
  t->SetIsIdle(true);
  return t;
}

TEST(SICardInserted, WithoutAutomaticReadingOnlyTheCardIsNoted) {
  TScriptedMessageService boxes;
  TFakeOwner owner;
  auto t = NotingDriver(owner);
  t->ProcessReceivedBytes(false, E8Frame());
  EXPECT_TRUE(t->TransponderInField());
  // The number comes from the insertion frame itself, as no block of the card has been read.
  EXPECT_EQ(t->aktChipNr, 8000000);
  EXPECT_EQ(t->LastErrorCode, ChipErrNone);
  t->ProcessReceivedBytes(false, SISimFrame("FO"));
  EXPECT_FALSE(t->TransponderInField());
  // After a removal -1 stands for no card, and the version goes back to 0. The next insertion
  // starts from this state.
  EXPECT_EQ(t->aktChipNr, -1);
  EXPECT_EQ(t->aktSIKartenVersion, 0);
}

// Either removal frame ends the card's presence: the legacy "FO" and the
// extended 0xE7 (the card's number in it, with its CRC).
TEST(SICardInserted, EitherRemovalFrameEndsTheCardsPresence) {
  std::string e7 = std::string("\xE7\x06\x00\x1F\x00\x7A\x12\x00", 8);
  const uint16_t crc = SISimCrc(e7);
  e7 += static_cast<char>(crc >> 8);
  e7 += static_cast<char>(crc & 0xFF);
  const struct {
    const char* Name;
    std::string Frame;
  } removals[] = {{"legacy", SISimFrame("FO")}, {"extended", SISimFrame(e7)}};
  // Each frame gets its own driver and owner, so the state left by the first removal cannot make
  // the second one pass.
  for (const auto& removal : removals) {
    SCOPED_TRACE(removal.Name);
    TScriptedMessageService boxes;
    TFakeOwner owner;
    auto t = NotingDriver(owner);
    t->ProcessReceivedBytes(false, E8Frame());
    ASSERT_TRUE(t->TransponderInField());
    t->ProcessReceivedBytes(false, removal.Frame);
    EXPECT_FALSE(t->TransponderInField());
    EXPECT_EQ(t->aktChipNr, -1);
    EXPECT_EQ(t->LastErrorCode, ChipErrNone);
  }
}

// --- reading from a station ----------------------------------------------------------

class SICardReadFixture : public SIStationFixture {
protected:
  // Brings up a simulated station that does not send cards by itself, then starts the driver and
  // checks that it took up the station's protocol. The function has to return void, because
  // ASSERT_EQ leaves it with a plain return.
  void StartReadout(bool AExtended) {
    TSISimStation st;
    st.ModeId = 5;
    st.AutoSend = false;
    st.ExtendedProtocol = AExtended;
    StartSimulator(st);
    Treiber->StartLeseStation();
    ASSERT_EQ(Treiber->IsExtended, AExtended);
  }

  // The cast is unchecked and relies on the queued cards being SI cards in these tests. An index
  // past the queue throws through at, and the reference is good only while the entry stays queued.
  const TSIControlCard& Card(size_t I = 0) {
    return static_cast<const TSIControlCard&>(*Treiber->ControlcardListe.at(I));
  }
};

struct ReadCase {
  uint8_t Kind;
  uint32_t Nr;
  int Punches;
  bool Extended;
  bool With192 = false;
};

// Used by the test framework to name a failing case. The kind is cast to int because a uint8_t
// would be printed as a character.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) {
  return os << "kind " << int(c.Kind) << ", " << c.Punches << " punches" << (c.Extended ? ", extended" : ", legacy")
            << (c.With192 ? ", 192" : "");
}

// Number is what the station announces, Memory is what the block reads return. Both carry ANr
// here; the failure tests make them differ on purpose.
TSISimCard SimCard(uint8_t AKind, uint32_t ANr, const std::vector<TCardPunch>& APunches) {
  TSISimCard card;
  card.Kind = AKind;
  card.Number = ANr;
  card.Memory = AKind == 5   ? SICard5Image(ANr, APunches)
                : AKind == 6 ? SICard6Image(ANr, APunches)
                             : SICard8FamilyImage(AKind, ANr, APunches);
  return card;
}

class SICardReads : public SICardReadFixture, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SICardReads, EveryKindIsReadWholeAndQueued) {
  const ReadCase& rc = GetParam();
  StartReadout(rc.Extended);
  Treiber->IsBSF192ExtMode = rc.With192;
  const auto punches = SomePunches(rc.Punches);
  Sim->InsertCard(SimCard(rc.Kind, rc.Nr, punches));
  ASSERT_EQ(WaitForCards(), 1u) << "error " << Treiber->LastErrorCode;
  const TSIControlCard& c = Card();
  EXPECT_EQ(c.ChipNr, static_cast<int32_t>(rc.Nr));
  EXPECT_EQ(c.SCVersion, rc.Kind);
  EXPECT_EQ(c.QuellCodeNr, 31);
  EXPECT_EQ(c.PunchCount(), rc.Punches);
  ExpectPunches(c, rc.Kind, punches);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 1);
  // A queued card is announced by exactly one message and no error, and the driver is left idle
  // with its card 6 state cleared, ready for the next insertion.
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);
  EXPECT_TRUE(Treiber->IsIdle());
  EXPECT_FALSE(Treiber->IsReadingSC6);
  EXPECT_EQ(LED.Status, ChipLSReady);
}

// The counts include empty cards, full ones such as 128 on a card 10, and 64 on a card 6, the most
// it keeps without the 192 mode. The cases with 150 and 192 punches therefore turn that mode on.
// Kinds 5 and 6 are read in both protocols, the others in the extended one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SICardReads,
    ::testing::Values(ReadCase{5, 312345, 12, false}, ReadCase{5, 65000, 0, false}, ReadCase{5, 412345, 30, true},
                      ReadCase{6, 700001, 0, false}, ReadCase{6, 700001, 20, false}, ReadCase{6, 700002, 64, false},
                      ReadCase{6, 700003, 40, true}, ReadCase{6, 700004, 150, true, true},
                      ReadCase{6, 700005, 192, true, true}, ReadCase{9, 1000001, 50, true},
                      ReadCase{9, 1000002, 0, true}, ReadCase{8, 2000001, 17, true}, ReadCase{7, 4000001, 20, true},
                      ReadCase{13, 6000001, 25, true}, ReadCase{10, 7000001, 0, true},
                      ReadCase{10, 7000002, 33, true}, ReadCase{10, 8000001, 128, true}));

TEST_F(SICardReadFixture, BlocksAreAskedOnlyAsFarAsThePunchesReach) {
  StartReadout(true);
  Sim->InsertCard(SimCard(10, 7000003, SomePunches(33)));
  ASSERT_EQ(WaitForCards(), 1u);
  std::vector<int> blocks;
  for (const auto& cmd : Sim->Commands())
    if (static_cast<uint8_t>(cmd[0]) == 0xEF) blocks.push_back(static_cast<uint8_t>(cmd[2]));
  // 33 punches take 132 bytes, four more than block 4 holds. Block 5 is asked for the last punch,
  // and blocks 6 and 7 are left out.
  EXPECT_EQ(blocks, (std::vector<int>{0, 3, 4, 5}));
}

TEST_F(SICardReadFixture, AnSiacGivesSubSecondsWhenAsked) {
  StartReadout(true);
  Treiber->ReadSIACMsPunches = true;
  const auto punches = SomePunches(45);
  TSISimCard card = SimCard(10, 8123456, punches);
  // Punch 45 lies in the second block of punches, so its fraction shows that sub-seconds are
  // matched to punches beyond the first 32. 0x40 is 64 / 256 of a second, hence 25 hundredths.
  std::vector<uint8_t> subs(45, 0);
  subs[0] = 0x80;
  subs[44] = 0x40;
  card.Memory = SICard8FamilyImage(10, 8123456, punches, -1, subs);
  Sim->InsertCard(card);
  ASSERT_EQ(WaitForCards(), 1u);
  EXPECT_EQ(Card().Posten[0].CodeZeit, ExpectedRecord(punches[0]).CodeZeit + 50);
  EXPECT_EQ(Card().Posten[44].CodeZeit, ExpectedRecord(punches[44]).CodeZeit + 25);
  EXPECT_EQ(Card().Posten[1].CodeZeit, ExpectedRecord(punches[1]).CodeZeit);
}

TEST_F(SICardReadFixture, AForgedCountOf255ReadsNoMoreThanTheCardHolds) {
  StartReadout(true);
  TSISimCard card = SimCard(10, 7000009, SomePunches(128));
  // Byte 22 holds the punch count. It is overwritten after the image is built, so all 128 punches
  // behind it are genuine.
  card.Memory[22] = '\xFF';
  Sim->InsertCard(card);
  ASSERT_EQ(WaitForCards(), 1u);
  EXPECT_EQ(Card().PunchCount(), 128);
  ExpectPunches(Card(), 10, SomePunches(128));
}

TEST_F(SICardReadFixture, WithoutBlocksToReadOnlyKindAndNumberAreQueued) {
  StartReadout(true);
  // Despite its name the list also governs the reading of a card 9. Empty, it leaves no block to
  // ask for, and kind and number come from the insertion message.
  Treiber->SICard6BlockListe.clear();
  Sim->InsertCard(SimCard(9, 1000123, SomePunches(5)));
  ASSERT_EQ(WaitForCards(), 1u);
  EXPECT_EQ(Card().ChipNr, 1000123);
  EXPECT_EQ(Card().SCVersion, 9);
  EXPECT_EQ(Card().Posten[0].CodeNr, 0);
  EXPECT_EQ(Sim->CommandCount(0xEF), 0);
}

TEST_F(SICardReadFixture, ALegacyCard6ReadAsksBlockZeroTwiceWhenTheListSaysSo) {
  StartReadout(false);
  Treiber->SICard6BlockListe = "08";
  Sim->InsertCard(SimCard(6, 700001, SomePunches(40)));
  ASSERT_EQ(WaitForCards(), 1u);
  std::vector<int> blocks;
  for (const auto& cmd : Sim->Commands())
    if (static_cast<uint8_t>(cmd[0]) == 0x61) blocks.push_back(static_cast<uint8_t>(cmd[1]));
  // The two entries of the list each lead to a request for block 0. Blocks 6 and 7 follow because
  // 40 punches go beyond the 32 of block 6.
  EXPECT_EQ(blocks, (std::vector<int>{0, 0, 6, 7}));
  EXPECT_EQ(Card().Nachname, "Mustermann");
}

struct FailCase {
  const char* Name;
  uint8_t Kind;
  bool Extended;
  int PullAfter;          // >= 0: the card leaves after so many answers
  uint32_t StoredNr;      // != 0: the card memory holds another number
  std::vector<TSISimFault> Faults;
};

std::ostream& operator<<(std::ostream& os, const FailCase& c) { return os << c.Name; }

class SICardReadFailures : public SICardReadFixture, public ::testing::WithParamInterface<FailCase> {};

TEST_P(SICardReadFailures, EndWithReadErrorAndQueueNothing) {
  const FailCase& fc = GetParam();
  StartReadout(fc.Extended);
  // The memory is built with the stored number, and the announced one is then set to 700001. Where
  // StoredNr is given the two disagree, and the driver must reject the card instead of queueing it
  // under either number.
  TSISimCard card = SimCard(fc.Kind, fc.StoredNr ? fc.StoredNr : 700001, SomePunches(40));
  card.Number = 700001;
  Sim->FaultNextAnswers(fc.Faults);
  Sim->InsertCard(card);  // read once the events are pumped
  if (fc.PullAfter >= 0) Sim->PullCardAfterAnswers(fc.PullAfter);
  EXPECT_EQ(WaitForCards(), 0u);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
  EXPECT_TRUE(Treiber->IsIdle());
  EXPECT_FALSE(Treiber->IsReadingSC6);
  // Lets a removal still under way reach the driver before the presence mark is checked.
  Settle();
  // A card taken out during its read is noted as gone; one left in stays.
  EXPECT_EQ(Treiber->TransponderInField(), fc.PullAfter < 0);
}

using F = TSISimFault;
// A leading None lets the first answer through, so the fault hits a later one. Three NAKs in a
// row, or a cut reply followed by two silences, use up the attempts, while a single NAK is
// survived in a test below. One bad checksum is enough to end the read.
INSTANTIATE_TEST_SUITE_P(
    Faults, SICardReadFailures,
    ::testing::Values(FailCase{"pulled during an extended read", 6, true, 1, 0, {}},
                      FailCase{"pulled during a legacy read", 6, false, 1, 0, {}},
                      FailCase{"another number in an extended card", 6, true, -1, 700002, {}},
                      FailCase{"another number in a legacy card", 6, false, -1, 700002, {}},
                      FailCase{"another number in an SI card 8", 8, true, -1, 700002, {}},
                      FailCase{"another number in an SI card 9", 9, true, -1, 700002, {}},
                      FailCase{"another number in an SI card 10", 10, true, -1, 700002, {}},
                      FailCase{"bad CRC", 8, true, -1, 0, {F::BadCrc}},
                      FailCase{"bad sum", 5, false, -1, 0, {F::BadCrc}},
                      FailCase{"NAK on every attempt", 10, true, -1, 0, {F::None, F::Nak, F::Nak, F::Nak}},
                      FailCase{"truncated reply", 6, true, -1, 0, {F::None, F::Truncated, F::Silence, F::Silence}}));

// A runner pulls the card while its blocks are read and the next runner
// puts another card in: the removal and the insertion come in place of a
// block's answer. The read of the first card ends with the read error and
// queues nothing of it; the card put in is read next, whole.
struct SwapCase {
  uint8_t Kind;
  bool Extended;
  int PullAfter;  // card answers before the swap
  int Punches;
  bool Quiet = true;  // false: the error is shown in a box, and the station restarted
};

std::ostream& operator<<(std::ostream& os, const SwapCase& c) {
  return os << "kind " << int(c.Kind) << (c.Extended ? ", extended" : ", legacy") << ", swapped after "
            << c.PullAfter << " answers" << (c.Quiet ? "" : ", error box");
}

class SICardSwaps : public SICardReadFixture, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SICardSwaps, EndTheReadWithReadErrorAndReadTheCardPutInNext) {
  const SwapCase& c = GetParam();
  StartReadout(c.Extended);
  Treiber->KeepQuiet = c.Quiet;
  const std::map<uint8_t, uint32_t> numbers{{5, 312001}, {6, 700001}, {8, 2000001}, {9, 1000001}, {10, 7000001}};
  const uint32_t first = numbers.at(c.Kind);
  const auto firstPunches = SomePunches(c.Punches);
  std::vector<TCardPunch> nextPunches = SomePunches(c.Punches);
  // The second card's punches get codes from 100 to 199 and times 17 s later, so a punch left over
  // from the first card would show. The shift is in whole seconds because a card 5 keeps no
  // fractions.
  for (auto& p : nextPunches) {
    p.Code = p.Code % 100 + 100;
    p.Time += 1700;
  }
  Sim->InsertCard(SimCard(c.Kind, first, firstPunches));
  Sim->SwapCardAfterAnswers(c.PullAfter, SimCard(c.Kind, first + 1, nextPunches));
  // The first card's error arrives before the second card, so the loop waits for the queue alone.
  // The limit of 20 seconds is real time and merely stops a hung test.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Treiber->ControlcardListe.empty() && std::chrono::steady_clock::now() < end)
    Dispatcher.WaitAndProcess(20);
  ASSERT_EQ(Treiber->ControlcardListe.size(), 1u);
  EXPECT_EQ(Card().ChipNr, static_cast<int32_t>(first + 1));
  EXPECT_EQ(Card().PunchCount(), c.Punches);
  ExpectPunches(Card(), c.Kind, nextPunches);
  // The error is told once, either by a posted message or by a box, so the two are counted
  // together. The next line then checks that it took the way the case asks for.
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER) + static_cast<int>(Boxes.Shown.size()), 1);
  EXPECT_EQ(Boxes.Shown.size(), c.Quiet ? 0u : 1u);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 1);
  EXPECT_TRUE(Treiber->IsIdle());
}

// With 0 the swap takes the place of the very first answer, with 1 it comes after one block has
// arrived and data of the first card is already held. The last two cases repeat a swap with the
// error box, in either protocol.
INSTANTIATE_TEST_SUITE_P(Kinds, SICardSwaps,
                         ::testing::Values(SwapCase{10, true, 1, 100}, SwapCase{9, true, 1, 40},
                                           SwapCase{8, true, 1, 20}, SwapCase{6, true, 1, 60},
                                           SwapCase{5, true, 0, 20}, SwapCase{6, false, 1, 60},
                                           SwapCase{6, false, 0, 60}, SwapCase{5, false, 0, 20},
                                           SwapCase{10, true, 1, 100, false}, SwapCase{6, false, 1, 60, false}));

// Noise with a false start before every answer of a card read: the read
// succeeds and the damage is told once for the read, not once per block.
TEST_F(SICardReadFixture, NoiseBeforeEveryAnswerOfAReadIsToldOnce) {
  StartReadout(true);
  // Eight faults cover the whole read: 100 punches need four blocks of punches, and blocks 0 and 3
  // come on top.
  Sim->FaultNextAnswers(std::vector<TSISimFault>(8, TSISimFault::StrayStx));
  const auto punches = SomePunches(100);
  Sim->InsertCard(SimCard(10, 7000003, punches));
  ASSERT_EQ(WaitForCards(), 1u) << "error " << Treiber->LastErrorCode;
  Settle();
  EXPECT_EQ(Card().PunchCount(), 100);
  EXPECT_LE(Owner.CountPosted(WM_CHIPFEHLER), 1);
}

TEST_F(SICardReadFixture, AReadAnsweredAfterANakStillSucceeds) {
  StartReadout(true);
  // The first answer passes and the second is refused once. The repeated request must succeed
  // without an error being posted.
  Sim->FaultNextAnswers({F::None, F::Nak});
  Sim->InsertCard(SimCard(8, 2000001, SomePunches(3)));
  ASSERT_EQ(WaitForCards(), 1u);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);
}

// A readout the window was told about stays queued when the next card's
// read has to reopen the port after a NAK.
TEST_F(SICardReadFixture, AQueuedCardSurvivesTheNextReadsRetry) {
  StartReadout(true);
  Sim->InsertCard(SimCard(8, 2000001, SomePunches(3)));
  ASSERT_EQ(WaitForCards(1), 1u);
  Sim->PullCard();
  Settle();
  // The NAK meets the first request for the second card, while the first card is still in the
  // queue. Reopening the port must leave that entry alone, and the order of arrival is kept.
  Sim->FaultNextAnswers({F::Nak});
  Sim->InsertCard(SimCard(9, 1000001, SomePunches(4)));
  ASSERT_EQ(WaitForCards(2), 2u);
  EXPECT_EQ(Card(0).ChipNr, 2000001);
  EXPECT_EQ(Card(1).ChipNr, 1000001);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 2);
}

// The window's timer, on the driver's clock: each pass of its event loop
// fires it once it is due.
class TTimerApp : public TAppService {
public:
  // Installs itself as the application service and remembers the one before, which the destructor
  // puts back. Such objects must therefore end in the reverse order of their creation.
  explicit TTimerApp(TChipClock& AClock) : FClock(AClock), FPrevious(SetAppService(this)) {}
  ~TTimerApp() override { SetAppService(FPrevious); }
  int Fired = 0;
  void ProcessMessages() override {
    const TChipClock::TTime now = FClock.Now();
    if (now >= FDue) {
      ++Fired;
      // The next firing is counted from now, not from the time it was due, so a long gap between
      // two passes leads to one firing and not to a burst.
      FDue = now + std::chrono::milliseconds(100);
    }
  }
  TCursor ScreenCursor() override { return crDefault; }
  void SetScreenCursor(TCursor) override {}
  std::uint32_t GetTickCount() override { return 0; }

private:
  TChipClock& FClock;
  TAppService* FPrevious;
  // Initialised from FClock, which is why that member has to be declared before this one.
  TChipClock::TTime FDue = FClock.Now() + std::chrono::milliseconds(100);
};

TEST_F(SICardReadFixture, AStationFallingSilentMidReadEndsWithReadErrorWhileTheWindowRuns) {
  StartReadout(true);
  // The silence limit is set far above the reply time-out of one second, so it cannot end the read
  // first.
  Treiber->StationSilenceMs = 60000;  // only the reply time-out ends each attempt
  Treiber->TImeOutSek = 1;
  TTimerApp app(*Clock);
  Sim->InsertCard(SimCard(10, 7000001, SomePunches(10)));
  Sim->SetSilent(true);
  // The card's read begins once the test pumps the insertion: every request
  // meets silence.
  EXPECT_EQ(WaitForCards(), 0u);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);
  // The first request and its repeats make at least three. The count is waited for because the
  // simulator may take in the last command after the driver has given up.
  EXPECT_GE(Sim->WaitForCommandCount(0xEF, 3, 10000), 3);
  // Shows that the driver kept the window's event loop running while it waited for the station.
  EXPECT_GT(app.Fired, 0);
  EXPECT_TRUE(Treiber->IsIdle());
}

// The card's trace lines; a slow machine may add lines of repeated attempts.
std::vector<std::string> CardTraceLinesOf(const std::vector<std::string>& ALines) {
  std::vector<std::string> out;
  for (const auto& l : ALines)
    if (l.rfind("   ## ", 0) != 0) out.push_back(l);
  return out;
}

TEST_F(SICardReadFixture, TheTraceListsTheCardOrMarksItInvalid) {
  auto CardTraceLines = [&] { return CardTraceLinesOf(Owner.Trace.Lines); };
  StartReadout(false);
  Treiber->Debugging = true;
  Treiber->DebugShowHex = false;
  Treiber->DebugForm = &Owner.Trace;
  TSISimCard card = SimCard(5, 12345, SomePunches(9));
  Sim->InsertCard(card);
  ASSERT_EQ(WaitForCards(1), 1u);
  std::vector<std::string> lines = CardTraceLines();
  // Two heading lines, version, clear, start and count make six; nine punches at seven to a line
  // add two more.
  ASSERT_EQ(lines.size(), 8u);  // seven punches on a line, then two
  EXPECT_NE(lines[1].find(" ---------- SICard no. 12345"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "Version 5");
  // A search with rfind from position 0 can match only at the start of the line, so this checks
  // the prefix and leaves the rest open.
  EXPECT_EQ(lines[3].rfind("Clear: 0 ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4].rfind("Start: 0 10:00:00", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5], "No of punches: 9");

  Sim->PullCard();
  Settle();
  // Cleared after the removal has been handled, so the lines counted below belong to the second
  // insertion alone.
  Owner.Trace.Lines.clear();
  card.Memory = SICard5Image(12345, SomePunches(9), false);
  Sim->InsertCard(card);
  // The card without its V is still queued, as the second entry. What marks it as invalid is the
  // trace, which then leaves out stamps and punches and ends after two lines.
  ASSERT_EQ(WaitForCards(2), 2u);
  lines = CardTraceLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(" ********** SICard no. 12345 Version 5 Invalid!!"), std::string::npos) << lines[1];
}

}  // namespace

}  // namespace chip_s_i_card_test
