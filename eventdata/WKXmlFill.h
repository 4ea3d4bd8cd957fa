// The one-stage result fragments cannot know a runner's place, his gap to
// the winner or his split times: they are built row by row, before the
// places are computed and without the chip table. They leave marks where
// those values go, and the export fills the marks here before the row is
// written. A mark without a value takes its whole element with it, so no
// mark ever reaches a file. The score mark is always removed: no list of
// this program holds a score.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class TDataSet;
enum class TWKZeitFormat : std::uint8_t;

// The values a row's marks are filled with; an empty text leaves the
// element out.
struct TXmlResultFill {
  std::string Platz;
  // The gap to the winner as the time element's number text.
  std::string ZeitRueckstand;
  // The split-time elements of the participant with this IdNr (a team
  // member's, or the row's own); none set: no split times.
  std::function<std::string(int AIdNr)> SplitTimes;
};

// AFragment with every mark filled; AIdNr is the row's participant, whose
// split times fill a split-time mark that names no member.
std::string FillXmlResultMarks(const std::string& AFragment, int AIdNr, const TXmlResultFill& AFill);

// Reads the fill values of a stage's rows: the place and gap from the
// places table the result computation left (columns IdNr, Pl<s> and, for
// class results, Diff<s>), the split times from the runner's stored chip
// readout, checked against his course and counted from his start. The
// stage tables are opened at the first split time and closed with the
// reader; without an open competition there are no split times.
class TWKXmlResultReader {
public:
  TWKXmlResultReader(int AEtappe, TWKZeitFormat AZeitFormat, bool AIOF3, TDataSet* APlatzMemDB);
  ~TWKXmlResultReader();
  TWKXmlResultReader(const TWKXmlResultReader&) = delete;
  TWKXmlResultReader& operator=(const TWKXmlResultReader&) = delete;

  std::string Platz(int AIdNr);
  std::string ZeitRueckstand(int AIdNr);
  std::string SplitTimes(int AIdNr);
  // The marks of the row of AIdNr filled with its values.
  std::string Fill(const std::string& AFragment, int AIdNr);

private:
  struct TSplitTables;
  struct TPlatzTexte {
    std::string Platz, Rueckstand;
  };
  // The places table read once: a search per row would cost as much as
  // the rest of the row.
  const TPlatzTexte* PlacesOf(int AIdNr);
  void ReadPlaces();

  int FEtappe;
  TWKZeitFormat FZeitFormat;
  bool FIOF3;
  TDataSet* FPlatzMemDB;
  bool FPlacesRead = false;
  std::unordered_map<int, TPlatzTexte> FPlaces;
  std::unique_ptr<TSplitTables> FSplitTables;
};
