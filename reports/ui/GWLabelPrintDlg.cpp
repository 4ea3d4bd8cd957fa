/*
 * Extends the general printer dialog with the rows, columns and margins of a label sheet and shows
 * the label size that results. LoadDlg copies the layout into the fields; edits and sheet changes
 * lead to UpdateLabelSize, which calculates on a temporary layout, and SaveDlg writes the fields
 * to LabelLayout. Sheet() bundles the fields for the shared outdlg helpers, so loading, checking,
 * calculating and saving use the same set. The last function connects label messages to Qt
 * windows.
 */
#include "reports/ui/GWLabelPrintDlg.h"

#include <QResizeEvent>

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/GWML.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/MathUtils.h"
#include "reports/GWLabelPrint.h"
#include "reports/GWLabelPrintBase.h"
#include "reports/GWLabels.h"
#include "reports/ui/OutputDlgParts.h"
#include "reports/ui/LabelDlgParts.h"

TGWLabelPrintDlgForm::TGWLabelPrintDlgForm(QWidget* AOwner, TGWLabelLayout& ALabelLayout)
    : TGWPrinterDlgForm(AOwner), LabelLayout(ALabelLayout) {
  setObjectName("GWLabelPrintDlgForm");
  setWindowTitle(ToQString(MLText("Etiketten drucken")));
  PlacePrinterControls(ClientArea());
  PlaceSheetControls(ClientArea());
  btn_OK->setText(ToQString(MLText("Drucken")));
  // It has to exist before the first resize event, because PlaceOk2 reads it there.
  btn_OK2 = new TGWButton(btn_OK->parentWidget());
  btn_OK2->setObjectName("btn_OK2");
  btn_OK2->setText(ToQString(MLText("OK")));
  // The explicit hide makes isVisibleTo return false, which keeps PlaceOk2 idle until UseOkButton
  // is called.
  btn_OK2->hide();
  ConnectControls();
  resize(456, 334 + 27 + 35);
}

void TGWLabelPrintDlgForm::PlacePrinterControls(QWidget* AClient) {
  // Comes first, because the lines below resize and measure the printer controls. The x positions
  // 300 and 330 are provisional: PlaceSizeLine moves the labels once their texts are known.
  PlacePrinterGroup(AClient);
  // The lists leave room for the properties button beside the paper list.
  for (TGWCombobox* list : {fld_DmPaper, fld_Orientation, fld_DmBin}) list->resize(262, list->height());
  fld_Info->resize(200, fld_Info->height());
  QWidget* group = fld_DruckerName->parentWidget();
  lbl_SizeSep = outdlg::PlaceLabel(group, "lbl_SizeSep", "", 300, fld_Size->y());
  lbl_SizeSep->SetCaption("  //  ");
  fld_LabelSize = outdlg::PlaceLabel(group, "fld_LabelSize", "", 330, fld_Size->y());
  fld_Size->setToolTip(ToQString(MLText("Ganzes Blatt")));
  fld_LabelSize->setToolTip(ToQString(MLText("Ein Etikett")));
}

void TGWLabelPrintDlgForm::PlaceSheetControls(QWidget* AClient) {
  TGWGroupbox* etiketten = outdlg::PlaceGroup(AClient, "gb_Etiketten", "Etiketten-Einstellungen", 196, 130);
  const outdlg::TSheetGroup sheet = outdlg::PlaceSheetGroup(etiketten, "fld_Dr");
  fld_LabelName = sheet.LabelName;
  fld_AnzSpalten = sheet.Fields.Spalten;
  fld_AnzReihen = sheet.Fields.Reihen;
  // The margins run in the order ORand, LRand, RRand, URand here, in LoadDlg and in Sheet(); a
  // change in one place would swap margins silently.
  fld_DrORand = sheet.Fields.Raender[0];
  fld_DrLRand = sheet.Fields.Raender[1];
  fld_DrRRand = sheet.Fields.Raender[2];
  fld_DrURand = sheet.Fields.Raender[3];
}

void TGWLabelPrintDlgForm::ConnectControls() {
  connect(btn_OK2, &QAbstractButton::clicked, this, Guarded([this] { btn_OKClick(); }));
  // The label dialog sets the printer up for a new bin at once, too; the
  // report's print dialog leaves the bin to OK.
  connect(fld_DmBin, qOverload<int>(&QComboBox::activated), this, Guarded([this] { UpdateSize(); }));
  for (TGWIntegerEdit* number : {fld_AnzSpalten, fld_AnzReihen, fld_DrORand, fld_DrLRand, fld_DrRRand, fld_DrURand})
    connect(number, &QLineEdit::textChanged, this, Guarded([this] {
              // Filling a field from code emits textChanged too. LoadDlg sets StopCheck
              // beforehand, so no size is calculated from half-filled fields.
              if (!StopCheck) UpdateLabelSize();
            }));
}

void TGWLabelPrintDlgForm::LoadDlg() {
  HelpContext = 10200;
  StopCheck = true;
  fld_LabelName->SetCaption(ToQString(LabelLayout.aktLayoutName));
  outdlg::SetSheetFields(Sheet(),
                         outdlg::TSheetSize{LabelLayout.AnzReihen, LabelLayout.AnzSpalten,
                                            {LabelLayout.ORandMM, LabelLayout.LRandMM, LabelLayout.RRandMM,
                                             LabelLayout.URandMM}});
  LoadPrinterChoice();
}

TPrinterChoice TGWLabelPrintDlgForm::StoredPrinter() const { return PrinterChoiceOf(LabelLayout); }

// Gives "210 x 297" for such a page and an empty text if the printer reports no size. The unit is
// left out because the label size at the end of the same row carries it.
std::string TGWLabelPrintDlgForm::SheetSizeText(const TPrinterPageMetrics& AMetrics) const {
  if (AMetrics.HorzSizeMM <= 0 || AMetrics.VertSizeMM <= 0) return {};
  return std::to_string(AMetrics.HorzSizeMM) + " x " + std::to_string(AMetrics.VertSizeMM);
}

void TGWLabelPrintDlgForm::UpdateLabelSize() {
  // A scratch layout takes the field values, so LabelLayout stays untouched until SaveDlg.
  TGWLabelLayout probe;
  outdlg::ApplyPrinterSheet(probe, outdlg::ReadSheetFields(Sheet()));
  std::string text;
  try {
    probe.PageMetrics = LabelPageMetricsOf(Printer().PageMetrics());
    probe.CalcLabelSize();
    // The printable width is divided by the columns and then by the device units per millimetre.
    // With 1000 units, 3 columns and a factor of 8 this is 41.67, so 42 mm; rounding comes last to
    // keep the error small.
    LabelWidthMM = static_cast<int>(Round(probe.DruckBreite / double(probe.AnzSpalten) / probe.HorzFaktor));
    LabelHeightMM = static_cast<int>(Round(probe.Druckhoehe / double(probe.AnzReihen) / probe.VertFaktor));
    text = std::to_string(LabelWidthMM) + " x " + std::to_string(LabelHeightMM) + " " + MLText("mm_Millimeter");
  } catch (const Exception&) {
    // No rows, no columns or no page: no label size to show.
  }
  fld_LabelSize->SetCaption(ToQString(text));
  // Has to follow the new caption, since the row is laid out from the width each text needs.
  PlaceSizeLine();
}

// The sheet size, the separator and the label size stand right-aligned in
// a row; the properties button keeps to the paper list's right edge.
void TGWLabelPrintDlgForm::PlaceSizeLine() {
  int right = fld_DmPaper->geometry().right() + btn_DruckerEinstellen->width() + 4;
  // Works from right to left: with right at 400 and widths of 80, 20 and 60, the labels start at
  // 320, 300 and 240.
  for (TGWLabel* label : {fld_LabelSize, lbl_SizeSep, fld_Size}) {
    const int w = label->sizeHint().width();
    label->setGeometry(right - w, label->y(), w, label->height());
    right -= w;
  }
  const QRect printer = fld_DruckerName->geometry();
  btn_DruckerEinstellen->move(fld_DmPaper->geometry().right() + 4,
                              printer.top() + (printer.height() - btn_DruckerEinstellen->height()) / 2);
}

void TGWLabelPrintDlgForm::UseOkButton() {
  btn_OK->hide();
  // Must come before PlaceOk2, which returns at once while the button is hidden.
  btn_OK2->show();
  PlaceOk2();
}

void TGWLabelPrintDlgForm::PlaceOk2() {
  if (!btn_OK2->isVisibleTo(this)) return;
  const QRect cancel = btn_Cancel->geometry();
  // The gap right of Cancel is repeated on its left. In a panel 456 wide with Cancel at 360 and 88
  // wide, right() is 447, the gap 8 and btn_OK2 starts at 264. The -1 is needed because
  // QRect::right() is the last pixel inside.
  const int gap = btn_Cancel->parentWidget()->width() - cancel.right() - 1;
  btn_OK2->setGeometry(cancel.left() - gap - cancel.width(), cancel.top(), cancel.width(), cancel.height());
}

void TGWLabelPrintDlgForm::resizeEvent(QResizeEvent* AEvent) {
  // The base class goes first, so that PlaceOk2 measures from where Cancel stands after the
  // resize.
  TBaseDlgForm::resizeEvent(AEvent);
  PlaceOk2();
}

outdlg::TSheetFields TGWLabelPrintDlgForm::Sheet() const {
  return outdlg::TSheetFields{fld_AnzReihen, fld_AnzSpalten, {fld_DrORand, fld_DrLRand, fld_DrRRand, fld_DrURand}};
}

void TGWLabelPrintDlgForm::CheckDlg() {
  ResetDlgFehler();
  // Empty fields are dealt with before CheckSheetHasLabels, which needs numbers to judge.
  outdlg::MarkEmptySheetFields(*this, Sheet());
  CheckDlgFehler();
  outdlg::CheckSheetHasLabels(*this, Sheet());
}

void TGWLabelPrintDlgForm::SaveDlg() {
  outdlg::ApplyPrinterSheet(LabelLayout, outdlg::ReadSheetFields(Sheet()));
  StorePrinterChoice(LabelLayout, TakePrinterChoice());
}

bool ShowLabelPrintDialog(QWidget* AOwner, TGWLabelLayout& ALabelLayout) {
  const TFormPtr<TGWLabelPrintDlgForm> dialog = CreateForm<TGWLabelPrintDlgForm>(AOwner, ALabelLayout);
  return dialog->ShowModal() == mrOk;
}

void InstallLabelMessagePoster() {
  SetLabelMessagePoster([](void* AWindow, int AMsg) {
    // A null window drops the message. The cast back from void* makes no pointer adjustment, so
    // callers must have passed a QWidget pointer.
    if (AWindow) PostMessage(static_cast<QWidget*>(AWindow), AMsg);
  });
}
