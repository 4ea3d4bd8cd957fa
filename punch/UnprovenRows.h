// The rows of the punch log that connections ended by their receiver gave
// back before any read of theirs was proven, and what the road does with
// them. A receiver that ends every connection first (it closes after each
// record, or a few seconds after the last one) proves nothing, so without
// a bound its rows would go again on every retry for as long as it runs.
//
// The rules, all kept here:
// - a row goes on MostSends such connections, then it is set aside, and
//   the silent resend passes over it;
// - rows set aside wait for a proof of a read, the operator's resend or
//   connection test, an emptied punch log or the next start (Forget), or
//   for a late round: every LateRoundMs one of them goes, the next in turn,
//   and the others follow only once the connection that carried it has
//   outlived, answering, the connections the receiver ended (their life
//   after their last record, twice over and a second more, at most
//   LongestOutliveMs). So a receiver that keeps ending connections gets
//   about one record a minute however many rows wait, and a reading one
//   that took its place gets them all within two minutes;
// - a row set aside again after its late round is no news: only a change
//   (rows newly set aside, rows released) is told;
// - each walk over the unsent rows after such an end, and each late round,
//   starts past the first row the last such connection gave back, so that
//   each row comes first in turn.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

class TUnprovenRows {
public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  // How many connections ended unproven by their receiver a row goes on
  // before it is set aside.
  static constexpr int MostSends = 3;
  // How often a late round sends one row set aside.
  static constexpr int LateRoundMs = 60000;
  // The most a late round's connection has to live after its row before
  // the other rows follow, so that a reading receiver in the place of one
  // whose connections lived long still gets them within two minutes.
  static constexpr int LongestOutliveMs = 50000;

  // What became of a row given back.
  enum class TCounted : std::uint8_t { GoesAgain, SetAside, SetAsideAgain };

  // The late round's clock; tests move it.
  void SetClock(TClock AClock) { FClock = std::move(AClock); }

  // Counts a row that AConnection, ended by its receiver, gave back, and
  // moves the start of the next walk (and of the next late round) past
  // the row when it is the first this connection gave back. ALife: how
  // long the connection lived after its last record.
  TCounted CountAndMoveWalkStart(std::int32_t AIdNr, std::uint64_t AConnection, std::chrono::milliseconds ALife);
  bool IsSetAside(std::int32_t AIdNr) const { return FSetAside.contains(AIdNr); }
  std::int32_t SetAsideCount() const { return static_cast<std::int32_t>(FSetAside.size()); }
  // The row after which the next walk begins (0: the first row); it
  // begins there once.
  std::int32_t TakeWalkStart() { return std::exchange(FWalkBeginsAfter, 0); }
  // A read was proven, the operator resends or tests, the log was emptied:
  // the counts start again and nothing stays set aside.
  void Forget();

  // When a late round is due and the last one's row is back, the next row
  // set aside in turn goes once more (it is no longer set aside); its
  // number, or none.
  std::optional<std::int32_t> StartLateRoundWhenDue();
  // The late round's row went on AConnection.
  void LateRowWent(std::int32_t AIdNr, std::uint64_t AConnection);
  // AOpen: the open connection (0 none), AAnswering: its receiver answers
  // what was written after any end of its sending. Once the late round's
  // connection outlived those the receiver ended, every row set aside goes
  // again (one more connection each); the number released.
  std::int32_t ReleaseOnceOutlived(std::uint64_t AOpen, bool AAnswering);

private:
  std::chrono::steady_clock::time_point Now() const { return FClock(); }
  std::chrono::milliseconds OutliveTime() const;

  TClock FClock = std::chrono::steady_clock::now;
  // Per row: the connections ended unproven that it went on.
  std::unordered_map<std::int32_t, int> FSends;
  // Ordered, so that a late round finds the next row in turn.
  std::set<std::int32_t> FSetAside;
  std::chrono::steady_clock::time_point FLateRoundAt{};
  // The first row the last counted connection gave back: the next walk
  // begins after it (taken once), the next late round too.
  std::uint64_t FLastCountedConnection = 0;
  std::int32_t FWalkBeginsAfter = 0;
  std::int32_t FTurnAfter = 0;
  // The life after its last record of the connections counted: the
  // longest of those before the last, and the last one's (its rows are
  // counted together, its last row gives the shortest).
  std::chrono::milliseconds FLongestLife{0};
  std::chrono::milliseconds FLastLife{0};
  // The late round's row while it may still show a reading receiver.
  struct TLateRow {
    std::int32_t IdNr = 0;
    std::uint64_t Connection = 0;  // 0 until it went
    std::chrono::steady_clock::time_point Went{};
  };
  std::optional<TLateRow> FLateRow;
};
