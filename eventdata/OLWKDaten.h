// The middle layer of the competition data: what timing hardware produces
// (chip readouts, station data and punches, their logs), addresses, clubs
// and class types, the chip system, fees, the program's data version and
// the checks of the log tables kept outside the competition folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "eventdata/WKDatenAllg.h"
#include "platform/rtl/Variant.h"

class TGWLabelLayout;
class TLabelFeldWriter;
class TVersoTable;

// The data version of this program's tables.
inline constexpr char WKAktDBVersion[] = "V120AA";

class TOLWKDaten : public TUrWKDaten {
public:
  std::int32_t ChipSystem = 0;
  double MIetChipPreis = 0;
  // Indexed 1..5; element 0 is unused.
  std::array<std::string, 6> SondergeldName;
  std::array<double, 6> SondergeldPreis{};
  std::int32_t StlDefVakant = 0, StlDefVakantUnit = 0, StlStartNr1 = 0, StlVakant = 0;
  bool StlStartNrKat = false;
  std::string InsCodeList;
  std::int32_t LastInscode = 0;
  double StgAdd = 0;
  std::int32_t StgAddUnit = 0;
  TDateTime MldLateDatum = 0;

  void GetIncompleteText(std::string& AText) override;
  void InitDBVersion() override;
  virtual void CheckReserveKat(TVersoTable& AKatDB);

  void ReadInsCodes();
  void WriteInsCodes();

  // Chip, station, control and log tables.
  static void CreateChipDB(const std::string& AWKVerz, const std::string& ATablename, bool IsLogDB);
  static void CreateRealChipDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateChipLogDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateSIStationDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateSIPunchDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateChipLostDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreatePosbesDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreatePosReservDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateSpMemoDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateFinishLogDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateVoidLegDB(const std::string& AWKVerz, const std::string& ATablename);
  static void InitChipRec(TVersoTable& ATable);
  static void InitSIStationRec(TVersoTable& ATable);
  static void InitSIPunchRec(TVersoTable& ATable);
  static void InitChipLostRec(TVersoTable& ATable);
  static void InitPosbesRec(TVersoTable& ATable);
  static void InitPosReservRec(TVersoTable& ATable);
  static void InitSpMemoRec(TVersoTable& ATable);
  static void InitFinishLogRec(TVersoTable& ATable);
  static void InitVoidLegRec(TVersoTable& ATable);
  static std::string GetZeitnahmeFehlerText(int AFCode);

  // Address, club and class-type tables.
  static void CreateKatTypDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateAdressDB(const std::string& AWKVerz, const std::string& ATablename);
  static void CreateClubDB(const std::string& AWKVerz, const std::string& ATablename);
  static void InitKatTypRec(TVersoTable& ATable);
  static void InitAdressRec(TVersoTable& ATable);
  static void InitClubRec(TVersoTable& ATable);
  bool InsertClubFromArchiv(bool UseArchivClubNr, TVersoTable& ClubDB, TVersoTable& AdressDB,
                            TVersoTable& ArchivClubDB, TVersoTable& ArchivAdressDB, bool KeepQuiet);

  // CSV texts of addresses and clubs; each ends with the field delimiter.
  // AId follows every address title (a club's three addresses are "1" to
  // "3"); a missing row leaves its columns empty.
  static std::string LoadExportCSVLabelAdress(const std::string& AId);
  static std::string LoadExportCSVAdress(int AIdNr, TVersoTable* AdressDB);
  static std::string LoadExportCSVLabelClub(bool MitAdresse);
  static std::string LoadExportCSVClub(int AIdNr, TVersoTable& ClubDB, TVersoTable* AdressDB, bool MitAdresse);

  // IOF XML 2.0.3 fragments of a class, of a course written as a class, of
  // an address as a contact and of a club; AXMLTyp is the document's list
  // type. A missing row gives an empty fragment.
  std::string GetCSXMLStr() const;
  static std::string LoadExportXMLKat(int AIdNr, TVersoTable& KatDB, const std::string& AXMLTyp);
  static std::string LoadExportXMLBahn(int AIdNr, TVersoTable& BahnenDB, const std::string& AXMLTyp);
  static std::string LoadExportXMLAdress(int AIdNr, TVersoTable* AdressDB);
  static std::string LoadExportXMLClub(int AIdNr, TVersoTable& ClubDB, TVersoTable* AdressDB);

  // IOF XML 3.0 building blocks: the event, a class in its short form, an
  // organisation, and an address with its contacts.
  virtual std::string LoadExportXMLV3WK();
  static std::string LoadExportXMLV3Kat(int AIdNr, TVersoTable& KatDB, const std::string& AXMLTyp);
  static std::string LoadExportXMLV3Club(int AIdNr, TVersoTable& ClubDB, TVersoTable* AdressDB);
  static std::string LoadExportXMLV3Adress(int AIdNr, TVersoTable* AdressDB, bool DoAdress, bool DoContact);

  // Label fields: the definitions a label layout may use, and the texts of
  // one row; a load is false and writes nothing when the row is missing.
  static void DefineAdressLabelFields(TGWLabelLayout& ALayout);
  static void DefineClubLabelFields(TGWLabelLayout& ALayout);
  static void DefineKatLabelFields(TGWLabelLayout& ALayout);
  static bool LoadLabelAdress(TLabelFeldWriter& ALabelPrintout, int AIdNr, TVersoTable* AdressDB, int AIndex,
                              int ANameLayout);
  static bool LoadLabelClub(TLabelFeldWriter& ALabelPrintout, int AIdNr, TVersoTable& ClubDB);
  static bool LoadLabelKat(TLabelFeldWriter& ALabelPrintout, int AIdNr, TVersoTable& KatDB);

  // The log tables of a stage: each points the table object at its table,
  // creates it when missing and upgrades an old chip log. Always true.
  bool CheckChipLogDB(int Etappe, TVersoTable& ChipLogDB);
  bool CheckNotfallChipLogDB(int Etappe, TVersoTable& ChipLogDB);
  bool CheckNotfallFinishLogDB(int Etappe, TVersoTable& FinishLogDB);
  bool UpdateChipLogDB(TVersoTable& ChipLogDB);
  // The punch log of a stage in the competition's log folder, the same way.
  bool CheckPunchLogDB(int Etappe, TVersoTable& PunchLogDB);
  bool UpdatePunchLogDB(TVersoTable& PunchLogDB);

  struct TLogUpgrade;

protected:
  TOLWKDaten() = default;

private:
  bool CheckChipLogIn(const std::string& AVerz, const std::string& AName, TVersoTable& ChipLogDB);
  bool UpgradeLogTable(TVersoTable& ALogDB, const TLogUpgrade& AUpgrade);
};

// The settings folder's "Logs" folder without its trailing separator.
std::string GetSettingsLogsVerz();

// Whole-table class-type, club and address routines used by the class
// routines above and by the exports.
void CreateKatTypTable(const std::string& AWKVerz, const std::string& ATablename);
void CreateAdressTable(const std::string& AWKVerz, const std::string& ATablename);
void CreateClubTable(const std::string& AWKVerz, const std::string& ATablename, bool Reduced);
void InitClubRecord(TVersoTable& ATable, bool Reduced);
std::string ClubAbkOrtStr(const std::string& Ort, const std::string& Abk);
std::string ClubOrtAbkStr(const std::string& Ort, const std::string& Abk);
std::string GetClubStr(const Variant& AClubNr, TVersoTable& AClubDB, bool AbkFirst);
std::string GetKatKurzStr(const Variant& AKatNr, TVersoTable& AKatDB);
std::string GetKatLangStr(const Variant& AKatNr, TVersoTable& AKatDB);
std::string GetKatTypStr(const Variant& AIdNr, TVersoTable& AKatTypDB);
