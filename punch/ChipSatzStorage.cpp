// Chip record storage: a readout kept in the chip table of a stage (one
// readout per participant) or in the chip log (every reading, numbered by
// RecordIdNr). Both tables share one layout:
//   part rows TbNr 1..3, row identity (IdNr or RecordIdNr, TbNr);
//   part 1 carries the header: ChipVersion, ProdDatum, ChipNr, ChipLesezeit,
//     ChipManzeit, ChipCnt and the punch triples ChipStart, ChipZiel,
//     ChipLastPosten, ChipClear, ChipCheck (columns <X>P code, <X>Tag day,
//     <X> time);
//   every part holds 64 punch slots ChipStempelP<n>/ChipStempelTag<n>/
//     ChipStempel<n>; slot n of part t is punch (t - 1) * 64 + n, and an
//     empty slot has a Null code and day and no time.
// The tables keep chip times as the chip gave them; the record converts to
// competition times on reading and back on writing.
//
// Codes above 9998 are no control codes: they are stored as 0 and read as 0,
// so that whatever is stored reads back as it was written. Punches with such
// codes are dropped before the first row is posted, for every chip kind: a
// value the columns cannot hold must not fail the store after the header
// row is already in the table.
#include <string>

#include "datasets/dataset/VersoTable.h"
#include "foundation/GWMessageDlg.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Variant.h"
#include "punch/ChipDaten.h"
#include "punch/TableHelpers.h"
#include "tablestore/expr/EngineError.h"

namespace {

constexpr int kChipSlotsPerPart = 64;
constexpr int kChipParts = 3;
constexpr uint16_t kHighestStoredCode = 9998;
const char* const kChipDBInkonsistent = "Datenbank inkonsistent";

bool IsChipLogTable(const TDataSet& ATable) { return ATable.FindField("RecordIdNr") != nullptr; }

std::string ChipPartIdentity(bool IsLog) { return IsLog ? "RecordIdNr" : "IdNr"; }

bool LocateChipPart(TDataSet& ATable, bool IsLog, int32_t AKey, int ATbNr) {
  return ATable.Locate(ChipPartIdentity(IsLog) + ";TbNr", VarArrayOf({Variant(AKey), Variant(ATbNr)}), 0);
}

bool IsOnChipPart(const TDataSet& ATable, bool IsLog, int32_t AKey, int ATbNr) {
  if (ATable.IsEmpty()) return false;
  const TField* key = ATable.FieldByName(ChipPartIdentity(IsLog));
  const TField* part = ATable.FieldByName("TbNr");
  return !key->IsNull() && !part->IsNull() && key->AsInteger() == AKey && part->AsInteger() == ATbNr;
}

TField& ChipColumn(const TDataSet& ATable, const std::string& AName) { return *ATable.FieldByName(AName); }

// The three columns of a punch: "<AName>P" code, "<AName>Tag" day, "<AName>" time.
void ReadChipTriple(const TDataSet& ATable, const std::string& AName, TStempelRec& AStempel) {
  TChipSatz::ReadStempelFromDB(AStempel, ChipColumn(ATable, AName + "P"), ChipColumn(ATable, AName + "Tag"),
                               ChipColumn(ATable, AName));
}

void WriteChipTriple(TDataSet& ATable, const std::string& AName, const TStempelRec& AStempel) {
  TChipSatz::WriteStempelToDB(AStempel, ChipColumn(ATable, AName + "P"), ChipColumn(ATable, AName + "Tag"),
                              ChipColumn(ATable, AName));
}

void ClearChipSlot(TDataSet& ATable, int ASlot) {
  const std::string n = std::to_string(ASlot);
  ChipColumn(ATable, "ChipStempelP" + n).Clear();
  ChipColumn(ATable, "ChipStempelTag" + n).Clear();
  ChipColumn(ATable, "ChipStempel" + n).SetAsInteger(WKZeitNull);
}

void CancelChipChange(TDataSet& ATable) {
  try {
    if (ATable.Active()) ATable.Cancel();
  } catch (...) {
    // The failure being reported is the one that matters.
    LogCaught(TLogLevel::Warning, "TChipSatz::WriteToDB", "Abbrechen der Aenderung fehlgeschlagen");
  }
}

}  // namespace

void TChipSatz::ReadStempelFromDB(TStempelRec& AStempel, const TField& ACodeNr, const TField& ACodeTag,
                                  const TField& ACodezeit) {
  const auto code = static_cast<uint16_t>(ACodeNr.IsNull() ? -1 : ACodeNr.AsInteger());
  AStempel.CodeNr = code > kHighestStoredCode ? 0 : code;
  AStempel.CodeTag = ACodeTag.IsNull() ? -1 : ACodeTag.AsInteger();
  const int32_t zeit = ACodezeit.IsNull() ? -1 : ACodezeit.AsInteger();
  AStempel.CodeZeit = zeit < 0 ? WKZeitNull : zeit;
}

void TChipSatz::WriteStempelToDB(const TStempelRec& AStempel, TField& ACodeNr, TField& ACodeTag,
                                 TField& ACodezeit) {
  ACodeNr.SetAsInteger(AStempel.CodeNr > kHighestStoredCode ? 0 : AStempel.CodeNr);
  ACodeTag.SetAsInteger(AStempel.CodeTag);
  ACodezeit.SetAsInteger(AStempel.CodeZeit < 0 ? WKZeitNull : AStempel.CodeZeit);
}

// ---- Reading ---------------------------------------------------------------

bool TChipSatz::ReadFromDB(TDataSet& ATable) {
  ClearWithOwnSettings();
  // A table that is not open holds no readout for this caller.
  if (!ATable.Active()) return false;
  const bool isLog = IsChipLogTable(ATable);
  if (!IsOnChipPart(ATable, isLog, IdNr, 1) && !LocateChipPart(ATable, isLog, IdNr, 1)) return false;
  // Half a readout is none: the caller gets the failure and an empty record.
  TScopeFail clear([this] { ClearWithOwnSettings(); }, "TChipSatz::ReadFromDB");
  ReadHeaderFromDB(ATable);
  ConvertReadTimes(ATable, isLog);
  return true;
}

void TChipSatz::ReadHeaderFromDB(const TDataSet& ATable) {
  ChipVersion = static_cast<uint8_t>(ChipColumn(ATable, "ChipVersion").AsInteger());
  ProdDatum = ChipColumn(ATable, "ProdDatum").AsDateTime();
  ChipNr = ChipColumn(ATable, "ChipNr").AsInteger();
  LeseZeit = ChipColumn(ATable, "ChipLesezeit").AsDateTime();
  ManuellZeit = ChipColumn(ATable, "ChipManzeit").AsDateTime();
  WorkCount = ChipColumn(ATable, "ChipCnt").AsInteger();
  ReadChipTriple(ATable, "ChipStart", StartStempel);
  ReadChipTriple(ATable, "ChipZiel", ZielStempel);
  ReadChipTriple(ATable, "ChipLastPosten", LastPostenStempel);
  ReadChipTriple(ATable, "ChipClear", ClearStempel);
  // An Emit card has no check punch: the reading unit's punch marks that
  // the times are still card times (see GetWKZeitEmit).
  if (IsEmitChip())
    CHeckStempel = LastPostenStempel;
  else
    ReadChipTriple(ATable, "ChipCheck", CHeckStempel);
}

void TChipSatz::ConvertReadTimes(TDataSet& ATable, bool IsLog) {
  if (IsEmitChip()) {
    for (TStempelRec* s : {&ClearStempel, &StartStempel, &ZielStempel}) s->CodeZeit = GetWKZeitEmit(s->CodeZeit);
    ReadStempelRows(ATable, IsLog);
    // Last, since the equal check and last-control times switch the shift on.
    CHeckStempel.CodeZeit = GetWKZeitEmit(CHeckStempel.CodeZeit);
  } else if (IsHalbtagChip()) {
    for (TStempelRec* s : {&StartStempel, &ZielStempel, &CHeckStempel, &ClearStempel, &LastPostenStempel})
      s->CodeZeit = GetWKZeit(s->CodeZeit);
    ReadStempelRows(ATable, IsLog);
    for (int i = 0; i < Stempel->Count(); ++i) (*Stempel)[i].CodeZeit = GetWKZeit((*Stempel)[i].CodeZeit);
  } else {
    for (TStempelRec* s : {&ClearStempel, &CHeckStempel, &StartStempel, &LastPostenStempel, &ZielStempel})
      s->CodeZeit = GetWKZeitsc6(s->CodeTag, s->CodeZeit);
    ReadStempelRows(ATable, IsLog);
  }
}

void TChipSatz::ReadStempelRows(TDataSet& ATable, bool IsLog) {
  for (int part = 1; part <= kChipParts; ++part)
    if (!ReadStempelRow(ATable, IsLog, part)) return;
}

bool TChipSatz::ReadStempelRow(TDataSet& ATable, bool IsLog, int ATbNr) {
  if (!LocateChipPart(ATable, IsLog, IdNr, ATbNr)) return false;
  for (int slot = 1; slot <= kChipSlotsPerPart; ++slot) {
    const std::string n = std::to_string(slot);
    const TField& code = ChipColumn(ATable, "ChipStempelP" + n);
    if (code.IsNull()) return false;
    const TField& zeit = ChipColumn(ATable, "ChipStempel" + n);
    if (IsHalbtagChip()) {
      Stempel->Add(0, code.AsInteger(), zeit.AsInteger());
      continue;
    }
    TStempelRec p;
    ReadStempelFromDB(p, code, ChipColumn(ATable, "ChipStempelTag" + n), zeit);
    Stempel->Add(0, p.CodeNr, IsEmitChip() ? GetWKZeitEmit(p.CodeZeit) : GetWKZeitsc6(p.CodeTag, p.CodeZeit));
  }
  return true;
}

// ---- Writing ---------------------------------------------------------------

void TChipSatz::WriteToDB(TVersoTable& ATable, bool IsLogDB) {
  if (!IsLogDB && IdNr <= 0) return;
  try {
    WriteToDBUnguarded(ATable, IsLogDB);
    return;
  } catch (const EAbort&) {
    CancelChipChange(ATable);  // its message has been shown
  } catch (const EVersoEngineError& E) {
    // Shown in the database box, and the punches' loss in the box below.
    CancelChipChange(ATable);
    ShowEngineError(nullptr, E, ATable.TableName(), ATable.DatabaseName());
  } catch (...) {
    // Shown below; the log keeps the cause the box does not name.
    LogCaught(TLogLevel::Warning, "TChipSatz::WriteToDB", "Chip-Daten nicht gespeichert");
    CancelChipChange(ATable);
    ShowDBFehler(nullptr, kChipDBInkonsistent, ATable.TableName());
  }
  ShowFehlerMsg(nullptr, "Die Stempel auf dem Chip wurden nicht gespeichert.");
}

void TChipSatz::WriteToDBUnguarded(TVersoTable& ATable, bool IsLogDB) {
  if (IsLogDB || !LocateChipPart(ATable, false, IdNr, 1)) {
    ATable.Append();
    ChipColumn(ATable, "IdNr").SetAsInteger(IdNr);
    ChipColumn(ATable, "TbNr").SetAsInteger(1);
    ChipColumn(ATable, "ChipCnt").SetAsInteger(0);
  } else {
    ATable.Edit();
  }
  WriteHeaderValues(ATable);
  if (IsEmitChip())
    WriteEmitToDB(ATable, IsLogDB);
  else if (IsHalbtagChip())
    WriteHalbtagToDB(ATable, IsLogDB);
  else
    WriteTagToDB(ATable, IsLogDB);
  ATable.FlushBuffers();
}

void TChipSatz::WriteHeaderValues(TVersoTable& ATable) const {
  ChipColumn(ATable, "ChipVersion").SetAsInteger(ChipVersion);
  ChipColumn(ATable, "ProdDatum").SetAsDateTime(ProdDatum);
  ChipColumn(ATable, "ChipNr").SetAsInteger(ChipNr);
  ChipColumn(ATable, "ChipLesezeit").SetAsDateTime(LeseZeit);
  ChipColumn(ATable, "ChipManzeit").SetAsDateTime(ManuellZeit);
  TField& count = ChipColumn(ATable, "ChipCnt");
  count.SetAsInteger(count.AsInteger() + 1);
}

void TChipSatz::WriteHeaderPunches(TVersoTable& ATable, bool WithCheck) const {
  WriteChipTriple(ATable, "ChipStart", StartStempel);
  WriteChipTriple(ATable, "ChipZiel", ZielStempel);
  WriteChipTriple(ATable, "ChipLastPosten", LastPostenStempel);
  WriteChipTriple(ATable, "ChipClear", ClearStempel);
  if (WithCheck) WriteChipTriple(ATable, "ChipCheck", CHeckStempel);
}

// The part-1 row is posted here; its log number is the next free one.
void TChipSatz::PostHeaderRow(TVersoTable& ATable, bool IsLogDB) {
  if (IsLogDB) ChipColumn(ATable, "RecordIdNr").SetAsInteger(NextFreeNumber(ATable, "", 1));
  ATable.Post();
}

void TChipSatz::WriteEmitToDB(TVersoTable& ATable, bool IsLogDB) {
  for (TStempelRec* s : {&StartStempel, &ZielStempel, &ClearStempel})
    GetAbsStempelZeitEmit(s->CodeZeit, s->CodeZeit);
  WriteHeaderPunches(ATable, false);
  RemoveInvalidCodes();
  PostHeaderRow(ATable, IsLogDB);
  const int32_t key = ChipColumn(ATable, ChipPartIdentity(IsLogDB)).AsInteger();
  WriteStempelRows(ATable, IsLogDB);
  // The check time goes back last: until then it tells the conversion that
  // the record holds competition times.
  GetAbsStempelZeitEmit(CHeckStempel.CodeZeit, CHeckStempel.CodeZeit);
  if (!LocateChipPart(ATable, IsLogDB, key, 1)) {
    ShowDBFehler(nullptr, kChipDBInkonsistent, ATable.TableName());
    Abort();
  }
  ATable.Edit();
  WriteChipTriple(ATable, "ChipCheck", CHeckStempel);
  ATable.Post();
}

void TChipSatz::WriteHalbtagToDB(TVersoTable& ATable, bool IsLogDB) {
  for (TStempelRec* s : {&StartStempel, &ZielStempel, &CHeckStempel, &ClearStempel, &LastPostenStempel})
    s->CodeZeit = GetAbsStempelZeit(s->CodeZeit);
  for (int i = 0; i < Stempel->Count(); ++i) (*Stempel)[i].CodeZeit = GetAbsStempelZeit((*Stempel)[i].CodeZeit);
  WriteHeaderPunches(ATable, true);
  RemoveInvalidCodes();
  PostHeaderRow(ATable, IsLogDB);
  WriteStempelRows(ATable, IsLogDB);
}

void TChipSatz::WriteTagToDB(TVersoTable& ATable, bool IsLogDB) {
  for (TStempelRec* s : {&StartStempel, &ZielStempel, &LastPostenStempel, &ClearStempel, &CHeckStempel})
    GetAbsStempelZeitsc6(s->CodeZeit, s->CodeTag, s->CodeZeit);
  WriteHeaderPunches(ATable, true);
  RemoveInvalidCodes();
  PostHeaderRow(ATable, IsLogDB);
  WriteStempelRows(ATable, IsLogDB);
}

void TChipSatz::RemoveInvalidCodes() {
  for (int i = Stempel->Count() - 1; i >= 0; --i)
    if ((*Stempel)[i].CodeNr > kHighestStoredCode) Stempel->Delete(i);
}

void TChipSatz::WriteStempelRows(TVersoTable& ATable, bool IsLog) {
  const int32_t key = ChipColumn(ATable, ChipPartIdentity(IsLog)).AsInteger();
  const TDateTime lese = ChipColumn(ATable, "ChipLesezeit").AsDateTime();
  for (int part = 1; part <= kChipParts; ++part) WriteStempelRow(ATable, IsLog, part, key, lese);
}

void TChipSatz::WriteStempelRow(TVersoTable& ATable, bool IsLog, int ATbNr, int32_t AKey, TDateTime ALeseZeit) {
  const bool found = LocateChipPart(ATable, IsLog, AKey, ATbNr);
  if (ATbNr == 1 && !found) {
    ShowDBFehler(nullptr, kChipDBInkonsistent, ATable.TableName());
    Abort();
  }
  const int first = (ATbNr - 1) * kChipSlotsPerPart;
  if (ATbNr > 1 && Stempel->Count() <= first) {
    if (found) ATable.Delete();
    return;
  }
  const TScopeFail cancel([&] { CancelChipChange(ATable); }, "TChipSatz::WriteToDB");
  if (!found) InsertChipPart(ATable, IsLog, ATbNr, AKey);
  ATable.Edit();
  ChipColumn(ATable, "ChipLesezeit").SetAsDateTime(ALeseZeit);
  for (int slot = 1; slot <= kChipSlotsPerPart; ++slot) ClearChipSlot(ATable, slot);
  for (int slot = 1; slot <= kChipSlotsPerPart && first + slot <= Stempel->Count(); ++slot)
    WriteChipSlot(ATable, slot, (*Stempel)[first + slot - 1]);
  ATable.Post();
}

void TChipSatz::InsertChipPart(TVersoTable& ATable, bool IsLog, int ATbNr, int32_t AKey) const {
  ATable.Insert();
  ChipColumn(ATable, ChipPartIdentity(IsLog)).SetAsInteger(AKey);
  if (IsLog) ChipColumn(ATable, "IdNr").SetAsInteger(IdNr);
  ChipColumn(ATable, "TbNr").SetAsInteger(ATbNr);
  ChipColumn(ATable, "ChipVersion").SetAsInteger(ChipVersion);
  ChipColumn(ATable, "ChipNr").SetAsInteger(ChipNr);
  ATable.Post();
}

void TChipSatz::WriteChipSlot(TVersoTable& ATable, int ASlot, const TTeilnStempel& APunch) const {
  const std::string n = std::to_string(ASlot);
  if (IsHalbtagChip()) {
    // Twelve-hour punches were converted in the record itself.
    ChipColumn(ATable, "ChipStempelP" + n).SetAsInteger(APunch.CodeNr);
    ChipColumn(ATable, "ChipStempel" + n).SetAsInteger(APunch.CodeZeit);
    return;
  }
  TStempelRec p{static_cast<uint16_t>(APunch.CodeNr), 0, WKZeitNull};
  if (IsEmitChip())
    GetAbsStempelZeitEmit(APunch.CodeZeit, p.CodeZeit);
  else
    GetAbsStempelZeitsc6(APunch.CodeZeit, p.CodeTag, p.CodeZeit);
  WriteStempelToDB(p, ChipColumn(ATable, "ChipStempelP" + n), ChipColumn(ATable, "ChipStempelTag" + n),
                   ChipColumn(ATable, "ChipStempel" + n));
}
