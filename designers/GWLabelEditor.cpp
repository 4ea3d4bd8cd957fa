/*
 * Lets the user edit a label layout in a modal window. Fields and pictures go from the layout
 * object to the sheet in ShowLabelFields, commands change them there, and SaveLayout writes them
 * back and to file. Edits are reported through SetGeaendert, which drives the change indicator and
 * the save and reset commands. The Creating flag holds back such reports while the window is
 * built, filled or saved. Sheet settings and test print run through services that
 * InstallLabelDesigner registers; without them these two commands stay off.
 */
#include "designers/GWLabelEditor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "controls/BaseDlg.h"
#include "controls/FormParts.h"
#include "controls/GWButtons.h"
#include "controls/GWControlsBase.h"
#include "controls/GWEditControls.h"
#include "controls/GWFileDlg.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "designers/GWFontDlg.h"
#include "designers/GWLabelFieldsEditor.h"
#include "designers/GWLayoutControls.h"
#include "designers/GWLayoutTextDlg.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/AllgemeinLists.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/ui/AllgemeinUi.h"
#include "foundation/ui/MLFormWalk.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/MsgDlgButtons.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"
#include "reports/GWLabelPrint.h"
#include "reports/GWLabels.h"
#include "reports/ui/GWLabelPrintDlg.h"
#include "reports/ui/LabelDesignerHook.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"

namespace {

using formparts::Item;
using formparts::Named;
using formparts::OnClick;

// A local static is constructed at the first call, so the services can be set at any time, even
// before other globals of the program exist.
TLabelDesignerServices& Services() {
  static TLabelDesignerServices services;
  return services;
}

// The two factors are reciprocal: zooming in and out again multiplies by 1.5 * 2/3 = 1 and returns
// to the same scale.
constexpr double kZoomInFaktor = 1.5;
constexpr double kZoomOutFaktor = 2.0 / 3.0;
// Steps allowed to either side of the start: Zoompointer runs from -3 to 3, which is a scale of
// about 0.3 to 3.4.
constexpr int kZoomSteps = 3;
constexpr int kBarHeight = 29;
constexpr int kRulerWidth = 20;
constexpr const char* kRightClickHint = "Rechte Maustaste: Feld-Eigenschaften";
constexpr const char* kOutsideText = "Es befinden sich einige Felder ausserhalb des Etiketts.";

// Adds the width instead of using QRect::right(), which lies one pixel further left: for left 10
// and width 100 it gives 109, while the TRect gets 110.
TRect BoundsOf(const QRect& ARect) {
  return TRect{ARect.left(), ARect.top(), ARect.left() + ARect.width(), ARect.top() + ARect.height()};
}

// Items of a bar side by side from the left in the order they were made.
void LineUpBar(QWidget* ABar) {
  // Qt lists children in creation order, but raising or lowering a child changes its place in the
  // list and would change its place in the bar.
  int left = 0;
  for (QObject* child : ABar->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    // Skips separate windows, unnamed helper widgets and hidden items, so they leave no gap.
    // isHidden is asked and not isVisible, because the bars are also lined up before the window is
    // shown, when nothing is visible yet.
    if (!widget || widget->isWindow() || widget->objectName().isEmpty() || widget->isHidden()) continue;
    // Items with a text get their width from it; other widgets keep the width they were given.
    if (auto* item = qobject_cast<TGWMenuItem*>(widget); item && !item->text().isEmpty()) {
      item->SetAutoSize(true);
      item->AdjustBounds();
    }
    widget->setGeometry(left, 0, widget->width(), ABar->height());
    left += widget->width();
  }
}

TGWButton* FormatButton(QWidget* AParent, const char* AName, const char* AHint, int ALeft) {
  auto* button = Named<TGWButton>(AParent, AName);
  button->setToolTip(QString::fromLatin1(AHint));
  button->setCheckable(true);
  // Auto-exclusive buttons of one parent release each other, so one alignment at a time is
  // pressed.
  button->setAutoExclusive(true);
  button->setGeometry(ALeft, 24, 28, 24);
  return button;
}

// Moves ATop on by one row, so consecutive calls stack the items without further arithmetic.
void StackItem(TGWMenuItem* AItem, int& ATop) {
  AItem->setGeometry(4, ATop, 200, kBarHeight);
  ATop += kBarHeight;
}

}  // namespace

// Returns the services that were set before, so that a caller can put them back later.
TLabelDesignerServices SetLabelDesignerServices(TLabelDesignerServices AServices) {
  TLabelDesignerServices previous = Services();
  Services() = std::move(AServices);
  return previous;
}

namespace {

// The size is written on OK alone; after a cancel the caller's variables keep what they held.
bool EditSheetOnLabelPrintDialog(QWidget* AOwner, TGWLabelLayout& ALayout, const std::string& ACaption,
                                 QAbstractButton* AIconSource, int& AWidthMM, int& AHeightMM) {
  const TFormPtr<TGWLabelPrintDlgForm> dialog = CreateForm<TGWLabelPrintDlgForm>(AOwner, ALayout);
  dialog->setWindowTitle(ToQString(ACaption));
  if (AIconSource) CopyFormIcon(AIconSource, dialog.get());
  dialog->UseOkButton();
  if (dialog->ShowModal() != mrOk) return false;
  AWidthMM = dialog->LabelWidthMM;
  AHeightMM = dialog->LabelHeightMM;
  return true;
}

void PrintTestSheetOnLabelPrinter(TGWLabelLayout& ALayout, const std::string& ATitle,
                                  const std::vector<TLabelTestEntry>& AList) {
  TGWLabelPrintout printout(ATitle, ALayout);
  printout.testModus = true;
  for (const TLabelTestEntry& entry : AList) {
    // An entry marked NewLabel just moves on to the next label; its text and field id are not
    // used.
    if (entry.NewLabel) printout.WriteNewLabel();
    else printout.WriteFeld(entry.Text, entry.FeldId, entry.Index);
  }
  printout.Print();
}

}  // namespace

// Has to run before the designer is opened through the hook. Each opening creates a form of its
// own, which is released when its modal run has ended.
void InstallLabelDesigner() {
  SetLabelDesignerServices({&EditSheetOnLabelPrintDialog, &PrintTestSheetOnLabelPrinter});
  SetLabelDesignerOpener([](QWidget* AOwner, TGWLabelLayout& ALayout, QAbstractButton* AIconSource) {
    auto designer = TGWLabelEditorForm::Create(AOwner, &ALayout);
    if (AIconSource) CopyFormIcon(AIconSource, designer.get());
    designer->ShowModal();
  });
}

TFormPtr<TGWLabelEditorForm> TGWLabelEditorForm::Create(QWidget* AOwner, TGWLabelLayout* AOrgLabelLayout) {
  return CreateForm<TGWLabelEditorForm>(AOwner, AOrgLabelLayout);
}

// Keeps the address of the layout and edits that object in place, so the layout must outlive the
// window. The constructor creates the controls; the content follows in AfterConstruction.
TGWLabelEditorForm::TGWLabelEditorForm(QWidget* AOwner, TGWLabelLayout* AOrgLabelLayout)
    : TGWForm(AOwner), OrgLabelLayout(AOrgLabelLayout) {
  BuildForm();
}

TGWLabelEditorForm::~TGWLabelEditorForm() = default;

// ---- Building

void TGWLabelEditorForm::BuildForm() {
  setObjectName("GWLabelEditorForm");
  setWindowTitle("Etiketten-Layout Editor");
  resize(900, 650);
  // The order matters: the adjust menu attaches itself to an item of the menu bars, and the
  // handlers need all the controls. The bars are lined up before LayoutControls places them.
  BuildTitleBar();
  BuildMenuBars();
  BuildCanvas();
  BuildFieldMenu();
  BuildAdjustMenu();
  BuildGrafikMenu();
  BuildStatusLine();
  ConnectHandlers();
  RealignMenuBars();
  SetFormFonts(this);
  for (TGWButton* button : {miXAll, midtLeft, midtCenter, midtRight}) SetFlatButtonOptions(button->Options());
  LayoutControls();
}

void TGWLabelEditorForm::BuildTitleBar() {
  FormTitle = Named<TGWWorkPanel>(this, "FormTitle");
  FormTitleText = Named<QLabel>(FormTitle, "FormTitleText");
  FormTitleText->setText(windowTitle());
  btn_CloseForm = Named<TGWButton>(FormTitle, "btn_CloseForm");
  btn_CloseForm->setToolTip("Schliessen");
  miHilfe = Item(FormTitle, "miHilfe", "Hilfe", "Hilfe zu dieser Funktion", 60);
  auto* icon = Named<TGWFormIcon>(FormTitle, "FormIcon");
  icon->setGeometry(4, 2, 27, 27);
}

void TGWLabelEditorForm::BuildMenuBars() {
  mnBearbeiten = Named<TGWMenuBar>(this, "mnBearbeiten");
  mnBearbeiten->resize(900, kBarHeight);
  miLayoutDef = Item(mnBearbeiten, "miLayoutDef", "Einstellungen", "Layout-Einstellungen aendern");
  miSelectDefaultFont = Item(mnBearbeiten, "miSelectDefaultFont", "Vorgabe-Font", "Vorgabe-Font fuer das Etikett einstellen");
  miPost = Item(mnBearbeiten, "miPost", "Speichern", "Layout speichern");
  miCancel = Item(mnBearbeiten, "miCancel", "Zuruecksetzen", "Aenderungen zuruecksetzen");
  mpLayoutname = Named<QWidget>(mnBearbeiten, "mpLayoutname");
  mpLayoutname->resize(210, kBarHeight);
  fld_LayoutName = Named<QLineEdit>(mpLayoutname, "fld_LayoutName");
  fld_LayoutName->setToolTip("Bezeichnung");
  fld_LayoutName->setGeometry(5, 3, 200, 23);
  KeepEntryText(fld_LayoutName);
  miDrucker = Item(mnBearbeiten, "miDrucker", "Drucken", "Eine Testseite drucken");
  miClose = Item(mnBearbeiten, "miClose", "Schliessen", "Editor schliessen");

  mnFelder = Named<TGWMenuBar>(this, "mnFelder");
  mnFelder->resize(900, kBarHeight);
  miDuplicate = Item(mnFelder, "miDuplicate", "Duplizieren", "Felder duplizieren");
  miInsert = Item(mnFelder, "miInsert", "Neu", "Feld einfuegen");
  miDelete = Item(mnFelder, "miDelete", "Loeschen", "Felder loeschen");
  // This names the key in the menu; the key press itself is handled in keyPressEvent.
  miDelete->SetShortCutText("Del");
  miInsertGrafik = Item(mnFelder, "miInsertGrafik", "Grafik", "Grafik einfuegen");
  miInsertEmitLabel = Item(mnFelder, "miInsertEmitLabel", "Emit", "Emit Backup-Label einfuegen");
  miAdjustFields = Item(mnFelder, "miAdjustFields", "Ausrichten", "Felder ausrichten");
  miZoomIn = Item(mnFelder, "miZoomIn", "Vergroessern", "Ansicht vergroessern");
  miRecall = Item(mnFelder, "miRecall", "Zurueckholen", "Felder auf das Etikett zurueckholen");
  miZoomOut = Item(mnFelder, "miZoomOut", "Verkleinern", "Ansicht verkleinern");
}

void TGWLabelEditorForm::BuildCanvas() {
  HorzRuler = new TGWHorzRuler(this);
  HorzRuler->setObjectName("HorzRuler");
  VertRuler = new TGWVertRuler(this);
  VertRuler->setObjectName("VertRuler");
  LayoutScroller = new TGWLAyoutScroller(this);
  LayoutScroller->setObjectName("LayoutScroller");
}

void TGWLabelEditorForm::BuildFieldMenu() {
  smLabelField = Named<TGWSubMenu>(this, "smLabelField");
  // Running upper edge of the next row; each row below adds its own height to it.
  int top = 4;
  miSetDefaultFont = Item(smLabelField, "miSetDefaultFont", "Vorgabe-Font", "Font fuer dieses Feld auf die Vorgabe zuruecksetzen");
  StackItem(miSetDefaultFont, top);
  miText = Item(smLabelField, "miText", "Text", "Text im Textfeld setzen");
  StackItem(miText, top);
  miFont = Item(smLabelField, "miFont", "Font", "Font fuer dieses Feld setzen");
  StackItem(miFont, top);
  fld_DefListe = Named<QComboBox>(smLabelField, "fld_DefListe");
  fld_DefListe->setToolTip("Feldname");
  fld_DefListe->setGeometry(4, top + 2, 200, 23);
  top += kBarHeight;
  pnFormat = Named<QWidget>(smLabelField, "pnFormat");
  pnFormat->setGeometry(4, top, 200, 50);
  lblFormat = Named<QLabel>(pnFormat, "lblFormat");
  lblFormat->setText("Ausrichtung");
  lblFormat->setGeometry(0, 2, 200, 20);
  midtLeft = FormatButton(pnFormat, "midtLeft", "Links", 0);
  midtCenter = FormatButton(pnFormat, "midtCenter", "Zentriert", 30);
  midtRight = FormatButton(pnFormat, "midtRight", "Rechts", 60);
  top += 50;
  pnXAll = Named<QWidget>(smLabelField, "pnXAll");
  pnXAll->setGeometry(4, top, 200, kBarHeight);
  miswXAll = Named<TGWSwitch>(pnXAll, "miswXAll");
  miswXAll->setToolTip("Feld auf Etikettenbreite setzen");
  miswXAll->setGeometry(0, 5, 36, 18);
  miXAll = Named<TGWButton>(pnXAll, "miXAll");
  miXAll->SetCaption("Gesamte Breite");
  miXAll->setToolTip("Feld auf Etikettenbreite setzen");
  miXAll->setGeometry(40, 0, 160, kBarHeight);
  top += kBarHeight;
  // The width is the 200 of the rows plus a margin of 4 on either side, and the height ends 4
  // below the last row.
  smLabelField->resize(208, top + 4);
  formparts::FinishSubMenu(smLabelField);
}

void TGWLabelEditorForm::BuildAdjustMenu() {
  smAdjustFields = Named<TGWSubMenu>(this, "smAdjustFields");
  int top = 4;
  miAFLeft = Item(smAdjustFields, "miAFLeft", "Links");
  StackItem(miAFLeft, top);
  miAFRight = Item(smAdjustFields, "miAFRight", "Rechts");
  StackItem(miAFRight, top);
  miAFBottom = Item(smAdjustFields, "miAFBottom", "Unten");
  StackItem(miAFBottom, top);
  miAFWIdth = Item(smAdjustFields, "miAFWIdth", "Breite");
  StackItem(miAFWIdth, top);
  smAdjustFields->resize(208, top + 4);
  formparts::FinishSubMenu(smAdjustFields);
  // This menu opens from its bar item; the field and picture menus are opened by ShowLayoutMenu
  // for the field in question.
  miAdjustFields->SetSubMenu(smAdjustFields);
}

void TGWLabelEditorForm::BuildGrafikMenu() {
  smGrafikLayout = Named<TGWSubMenu>(this, "smGrafikLayout");
  auto* caption = Named<QLabel>(smGrafikLayout, "gbGrafikLayout");
  caption->setText("Bild");
  caption->setGeometry(4, 2, 300, 20);
  int top = 24;
  miSetOrgPictureSize = Item(smGrafikLayout, "miSetOrgPictureSize", "Originalgroesse setzen");
  StackItem(miSetOrgPictureSize, top);
  fld_GrafikDateiname = Named<TGWTextEdit>(smGrafikLayout, "fld_GrafikDateiname");
  fld_GrafikDateiname->ShowButton(TGWCustomEdit::RightIndex, TGWEditGlyph::Ellipsis);
  fld_GrafikDateiname->setGeometry(4, top + 2, 300, 23);
  top += kBarHeight;
  smGrafikLayout->resize(308, top + 4);
  formparts::FinishSubMenu(smGrafikLayout);
}

void TGWLabelEditorForm::BuildStatusLine() {
  LblEdStatusLine = Named<TGWStatusLine>(this, "LblEdStatusLine");
  stf_Geaendert = Named<TGWTextPanel>(LblEdStatusLine, "stf_Geaendert");
  stf_Geaendert->resize(100, kDesignerStatusHeight);
  sep_Geaendert = Named<QWidget>(LblEdStatusLine, "sep_Geaendert");
  sep_Geaendert->resize(2, kDesignerStatusHeight);
  stf_Hint = Named<TGWTextPanel>(LblEdStatusLine, "stf_Hint");
  stf_Hint->resize(400, kDesignerStatusHeight);
}

void TGWLabelEditorForm::ConnectHandlers() {
  OnClick(btn_CloseForm, this, &TGWLabelEditorForm::miCloseClick);
  OnClick(miClose, this, &TGWLabelEditorForm::miCloseClick);
  // Reads the context at the click, because it is set in RunCreateSteps, after the handlers are
  // connected.
  OnClick(miHilfe, this, [this] {
    if (HelpContext > 0) ShowHelpTopic(this, HelpContext);
  });
  // The three buttons share one handler, which tells them apart by the sender.
  for (TGWButton* button : {midtLeft, midtCenter, midtRight})
    OnClick(button, this, [this, button] { midtLeftClick(button); });
  OnClick(miFont, this, &TGWLabelEditorForm::miFontClick);
  OnClick(miText, this, &TGWLabelEditorForm::miTextClick);
  OnClick(miXAll, this, &TGWLabelEditorForm::miXAllClick);
  // The signal also comes when code sets the switch, so the handler has to sort out such changes
  // itself. The same holds for the field list and the layout name below.
  connect(miswXAll, &QAbstractButton::toggled, this, Guarded([this](bool) { miswXAllChangeState(); }));
  OnClick(miSetDefaultFont, this, &TGWLabelEditorForm::miSetDefaultFontClick);
  connect(fld_DefListe, &QComboBox::currentIndexChanged, this, Guarded([this](int) { fld_DefListeChange(); }));
  OnClick(miAFLeft, this, &TGWLabelEditorForm::miAFLeftClick);
  OnClick(miAFRight, this, &TGWLabelEditorForm::miAFRightClick);
  OnClick(miAFBottom, this, &TGWLabelEditorForm::miAFBottomClick);
  OnClick(miAFWIdth, this, &TGWLabelEditorForm::miAFWIdthClick);
  OnClick(miDelete, this, &TGWLabelEditorForm::miDeleteClick);
  OnClick(miDuplicate, this, &TGWLabelEditorForm::miDuplicateClick);
  OnClick(miInsert, this, &TGWLabelEditorForm::miInsertClick);
  OnClick(miInsertGrafik, this, [this] { miInsertGrafikClick(); });
  OnClick(miInsertEmitLabel, this, &TGWLabelEditorForm::miInsertEmitLabelClick);
  OnClick(miZoomIn, this, [this] { miZoomInClick(); });
  OnClick(miZoomOut, this, [this] { miZoomOutClick(); });
  OnClick(miRecall, this, &TGWLabelEditorForm::miRecallClick);
  OnClick(miDrucker, this, &TGWLabelEditorForm::miDruckerClick);
  OnClick(miLayoutDef, this, &TGWLabelEditorForm::miLayoutDefClick);
  OnClick(miSelectDefaultFont, this, &TGWLabelEditorForm::miSelectDefaultFontClick);
  connect(fld_GrafikDateiname, &TGWCustomEdit::RightButtonClick, this,
          Guarded([this] { fld_GrafikDateinameRightButtonClick(); }));
  OnClick(miSetOrgPictureSize, this, &TGWLabelEditorForm::miSetOrgPictureSizeClick);
  OnClick(miCancel, this, [this] { miCancelClick(); });
  OnClick(miPost, this, &TGWLabelEditorForm::miPostClick);
  connect(fld_LayoutName, &QLineEdit::textChanged, this, Guarded([this](const QString&) { fld_LayoutNameChange(); }));
  // A click anywhere outside the field menus closes them, as a click
  // beside a menu does.
  for (QWidget* area : std::initializer_list<QWidget*>{mnBearbeiten, mnFelder, HorzRuler, VertRuler,
                                                       LayoutScroller->viewport(), stf_Geaendert, stf_Hint, FormTitle})
    formparts::WatchEvent(area, QEvent::MouseButtonPress, [this] { DoHideSubMenus(); });
}

void TGWLabelEditorForm::RealignMenuBars() {
  LineUpBar(mnBearbeiten);
  LineUpBar(mnFelder);
}

// Places title, menu bars and horizontal ruler from the top and the status line from the bottom;
// the vertical ruler and the sheet share what is left. Sizes are kept at 0 or above for a very
// small window.
void TGWLabelEditorForm::LayoutControls() {
  const int w = width();
  // Both bars take the height of this one, which a change of the monitor's density may have
  // raised.
  const int barHeight = mnBearbeiten->height();
  int top = 0;
  FormTitle->setGeometry(0, top, w, kDesignerTitleHeight);
  FormTitleText->setGeometry(36, 0, std::max(0, w - 150), kDesignerTitleHeight);
  miHilfe->setGeometry(w - 100, 1, 60, kDesignerTitleHeight - 2);
  btn_CloseForm->setGeometry(w - 36, 1, 34, kDesignerTitleHeight - 2);
  top += kDesignerTitleHeight;
  for (TGWMenuBar* bar : {mnBearbeiten, mnFelder}) {
    bar->setGeometry(0, top, w, barHeight);
    top += barHeight;
  }
  const int bottom = height() - kDesignerStatusHeight;
  LblEdStatusLine->setGeometry(0, bottom, w, kDesignerStatusHeight);
  HorzRuler->setGeometry(0, top, w, kRulerWidth);
  top += kRulerWidth;
  VertRuler->setGeometry(0, top, kRulerWidth, std::max(0, bottom - top));
  LayoutScroller->setGeometry(kRulerWidth, top, std::max(0, w - kRulerWidth), std::max(0, bottom - top));
}

void TGWLabelEditorForm::resizeEvent(QResizeEvent* AEvent) {
  TGWForm::resizeEvent(AEvent);
  RunGuarded([this] { LayoutControls(); });
}

// ---- Construction steps

void TGWLabelEditorForm::AfterConstruction() {
  SetHourglassCursor();
  // Raised for all the steps, so filling the controls is not reported as an edit. It is lowered
  // after a failed step too, or the window would never notice a change.
  Creating = true;
  try {
    RunCreateSteps();
  } catch (...) {
    // The window opens also when a step failed; what it could not set up
    // stays at its designed state.
    LogCaught(TLogLevel::Error, "TGWLabelEditorForm::AfterConstruction", "Fenster nicht vollstaendig aufgebaut");
  }
  Creating = false;
  SetDefaultCursor();
}

// Runs with Creating raised. The sheet must exist before its callbacks are set, and the help
// context before the stored window position is read, as it selects the file for it.
void TGWLabelEditorForm::RunCreateSteps() {
  OrgTitleColor = clBlack;
  // The font and file dialogs are made once and used again for later calls.
  FontDialog = CreateForm<TGWFontForm>(this);
  FileDlg = CreateForm<TGWFileForm>(this, false);
  FillDefListe();
  Zoompointer = 0;
  LabelFieldsEditor = new TGWLabelFieldsEditor(nullptr, ScaleOf(this));
  LayoutScroller->setWidget(LabelFieldsEditor);
  // The sheet knows nothing of the window; it reports selection changes, edits, menu requests and
  // clicks through these four functions.
  LabelFieldsEditor->FOnUpdateMenu = [this] { UpdateMenus(); };
  LabelFieldsEditor->FOnGeaendert = [this] { SetGeaendert(true); };
  LabelFieldsEditor->FOnShowLayoutMenu = [this](TGWLabelField* AField) { ShowLayoutMenu(AField); };
  LabelFieldsEditor->FOnClick = [this] { DoHideSubMenus(); };
  if (AppCfg) LabelFieldsEditor->DefaultEmitLabelDateiname = AppCfg->GetAppDefaultVerz() + "EmitLabel.bmp";
  HelpContext = LabelEditorHelpContext;
  InitEditor();
  try {
    const TRect stored = ReadFormPos(FromQString(objectName()), BoundsOf(geometry()), GetFormIniName(HelpContext), ScreenAreas());
    setGeometry(stored.Left, stored.Top, stored.Width(), stored.Height());
  } catch (const std::exception&) {
    // Without a readable store the window keeps its designed place.
    LogCaught(TLogLevel::Warning, "TGWLabelEditorForm::RunCreateSteps", "Fensterposition nicht lesbar");
  }
  InitStatusLine();
  MLTranslateForm(this);
  // Read after the translation, so the caption put together below contains the translated title.
  FormCaption = FromQString(windowTitle());
  AfterCreate();
  QFont titleFont = FormTitleText->font();
  SetAppFont(titleFont);
  FormTitleText->setFont(titleFont);
  // With an owner window called "Lager" the title becomes the form's caption, then " - ", then
  // "Lager"; without an owner caption it stays the form's own.
  const std::string ownerCaption = Owner() ? FromQString(Owner()->window()->windowTitle()) : std::string();
  const QString caption = ToQString(ownerCaption.empty() ? FormCaption : FormCaption + " - " + ownerCaption);
  FormTitleText->setText(caption);
  setWindowTitle(caption);
}

// ShowModal removes the dark layer itself; this covers a window that is destroyed before getting
// there.
void TGWLabelEditorForm::BeforeDestruction() { Layer.reset(); }

int TGWLabelEditorForm::ShowModal() {
  // The layer over the owner has to exist before the modal loop starts and stays for as long as it
  // runs.
  Layer = ShowDarkLayer(Owner(), true);
  const int result = TGWForm::ShowModal();
  Layer.reset();
  return result;
}

// Sorts the field names by their translated text, so a row of the combo is not an index into
// DefListe. The field id is stored with each row and is what the other methods look up.
void TGWLabelEditorForm::FillDefListe() {
  fld_DefListe->clear();
  if (!OrgLabelLayout) return;
  const TStringList& defs = OrgLabelLayout->DefListe;
  std::vector<std::pair<QString, int>> items;
  // Each object in the list must be a TIntObject, as the cast does not check it.
  for (int i = 0; i < defs.Count(); ++i)
    items.emplace_back(ToQString(MLText(defs.Strings(i))), static_cast<TIntObject*>(defs.Objects(i))->Value);
  std::sort(items.begin(), items.end());
  for (const auto& [name, id] : items) fld_DefListe->addItem(name, id);
  if (fld_DefListe->count() > 0) fld_DefListe->setCurrentIndex(0);
}

void TGWLabelEditorForm::InitStatusLine() { LblEdStatusLine->InitLayout({stf_Geaendert, sep_Geaendert, stf_Hint}); }

void TGWLabelEditorForm::WriteGeaendert(const std::string& AHint) {
  // An empty hint clears the panel and is not sent through the translation.
  stf_Geaendert->SetCaption(ToQString(AHint.empty() ? AHint : MLText(AHint)));
}

void TGWLabelEditorForm::ShowStatusHint(const std::string& AText) { stf_Hint->SetCaption(ToQString(MLText(AText))); }

void TGWLabelEditorForm::SetGeaendert(bool AValue) {
  if (Creating) return;
  // Reset even when the state stays the same: any edit reported after a change of the name turns
  // it into more than a name change. fld_LayoutNameChange sets the flag again after its own call.
  FNameOnlyChange = false;
  // Nothing is updated when the state is the same. Callers that need a refresh set FGeaendert to
  // the opposite value first.
  if (AValue == FGeaendert) return;
  FGeaendert = AValue;
  WriteGeaendert(AValue ? "Geaendert" : "");
  UpdateMenus();
}

void TGWLabelEditorForm::UpdateMenus() {
  if (Creating) return;
  miCancel->setEnabled(FGeaendert);
  miPost->setEnabled(FGeaendert);
  // One more step out is possible down to -2, which leads to -3; one more step in is possible up
  // to 2, which leads to 3.
  miZoomOut->setEnabled(Zoompointer >= -(kZoomSteps - 1));
  miZoomIn->setEnabled(Zoompointer < kZoomSteps);
  // The sheet may be missing when a construction step failed; nothing counts as selected then.
  const std::size_t selected = LabelFieldsEditor ? LabelFieldsEditor->SelectedFields().size() : 0;
  miDelete->setEnabled(selected >= 1);
  miDuplicate->setEnabled(selected >= 1);
  // Aligning needs a second field to align with.
  miAdjustFields->setEnabled(selected >= 2);
  // A command the window hides stays off; the others wait for the service
  // that carries them out.
  miLayoutDef->setEnabled(Services().EditSheetSettings != nullptr);
  miDrucker->setEnabled(Services().PrintTestSheet != nullptr);
  // Commands a window hides are not its commands; they stay off.
  for (TGWMenuBar* bar : {mnBearbeiten, mnFelder})
    for (TGWMenuItem* item : bar->findChildren<TGWMenuItem*>(Qt::FindDirectChildrenOnly))
      if (item->isHidden()) item->setEnabled(false);
}

// The menus that are hidden and moved together; a new menu has to be added here or it stays open
// beside the others.
std::vector<TGWSubMenu*> TGWLabelEditorForm::SubMenus() const { return {smLabelField, smAdjustFields, smGrafikLayout}; }

void TGWLabelEditorForm::DoHideSubMenus() {
  for (TGWSubMenu* menu : SubMenus()) menu->hide();
}

// ---- Shown and closed

void TGWLabelEditorForm::showEvent(QShowEvent* AEvent) {
  TGWForm::showEvent(AEvent);
  // The show event comes again after each hiding, but the density watch and the first loading must
  // happen once.
  if (FShown) return;
  FShown = true;
  WatchScreenDpi(this, [this](int AOldPpi, int ANewPpi) {
    if (AOldPpi != ANewPpi) FormAfterMonitorDpiChanged(AOldPpi, ANewPpi);
  });
  RunGuarded([this] { FormShow(); });
}

void TGWLabelEditorForm::FormAfterMonitorDpiChanged(int /*AOldPpi*/, int ANewPpi) {
  setUpdatesEnabled(false);
  SetHourglassCursor();
  // Runs on all ways out, so a failing step cannot leave the window with its painting switched off
  // or the hourglass showing.
  TScopeExit finish(
      [this] {
        setUpdatesEnabled(true);
        SetDefaultCursor();
        update();
        for (TGWLabelField* field : LabelFieldsEditor->Fields()) field->update();
      },
      "TGWLabelEditorForm::FormAfterMonitorDpiChanged");
  setProperty("PixelsPerInch", ANewPpi);
  SetFormFonts(this);
  // Above a scale of 1.4 the bars get 46 pixels, below it the designed 29: a scale of 1.5 gives
  // 46, one of 1.25 gives 29.
  const int barHeight = ScaleOf(this) > 1.4 ? std::max(46, kBarHeight) : kBarHeight;
  for (TGWMenuBar* bar : {mnBearbeiten, mnFelder}) bar->resize(bar->width(), barHeight);
  // After the new bar height, because the items take their height from the bar.
  RealignMenuBars();
  for (TGWSubMenu* menu : SubMenus()) {
    menu->hide();
    // Hidden and moved out of view to the left before the resizing, so no menu shows in an old
    // place; PopUp positions it anew.
    menu->move(-500, menu->y());
    menu->ResizeMenu();
  }
  LayoutControls();
  // Factor 1 makes no zoom step, so Zoompointer stays as it is.
  LayoutScroller->Skaliere(1);
  LabelFieldsEditor->ReScale(ScaleOf(this));
  LabelFieldsEditor->Skaliere();
  AfterCreate();
}

void TGWLabelEditorForm::FormShow() {
  SetHourglassCursor();
  Creating = true;
  {
    TScopeExit finish(
        [this] {
          SetDefaultCursor();
          // Creating has to be lowered before SetGeaendert, which ignores calls while it is
          // raised.
          Creating = false;
          // Set to the opposite so that SetGeaendert(false) does not return early and the
          // indicator and menus are brought up to date.
          FGeaendert = true;
          SetGeaendert(false);
        },
        "TGWLabelEditorForm::FormShow");
    for (TGWSubMenu* menu : SubMenus()) {
      menu->move(-500, menu->y());
      menu->hide();
    }
    LblEdStatusLine->CheckLayout();
    LayoutScroller->SetHorzRuler(HorzRuler);
    LayoutScroller->SetVertRuler(VertRuler);
    HorzRuler->BothRulers = true;
    // Last in the block, because LoadSheet lowers Creating when it ends.
    ShowLabelFields();
  }
  LayoutScroller->setFocus();
}

// Divides the layout's width by its units per millimetre: 800 units at a factor of 8 give 100 mm.
// Without a layout or a positive factor, the sheet's present width stands in, which also avoids a
// division by zero.
int TGWLabelEditorForm::LabelWidthMM() const {
  if (!OrgLabelLayout || OrgLabelLayout->HorzFaktor <= 0) return LabelFieldsEditor->MMWidth();
  return RoundInt(OrgLabelLayout->LabelBreite / OrgLabelLayout->HorzFaktor);
}

// The vertical counterpart, with its own factor, as a printer may resolve the two directions
// differently.
int TGWLabelEditorForm::LabelHeightMM() const {
  if (!OrgLabelLayout || OrgLabelLayout->VertFaktor <= 0) return LabelFieldsEditor->MMHeight();
  return RoundInt(OrgLabelLayout->LabelHoehe / OrgLabelLayout->VertFaktor);
}

// The frame for filling the sheet anew: it hides the sheet, removes the old fields, runs ALoad and
// leaves an unchanged state, even if ALoad throws.
void TGWLabelEditorForm::LoadSheet(const std::function<void()>& ALoad) {
  SetHourglassCursor();
  Creating = true;
  LabelFieldsEditor->hide();
  {
    TScopeExit finish(
        [this] {
          LabelFieldsEditor->show();
          Creating = false;
          FGeaendert = true;
          SetGeaendert(false);
          SetDefaultCursor();
          ShowStatusHint(kRightClickHint);
        },
        "TGWLabelEditorForm::LoadSheet");
    // The selection is emptied before the fields go, so it does not refer to removed ones.
    LabelFieldsEditor->ClearSelectedFields();
    LabelFieldsEditor->RemoveFields();
    ALoad();
  }
  // Outside the block, so a warning appears over the finished sheet with the normal cursor. It is
  // skipped when loading failed.
  CheckFieldsOutside();
}

void TGWLabelEditorForm::ShowLabelFields() {
  LoadSheet([this] {
    const TGWLabelLayout& layout = *OrgLabelLayout;
    fld_LayoutName->setText(ToQString(layout.aktLayoutName));
    // Size and default font are set before the fields are created on the sheet.
    LabelFieldsEditor->SetMMWidth(LabelWidthMM());
    LabelFieldsEditor->SetMMHeight(LabelHeightMM());
    LabelFieldsEditor->SetDefaultFont(*layout.DefaultFont);
    for (int i = 0; i < layout.FeldListe.Count(); ++i) {
      const TLabelFeld& feld = layout.FeldListe.Feld(i);
      LabelFieldsEditor->CreateField(feld.FeldId, feld.Feldname, feld.Format, feld.Font.get(), feld.XPos, feld.YPos,
                                     feld.Breite, feld.FixedText);
    }
    CreatePictures(layout.GrafikListe);
  });
}

void TGWLabelEditorForm::CreatePictures(const TGrafikFeldListe& APictures) {
  for (int i = 0; i < APictures.Count(); ++i) {
    const TGrafikFeld& bild = APictures.Items(i);
    LabelFieldsEditor->CreateGrafikField(bild.Dateiname, bild.IsEmitLabel, bild.XPos, bild.YPos, bild.Breite);
  }
}

void TGWLabelEditorForm::CheckFieldsOutside() {
  const int w = LabelFieldsEditor->MMWidth();
  const int h = LabelFieldsEditor->MMHeight();
  for (const TGWLabelField* field : LabelFieldsEditor->Fields()) {
    // A field over the whole label width carries LabelWidthWhole instead of a width in
    // millimetres, so its right edge is not tested. Otherwise a field at 80 mm and 30 mm wide ends
    // at 110 and lies outside a 100 mm label.
    const bool outsideRight = field->MMWidth() != LabelWidthWhole && field->MMXPos() + field->MMWidth() > w;
    if (outsideRight || field->MMYPos() + field->MMHeight() > h) {
      // One warning is enough, whatever the number of fields outside.
      ShowMeldung(this, "Warnung", kOutsideText);
      return;
    }
  }
}

// Moves the field back from the lower or right edge without changing its size: a picture 30 mm
// wide at 80 mm on a 100 mm label goes to 70 mm.
void TGWLabelEditorForm::PullInside(TGWLabelField* AField) {
  if (AField->MMYPos() + AField->MMHeight() > LabelFieldsEditor->MMHeight())
    AField->SetMMYPos(LabelFieldsEditor->MMHeight() - AField->MMHeight());
  if (AField->MMXPos() + AField->MMWidth() > LabelFieldsEditor->MMWidth())
    AField->SetMMXPos(LabelFieldsEditor->MMWidth() - AField->MMWidth());
}

void TGWLabelEditorForm::closeEvent(QCloseEvent* AEvent) {
  bool canClose = true;
  RunGuarded([this, &canClose] { canClose = FormCloseQuery(); });
  if (!canClose) {
    AEvent->ignore();
    return;
  }
  // The position is stored once closing is certain; a refused close leaves the stored place alone.
  RunGuarded([this] { StoreFormPos(); });
  TGWForm::closeEvent(AEvent);
}

void TGWLabelEditorForm::StoreFormPos() {
  SetHourglassCursor();
  try {
    SaveFormPos(FromQString(objectName()), BoundsOf(geometry()), wsNormal, GetFormIniName(HelpContext));
  } catch (const std::exception&) {
    // A place that cannot be stored only costs the next opening its place.
    LogCaught(TLogLevel::Warning, "TGWLabelEditorForm::StoreFormPos", "Fensterposition nicht gespeichert");
  }
  SetDefaultCursor();
}

bool TGWLabelEditorForm::FormCloseQuery() { return AskSaveChanges(); }

// True means the caller may go on. That includes the answer No, which leaves the changes unsaved.
bool TGWLabelEditorForm::AskSaveChanges() {
  if (!FGeaendert) return true;
  bool saved = true;
  if (AskJaNein(this, FromQString(windowTitle()), "Aenderungen speichern?")) {
    try {
      // Saving reports failure by EAbort, for an empty name as for a failed write. The user has
      // seen a message by then, so it just becomes false here.
      miPostClick();
    } catch (const EAbort&) {
      saved = false;
    }
  }
  QApplication::processEvents();
  return saved;
}

void TGWLabelEditorForm::keyPressEvent(QKeyEvent* AEvent) {
  // The key follows the state of the menu item, so it does nothing here without a selection. With
  // a modifier or a disabled item it goes to the base class.
  if (AEvent->key() == Qt::Key_Delete && AEvent->modifiers() == Qt::NoModifier && miDelete->isEnabled()) {
    RunGuarded([this] { miDeleteClick(); });
    return;
  }
  TGWForm::keyPressEvent(AEvent);
}

void TGWLabelEditorForm::changeEvent(QEvent* AEvent) {
  TGWForm::changeEvent(AEvent);
  if (AEvent->type() != QEvent::ActivationChange) return;
  QPalette colours = FormTitleText->palette();
  // Greys the title while another window is active, since the form draws its own title bar.
  colours.setColor(QPalette::WindowText, ToQColor(isActiveWindow() ? OrgTitleColor : TColor(0x808080)));
  FormTitleText->setPalette(colours);
}

// ---- Commands

void TGWLabelEditorForm::OnSheet(const std::function<void()>& ACommand) {
  // Set up before the command runs, so the sheet gets the focus back even when the command returns
  // early or throws.
  TScopeExit refocus([this] { LabelFieldsEditor->setFocus(); }, "TGWLabelEditorForm::OnSheet");
  ACommand();
}

void TGWLabelEditorForm::midtLeftClick(TGWButton* ASender) {
  // Alignment codes: 0 left, 1 centred, 2 right. PressFormatButton turns them back into buttons,
  // so both must agree.
  const std::uint8_t format = ASender == midtCenter ? 1 : ASender == midtRight ? 2 : 0;
  LabelFieldsEditor->SetFormatToSelectedFields(format);
  SetGeaendert(true);
}

bool TGWLabelEditorForm::EditFont(QAbstractButton* AIconSource, const TFont& AStart, TFont& AResult) {
  // The dialog is shared by several commands and still holds the font of its last use, so it is
  // filled before each showing.
  FontDialog->SetFont(AStart);
  CopyFormIcon(AIconSource, FontDialog.get());
  if (FontDialog->ShowModal() != mrOk) return false;
  // Copied at once, because GetFont returns a reference to the dialog's own font, which the next
  // use overwrites. After a cancel AResult stays untouched.
  AResult = FontDialog->GetFont();
  return true;
}

void TGWLabelEditorForm::miFontClick() {
  // The pointer is put back here afterwards, so the user goes on from where the dialog was called.
  const QPoint mouse = QCursor::pos();
  TFont font;
  if (EditFont(miFont, LabelFieldsEditor->GetLAstClickedFieldFont(), font)) {
    LabelFieldsEditor->SetFontToSelectedFields(font);
    SetGeaendert(true);
  }
  QCursor::setPos(mouse);
}

void TGWLabelEditorForm::miTextClick() {
  if (LabelFieldsEditor->SelectedFields().empty()) return;
  const QPoint mouse = QCursor::pos();
  // With several fields selected, the dialog starts with the name and text of the first, and its
  // result goes to the selection as a whole.
  const TGWLabelField* first = LabelFieldsEditor->SelectedFields().front();
  auto dialog = CreateForm<TGWLayoutTextForm>(this, first->Feldname, first->FixedText);
  CopyFormIcon(miText, dialog.get());
  if (dialog->ShowModal() == mrOk) {
    LabelFieldsEditor->SetTextToSelectedFields(dialog->Fixedtext);
    SetGeaendert(true);
  }
  // Released before the pointer is moved back, so the dialog is gone by then.
  dialog.reset();
  QCursor::setPos(mouse);
}

// The button only flips the switch; the fields are changed by the switch's toggled signal.
void TGWLabelEditorForm::miXAllClick() { miswXAll->setChecked(!miswXAll->isChecked()); }

void TGWLabelEditorForm::miswXAllChangeState() {
  // ShowLayoutMenu sets the switch to show a field's state; that must not be written back to the
  // selection. A switch in a closed menu is ignored too.
  if (!smLabelField->isVisible() || Creating) return;
  LabelFieldsEditor->SetXAllToSelectedFields(miswXAll->isChecked());
  SetGeaendert(true);
}

void TGWLabelEditorForm::miSetDefaultFontClick() {
  LabelFieldsEditor->SetDefaultFontToSelectedFields();
  SetGeaendert(true);
}

// Alignment and font are offered for everything but a line, the text command for a text field
// alone.
void TGWLabelEditorForm::EnableTextCommands(int AFeldId) {
  const bool notLine = AFeldId != LabelFieldIdLine;
  for (QWidget* control : std::initializer_list<QWidget*>{lblFormat, midtLeft, midtCenter, midtRight, miFont})
    control->setEnabled(notLine);
  miText->setEnabled(AFeldId == LabelFieldIdText);
}

void TGWLabelEditorForm::fld_DefListeChange() {
  // The index also changes while the list is filled or a field's menu is prepared; neither is a
  // choice of the user.
  if (Creating || !OrgLabelLayout || fld_DefListe->currentIndex() < 0) return;
  const int feldId = fld_DefListe->currentData().toInt();
  if (feldId < 0) return;
  const TStringList& defs = OrgLabelLayout->DefListe;
  // Finds the entry by its id, since the combo is sorted differently. The fields get the name as
  // it stands in DefListe, not the translated one shown.
  for (int i = 0; i < defs.Count(); ++i) {
    if (static_cast<TIntObject*>(defs.Objects(i))->Value != feldId) continue;
    LabelFieldsEditor->SetFeldIdToSelectedFields(feldId, defs.Strings(i));
    EnableTextCommands(feldId);
    SetGeaendert(true);
    return;
  }
}

void TGWLabelEditorForm::miAFLeftClick() {
  LabelFieldsEditor->AlignSelectedFieldsToLeft();
  SetGeaendert(true);
}

void TGWLabelEditorForm::miAFRightClick() {
  LabelFieldsEditor->AlignSelectedFieldsToRight();
  SetGeaendert(true);
}

void TGWLabelEditorForm::miAFBottomClick() {
  LabelFieldsEditor->AlignSelectedFieldsToBottom();
  SetGeaendert(true);
}

void TGWLabelEditorForm::miAFWIdthClick() {
  LabelFieldsEditor->AdjustSelectedFieldsWidth();
  SetGeaendert(true);
}

void TGWLabelEditorForm::miDeleteClick() {
  LabelFieldsEditor->DeleteSelectedFields();
  SetGeaendert(true);
  // Called separately because SetGeaendert does nothing when the layout already counts as changed,
  // while the selection has changed all the same.
  UpdateMenus();
}

void TGWLabelEditorForm::miDuplicateClick() {
  LabelFieldsEditor->DuplicateFields();
  SetGeaendert(true);
  UpdateMenus();
}

int TGWLabelEditorForm::RulerPosition(bool AVertical) const {
  return AVertical ? VertRuler->Position : HorzRuler->Position;
}

void TGWLabelEditorForm::miInsertClick() {
  // The vertical position comes first, then the horizontal one; the picture commands below use the
  // same order.
  LabelFieldsEditor->InsertNewField(RulerPosition(true), RulerPosition(false));
  SetGeaendert(true);
  UpdateMenus();
}

void TGWLabelEditorForm::miInsertGrafikClick() {
  LabelFieldsEditor->InsertNewGrafikField(RulerPosition(true), RulerPosition(false), OrgLabelLayout->HorzFaktor,
                                          OrgLabelLayout->VertFaktor, false);
  SetGeaendert(true);
  UpdateMenus();
}

void TGWLabelEditorForm::miInsertEmitLabelClick() {
  // Differs from inserting a picture in the last argument, which marks it as the emit label.
  LabelFieldsEditor->InsertNewGrafikField(RulerPosition(true), RulerPosition(false), OrgLabelLayout->HorzFaktor,
                                          OrgLabelLayout->VertFaktor, true);
  SetGeaendert(true);
  UpdateMenus();
}

void TGWLabelEditorForm::ZoomBy(double AFaktor, int AStep) {
  SetHourglassCursor();
  // The menus are updated in the exit step, after Zoompointer has changed, so the zoom items match
  // the new step.
  TScopeExit finish(
      [this] {
        UpdateMenus();
        SetDefaultCursor();
      },
      "TGWLabelEditorForm::ZoomBy");
  LayoutScroller->Skaliere(AFaktor);
  LabelFieldsEditor->Skaliere();
  // Counted once both parts are scaled; if one throws, the step is not counted.
  Zoompointer += AStep;
}

void TGWLabelEditorForm::miZoomInClick() { ZoomBy(kZoomInFaktor, 1); }

void TGWLabelEditorForm::miZoomOutClick() { ZoomBy(kZoomOutFaktor, -1); }

void TGWLabelEditorForm::miRecallClick() {
  OnSheet([this] {
    LabelFieldsEditor->ClearSelectedFields();
    const int recalled = LabelFieldsEditor->RecallFields();
    const std::string caption = FromQString(miRecall->toolTip());
    if (recalled == 0) ShowMeldung(this, caption, "Es befinden sich keine Felder ausserhalb des Etiketts.");
    else ShowMeldung(this, caption, MLText("Anzahl zurueckgeholte Felder") + ": " + IntToStr(recalled));
    // Marked as changed when a field has really moved; a search without a result leaves the state
    // alone.
    if (recalled > 0) SetGeaendert(true);
  });
}

// Lists the same fields for each label of a sheet: 3 columns and 8 rows give 24 blocks. Each block
// starts with a NewLabel entry, then has one entry per field with the field's translated name as
// its test value.
std::vector<TLabelTestEntry> TGWLabelEditorForm::TestPrintList() const {
  std::vector<TLabelTestEntry> list;
  const TGWLabelLayout& layout = *OrgLabelLayout;
  for (int label = 0; label < layout.AnzSpalten * layout.AnzReihen; ++label) {
    list.push_back(TLabelTestEntry{true, {}, 0, -1});
    for (int i = 0; i < layout.FeldListe.Count(); ++i) {
      const TLabelFeld& feld = layout.FeldListe.Feld(i);
      // Text and line fields get no entry, as they take no value from outside.
      if (feld.FeldId == LabelFieldIdText || feld.FeldId == LabelFieldIdLine) continue;
      list.push_back(TLabelTestEntry{false, MLText(layout.FeldListe.Strings(i)), feld.FeldId, -1});
    }
  }
  return list;
}

void TGWLabelEditorForm::miDruckerClick() {
  // The print is made from the layout object, and edits of the fields reach that only by saving.
  // That is why the question comes first; a failed save ends the command.
  if (!Services().PrintTestSheet || !AskSaveChanges()) return;
  SetHourglassCursor();
  TScopeExit finish(
      [this] {
        SetDefaultCursor();
        LabelFieldsEditor->setFocus();
      },
      "TGWLabelEditorForm::miDruckerClick");
  Services().PrintTestSheet(*OrgLabelLayout, MLText("Etikett - Testausdruck"), TestPrintList());
}

void TGWLabelEditorForm::miLayoutDefClick() {
  if (!Services().EditSheetSettings) return;
  OnSheet([this] {
    // Start values the service replaces when it succeeds; after a cancel the command returns
    // before using them.
    int widthMM = -1;
    int heightMM = -1;
    const std::string caption = FromQString(miLayoutDef->toolTip());
    if (!Services().EditSheetSettings(this, *OrgLabelLayout, caption, miLayoutDef, widthMM, heightMM)) return;
    LabelFieldsEditor->SetMMWidth(widthMM);
    LabelFieldsEditor->SetMMHeight(heightMM);
    SetGeaendert(true);
    LabelFieldsEditor->update();
    // The label may have become smaller, so fields that fitted before can now lie outside.
    CheckFieldsOutside();
  });
}

void TGWLabelEditorForm::miSelectDefaultFontClick() {
  TFont font;
  // Starts from the sheet's default font, which may already differ from the layout's; the layout
  // gets it when it is saved.
  if (!EditFont(miSelectDefaultFont, LabelFieldsEditor->GetDefaultFont(), font)) return;
  LabelFieldsEditor->SetDefaultFont(font);
  SetGeaendert(true);
}

void TGWLabelEditorForm::fld_GrafikDateinameRightButtonClick() {
  const QPoint mouse = QCursor::pos();
  std::string fileName = FromQString(fld_GrafikDateiname->text());
  // A path entered in quotes is freed of them first, as the file dialog starts from this name and
  // returns the chosen one in the same variable.
  fileName = AnsiDequotedStr(fileName, '"');
  fld_GrafikDateiname->setText(ToQString(fileName));
  fld_GrafikDateiname->ShowTextRight();
  if (FileDlg->SelectFile(fileName, std::vector<std::string>{".jpg", ".jpeg", ".bmp"}, false)) TakeGrafikFile(fileName);
  QCursor::setPos(mouse);
  LabelFieldsEditor->setFocus();
}

void TGWLabelEditorForm::TakeGrafikFile(const std::string& AFileName) {
  fld_GrafikDateiname->setText(ToQString(AFileName));
  // Only the first picture in the selection takes the file; other kinds of field are passed over.
  for (TGWLabelField* field : LabelFieldsEditor->SelectedFields()) {
    if (!field->IsGrafik()) continue;
    auto* picture = static_cast<TGWLabelGrafikField*>(field);
    picture->LoadImage(AFileName, true);
    if (!picture->ImageOK) ShowFehlerMsg(this, picture->Feldname);
    // A new image can change the size of the picture and push it over the edge, so its position is
    // corrected after loading.
    PullInside(picture);
    break;
  }
  SetGeaendert(true);
}

void TGWLabelEditorForm::miSetOrgPictureSizeClick() {
  TScopeExit finish(
      [this] {
        LabelFieldsEditor->setFocus();
        SetGeaendert(true);
      },
      "TGWLabelEditorForm::miSetOrgPictureSizeClick");
  for (TGWLabelField* field : LabelFieldsEditor->SelectedFields()) {
    if (!field->IsGrafik()) continue;
    auto* picture = static_cast<TGWLabelGrafikField*>(field);
    // Loads the file named in the edit again into the first selected picture, then brings the
    // picture back inside the label.
    picture->LoadImage(FromQString(fld_GrafikDateiname->text()), true);
    PullInside(picture);
    break;
  }
}

void TGWLabelEditorForm::miCancelClick() {
  // Reads the current layout again by its id, which drops the changes in the object; showing it
  // then replaces the fields on the sheet and resets the change state.
  OrgLabelLayout->ReadFromFile("", OrgLabelLayout->aktLAyoutId, false);
  ShowLabelFields();
}

void TGWLabelEditorForm::miPostClick() {
  if (FromQString(fld_LayoutName->text()).empty()) {
    ShowFehlerMsg(this, "Bitte geben Sie eine Bezeichnung ein!");
    // Thrown so that AskSaveChanges, and with it closing and printing, learns that nothing was
    // saved.
    throw EAbort();
  }
  SaveLayout();
}

void TGWLabelEditorForm::SaveLayout() {
  Creating = true;
  bool written = false;
  // Only a layout the file took counts as saved: after a failed save the
  // window keeps its changes and closing still asks.
  {
    TScopeExit finish(
        [this, &written] {
          // Lowered first, since SetGeaendert would otherwise ignore the call. On success
          // FGeaendert goes from true to false, on failure from false to true.
          Creating = false;
          // Flipped first so that the indicator and menus are updated either way.
          FGeaendert = written;
          SetGeaendert(!written);
        },
        "TGWLabelEditorForm::SaveLayout");
    TGWLabelLayout& layout = *OrgLabelLayout;
    // Field edits live on the sheet until now, so both lists are emptied and rebuilt from it in
    // the order of its fields.
    layout.FeldListe.Clear();
    layout.GrafikListe.Clear();
    for (const TGWLabelField* field : LabelFieldsEditor->Fields()) {
      // The layout gets the lower edge and not the top: a field at 20 mm with a height of 5 mm is
      // stored at 25.
      const int bottom = field->MMYPos() + field->MMHeight();
      if (field->IsGrafik()) {
        const auto* picture = static_cast<const TGWLabelGrafikField*>(field);
        layout.GrafikListe.InsertGrafik(picture->Dateiname, field->MMXPos(), bottom, field->MMWidth(),
                                        picture->IsEmitLabel);
      } else {
        layout.FeldListe.InsertLabel(field->Feldname, field->FixedText, field->FeldId, field->MMXPos(), bottom,
                                     field->MMWidth(), field->Format, field->FeldFont.get());
      }
    }
    *layout.DefaultFont = LabelFieldsEditor->GetDefaultFont();
    layout.aktLayoutName = FromQString(fld_LayoutName->text());
    // If the printer settings cannot be written, the layout settings are not tried, and the whole
    // counts as not saved.
    written = layout.SavePrinterSettings("") && layout.SaveLAyoutSettings("");
  }
  // The failure has been shown.
  if (!written) throw EAbort();
  CheckFieldsOutside();
}

// Typing the old name back takes the change mark away if nothing else was edited. From "A" to "AB"
// the layout is changed by its name alone; back at "A" neither condition holds and it counts as
// unchanged.
void TGWLabelEditorForm::fld_LayoutNameChange() {
  if (Creating) return;
  const bool otherChanges = FGeaendert && !FNameOnlyChange;
  const bool nameChanged = FromQString(fld_LayoutName->text()) != (OrgLabelLayout ? OrgLabelLayout->aktLayoutName : std::string());
  SetGeaendert(otherChanges || nameChanged);
  // Has to follow SetGeaendert, which resets this flag.
  FNameOnlyChange = !otherChanges && nameChanged;
}

void TGWLabelEditorForm::miCloseClick() { close(); }

// ---- Field menus

void TGWLabelEditorForm::PressFormatButton(int AFormat) {
  // A format other than 1 or 2 shows as left-aligned.
  TGWButton* button = AFormat == 2 ? midtRight : AFormat == 1 ? midtCenter : midtLeft;
  button->setChecked(true);
}

void TGWLabelEditorForm::PopUp(TGWSubMenu* AMenu, const QPoint& APoint) {
  QPoint point = APoint;
  // Keeps a margin of 5 to the window's edge: in a window 650 high, a menu of 200 asked for at 600
  // would end at 800, so it moves up to 445.
  if (point.y() + AMenu->height() > height() - 5) point.setY(height() - AMenu->height() - 5);
  if (point.x() + AMenu->width() > width() - 5) point.setX(width() - AMenu->width() - 5);
  // Comes after the shift, so a menu larger than the window still shows its upper left corner.
  point.setX(std::max(0, point.x()));
  point.setY(std::max(0, point.y()));
  AMenu->PopupFromPos(point);
  AMenu->raise();
}

void TGWLabelEditorForm::ShowLayoutMenu(TGWLabelField* AField) {
  const bool wasChanged = FGeaendert;
  const bool picture = AField->IsGrafik();
  TGWSubMenu* menu = picture ? smGrafikLayout : smLabelField;
  // The menus are placed in the window's coordinates, so the field's corner is converted from
  // those of the zoomed and scrolled sheet.
  const QPoint fieldTopLeft = AField->mapTo(this, QPoint(0, 0));
  const QPoint point(fieldTopLeft.x() + 10, picture ? fieldTopLeft.y() + 10 : fieldTopLeft.y() + AField->height());
  LabelFieldsEditor->CheckSelectedFieldsMenu(AField);
  if (picture) {
    const auto* grafik = static_cast<const TGWLabelGrafikField*>(AField);
    std::string fileName = grafik->Dateiname;
    // A picture without a file gets the report settings folder, as a starting place for the file
    // dialog.
    if (fileName.empty() && AppCfg) fileName = AppCfg->GetAppSettingsSubVerz("Report");
    fld_GrafikDateiname->setText(ToQString(fileName));
    // An emit label offers no choice of file here.
    fld_GrafikDateiname->setVisible(!grafik->IsEmitLabel);
  } else {
    const bool wasCreating = Creating;
    // Setting the controls fires their change handlers, which would write this field's values to
    // the whole selection. The earlier value is put back and not simply false, in case the flag
    // was already raised.
    Creating = true;
    // An id that is not in the list gives -1 and leaves the combo without a choice.
    fld_DefListe->setCurrentIndex(fld_DefListe->findData(AField->FeldId));
    PressFormatButton(AField->Format);
    miswXAll->setChecked(AField->MMWidth() == LabelWidthWhole);
    EnableTextCommands(AField->FeldId);
    Creating = wasCreating;
  }
  // Opening a menu is no edit, so a change reported while it was prepared is taken back.
  if (FGeaendert != wasChanged) SetGeaendert(wasChanged);
  PopUp(menu, point);
}
