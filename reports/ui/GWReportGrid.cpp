/*
 * Paints a report's header strip and lines through callbacks and keeps its own scroll position for
 * them. A change of row count, column width or position only arms a frame timer; when it fires,
 * the scroll bars are brought in line and a paint is requested, which finds the first visible row
 * through the owner's geometry and walks down to the viewport's lower edge. Moves of the bar by
 * the user come back through scrollContentsBy into the same position. The panel stacks header,
 * grid and caption text, and its BeginUpdate and EndUpdate switch between text and grid.
 */
#include "reports/ui/GWReportGrid.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

#include "platform/gui/ExceptionGuard.h"

namespace {

const QColor HeaderColor(0xFF, 0xFF, 0xC0);  // $C0FFFF

// Scroll bars take an int while row tops have 64 bits, so a value outside 0 to INT_MAX is pinned
// to the nearer end instead of wrapping.
int ClampToInt(std::int64_t AValue) {
  return static_cast<int>(std::clamp<std::int64_t>(AValue, 0, INT_MAX));
}

}  // namespace

// ---- Header strip ------------------------------------------------------------------

TGWReportHeader::TGWReportHeader(QWidget* AParent) : QWidget(AParent) {
  setFixedHeight(20);
  // Qt leaves the background of an opaque widget uncleared, so paintEvent has to fill the whole
  // rectangle first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
}

void TGWReportHeader::paintEvent(QPaintEvent*) {
  RunGuarded([this] {
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, HeaderColor);
    painter.setPen(Qt::black);
    painter.drawLine(area.left(), area.bottom(), area.right(), area.bottom());
    if (OnPanelPaint) OnPanelPaint(painter, area);
  });
}

void TGWReportHeader::mousePressEvent(QMouseEvent* AEvent) {
  QWidget::mousePressEvent(AEvent);
  if (AEvent->button() == Qt::LeftButton || AEvent->button() == Qt::RightButton) setFocus(Qt::MouseFocusReason);
}

// ---- Grid of lines ------------------------------------------------------------------

TGWReportViewGrid::TGWReportViewGrid(QWidget* AParent) : QAbstractScrollArea(AParent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  verticalScrollBar()->setSingleStep(16);
  horizontalScrollBar()->setSingleStep(16);
  FRepaintTimer.setSingleShot(true);
  connect(&FRepaintTimer, &QTimer::timeout, this, &TGWReportViewGrid::SyncToScreen);
}

void TGWReportViewGrid::ScheduleRepaint() {
  // A running timer will pick up this change too, so a burst of calls ends in one sync.
  if (FRepaintTimer.isActive()) return;
  // Only the rest of the frame is waited for: 5 ms after the last sync the timer gets 11 ms, after
  // 40 ms it gets 0. Before the first sync the clock is invalid and counts as a full frame.
  const qint64 since = FSinceSync.isValid() ? FSinceSync.elapsed() : FrameMs;
  FRepaintTimer.start(static_cast<int>(std::max<qint64>(FrameMs - since, 0)));
}

void TGWReportViewGrid::SyncToScreen() {
  FSinceSync.start();
  UpdateScrollBars();
  viewport()->update();
}

std::int64_t TGWReportViewGrid::TotalHeight() const {
  return FGeometry.RowTop ? FGeometry.RowTop(FRecordCount) : 0;
}

std::int64_t TGWReportViewGrid::MaxScrollY() const {
  return std::max<std::int64_t>(TotalHeight() - viewport()->height(), 0);
}

// Rows dropped from the front or a grown viewport can leave the kept
// position past the end; it is read clamped.
std::int64_t TGWReportViewGrid::ScrollY() const { return std::clamp<std::int64_t>(FScrollY, 0, MaxScrollY()); }

void TGWReportViewGrid::SetScrollY(std::int64_t AY) {
  FScrollY = std::clamp<std::int64_t>(AY, 0, MaxScrollY());
  ScheduleRepaint();
}

void TGWReportViewGrid::UpdateScrollBars() {
  const QSize page = viewport()->size();
  // Setting range or value can call scrollContentsBy at once; the flag keeps it from writing the
  // bar's int-limited value back into FScrollY.
  FSyncing = true;
  verticalScrollBar()->setPageStep(std::max(page.height(), 1));
  verticalScrollBar()->setRange(0, ClampToInt(MaxScrollY()));
  verticalScrollBar()->setValue(ClampToInt(ScrollY()));
  horizontalScrollBar()->setPageStep(std::max(page.width(), 1));
  horizontalScrollBar()->setRange(0, std::max(FColumnWidth - page.width(), 0));
  FSyncing = false;
}

void TGWReportViewGrid::SetRecordCount(int ACount) {
  FRecordCount = std::max(ACount, 0);
  RowsChanged();
}

void TGWReportViewGrid::RowsChanged() { ScheduleRepaint(); }

void TGWReportViewGrid::SetColumnWidth(int AWidth) {
  FColumnWidth = std::max(AWidth, 0);
  RowsChanged();
}

int TGWReportViewGrid::TopRecordIndex() const {
  // Without rows the upper bound below would be -1, less than the lower one, which std::clamp does
  // not allow.
  if (FRecordCount == 0 || !FGeometry.RowAt) return 0;
  return std::clamp(FGeometry.RowAt(ScrollY()), 0, FRecordCount - 1);
}

void TGWReportViewGrid::SetTopRecordIndex(int AIndex) {
  if (!FGeometry.RowTop) return;
  SetScrollY(FGeometry.RowTop(std::clamp(AIndex, 0, FRecordCount)));
}

int TGWReportViewGrid::VisibleRecordCount() const {
  if (!FGeometry.RowTop) return 0;
  const std::int64_t bottom = ScrollY() + viewport()->height();
  int count = 0;
  // A row counts when its lower edge lies inside the viewport. With rows 20 high, a viewport of 50
  // and position 0, rows 0 and 1 count; row 2 ends at 60 and does not.
  for (int i = TopRecordIndex(); i < FRecordCount && FGeometry.RowTop(i + 1) <= bottom; ++i) ++count;
  return count;
}

void TGWReportViewGrid::ScrollToLast() { SetScrollY(MaxScrollY()); }

int TGWReportViewGrid::HorizontalPosition() const { return horizontalScrollBar()->value(); }

void TGWReportViewGrid::EndUpdate() {
  // A surplus call leaves the count at 0 rather than turning it negative, which would upset the
  // next BeginUpdate.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) RowsChanged();
}

void TGWReportViewGrid::paintEvent(QPaintEvent*) {
  RunGuarded([this] {
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, Qt::white);
    ++FPaintCount;
    FLastPainted = 0;
    if (FUpdateCount > 0 || FRecordCount == 0 || !FGeometry.RowTop || !FGeometry.RowAt) return;
    const std::int64_t y0 = ScrollY();
    const int x0 = -horizontalScrollBar()->value();
    const int width = std::max(FColumnWidth, area.width());
    for (int i = std::max(FGeometry.RowAt(y0), 0); i < FRecordCount; ++i) {
      const std::int64_t top = FGeometry.RowTop(i);
      // Checked before top - y0 is narrowed to int, so a far-off row never reaches the cast.
      if (top - y0 >= area.height()) break;
      const int height = static_cast<int>(FGeometry.RowTop(i + 1) - top);
      if (height <= 0) continue;
      const QRect cell(x0, static_cast<int>(top - y0), width, height);
      // Clip, pen and font changes of the callback end with this row and do not reach the next.
      painter.save();
      painter.setClipRect(cell);
      if (OnCustomDrawCell) OnCustomDrawCell(painter, i, cell);
      painter.restore();
      ++FLastPainted;
    }
  });
}

void TGWReportViewGrid::resizeEvent(QResizeEvent* AEvent) {
  QAbstractScrollArea::resizeEvent(AEvent);
  UpdateScrollBars();
}

void TGWReportViewGrid::scrollContentsBy(int ADx, int ADy) {
  // Sent during the grid's own syncs as well: a shrinking range can move the bar, and the header
  // must follow that shift too.
  if (ADx != 0) emit HorizontalScrolled();
  // Moves of the bar made by the user; the grid's own syncs only follow it.
  if (FSyncing) return;
  if (ADy != 0) FScrollY = verticalScrollBar()->value();
  viewport()->update();
}

// ---- Panel ---------------------------------------------------------------------------

TGWReportGrid::TGWReportGrid(QWidget* AParent)
    : QWidget(AParent), FHeader(new TGWReportHeader(this)), FViewGrid(new TGWReportViewGrid(this)),
      FText(new QLabel(this)) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  resize(500, 300);
  FViewGrid->hide();
  connect(FViewGrid, &TGWReportViewGrid::HorizontalScrolled, FHeader, qOverload<>(&QWidget::update));
  FText->setAlignment(Qt::AlignCenter);
  FText->setWordWrap(true);
  FText->show();
  LayoutChildren();
}

void TGWReportGrid::LayoutChildren() {
  const QRect area = rect();
  FHeader->setGeometry(0, 0, area.width(), FHeader->height());
  FViewGrid->setGeometry(0, FHeader->height(), area.width(), std::max(area.height() - FHeader->height(), 0));
  FText->setGeometry(area.adjusted(10, 10, -10, -10));
}

void TGWReportGrid::resizeEvent(QResizeEvent*) { LayoutChildren(); }

void TGWReportGrid::BeginUpdate(bool AIsLogWindow) {
  if (AIsLogWindow) {
    FText->hide();
    FViewGrid->show();
    FViewGrid->raise();
  } else {
    FViewGrid->hide();
    // A second BeginUpdate for a report must not suspend the grid twice, since EndUpdate resumes
    // it once.
    if (!FSuspended) FViewGrid->BeginUpdate();
    FSuspended = true;
    FText->show();
    FText->raise();
  }
  QApplication::processEvents();
}

void TGWReportGrid::EndUpdate(bool AIsLogWindow) {
  if (AIsLogWindow) {
    FViewGrid->viewport()->update();
  } else {
    if (FSuspended) FViewGrid->EndUpdate();
    FSuspended = false;
    FText->hide();
    FViewGrid->show();
    FViewGrid->raise();
  }
  QApplication::processEvents();
}

void TGWReportGrid::SetCaption(const QString& ACaption) {
  FCaption = ACaption;
  FText->setText(ACaption);
  // Painted at once, so a new caption shows even while a long rebuild keeps the event loop
  // waiting.
  if (FText->isVisible()) FText->repaint();
}

void TGWReportGrid::changeEvent(QEvent* AEvent) {
  if (AEvent->type() == QEvent::FontChange) {
    FText->setFont(font());
    if (FText->isVisible()) update();
  }
  QWidget::changeEvent(AEvent);
}
