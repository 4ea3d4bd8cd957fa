// What the MTR and ECU maintenance windows show of a unit's status: the
// texts of the read-only fields and the colours that tell the operator at a
// glance whether the unit's clock runs with the PC's and whether its
// battery is low. Kept apart from the windows so the rules are checked
// without a display.
#pragma once

#include <cstdint>
#include <string>

#include "platform/guiapi/Colors.h"
#include "platform/rtl/DateTime.h"

struct TEmitagStatusRec;
struct TMTRStatusRec;

// Colour values with red in the low byte.
constexpr TColor EmitFarbeGruen = 0xDDFFDD;
constexpr TColor EmitFarbeRot = 0xDDDDFF;
constexpr TColor EmitFarbeWeiss = 0xFFFFFF;

struct TEmitStationDisplay {
  // False when no unit was read: every text empty, the coloured fields white.
  bool UnitRead = false;
  bool ClocksAgree = false;
  std::string Id;
  std::string Typ;     // ECU family only
  std::string CodeNr;  // ECU family only
  std::string Anz;     // MTR only: cards in the backup memory
  std::string Battery;
  std::string PCTag, PCZeit, PCMs;
  std::string StationTag, StationZeit;
  TColor BatteryColor = EmitFarbeWeiss;
  TColor StationColor = EmitFarbeWeiss;
};

// An MTR's clock holds whole seconds: it agrees when it equals the PC time
// cut to the second, date included.
TEmitStationDisplay MTRStationDisplay(const TMTRStatusRec& AStatus, TDateTime APCZeit);
// An ECU agrees when both clocks cut to the second are equal. A battery at
// 5 percent or below shows red; an unknown percentage shows nothing.
TEmitStationDisplay ECUStationDisplay(const TEmitagStatusRec& AStatus, TDateTime APCZeit);
// The made-up unit the ECU window shows on request without any device.
TEmitStationDisplay ECUSampleDisplay(TDateTime APCZeit);

// The highest code number an ECU may be given.
constexpr int32_t EmitMaxCodeNr = 254;
