// The frame of the dialog framework: the title bar and its activation look,
// the edge grips that resize a frameless dialog, the help button and the
// rescaling when the dialog moves to a monitor with other pixels per inch.
#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <exception>

#include "controls/BaseDlg.h"
#include "controls/BaseDlgParts.h"
#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMenus.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/AppCfg.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/GWML.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/ScopeGuard.h"

namespace {

// Unscaled; LayoutGrips scales it and makes the corner squares twice as large, so 4 gives corners
// of 8 by 8 at a scale of 1.
constexpr int kGripThickness = 4;

// The desktop gets just the file, so the help context has no effect with this viewer. An empty
// name or a missing file gives false before the desktop is asked.
bool OpenWithDesktop(const std::string& AHelpFile, int /*AHelpContext*/) {
  if (AHelpFile.empty() || !FileExists(AHelpFile)) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(AHelpFile)));
}

THelpViewer& HelpViewer() {
  static THelpViewer viewer = OpenWithDesktop;
  return viewer;
}

void SetGlyphAlpha(QWidget* AButton, int AAlpha) {
  AButton->setProperty("GlyphAlpha", AAlpha);
  // Full opacity needs no effect, and setting none deletes the one installed before. Below that an
  // existing effect is reused: 150 becomes an opacity of about 0.59.
  if (AAlpha >= 255) {
    AButton->setGraphicsEffect(nullptr);
    return;
  }
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(AButton->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(AButton);
    AButton->setGraphicsEffect(effect);
  }
  effect->setOpacity(AAlpha / 255.0);
}

bool MovesLeft(int AHit) { return AHit == htLeft || AHit == htTopLeft || AHit == htBottomLeft; }
bool MovesRight(int AHit) { return AHit == htRight || AHit == htTopRight || AHit == htBottomRight; }
bool MovesTop(int AHit) { return AHit == htTop || AHit == htTopLeft || AHit == htTopRight; }
bool MovesBottom(int AHit) { return AHit == htBottom || AHit == htBottomLeft || AHit == htBottomRight; }

Qt::CursorShape CursorFor(int AHit) {
  switch (AHit) {
    case htLeft:
    case htRight: return Qt::SizeHorCursor;
    case htTop:
    case htBottom: return Qt::SizeVerCursor;
    case htTopLeft:
    case htBottomRight: return Qt::SizeFDiagCursor;
    case htTopRight:
    case htBottomLeft: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

THelpViewer SetHelpViewer(THelpViewer AViewer) {
  THelpViewer previous = HelpViewer();
  // An empty function brings back the default, so ShowHelpTopic has a viewer to call in either
  // case.
  HelpViewer() = AViewer ? std::move(AViewer) : THelpViewer(OpenWithDesktop);
  return previous;
}

int RestrictHitTest(int AHit, bool AAllowResize, bool AVerticalOnly) {
  // Checked before the vertical rule, so AVerticalOnly alone allows nothing. With both set, 13
  // becomes 12 and 10 becomes 0.
  if (!AAllowResize) return htNowhere;
  if (!AVerticalOnly) return AHit;
  switch (AHit) {
    case htLeft:
    case htRight: return htNowhere;
    case htTopLeft:
    case htTopRight: return htTop;
    case htBottomLeft:
    case htBottomRight: return htBottom;
    default: return AHit;
  }
}

TTitleLook TitleLookFor(bool AActive, TColor AOrgTitleColor) {
  if (AActive) return {255, AOrgTitleColor, 255};
  return {120, 0x808080, 150};
}

// ---------------------------------------------------------------- title

TGWDlgTitle::TGWDlgTitle(QWidget* AParent) : TGWWorkPanel(AParent) {}

void TGWDlgTitle::SetFillAlpha(int AAlpha) {
  FFillAlpha = AAlpha;
  update();
}

void TGWDlgTitle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The opaque base comes first because Fill may be translucent: at the inactive alpha of 120 it
  // blends with the window colour, not with earlier pixels.
  painter.fillRect(rect(), ToQColor(clWindow));
  painter.fillRect(rect(), ColorWithAlpha(Fill, FFillAlpha));
  painter.fillRect(QRect(0, height() - 1, width(), 1), ToQColor(clWhite));
}

void TGWDlgTitle::mousePressEvent(QMouseEvent* AEvent) {
  if (AEvent->button() != Qt::LeftButton) return;
  FDragging = true;
  // move() places the frame's corner, so the offset is taken from the frame too. Pressed at (510,
  // 305) with the frame at (500, 300) it is (10, 5); the mouse at (530, 325) then puts the window
  // at (520, 320).
  FDragOffset = AEvent->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void TGWDlgTitle::mouseMoveEvent(QMouseEvent* AEvent) {
  if (FDragging) window()->move(AEvent->globalPosition().toPoint() - FDragOffset);
}

void TGWDlgTitle::mouseReleaseEvent(QMouseEvent*) { FDragging = false; }

void TBaseDlgForm::SetTitleActive(bool AActive) {
  FTitleActive = AActive;
  const TTitleLook look = TitleLookFor(AActive, OrgTitleColor);
  FormTitle->SetFillAlpha(look.FillAlpha);
  QPalette palette = FormTitleText->palette();
  palette.setColor(QPalette::WindowText, ToQColor(look.TextColor));
  FormTitleText->setPalette(palette);
  SetGlyphAlpha(btn_CloseForm, look.GlyphAlpha);
  SetGlyphAlpha(btn_MinForm, look.GlyphAlpha);
}

// ---------------------------------------------------------------- edges

QRect DraggedGeometry(const QRect& AGeometry, int AHit, const QPoint& ADelta, const QSize& AMinimum) {
  QRect g = AGeometry;
  // right() is the last pixel inside, hence the + 1: the limit is the left edge at which the width
  // equals the minimum. For x 100, width 300 and a minimum of 120, a drag by 250 asks for 350, is
  // held at 280 and leaves a width of 120.
  if (MovesLeft(AHit)) g.setLeft(std::min(g.left() + ADelta.x(), g.right() + 1 - AMinimum.width()));
  if (MovesRight(AHit)) g.setWidth(std::max(AMinimum.width(), g.width() + ADelta.x()));
  if (MovesTop(AHit)) g.setTop(std::min(g.top() + ADelta.y(), g.bottom() + 1 - AMinimum.height()));
  if (MovesBottom(AHit)) g.setHeight(std::max(AMinimum.height(), g.height() + ADelta.y()));
  return g;
}

TGWResizeGrip::TGWResizeGrip(TBaseDlgForm* ADialog, int AHit)
    : QWidget(ADialog), FDialog(ADialog), FHit(AHit) {
  setObjectName(QString("Grip%1").arg(AHit));
}

TGWResizeGrip* NewResizeGrip(TBaseDlgForm* ADialog, int AHit) { return new TGWResizeGrip(ADialog, AHit); }

int TGWResizeGrip::EffectiveHit() const {
  return RestrictHitTest(FHit, FDialog->AllowResize, FDialog->AllowResizeVerticalOnly);
}

void TGWResizeGrip::UpdateCursor() {
  const int hit = EffectiveHit();
  // A grip that moves nothing lets the mouse through to the controls below.
  setAttribute(Qt::WA_TransparentForMouseEvents, hit == htNowhere);
  setCursor(CursorFor(hit));
}

// A grip that is transparent to the mouse gets no enter event, so one that was switched off comes
// back through another call of UpdateCursor, as LayoutGrips makes.
void TGWResizeGrip::enterEvent(QEnterEvent*) { UpdateCursor(); }

void TGWResizeGrip::mousePressEvent(QMouseEvent* AEvent) {
  // Start point and geometry stay fixed for the drag, and each move applies the full distance from
  // them. Clamping therefore does not add up: pulled past the minimum and back, the edge meets the
  // mouse again. Another button sets the hit to none and so ends a running drag.
  FDragHit = AEvent->button() == Qt::LeftButton ? EffectiveHit() : htNowhere;
  FStart = AEvent->globalPosition().toPoint();
  FStartGeometry = FDialog->geometry();
}

void TGWResizeGrip::mouseMoveEvent(QMouseEvent* AEvent) {
  if (FDragHit == htNowhere) return;
  // The dialog's own minimum counts where it is larger; 120 by 100 before scaling is the floor for
  // a dialog that sets none.
  const QSize minimum = FDialog->minimumSize().expandedTo(
      QSize(ScaleValue(FDialog, 120), ScaleValue(FDialog, 100)));
  FDialog->setGeometry(
      DraggedGeometry(FStartGeometry, FDragHit, AEvent->globalPosition().toPoint() - FStart, minimum));
}

void TGWResizeGrip::mouseReleaseEvent(QMouseEvent* AEvent) {
  mouseMoveEvent(AEvent);
  FDragHit = htNowhere;
}

QWidget* TBaseDlgForm::Grip(int AHit) const {
  for (TGWResizeGrip* grip : FGrips)
    if (grip->Hit() == AHit) return grip;
  return nullptr;
}

void TBaseDlgForm::LayoutGrips() {
  // Corners are squares of side c and the edges stop short of them, so the grips do not overlap.
  // With g 4 in a dialog of 400 by 300 the left grip is 4 wide and runs from y 8 for 284 pixels.
  const int g = ScaleValue(this, kGripThickness), c = 2 * g;
  const int w = width(), h = height();
  for (TGWResizeGrip* grip : FGrips) {
    QRect r;
    switch (grip->Hit()) {
      case htLeft: r = QRect(0, c, g, h - 2 * c); break;
      case htRight: r = QRect(w - g, c, g, h - 2 * c); break;
      case htTop: r = QRect(c, 0, w - 2 * c, g); break;
      case htBottom: r = QRect(c, h - g, w - 2 * c, g); break;
      case htTopLeft: r = QRect(0, 0, c, c); break;
      case htTopRight: r = QRect(w - c, 0, c, c); break;
      case htBottomLeft: r = QRect(0, h - c, c, c); break;
      default: r = QRect(w - c, h - c, c, c); break;
    }
    grip->setGeometry(r);
    grip->UpdateCursor();
    grip->raise();
  }
}

// ---------------------------------------------------------------- help

void ShowHelpTopic(QWidget* AOwner, int AHelpContext) {
  if (AHelpContext <= 0) return;
  bool shown = false;
  try {
    shown = HelpViewer()(AppHelpFile, AHelpContext);
  } catch (const std::exception&) {
    // A viewer that fails is reported like a missing file; the log keeps why it failed.
    LogCaught(TLogLevel::Warning, "ShowHelpTopic", "Hilfe nicht anzeigbar");
  }
  if (shown) return;
  // The operator learns which file to put in place, or that a file is there
  // but nothing on this system shows it.
  const bool there = !AppHelpFile.empty() && FileExists(AppHelpFile);
  ShowFehlerMsg(AOwner, MLText(there ? "Die Hilfe-Datei kann nicht angezeigt werden:" : "Die Hilfe-Datei fehlt:") +
                            "\n" + AppHelpFile);
}

void TBaseDlgForm::miHilfeClick() { ShowHelpTopic(this, HelpContext); }

// ---------------------------------------------------------------- pixels per inch

int TBaseDlgForm::PixelsPerInch() const { return WindowPixelsPerInch(this); }

void TBaseDlgForm::WatchScreen() {
  WatchScreenDpi(this, [this](int AOldDPI, int ANewDPI) { MonitorDpiChanged(AOldDPI, ANewDPI); });
}

void TBaseDlgForm::ScaleForDpi(int AOldDPI, int ANewDPI) {
  // What the window system does by itself on such a move: every control's
  // bounds and every own font follow the new scale.
  const auto scaled = [&](int AValue) {
    return static_cast<int>(Round(static_cast<double>(AValue) * ANewDPI / AOldDPI));
  };
  // Taken before anything moves and applied last, when the property and the fonts already have the
  // new scale for whatever the resize triggers.
  const QSize size(scaled(width()), scaled(height()));
  setProperty("PixelsPerInch", ANewDPI);
  // Child bounds are relative to their parent, so scaling each nested widget once is enough: from
  // 96 to 144 a child at x 20, 100 wide, goes to x 30, 150 wide. Bars outside the client area are
  // not moved here.
  for (QWidget* child : FClient->findChildren<QWidget*>()) {
    const QRect g = child->geometry();
    child->setGeometry(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height()));
  }
  QList<QWidget*> widgets = findChildren<QWidget*>();
  widgets.prepend(this);
  for (QWidget* widget : widgets) {
    // Widgets without a font of their own follow their parent, which is scaled already; scaling
    // them too would turn 12 into 18 and then 27. A font set in points has a pixel size of -1 and
    // is passed over.
    if (!widget->testAttribute(Qt::WA_SetFont) || widget->font().pixelSize() <= 0) continue;
    QFont font = widget->font();
    font.setPixelSize(std::max(1, scaled(font.pixelSize())));
    widget->setFont(font);
  }
  resize(size);
}

void TBaseDlgForm::SwitchImageLists() {
  FormIcon->SetImages(GWImageModul().SwitchImageList(this, FormIcon->Images()));
  // One list serves the passes below, so nothing they call may delete a widget of the dialog.
  // Labels come last, after buttons and edits have taken the new scale.
  const QList<QWidget*> widgets = findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    auto* button = dynamic_cast<TGWButton*>(widget);
    if (!button) continue;
    button->SetImages(GWImageModul().SwitchImageList(this, button->Images()));
    button->AdjustBounds();
  }
  // Edit buttons draw their glyphs for the scale they last heard of.
  for (QWidget* widget : widgets)
    if (auto* edit = dynamic_cast<TGWCustomEdit*>(widget)) edit->ScaleChanged();
  for (QWidget* widget : widgets)
    if (auto* label = dynamic_cast<IGWEditLabel*>(widget)) label->AlignEditLabel();
}

void TBaseDlgForm::MonitorDpiChanged(int AOldDPI, int ANewDPI) {
  // ScaleForDpi divides by the old value, so 0 must not get through.
  if (AOldDPI <= 0 || ANewDPI <= 0 || AOldDPI == ANewDPI) return;
  setUpdatesEnabled(false);
  // A dialog of fixed size has to be resizable for a moment, or the resize in ScaleForDpi would be
  // held at the old size.
  OrgAllowResize = AllowResize;
  AllowResize = true;
  ApplyResizeRule();
  ScaleForDpi(AOldDPI, ANewDPI);
  SetHourglassCursor();
  // However the rescaling ends, the dialog gets its own resize rule back,
  // is drawn again and the cursor returns; they run in the reverse order of
  // their guards.
  const TScopeExit restoreCursor(
      [] {
        // Updates are on again by now, so pending paints run while the hourglass still shows.
        QApplication::processEvents();
        SetDefaultCursor();
      },
      "TBaseDlgForm::MonitorDpiChanged");
  const TScopeExit finishLayout(
      [this] {
        AllowResize = OrgAllowResize;
        ApplyResizeRule();
        setUpdatesEnabled(true);
        // Runs even when one of the steps below threw, so an override must cope with a
        // half-finished layout.
        AfterAdjustLayout();
      },
      "TBaseDlgForm::MonitorDpiChanged");
  if (!FOrgSaved) {
    SaveOrgSizes();
    FOrgSaved = true;
  }
  BeginScaleDlg();
  SwitchImageLists();
  ScaleDlg(AOldDPI, ANewDPI);
  AdjustLayout();
}
