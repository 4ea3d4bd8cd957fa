// The printer back-end on the scriptable printer: page metrics and margins,
// copies as jobs, cancelling, the width question and a missing printer.
#include <gtest/gtest.h>

#include "foundation/AppCfg.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "reports/GWReportPrint.h"
#include "reports/GWReportWriter.h"

namespace report_printer_test {

namespace {

// A box that reports a cancel once the given copy is shown or printed.
class TScriptedPrintBox : public TPrintBoxView {
public:
  explicit TScriptedPrintBox(int AAbortInCopy) : FAbortInCopy(AAbortInCopy) {}
  void ShowKopie(int AKopieNr, int) override { FCopy = AKopieNr; }
  // An abort copy of 0 means no cancel. Before ShowKopie has been called the copy counts as 1, so
  // a cancel in the first copy works even if no number was shown.
  bool IsAborted() override { return FAbortInCopy > 0 && std::max(FCopy, 1) >= FAbortInCopy; }

private:
  int FAbortInCopy;
  int FCopy = 0;
};

class ReportPrinter : public ::testing::Test {
protected:
  ReportPrinter() {
    Printer.Names = {"Laser"};
    Printer.SetPrinterIndex(0);
    Writer.ListTitel = "Startliste";
    Writer.LRand = Writer.RRand = Writer.ORand = Writer.URand = 100;
    Writer.WriteLabel(1, "Name", true, 0, 600, 0, 2, nullptr);
    for (int i = 0; i < 3; ++i) Writer.WriteList(1, "Row" + std::to_string(i) + "\t", i);
  }
  // The box maker is global and would otherwise carry this test's setting into the next one.
  ~ReportPrinter() override { SetPrintBoxMaker(nullptr); }
  void AbortInCopy(int ACopy) {
    SetPrintBoxMaker([ACopy](const std::string&, bool) { return std::make_unique<TScriptedPrintBox>(ACopy); });
  }
  TFakePrinter Printer;
  TGWReportWriter Writer;
};

TEST_F(ReportPrinter, MetricsTakeTheUnprintableBorderOffTheMargins) {
  TGWReportPrint print(Writer, "", "", "", false);
  // These tests call InitPrinter without Print, so they have to start the job themselves.
  Printer.BeginDoc("probe");
  print.InitPrinter();
  // 600 dpi: 2.362 pixels per 1/10 mm; the 118 pixel border is 5 mm.
  EXPECT_NEAR(print.HorzFaktor, 2.362, 0.001);
  EXPECT_EQ(print.prOffsetX, 50);
  // The margin of 100 counts from the paper edge and the printer already keeps 50 of it free, so
  // 50 remain. The printable width of 2000 then loses 50 on either side.
  EXPECT_EQ(print.prLRand, 50);
  EXPECT_EQ(print.prRRand, 50);
  EXPECT_EQ(print.prORand, 50);
  EXPECT_EQ(print.DruckBreite, 2000 - 100);
  EXPECT_EQ(print.DruckHoehe, 2870 - 100);
  EXPECT_EQ(print.LineWakt, print.DruckBreite);
  EXPECT_EQ(print.ColW, 10);  // 1.5 characters of 7 units, the half to even
}

TEST_F(ReportPrinter, MarginsNeverGoBelowTheBorder) {
  Writer.LRand = 30;
  Writer.ORand = 0;
  TGWReportPrint print(Writer, "", "", "", false);
  Printer.BeginDoc("probe");
  print.InitPrinter();
  // 30 - 50 would be -20, and the top margin 0 - 50 would be -50; both are raised to 0.
  EXPECT_EQ(print.prLRand, 0);
  EXPECT_EQ(print.prORand, 0);
}

TEST_F(ReportPrinter, EveryCopyIsAJobOfItsOwn) {
  Writer.Kopien = 2;
  TGWReportPrint print(Writer, "", "", "", false);
  print.Print();
  EXPECT_EQ(Printer.Events, (std::vector<std::string>{"begin Startliste", "end", "begin Startliste", "end"}));
  ASSERT_EQ(Printer.Jobs.size(), 2u);
  EXPECT_NE(Printer.Jobs[1]->FindText("Row2"), nullptr);
}

TEST_F(ReportPrinter, CancelInTheFirstCopyStopsAfterIt) {
  Writer.Kopien = 3;
  AbortInCopy(1);
  TGWReportPrint print(Writer, "", "", "", false);
  print.Print();
  // The job is aborted, not ended, and copies 2 and 3 are not begun.
  EXPECT_EQ(Printer.Events, (std::vector<std::string>{"begin Startliste", "abort"}));
}

TEST_F(ReportPrinter, TooWideLayoutAsksForEveryCopy) {
  Writer.Kopien = 2;
  Writer.WriteLabel(1, "Breit", true, 600, 2000, 0, 5, nullptr);
  TScriptedMessageService messages;
  // The answers are used in order, one per copy, because the width is checked again for each job.
  // The refusal aborts the second job, and no exception leaves Print, unlike in the recording
  // renderer, where EAbort reaches the caller.
  messages.Answers = {mrYes, mrNo};
  TGWReportPrint print(Writer, "", "", "", false);
  print.Print();
  EXPECT_EQ(Printer.Events, (std::vector<std::string>{"begin Startliste", "end", "begin Startliste", "abort"}));
  EXPECT_EQ(messages.Shown.size(), 2u);
}

TEST_F(ReportPrinter, RefusedJobSaysSoAndPrintsNothing) {
  Printer.FailBeginDoc = true;
  TScriptedMessageService messages;
  TGWReportPrint print(Writer, "", "", "", false);
  print.Print();
  // The failed start is reported in a message, and Print returns normally without a job.
  EXPECT_TRUE(Printer.Jobs.empty());
  EXPECT_EQ(messages.Shown.size(), 1u);
}

TEST(ReportPrinterNone, MachineWithoutPrinterShowsAnErrorAndGoesOn) {
  // No TFakePrinter is created in this test, which is what makes the machine one without a
  // printer.
  TScriptedMessageService messages;
  TGWReportWriter writer;
  writer.WriteLabel(1, "Name", true, 0, 600, 0, 2, nullptr);
  writer.WriteList(1, "Row\t", 1);
  TGWReportPrint print(writer, "", "", "", false);
  print.Print();
  EXPECT_EQ(messages.Shown.size(), 1u);
}

}  // namespace

}  // namespace report_printer_test
