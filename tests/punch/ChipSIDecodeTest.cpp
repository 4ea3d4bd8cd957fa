// Decoding of punch records, card numbers, station modes and system data.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/rtl/DateTime.h"
#include "tests/support/LogWatch.h"
#include "tests/punch/ChipSITestSupport.h"

namespace chip_s_i_decode_test {

namespace {

// Each int is narrowed to one char, so 0xD3 can be written plainly. The string keeps zero bytes,
// where a plain C string would end.
std::string B(std::initializer_list<int> AValues) {
  std::string s;
  for (int v : AValues) s.push_back(static_cast<char>(v));
  return s;
}

// The check covers the whole content, command byte included, and its two bytes are appended high
// byte first.
std::string WithCrc(std::string AContent) { return AContent + TSITreiber::CalcCRC(AContent); }

// 0xD3 record: code bytes, card bytes SI2 SI1 SI0, TD TH TL, sub-second byte.
std::string D3(int CN1, int CN0, int SI2, int SI1, int SI0, int TD, int TH, int TL, int TSS) {
  // 0x0D is the length, 13. It counts from CN1 to the last zero and leaves out the command byte,
  // itself and the CRC, so a field added here has to raise it.
  return WithCrc(B({0xD3, 0x0D, CN1, CN0, 0x00, SI2, SI1, SI0, TD, TH, TL, TSS, 0, 0, 0}));
}

// EXPECT is used because ASSERT cannot leave a function that returns a value. A refused frame is
// recorded as a failure and the fields of p are returned all the same.
TPunchValues Decode(const std::string& AFrame) {
  TBaseOnlineStempel p;
  EXPECT_TRUE(TSITreiber::DecodePunch(AFrame, p));
  return {p.opTyp, p.CodeNr, p.ChipNr, p.CodeTag, p.CodeZeit};
}

// The code number depends on the record kind. In 0xD3 only bit 0 of CN1 counts, so 0x01 0x2C is
// 300 and 0xFE 0x2C is 44. In 0x53 the top two bits of the second byte extend it: 0x43 with 0x10
// gives 256 + 16 = 272.
TEST(SIDecode, PunchRecords) {
  struct Case {
    const char* Name;
    // The sub-second byte also depends on the kind. In 0xD3 it counts 256ths, so 0xFF gives 25500
    // / 256, cut to 99. In 0x53 and 0x54 it counts steps of five hundredths, so 7 gives 35.
    std::string Frame;
    // Order: operation, code, card, weekday, time in hundredths of a second. TD 0x03 holds the
    // afternoon flag in bit 0 and weekday 1 above it; 0x1234 is 4660 s, so the first row is 466000
    // + 4320000 + 50 = 4786050. A high time byte of 0xF5 is an error: its low digit 5 is added to
    // 360000099 and the sub-seconds are left out, while 0xFF adds nothing.
    TPunchValues Want;
  } cases[] = {
      {"afternoon with half a second", D3(0, 31, 1, 0x30, 0x39, 0x03, 0x12, 0x34, 0x80),
       {0, 31, 12345, 1, 0x1234 * 100 + 4320000 + 50}},
      {"sub-second byte truncated", D3(0, 31, 1, 0x30, 0x39, 0x02, 0x00, 0x10, 0xFF), {0, 31, 12345, 1, 1600 + 99}},
      {"station error value, no sub-second", D3(0, 31, 1, 0x30, 0x39, 0x02, 0xF5, 0x00, 0x80),
       {0, 31, 12345, 1, 360000099 + 5}},
      {"station error 255", D3(0, 31, 1, 0x30, 0x39, 0x02, 0xFF, 0x00, 0x80), {0, 31, 12345, 1, 360000099}},
      {"unknown weekday", D3(0, 31, 1, 0x30, 0x39, 0x0E, 0x00, 0x01, 0), {0, 31, 12345, -1, 100}},
      {"no card", D3(0, 31, 0, 0, 0, 0x02, 0x00, 0x01, 0), {255, 31, -1, 1, 100}},
      {"nine-bit code", D3(0x01, 0x2C, 3, 0x30, 0x39, 0x00, 0, 1, 0), {0, 300, 312345, 0, 100}},
      {"code bits above nine ignored", D3(0xFE, 0x2C, 5, 0x30, 0x39, 0x0C, 0, 1, 0), {0, 44, 340025, 6, 100}},
      {"week counter bits ignored", D3(0, 31, 0x7A, 0x12, 0x00, 0x32, 0, 1, 0), {0, 31, 0x7A1200, 1, 100}},
      {"legacy S, ten-bit code, fifths", WithCrc(B({0x53, 0x43, 0x10, 2, 0x30, 0x39, 0, 0x00, 0x0A, 7})),
       {0, 272, 212345, 1, 1000 + 4320000 + 35}},
      {"legacy S error value", WithCrc(B({0x53, 0x02, 0x20, 2, 0x30, 0x39, 0, 0xFE, 0x00, 7})),
       {0, 32, 212345, 1, 360000099 + 14}},
      {"timer T", WithCrc(B({0x54, 0x04, 0x21, 2, 0x30, 0x39, 0, 0x00, 0x0A, 1})), {255, 33, -1, 2, 1005}},
      {"old record 3", B({0x33, 0x1F, 0x30, 0x39, 0x01, 0x00, 0x00}), {0, 31, 12345, -1, 25600}},
  };
  for (const auto& c : cases) {
    // A failure inside Decode points at the helper, so the name is needed to find the row.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Decode(c.Frame), c.Want);
  }
}

TEST(SIDecode, ShortFramesAndOtherBytesAreNoPunch) {
  // One p serves all calls. Only the return value is checked, so nothing is fixed about what a
  // refused frame leaves in it.
  TBaseOnlineStempel p;
  EXPECT_FALSE(TSITreiber::DecodePunch(B({0xD3, 0x0D, 0x00}), p));
  EXPECT_FALSE(TSITreiber::DecodePunch(B({0x53, 1, 2, 3}), p));
  EXPECT_FALSE(TSITreiber::DecodePunch(B({0x33, 1, 2}), p));
  EXPECT_FALSE(TSITreiber::DecodePunch(B({0x70, 1, 2}), p));
  EXPECT_FALSE(TSITreiber::DecodePunch("", p));
}

TEST(SIDecode, CardNumbersOfEverySeries) {
  struct Case {
    // With Kind 0, SI2 from 2 to 4 is a prefix worth 100000 each: 3 with 0x3039 gives 312345,
    // while 0 and 1 add nothing. From 5 on it is part of one binary number, 5 * 65536 + 12345 =
    // 340025. Kinds 5 and 7 keep the prefix rule for 9. With Kind 6, SI3 is the top byte and can
    // make the result negative.
    int SI3, SI2, SI1, SI0, Kind;
    int32_t Want;
  } cases[] = {
      {0, 1, 0x30, 0x39, 0, 12345},     {0, 0, 0x30, 0x39, 0, 12345},
      {0, 3, 0x30, 0x39, 0, 312345},    {0, 4, 0xFF, 0xFF, 0, 465535},
      {0, 5, 0x30, 0x39, 0, 340025},    {0, 0x0F, 0x42, 0x40, 0, 1000000},
      {0, 0x7A, 0x12, 0x00, 0, 8000000}, {0x01, 0x0F, 0x42, 0x40, 6, 17777216},
      {0, 9, 0x30, 0x39, 5, 912345},    {0, 9, 0x30, 0x39, 7, 912345},
      {0x80, 0, 0, 1, 6, INT32_MIN + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Want);
    EXPECT_EQ(TSITreiber::DecodeSICardNr(c.SI3, c.SI2, c.SI1, c.SI0, c.Kind), c.Want);
  }
}

TEST(SIDecode, StationModesAreNormalised) {
  struct Case {
    // The rows fit a value cut to its low six bits: 114 is 64 + 50, 178 is 128 + 50, 243 is 192 +
    // 51. After that 49 to 52 stay, 53 and above become 2, and 6 is folded into 7.
    int Raw, Want;
  } cases[] = {{2, 2},   {6, 7},   {7, 7},   {5, 5},    {20, 20},  {49, 49},  {50, 50},  {51, 51},
               {52, 52}, {53, 2},  {60, 2},  {114, 50}, {115, 51}, {116, 52}, {178, 50}, {243, 51},
               {244, 52}, {245, 2}, {255, 2}};
  for (const auto& c : cases) EXPECT_EQ(TSITreiber::NormaliseModeId(c.Raw), c.Want) << c.Raw;
  EXPECT_EQ(TSITreiber::SIModeName(4), "Ziel");
  EXPECT_EQ(TSITreiber::SIModeName(17), "SIAC-Wartung (AIR+)");
  EXPECT_EQ(TSITreiber::SIModeName(99), "Posten");
}

TEST(SIDecode, StationDatesAndTimes) {
  // The bytes are year, month and day; 24 is read as 2024 and 95 as 1995. All zeros give 0, but an
  // impossible date such as 30 February gives 1900-01-01, so the two can be told apart.
  const uint8_t none[] = {0, 0, 0}, y2024[] = {24, 6, 1}, y1995[] = {95, 1, 2}, bad[] = {24, 2, 30};
  EXPECT_EQ(TSITreiber::DecodeStationDate(none), 0);
  EXPECT_EQ(TSITreiber::DecodeStationDate(y2024), EncodeDate(2024, 6, 1));
  EXPECT_EQ(TSITreiber::DecodeStationDate(y1995), EncodeDate(1995, 1, 2));
  EXPECT_EQ(TSITreiber::DecodeStationDate(bad), EncodeDate(1900, 1, 1));
  // Bit 0 of the first byte adds half a day to the seconds in the other two, here 43200 + 60.
  // 0xA8C0 is itself 43200, a full half day, and is turned into 0.
  const uint8_t pm[] = {0x01, 0x00, 0x3C}, badTime[] = {0x00, 0xA8, 0xC0};
  EXPECT_DOUBLE_EQ(TSITreiber::DecodeStationTime(pm), (43200 + 60) / 86400.0);
  EXPECT_EQ(TSITreiber::DecodeStationTime(badTime), 0);
}

// System data as the station stores it: block 0 and block 7 matter.
TPostenDaten SystemData(int AMode, int ACode, int AProtocol, uint16_t AHWCfg, bool AValid) {
  TPostenDaten p;
  // This flag decides how the board number is read: four bytes when set, two when cleared, as the
  // legacy case below relies on.
  p.IsBS7Posten = true;
  const uint8_t b0[16] = {0x00, 0x01, 0xE2, 0x40, 0, '6', '5', '6', 14, 5, 10,
                          static_cast<uint8_t>(AHWCfg >> 8), static_cast<uint8_t>(AHWCfg), 0x8C, 0, 0};
  std::memcpy(p.OrgDaten[0], b0, 16);
  p.OrgDaten[3][3] = 0xFF;
  uint8_t* b7 = p.OrgDaten[7];
  b7[1] = static_cast<uint8_t>(AMode);
  b7[2] = static_cast<uint8_t>(ACode);
  b7[3] = 0x35;
  b7[4] = static_cast<uint8_t>(AProtocol);
  // Only the period is spoilt. Mode, code and protocol stay filled in, so a test can see that they
  // are ignored.
  if (!AValid) std::memset(b7 + 8, 0xFF, 8);
  return p;
}

TEST(SIDecode, SystemData) {
  // Decoding needs neither owner nor port. The results go into p, and the version and protocol
  // flags also into the driver, so both are checked.
  auto t = TSITreiber::CreateSITreiber(nullptr, "", nullptr, nullptr, 1, false);
  TPostenDaten p = SystemData(6, 31, 0x13, 0x8107, true);
  t->DecodePostenDaten(p);
  EXPECT_TRUE(p.wPeriod.IsValid);
  EXPECT_EQ(p.wPeriod.ModeId, 7);
  EXPECT_EQ(p.wPeriod.CodeNr, 31);
  EXPECT_TRUE(p.wPeriod.CPCExtendedProtocol);
  EXPECT_TRUE(p.wPeriod.CPCAutoSend);
  EXPECT_TRUE(p.wPeriod.CPCPAssword);
  EXPECT_TRUE(p.wPeriod.SignalOpt);
  EXPECT_TRUE(p.wPeriod.SignalAkust);
  EXPECT_EQ(p.SoftVersion, "656");
  EXPECT_EQ(t->BSFVersion, 656);
  EXPECT_EQ(p.Boardnumber, 0x0001E240);
  EXPECT_EQ(p.ProdDate, EncodeDate(2014, 5, 10));
  EXPECT_EQ(p.HWCfg, 0x8107);
  EXPECT_TRUE(p.CfgValid);
  EXPECT_EQ(p.Cfg1, 0x01);
  EXPECT_TRUE(p.RTClock);
  EXPECT_EQ(p.BoardVersionAlt, 7);
  EXPECT_TRUE(p.Is192ExtMode);
  EXPECT_TRUE(t->IsBSF192ExtMode);
  EXPECT_TRUE(t->IsExtended);
  EXPECT_TRUE(t->IsAutoSend);
}

TEST(SIDecode, SystemDataWithoutPeriodTellsAnSrrDongleFromAStation) {
  auto t = TSITreiber::CreateSITreiber(nullptr, "", nullptr, nullptr, 1, false);
  // Mode 3 and code 44 must not come through. The protocol byte has the auto-send bit clear here
  // and set in the second record, yet the expected flags are the opposite, so they follow from the
  // hardware configuration.
  TPostenDaten dongle = SystemData(3, 44, 0x01, 0x6F21, false);
  t->DecodePostenDaten(dongle);
  EXPECT_EQ(dongle.wPeriod.ModeId, 20);
  EXPECT_EQ(dongle.wPeriod.CodeNr, 0);
  EXPECT_TRUE(dongle.wPeriod.CPCAutoSend);
  EXPECT_TRUE(t->IsAutoSend);
  EXPECT_FALSE(t->IsExtended);

  // The same driver is used again on purpose: the auto-send flag left true by the dongle has to be
  // set back.
  TPostenDaten other = SystemData(3, 44, 0x03, 0x8107, false);
  t->DecodePostenDaten(other);
  EXPECT_EQ(other.wPeriod.ModeId, 2);
  EXPECT_EQ(other.wPeriod.CodeNr, 0);
  EXPECT_FALSE(other.wPeriod.CPCAutoSend);
  EXPECT_FALSE(t->IsAutoSend);
}

TEST(SIDecode, FirmwareWithoutDigitsGetsTheDefaultVersion) {
  auto t = TSITreiber::CreateSITreiber(nullptr, "", nullptr, nullptr, 1, false);
  TPostenDaten ext = SystemData(2, 31, 3, 0x8107, true);
  std::memcpy(ext.OrgDaten[0] + 5, "x5 ", 3);
  t->DecodePostenDaten(ext);
  EXPECT_EQ(t->BSFVersion, 500);
  // The copy holds the same raw bytes, so the step from 500 to 270 comes from the station kind
  // alone.
  TPostenDaten legacy = ext;
  legacy.IsBS7Posten = false;
  t->DecodePostenDaten(legacy);
  EXPECT_EQ(t->BSFVersion, 270);
  EXPECT_EQ(legacy.Boardnumber, 0x0001);
}

// --- dispatch of received frames ---------------------------------------------

class SIDispatchTest : public ::testing::Test {
protected:
  TScriptedMessageService Boxes;
  TFakeOwner Owner;
  // Declared after Owner, so it is destroyed first and its pointer to Owner stays valid to the
  // end.
  std::unique_ptr<TSITreiber> T = TSITreiber::CreateSITreiber(&Owner, "", nullptr, nullptr, 1, true);
  // Quiet, errors are posted to Owner instead of shown. Idle, a frame is dispatched as soon as it
  // is cut instead of waiting in CmdLIste.
  void SetUp() override {
    T->KeepQuiet = true;
    T->SetIsIdle(true);
  }
  void Feed(const std::string& AContent) { T->ProcessReceivedBytes(false, SISimFrame(AContent)); }
};

TEST_F(SIDispatchTest, ARecordWithABadCheckIsDroppedAndReported) {
  std::string bad = D3(0, 31, 1, 0x30, 0x39, 0x02, 0, 1, 0);
  // One flipped bit spoils the check but leaves length and framing intact.
  bad.back() = static_cast<char>(bad.back() ^ 1);
  Feed(bad);
  Feed(B({0x33, 0x1F, 0x30, 0x39, 0x01, 0x00, 0x77}));
  EXPECT_EQ(T->PunchListe->GetCount(), 0);
  EXPECT_EQ(T->LastErrorCode, ChipErrRead);
  ASSERT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 2);
  EXPECT_EQ(Owner.Posted[0].WParam, 1);  // the time-taking flag
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
}

TEST_F(SIDispatchTest, TimerRecordsNeedNoCheckAndCrcCheckingCanBeSwitchedOff) {
  std::string timer = WithCrc(B({0x54, 0x04, 0x21, 2, 0x30, 0x39, 0, 0x00, 0x0A, 1}));
  timer.back() = static_cast<char>(timer.back() ^ 1);
  Feed(timer);
  EXPECT_EQ(T->PunchListe->GetCount(), 1);
  T->DoCRC = false;
  std::string bad = D3(0, 31, 1, 0x30, 0x39, 0x02, 0, 1, 0);
  bad.back() = static_cast<char>(bad.back() ^ 1);
  Feed(bad);
  EXPECT_EQ(T->PunchListe->GetCount(), 2);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 2);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);
}

TEST_F(SIDispatchTest, CardEventsAndUnknownSubCommands) {
  T->ReadAuto = false;  // the events alone; reading the card needs a station
  Feed(B({'F', 'X'}));
  EXPECT_EQ(T->LastErrorCode, ChipErrUnknownCommand);
  Feed(B({'F', 'I'}));
  EXPECT_EQ(T->aktSIKartenVersion, 5);
  EXPECT_TRUE(T->TransponderInField());
  Feed(B({'F', 'O'}));
  EXPECT_FALSE(T->TransponderInField());
  Feed(WithCrc(B({0xE8, 0x06, 0x00, 0x1F, 0x0F, 0x7A, 0x12, 0x00})));
  EXPECT_EQ(T->aktSIKartenVersion, 10);
  EXPECT_EQ(T->aktChipNr, 8000000);
  // The series byte 0x03 fits no card here. Version 10 and card 8000000 from the event before must
  // be cleared, not kept.
  Feed(WithCrc(B({0xE8, 0x06, 0x00, 0x1F, 0x03, 0x7A, 0x12, 0x00})));
  EXPECT_EQ(T->aktSIKartenVersion, 0);
  EXPECT_EQ(T->aktChipNr, -1);
  EXPECT_EQ(T->LastErrorCode, ChipErrRead);
  EXPECT_EQ(T->PunchListe->GetCount(), 0);
}

TEST_F(SIDispatchTest, PunchTraceInDebugMode) {
  T->Debugging = true;
  T->DebugForm = &Owner.Trace;
  Feed(D3(0, 31, 1, 0x30, 0x39, 0x03, 0x12, 0x34, 0x80));
  const auto& lines = Owner.Trace.Lines;
  // ASSERT, because with fewer lines the index size() - 2 below could wrap round.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[lines.size() - 2].find(" ---------- SICard no. 12345   ->1"), std::string::npos);
  EXPECT_EQ(lines.back().rfind("Codeno 31  Time 1 ", 0), 0u) << lines.back();
}

// A driver whose queue refuses punches from the Nth on, as a full memory
// or a broken list would.
class TRefusingSITreiber : public TSITreiber {
public:
  int Accept = 0;

protected:
  void QueuePunch(const TBaseOnlineStempel& APunch) override {
    // The count is tested before it is lowered: with Accept at 1 the first punch passes and the
    // second throws. Throwing before the base call leaves the queue untouched.
    if (Accept-- <= 0) throw Exception("Liste voll");
    TSITreiber::QueuePunch(APunch);
  }
};

TEST_F(SIDispatchTest, APunchThatCannotBeQueuedIsLoggedWithItsBytesAndReportedNotAnnounced) {
  auto refusing = TBaseChipTreiber::CreateTreiber<TRefusingSITreiber>(&Owner, "", nullptr, nullptr, 1, true);
  refusing->KeepQuiet = true;
  refusing->SetIsIdle(true);
  refusing->Accept = 1;
  // The expectation has to stand before the bytes are fed. 0x20 is code 32, so the text belongs to
  // the second record.
  logwatch::ExpectError("Stempel verloren, Bytes: D3 0D 00 20");
  const std::string first = D3(0, 31, 1, 0x30, 0x39, 0x03, 0x12, 0x34, 0x80);
  const std::string lost = D3(0, 32, 1, 0x30, 0x39, 0x03, 0x12, 0x35, 0x80);
  // Both frames go in with one call, so the failure of the second must not take back the first.
  refusing->ProcessReceivedBytes(false, SISimFrame(first) + SISimFrame(lost));

  EXPECT_EQ(refusing->PunchListe->GetCount(), 1);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 1);  // only for the punch that was queued
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);
  EXPECT_EQ(refusing->LastErrorCode, ChipErrRead);
  bool withCause = false;
  for (const TLogEntry& e : logwatch::Entries())
    withCause = withCause || (e.Level == TLogLevel::Error && e.Cause == "Liste voll");
  EXPECT_TRUE(withCause);
}

}  // namespace

}  // namespace chip_s_i_decode_test
