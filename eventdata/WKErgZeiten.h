// Result times and places computed from what the participant table holds:
// one participant's or one team's result in a stage, the team's start, the
// overall time over several stages, and the places per class written into
// an in-memory places table. The running time from a chip readout is not
// part of this module.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/WKZeit.h"

class TDataSet;

// The result of one participant or one team in one stage.
struct TErgZeiten {
  TWKZeit ErgZeit;
  bool AKKen = false;
  std::int32_t Start = WKZeitNull;
  std::int32_t Ziel = WKZeitNull;
  std::int32_t Gutzeit = WKZeitNull;
  std::int32_t Strafzeit = WKZeitNull;
  std::string ncKommentar;
  std::int32_t TeamVoidzeit = WKZeitNull;
  bool TeamVoidOK = true;
  std::int32_t XtraPunkte = 0;
  std::string XtraPunkteText;
};

// The participant at the current row of ATeilnDB as the one who stands for
// his team in the results: every participant without a team does.
bool IsTeamLeader(const TDataSet& ATeilnDB, TDataSet& ATeamDB);
// The same for the exports, where only a real team's leader counts: a
// participant without a team is nobody's leader.
bool IsLeaderOfHisTeam(const TDataSet& ATeilnDB, TDataSet& ATeamDB);
