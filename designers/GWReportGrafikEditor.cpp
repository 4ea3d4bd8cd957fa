/*
 * Edits the pictures of a report on a sheet as large as the printer's paper. ShowLabelFields
 * copies the writer's pictures into a working list, reads the printer's page, sizes the sheet and
 * draws the margins and pictures. Editing then touches the sheet alone; StorePictures carries the
 * result back to the writer when a changed form closes, and cancelling simply loads the writer's
 * list again. Margins are kept in whole millimetres in Page, and their lines have to be placed
 * again whenever the zoom changes. InitEditor must have run before the sheet is shown, because it
 * creates the lines and the working list.
 */
#include "designers/GWReportGrafikEditor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "controls/QuietSteps.h"
#include "designers/GWLabelFieldsEditor.h"
#include "designers/GWLayoutControls.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/Printers.h"
#include "platform/rtl/MathUtils.h"
#include "reports/GWReportWriter.h"
#include "platform/rtl/DiagnosticLog.h"

namespace {

constexpr TColor kPictureMarginColor = 0x800080;

// Without a printer the sheet shows an A4 page without unprintable border,
// at ten device pixels per millimetre, so the editor still opens.
TPrinterPageMetrics PageWithoutPrinter() {
  // The physical size equals the printable size, so just the writer's margins shape the sheet.
  TPrinterPageMetrics page;
  page.HorzSizeMM = 210;
  page.VertSizeMM = 297;
  page.HorzRes = page.PhysicalWidth = 2100;
  page.VertRes = page.PhysicalHeight = 2970;
  return page;
}

// The line is a child of the sheet, which deletes it along with itself.
QWidget* MarginLine(QWidget* ASheet, const char* AName) {
  auto* line = new QWidget(ASheet);
  line->setObjectName(AName);
  // Without this the widget would not paint the Window colour set below and the line would stay
  // invisible.
  line->setAutoFillBackground(true);
  // Lets clicks through to the sheet, so a picture lying under a line can still be picked up.
  line->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette colours = line->palette();
  colours.setColor(QPalette::Window, ToQColor(kPictureMarginColor));
  line->setPalette(colours);
  line->show();
  return line;
}

}  // namespace

// Converts the margins from 1/10 mm to printer pixels, compares them there with the unprintable
// border and returns whole millimetres.
TReportPageGeometry CalcReportPageGeometry(const TPrinterPageMetrics& APage, int ALRand, int ARRand, int AORand,
                                           int AURand) {
  TReportPageGeometry geometry;
  // The resolutions and sizes are divided by below. An unusable page gives a geometry of zeros.
  if (APage.HorzSizeMM <= 0 || APage.VertSizeMM <= 0 || APage.HorzRes <= 0 || APage.VertRes <= 0) return geometry;
  const double hf = double(APage.HorzRes) / APage.HorzSizeMM;
  const double vf = double(APage.VertRes) / APage.VertSizeMM;
  geometry.HOrzFaktor = hf;
  geometry.VertFaktor = vf;
  // A margin narrower than the printer's unprintable border ends at that
  // border: the printer cannot print closer to the edge.
  const int left = RoundInt(ALRand * hf / 10);
  // With 2000 pixels over 200 mm, a physical width of 2100 and an offset of 50, the right border
  // is 50 pixels. A margin of 30 (3 mm, 30 pixels) gives way to it and becomes 5 mm; a margin of
  // 100 stays 10 mm.
  const int right = std::max(RoundInt(ARRand * hf / 10), APage.PhysicalWidth - APage.OffsetX - APage.HorzRes);
  const int top = RoundInt(AORand * vf / 10);
  const int bottom = std::max(RoundInt(AURand * vf / 10), APage.PhysicalHeight - APage.OffsetY - APage.VertRes);
  // On the left and at the top the border is the offset itself, so it needs no subtraction.
  geometry.MMLRand = RoundInt(std::max(left, APage.OffsetX) / hf);
  geometry.MMRRand = RoundInt(right / hf);
  geometry.MMORAnd = RoundInt(std::max(top, APage.OffsetY) / vf);
  geometry.MMURAnd = RoundInt(bottom / vf);
  // The whole sheet and not the printable part: 2100 pixels at 10 per mm are 210 mm.
  geometry.PageWidthMM = RoundInt(APage.PhysicalWidth / hf);
  geometry.PageHeightMM = RoundInt(APage.PhysicalHeight / vf);
  return geometry;
}

TFormPtr<TGWReportGrafikEditorForm> TGWReportGrafikEditorForm::Create(QWidget* AOwner,
                                                                      TGWReportWriter& AOrgReportWriter) {
  return CreateForm<TGWReportGrafikEditorForm>(AOwner, AOrgReportWriter);
}

// The writer is held by reference and must outlive the form, which writes to it on closing.
TGWReportGrafikEditorForm::TGWReportGrafikEditorForm(QWidget* AOwner, TGWReportWriter& AOrgReportWriter)
    : TGWLabelEditorForm(AOwner, nullptr), OrgReportWriter(AOrgReportWriter) {
  setObjectName("GWReportGrafikEditorForm");
  setWindowTitle("Berichts-Layout Editor - Grafik");
  HideLabelCommands();
}

TGWReportGrafikEditorForm::~TGWReportGrafikEditorForm() = default;

void TGWReportGrafikEditorForm::HideLabelCommands() {
  for (TGWMenuItem* item : {miLayoutDef, miSelectDefaultFont, miPost, miDrucker, miInsert, miInsertEmitLabel, miRecall}) {
    item->hide();
    item->setEnabled(false);
  }
  mpLayoutname->setEnabled(false);
  miDuplicate->setToolTip("Grafik duplizieren");
  miDelete->setToolTip("Grafik loeschen");
  miAdjustFields->setToolTip("Grafiken ausrichten");
  // The bars are laid out again once the hidden items have left their gaps.
  RealignMenuBars();
}

void TGWReportGrafikEditorForm::InitEditor() {
  HelpContext = ReportGrafikEditorHelpContext;
  ORandLine = MarginLine(LabelFieldsEditor, "ORandLine");
  URandLine = MarginLine(LabelFieldsEditor, "URandLine");
  LRandLine = MarginLine(LabelFieldsEditor, "LRandLine");
  RRandLine = MarginLine(LabelFieldsEditor, "RRandLine");
  GrafikListe = std::make_unique<TGrafikFeldListe>();
}

// The list of fields to choose from stays empty, as this sheet takes pictures only.
void TGWReportGrafikEditorForm::FillDefListe() { fld_DefListe->clear(); }

// Fills Page from the selected printer, or from the A4 page when there is none. A failed setup,
// unreadable metrics and a page without a size end in the same message.
void TGWReportGrafikEditorForm::ReadPrinterPage() {
  TPrinterPageMetrics page = PageWithoutPrinter();
  const auto orientation = OrgReportWriter.Orientation == 1 ? poLandscape : poPortrait;
  bool found = SetupPrinter(OrgReportWriter.Drucker, orientation, OrgReportWriter.DmPaper, OrgReportWriter.DmBin) >= 0;
  if (found) {
    try {
      page = Printer().PageMetrics();
    } catch (const EPrinter&) {
      // Told below as a missing printer; the log keeps the printer's reason.
      LogCaught(TLogLevel::Warning, "TGWReportGrafikEditorForm::ReadPrinterPage", "Seite des Druckers nicht lesbar");
      found = false;
    }
  }
  if (!found || page.HorzSizeMM <= 0 || page.VertSizeMM <= 0) {
    ShowFehlerMsg(this, "Drucker nicht gefunden");
    // The metrics just read may be the unusable ones, so they are replaced before the geometry is
    // worked out.
    page = PageWithoutPrinter();
  }
  Page = CalcReportPageGeometry(page, OrgReportWriter.LRand, OrgReportWriter.RRand, OrgReportWriter.ORand,
                                OrgReportWriter.URand);
}

// The lower and right lines are measured from the far edges, so the sheet must already have its
// final size at the current zoom.
void TGWReportGrafikEditorForm::PlaceMarginLines() {
  const int w = LabelFieldsEditor->width();
  const int h = LabelFieldsEditor->height();
  ORandLine->setGeometry(0, MMToPixel(Page.MMORAnd), w, 1);
  URandLine->setGeometry(0, h - MMToPixel(Page.MMURAnd), w, 1);
  LRandLine->setGeometry(MMToPixel(Page.MMLRand), 0, 1, h);
  RRandLine->setGeometry(w - MMToPixel(Page.MMRRand), 0, 1, h);
  for (QWidget* line : {ORandLine, URandLine, LRandLine, RRandLine}) line->raise();
}

void TGWReportGrafikEditorForm::ShowLabelFields() {
  setWindowTitle(ToQString(FormCaption));
  FormTitleText->setText(ToQString(FormCaption));
  LoadSheet([this] {
    // The sheet works on a copy, so the writer's list stays untouched until StorePictures runs.
    GrafikListe->Clear();
    for (int i = 0; i < OrgReportWriter.GrafikListe.Count(); ++i) {
      const TGrafikFeld& bild = OrgReportWriter.GrafikListe.Items(i);
      GrafikListe->InsertGrafik(bild.Dateiname, bild.XPos, bild.YPos, bild.Breite, bild.IsEmitLabel);
    }
    // Page has to be known before the sheet is sized, and the sheet has to be sized before the
    // margin lines are placed by its width and height.
    ReadPrinterPage();
    fld_LayoutName->setText(ToQString(OrgReportWriter.aktLayoutName));
    LabelFieldsEditor->SetMMWidth(Page.PageWidthMM);
    LabelFieldsEditor->SetMMHeight(Page.PageHeightMM);
    PlaceMarginLines();
    CreatePictures(*GrafikListe);
  });
}

// The writer still holds the pictures as they were on opening, so loading them again undoes the
// edits. The cleared mark keeps FormCloseQuery from storing anything.
void TGWReportGrafikEditorForm::miCancelClick() {
  ShowLabelFields();
  SetGeaendert(false);
}

void TGWReportGrafikEditorForm::miInsertGrafikClick() {
  LabelFieldsEditor->InsertNewGrafikField(VertRuler->Position, HorzRuler->Position, Page.HOrzFaktor, Page.VertFaktor,
                                          false);
  SetGeaendert(true);
  UpdateMenus();
}

void TGWReportGrafikEditorForm::miZoomInClick() {
  TGWLabelEditorForm::miZoomInClick();
  // The lines stand at pixel positions, which the new zoom has made out of date.
  PlaceMarginLines();
}

void TGWReportGrafikEditorForm::miZoomOutClick() {
  TGWLabelEditorForm::miZoomOutClick();
  PlaceMarginLines();
}

// Never refuses to close and asks nothing: changes go to the writer's list in memory, and an
// unchanged sheet leaves that list alone.
bool TGWReportGrafikEditorForm::FormCloseQuery() {
  if (Geaendert()) StorePictures();
  ResetLayoutZoom(this);
  return true;
}

// Rebuilds the writer's list from the fields on the sheet, so a picture deleted there disappears
// from the writer too.
void TGWReportGrafikEditorForm::StorePictures() {
  formparts::TFlagGuard creating(Creating, true);
  OrgReportWriter.GrafikListe.Clear();
  for (const TGWLabelField* field : LabelFieldsEditor->Fields()) {
    // This check is what makes the cast below valid.
    if (!field->IsGrafik()) continue;
    const auto* picture = static_cast<const TGWLabelGrafikField*>(field);
    // The writer keeps the lower edge of a picture as its YPos: one that starts at 20 mm and is 15
    // mm high is stored with 35.
    OrgReportWriter.GrafikListe.InsertGrafik(picture->Dateiname, field->MMXPos(), field->MMYPos() + field->MMHeight(),
                                             field->MMWidth(), false);
  }
}

bool OpenReportPictureEditor(QWidget* AOwner, TGWReportWriter& AWriter, QAbstractButton* AIconSource) {
  auto editor = TGWReportGrafikEditorForm::Create(AOwner, AWriter);
  if (AIconSource) CopyFormIcon(AIconSource, editor.get());
  editor->ShowModal();
  // Closing stores the pictures without clearing the changed mark, so it still tells the caller
  // whether there is something to save.
  return editor->Geaendert();
}
