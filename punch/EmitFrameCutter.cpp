#include "punch/EmitFrameCutter.h"

#include <algorithm>
#include <cstring>

#include "punch/EmitMessages.h"

namespace {

constexpr uint8_t FF = 0xFF;
constexpr size_t CardBody250 = 215;
constexpr size_t PunchBody250 = 8;
constexpr size_t MTRCardBody = 230;
constexpr size_t MTRStatusBody = 55;
// An online reader's frame that holds this many bytes without its ETX is
// taken as it stands: no punch message is that long.
constexpr size_t OnlineFrameLimit = 50;

uint8_t SumOf(const std::string& AFrame, size_t AFrom, size_t ATo) {
  uint8_t sum = 0;
  for (size_t i = AFrom; i < ATo; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(AFrame[i]));
  return sum;
}

uint8_t ByteOf(const std::string& AFrame, size_t I) { return static_cast<uint8_t>(AFrame[I]); }

}  // namespace

TEmitFrameCutter::TEmitFrameCutter(uint8_t AemTyp, bool AReceivingPunches)
    : FemTyp(AemTyp), FReceivingPunches(AReceivingPunches) {}

// A lone $FF followed by another byte is data, not a run: both are skipped.
TEmitFrameCutter::TRun TEmitFrameCutter::FindFFRun(const uint8_t* B, size_t N, size_t AFrom) {
  TRun run;
  size_t i = AFrom;
  for (;;) {
    while (i < N && B[i] != FF) ++i;
    if (i >= N) break;
    size_t len = 0;
    while (i + len < N && B[i + len] == FF) ++len;
    if (len == 1 && i + 1 < N) {
      i += 2;
      continue;
    }
    run.Length = len;
    break;
  }
  run.Skipped = i - AFrom;
  return run;
}

bool TEmitFrameCutter::Next(const uint8_t* ABytes, size_t ACount, size_t& P, std::string& AFrame) {
  switch (FemTyp) {
    case Emit250Reader:
    case EmitMTR: return NextByteFrame(ABytes, ACount, P, AFrame);
    case EmitETR:
    case EmitRTR: return NextTextLine(ABytes, ACount, P, AFrame);
    case EmitOnlineReader:
    case EmitECU: return NextStxFrame(ABytes, ACount, P, AFrame);
    default:
      // A kind without a protocol: nothing it sends can be read.
      P = ACount;
      return false;
  }
}

long TEmitFrameCutter::BodyLength(const uint8_t* B, size_t N, size_t ABody) const {
  if (FemTyp == Emit250Reader) return static_cast<long>(FReceivingPunches ? PunchBody250 : CardBody250);
  if (N < ABody + 2) return 0;
  switch (B[ABody + 1]) {
    case 'M': return static_cast<long>(MTRCardBody);
    case 'S': return static_cast<long>(MTRStatusBody);
    default: return -1;
  }
}

bool TEmitFrameCutter::NextByteFrame(const uint8_t* B, size_t N, size_t& P, std::string& AFrame) {
  const bool mtr = FemTyp == EmitMTR;
  const size_t sentRun = mtr ? 4 : 2;
  for (;;) {
    const TRun run = FindFFRun(B, N, P);
    P += run.Skipped;
    if (run.Length == 0) return false;
    size_t start = P;
    if (run.Length < sentRun && N < P + run.Length + 2) return false;
    size_t body = P + run.Length;
    if (!mtr && run.Length > sentRun) {
      // The run may hold the card number's first bytes or noise in front.
      body = Body250Within(B, N, P, run.Length, FReceivingPunches ? PunchBody250 : CardBody250);
      if (body == 0) return false;
    }
    if (!mtr && !FReceivingPunches) {
      // A second run inside a card's length means the first was a false start.
      // Searched from the run's end: $FF bytes of the card number inside it
      // are no second run.
      const size_t runEnd = P + run.Length;
      const TRun second = FindFFRun(B, N, runEnd);
      const size_t skipped = runEnd - body + second.Skipped;
      if (second.Length >= 2 && skipped < CardBody250 && !CheckByteBeginsRun(B, N, body, skipped)) {
        P = start = runEnd + second.Skipped;
        if (N < P + second.Length + 1) return false;
        body = P + second.Length;
      }
    }
    const long len = BodyLength(B, N, body);
    if (len < 0) {
      // An MTR frame of unknown type: its end is where the next run begins.
      size_t q = body;
      for (;;) {
        const TRun next = FindFFRun(B, N, q);
        const size_t at = q + next.Skipped;
        if (next.Length == 0 || (next.Length < 4 && at + next.Length >= N)) {
          P = start;
          return false;
        }
        if (next.Length >= 4) {
          P = at;
          ++FUnknownDropped;
          break;
        }
        q = at + next.Length;
      }
      continue;
    }
    if (len == 0 || N < body + static_cast<size_t>(len)) {
      P = start;
      return false;
    }
    AFrame.assign(std::min(run.Length, sentRun), static_cast<char>(FF));
    AFrame.append(reinterpret_cast<const char*>(B) + body, static_cast<size_t>(len));
    P = body + static_cast<size_t>(len);
    return true;
  }
}

// The body after a run of ALength $FF bytes at P: the first split of the
// run into the reader's two and data whose check holds, else all of it;
// 0 while the bytes that decide have not all come.
size_t TEmitFrameCutter::Body250Within(const uint8_t* B, size_t N, size_t P, size_t ALength,
                                       size_t ABodyLength) const {
  // Up to three bytes of a card number may be $FF; more $FF bytes in front
  // are noise.
  const size_t lastLead = std::min(ALength - 1, size_t{5});
  for (size_t lead = 2; lead <= lastLead; ++lead) {
    if (N < P + lead + ABodyLength) return 0;
    // A punch's check covers its body only, a card's the run as well.
    auto sum = static_cast<uint8_t>(FReceivingPunches ? 0 : 2 * FF);
    for (size_t i = P + lead; i < P + lead + ABodyLength; ++i) sum = static_cast<uint8_t>(sum + B[i]);
    if (sum == 0) return P + lead;
  }
  return N < P + ALength + ABodyLength ? 0 : P + ALength;
}

// A card whose check byte is $FF, followed at once by the next card, seems
// to hold a run on its last byte; its check tells the two apart.
bool TEmitFrameCutter::CheckByteBeginsRun(const uint8_t* B, size_t N, size_t ABody, size_t ASkipped) const {
  if (ASkipped != CardBody250 - 1 || N < ABody + CardBody250) return false;
  auto sum = static_cast<uint8_t>(2 * FF);
  for (size_t i = ABody; i < ABody + CardBody250; ++i) sum = static_cast<uint8_t>(sum + B[i]);
  return sum == 0;
}

bool TEmitFrameCutter::NextTextLine(const uint8_t* B, size_t N, size_t& P, std::string& AFrame) const {
  if (P >= N) return false;
  const void* cr = std::memchr(B + P, CR, N - P);
  if (!cr) return false;
  const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(cr) - B) + 1;
  AFrame.assign(reinterpret_cast<const char*>(B) + P, end - P);
  P = end;
  return true;
}

bool TEmitFrameCutter::NextStxFrame(const uint8_t* B, size_t N, size_t& P, std::string& AFrame) const {
  if (P >= N) return false;
  size_t end = 0;
  if (P + 1 == N) {
    if (B[P] == STX || B[P] == CR) return false;
    end = N;
  }
  for (size_t i = P + 1; end == 0 && i < N; ++i) {
    if (B[i] == ETX) end = i + 1;
    if (B[i] == STX) end = i;
  }
  if (end == 0) {
    if (FemTyp != EmitOnlineReader || N - P < OnlineFrameLimit) return false;
    end = N;
  }
  AFrame.assign(reinterpret_cast<const char*>(B) + P, end - P);
  P = end;
  return true;
}

bool TEmitFrameCutter::IsFiller(const std::string& AFrame) const {
  if (FemTyp != EmitECU && !(FemTyp == EmitOnlineReader && FReceivingPunches)) return false;
  return AFrame == "\r\n" || AFrame == std::string(1, static_cast<char>(STX));
}

bool TEmitFrameCutter::CanStartFrame(const uint8_t* B, size_t I) const {
  switch (FemTyp) {
    case Emit250Reader:
    case EmitMTR: return B[I] == FF;
    case EmitETR:
    case EmitRTR: return I == 0 || B[I - 1] == CR;
    case EmitOnlineReader:
    case EmitECU: return B[I] == STX;
    default: return false;
  }
}

size_t TEmitFrameCutter::DroppableHead(const uint8_t* ABytes, size_t ACount) const {
  if (ACount == 0) return 0;
  size_t i = CanStartFrame(ABytes, 0) ? 1 : 0;
  while (i < ACount && !CanStartFrame(ABytes, i)) ++i;
  return i;
}

bool TEmitFrameCutter::CheckFrame(const std::string& AFrame) const {
  const size_t n = AFrame.size();
  switch (FemTyp) {
    case Emit250Reader:
      if (n < 3) return false;
      return SumOf(AFrame, FReceivingPunches ? 2 : 0, n) == 0;
    case EmitETR:
    case EmitRTR: {
      if (n < 2) return false;
      uint8_t sum = SumOf(AFrame, 0, n - 2) & 0x7F;
      if (sum < 32) sum = static_cast<uint8_t>(sum + 32);
      return sum == ByteOf(AFrame, n - 2);
    }
    case EmitECU: return n >= 2 && ByteOf(AFrame, 0) == STX && ByteOf(AFrame, n - 1) == ETX;
    default: break;
  }
  if (FemTyp == EmitOnlineReader && FReceivingPunches)
    return n >= 2 && ByteOf(AFrame, 0) == STX && ByteOf(AFrame, n - 1) == ETX && AFrame[1] == 'N';
  if (n < 2 || SumOf(AFrame, 0, n - 2) != ByteOf(AFrame, n - 2)) return false;
  return FemTyp != EmitMTR || (n >= 5 && n == size_t{ByteOf(AFrame, 4)} + 4);
}
