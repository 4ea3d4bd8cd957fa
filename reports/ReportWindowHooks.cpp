/*
 * Keeps the two hooks in program-wide slots; each setter swaps in the new value and returns the
 * old one, so a caller can put it back later.
 */
#include "reports/ReportWindowHooks.h"

#include <utility>

#include "foundation/GWMessageDlg.h"
#include "platform/rtl/Exceptions.h"

namespace {
IReportCompetition* GCompetition = nullptr;
TReportDbErrorShower& DbErrorShower() {
  static TReportDbErrorShower shower;
  return shower;
}
}  // namespace

IReportCompetition* ReportCompetition() { return GCompetition; }

IReportCompetition* SetReportCompetition(IReportCompetition* ACompetition) {
  return std::exchange(GCompetition, ACompetition);
}

TReportDbErrorShower SetReportDbErrorShower(TReportDbErrorShower AShower) {
  return std::exchange(DbErrorShower(), std::move(AShower));
}

void ShowReportDbError(void* AOwner, const EDatabaseError& AError) {
  // With no shower installed, or when it returns false, the plain box follows.
  if (DbErrorShower() && DbErrorShower()(AOwner, AError)) return;
  ShowDBFehler(AOwner, AError, "");
}
