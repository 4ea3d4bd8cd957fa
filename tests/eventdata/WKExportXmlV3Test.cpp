// The IOF XML 3.0 building blocks of a real competition, byte for byte:
// event, classes, courses, organisations, addresses and persons, the rows
// that are missing, and class, course and organisation lists built from
// them that the official schema accepts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WKExportXmlV3Support.h"
#include "eventdata/OLWKDaten.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKDatenAllg.h"
#include "platform/rtl/DateTime.h"

namespace w_k_export_xml_v3_test {

namespace {

using namespace xml_v3_test_support;

// The fragment is a function, not a finished string, so it is built only when ExpectCases reaches
// its row. A row can therefore change fixture state, such as the current list, just before its own
// call, and that change stays in force for the rows after it.
struct TFragmentCase {
  const char* Name;
  std::function<std::string()> Fragment;
  std::string Expected;
};

// When the text holds no line break, find returns npos and substr gives back the whole text, so
// the empty fragment of a missing class would stay empty.
std::string FirstLine(const std::string& AText) { return AText.substr(0, AText.find("\r\n")); }

// The competition's name holds an ampersand and angle brackets, so every event case also checks
// the escaping. The element is left open here; each expectation appends its own start time or race
// and the closing tag.
const std::string kEventName = "<Event>\r\n<Name>OL &amp; Co &lt;Cup&gt;</Name>\r\n";
// The address block of address number 3. Clubs, the address tests and the person test expect the
// same text, so a change to that row shows in all of them. It ends in a line break so that further
// blocks can be appended directly.
const std::string kMusterAddress =
    "<Address>\r\n<CareOf>Muster Hans</CareOf>\r\n<Street>Weg 1</Street>\r\n<ZipCode>3000</ZipCode>\r\n"
    "<City>Bern</City>\r\n</Address>\r\n";
// The phone number comes before the e-mail address. Contacts from a second address follow after
// both, as the competitor list case for organisations shows.
const std::string kMusterContacts =
    "<Contact type=\"PhoneNumber\">031</Contact>\r\n<Contact type=\"EmailAddress\">h@ol.ch</Contact>\r\n";

class WKExportXmlV3Test : public TWKExportXmlV3Test {
protected:
  // The base SetUp has to run first, because the loop dereferences the three tables it opened.
  void SetUp() override {
    TWKExportXmlV3Test::SetUp();
    // The rows added after the base fixture opened its cursors.
    for (TVersoTable* table : {Kat.get(), Club.get(), Adress.get()}) table->Refresh();
  }
  // The full form needs the open competition as well as the class row, because the number of
  // stages held decides which fees and race classes appear. Stage 0 stands for all stages.
  std::string KatExt(int AIdNr, int AEtappe) { return Daten->LoadExportXMLV3KatExt(AIdNr, AEtappe, *Kat, "ClassList"); }
  // The stage becomes the raceNumber attribute; with -1 the attribute is left out.
  std::string Course(int ABahnNr, int AEtappe) { return Daten->LoadExportXMLV3Bahn(ABahnNr, AEtappe, *Bahnen); }
  // The kind of list is no parameter here. The result depends on the last UseList call, so a test
  // must choose the list before calling this.
  std::string ClubXml(int AClubNr) { return TOLWKDaten::LoadExportXMLV3Club(AClubNr, *Club, Adress.get()); }

  // The rows run in order on one fixture. EXPECT_EQ lets the later rows run after a mismatch, and
  // the name tells which row failed.
  static void ExpectCases(const std::vector<TFragmentCase>& ACases) {
    for (const TFragmentCase& c : ACases) EXPECT_EQ(c.Fragment(), c.Expected) << c.Name;
  }
  static void ExpectValid(const std::string& ADocument) {
    iofxml::ExpectValidDocument(ADocument, true);
  }
};

// The event of a document names the open competition: a folder scan that
// read another competition last must not lend its name or date.
TEST_F(WKExportXmlV3Test, TheEventComesFromTheOpenCompetition) {
  // A name and date unlike the fixture's own: if the export read them from here, the document
  // would show "Scanned elsewhere" and 2001-01-01 in place of 2026-06-13.
  WKListInfo.Bez = "Scanned elsewhere";
  WKListInfo.Datum = EncodeDate(2001, 1, 1);
  // Without a race the event itself carries the start time; with a race it moves inside the Race
  // element. The text ends without a line break after the closing tag.
  const std::string withoutRace = kEventName +
                                  "<StartTime>\r\n<Date>2026-06-13</Date>\r\n<Time>09:00:00.000</Time>\r\n"
                                  "</StartTime>\r\n</Event>";
  // Stages 4 and 7 differ on purpose. Stage 4 is one the competition can hold, so its race is
  // written with its number and an empty name, and only the start time is dropped. Stage 7 falls
  // back to the same text as no stage at all.
  ExpectCases({
      {"no race", [&] { return Daten->LoadExportXMLV3WK(); }, withoutRace},
      {"stage 0", [&] { return Daten->LoadExportXMLV3WK(0); }, withoutRace},
      {"stage 2", [&] { return Daten->LoadExportXMLV3WK(2); },
       kEventName +
           "<Race>\r\n<RaceNumber>2</RaceNumber>\r\n<Name>Lang</Name>\r\n<StartTime>\r\n<Date>2026-06-14</Date>\r\n"
           "<Time>10:30:00.000</Time>\r\n</StartTime>\r\n</Race>\r\n</Event>"},
      // A stage the competition cannot hold names no race (and reads no
      // stage data beyond the last).
      {"stage 7", [&] { return Daten->LoadExportXMLV3WK(7); }, withoutRace},
      {"stage without a date", [&] { return Daten->LoadExportXMLV3WK(4); },
       kEventName + "<Race>\r\n<RaceNumber>4</RaceNumber>\r\n<Name></Name>\r\n</Race>\r\n</Event>"},
  });
}

// The short form uses the short name as Name ("Offen") and ends in a line break. The full form
// puts the long name there, moves the short one to ShortName and ends without a line break, so
// callers joining fragments must add one.
TEST_F(WKExportXmlV3Test, ClassesInBothForms) {
  // Class 3 limits stage 1 to 40 and stage 3 to 30 competitors and has no limit for stage 2. Over
  // all stages this gives two RaceClass elements, 40 and 30, with none for stage 2. For a single
  // stage the limit becomes an attribute of Class instead: 40 for stage 1, and no attribute for
  // stage 2.
  ExpectCases({
      {"short form, sex from a Null column", [&] { return TOLWKDaten::LoadExportXMLV3Kat(2, *Kat, "EntryList"); },
       "<Class sex=\"B\">\r\n<Id>2</Id>\r\n<Name>D21</Name>\r\n</Class>\r\n"},
      {"short form, men", [&] { return TOLWKDaten::LoadExportXMLV3Kat(FullKat, *Kat, "EntryList"); },
       "<Class sex=\"M\">\r\n<Id>3</Id>\r\n<Name>Offen</Name>\r\n</Class>\r\n"},
      {"full form, all stages", [&] { return KatExt(FullKat, 0); },
       "<Class resultListMode=\"UnorderedNoTimes\" sex=\"M\" maxAge=\"18\" minAge=\"12\">\r\n<Id>3</Id>\r\n"
       "<Name>Offen lang</Name>\r\n<ShortName>Offen</ShortName>\r\n"
       "<Fee>\r\n<Name>Default</Name>\r\n<Amount>20.00</Amount>\r\n</Fee>\r\n"
       "<Fee>\r\n<Name>Fee per stage</Name>\r\n<Amount>7.50</Amount>\r\n</Fee>\r\n"
       "<RaceClass maxNumberOfCompetitors=\"40\"></RaceClass>\r\n"
       "<RaceClass maxNumberOfCompetitors=\"30\"></RaceClass>\r\n</Class>"},
      {"full form, stage 1", [&] { return FirstLine(KatExt(FullKat, 1)); },
       "<Class resultListMode=\"UnorderedNoTimes\" maxNumberOfCompetitors=\"40\" sex=\"M\" maxAge=\"18\" "
       "minAge=\"12\">"},
      {"full form, stage 2 without a count", [&] { return FirstLine(KatExt(FullKat, 2)); },
       "<Class resultListMode=\"UnorderedNoTimes\" sex=\"M\" maxAge=\"18\" minAge=\"12\">"},
      {"full form of a bare class", [&] { return KatExt(1, 0); },
       "<Class resultListMode=\"Default\" sex=\"B\">\r\n<Id>1</Id>\r\n<Name>Herren 21</Name>\r\n"
       "<ShortName>H21</ShortName>\r\n</Class>"},
      {"missing class, short", [&] { return TOLWKDaten::LoadExportXMLV3Kat(99, *Kat, "EntryList"); }, ""},
      {"missing class, full", [&] { return KatExt(99, 0); }, ""},
  });
}

TEST_F(WKExportXmlV3Test, AOneStageCompetitionHasNoFeePerStage) {
  // Only the stage count in memory changes. The class row still holds its fee per stage and the
  // limit for stage 3, so the export itself has to leave them out.
  Daten->IstEtappenAnz = 1;
  EXPECT_EQ(KatExt(FullKat, 1).find("Fee per stage"), std::string::npos);
  // This check asks for stage 0, because only the form over all stages would list the limit of
  // stage 3; the call for stage 1 would pass without proving anything.
  EXPECT_EQ(KatExt(FullKat, 0).find("maxNumberOfCompetitors=\"30\""), std::string::npos) << "stage 3 is not held";
}

TEST_F(WKExportXmlV3Test, Courses) {
  // A missing length or climb drops its element, but the number of controls is written even when
  // it is 0. Written as a class, a course keeps only its number and name.
  ExpectCases({
      {"with race, length in metres", [&] { return Course(Kurs, 2); },
       "<Course raceNumber=\"2\">\r\n<Id>1</Id>\r\n<Name>Bahn A</Name>\r\n<Length>4500</Length>\r\n"
       "<Climb>120</Climb>\r\n<NumberOfControls>3</NumberOfControls>\r\n</Course>"},
      {"without race, length or climb", [&] { return Course(KursOhneLaenge, -1); },
       "<Course>\r\n<Id>2</Id>\r\n<Name>Bahn B &amp; &lt;C&gt;</Name>\r\n<NumberOfControls>0</NumberOfControls>\r\n"
       "</Course>"},
      {"as a class", [&] { return TQVWKDaten::LoadExportXMLV3BahnAsKat(KursOhneLaenge, *Bahnen, "ClassList"); },
       "<Class>\r\n<Id>2</Id>\r\n<Name>Bahn B &amp; &lt;C&gt;</Name>\r\n</Class>"},
      {"missing course", [&] { return Course(9, 1); }, ""},
      {"missing course as a class", [&] { return TQVWKDaten::LoadExportXMLV3BahnAsKat(9, *Bahnen, "ClassList"); },
       ""},
  });
}

// Entry lists register the clubs with their addresses (all addresses
// before all contacts, as the schema orders them); other lists do not.
TEST_F(WKExportXmlV3Test, Organisations) {
  // The closing tag is left off so that the entry list case can put address and contacts between
  // the country and the end of the element.
  const std::string bern = "<Organisation>\r\n<Id>5</Id>\r\n<Name>OLG Bern</Name>\r\n<ShortName>OLG Bern</ShortName>\r\n"
                           "<Country code=\"SUI\">SUI</Country>\r\n";
  // The order of the rows matters. The first one runs before any UseList call and so shows the
  // fixture's initial list; the result list row then proves that the addresses disappear again
  // after two lists that had them. The second address of the awkward club adds a mobile and a fax
  // number but no Address element.
  ExpectCases({
      {"start list", [&] { return ClubXml(5); }, bern + "</Organisation>\r\n"},
      {"entry list", [&] { UseList("EntryList"); return ClubXml(5); },
       bern + kMusterAddress + kMusterContacts + "</Organisation>\r\n"},
      {"competitor list, two addresses, escaped name", [&] { UseList("CompetitorList"); return ClubXml(AwkwardClub); },
       "<Organisation>\r\n<Id>6</Id>\r\n<Name>A&amp;B &lt;Nord&gt;</Name>\r\n<ShortName>A&amp;B &lt;Nord&gt;</ShortName>\r\n"
       "<Country code=\"GER\">GER</Country>\r\n" + kMusterAddress + kMusterContacts +
       "<Contact type=\"MobilePhoneNumber\">079 &amp; 1</Contact>\r\n<Contact type=\"FaxNumber\">031 9</Contact>\r\n"
       "</Organisation>\r\n"},
      {"result list", [&] { UseList("ResultList"); return ClubXml(5); }, bern + "</Organisation>\r\n"},
      {"missing club", [&] { return ClubXml(99); }, ""},
  });
}

TEST_F(WKExportXmlV3Test, AddressesAndContacts) {
  // The two flags choose the address block and the contacts separately, which allows a club to
  // write all its addresses before the first contact. Number 0 and a null table must give empty
  // text, since a person without an address is exported with exactly these values.
  ExpectCases({
      {"address only", [&] { return TOLWKDaten::LoadExportXMLV3Adress(3, Adress.get(), true, false); }, kMusterAddress},
      {"contacts only", [&] { return TOLWKDaten::LoadExportXMLV3Adress(3, Adress.get(), false, true); },
       kMusterContacts},
      {"no name or place: no address element",
       [&] { return TOLWKDaten::LoadExportXMLV3Adress(ContactsOnly, Adress.get(), true, false); }, ""},
      {"missing address", [&] { return TOLWKDaten::LoadExportXMLV3Adress(42, Adress.get(), true, true); }, ""},
      {"number 0", [&] { return TOLWKDaten::LoadExportXMLV3Adress(0, Adress.get(), true, true); }, ""},
      {"no table", [&] { return TOLWKDaten::LoadExportXMLV3Adress(3, nullptr, true, true); }, ""},
  });
}

TEST_F(WKExportXmlV3Test, APersonWithIdsNationalityAndAddress) {
  TQVTeilnExport rec;
  rec.Maennlich = false;
  rec.DBIdNr = "DB10";
  rec.IOFIdNr = "IOF<10>";
  // The byte F6 must come out unchanged, as only markup characters are escaped in a fragment. The
  // hex escape ends at the h because that is no hex digit; a letter from a to f in its place would
  // be read as part of the escape.
  rec.NachName = "Meier & S\xF6hne";
  rec.Vorname = "Anna";
  rec.GebDatum = EncodeDate(1990, 5, 17);
  rec.XMLJgg = 1990;
  rec.Nat = "SUI";
  // The plain Id comes before the one typed IOF, and the address and contacts of address 3 close
  // the element after the nationality.
  EXPECT_EQ(TQVWKDaten::LoadExportXMLV3Person(rec, 3, Adress.get()),
            "<Person sex=\"F\">\r\n<Id>DB10</Id>\r\n<Id type=\"IOF\">IOF&lt;10&gt;</Id>\r\n"
            "<Name>\r\n<Family>Meier &amp; S\xF6hne</Family>\r\n<Given>Anna</Given>\r\n</Name>\r\n"
            "<BirthDate>1990-05-17</BirthDate>\r\n<Nationality code=\"SUI\">SUI</Nationality>\r\n" +
                kMusterAddress + kMusterContacts + "</Person>\r\n");
}

TEST_F(WKExportXmlV3Test, BirthDates) {
  struct TBirthCase {
    const char* Name;
    TDateTime GebDatum;
    // The year counts only when GebDatum is 0, and it then becomes 1 January of that year: 1980
    // gives 1980-01-01.
    std::int32_t Jgg;
    std::string Expected;
  };
  // The rows sit on both sides of the limits: 1000 is written and 999 is not, and 10000 is dropped
  // as well. A dropped year leaves out the whole BirthDate element rather than writing an empty
  // one.
  const TBirthCase cases[] = {
      {"date of birth", EncodeDate(1990, 5, 17), 1990, "<BirthDate>1990-05-17</BirthDate>\r\n"},
      {"year only", 0, 1980, "<BirthDate>1980-01-01</BirthDate>\r\n"},
      {"year 0 is no year", 0, 0, ""},
      {"the first four-digit year", 0, 1000, "<BirthDate>1000-01-01</BirthDate>\r\n"},
      {"a year of three digits", 0, 999, ""},
      {"a leftover two-digit year", 0, 85, ""},
      {"year 1", 0, 1, ""},
      {"year beyond the calendar", 0, 10000, ""},
      {"no year", 0, -1, ""},
  };
  for (const TBirthCase& c : cases) {
    TQVTeilnExport rec;
    rec.NachName = "Frei";
    rec.GebDatum = c.GebDatum;
    rec.XMLJgg = c.Jgg;
    // Address number 0 and no table leave the address out, so the birth date is the only part that
    // varies. The empty given name is still written.
    const std::string person = TQVWKDaten::LoadExportXMLV3Person(rec, 0, nullptr);
    EXPECT_EQ(person,
              "<Person sex=\"M\">\r\n<Name>\r\n<Family>Frei</Family>\r\n<Given></Given>\r\n</Name>\r\n" + c.Expected +
                  "</Person>\r\n")
        << c.Name;
    // The validation reports its failures from inside a helper, so the trace is needed to name the
    // birth date case.
    SCOPED_TRACE(c.Name);
    // The schema types BirthDate as a date, which needs at least four digits for the year, so a
    // bare 999 or 85 would fail here. The rows without a date prove that the element may be
    // missing.
    ExpectValid(Document("CompetitorList", {"<Competitor>\r\n" + person + "</Competitor>\r\n"}));
  }
}

// Every block in a document of its kind, with the awkward names in it.
TEST_F(WKExportXmlV3Test, ClassAndOrganisationListsAreValid) {
  ExpectValid(Document("ClassList", {KatExt(1, 0), KatExt(2, 0), KatExt(FullKat, 0), KatExt(FullKat, 1),
                                     TQVWKDaten::LoadExportXMLV3BahnAsKat(Kurs, *Bahnen, "ClassList"),
                                     TQVWKDaten::LoadExportXMLV3BahnAsKat(KursOhneLaenge, *Bahnen, "ClassList")}));
  // The list must be chosen before the clubs are built. Without it their addresses and contacts
  // would be left out, and the order of those blocks would go unchecked.
  UseList("EntryList");
  ExpectValid(Document("OrganisationList", {ClubXml(5), ClubXml(AwkwardClub)}));
}

// Courses, the event with a race and short classes meet in a start list's
// class groups.
TEST_F(WKExportXmlV3Test, EventClassesAndCoursesInAStartListAreValid) {
  // The short class ends in its own line break but a course does not, hence the one added between
  // the two courses. The class has to precede the courses in the group.
  const std::string group = Group("ClassStart", TOLWKDaten::LoadExportXMLV3Kat(FullKat, *Kat, "StartList") +
                                                    Course(Kurs, 1) + "\r\n" + Course(KursOhneLaenge, 1),
                                  {});
  ExpectValid(Document("StartList", {Daten->LoadExportXMLV3WK(1), group}));
  // The event without a race is checked in a document of its own, with no class group.
  ExpectValid(Document("StartList", {Daten->LoadExportXMLV3WK()}));
}

}  // namespace

}  // namespace w_k_export_xml_v3_test
