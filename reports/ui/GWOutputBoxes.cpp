/*
 * Shows small modeless boxes while a report is written to a file or printed. The output code does
 * not use the forms directly: InstallReportOutputBoxes registers makers that return view objects,
 * and each view owns its form and forwards calls to it. Since the job does not return to the event
 * loop, the boxes repaint and process events themselves. A click on Cancel just sets a flag, which
 * the job reads through IsAborted.
 */
#include "reports/ui/GWOutputBoxes.h"

#include <QApplication>

#include "controls/GWButtons.h"
#include "controls/GWStatusControls.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/Printers.h"
#include "reports/FilePrintBox.h"
#include "reports/GWReportPrint.h"
#include "reports/ui/OutputDlgParts.h"

namespace {

TGWLabel* Line(QWidget* AParent, const char* AName, const std::string& AText, int ATop) {
  TGWLabel* label = outdlg::Place<TGWLabel>(AParent, AName, 12, ATop, 400, 21);
  label->SetCaption(ToQString(AText));
  return label;
}

// repaint draws at once, without waiting for the event loop. processEvents also delivers waiting
// clicks, so btn_CancelClick may run inside this call.
void PaintNow(QWidget* ABox) {
  ABox->repaint();
  QApplication::processEvents();
}

}  // namespace

// ---- File box ----------------------------------------------------------------------------

TGWFilePrintBox::TGWFilePrintBox(QWidget* AOwner, const std::string& AListdateiname, const std::string& ATitel)
    : TBaseDlgForm(AOwner) {
  setObjectName("GWFilePrintBox");
  setWindowTitle(ToQString(MLText("Ausgabe laeuft ...")));
  QWidget* client = ClientArea();
  lbl_Text1 = Line(client, "lbl_Text1", MLText("Schreibe"), 8);
  fld_Titel = Line(client, "fld_Titel", ATitel, 32);
  fld_DruckerName = Line(client, "fld_DruckerName", MLText("in Datei"), 56);
  fld_ListDatei = Line(client, "fld_ListDatei", AListdateiname, 80);
  // The file box has no buttons, hence no 35 for a button row in the height below.
  BottomPanel->setVisible(false);
  resize(430, 110 + 27);
}

void TGWFilePrintBox::Show() {
  setModal(false);
  show();
  PaintNow(this);
}

void TGWFilePrintBox::SetListDatei(const std::string& AListDatei) {
  fld_ListDatei->SetCaption(ToQString(AListDatei));
  PaintNow(this);
}

// ---- Print box ---------------------------------------------------------------------------

TGWPrintBox::TGWPrintBox(QWidget* AOwner, const std::string& ATitel) : TBaseDlgForm(AOwner), JobTitel(ATitel) {
  setObjectName("GWPrintBox");
  setWindowTitle(ToQString(MLText("Ausdruck laeuft ...")));
  QWidget* client = ClientArea();
  Line(client, "lbl_Text1", MLText("Drucke"), 8);
  fld_Titel = Line(client, "fld_Titel", ATitel, 32);
  fld_DruckerName = Line(client, "fld_DruckerName", "", 56);
  btn_OK->setVisible(false);
  btn_Cancel->setText(ToQString(MLText("Abbruch")));
  // Removes all connections of the button, including those made by the base class, so that a click
  // runs btn_CancelClick alone. It must stand before connect, or it would remove the new
  // connection too.
  disconnect(btn_Cancel, nullptr, nullptr, nullptr);
  connect(btn_Cancel, &QAbstractButton::clicked, this, [this] { btn_CancelClick(); });
  resize(430, 86 + 27 + 35);
}

void TGWPrintBox::LoadDlg() {
  IsAborted = false;
  std::string printer;
  const std::vector<std::string> names = Printer().Printers();
  const int index = Printer().PrinterIndex();
  // If no printer is selected or the index does not fit the list, the name stays empty.
  if (index >= 0 && index < static_cast<int>(names.size())) printer = names[static_cast<std::size_t>(index)];
  fld_DruckerName->SetCaption(ToQString(MLText("auf") + " " + MLText(printer)));
}

void TGWPrintBox::Show() {
  setModal(false);
  show();
  PaintNow(this);
}

void TGWPrintBox::ShowKopie(int AKopieNr, int AAnzKopien) {
  fld_Titel->SetCaption(
      ToQString(JobTitel + " (" + std::to_string(AKopieNr) + "/" + std::to_string(AAnzKopien) + ")"));
  PaintNow(this);
}

void TGWPrintBox::btn_CancelClick() {
  // The box is hidden, not destroyed, because its view still owns it and the job goes on asking
  // for IsAborted.
  hide();
  IsAborted = true;
  ShowMeldung(nullptr, JobTitel, "Ausdruck abgebrochen");
}

// ---- Installation ------------------------------------------------------------------------

namespace {

class TFileBoxView : public TFilePrintBoxView {
public:
  TFileBoxView(const std::string& AListDatei, const std::string& ATitel)
      : FBox(CreateForm<TGWFilePrintBox>(MainForm(), AListDatei, ATitel)) {
    FBox->Show();
  }
  void SetListDatei(const std::string& AListDatei) override { FBox->SetListDatei(AListDatei); }

private:
  TFormPtr<TGWFilePrintBox> FBox;
};

class TPrintBoxViewImpl : public TPrintBoxView {
public:
  TPrintBoxViewImpl(const std::string& ATitel, bool AShow) : FBox(CreateForm<TGWPrintBox>(MainForm(), ATitel)) {
    // Without AShow the form exists but stays hidden, so ShowKopie and IsAborted still have an
    // object to work on.
    if (AShow) FBox->Show();
  }
  void ShowKopie(int AKopieNr, int AAnzKopien) override { FBox->ShowKopie(AKopieNr, AAnzKopien); }
  bool IsAborted() override {
    // A click waiting in the queue has to be handled before the flag is read, or the job would
    // miss it. Long jobs therefore need to call this regularly.
    QApplication::processEvents();
    return FBox->IsAborted;
  }

private:
  TFormPtr<TGWPrintBox> FBox;
};

}  // namespace

// The caller of a maker owns the view, and deleting it closes the box. MainForm() is looked up
// when a box is made, not at installation.
void InstallReportOutputBoxes() {
  SetFilePrintBoxMaker([](const std::string& AListDatei, const std::string& ATitel) {
    return std::unique_ptr<TFilePrintBoxView>(new TFileBoxView(AListDatei, ATitel));
  });
  SetPrintBoxMaker([](const std::string& ATitel, bool AShow) {
    return std::unique_ptr<TPrintBoxView>(new TPrintBoxViewImpl(ATitel, AShow));
  });
}
