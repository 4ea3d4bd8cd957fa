// The toolbox's cursors, window centring, printer setup, ini lists, person
// names, routes and the list of reserve stations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/AllgemeinDesktop.h"
#include "foundation/AllgemeinLists.h"
#include "foundation/AllgemeinNetwork.h"
#include "foundation/AllgemeinText.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/rtl/IniFiles.h"
#include "tests/support/TempFolder.h"

namespace allgemein_test {

namespace {

// ---- Cursors and waiting --------------------------------------------------------

TEST(AllgemeinCursor, CursorsPumpMessagesAroundTheChange) {
  // SetHourglassCursor and SetDefaultCursor take no argument, so the scripted service has to exist
  // before they are called; its fields record what they did.
  TScriptedAppService app;
  SetHourglassCursor();
  EXPECT_EQ(app.Cursor, crHourGlass);
  // Two pumps belong to one cursor change, and the counter is never reset, so the second change
  // brings it to 4.
  EXPECT_EQ(app.ProcessCount, 2);
  SetDefaultCursor();
  EXPECT_EQ(app.Cursor, crDefault);
  EXPECT_EQ(app.ProcessCount, 4);
}

TEST(AllgemeinCursor, WaitMsPumpsUntilTheTimeHasPassed) {
  TScriptedAppService app;
  app.Tick = 1000;
  app.TickStep = 10;
  WaitMs(100);
  // The scripted clock gains 10 per step: ten pumps take it from 1000 to 1100, which is exactly
  // the 100 ms asked for.
  EXPECT_EQ(app.ProcessCount, 10);
  EXPECT_EQ(app.Tick, 1100u);
}

TEST(AllgemeinCursor, WaitMsEndsWhenTheCounterWraps) {
  TScriptedAppService app;
  // One step of 0x20 passes the 32-bit limit and leaves the counter at 0x10. An unsigned
  // difference would give 32 ms and keep waiting for the full 1000, so the single pump expected
  // below shows that the wrap itself ends the wait.
  app.Tick = 0xFFFFFFF0u;
  app.TickStep = 0x20;
  WaitMs(1000);
  EXPECT_EQ(app.ProcessCount, 1);
}

TEST(AllgemeinCursor, WaitZeroPumpsOnce) {
  TScriptedAppService app;
  // Even a wait of no length gives pending messages one turn, so the pump has to come before the
  // time check.
  WaitMs(0);
  EXPECT_EQ(app.ProcessCount, 1);
}

// ---- Centring ---------------------------------------------------------------------

TEST(AllgemeinCenterForm, Geometry) {
  struct Case {
    const char* what;
    TCenterFormGeometry g;
    TPoint expected;
  };
  // The owner's rectangle is also stored as the main form's, but HasMainForm is set only when the
  // two are the same window. That way a case with another owner cannot pass by centring on the
  // main form.
  auto over = [](TRect form, TRect owner, bool ownerIsMain, TRect client, TRect work) {
    TCenterFormGeometry g;
    g.Form = form;
    g.HasOwnerForm = true;
    g.OwnerForm = owner;
    g.OwnerIsMainForm = ownerIsMain;
    g.HasMainForm = ownerIsMain;
    g.MainForm = owner;
    g.MainFormClient = client;
    g.WorkArea = work;
    g.Screen = Rect(0, 0, 1920, 1080);
    return g;
  };
  // Without an owner the main form is the reference: (1000 - 200) / 2 = 400 and (800 - 100) / 2 =
  // 350.
  TCenterFormGeometry onMain;
  onMain.Form = Bounds(0, 0, 200, 100);
  onMain.HasMainForm = true;
  onMain.MainForm = Rect(0, 0, 1000, 800);
  // With neither owner nor main form the screen is used: (1920 - 200) / 2 = 860 and (1080 - 100) /
  // 2 = 490. The form's own position of 5, 5 has no influence.
  TCenterFormGeometry onScreen;
  onScreen.Form = Bounds(5, 5, 200, 100);
  onScreen.Screen = Rect(0, 0, 1920, 1080);
  // The work area ends at 900 and the screen at 1080, so a result limited by the one cannot be
  // mistaken for the other.
  const TRect work = Rect(0, 0, 1920, 900);
  // Centring comes first, then the limits. In the third case 500 + (300 - 400) / 2 = 450 is raised
  // to the client top 530, but the form would then end at 930, so it moves up to 900 - 400 = 500.
  // With an owner that is not the main form the client area does not count and 450 stays. In the
  // last case -99 / 2 gives -49 and so 51; rounding down would give 50.
  const Case cases[] = {
      {"over an owner", over(Bounds(0, 0, 200, 100), Rect(100, 100, 500, 400), false, {}, work), {200, 200}},
      {"owner is main, above its client area",
       over(Bounds(0, 0, 200, 280), Rect(0, 0, 400, 300), true, Rect(0, 30, 400, 300), work), {100, 30}},
      {"owner is main, below the work area",
       over(Bounds(0, 0, 200, 400), Rect(0, 500, 400, 800), true, Rect(0, 530, 400, 800), work), {100, 500}},
      {"below the work area, owner not main",
       over(Bounds(0, 0, 200, 400), Rect(0, 500, 400, 800), false, Rect(0, 530, 400, 800), work), {100, 450}},
      {"over the main window", onMain, {400, 350}},
      {"on the screen", onScreen, {860, 490}},
      {"negative raised to 0", over(Bounds(0, 0, 200, 100), Rect(-300, -200, 0, 0), false, {}, work), {0, 0}},
      {"div truncates toward zero",
       over(Bounds(0, 0, 200, 200), Rect(100, 100, 201, 201), false, {}, work), {51, 51}},
  };
  for (const Case& c : cases) EXPECT_EQ(CenterFormPos(c.g), c.expected) << c.what;
}

// ---- Printer ------------------------------------------------------------------------

struct PrinterCase {
  const char* what;
  std::vector<std::string> names;
  // Index into names; -1 means that no default printer is set.
  int defaultIndex;
  // Printers that are listed by name but whose driver does not answer; choosing one falls back to
  // the default.
  std::set<std::string> broken;
  bool refuseMode;
  std::string wanted;
  // A value of -1 leaves that setting untouched; with both at -1 the device mode is not written at
  // all.
  int paperSize, paperBin;
  // The index of the chosen printer, or -1 when there is none to choose or when the requested
  // device mode could not be set.
  int expectedIndex;
  TPrinterDeviceMode expectedMode;
  // Paper size and bin go out together, so asking for both still costs one write.
  int expectedModeWrites;
};

TEST(AllgemeinPrinter, SetupPrinter) {
  const std::vector<std::string> three{"Laser", "Inkjet", "PDF"};
  // The last two rows find their printer at index 0 and still expect -1: a failed paper setting
  // makes the whole setup fail, and the mode stays as it was with no write counted.
  const PrinterCase cases[] = {
      {"named printer", three, 0, {}, false, "Inkjet", -1, -1, 1, {-1, -1}, 0},
      {"name without regard to case", three, 0, {}, false, "pdf", -1, -1, 2, {-1, -1}, 0},
      {"driver does not answer: default", three, 2, {"Inkjet"}, false, "Inkjet", -1, -1, 2, {-1, -1}, 0},
      {"unknown name: default", three, 0, {}, false, "Plotter", -1, -1, 0, {-1, -1}, 0},
      {"empty name: default", three, 1, {}, false, "", -1, -1, 1, {-1, -1}, 0},
      {"no printer and no default", {}, -1, {}, false, "Laser", -1, -1, -1, {-1, -1}, 0},
      {"unknown name, no default", three, -1, {}, false, "Plotter", -1, -1, -1, {-1, -1}, 0},
      {"paper size only", three, 0, {}, false, "Laser", DMPAPER_A5, -1, 0, {DMPAPER_A5, -1}, 1},
      {"paper bin only", three, 0, {}, false, "Laser", -1, DMBIN_MANUAL, 0, {-1, DMBIN_MANUAL}, 1},
      {"both", three, 0, {}, false, "Laser", DMPAPER_A4, DMBIN_LOWER, 0, {DMPAPER_A4, DMBIN_LOWER}, 1},
      {"device mode refused", three, 0, {}, true, "Laser", DMPAPER_A4, -1, -1, {-1, -1}, 0},
      {"paper size unknown to the driver", three, 0, {}, false, "Laser", 4711, -1, -1, {-1, -1}, 0},
  };
  for (const PrinterCase& c : cases) {
    // A new fake for each case starts the write counter and the current mode afresh; a shared one
    // would carry settings from row to row.
    TFakePrinter printer;
    printer.Names = c.names;
    printer.DefaultIndex = c.defaultIndex;
    printer.BrokenDrivers = c.broken;
    printer.RefuseDeviceMode = c.refuseMode;
    EXPECT_EQ(SetupPrinter(c.wanted, poLandscape, c.paperSize, c.paperBin), c.expectedIndex) << c.what;
    EXPECT_EQ(printer.CurrentMode.PaperSize, c.expectedMode.PaperSize) << c.what;
    EXPECT_EQ(printer.CurrentMode.DefaultSource, c.expectedMode.DefaultSource) << c.what;
    EXPECT_EQ(printer.DeviceModeWrites, c.expectedModeWrites) << c.what;
    // Orientation is only checked after a successful setup, because a failed one promises nothing
    // about it.
    if (c.expectedIndex >= 0) {
      EXPECT_EQ(printer.CurrentOrientation, poLandscape) << c.what;
    }
  }
}

TEST(AllgemeinPrinter, WithoutAnyPrinterInstalled) {
  // No fake is created in this test, and the answer is still the plain -1 of a failed setup, not
  // an exception.
  EXPECT_EQ(SetupPrinter("Laser", poPortrait, DMPAPER_A4, -1), -1);
}

// ---- Ini lists --------------------------------------------------------------------

class AllgemeinIniList : public ::testing::Test {
protected:
  // Must stay declared before Ini: members are initialised in order of declaration and Ini's
  // initialiser asks Folder for its path. Destruction runs the other way, so the ini object goes
  // before the folder.
  TTempFolder Folder;
  std::unique_ptr<TIniFile> Ini = std::make_unique<TIniFile>(Folder.File("list.ini"));
};

TEST_F(AllgemeinIniList, RoundTripAndShorterRewrite) {
  TStringList list;
  for (const char* s : {"first", "second value", "C:/third"}) list.Add(s);
  WriteIniList(*Ini, "Recent", list);
  EXPECT_EQ(Ini->ReadInteger("Recent", "Count", -1), 3);

  TStringList read;
  // Left in on purpose: three entries after reading prove that ReadIniList empties the list first.
  read.Add("stale");
  ReadIniList(*Ini, "Recent", read);
  ASSERT_EQ(read.Count(), 3);
  EXPECT_EQ(read[1], "second value");

  TStringList shorter;
  shorter.Add("only");
  // The section is spelled in lower case here and must still hit the one written above.
  WriteIniList(*Ini, "recent", shorter);
  // Rewriting has to remove the old items as well as lower the count, or Item1 and Item2 would
  // stay behind in the file.
  EXPECT_FALSE(Ini->ValueExists("Recent", "Item1"));
  ReadIniList(*Ini, "Recent", read);
  ASSERT_EQ(read.Count(), 1);
  EXPECT_EQ(read[0], "only");
}

TEST_F(AllgemeinIniList, MissingAndDamagedCounts) {
  TStringList read;
  read.Add("stale");
  ReadIniList(*Ini, "Nothing", read);
  EXPECT_EQ(read.Count(), 0);

  // The stored count cannot be trusted as a loop limit or a size to reserve. The section holds
  // three keys, Count included, and the result may not exceed that.
  Ini->WriteString("Damaged", "Count", "2000000000");
  Ini->WriteString("Damaged", "Item0", "a");
  Ini->WriteString("Damaged", "Item1", "b");
  ReadIniList(*Ini, "Damaged", read);
  EXPECT_LE(read.Count(), 3);
  EXPECT_EQ(read[0], "a");

  // A negative count reads as an empty list, and the entries left from the section before are
  // cleared too.
  Ini->WriteString("Negative", "Count", "-4");
  ReadIniList(*Ini, "Negative", read);
  EXPECT_EQ(read.Count(), 0);
}

// An entry the file cannot take costs no other: the rest is written and
// the refusal names the entry; an entry taken out of a file costs no later
// one when read.
TEST_F(AllgemeinIniList, OneBadEntryLosesNoOther) {
  TStringList list;
  // The explicit length of 5 keeps the NUL inside the string; without it the text would end after
  // "zw".
  const std::string entries[] = {"eins", std::string("zw\0ei", 5), "drei", "vier"};
  for (const std::string& entry : entries) list.Add(entry);
  try {
    // The exception must come only after the remaining entries are written; stopping at the second
    // one would lose "drei" and "vier".
    WriteIniList(*Ini, "ServerList", list);
    ADD_FAILURE() << "the NUL was written";
  } catch (const EIniFileException& e) {
    EXPECT_NE(e.Message().find("NUL"), std::string::npos) << e.Message();
  }
  TStringList read;
  ReadIniList(*Ini, "ServerList", read);
  ASSERT_EQ(read.Count(), 3);
  EXPECT_EQ(read[0] + "," + read[1] + "," + read[2], "eins,drei,vier");

  Ini->EraseSection("Gaps");
  // A count of 5 covers Item0 to Item4. The missing Item1 and Item3 are skipped, not returned as
  // blanks, and Item5 lies outside the count.
  const std::pair<const char*, const char*> gaps[] = {{"Count", "5"},  {"Item0", "a"},       {"Item2", "c"},
                                                      {"Item4", "e"}, {"Item5", "beyond"}, {"Itemx", "no"}};
  for (const auto& [key, value] : gaps) Ini->WriteString("Gaps", key, value);
  ReadIniList(*Ini, "Gaps", read);
  ASSERT_EQ(read.Count(), 3);
  EXPECT_EQ(read[0] + "," + read[1] + "," + read[2], "a,c,e");
}

// A count made anew covers every item present, gaps included, so that the
// reader takes each one; a section without items gets no count.
TEST_F(AllgemeinIniList, ACountIsRebuiltFromTheItemsPresent) {
  // The new count is the highest item number plus one, not the number of items: Item2 and Item0
  // alone give 3. Reading then follows the item numbers, not the order of the keys. A Count of -1
  // is the default passed to ReadInteger and means that the key is absent.
  const struct {
    std::vector<std::pair<const char*, const char*>> Keys;
    bool Rebuilt;
    int Count;
    const char* Read;
  } cases[] = {
      {{{"Item0", "a"}, {"Item1", "b"}, {"Item2", "c"}}, true, 3, "a,b,c"},
      {{{"Item2", "c"}, {"Item0", "a"}}, true, 3, "a,c"},
      {{{"Count", "0"}, {"Item0", "a"}, {"Itemx", "no"}}, true, 1, "a"},
      {{{"Itemx", "no"}, {"Name", "n"}}, false, -1, ""},
      {{}, false, -1, ""},
  };
  for (const auto& c : cases) {
    // The cases share one section, so keys left from the previous row would otherwise enter the
    // new count.
    Ini->EraseSection("L");
    for (const auto& [key, value] : c.Keys) Ini->WriteString("L", key, value);
    EXPECT_EQ(RebuildIniListCount(*Ini, "L"), c.Rebuilt);
    EXPECT_EQ(Ini->ReadInteger("L", "Count", -1), c.Count);
    TStringList read;
    ReadIniList(*Ini, "L", read);
    std::string joined;
    for (int i = 0; i < read.Count(); ++i) joined += (i ? "," : "") + read[i];
    EXPECT_EQ(joined, c.Read);
  }
}

// ---- Object slots, person names, routes --------------------------------------------------

TEST(AllgemeinLists, CompareObjectIntsSortsByTheHeldNumber) {
  TStringList list(true);
  list.AddObject("c", new TIntObject(30));
  list.AddObject("a", new TIntObject(-5));
  list.AddObject("none", nullptr);
  list.AddObject("b", new TIntObject(7));
  // The entry without an object comes out before -5, so a null slot is not treated as the number
  // 0, which would put it between -5 and 7.
  list.CustomSort(CompareObjectInts);
  std::vector<std::string> order;
  for (int i = 0; i < list.Count(); ++i) order.push_back(list[i]);
  EXPECT_EQ(order, (std::vector<std::string>{"none", "a", "b", "c"}));
  EXPECT_EQ(CompareObjectInts(list, 0, 99), 0);  // an error counts as equal
}

struct FakeField {
  std::string Value;
  std::string AsString() const { return Value; }
};
// GetPersonName needs no common base class, only FieldByName returning something with AsString. A
// name not in the map makes at() throw, so asking for a wrong field fails the test.
struct FakeDataSet {
  std::map<std::string, FakeField> Fields;
  FakeField* FieldByName(const std::string& name) { return &Fields.at(name); }
};

TEST(AllgemeinPersonName, Layouts) {
  // Both parts are trimmed before they are joined, and the separator appears only when neither is
  // empty. An unknown layout such as 7 is treated like 0. The last row uses single-byte umlauts,
  // which must pass through unchanged.
  struct Case {
    std::string name, vorname;
    int layout;
    std::string expected;
  } cases[] = {
      {"Muster", "Hans", 0, "Hans Muster"},
      {"Muster", "Hans", 1, "Muster Hans"},
      {"Muster", "Hans", 2, "Muster, Hans"},
      {"Muster", "Hans", 7, "Hans Muster"},
      {" Muster ", "  Hans", 2, "Muster, Hans"},
      {"", "Hans", 2, "Hans"},
      {"Muster", "", 2, "Muster"},
      {"", "Hans", 1, "Hans"},
      {"Muster", "", 1, "Muster"},  // no trailing blank
      {"Muster", " ", 0, "Muster"},
      {"", "", 0, ""},
      {"M\xFCller", "J\xF6rg", 0, "J\xF6rg M\xFCller"},
  };
  for (const Case& c : cases) {
    FakeDataSet ds;
    // The suffix "2" handed to GetPersonName is appended to both field names.
    ds.Fields["Name2"].Value = c.name;
    ds.Fields["Vorname2"].Value = c.vorname;
    EXPECT_EQ(GetPersonName(ds, c.layout, "2"), c.expected) << c.name << "|" << c.vorname << "|" << c.layout;
  }
}

TEST(AllgemeinInternet, DefaultRouteInterfaces) {
  // A default route has destination and mask zero and the lowest flag bit, "up", set. The first
  // eth0 row qualifies; the second and the wlan0 row lead to particular networks.
  const std::string v4 =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
      "wlan0\t0002A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
      "tun9\t00000000\t00000000\t0000\t0\t0\t0\t00000000\t0\t0\t0\n";  // not up
  // Here the prefix length follows the destination and the flags stand just before the interface
  // name. The first row has a prefix, hex 40, and so is no default route; the lo row has zero
  // destination and prefix, but its flags 00200200 lack the "up" bit.
  const std::string v6 =
      "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 00000100 00000001 00000000 00000001 enp3s0\n"
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fe800000000000000000000000000001 00000400 00000002 00000000 00000003 enp3s0\n"
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n";
  EXPECT_EQ(DefaultRouteInterfaces(v4, v6), (std::vector<std::string>{"eth0", "enp3s0"}));
  EXPECT_TRUE(DefaultRouteInterfaces("", "").empty());
  // Lines with too few columns are passed over without an error.
  EXPECT_TRUE(DefaultRouteInterfaces("garbage\n\n", "x y z\n").empty());
}

// ---- Reserve stations -------------------------------------------------------------------

TEST(AllgemeinReservePosten, AddSortFindClone) {
  TReservePostenListe liste;
  liste.AddObject(45, 145);
  liste.AddObject(31, 200);
  liste.AddObject(45, 99);
  liste.AddObject(31, 131);
  EXPECT_EQ(liste.Count(), 4);
  // The entry's data sits in the object slot; its text stays empty, so sorting by text could not
  // order the list.
  EXPECT_EQ(liste[0], "");

  liste.SortList();
  // OrgCodeNr decides first and ResCodeNr breaks ties, both compared as numbers: 99 comes before
  // 145, which a text comparison would reverse.
  const std::pair<int, int> sorted[] = {{31, 131}, {31, 200}, {45, 99}, {45, 145}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(liste.Posten(i).OrgCodeNr, sorted[i].first);
    EXPECT_EQ(liste.Posten(i).ResCodeNr, sorted[i].second);
  }
  EXPECT_TRUE(liste.HasRp(45, 99));
  // The pair is ordered: the same two numbers the other way round are a different entry.
  EXPECT_FALSE(liste.HasRp(99, 45));
  EXPECT_FALSE(liste.HasRp(45, 100));

  TReservePostenListe copy;
  // Clone writes into its argument; this entry must be gone afterwards, which shows that the
  // target is replaced and not extended.
  copy.AddObject(1, 2);
  liste.Clone(copy);
  ASSERT_EQ(copy.Count(), 4);
  EXPECT_FALSE(copy.HasRp(1, 2));
  EXPECT_TRUE(copy.HasRp(31, 200));
  EXPECT_NE(&copy.Posten(0), &liste.Posten(0));  // copies, not shared items

  // Emptying the source must leave the clone usable, which would fail if both lists held the same
  // objects.
  liste.Clear();
  EXPECT_EQ(liste.Count(), 0);
  EXPECT_TRUE(copy.HasRp(45, 145));
}

}  // namespace

}  // namespace allgemein_test
