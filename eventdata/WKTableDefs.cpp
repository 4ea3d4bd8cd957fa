/*
 * Describes the columns and indexes of the competition tables as constant rows and expands them
 * into flat lists of real names. A row whose name holds '#' stands for a numbered series, so one
 * row covers, for example, one column per stage. Each table's rows are bundled into a layout, and
 * ExpandColumns and ExpandIndexes turn a layout into columns and indexes. The layouts only point
 * at the row arrays. Other code reads the same columns by name, so a renamed row must be followed
 * there.
 */
#include "eventdata/WKTableDefs.h"

namespace {

// Short type names keep each column on one line. A string row gives its length as the third value;
// rows of the other types leave that at 0.
constexpr TFieldType S = ftString;
constexpr TFieldType I16 = ftSmallint;
constexpr TFieldType I32 = ftInteger;
constexpr TFieldType B = ftBoolean;
constexpr TFieldType F = ftFloat;
constexpr TFieldType C = ftCurrency;
constexpr TFieldType D = ftDate;
constexpr TFieldType DT = ftDateTime;
constexpr TFieldType AI = ftAutoInc;

// Indexes with this option have an empty name in the tables below; secondary indexes are named.
constexpr TIndexOptions kPrimary = ixPrimary | ixUnique;
constexpr TIndexOptions kCI = ixCaseInsensitive;
// Values that differ only in case count as duplicates, so a second row with the same text in other
// capitals is refused.
constexpr TIndexOptions kUniqueCI = ixUnique | ixCaseInsensitive;


// ---- Configuration ----------------------------------------------------------

const TWKColumnDef kWKCfg[] = {
    {"WKApp", S, 10, 0, 0, 0},
    {"WKDBVersion", S, 10, 0, 0, 0},
    {"WKBez", S, 60, 0, 0, 0},
    {"WKArt", I16, 0, 0, 0, 0},
    {"WKRptZus1", S, 60, 0, 0, 0},
    {"WKRptZus2", S, 60, 0, 0, 0},
    {"WKRptPrintExtraLine", B, 0, 0, 0, 0},
    {"WKaktEtappe", I16, 0, 0, 0, 0},
    {"WKIstEtappenAnz", I16, 0, 0, 0, 0},
    {"WKEtappeName#", S, 60, WKStageCount, 1, 0},
    {"WKNzDatum#", DT, 0, WKStageCount, 1, 0},
    {"WKNullzeit#", I32, 0, WKStageCount, 1, 0},
    {"WKChipSystem", I16, 0, 0, 0, 0},
    {"WKDauerSI#", I16, 0, WKStageCount, 2, 0},
    {"WKPunchStartzeit#", B, 0, WKStageCount, 2, 0},
    {"WKPunchZielzeit#", B, 0, WKStageCount, 2, 0},
    {"WKStartPostenTyp#", I16, 0, WKStageCount, 2, 0},
    {"WKZielPostenTyp#", I16, 0, WKStageCount, 2, 0},
    {"WKCalcZeitFormat#", I16, 0, WKStageCount, 2, 0},
    {"WKEmitZielCodeNr#1", I16, 0, WKStageCount, 2, 0},
    {"WKEmitZielCodeNr#2", I16, 0, WKStageCount, 2, 0},
    {"WKEmitZielCodeNr#3", I16, 0, WKStageCount, 2, 0},
    {"WKEmitAlleKat#", B, 0, WKStageCount, 2, 0},
    {"WKChipOptionsOK#", B, 0, WKStageCount, 2, 0},
    {"WKMietChipPreis", C, 0, 0, 0, 0},
    {"WKSondergeldName#", S, 60, 5, 3, 0},
    {"WKSondergeldPreis#", C, 0, 5, 3, 0},
    {"WKStlDefVakant", I16, 0, 0, 0, 0},
    {"WKStlDefVakantUnit", I16, 0, 0, 0, 0},
    {"WKStlStartNr1", I32, 0, 0, 0, 0},
    {"WKStlVakant", I16, 0, 0, 0, 0},
    {"WKStlSortItem", I16, 0, 0, 0, 0},
    {"WKStlSortOrder", I16, 0, 0, 0, 0},
    {"WKStlStartNrKat", B, 0, 0, 0, 0},
    {"WKStlDefStartInt", I32, 0, 0, 0, 0},
    {"WKStlDefStartBoxen", I16, 0, 0, 0, 0},
    {"WKStlOrgZeitBlock", B, 0, 0, 0, 0},
    {"WKStlOrgZeitBlockAnz", I16, 0, 0, 0, 0},
    {"WKStlOrgZeitBlockLaenge", I32, 0, 0, 0, 0},
    {"WKStlNQStartZ1", I32, 0, 0, 0, 0},
    {"WKStlMitJagdStart", B, 0, 0, 0, 0},
    {"WKInsCodeList", S, 80, 0, 0, 0},
    {"WKLastInsCode", I16, 0, 0, 0, 0},
    {"WKStgAdd", C, 0, 0, 0, 0},
    {"WKStgAddUnit", I16, 0, 0, 0, 0},
    {"WKMldLateDatum", DT, 0, 0, 0, 0},
    {"WKkeinCC", B, 0, 0, 0, 0},
    {"WKZeitrasterUnit", I32, 0, 0, 0, 0},
    {"WKGutzeiten#", I32, 0, 5, 4, 0},
    {"WKStrafzeiten#", I32, 0, 30, 5, 0},
    {"WKTeamEinzelStempel", B, 0, 0, 0, 0},
    {"MtPCalcMethod", I16, 0, 0, 0, 0},
    {"MtPCalcEtAnz", I16, 0, 0, 0, 0},
    {"MtPCalcDez", I16, 0, 0, 0, 0},
    {"MtPCalcRounded", B, 0, 0, 0, 0},
    {"MtPProzentMax", I16, 0, 0, 0, 0},
    {"MtPJsBestZeitFix", B, 0, 0, 0, 0},
    {"MtPJsBestzeit", I32, 0, 0, 0, 0},
    {"MtPJsUsePoints", B, 0, 0, 0, 0},
    {"MaxTeamStempelDiff", I32, 0, 0, 0, 0},
    {"HiddenCodeMode", B, 0, 0, 0, 0},
};

// ---- Entries, teams, classes, courses ---------------------------------------

const TWKColumnDef kTeiln[] = {
    {"IdNr", I32, 0, 0, 0, 0},
    {"EntryIdNr", I32, 0, 0, 0, 0},
    {"StartNr", I32, 0, 0, 0, 0},
    {"ClubNr", I32, 0, 0, 0, 0},
    {"KatNr", I32, 0, 0, 0, 0},
    {"MldKatNr", I32, 0, 0, 0, 0},
    {"Name", S, 24, 0, 0, 0},
    {"Vorname", S, 16, 0, 0, 0},
    {"Jgg", I16, 0, 0, 0, 0},
    {"Maennlich", B, 0, 0, 0, 0},
    {"GebDatum", D, 0, 0, 0, 0},
    {"DBIdNr", S, 10, 0, 0, 0},
    {"IOFIdNr", S, 10, 0, 0, 0},
    {"Nat", S, 3, 0, 0, 0},
    {"ArchivIdNr", I32, 0, 0, 0, 0},
    {"AdressIdNr", I32, 0, 0, 0, 0},
    {"RangIOF", I32, 0, 0, 0, 0},
    {"RangPunkteIOF", F, 0, 0, 0, 0},
    {"Rang", I32, 0, 0, 0, 0},
    {"RangPunkte", F, 0, 0, 0, 0},
    {"ChipNr#", I32, 0, WKStageCount, 1, 0},
    {"BahnNr#", I16, 0, WKStageCount, 1, 0},
    {"MldKen#", B, 0, WKStageCount, 1, 0},
    {"StBlock#", I16, 0, WKStageCount, 1, 0},
    {"NLText#", S, 5, WKStageCount, 1, 0},
    {"NLStartNr#", I32, 0, WKStageCount, 1, 0},
    {"AKKen#", B, 0, WKStageCount, 2, 0},
    {"NCKen#", I16, 0, WKStageCount, 2, 0},
    {"OrgStart#", I32, 0, WKStageCount, 2, 0},
    {"Start#", I32, 0, WKStageCount, 2, 0},
    {"Ziel#", I32, 0, WKStageCount, 2, 0},
    {"Zeit#", I32, 0, WKStageCount, 2, 0},
    {"GutZeit#", I32, 0, WKStageCount, 2, 0},
    {"StrafZeit#", I32, 0, WKStageCount, 2, 0},
    {"NCKommentar#", S, 20, WKStageCount, 2, 0},
    {"Num#", I32, 0, 3, 3, 0},
    {"Text#", S, 20, 3, 4, 0},
    {"TeamIdNr", I32, 0, 0, 0, 0},
    {"MietChip", B, 0, 0, 0, 0},
    {"Bezahlt", B, 0, 0, 0, 0},
    {"IstStartgeld", C, 0, 0, 0, 0},
};

// The ChipNr# entry repeats WKStageCount times, the same count as the ChipNr# column, so index
// ChipNr2 finds its column ChipNr2. A larger count here would name columns that do not exist. None
// of the secondary indexes is unique: namesakes are allowed, and so is one chip number on two
// participants.
const TWKIndexDef kTeilnIdx[] = {
    {"", "IdNr", kPrimary, wkicFull, 0},
    {"ChipNr#", "ChipNr#", 0, wkicFull, WKStageCount},
    {"Name", "Name;Vorname", kCI, wkicFull, 0},
    {"KatNr", "KatNr", 0, wkicFull, 0},
    {"StartNr", "StartNr", 0, wkicFull, 0},
    {"ClubNr", "ClubNr", 0, wkicFull, 0},
    {"EntryIdNr", "EntryIdNr", 0, wkicFull, 0},
    {"TeamIdNr", "TeamIdNr", 0, wkicFull, 0},
};

const TWKColumnDef kTeam[] = {
    {"IdNr", I32, 0, 0, 0, 0},
    {"Name", S, 40, 0, 0, 0},
    {"LeaderIdNr", I32, 0, 0, 0, 0},
    {"KatNr", I32, 0, 0, 0, 0},
};
// KatNr is not unique here, so one class can hold many teams.
const TWKIndexDef kTeamIdx[] = {
    {"", "IdNr", kPrimary, wkicFull, 0},
    {"KatNr", "KatNr", 0, wkicFull, 0},
};

// In StartZ1# the 1 belongs to the name and the stage number follows it: stage 2 is stored in
// StartZ12. CalcNextFreeStart reads StartZ1# as the first start of the class and StartInt# as the
// interval it adds or subtracts.
const TWKColumnDef kKat[] = {
    {"KatNr", I32, 0, 0, 0, 0},
    {"KatKurz", S, 12, 0, 0, 0},
    {"KatLang", S, 50, 0, 0, 0},
    {"KatTx", S, 80, 0, 0, 0},
    {"SortIdNr", I32, 0, 0, 0, 0},
    {"KatDoResult", B, 0, 0, 0, 0},
    {"StartNr1", I32, 0, 0, 0, 0},
    {"Vakant", I16, 0, 0, 0, 0},
    {"StartZ1#", I32, 0, WKStageCount, 1, 0},
    {"StartInt#", I32, 0, WKStageCount, 1, 0},
    {"Startbox#", I16, 0, WKStageCount, 1, 0},
    {"BahnNr#", I16, 0, WKStageCount, 1, 0},
    {"EtOK#", B, 0, WKStageCount, 1, 0},
    {"StartPlatz#", I16, 0, WKStageCount, 1, 0},
    {"KatAnzTeiln#", I32, 0, WKStageCount, 1, 0},
    {"PreisAnz#", I16, 0, WKStageCount, 1, 0},
    {"EhrungZeit#", DT, 0, WKStageCount, 1, 0},
    {"BahnIndividuell#", B, 0, WKStageCount, 1, 0},
    {"EmitStartpunchKat#", B, 0, WKStageCount, 1, 0},
    {"Startgeld", C, 0, 0, 0, 0},
    {"Startgeld2", C, 0, 0, 0, 0},
    {"StartgeldEt", C, 0, 0, 0, 0},
    {"AlterVon", I16, 0, 0, 0, 0},
    {"AlterBis", I16, 0, 0, 0, 0},
    {"Maennlich", B, 0, 0, 0, 0},
    {"ArchivIdNr", I32, 0, 0, 0, 0},
    {"JagdStartZ1", I32, 0, 0, 0, 0},
    {"JagdStartZL", I32, 0, 0, 0, 0},
    {"KatTyp1", I16, 0, 0, 0, 0},
    {"ErgDr", I32, 0, 0, 0, 0},
    {"ErgDrOW", I32, 0, 0, 0, 0},
    {"Num#", I32, 0, 3, 2, 0},
};
// The short name must differ between classes even when case is ignored: "H21" and "h21" cannot
// both be stored.
const TWKIndexDef kKatIdx[] = {
    {"", "KatNr", kPrimary, wkicFull, 0},
    {"KatKurz", "KatKurz", kUniqueCI, wkicFull, 0},
};

// ArKatNr is the key, so it leads to at most one KatNr, while several ArKatNr may lead to the same
// KatNr.
const TWKColumnDef kKatAlt[] = {
    {"ArKatNr", I32, 0, 0, 0, 0},
    {"KatNr", I32, 0, 0, 0, 0},
};
const TWKIndexDef kKatAltIdx[] = {{"", "ArKatNr", kPrimary, wkicFull, 0}};

// One row has room for 64 control codes. GetPostenAnz compares PNrEnde1 with those codes, so it
// holds a code and not a position: with codes 31, 45, 52, 60 and PNrEnde1 = 45, two controls count
// as fixed order and two as any order. If it is null or not among the codes, all four count as
// fixed.
const TWKColumnDef kBahnen[] = {
    {"BahnNr", I32, 0, 0, 0, 0},
    {"TbNr", I16, 0, 0, 0, 0},
    {"BahnKm", F, 0, 0, 0, 0},
    {"BahnHm", I16, 0, 0, 0, 0},
    {"Bez", S, 30, 0, 0, 0},
    {"ZielStr", I16, 0, 0, 0, 0},
    {"ZielTyp", I16, 0, 0, 0, 0},
    {"StartCodeNr", I16, 0, 0, 0, 0},
    {"CodeCheckTyp", I16, 0, 0, 0, 0},
    {"PNrAnf#", I16, 0, 3, 1, 0},
    {"PNrEnde#", I16, 0, 3, 1, 0},
    {"CodeNr#", I16, 0, 64, 2, 0},
    {"StartNr1", I32, 0, 0, 0, 0},
    {"StartZ1#", I32, 0, WKStageCount, 3, 0},
    {"StartInt#", I32, 0, WKStageCount, 3, 0},
    {"Startbox#", I16, 0, WKStageCount, 3, 0},
    {"Vakant", I16, 0, 0, 0, 0},
    {"JagdStartZ1", I32, 0, 0, 0, 0},
    {"JagdStartZL", I32, 0, 0, 0, 0},
};
// TbNr in the key lets one BahnNr occupy several rows. Bez is unique over the whole table, not per
// BahnNr.
const TWKIndexDef kBahnenIdx[] = {
    {"", "BahnNr;TbNr", kPrimary, wkicFull, 0},
    {"Bez", "Bez", kUniqueCI, wkicFull, 0},
};

const TWKColumnDef kSpKat[] = {
    {"IdNr", I32, 0, 0, 0, 0},
    {"KatNr", I32, 0, 0, 0, 0},
    {"PNr", I16, 0, 0, 0, 0},
    {"CodeNr", I16, 0, 0, 0, 0},
    {"Show", B, 0, 0, 0, 0},
    {"Text", S, 30, 0, 0, 0},
};
// The second index lists the rows of a class by PNr and, within one PNr, by CodeNr.
const TWKIndexDef kSpKatIdx[] = {
    {"", "IdNr", kPrimary, wkicFull, 0},
    {"KatNr", "KatNr;PNr;CodeNr", kCI, wkicFull, 0},
};

// The re-check takes a participant's online start from the row with opTyp 1 and the finish from
// the one with opTyp 9, reading WKZeit in both cases.
const TWKColumnDef kSpPunch[] = {
    {"IdNr", AI, 0, 0, 0, 0},
    {"TransOK", B, 0, 0, 0, 0},
    {"TeilnIdNr", I32, 0, 0, 0, 0},
    {"opTyp", I16, 0, 0, 0, 0},
    {"PNr", I16, 0, 0, 0, 0},
    {"CodeNr", I16, 0, 0, 0, 0},
    {"WKZeit", I32, 0, 0, 0, 0},
    {"ChipNr", I32, 0, 0, 0, 0},
};
// TeilnIdNr and opTyp must stay the first two fields of the second index: OnlineZeit selects this
// index and calls FindKey with just these two values, such as 17 and 9 for the finish of
// participant 17. CodeNr and PNr only order the rows that share them.
const TWKIndexDef kSpPunchIdx[] = {
    {"", "IdNr", kPrimary, wkicNone, 0},
    {"TeilnIdNr", "TeilnIdNr;opTyp;CodeNr;PNr", kCI, wkicFull, 0},
};

// ---- Chips, stations, controls, logs ----------------------------------------

const TWKColumnDef kChipLogHead[] = {{"RecordIdNr", I32, 0, 0, 0, 0}};

// These columns serve both the Chip and the ChipLog table, so a change here alters both. A punch
// takes three columns with the same number (ChipStempelP#, ChipStempelTag#, ChipStempel#), and
// their counts must stay equal. A row holds 64 punches.
const TWKColumnDef kChip[] = {
    {"IdNr", I32, 0, 0, 0, 0},
    {"TbNr", I16, 0, 0, 0, 0},
    {"ChipVersion", I16, 0, 0, 0, 0},
    {"ProdDatum", DT, 0, 0, 0, 0},
    {"EmitProdWeek", I16, 0, 0, 0, 0},
    {"EmitProdYear", I16, 0, 0, 0, 0},
    {"ChipNr", I32, 0, 0, 0, 0},
    {"ChipLesezeit", DT, 0, 0, 0, 0},
    {"ChipManzeit", DT, 0, 0, 0, 0},
    {"ChipCnt", I16, 0, 0, 0, 0},
    {"ChipStartP", I16, 0, 0, 0, 0},
    {"ChipStartTag", I16, 0, 0, 0, 0},
    {"ChipStart", I32, 0, 0, 0, 0},
    {"ChipLastPostenP", I16, 0, 0, 0, 0},
    {"ChipLastPostenTag", I16, 0, 0, 0, 0},
    {"ChipLastPosten", I32, 0, 0, 0, 0},
    {"ChipZielP", I16, 0, 0, 0, 0},
    {"ChipZielTag", I16, 0, 0, 0, 0},
    {"ChipZiel", I32, 0, 0, 0, 0},
    {"ChipClearP", I16, 0, 0, 0, 0},
    {"ChipClearTag", I16, 0, 0, 0, 0},
    {"ChipClear", I32, 0, 0, 0, 0},
    {"ChipCheckP", I16, 0, 0, 0, 0},
    {"ChipCheckTag", I16, 0, 0, 0, 0},
    {"ChipCheck", I32, 0, 0, 0, 0},
    {"ChipStempelP#", I16, 0, 64, 1, 0},
    {"ChipStempelTag#", I16, 0, 64, 1, 0},
    {"ChipStempel#", I32, 0, 64, 1, 0},
};
// IdNr is the participant's number, which the re-check sets on the chip record before reading.
// With TbNr in the key, one readout can spread over several rows.
const TWKIndexDef kChipIdx[] = {
    {"", "IdNr;TbNr", kPrimary, wkicFull, 0},
    {"ChipNr", "ChipNr", 0, wkicFull, 0},
};
// The log is keyed by its own RecordIdNr instead of IdNr, so the same participant or chip can
// appear in it many times.
const TWKIndexDef kChipLogIdx[] = {
    {"", "RecordIdNr;TbNr", kPrimary, wkicFull, 0},
    {"IdNr", "IdNr", 0, wkicFull, 0},
    {"ChipNr", "ChipNr", 0, wkicFull, 0},
};

// Only IdNr is unique, so the same Boardnumber may occur in several rows.
const TWKColumnDef kSIStation[] = {
    {"IdNr", I32, 0, 0, 0, 0},
    {"Boardnumber", I32, 0, 0, 0, 0},
    {"SILesezeit", DT, 0, 0, 0, 0},
    {"MCnumber", I32, 0, 0, 0, 0},
    {"BoardVersion", I16, 0, 0, 0, 0},
    {"HWFunction", I32, 0, 0, 0, 0},
    {"SoftVersion", S, 10, 0, 0, 0},
    {"ProdDate", DT, 0, 0, 0, 0},
    {"StationStatus", I16, 0, 0, 0, 0},
    {"SCA", I16, 0, 0, 0, 0},
    {"BattKap", I32, 0, 0, 0, 0},
    {"BattVerbrauch", I32, 0, 0, 0, 0},
    {"BattDatum", DT, 0, 0, 0, 0},
    {"CfgValid", B, 0, 0, 0, 0},
    {"BMS", I16, 0, 0, 0, 0},
    {"Cfg0", I16, 0, 0, 0, 0},
    {"Cfg1", I16, 0, 0, 0, 0},
    {"ActiveOn", B, 0, 0, 0, 0},
    {"RSPower", B, 0, 0, 0, 0},
    {"ExtTimer", B, 0, 0, 0, 0},
    {"RFModule", B, 0, 0, 0, 0},
    {"RTClock", B, 0, 0, 0, 0},
    {"SC", I16, 0, 0, 0, 0},
    {"SCTraining", I16, 0, 0, 0, 0},
    {"ModeId", I16, 0, 0, 0, 0},
    {"CodeNr", I16, 0, 0, 0, 0},
    {"CPCAutosend", B, 0, 0, 0, 0},
    {"WeckZeit", DT, 0, 0, 0, 0},
    {"EndeZeit", DT, 0, 0, 0, 0},
};
// Shared by SIStation, PosReserv and KatTyp; an index added here appears in all three and needs
// its columns in each.
const TWKIndexDef kIdNrPrimary[] = {{"", "IdNr", kPrimary, wkicFull, 0}};

const TWKColumnDef kSIPunch[] = {
    {"IdNr", I32, 0, 0, 0, 0},
    {"Boardnumber", I32, 0, 0, 0, 0},
    {"ChipStempelP", I16, 0, 0, 0, 0},
    {"ChipStempelTag", I16, 0, 0, 0, 0},
    {"ChipStempel", I32, 0, 0, 0, 0},
    {"WKZeit", I32, 0, 0, 0, 0},
    {"ChipNr", I32, 0, 0, 0, 0},
    {"ModeId", I16, 0, 0, 0, 0},
};
// The ChipNr index runs through the punches of one chip in ChipStempel order; the Boardnumber
// index runs through those of one station in IdNr order.
const TWKIndexDef kSIPunchIdx[] = {
    {"", "IdNr", kPrimary, wkicFull, 0},
    {"ChipNr", "ChipNr;ChipStempel;Boardnumber;ChipStempelP", kCI, wkicFull, 0},
    {"Boardnumber", "Boardnumber;IdNr", kCI, wkicFull, 0},
};

const TWKColumnDef kChipLost[] = {
    {"ChipNr", I32, 0, 0, 0, 0},
    {"Datum", DT, 0, 0, 0, 0},
    {"Text", S, 60, 0, 0, 0},
};
// A chip can be listed only once; entering it again means changing its existing row.
const TWKIndexDef kChipLostIdx[] = {
    {"", "ChipNr", kPrimary, wkicFull, 0},
    {"Datum", "Datum", kCI, wkicFull, 0},
};

const TWKColumnDef kPosBes[] = {
    {"CodeNr", I16, 0, 0, 0, 0},
    {"PTyp", I16, 0, 0, 0, 0},
    {"PBes", S, 24, 0, 0, 0},
    {"IOFSymWert", S, 10, 0, 0, 0},
    {"IOFSymC", S, 1, 0, 0, 0},
    {"IOFSymD", S, 1, 0, 0, 0},
    {"IOFSymE", S, 1, 0, 0, 0},
    {"IOFSymF", S, 1, 0, 0, 0},
    {"IOFSymG", S, 1, 0, 0, 0},
    {"IOFSymH", S, 1, 0, 0, 0},
};
// One description per control code; a second row for the same CodeNr is refused.
const TWKIndexDef kPosBesIdx[] = {{"", "CodeNr", kPrimary, wkicFull, 0}};

// CodeNr is not part of the key, so one control may have several ReserveCodeNr rows. The re-check
// passes this table on to the running time calculation.
const TWKColumnDef kPosReserv[] = {
    {"IdNr", I32, 0, 0, 0, 0},
    {"CodeNr", I16, 0, 0, 0, 0},
    {"ReserveCodeNr", I16, 0, 0, 0, 0},
};

const TWKColumnDef kSpMemo[] = {
    {"IdNr", I32, 0, 0, 0, 0},
    {"SpVIP", B, 0, 0, 0, 0},
    {"Text", S, 255, 0, 0, 0},
};
const TWKIndexDef kSpMemoIdx[] = {{"", "IdNr", kPrimary, wkicNone, 0}};

// FinishLogZeit locates an entry by ChipNr and ZTyp together and takes its Zeit, with ZTyp 1 for a
// start and 9 for a finish.
const TWKColumnDef kFinishLog[] = {
    {"IdNr", AI, 0, 0, 0, 0},
    {"ChipLesezeit", DT, 0, 0, 0, 0},
    {"ChipManzeit", DT, 0, 0, 0, 0},
    {"ChipCnt", I16, 0, 0, 0, 0},
    {"ZTyp", I16, 0, 0, 0, 0},
    {"CodeNr", I16, 0, 0, 0, 0},
    {"Zeit", I32, 0, 0, 0, 0},
    {"StartNr", I32, 0, 0, 0, 0},
    {"LNr", I16, 0, 0, 0, 0},
    {"FCode", I16, 0, 0, 0, 0},
    {"ChipNr", I32, 0, 0, 0, 0},
    {"ChipStempelTag", I16, 0, 0, 0, 0},
    {"ChipStempel", I32, 0, 0, 0, 0},
};
// Neither secondary index is unique, so two entries with the same type, control and time are both
// kept.
const TWKIndexDef kFinishLogIdx[] = {
    {"", "IdNr", kPrimary, wkicFull, 0},
    {"CodeNr", "ZTyp;CodeNr;Zeit", 0, wkicNone, 0},
    {"Zeit", "Zeit", 0, wkicNone, 0},
};

// A row names a pair of controls and has room for five classes, KatNr1 to KatNr5.
const TWKColumnDef kVoidLeg[] = {
    {"IdNr", I32, 0, 0, 0, 0},
    {"CodeNr1", I32, 0, 0, 0, 0},
    {"CodeNr2", I32, 0, 0, 0, 0},
    {"AllVoided", B, 0, 0, 0, 0},
    {"KatNr#", I32, 0, 5, 1, 0},
};
// The pair of codes is not unique, so the same pair may fill more than one row.
const TWKIndexDef kVoidLegIdx[] = {
    {"", "IdNr", kPrimary, wkicFull, 0},
    {"CodeNr", "CodeNr1;CodeNr2", 0, wkicNone, 0},
};

// ---- Addresses, clubs, class types ------------------------------------------

const TWKColumnDef kKatTyp[] = {
    {"IdNr", I32, 0, 0, 0, 0},
    {"Name", S, 60, 0, 0, 0},
};

const TWKColumnDef kAdress[] = {
    {"IdNr", I32, 0, 0, 0, 0},
    {"PLZ", S, 10, 0, 0, 0},
    {"Ort", S, 30, 0, 0, 0},
    {"Name", S, 24, 0, 0, 0},
    {"Vorname", S, 16, 0, 0, 0},
    {"Strasse", S, 24, 0, 0, 0},
    {"Zus", S, 24, 0, 0, 0},
    {"Tel", S, 20, 0, 0, 0},
    {"Mobil", S, 20, 0, 0, 0},
    {"Fax", S, 20, 0, 0, 0},
    {"EMail", S, 40, 0, 0, 0},
};
const TWKIndexDef kAdressIdx[] = {
    {"", "IdNr", kPrimary, wkicFull, 0},
    {"PLZOrt", "PLZ;Ort", kCI, wkicFull, 0},
    {"Name", "Name;Vorname", kCI, wkicFull, 0},
};

// The only table with wkcFullOnly columns. The reduced form keeps 13: six plain ones, three
// AdressIdNr, two Num and two Text. The full form adds five SGAnz, five SG, ArchivIdNr and one
// StBlock per stage.
const TWKColumnDef kClub[] = {
    {"ClubNr", I32, 0, 0, 0, 0},
    {"Ort", S, 30, 0, 0, 0},
    {"Abk", S, 16, 0, 0, 0},
    {"Nat", S, 3, 0, 0, 0},
    {"ClubOrt", S, 30, 0, 0, 0},
    {"Region", S, 30, 0, 0, 0},
    {"SGAnz#", I16, 0, 5, 1, wkcFullOnly},
    {"SG#", C, 0, 5, 2, wkcFullOnly},
    {"ArchivIdNr", I32, 0, 0, 0, wkcFullOnly},
    {"AdressIdNr#", I32, 0, 3, 3, 0},
    {"Num#", I32, 0, 2, 4, 0},
    {"Text#", S, 30, 2, 5, 0},
    {"StBlock#", I16, 0, WKStageCount, 6, wkcFullOnly},
};
// Clubs may share an Ort or an Abk, but not both. The index uses no wkcFullOnly column, so it also
// fits the reduced table.
const TWKIndexDef kClubIdx[] = {
    {"", "ClubNr", kPrimary, wkicFull, 0},
    {"OrtAbk", "Ort;Abk", kUniqueCI, wkicFull, 0},
};

// The compiler takes the row count from the array, so adding a row needs no number changed
// elsewhere. The span keeps a pointer, so the array must outlive it, as the constant arrays above
// do.
template <std::size_t N>
constexpr TWKColumnSpan Span(const TWKColumnDef (&Rows)[N]) {
  return {Rows, N};
}

// Adds to Out without clearing it, which lets ExpandColumns call it twice and get one continuous
// list.
void AppendSpan(const TWKColumnSpan& Span, bool Reduced, std::vector<TWKColumn>& Out) {
  ForEachNumbered(Span.Rows, Span.Count, [&](const TWKColumnDef& Row, int Number) {
    // This return leaves only the lambda: the flagged column is skipped and the walk goes on with
    // the next one.
    if (Reduced && (Row.Flags & wkcFullOnly)) return;
    // Number is 0 for a plain row, whose name is then used as it stands.
    Out.push_back({Number ? NumberedName(Row.Name, Number) : std::string(Row.Name), Row.Type, Row.Size});
  });
}

}  // namespace

// Only the first '#' is replaced, and digits after it stay: "WKEmitZielCodeNr#1" with 2 becomes
// "WKEmitZielCodeNr21", while "Start#" with 2 becomes "Start2".
std::string NumberedName(const char* Pattern, int Number) {
  std::string name = Pattern;
  const std::size_t mark = name.find('#');
  // Without this test a name that has no '#' would make replace throw, because npos lies beyond
  // the end of the string.
  if (mark != std::string::npos) name.replace(mark, 1, std::to_string(Number));
  return name;
}

// The order of the result is the order of the rows, with the head first. Reduced drops the
// wkcFullOnly columns from both parts.
std::vector<TWKColumn> ExpandColumns(const TWKTableLayout& Layout, bool Reduced) {
  std::vector<TWKColumn> columns;
  AppendSpan(Layout.Head, Reduced, columns);
  AppendSpan(Layout.Columns, Reduced, columns);
  return columns;
}

// There is no Reduced switch here: the same indexes come out for the full and the reduced table,
// so an index must not use a wkcFullOnly column of a table that is created reduced.
std::vector<TWKIndex> ExpandIndexes(const TWKTableLayout& Layout) {
  std::vector<TWKIndex> indexes;
  // A count of 0 skips the loop, so a layout without indexes may hold a null pointer.
  for (std::size_t i = 0; i < Layout.IndexCount; ++i) {
    const TWKIndexDef& def = Layout.Indexes[i];
    // A Repeat of 0 means a single index whose name and fields are taken literally; a '#' in them
    // would stay in the result.
    if (!def.Repeat) {
      indexes.push_back({def.Name, def.Fields, def.Options, def.Compression});
      continue;
    }
    // Counts from 1 up to and including Repeat, to match the column numbers. Since NumberedName
    // replaces one '#' per string, the field list of a repeated index can hold just one numbered
    // column.
    for (int n = 1; n <= def.Repeat; ++n)
      indexes.push_back({NumberedName(def.Name, n), NumberedName(def.Fields, n), def.Options, def.Compression});
  }
  return indexes;
}

namespace {

// Both counts come from the arrays, so they cannot drift from the rows. An array cannot be empty,
// so a table without indexes has to be written out by hand, as WKCfg is.
template <std::size_t NC, std::size_t NI>
constexpr TWKTableLayout Layout(const char* Kind, TWKColumnSpan Head, const TWKColumnDef (&Columns)[NC],
                                const TWKIndexDef (&Indexes)[NI]) {
  return {Kind, Head, {Columns, NC}, Indexes, NI};
}

}  // namespace

// Has no index at all, hence the null pointer with a count of 0.
const TWKTableLayout WKCfgLayout = {"WKCfg", {}, Span(kWKCfg), nullptr, 0};
// The re-check opens one Teiln table for all stages, which is why its start, finish and running
// times are numbered columns.
const TWKTableLayout TeilnLayout = Layout("Teiln", {}, kTeiln, kTeilnIdx);
const TWKTableLayout TeamLayout = Layout("Team", {}, kTeam, kTeamIdx);
const TWKTableLayout KatLayout = Layout("Kat", {}, kKat, kKatIdx);
const TWKTableLayout KatAltLayout = Layout("KatAlt", {}, kKatAlt, kKatAltIdx);
const TWKTableLayout BahnenLayout = Layout("Bahnen", {}, kBahnen, kBahnenIdx);
const TWKTableLayout SpKatLayout = Layout("SpKat", {}, kSpKat, kSpKatIdx);
const TWKTableLayout SpPunchLayout = Layout("SpPunch", {}, kSpPunch, kSpPunchIdx);
// The name carries no stage number; the re-check adds it and opens a separate Chip table for each
// stage, so the columns need none.
const TWKTableLayout ChipLayout = Layout("Chip", {}, kChip, kChipIdx);
// The head puts RecordIdNr in front of the Chip columns, and the primary index of the log depends
// on it.
const TWKTableLayout ChipLogLayout = Layout("ChipLog", Span(kChipLogHead), kChip, kChipLogIdx);
const TWKTableLayout SIStationLayout = Layout("SIStation", {}, kSIStation, kIdNrPrimary);
const TWKTableLayout SIPunchLayout = Layout("SIPunch", {}, kSIPunch, kSIPunchIdx);
const TWKTableLayout ChipLostLayout = Layout("ChipLost", {}, kChipLost, kChipLostIdx);
const TWKTableLayout PosBesLayout = Layout("PosBes", {}, kPosBes, kPosBesIdx);
const TWKTableLayout PosReservLayout = Layout("PosReserv", {}, kPosReserv, kIdNrPrimary);
const TWKTableLayout SpMemoLayout = Layout("SpMemo", {}, kSpMemo, kSpMemoIdx);
const TWKTableLayout FinishLogLayout = Layout("FinishLog", {}, kFinishLog, kFinishLogIdx);
const TWKTableLayout VoidLegLayout = Layout("VoidLeg", {}, kVoidLeg, kVoidLegIdx);
const TWKTableLayout KatTypLayout = Layout("KatTyp", {}, kKatTyp, kIdNrPrimary);
const TWKTableLayout AdressLayout = Layout("Adress", {}, kAdress, kAdressIdx);
const TWKTableLayout ClubLayout = Layout("Club", {}, kClub, kClubIdx);
