// IOF XML 2.0.3 fragments of classes, courses written as classes, contacts
// and clubs. The export pipeline wraps them in the document and its group
// elements; every fragment here is valid content at the place the
// pipeline puts it. A missing row gives an empty fragment, so the pipeline
// writes nothing for it.
#include "eventdata/WKExportXmlV2.h"

#include "eventdata/OLWKDaten.h"
#include "eventdata/WKExportRecords.h"
#include "eventdata/WKExportShared.h"
#include "foundation/AllgemeinVariants.h"
#include "datasets/dataset/VersoTable.h"
#include "platform/db/Fields.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "punch/ChipDaten.h"
#include "reports/ExportXml.h"

namespace {

// Start and result lists name a class by its short name alone; the other
// lists (class data) give the number as well.
std::string XMLV2ClassNaming(const std::string& AXMLTyp, const std::string& AId, const std::string& AName) {
  if (AXMLTyp == "StartList" || AXMLTyp == "ResultList") return XMLElement("ClassShortName", AName);
  return XMLElement("ClassId", AId) + XmlCrLf + XMLElement("ClassShortName", AName);
}

bool XMLV2IsEntryList() { return XmlListenTyp() == "EntryList"; }

}  // namespace

std::string XMLV2Address(const TOLAdressExport& ARec) {
  return XMLStartTagAttr("Address", "street", "city", "zipCode", ARec.Strasse, ARec.Ort, ARec.PLZ) + XmlCrLf +
         XMLEndTag("Address") + XmlCrLf +
         XMLStartTagAttr("Tele", "phoneNumber", "faxNumber", "mobilePhoneNumber", "mailAddress", ARec.Tel, ARec.Fax,
                         ARec.Mobil, ARec.EMail) +
         XmlCrLf + XMLEndTag("Tele") + XmlCrLf;
}

std::string XMLV2PersonName(const std::string& AFamily, const std::string& AGiven) {
  return XMLStartTag("PersonName") + XmlCrLf + XMLElement("Family", AFamily) + XmlCrLf +
         XMLElement("Given", AGiven) + XmlCrLf + XMLEndTag("PersonName") + XmlCrLf;
}

std::string TOLWKDaten::GetCSXMLStr() const { return ChipSystem != 0 ? "SI" : "Emit"; }

std::string TOLWKDaten::LoadExportXMLKat(int AIdNr, TVersoTable& KatDB, const std::string& AXMLTyp) {
  TOLKatExport rec;
  LoadKatExport(rec, AIdNr, KatDB, true, nullptr);
  if (!rec.KatOK) return {};
  // A receiving program tells classes apart by this element, so it carries
  // the short name; a class that was only given a long name goes by that.
  return XMLV2ClassNaming(AXMLTyp, rec.KatNr, rec.KatKurz.empty() ? rec.KatLang : rec.KatKurz);
}

std::string TOLWKDaten::LoadExportXMLBahn(int AIdNr, TVersoTable& BahnenDB, const std::string& AXMLTyp) {
  if (!LocateCoursePart(BahnenDB, AIdNr, 1)) return {};
  return XMLV2ClassNaming(AXMLTyp, IntToStr(AIdNr), BahnenDB.FieldByName("Bez")->AsString());
}

std::string TOLWKDaten::LoadExportXMLAdress(int AIdNr, TVersoTable* AdressDB) {
  TOLAdressExport rec;
  LoadAdressExport(rec, AIdNr, AdressDB);
  if (!rec.AdressOK) return {};
  // The address stands for the person who handles the club's entries; the
  // system keeps no identifier for such a person.
  return XMLStartTag("Contact") + XmlCrLf + XMLStartTag("Person") + XmlCrLf +
         XMLV2PersonName(rec.NachName, rec.Vorname) + XMLElement("PersonId", "0") + XmlCrLf +
         XMLV2Address(rec) + XMLEndTag("Person") + XmlCrLf + XMLEmptyElement("ContactType", "value", "entry") +
         XmlCrLf + XMLEndTag("Contact") + XmlCrLf;
}

std::string TOLWKDaten::LoadExportXMLClub(int AIdNr, TVersoTable& ClubDB, TVersoTable* AdressDB) {
  TOLClubExport rec;
  LoadClubExport(rec, AIdNr, ClubDB);
  if (!rec.ClubOK) return {};
  std::string text = XMLStartTag("Club") + XmlCrLf + XMLElement("ClubId", rec.ClubNr) + XmlCrLf +
                     XMLElement("ShortName", ClubAbkOrtStr(rec.Ort, rec.Abk)) + XmlCrLf +
                     XMLCountryId(rec.Nat);
  if (XMLV2IsEntryList()) {
    for (const int idNr : ClubAdressIdNrs(ClubDB)) text += LoadExportXMLAdress(idNr, AdressDB);
  }
  return text + XMLEndTag("Club");
}
