// IOF XML 2.0.3 fragments of classes, courses written as classes, contacts
// and clubs. The export pipeline wraps them in the document and its group
// elements; every fragment here is valid content at the place the
// pipeline puts it. A missing row gives an empty fragment, so the pipeline
// writes nothing for it.
#include "eventdata/WKExportXmlV2.h"

#include "eventdata/OLWKDaten.h"
#include "eventdata/WKExportRecords.h"
#include "foundation/AllgemeinVariants.h"
#include "foundation/AppCfg.h"
#include "datasets/dataset/VersoTable.h"
#include "platform/db/Fields.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "reports/ExportXml.h"

namespace {

const std::string XMLV2LineEnd = "\r\n";

// Start and result lists name a class by its short name alone; the other
// lists (class data) give the number as well.
std::string XMLV2ClassNaming(const std::string& AXMLTyp, const std::string& AId, const std::string& AName) {
  if (AXMLTyp == "StartList" || AXMLTyp == "ResultList") return XMLElement("ClassShortName", AName);
  return XMLElement("ClassId", AId) + XMLV2LineEnd + XMLElement("ClassShortName", AName);
}

bool XMLV2IsEntryList() { return AppCfg && AppCfg->XMLListenTyp == "EntryList"; }

}  // namespace

std::string XMLV2Address(const TOLAdressExport& ARec) {
  return XMLStartTagAttr("Address", "street", "city", "zipCode", ARec.Strasse, ARec.Ort, ARec.PLZ) + XMLV2LineEnd +
         XMLEndTag("Address") + XMLV2LineEnd +
         XMLStartTagAttr("Tele", "phoneNumber", "faxNumber", "mobilePhoneNumber", "mailAddress", ARec.Tel, ARec.Fax,
                         ARec.Mobil, ARec.EMail) +
         XMLV2LineEnd + XMLEndTag("Tele") + XMLV2LineEnd;
}

std::string XMLV2PersonName(const std::string& AFamily, const std::string& AGiven) {
  return XMLStartTag("PersonName") + XMLV2LineEnd + XMLElement("Family", AFamily) + XMLV2LineEnd +
         XMLElement("Given", AGiven) + XMLV2LineEnd + XMLEndTag("PersonName") + XMLV2LineEnd;
}

std::string TOLWKDaten::GetCSXMLStr() const { return ChipSystem != 0 ? "SI" : "Emit"; }

std::string TOLWKDaten::LoadExportXMLKat(int AIdNr, TVersoTable& KatDB, const std::string& AXMLTyp) {
  TOLKatExport rec;
  LoadKatExport(rec, AIdNr, KatDB, true, nullptr);
  if (!rec.KatOK) return {};
  return XMLV2ClassNaming(AXMLTyp, rec.KatNr, rec.KatLang);
}

std::string TOLWKDaten::LoadExportXMLBahn(int AIdNr, TVersoTable& BahnenDB, const std::string& AXMLTyp) {
  if (!BahnenDB.Locate("BahnNr;TbNr", Variant::ArrayOf({Variant(AIdNr), Variant(1)}), 0)) return {};
  return XMLV2ClassNaming(AXMLTyp, IntToStr(AIdNr), BahnenDB.FieldByName("Bez")->AsString());
}

std::string TOLWKDaten::LoadExportXMLAdress(int AIdNr, TVersoTable* AdressDB) {
  TOLAdressExport rec;
  LoadAdressExport(rec, AIdNr, AdressDB);
  if (!rec.AdressOK) return {};
  // The address stands for the person who handles the club's entries; the
  // system keeps no identifier for such a person.
  return XMLStartTag("Contact") + XMLV2LineEnd + XMLStartTag("Person") + XMLV2LineEnd +
         XMLV2PersonName(rec.NachName, rec.Vorname) + XMLElement("PersonId", "0") + XMLV2LineEnd +
         XMLV2Address(rec) + XMLEndTag("Person") + XMLV2LineEnd + XMLEmptyElement("ContactType", "value", "entry") +
         XMLV2LineEnd + XMLEndTag("Contact") + XMLV2LineEnd;
}

std::string TOLWKDaten::LoadExportXMLClub(int AIdNr, TVersoTable& ClubDB, TVersoTable* AdressDB) {
  TOLClubExport rec;
  LoadClubExport(rec, AIdNr, ClubDB);
  if (!rec.ClubOK) return {};
  std::string text = XMLStartTag("Club") + XMLV2LineEnd + XMLElement("ClubId", rec.ClubNr) + XMLV2LineEnd +
                     XMLElement("ShortName", ClubAbkOrtStr(rec.Ort, rec.Abk)) + XMLV2LineEnd +
                     XMLCountryId(rec.Nat);
  if (XMLV2IsEntryList()) {
    // Read all three numbers first: the address search must not lose the
    // club row.
    int adressIdNr[3];
    for (int i = 0; i < 3; ++i)
      adressIdNr[i] = VarToInt(ClubDB.FieldByName("AdressIdNr" + IntToStr(i + 1))->Value());
    for (const int idNr : adressIdNr) text += LoadExportXMLAdress(idNr, AdressDB);
  }
  return text + XMLEndTag("Club");
}
