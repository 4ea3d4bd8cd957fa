/*
 * Works on live widgets and keeps almost no state of its own: the one shared variable is the icon
 * copier hook. PostRestoreSelection and RestoreSelection are two halves of one trip: the first
 * packs the selection into a message for the dialog, the second unpacks it when the dialog hands
 * that event over. ScaleValue and SetGridScrollBarSize take their factor from
 * GetWindowScaleFactor, while ScaleGridColumnWidths works from two resolutions given by the
 * caller. CenterForm only gathers rectangles and leaves the choice of position to CenterFormPos.
 */
#include "foundation/ui/AllgemeinUi.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>

#include "foundation/AllgemeinDesktop.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtApplication.h"
#include "platform/rtl/MathUtils.h"

namespace {

struct TSelectionPair {
  // Becomes null by itself when the editor is deleted while the message is still waiting.
  QPointer<QLineEdit> Editor;
  int SelStart = 0;
  // 0 means that nothing was selected; SelStart is then the cursor position.
  int SelLength = 0;
};

// Null until SetFormIconCopier installs one; CopyFormIcon then uses the button's QIcon alone.
TFormIconCopier FormIconCopier = nullptr;

// Width and height are passed because QRect::right() lies one pixel inside the edge: x 0 and width
// 100 give a right() of 99.
TRect ToRect(const QRect& r) { return Bounds(r.x(), r.y(), r.width(), r.height()); }

}  // namespace

// The shade is a child of the owner's window, blended into that window's own
// picture: a separate half-transparent window needs a compositing window
// manager, and without one it shows as flat grey where the window should
// be, or the window manager stacks it beneath the window it should cover.
namespace {

class TDarkLayerWidget : public QWidget {
public:
  TDarkLayerWidget(QWidget* AWindow, int AAlpha) : QWidget(AWindow), FColor(128, 128, 128, AAlpha) {
    setObjectName("DarkLayer");
    setGeometry(AWindow->rect());
    // Qt drops the filter when the layer is destroyed, so nothing has to remove it.
    AWindow->installEventFilter(this);
  }

protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), FColor); }
  // The window may be resized while the dialog is open.
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    // The result stays false so that the window still handles its own resize.
    if (AWatched == parentWidget() && AEvent->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }

private:
  QColor FColor;
};

}  // namespace

// Deletes through the QPointer and not the argument: once the window has deleted its child, the
// argument dangles, while Layer is null and deleting null does nothing.
void TDarkLayerDeleter::operator()(QWidget*) const { delete Layer.data(); }

TDarkLayer ShowDarkLayer(QWidget* AOwner, bool ADark) {
  if (!AOwner || !AOwner->isVisible()) return nullptr;
  // The top-level window is shaded even when the owner is a control inside it.
  auto* layer = new TDarkLayerWidget(AOwner->window(), ADark ? 192 : 96);
  layer->show();
  // Lifts the shade above its sibling widgets, which would otherwise be able to cover it.
  layer->raise();
  return TDarkLayer(layer, TDarkLayerDeleter{layer});
}

void SetFormIconCopier(TFormIconCopier ACopier) { FormIconCopier = ACopier; }

void CopyFormIcon(QAbstractButton* AMenuButton, QWidget* ADialog) {
  if (!AMenuButton || !ADialog) return;
  QWidget* target = ADialog->findChild<QWidget*>("FormIcon");
  if (!target) return;
  // The copier goes first; when it returns false, the plain QIcon path below takes over. Both
  // paths lock the icon.
  if (FormIconCopier && FormIconCopier(AMenuButton, target, ADialog)) {
    PostMessage(ADialog, WM_LOCKFORMICON);
    return;
  }
  const QIcon icon = AMenuButton->icon();
  if (auto* label = qobject_cast<QLabel*>(target)) {
    // An empty label gives no usable pixmap size, so the button's icon size steps in.
    const QSize size = label->size().isValid() && !label->size().isEmpty() ? label->size()
                                                                           : AMenuButton->iconSize();
    label->setPixmap(icon.pixmap(size));
  } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
    button->setIcon(icon);
  }
  PostMessage(ADialog, WM_LOCKFORMICON);
}

void PostRestoreSelection(QObject* ADialog, QLineEdit* AEditor) {
  if (!ADialog || !AEditor) return;
  TSelectionPair pair;
  pair.Editor = AEditor;
  // Without a selection selectionStart() is -1, hence the cursor position in the other branch.
  if (AEditor->hasSelectedText()) {
    pair.SelStart = AEditor->selectionStart();
    pair.SelLength = AEditor->selectionLength();
  } else {
    pair.SelStart = AEditor->cursorPosition();
  }
  PostMessage(ADialog, WM_RESTORESELECTION, 0, 0, pair);
}

bool RestoreSelection(const QEvent* AMessage) {
  const TMessageEvent* message = AsMessage(AMessage, WM_RESTORESELECTION);
  if (!message) return false;
  // The pointer form of any_cast gives null for another payload type instead of throwing; the
  // message still counts as handled.
  const auto* pair = std::any_cast<TSelectionPair>(&message->Data());
  if (!pair || !pair->Editor) return true;
  if (pair->SelLength > 0)
    pair->Editor->setSelection(pair->SelStart, pair->SelLength);
  else
    pair->Editor->setCursorPosition(pair->SelStart);
  return true;
}

double GetWindowScaleFactor(const QWidget* AWidget) {
  if (!AWidget) return 1.0;
  const QVariant own = AWidget->window()->property("PixelsPerInch");
  // 144 gives 1.5. A property that does not convert to a number gives 0, which ends as 1.0 below.
  const int dpi = own.isValid() ? own.toInt() : AWidget->logicalDpiX();
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

int ScaleValue(const QWidget* AForm, int AValue) {
  // 17 at 120 pixels per inch is 17 * 1.25 = 21.25 before rounding.
  return static_cast<int>(Round(AValue * GetWindowScaleFactor(AForm)));
}

void SetGridScrollBarSize(const QWidget* AForm, QAbstractScrollArea* AGrid) {
  if (!AGrid) return;
  const int size = ScaleValue(AForm, 17);
  AGrid->verticalScrollBar()->setFixedWidth(size);
  AGrid->horizontalScrollBar()->setFixedHeight(size);
}

void ScaleGridColumnWidths(QTableView* AGrid, int AOldPixelsPerInch, int ANewPixelsPerInch) {
  if (!AGrid || AOldPixelsPerInch <= 0 || ANewPixelsPerInch <= 0) return;
  QHeaderView* header = AGrid->horizontalHeader();
  for (int column = 0; column < header->count(); ++column) {
    // A hidden section reports size 0; resizing it to that would overwrite the width it gets back
    // when shown.
    if (header->isSectionHidden(column)) continue;
    // Calculated in double so the fraction reaches Round: 75 from 96 to 120 is 93.75.
    const double scaled =
        header->sectionSize(column) * static_cast<double>(ANewPixelsPerInch) / AOldPixelsPerInch;
    header->resizeSection(column, static_cast<int>(Round(scaled)));
  }
}

void RelayoutGrid(QTableView* AGrid) {
  if (!AGrid) return;
  // Puts back the earlier state rather than true, so a grid whose updates the caller had already
  // stopped stays stopped.
  struct TUpdateHold {
    QWidget* Widget;
    bool Enabled;
    ~TUpdateHold() { Widget->setUpdatesEnabled(Enabled); }
  } hold{AGrid, AGrid->updatesEnabled()};
  AGrid->setUpdatesEnabled(false);
  const QSize size = AGrid->size();
  // Resizing to the present size would do nothing, so the width goes down by one pixel and back.
  AGrid->resize(size.width() - 1, size.height());
  AGrid->resize(size);
  AGrid->doItemsLayout();
}

void CenterForm(QWidget* AForm) {
  if (!AForm) return;
  TCenterFormGeometry g;
  // The frame is measured because move() places a window by its frame, title bar included.
  g.Form = ToRect(AForm->frameGeometry());
  QWidget* main = MainForm();
  QWidget* owner = AForm->parentWidget() ? AForm->parentWidget()->window() : nullptr;
  if (owner && owner != AForm) {
    g.HasOwnerForm = true;
    g.OwnerForm = ToRect(owner->frameGeometry());
    g.OwnerIsMainForm = owner == main;
  }
  if (main) {
    g.HasMainForm = true;
    g.MainForm = ToRect(main->frameGeometry());
    g.MainFormClient = ToRect(main->geometry());
  }
  if (const QScreen* screen = AForm->screen()) {
    g.WorkArea = ToRect(screen->availableGeometry());
    g.Screen = ToRect(screen->geometry());
  }
  const TPoint p = CenterFormPos(g);
  AForm->move(p.X, p.Y);
}

std::vector<TMonitorArea> ScreenAreas() {
  std::vector<TMonitorArea> areas;
  for (const QScreen* screen : QGuiApplication::screens())
    areas.push_back({ToRect(screen->geometry()), ToRect(screen->availableGeometry())});
  return areas;
}
