#include "reports/ExportFile.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "foundation/AllgemeinFiles.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Win1252.h"
#include "reports/ExportXml.h"
#include "reports/GWReportWriter.h"
#include "reports/ReportWindowHooks.h"
#include "platform/rtl/DiagnosticLog.h"

namespace {

constexpr std::size_t kBufferSize = 4096;
constexpr const char* kTempSuffix = ".$$$";

// The temporary file, written line by line. Any short write is kept as an
// error and raised at the next line or at Close, so that no later step
// mistakes a truncated file for a complete one.
class TExportLines {
public:
  TExportLines(const std::string& APath, bool AUtf8) : FPath(APath), FUtf8(AUtf8) {
    FFile = std::fopen(AnsiToUtf8(APath).c_str(), "wb");
    if (FFile == nullptr) return;
    std::setvbuf(FFile, nullptr, _IOFBF, kBufferSize);
    if (FUtf8) Put("\xEF\xBB\xBF");
  }
  ~TExportLines() {
    if (FFile != nullptr) std::fclose(FFile);
  }
  TExportLines(const TExportLines&) = delete;
  TExportLines& operator=(const TExportLines&) = delete;

  bool IsOpen() const { return FFile != nullptr; }
  void WriteLine(const std::string& ALine) {
    Put(FUtf8 ? Win1252ToUtf8(ALine) : ALine);
    Put("\r\n");
  }
  void Close() {
    const bool failed = std::fclose(std::exchange(FFile, nullptr)) != 0;
    if (failed) Fail(errno);
  }

private:
  void Put(const std::string& AText) {
    if (std::fwrite(AText.data(), 1, AText.size(), FFile) != AText.size()) Fail(errno);
  }
  [[noreturn]] void Fail(int AErrno) { throw EFileFailure(TFileFailure{"Datei kann nicht geschrieben werden:", FPath, AErrno}); }

  std::string FPath;
  bool FUtf8;
  std::FILE* FFile = nullptr;
};

bool IsXml(TExportTyp ATyp) { return ATyp == TExportTyp::XML || ATyp == TExportTyp::XML3; }

bool IsExportRow(const TReportZeile& ARow, const TExportFormat& AFormat) {
  return ARow.zTyp == AFormat.ExportZeilentyp && ARow.IdNr >= 0;
}

void WriteCsv(const TGWReportWriter& AWriter, const TExportFormat& AFormat, TExportRowSource& ASource,
              TExportLines& AFile) {
  AFile.WriteLine(ASource.LoadExportCSVHeader());
  for (int i = 0; i < AWriter.ZeilenListe.Count(); ++i) {
    const TReportZeile& row = AWriter.ZeilenListe.Row(i);
    if (!IsExportRow(row, AFormat)) continue;
    ASource.StepExport();
    AFile.WriteLine(ASource.LoadExportCSVZeile(row.IdNr));
  }
}

void WriteXmlHeader(const TGWReportWriter& AWriter, const TExportFormat& AFormat, TExportLines& AFile) {
  if (AWriter.ExportTyp == TExportTyp::XML3) {
    AFile.WriteLine(XMLHeaderV3(AFormat.ListenTyp, AWriter.XMLExportUtf8));
    if (AFormat.IncludeEvent && ReportCompetition() != nullptr)
      AFile.WriteLine(ReportCompetition()->LoadExportXMLV3WK(AFormat.Etappe));
  } else {
    AFile.WriteLine(XMLHeaderV2(AFormat.ListenTyp, AWriter.XMLExportUtf8));
  }
}

// The rows of one group. IOF 3.0 wants a group's team elements apart from
// its person elements (in an entry list before them, elsewhere after
// them), while a window lists a team where its leader stands; so 3.0 rows
// are held until the group ends and written in the schema's order.
class TXmlGroupRows {
public:
  TXmlGroupRows(const TGWReportWriter& AWriter, const TExportFormat& AFormat, TExportLines& AFile)
      : FFile(AFile),
        FSorted(AWriter.ExportTyp == TExportTyp::XML3),
        FTeamsFirst(AFormat.ListenTyp == "EntryList") {}
  void Add(const std::string& AText) {
    if (!FSorted) FFile.WriteLine(AText);
    else if (IsTeamRow(AText)) FTeams.push_back(AText);
    else FPersons.push_back(AText);
  }
  void Flush() {
    WriteAll(FTeamsFirst ? FTeams : FPersons);
    WriteAll(FTeamsFirst ? FPersons : FTeams);
  }

private:
  static bool IsTeamRow(const std::string& AText) {
    const std::size_t start = AText.find_first_not_of(" \t\r\n");
    return start != std::string::npos && AText.compare(start, 5, "<Team") == 0;
  }
  void WriteAll(std::vector<std::string>& ARows) {
    for (const std::string& row : ARows) FFile.WriteLine(row);
    ARows.clear();
  }

  TExportLines& FFile;
  bool FSorted, FTeamsFirst;
  std::vector<std::string> FPersons, FTeams;
};

// Header lines open a group element of their own (closing the previous
// one); export lines become the group's content.
void WriteXmlRows(const TGWReportWriter& AWriter, const TExportFormat& AFormat, TExportRowSource& ASource,
                  TExportLines& AFile) {
  TXmlGroupRows rows(AWriter, AFormat, AFile);
  bool groupOpen = false;
  for (int i = 0; i < AWriter.ZeilenListe.Count(); ++i) {
    const TReportZeile& row = AWriter.ZeilenListe.Row(i);
    if (row.zTyp == ztHeader && !AFormat.GroupTag.empty()) {
      rows.Flush();
      if (groupOpen) AFile.WriteLine(XMLEndTag(AFormat.GroupTag));
      AFile.WriteLine(XMLStartTag(AFormat.GroupTag));
      groupOpen = true;
      AFile.WriteLine(XMLText(ASource.LoadExportXMLHeader(row.IdNr)));
    } else if (IsExportRow(row, AFormat)) {
      ASource.StepExport();
      const std::string text = ASource.LoadExportXMLZeile(row.IdNr);
      if (!text.empty()) rows.Add(XMLText(text));
    }
  }
  rows.Flush();
  if (groupOpen) AFile.WriteLine(XMLEndTag(AFormat.GroupTag));
}

void WriteXml(const TGWReportWriter& AWriter, const TExportFormat& AFormat, TExportRowSource& ASource,
              TExportLines& AFile) {
  if (AFormat.ListenTyp.empty()) ShowFehlerAbort(nullptr, "XML Document type nicht definiert");
  if (AppCfg) AppCfg->XMLListenTyp = AFormat.ListenTyp;
  WriteXmlHeader(AWriter, AFormat, AFile);
  WriteXmlRows(AWriter, AFormat, ASource, AFile);
  AFile.WriteLine(XMLFooter(AFormat.ListenTyp));
}

void WriteTemp(const TGWReportWriter& AWriter, const TExportFormat& AFormat, TExportRowSource& ASource,
               const std::string& ATemp, bool& ACreated) {
  TExportLines file(ATemp, IsXml(AWriter.ExportTyp) && AWriter.XMLExportUtf8);
  if (!file.IsOpen())
    ShowFehlerAbort(nullptr, MLText("Datei konnte nicht geoeffnet werden:") + " " + ATemp);
  ACreated = true;
  if (IsXml(AWriter.ExportTyp)) WriteXml(AWriter, AFormat, ASource, file);
  else WriteCsv(AWriter, AFormat, ASource, file);
  file.Close();
}

void ReplaceTarget(const std::string& ATemp, const std::string& ATarget) {
  if (std::rename(AnsiToUtf8(ATemp).c_str(), AnsiToUtf8(ATarget).c_str()) != 0)
    throw EFileFailure(TFileFailure{"Datei kann nicht geschrieben werden:", ATarget, errno});
}

}  // namespace

void WriteExportFileTo(const TGWReportWriter& AWriter, const TExportFormat& AFormat, TExportRowSource& ASource,
                       const std::string& ATarget) {
  const std::string temp = ATarget + kTempSuffix;
  bool created = false;
  bool ended = false;
  try {
    WriteTemp(AWriter, AFormat, ASource, temp, created);
    ended = true;
    ASource.EndExport();
    ReplaceTarget(temp, ATarget);
  } catch (...) {
    if (!ended) ASource.EndExport();
    // Only a file this run made is removed: a name that could not be
    // opened may belong to something else.
    if (created) std::remove(AnsiToUtf8(temp).c_str());
    try {
      throw;
    } catch (const EInOutError&) {
      // The box is short; the log keeps the file and the system's reason.
      LogCaught(TLogLevel::Warning, "WriteExportFileTo", "Export nicht geschrieben");
      ShowFehlerAbort(nullptr, "Laufwerk nicht bereit");
    }
  }
}
