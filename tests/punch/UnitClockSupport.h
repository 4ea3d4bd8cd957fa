// The driver's time in the tests of a chip driver against a simulated unit
// (the SportIdent station simulator or the Emit reader simulator), shared by
// both drivers' fixtures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "platform/serial/SerialPort.h"
#include "punch/ChipBase.h"

// It stands while the unit has bytes of the driver's to deal with or the
// driver has the unit's bytes still to read, and a wait passes at once
// otherwise: a silence of the unit costs no test time, and the driver never
// judges by a silence the unit did not keep, however busy the machine. (A
// unit that stays busy for ten real seconds without a byte moving lets the
// time pass all the same, so that a driver that stops reading fails its
// test instead of hanging it.) Once the test has taken the unit away,
// nothing more can come, and the time passes freely.
//
// A unit is told by two counts: the bytes of the driver's it has dealt with
// (a byte counted there has its answer written, held or lost) and the bytes
// it has written to the driver, each counted before it goes out.
class TUnitClock : public TChipClock {
public:
  struct TUnitCounts {
    uint64_t DealtWith = 0;
    uint64_t Sent = 0;
  };
  // The unit's counts; none once the test has taken the unit away.
  using TCountsOf = std::function<std::optional<TUnitCounts>()>;

  TUnitClock(const TSerialPort& APort, TCountsOf ACounts)
      : FPort(APort), FCounts(std::move(ACounts)), FWrittenBefore(APort.BytesWritten()),
        FReadBefore(APort.BytesHandedOver()) {}

  // A simulator the test holds in ASim, which may be taken away: it counts
  // by BytesDealtWith() and Pty().Written(). Its counts begin with the
  // clock's, so a new simulator gets a new clock.
  template <class TSim>
  TUnitClock(const TSerialPort& APort, const std::unique_ptr<TSim>& ASim)
      : TUnitClock(APort, [&ASim]() -> std::optional<TUnitCounts> {
          if (!ASim) return std::nullopt;
          TUnitCounts counts;
          counts.DealtWith = ASim->BytesDealtWith();  // first: its answers are counted before it
          counts.Sent = ASim->Pty().Written();
          return counts;
        }) {}

  TTime Now() override { return FNow; }

  // The unit's bytes end the wait as they come; a unit that has dealt
  // with the driver's bytes and sends nothing lets the time pass.
  void WaitForInput(TSerialPort& APort, int AMs) override {
    while (!UnitDone() && !StuckTooLong())
      if (APort.WaitForInput(1)) return;
    PassTime(AMs);
  }

  // Bytes the unit sent while the port is closed wait for its next opening:
  // they are not waited for.
  void Pause(int AMs) override {
    while (!UnitDone(!FPort.Active()) && !StuckTooLong()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PassTime(AMs);
  }

  // The unit has dealt with every byte the driver wrote, and the driver has
  // taken every byte the unit sent (unless AOnlyDealtWith).
  bool UnitDone(bool AOnlyDealtWith = false) const {
    const std::optional<TUnitCounts> unit = FCounts();
    if (!unit) return true;
    return unit->DealtWith == FPort.BytesWritten() - FWrittenBefore &&
           (AOnlyDealtWith || unit->Sent == FPort.BytesHandedOver() - FReadBefore);
  }

  // Time that passes between two steps of the test.
  void Advance(std::chrono::milliseconds AStep) { FNow += AStep; }

  // Asked before every step of the clock, once the unit is done: true when
  // it let the unit send something at this moment, and the clock stands.
  std::function<bool()> BeforeStep;

private:
  void PassTime(int AMs) {
    FBusySince.reset();
    if (BeforeStep && BeforeStep()) return;
    FNow += std::chrono::milliseconds(AMs);
  }

  // Ten real seconds without a byte moving either way.
  bool StuckTooLong() {
    const auto now = std::chrono::steady_clock::now();
    const std::optional<TUnitCounts> unit = FCounts();
    const uint64_t moved =
        (unit ? unit->DealtWith + unit->Sent : 0) + FPort.BytesWritten() + FPort.BytesHandedOver();
    if (!FBusySince || moved != FMovedAtBusy) {
      FBusySince = now;
      FMovedAtBusy = moved;
      return false;
    }
    return now - *FBusySince > std::chrono::seconds(10);
  }

  const TSerialPort& FPort;
  const TCountsOf FCounts;
  const uint64_t FWrittenBefore;
  const uint64_t FReadBefore;
  TTime FNow = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> FBusySince;
  uint64_t FMovedAtBusy = 0;
};
