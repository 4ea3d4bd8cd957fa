/*
 * Turns a decoded MTR or ECU status and a PC time into the texts and colours of a display record.
 * Each builder returns the untouched default record when the unit's id is not positive; otherwise
 * it fills in its own fields and leaves date, time and clock colour to one shared helper. Nothing
 * is kept between calls.
 */
#include "punch/EmitStationDisplay.h"

#include <cstdio>

#include "punch/EmitMessages.h"

namespace {

constexpr int kLowBatteryPercent = 5;

int64_t WholeSeconds(TDateTime AValue) {
  const TTimeStamp stamp = DateTimeToTimeStamp(AValue);
  // Widened before multiplying, since days since year 1 times 86400 exceed 32 bits. The division
  // drops milliseconds: 45296789 gives 45296.
  return int64_t{stamp.Date} * 86400 + stamp.Time / 1000;
}

// Milliseconds are shown apart so that the seconds fields line up.
std::string MsText(TDateTime AValue) {
  char text[16];
  std::snprintf(text, sizeof text, ",%03d", MilliSecondOf(AValue));
  return text;
}

void ShowClocks(TEmitStationDisplay& ADisplay, TDateTime AStation, TDateTime APC, bool AAgree) {
  ADisplay.PCTag = DateToStr(APC);
  ADisplay.PCZeit = TimeToStr(APC);
  ADisplay.PCMs = MsText(APC);
  ADisplay.StationTag = DateToStr(AStation);
  ADisplay.StationZeit = TimeToStr(AStation);
  ADisplay.ClocksAgree = AAgree;
  ADisplay.StationColor = AAgree ? EmitFarbeGruen : EmitFarbeRot;
}

}  // namespace

TEmitStationDisplay MTRStationDisplay(const TMTRStatusRec& AStatus, TDateTime APCZeit) {
  TEmitStationDisplay display;
  if (AStatus.MTRId <= 0) return display;
  display.UnitRead = true;
  display.Id = std::to_string(AStatus.MTRId);
  display.BatteryColor = AStatus.BatteryStatus == 1 ? EmitFarbeRot : EmitFarbeGruen;
  const TTimeStamp station = DateTimeToTimeStamp(AStatus.CurrentTime);
  // A station time with a millisecond part never agrees here, even within the same second; the ECU
  // rule has no such test.
  const bool agree = station.Time % 1000 == 0 && WholeSeconds(AStatus.CurrentTime) == WholeSeconds(APCZeit);
  ShowClocks(display, AStatus.CurrentTime, APCZeit, agree);
  // Both ends count: oldest 5 and recent 12 give 8. Recent 0 means no packages, which the formula
  // would miscount.
  display.Anz = AStatus.RecentPackage == 0
                    ? "0"
                    : std::to_string(int64_t{AStatus.RecentPackage} - AStatus.OldestPackage + 1);
  return display;
}

TEmitStationDisplay ECUStationDisplay(const TEmitagStatusRec& AStatus, TDateTime APCZeit) {
  TEmitStationDisplay display;
  if (AStatus.EmitagId <= 0) return display;
  display.UnitRead = true;
  display.Typ = AStatus.EmitagTyp;
  display.CodeNr = std::to_string(AStatus.CodeNr);
  display.Id = std::to_string(AStatus.EmitagId);
  if (AStatus.BatteryPercent >= 0) display.Battery = std::to_string(AStatus.BatteryPercent) + "%";
  // An unknown percentage (-1) stays green, while 0 is a known value and shows red.
  display.BatteryColor = AStatus.BatteryPercent >= 0 && AStatus.BatteryPercent <= kLowBatteryPercent
                             ? EmitFarbeRot
                             : EmitFarbeGruen;
  ShowClocks(display, AStatus.CurrentTime, APCZeit,
             WholeSeconds(AStatus.CurrentTime) == WholeSeconds(APCZeit));
  return display;
}

TEmitStationDisplay ECUSampleDisplay(TDateTime APCZeit) {
  TEmitagStatusRec sample;
  sample.EmitagTyp = "ECU";
  sample.CodeNr = 251;
  sample.EmitagId = 878100449;
  sample.BatteryPercent = -1;
  // The same time on both sides makes the clocks agree, so the sample shows green.
  sample.CurrentTime = APCZeit;
  return ECUStationDisplay(sample, APCZeit);
}
