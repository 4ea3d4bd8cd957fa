// The Emit driver's receive side, fed directly: frames of every reader kind
// cut at every byte, noise before and between them, the rules for false
// starts, long frames, overflowing queues and a full buffer, and damaged or
// unknown frames that must cost only themselves.
#include <gtest/gtest.h>

#include <random>

#include "punch/EmitFrameCutter.h"
#include "tests/punch/EmitTestSupport.h"

namespace emit_stream_test {

namespace {

const std::string CRLF = "\r\n";

std::string Wire250(const std::string& AImage) { return EmitSimXor250(AImage); }

struct StreamCase {
  const char* Name;
  uint8_t Kind;
  bool ReceivingPunches;
  std::string Wire;
  std::vector<std::string> Expected;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.Name; }

std::vector<StreamCase> StreamCases() {
  const TEmitSimMTRStatus status;
  const std::string clock("\x13\x03\x04\x05\x06\x07", 6);
  return {
      {"Card250", 0, false,
       Wire250("\x11\x22" + EmitSim250Card(SimCard(1001)) + "\x33" + EmitSim250Card(SimCard(1002)) +
               EmitSim250Card(SimCard(0x0186FF)) + "\xFF\x44" + EmitSim250Card(SimCard(0x01FFFF))),
       {"card 1001", "card 1002", "card 100095", "card 131071"}},
      {"Punch250", 0, true,
       Wire250("\x11" + EmitSim250Punch(1001, 31) + "\x22\x33" + EmitSim250Punch(1002, 32) +
               EmitSim250Punch(0x0186FF, 33) + "\xFF" + EmitSim250Punch(0x01FFFF, 34)),
       {"punch 1001/31", "punch 1002/32", "punch 100095/33", "punch 131071/34"}},
      {"MTR", 1, false,
       "\x11\x22" + EmitSimMTRCard(SimCard(2001), 7, clock) + "\x33" + EmitSimMTRStatus(status) +
           EmitSimMTRCard(SimCard(2002), 7, clock),
       {"card 2001", "card 2002"}},
      {"Online", 4, true, EmitSimOnlinePunch(3001, 31) + CRLF + EmitSimOnlinePunch(3002, 32),
       {"punch 3001/31", "punch 3002/32"}},
      {"ECU", 5, true,
       "zz" + CRLF + EmitSimECUCard(SimCard(4001), 77, 5) + CRLF + "q" +
           EmitSimECUPunch(4002, 33, "10:00:01.000") + CRLF + EmitSimECUFrame({"C248", "F001001:02:03.450"}),
       {"card 4001", "punch 4002/33", "time 248"}},
  };
}

class EmitStream : public EmitDriverFixture, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(EmitStream, EveryFrameIsTakenOnceWhereverTheStreamIsSplit) {
  const StreamCase& c = GetParam();
  for (size_t k = 0; k <= c.Wire.size(); ++k) {
    TEmitTreiber& t = Driver(c.Kind, c.ReceivingPunches);
    t.ProcessReceivedBytes(false, c.Wire.substr(0, k));
    t.ProcessReceivedBytes(false, c.Wire.substr(k));
    ASSERT_EQ(Queued(t), c.Expected) << "split at " << k;
    ASSERT_EQ(Errors(), 0) << "split at " << k;
    ASSERT_EQ(t.TreiberPuffer.Counter, 0) << "split at " << k;
  }
}

TEST_P(EmitStream, EveryFrameIsTakenWhenTheStreamComesByteByByte) {
  const StreamCase& c = GetParam();
  TEmitTreiber& t = Driver(c.Kind, c.ReceivingPunches);
  for (char b : c.Wire) t.ProcessReceivedBytes(false, std::string(1, b));
  EXPECT_EQ(Queued(t), c.Expected);
  EXPECT_EQ(Errors(), 0);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), static_cast<int>(c.Expected.size()));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, EmitStream, ::testing::ValuesIn(StreamCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A driver that takes times keeps timer punches only: an ETS time becomes
// one, a card's punch has no place in its list.
TEST_F(EmitDriverFixture, ATimeTakingDriverQueuesETSTimesAsTimerPunches) {
  TEmitTreiber& t = Driver(5, true, true);
  t.ProcessReceivedBytes(false, EmitSimECUFrame({"C248", "F001001:02:03.450"}) +
                                    EmitSimECUPunch(4002, 33, "10:00:01.000") +
                                    EmitSimECUFrame({"C248", "F000001:02:04.000"}));
  EXPECT_EQ(Queued(t), std::vector<std::string>{"zeit 372345"});
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 1);
  ASSERT_EQ(Owner.Posted.back().WParam, 1);  // from the time-taking driver
}

// ETR and RTR lines wait in the frame list for the poll that asked for them.
TEST_F(EmitDriverFixture, TextLinesOfTheFinishUnitsAreCutAtTheirCR) {
  const std::string a = EmitSimETRTime("012:34.567"), b = EmitSimETRCard(SimCard(5001), "001:02.300");
  for (uint8_t kind : {2, 3}) {
    const std::string wire = a + b;
    for (size_t k = 0; k <= wire.size(); k += 7) {
      TEmitTreiber& t = Driver(kind);
      t.SetIsIdle(false);
      t.ProcessReceivedBytes(true, wire.substr(0, k));
      t.ProcessReceivedBytes(true, wire.substr(k));
      ASSERT_EQ(std::vector<std::string>(t.CmdLIste.begin(), t.CmdLIste.end()), (std::vector<std::string>{a, b}));
      ASSERT_TRUE(t.CheckChecksum(a) && t.CheckChecksum(b));
    }
  }
}

// --- false starts and long frames ------------------------------------------------

// Noise ending in $FF joins the run in front of a frame; the frame keeps
// the run its kind sends and is read (it used to fail its check).
TEST_F(EmitDriverFixture, NoiseEndingInFFBeforeAFrameCostsNothing) {
  const std::string clock("\x13\x03\x04\x05\x06\x07", 6);
  TEmitTreiber& mtr = Driver(1);
  mtr.ProcessReceivedBytes(false, "\x11\xFF" + EmitSimMTRCard(SimCard(2001), 7, clock));
  EXPECT_EQ(Queued(mtr), std::vector<std::string>{"card 2001"});
  TEmitTreiber& r250 = Driver(0);
  r250.ProcessReceivedBytes(false, Wire250("\x11\xFF" + EmitSim250Card(SimCard(1001))));
  EXPECT_EQ(Queued(r250), std::vector<std::string>{"card 1001"});
  EXPECT_EQ(Errors(), 0);
}

// A card frame starts at the last run within a card's length: the first
// was a false start (a card pulled out early, then read again).
TEST_F(EmitDriverFixture, TwoFFRunsWithinACardStartTheFrameAtTheSecond) {
  TEmitTreiber& t = Driver(0);
  const std::string falseStart = EmitSim250Card(SimCard(1001)).substr(0, 60);
  t.ProcessReceivedBytes(false, Wire250(falseStart));
  EXPECT_TRUE(Queued(t).empty());
  t.ProcessReceivedBytes(false, Wire250(EmitSim250Card(SimCard(1002))));
  EXPECT_EQ(Queued(t), std::vector<std::string>{"card 1002"});
  EXPECT_EQ(Errors(), 0);
}

// A card whose check byte is $FF ends right before the next card's run:
// the two look like one run inside the first card, whose check tells them
// apart. (The first card used to be dropped without a word.)
TEST_F(EmitDriverFixture, ACardEndingOnFFRightBeforeTheNextIsRead) {
  uint32_t nr = 1000;
  while (static_cast<uint8_t>(EmitSim250Card(SimCard(nr)).back()) != 0xFF) ++nr;
  TEmitTreiber& t = Driver(0);
  t.ProcessReceivedBytes(false, Wire250(EmitSim250Card(SimCard(nr)) + EmitSim250Card(SimCard(1)) +
                                        EmitSim250Card(SimCard(nr)) + "\x11" + EmitSim250Card(SimCard(2))));
  EXPECT_EQ(Queued(t), (std::vector<std::string>{"card " + std::to_string(nr), "card 1",
                                                 "card " + std::to_string(nr), "card 2"}));
  EXPECT_EQ(Errors(), 0);
}

TEST_F(EmitDriverFixture, AnOnlineFrameWithoutETXIsTakenOnceItHoldsFiftyBytes) {
  const std::string open = "\x02N3001\tC31\t" + std::string(38, 'x');  // 49 bytes
  TEmitTreiber& t = Driver(4, true);
  t.ProcessReceivedBytes(false, open);
  EXPECT_EQ(t.TreiberPuffer.Counter, 49);  // still waiting for its end
  EXPECT_EQ(Errors(), 0);
  t.ProcessReceivedBytes(false, "x");
  EXPECT_EQ(t.TreiberPuffer.Counter, 0);
  EXPECT_EQ(Errors(), 1);  // taken as it stands, and it fails its check
  t.ProcessReceivedBytes(false, EmitSimOnlinePunch(3002, 32));
  EXPECT_EQ(Queued(t), std::vector<std::string>{"punch 3002/32"});
}

TEST_F(EmitDriverFixture, AnECUFrameWithoutETXWaitsUntilTheNextSTX) {
  TEmitTreiber& t = Driver(5, true);
  const std::string punch = EmitSimECUPunch(4002, 33, "10:00:01.000");
  t.ProcessReceivedBytes(false, punch.substr(0, punch.size() - 1) + std::string(80, 'x'));
  EXPECT_TRUE(t.CmdLIste.empty());
  EXPECT_GT(t.TreiberPuffer.Counter, 0);
  t.ProcessReceivedBytes(false, punch);
  EXPECT_EQ(Queued(t), (std::vector<std::string>{"punch 4002/33", "punch 4002/33"}));
}

// --- the queue rules --------------------------------------------------------------

TEST_F(EmitDriverFixture, ATextOfHashZeroClearsTheFramesBehindIt) {
  TEmitTreiber& t = Driver(5, true);
  t.ProcessReceivedBytes(false, EmitSimECUPunch(1, 31, "10:00:01.000") + "#0" +
                                    EmitSimECUPunch(2, 32, "10:00:02.000") + EmitSimECUPunch(3, 33, "10:00:03.000"));
  EXPECT_EQ(Queued(t), std::vector<std::string>{"punch 1/31"});
  EXPECT_TRUE(t.CmdLIste.empty());
}

struct OverflowCase {
  int Frames;
  size_t Taken;
};

void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.Frames << " frames"; }

class EmitQueueOverflow : public EmitDriverFixture, public ::testing::WithParamInterface<OverflowCase> {};

// Six or more byte frames waiting at once mean the reader ran away: the
// whole batch is dropped. ECU frames end on ETX and are all kept.
TEST_P(EmitQueueOverflow, SixWaitingByteFramesAreDroppedTogether) {
  std::string punches, ecu;
  for (int i = 0; i < GetParam().Frames; ++i) {
    const std::string punch = EmitSim250Punch(70001 + i, 31);
    ASSERT_EQ(punch.find('\x03'), std::string::npos);  // no ETX in a byte frame
    punches += punch;
    ecu += EmitSimECUPunch(1001 + i, 31, "10:00:01.000");
  }
  TEmitTreiber& r250 = Driver(0, true);
  r250.ProcessReceivedBytes(false, Wire250(punches));
  EXPECT_EQ(Queued(r250).size(), GetParam().Taken);
  EXPECT_TRUE(r250.CmdLIste.empty());
  TEmitTreiber& e = Driver(5, true);
  e.ProcessReceivedBytes(false, ecu);
  EXPECT_EQ(Queued(e).size(), static_cast<size_t>(GetParam().Frames));
}

INSTANTIATE_TEST_SUITE_P(Counts, EmitQueueOverflow,
                         ::testing::Values(OverflowCase{5, 5}, OverflowCase{6, 0}, OverflowCase{9, 0}));

// --- damage ------------------------------------------------------------------------

// An MTR frame of a type the driver does not know is dropped once the next
// frame's run shows where it ends; every frame after it is read. (It used
// to stay at the front of the buffer for good, and every card after it was
// lost.)
TEST_F(EmitDriverFixture, AnUnknownMTRFrameCostsOnlyItself) {
  const std::string clock("\x13\x03\x04\x05\x06\x07", 6);
  const std::string unknown = std::string(4, '\xFF') + "\x20X" + std::string(30, '\x41');
  TEmitTreiber& t = Driver(1);
  t.ProcessReceivedBytes(false, unknown);
  EXPECT_TRUE(Queued(t).empty());
  t.ProcessReceivedBytes(false, EmitSimMTRCard(SimCard(2001), 7, clock) + EmitSimMTRStatus({}) +
                                    unknown + EmitSimMTRCard(SimCard(2002), 7, clock));
  EXPECT_EQ(Queued(t), (std::vector<std::string>{"card 2001", "card 2002"}));
  EXPECT_EQ(t.TreiberPuffer.Counter, 0);
}

struct DamageCase {
  const char* Name;
  uint8_t Kind;
  bool ReceivingPunches;
  std::string Bad, Good;
  std::string Expected;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.Name; }

std::vector<DamageCase> DamageCases() {
  const std::string clock("\x13\x03\x04\x05\x06\x07", 6);
  auto flip = [](std::string s, size_t i) {
    s[i] ^= 0x01;
    return s;
  };
  const std::string mtr = EmitSimMTRCard(SimCard(2001), 7, clock);
  const std::string online = EmitSimOnlinePunch(3001, 31);
  return {
      {"Card250", 0, false, Wire250(flip(EmitSim250Card(SimCard(1001)), 100)),
       Wire250(EmitSim250Card(SimCard(1002))), "card 1002"},
      {"Punch250", 0, true, Wire250(flip(EmitSim250Punch(1001, 31), 9)), Wire250(EmitSim250Punch(1002, 32)),
       "punch 1002/32"},
      {"MTRSum", 1, false, flip(mtr, 232), EmitSimMTRCard(SimCard(2002), 7, clock), "card 2002"},
      {"MTRData", 1, false, flip(mtr, 40), EmitSimMTRCard(SimCard(2002), 7, clock), "card 2002"},
      {"OnlineNoN", 4, true, "\x02" "X" + online.substr(2), EmitSimOnlinePunch(3002, 32), "punch 3002/32"},
  };
}

class EmitDamage : public EmitDriverFixture, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(EmitDamage, AFrameThatFailsItsCheckIsAReadErrorAndTheNextIsRead) {
  const DamageCase& c = GetParam();
  TEmitTreiber& t = Driver(c.Kind, c.ReceivingPunches);
  t.ProcessReceivedBytes(false, c.Bad + c.Good);
  EXPECT_EQ(Queued(t), std::vector<std::string>{c.Expected});
  EXPECT_EQ(Errors(), 1);
  EXPECT_EQ(t.LastErrorCode, ChipErrRead);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, EmitDamage, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(EmitFrameCheck, FinishUnitLinesAndECUFrames) {
  const std::string line = EmitSimETRTime("012:34.567");
  std::string bad = line;
  bad[bad.size() - 2] ^= 0x01;
  for (uint8_t kind : {2, 3}) {
    const TEmitFrameCutter cutter(kind, false);
    EXPECT_TRUE(cutter.CheckFrame(line));
    EXPECT_FALSE(cutter.CheckFrame(bad));
    EXPECT_FALSE(cutter.CheckFrame("\r"));
  }
  const TEmitFrameCutter ecu(5, false);
  EXPECT_TRUE(ecu.CheckFrame(EmitSimECUFrame({"C31"})));
  EXPECT_FALSE(ecu.CheckFrame("\x02" "C31x"));
  EXPECT_FALSE(ecu.CheckFrame(""));
}

// --- the buffer bound -----------------------------------------------------------------

struct FloodCase {
  const char* Name;
  uint8_t Kind;
  bool ReceivingPunches;
  std::string Flood;  // bytes that make no frame
  std::string Good;
  std::string Expected;
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.Name; }

class EmitFlood : public EmitDriverFixture, public ::testing::WithParamInterface<FloodCase> {};

// However many bytes come that make no frame, the buffer keeps room: the
// oldest of them go, and the frame after them is read.
TEST_P(EmitFlood, TheBufferNeverOverflowsAndTheNextFrameIsRead) {
  const FloodCase& c = GetParam();
  TEmitTreiber& t = Driver(c.Kind, c.ReceivingPunches);
  for (int i = 0; i < 3; ++i) {
    t.ProcessReceivedBytes(false, c.Flood);
    ASSERT_LE(t.TreiberPuffer.Counter, TReadArray::Capacity);
  }
  t.ProcessReceivedBytes(false, c.Good);
  EXPECT_EQ(Queued(t), c.Expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Expected});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EmitFlood,
    ::testing::Values(
        FloodCase{"ECUOpenFrame", 5, true, "\x02" + std::string(7000, 'a'), EmitSimECUPunch(1, 31, "10:00:01.000"),
                  "punch 1/31"},
        FloodCase{"ECUNoise", 5, true, std::string(7000, 'a'), EmitSimECUPunch(1, 31, "10:00:01.000"), "punch 1/31"},
        FloodCase{"MTRUnknownRuns", 1, false, std::string(4, '\xFF') + "\x20X" + std::string(6000, 'a'),
                  EmitSimMTRCard(SimCard(2001), 7, std::string(6, '\x01')), "card 2001"},
        FloodCase{"ETRNoCR", 2, false, std::string(7000, 'a'), "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// Random bytes with frames among them, for every kind: nothing is read or
// written outside the buffer and the messages (the sanitizer build checks),
// and the buffer stays within its bound.
TEST_F(EmitDriverFixture, ForgedStreamsStayWithinTheirBounds) {
  std::mt19937 rng(41);
  const std::string clock("\x13\x03\x04\x05\x06\x07", 6);
  const std::vector<std::string> frames = {EmitSim250Card(SimCard(1001)), EmitSimMTRCard(SimCard(2001), 7, clock),
                                           EmitSimMTRStatus({}), EmitSimECUCard(SimCard(4001, 60), 1, 2),
                                           EmitSimECUFrame({"IECU1-V2", "C31"}), EmitSimETRCard(SimCard(5001), "x")};
  for (uint8_t kind = 0; kind <= 6; ++kind) {
    for (bool punches : {false, true}) {
      TEmitTreiber& t = Driver(kind, punches);
      t.IsZeitnahme = punches;
      for (int round = 0; round < 300; ++round) {
        std::string chunk;
        const int n = static_cast<int>(rng() % 400);
        for (int i = 0; i < n; ++i) chunk.push_back(static_cast<char>(rng() % 7 == 0 ? 0xFF : rng() % 256));
        std::string frame = frames[rng() % frames.size()];
        frame.resize(rng() % (frame.size() + 1));
        t.ProcessReceivedBytes(false, chunk + frame);
        ASSERT_LE(t.TreiberPuffer.Counter, TReadArray::Capacity);
      }
    }
  }
}

}  // namespace

}  // namespace emit_stream_test
