// The export file of a report window: one line per exported row of the
// line buffer, as CSV (or plain text) or as an IOF XML document, the row
// texts coming from the window's own steps. Lines end in CR LF. An XML file
// with the writer's UTF-8 option is UTF-8 with a byte-order mark and its
// declaration says so; every other file is Windows-1252 without a mark.
//
// The file is written to "<name>.$$$" beside the target and takes the
// target's place only once it is complete; when anything fails, the
// temporary file is removed and an earlier export file stays as it was, so
// a broken run never leaves a half list where the readers of the file
// expect a whole one.
#pragma once

#include <string>

class TGWReportWriter;

// The steps of the window that turn a buffer row's record id into text.
class TExportRowSource {
public:
  virtual ~TExportRowSource() = default;
  virtual std::string LoadExportCSVHeader() = 0;
  virtual std::string LoadExportCSVZeile(int AIdNr) = 0;
  virtual std::string LoadExportXMLHeader(int AIdNr) = 0;
  virtual std::string LoadExportXMLZeile(int AIdNr) = 0;
  // Told before each exported row, for a progress display.
  virtual void StepExport() {}
  // Told once the file is written or has failed, so a source can let go
  // of what it opened for the rows.
  virtual void EndExport() {}
};

struct TExportFormat {
  int ExportZeilentyp = 101;  // buffer lines of this type with an id >= 0 are exported
  std::string ListenTyp;      // XML root element
  std::string GroupTag;       // element opened at each header line; empty for none
  bool IncludeEvent = true;   // IOF 3.0: the competition's event element after the header
  int Etappe = 0;             // the stage whose race the event element names; 0: none
};

// Writes the export of AWriter's buffer, in its ExportTyp, to ATarget.
// Failures, each after the temporary file is gone and ATarget untouched:
// the temporary file cannot be created → error box naming it, then
// EAbort; a write fails → box "Laufwerk nicht bereit", then EAbort; an XML
// export without a root element → box "XML Document type nicht definiert",
// then EAbort; a failure of a row step passes on as it came.
void WriteExportFileTo(const TGWReportWriter& AWriter, const TExportFormat& AFormat, TExportRowSource& ASource,
                       const std::string& ATarget);
