// The courses a readout is checked against. A stage's course table keeps a
// course in up to three part rows (TbNr 1 to 3) of 64 code columns each,
// so a course has at most 192 controls; only part 1 carries the course's
// name, length, climb, check type and the end of its fixed-order part.
// The variant layout assembles a course from part rows with variant
// letters instead. A course that is not there (no class, no course number,
// a missing part row) is an empty course; a read that fails raises and
// leaves no course behind, so a readout is never judged against a course
// that was not read.
#include <algorithm>
#include <exception>
#include <string>

#include "foundation/AllgemeinLists.h"
#include "foundation/GWMessageDlg.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Variant.h"
#include "punch/ChipDaten.h"

namespace {

constexpr int CourseCodesPerPart = 64;
constexpr int CoursePartCount = 3;

std::string CourseCodeColumn(int AIndex) { return "CodeNr" + std::to_string(AIndex); }

// The codes of the current row, up to its first empty code column.
void AppendCourseRowCodes(TDataSet& ATable, std::vector<int32_t>& AList) {
  for (int i = 1; i <= CourseCodesPerPart; ++i) {
    const TField* f = ATable.FieldByName(CourseCodeColumn(i));
    if (f->IsNull()) break;
    AList.push_back(f->AsInteger());
  }
}

// Codes that do not fit the rows would be lost without a word.
void RefuseOversizedCourse(size_t ACount, size_t AMax) {
  if (ACount <= AMax)
    return;
  throw Exception("Zu viele Posten: " + std::to_string(ACount) + " (hoechstens " + std::to_string(AMax) + ")");
}

// Edits the current row: the name when ABez is given, and the code columns
// from AList[AFirst] on, the rest empty. A failure leaves the row as it was.
void PostCourseRowCodes(TDataSet& ATable, const std::vector<int32_t>& AList, size_t AFirst, const std::string& ABez) {
  ATable.Edit();
  const TScopeFail cancel([&] { ATable.Cancel(); }, "PostCourseRowCodes");
  if (!ABez.empty()) ATable.FieldByName("Bez")->SetAsString(ABez);
  for (int i = 1; i <= CourseCodesPerPart; ++i) ATable.FieldByName(CourseCodeColumn(i))->Clear();
  for (int i = 1; i <= CourseCodesPerPart && AFirst + i - 1 < AList.size(); ++i)
    ATable.FieldByName(CourseCodeColumn(i))->SetAsInteger(AList[AFirst + i - 1]);
  ATable.Post();
}

void InsertCoursePart(TDataSet& ABahnenDB, int32_t ABahnNr, int APart) {
  ABahnenDB.Insert();
  const TScopeFail cancel([&] { ABahnenDB.Cancel(); }, "InsertCoursePart");
  ABahnenDB.FieldByName("BahnNr")->SetAsInteger(ABahnNr);
  ABahnenDB.FieldByName("TbNr")->SetAsInteger(APart);
  ABahnenDB.Post();
}

void WriteBahnPostenPart(int32_t ABahnNr, int APart, TDataSet& ABahnenDB, const std::vector<int32_t>& AList) {
  bool found = LocateCoursePart(ABahnenDB, ABahnNr, APart);
  if (APart == 1 && !found) {
    ShowDBFehler(nullptr, "Datenbank inkonsistent", ABahnenDB.PSGetTableName());
    Abort();
  }
  const size_t first = static_cast<size_t>(APart - 1) * CourseCodesPerPart;
  if (APart == 1) {
    PostCourseRowCodes(ABahnenDB, AList, first, {});
    return;
  }
  if (AList.size() <= first) {
    if (found) ABahnenDB.Delete();
    return;
  }
  if (!found) {
    InsertCoursePart(ABahnenDB, ABahnNr, APart);
    found = LocateCoursePart(ABahnenDB, ABahnNr, APart);
    if (!found) throw Exception("Bahnteil " + std::to_string(APart) + " nicht gefunden");
  }
  const std::string bez = std::to_string(ABahnNr) + ": " + std::to_string(first + 1) + " - " +
                          std::to_string(APart * CourseCodesPerPart);
  PostCourseRowCodes(ABahnenDB, AList, first, bez);
}

// A length or climb that is negative or unreadable counts as none.
double CourseKmOrZero(const TField& AField) {
  const double v = AField.IsNull() ? 0 : AField.AsFloat();
  return v >= 0 ? v : 0;
}

int32_t CourseHmOrZero(const TField& AField) {
  const int32_t v = AField.IsNull() ? 0 : AField.AsInteger();
  return v > 0 ? v : 0;
}

}  // namespace

bool LocateCoursePart(TDataSet& ABahnenDB, int32_t ABahnNr, int APart) {
  return ABahnenDB.Locate("BahnNr;TbNr", VarArrayOf({Variant(ABahnNr), Variant(APart)}), 0);
}

void TChipSatz::ReadQVBahnPostenFromDB(int32_t ABahnNr, TDataSet& ABahnenDB, std::vector<int32_t>& APostenListe) {
  APostenListe.clear();
  for (int part = 1; part <= CoursePartCount; ++part) {
    if (!LocateCoursePart(ABahnenDB, ABahnNr, part)) return;
    AppendCourseRowCodes(ABahnenDB, APostenListe);
  }
}

void TChipSatz::WriteQVBahnPostenToDB(int32_t ABahnNr, TDataSet& ABahnenDB, const std::vector<int32_t>& APostenListe) {
  RefuseOversizedCourse(APostenListe.size(), static_cast<size_t>(CoursePartCount) * CourseCodesPerPart);
  for (int part = 1; part <= CoursePartCount; ++part) WriteBahnPostenPart(ABahnNr, part, ABahnenDB, APostenListe);
}

void TChipSatz::ReadZKBahnPostenFromDB(TDataSet& ABahnteilDB, std::vector<int32_t>& APostenListe) {
  APostenListe.clear();
  AppendCourseRowCodes(ABahnteilDB, APostenListe);
}

void TChipSatz::WriteZKBahnPostenToDB(TDataSet& ABahnteilDB, const std::vector<int32_t>& APostenListe) {
  RefuseOversizedCourse(APostenListe.size(), CourseCodesPerPart);
  PostCourseRowCodes(ABahnteilDB, APostenListe, 0, {});
}

void TChipSatz::CalcSollPosten(int AEtappe, TDataSet& ATeilnDB, TDataSet& AKatDB, TDataSet& ABahnenDB,
                               TDataSet& ARefBahnenDB, TDataSet& APosReservDB) {
  ClearCourse();
  TScopeFail noHalfCourse([this] { ClearCourse(); }, "TChipSatz::CalcSollPosten");
  const std::string etappe = std::to_string(AEtappe);
  if (AKatDB.Locate("KatNr", ATeilnDB.FieldByName("KatNr")->Value(), 0)) {
    const bool individuell = AKatDB.FieldByName("BahnIndividuell" + etappe)->AsBoolean();
    const TField* bahnNr = (individuell ? ATeilnDB : AKatDB).FieldByName("BahnNr" + etappe);
    if (!bahnNr->IsNull() && LocateCoursePart(ABahnenDB, bahnNr->AsInteger(), 1))
      BerechneSollPosten(ABahnenDB, ARefBahnenDB);
  }
  AddReservePosten(APosReservDB);
}

void TChipSatz::BerechneSollPosten(TDataSet& ATable, TDataSet& RefBahnenDB) {
  ClearCourse();
  ClearCourseFields();
  TScopeFail noHalfCourse(
      [this] {
        ClearCourse();
        ClearCourseFields();
      },
      "TChipSatz::BerechneSollPosten");
  ReadCourseFigures(ATable);
  ReadQVBahnPostenFromDB(ATable.FieldByName("BahnNr")->AsInteger(), RefBahnenDB, Sollposten);
  if (!IsMixedCC()) return;
  const TField* ende = ATable.FieldByName("PNrEnde1");
  const int32_t p = ende->IsNull() ? -1 : ende->AsInteger();
  // The fixed-order part ends at the last occurrence of its end code;
  // without one, every control is a score control.
  auto last = p > 0 ? std::find(Sollposten.rbegin(), Sollposten.rend(), p) : Sollposten.rend();
  const auto keep = static_cast<std::ptrdiff_t>(Sollposten.rend() - last);
  ScoreSollposten.assign(Sollposten.begin() + keep, Sollposten.end());
  Sollposten.resize(static_cast<size_t>(keep));
}

// A course table without these columns still holds courses: its courses
// have no name or figures and are checked in fixed order.
void TChipSatz::ReadCourseFigures(const TDataSet& ATable) {
  if (const TField* f = ATable.FindField("Bez")) BahnBez = f->AsString();
  if (const TField* f = ATable.FindField("BahnKm")) BahnKm = f->AsFloat();
  if (const TField* f = ATable.FindField("BahnHm")) BahnHm = f->AsInteger();
  if (const TField* f = ATable.FindField("CodeCheckTyp")) CCTyp = f->AsInteger();
}

void TChipSatz::BerechneZKSollPosten(int32_t BahnNr, const std::string& Kombi, int32_t SimpleTbNr,
                                     TDataSet& BahnTeilDB) {
  ClearCourse();
  ClearCourseFields();
  if (BahnNr <= 0 || (Kombi.empty() && SimpleTbNr <= 0)) return;
  TScopeFail noHalfCourse(
      [this] {
        ClearCourse();
        ClearCourseFields();
      },
      "TChipSatz::BerechneZKSollPosten");
  if (SimpleTbNr < 1) {
    for (size_t i = 0; i < Kombi.size(); ++i) {
      const Variant key = VarArrayOf({Variant(BahnNr), Variant(static_cast<int32_t>(i) + 1),
                                      Variant(std::string(1, Kombi[i]))});
      if (!BahnTeilDB.Locate("BahnNr;TbNr;Var", key, 0)) {
        // A combination with a variant that is not there has no course.
        ClearCourse();
        ClearCourseFields();
        return;
      }
      BahnHm += CourseHmOrZero(*BahnTeilDB.FieldByName("BahnHm"));
      BahnKm += CourseKmOrZero(*BahnTeilDB.FieldByName("BahnKm"));
      AppendCourseRowCodes(BahnTeilDB, Sollposten);
    }
    return;
  }
  const Variant key = VarArrayOf({Variant(BahnNr), Variant(SimpleTbNr), Variant(std::string("A"))});
  if (!BahnTeilDB.Locate("BahnNr;TbNr;Var", key, 0)) return;
  BahnHm = CourseHmOrZero(*BahnTeilDB.FieldByName("BahnHm"));
  BahnKm = CourseKmOrZero(*BahnTeilDB.FieldByName("BahnKm"));
  AppendCourseRowCodes(BahnTeilDB, Sollposten);
}

void TChipSatz::BerechneDummySollPosten() {
  ClearCourse();
  ClearCourseFields();
  for (int i = 0; i < Stempel->Count(); ++i) Sollposten.push_back((*Stempel)[i].CodeNr);
}

void TChipSatz::AddReservePosten(TDataSet& ATable) {
  ReservePosten->Clear();
  ATable.First();
  while (!ATable.Eof()) {
    ReservePosten->AddObject(ATable.FieldByName("CodeNr")->AsInteger(),
                             ATable.FieldByName("ReserveCodeNr")->AsInteger());
    ATable.Next();
  }
  ReservePosten->SortList();
}
