// Stations and cards only know the clock: a weekday with a time of day, a
// bare twelve-hour time, or an Emit card's own count. Results need times
// measured from the stage's zero time, so this record converts between the
// two in both directions. Every punch the online client shows or sends is
// formatted through GetWKZeitsc6, so that all of them read alike.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/WKZeit.h"
#include "punch/ChipOptions.h"

constexpr int32_t ZwoelfStunden = 4320000;
constexpr int32_t EineWoche = 60480000;

// A header punch of the chip record.
struct TStempelRec {
  uint16_t CodeNr = 0;
  int32_t CodeTag = -1;  // 0 Sunday .. 6 Saturday, -1 unknown
  int32_t CodeZeit = WKZeitNull;
};

constexpr TStempelRec EmptyStempel{0, -1, WKZeitNull};

class TChipSatz {
public:
  // Copies AChipOptions into GlobalChipOptions (AChipOptions may be
  // GlobalChipOptions itself).
  TChipSatz(int32_t AIdNr, TWKZeitFormat ARptZeitFormat, TWKZeitFormat ACalcZeitFormat,
            TDateTime ANzDatum, int32_t ANullzeit, bool AAbsolut, const TChipOptions& AChipOptions,
            bool AHiddenCodeMode, int32_t AMaxTeamStempelDiff);
  virtual ~TChipSatz() = default;

  // Empties the readout and takes the settings.
  virtual void Clear(TWKZeitFormat ARptZeitFormat, TWKZeitFormat ACalcZeitFormat, TDateTime ANzDatum,
                     int32_t ANullzeit, bool AAbsolut, bool AHiddenCodeMode,
                     int32_t AMaxTeamStempelDiff);

  // Competition time of a punch on weekday AbsTag at time of day AbsZeit for
  // a zero time on weekday NullzeitTag at Nullzeit; -1 beyond the largest
  // time. Reads WKDauerSI of GlobalChipOptions.
  static int32_t CalcWKZeitsc6(int32_t NullzeitTag, int32_t Nullzeit, int32_t AbsTag, int32_t AbsZeit);
  int32_t GetWKZeitsc6(int32_t AbsTag, int32_t AbsZeit) const;
  void GetAbsStempelZeitsc6(int32_t RelZeit, int32_t& AbsTag, int32_t& AbsZeit) const;

  // Twelve-hour chips.
  int32_t GetWKZeit(int32_t AbsZeit) const;
  int32_t GetAbsStempelZeit(int32_t RelZeit) const;

  // Emit cards: card times shifted by the reading moment.
  int32_t GetWKZeitEmit(int32_t AbsZeit) const;
  void GetAbsStempelZeitEmit(int32_t RelZeit, int32_t& AbsZeit) const;

  int32_t IdNr = -1;
  uint8_t ChipVersion = 5;
  TDateTime ProdDatum = 0;
  int32_t RptNullzeitSC5 = 0;
  int32_t aktNullzeitsc5 = 0;
  int32_t aktNullzeitsc6 = 0;
  int32_t aktNullzeitTagsc6 = 0;
  TDateTime aktNzDatum = 0;
  TWKZeitFormat RptZeitFormat = TWKZeitFormat::SSMMSS;
  bool RptZeitAbsolut = false;
  TWKZeitFormat CalcZeitFormat = TWKZeitFormat::SSMMSS;
  int32_t StartNr = 0;
  int32_t LNr = 0;
  int32_t ChipNr = 0;
  TDateTime LeseZeit = 0;
  TDateTime ManuellZeit = 0;
  int32_t WorkCount = 0;
  TStempelRec ClearStempel, CHeckStempel, StartStempel, LastPostenStempel, ZielStempel;
  bool IsFehlstempel = false;
  int32_t CCTyp = 0;
  std::string BahnBez;
  double BahnKm = 0;
  int32_t BahnHm = 0;
  int32_t STart = WKZeitNull;
  int32_t Ziel = WKZeitNull;
  int32_t StartFaktor = 0;
  bool ExcelFormat = false;
  bool UseEmitStartStempel = false;
  int32_t MAxTeamStempelDiff = 0;
  bool HiddenCodeMode = false;

private:
  int32_t LeseZeitRel() const;
};
