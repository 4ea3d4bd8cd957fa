// Stations and cards only know the clock: a weekday with a time of day, a
// bare twelve-hour time, or an Emit card's own count. Results need times
// measured from the stage's zero time, so this record converts between the
// two in both directions. Every punch the online client shows or sends is
// formatted through GetWKZeitsc6, so that all of them read alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/WKZeit.h"
#include "punch/ChipOptions.h"

constexpr int32_t ZwoelfStunden = 4320000;
constexpr int32_t EineWoche = 60480000;
// After the evaluation: a course control that no punch stands for.
constexpr int32_t WKZeitOhneStempel = 360000100;
// Punch positions: 1..200 in the fixed-order part, ScorePNrBasis + i for
// the score control i; a superfluous punch before the first control is
// filed after position VorErstemPosten.
constexpr int32_t LetzteFixPosition = 200;
constexpr int32_t ScorePNrBasis = 201;
constexpr int32_t VorErstemPosten = 255;

// A header punch of the chip record.
struct TStempelRec {
  uint16_t CodeNr = 0;
  int32_t CodeTag = -1;  // 0 Sunday .. 6 Saturday, -1 unknown
  int32_t CodeZeit = WKZeitNull;
};

constexpr TStempelRec EmptyStempel{0, -1, WKZeitNull};

// One control punch. PNr: 0 not on the course, 1..200 the position in the
// fixed-order part, 201 + i the score control i.
struct TTeilnStempel {
  int32_t PNr = 0;
  int32_t CodeNr = 0;
  int32_t CodeZeit = WKZeitNull;
};

// A punch list that owns its punches.
class TTeilnStempelList {
public:
  virtual ~TTeilnStempelList() = default;
  // Both return the index of the new punch.
  virtual int Add(int32_t APNr, int32_t ACodeNr, int32_t ACodeZeit);
  virtual int Insert(int Index, int32_t APNr, int32_t ACodeNr, int32_t ACodeZeit);
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TTeilnStempel& Items(int Index) const;
  TTeilnStempel& operator[](int Index) const { return Items(Index); }
  static void ClearPNr(TTeilnStempelList& AList);

private:
  std::vector<std::unique_ptr<TTeilnStempel>> FItems;
};

class TReservePostenListe;
class TSIControlCard;
class TEmitControlCard;
class TDataSet;
class TVersoTable;
class TField;
class TVoidedLegsList;
class TBaseChipTreiber;

// Text of a course position: the number, or "#" for a score control.
std::string PNrText(int32_t APNr);

class TChipSatz {
public:
  // Copies AChipOptions into GlobalChipOptions (AChipOptions may be
  // GlobalChipOptions itself).
  TChipSatz(int32_t AIdNr, TWKZeitFormat ARptZeitFormat, TWKZeitFormat ACalcZeitFormat,
            TDateTime ANzDatum, int32_t ANullzeit, bool AAbsolut, const TChipOptions& AChipOptions,
            bool AHiddenCodeMode, int32_t AMaxTeamStempelDiff);
  virtual ~TChipSatz();
  TChipSatz(const TChipSatz&) = delete;
  TChipSatz& operator=(const TChipSatz&) = delete;

  // Empties the readout and takes the settings.
  virtual void Clear(TWKZeitFormat ARptZeitFormat, TWKZeitFormat ACalcZeitFormat, TDateTime ANzDatum,
                     int32_t ANullzeit, bool AAbsolut, bool AHiddenCodeMode,
                     int32_t AMaxTeamStempelDiff);

  // Competition time of a punch on weekday AbsTag at time of day AbsZeit for
  // a zero time on weekday NullzeitTag at Nullzeit; -1 beyond the largest
  // time. Reads WKDauerSI of GlobalChipOptions.
  static int32_t CalcWKZeitsc6(int32_t NullzeitTag, int32_t Nullzeit, int32_t AbsTag, int32_t AbsZeit);
  int32_t GetWKZeitsc6(int32_t AbsTag, int32_t AbsZeit) const;
  void GetAbsStempelZeitsc6(int32_t RelZeit, int32_t& AbsTag, int32_t& AbsZeit) const;

  // Twelve-hour chips.
  int32_t GetWKZeit(int32_t AbsZeit) const;
  int32_t GetAbsStempelZeit(int32_t RelZeit) const;

  // Emit cards: card times shifted by the reading moment.
  int32_t GetWKZeitEmit(int32_t AbsZeit) const;
  void GetAbsStempelZeitEmit(int32_t RelZeit, int32_t& AbsZeit) const;

  // Queries on the punch list; indexes are 0-based, and an index beyond the
  // list gives -1 or an empty text.
  int32_t CodeNrInt(int APNr) const;
  virtual std::string CodeNrStr(int APNr) const;
  std::string CodeNrStrPNr(int APNr) const;
  std::string CodeNrStrPNrTeam(int APNr) const;
  int32_t GetPNrZeit(int32_t PId) const;
  int32_t GetCodeNrZeit(int32_t ACodeNr) const;
  int GetCodeNrIndex(int32_t ACodeNr) const;
  int GetCodeNrCount(int32_t ACodeNr) const;
  bool IsInFehlendeStempel(int32_t ACodeNr) const;
  bool IsErgEmpty() const;
  bool IsTeamCC() const;
  bool IsMixedCC() const;
  // The missing punches amount to giving up the course.
  bool IsFehlAufg() const;
  bool IsEqual(const TChipSatz& Chipsatz2) const;
  // Takes over the other's readout with its punches unplaced; a copy that
  // fails raises and leaves the record empty.
  virtual bool Clone(const TChipSatz& AChipsatz);

  // Loading a card readout; both start from an empty record.
  void ReadFromSIKarte(const TSIControlCard& ControlCard);
  void ReadFromECard(const TEmitControlCard& ControlCard);
  void CheckEmit99(bool DoDelete);
  bool CheckEmitZielStempel();

  // AStart, AZiel: start-list start and recorded finish as competition times.
  virtual void SetStartZiel(int32_t AStart, int32_t AZiel);
  void GetIstStartZiel(int32_t& AStart, int32_t& AZiel);
  void AdjustPunches();
  int32_t adjustPunch(int32_t ACodezeit) const;
  int32_t adjustCheckPunch(int32_t ACodezeit) const;
  int32_t GetLaufZeit(int32_t AbsZeit) const;
  void MoveZeiten(int32_t Diffzeit);
  void RoundStartZiel();

  // Course tables: a course is kept in up to three part rows (TbNr 1..3)
  // of 64 code columns each, found by "BahnNr;TbNr".
  static void ReadQVBahnPostenFromDB(int32_t ABahnNr, TDataSet& ABahnenDB, std::vector<int32_t>& APostenListe);
  static void WriteQVBahnPostenToDB(int32_t ABahnNr, TDataSet& ABahnenDB, const std::vector<int32_t>& APostenListe);
  // The row a cursor on a variant-layout part table stands on.
  static void ReadZKBahnPostenFromDB(TDataSet& ABahnteilDB, std::vector<int32_t>& APostenListe);
  static void WriteZKBahnPostenToDB(TDataSet& ABahnteilDB, const std::vector<int32_t>& APostenListe);

  // The course the participant at the current row of ATeilnDB had to run
  // in stage AEtappe, with the stage's reserve stations. A read that fails
  // raises and leaves no course: a readout must not be judged against it.
  virtual void CalcSollPosten(int AEtappe, TDataSet& ATeilnDB, TDataSet& AKatDB, TDataSet& ABahnenDB,
                              TDataSet& ARefBahnenDB, TDataSet& APosReservDB);
  virtual void BerechneSollPosten(TDataSet& ATable, TDataSet& RefBahnenDB);
  void BerechneZKSollPosten(int32_t BahnNr, const std::string& Kombi, int32_t SimpleTbNr, TDataSet& BahnTeilDB);
  // The current course row's name, length, climb and check type, as far as
  // the table has these columns.
  void ReadCourseFigures(const TDataSet& ATable);
  void BerechneDummySollPosten();
  virtual void AddReservePosten(TDataSet& ATable);
  bool IsReservePosten(int32_t AOrgCodeNr, int32_t AReserveCodeNr) const;
  bool HasReservePosten(int32_t AOrgCodeNr) const;
  int32_t GetOriginalCode(int32_t AResCodeNr) const;
  int32_t FindNextReserveCode(int32_t AOrgCodeNr, int& LastIndex) const;

  // Evaluation, in this order: SetStartZiel, CheckCode, CalcErgStempel.
  virtual bool CheckCode();
  bool CheckCodeOffen();
  virtual void InsertFehlendeCodes();
  virtual void IncludeFehlendeCodes();
  void RemoveFehlendeCodes();
  virtual void CalcErgStempel();
  virtual void RechneLaufzeiten();
  void rechneTeilzeiten();
  int32_t GetVoidedTime(const TVoidedLegsList& AVoidedLegsList, int32_t AKatNr);
  virtual void InitBestenliste();
  virtual void UPdateBestenliste(TChipSatz& ChipRpt, bool TlnAKKen, int32_t TlnStart, int32_t TlnZiel);

  // Texts of times and codes; an index beyond its list gives an empty text.
  // 360000099 reads "0.00" and 360000100 (no punch) the translated "-----".
  std::string StempelZeitStr(int32_t ACodeZeit) const;
  std::string CodeZeitStr(int APNr) const;
  std::string FehlZeitStr(int APNr) const;
  // Split times are running times: never shown as clock times.
  std::string TeilZeitStr(int APNr) const;
  // The punch time as a number of seconds in the display precision; empty
  // when the punch has no real time.
  std::string CodeZeitStrXMLV3(int APNr) const;
  // In hidden-code mode the course's own code behind a reserve code.
  virtual std::string FehlCodeNrStr(int Index) const;
  // The line that lists the codes of FehlendeStempel.
  virtual std::string FehlstempelStr() const;
  // The punch fields of a CSV row: start, finish, then code and time of
  // every punch and of every entry of FehlendeStempel, each field followed
  // by the configured delimiter.
  virtual std::string LoadExportCSV() const;
  // The SplitTime elements of IOF XML 2.0.3 and 3.0, lines ended by CR LF.
  std::string LoadExportXML() const;
  std::string LoadExportXMLV3() const;
  // Evaluates the readout and appends its punches to the readout window's
  // punch grid (columns PNr, CodeNr, ChipStempel); the finish code shows
  // position 999.
  virtual void WriteToForm(TDataSet& AMemDB);
  // The punches as lines of the driver's trace; nothing outside debug mode.
  void WritetoTreiberDebugWindow(TBaseChipTreiber& AChipTreiber) const;

  // Storage in the chip table of a stage or in the chip log (recognised by
  // its column RecordIdNr); a readout takes up to three part rows.
  // The readout of IdNr (in the chip log: of the log number IdNr); false,
  // with the record empty, when there is none. A readout that is there but
  // cannot be read whole raises, with the record left empty: taken for a
  // runner without a readout it would give a wrong result.
  bool ReadFromDB(TDataSet& ATable);
  // Nothing for a chip table without a participant (IdNr 0 or below). The
  // header times are chip times afterwards. Failures are shown, not raised.
  void WriteToDB(TVersoTable& ATable, bool IsLogDB);
  static void ReadStempelFromDB(TStempelRec& AStempel, const TField& ACodeNr, const TField& ACodeTag,
                                const TField& ACodezeit);
  static void WriteStempelToDB(const TStempelRec& AStempel, TField& ACodeNr, TField& ACodeTag, TField& ACodezeit);

  int32_t IdNr = -1;
  uint8_t ChipVersion = 5;
  TDateTime ProdDatum = 0;
  int32_t RptNullzeitSC5 = 0;
  int32_t aktNullzeitsc5 = 0;
  int32_t aktNullzeitsc6 = 0;
  int32_t aktNullzeitTagsc6 = 0;
  TDateTime aktNzDatum = 0;
  TWKZeitFormat RptZeitFormat = TWKZeitFormat::SSMMSS;
  bool RptZeitAbsolut = false;
  TWKZeitFormat CalcZeitFormat = TWKZeitFormat::SSMMSS;
  int32_t StartNr = 0;
  int32_t LNr = 0;
  int32_t ChipNr = 0;
  TDateTime LeseZeit = 0;
  TDateTime ManuellZeit = 0;
  int32_t WorkCount = 0;
  TStempelRec ClearStempel, CHeckStempel, StartStempel, LastPostenStempel, ZielStempel;
  bool IsFehlstempel = false;
  int32_t CCTyp = 0;
  std::string BahnBez;
  double BahnKm = 0;
  int32_t BahnHm = 0;
  int32_t STart = WKZeitNull;
  int32_t Ziel = WKZeitNull;
  int32_t StartFaktor = 0;
  bool ExcelFormat = false;
  bool UseEmitStartStempel = false;
  int32_t MAxTeamStempelDiff = 0;
  bool HiddenCodeMode = false;

  std::vector<int32_t> Sollposten;
  std::vector<int32_t> ScoreSollposten;
  std::unique_ptr<TReservePostenListe> ReservePosten;
  std::unique_ptr<TTeilnStempelList> Stempel;
  std::unique_ptr<TTeilnStempelList> FehlendeStempel;
  std::unique_ptr<TTeilnStempelList> Stempel99;
  std::unique_ptr<TTeilnStempelList> TeilZeiten;

private:
  // Course evaluation.
  bool HasCourseControls() const;
  bool CoversCourseCode(int32_t APunchCode, int32_t ACourseCode) const;
  bool IsCoveredWithPosition(int32_t ACourseCode) const;
  bool IsIgnoredStrayCode(int32_t ACodeNr) const;
  bool CheckScoreCodes();
  void MatchFixedOrder();
  bool FixedPartInOrder() const;
  void AddMissingCodes(const std::vector<int32_t>& ACourseCodes);
  int MissingControlSlot(int32_t APNr, int32_t ACourseCode) const;
  void TakeStartZielFallbacks(bool ANoFinishGivesNoTime);
  void CalcErgStempelMixed();
  void FillFixedGaps();
  void CalcErgStempelFixed();
  void ClearCourseFields();
  void ClearCourse();

  bool IsEmitChip() const { return ChipVersion == 1; }
  // SportIdent chips that only know a twelve-hour clock.
  bool IsHalbtagChip() const { return ChipVersion < 6 && ChipVersion != 1; }
  int32_t LeseZeitRel() const;
  void ClearWithOwnSettings();
  int32_t LiftHalbtag(int32_t t) const;
  void AdjustHalbtagPunches();
  void SetStartZielEmit(int32_t AStart, int32_t AZiel);
  void SetStartZielHalbtag(int32_t AStart, int32_t AZiel);
  void SetStartZielTag(int32_t AStart, int32_t AZiel);
  // The punch slots of the part rows 1 to 3; reading ends at the first part
  // that is missing or not full.
  void ReadStempelRows(TDataSet& ATable, bool IsLog);
  bool ReadStempelRow(TDataSet& ATable, bool IsLog, int ATbNr);
  void WriteStempelRows(TVersoTable& ATable, bool IsLog);
  void WriteStempelRow(TVersoTable& ATable, bool IsLog, int ATbNr, int32_t AKey, TDateTime ALeseZeit);
  void RemoveInvalidCodes();
  void ReadHeaderFromDB(const TDataSet& ATable);
  void ConvertReadTimes(TDataSet& ATable, bool IsLog);
  void WriteToDBUnguarded(TVersoTable& ATable, bool IsLogDB);
  void WriteHeaderValues(TVersoTable& ATable) const;
  void WriteHeaderPunches(TVersoTable& ATable, bool WithCheck) const;
  void PostHeaderRow(TVersoTable& ATable, bool IsLogDB);
  void WriteEmitToDB(TVersoTable& ATable, bool IsLogDB);
  void WriteHalbtagToDB(TVersoTable& ATable, bool IsLogDB);
  void WriteTagToDB(TVersoTable& ATable, bool IsLogDB);
  void InsertChipPart(TVersoTable& ATable, bool IsLog, int ATbNr, int32_t AKey) const;
  void WriteChipSlot(TVersoTable& ATable, int ASlot, const TTeilnStempel& APunch) const;
};

// Puts ABahnenDB on part row APart (TbNr 1..3) of course ABahnNr; false
// when the course has no such row.
bool LocateCoursePart(TDataSet& ABahnenDB, int32_t ABahnNr, int APart);
