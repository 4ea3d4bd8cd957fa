/*
 * Turns table rows of participants, classes, courses, clubs and addresses into CSV lines, label
 * fields and IOF XML fragments, in version 2.0.3 or 3.0 as IOF3 says. The exporters mostly check
 * that their table is set, pick the provider for the version and wrap its fragment where the list
 * needs another element around it. An empty string means that there is nothing to write for the
 * row. Only the participant list keeps state from row to row: its result reader is made at the
 * first non-empty XML row and lives until EndExport.
 */
#include "eventdata/WKListExport.h"

#include <cstring>

#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKExportShared.h"
#include "eventdata/WKExportXmlV3.h"
#include "eventdata/WKLabelFields.h"
#include "eventdata/WKXmlFill.h"
#include "reports/ExportXml.h"
#include "reports/ReportFormat.h"

namespace {

bool IsStartOrResultList(const std::string& AListenTyp) {
  return AListenTyp == "StartList" || AListenTyp == "ResultList";
}

// A 2.0.3 class element around the id and short name a class or course
// fragment gives; the standard requires the sex attribute.
std::string ClassDataElement(const std::string& AFragment, const std::string& ASex) {
  // No fragment means no element at all, so that a missing class leaves no empty shell in the
  // list.
  if (AFragment.empty()) return {};
  return XMLStartTagAttr("Class", "sex", ASex) + XmlCrLf + AFragment + XmlCrLf + XMLEndTag("Class");
}

// A group must name its class or club even when the row behind the header
// is gone; the number stands in for the name.
std::string MissingGroupHeader(const std::string& AListenTyp, bool AIOF3, int AIdNr) {
  // Number 12 gives a Class with Id 12 and Name 12 in 3.0; in 2.0.3 it gives a ClubId of 12 for an
  // entry list and a ClassId of 12 for other types.
  const std::string id = std::to_string(AIdNr);
  if (AIOF3)
    return XMLStartTag("Class") + XmlCrLf + XMLElement("Id", id) + XmlCrLf + XMLElement("Name", id) +
           XmlCrLf + XMLEndTag("Class");
  return XMLElement(AListenTyp == "EntryList" ? "ClubId" : "ClassId", id);
}

// The person of a 2.0.3 contact: a person list holds persons, not contacts.
std::string ContactPerson(const std::string& AContact) {
  // The opening tag is searched without its closing bracket, so that one with attributes is found
  // too.
  const std::size_t start = AContact.find("<Person");
  const std::size_t end = AContact.rfind("</Person>");
  if (start == std::string::npos || end == std::string::npos) return {};
  // The length has to take in the end tag itself: with start 10 and end 50 it is 50 + 9 - 10 = 49
  // characters.
  return AContact.substr(start, end + std::strlen("</Person>") - start);
}

}  // namespace

std::string WKXmlGroupTag(const std::string& AListenTyp, bool AIOF3) {
  if (AListenTyp == "StartList") return "ClassStart";
  if (AListenTyp == "ResultList") return "ClassResult";
  // The only type whose group depends on the version: in 3.0 an entry list falls through to the
  // empty tag.
  if (AListenTyp == "EntryList" && !AIOF3) return "ClubEntry";
  return {};
}

// ---- participants ----------------------------------------------------------------------

TWKTeilnListExport::TWKTeilnListExport() = default;

// Defined here and not in the header, because the unique_ptr member needs the complete
// TWKXmlResultReader to delete it.
TWKTeilnListExport::~TWKTeilnListExport() = default;

std::string TWKTeilnListExport::CSVHeader() const {
  TQVWKDaten* wk = WKDaten();
  if (!wk) return {};
  return Gesamt ? wk->LoadExportCSVLabelTeilnGesamt() : wk->LoadExportCSVLabelTeilnTag();
}

std::string TWKTeilnListExport::CSVZeile(int AIdNr) const {
  TQVWKDaten* wk = WKDaten();
  // An unset participant table is treated like a missing competition; the mark keeps a visible
  // line for the row.
  if (!wk || !Tables.Teiln) return "???";
  const TWKZeitFormat zf = Options.ZeitFormat;
  const int layout = Options.NameLayout;
  if (Gesamt) return wk->LoadExportCSVTeilnGesamt(AIdNr, Etappe, zf, Options.NameIsTeam, layout, Tables);
  return wk->LoadExportCSVTeilnTag(AIdNr, Etappe, zf, Options.NameIsTeam, layout, Tables);
}

bool TWKTeilnListExport::WriteLabel(TLabelFeldWriter& AOut, int AIdNr) const {
  TQVWKDaten* wk = WKDaten();
  if (!wk || !Tables.Teiln) return false;
  // Gesamt plays no part in labels; the two MTAlle flags go to the provider instead.
  return wk->LoadLabelTeiln(AOut, AIdNr, Tables, Etappe, Options, IsMTAlle, DoMTAlle);
}

void TWKTeilnListExport::SetXMLFormat(TExportFormat& AFormat) const {
  AFormat.GroupTag = WKXmlGroupTag(AFormat.ListenTyp, IOF3);
  // Every 3.0 participant list starts with its event; one stage's list
  // names that stage's race.
  AFormat.IncludeEvent = true;
  AFormat.Etappe = Gesamt ? 0 : Etappe;
}

std::string TWKTeilnListExport::LoadExportXMLHeader(int AIdNr) {
  const std::string typ = XmlListenTyp();
  std::string text;
  // Without a club table the text stays empty, and the group is then named by its number below.
  if (!IOF3 && typ == "EntryList" && Tables.Club)
    text = TOLWKDaten::LoadExportXMLClub(AIdNr, *Tables.Club, Tables.Adress);
  else if (IsStartOrResultList(typ))
    text = BahnGruppen ? XMLBahnGruppe(AIdNr, typ) : XMLKatGruppe(AIdNr, typ);
  // Catches each way the text can stay empty: a table that is not set, a row that is gone or a
  // list type without a group of its own.
  return text.empty() ? MissingGroupHeader(typ, IOF3, AIdNr) : text;
}

std::string TWKTeilnListExport::XMLKatGruppe(int AKatNr, const std::string& AListenTyp) const {
  if (!Tables.Kat) return {};
  if (IOF3) return TOLWKDaten::LoadExportXMLV3Kat(AKatNr, *Tables.Kat, AListenTyp);
  return TOLWKDaten::LoadExportXMLKat(AKatNr, *Tables.Kat, AListenTyp);
}

std::string TWKTeilnListExport::XMLBahnGruppe(int ABahnNr, const std::string& AListenTyp) const {
  if (!Tables.Bahnen) return {};
  if (IOF3) return TQVWKDaten::LoadExportXMLV3BahnAsKat(ABahnNr, *Tables.Bahnen, AListenTyp);
  return TOLWKDaten::LoadExportXMLBahn(ABahnNr, *Tables.Bahnen, AListenTyp);
}

std::string TWKTeilnListExport::XMLTeiln(int AIdNr) {
  TQVWKDaten* wk = WKDaten();
  if (!wk || !Tables.Teiln) return {};
  const TWKZeitFormat zf = Options.ZeitFormat;
  const int layout = Options.NameLayout;
  const bool team = Options.NameIsTeam;
  if (IOF3)
    return Gesamt ? wk->LoadExportXMLV3TeilnGesamt(AIdNr, Etappe, zf, team, layout, Tables, PlatzMemDB)
                  : wk->LoadExportXMLV3TeilnTag(AIdNr, Etappe, zf, team, layout, Tables);
  // Only the providers over all stages take the place table; for a single stage it comes in
  // through the reader in LoadExportXMLZeile.
  return Gesamt ? wk->LoadExportXMLTeilnGesamt(AIdNr, Etappe, zf, team, layout, Tables, PlatzMemDB)
                : wk->LoadExportXMLTeilnTag(AIdNr, Etappe, zf, team, layout, Tables);
}

std::string TWKTeilnListExport::LoadExportXMLZeile(int AIdNr) {
  const std::string text = XMLTeiln(AIdNr);
  if (text.empty()) return text;
  // The reader takes stage, time format, version and place table as they are at this first row.
  // Changing these settings later has no effect on which values it was given until EndExport drops
  // it.
  if (!FResults) FResults = std::make_unique<TWKXmlResultReader>(Etappe, Options.ZeitFormat, IOF3, PlatzMemDB);
  return FResults->Fill(text, AIdNr);
}

// Without this, the next export from the same object would go on with the reader and settings of
// the last one.
void TWKTeilnListExport::EndExport() { FResults.reset(); }

// ---- classes, courses, clubs ------------------------------------------------------------

// These lists have neither groups nor an event: their rows sit right under
// the root.
void TWKListExport::SetListRoot(TExportFormat& AFormat, const char* AIOF3Root, const char* AIOF2Root) const {
  // Overwrites the list type the caller named, unlike a participant list, and resets the group,
  // event and stage, so that nothing set earlier in AFormat remains.
  AFormat.ListenTyp = IOF3 ? AIOF3Root : AIOF2Root;
  AFormat.GroupTag.clear();
  AFormat.IncludeEvent = false;
  AFormat.Etappe = 0;
}

void TWKKatListExport::SetXMLFormat(TExportFormat& AFormat) const { SetListRoot(AFormat, "ClassList", "ClassData"); }

std::string TWKKatListExport::LoadExportXMLZeile(int AIdNr) {
  TQVWKDaten* wk = WKDaten();
  if (!Kat) return {};
  const std::string typ = XmlListenTyp();
  // Only the 3.0 row needs an open competition; the 2.0.3 row is built from the class table alone.
  if (IOF3) return wk ? wk->LoadExportXMLV3KatExt(AIdNr, Etappe, *Kat, typ) : std::string();
  TOLKatExport rec;
  // The record is loaded for the sex, which goes into the attribute of the outer element, and to
  // learn whether the class exists.
  LoadKatExport(rec, AIdNr, *Kat, true, nullptr);
  if (!rec.KatOK) return {};
  return ClassDataElement(TOLWKDaten::LoadExportXMLKat(AIdNr, *Kat, typ), VarToGeschlechtStr(rec.Geschlecht));
}

void TWKBahnListExport::SetXMLFormat(TExportFormat& AFormat) const { SetListRoot(AFormat, "ClassList", "ClassData"); }

std::string TWKBahnListExport::LoadExportXMLZeile(int AIdNr) {
  if (!Bahnen) return {};
  if (IOF3) return TQVWKDaten::LoadExportXMLV3BahnAsKat(AIdNr, *Bahnen, XmlListenTyp());
  // A course has no sex of its own: everybody may run it.
  return ClassDataElement(TOLWKDaten::LoadExportXMLBahn(AIdNr, *Bahnen, XmlListenTyp()), "B");
}

void TWKClubListExport::SetXMLFormat(TExportFormat& AFormat) const {
  SetListRoot(AFormat, "OrganisationList", "ClubList");
}

void TWKAdressListExport::SetXMLFormat(TExportFormat& AFormat) const {
  SetListRoot(AFormat, "CompetitorList", "PersonList");
}

std::string TWKAdressListExport::LoadExportCSVHeader() { return TOLWKDaten::LoadExportCSVLabelAdress(""); }

std::string TWKAdressListExport::LoadExportCSVZeile(int AIdNr) {
  return TOLWKDaten::LoadExportCSVAdress(AIdNr, Adress);
}

std::string TWKClubListExport::LoadExportCSVHeader() {
  // Header and rows both derive the address columns from whether Adress is set, so it must not
  // change between them, or the columns no longer match.
  return TOLWKDaten::LoadExportCSVLabelClub(Adress != nullptr);
}

std::string TWKClubListExport::LoadExportCSVZeile(int AIdNr) {
  if (!Club) return {};
  return TOLWKDaten::LoadExportCSVClub(AIdNr, *Club, Adress, Adress != nullptr);
}

std::string TWKAdressListExport::LoadExportXMLZeile(int AIdNr) {
  if (!Adress) return {};
  // The 2.0.3 provider gives a whole contact, of which only the person part belongs in a
  // PersonList.
  if (!IOF3) return ContactPerson(TOLWKDaten::LoadExportXMLAdress(AIdNr, Adress));
  TOLAdressExport rec;
  LoadAdressExport(rec, AIdNr, Adress);
  // Checked before the wrapping starts, since the tags below would otherwise give a competitor
  // without a person's data.
  if (!rec.AdressOK) return {};
  // The name is put before the address part, as the 3.0 schema fixes the order of the elements
  // within Person.
  return XMLStartTag("Competitor") + XmlCrLf + XMLStartTag("Person") + XmlCrLf +
         XmlV3PersonName(rec.NachName, rec.Vorname) +
         TOLWKDaten::LoadExportXMLV3Adress(AIdNr, Adress, true, true) + XMLEndTag("Person") + XmlCrLf +
         XMLEndTag("Competitor");
}

std::string TWKClubListExport::LoadExportXMLZeile(int AIdNr) {
  if (!Club) return {};
  if (IOF3) return TOLWKDaten::LoadExportXMLV3Club(AIdNr, *Club, Adress);
  return TOLWKDaten::LoadExportXMLClub(AIdNr, *Club, Adress);
}
