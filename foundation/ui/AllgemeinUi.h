// The helpers of the toolbox that work on widgets: the dark layer behind a
// modal box, the dialog icon, restoring an in-grid editor's selection after a
// failed check, grid scroll bars and column widths, centring a window and
// the screens a stored window place is checked against.
#pragma once

#include <memory>
#include <vector>

#include <QPointer>

#include "foundation/AppCfg.h"

class QAbstractButton;
class QAbstractScrollArea;
class QEvent;
class QLineEdit;
class QObject;
class QTableView;
class QWidget;

constexpr int WM_RESTORESELECTION = 1027;
constexpr int WM_LOCKFORMICON = 1047;

// Deletes a dark layer unless its window went first and took it along.
struct TDarkLayerDeleter {
  QPointer<QWidget> Layer;
  void operator()(QWidget* ALayer) const;
};
using TDarkLayer = std::unique_ptr<QWidget, TDarkLayerDeleter>;

// A grey shade laid over the whole of the owner's window (alpha 192 of 255
// when dark, else 96), the window still showing through; none when the owner
// is missing or hidden. The caller drops it when the modal window that
// needed it closes.
TDarkLayer ShowDarkLayer(QWidget* AOwner, bool ADark);

// When the dialog has a child named "FormIcon" (a label or a button): gives
// it the menu button's icon and posts WM_LOCKFORMICON to the dialog so that
// it keeps that icon.
// A picture that the control library knows how to copy (an image list and
// index) goes through the copier it installs, which also picks the image
// list that fits the dialog's scale.
void CopyFormIcon(QAbstractButton* AMenuButton, QWidget* ADialog);
// Copies the menu button's picture into the form icon; false when it cannot.
using TFormIconCopier = bool (*)(QAbstractButton* AMenuButton, QWidget* AFormIcon,
                                 const QWidget* ADialog);
void SetFormIconCopier(TFormIconCopier ACopier);

// Posts WM_RESTORESELECTION to the dialog with the editor's selection; the
// dialog's event handler passes the event to RestoreSelection.
void PostRestoreSelection(QObject* ADialog, QLineEdit* AEditor);
// Sets the editor's selection from the message; false when the event is not
// that message. An editor destroyed meanwhile is skipped.
bool RestoreSelection(const QEvent* AMessage);

// The scale factor of the widget's window: its pixels per inch over 96. A
// window may carry its own pixels per inch in the property "PixelsPerInch"
// (as a window moved to another monitor does); else the screen's logical
// pixels per inch count. 1.0 without a widget.
double GetWindowScaleFactor(const QWidget* AWidget);
// The form's scale applied to a size.
int ScaleValue(const QWidget* AForm, int AValue);
// Both scroll bars of the grid get the size 17, scaled to the form.
void SetGridScrollBarSize(const QWidget* AForm, QAbstractScrollArea* AGrid);
// Every visible column width times new over old pixels per inch, rounded.
void ScaleGridColumnWidths(QTableView* AGrid, int AOldPixelsPerInch, int ANewPixelsPerInch);
// Makes the grid lay itself out again; updates are held meanwhile and
// restored also after an error.
void RelayoutGrid(QTableView* AGrid);

// Centres the window over its owner window, else over the main window, else
// on the screen (CenterFormPos).
void CenterForm(QWidget* AForm);
// Every screen of the display with its work area, for ReadFormPos.
std::vector<TMonitorArea> ScreenAreas();
