// A participant list window of the competition exports its rows through
// the report window's export pipeline: the file holds the open
// competition's CSV header and one participant row per exported line, or
// an IOF XML document of the window's version, and follows the window's
// stage.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "eventdata/WKExportRecords.h"
#include "eventdata/ui/WKTeilnListForm.h"
#include "reports/GWLabels.h"
#include "reports/GWReportWriter.h"
#include "reports/ReportRows.h"
#include "tests/eventdata/ui/ChipCfgTestSupport.h"
#include "tests/eventdata/IofXmlCheck.h"
#include "tests/reports/OutputTools.h"
#include "tests/support/TempFolder.h"

namespace w_k_teiln_list_form_test {

namespace {

using chipcfgtest::TChipCfgTest;

constexpr const char* kListLayoutFile = "L006040001.gwrpt";

// A list of the competition's participants whose rows the test puts into
// the line buffer itself.
class TTeilnListProbe : public TWKTeilnListForm {
public:
  explicit TTeilnListProbe(QWidget* AOwner) : TWKTeilnListForm(AOwner) {}
  std::string WK;
  std::unique_ptr<TVersoTable> Teiln, Kat;

protected:
  void BuildForm() override {
    TWKTeilnListForm::BuildForm();
    setObjectName("TeilnListProbe");
  }
  void InitReportForm() override {
    TWKTeilnListForm::InitReportForm();
    ReportWriter->SetReportId(6040001);
  }
  void LinkReportTables() override {}
  void OpenAuswahl() override {}
  void CloseAuswahl() override {}
  void WriteReport() override {}
  void OpenTables() override {
    Teiln = std::make_unique<TVersoTable>(nullptr);
    Kat = std::make_unique<TVersoTable>(nullptr);
    for (auto& [table, name] : {std::pair{Teiln.get(), "Teiln"}, std::pair{Kat.get(), "Kat"}}) {
      table->SetDatabaseName(WK);
      table->SetTableName(name);
      table->Open();
    }
    ListExport.Tables.Teiln = Teiln.get();
    ListExport.Tables.Kat = Kat.get();
  }
  void CloseTables() override {
    ListExport.Tables = TTeilnExportTables();
    Teiln->Close();
    Kat->Close();
  }
};

class WKTeilnListFormTest : public TChipCfgTest {
protected:
  void SetUp() override {
    TChipCfgTest::SetUp();
    Env.WriteFactory(kListLayoutFile, ReadTestFile(std::string(STELVAR_DEFAULT_LAYOUTS) + kListLayoutFile));
    MakeWK(2, 0);
    AppCfg->CSVDelimiter = 1;
    AppCfg->CSVStringDelimiter = 2;
    AppendRow(WK, "Kat", {{"KatNr", 1}, {"KatKurz", "H21"}});
    AppendRow(WK, "Teiln", {{"IdNr", 1}, {"StartNr", 7}, {"KatNr", 1}, {"Name", "Meier"}, {"ChipNr2", 55}});
    AppendRow(WK, "Teiln", {{"IdNr", 2}, {"StartNr", 8}, {"KatNr", 1}, {"Name", "Huber"}});
    Form = CreateForm<TTeilnListProbe>(nullptr);
    Form->WK = WK;
    TReportRowStore& rows = Form->ReportWriter->ZeilenListe;
    rows.Append(TReportZeile{ztHeader, 1, "H21"}, 0);
    for (const int id : {2, 1, 9}) rows.Append(TReportZeile{101, id, "row"}, 0);
    Form->ReportWriter->ExportTyp = TExportTyp::CSV;
    Form->ReportWriter->CSVFilename = Folder.File("teiln.csv");
  }
  void TearDown() override {
    Form.reset();
    TChipCfgTest::TearDown();
  }
  std::vector<std::string> ExportedLines() {
    Form->WriteExportFile();
    std::vector<std::string> lines;
    std::istringstream text(ReadTestFile(Folder.File("teiln.csv")));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  TFormPtr<TTeilnListProbe> Form;
};

TEST_F(WKTeilnListFormTest, TheWindowsRowsGoOutAsTheCompetitionsCsv) {
  Form->FormEtappe = 2;
  const std::vector<std::string> lines = ExportedLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], Daten->LoadExportCSVLabelTeilnTag() + "\r");
  EXPECT_EQ(lines[1].substr(0, 12), ";8;;;;;Huber");
  EXPECT_EQ(lines[2].substr(0, 14), ";7;;55;;;Meier") << "the chip of the window's stage";
  EXPECT_EQ(lines[3], "???\r") << "a row whose participant is gone";
}

TEST_F(WKTeilnListFormTest, TheAllStageFormIsChosenByTheList) {
  Form->ListExport.Gesamt = true;
  Form->FormEtappe = 2;
  const std::vector<std::string> lines = ExportedLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], Daten->LoadExportCSVLabelTeilnGesamt() + "\r");
  EXPECT_EQ(lines[2].substr(0, 13), ";7;;;55;;;;;;") << "the second stage's chip in its own column";
}

TEST_F(WKTeilnListFormTest, ItsLabelLayoutKnowsTheParticipantFields) {
  const TStringList& defs = Form->LabelLayout->DefListe;
  ASSERT_EQ(defs.Count(), 28);
  EXPECT_EQ(defs[0], "Name");
  EXPECT_EQ(defs[27], "Startzeit");
}

// The XML export of the window's start list: a document of the version the
// export settings name, grouped by class, with the event's race of the
// window's stage, valid against the official schema; the row whose
// participant is gone is left out.
TEST_F(WKTeilnListFormTest, TheXmlExportIsAValidDocumentOfTheWindowsVersionAndStage) {
  STELVAR_SKIP_WITHOUT_IOF_SCHEMAS();
  Form->FormEtappe = 2;
  Form->xmlListenTyp = "StartList";
  const std::string file = Folder.File("teiln.xml");
  Form->ReportWriter->XMLFilename = file;
  for (const TExportTyp typ : {TExportTyp::XML, TExportTyp::XML3}) {
    Form->ReportWriter->ExportTyp = typ;
    Form->WriteExportFile();
    const std::string text = ReadTestFile(file);
    SCOPED_TRACE(text);
    const rpttest::TToolResult lint = iofxml::ValidateFile(file, typ == TExportTyp::XML3);
    EXPECT_EQ(lint.Exit, 0) << lint.Output;
    EXPECT_EQ(text.find("<ClassStart>"), text.rfind("<ClassStart>")) << "one class, one group";
    EXPECT_NE(text.find("Huber"), std::string::npos);
    EXPECT_NE(text.find("Meier"), std::string::npos);
  }
  EXPECT_NE(ReadTestFile(file).find("<RaceNumber>2</RaceNumber>"), std::string::npos);
}

}  // namespace

}  // namespace w_k_teiln_list_form_test
