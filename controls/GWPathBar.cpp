/*
 * Turns a folder path into a row of clickable items and sends clicks back as new paths. SetPath is
 * the centre: it splits the path through PathBarFolders, rebuilds FItems and calls LayoutItems,
 * which gives each item its rectangles. Painting and hit testing only read those rectangles, so
 * whatever changes widths, font, glyph or direction has to run LayoutItems again. The mouse
 * handlers share FPressed, an index into FItems that is only valid until the items are rebuilt.
 */
#include "controls/GWPathBar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "controls/GWControlsBase.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"

namespace {

constexpr TColor kBarColor = clWindow;

// Normal and Hidden both fall to the bar's own colour, so painting a normal zone also wipes an
// earlier highlight.
TColor StateFill(TPathItemState AState) {
  switch (AState) {
    case TPathItemState::Active: return FlatButtonColor(gsFocused);
    case TPathItemState::Hot: return FlatButtonColor(gsHot);
    case TPathItemState::Down: return FlatButtonColor(gsPressed);
    default: return kBarColor;
  }
}

// One pixel off the top and the bottom, as every item fill.
QRect ItemFill(const QRect& ARect) { return ARect.adjusted(0, 1, 0, -1); }

}  // namespace

// Each entry is the path so far with its slash, so every one can be opened by itself. Empty parts
// are skipped: "/a//b" gives "/", "/a/" and "/a/b/". A path without a leading slash gets no root
// entry, and an empty path gives an empty list.
std::vector<std::string> PathBarFolders(const std::string& APath) {
  std::vector<std::string> folders;
  if (APath.empty()) return folders;
  std::string sofar;
  std::size_t start = 0;
  if (APath.front() == '/') {
    folders.push_back("/");
    sofar = "/";
    start = 1;
  }
  while (start < APath.size()) {
    const std::size_t end = APath.find('/', start);
    const std::string part = APath.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) {
      sofar += part + "/";
      folders.push_back(sofar);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return folders;
}

TGWPathBar::TGWPathBar(QWidget* AParent) : QWidget(AParent) {
  // Hover highlighting needs move events while no button is held.
  setMouseTracking(true);
  // Qt no longer clears the background, so paintEvent must cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  UseProgramFont(this);
  resize(200, 22);
}

void TGWPathBar::SetPath(const std::string& APath) {
  // The copy must come before FItems is cleared: mouseReleaseEvent passes the Path of one of those
  // items by reference.
  std::string path = APath;
  if (!path.empty() && path.back() != '/') path += '/';
  const bool changed = path != FPath;
  FPath = path;
  FItems.clear();
  for (const std::string& folder : PathBarFolders(FPath)) {
    TPathBarItem item;
    item.Path = folder;
    // The search starts before the trailing slash: for "/home/x/" it begins at index 6, finds the
    // slash at 5 and leaves "x/", which the caption then shows as "x". For "home/" nothing is
    // found, and npos + 1 wraps to 0, so the whole string is taken.
    const std::string name =
        folder == "/" ? folder : folder.substr(folder.rfind('/', folder.size() - 2) + 1);
    item.Caption = ToQString(folder == "/" ? name : name.substr(0, name.size() - 1));
    FItems.push_back(item);
  }
  // The old index would point into the list that was just replaced.
  FPressed = {};
  LayoutItems();
  update();
  if (changed) emit PathChanged();
}

void TGWPathBar::SetGlyph(const QPixmap& AGlyph) {
  FGlyph = AGlyph;
  LayoutItems();
  update();
}

int TGWPathBar::ItemsLeft() const {
  if (FGlyph.isNull()) return 1;
  const int margin = ScaleValue(this, 2);
  return FGlyph.width() / FGlyph.devicePixelRatio() + margin * margin;
}

int TGWPathBar::ArrowWidth() const { return ScaleValue(this, 14); }

int TGWPathBar::ItemWidth(const TPathBarItem& AItem) const {
  return fontMetrics().horizontalAdvance(AItem.Caption) + ScaleValue(this, 12) + ArrowWidth();
}

void TGWPathBar::LayoutItems() {
  // The current folder is laid out first, then its parents as long as they
  // fit; what does not fit keeps an empty area and is not drawn.
  const int left = ItemsLeft();
  int right = width() - 1;
  const int top = 1, bottom = height() - 1;
  // Only Area is cleared. Painting and HitAt test it first, so the other two rectangles of a
  // dropped item may stay stale.
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) it->Area = QRect();
  int needed = 0;
  int first = static_cast<int>(FItems.size());
  for (int i = static_cast<int>(FItems.size()) - 1; i >= 0; --i) {
    const int w = ItemWidth(FItems[i]);
    // The last item is exempt, so the current folder stays even when it is too wide. With left 1,
    // right 199 and widths 80, 70 and 60 counted from the end, the first two reach 151, the third
    // would reach 211 and is dropped together with all its parents.
    if (i != static_cast<int>(FItems.size()) - 1 && left + needed + w > right) break;
    needed += w;
    first = i;
  }
  int x = left;
  for (int i = first; i < static_cast<int>(FItems.size()); ++i) {
    TPathBarItem& item = FItems[i];
    // Cuts a current folder that is wider than the bar down to the space left.
    const int w = std::min(ItemWidth(item), std::max(0, right - x));
    item.Area = QRect(x, top, w, bottom - top);
    // The arrow ends on the item's right edge: with x 1, width 80 and an arrow width of 14 it
    // covers 66 to 80, which leaves 1 to 65 for the caption.
    item.ArrowArea = QRect(item.Area.right() - ArrowWidth() - 1 + 1, top, ArrowWidth() + 1, bottom - top);
    item.CaptionArea = QRect(x, top, item.ArrowArea.left() - x, bottom - top);
    // Mirroring for right-to-left comes last, because the caption's width is derived from the
    // unmirrored arrow position and x keeps counting from the left.
    item.Area = QStyle::visualRect(layoutDirection(), rect(), item.Area);
    item.ArrowArea = QStyle::visualRect(layoutDirection(), rect(), item.ArrowArea);
    item.CaptionArea = QStyle::visualRect(layoutDirection(), rect(), item.CaptionArea);
    x += w;
  }
}

void TGWPathBar::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  LayoutItems();
}

void TGWPathBar::changeEvent(QEvent* AEvent) {
  QWidget::changeEvent(AEvent);
  if (AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::LayoutDirectionChange) LayoutItems();
  if (AEvent->type() == QEvent::EnabledChange) update();
}

// ---------------------------------------------------------------- painting

void TGWPathBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawFlatFrame(painter, rect(), true, isEnabled() ? gsNormal : gsDisabled);
  painter.fillRect(rect().adjusted(1, 1, -1, -1), ToQColor(kBarColor));
  if (!FGlyph.isNull()) {
    const int h = FGlyph.height() / FGlyph.devicePixelRatio();
    painter.drawPixmap(ScaleValue(this, 2), (height() - h) / 2, FGlyph);
  }
  for (const TPathBarItem& item : FItems)
    if (!item.Area.isEmpty()) PaintItem(painter, item);
}

void TGWPathBar::PaintItem(QPainter& APainter, const TPathBarItem& AItem) const {
  // A strongly cut item can have no room left for its caption.
  if (AItem.CaptionArea.width() > 0) {
    APainter.fillRect(ItemFill(AItem.CaptionArea), ToQColor(StateFill(AItem.CaptionState)));
    const QRect text = AItem.CaptionArea.adjusted(2, 0, -2, 0);
    APainter.setPen(ToQColor(GetEnabledTextColor(isEnabled())));
    APainter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine,
                      fontMetrics().elidedText(AItem.Caption, Qt::ElideRight, text.width()));
  }
  if (AItem.ArrowState == TPathItemState::Hidden) return;
  APainter.fillRect(ItemFill(AItem.ArrowArea), ToQColor(StateFill(AItem.ArrowState)));
  QRect glyph = AItem.ArrowArea.translated(1, 0);
  // Keeps the middle third or so of the height for the arrow: 20 pixels give a third of 6 and a
  // glyph 8 high.
  const int third = glyph.height() / 3;
  glyph.adjust(0, third, 0, -third);
  DrawSmallArrow(APainter, glyph, ScaleOf(this), true, layoutDirection() == Qt::RightToLeft ? adLeft : adRight);
}

// ---------------------------------------------------------------- mouse

TGWPathBar::THit TGWPathBar::HitAt(const QPoint& APoint) const {
  for (int i = 0; i < static_cast<int>(FItems.size()); ++i) {
    const TPathBarItem& item = FItems[i];
    if (item.Area.isEmpty() || !item.Area.contains(APoint)) continue;
    return THit{i, item.ArrowArea.contains(APoint)};
  }
  return {};
}

void TGWPathBar::ResetState() {
  for (TPathBarItem& item : FItems) {
    item.CaptionState = TPathItemState::Normal;
    item.ArrowState = TPathItemState::Normal;
  }
  FPressed = {};
  update();
}

// Resets all zones before setting one, so at most one is highlighted; a hit with Item -1 just
// clears them. Unlike ResetState it leaves FPressed alone, which the press handler relies on.
void TGWPathBar::SetZoneState(const THit& AHit, TPathItemState AState) {
  for (TPathBarItem& item : FItems) {
    item.CaptionState = TPathItemState::Normal;
    item.ArrowState = TPathItemState::Normal;
  }
  if (AHit.Item >= 0) (AHit.Arrow ? FItems[AHit.Item].ArrowState : FItems[AHit.Item].CaptionState) = AState;
  update();
}

void TGWPathBar::mouseMoveEvent(QMouseEvent* AEvent) {
  RunGuarded([&] {
    // While an item is held down its pressed look stays, wherever the mouse goes.
    if (FPressed.Item >= 0) return;
    SetZoneState(HitAt(AEvent->position().toPoint()), TPathItemState::Hot);
  });
}

void TGWPathBar::leaveEvent(QEvent* AEvent) {
  QWidget::leaveEvent(AEvent);
  if (FPressed.Item < 0) ResetState();
}

void TGWPathBar::mousePressEvent(QMouseEvent* AEvent) {
  RunGuarded([&] {
    emit Pressed();
    if (AEvent->button() != Qt::LeftButton) return;
    FPressed = HitAt(AEvent->position().toPoint());
    SetZoneState(FPressed, TPathItemState::Down);
  });
}

void TGWPathBar::mouseReleaseEvent(QMouseEvent* AEvent) {
  RunGuarded([&] {
    // Must be read before ResetState, which clears FPressed.
    const THit pressed = FPressed;
    const THit released = HitAt(AEvent->position().toPoint());
    ResetState();
    if (AEvent->button() != Qt::LeftButton || pressed.Item < 0) return;
    // The click counts only if it ends on the zone where it began, so dragging off an item cancels
    // it.
    if (released.Item != pressed.Item || released.Arrow != pressed.Arrow) return;
    // The arrow would list the sub-folders; the choosers' tree does that,
    // so the click only counts as handled.
    if (pressed.Arrow) return;
    SetPath(FItems[pressed.Item].Path);
  });
}
