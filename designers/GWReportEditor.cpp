// The report designer window: building, showing, closing and the commands.
// The strips and saving are in GWReportEditorLines.cpp.
#include "designers/GWReportEditor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include "controls/BaseDlg.h"
#include "controls/FormParts.h"
#include "controls/GWButtons.h"
#include "controls/GWControlsBase.h"
#include "controls/GWEditVariants.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "controls/QuietSteps.h"
#include "foundation/AllgemeinDesktop.h"
#include "designers/GWFontDlg.h"
#include "designers/GWLayoutControls.h"
#include "designers/GWReportGrafikEditor.h"
#include "designers/GWLayoutTextDlg.h"
#include "designers/GWReportLineEditor.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/ui/AllgemeinUi.h"
#include "foundation/ui/MLFormWalk.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/Exceptions.h"
#include "reports/GWReportWriter.h"
#include "reports/ui/BaseReport.h"
#include "reports/ui/GWPrintDlg.h"
#include "platform/rtl/DiagnosticLog.h"

using formparts::Item;
using formparts::Named;
using formparts::OnClick;

namespace {

// One slot for the whole process, shared by the setter, UpdateMenus and miReportGrafikClick. As a
// function-local static it is built on first use, so an opener can be installed whatever the
// start-up order of the modules.
TReportPictureEditorOpener& PictureEditorOpener() {
  static TReportPictureEditorOpener opener;
  return opener;
}

constexpr int kMenuHeight = 29;
constexpr TColor kMarginColor = 0xFF00FF;
constexpr TColor kSizeColor = 0x00FF00;

void FillWith(QWidget* AWidget, TColor AColor) {
  QPalette colours = AWidget->palette();
  colours.setColor(QPalette::Window, ToQColor(AColor));
  // A child widget does not paint its palette's window colour by itself; without this flag the
  // colour set above would not show.
  AWidget->setPalette(colours);
  AWidget->setAutoFillBackground(true);
}

TRect BoundsOf(const QWidget* AWindow) {
  const QRect r = AWindow->geometry();
  // QRect's right() and bottom() name the last pixel inside, while TRect wants the edge behind it.
  // A window at left 100 with width 900 has right() 999, so TRect gets 1000 and its Width() is 900
  // again.
  return TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

std::string Hint(const QWidget* AWidget) { return FromQString(AWidget->toolTip()); }

}  // namespace

// Hands back the former opener so that a caller can put it back later. An open designer notices
// the change only at its next UpdateMenus.
TReportPictureEditorOpener SetReportPictureEditorOpener(TReportPictureEditorOpener AOpener) {
  TReportPictureEditorOpener previous = std::move(PictureEditorOpener());
  PictureEditorOpener() = std::move(AOpener);
  return previous;
}

// ---- Building

TFormPtr<TGWReportEditorForm> TGWReportEditorForm::Create(QWidget* AOwner, TGWReportWriter& AOrgReportWriter) {
  return CreateForm<TGWReportEditorForm>(AOwner, AOrgReportWriter);
}

// The writer is kept as a reference, so it must outlive the window.
TGWReportEditorForm::TGWReportEditorForm(QWidget* AOwner, TGWReportWriter& AOrgReportWriter)
    : TGWForm(AOwner), OrgReportWriter(AOrgReportWriter) {
  BuildForm();
}

// Defined here because the header only forward-declares TGWFontForm; at this point its full type
// is known when the FontDialog member is destroyed.
TGWReportEditorForm::~TGWReportEditorForm() = default;

// Creates the controls, then wires them, then places them. The control pointers have no initial
// value in the class, so ConnectHandlers and LayoutControls, which use nearly the whole set, must
// stay behind the Build steps.
void TGWReportEditorForm::BuildForm() {
  setObjectName("GWReportEditorForm");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setWindowTitle("Berichts-Layout Editor");
  // Qt holds back the resize event of a hidden widget until it is shown, so resizeEvent does not
  // reach LayoutControls here, before the controls exist.
  resize(900, 520);
  FillWith(this, clWhite);
  FormTitle = Named<TGWWorkPanel>(this, "FormTitle");
  FormIcon = Named<TGWFormIcon>(FormTitle, "FormIcon");
  FormIcon->setGeometry(4, 2, 27, 27);
  FormTitleText = Named<QLabel>(FormTitle, "FormTitleText");
  btn_CloseForm = Named<TGWButton>(FormTitle, "btn_CloseForm");
  btn_CloseForm->setToolTip("Schliessen");
  miHilfe = Item(FormTitle, "miHilfe", "", "Hilfe zu dieser Funktion");
  for (const auto& [button, picture] : {std::pair<TGWFlatButton*, int>{btn_CloseForm, ncClose}, {miHilfe, ncHelp}}) {
    button->SetImages(GWImageModul().List("imlNCButtons"));
    button->SetImageIndex(picture);
  }
  BuildMenuBar();
  BuildCanvas();
  BuildSubMenus();
  BuildStatusLine();
  // The tool tip flag makes the hint a small window of its own, so it is not clipped at the form's
  // edges while a column is dragged.
  ColDragHint = new QLabel(this, Qt::ToolTip);
  ColDragHint->setObjectName("ColDragHint");
  ColDragHint->hide();
  ConnectHandlers();
  LayoutControls();
}

void TGWReportEditorForm::BuildMenuBar() {
  mnRepEdMenue = Named<TGWMenuBar>(this, "mnRepEdMenue");
  miDrucker = Item(mnRepEdMenue, "miDrucker", "Drucker-Einstellungen", "Drucker-Einstellungen aendern", 150);
  miReportGrafik = Item(mnRepEdMenue, "miReportGrafik", "Grafik", "Grafiken im Bericht bearbeiten", 70);
  miSelectDefaultFont =
      Item(mnRepEdMenue, "miSelectDefaultFont", "Vorgabe-Font", "Vorgabe-Font fuer den Bericht einstellen", 100);
  miPost = Item(mnRepEdMenue, "miPost", "Speichern", "Layout speichern", 80);
  miCancel = Item(mnRepEdMenue, "miCancel", "Zuruecksetzen", "Aenderungen zuruecksetzen", 100);
  mpLayoutname = Named<QWidget>(mnRepEdMenue, "mpLayoutname");
  fld_LayoutName = Named<QLineEdit>(mpLayoutname, "fld_LayoutName");
  fld_LayoutName->setToolTip("Bezeichnung");
  fld_LayoutName->setGeometry(4, 3, 200, 23);
  KeepEntryText(fld_LayoutName);
  // right() is the last pixel inside the field: 4 + 200 - 1 = 203. Adding 6 makes the panel 209
  // wide, which leaves 5 pixels free behind the field. RescaleControls uses the same sum.
  mpLayoutname->resize(fld_LayoutName->geometry().right() + 6, kMenuHeight);
  miClose = Item(mnRepEdMenue, "miClose", "Schliessen", "Editor schliessen", 90);
  // Lines the entries up without gaps, each starting where the one before ends. The order in this
  // list is the order on screen, and the name panel must have its final width by now.
  int left = 0;
  for (QWidget* w : std::initializer_list<QWidget*>{miDrucker, miReportGrafik, miSelectDefaultFont, miPost, miCancel,
                                                    mpLayoutname, miClose}) {
    w->setGeometry(left, 0, w->width(), kMenuHeight);
    left += w->width();
  }
}

void TGWReportEditorForm::BuildCanvas() {
  HorzRuler = new TGWHorzRuler(this);
  HorzRuler->setObjectName("HorzRuler");
  HorzRuler->BothRulers = false;
  LayoutScroller = new TGWLAyoutScroller(this);
  LayoutScroller->setObjectName("LayoutScroller");
  LayoutScroller->SetHorzRuler(HorzRuler);
  // Created without a parent because setWidget below hands it to the scroller, which then owns and
  // deletes it.
  ScrollContent = new QWidget;
  ScrollContent->setObjectName("ScrollContent");
  FillWith(ScrollContent, clWhite);
  LayoutScroller->setWidget(ScrollContent);
  // The content keeps its own size instead of following the viewport, so a layout wider than the
  // window can be scrolled.
  LayoutScroller->setWidgetResizable(false);
  pnSize = Named<QWidget>(ScrollContent, "pnSize");
  pnSize->setGeometry(0, 0, 0, 5);
  FillWith(pnSize, kSizeColor);
  pnDruckerRand = Named<QWidget>(ScrollContent, "pnDruckerRand");
  pnDruckerRand->setToolTip("Rechter Rand fuer den Drucker");
  pnDruckerRand->setGeometry(800, 0, 5, 200);
  FillWith(pnDruckerRand, kMarginColor);
}

void TGWReportEditorForm::BuildSubMenus() {
  smReportLineColumns = Named<TGWSubMenu>(this, "smReportLineColumns");
  gb_ReportLineColumns = Named<TGWGroupbox>(smReportLineColumns, "gb_ReportLineColumns");
  gb_ReportLineColumns->SetCaption("Spalten");
  fld_ReportLineColumns = Named<TGWAdvancedListbox>(gb_ReportLineColumns, "fld_ReportLineColumns");
  fld_ReportLineColumns->SetShowCheckBoxes(true);
  fld_ReportLineColumns->setDragEnabled(true);
  // An item view receives its mouse and drag events on the viewport, not on the list itself, so
  // the filter has to sit there. eventFilter compares against this same viewport.
  fld_ReportLineColumns->viewport()->installEventFilter(this);
  smReportLineColumns->resize(220, 300);

  smReportLine = Named<TGWSubMenu>(this, "smReportLine");
  gbReportLine = Named<TGWGroupbox>(smReportLine, "gbReportLine");
  // Entries are 26 pixels high and are placed 26 apart: 24, 50, 76 and so on to 180. A new entry
  // means moving the check box at 208 and the alignment panel at 234, and enlarging the group box,
  // whose height of 272 leaves 8 pixels below the panel.
  const auto item = [this](const char* AName, const char* ACaption, const char* AHint, int ATop) {
    TGWMenuItem* mi = Item(gbReportLine, AName, ACaption, AHint, 200);
    mi->setGeometry(6, ATop, 200, 26);
    return mi;
  };
  miAdjustColWidths = item("miAdjustColWidths", "Spaltenbreiten anpassen", "Breite der markierten Spalten anpassen", 24);
  miCloneColumns =
      item("miCloneColumns", "Serienspalten anpassen", "Alle Spalten dieser Serie auf die aktuelle Spalte anpassen", 50);
  miSetStandardText =
      item("miSetStandardText", "Vorgabe-Text", "Ueberschrift fuer diese Spalte auf die Vorgabe zuruecksetzen", 76);
  miSetDefaultFont = item("miSetDefaultFont", "Vorgabe-Font", "Font fuer diese Spalte auf die Vorgabe zuruecksetzen", 102);
  miText = item("miText", "Text", "Ueberschrift fuer diese Spalte aendern", 128);
  miFont = item("miFont", "Font", "Font fuer diese Spalte setzen", 154);
  miSeitenBreite = item("miSeitenBreite", "Seitenbreite", "Zeile auf die Seitenbreite anpassen", 180);
  miSeitenbreiteFont = Named<TGWCheckbox>(gbReportLine, "miSeitenbreiteFont");
  miSeitenbreiteFont->setText("Font skalieren");
  miSeitenbreiteFont->setToolTip("Font mit skalieren");
  miSeitenbreiteFont->setChecked(false);
  miSeitenbreiteFont->setGeometry(10, 208, 190, 22);
  pnFormat = Named<QWidget>(gbReportLine, "pnFormat");
  pnFormat->setGeometry(6, 234, 200, 30);
  auto* label = Named<QLabel>(pnFormat, "lblAusrichtung");
  label->setText("Ausrichtung");
  label->setGeometry(0, 4, 80, 22);
  int left = 86;
  // The tuples carry the addresses of the three member pointers, so the loop fills the fields
  // themselves. The buttons start at 86, 120 and 154; the last ends at 184, inside the panel's
  // 200.
  for (auto [button, name, hint] : {std::tuple{&midtLeft, "midtLeft", "Links"}, {&midtCenter, "midtCenter", "Zentriert"},
                                    {&midtRight, "midtRight", "Rechts"}}) {
    *button = Named<TGWButton>(pnFormat, name);
    (*button)->setToolTip(hint);
    (*button)->setCheckable(true);
    (*button)->setGeometry(left, 2, 30, 26);
    left += 34;
  }
  gbReportLine->setGeometry(0, 0, 214, 272);
  smReportLine->resize(214, 272);
  for (TGWSubMenu* menu : {smReportLineColumns, smReportLine}) {
    menu->Loaded();
    menu->hide();
  }
}

void TGWReportEditorForm::BuildStatusLine() {
  RepEdStatusLine = Named<TGWStatusLine>(this, "RepEdStatusLine");
  stf_Geaendert = Named<TGWTextPanel>(RepEdStatusLine, "stf_Geaendert");
  stf_Geaendert->resize(90, kDesignerStatusHeight);
  sep_Geaendert = Named<QWidget>(RepEdStatusLine, "sep_Geaendert");
  sep_Geaendert->resize(2, kDesignerStatusHeight);
  stf_Hint = Named<TGWTextPanel>(RepEdStatusLine, "stf_Hint");
  stf_Hint->resize(400, kDesignerStatusHeight);
}

// Stacks title, menu bar, ruler and scroller from the top and pins the status line to the bottom;
// the scroller takes what is left. Called after building, on each resize and after a density
// change. The max(0, ...) calls keep widths and heights from going negative in a very small
// window.
void TGWReportEditorForm::LayoutControls() {
  const int w = width();
  int top = 0;
  FormTitle->setGeometry(0, top, w, kDesignerTitleHeight);
  btn_CloseForm->setGeometry(w - kDesignerTitleHeight, 0, kDesignerTitleHeight, kDesignerTitleHeight);
  miHilfe->setGeometry(w - 2 * kDesignerTitleHeight, 0, kDesignerTitleHeight, kDesignerTitleHeight);
  FormTitleText->setGeometry(36, 0, std::max(0, w - 36 - 2 * kDesignerTitleHeight), kDesignerTitleHeight);
  top += kDesignerTitleHeight;
  // Above a scale of 1.4 the bar gets 46 pixels: a factor of 1.5 gives 46, while 1.25 stays at 29.
  // The bar overlaps the title by one pixel, which is why the next two steps both subtract 1.
  const int menuHeight = GetWindowScaleFactor(this) > 1.4 ? std::max(46, kMenuHeight) : kMenuHeight;
  mnRepEdMenue->setGeometry(0, top - 1, w, menuHeight);
  top += menuHeight - 1;
  HorzRuler->setGeometry(0, top, w, HorzRuler->height());
  top += HorzRuler->height();
  const int statusTop = height() - kDesignerStatusHeight;
  LayoutScroller->setGeometry(0, top, w, std::max(0, statusTop - top));
  RepEdStatusLine->setGeometry(0, statusTop, w, kDesignerStatusHeight);
  RepEdStatusLine->Realign();
}

// The alignment buttons are too narrow for a word: each shows the initial
// of its hint in the user's language, so it is taken after translation.
void TGWReportEditorForm::ShowAlignmentInitials() {
  // With the untranslated hints Links, Zentriert and Rechts the buttons read L, Z and R.
  for (TGWButton* button : {midtLeft, midtCenter, midtRight}) button->setText(button->toolTip().left(1));
}

void TGWReportEditorForm::ConnectHandlers() {
  OnClick(miDrucker, this, &TGWReportEditorForm::miDruckerClick);
  OnClick(miReportGrafik, this, &TGWReportEditorForm::miReportGrafikClick);
  OnClick(miSelectDefaultFont, this, &TGWReportEditorForm::miSelectDefaultFontClick);
  OnClick(miPost, this, &TGWReportEditorForm::miPostClick);
  OnClick(miCancel, this, &TGWReportEditorForm::miCancelClick);
  OnClick(miClose, this, [this] { close(); });
  OnClick(btn_CloseForm, this, [this] { close(); });
  OnClick(miHilfe, this, [this] { ShowHelpTopic(this, ReportEditorHelpContext); });
  OnClick(miAdjustColWidths, this, &TGWReportEditorForm::miAdjustColWidthsClick);
  OnClick(miCloneColumns, this, &TGWReportEditorForm::miCloneColumnsClick);
  OnClick(miSetStandardText, this, &TGWReportEditorForm::miSetStandardTextClick);
  OnClick(miSetDefaultFont, this, &TGWReportEditorForm::miSetDefaultFontClick);
  OnClick(miText, this, &TGWReportEditorForm::miTextClick);
  OnClick(miFont, this, &TGWReportEditorForm::miFontClick);
  OnClick(miSeitenBreite, this, &TGWReportEditorForm::miSeitenBreiteClick);
  // The three buttons share one handler, which tells them apart by the pointer passed along.
  for (TGWButton* button : {midtLeft, midtCenter, midtRight})
    OnClick(button, this, [this, button] { midtLeftClick(button); });
  // An exception must not travel through Qt's signal delivery, so these direct connections run
  // their handlers inside RunGuarded.
  QObject::connect(fld_LayoutName, &QLineEdit::textChanged, this,
                   [this] { RunGuarded([this] { fld_LayoutNameChange(); }); });
  QObject::connect(fld_ReportLineColumns, &TGWAdvancedListbox::CheckClick, this,
                   [this](int AIndex) { RunGuarded([this, AIndex] { fld_ReportLineColumnsCheckClick(AIndex); }); });
  // A press on one of these parts counts as a click beside the sub menus and closes them. A new
  // control that should do the same has to be added to this list.
  for (QWidget* w : std::initializer_list<QWidget*>{mnRepEdMenue, LayoutScroller->viewport(), pnDruckerRand, HorzRuler,
                                                    stf_Geaendert, stf_Hint, FormTitleText, FormIcon})
    formparts::WatchEvent(w, QEvent::MouseButtonPress, [this] { DoHideSubMenus(); });
}

// Second stage of set-up, after BuildForm. The order matters: the texts are translated first, then
// the alignment initials and the caption are taken from the translated result. A step that throws
// ends the sequence, and the steps after it do not run.
void TGWReportEditorForm::AfterConstruction() {
  // The window must come up even when a stored setting cannot be read.
  try {
    // While Creating is set, SetGeaendert, UpdateMenus and fld_LayoutNameChange return at once, so
    // filling the controls cannot mark the layout as changed. The guard ends with the try block.
    formparts::TFlagGuard creating(Creating, true);
    SetHourglassCursor();
    OrgTitleColor = clBlack;
    FontDialog = CreateForm<TGWFontForm>(this);
    ColDragStartIndex = -1;
    IsColDragging = false;
    WasLAyoutSaved = false;
    setProperty("HelpContext", ReportEditorHelpContext);
    LoadStoredBounds();
    InitStatusLine();
    MLTranslateForm(this);
    ShowAlignmentInitials();
    FormCaption = FromQString(windowTitle());
    QFont programFont = font();
    SetAppFont(programFont);
    setFont(programFont);
    SetFormFonts(this);
    FixedColWidth = ScaleValue(this, 20);
    // Without an owner, or with an untitled one, the caption stands alone. Otherwise both are
    // joined, for example "Berichts-Layout Editor - Adressen".
    const std::string ownerCaption = Owner() ? FromQString(Owner()->windowTitle()) : std::string();
    const std::string caption = ownerCaption.empty() ? FormCaption : FormCaption + " - " + ownerCaption;
    FormTitleText->setText(ToQString(caption));
    setWindowTitle(ToQString(caption));
    WatchScreenDpi(this, [this](int AOldDPI, int ANewDPI) { MonitorDpiChanged(AOldDPI, ANewDPI); });
  } catch (const std::exception&) {
    // The window opens also when a step failed; what it could not set up
    // stays at its designed state.
    LogCaught(TLogLevel::Error, "TGWReportEditorForm::AfterConstruction", "Fenster nicht vollstaendig aufgebaut");
  }
  SetDefaultCursor();
}

void TGWReportEditorForm::LoadStoredBounds() {
  // Has its own try block so that an unreadable position does not cost the window the remaining
  // steps of AfterConstruction.
  try {
    const TRect stored = ReadFormPos(FromQString(objectName()), BoundsOf(this),
                                     GetFormIniName(ReportEditorHelpContext), ScreenAreas());
    setGeometry(stored.Left, stored.Top, stored.Width(), stored.Height());
  } catch (const std::exception&) {
    // Without a readable store the window keeps its designed place.
    LogCaught(TLogLevel::Warning, "TGWReportEditorForm::LoadStoredBounds", "Fensterposition nicht lesbar");
  }
}

// ShowModal removes the dark layer itself when it returns normally; this covers the case where an
// exception left it standing.
void TGWReportEditorForm::BeforeDestruction() { Layer.reset(); }

// The window is frameless, so its own title has to show whether it is active: OrgTitleColor when
// it is, grey when not.
void TGWReportEditorForm::changeEvent(QEvent* AEvent) {
  TGWForm::changeEvent(AEvent);
  if (AEvent->type() != QEvent::ActivationChange) return;
  QPalette colours = FormTitleText->palette();
  colours.setColor(QPalette::WindowText, ToQColor(isActiveWindow() ? OrgTitleColor : TColor(0x808080)));
  FormTitleText->setPalette(colours);
}

// ---- Another screen density

void TGWReportEditorForm::SwitchImageLists() {
  // Buttons without an image list are passed over, since there is nothing to exchange for them.
  for (TGWFlatButton* button : findChildren<TGWFlatButton*>())
    if (button->Images()) button->SetImages(GWImageModul().SwitchImageList(this, button->Images()));
}

// Fonts and images come first, then LayoutControls sets the new bar heights, and only then is the
// name field centred in its panel. The margin marker is updated last, when the strips have been
// rescaled.
void TGWReportEditorForm::RescaleControls() {
  UseProgramFont(this);
  SwitchImageLists();
  LayoutControls();
  // With the designed heights this gives (29 - 23) / 2 = 3, the same top as in BuildMenuBar.
  fld_LayoutName->move(fld_LayoutName->x(), (mpLayoutname->height() - fld_LayoutName->height()) / 2);
  mpLayoutname->resize(fld_LayoutName->geometry().right() + 1 + 5, mpLayoutname->height());
  RepEdStatusLine->CheckLayout();
  if (auto* label = pnFormat->findChild<QLabel*>("lblAusrichtung")) label->setFont(miFont->font());
  // Parks the line menu left of the form. It is designed 214 pixels wide, so at x = -500 nothing
  // of it can be seen, even at double size.
  smReportLine->move(-500, smReportLine->y());
  FixedColWidth = ScaleValue(this, 20);
  LayoutScroller->Skaliere(1);
  // Index 0 is the header and 1 to 5 are the report lines. A strip that does not exist yields null
  // and is skipped.
  for (int i = 0; i <= 5; ++i)
    if (TGWReportLineEditor* line = Line(i)) line->ReScale();
  UpdateMarginHeight();
  UpdateMarginPos();
}

void TGWReportEditorForm::MonitorDpiChanged(int AOldDPI, int ANewDPI) {
  // Unusable densities and a report of the same density are ignored, so the costly rescaling runs
  // only for a real change.
  if (AOldDPI <= 0 || ANewDPI <= 0 || AOldDPI == ANewDPI) return;
  setUpdatesEnabled(false);
  // The destructor turns painting back on even if rescaling throws; otherwise the window would
  // stay frozen. Messages waiting at that point are handled before the cursor returns to normal,
  // and the strips are redrawn after that.
  struct TEnd {
    TGWReportEditorForm* Form;
    ~TEnd() {
      Form->setUpdatesEnabled(true);
      AppService().ProcessMessages();
      SetDefaultCursor();
      Form->update();
      for (int i = 0; i <= 5; ++i)
        if (TGWReportLineEditor* line = Form->Line(i)) line->DoInvalidate();
    }
  } end{this};
  SetHourglassCursor();
  setProperty("PixelsPerInch", ANewDPI);
  RescaleControls();
}

void TGWReportEditorForm::InitStatusLine() { RepEdStatusLine->InitLayout({stf_Geaendert, sep_Geaendert, stf_Hint}); }

void TGWReportEditorForm::WriteGeaendert(const std::string& AHint) {
  // An empty hint clears the panel and is not sent through the translation.
  stf_Geaendert->SetCaption(ToQString(AHint.empty() ? AHint : MLText(AHint)));
}

// The layer over the owner goes up first, then FormShow loads the strips, so they are in place
// before the modal loop starts.
int TGWReportEditorForm::ShowModal() {
  Layer = ShowDarkLayer(Owner(), true);
  FormShow();
  const int result = TGWForm::ShowModal();
  Layer.reset();
  return result;
}

void TGWReportEditorForm::resizeEvent(QResizeEvent* AEvent) {
  TGWForm::resizeEvent(AEvent);
  LayoutControls();
  RunGuarded([this] { UpdateScrollSize(); });
}

// ---- Showing and closing

void TGWReportEditorForm::FormShow() {
  // Runs also when loading fails, so the window stays usable. Creating must be cleared first,
  // because SetGeaendert and UpdateMenus do nothing while it is set. UpdateMenus is called
  // separately since SetGeaendert(false) returns early when the flag is already false.
  struct TEnd {
    TGWReportEditorForm* Form;
    ~TEnd() {
      SetDefaultCursor();
      Form->Creating = false;
      Form->SetGeaendert(false);
      Form->LayoutScroller->setFocus();
      Form->UpdateMenus();
    }
  } end{this};
  SetHourglassCursor();
  Creating = true;
  smReportLine->move(-500, smReportLine->y());
  RepEdStatusLine->CheckLayout();
  LayoutScroller->SetHorzRuler(HorzRuler);
  HorzRuler->BothRulers = false;
  HeaderLine = nullptr;
  ReportLines.fill(nullptr);
  ActiveLine = nullptr;
  LoadLines();
  StackLines();
}

bool TGWReportEditorForm::FormCloseQuery() { return AskSaveChanges(); }

void TGWReportEditorForm::closeEvent(QCloseEvent* AEvent) {
  // Starts as false so that an error in the close question, caught by RunGuarded, keeps the window
  // open and the changes with it.
  bool canClose = false;
  RunGuarded([this, &canClose] { canClose = FormCloseQuery(); });
  if (!canClose) {
    AEvent->ignore();
    return;
  }
  SetHourglassCursor();
  try {
    SaveFormPos(FromQString(objectName()), BoundsOf(this), wsNormal, GetFormIniName(ReportEditorHelpContext));
  } catch (const std::exception&) {
    // A place that cannot be stored only costs the next opening its place.
    LogCaught(TLogLevel::Warning, "TGWReportEditorForm::closeEvent", "Fensterposition nicht gespeichert");
  }
  SetDefaultCursor();
  // A result set earlier is kept; closing without one, by button or Escape, counts as cancel.
  if (!ModalResult()) SetModalResult(mrCancel);
  TGWForm::closeEvent(AEvent);
}

void TGWReportEditorForm::keyPressEvent(QKeyEvent* AEvent) {
  // Escape would close the dialog past the save question.
  if (AEvent->key() == Qt::Key_Escape) {
    close();
    return;
  }
  TGWForm::keyPressEvent(AEvent);
}

// True means the window may close: nothing was changed, the user declined to save, or the save
// went through. Only an aborted save returns false; other errors leave as exceptions, which
// closeEvent also takes as a reason to stay open.
bool TGWReportEditorForm::AskSaveChanges() {
  if (!FGeaendert) return true;
  MessageService().Beep();
  if (AskJaNein(this, FromQString(windowTitle()), "Aenderungen speichern?")) {
    // A refused save has shown why; anything else goes on to the caller's
    // guard so that it is reported, and the window stays open either way.
    try {
      miPostClick();
    } catch (const EAbort&) {
      return false;
    }
  }
  AppService().ProcessMessages();
  return true;
}

void TGWReportEditorForm::SetGeaendert(bool AValue) {
  if (Creating) return;
  // Cleared even when the state stays the same: a command run after a mere renaming turns it into
  // a real change. For that reason fld_LayoutNameChange sets the flag only after calling this
  // method.
  FNameOnlyChange = false;
  if (AValue == FGeaendert) return;
  FGeaendert = AValue;
  WriteGeaendert(AValue ? "Geaendert" : "");
  UpdateMenus();
}

void TGWReportEditorForm::UpdateMenus() {
  if (Creating) return;
  miCancel->setEnabled(FGeaendert);
  miPost->setEnabled(FGeaendert);
  // The picture command depends on the installed opener alone, not on whether the layout was
  // changed.
  miReportGrafik->setEnabled(static_cast<bool>(PictureEditorOpener()));
}

void TGWReportEditorForm::DoHideSubMenus() {
  smReportLine->hide();
  smReportLineColumns->hide();
}

// ---- Line commands

void TGWReportEditorForm::OnLine(const std::function<void()>& ACommand) {
  // The destructor reads ActiveLine anew instead of remembering it, since a command such as
  // miCancelClick loads the strips again and may leave another one active, or none.
  struct TRefocus {
    TGWReportEditorForm* Form;
    ~TRefocus() {
      if (Form->ActiveLine) Form->ActiveLine->SetFocus();
    }
  } refocus{this};
  // Without an active strip the command is dropped silently. This applies to the commands for the
  // whole layout too, such as printer settings, default font and reset.
  if (ActiveLine) ACommand();
}

void TGWReportEditorForm::midtLeftClick(TGWButton* ASender) {
  OnLine([this, ASender] {
    // The column format is 0 for left, 1 for centred and 2 for right; a sender that is neither
    // midtRight nor midtCenter counts as left.
    const std::uint8_t format = ASender == midtRight ? 2 : ASender == midtCenter ? 1 : 0;
    ActiveLine->SetFormatToSelectedColumns(format);
    SetGeaendert(true);
  });
}

// Another font can change the height of the strip, so that is adjusted before the margin marker is
// fitted. Needs an active strip; its callers run inside OnLine.
void TGWReportEditorForm::AfterFontChange() {
  ActiveLine->AdjustHeight();
  UpdateMarginHeight();
  SetGeaendert(true);
}

void TGWReportEditorForm::miFontClick() {
  OnLine([this] {
    // The pointer is put back where it was once the dialog closes, after OK as well as after
    // cancel. The dialog starts from the column clicked last, but OK applies the font to all
    // selected columns.
    const QPoint mouse = QCursor::pos();
    FontDialog->SetFont(ActiveLine->GetLastClickedColFont());
    CopyFormIcon(miFont, FontDialog.get());
    if (FontDialog->ShowModal() == mrOk) {
      ActiveLine->SetFontToSelectedColumns(FontDialog->GetFont());
      AfterFontChange();
    }
    QCursor::setPos(mouse);
  });
}

void TGWReportEditorForm::miTextClick() {
  OnLine([this] {
    // A strip that does not print its header has no heading to edit.
    if (!ActiveLine->GetHeaderAusgeben()) return;
    const QPoint mouse = QCursor::pos();
    std::string name, header;
    ActiveLine->GetLastClickedColHeaders(name, header);
    const auto dialog = CreateForm<TGWLayoutTextForm>(this, name, header);
    CopyFormIcon(miText, dialog.get());
    if (dialog->ShowModal() == mrOk) {
      ActiveLine->SetTextToSelectedColumns(dialog->Fixedtext);
      SetGeaendert(true);
    }
    QCursor::setPos(mouse);
  });
}

void TGWReportEditorForm::miSetDefaultFontClick() {
  OnLine([this] {
    ActiveLine->SetDefaultFontToSelectedColumns();
    AfterFontChange();
  });
}

void TGWReportEditorForm::miSetStandardTextClick() {
  OnLine([this] {
    ActiveLine->SetStandardTextToSelectedColumns();
    SetGeaendert(true);
  });
}

void TGWReportEditorForm::miAdjustColWidthsClick() {
  OnLine([this] {
    ActiveLine->AdjustColWidthsOfSelectedColumns();
    UpdateScrollSize();
    SetGeaendert(true);
  });
}

void TGWReportEditorForm::miCloneColumnsClick() {
  OnLine([this] {
    ActiveLine->CloneLastClickedToSerienColumns();
    ActiveLine->AdjustHeight();
    UpdateScrollSize();
    UpdateMarginHeight();
    SetGeaendert(true);
  });
}

void TGWReportEditorForm::miSeitenBreiteClick() {
  OnLine([this] {
    // MarginLeft counts in the scroller's client area, so the ruler's Position is added to get a
    // width within the strip. With Position 100 and the marker at 700 the line is fitted to 798,
    // two pixels short of the marker.
    const int width = HorzRuler->Position + MarginLeft() - 2;
    const bool scaleFont = miSeitenbreiteFont->isChecked();
    // The second pass takes up what the rounding of the first left over.
    ActiveLine->ScaleLine(width, scaleFont);
    ActiveLine->ScaleLine(width, scaleFont);
    ActiveLine->AdjustHeight();
    UpdateScrollSize();
    UpdateMarginHeight();
    SetGeaendert(true);
  });
}

void TGWReportEditorForm::miDruckerClick() {
  OnLine([this] {
    // The print dialog serves here for its settings only: its print button is hidden, OK is shown
    // instead, and the title comes from the menu entry's hint. The button is looked up by name and
    // may be absent.
    const auto dialog = CreateForm<TGWPrintDlgForm>(this, OrgReportWriter);
    const QString title = ToQString(MLText(Hint(miDrucker)));
    dialog->setWindowTitle(title);
    dialog->TitleText()->setText(title);
    CopyFormIcon(miDrucker, dialog.get());
    if (QWidget* print = dialog->findChild<QWidget*>("btn_Print")) print->hide();
    dialog->OkButton()->show();
    if (dialog->ShowModal() == mrOk) {
      UpdateMarginPos();
      SetGeaendert(true);
    }
  });
}

void TGWReportEditorForm::miSelectDefaultFontClick() {
  OnLine([this] {
    FontDialog->SetFont(ActiveLine->GetDefaultFont());
    CopyFormIcon(miSelectDefaultFont, FontDialog.get());
    if (FontDialog->ShowModal() != mrOk) return;
    const TFont chosen = FontDialog->GetFont();
    // The dialog is preset from the active strip, but the chosen font becomes the default of every
    // existing strip, header included.
    for (int i = 0; i <= 5; ++i)
      if (TGWReportLineEditor* line = Line(i)) {
        line->SetDefaultFont(chosen);
        line->AdjustHeight();
      }
    SetGeaendert(true);
    UpdateMarginHeight();
  });
}

void TGWReportEditorForm::miReportGrafikClick() {
  OnLine([this] {
    // Checked again although UpdateMenus disables the entry, because the opener can be replaced or
    // removed after the menus were last updated.
    if (!PictureEditorOpener()) return;
    bool changed = false;
    struct TMark {
      TGWReportEditorForm* Form;
      bool& Changed;
      ~TMark() {
        if (Changed) Form->SetGeaendert(true);
      }
    } mark{this, changed};
    changed = PictureEditorOpener()(this, OrgReportWriter, miReportGrafik);
  });
}

void TGWReportEditorForm::miCancelClick() {
  OnLine([this] {
    // The print dialog and the picture editor are handed the writer itself, so it is read back
    // from its layout file before the strips are loaded again. The other order would load the
    // strips from the altered writer.
    OrgReportWriter.ReadFromFile("", OrgReportWriter.aktLAyoutId, false);
    LoadLines();
    StackLines();
  });
}

void TGWReportEditorForm::fld_LayoutNameChange() {
  if (Creating) return;
  // Suppose the stored name is A. Typing AB sets both flags; going back to A finds no other
  // changes and clears them. If a column was widened in between, SetGeaendert has reset
  // FNameOnlyChange, otherChanges is true, and the layout stays marked as changed.
  const bool otherChanges = FGeaendert && !FNameOnlyChange;
  const bool nameChanged = FromQString(fld_LayoutName->text()) != OrgReportWriter.aktLayoutName;
  SetGeaendert(otherChanges || nameChanged);
  FNameOnlyChange = !otherChanges && nameChanged;
}

void TGWReportEditorForm::fld_ReportLineColumnsCheckClick(int AIndex) {
  if (!ActiveLine || AIndex < 0 || AIndex >= fld_ReportLineColumns->count()) return;
  // List rows count from 0 and the strip's columns from 1, so row 0 switches column 1.
  ActiveLine->SetColumnVisible(AIndex + 1, fld_ReportLineColumns->item(AIndex)->checkState() == Qt::Checked);
  SetGeaendert(true);
  UpdateScrollSize();
  smReportLineColumns->raise();
}

void TGWReportEditorForm::DropColumnsListItem(int AFrom, int AToIndex) {
  const int count = fld_ReportLineColumns->count();
  // Both indices must name existing rows. Otherwise nothing is moved, so list and strip stay in
  // the same order.
  if (!ActiveLine || AFrom < 0 || AToIndex < 0 || AFrom >= count || AToIndex >= count) return;
  // takeItem hands the item over and insertItem gives it back to the list. The target is the index
  // after removal: in A B C D, moving 0 to 2 leaves B C D and then gives B C A D. The strip gets
  // the same move as columns 1 to 3.
  QListWidgetItem* item = fld_ReportLineColumns->takeItem(AFrom);
  fld_ReportLineColumns->insertItem(AToIndex, item);
  ActiveLine->MoveColumn(AFrom + 1, AToIndex + 1);
  ColDragHint->hide();
  IsColDragging = false;
  fld_ReportLineColumns->setCurrentRow(AToIndex);
  SetGeaendert(true);
}

bool TGWReportEditorForm::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // The list's events are only observed here. They go on to the base class whatever
  // ColumnsListEvent did with them, and an error in it is caught before it can reach Qt.
  if (AWatched == fld_ReportLineColumns->viewport()) RunGuarded([this, AEvent] { ColumnsListEvent(AEvent); });
  return TGWForm::eventFilter(AWatched, AEvent);
}

// Installs both openers, so the designer's picture command is ready before a designer can be
// opened this way.
void InstallReportDesigner() {
  SetReportPictureEditorOpener(&OpenReportPictureEditor);
  SetReportDesignerOpener([](QWidget* AOwner, TGWReportWriter& AWriter, QAbstractButton* AIconSource) {
    // The designer lives only for this call: ShowModal blocks until it is closed, and the pointer
    // then releases it. The writer has to stay alive for that long.
    const auto designer = TGWReportEditorForm::Create(AOwner, AWriter);
    if (AIconSource) CopyFormIcon(AIconSource, designer.get());
    designer->ShowModal();
  });
}
