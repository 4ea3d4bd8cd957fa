// What a report window needs from layers that sit above the report engine
// and that the engine may not link: the competition of the larger event
// program (none in this program) and the box that explains a table-engine
// error in words. Both are installed by the program at start-up; until then
// the window works without a competition and shows database errors with
// their plain message.
#pragma once

#include <functional>
#include <string>
#include <vector>

class EDatabaseError;

// The competition as a report window reads it. The competition-data layer
// installs an implementation once a competition is open.
class IReportCompetition {
public:
  virtual ~IReportCompetition() = default;
  // First title line of every output.
  virtual std::string Titel() const = 0;
  // Re-reads the competition's own settings.
  virtual void ReadWKCfg() = 0;
  // Zero time of a stage, in the competition time's hundredths.
  virtual int GetAktNullzeit(int AEtappe) const = 0;
  // Names of the class types, in list order.
  virtual std::vector<std::string> KatTypen() const = 0;
  // The two extra title texts of every output (left, right) and whether
  // they go on a line of their own.
  virtual std::string RptZus1() const { return {}; }
  virtual std::string RptZus2() const { return {}; }
  virtual bool RptPrintExtraLine() const { return false; }
  // The event element of an IOF 3.0 export, with the race of stage
  // AEtappe (none for 0).
  virtual std::string LoadExportXMLV3WK(int /*AEtappe*/) { return {}; }
};

// The installed competition, nullptr when there is none.
IReportCompetition* ReportCompetition();
// Installs a competition (nullptr: none) and returns the previous one; the
// caller keeps ownership.
IReportCompetition* SetReportCompetition(IReportCompetition* ACompetition);

// Shows a database error that a report build ran into; true when it was
// shown (an engine error with its code), false to leave it to the plain
// database box.
using TReportDbErrorShower = std::function<bool(void* AOwner, const EDatabaseError& AError)>;
TReportDbErrorShower SetReportDbErrorShower(TReportDbErrorShower AShower);
// The installed shower first, then the plain database box.
void ShowReportDbError(void* AOwner, const EDatabaseError& AError);
