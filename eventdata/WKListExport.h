// What a list window of the competition layer hands to the report window's
// export and label steps: its tables and settings, turned into CSV lines,
// IOF XML fragments and label fields by the open competition's providers,
// so a window only fills these settings and forwards its steps. Each
// object is also the row source of the export file itself, and knows the
// shape of its document (root and group element, the event's race)
// in both IOF versions, so that every document it takes part in is valid.
#pragma once

#include <memory>
#include <string>

#include "eventdata/WKExportRecords.h"
#include "reports/ExportFile.h"

class TDataSet;
class TLabelFeldWriter;
class TVersoTable;
class TWKXmlResultReader;

class TWKListExport : public TExportRowSource {
public:
  // IOF XML 3.0 instead of 2.0.3.
  bool IOF3 = false;

  // Root and group element and event of this list's document; a
  // participant list keeps the list type AFormat names.
  virtual void SetXMLFormat(TExportFormat& AFormat) const = 0;
  std::string LoadExportCSVHeader() override { return {}; }
  std::string LoadExportCSVZeile(int /*AIdNr*/) override { return {}; }
  std::string LoadExportXMLHeader(int /*AIdNr*/) override { return {}; }

protected:
  void SetListRoot(TExportFormat& AFormat, const char* AIOF3Root, const char* AIOF2Root) const;
};

// Participants: entry, start and result lists of one stage or all stages.
class TWKTeilnListExport : public TWKListExport {
public:
  TWKTeilnListExport();
  ~TWKTeilnListExport() override;

  TTeilnExportTables Tables;
  TTeilnExportOptions Options;
  int Etappe = 1;
  // The CSV and XML over all stages instead of the stage's own.
  bool Gesamt = false;
  // Label stage times per stage index, for every stage held with DoMTAlle.
  bool IsMTAlle = false;
  bool DoMTAlle = false;
  // The places the window computed (IdNr, Pl<s>, and Diff<s> for class
  // results); none: results without places.
  TDataSet* PlatzMemDB = nullptr;
  // The header rows are courses (IdNr the course number), each written as
  // the class of its group.
  bool BahnGruppen = false;

  // Without an open competition the header is empty, a row "???" and a
  // label is not written.
  std::string CSVHeader() const;
  std::string CSVZeile(int AIdNr) const;
  bool WriteLabel(TLabelFeldWriter& AOut, int AIdNr) const;

  void SetXMLFormat(TExportFormat& AFormat) const override;
  std::string LoadExportCSVHeader() override { return CSVHeader(); }
  std::string LoadExportCSVZeile(int AIdNr) override { return CSVZeile(AIdNr); }
  // The group a header row opens: its class (or course) in start and
  // result lists, its club in a 2.0.3 entry list.
  std::string LoadExportXMLHeader(int AIdNr) override;
  // The participant's fragment with its place, gap and split times.
  std::string LoadExportXMLZeile(int AIdNr) override;
  void EndExport() override;

private:
  std::string XMLKatGruppe(int AKatNr, const std::string& AListenTyp) const;
  std::string XMLBahnGruppe(int ABahnNr, const std::string& AListenTyp) const;
  std::string XMLTeiln(int AIdNr);
  std::unique_ptr<TWKXmlResultReader> FResults;
};

// Classes: 2.0.3 "ClassData", 3.0 "ClassList".
class TWKKatListExport : public TWKListExport {
public:
  TVersoTable* Kat = nullptr;
  int Etappe = 0;
  void SetXMLFormat(TExportFormat& AFormat) const override;
  std::string LoadExportXMLZeile(int AIdNr) override;
};

// Courses, written as the classes that run them: a course element of its
// own would need its controls, which these lists do not carry. 2.0.3
// "ClassData", 3.0 "ClassList".
class TWKBahnListExport : public TWKListExport {
public:
  TVersoTable* Bahnen = nullptr;
  void SetXMLFormat(TExportFormat& AFormat) const override;
  std::string LoadExportXMLZeile(int AIdNr) override;
};

// Clubs: 2.0.3 "ClubList", 3.0 "OrganisationList".
class TWKClubListExport : public TWKListExport {
public:
  TVersoTable* Club = nullptr;
  // With the address table, the CSV rows carry each club's three addresses.
  TVersoTable* Adress = nullptr;
  void SetXMLFormat(TExportFormat& AFormat) const override;
  std::string LoadExportCSVHeader() override;
  std::string LoadExportCSVZeile(int AIdNr) override;
  std::string LoadExportXMLZeile(int AIdNr) override;
};

// Addresses, each as the person it names with the address and contacts:
// 2.0.3 "PersonList", 3.0 "CompetitorList" (neither version has a list of
// bare addresses).
class TWKAdressListExport : public TWKListExport {
public:
  TVersoTable* Adress = nullptr;
  void SetXMLFormat(TExportFormat& AFormat) const override;
  std::string LoadExportCSVHeader() override;
  std::string LoadExportCSVZeile(int AIdNr) override;
  std::string LoadExportXMLZeile(int AIdNr) override;
};

// The group element of a participant list's header rows; empty where the
// version's list has no groups.
std::string WKXmlGroupTag(const std::string& AListenTyp, bool AIOF3);
