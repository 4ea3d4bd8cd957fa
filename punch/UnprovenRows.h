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
//   and the others are released once the connection that carried it has
//   outlived, answering, the connections the receiver ended (their life
//   after their last record, twice over and a second more, at most
//   LongestOutliveMs);
// - a release belongs to that connection: its rows go on it and on no
//   other. Once the receiver ends it, every released row is set aside
//   again, whether it went on it or not; once this end gave it up (a
//   stall, a close not answered), nothing is counted and the released rows
//   go as any unsent row. So a receiver that ends its connections some
//   time after their last record gets about one record a minute however
//   many rows wait; one that ends each connection after a number of
//   records cannot be told from a reader by fewer, and gets that number a
//   minute; a reading one that took its place gets them all within two
//   minutes;
// - a row set aside again after its late round or its release is no news,
//   and neither is a release after the first: only rows newly set aside
//   and the first release since the counts started are told;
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
  // Whether the row may not go on AOpen (0: on a new connection): it is
  // set aside, or released to another connection.
  bool Withheld(std::int32_t AIdNr, std::uint64_t AOpen) const;
  // Whether the row is released to a connection and has not gone on it.
  bool Released(std::int32_t AIdNr) const { return FRelease && FRelease->Rows.contains(AIdNr); }
  // The rows that may not go on AOpen.
  std::int32_t WithheldCount(std::uint64_t AOpen) const;
  // The rows that may go on no new connection.
  std::int32_t SetAsideCount() const { return WithheldCount(0); }
  // The row after which each walk begins (0: the first row) until the next
  // connection is counted: the walk of a late round and that of its
  // release alike, so that released rows come first in turn as well.
  std::int32_t WalkStart() const { return FWalkBeginsAfter; }
  // A read was proven, the operator resends or tests, the log was emptied:
  // the counts start again and nothing stays set aside.
  void Forget();

  // When a late round is due and the last one's row is back, the next row
  // set aside in turn goes once more (it is no longer set aside); its
  // number, or none.
  std::optional<std::int32_t> StartLateRoundWhenDue();
  // A row that was set aside went on AConnection: the late round's row is
  // judged by it, a released one is off its release.
  void RowWent(std::int32_t AIdNr, std::uint64_t AConnection);
  // What a release did: the rows released, and whether that is news.
  struct TReleased {
    std::int32_t Rows = 0;
    bool News = false;
  };
  // AOpen: the open connection (0 none), AAnswering: its receiver answers
  // what was written after any end of its sending. Once the late round's
  // connection outlived those the receiver ended, every row set aside is
  // released to it.
  TReleased ReleaseOnceOutlived(std::uint64_t AOpen, bool AAnswering);
  // The connection the rows are released to (0: none).
  std::uint64_t ReleasedOn() const { return FRelease ? FRelease->Connection : 0; }
  // AConnection ended, by its receiver or given up by this end: a release
  // to it ends.
  void ConnectionEnded(std::uint64_t AConnection, bool AByReceiver);

private:
  std::chrono::steady_clock::time_point Now() const { return FClock(); }
  std::chrono::milliseconds OutliveTime() const;

  TClock FClock = std::chrono::steady_clock::now;
  // Per row: the connections ended unproven that it went on.
  std::unordered_map<std::int32_t, int> FSends;
  // Ordered, so that a late round finds the next row in turn.
  std::set<std::int32_t> FSetAside;
  std::chrono::steady_clock::time_point FLateRoundAt{};
  // A row was set aside since the counts started: FLateRoundAt runs.
  bool FLateRoundsRun = false;
  // The first row the last counted connection gave back: each walk begins
  // after it, the next late round too.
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
  // The rows released to one connection that have not gone on it yet.
  struct TRelease {
    std::uint64_t Connection = 0;
    std::set<std::int32_t> Rows;
  };
  std::optional<TRelease> FRelease;
  // A release was told since the counts started.
  bool FReleaseTold = false;
};
