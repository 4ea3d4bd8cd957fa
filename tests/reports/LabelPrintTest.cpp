// The label printer without a real device: the print list and its
// operations, labels placed row by row over sheets, the size check, field
// drawing (styles, alignment, fixed texts, pictures, chip label pictures),
// multi lines and blocks, and the printer device on the scriptable printer.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/AllgemeinFonts.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Exceptions.h"
#include "reports/GWLabelPrint.h"
#include "reports/GWLabelPrintBase.h"
#include "reports/GWLabels.h"
#include "reports/GWReportPrint.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/support/TempFolder.h"

namespace label_print_test {

namespace {

constexpr const char* LabelFile = "L000000123.gwlbl";
// Field ids as they appear, written out as numbers, in the third place of the field strings below.
// Changing one here means changing those strings too.
constexpr int NameId = 20, OrtId = 21, EndId = 22;

// Field strings: Feldname,"FixedText",FeldId,XPos,YPos,Breite,Format,font.
std::string LayoutText(int ARows, int ACols, const std::vector<std::string>& AFields,
                       const std::vector<std::string>& APictures = {}) {
  std::string text = "[General]\nVer=V120\nRelDate=20200101\n[LayoutNames]\nL0=Standard\n[LayoutDates]\n"
                     "L0=20200101\n[L0_Printer]\nRows=" +
                     std::to_string(ARows) + "\nCols=" + std::to_string(ACols) + "\n[L0_FieldList]\n";
  // The position in AFields becomes the key number, and with it the field's index in
  // PrintFeldListe that the tests compare against.
  for (std::size_t i = 0; i < AFields.size(); ++i) text += "Field" + std::to_string(i) + "=" + AFields[i] + "\n";
  text += "[L0_Pictures]\n";
  for (std::size_t i = 0; i < APictures.size(); ++i) text += "Pic" + std::to_string(i) + "=" + APictures[i] + "\n";
  // The text ends with a line break. This matters, because a file whose last line lacks one is
  // refused as cut short.
  return text;
}

// A device of its own for the drawing tests: a recording canvas, 10 pixels
// per mm, y downwards.
class TTestLabelPrinter : public TGWLabelPrintBase {
public:
  using TGWLabelPrintBase::TGWLabelPrintBase;
  // The size check belongs to the start of printing, not to the constructor, so tests see
  // untrimmed widths until Print has run.
  void InitPrinter() override {
    SetPrintFont(DefaultFont());
    CheckFeldSizes();
  }
  // Starts a further page of the recording. The first sheet needs no call, as the canvas records
  // on page 1 from the beginning.
  void NewPage() override {
    ++aktLabelNr;
    Rec.StartPage();
  }
  // The canvas has to be set before anything is drawn, and the size check in InitPrinter has to
  // come before the list, so that trimmed and dropped fields are drawn as such.
  void Print() override {
    PrintCanvas = &Rec;
    InitPrinter();
    PrintDruckListe();
  }
  TRecordingCanvas Rec;
};

// The test framework builds a new fixture for each test, so files, printer settings and messages
// do not carry over from one to the next.
class LabelPrint : public ::testing::Test, protected rpttest::TReportTestEnv {
protected:
  LabelPrint() {
    Printer.Names = {"Etiketten"};
    Printer.DefaultIndex = 0;
    // 10 pixels per mm, no unprintable border: 200 x 280 mm.
    Printer.Metrics = {200, 280, 2000, 2800, 2000, 2800, 0, 0};
    // The same sheet as in Printer.Metrics, but with the members in another order. Keep the two in
    // step, or positions no longer match the 10 pixels per mm.
    Layout.PageMetrics = {2000, 200, 2800, 280, 2000, 2800, 0, 0, 2000, 2800};
    Layout.SetReportId(123);
  }
  // Has to run before the print object is created, because that object reads the layout from the
  // file in its constructor.
  void Write(int ARows, int ACols, const std::vector<std::string>& AFields,
             const std::vector<std::string>& APictures = {}) {
    WriteUser(LabelFile, LayoutText(ARows, ACols, AFields, APictures));
  }
  std::vector<TCanvasOp> TextOps(const TRecordingCanvas& ACanvas) const {
    std::vector<TCanvasOp> ops;
    for (const TCanvasOp& op : ACanvas.Ops)
      if (op.Kind == TCanvasOp::opText) ops.push_back(op);
    return ops;
  }
  // Gives the print list as "text@index", where the index points into PrintFeldListe. Indexes from
  // 9990 up mark entries without a field: 9990 a chip picture, 9995 a header, 9999 the start of a
  // label.
  std::vector<std::string> Entries(const TGWLabelPrintBase& APrint) const {
    std::vector<std::string> entries;
    for (int i = 0; i < APrint.DruckListe.Count(); ++i)
      entries.push_back(APrint.DruckListe[i] + "@" + std::to_string(APrint.DruckListe.FeldIndex(i)));
    return entries;
  }

  // As with the files, print objects are not handed these two. A test changes Printer before or
  // after creating a print object, depending on which step is to notice it.
  TFakePrinter Printer;
  TScriptedMessageService Messages;
  TGWLabelLayout Layout;
};

// ---- The print list ----------------------------------------------------------------------

TEST_F(LabelPrint, WriteFeldFindsTheNthFieldOfAnIdOrEveryOne) {
  Write(1, 1, {"Name,\"\",20,5,10,60,0,", "Ort,\"\",21,5,20,60,0,", "Name,\"\",20,5,30,60,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.WriteNewHeader();
  print.WriteNewLabel();
  // Counts from 1 among the fields with this id: the second name field is index 2, since the Ort
  // field lies between them.
  print.WriteFeld("a", NameId, 2);
  print.WriteFeld("b", OrtId, 2);  // the id occurs once: nothing
  // 0 stands for all fields of the id, which gives the two entries c@0 and c@2.
  print.WriteFeld("c", NameId, 0);
  // An id the layout does not have is ignored, so callers can offer data without asking first.
  print.WriteFeld("d", 99, -1);
  print.WriteEmit("chip.bmp");
  EXPECT_EQ(Entries(print), (std::vector<std::string>{"NH@9995", "NL@9999", "a@2", "c@0", "c@2", "chip.bmp@9990"}));
  EXPECT_EQ(print.GetSerienFeldCount(NameId), 2);
  EXPECT_EQ(print.GetSerienFeldCount(99), 0);
}

TEST_F(LabelPrint, AddToFeldTextPrefixesTheLastEntryOfThatField) {
  Write(1, 1, {"Name,\"\",20,5,10,60,0,", "Ort,\"\",21,5,20,60,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.WriteNewLabel();
  print.WriteFeld("Erster", NameId, 1);
  print.WriteNewLabel();
  print.WriteFeld("Zweiter", NameId, 1);
  print.WriteFeld("Bern", OrtId, 1);
  // 0 takes the last entry with this id. The search passes over Bern, stops at Zweiter and leaves
  // Erster on the earlier label alone.
  print.AddToFeldText("Nr. ", NameId, 0);
  print.AddToFeldText("x", NameId, 3);  // no third name field: nothing
  EXPECT_EQ(Entries(print),
            (std::vector<std::string>{"NL@9999", "Erster@0", "NL@9999", "Nr. Zweiter@0", "Bern@1"}));
}

TEST_F(LabelPrint, DeleteFieldsRemovesOnlyTheCurrentLabelsEntries) {
  Write(1, 1, {"Name,\"\",20,5,10,60,0,", "Ort,\"\",21,5,20,60,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.WriteNewLabel();
  print.WriteFeld("A", NameId, 1);
  print.WriteNewLabel();
  print.WriteFeld("B", NameId, 1);
  print.WriteNewHeader();
  print.WriteFeld("Bern", OrtId, 1);
  print.WriteFeld("C", NameId, 1);
  // The current label reaches back to the last NL entry. The header in between does not end it, so
  // both B and C go, while A on the label before stays.
  print.DeleteFields(NameId);
  EXPECT_EQ(Entries(print), (std::vector<std::string>{"NL@9999", "A@0", "NL@9999", "NH@9995", "Bern@1"}));
}

TEST_F(LabelPrint, FeldtextAllSkipsFixedTextsAndLines) {
  Write(1, 1, {"Text,\"fix\",0,5,10,60,0,", "Linie,\"\",11,0,15,60,0,", "Name,\"\",20,5,20,60,0,",
               "Ort,\"\",21,5,30,60,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.WriteFeldtextAll("Muster");
  // Fixed texts (id 0) and lines (id 11) are drawn from the layout itself and need no entry, which
  // leaves indexes 2 and 3.
  EXPECT_EQ(Entries(print), (std::vector<std::string>{"Muster@2", "Muster@3"}));
}

TEST_F(LabelPrint, PrintsWhatTheFileHoldsNotUnsavedChanges) {
  Write(1, 1, {"Name,\"\",20,5,10,60,0,"});
  ASSERT_TRUE(Layout.ReadFromFile("", 0, false));
  // These changes stay in memory. The print object reads its own copy from the file and so still
  // has one field and one column.
  Layout.FeldListe.Clear();
  Layout.AnzSpalten = 4;
  TTestLabelPrinter print("Titel", Layout);
  EXPECT_EQ(print.PrintFeldListe.Count(), 1);
  EXPECT_EQ(print.PrintLabelLayout->AnzSpalten, 1);
  // The list is the one inside the print object's own layout, so trimming and moving fields while
  // printing leaves the caller's layout as it was.
  EXPECT_EQ(&print.PrintFeldListe, &print.PrintLabelLayout->FeldListe);
}

TEST_F(LabelPrint, RemoveGrafikAndPdfPrinterNames) {
  Write(1, 1, {}, {"/pics/Logo.png,5,10,20,0,", "/pics/logo2.png,5,30,20,0,"});
  TTestLabelPrinter print("Titel", Layout);
  // The name is compared without folder and extension and whatever its case, but as a whole:
  // Logo.png goes, logo2.png stays.
  print.RemoveGrafik("LOGO");
  ASSERT_EQ(print.PrintGrafikListe.Count(), 1);
  EXPECT_EQ(print.PrintGrafikListe.Items(0).Dateiname, "/pics/logo2.png");
  print.RemoveGrafik("fehlt");
  EXPECT_EQ(print.PrintGrafikListe.Count(), 1);
  for (const auto& [name, pdf] : {std::pair("Microsoft Print to PDF", true), std::pair("pdf writer", false),
                                  std::pair("Laser", false)}) {
    // Set after the print object was created and still noticed, so the printer name is taken from
    // the caller's layout and not from the copy read from the file.
    Layout.Drucker = name;
    EXPECT_EQ(print.IsPdfPrinter(), pdf) << name;
  }
  // The flag wins over the name, which is still "Laser" from the last round.
  print.IsPDF = true;
  EXPECT_TRUE(print.IsPdfPrinter());
}

// ---- Sheets ------------------------------------------------------------------------------

TEST_F(LabelPrint, TwentyFiveLabelsOnThreeByEightTakeTwoSheets) {
  Write(8, 3, {"Name,\"\",20,5,10,60,0,"});
  TTestLabelPrinter print("Titel", Layout);
  // A sheet has 8 x 3 = 24 places, so the 25th label is the first one on a second sheet.
  for (int i = 1; i <= 25; ++i) {
    print.WriteNewLabel();
    print.WriteFeld("L" + std::to_string(i), NameId, 1);
  }
  print.Print();
  EXPECT_EQ(print.Rec.Texts(1).size(), 24u);
  EXPECT_EQ(print.Rec.Texts(2), std::vector<std::string>{"L25"});
  // One sheet change, hence one NewPage call, which is what raises this number.
  EXPECT_EQ(print.aktLabelNr, 1);
  const TGWLabelLayout& layout = *print.PrintLabelLayout;
  // 2000 / 3 and 2800 / 8 pixels. The 2 pixels left over in the width stay unused at the right.
  ASSERT_EQ(layout.LabelBreite, 666);
  ASSERT_EQ(layout.LabelHoehe, 350);
  // Row by row: L2 beside L1, L4 below it; L25 back at column 1, row 1.
  const TCanvasOp* l1 = print.Rec.FindText("L1");
  const TCanvasOp* l2 = print.Rec.FindText("L2");
  const TCanvasOp* l4 = print.Rec.FindText("L4");
  const TCanvasOp* l25 = print.Rec.FindText("L25");
  ASSERT_TRUE(l1 && l2 && l4 && l25);
  EXPECT_EQ(l1->X, 50);
  // One label width further right, then the same 5 mm inside the label as L1.
  EXPECT_EQ(l2->X, 666 + 50);
  EXPECT_EQ(l4->X, 50);
  EXPECT_EQ(l4->Y - l1->Y, 350);
  EXPECT_EQ(l25->X, l1->X);
  EXPECT_EQ(l25->Y, l1->Y);
  EXPECT_EQ(l1->Y, 100 + 3);  // baseline on 10 mm, the descent below it
}

TEST_F(LabelPrint, AnEmptyListDrawsNothing) {
  Write(8, 3, {"Text,\"fix\",0,5,10,60,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.Print();
  // Fixed texts belong to a label, so without an NL entry not even they are drawn.
  EXPECT_TRUE(print.Rec.Ops.empty());
  // The position before the first label: column 0 of row 1, from where the first label steps to
  // column 1.
  EXPECT_EQ(print.aktSpalte, 0);
  EXPECT_EQ(print.aktReihe, 1);
}

TEST_F(LabelPrint, EveryLabelGetsItsFixedTextsLinesAndPictures) {
  TTempFolder folder;
  const std::string logo = folder.File("logo.png");
  // The file has to exist because missing pictures are skipped. Its content does not matter, as
  // the recording canvas takes the size from Rec.Pictures.
  std::ofstream(logo) << "x";
  Write(1, 2, {"Text,\"Fest\",0,5,10,60,1,", "Linie,\"\",11,2,20,40,0,"},
        {logo + ",2,15,10,0,", folder.File("fehlt.png") + ",2,15,10,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.Rec.Pictures[logo] = TSize{200, 100};
  print.WriteNewLabel();
  print.WriteNewLabel();
  print.Print();
  std::vector<TCanvasOp> pictures, lines;
  for (const TCanvasOp& op : print.Rec.Ops) {
    if (op.Kind == TCanvasOp::opPicture) pictures.push_back(op);
    if (op.Kind == TCanvasOp::opLine) lines.push_back(op);
  }
  EXPECT_EQ(print.Rec.Texts(), (std::vector<std::string>{"Fest", "Fest"}));
  ASSERT_EQ(pictures.size(), 2u);  // the missing file is skipped
  // The second label starts at 1000 pixels, half the sheet, and the picture lies 2 mm inside it.
  EXPECT_EQ(pictures[1].Clip.Left, 1000 + 20);
  // A picture's YPos is its lower edge: 15 mm down, with the picture standing on that line.
  EXPECT_EQ(pictures[1].Clip.Bottom, 150);
  EXPECT_EQ(pictures[1].Clip.Top, 150 - 50);  // 100 wide: half as high
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].X, 20);
  EXPECT_EQ(lines[0].X2, 20 + 400);
  EXPECT_EQ(lines[0].Y, 200);  // the weight's half (1 div 2) above
}

TEST_F(LabelPrint, TestModeFramesLabelsAndTexts) {
  Write(1, 2, {"Name,\"\",20,5,10,60,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.testModus = true;
  // An unusual width, to prove that the frames are drawn with a pen of 1 and that the old width
  // comes back afterwards.
  print.Rec.Pen().Width = 3;
  print.WriteNewLabel();
  print.WriteFeld("Name", NameId, 1);
  print.Print();
  int frameLines = 0;
  for (const TCanvasOp& op : print.Rec.Ops) frameLines += op.Kind == TCanvasOp::opLine ? 1 : 0;
  // Four lines around the label and four around the text. The sheet's second place gets no frame
  // because no label was written for it.
  EXPECT_EQ(frameLines, 8);  // the label and the text
  EXPECT_EQ(print.Rec.Ops[0].PenWidth, 1);
  EXPECT_EQ(print.Rec.Pen().Width, 3);
  EXPECT_EQ(print.Rec.FindText("Name")->Y, 100);  // no descent in test mode
}

// ---- Size check --------------------------------------------------------------------------

struct TSizeCase {
  const char* What;
  const char* Feld;
  // -1 stands for a field that was dropped; it stays in the list but is not drawn.
  int Breite;  // after the check, device pixels
  bool Warns;
};

class LabelSizeCheck : public LabelPrint, public ::testing::WithParamInterface<TSizeCase> {};

// Two columns and four rows: labels of 100 x 70 mm.
TEST_P(LabelSizeCheck, TrimsOrDropsWhatLeavesTheLabel) {
  const TSizeCase& c = GetParam();
  Write(4, 2, {c.Feld});
  TTestLabelPrinter print("Titel", Layout);
  print.WriteNewLabel();
  print.WriteFeld("Wert", NameId, 0);
  print.Print();
  EXPECT_EQ(print.PrintFeldListe.Feld(0).Breite, c.Breite);
  // Nothing is shown for a field that fits or one of width 1000, and one warning in the other
  // cases.
  EXPECT_EQ(Messages.Shown.size(), c.Warns ? 1u : 0u);
  if (c.Warns) {
    EXPECT_EQ(Messages.Shown[0].Caption, "Warnung");
    EXPECT_EQ(Messages.Shown[0].Text,
              "Einige Felder passen nicht auf das verwendete Etikett.\r\nUeberpruefen Sie bitte ggf. die "
              "Druckereinstellung und das Layout.");
  }
  EXPECT_EQ(print.Rec.FindText("Wert") != nullptr, c.Breite >= 0);
}

// At 10 mm, 60 mm fit and stay 600 pixels. A width of 1000 means up to the edge and becomes 900
// without a warning. From 90 mm only 10 mm are left, so 60 becomes 100 pixels with a warning. A
// field that starts exactly on the edge, at 70 mm down or 100 mm across, is already outside and is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Fields, LabelSizeCheck,
    ::testing::Values(TSizeCase{"fits", "Name,\"\",20,10,10,60,0,", 600, false},
                      TSizeCase{"full width", "Name,\"\",20,10,10,1000,0,", 900, false},
                      TSizeCase{"60 mm from 90 mm", "Name,\"\",20,90,10,60,0,", 100, true},
                      TSizeCase{"on the foot", "Name,\"\",20,10,70,60,0,", -1, true},
                      TSizeCase{"right of the label", "Name,\"\",20,100,10,60,0,", -1, true}),
    [](const auto& AInfo) {
      std::string name = AInfo.param.What;
      // Test names may not contain blanks or other such signs, so "60 mm from 90 mm" becomes
      // 60_mm_from_90_mm. The cast is needed because isalnum is undefined for negative char
      // values.
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(LabelPrint, QuietPrinterPostsTheWarningToItsWindow) {
  // The field starts on the foot of the 70 mm high label and the picture at 120 mm on a label 100
  // mm wide, so both have to go.
  Write(4, 2, {"Name,\"\",20,10,70,60,0,"}, {"/x.png,120,5,10,0,"});
  std::vector<std::pair<void*, int>> posted;
  SetLabelMessagePoster([&](void* AWindow, int AMsg) { posted.emplace_back(AWindow, AMsg); });
  int window = 0;
  // Just an address to recognise again; the poster gets it back unchanged.
  Layout.OwnerWindow = &window;
  TTestLabelPrinter print("Titel", Layout);
  print.KeepQuiet = true;
  print.Print();
  // The poster is global and refers to the local vector, so it has to be removed before the test
  // returns.
  SetLabelMessagePoster(nullptr);
  EXPECT_TRUE(Messages.Shown.empty());
  ASSERT_EQ(posted.size(), 1u);  // one warning for the field and the picture
  EXPECT_EQ(posted[0].first, &window);
  EXPECT_EQ(posted[0].second, 1048);
  // A dropped picture stays in the list and is marked by XPos -1, as a field is by its width.
  EXPECT_EQ(print.PrintGrafikListe.Items(0).XPos, -1);
}

// ---- Fields ------------------------------------------------------------------------------

TEST_F(LabelPrint, StyleCharactersAddToTheFontOfOneEntry) {
  Write(1, 1, {"Name,\"\",20,5,10,60,0,", "Ort,\"\",21,5,20,60,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.WriteNewLabel();
  // The literal is split on purpose: in "\x03Fett" the F and e are hex digits and would be read as
  // part of the escape. The leading control characters set the style and are not part of the
  // printed text.
  print.WriteFeld(std::string("\x01\x03") + "Fett", NameId, 1);
  print.WriteFeld(std::string("\x06") + "Normal", OrtId, 1);
  print.Print();
  const TCanvasOp* fett = print.Rec.FindText("Fett");
  const TCanvasOp* normal = print.Rec.FindText("Normal");
  ASSERT_TRUE(fett && normal);
  EXPECT_EQ(fett->Font.Style(), (TFontStyles{fsBold, fsUnderline}));
  // The second field shows no trace of the bold underline of the first, so the style is taken back
  // after its entry.
  EXPECT_TRUE(normal->Font.Style().Empty());
}

TEST_F(LabelPrint, OwnFontsHoldForTheirFieldOnly) {
  Write(1, 1, {"Name,\"\",20,5,10,60,0,Courier New,14,,1,clBlack,0", "Ort,\"\",21,5,20,60,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.WriteNewLabel();
  print.WriteFeld("Gross", NameId, 1);
  print.WriteFeld("Klein", OrtId, 1);
  print.Print();
  EXPECT_EQ(print.Rec.FindText("Gross")->Font.Size(), 14);
  // The default font returns after a field with its own font. Otherwise Klein would be printed in
  // 14 points as well.
  EXPECT_EQ(print.Rec.FindText("Klein")->Font.Size(), Layout.DefaultFont->Size());
}

struct TAlignCase {
  int Format;
  int X;  // left edge of the 3 characters (21 pixels) in a field from 50 to 150
};

class LabelAlignment : public LabelPrint, public ::testing::WithParamInterface<TAlignCase> {};

TEST_P(LabelAlignment, PlacesTheTextInItsField) {
  // 5 mm from the left and 10 mm wide gives the field from 50 to 150 pixels; the parameter goes
  // into the Format place.
  Write(1, 1, {"Name,\"\",20,5,10,10," + std::to_string(GetParam().Format) + ","});
  TTestLabelPrinter print("Titel", Layout);
  print.WriteNewLabel();
  print.WriteFeld("abc", NameId, 1);
  print.Print();
  const TCanvasOp* op = print.Rec.FindText("abc");
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->X, GetParam().X);
  // The clip is the whole field whatever the alignment, so a text that is too long is cut at the
  // field's edges and does not run into its neighbour.
  EXPECT_EQ(op->Clip.Left, 50);
  EXPECT_EQ(op->Clip.Right, 150);
}

// Centred: 79 spare pixels, 39 to the left and the odd one to the right.
INSTANTIATE_TEST_SUITE_P(Formats, LabelAlignment,
                         ::testing::Values(TAlignCase{0, 50}, TAlignCase{1, 50 + 39}, TAlignCase{2, 150 - 21}));

TEST_F(LabelPrint, ChipLabelPictureFillsEveryPlaceHolderAndGoes) {
  TTempFolder folder;
  const std::string chip = folder.File("chip.bmp");
  std::ofstream(chip) << "x";
  // The 1 in the last place makes a picture a place holder. The third has 0 there and keeps its
  // own file, which does not exist and is therefore skipped.
  Write(1, 1, {}, {"leer.bmp,5,20,30,1,", "leer.bmp,50,20,30,1,", folder.File("logo.bmp") + ",5,50,30,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.Rec.Pictures[chip] = TSize{300, 300};
  print.WriteNewLabel();
  print.WriteEmit(chip);
  print.Print();
  std::vector<int> lefts;
  for (const TCanvasOp& op : print.Rec.Ops)
    if (op.Kind == TCanvasOp::opPicture && op.Text == chip) lefts.push_back(op.Clip.Left);
  EXPECT_EQ(lefts, (std::vector<int>{50, 500}));
  // Printing deletes the chip picture, so callers must pass a temporary file that nobody needs
  // afterwards.
  EXPECT_FALSE(FileExists(chip));
}

TEST_F(LabelPrint, CopyrightLineSitsAtTheLabelsFoot) {
  Write(4, 2, {});
  // AppReportLabel is global and would change later tests. It is read during InsertCopyRight, so
  // it can be put back directly after that call.
  const std::string saved = AppReportLabel;
  AppReportLabel = "(c) Stelvar";
  TTestLabelPrinter print("Titel", Layout);
  // -1 asks for the foot of the label, 2800 / 4 pixels or 70 mm. The line is centred over the full
  // width, so its XPos is 0 and the 5 is not used.
  print.InsertCopyRight(-1, 5, 1);
  AppReportLabel = saved;
  ASSERT_EQ(print.PrintFeldListe.Count(), 1);
  const TLabelFeld& feld = print.PrintFeldListe.Feld(0);
  EXPECT_EQ(print.PrintFeldListe[0], MLText("(c) Stelvar"));
  EXPECT_EQ(feld.FixedText, MLText("(c) Stelvar"));
  EXPECT_EQ(feld.FeldId, 0);
  EXPECT_EQ(feld.XPos, 0);
  EXPECT_EQ(feld.YPos, 70);
  EXPECT_EQ(feld.Breite, 1000);
  EXPECT_EQ(feld.Format, 1);
  ASSERT_TRUE(feld.Font);
  EXPECT_EQ(feld.Font->Size(), 7);  // two thirds of 11
  // With a given height and left alignment both positions are taken as passed.
  print.InsertCopyRight(12, 3, 0);
  EXPECT_EQ(print.PrintFeldListe.Feld(1).YPos, 12);
  EXPECT_EQ(print.PrintFeldListe.Feld(1).XPos, 3);
}

// ---- Multi lines and blocks --------------------------------------------------------------

TEST_F(LabelPrint, MultiLinesPushTheRestOfTheLabelDown) {
  // 8 pt: 11 pixels at 96 per inch are 2.91 mm, so lines 4 mm apart.
  Write(1, 1, {"Name,\"\",20,5,20,60,0,Arial,8,,1,clBlack,0", "Ort,\"\",21,5,30,60,0,",
               "Text,\"oben\",0,5,10,60,0,"},
        {"/x.png,5,40,10,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.WriteNewLabel();
  print.BeginMultizeilen(NameId);
  EXPECT_EQ(print.MultiHoehe, 4);
  for (const char* name : {"Anna", "Beat", "Cleo"}) {
    // Has to come before the fields of each line, as it moves on to the next line.
    print.NewMultiZeile();
    print.WriteMultiFeld(name, NameId, 1);
  }
  print.EndMultiZeilen();
  // Three lines at 4 mm need two steps more than the one line the layout has room for: 30 + 2 * 4.
  EXPECT_EQ(print.PrintFeldListe.Feld(1).YPos, 38);   // moved by 8 mm
  EXPECT_EQ(print.PrintFeldListe.Feld(2).YPos, 10);   // above: stays
  EXPECT_EQ(print.PrintFeldListe.Feld(0).YPos, 20);   // the template stays
  EXPECT_EQ(print.PrintGrafikListe.Items(0).YPos, 48);
  // The three fields of the layout and one copy of the name field per line. The lines are printed
  // through the copies at 3, 4 and 5, while the template gets no entry and prints nothing.
  ASSERT_EQ(print.PrintFeldListe.Count(), 6);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(print.PrintFeldListe.Feld(3 + i).YPos, 20 + 4 * i);
  EXPECT_EQ(Entries(print), (std::vector<std::string>{"NL@9999", "Anna@3", "Beat@4", "Cleo@5"}));
  EXPECT_EQ(print.MultiDruckListe.Count(), 0);
}

TEST_F(LabelPrint, MultiLinesWithoutTheirFieldChangeNothing) {
  Write(1, 1, {"Ort,\"\",21,5,30,60,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.BeginMultizeilen(NameId);
  print.NewMultiZeile();
  print.WriteMultiFeld("Anna", NameId, 1);
  // The layout has no name field, so all four calls do nothing and the caller need not check for
  // it first.
  print.EndMultiZeilen();
  EXPECT_EQ(print.PrintFeldListe.Count(), 1);
  EXPECT_EQ(print.PrintFeldListe.Feld(0).YPos, 30);
  EXPECT_EQ(print.DruckListe.Count(), 0);
}

TEST_F(LabelPrint, MultiBlocksRepeatTheirFieldsBelowEachOther) {
  // Start field at 10 mm, the block's second field at 14, the end field at
  // 16 in 8 pt (2 x 2.91 mm rounds to 6, plus 1), a footer at 30.
  Write(1, 1, {"Name,\"\",20,5,10,60,0,", "Ort,\"\",21,5,14,60,0,", "Ende,\"\",22,5,16,60,0,Arial,8,,1,clBlack,0",
               "Text,\"Fuss\",0,5,30,60,0,"});
  TTestLabelPrinter print("Titel", Layout);
  print.BeginMultiBlocks(NameId, EndId);
  EXPECT_EQ(print.MultiStartY, 10);
  EXPECT_EQ(print.MultiEndY, 16);
  EXPECT_EQ(print.MultiEndH, 7);
  for (const char* name : {"A", "B"}) {
    print.WriteMultiBlockFeld(name, NameId, 1);
    // A block field keeps its distance from the start field: Ort lies 4 mm below Name in the
    // layout and so in each repeated block.
    print.WriteMultiBlockFeld(std::string(name) + "-Ort", OrtId, 1);
    print.EndAktMultiBlock();
  }
  // The first block ends at 14 and the second starts 7 lower at 21. Its Ort field is at 25, and 7
  // more give 32.
  EXPECT_EQ(print.MultiAktY, 14 + 7 + 4 + 7);
  print.EndMultiBlocks();
  // Blocks at 10/14 and 21/25; below the end field everything moves by
  // 32 - 16 mm.
  EXPECT_EQ(print.PrintFeldListe.Feld(3).YPos, 30 + 16);
  // The end field itself stays; what lies below it makes room.
  EXPECT_EQ(print.PrintFeldListe.Feld(2).YPos, 16);
  std::vector<int> ys;
  for (int i = 4; i < print.PrintFeldListe.Count(); ++i) ys.push_back(print.PrintFeldListe.Feld(i).YPos);
  // The copies follow the four fields of the layout, so they start at index 4.
  EXPECT_EQ(ys, (std::vector<int>{10, 14, 21, 25}));
  EXPECT_EQ(Entries(print), (std::vector<std::string>{"A@4", "A-Ort@5", "B@6", "B-Ort@7"}));
}

TEST_F(LabelPrint, MultiBlocksNeedBothFieldsInOrder) {
  Write(1, 1, {"Name,\"\",20,5,20,60,0,", "Ende,\"\",22,5,10,60,0,"});
  TTestLabelPrinter print("Titel", Layout);
  // Start below end, no end field, no start field: each pair leaves both marks at -1, and the
  // calls that follow then change nothing.
  for (const auto& [start, end] : {std::pair(NameId, EndId), std::pair(NameId, 99), std::pair(99, EndId)}) {
    print.BeginMultiBlocks(start, end);
    EXPECT_EQ(print.MultiStartY, -1);
    EXPECT_EQ(print.MultiEndY, -1);
    print.WriteMultiBlockFeld("A", NameId, 1);
    print.EndAktMultiBlock();
    print.EndMultiBlocks();
    EXPECT_EQ(print.PrintFeldListe.Count(), 2);
    EXPECT_EQ(print.DruckListe.Count(), 0);
  }
}

// ---- The printer device ------------------------------------------------------------------

TEST_F(LabelPrint, PrinterGetsOneJobWithASheetPerPage) {
  Write(2, 2, {"Name,\"\",20,5,10,60,0,"});
  Layout.LRandMM = 0;
  TGWLabelPrintout print("Etiketten", Layout);
  for (int i = 1; i <= 5; ++i) {
    print.WriteNewLabel();
    print.WriteFeld("L" + std::to_string(i), NameId, 1);
  }
  print.Print();
  // The first sheet comes with the start of the job, so two sheets give a single page event.
  EXPECT_EQ(Printer.Events, (std::vector<std::string>{"begin Etiketten", "page", "end"}));
  ASSERT_EQ(Printer.Jobs.size(), 1u);
  const TRecordingCanvas& job = *Printer.Jobs[0];
  EXPECT_EQ(job.Texts(1).size(), 4u);
  EXPECT_EQ(job.Texts(2), std::vector<std::string>{"L5"});
  // 1/10 mm counted upwards: the baseline 10 mm below the top is -100.
  const TCanvasOp* l1 = job.FindText("L1");
  const TCanvasOp* l3 = job.FindText("L3");
  ASSERT_TRUE(l1 && l3);
  EXPECT_EQ(l1->X, 50);
  // Y counts upwards here, so the descent of 3 is subtracted; on the test canvas, which counts
  // downwards, it was added.
  EXPECT_EQ(l1->Y, -100 - 3);
  // For the same reason the upper edge of a clip has the greater value.
  EXPECT_GT(l1->Clip.Top, l1->Clip.Bottom);
  EXPECT_EQ(l3->Y, l1->Y - 1400);  // the second row of 140 mm labels
}

TEST_F(LabelPrint, PrinterMetricsBecomeTenthsOfAMillimetre) {
  TPrinterPageMetrics m{200, 287, 4724, 6780, 4960, 7016, 118, 118};
  const TLabelPageMetrics l = LabelPageMetricsOf(m);
  EXPECT_EQ(l.HorzRes, 2000);
  EXPECT_EQ(l.VertRes, 2870);
  // 4724 pixels on 200 mm are 23.62 per mm; 4960 / 23.62 is 210 mm, or 2100 tenths. The border of
  // 118 pixels becomes 5 mm, or 50.
  EXPECT_EQ(l.PhysicalWidth, 2100);
  EXPECT_EQ(l.PhysicalHeight, 2970);
  EXPECT_EQ(l.OffsetX, 50);
  EXPECT_EQ(l.OffsetY, 50);
  // Set before the printout is created, which takes over the metrics while reading its layout.
  Printer.Metrics = m;
  Write(1, 1, {});
  TGWLabelPrintout print("Etiketten", Layout);
  // Units per mm: 2000 tenths over 200 mm, whatever resolution the printer has.
  EXPECT_DOUBLE_EQ(print.PrintLabelLayout->HorzFaktor, 10.0);
  EXPECT_EQ(print.PrintLabelLayout->DruckBreite, 2000);
}

TEST_F(LabelPrint, CancelFromTheBoxDropsTheJob) {
  class TCancelled : public TPrintBoxView {
  public:
    void ShowKopie(int, int) override {}
    // Aborted from the first question on, so the job is begun and then dropped without reaching
    // its end.
    bool IsAborted() override { return true; }
  };
  SetPrintBoxMaker([](const std::string&, bool) { return std::make_unique<TCancelled>(); });
  Write(1, 1, {"Name,\"\",20,5,10,60,0,"});
  TGWLabelPrintout print("Etiketten", Layout);
  print.WriteNewLabel();
  print.WriteFeld("L1", NameId, 1);
  print.Print();
  // The maker is global as well; the next test must not get the cancelling box.
  SetPrintBoxMaker(nullptr);
  EXPECT_EQ(Printer.Events, (std::vector<std::string>{"begin Etiketten", "abort"}));
  EXPECT_TRUE(Printer.Jobs.empty());
}

TEST_F(LabelPrint, RefusedJobIsReported) {
  Write(1, 1, {});
  TGWLabelPrintout print("Etiketten", Layout);
  // The printout is already created at this point: its constructor succeeds, and it is Print that
  // meets the refusal.
  Printer.FailBeginDoc = true;
  print.Print();
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Typ, mdtFehler);
  EXPECT_TRUE(Printer.Jobs.empty());
}

TEST_F(LabelPrint, WithoutPrinterTheLayoutAsksForOne) {
  Write(1, 1, {});
  Printer.Names.clear();
  Printer.DefaultIndex = -1;
  // The constructor reads the layout and so already needs the printer; no print object comes into
  // being.
  EXPECT_THROW(TGWLabelPrintout("Etiketten", Layout), EAbort);
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Text, MLText("Bitte installieren Sie mindestens einen Drucker!"));
}

// Labels printed with the default settings of a layout that did not read
// would waste a stack of sheets: the user is told, and no job starts.
TEST_F(LabelPrint, UnreadableLayoutIsReportedAndNothingPrinted) {
  const std::string good = LayoutText(1, 1, {"Name,\"\",20,5,10,60,0,"});
  const struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"last line cut short", good.substr(0, good.size() - 1)},
      {"section header not closed", "[General]\nVer=V120\n[LayoutNames\nL0=Standard\n"},
      {"no layout names", "[General]\nVer=V120\nRelDate=20200101\n"},
      {"other version", "[General]\nVer=V110\n[LayoutNames]\nL0=Standard\n"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The message service lives through all cases, so the count of one has to start from zero each
    // time.
    Messages.Shown.clear();
    WriteUser(LabelFile, c.Text);
    EXPECT_THROW(TGWLabelPrintout("Etiketten", Layout), EAbort);
    ASSERT_EQ(Messages.Shown.size(), 1u);
    EXPECT_EQ(Messages.Shown[0].Typ, mdtFehler);
    // The message names the file, so the user can tell which layout is meant.
    EXPECT_NE(Messages.Shown[0].Text.find(LabelFile), std::string::npos) << Messages.Shown[0].Text;
    // Not even the start of a job, since the constructor has already given up.
    EXPECT_TRUE(Printer.Events.empty());
  }
}

}  // namespace

}  // namespace label_print_test
