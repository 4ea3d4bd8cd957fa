// The printer group that the report and the label print dialogs share, run
// on each of them: the driver's own settings dialog opens over the shaded
// print dialog, and a driver dialog that fails is told in the error box
// while the print dialog goes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "controls/GWButtons.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "reports/GWLabels.h"
#include "reports/GWReportWriter.h"
#include "reports/ui/GWLabelPrintDlg.h"
#include "reports/ui/GWPrintDlg.h"
#include "tests/reports/ui/ReportsUiApp.h"
#include "tests/support/QtTestApp.h"

namespace printer_dlg_test {

namespace {

// The driver's settings dialog: records the name of the window it was
// given as owner, or fails as a printer that cannot be opened does.
class TDriverDialogPrinter : public TFakePrinter {
public:
  bool Fails = false;
  std::vector<std::string> Owners;
  void ShowProperties(void* AOwner) override {
    if (Fails) TPrinter::ShowProperties(AOwner);
    Owners.push_back(FromQString(static_cast<QWidget*>(AOwner)->objectName()));
  }
};

enum class TDialogKind { Report, Label };

class PrinterGroup : public ::testing::TestWithParam<TDialogKind>, private TAppFirst {
protected:
  PrinterGroup() {
    Printer.Names = {"Laser", "Etiketten"};
    Printer.DefaultIndex = 0;
    Printer.Papers = {{DMPAPER_A4, "A4", 2100, 2970}};
    Layout.AnzReihen = 8;
    Layout.AnzSpalten = 3;
  }

  int Show(std::function<void(TGWPrinterDlgForm&)> AAct) {
    Dialogs.Steps.push_back([AAct](void* ADlg) {
      auto* dialog = static_cast<TGWPrinterDlgForm*>(static_cast<QDialog*>(ADlg));
      dialog->show();
      QApplication::setActiveWindow(dialog);
      AAct(*dialog);
      return dialog->ModalResult();
    });
    if (GetParam() == TDialogKind::Report) return CreateForm<TGWPrintDlgForm>(nullptr, Writer)->ShowModal();
    return CreateForm<TGWLabelPrintDlgForm>(nullptr, Layout)->ShowModal();
  }
  static void ClickEinstellen(TGWPrinterDlgForm& ADlg) {
    QTest::mouseClick(ADlg.btn_DruckerEinstellen, Qt::LeftButton);
  }
  static bool ShadeLeft() {
    for (const QWidget* widget : QApplication::allWidgets())
      if (widget->objectName() == "DarkLayer") return true;
    return false;
  }

  TScriptedDialogService Dialogs;
  TScriptedMessageService Messages;
  TDriverDialogPrinter Printer;
  TGWReportWriter Writer;
  TGWLabelLayout Layout;
};

// The driver's dialog does not come through the program's own dialogs,
// which shade what they stand over; the print dialog lays the shade
// itself and takes it away again.
TEST_P(PrinterGroup, DriverDialogStandsOverTheShadedDialog) {
  Show([this](TGWPrinterDlgForm& ADlg) {
    ClickEinstellen(ADlg);
    EXPECT_EQ(Printer.Owners, std::vector<std::string>{"DarkLayer"});
    EXPECT_FALSE(ShadeLeft());
    QTest::mouseClick(ADlg.CancelButton(), Qt::LeftButton);
  });
}

// The driver's dialog raises when the printer cannot be opened: the error
// is shown in the box and the dialog goes on, instead of the exception
// crossing the event loop.
TEST_P(PrinterGroup, DriverDialogThatFailsIsShownAndTheDialogGoesOn) {
  Printer.Fails = true;
  const int result = Show([this](TGWPrinterDlgForm& ADlg) {
    EXPECT_NO_THROW(ClickEinstellen(ADlg));
    ASSERT_EQ(Messages.Shown.size(), 1u);
    EXPECT_EQ(Messages.Shown[0].Text, "Printer selected is not valid");
    EXPECT_EQ(Messages.Shown[0].Typ, mdtFehler);
    EXPECT_EQ(ADlg.ModalResult(), 0) << "the failure closed the dialog";
    EXPECT_FALSE(ShadeLeft());
    QTest::mouseClick(ADlg.OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(result, mrOk);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, PrinterGroup, ::testing::Values(TDialogKind::Report, TDialogKind::Label),
                         [](const auto& AInfo) {
                           return std::string(AInfo.param == TDialogKind::Report ? "Report" : "Label");
                         });

}  // namespace

}  // namespace printer_dlg_test
