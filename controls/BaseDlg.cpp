/*
 * Builds and runs a frameless dialog that draws its own title bar, client area and bottom panel
 * with OK and Cancel. The constructor only creates the controls; AfterConstruction then runs
 * InitDlg, the stored size, the translation and LoadDlg, and showEvent ends in ShowDlg. A click on
 * OK goes through the checks, and an Abort in one of them leaves the handler before SaveDlg and
 * the closing result. The error count and the first marked field are shared by the mark and check
 * methods, so each attempt starts with ResetDlgFehler. Closing passes through done, which runs
 * CloseDlg and hands the focus back to the owner; BeforeDestruction stores the size.
 */
#include "controls/BaseDlg.h"

#include "controls/BaseDlgParts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/AppCfg.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/GWML.h"
#include "foundation/ui/AllgemeinUi.h"
#include "foundation/ui/MLFormWalk.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/DiagnosticLog.h"

namespace {

// Unscaled sizes that LayoutBars passes through ScaleValue before use. The bottom height is the
// button height plus a margin above and below: 5 + 25 + 5 = 35, so changing one means adjusting
// the others.
constexpr int kTitleHeight = 27;
constexpr int kBottomHeight = 35;
constexpr int kButtonWidth = 117;
constexpr int kButtonHeight = 25;
constexpr int kButtonMargin = 5;
constexpr int kTitleButtonSide = 26;

const char* const kGeneralFailure =
    "Diese Funktion kann nicht aufgerufen werden, weil die dafuer benoetigten Daten nicht "
    "vorhanden oder fehlerhaft sind.";

// Packs red into the lowest byte and blue into the third; alpha is dropped. Red 255, green 128,
// blue 0 gives 0x0080FF.
TColor ToTColor(const QColor& AColor) {
  return static_cast<TColor>(AColor.red() | (AColor.green() << 8) | (AColor.blue() << 16));
}

void FillWith(QWidget* AWidget, TColor AColor) {
  QPalette palette = AWidget->palette();
  palette.setColor(QPalette::Window, ToQColor(AColor));
  AWidget->setPalette(palette);
  // Without this a plain child widget would not paint its own Window colour, and the palette
  // change would stay invisible.
  AWidget->setAutoFillBackground(true);
}

// QRect::right() is the last pixel inside, while TRect ends one past it. A QRect at left 10 with
// width 362 has right() 371, which becomes 372, so 372 - 10 gives 362 again.
TRect ToTRect(const QRect& ARect) {
  return TRect{ARect.left(), ARect.top(), ARect.right() + 1, ARect.bottom() + 1};
}

}  // namespace

namespace {

TGWMenuItem* NewTitleItem(QWidget* AParent, const char* AName, const char* ACaption,
                          const char* AHint, int AImage, int ATag) {
  auto* item = new TGWMenuItem(AParent);
  item->setObjectName(AName);
  item->SetCaption(ACaption);
  item->SetShowCaption(false);
  item->SetAutoSize(false);
  item->setToolTip(AHint);
  item->SetImages(GWImageModul().List("imlNCButtons"));
  item->SetImageIndex(AImage);
  item->setProperty("Tag", ATag);
  return item;
}

TGWButton* NewGlyphButton(QWidget* AParent, const char* AName, const char* AHint, int AImage) {
  auto* button = new TGWButton(AParent);
  button->setObjectName(AName);
  // A null hint leaves the button without a tooltip, as for btn_MinForm.
  if (AHint) button->setToolTip(AHint);
  button->SetImages(GWImageModul().List("imlNCButtons"));
  button->SetImageIndex(AImage);
  // A click on the glyph must not take the focus away from the field being edited.
  button->setFocusPolicy(Qt::NoFocus);
  // A bare glyph on the title; a fill only under the mouse.
  SetFlatButtonOptions(button->Options());
  return button;
}

}  // namespace

TBaseDlgForm::TBaseDlgForm(QWidget* AOwner) : TGWForm(AOwner) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  SetFormFonts(this);
  FormTitle = new TGWDlgTitle(this);
  FormTitle->setObjectName("FormTitle");
  FormIcon = new TGWFormIcon(FormTitle);
  FormIcon->setObjectName("FormIcon");
  FormIcon->SetImages(GWImageModul().List("imlMenuMain"));
  FormIcon->SetImageIndex(0);
  FormTitleText = new QLabel(FormTitle);
  FormTitleText->setObjectName("FormTitleText");
  // The label covers most of the title bar; letting the mouse through means presses on the text
  // reach FormTitle.
  FormTitleText->setAttribute(Qt::WA_TransparentForMouseEvents);
  miHilfe = NewTitleItem(FormTitle, "miHilfe", "Hilfe", "Hilfe zu dieser Funktion", ncHelp, 224);
  miView = NewTitleItem(FormTitle, "miView", "Ansicht", "Menues und Panels verbergen/anzeigen", ncView, 101);
  miCfg = NewTitleItem(FormTitle, "miCfg", "Einstellungen", "Einstellungen", ncSettings, 101);
  // An explicit hide makes isVisibleTo false even before the dialog shows, so LayoutBars leaves no
  // gap for these items.
  miView->hide();
  miCfg->hide();
  btn_MinForm = NewGlyphButton(FormTitle, "btn_MinForm", nullptr, ncMinimize);
  btn_MinForm->hide();
  btn_CloseForm = NewGlyphButton(FormTitle, "btn_CloseForm", "Schliessen", ncClose);
  FClient = new QWidget(this);
  BottomPanel = new QWidget(this);
  BottomPanel->setObjectName("BottomPanel");
  FillWith(this, clWhite);
  FillWith(BottomPanel, gwLightBack);
  btn_OK = new TGWButton(BottomPanel);
  btn_OK->setObjectName("btn_OK");
  btn_OK->SetCaption("OK");
  btn_OK->SetImages(GWImageModul().List("imlDlgButtons"));
  btn_OK->SetImageIndex(dbOK);
  btn_Cancel = new TGWButton(BottomPanel);
  btn_Cancel->setObjectName("btn_Cancel");
  btn_Cancel->SetCaption("Abbrechen");
  btn_Cancel->SetImages(GWImageModul().List("imlDlgButtons"));
  btn_Cancel->SetImageIndex(dbCancel);
  connect(btn_OK, &QAbstractButton::clicked, this, Guarded([this] { btn_OKClick(); }));
  connect(btn_Cancel, &QAbstractButton::clicked, this, Guarded([this] { btn_CancelClick(); }));
  connect(btn_CloseForm, &QAbstractButton::clicked, this, Guarded([this] { btn_CloseFormClick(); }));
  connect(miHilfe, &QAbstractButton::clicked, this, Guarded([this] { miHilfeClick(); }));
  // Passing this as context ends the connection with the dialog, which qApp outlives. The title
  // counts as active only if both the application and this window are.
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          Guarded([this](Qt::ApplicationState AState) {
            SetTitleActive(AState == Qt::ApplicationActive && isActiveWindow());
          }));
  // Relies on the codes from htLeft to htBottomRight being consecutive. Created last, the grips
  // start out stacked above the title, client area and bottom panel.
  for (int hit = htLeft; hit <= htBottomRight; ++hit) FGrips.push_back(NewResizeGrip(this, hit));
  resize(362, 300);
}

TBaseDlgForm::~TBaseDlgForm() = default;

void TBaseDlgForm::AfterConstruction() {
  if (Owner()) {
    try {
      PostMessage(Owner(), WM_HIDESUBMENUS);
      // Delivers the posted message now; otherwise the sub-menus would stay open until events are
      // next processed.
      QApplication::processEvents();
    } catch (...) {
      // The owner's sub-menus stay open; the dialog comes all the same.
      LogCaught(TLogLevel::Warning, "TBaseDlgForm::AfterConstruction", "Untermenues nicht geschlossen");
    }
  }
  FCreating = true;
  SetHourglassCursor();
  OrgTitleColor = ToTColor(FormTitleText->palette().color(QPalette::WindowText));
  // Runs on success and on every exception. FCreating is normally cleared before LoadDlg already;
  // this covers a step that threw earlier. The inner catch is needed because an exception escaping
  // a destructor would end the program.
  struct TEnd {
    TBaseDlgForm* Form;
    ~TEnd() {
      Form->FCreating = false;
      try {
        SetDefaultCursor();
      } catch (...) {
        // The dialog is built; at worst the hourglass lingers until the next change of cursor.
        LogCaught(TLogLevel::Warning, "TBaseDlgForm::AfterConstruction", "Mauszeiger nicht zurueckgesetzt");
      }
    }
  } end{this};
  try {
    RunConstructionSteps();
  } catch (const EAbstractError&) {
    ShowFehlerMsg(Owner(), "Interner Fehler: Abstrakte Methode");
    // Raised inside a handler, this leaves the whole try block; the handlers below do not see it,
    // so no second box follows.
    Abort();
  } catch (const EReportedAbort&) {
    // A step that showed its own box: a second, general one would only repeat it.
    throw;
  } catch (...) {
    // The box says only that the dialog failed; the log keeps why.
    LogCaught(TLogLevel::Warning, "TBaseDlgForm::AfterConstruction", "Dialog nicht aufgebaut");
    ShowFehlerMsg(Owner(), kGeneralFailure);
    Abort();
  }
  // Reached only if every step succeeded, and by then the stored size is in place, so the dialog
  // is centred by its real size.
  CenterForm(this);
}

// The order matters. InitDlg comes first because AllowResize decides whether a stored size is
// read, and HelpContext goes into the ini name. The title is copied after both translation steps,
// and LoadDlg runs with FCreating already cleared.
void TBaseDlgForm::RunConstructionSteps() {
  InitDlg();
  if (AllowResize) LoadStoredSize();
  MLTranslateForm(this);
  TranslateDlg();
  FormTitleText->setText(windowTitle());
  FCreating = false;
  LoadDlg();
}

void TBaseDlgForm::LoadStoredSize() {
  // Only the stored size counts; the place is always worked out anew.
  try {
    const TRect stored = ReadFormPos(FromQString(objectName()), ToTRect(geometry()), GetDlgIniName(), ScreenAreas());
    resize(stored.Width(), stored.Height());
  } catch (const std::exception&) {
    // Without a readable store the dialog opens in its designed size.
    LogCaught(TLogLevel::Warning, "TBaseDlgForm::LoadStoredSize", "Dialoggroesse nicht lesbar");
  }
}

// Must use the same object name and ini name as LoadStoredSize, or the size is not found again. It
// is written for fixed dialogs too; only the reading depends on AllowResize.
void TBaseDlgForm::StoreSize() const {
  SaveFormPos(FromQString(objectName()), ToTRect(geometry()), wsNormal, GetDlgIniName());
}

std::string TBaseDlgForm::GetDlgIniName() const { return GetFormIniName(HelpContext); }

void TBaseDlgForm::BeforeDestruction() {
  // A failing step is reported and the dialog still goes away.
  RunGuarded([this] { DoneDlg(); });
  try {
    StoreSize();
  } catch (...) {
    // A size that cannot be stored costs the next opening its size only.
    LogCaught(TLogLevel::Warning, "TBaseDlgForm::BeforeDestruction", "Dialoggroesse nicht gespeichert");
  }
  // done only hides the layer; here it is released.
  FLayer.reset();
}

int TBaseDlgForm::ShowModal() {
  FLayer = ShowDarkLayer(Owner(), IsDarkLayer);
  QApplication::processEvents();
  // Centres only if AlignWindow or an earlier ShowModal has not placed the dialog, so showing it
  // again keeps its position.
  if (!FAlignedOK) {
    CenterForm(this);
    FAlignedOK = true;
  }
  raise();
  return TGWForm::ShowModal();
}

// Places the dialog once, from the middle of the owner and 30 pixels below its top, then pushes it
// back inside the screen size. With a screen 1080 high, top 730 and height 600 end at 1330, so top
// becomes 480.
void TBaseDlgForm::AlignWindow() {
  if (FAlignedOK || !Owner()) return;
  FAlignedOK = true;
  const QRect owner = Owner()->frameGeometry();
  const QRect area = screen() ? screen()->geometry() : QRect(0, 0, 1920, 1080);
  int left = owner.left() + owner.width() / 2, top = owner.top() + 30;
  int width = this->width(), height = this->height();
  if (top + height > area.height()) {
    top = area.height() - height;
    // A dialog taller than the screen is shrunk to ten pixels less than it. Height 1200 on 1080
    // gives top -120, height 1200 - 130 = 1070, then top 0. The comma keeps both assignments under
    // the if.
    if (top < 0) height += top - 10, top = 0;
  }
  if (left + width > area.width()) {
    left = area.width() - width;
    if (left < 0) width += left - 10, left = 0;
  }
  setGeometry(left, top, width, height);
}

void TBaseDlgForm::showEvent(QShowEvent* AEvent) {
  // A dialog without a topic of its own offers no help button that would
  // do nothing; the topic may be set up to the moment the dialog shows.
  if (HelpContext <= 0 && miHilfe->isVisibleTo(this)) {
    miHilfe->hide();
    LayoutBars();
  }
  TGWForm::showEvent(AEvent);
  ApplyResizeRule();
  WatchScreen();
  RunGuarded([this] {
    CopyOwnerIcon();
    QApplication::processEvents();
    ShowDlg();
  });
}

// The size is pinned only once the dialog is visible, so it can still be changed before that. The
// other branch also lifts an earlier setFixedSize, so call this again after changing AllowResize.
void TBaseDlgForm::ApplyResizeRule() {
  if (!AllowResize && isVisible()) {
    setFixedSize(size());
  } else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  for (TGWResizeGrip* grip : FGrips) grip->UpdateCursor();
}

void TBaseDlgForm::CopyOwnerIcon() {
  QWidget* owner = Owner();
  if (IsIconLocked || !owner || !owner->isWindow() || owner == MainForm()) return;
  // The constructor gives each dialog's icon this object name, so a dialog opened from another one
  // takes over its picture. An owner without such an icon leaves the own one in place.
  auto* ownerIcon = dynamic_cast<TGWFormIcon*>(owner->findChild<QWidget*>("FormIcon"));
  if (!ownerIcon) return;
  FormIcon->CopyPicture(ownerIcon);
  FormIcon->SetImages(GWImageModul().SwitchImageList(this, ownerIcon->Images()));
}

void TBaseDlgForm::ShowDlg() {
  AdjustLayout();
  AfterAdjustLayout();
}

void TBaseDlgForm::resizeEvent(QResizeEvent* AEvent) {
  TGWForm::resizeEvent(AEvent);
  LayoutBars();
}

void TBaseDlgForm::LayoutBars() {
  const int title = ScaleValue(this, kTitleHeight);
  const int bottom = ScaleValue(this, kBottomHeight);
  const int side = ScaleValue(this, kTitleButtonSide);
  FormTitle->setGeometry(0, 0, width(), title);
  FormIcon->setGeometry(0, 0, side, side);
  // Right-aligned from the edge: close, minimise, settings, view, help.
  int right = width();
  for (QWidget* button : {static_cast<QWidget*>(btn_CloseForm), static_cast<QWidget*>(btn_MinForm),
                          static_cast<QWidget*>(miCfg), static_cast<QWidget*>(miView),
                          static_cast<QWidget*>(miHilfe)}) {
    // isVisibleTo ignores that the dialog itself may not be shown yet; isVisible would skip every
    // button before the first show.
    if (!button->isVisibleTo(this)) continue;
    right -= side;
    button->setGeometry(right, 0, side, side);
  }
  // Unscaled at width 362 with only close and help shown, close sits at 336 and help at 310,
  // leaving the text 310 - 26 - 4 = 280 from x = 30. The max keeps a very narrow dialog from
  // getting a negative width.
  FormTitleText->setGeometry(side + 4, 0, std::max(0, right - side - 4), title);
  FClient->setGeometry(0, title, width(), height() - title - bottom);
  BottomPanel->setGeometry(0, height() - bottom, width(), bottom);
  const int w = ScaleValue(this, kButtonWidth), m = ScaleValue(this, kButtonMargin);
  right = width() - m;
  // Cancel comes first because the row fills from the right. Unscaled at width 362, Cancel starts
  // at 240 and OK at 118; with Cancel hidden, OK moves to 240.
  for (TGWButton* button : {btn_Cancel, btn_OK}) {
    if (!button->isVisibleTo(this)) continue;
    button->setGeometry(right - w, m, w, ScaleValue(this, kButtonHeight));
    right -= w + m;
  }
  LayoutGrips();
}

// ---------------------------------------------------------------- marks

void TBaseDlgForm::ResetDlgFehler() {
  // Marks left from the last attempt would keep the count above zero and block OK even after the
  // input was corrected. The search is recursive, so fields in nested panels are cleared too.
  FDlgFehlerAnz = 0;
  FFirstFehlerFeld = nullptr;
  for (QWidget* child : findChildren<QWidget*>()) GWHideFehler(child);
}

// Counts only errors that GWShowFehler accepts. The first one marked gets the focus later, so
// checks should run in the order the user reads the fields.
void TBaseDlgForm::MarkDlgFehler(QWidget* AControl, const std::string& AText) {
  if (!GWShowFehler(AControl, AText)) return;
  ++FDlgFehlerAnz;
  if (!FFirstFehlerFeld) FFirstFehlerFeld = AControl;
}

// Only marks and does not abort, so several empty fields can be shown at once before
// CheckDlgFehler stops the save.
void TBaseDlgForm::CheckEingabe(QWidget* AControl) {
  if (GWIsNull(AControl)) MarkDlgFehler(AControl, "Eingabe fehlt");
}

void TBaseDlgForm::CheckDlgFehler() {
  if (FDlgFehlerAnz <= 0) return;
  if (FFirstFehlerFeld) FFirstFehlerFeld->setFocus(Qt::OtherFocusReason);
  MessageService().Beep();
  Abort();
}

// Stops at the first child with a format error, without a beep or a new mark of its own.
void TBaseDlgForm::CheckFormatFehler() {
  for (QWidget* child : findChildren<QWidget*>())
    if (GWIsFormatFehler(child)) Abort();
}

// ---------------------------------------------------------------- buttons

void TBaseDlgForm::btn_OKClick() {
  SetHourglassCursor();
  struct TEnd {
    ~TEnd() {
      QApplication::processEvents();
      SetDefaultCursor();
    }
  } end;
  // Clears an earlier result, so an attempt stopped by a check does not leave an old 1 or 2
  // behind.
  SetModalResult(0);
  ResetDlgFehler();
  // The field being edited runs its exit check when it loses the focus.
  btn_OK->setFocus(Qt::OtherFocusReason);
  // Must follow the focus change, since the exit check of the last edited field runs only then.
  // Each check leaves by Abort, so SaveDlg is reached only when all have passed.
  CheckFormatFehler();
  CheckDlg();
  CheckDlgFehler();
  SaveDlg();
  CloseDlgOK();
}

void TBaseDlgForm::CloseDlgOK() { SetModalResult(1); }

void TBaseDlgForm::btn_CancelClick() { SetModalResult(2); }

void TBaseDlgForm::btn_CloseFormClick() {
  // The same result as Cancel, so callers cannot tell the two apart.
  SetModalResult(2);
  close();
}

void TBaseDlgForm::done(int AResult) {
  // Every way of closing (OK, Cancel, the close button, Escape) ends here.
  RunGuarded([this] { CloseDlg(); });
  // The layer is hidden and the owner brought forward before the base class finishes the dialog,
  // whether or not CloseDlg failed.
  if (FLayer) FLayer->hide();
  if (Owner()) {
    Owner()->raise();
    Owner()->activateWindow();
  }
  TGWForm::done(AResult);
}

bool TBaseDlgForm::event(QEvent* AEvent) {
  if (AEvent->type() == QEvent::WindowActivate || AEvent->type() == QEvent::WindowDeactivate)
    RunGuarded([&] { SetTitleActive(AEvent->type() == QEvent::WindowActivate); });
  // Once this message has arrived, CopyOwnerIcon leaves the icon alone. Unlike the activation
  // events above, it is consumed here.
  if (AsMessage(AEvent, WM_LOCKFORMICON)) {
    IsIconLocked = true;
    return true;
  }
  if (RestoreSelection(AEvent)) return true;
  return TGWForm::event(AEvent);
}

// ---------------------------------------------------------------- keys

void TBaseDlgForm::keyPressEvent(QKeyEvent* AEvent) {
  RunGuarded([&] {
    const int key = AEvent->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      QWidget* focused = focusWidget();
      // The focused button is the one pressed, so Enter on Cancel cancels. OK is clicked only when
      // nothing has the focus.
      auto* button = qobject_cast<TGWButton*>(focused);
      if (button) {
        button->click();
      } else if (!focused && btn_OK->isVisibleTo(this)) {
        btn_OK->click();
      }
      // Enter in any other control belongs to that control; it never
      // presses a default button.
      return;
    }
    if (key == Qt::Key_Escape) {
      // With Cancel hidden, Escape does nothing: the event is not passed on, so the base class
      // cannot close the dialog either.
      if (btn_Cancel->isVisibleTo(this)) btn_Cancel->click();
      return;
    }
    TGWForm::keyPressEvent(AEvent);
  });
}

void TBaseDlgForm::keyReleaseEvent(QKeyEvent* AEvent) {
  const int key = AEvent->key();
  // These keys were dealt with on the press; their release is kept from the base class.
  if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) return;
  TGWForm::keyReleaseEvent(AEvent);
}
