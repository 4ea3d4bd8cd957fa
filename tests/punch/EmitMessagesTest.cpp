// Decoding of Emit reader messages: one frame of each kind built byte by
// byte, the conversions as tables of cases, and frames cut short or forged.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/WKZeit.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "punch/EmitMessages.h"

namespace emit_messages_test {

namespace {

// STX, TAB and ETX frame the ECU and online messages. The byte readers' frames and the ETR text
// lines use none of them.
constexpr char STX = 2, TAB = 9, ETX = 3;
// The decoders take the current time from the context, never from the clock in these tests, so a
// timestamp they fill in can be compared exactly.
const TDateTime Jetzt = EncodeDateTime(2026, 5, 16, 10, 11, 12, 0);

// Sets only the reader type and the time. The other context fields keep their defaults, so a test
// that depends on finish codes or on an ETS time channel has to set them itself.
TEmitDecodeContext Ctx(uint8_t AemTyp) {
  TEmitDecodeContext ctx;
  ctx.emTyp = AemTyp;
  ctx.Jetzt = Jetzt;
  return ctx;
}

// APos counts from 1, as in the frame layouts. The bytes overwrite as many as they bring, so the
// frame keeps its length only while APos + size - 1 stays within it; past the end, replace would
// lengthen the string.
void Put(std::string& AFrame, int APos, const std::string& ABytes) { AFrame.replace(APos - 1, ABytes.size(), ABytes); }
void PutByte(std::string& AFrame, int APos, int AValue) { AFrame[APos - 1] = static_cast<char>(AValue); }

// AText must not be longer than ALen: the difference is unsigned and would wrap to a huge count.
std::string Padded(const std::string& AText, size_t ALen) { return AText + std::string(ALen - AText.size(), ' '); }

// Adds the bytes modulo 256 over the half-open range from AFrom to ATo. These indexes count from
// 0, unlike the positions of Put: Sum(f, 0, 216) covers positions 1 to 216.
uint8_t Sum(const std::string& ABytes, size_t AFrom, size_t ATo) {
  uint8_t sum = 0;
  for (size_t i = AFrom; i < ATo; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(ABytes[i]));
  return sum;
}

// A card image of the byte readers: card 0x0A0B0C, week 23, year AYear,
// slot i code 30+i at 100*i seconds, text "Lauf 1".
void FillCardImage(std::string& AFrame, int AChipNr, int AWeek, int AYear, int AFirstCode, int AText) {
  // The card number is stored low byte first, so 0C 0B 0A reads as 0x0A0B0C.
  Put(AFrame, AChipNr, std::string("\x0C\x0B\x0A", 3));
  PutByte(AFrame, AWeek, 23);
  // 91 must come out as 1991. It is the lowest two-digit year taken as 19xx in these tests; 90 is
  // read as 2090.
  PutByte(AFrame, AYear, 91);
  for (int i = 0; i < 50; ++i) {
    PutByte(AFrame, AFirstCode + 3 * i, 30 + i);
    // Each slot takes three bytes: the code, then the seconds as two bytes, low byte first. The
    // first slot holds 100 (64 00), the last 5000 (88 13).
    Put(AFrame, AFirstCode + 3 * i + 1, std::string(IntToBytes(100 * (i + 1))).substr(0, 2));
  }
  // The 50 slots take 150 bytes, so each caller's AText is its AFirstCode + 150 (11 and 161, 27
  // and 177, 9 and 159). The 56 characters then end right before the checksum, or at the end of
  // the ETR image.
  Put(AFrame, AText, Padded("Lauf 1", 56));
}

std::string Frame250Card() {
  std::string f(217, '\0');
  Put(f, 1, "\xFF\xFF");
  FillCardImage(f, 3, 7, 8, 11, 161);
  // The checksum is the negated sum of the 216 bytes before it, the two leading FF included, so
  // that all 217 bytes add up to 0 modulo 256.
  PutByte(f, 217, static_cast<uint8_t>(-Sum(f, 0, 216)));
  return f;
}

std::string FrameMTRCard() {
  std::string f(234, '\0');
  Put(f, 1, "\xFF\xFF\xFF\xFF");
  // 230 is what remains of the 234 bytes after the four FF; the status frame holds 55 of 59 by the
  // same count.
  PutByte(f, 5, 230);
  PutByte(f, 6, 'M');
  Put(f, 7, std::string("\x39\x30", 2));          // 12345
  Put(f, 9, std::string("\x13\x03\x04\x05\x06\x07", 6));
  FillCardImage(f, 21, 24, 25, 27, 177);
  // Here the checksum is the plain sum, not its negative as in the 250 frames. It stands in the
  // last byte but one, and the final byte stays zero.
  PutByte(f, 233, Sum(f, 0, 232));
  return f;
}

std::string FrameMTRStatus() {
  std::string f(59, '\0');
  Put(f, 1, "\xFF\xFF\xFF\xFF");
  PutByte(f, 5, 55);
  PutByte(f, 6, 'S');
  Put(f, 7, std::string("\x39\x30", 2));
  Put(f, 9, std::string("\x13\x03\x04\x05\x06\x07", 6));
  PutByte(f, 17, 1);
  // The package numbers are four bytes wide, low byte first. 70000 does not fit in 16 bits, so a
  // decoder that read only two bytes would fail the test.
  Put(f, 18, IntToBytes(70000));
  Put(f, 22, IntToBytes(3));
  Put(f, 26, IntToBytes(65000));
  // Seven numbers of four bytes fill positions 30 to 57, right up to the checksum at 58.
  for (int i = 0; i < 7; ++i) Put(f, 30 + 4 * i, IntToBytes(1000 + i));
  PutByte(f, 58, Sum(f, 0, 57));
  return f;
}

std::string HexImage(const std::string& ABytes) {
  std::string text;
  for (char c : ABytes) {
    // Each half byte is added to '0', so 10 to 15 become ':' to '?' and not letters: 0x0C gives
    // "0<". The cast to uint8_t matters for bytes from 0x80 up, where a signed char would shift
    // down to a negative number.
    text.push_back(static_cast<char>('0' + (static_cast<uint8_t>(c) >> 4)));
    text.push_back(static_cast<char>('0' + (static_cast<uint8_t>(c) & 15)));
  }
  return text;
}

std::string FrameETRCard() {
  std::string image(214, '\0');
  FillCardImage(image, 1, 5, 6, 9, 159);
  // The K and 18 blanks put the time text at positions 20 to 29 and the card image at 30, two
  // characters for each of its 214 bytes.
  return "K" + std::string(18, ' ') + "012:34.567" + HexImage(image) + "\r";
}

std::string ECU(const std::vector<std::string>& AFields) {
  std::string f(1, STX);
  // The TAB goes between fields only: none follows STX and none precedes ETX.
  for (size_t i = 0; i < AFields.size(); ++i) f += (i ? std::string(1, TAB) : std::string()) + AFields[i];
  return f + ETX;
}

// Checks what FillCardImage wrote, whichever frame carried it. Reader-specific values such as
// MTRId and TimeStamp are left to the calling test.
void ExpectCardImage(const TEmitControlCard& ACard) {
  EXPECT_EQ(ACard.ChipNr, 0x0A0B0C);
  EXPECT_EQ(ACard.StartNr, -1);
  EXPECT_EQ(ACard.ProdWeek, 23);
  EXPECT_EQ(ACard.ProdYear, 1991);
  EXPECT_EQ(ACard.InfoStr, "Lauf 1");
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(ACard.Posten[i].CodeNr, 30 + i) << i;
    EXPECT_EQ(ACard.Posten[i].CodeTag, -1) << i;
    // The image holds whole seconds, while CodeZeit counts hundredths: 100 s in the first slot
    // becomes 10000.
    EXPECT_EQ(ACard.Posten[i].CodeZeit, 10000 * (i + 1)) << i;
  }
  // The image fills only 50 slots of the card; those behind them must stay empty.
  EXPECT_EQ(ACard.Posten[50].CodeNr, 0);
  EXPECT_EQ(ACard.Posten[199].CodeNr, 0);
}

}  // namespace

// --- byte messages

TEST(EmitMessages, Decodes250Card) {
  const auto card = Decode250Card(Frame250Card(), Ctx(Emit250Reader));
  ASSERT_TRUE(card);
  ExpectCardImage(*card);
  EXPECT_EQ(card->emTyp, Emit250Reader);
  EXPECT_EQ(card->MTRId, 0);
  // The 250 frame carries no time of its own, so the card gets the time from the context.
  EXPECT_EQ(card->TimeStamp, Jetzt);
}

TEST(EmitMessages, Decodes250Punch) {
  std::string f = std::string("\xFF\xFF", 2) + std::string("\x0C\x0B\x0A", 3) + '\0' + char(12) + char(90) +
                  char(31) + '\0';
  // Unlike in the card frame, the two leading FF are left out: the sum runs over positions 3 to 9
  // only. It is 166 here, which makes the checksum byte 90.
  PutByte(f, 10, static_cast<uint8_t>(-Sum(f, 2, 9)));
  const auto punch = Decode250Punch(f, Ctx(Emit250Reader));
  ASSERT_TRUE(punch);
  EXPECT_EQ(punch->opTyp, 0);
  EXPECT_EQ(punch->CodeNr, 31);
  EXPECT_EQ(punch->ChipNr, 0x0A0B0C);
  EXPECT_EQ(punch->ProdWeek, 12);
  EXPECT_EQ(punch->ProdYear, 2090);
  EXPECT_EQ(punch->Uhrzeit, Jetzt);
}

TEST(EmitMessages, DecodesMTRCard) {
  const auto card = DecodeMTRCard(FrameMTRCard(), Ctx(EmitMTR));
  ASSERT_TRUE(card);
  ExpectCardImage(*card);
  EXPECT_EQ(card->MTRId, 12345);
  EXPECT_EQ(card->TimeStamp, EncodeDateTime(2019, 3, 4, 5, 6, 7, 0));
}

TEST(EmitMessages, DecodesMTRStatus) {
  const TMTRStatusRec s = DecodeMTRStatus(FrameMTRStatus());
  EXPECT_EQ(s.MTRId, 12345);
  EXPECT_EQ(s.CurrentTime, EncodeDateTime(2019, 3, 4, 5, 6, 7, 0));
  EXPECT_EQ(s.BatteryStatus, 1);
  EXPECT_EQ(s.RecentPackage, 70000);
  EXPECT_EQ(s.OldestPackage, 3);
  EXPECT_EQ(s.CurrentSessionStart, 65000);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(s.PrevSessionStart[i], 1000 + i);
}

// The status decoders return a plain record and have no empty result to give, so a frame that is
// too short ends in EAbort. A cut at 40 bytes falls inside the third previous session start.
TEST(EmitMessages, ShortMTRStatusAbortsTheOperation) {
  EXPECT_THROW(DecodeMTRStatus(""), EAbort);
  EXPECT_THROW(DecodeMTRStatus(FrameMTRStatus().substr(0, 40)), EAbort);
}

// --- text messages

TEST(EmitMessages, DecodesETRCard) {
  const auto card = DecodeETRCard(FrameETRCard(), Ctx(EmitETR));
  ASSERT_TRUE(card);
  ExpectCardImage(*card);
  EXPECT_EQ(card->MTRId, 0);
  // The text gives minutes, seconds and milliseconds but no day, so the timestamp is a bare time
  // of day without the date from the context.
  EXPECT_EQ(card->TimeStamp, EncodeTime(0, 12, 34, 567));
}

TEST(EmitMessages, ETRCharacterPairsWrapAroundOneByte) {
  // The reader only sends '0'..'?', but any character pair makes a byte.
  std::string f = FrameETRCard();
  // '/' lies one below '0', so "/0" is -16, which wraps to F0. '@' counts 16, so "@1" is 257 and
  // wraps to 01. "12" is 12 hex. Low byte first, that makes 0x1201F0.
  Put(f, 30, "/0@112");
  const auto card = DecodeETRCard(f, Ctx(EmitRTR));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->ChipNr, 0x1201F0);
  EXPECT_EQ(card->emTyp, EmitRTR);
}

TEST(EmitMessages, DecodesETRTime) {
  // 12 min 34.567 s are 75456 hundredths: the last digit is cut off, not rounded.
  EXPECT_EQ(DecodeETRTime("A        012:34.567\r"), 75456);
  EXPECT_EQ(DecodeETRTime("A        012:60.000\r"), WKZeitNull);
  EXPECT_EQ(DecodeETRTime("A        012:34"), WKZeitNull);
}

TEST(EmitMessages, DecodesOnlinePunch) {
  const std::string f = std::string{STX} + "N4711" + TAB + "C31" + TAB + "T12:00" + ETX;
  const auto punch = DecodeOnlinePunch(f, Ctx(EmitOnlineReader));
  ASSERT_TRUE(punch);
  EXPECT_EQ(punch->opTyp, 0);
  EXPECT_EQ(punch->ChipNr, 4711);
  EXPECT_EQ(punch->CodeNr, 31);
  // The message has no production week or year; both are set to 100. Its T field is not used
  // either: the punch time is the context's.
  EXPECT_EQ(punch->ProdWeek, 100);
  EXPECT_EQ(punch->ProdYear, 100);
  EXPECT_EQ(punch->Uhrzeit, Jetzt);
}

TEST(EmitMessages, OnlinePunchWithoutNumbersIsDropped) {
  const std::string bad[] = {
      std::string{STX} + "N4711" + ETX,                        // no TAB
      std::string{STX} + "Nx" + TAB + "C31" + TAB + ETX,       // card no number
      std::string{STX} + "N4711" + TAB + "Cab" + TAB + ETX,    // code no number
      std::string{STX} + "N4711" + TAB + "C31" + ETX,          // no second TAB
      std::string{STX} + "N4711" + TAB + "C70000" + TAB + ETX, // code beyond 16 bits
      std::string{STX},
  };
  for (const std::string& f : bad) EXPECT_FALSE(DecodeOnlinePunch(f, Ctx(EmitOnlineReader))) << f;
}

TEST(EmitMessages, DecodesECUCard) {
  TEmitDecodeContext ctx = Ctx(EmitECU);
  // 246 is listed as a finish code and keeps its number below. 241 and 245, which are not listed,
  // come out as 250, while 248 stays as it is.
  ctx.EmitZielCodeNr = {246};
  const std::string f = ECU({"N123456", "S654321", "Y77", "P0-0-00:00:00.000", "P1-31-00:01:02.340",
                             "P2-245-00:10:00.000", "P3-248-00:11:00.000", "P4-246-00:12:00.000",
                             "Q5-241-x-01:00:00.000-y", "Q6-32-x", "P201-33-00:00:01.000", "RNina Muster"});
  ASSERT_TRUE(IsECUCardMsg(f));
  const auto card = DecodeECUCard(f, ctx);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->ChipNr, 123456);
  EXPECT_EQ(card->SerienNr, 654321);
  EXPECT_EQ(card->MTRId, 77);
  EXPECT_EQ(card->InfoStr, "654321  Nina Muster");
  EXPECT_EQ(card->TimeStamp, Jetzt);
  // Posten counts from 1 here, and the unit's slots move up by one, so P1 lands in Posten 2. P201
  // is out of range and leaves no trace. A Q field has its time one part later; Q6 has none and
  // keeps its code with WKZeitNull.
  struct { int Posten; int Code; int32_t Zeit; } expected[] = {
      {1, 0, 0}, {2, 31, 6234}, {3, 250, 60000}, {4, 248, 66000}, {5, 246, 72000},
      {6, 250, 360000}, {7, 32, WKZeitNull}, {8, 0, WKZeitNull}, {200, 0, WKZeitNull},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(card->Posten[e.Posten - 1].CodeNr, e.Code) << e.Posten;
    EXPECT_EQ(card->Posten[e.Posten - 1].CodeZeit, e.Zeit) << e.Posten;
    EXPECT_EQ(card->Posten[e.Posten - 1].CodeTag, -1) << e.Posten;
  }
}

TEST(EmitMessages, ECUCardWithoutCardNumberTakesTheSerialNumber) {
  const auto card = DecodeECUCard(ECU({"S654321", "P0-0-00:00:00.000", "Pzz-31-00:00:01.000"}), Ctx(EmitECU));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->ChipNr, 654321);
  // A slot field whose number cannot be read is dropped without losing the rest of the card.
  EXPECT_EQ(card->Posten[1].CodeNr, 0);
}

TEST(EmitMessages, ECUSlotNumbersStayWithinTheCard) {
  // Slot 200 is the last the unit may name; it falls off the end when the
  // slots move up by one. Anything beyond, or negative, is ignored.
  const auto card = DecodeECUCard(ECU({"N1", "P200-40-00:00:09.000", "P-1-41-00:00:01.000",
                                       "P99999999999-42-00:00:01.000", "Q200-43", "P", "Q", "Y9",
                                       "P201-44-00:00:01.000", "P100000-45-00:00:01.000"}),
                                  Ctx(EmitECU));
  ASSERT_TRUE(card);
  for (const TStempelRec& slot : card->Posten) EXPECT_EQ(slot.CodeNr, 0);
  EXPECT_EQ(card->emTyp, EmitECU);
  // Y9 stands behind several unusable slot fields: a bad slot must not stop the fields after it
  // from being read.
  EXPECT_EQ(card->MTRId, 9);
  EXPECT_EQ(card->TimeStamp, Jetzt);
}

TEST(EmitMessages, DecodesECUPunch) {
  const std::string f = ECU({"N4711", "C31", "E10:20:30.456", "M1", "Y77"});
  ASSERT_TRUE(IsECUPunchMsg(f));
  const auto punch = DecodeECUPunch(f, Ctx(EmitECU));
  ASSERT_TRUE(punch);
  EXPECT_EQ(punch->ChipNr, 4711);
  EXPECT_EQ(punch->CodeNr, 31);
  // The E field has only a time of day; the date comes from the context.
  EXPECT_EQ(punch->Uhrzeit, DateOf(Jetzt) + EncodeTime(10, 20, 30, 456));
  // Card number 0, code 0 and time 00:00:00.000 each count as missing, just like an absent E
  // field. A punch at exactly midnight is therefore dropped.
  for (const std::string& bad : {ECU({"N0", "C31", "E10:20:30.456"}), ECU({"N4711", "C0", "E10:20:30.456"}),
                                 ECU({"N4711", "C31", "E00:00:00.000"}), ECU({"N4711", "C31"})})
    EXPECT_FALSE(DecodeECUPunch(bad, Ctx(EmitECU)));
}

TEST(EmitMessages, DecodesETSTimeOnTheChosenChannelOnly) {
  const std::string f = ECU({"C90", "F..1.09:05:03.120"});
  ASSERT_TRUE(IsECUTimeMsg(f));
  TEmitDecodeContext ctx = Ctx(EmitECU);
  // The digit in "F..1." names the channel. As long as the context does not switch that channel
  // on, even a well-formed time gives no result.
  EXPECT_FALSE(DecodeECUTime(f, ctx));
  ctx.UseETSTime1 = true;
  const auto time = DecodeECUTime(f, ctx);
  ASSERT_TRUE(time);
  EXPECT_EQ(time->CodeNr, 90);
  // Zeit counts hundredths since midnight, 3270312 here, while Uhrzeit is the same moment with its
  // date and milliseconds.
  EXPECT_EQ(time->Zeit, 9 * 360000 + 5 * 6000 + 312);
  EXPECT_EQ(time->Uhrzeit, DateOf(Jetzt) + EncodeTime(9, 5, 3, 120));
  EXPECT_FALSE(DecodeECUTime(ECU({"C90", "F..1.09:05:03.12"}), ctx));   // field too short
  EXPECT_FALSE(DecodeECUTime(ECU({"Cx", "F..1.09:05:03.120"}), ctx));  // no code
}

TEST(EmitMessages, DecodesEmitagStatus) {
  const std::string f = ECU({"IECU1-V1.22-x", "A3700-12-85", "C90", "H3013", "M 4 - 9", "U24.12.2025",
                             "W13:14:15.000", "X2", "Y4242"});
  ASSERT_TRUE(IsECUStatusMsg(f));
  // Of the dashed fields only some parts are taken: type and version from I, the first and third
  // number from A. The M text is kept with its blanks, though its two numbers are read without
  // them, and U and W together make CurrentTime.
  const TEmitagStatusRec s = DecodeEmitagStatus(f, Ctx(EmitECU));
  EXPECT_EQ(s.EmitagTyp, "ECU1");
  EXPECT_EQ(s.SWVersion, "V1.22");
  EXPECT_EQ(s.BatteryVolt, 3700);
  EXPECT_EQ(s.BatteryPercent, 85);
  EXPECT_EQ(s.CodeNr, 90);
  EXPECT_TRUE(s.Loop1OK);
  EXPECT_TRUE(s.Loop2OK);
  EXPECT_TRUE(s.RadioOK);
  EXPECT_TRUE(s.GprsOK);
  EXPECT_EQ(s.Incidents, " 4 - 9");
  EXPECT_EQ(s.Incid1, 4);
  EXPECT_EQ(s.IncidN, 9);
  EXPECT_EQ(s.CurrentDate, EncodeDate(2025, 12, 24));
  EXPECT_EQ(s.CurrentTime, EncodeDateTime(2025, 12, 24, 13, 14, 15, 0));
  EXPECT_EQ(s.XMode, 2);
  EXPECT_EQ(s.EmitagId, 4242);
}

TEST(EmitMessages, EmitagStatusDefaultsAndFallbacks) {
  // Each field here is missing or unreadable in its own way, and the record still comes back with
  // fallback values. Without U and W, CurrentTime is midnight of the context's day. Only a frame
  // with no content at all aborts.
  const TEmitagStatusRec s = DecodeEmitagStatus(ECU({"IETS", "Ax", "H00", "Xq", "Yq", "Ma-b"}), Ctx(EmitECU));
  EXPECT_EQ(s.EmitagTyp, "ETS");
  EXPECT_EQ(s.SWVersion, "0.0");
  EXPECT_EQ(s.BatteryVolt, -1);
  EXPECT_EQ(s.BatteryPercent, -1);
  EXPECT_FALSE(s.Loop1OK);
  EXPECT_EQ(s.XMode, 7);
  EXPECT_EQ(s.EmitagId, -1);
  EXPECT_EQ(s.Incid1, 1);
  EXPECT_EQ(s.IncidN, 1);
  EXPECT_EQ(s.CurrentTime, DateOf(Jetzt));
  EXPECT_THROW(DecodeEmitagStatus("", Ctx(EmitECU)), EAbort);
}

TEST(EmitMessages, ECUMessageTests) {
  // A frame belongs to one kind at most. The fourth row has all the fields of a punch, but its Q
  // field makes it a card. The last row has no STX and is none of them.
  struct { std::string Frame; bool Status, Card, Punch, Time; } cases[] = {
      {ECU({"IECU1"}), true, false, false, false},
      {ECU({"N1", "P0-0-00:00:00.000"}), false, true, false, false},
      {ECU({"N1", "C31", "E10:00:00.000"}), false, false, true, false},
      {ECU({"N1", "C31", "E10:00:00.000", "Q1-2"}), false, true, false, false},
      {ECU({"C90", "F..0.10:00:00.000"}), false, false, false, true},
      {std::string("PN"), false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsECUStatusMsg(c.Frame), c.Status) << c.Frame;
    EXPECT_EQ(IsECUCardMsg(c.Frame), c.Card) << c.Frame;
    EXPECT_EQ(IsECUPunchMsg(c.Frame), c.Punch) << c.Frame;
    EXPECT_EQ(IsECUTimeMsg(c.Frame), c.Time) << c.Frame;
  }
}

// --- forged and cut frames

TEST(EmitMessages, EveryCutOfAFrameStaysInsideIt) {
  // Each longer prefix lives in a heap buffer of its own exact size, so a
  // read past its end is an overflow that the sanitizer reports.
  const TEmitDecodeContext ctx = Ctx(EmitECU);
  const std::string frames[] = {Frame250Card(), FrameMTRCard(), FrameMTRStatus(), FrameETRCard(),
                                ECU({"N1", "S2", "P1-31-00:01:02.340", "Q2-40-x-00:00:01.000-y", "R"}),
                                ECU({"IECU1-V1-x", "A1-2", "H3013", "M1-2", "U24.12.2025", "W13:14:15.000"}),
                                ECU({"C90", "F..0.09:05:03.120"})};
  // Both builds check that a cut frame is dropped or decoded without any
  // error but the status decoders' abort; the sanitized build also sees
  // every byte read.
  for (const std::string& full : frames) {
    // Runs from the empty string up to and including the whole frame. Each cut goes to every
    // decoder, so each one also meets frames of kinds that are not its own.
    for (size_t n = 0; n <= full.size(); ++n) {
      const std::string cut(full.data(), n);
      EXPECT_NO_THROW({
        Decode250Card(cut, ctx);
        Decode250Punch(cut, ctx);
        DecodeMTRCard(cut, ctx);
        DecodeETRCard(cut, ctx);
        DecodeETRTime(cut);
        DecodeOnlinePunch(cut, ctx);
        DecodeECUCard(cut, ctx);
        DecodeECUPunch(cut, ctx);
        DecodeECUTime(cut, ctx);
      }) << "cut at " << n;
      // The inner catch lets only EAbort pass; any other exception still reaches EXPECT_NO_THROW
      // and fails the cut.
      EXPECT_NO_THROW(try { DecodeMTRStatus(cut); } catch (const EAbort&) { /* a cut frame may end in the silent abort */ }) << "cut at " << n;
      EXPECT_NO_THROW(try { DecodeEmitagStatus(cut, ctx); } catch (const EAbort&) { /* a cut frame may end in the silent abort */ }) << "cut at " << n;
    }
  }
}

TEST(EmitMessages, ShortCardImageGivesFallbacks) {
  // A card cut inside slot 2's time: slot 1 complete, slot 2 without time,
  // later slots without code; the card number is still there.
  const auto card = DecodeMTRCard(FrameMTRCard().substr(0, 31), Ctx(EmitMTR));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->ChipNr, 0x0A0B0C);
  EXPECT_EQ(card->Posten[0].CodeZeit, 10000);
  EXPECT_EQ(card->Posten[1].CodeNr, 31);
  EXPECT_EQ(card->Posten[1].CodeZeit, WKZeitNull);
  EXPECT_EQ(card->Posten[2].CodeNr, 0);
  EXPECT_EQ(card->InfoStr, "");
  // The card number takes positions 21 to 23. With 22 bytes it is incomplete, and without a card
  // number there is no card.
  EXPECT_FALSE(DecodeMTRCard(FrameMTRCard().substr(0, 22), Ctx(EmitMTR)));
  // Twelve characters after the 29 of the header are six image bytes: enough for card number, week
  // and year, but not for the first code at byte 9.
  const auto etr = DecodeETRCard(FrameETRCard().substr(0, 29 + 6 * 2), Ctx(EmitETR));
  ASSERT_TRUE(etr);
  EXPECT_EQ(etr->ProdYear, 1991);
  EXPECT_EQ(etr->Posten[0].CodeNr, 0);
}

// --- conversions

TEST(EmitMessages, ByteNumbers) {
  // The numbers are low byte first, and the length must fit exactly: a text that is too short or
  // too long gives 0, not a number made from the bytes at hand.
  EXPECT_EQ(BytesToWord(std::string("\x34\x12", 2)), 0x1234u);
  EXPECT_EQ(BytesToWord(std::string("\x34\x12\x00", 3)), 0u);
  EXPECT_EQ(BytesToInt24(std::string("\x56\x34\x12", 3)), 0x123456u);
  EXPECT_EQ(BytesToInt24(std::string("\x56\x34", 2)), 0u);
  EXPECT_EQ(BytesToInt32(std::string("\x78\x56\x34\xF2", 4)), 0xF2345678u);
  EXPECT_EQ(BytesToInt32(""), 0u);
  EXPECT_EQ(IntToBytes(0xF2345678u), std::string("\x78\x56\x34\xF2", 4));
}

TEST(EmitMessages, MTRDateBytes) {
  // The bytes are year, month, day, hour, minute, second. Years from 91 (5B) belong to 19xx, 90
  // (5A) and below to 20xx. Zeros, an impossible day or a missing byte give 0, which stands for no
  // date.
  struct { std::string Bytes; TDateTime Value; } cases[] = {
      {std::string("\x13\x03\x04\x05\x06\x07", 6), EncodeDateTime(2019, 3, 4, 5, 6, 7, 0)},
      {std::string("\x5B\x0C\x1F\x17\x3B\x3B", 6), EncodeDateTime(1991, 12, 31, 23, 59, 59, 0)},
      {std::string("\x5A\x01\x01\x00\x00\x00", 6), EncodeDateTime(2090, 1, 1, 0, 0, 0, 0)},
      {std::string(6, '\0'), 0},
      {std::string("\x13\x02\x1E\x00\x00\x00", 6), 0},  // 30 February
      {std::string("\x13\x03\x04\x05\x06", 5), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MTRBytesToDateTime(c.Bytes), c.Value) << testing::PrintToString(c.Bytes);
  EXPECT_EQ(DateTimeToMTRBytes(EncodeDateTime(2019, 3, 4, 5, 6, 7, 0)), std::string("\x13\x03\x04\x05\x06\x07", 6));
  EXPECT_EQ(DateTimeToMTRBytes(0), std::string(6, '\0'));
}

TEST(EmitMessages, ETRTexts) {
  // Minutes may exceed 59: "125:00.009" is 750000 hundredths and, as a clock time, 02:05:00.009.
  // Bad text gives WKZeitNull in one conversion and 0 in the other.
  struct { std::string Text; int32_t Zeit; TDateTime Uhrzeit; } cases[] = {
      {"012:34.567", 75456, EncodeTime(0, 12, 34, 567)},
      {"125:00.009", 750000, EncodeTime(2, 5, 0, 9)},
      {"012:60.000", WKZeitNull, 0},
      {"012:34.56", WKZeitNull, 0},
      {"0a2:34.567", WKZeitNull, 0},
      {"          ", WKZeitNull, 0},
      {"0000000000", WKZeitNull, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ETRTextToZeit(c.Text), c.Zeit) << c.Text;
    EXPECT_EQ(ETRTextToDateTime(c.Text), c.Uhrzeit) << c.Text;
  }
}

TEST(EmitMessages, ECUTexts) {
  // These are durations, so 125 hours are valid, while the clock times further down refuse 25:00.
  // The layout is fixed: a one-digit hour or a comma in place of the point is refused.
  struct { std::string Text; int32_t Zeit; } zeiten[] = {
      {"09:05:03.120", 9 * 360000 + 5 * 6000 + 312},
      {"125:00:00.000", 125 * 360000},
      {"9:05:03.120", WKZeitNull},
      {"09:05:03,120", WKZeitNull},
      {"0x:05:03.120", WKZeitNull},
      {"", WKZeitNull},
  };
  for (const auto& c : zeiten) EXPECT_EQ(ECUTextToZeit(c.Text), c.Zeit) << c.Text;
  struct { std::string Text; TDateTime Uhrzeit; } uhrzeiten[] = {
      {"13:14:15.160", EncodeTime(13, 14, 15, 160)},
      {"            ", 0}, {"000000000000", 0}, {"25:00:00.000", 0}, {"13:14:15.16", 0},
  };
  for (const auto& c : uhrzeiten) EXPECT_EQ(ECUTextToTime(c.Text), c.Uhrzeit) << c.Text;
  EXPECT_EQ(ECUTextToDate("24.12.2025"), EncodeDate(2025, 12, 24));
  EXPECT_EQ(ECUTextToDate("31.02.2025"), 0);
  EXPECT_EQ(ECUTextToDate("24.12.25"), 0);
  // Date and milliseconds are dropped without rounding, so 07:08:09.500 stays 07:08:09.
  EXPECT_EQ(TimeToECUText(EncodeDateTime(2025, 12, 24, 7, 8, 9, 500)), "07:08:09");
  EXPECT_EQ(TimeToECUText(0), "00:00:00");
  // An impossible date gives 0 here and raises nothing; 29 February is accepted only in a leap
  // year.
  EXPECT_EQ(SafeEncodeDateTime(2025, 2, 29, 0, 0, 0, 0), 0);
  EXPECT_EQ(SafeEncodeDateTime(2024, 2, 29, 1, 2, 3, 4), EncodeDateTime(2024, 2, 29, 1, 2, 3, 4));
}

TEST(EmitMessages, SplitEmitFields) {
  // An empty field between separators counts, one after the last separator does not. Quotes
  // protect the separator but stay in the field. Quote 0 switches quoting off, and a zero byte in
  // the text is then an ordinary character.
  struct { std::string Text; char Quote; std::vector<std::string> Fields; } cases[] = {
      {"a;b;c", 0, {"a", "b", "c"}},
      {"a;;b;", 0, {"a", "", "b"}},
      {"\"a;b\";c", '"', {"\"a;b\"", "c"}},
      {"\"a;b\";c", 0, {"\"a", "b\"", "c"}},
      {"", 0, {}},
      {std::string("a\0;b", 4), 0, {std::string("a\0", 2), "b"}},
  };
  // The old entry and the reuse across all cases show that the function replaces the contents of
  // the vector and does not append to them.
  std::vector<std::string> fields{"old"};
  for (const auto& c : cases) {
    SplitEmitFields(c.Text, ';', c.Quote, fields);
    EXPECT_EQ(fields, c.Fields) << c.Text;
  }
}

TEST(EmitMessages, CardRecordRoundTrip) {
  const auto card = DecodeECUCard(ECU({"N5", "S77", "P0-0-00:00:00.000", "P1-31-00:00:02.000",
                                       "R" + std::string(80, 'x')}),
                                  Ctx(EmitECU));
  ASSERT_TRUE(card);
  TEmitControlCardRec rec;
  card->WriteToRec(rec);
  TEmitControlCard back;
  back.ReadFromRec(rec);
  EXPECT_EQ(back.ChipNr, 5);
  EXPECT_EQ(back.SerienNr, 77);
  EXPECT_EQ(back.MTRId, -1);
  EXPECT_EQ(back.emTyp, EmitECU);
  EXPECT_EQ(back.TimeStamp, Jetzt);
  EXPECT_EQ(back.Posten[1].CodeNr, 31);
  EXPECT_EQ(back.Posten[1].CodeZeit, 200);
  // The record keeps 64 characters of the text: "77  " and the first 60 x.
  EXPECT_EQ(back.InfoStr, ("77  " + std::string(80, 'x')).substr(0, 64));
  TEmitControlCard kurz;
  kurz.InfoStr = "\tkurz";
  // Writes into the record that still holds the long text, so none of it may show behind the
  // shorter one. The leading tab does not survive the round trip.
  kurz.WriteToRec(rec);
  back.ReadFromRec(rec);
  EXPECT_EQ(back.InfoStr, "kurz");
}

}  // namespace emit_messages_test
