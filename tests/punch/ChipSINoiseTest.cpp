// The frame cutter on a noisy line: good frames of every kind buried in
// random bytes, in bytes that look like the protocol, and in pieces of
// damaged frames, fed in reads of random size. Every good frame must come
// out, in order, wherever the reads were cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

#include "tests/punch/ChipSITestSupport.h"

namespace chip_s_i_noise_test {

namespace {

using TRandom = std::mt19937;

int Uniform(TRandom& R, int ALow, int AHigh) { return std::uniform_int_distribution<int>(ALow, AHigh)(R); }
char RandomByte(TRandom& R) { return static_cast<char>(Uniform(R, 0, 255)); }

std::string B(std::initializer_list<int> AValues) {
  std::string s;
  for (int v : AValues) s.push_back(static_cast<char>(v));
  return s;
}

std::string WithCrc(std::string AContent) { return AContent + TSITreiber::CalcCRC(AContent); }

std::string RandomBytes(TRandom& R, size_t ACount) {
  std::string s;
  for (size_t i = 0; i < ACount; ++i) s.push_back(RandomByte(R));
  return s;
}

TSISimPunch RandomPunch(TRandom& R, TSISimPunch::TKind AKind) {
  TSISimPunch p;
  p.Kind = AKind;
  p.CodeNr = Uniform(R, 1, AKind == TSISimPunch::Old ? 255 : 511);
  p.CardNr = static_cast<uint32_t>(AKind == TSISimPunch::Old ? Uniform(R, 1, 65535) : Uniform(R, 1, 16777215));
  p.Weekday = Uniform(R, 0, 7);
  p.Time = Uniform(R, 0, 8639999);
  p.SubSecond = static_cast<uint8_t>(Uniform(R, 0, 255));
  return p;
}

// The stored form of one good frame of a randomly chosen kind: punch
// records, card events, answers to commands, legacy and extended.
std::string RandomFrame(TRandom& R) {
  const uint8_t cn = static_cast<uint8_t>(Uniform(R, 0, 255));
  switch (Uniform(R, 0, 11)) {
    case 0: return SISimPunchContent(RandomPunch(R, TSISimPunch::Extended), 0);
    case 1: return SISimPunchContent(RandomPunch(R, TSISimPunch::Legacy), 0);
    case 2: return SISimPunchContent(RandomPunch(R, TSISimPunch::Timer), 0);
    case 3: return SISimPunchContent(RandomPunch(R, TSISimPunch::Old), 0);
    case 4: return Uniform(R, 0, 1) ? "FI" : "FO";
    case 5: return "f" + RandomBytes(R, 7);
    case 6: return WithCrc(B({0xE5 + Uniform(R, 0, 1), 0x06, 0x00, cn}) + RandomBytes(R, 4));
    case 7: return WithCrc(B({0xE8, 0x06, 0x00, cn, Uniform(R, 0, 15)}) + RandomBytes(R, 3));
    case 8: return WithCrc(B({0xF0, 0x03, 0x00, cn, 'M'}));
    case 9: {
      const int count = Uniform(R, 1, 128);
      return WithCrc(B({0x83, count + 3, 0x00, cn, Uniform(R, 0, 127)}) + RandomBytes(R, count));
    }
    case 10: return B({0x70, cn, 'M'});
    default: return B({0x73, cn, Uniform(R, 0, 255)}) + RandomBytes(R, 14);
  }
}

// --- noise ------------------------------------------------------------------------

enum class TNoise { Random, ProtocolBytes, DamagedFrames };

const char* NoiseName(TNoise ANoise) {
  switch (ANoise) {
    case TNoise::Random: return "random bytes";
    case TNoise::ProtocolBytes: return "protocol bytes";
    default: return "damaged frames";
  }
}

// Control, command and length bytes as they occur on the line.
char ProtocolByte(TRandom& R) {
  static const uint8_t pool[] = {0x02, 0x02, 0x02, 0x03, 0x03, 0x10, 0x10, 0x06, 0x15, 0xFF, 0xD3, 0x53,
                                 0x54, 0x33, 0x46, 0x66, 0x70, 0x73, 0x74, 0x7A, 0x31, 0xE5, 0xE8, 0xF0,
                                 0x83, 0xC4, 0x80, 0x00, 0x01, 0x0D, 0x06, 0x83, 0xFF, 0x49, 0x4D};
  if (Uniform(R, 0, 5) == 0) return RandomByte(R);
  return static_cast<char>(pool[Uniform(R, 0, static_cast<int>(sizeof pool) - 1)]);
}

// A frame spoilt as a line spoils it: cut short, a byte changed, a length
// byte wrong, its STX or ETX lost, or only its first bytes.
std::string DamagedFrame(TRandom& R) {
  std::string wire = SISimFrame(RandomFrame(R));
  switch (Uniform(R, 0, 4)) {
    case 0: return wire.substr(0, static_cast<size_t>(Uniform(R, 1, static_cast<int>(wire.size()) - 1)));
    case 1: {
      const size_t at = static_cast<size_t>(Uniform(R, 1, static_cast<int>(wire.size()) - 2));
      wire[at] = static_cast<char>(wire[at] ^ Uniform(R, 1, 255));
      return wire;
    }
    case 2:
      wire[2] = static_cast<char>(wire[2] + Uniform(R, 1, 40));
      return wire;
    case 3: return Uniform(R, 0, 1) ? wire.substr(1) : wire.substr(0, wire.size() - 1);
    default: return wire.substr(0, 2);
  }
}

std::string Noise(TRandom& R, TNoise AKind, size_t ALength) {
  std::string s;
  while (s.size() < ALength) {
    switch (AKind) {
      case TNoise::Random: s.push_back(RandomByte(R)); break;
      case TNoise::ProtocolBytes: s.push_back(ProtocolByte(R)); break;
      case TNoise::DamagedFrames: s += Uniform(R, 0, 2) ? DamagedFrame(R) : std::string(1, ProtocolByte(R)); break;
    }
  }
  return s;
}

size_t GapLength(TRandom& R) {
  switch (Uniform(R, 0, 7)) {
    case 0: return 0;  // frames back to back
    case 1: return static_cast<size_t>(Uniform(R, 40, 400));
    default: return static_cast<size_t>(Uniform(R, 1, 24));
  }
}

// --- the run ----------------------------------------------------------------------

struct TNoisyLine {
  std::string Wire;
  std::vector<std::string> Sent;
};

// Noise before, between and after the frames. An answer may be followed by
// an ACK or NAK at once, the only place where one is a frame of its own.
TNoisyLine MakeLine(TRandom& R, TNoise ANoise, int AFrames) {
  TNoisyLine line;
  for (int i = 0; i < AFrames; ++i) {
    line.Wire += Noise(R, ANoise, GapLength(R));
    line.Sent.push_back(RandomFrame(R));
    line.Wire += SISimFrame(line.Sent.back());
    if (Uniform(R, 0, 15) == 0) {
      line.Sent.push_back(std::string(1, Uniform(R, 0, 1) ? '\x06' : '\x15'));
        line.Wire += line.Sent.back();
    }
  }
  // A plain frame inside the span of an unfinished false start that begins
  // as a punch or card event waits for the bytes that settle it; a
  // station's next punch does that.
  line.Sent.push_back(SISimPunchContent(RandomPunch(R, TSISimPunch::Extended), 0));
  line.Wire += SISimFrame(line.Sent.back());
  line.Wire += Noise(R, ANoise, GapLength(R));
  return line;
}

struct TCutResult {
  std::vector<std::string> Frames;  // damage notices left out
  int Damaged = 0;
  // Without the ACK and NAK bytes, which count as frames only where a read
  // happens to begin or a frame ended (so noise yields more where the
  // reads are shorter).
  std::vector<std::string> Longer() const {
    std::vector<std::string> out;
    for (const auto& f : Frames)
      if (f.size() > 1) out.push_back(f);
    return out;
  }
};

// The driver is not idle, so the cut frames stay in its list for the test.
// ADrained, where given, tells whether no byte was left waiting for more.
TCutResult CutInReads(const std::string& AWire, TRandom& R, size_t AMaxRead, bool* ADrained = nullptr) {
  auto treiber = TSITreiber::CreateSITreiber(nullptr, "", nullptr, nullptr, 1, false);
  TCutResult out;
  auto collect = [&] {
    for (auto& f : treiber->CmdLIste) {
      if (f == SIDamagedFrame)
        ++out.Damaged;
      else
        out.Frames.push_back(std::move(f));
    }
    treiber->CmdLIste.clear();
  };
  for (size_t at = 0; at < AWire.size();) {
    const size_t n = std::min(AWire.size() - at, static_cast<size_t>(Uniform(R, 1, static_cast<int>(AMaxRead))));
    treiber->ProcessReceivedBytes(false, AWire.substr(at, n));
    collect();
    at += n;
  }
  if (ADrained) *ADrained = treiber->TreiberPuffer.Counter == 0;
  return out;
}

// How many sent frames came out in order: the longest common subsequence
// of what was sent and what came out (the rest that came out was made by
// the noise). Short frames such as "FI" or an ACK recur, so a greedy match
// could pair a frame with a later copy and miscount.
size_t InOrder(const std::vector<std::string>& ASent, const std::vector<std::string>& AGot) {
  std::map<std::string, int> ids;
  auto idsOf = [&](const std::vector<std::string>& AFrames) {
    std::vector<int> v;
    for (const auto& f : AFrames) v.push_back(ids.emplace(f, static_cast<int>(ids.size())).first->second);
    return v;
  };
  const std::vector<int> sent = idsOf(ASent), got = idsOf(AGot);
  std::vector<uint32_t> prev(got.size() + 1, 0), cur(got.size() + 1, 0);
  for (int a : sent) {
    for (size_t j = 1; j <= got.size(); ++j)
      cur[j] = a == got[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    std::swap(prev, cur);
  }
  return prev.back();
}

struct NoiseCase {
  TNoise Noise;
  uint32_t Seed;
};

class SINoiseTest : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(SINoiseTest, EveryGoodFrameComesOutInOrderWhereverTheReadsAreCut) {
  const auto [noise, seed] = GetParam();
  TRandom r(seed);
  const TNoisyLine line = MakeLine(r, noise, 4000);
  const TCutResult small = CutInReads(line.Wire, r, 40);
  const TCutResult large = CutInReads(line.Wire, r, 3000);
  const size_t recovered = InOrder(line.Sent, small.Frames);
  std::printf("  [noise %-14s seed %u] %zu bytes, frames sent %zu, recovered %zu, made by noise %zu, "
              "damage reports %d\n",
              NoiseName(noise), seed, line.Wire.size(), line.Sent.size(), recovered,
              small.Frames.size() - recovered, small.Damaged);
  EXPECT_EQ(recovered, line.Sent.size());
  EXPECT_EQ(InOrder(line.Sent, large.Frames), line.Sent.size());
  EXPECT_EQ(small.Longer(), large.Longer());
  EXPECT_EQ(small.Damaged, large.Damaged);
}

INSTANTIATE_TEST_SUITE_P(Lines, SINoiseTest,
                         ::testing::Values(NoiseCase{TNoise::Random, 1}, NoiseCase{TNoise::Random, 2},
                                           NoiseCase{TNoise::Random, 3}, NoiseCase{TNoise::ProtocolBytes, 4},
                                           NoiseCase{TNoise::ProtocolBytes, 5},
                                           NoiseCase{TNoise::ProtocolBytes, 6},
                                           NoiseCase{TNoise::DamagedFrames, 7},
                                           NoiseCase{TNoise::DamagedFrames, 8},
                                           NoiseCase{TNoise::DamagedFrames, 9}));

// --- noise before a card event -------------------------------------------------------

// The legacy card events: after one the station sends nothing more until
// the driver reads the card, so no later byte settles what came before it.
std::vector<std::string> LegacyCardEvents() {
  return {"FI", "FO", B({'f', 0x1F, 0x00, 0x00, 0x00, 0x0A, 0xBC, 0x5B})};
}

TEST(SINoiseBeforeACardEvent, AFalseStartInFrontGivesWayToTheEvent) {
  // Two bytes of noise, the start of a card block answer, a punch cut short.
  const std::string falseStarts[] = {B({0x02, 0xFF}), B({0x02, 0xEF, 0x83, 0x00}), B({0x02, 0xD3, 0x0D, 0x00, 0x1F})};
  for (const auto& noise : falseStarts) {
    for (const auto& event : LegacyCardEvents()) {
      const std::string wire = noise + SISimFrame(event);
      for (size_t split = 0; split <= wire.size(); ++split) {
        SCOPED_TRACE(testing::Message() << "noise of " << noise.size() << " bytes, event " << event.size()
                                        << " bytes, split " << split);
        auto treiber = TSITreiber::CreateSITreiber(nullptr, "", nullptr, nullptr, 1, false);
        treiber->ProcessReceivedBytes(false, wire.substr(0, split));
        treiber->ProcessReceivedBytes(false, wire.substr(split));
        EXPECT_EQ(std::vector<std::string>(treiber->CmdLIste.begin(), treiber->CmdLIste.end()),
                  (std::vector<std::string>{SIDamagedFrame, event}));
        EXPECT_EQ(treiber->TreiberPuffer.Counter, 0);
      }
    }
  }
}

// Thirty-two lines of each kind of noise, each ending on a legacy card event
// that nothing follows.
TEST(SINoiseBeforeACardEvent, EveryKindOfNoiseGivesWayToTheEvent) {
  const auto events = LegacyCardEvents();
  for (TNoise noise : {TNoise::Random, TNoise::ProtocolBytes, TNoise::DamagedFrames}) {
    for (uint32_t seed = 1; seed <= 32; ++seed) {
      SCOPED_TRACE(testing::Message() << NoiseName(noise) << ", seed " << seed);
      TRandom r(seed);
      const std::string& event = events[seed % events.size()];
      const std::string wire = Noise(r, noise, static_cast<size_t>(Uniform(r, 1, 200))) + SISimFrame(event);
      bool drained = false;
      const TCutResult got = CutInReads(wire, r, 40, &drained);
      ASSERT_FALSE(got.Frames.empty());
      EXPECT_EQ(got.Frames.back(), event);
      EXPECT_TRUE(drained);
    }
  }
}

}  // namespace

}  // namespace chip_s_i_noise_test
