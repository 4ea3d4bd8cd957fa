// The SportIdent byte layer: CRC, written frames and the cutting of the
// received stream into frames, including resynchronisation after damage.
#include <gtest/gtest.h>

#include "tests/punch/ChipSITestSupport.h"

namespace chip_s_i_frame_test {

namespace {

// Parameters are int, so computed bytes such as a shifted CRC or a length can be listed without a
// narrowing error.
std::string B(std::initializer_list<int> AValues) {
  std::string s;
  for (int v : AValues) s.push_back(static_cast<char>(v));
  return s;
}

// ATime is in hundredths of a second since midnight, so 3600000 is ten o'clock. ASub is the raw
// sub-second byte, whose unit depends on the record kind.
TSISimPunch Punch(TSISimPunch::TKind AKind, int ACode, uint32_t ACard, int32_t ATime,
                  uint8_t ASub = 0, int AWeekday = 2) {
  TSISimPunch p;
  p.Kind = AKind;
  p.CodeNr = ACode;
  p.CardNr = ACard;
  p.Time = ATime;
  p.SubSecond = ASub;
  p.Weekday = AWeekday;
  return p;
}

// The frames that came out of one way of reading a stream, in order, and
// whether no byte was left over.
struct TSplitRun {
  std::vector<std::string> Frames;
  // True until a run has been measured; CutAtEverySplit sets it from the driver's buffer after the
  // last read.
  bool Drained = true;
};

// A driver without a port: bytes are handed to it directly.
class SIFrameTest : public ::testing::Test {
protected:
  TScriptedMessageService Boxes;
  TFakeOwner Owner;
  // The driver is not set idle here, so cut frames stay in CmdLIste, where Cut can collect them. A
  // test that wants punches in PunchListe has to call SetIsIdle first.
  std::unique_ptr<TSITreiber> T = TSITreiber::CreateSITreiber(&Owner, "", nullptr, nullptr, 1, false);

  // The list is emptied after copying, so each call returns just the frames completed by its own
  // bytes. An unfinished frame stays in TreiberPuffer and is continued by the next call, which is
  // what the split tests build on.
  std::vector<std::string> Cut(const std::string& ABytes) {
    T->ProcessReceivedBytes(false, ABytes);
    std::vector<std::string> frames(T->CmdLIste.begin(), T->CmdLIste.end());
    T->CmdLIste.clear();
    return frames;
  }
  // The length comes from Counter, not from a terminator, because the buffered bytes may contain
  // zeros.
  std::string Pending() const {
    return std::string(reinterpret_cast<const char*>(T->TreiberPuffer.Content), T->TreiberPuffer.Counter);
  }

  // Every way of splitting the stream into two reads, and one byte per read.
  std::vector<TSplitRun> CutAtEverySplit(const std::string& AStream) {
    // A stream of n bytes gives n + 2 runs: n + 1 splits, of which the first and last have one
    // empty read, and then the run of single bytes. All use the same driver, so bytes left by one
    // run would spoil the next; Drained shows where that began.
    std::vector<TSplitRun> runs;
    for (size_t split = 0; split <= AStream.size(); ++split) {
      // Only Frames is given a value here; Drained keeps its default.
      TSplitRun run{Cut(AStream.substr(0, split))};
      const auto rest = Cut(AStream.substr(split));
      run.Frames.insert(run.Frames.end(), rest.begin(), rest.end());
      run.Drained = Pending().empty();
      runs.push_back(run);
    }
    TSplitRun byByte;
    for (char c : AStream) {
      const auto f = Cut(std::string(1, c));
      byByte.Frames.insert(byByte.Frames.end(), f.begin(), f.end());
    }
    byByte.Drained = Pending().empty();
    runs.push_back(byByte);
    return runs;
  }
};

// --- CRC ------------------------------------------------------------------------

TEST(SICrc, KnownAnswers) {
  EXPECT_EQ(TSITreiber::CalcCRC(B({0x53, 0x00, 0x05, 0x01, 0x0F, 0xB5, 0x00, 0x00, 0x1E, 0x08})),
            B({0x2C, 0x12}));
  EXPECT_EQ(TSITreiber::CalcCRC(B({0xF0, 0x01, 0x4D})), B({0x6D, 0x0A}));
  EXPECT_EQ(TSITreiber::CalcCRC(B({0x83, 0x02, 0x00, 0x80})), B({0xBF, 0x17}));
  // Content of exactly two bytes is its own CRC, and anything shorter gives zero. These short
  // cases are easy to break when the loop over byte pairs is changed.
  EXPECT_EQ(TSITreiber::CalcCRC(B({0xAB, 0xCD})), B({0xAB, 0xCD}));
  EXPECT_EQ(TSITreiber::CalcCRC(B({0x7F})), B({0x00, 0x00}));
  EXPECT_EQ(TSITreiber::CalcCRC(""), B({0x00, 0x00}));
}

// The simulator computes its CRC separately, so a slip in one of the two shows up. Lengths 0 to 40
// cover even and odd counts, and the byte is added after the comparison, so the first round checks
// empty content.
TEST(SICrc, AgreesWithTheSimulatorsOwnCrcForEveryLength) {
  std::string data;
  for (int len = 0; len <= 40; ++len) {
    SCOPED_TRACE(len);
    const uint16_t expected = SISimCrc(data);
    EXPECT_EQ(TSITreiber::CalcCRC(data), B({expected >> 8, expected & 0xFF}));
    data.push_back(static_cast<char>(len * 37 + 11));
  }
}

TEST(SICrc, CheckCrcNeedsMoreThanTwoBytesAndTheRightTail) {
  // Two zero bytes would match the CRC of empty content, so only the length rule can refuse them.
  EXPECT_FALSE(TSITreiber::CheckCRC(B({0x00, 0x00})));
  EXPECT_TRUE(TSITreiber::CheckCRC(B({0xF0, 0x01, 0x4D, 0x6D, 0x0A})));
  EXPECT_FALSE(TSITreiber::CheckCRC(B({0xF0, 0x01, 0x4D, 0x6D, 0x0B})));
}

// --- written frames ---------------------------------------------------------

TEST_F(SIFrameTest, CommandsAsWritten) {
  struct Case {
    // Cmd is what the driver is asked to send, Wire what goes out after the leading 0xFF. Legacy
    // commands and 0xC4 get a DLE before control bytes, so 0x01 0x05 becomes 0x10 0x01 0x10 0x05.
    // In the extended commands 0xF0 and 0x83, bytes such as 0x01 and 0x02 go out unescaped. A lone
    // 0x15 gets the 0xFF and no framing.
    std::string Cmd, Wire;
  } cases[] = {
      {B({0x02, 0x73, 0x00, 0x03}), B({0xFF, 0x02, 0x73, 0x10, 0x00, 0x03})},
      {TSITreiber::MSModeCmdLegacy('M'), B({0xFF, 0x02, 0x70, 0x4D, 0x03})},
      {TSITreiber::MSModeCmdExt('M'), B({0xFF, 0x02, 0xF0, 0x01, 0x4D, 0x6D, 0x0A, 0x03})},
      {TSITreiber::ReadSysDataCmdExt(0x00, 0x80), B({0xFF, 0x02, 0x83, 0x02, 0x00, 0x80, 0xBF, 0x17, 0x03})},
      {TSITreiber::ReadSysDataCmdLegacy(0xD0), B({0xFF, 0x02, 0x73, 0xD0, 0x03})},
      {B({0x02, 0xC4, 0x01, 0x05, 0x03}), B({0xFF, 0x02, 0xC4, 0x10, 0x01, 0x10, 0x05, 0x03})},
      {B({0x15}), B({0xFF, 0x15})},
  };
  for (const auto& c : cases) EXPECT_EQ(T->BuildFrame(c.Cmd), c.Wire);
}

TEST(SIAnswers, MasterSlaveRepliesAreChecked) {
  const std::string ext = TSITreiber::MSModeCmdExt('M');
  // Length 3 covers the two code bytes and the mode, 0x4D for 'M'.
  std::string good = B({0xF0, 0x03, 0x00, 0x1F, 0x4D});
  good += TSITreiber::CalcCRC(good);
  auto treiber = TSITreiber::CreateSITreiber(nullptr, "", nullptr, nullptr, 1, false);
  EXPECT_TRUE(treiber->CheckAnswer(ext, good));
  std::string otherMode = B({0xF0, 0x03, 0x00, 0x1F, 0x53});
  // The CRC is correct for the wrong mode 0x53, so the reply can only be refused for its mode
  // byte.
  otherMode += TSITreiber::CalcCRC(otherMode);
  EXPECT_FALSE(treiber->CheckAnswer(ext, otherMode));
  EXPECT_FALSE(treiber->CheckAnswer(ext, B({0x15})));
  EXPECT_FALSE(treiber->CheckAnswer(ext, ""));

  const std::string legacy = TSITreiber::MSModeCmdLegacy('M');
  EXPECT_TRUE(TSITreiber::CheckMSAnswerLegacy(legacy, B({0x70, 0x1F, 0x4D})));
  // A legacy answer of the command byte alone is accepted; the mode is compared only where the
  // answer contains one.
  EXPECT_TRUE(TSITreiber::CheckMSAnswerLegacy(legacy, B({0x70})));
  EXPECT_FALSE(TSITreiber::CheckMSAnswerLegacy(legacy, B({0x70, 0x1F, 0x53})));
  EXPECT_FALSE(TSITreiber::CheckMSAnswerLegacy(legacy, B({0x15})));
}

// --- cutting ----------------------------------------------------------------

TEST_F(SIFrameTest, AckBeforeARecordGivesTwoFrames) {
  const std::string rec = SISimPunchContent(Punch(TSISimPunch::Legacy, 31, 12345, 3600000), 0);
  const auto frames = Cut(B({0x06}) + SISimFrame(rec));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], B({0x06}));
  EXPECT_EQ(frames[1], rec);
  // Ten record bytes and two CRC bytes; STX and ETX are not stored.
  EXPECT_EQ(frames[1].size(), 12u);
}

TEST_F(SIFrameTest, AnAckAfterOtherBytesIsNoFrame) {
  // A 0x06 counts as an answer of its own only where a frame could begin. Behind a stray 0xFF both
  // bytes are dropped and nothing is left waiting.
  EXPECT_TRUE(Cut(B({0xFF, 0x06})).empty());
  EXPECT_EQ(T->TreiberPuffer.Counter, 0);
}

TEST_F(SIFrameTest, ARunOfStxStartsAtTheLastOne) {
  const std::string rec = SISimPunchContent(Punch(TSISimPunch::Extended, 31, 500123, 100), 0);
  // With the one from SISimFrame there are three STX in a row. The first two vanish without a
  // SIDamagedFrame entry, so they are not counted as a read error.
  const auto frames = Cut(B({0x02, 0x02}) + SISimFrame(rec));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], rec);
}

TEST_F(SIFrameTest, IncompleteFramesWaitForTheirRest) {
  // The last data byte is 0x03, the value of ETX. The length 4 has to carry the cutter past it, or
  // the frame would end before its CRC.
  std::string reply = B({0x83, 0x04, 0x00, 0x1F, 0x74, 0x03});
  reply += TSITreiber::CalcCRC(reply);
  const std::string wire = SISimFrame(reply);
  // Cut before the LEN byte, before the last CRC byte and before ETX.
  for (size_t keep : {size_t{1}, size_t{2}, wire.size() - 2, wire.size() - 1}) {
    SCOPED_TRACE(keep);
    EXPECT_TRUE(Cut(wire.substr(0, keep)).empty());
    // The waiting bytes must be unchanged, STX included, because the second read starts in the
    // middle of the frame.
    EXPECT_EQ(Pending(), wire.substr(0, keep));
    const auto frames = Cut(wire.substr(keep));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], reply);
    EXPECT_EQ(T->TreiberPuffer.Counter, 0);
  }
}

TEST_F(SIFrameTest, ABufferEndingInStxKeepsExactlyThatStx) {
  EXPECT_TRUE(Cut(B({0x11, 0x22, 0x02})).empty());
  // 0x11 and 0x22 cannot belong to a frame and are dropped, but the STX may be the start of one
  // whose rest is still to come.
  EXPECT_EQ(Pending(), B({0x02}));
}

TEST_F(SIFrameTest, StuffedDleIsStoredOnce) {
  const std::string wire = B({0x02, 0x70, 0x10, 0x10, 0x4D, 0x03});
  const auto frames = Cut(wire);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], B({0x70, 0x10, 0x4D}));
}

// Frames of every kind the driver meets, with control bytes inside data.
std::string MixedStream() {
  std::string s = B({0x06});
  // Code 0x102 puts an STX value into the data.
  s += SISimFrame(SISimPunchContent(Punch(TSISimPunch::Extended, 0x102, 7000123, 4320000 + 1234500, 0x80), 0));
  // Code 0x02 and card 200003, sent as 2, 0, 3, put both STX and ETX values into a legacy record.
  s += SISimFrame(SISimPunchContent(Punch(TSISimPunch::Legacy, 0x02, 200003, 2000, 3), 0));
  // The 0xFF between two frames must be skipped and yields no frame of its own.
  s += B({0xFF});
  s += SISimFrame(SISimPunchContent(Punch(TSISimPunch::Timer, 33, 0, 55500, 19), 0));
  s += SISimFrame(SISimPunchContent(Punch(TSISimPunch::Old, 0x10, 0x1002, 10000), 0));
  std::string reply = B({0xF0, 0x03, 0x00, 0x1F, 0x4D});
  reply += TSITreiber::CalcCRC(reply);
  s += SISimFrame(reply);
  // Directly behind a finished frame a lone 0x15 is a frame, as the 0x06 at the start is.
  s += B({0x15});
  s += SISimFrame(B({0x70, 0x03, 0x4D}));
  // A legacy backup page answered as 0xC4: escaped, no check, its length
  // in the fourth byte; the data hold STX and ETX.
  s += SISimFrame(B({0xC4, 0x1F, 0x01, 0x00, 0x06, 0x02, 0x03, 0x31, 0x02, 0x31, 0x42}));
  return s;
}

TEST_F(SIFrameTest, AStreamIsCutIdenticallyWhereverItIsSplit) {
  const std::string stream = MixedStream();
  const auto whole = Cut(stream);
  // Two single-byte answers and seven framed records; the 0xFF does not count. ASSERT, because the
  // comparisons below are worthless against a wrong reference.
  ASSERT_EQ(whole.size(), 9u);
  EXPECT_EQ(whole.back(), B({0xC4, 0x1F, 0x01, 0x00, 0x06, 0x02, 0x03, 0x31, 0x02, 0x31, 0x42}));
  for (size_t split = 0; split <= stream.size(); ++split) {
    SCOPED_TRACE(split);
    auto frames = Cut(stream.substr(0, split));
    const auto rest = Cut(stream.substr(split));
    frames.insert(frames.end(), rest.begin(), rest.end());
    EXPECT_EQ(frames, whole);
    // Checked for each split, since all of them share the driver and leftover bytes would run into
    // the next one.
    EXPECT_EQ(T->TreiberPuffer.Counter, 0);
  }
  std::vector<std::string> byByte;
  for (char c : stream) {
    const auto f = Cut(std::string(1, c));
    byByte.insert(byByte.end(), f.begin(), f.end());
  }
  EXPECT_EQ(byByte, whole);
}

// A legacy time page answered as 0xCA: escaped, its length in the byte after
// the command byte (plus four), two closing bytes that carry no check. The
// data and closing bytes below hold STX, ETX and DLE, each sent escaped.
std::string TimePageCA(const std::string& AData) {
  std::string page = B({0xCA, 0x00, 0x01, 0x0C, static_cast<int>(AData.size())}) + AData + B({0x00, 0x10});
  // Filled in last, when the size is known. With six data bytes the page has 5 + 6 + 2 = 13 bytes
  // and the length byte is 9. The longest page below has 127 bytes, so the value still fits one
  // byte.
  page[1] = static_cast<char>(page.size() - 4);
  return page;
}

TEST_F(SIFrameTest, ATimePageAnsweredAs0xCAIsCutWholeWhereverItIsSplit) {
  struct Case {
    const char* Name;
    // The data imitate starts and ends of other frames. Escaped on the wire, they must be taken as
    // data, and the length has to be counted in bytes after the DLEs are removed.
    std::string Data;
  } cases[] = {
      {"STX before a long legacy command byte", B({0x02, 0x31, 0x41, 0x10, 0x12, 0x00})},
      {"STX before a punch's command byte", B({0x00, 0x0C, 0x02, 0xD3, 0x0D, 0x00, 0x1F, 0x12, 0x00})},
      {"ETX and DLE inside the data", B({0x00, 0x0C, 0x03, 0x10, 0x12, 0x00, 0x10, 0x0E, 0x03, 0x20, 0x12, 0x03})},
      {"DLE before STX and ETX", B({0x10, 0x02, 0x10, 0x03, 0x10, 0x10, 0x02, 0x7A, 0x10})},
      {"a card event inside", B({0x02, 0x46, 0x49, 0x03, 0x12, 0x00})},
      {"a whole page of records", [] {
         std::string data;
         for (int k = 0; k < 20; ++k) data += B({0x10, 0x02, 0x53 + k % 3, 0x03, 0x10, 0x02});
         return data;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string page = TimePageCA(c.Data);
    // Some splits fall between a DLE and the byte it escapes. The second read then begins with a
    // bare STX or ETX that is still data.
    const auto runs = CutAtEverySplit(SISimFrame(page));
    for (size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(runs[i].Frames, std::vector<std::string>{page});
      EXPECT_TRUE(runs[i].Drained);
    }
  }
}

// A punch or card event of the extended protocol whose data happen to hold
// the bytes of a complete legacy frame: however the reads split it, the
// record comes out and the legacy frame in it does not.
TEST_F(SIFrameTest, ALegacyFrameInsideAnUnaskedRecordDoesNotEndItEarly) {
  auto withCrc = [](std::string AContent) { return AContent + TSITreiber::CalcCRC(AContent); };
  struct Case {
    const char* Name;
    // In the first row the data hold 0x02 0x75 0x41 0x03, which is a whole legacy frame. The
    // lengths 0x0D and 0x06 and the CRC of the outer record are correct, so the record as a whole
    // can prove itself.
    std::string Record;
  } cases[] = {
      {"an erase answer in a punch",
       withCrc(B({0xD3, 0x0D, 0x00, 0x1F, 0x00, 0x02, 0x75, 0x41, 0x03, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00}))},
      {"a mode answer in a punch",
       withCrc(B({0xD3, 0x0D, 0x00, 0x02, 0x70, 0x4D, 0x4D, 0x03, 0x02, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00}))},
      {"a legacy card 6 event in a card event",
       withCrc(B({0xE6, 0x06, 0x00, 0x02, 0x75, 0x20, 0x03, 0x09}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The hard split is the one right after the inner ETX: the legacy frame is then complete while
    // the record around it is not. The cutter has to wait for the rest and not hand out the inner
    // frame.
    const auto runs = CutAtEverySplit(SISimFrame(c.Record));
    for (size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(runs[i].Frames, std::vector<std::string>{c.Record});
      EXPECT_TRUE(runs[i].Drained);
    }
  }
}

// --- resynchronisation --------------------------------------------------------

struct FaultCase {
  // The damage the simulator applies to one punch of the stream.
  TSISimFault Fault;
  bool DamagedSurvives;  // the damaged punch itself still decodes
  int Errors;            // read errors reported for it
};

class SIResyncTest : public ::testing::TestWithParam<FaultCase> {
protected:
  TScriptedMessageService Boxes;
};

std::vector<TSISimPunch> FivePunches() {
  std::vector<TSISimPunch> v;
  // Codes, cards and times all differ, so a lost, doubled or swapped punch shows in the
  // comparison.
  for (int i = 0; i < 5; ++i)
    v.push_back(Punch(TSISimPunch::Extended, 31 + i, 500000 + i, 3600000 + 100 * i, 0, 1));
  return v;
}

// Quiet, a read error is posted to the window; otherwise it is shown, and
// the driver's reset after it must not cost the punches behind it either.
TEST_P(SIResyncTest, ADamagedFrameCostsAtMostItselfAndIsReportedOnce) {
  const auto punches = FivePunches();
  TSIStationSimulator encoder;  // used only to build wire bytes
  std::string stream;
  // Only the middle one of five is damaged, which leaves two punches in front and two behind to
  // show that neither side suffers.
  for (size_t i = 0; i < punches.size(); ++i)
    stream += encoder.PunchBytes(punches[i], i == 2 ? GetParam().Fault : TSISimFault::None);

  std::vector<TPunchValues> expected;
  // Intact punches must arrive for all faults; the damaged one is expected only where the fault
  // leaves its record readable.
  for (size_t i = 0; i < punches.size(); ++i)
    if (i != 2 || GetParam().DamagedSurvives) expected.push_back(Expected(punches[i]));

  for (bool quiet : {true, false}) {
    for (size_t split = 0; split <= stream.size(); ++split) {
      SCOPED_TRACE(testing::Message() << (quiet ? "quiet" : "with boxes") << ", split " << split);
      TFakeOwner owner;
      // A fresh driver for each split, so that LastErrorCode and the buffer start clean.
      auto t = TSITreiber::CreateSITreiber(&owner, "", nullptr, nullptr, 1, false);
      t->KeepQuiet = quiet;
      t->SetIsIdle(true);
      // Boxes lives through all rounds of the loop, so only the difference belongs to this driver.
      const size_t boxesBefore = Boxes.Shown.size();
      t->ProcessReceivedBytes(false, stream.substr(0, split));
      t->ProcessReceivedBytes(false, stream.substr(split));
      // The whole list is compared in order, which also catches a punch queued twice.
      EXPECT_EQ(QueuedPunches(*t->PunchListe), expected);
      const size_t reported = quiet ? static_cast<size_t>(owner.CountPosted(WM_CHIPFEHLER))
                                    : Boxes.Shown.size() - boxesBefore;
      EXPECT_EQ(reported, static_cast<size_t>(GetParam().Errors));
      EXPECT_EQ(t->LastErrorCode, GetParam().Errors > 0 ? ChipErrRead : ChipErrNone);
    }
  }
}

// Losing the punch and reporting an error are separate: a stray STX is reported once although the
// punch survives, while a missing ETX and noise cost nothing and are not reported.
INSTANTIATE_TEST_SUITE_P(Faults, SIResyncTest,
                         ::testing::Values(FaultCase{TSISimFault::BadCrc, false, 1},
                                           FaultCase{TSISimFault::WrongLength, false, 1},
                                           FaultCase{TSISimFault::Truncated, false, 1},
                                           FaultCase{TSISimFault::StrayStx, true, 1},
                                           FaultCase{TSISimFault::MissingEtx, true, 0},
                                           FaultCase{TSISimFault::Noise, true, 0}));

// A false start whose span ends exactly on a real frame's ETX: only the
// proof each carries tells which of the two is the frame.
struct SpanCase {
  const char* Name;
  std::string Before;  // bytes in front of the real frame
  std::string Real;    // the real frame as stored
};

std::vector<SpanCase> SpanCases() {
  const std::string timer = SISimPunchContent(Punch(TSISimPunch::Timer, 33, 0, 55500, 19), 0);
  const std::string legacy = SISimPunchContent(Punch(TSISimPunch::Legacy, 0x02, 200003, 2000, 3), 0);
  // An extended frame with a wrong CRC whose length reaches the T's ETX.
  const int len = static_cast<int>(SISimFrame(timer).size()) - 5;
  // In the last two rows the leading bytes end in a DLE, so the STX of the real frame looks like
  // an escaped data byte of the false one. Neither legacy false start has a check that could prove
  // it.
  return {
      {"a T record inside a damaged extended frame", B({0x02, 0x83, len}), timer},
      {"a card event inside an unchecked legacy frame", B({0x02, 0x66, 0x41, 0x42, 0x43, 0x44, 0x10}), "FI"},
      {"a punch inside an unchecked legacy answer", B({0x02, 0x73, 0x41, 0x42, 0x43, 0x10}), legacy},
  };
}

TEST_F(SIFrameTest, AFalseStartSpanningAnIntactFrameGivesWay) {
  for (const auto& c : SpanCases()) {
    SCOPED_TRACE(c.Name);
    const std::string stream = c.Before + SISimFrame(c.Real);
    for (size_t split = 0; split <= stream.size(); ++split) {
      SCOPED_TRACE(split);
      auto frames = Cut(stream.substr(0, split));
      const auto rest = Cut(stream.substr(split));
      frames.insert(frames.end(), rest.begin(), rest.end());
      // The false start is replaced by one SIDamagedFrame entry, placed before the real frame, so
      // the loss is reported and the order kept.
      EXPECT_EQ(frames, (std::vector<std::string>{SIDamagedFrame, c.Real}));
      EXPECT_EQ(T->TreiberPuffer.Counter, 0);
    }
  }
}

TEST_F(SIFrameTest, AnUnknownCommandDoesNotSwallowTheFramesBehindIt) {
  const std::string rec = SISimPunchContent(Punch(TSISimPunch::Extended, 31, 500123, 100), 0);
  // 0x41 is no known command, so these bytes are dropped without a SIDamagedFrame entry, unlike a
  // known command whose frame is broken.
  const auto frames = Cut(B({0x02, 0x41, 0x42, 0x43}) + SISimFrame(rec));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], rec);
}

TEST_F(SIFrameTest, MoreBytesThanTheBufferHoldsAreCutInPieces) {
  std::string stream;
  std::vector<TPunchValues> expected;
  for (int i = 0; i < 2000; ++i) {
    // The product is cut to one day before it is turned into hundredths: i = 1 gives 997 s, or
    // 99700. The values stay far inside an int, and neighbouring punches differ in code, card and
    // time.
    const auto p = Punch(TSISimPunch::Extended, 31 + i % 200, 500000 + i, i * 997 % 86400 * 100, i % 256);
    stream += SISimFrame(SISimPunchContent(p, 0));
    expected.push_back(Expected(p));
  }
  // Makes sure the stream really exceeds the buffer several times; with a larger Capacity the test
  // would otherwise pass without testing anything.
  ASSERT_GT(stream.size(), 4 * TReadArray::Capacity);
  // Without this the frames would stay in CmdLIste and PunchListe would be empty.
  T->SetIsIdle(true);
  T->ProcessReceivedBytes(false, stream);
  EXPECT_EQ(QueuedPunches(*T->PunchListe), expected);
  EXPECT_EQ(T->TreiberPuffer.Counter, 0);
}

TEST_F(SIFrameTest, AFullBufferOfGarbageAfterAnStxStillLetsTheNextFrameThrough) {
  const std::string rec = SISimPunchContent(Punch(TSISimPunch::Extended, 31, 500123, 100), 0);
  // A known command with length 255, so the cutter has reason to wait for a long record.
  std::string garbage = B({0x02, 0xD3, 0xFF});
  // The filler contains neither STX nor ETX and is longer than the buffer. The false start has to
  // be given up, or no room would be left for the real frame.
  garbage += std::string(TReadArray::Capacity + 100, '\x55');
  const auto frames = Cut(garbage + SISimFrame(rec));
  // One entry for the whole run of garbage, however many pieces it was read in.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], SIDamagedFrame);
  EXPECT_EQ(frames[1], rec);
}

}  // namespace

}  // namespace chip_s_i_frame_test
