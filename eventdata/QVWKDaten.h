// The competition-data class of this product family: participants, teams,
// classes, courses, the configuration table itself, stages with their chip
// options, start-list settings, new competitions and the conversion of
// older data versions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eventdata/OLWKDaten.h"
#include "eventdata/WKErgZeiten.h"
#include "punch/ChipOptions.h"

class TChipSatz;
class TDataSet;
class TVersoTable;
class TGWLabelLayout;
class TLabelFeldWriter;
struct TQVTeilnExport;
struct TTeilnExportOptions;
struct TTeilnExportTables;
class TVoidedLegsList;

// The range and value of the stage field a window shows, handed over as
// plain numbers so that the model needs no widget.
struct TEtappeFeld {
  int MinValue = 0;
  int MaxValue = 0;
  int Value = 0;
};

class TQVWKDaten : public TOLWKDaten {
public:
  // Opens the competition in AWKVerz; every failure has been shown and
  // ends in an exception (the silent abort after a box).
  static std::unique_ptr<TQVWKDaten> Create(const std::string& AWKVerz);

  bool WasUpdateAI = false;
  std::int32_t aktEtappe = 0;
  std::int32_t LastWorkFormEtappe = 1;
  std::int32_t IstEtappenAnz = 0;
  // Indexed 1..6; element 0 is unused.
  std::array<std::string, 7> EtappeName;
  std::array<TDateTime, 7> EtappeNzDatum{};
  std::array<std::int32_t, 7> EtappeNullZeit{};
  std::array<TChipOptions, 7> EtappeChipOptions{};
  std::int32_t StlDefStartInt = 0, StlSortOrder = 0, StlSortItem = 0;
  bool StlOrgZeitBlock = false;
  std::int32_t StlOrgZeitBlockAnz = 0, StlOrgZeitBlockLaenge = 0;
  bool MitJagdstart = false;
  std::int32_t StlNQStartZ1 = 0;
  std::int32_t MAxTeamStempelDiff = 0;
  bool HiddenCodeMode = false;
  bool NoCodeChecking = false;

  // The year the birth-year conversion completes two-digit years against;
  // the clock's year unless a test puts another source in.
  std::function<int()> CurrentYear;

  void BuildTableList() override;
  void ReadWKCfgRecord(TVersoTable& ATable) override;
  void WriteWKCfgRecord(TVersoTable& ATable, int AContext, int AIndex) override;
  bool ConfirmConversion() override;
  void UpgradeDB() override;
  std::int32_t GetAktNullzeit(int aEtappe) override;
  std::vector<std::string> GetKatTypList() override;

  bool IsMTWK() const { return IstEtappenAnz > 1; }
  bool IsTeamWK() const { return WKArt != 0; }
  bool IsTeamAuftWK() const;
  // A multi-stage competition limits the field to its stages and shows
  // AEtappe, or the current stage when AEtappe is 0 or below; a
  // single-stage competition leaves the field as it is.
  void CheckEtappeFeld(TEtappeFeld& AEtappeFeld, int AEtappe) const;
  void CheckMultiMtDB(int AEtappe);
  static bool InitKatTypDB(TVersoTable& ATable);

  // The conversion steps, each from the version in its name.
  void UpdateFromV110BQ();
  void UpdateFromV120AA();
  void UpdateFromV120AB();
  void UpdateFromV120AC();
  virtual void UpdateFromV120AD();
  virtual void UpdateFromV120AE();
  virtual void UpdateFromV120AF();
  virtual void UpdateFromV120AG();
  virtual void UpdateFromV120AH();
  virtual void UpdateFromV120AI();
  virtual void UpdateFromV120AK();
  virtual void UpdateFromV120AL();
  virtual void UpdateFromV120AM();
  virtual void UpdateFromV120AN();

  static void CreateNeuenWK(const std::string& AWKVerz, int EtappenAnz);
  static void CreateWKCfgDB(const std::string& AWKVerz, const std::string& ATablename, int AEtappenAnz);
  static void CreateTeilnDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateTeamDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateKatDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateKatAltDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateBahnenDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateSpKatDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateSpPunchDB(const std::string& AWKVerz, const std::string& ATablename);
  static void InitTeilnRec(TVersoTable& ATable);
  static void InitTeamRec(TVersoTable& ATable);
  static void InitKatRec(TVersoTable& ATable);
  static void InitKatAltRec(TVersoTable& ATable);
  static void InitBAhnenRec(TVersoTable& ATable);
  static void InitSpKatRec(TVersoTable& ATable);
  static void InitSpPunchRec(TVersoTable& ATable);
  // Results; stret names the stage as text. ARefDB must be another
  // cursor over the runners: it is narrowed to one team and left unnarrowed.
  static TErgZeiten CalcErgZeiten(bool NameIsTeam, TDataSet* ATeilnDB, TDataSet& ARefDB, TDataSet& ARefTeamDB,
                                  const std::string& stret);
  static std::int32_t CalcTeamStartzeit(TDataSet& ATeilnDB, TDataSet& ARefDB, const std::string& stret);
  // The overall time over the stages 1..AEtappenAnz of the participant at
  // the current row of ATeilnDB; AKatDB stands on his class.
  static void CalcGesamtZeit(int AEtappenAnz, TDataSet& AKatDB, TDataSet& ATeilnDB, TWKZeit& AZeit,
                             TWKZeitFormat AZf, TDataSet& ATeamDB, TDataSet& ARefDB);
  // Places of the stages 1..AEtappe per class (columns Pl<s> and Diff<s> of
  // APlatzMemDB) and overall (GesPl). ATeilnDB's filter and index are
  // restored on every way out.
  virtual void RechneTagesErgebnisse(TDataSet& AKatDB, TVersoTable& ATeilnDB, TDataSet& ARefTeilnDB,
                                     TDataSet& ARefTeamDB, TDataSet& APlatzMemDB, int AEtappe);
  // Places per course (Pl<s> only): all classes running the course in a
  // stage are ranked together.
  virtual void RechneTagesErgebnisseBahnen(TDataSet& ABahnenDB, TDataSet& AKatDB, TVersoTable& ATeilnDB,
                                           TDataSet& ARefTeilnDB, TDataSet& ARefTeamDB, TDataSet& APlatzMemDB,
                                           int AEtappe);
  virtual void RechneGesamtErgebnis(TDataSet& AKatDB, TVersoTable& ATeilnDB, TDataSet& ARefTeilnDB,
                                    TDataSet& ARefTeamDB, TDataSet& APlatzMemDB, int AEtappe);

  // The running time in stage AEtappe of the participant at the current row
  // of TeilnDB, from his chip readout; ChipVoid is the caller's scratch
  // record. Stored into the row's Zeit column when TeilnDB is in edit state.
  static std::int32_t CalcLaufZeit(int AEtappe, TDataSet& TeilnDB, TDataSet& KatDB, TDataSet& BahnenDB,
                                   TDataSet& RefBahnenDB, TDataSet& ChipDB, TDataSet& PosReservDB,
                                   TChipSatz& ChipVoid, const TVoidedLegsList& VoidedLegsList);

  // Start times, reserve entries and course counts.
  static std::int32_t CalcNextFreeStart(int AEtappe, std::int32_t AKatNr, TDataSet& ATeilnDB, TDataSet& AKatDB,
                                        bool CalcStartVorn);
  static bool CreateReserveTeiln(TVersoTable& ATeilnDB, int AEtappe);
  static void GetPostenAnz(std::int32_t BahnNr, TDataSet& RefBahnenDB, std::int32_t& AnzPosten,
                           std::int32_t& AnzMixPosten);
  static Variant GetFirstChipNr(TDataSet& TeilnDB);

  // Recomputes the stored start, finish and running times of a stage from
  // its punches under the current settings; rows are written only when a
  // first read-only pass found a difference.
  void CheckStempelZeiten() override;
  virtual void CheckEtappeStempelZeiten(int AEtappe);
  void CheckEtappeEmiTags250(int AEtappe);

  // CSV texts of participants, for one stage and over all stages; a
  // participant that cannot be found gives "???".
  virtual std::string LoadExportCSVLabelTeilnTag();
  virtual std::string LoadExportCSVTeilnTag(int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat, bool NameIsTeam,
                                            int ANameLayout, const TTeilnExportTables& ATables);
  virtual std::string LoadExportCSVLabelTeilnGesamt();
  virtual std::string LoadExportCSVTeilnGesamt(int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat, bool NameIsTeam,
                                               int ANameLayout, const TTeilnExportTables& ATables);
  // The class header names the per-stage columns only in a multi-stage
  // competition.
  std::string LoadExportCSVLabelKat() const;
  static std::string LoadExportCSVLabelBahn();

  // IOF XML 2.0.3 participant fragments for one stage and over all stages;
  // the list type is AppCfg's XMLListenTyp. APlatzMemDB (may be null) holds
  // the places per stage. A missing participant gives an empty fragment.
  virtual std::string LoadExportXMLTeilnTag(int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat, bool NameIsTeam,
                                            int ANameLayout, const TTeilnExportTables& ATables);
  virtual std::string LoadExportXMLTeilnGesamt(int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat, bool NameIsTeam,
                                               int ANameLayout, const TTeilnExportTables& ATables,
                                               TDataSet* APlatzMemDB);

  // IOF XML 3.0: the event without race (name, date and zero time of this
  // competition's first stage), the event with the race of a stage (none
  // for 0 or below), a class in its full form, a course, a course written
  // as a class, and a person from a loaded participant record.
  std::string LoadExportXMLV3WK() override;
  virtual std::string LoadExportXMLV3WK(int AEtappe);
  std::string LoadExportXMLV3KatExt(int AIdNr, int AEtappe, TVersoTable& KatDB, const std::string& AXMLTyp) const;
  virtual std::string LoadExportXMLV3Bahn(std::int32_t ABahnNr, int AEtappe, TVersoTable& BahnenDB);
  static std::string LoadExportXMLV3BahnAsKat(int AIdNr, TVersoTable& BahnenDB, const std::string& AXMLTyp);
  static std::string LoadExportXMLV3Person(const TQVTeilnExport& ARec, int AAdressIdNr, TVersoTable* AdressDB);
  // IOF XML 3.0 participant fragments (entries, starts, results) for one
  // stage, with team elements in a team competition, and over all stages.
  virtual std::string LoadExportXMLV3TeilnTag(int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat, bool NameIsTeam,
                                              int ANameLayout, const TTeilnExportTables& ATables);
  virtual std::string LoadExportXMLV3TeilnGesamt(int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat,
                                                 bool NameIsTeam, int ANameLayout, const TTeilnExportTables& ATables,
                                                 TDataSet* APlatzMemDB);

  // Label fields of courses and participants. A team competition's team
  // leader gets a team label listing the members by index; with
  // IsMTAlle the stage times are written per stage index, for all stages
  // held when DoMTAlle is set, else up to AEtappe.
  virtual void DefineBahnLabelFields(TGWLabelLayout& ALayout);
  static void DefineTeilnLabelFields(TGWLabelLayout& ALayout, bool IsMTAlle);
  virtual bool LoadLabelTeiln(TLabelFeldWriter& ALabelPrintout, int AIdNr, const TTeilnExportTables& ATables,
                              int AEtappe, const TTeilnExportOptions& AOptions, bool IsMTAlle, bool DoMTAlle);
  static bool LoadLabelBahn(TLabelFeldWriter& ALabelPrintout, int AIdNr, TVersoTable& BahnenDB, int AIndex);
  // Length and climb of the course row BahnenDB stands on.
  static std::string GetBahnLaengeStr(const TDataSet& BahnenDB);
  static std::string GetBahnPostenStr(std::int32_t BahnNr, TDataSet& RefBahnenDB);

  static std::string GetWKArtText(int AWKArt);
  static std::string GetWKArtTextKurz(int AWKArt);

protected:
  TQVWKDaten() = default;

private:
  void WriteWholeWKCfgRecord(TVersoTable& ATable);
  // The configuration table rebuilt with all its columns, the old row's
  // values copied and then the step's own values set.
  void RebuildWKCfg(const std::string& ATempVerz, const std::function<void(TVersoTable&)>& ASetValues);
  void DeriveTeams();
  void RenumberKatTypen();
  void ConvertPunchTables();
  void ExpandBirthYears();
  void ConvertStationTypes(TVersoTable& ACfg);
  int ConversionYear() const;
};

// The open competition; nullptr while none is open.
TQVWKDaten* WKDaten();
// Installs the open competition (nullptr: none) for the competition layer
// and the report windows; the caller keeps ownership.
void SetWKDaten(TQVWKDaten* AWKDaten);
