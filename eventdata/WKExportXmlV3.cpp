// The IOF XML 3.0 building blocks: the event, classes, courses,
// organisations, addresses with their contacts and persons. The export
// pipeline and the participant fragments put them together; every element
// stands on a line of its own, and every text and attribute value is
// escaped, so a club called "A & B <Nord>" cannot break the document.
#include <algorithm>
#include <cmath>

#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKExportRecords.h"
#include "eventdata/WKExportShared.h"
#include "eventdata/WKExportXmlV3.h"
#include "eventdata/WKTableDefs.h"
#include "foundation/WKZeit.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "punch/ChipDaten.h"
#include "reports/ExportXml.h"
#include "reports/ReportFormat.h"

namespace {

// The event's start: the date, and the zero time as the clock time of
// that day. A stage whose date was never set, or one the calendar cannot
// show, leaves the start out, since the schema wants a date whenever there
// is a start.
std::string XmlV3EventStart(TDateTime ADatum, std::int32_t ANullzeit) {
  const std::string date = ADatum > 0 ? XMLDate(ADatum) : std::string();
  if (date.empty()) return {};
  // The zero time goes through TWKZeit because XMLTime takes a time value, not the stored count.
  TWKZeit zero;
  zero.Init(ANullzeit, TWKZeitFormat::SSMMSS, 0, true);
  const std::string time = XMLTime(zero.GetTime());
  std::string text = XmlLine(XMLStartTag("StartTime")) + XmlLine(XMLElement("Date", date));
  // A missing time only drops the Time element, whereas a missing date has already dropped the
  // whole StartTime above.
  if (!time.empty()) text += XmlLine(XMLElement("Time", time));
  return text + XmlLine(XMLEndTag("StartTime"));
}

// The value of a column that older class tables may lack; Null then.
Variant XmlV3KatValue(const TVersoTable& AKatDB, const std::string& AName) {
  const TField* field = AKatDB.FindField(AName);
  return field ? field->Value() : Variant();
}

// Each stage has its own numbered column. An empty text tells the callers to leave the number out:
// the start tag then lacks the attribute, and the stage gets no RaceClass.
std::string XmlV3KatAnzTeiln(const TVersoTable& AKatDB, int AEtappe) {
  return VarToIntStrEx(XmlV3KatValue(AKatDB, Numbered("KatAnzTeiln", AEtappe)), true, false, true);
}

// Builds the element name and its attributes as one string and passes that to XMLStartTag. The
// caller closes the element with the bare name "Class". The cursor must already stand on the class
// row.
std::string XmlV3KatStartTag(const TVersoTable& AKatDB, int AEtappe) {
  const Variant doResult = XmlV3KatValue(AKatDB, "KatDoResult");
  // A missing column and a Null value both count as true. IsNull is tested first, so AsBoolean is
  // not asked of a Null.
  std::string tag = "Class" + XmlV3Attr("resultListMode", XMLCourseType(doResult.IsNull() || doResult.AsBoolean()));
  // With no stage chosen (0 or less) the class carries no limit itself; LoadExportXMLV3KatExt then
  // writes the limits as RaceClass elements.
  if (AEtappe > 0 && AEtappe <= WKStageCount) {
    const std::string anz = XmlV3KatAnzTeiln(AKatDB, AEtappe);
    if (!anz.empty()) tag += XmlV3Attr("maxNumberOfCompetitors", anz);
  }
  tag += XmlV3Attr("sex", VarToGeschlechtStr(XmlV3KatValue(AKatDB, "Maennlich")));
  for (const auto& [column, attribute] : {std::pair{"AlterBis", "maxAge"}, std::pair{"AlterVon", "minAge"}}) {
    const std::string age = VarToIntStrEx(XmlV3KatValue(AKatDB, column), true, false, true);
    if (!age.empty()) tag += XmlV3Attr(attribute, age);
  }
  return XmlLine(XMLStartTag(tag));
}

// One fee a class can charge: the column with the amount, the name written for it, and whether it
// applies only to events over several stages.
struct TXmlV3KatFee {
  const char* Column;
  const char* Name;
  bool PerStage;
};

// Writes the fees in the order of the table below, so a new fee needs only a new entry there. The
// caller passes IsMTWK() as AMehrtage; when it is false, "Fee per stage" is left out even if the
// class has an amount for it.
std::string XmlV3KatFees(const TVersoTable& AKatDB, bool AMehrtage) {
  static const TXmlV3KatFee fees[] = {
      {"Startgeld", "Default", false}, {"Startgeld2", "Startfee 2", false}, {"StartgeldEt", "Fee per stage", true}};
  std::string text;
  for (const TXmlV3KatFee& fee : fees) {
    const std::string amount = XMLFloat(XmlV3KatValue(AKatDB, fee.Column));
    if (amount.empty() || (fee.PerStage && !AMehrtage)) continue;
    text += XmlLine(XMLStartTag("Fee")) + XmlLine(XMLElement("Name", fee.Name)) +
            XmlLine(XMLElement("Amount", amount)) + XmlLine(XMLEndTag("Fee"));
  }
  return text;
}

std::string XmlV3RaceClasses(const TVersoTable& AKatDB, int AEtappenAnz) {
  std::string text;
  // The stage count is capped at WKStageCount, so the loop asks for no column beyond the last
  // stage the competition can hold.
  for (int i = 1; i <= std::min<int>(AEtappenAnz, WKStageCount); ++i) {
    const std::string anz = XmlV3KatAnzTeiln(AKatDB, i);
    if (anz.empty()) continue;
    text += XmlLine(XMLStartTag("RaceClass" + XmlV3Attr("maxNumberOfCompetitors", anz)) + XMLEndTag("RaceClass"));
  }
  return text;
}

// Reads the row BahnenDB stands on, so the course must be located first. A Null length leaves the
// element out instead of claiming a course of 0 metres; 4.2 km is written as 4200.
std::string XmlV3CourseLength(const TVersoTable& ABahnenDB) {
  const TField* km = ABahnenDB.FieldByName("BahnKm");
  if (km->IsNull()) return {};
  return XmlLine(XMLElement("Length", IntToStr(CourseMetres(km->AsFloat()))));
}

// Follows the same rule as the length: Null writes nothing, while a stored 0 is written as 0. The
// value is a whole number already and needs no conversion.
std::string XmlV3CourseClimb(const TVersoTable& ABahnenDB) {
  const TField* hm = ABahnenDB.FieldByName("BahnHm");
  if (hm->IsNull()) return {};
  return XmlLine(XMLElement("Climb", IntToStr(hm->AsInteger())));
}

// The lists whose receivers register clubs want the clubs' addresses.
bool XmlV3ListWantsClubAddresses() {
  const std::string typ = XmlListenTyp();
  return typ == "EntryList" || typ == "CompetitorList";
}

// Goes over the same three numbers twice, once for addresses and once for contacts. If the first
// and third are found and the second is not, the result is address 1, address 3, contacts 1,
// contacts 3.
std::string XmlV3ClubAddresses(TVersoTable& AClubDB, TVersoTable* AdressDB) {
  const std::array<int, 3> ids = ClubAdressIdNrs(AClubDB);
  // The schema lists all addresses of an organisation before its contacts.
  std::string text;
  for (const int id : ids) text += TOLWKDaten::LoadExportXMLV3Adress(id, AdressDB, true, false);
  for (const int id : ids) text += TOLWKDaten::LoadExportXMLV3Adress(id, AdressDB, false, true);
  return text;
}

// The country code serves as both attribute and text: "SUI" gives a code of SUI and the content
// SUI. Organisations and persons share this under different tags.
std::string XmlV3CountryElement(const std::string& ATag, const std::string& ANat) {
  if (ANat.empty()) return {};
  return XmlLine(XMLStartTagAttr(ATag, "code", ANat) + XMLEscape(ANat) + XMLEndTag(ATag));
}

std::string XmlV3Address(const TOLAdressExport& ARec) {
  // These are exactly the five fields written below, so an Address element without content cannot
  // arise from a record that has, say, only a phone number.
  if (ARec.NachName.empty() && ARec.Vorname.empty() && ARec.Strasse.empty() && ARec.PLZ.empty() &&
      ARec.Ort.empty())
    return {};
  std::string text = XmlLine(XMLStartTag("Address"));
  // Trim removes the joining space when one of the names is missing: "Meier" without a first name
  // becomes "Meier", and two empty names give no CareOf at all.
  const std::string careOf = Trim(ARec.NachName + " " + ARec.Vorname);
  if (!careOf.empty()) text += XmlLine(XMLElement("CareOf", careOf));
  // The pairs hold pointers into ARec, so no string is copied. Their order is the order of the
  // elements in the document.
  for (const auto& [tag, value] : {std::pair{"Street", &ARec.Strasse}, std::pair{"ZipCode", &ARec.PLZ},
                                   std::pair{"City", &ARec.Ort}})
    if (!value->empty()) text += XmlLine(XMLElement(tag, *value));
  return text + XmlLine(XMLEndTag("Address"));
}

std::string XmlV3Contacts(const TOLAdressExport& ARec) {
  std::string text;
  // Each filled field becomes a Contact of its own, told apart by the type attribute. The value is
  // element content here, so it is escaped by hand and not by XMLElement.
  for (const auto& [type, value] : {std::pair{"PhoneNumber", &ARec.Tel}, std::pair{"MobilePhoneNumber", &ARec.Mobil},
                                    std::pair{"FaxNumber", &ARec.Fax}, std::pair{"EmailAddress", &ARec.EMail}})
    if (!value->empty()) text += XmlLine(XMLStartTagAttr("Contact", "type", type) + XMLEscape(*value) + XMLEndTag("Contact"));
  return text;
}

// A year alone gives a date only when it has four digits: a leftover
// two-digit year ("85") would otherwise become a birth in the year 85.
std::string XmlV3BirthDate(const TQVTeilnExport& ARec) {
  const std::string date = ExportBirthDate(ARec, 1000);
  return date.empty() ? std::string() : XmlLine(XMLElement("BirthDate", date));
}

}  // namespace

// The leading space lets callers append the result straight to a tag name or to another attribute:
// "Class" and maxAge 35 give Class maxAge="35". The value is escaped here, so callers must pass it
// raw or it would be escaped twice.
std::string XmlV3Attr(const std::string& AName, const std::string& AValue) {
  return " " + AName + "=\"" + XMLEscape(AValue) + "\"";
}

// Both parts are written even when empty, unlike the optional elements of a person.
std::string XmlV3PersonName(const std::string& AFamily, const std::string& AGiven) {
  return XmlLine(XMLStartTag("Name")) + XmlLine(XMLElement("Family", AFamily)) +
         XmlLine(XMLElement("Given", AGiven)) + XmlLine(XMLEndTag("Name"));
}

// The closing tag has no line end, so the caller has to add it. The other Event fragments,
// LoadExportXMLV3KatExt and the two course fragments do the same, while Organisation, Person and
// the short Class end their last line themselves.
std::string TOLWKDaten::LoadExportXMLV3WK() {
  // Without stages this level knows no date: the name alone.
  return XmlLine(XMLStartTag("Event")) + XmlLine(XMLElement("Name", Bez)) + XMLEndTag("Event");
}

std::string TQVWKDaten::LoadExportXMLV3WK() {
  // The event as a whole starts when its first stage starts; the stage arrays are read from index
  // 1.
  return XmlLine(XMLStartTag("Event")) + XmlLine(XMLElement("Name", Bez)) +
         XmlV3EventStart(EtappeNzDatum[1], EtappeNullZeit[1]) + XMLEndTag("Event");
}

std::string TQVWKDaten::LoadExportXMLV3WK(int AEtappe) {
  // A stage number beyond the stages the competition can hold names no
  // race; the event is then written without one.
  if (AEtappe <= 0 || AEtappe > WKStageCount) return LoadExportXMLV3WK();
  // With a stage chosen, the start belongs to the Race and the Event carries none of its own.
  return XmlLine(XMLStartTag("Event")) + XmlLine(XMLElement("Name", Bez)) + XmlLine(XMLStartTag("Race")) +
         XmlLine(XMLElement("RaceNumber", IntToStr(AEtappe))) +
         XmlLine(XMLElement("Name", EtappeName[AEtappe])) +
         XmlV3EventStart(EtappeNzDatum[AEtappe], EtappeNullZeit[AEtappe]) + XmlLine(XMLEndTag("Race")) +
         XMLEndTag("Event");
}

// The short form of a class, with number, name and sex only. Name holds the short name here, while
// LoadExportXMLV3KatExt puts the long one there and adds ShortName. The list type has no influence
// on either form.
std::string TOLWKDaten::LoadExportXMLV3Kat(int AIdNr, TVersoTable& KatDB, const std::string& /*AXMLTyp*/) {
  TOLKatExport rec;
  LoadKatExport(rec, AIdNr, KatDB, true, nullptr);
  if (!rec.KatOK) return {};
  return XmlLine(XMLStartTag("Class" + XmlV3Attr("sex", VarToGeschlechtStr(rec.Geschlecht)))) +
         XmlLine(XMLElement("Id", rec.KatNr)) + XmlLine(XMLElement("Name", rec.KatKurz)) +
         XmlLine(XMLEndTag("Class"));
}

std::string TQVWKDaten::LoadExportXMLV3KatExt(int AIdNr, int AEtappe, TVersoTable& KatDB,
                                              const std::string& /*AXMLTyp*/) const {
  // Locate must come first, since the helpers below read whatever row the table stands on.
  if (!KatDB.Locate("KatNr", Variant(AIdNr), 0)) return {};
  std::string text = XmlV3KatStartTag(KatDB, AEtappe);
  text += XmlLine(XMLElement("Id", VarToNumStr(KatDB.FieldByName("KatNr")->Value())));
  text += XmlLine(XMLElement("Name", KatDB.FieldByName("KatLang")->AsString()));
  text += XmlLine(XMLElement("ShortName", KatDB.FieldByName("KatKurz")->AsString()));
  text += XmlV3KatFees(KatDB, IsMTWK());
  // Written only when no stage was chosen; otherwise the start tag already states the limit of
  // that stage.
  if (AEtappe < 1) text += XmlV3RaceClasses(KatDB, IstEtappenAnz);
  return text + XMLEndTag("Class");
}

// Writes a course, with raceNumber only for a real stage (1 or more). An unknown course number
// gives an empty text.
std::string TQVWKDaten::LoadExportXMLV3Bahn(std::int32_t ABahnNr, int AEtappe, TVersoTable& BahnenDB) {
  if (!LocateCoursePart(BahnenDB, ABahnNr, 1)) return {};
  const std::string tag = AEtappe > 0 ? "Course" + XmlV3Attr("raceNumber", IntToStr(AEtappe)) : "Course";
  std::string text = XmlLine(XMLStartTag(tag)) + XmlLine(XMLElement("Id", IntToStr(ABahnNr))) +
                     XmlLine(XMLElement("Name", BahnenDB.FieldByName("Bez")->AsString())) +
                     XmlV3CourseLength(BahnenDB) + XmlV3CourseClimb(BahnenDB);
  std::int32_t anz = 0, mix = 0;
  // The row's name, length and climb are already in the text before the same table is handed on
  // for counting. The controls come in two counts that are added up: 12 and 3 are written as 15.
  GetPostenAnz(ABahnNr, BahnenDB, anz, mix);
  return text + XmlLine(XMLElement("NumberOfControls", IntToStr(anz + mix))) + XMLEndTag("Course");
}

// Presents a course as a class, with the course number as the class Id. It has no sex, ages or
// fees because nothing but the course row is read.
std::string TQVWKDaten::LoadExportXMLV3BahnAsKat(int AIdNr, TVersoTable& BahnenDB, const std::string& /*AXMLTyp*/) {
  if (!LocateCoursePart(BahnenDB, AIdNr, 1)) return {};
  return XmlLine(XMLStartTag("Class")) + XmlLine(XMLElement("Id", IntToStr(AIdNr))) +
         XmlLine(XMLElement("Name", BahnenDB.FieldByName("Bez")->AsString())) + XMLEndTag("Class");
}

// LoadClubExport comes first because the address numbers are later read from the row ClubDB stands
// on; nothing may move that cursor in between. Name and ShortName carry the same text.
std::string TOLWKDaten::LoadExportXMLV3Club(int AIdNr, TVersoTable& ClubDB, TVersoTable* AdressDB) {
  TOLClubExport rec;
  LoadClubExport(rec, AIdNr, ClubDB);
  if (!rec.ClubOK) return {};
  const std::string name = ClubAbkOrtStr(rec.Ort, rec.Abk);
  std::string text = XmlLine(XMLStartTag("Organisation")) + XmlLine(XMLElement("Id", rec.ClubNr)) +
                     XmlLine(XMLElement("Name", name)) + XmlLine(XMLElement("ShortName", name)) +
                     XmlV3CountryElement("Country", rec.Nat);
  if (XmlV3ListWantsClubAddresses()) text += XmlV3ClubAddresses(ClubDB, AdressDB);
  return text + XmlLine(XMLEndTag("Organisation"));
}

// The two flags let an organisation fetch addresses and contacts in separate passes, while a
// person takes both in one call. An address that is not found gives an empty text, so callers can
// append the result unchecked.
std::string TOLWKDaten::LoadExportXMLV3Adress(int AIdNr, TVersoTable* AdressDB, bool DoAdress, bool DoContact) {
  TOLAdressExport rec;
  LoadAdressExport(rec, AIdNr, AdressDB);
  if (!rec.AdressOK) return {};
  std::string text;
  if (DoAdress) text += XmlV3Address(rec);
  if (DoContact) text += XmlV3Contacts(rec);
  return text;
}

// The elements follow the order the 3.0 schema sets for a person: identifiers, name, birth date,
// nationality, address, contacts. Moving one of these lines would make the document invalid.
std::string TQVWKDaten::LoadExportXMLV3Person(const TQVTeilnExport& ARec, int AAdressIdNr, TVersoTable* AdressDB) {
  std::string text = XmlLine(XMLStartTagAttr("Person", "sex", ARec.Maennlich ? "M" : "F"));
  if (!ARec.DBIdNr.empty()) text += XmlLine(XMLElement("Id", ARec.DBIdNr));
  // The second Id is marked with its type, so a reader can tell it from the plain one above; a
  // person may have both, one or neither.
  if (!ARec.IOFIdNr.empty()) text += XmlLine(XMLStartTagAttr("Id", "type", "IOF") + XMLEscape(ARec.IOFIdNr) + XMLEndTag("Id"));
  text += XmlV3PersonName(ARec.NachName, ARec.Vorname);
  text += XmlV3BirthDate(ARec) + XmlV3CountryElement("Nationality", ARec.Nat);
  text += LoadExportXMLV3Adress(AAdressIdNr, AdressDB, true, true);
  return text + XmlLine(XMLEndTag("Person"));
}
