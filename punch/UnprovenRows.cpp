#include "punch/UnprovenRows.h"

#include <algorithm>

namespace {

// What a connection's life after its last record may vary by between two
// connections of one receiver: the road notices an end on its timers.
constexpr std::chrono::milliseconds kLifeSlack{1000};

}  // namespace

TUnprovenRows::TCounted TUnprovenRows::CountAndMoveWalkStart(std::int32_t AIdNr, std::uint64_t AConnection,
                                                             std::chrono::milliseconds ALife) {
  if (AConnection != FLastCountedConnection) {
    FWalkBeginsAfter = FTurnAfter = AIdNr;
    FLongestLife = std::max(FLongestLife, FLastLife);
    FLastLife = ALife;
  }
  FLastCountedConnection = AConnection;
  FLastLife = std::min(FLastLife, ALife);
  const bool lateRow = FLateRow && FLateRow->IdNr == AIdNr;
  if (lateRow) FLateRow.reset();
  if (++FSends[AIdNr] < MostSends) return TCounted::GoesAgain;
  if (FSetAside.empty() && !lateRow) FLateRoundAt = Now() + std::chrono::milliseconds(LateRoundMs);
  FSetAside.insert(AIdNr);
  return lateRow ? TCounted::SetAsideAgain : TCounted::SetAside;
}

void TUnprovenRows::Forget() {
  FSends.clear();
  FSetAside.clear();
  FLastCountedConnection = 0;
  FWalkBeginsAfter = FTurnAfter = 0;
  FLongestLife = FLastLife = std::chrono::milliseconds{0};
  FLateRow.reset();
}

// The row after the one the last counted connection gave back first, or
// round to the first: over the rounds each row goes first in turn. While
// the last round's row is still out, no other goes.
std::optional<std::int32_t> TUnprovenRows::StartLateRoundWhenDue() {
  if (FSetAside.empty() || FLateRow || Now() < FLateRoundAt) return std::nullopt;
  FLateRoundAt = Now() + std::chrono::milliseconds(LateRoundMs);
  auto next = FSetAside.upper_bound(FTurnAfter);
  if (next == FSetAside.end()) next = FSetAside.begin();
  const std::int32_t idNr = *next;
  FSetAside.erase(next);
  FSends[idNr] = MostSends - 1;
  FTurnAfter = idNr;
  FLateRow = TLateRow{idNr};
  return idNr;
}

// A late row that had to go again (its connection closed by this end) is
// judged by the connection it went on last.
void TUnprovenRows::LateRowWent(std::int32_t AIdNr, std::uint64_t AConnection) {
  if (!FLateRow || FLateRow->IdNr != AIdNr) return;
  FLateRow->Connection = AConnection;
  FLateRow->Went = Now();
}

std::chrono::milliseconds TUnprovenRows::OutliveTime() const {
  const std::chrono::milliseconds longest = std::max(FLongestLife, FLastLife);
  return std::min(2 * longest + kLifeSlack, std::chrono::milliseconds(LongestOutliveMs));
}

std::int32_t TUnprovenRows::ReleaseOnceOutlived(std::uint64_t AOpen, bool AAnswering) {
  if (!FLateRow || FLateRow->Connection == 0 || FLateRow->Connection != AOpen || !AAnswering) return 0;
  if (Now() - FLateRow->Went < OutliveTime()) return 0;
  const auto released = static_cast<std::int32_t>(FSetAside.size());
  for (const std::int32_t idNr : FSetAside) FSends[idNr] = MostSends - 1;
  FSetAside.clear();
  FLateRow.reset();
  return released;
}
