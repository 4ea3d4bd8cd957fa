#include "punch/UnprovenRows.h"

#include <algorithm>
#include <utility>

namespace {

// What a connection's life after its last record may vary by between two
// connections of one receiver: the road notices an end on its timers.
constexpr std::chrono::milliseconds kLifeSlack{1000};

}  // namespace

// A row that reached its bound before (a late round's or a released one)
// comes back as no news. The first row set aside starts the late rounds'
// minute; a row set aside while they run joins them without putting the
// next round off, also when a release had taken every row set aside.
TUnprovenRows::TCounted TUnprovenRows::CountAndMoveWalkStart(std::int32_t AIdNr, std::uint64_t AConnection,
                                                             std::chrono::milliseconds ALife) {
  if (AConnection != FLastCountedConnection) {
    FWalkBeginsAfter = FTurnAfter = AIdNr;
    FLongestLife = std::max(FLongestLife, FLastLife);
    FLastLife = ALife;
  }
  FLastCountedConnection = AConnection;
  FLastLife = std::min(FLastLife, ALife);
  if (FLateRow && FLateRow->IdNr == AIdNr) FLateRow.reset();
  ConnectionEnded(AConnection, true);
  const bool atBoundBefore = FSends[AIdNr] >= MostSends;
  if (++FSends[AIdNr] < MostSends) return TCounted::GoesAgain;
  if (!std::exchange(FLateRoundsRun, true)) FLateRoundAt = Now() + std::chrono::milliseconds(LateRoundMs);
  FSetAside.insert(AIdNr);
  return atBoundBefore ? TCounted::SetAsideAgain : TCounted::SetAside;
}

bool TUnprovenRows::Withheld(std::int32_t AIdNr, std::uint64_t AOpen) const {
  return FSetAside.contains(AIdNr) || (Released(AIdNr) && FRelease->Connection != AOpen);
}

std::int32_t TUnprovenRows::WithheldCount(std::uint64_t AOpen) const {
  const std::size_t released = FRelease && FRelease->Connection != AOpen ? FRelease->Rows.size() : 0;
  return static_cast<std::int32_t>(FSetAside.size() + released);
}

void TUnprovenRows::Forget() {
  FSends.clear();
  FSetAside.clear();
  FLastCountedConnection = 0;
  FWalkBeginsAfter = FTurnAfter = 0;
  FLongestLife = FLastLife = std::chrono::milliseconds{0};
  FLateRow.reset();
  FRelease.reset();
  FReleaseTold = false;
  FLateRoundsRun = false;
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
  FTurnAfter = idNr;
  FLateRow = TLateRow{idNr};
  return idNr;
}

// A late row that had to go again (its connection closed by this end) is
// judged by the connection it went on last. A released row that went on
// another connection (its write found the release's one reset) is no
// longer the release's: it comes back counted like any row.
void TUnprovenRows::RowWent(std::int32_t AIdNr, std::uint64_t AConnection) {
  if (FRelease) FRelease->Rows.erase(AIdNr);
  if (!FLateRow || FLateRow->IdNr != AIdNr) return;
  FLateRow->Connection = AConnection;
  FLateRow->Went = Now();
}

std::chrono::milliseconds TUnprovenRows::OutliveTime() const {
  const std::chrono::milliseconds longest = std::max(FLongestLife, FLastLife);
  return std::min(2 * longest + kLifeSlack, std::chrono::milliseconds(LongestOutliveMs));
}

// Rows of an earlier release not gone yet join this one.
TUnprovenRows::TReleased TUnprovenRows::ReleaseOnceOutlived(std::uint64_t AOpen, bool AAnswering) {
  if (!FLateRow || FLateRow->Connection == 0 || FLateRow->Connection != AOpen || !AAnswering) return {};
  if (Now() - FLateRow->Went < OutliveTime()) return {};
  FLateRow.reset();
  if (FRelease) FSetAside.merge(FRelease->Rows);
  FRelease = TRelease{AOpen, std::exchange(FSetAside, {})};
  const auto released = static_cast<std::int32_t>(FRelease->Rows.size());
  return {released, released > 0 && !std::exchange(FReleaseTold, true)};
}

void TUnprovenRows::ConnectionEnded(std::uint64_t AConnection, bool AByReceiver) {
  if (!FRelease || FRelease->Connection != AConnection) return;
  if (AByReceiver) FSetAside.merge(FRelease->Rows);
  FRelease.reset();
}
