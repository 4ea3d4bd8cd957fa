// The chip options of one stage: how its punches are timed and checked, and
// the small checks over them that the chip record and the result
// calculation make.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/WKZeit.h"

struct TChipOptions {
  bool IsNoCodeChecking = false;
  // Duration class in hours: 0 (below 12), 12 (12 to 24) or 24 (above 24).
  int32_t WKDauerSI = 0;
  bool PunchStartzeit = false;
  bool PunchZielzeit = false;
  int32_t StartpostenTyp = 0;  // 0 read from the chip, 1 online punch
  int32_t ZielpostenTyp = 0;
  TWKZeitFormat WKCalcZeitFormat = TWKZeitFormat::MMMSS;
  bool EmitAlleKat = false;
  bool ChipOptionsOK = false;
  // Code numbers of the Emit finish controls 1 to 3 (index 0 to 2); 0 or
  // below is unused.
  std::array<int32_t, 3> EmitZielCodeNr{};

  bool operator==(const TChipOptions&) const = default;
};

// The options every chip-record operation reads. Starts zeroed; the last
// chip record created and the main window's start-up overwrite it.
extern TChipOptions GlobalChipOptions;

// Chip systems of a competition: 0 Emit; any other value SportIdent.
constexpr int32_t ChipSystemEmit = 0;
constexpr int32_t ChipSystemSportIdent = 1;
constexpr int32_t EmitZielCode = 248;

// The stage's start (finish) time comes from the punches of an online
// station: the time is punched, and the station is an online one. The
// settings windows and the check of a stage's punch times both ask this.
bool IsStartOnline(const TChipOptions& AChipOptions);
bool IsZielOnline(const TChipOptions& AChipOptions);
// Start or finish from online punches.
bool UsesOnlinePunches(const TChipOptions& AChipOptions);

bool IsEmitZielCode0(const TChipOptions& AChipOptions, int32_t ACodeNr);
bool IsEmitZielCode1(const TChipOptions& AChipOptions, int32_t ACodeNr);
// The chip system is the competition's; the options alone cannot tell it.
bool IsZielCode(const TChipOptions& AChipOptions, int32_t ACodeNr, int32_t AWKChipSystem);
bool UsesEmitZielCode(const TChipOptions& AChipOptions);

// What IsEmitStartpunchKat reads of the participant and class tables: the
// competition-data layer answers it over its tables.
class TEmitStartpunchKatSource {
public:
  virtual ~TEmitStartpunchKatSource() = default;
  // The participant table has rows.
  virtual bool HasTeilnRows() = 0;
  // Locates the current participant's KatNr in the class table; the value of
  // the Boolean column AColumn of that class, or none when not found.
  virtual std::optional<bool> KatFlag(const std::string& AColumn) = 0;
};

// Whether the current participant starts with a start punch in stage
// AEtappe (column "EmitStartpunchKat" and the stage number of its class).
bool IsEmitStartpunchKat(const TChipOptions& AChipOptions, int32_t AEtappe, int32_t AWKChipSystem,
                         TEmitStartpunchKatSource& ASource);
