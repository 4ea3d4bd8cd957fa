// Display texts of club, class and class-type numbers, the copy of an
// archive club with its addresses, and the class types from the
// translation table.
#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DiagnosticLog.h"
#include "punch/TableHelpers.h"

std::string ClubAbkOrtStr(const std::string& Ort, const std::string& Abk) {
  return Abk.empty() ? Ort : Abk + " " + Ort;
}

std::string ClubOrtAbkStr(const std::string& Ort, const std::string& Abk) {
  return Abk.empty() ? Ort : Ort + ", " + Abk;
}

namespace {

// Finds the row of the number and gives its text; empty for no number,
// "???" for a number that no row holds or a lookup that fails.
template <class TText>
std::string LookUp(const Variant& ANumber, TVersoTable& ATable, const char* AKeyField, TText AText) {
  try {
    if (ANumber.IsNull() || ANumber.AsInteger() < 0) return {};
    if (!ATable.Locate(AKeyField, ANumber, 0)) return "???";
    return AText();
  } catch (...) {
    // A display text: the list or report goes on with the unknown mark, the log keeps why.
    LogCaught(TLogLevel::Warning, "LookUp", std::string("Nachschlagen fehlgeschlagen in ") + AKeyField);
    return "???";
  }
}

}  // namespace

std::string GetClubStr(const Variant& AClubNr, TVersoTable& AClubDB, bool AbkFirst) {
  return LookUp(AClubNr, AClubDB, "ClubNr", [&] {
    const std::string ort = AClubDB.FieldByName("Ort")->AsString();
    const std::string abk = AClubDB.FieldByName("Abk")->AsString();
    return AbkFirst ? ClubAbkOrtStr(ort, abk) : ClubOrtAbkStr(ort, abk);
  });
}

std::string GetKatKurzStr(const Variant& AKatNr, TVersoTable& AKatDB) {
  return LookUp(AKatNr, AKatDB, "KatNr", [&] { return AKatDB.FieldByName("KatKurz")->AsString(); });
}

std::string GetKatLangStr(const Variant& AKatNr, TVersoTable& AKatDB) {
  return LookUp(AKatNr, AKatDB, "KatNr", [&] { return AKatDB.FieldByName("KatLang")->AsString(); });
}

std::string GetKatTypStr(const Variant& AIdNr, TVersoTable& AKatTypDB) {
  return LookUp(AIdNr, AKatTypDB, "IdNr", [&] { return AKatTypDB.FieldByName("Name")->AsString(); });
}

namespace {

void CopyArchivAddresses(TVersoTable& ClubDB, TVersoTable& AdressDB, TVersoTable& ArchivClubDB,
                         TVersoTable& ArchivAdressDB) {
  for (int i = 1; i <= 3; ++i) {
    const Variant archivId = ArchivClubDB.FieldByName("AdressIdNr" + std::to_string(i))->Value();
    if (archivId.IsNull() || !ArchivAdressDB.Locate("IdNr", archivId, 0)) continue;
    AdressDB.Append();
    TOLWKDaten::InitAdressRec(AdressDB);
    CopyFieldValues(ArchivAdressDB, AdressDB);
    AdressDB.Post();
    AdressDB.FlushBuffers();
    ClubDB.Edit();
    ClubDB.FieldByName("AdressIdNr" + std::to_string(i))->SetValue(AdressDB.FieldByName("IdNr")->Value());
    ClubDB.Post();
  }
}

void CancelQuietly(TVersoTable& ATable) {
  try {
    ATable.Cancel();
  } catch (...) {
    // Only a pending change is discarded here; posted rows stay either way.
    LogCaught(TLogLevel::Warning, "TOLWKDaten::InsertClubFromArchiv", "Abbrechen fehlgeschlagen: " + ATable.TableName());
  }
}

}  // namespace

bool TOLWKDaten::InsertClubFromArchiv(bool UseArchivClubNr, TVersoTable& ClubDB, TVersoTable& AdressDB,
                                      TVersoTable& ArchivClubDB, TVersoTable& ArchivAdressDB, bool KeepQuiet) {
  bool ok = true;
  try {
    ClubDB.Append();
    InitClubRec(ClubDB);
    CopyFieldValues(ArchivClubDB, ClubDB);
    if (!UseArchivClubNr) ClubDB.FieldByName("ClubNr")->SetAsInteger(NextFreeNumber(ClubDB, "", 1));
    ClubDB.Post();
    ClubDB.FlushBuffers();
    CopyArchivAddresses(ClubDB, AdressDB, ArchivClubDB, ArchivAdressDB);
    ClubDB.FlushBuffers();
  } catch (...) {
    // The caller hears of it by the result, the user by the box; the log keeps the cause.
    LogCaught(TLogLevel::Warning, "TOLWKDaten::InsertClubFromArchiv", "Verein nicht eingefuegt");
    ok = false;
    if (!KeepQuiet)
      ShowFehlerMsg(nullptr, MLText("Verein kann nicht eingefuegt werden") + ":\r\n" +
                                 GetClubStr(ArchivClubDB.FieldByName("ClubNr")->Value(), ArchivClubDB, true));
  }
  CancelQuietly(ClubDB);
  CancelQuietly(AdressDB);
  return ok;
}

bool TQVWKDaten::InitKatTypDB(TVersoTable& ATable) {
  try {
    for (int i = 1; i <= 10; ++i) {
      const std::string name = MLText("Cat_type_" + std::to_string(i));
      if (name == std::to_string(i)) break;
      ATable.Append();
      ATable.FieldByName("IdNr")->SetAsInteger(i);
      ATable.FieldByName("Name")->SetAsString(name);
      ATable.Post();
    }
    return true;
  } catch (...) {
    LogCaught(TLogLevel::Warning, "TQVWKDaten::InitKatTypDB", "Kategorietypen nicht angelegt");
    ShowDBFehler(nullptr, "Datenbank inkonsistent", ATable.TableName());
    return false;
  }
}
