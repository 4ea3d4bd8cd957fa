// What the result lists show, worked out from the participant table alone:
// who stands for a team, a runner's or a team's outcome in a stage, when a
// team set off, the sum over all stages, and the ranking inside a class,
// written into an in-memory table. Chip readouts are not read here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/WKZeit.h"
#include "platform/rtl/ScopeGuard.h"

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

// Restricts ARefDB to the members of a team until it goes out of scope,
// switching its filter on for that time if it was off. A walk that ended
// well hears of a failure to lift the filter: a table left restricted to
// one team would hide everybody else from what follows.
class TTeamMemberFilter {
public:
  TTeamMemberFilter(TDataSet& ARefDB, std::int32_t ATeamIdNr);
  TTeamMemberFilter(const TTeamMemberFilter&) = delete;
  TTeamMemberFilter& operator=(const TTeamMemberFilter&) = delete;

private:
  TScopeExit<std::function<void()>> FRestore;
};
