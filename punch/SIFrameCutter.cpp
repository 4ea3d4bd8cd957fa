#include "punch/SIFrameCutter.h"

#include <cassert>

#include "punch/ChipSI.h"

namespace {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t DLE = 0x10;

bool IsStuffed(uint8_t C) { return C <= 0x80 || C == 0xC4 || C == 0xCA; }

enum class TCheck { None, Good, Bad, Fixed };

// A legacy card event holds no byte that could vary: "F" with "I" or "O".
bool IsCardEvent(const std::string& F) { return F.size() == 2 && F[0] == 'F' && (F[1] == 'I' || F[1] == 'O'); }

// The length byte of the records a station sends without being asked: a
// punch (0xD3) and the card events (0xE5 to 0xE8); 0 for any other command.
uint8_t UnaskedLength(uint8_t C) {
  if (C == 0xD3) return 0x0D;
  return C >= 0xE5 && C <= 0xE8 ? 0x06 : 0;
}

// The frame's own check, where its kind carries one. "T" records are not
// checked when decoded, but a station sends them with a CRC, and a good one
// proves the frame intact as well as it does for any other. A legacy backup
// page answered as 0xC4 (punches) or 0xCA (times) is escaped like the legacy
// replies and, like them, carries no check despite its high command byte.
// A legacy card event is all fixed bytes, which prove it as well as a CRC.
TCheck FrameCheck(const std::string& F) {
  const uint8_t c = static_cast<uint8_t>(F[0]);
  if (IsCardEvent(F)) return TCheck::Fixed;
  if (c == 0xC4 || c == 0xCA) return TCheck::None;
  if (c >= 0x80 || c == 0x53 || c == 0x54) return TSITreiber::CheckCRC(F) ? TCheck::Good : TCheck::Bad;
  if (c == 0x33) return TSIFrameCutter::SumMatches(F) ? TCheck::Good : TCheck::Bad;
  return TCheck::None;
}

// Reads frame bytes one by one, DLE prefixes removed where the frame is
// escaped, and notes any escaping a station would not have sent.
struct TFrameReader {
  const uint8_t* B;
  size_t N;
  size_t I;
  bool Stuffed;
  bool Clean = true;

  // False while the byte has not arrived.
  bool Take(uint8_t& AValue) {
    if (I >= N) return false;
    if (!Stuffed || B[I] != DLE) {
      AValue = B[I++];
      if (Stuffed && AValue < 0x20) Clean = false;
      return true;
    }
    if (I + 1 >= N) return false;
    AValue = B[I + 1];
    if (AValue >= 0x20) Clean = false;
    I += 2;
    return true;
  }
};

}  // namespace

TSIFrameCutter::TSIFrameCutter(const uint8_t* ABytes, size_t ACount)
    : FBytes(ABytes), FCount(ACount), FSeen(ACount) {}

bool TSIFrameCutter::SumMatches(const std::string& F) {
  if (F.size() < 2) return false;
  uint8_t sum = 0;
  for (size_t i = 1; i + 1 < F.size(); ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(F[i]));
  return sum == static_cast<uint8_t>(F.back());
}

size_t TSIFrameCutter::LegacyLength(uint8_t ACommand) {
  switch (ACommand) {
    case 0x31: return 131;
    case 0x32: return 129;
    case 0x33: return 7;
    case 0x46: return 2;
    case 0x53:
    case 0x54: return 12;
    case 0x61: return 132;
    case 0x66: return 8;
    case 0x70:
    case 0x71:
    case 0x78: return 3;
    case 0x72:
    case 0x73: return 17;
    case 0x75: return 2;
    case 0x76:
    case 0x77: return 8;
    case 0x7A: return 125;
    default: return 0;
  }
}

TSIFrameCutter::TRank TSIFrameCutter::Parse(size_t S, std::string& AFrame, TCandidate& C) const {
  AFrame.clear();
  const size_t q = S + 1;
  if (q >= FCount) return TRank::Waiting;
  const uint8_t cmd = FBytes[q];
  const bool binary = !IsStuffed(cmd);
  C.Unasked = UnaskedLength(cmd) != 0;
  // Extended frames carry their length in a byte of their own.
  size_t length = 0, lengthAt = 0, lengthAdd = 0;
  if (cmd == 0x74 || cmd == 0xC4) {
    lengthAt = 4;
    lengthAdd = 5;
  } else if (cmd >= 0x80) {
    lengthAt = 1;
    lengthAdd = 4;
  } else if ((length = LegacyLength(cmd)) == 0) {
    return TRank::Unknown;
  }
  TFrameReader reader{FBytes, FCount, q + 1, !binary};
  AFrame.push_back(static_cast<char>(cmd));
  while (length == 0 || AFrame.size() < length) {
    uint8_t value = 0;
    if (!reader.Take(value)) return TRank::Waiting;
    AFrame.push_back(static_cast<char>(value));
    if (length == 0 && AFrame.size() == lengthAt + 1) {
      length = size_t{value} + lengthAdd;
      C.Unasked = C.Unasked && value == UnaskedLength(cmd);
    }
  }
  if (reader.I >= FCount) return TRank::Waiting;
  C.End = reader.I;
  const bool etx = FBytes[C.End] == ETX;
  const TCheck check = FrameCheck(AFrame);
  if (check == TCheck::Fixed) return reader.Clean && etx ? TRank::Sealed : TRank::Broken;
  if (reader.Clean && check == TCheck::Good) return etx ? TRank::Sealed : TRank::Unsealed;
  if (reader.Clean && check == TCheck::None && etx) return TRank::Plain;
  return etx ? TRank::Bad : TRank::Broken;
}

const TSIFrameCutter::TCandidate& TSIFrameCutter::At(size_t S) {
  assert(S < FCount && FBytes[S] == STX);
  TCandidate& c = FSeen[S];
  if (c.Rank == TRank::Unread) {
    c.Rank = Parse(S, FScratch, c);
    FScratchAt = S;
  }
  return c;
}

// Whether an intact frame of rank AWeakest or stronger starts after the STX
// at S and before ATo, or one there is unfinished that could still become
// one (an unfinished frame that already gives way to another cannot).
TSIFrameCutter::TInner TSIFrameCutter::InnerFrame(size_t S, size_t ATo, TRank AWeakest) {
  bool unfinished = false;
  for (size_t t = S + 1; t < ATo && t < FCount; ++t) {
    if (FBytes[t] != STX) continue;
    const TCandidate& r = At(t);
    if (r.Rank >= TRank::Sealed && r.Rank <= AWeakest) return TInner::Intact;
    if (r.Rank == TRank::Waiting && !unfinished) unfinished = Decide(t, r) == TStep::Wait;
  }
  return unfinished ? TInner::Unfinished : TInner::None;
}

TSIFrameCutter::TStep TSIFrameCutter::Decide(size_t S, const TCandidate& C) {
  switch (C.Rank) {
    case TRank::Unknown: return TStep::Skip;
    case TRank::Sealed: return TStep::Take;
    case TRank::Broken: return TStep::Drop;
    case TRank::Waiting: {
      const TRank weakest = C.Unasked ? TRank::Unsealed : TRank::Plain;
      return InnerFrame(S, FCount, weakest) == TInner::Intact ? TStep::Drop : TStep::Wait;
    }
    default: {
      const TInner inner = InnerFrame(S, C.End, TRank::Plain);
      if (inner == TInner::Intact) return TStep::Drop;
      // Waiting here could hold a station's answer until a reply that never
      // comes; see the header for what taking it risks.
      if (inner == TInner::Unfinished && C.Rank != TRank::Plain) return TStep::Wait;
      return TStep::Take;
    }
  }
  return TStep::Wait;
}

TSICut TSIFrameCutter::Next(size_t& P, std::string& AFrame) {
  for (;;) {
    while (P < FCount && FBytes[P] != STX) ++P;
    if (P >= FCount) {
      P = FCount;
      return TSICut::None;
    }
    const size_t s = P;
    const TCandidate c = At(s);
    switch (Decide(s, c)) {
      case TStep::Skip:
        P = s + 1;
        continue;
      case TStep::Take: {
        // A sealed frame is usually still in the scratch from judging it;
        // only one whose span was searched since is read a second time.
        if (FScratchAt == s) {
          AFrame.swap(FScratch);
          FScratchAt = SIZE_MAX;
        } else {
          TCandidate again;
          Parse(s, AFrame, again);
        }
        P = c.Rank == TRank::Unsealed ? c.End : c.End + 1;
        return TSICut::Frame;
      }
      case TStep::Drop:
        P = s + 1;
        return TSICut::Damaged;
      case TStep::Wait:
        P = s;
        return TSICut::None;
    }
  }
}
