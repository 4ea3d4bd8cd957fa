// The configuration row and the fields of the competition object: reading
// with fallbacks for the column groups that older tables lack, and writing
// either the whole row or only the columns one settings dialog owns.
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>

#include "datasets/dataset/VersoTable.h"
#include "eventdata/WKTableDefs.h"
#include "eventdata/QVWKDaten.h"
#include "foundation/AllgemeinFiles.h"
#include "foundation/AllgemeinVariants.h"
#include "foundation/AppCfg.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/WKZeit.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "punch/TableHelpers.h"
#include "tablestore/expr/EngineError.h"

namespace {

// ReadWKCfgRecord fills the competition object from the current row of the given table, and
// WriteWKCfgRecord stores its fields back, with a context number choosing the columns. Both find
// columns by name through TRow, and stage columns and stage arrays run from 1 to WKStageCount.
// Neither opens, positions, edits or posts the table, so the caller must have the row current and,
// for a write, in edit state. WriteInsCodes and ReadInsCodes stand apart: they open the table
// themselves through WithWKCfgTable and touch just two columns.
constexpr int kFees = 5;


// The columns of one row by name.
class TRow {
public:
  explicit TRow(TVersoTable& ATable) : FTable(ATable) {}
  // The lookup happens again on each access and its result is dereferenced untested, so columns
  // that older tables may lack are read only after HasAll has found them.
  TField& operator[](const std::string& AName) const { return *FTable.FieldByName(AName); }
  std::string Str(const std::string& AName) const { return (*this)[AName].AsString(); }
  std::int32_t Int(const std::string& AName) const { return (*this)[AName].AsInteger(); }
  bool Bool(const std::string& AName) const { return (*this)[AName].AsBoolean(); }
  double Float(const std::string& AName) const { return (*this)[AName].AsFloat(); }
  TDateTime Date(const std::string& AName) const { return (*this)[AName].AsDateTime(); }
  // Null is kept apart from 0 here.
  std::int32_t IntOrMinus1(const std::string& AName) const { return VarToInt((*this)[AName].Value()); }
  // FindField answers a missing column with null, so this can be asked without raising an error.
  // An empty list gives true.
  bool HasAll(std::initializer_list<std::string> ANames) const {
    for (const std::string& name : ANames)
      if (!FTable.FindField(name)) return false;
    return true;
  }

private:
  // Held by reference, so a TRow must not outlive its table. Nothing is cached: after the table
  // moves, the same TRow shows the new row.
  TVersoTable& FTable;
};

// A group of columns read together: an older table that lacks any of them
// gives the whole group its fallback. A column that is there but does not
// read is a damaged row, and its failure goes to the caller: a default
// taken then would overwrite the stored setting at the next write.
void ReadGroup(const TRow& ARow, std::initializer_list<std::string> AColumns, const std::function<void()>& ARead,
               const std::function<void()>& AFallback) {
  // The list must name each optional column that ARead touches, because a column left out of it is
  // not tested before ARead runs.
  if (ARow.HasAll(AColumns))
    ARead();
  else
    AFallback();
}

// Guards the stage number of the stage contexts before an array is touched.
int CheckedStage(int AIndex) {
  // 0 is rejected as well, since the stages count from 1. The checked number serves both as array
  // index and as part of the column name.
  if (AIndex < 1 || AIndex > WKStageCount) throw EDatabaseError("Etappe " + std::to_string(AIndex) + " ungueltig");
  return AIndex;
}

}  // namespace

// Members are assigned one after the other, so a failure half-way leaves the earlier ones already
// changed. Columns read outside ReadGroup have no fallback and must exist in each table that gets
// here.
void TQVWKDaten::ReadWKCfgRecord(TVersoTable& ATable) {
  const TRow row(ATable);
  App = row.Str("WKApp");
  DBVersion = row.Str("WKDBVersion");
  Bez = row.Str("WKBez");
  ReadGroup(row, {"WKArt"}, [&] { WKArt = row.Int("WKArt"); }, [&] { WKArt = 0; });
  ReadGroup(
      row, {"WKRptZus1", "WKRptZus2", "WKRptPrintExtraLine"},
      [&] {
        RptZus1 = row.Str("WKRptZus1");
        RptZus2 = row.Str("WKRptZus2");
        RptPrintExtraLine = row.Bool("WKRptPrintExtraLine");
      },
      [&] {
        RptZus1.clear();
        RptZus2.clear();
        RptPrintExtraLine = false;
      });
  aktEtappe = row.Int("WKaktEtappe");
  // On a network drive the row's stage is only the input to GetAktEtappe, whose result replaces
  // it, so the row has to be read first. WriteWholeWKCfgRecord does the reverse with SetAktEtappe.
  if (IsWKNetworkDrive(aktWKVerz)) aktEtappe = GetAktEtappe(*AppCfg, aktEtappe, aktWKVerz);
  IstEtappenAnz = row.Int("WKIstEtappenAnz");
  for (int i = 1; i <= WKStageCount; ++i) {
    EtappeName[i] = row.Str(Numbered("WKEtappeName", i));
    // A TDateTime carries the day in its whole part and the time in its fraction, so trunc drops
    // the time: 45000.75 becomes 45000.0.
    EtappeNzDatum[i] = std::trunc(row.Date(Numbered("WKNzDatum", i)));
    EtappeNullZeit[i] = row.Int(Numbered("WKNullzeit", i));
  }
  ChipSystem = row.Int("WKChipSystem");
  for (int i = 1; i <= WKStageCount; ++i) {
    TChipOptions& o = EtappeChipOptions[i];
    o.WKDauerSI = row.Int(Numbered("WKDauerSI", i));
    o.PunchStartzeit = row.Bool(Numbered("WKPunchStartzeit", i));
    o.PunchZielzeit = row.Bool(Numbered("WKPunchZielzeit", i));
    // Tested for each stage by itself, so the fallback can apply to one stage and not to another.
    ReadGroup(
        row, {Numbered("WKStartPostenTyp", i)}, [&] { o.StartpostenTyp = row.Int(Numbered("WKStartPostenTyp", i)); },
        [&] { o.StartpostenTyp = 0; });
    o.ZielpostenTyp = row.Int(Numbered("WKZielPostenTyp", i));
    // The format is stored as the number of its enumerator, so the values of TWKZeitFormat are
    // part of the table format and must not shift.
    ReadGroup(
        row, {Numbered("WKCalcZeitFormat", i)},
        [&] { o.WKCalcZeitFormat = static_cast<TWKZeitFormat>(row.Int(Numbered("WKCalcZeitFormat", i))); },
        [&] { o.WKCalcZeitFormat = TWKZeitFormat::SSMMSS; });
    // The column suffix counts from 1 and the array from 0: the column ending in 2 fills
    // EmitZielCodeNr[1].
    for (int k = 1; k <= 3; ++k)
      o.EmitZielCodeNr[k - 1] = row.IntOrMinus1(Numbered("WKEmitZielCodeNr", i) + std::to_string(k));
    o.EmitAlleKat = row.Bool(Numbered("WKEmitAlleKat", i));
    o.ChipOptionsOK = row.Bool(Numbered("WKChipOptionsOK", i));
  }
  MIetChipPreis = row.Float("WKMietChipPreis");
  // Names and prices are paired by the same index, from 1 to kFees, and WriteFees uses the same
  // range.
  for (int i = 1; i <= kFees; ++i) {
    SondergeldName[i] = row.Str(Numbered("WKSondergeldName", i));
    SondergeldPreis[i] = row.Float(Numbered("WKSondergeldPreis", i));
  }
  StlDefVakant = row.Int("WKStlDefVakant");
  StlDefVakantUnit = row.Int("WKStlDefVakantUnit");
  StlStartNr1 = row.Int("WKStlStartNr1");
  StlVakant = row.Int("WKStlVakant");
  StlStartNrKat = row.Bool("WKStlStartNrKat");
  StlDefStartInt = row.Int("WKStlDefStartInt");
  ReadGroup(
      row, {"WKStlSortOrder", "WKStlSortItem"},
      [&] {
        StlSortOrder = row.Int("WKStlSortOrder");
        StlSortItem = row.Int("WKStlSortItem");
      },
      [&] { StlSortOrder = StlSortItem = 0; });
  StlOrgZeitBlock = row.Bool("WKStlOrgZeitBlock");
  StlOrgZeitBlockAnz = row.Int("WKStlOrgZeitBlockAnz");
  StlOrgZeitBlockLaenge = row.Int("WKStlOrgZeitBlockLaenge");
  StlNQStartZ1 = row.Int("WKStlNQStartZ1");
  MitJagdstart = row.Bool("WKStlMitJagdStart");
  InsCodeList = row.Str("WKInsCodeList");
  LastInscode = row.Int("WKLastInsCode");
  // These four are decided as one group. A table that has WKStgAdd but lacks WKkeinCC still gets
  // 50.0, 0, 0 and false, and its stored WKStgAdd is not used.
  ReadGroup(
      row, {"WKStgAdd", "WKStgAddUnit", "WKMldLateDatum", "WKkeinCC"},
      [&] {
        StgAdd = row.Float("WKStgAdd");
        StgAddUnit = row.Int("WKStgAddUnit");
        MldLateDatum = row.Date("WKMldLateDatum");
        NoCodeChecking = row.Bool("WKkeinCC");
      },
      [&] {
        StgAdd = 50.0;
        StgAddUnit = 0;
        MldLateDatum = 0;
        NoCodeChecking = false;
      });
  // NoCodeChecking is one column for the whole competition and each stage gets a copy, so this
  // must follow the group above. The copies have no column of their own; WriteWholeWKCfgRecord
  // stores the member itself.
  for (int i = 1; i <= WKStageCount; ++i) EtappeChipOptions[i].IsNoCodeChecking = NoCodeChecking;
  ReadGroup(
      row, {"MaxTeamStempelDiff", "HiddenCodeMode"},
      [&] {
        MAxTeamStempelDiff = row.Int("MaxTeamStempelDiff");
        HiddenCodeMode = row.Bool("HiddenCodeMode");
      },
      [&] {
        // UpdateFromV110BQ writes the same two values into the converted row, so an older table
        // reads alike before and after that step.
        MAxTeamStempelDiff = WKZeitNull;
        HiddenCodeMode = false;
      });
}

namespace {

// The writes of the stage columns, one per column kind, in the order the
// contexts list them.
enum TStageColumn {
  // The values serve only as labels for WriteStageColumn and are not stored, so their order is
  // free. A new one needs its own case there.
  scNzDatum, scNullzeit, scDauerSI, scCalcZeitFormat, scPunchStartzeit, scPunchZielzeit,
  scStartPostenTyp, scZielPostenTyp, scEmitZielCodeNr, scEmitAlleKat, scChipOptionsOK
};

}  // namespace

namespace {

// Builds the same column names that ReadWKCfgRecord reads. The stage number indexes the arrays
// directly and must already be in range; callers ensure this by their loop or by CheckedStage. A
// value without a case writes nothing.
void WriteStageColumn(const TQVWKDaten& W, TRow& row, int i, TStageColumn AColumn) {
  const TChipOptions& o = W.EtappeChipOptions[i];
  switch (AColumn) {
    case scNzDatum: row[Numbered("WKNzDatum", i)].SetAsDateTime(W.EtappeNzDatum[i]); break;
    case scNullzeit: row[Numbered("WKNullzeit", i)].SetAsInteger(W.EtappeNullZeit[i]); break;
    case scDauerSI: row[Numbered("WKDauerSI", i)].SetAsInteger(o.WKDauerSI); break;
    case scCalcZeitFormat:
      row[Numbered("WKCalcZeitFormat", i)].SetAsInteger(static_cast<int>(o.WKCalcZeitFormat));
      break;
    case scPunchStartzeit: row[Numbered("WKPunchStartzeit", i)].SetAsBoolean(o.PunchStartzeit); break;
    case scPunchZielzeit: row[Numbered("WKPunchZielzeit", i)].SetAsBoolean(o.PunchZielzeit); break;
    case scStartPostenTyp: row[Numbered("WKStartPostenTyp", i)].SetAsInteger(o.StartpostenTyp); break;
    case scZielPostenTyp: row[Numbered("WKZielPostenTyp", i)].SetAsInteger(o.ZielpostenTyp); break;
    case scEmitZielCodeNr:
      // A code that was Null when read goes back as the number that stood for it, not as Null.
      for (int k = 1; k <= 3; ++k)
        row[Numbered("WKEmitZielCodeNr", i) + std::to_string(k)].SetAsInteger(o.EmitZielCodeNr[k - 1]);
      break;
    case scEmitAlleKat: row[Numbered("WKEmitAlleKat", i)].SetAsBoolean(o.EmitAlleKat); break;
    case scChipOptionsOK: row[Numbered("WKChipOptionsOK", i)].SetAsBoolean(o.ChipOptionsOK); break;
  }
}

// A column kind missing from the list keeps what the row already holds, which is how a context
// leaves the settings of others alone.
void WriteStageColumns(const TQVWKDaten& W, TRow& row, int i, std::initializer_list<TStageColumn> AColumns) {
  for (TStageColumn column : AColumns) WriteStageColumn(W, row, i, column);
}

// Shared by the whole-row write and context 2060, so a column added here reaches both.
void WriteFees(const TQVWKDaten& W, TRow& row) {
  row["WKMietChipPreis"].SetAsFloat(W.MIetChipPreis);
  for (int i = 1; i <= kFees; ++i) row[Numbered("WKSondergeldName", i)].SetAsString(W.SondergeldName[i]);
  for (int i = 1; i <= kFees; ++i) row[Numbered("WKSondergeldPreis", i)].SetAsFloat(W.SondergeldPreis[i]);
}

// Used by the whole-row write. The contexts from 4010 to 4130 write their own subsets of these
// columns, so a new one may be needed in both places; WKStlMitJagdStart is written here alone.
void WriteStartListColumns(const TQVWKDaten& W, TRow& row) {
  row["WKStlDefVakant"].SetAsInteger(W.StlDefVakant);
  row["WKStlDefVakantUnit"].SetAsInteger(W.StlDefVakantUnit);
  row["WKStlStartNr1"].SetAsInteger(W.StlStartNr1);
  row["WKStlVakant"].SetAsInteger(W.StlVakant);
  row["WKStlStartNrKat"].SetAsBoolean(W.StlStartNrKat);
  row["WKStlDefStartInt"].SetAsInteger(W.StlDefStartInt);
  row["WKStlSortOrder"].SetAsInteger(W.StlSortOrder);
  row["WKStlSortItem"].SetAsInteger(W.StlSortItem);
  row["WKStlOrgZeitBlock"].SetAsBoolean(W.StlOrgZeitBlock);
  row["WKStlOrgZeitBlockAnz"].SetAsInteger(W.StlOrgZeitBlockAnz);
  row["WKStlOrgZeitBlockLaenge"].SetAsInteger(W.StlOrgZeitBlockLaenge);
  row["WKStlNQStartZ1"].SetAsInteger(W.StlNQStartZ1);
  row["WKStlMitJagdStart"].SetAsBoolean(W.MitJagdstart);
}

}  // namespace

// There are no fallbacks on this side: the table must have each column named here, including those
// the reader treats as optional.
void TQVWKDaten::WriteWholeWKCfgRecord(TVersoTable& ATable) {
  TRow row(ATable);
  row["WKApp"].SetAsString(App);
  row["WKDBVersion"].SetAsString(DBVersion);
  row["WKBez"].SetAsString(Bez);
  row["WKArt"].SetAsInteger(WKArt);
  row["WKRptZus1"].SetAsString(RptZus1);
  row["WKRptZus2"].SetAsString(RptZus2);
  row["WKRptPrintExtraLine"].SetAsBoolean(RptPrintExtraLine);
  row["WKaktEtappe"].SetAsInteger(aktEtappe);
  // The row alone would not be enough on a network drive, because the reader lets GetAktEtappe
  // override it there.
  if (IsWKNetworkDrive(aktWKVerz)) SetAktEtappe(*AppCfg, aktEtappe, aktWKVerz);
  row["WKIstEtappenAnz"].SetAsInteger(IstEtappenAnz);
  for (int i = 1; i <= WKStageCount; ++i) {
    row[Numbered("WKEtappeName", i)].SetAsString(EtappeName[i]);
    WriteStageColumns(*this, row, i, {scNzDatum, scNullzeit});
  }
  row["WKChipSystem"].SetAsInteger(ChipSystem);
  // The start station type stays as the stage contexts left it.
  for (int i = 1; i <= WKStageCount; ++i)
    WriteStageColumns(*this, row, i,
                      {scDauerSI, scCalcZeitFormat, scPunchStartzeit, scPunchZielzeit, scZielPostenTyp,
                       scEmitZielCodeNr, scEmitAlleKat, scChipOptionsOK});
  WriteFees(*this, row);
  WriteStartListColumns(*this, row);
  row["WKInsCodeList"].SetAsString(InsCodeList);
  row["WKLastInsCode"].SetAsInteger(LastInscode);
  row["WKStgAdd"].SetAsFloat(StgAdd);
  row["WKStgAddUnit"].SetAsInteger(StgAddUnit);
  row["WKMldLateDatum"].SetAsDateTime(MldLateDatum);
  row["WKkeinCC"].SetAsBoolean(NoCodeChecking);
  row["MaxTeamStempelDiff"].SetAsInteger(MAxTeamStempelDiff);
  row["HiddenCodeMode"].SetAsBoolean(HiddenCodeMode);
}

// AIndex is the stage and counts only in contexts 1, 10220 and 10230. A context number without a
// case writes the whole row, so a dialog that must leave other columns untouched needs a case of
// its own.
void TQVWKDaten::WriteWKCfgRecord(TVersoTable& ATable, int AContext, int AIndex) {
  TRow row(ATable);
  switch (AContext) {
    case 1:
      WriteStageColumns(*this, row, CheckedStage(AIndex), {scPunchStartzeit, scStartPostenTyp, scEmitAlleKat});
      return;
    case 2010:
    case 2140:
      row["WKStgAdd"].SetAsFloat(StgAdd);
      row["WKStgAddUnit"].SetAsInteger(StgAddUnit);
      // Context 2010 shares the two columns above but leaves the stored date as it is.
      if (AContext == 2140) row["WKMldLateDatum"].SetAsDateTime(MldLateDatum);
      return;
    case 2060: WriteFees(*this, row); return;
    case 4010:
    case 4030:
      row["WKStlDefVakant"].SetAsInteger(StlDefVakant);
      row["WKStlDefVakantUnit"].SetAsInteger(StlDefVakantUnit);
      row["WKStlDefStartInt"].SetAsInteger(StlDefStartInt);
      row["WKStlOrgZeitBlock"].SetAsBoolean(StlOrgZeitBlock);
      return;
    case 4060:
      row["WKStlOrgZeitBlockAnz"].SetAsInteger(StlOrgZeitBlockAnz);
      row["WKStlOrgZeitBlockLaenge"].SetAsInteger(StlOrgZeitBlockLaenge);
      return;
    case 4070:
    case 4080:
      row["WKStlVakant"].SetAsInteger(StlVakant);
      row["WKStlStartNr1"].SetAsInteger(StlStartNr1);
      row["WKStlStartNrKat"].SetAsBoolean(StlStartNrKat);
      row["WKStlSortOrder"].SetAsInteger(StlSortOrder);
      row["WKStlSortItem"].SetAsInteger(StlSortItem);
      return;
    case 4120:
    case 4130: row["WKStlNQStartZ1"].SetAsInteger(StlNQStartZ1); return;
    case 10220:
      WriteStageColumns(*this, row, CheckedStage(AIndex),
                        {scNzDatum, scNullzeit, scDauerSI, scCalcZeitFormat, scPunchStartzeit, scPunchZielzeit,
                         scStartPostenTyp, scZielPostenTyp, scEmitZielCodeNr, scEmitAlleKat, scChipOptionsOK});
      return;
    // Differs from 10220 in leaving out scEmitZielCodeNr and scEmitAlleKat, whose stored values
    // therefore survive.
    case 10230:
      WriteStageColumns(*this, row, CheckedStage(AIndex),
                        {scNzDatum, scNullzeit, scDauerSI, scCalcZeitFormat, scPunchStartzeit, scPunchZielzeit,
                         scZielPostenTyp, scStartPostenTyp, scChipOptionsOK});
      return;
    default: WriteWholeWKCfgRecord(ATable);
  }
}

// Edits and posts the first row with just these two columns, so changes to other members that are
// not yet stored do not slip into the table.
void TOLWKDaten::WriteInsCodes() {
  WithWKCfgTable([&](TVersoTable& ATable) {
    OpenTableChecked(ATable);
    ATable.First();
    ATable.Edit();
    ATable.FieldByName("WKInsCodeList")->SetAsString(InsCodeList);
    ATable.FieldByName("WKLastInsCode")->SetAsInteger(LastInscode);
    ATable.Post();
  });
}

// Refreshes the two members from the stored row and leaves the rest of the object alone.
void TOLWKDaten::ReadInsCodes() {
  WithWKCfgTable([&](TVersoTable& ATable) {
    OpenTableChecked(ATable);
    ATable.First();
    InsCodeList = ATable.FieldByName("WKInsCodeList")->AsString();
    // Goes through VarToInt like IntOrMinus1, which keeps a Null apart from a stored 0.
    LastInscode = VarToInt(ATable.FieldByName("WKLastInsCode")->Value());
  });
}
