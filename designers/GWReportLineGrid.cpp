// The grid of a report line strip: geometry, painting and the mouse (select,
// size and drag columns).
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>

#include "controls/GWControlsBase.h"
#include "designers/GWLayoutControls.h"
#include "designers/GWReportLineEditor.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"
#include "reports/RptLabel.h"

namespace {

constexpr TColor kStripColor = 0xF3E6D4;
constexpr TColor kSelectedColor = 0xDDFFDD;
constexpr TColor kHeaderLineColor = 0xC0FFFF;
constexpr TColor kGridLineColor = 0xFFEFE3;
constexpr TColor kDemoHeaderColor = 0xFF0000;
constexpr int kSizingGrip = 2;
constexpr int kTextInset = 2;

// Each channel moves APercent of its remaining distance to 255, with integer division. At 50
// percent a channel of 212 gains 43 * 50 / 100 = 21 and becomes 233.
TColor Lighten(TColor AColor, int APercent) {
  const auto up = [APercent](int c) { return static_cast<std::uint8_t>(c + (255 - c) * APercent / 100); };
  return RGB(up(GetRValue(AColor)), up(GetGValue(AColor)), up(GetBValue(AColor)));
}

// Format values other than 1 and 2 fall back to left alignment, so an unknown value still draws.
Qt::Alignment HorzAlignment(std::uint8_t AFormat) {
  if (AFormat == 2) return Qt::AlignRight;
  if (AFormat == 1) return Qt::AlignHCenter;
  return Qt::AlignLeft;
}

}  // namespace

// Grids copy this value in their constructor and again in ApplyLineFonts, so a later change
// reaches an existing grid only through ApplyLineFonts.
int FixedColWidth = 20;

TGWReportLineColumnGrid::TGWReportLineColumnGrid(QWidget* AParent, QWidget* AOwnerForm, bool AEditErlaubt)
    : QWidget(AParent), OwnerForm(AOwnerForm), EditErlaubt(AEditErlaubt) {
  // The fixed column gets an entry in the widths, cells and selection flags but none in ColDefs.
  // From here on ColDefs is one element shorter than the other vectors, which is why Def subtracts
  // 1.
  FWidths.push_back(FixedColWidth);
  FCells.emplace_back();
  ColSelected.push_back(false);
  // A click focuses the grid in the press handler, which must see whether
  // the grid had the focus before.
  setFocusPolicy(Qt::TabFocus);
  // Without tracking, Qt sends move events only while a button is held, and neither the sizing
  // cursor nor the name hint could appear on hovering.
  setMouseTracking(true);
  QFont gridFont = font();
  SetAppFont(gridFont);
  setFont(gridFont);
}

void TGWReportLineColumnGrid::SetColWidth(int ACol, int AWidth) {
  FWidths.at(ACol) = AWidth;
  update();
}

void TGWReportLineColumnGrid::SetCell(int ACol, int ARow, const std::string& AText) {
  FCells.at(ACol).at(ARow) = AText;
  update();
}

// ACol may equal ColCount(); the result is then the right end of the grid, which painting and
// dragging rely on.
int TGWReportLineColumnGrid::ColLeft(int ACol) const {
  int left = 0;
  for (int col = 0; col < ACol && col < ColCount(); ++col)
    if (FWidths[col] > 0) left += FWidths[col] + GridLineWidth;
  return left;
}

// A grid line counts as part of the column to its left. With a fixed column 20 pixels wide, x from
// 0 to 20 gives column 0 and x = 21 gives the next visible one.
int TGWReportLineColumnGrid::ColumnAt(int AX) const {
  int left = 0;
  for (int col = 0; col < ColCount(); ++col) {
    if (FWidths[col] <= 0) continue;
    const int right = left + FWidths[col] + GridLineWidth;
    if (AX >= left && AX < right) return col;
    left = right;
  }
  return -1;
}

int TGWReportLineColumnGrid::RowAt(int AY) const {
  int top = 0;
  for (int row = 0; row < RowCount; ++row) {
    const int bottom = top + FRowHeights[row] + GridLineWidth;
    if (AY >= top && AY < bottom) return row;
    top = bottom;
  }
  return -1;
}

// The rectangle leaves out the grid lines to the right and below. A hidden column yields a
// rectangle of width 0.
QRect TGWReportLineColumnGrid::CellRect(int ACol, int ARow) const {
  int top = 0;
  for (int row = 0; row < ARow; ++row) top += FRowHeights[row] + GridLineWidth;
  return QRect(ColLeft(ACol), top, std::max(0, FWidths.at(ACol)), FRowHeights.at(ARow));
}

int TGWReportLineColumnGrid::GridHeight() const {
  int height = 0;
  for (int row : FRowHeights) height += row + GridLineWidth;
  return height;
}

void TGWReportLineColumnGrid::AppendColumn(const std::string& AName, const std::string& AHeader,
                                           const std::string& ADemo,
                                           std::unique_ptr<TGWReportLineColumnDef> ADef) {
  // A width of -1 marks a hidden column; 64 is only a start value until ApplyPixelWidths runs.
  // ADef has to be read here, before it is moved into ColDefs below.
  FWidths.push_back(ADef->ColVisible ? 64 : -1);
  FCells.push_back({AName, AHeader, ADemo});
  ColSelected.push_back(false);
  ColDefs.push_back(std::move(ADef));
}

// ATo is the position the column has afterwards, because the item is erased before it is inserted.
// Moving 1 to 3 turns A B C into B C A. All four parallel vectors must be moved together, ColDefs
// with an offset of 1.
void TGWReportLineColumnGrid::MoveGridColumn(int AFrom, int ATo) {
  const auto move = [AFrom, ATo](auto& AVector, int AOffset) {
    auto item = std::move(AVector[AFrom - AOffset]);
    AVector.erase(AVector.begin() + (AFrom - AOffset));
    AVector.insert(AVector.begin() + (ATo - AOffset), std::move(item));
  };
  move(FWidths, 0);
  move(FCells, 0);
  move(ColDefs, 1);
  // std::vector<bool> hands out proxies instead of real elements, so the generic lambda would hold
  // a reference into the vector rather than the value. The flag is therefore copied as a plain
  // bool.
  const bool selected = ColSelected[AFrom];
  ColSelected.erase(ColSelected.begin() + AFrom);
  ColSelected.insert(ColSelected.begin() + ATo, selected);
  if (LastClickedCol == AFrom) LastClickedCol = ATo;
  update();
}

void TGWReportLineColumnGrid::ApplyPixelWidths() {
  double carry = 0;
  for (int col = 1; col < ColCount(); ++col) {
    const TGWReportLineColumnDef& def = Def(col);
    if (!def.ColVisible) {
      FWidths[col] = -1;
      continue;
    }
    const double exact = def.Breite * static_cast<double>(PixelsPerMM) / 10;
    const int rounded = RoundInt(exact);
    carry += exact - rounded;
    int correction = 0;
    if (std::fabs(carry) > 1) {
      correction = static_cast<int>(std::trunc(carry));
      carry -= correction;
    }
    // The converted width covers the grid line as well, so the line is taken off here and added
    // again when converting back. A visible column with Breite 0 thus ends at -1 and takes no
    // room.
    FWidths[col] = rounded + correction - GridLineWidth;
  }
  // Remembers the scale these pixels were computed with; RefreshPixelWidths needs it to convert
  // them back after PixelsPerMM has changed.
  FAppliedPixelsPerMM = PixelsPerMM;
  update();
}

// Meant for visible columns: a hidden one at -1 would give 0 rather than its stored width. Without
// a scale the stored width is returned, which also avoids a division by zero. A width of 59 at 3
// pixels per mm gives 60 * 10 / 3 = 200.
int TGWReportLineColumnGrid::PixelWidthToBreite(int ACol) const {
  if (PixelsPerMM == 0) return Def(ACol).Breite;
  return RoundInt((FWidths.at(ACol) + GridLineWidth) * 10.0 / PixelsPerMM);
}

// APixelsPerMM is the scale the current pixels were made with, not the new one. It is 0 before the
// first ApplyPixelWidths, and the stored widths then stay as they are. Columns without pixels keep
// theirs too.
void TGWReportLineColumnGrid::KeepPixelWidthsAsBreite(int APixelsPerMM) {
  if (APixelsPerMM <= 0) return;
  for (int col = 1; col < ColCount(); ++col)
    if (Def(col).ColVisible && FWidths[col] > 0)
      Def(col).Breite = RoundInt((FWidths[col] + GridLineWidth) * 10.0 / APixelsPerMM);
}

// With an unchanged scale nothing is converted, so repeated calls add no rounding errors.
// Otherwise a width of 59 set at 3 pixels per mm is stored as 200 and becomes 119 at 6.
void TGWReportLineColumnGrid::RefreshPixelWidths() {
  if (FAppliedPixelsPerMM == PixelsPerMM) return;
  // A changed zoom or screen resolution re-measures the columns, and the
  // widths the user set must survive it.
  KeepPixelWidthsAsBreite(FAppliedPixelsPerMM);
  ApplyPixelWidths();
}

// The base caption comes from the first column in grid order that belongs to the series, stripped
// of its trailing digits: "Preis 12" becomes "Preis", and the columns are then named "Preis1",
// "Preis2" and so on. A series without a column stays in the list with an empty caption.
void TGWReportLineColumnGrid::BuildSerienDefs() {
  SerienSpaltenDefs.clear();
  std::vector<int> ids;
  ParseSerienSpalten(Serienspalten, ids);
  for (int feldId : ids) {
    TGWSerienSpaltenDef series{feldId, {}};
    for (int col = 1; col < ColCount(); ++col) {
      if (Def(col).FeldId != feldId) continue;
      std::string caption = Cell(col, 0);
      while (!caption.empty() && caption.back() >= '0' && caption.back() <= '9') {
        caption.pop_back();
        caption = Trim(caption);
      }
      series.BaseCaption = caption;
      break;
    }
    SerienSpaltenDefs.push_back(series);
  }
  // Numbers follow the present grid order and count hidden columns too, so they change when
  // columns are moved and this method runs again.
  for (const TGWSerienSpaltenDef& series : SerienSpaltenDefs) {
    int number = 1;
    for (int col = 1; col < ColCount(); ++col)
      if (Def(col).FeldId == series.FeldId) FCells[col][0] = series.BaseCaption + std::to_string(number++);
  }
}

namespace {

void MeasureFont(const TFont& AFont, const QWidget* AOwnerForm, int& AHeight, int& ADescent) {
  QFont font = ToQFont(AFont);
  SetFontHeightFromSize(font, AOwnerForm);
  const TGWFontMetrics metrics = GetFontMetrics(font);
  AHeight = metrics.TextHeight;
  ADescent = metrics.Descent;
}

}  // namespace

// The default font is measured first because columns without their own font use its values. Row 1
// takes the default height, row 2 the tallest font among visible columns; with no visible column
// row 2 has height 0. LineDist keeps the largest descent for the common baseline in PaintCell.
void TGWReportLineColumnGrid::ApplyLineFonts() {
  MeasureFont(DefaultFont, OwnerForm, DefaultH, DefaultDist);
  FWidths[0] = FixedColWidth;
  LineH = 0;
  LineDist = 0;
  for (int col = 1; col < ColCount(); ++col) {
    if (!Def(col).ColVisible) continue;
    int height = DefaultH;
    int descent = DefaultDist;
    if (Def(col).Font) MeasureFont(*Def(col).Font, OwnerForm, height, descent);
    LineH = std::max(LineH, height);
    LineDist = std::max(LineDist, descent);
  }
  FRowHeights = {DefaultRowHeight, DefaultH, LineH};
  update();
}

void TGWReportLineColumnGrid::ClearSelection() {
  std::fill(ColSelected.begin(), ColSelected.end(), false);
  update();
}

// Accepts an index outside the grid, such as -1, and answers false.
bool TGWReportLineColumnGrid::IsSelected(int ACol) const {
  return ACol >= 0 && ACol < static_cast<int>(ColSelected.size()) && ColSelected[ACol];
}

// An index outside the data columns gives the default font, so LastClickedCol can be passed even
// while it is -1 or 0. The reference points into the grid's own data and must not outlive the
// column or its font.
const TFont& TGWReportLineColumnGrid::ColumnFont(int ACol) const {
  if (ACol >= 1 && ACol < ColCount() && Def(ACol).Font) return *Def(ACol).Font;
  return DefaultFont;
}

// ---- Painting

void TGWReportLineColumnGrid::paintEvent(QPaintEvent* /*AEvent*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  for (int col = 0; col < ColCount(); ++col) {
    if (FWidths[col] <= 0) continue;
    for (int row = 0; row < RowCount; ++row) PaintCell(painter, col, row);
  }
  // CellRect leaves one pixel free after each column and row, and the lines are drawn into these
  // gaps.
  painter.setPen(ToQColor(kGridLineColor));
  for (int col = 0; col < ColCount(); ++col) {
    if (FWidths[col] <= 0) continue;
    const int x = ColLeft(col) + FWidths[col];
    painter.drawLine(x, 0, x, GridHeight() - 1);
  }
  int y = 0;
  for (int row = 0; row < RowCount; ++row) {
    y += FRowHeights[row];
    painter.drawLine(0, y, ColLeft(ColCount()) - 1, y);
    y += GridLineWidth;
  }
  if (LastMovePos >= 1 && FDragTarget >= 1 && FDragTarget != LastMovePos) PaintDropMark(painter);
}

void TGWReportLineColumnGrid::PaintDropMark(QPainter& APainter) {
  const QRect cell = CellRect(FDragTarget, 0);
  // A column dragged to the right lands behind the target, one dragged to the left lands before
  // it, so the mark sits on the matching grid line. QRect::right() is the last pixel inside the
  // cell: left 21 and width 64 give 84, and x becomes 85.
  const int x = FDragTarget > LastMovePos ? cell.right() + 1 : cell.left() - 1;
  APainter.fillRect(QRect(x - 3, cell.top(), 6, cell.height()), ToQColor(clBlack));
  const QPoint arrow[3] = {QPoint(x - 10, cell.bottom() + 11), QPoint(x + 10, cell.bottom() + 11),
                           QPoint(x, cell.bottom() + 1)};
  APainter.setBrush(ToQColor(clBlack));
  APainter.drawPolygon(arrow, 3);
}

// The order of the tests limits the selection colour to row 1 of data columns. It needs the focus
// or LAyoutMenuShowing, which keeps the selection visible if the layout menu takes the focus away.
TColor TGWReportLineColumnGrid::CellColor(int ACol, int ARow) const {
  if (ACol == 0) return kStripColor;
  if (ARow == 0) return Lighten(kStripColor, 50);
  if (ARow == 2) return clWhite;
  if (IsSelected(ACol) && (hasFocus() || LAyoutMenuShowing)) return kSelectedColor;
  return HeaderAusgeben ? kHeaderLineColor : Lighten(kStripColor, 80);
}

void TGWReportLineColumnGrid::PaintCell(QPainter& APainter, int ACol, int ARow) {
  const QRect cell = CellRect(ACol, ARow);
  APainter.fillRect(cell, ToQColor(CellColor(ACol, ARow)));
  // Column 0 has no definition, and Def(0) below would throw.
  if (ACol == 0) return;
  QRect textRect = cell.adjusted(kTextInset, 0, -kTextInset, 0);
  const Qt::Alignment horz = HorzAlignment(Def(ACol).Format);
  if (ARow == 0) {
    APainter.setFont(font());
    APainter.setPen(Qt::black);
    APainter.drawText(textRect, horz | Qt::AlignVCenter | Qt::TextSingleLine, ToQString(Cell(ACol, 0)));
    return;
  }
  const TFont& model = ARow == 1 ? DefaultFont : ColumnFont(ACol);
  QFont textFont = ToQFont(model);
  SetFontHeightFromSize(textFont, OwnerForm);
  const int descent = GetFontMetrics(textFont).Descent;
  // Texts of different sizes in one row share their baseline.
  textRect.setBottom(textRect.bottom() + descent - (ARow == 1 ? DefaultDist : LineDist));
  APainter.setFont(textFont);
  APainter.setPen(ARow == 1 ? ToQColor(kDemoHeaderColor) : ToQColor(model.Color()));
  APainter.drawText(textRect, horz | Qt::AlignBottom | Qt::TextSingleLine, ToQString(Cell(ACol, ARow)));
}

// ---- Mouse

int TGWReportLineColumnGrid::SizingEdgeAt(int AX) const {
  // Starts at 1, so the fixed column cannot be sized. An edge at x = 85 is caught from 83 to 87,
  // which reaches into the next column; where two edges are that close, the left one wins.
  for (int col = 1; col < ColCount(); ++col) {
    if (FWidths[col] <= 0) continue;
    const int right = ColLeft(col) + FWidths[col];
    if (std::abs(AX - right) <= kSizingGrip) return col;
  }
  return -1;
}

void TGWReportLineColumnGrid::mousePressEvent(QMouseEvent* AEvent) {
  RunGuarded([this, AEvent] {
    const QPoint at = AEvent->position().toPoint();
    const int col = ColumnAt(at.x());
    // Presses beyond the last column or below the last row change neither focus nor selection.
    if (col < 0 || RowAt(at.y()) < 0) return;
    const bool left = AEvent->button() == Qt::LeftButton;
    // The first click only focuses, so that it cannot start a sizing or a
    // move the user did not aim at.
    if (left && !hasFocus()) setFocus(Qt::MouseFocusReason);
    else if (left && FSizingAllowed) StartSizingOrDrag(at, col);
    LastClickedCol = col;
    ApplySelectionRules(AEvent, col);
  });
}

void TGWReportLineColumnGrid::StartSizingOrDrag(const QPoint& AAt, int ACol) {
  // An edge takes precedence over a drag, even in the header row. Only a press on the name row of
  // a data column, away from the edges, starts a drag.
  FSizingCol = SizingEdgeAt(AAt.x());
  if (FSizingCol < 0 && RowAt(AAt.y()) == 0 && ACol >= 1) StartDrag(ACol);
}

// A right click on a selected column keeps a multiple selection, so the menu can act on all of it;
// elsewhere it selects just that column. Selection and menu flag are set before FOnRightClick,
// whose handler may read them. Ctrl and Shift both toggle a single column; Shift selects no range.
void TGWReportLineColumnGrid::ApplySelectionRules(QMouseEvent* AEvent, int ACol) {
  if (AEvent->button() == Qt::RightButton) {
    if (!IsSelected(ACol)) ClearSelection();
    ColSelected[ACol] = true;
    LAyoutMenuShowing = true;
    update();
    if (FOnRightClick) FOnRightClick();
    return;
  }
  if (AEvent->button() != Qt::LeftButton) return;
  if (AEvent->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
    ColSelected[ACol] = !ColSelected[ACol];
  } else {
    ClearSelection();
    ColSelected[ACol] = true;
  }
  update();
}

void TGWReportLineColumnGrid::mouseMoveEvent(QMouseEvent* AEvent) {
  RunGuarded([this, AEvent] {
    const QPoint at = AEvent->position().toPoint();
    if (FSizingCol >= 1) {
      // The minimum of 1 matters: a width of 0 or less counts as hidden, and the column could no
      // longer be grabbed. Only pixels change here; Breite is derived from them later.
      FWidths[FSizingCol] = std::max(1, at.x() - ColLeft(FSizingCol));
      update();
      return;
    }
    if (LastMovePos >= 1) {
      MoveDrag(at.x());
      return;
    }
    setCursor(hasFocus() && SizingEdgeAt(at.x()) >= 1 ? Qt::SplitHCursor : Qt::ArrowCursor);
    ShowNameHint(at.x(), at.y());
  });
}

void TGWReportLineColumnGrid::mouseReleaseEvent(QMouseEvent* /*AEvent*/) {
  RunGuarded([this] {
    if (FSizingCol >= 1) {
      // Sizing is over before the handler runs, and FOnColSizing fires once on release, not during
      // the movement.
      FSizingCol = -1;
      if (FOnColSizing) FOnColSizing();
    }
    if (LastMovePos >= 1) EndDrag();
  });
}

void TGWReportLineColumnGrid::focusInEvent(QFocusEvent* AEvent) {
  QWidget::focusInEvent(AEvent);
  // Sizing and dragging are possible only while the grid has the focus, and only if editing is
  // permitted.
  FSizingAllowed = EditErlaubt;
  LAyoutMenuShowing = false;
  update();
}

void TGWReportLineColumnGrid::focusOutEvent(QFocusEvent* AEvent) {
  QWidget::focusOutEvent(AEvent);
  FSizingAllowed = false;
  // A sizing the focus left in the middle ends where it stands.
  FSizingCol = -1;
  update();
}

void TGWReportLineColumnGrid::leaveEvent(QEvent* AEvent) {
  QWidget::leaveEvent(AEvent);
  if (ColHintPanel) ColHintPanel->hide();
}

// ---- Dragging a column

void TGWReportLineColumnGrid::StartDrag(int ACol) {
  // LastMovePos of 1 or more means that a drag is running. The target starts at the origin, so no
  // drop mark is painted and a mere click moves nothing.
  LastMovePos = ACol;
  FDragTarget = ACol;
  auto* window = new QLabel(ToQString(Cell(ACol, 0)), this, Qt::Tool | Qt::FramelessWindowHint);
  // Closing the window in EndDrag also deletes it, and the QPointer FDragWindow then becomes null
  // by itself. The window is first shown by MoveDrag, so a click without movement does not flash
  // it.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowOpacity(127 / 255.0);
  window->setAutoFillBackground(true);
  QPalette colours = window->palette();
  colours.setColor(QPalette::Window, ToQColor(kStripColor));
  window->setPalette(colours);
  window->setAlignment(HorzAlignment(Def(ACol).Format) | Qt::AlignVCenter);
  const QRect cell = CellRect(ACol, 0);
  window->setGeometry(QRect(mapToGlobal(cell.topLeft()), cell.size()));
  FDragWindow = window;
}

void TGWReportLineColumnGrid::MoveDrag(int AX) {
  // The cursor may not leave the header row of the data columns; a target
  // outside it is taken as the nearest end.
  const int firstLeft = ColLeft(1);
  const int lastRight = ColLeft(ColCount()) - 1;
  // std::clamp requires the lower bound not to exceed the upper one; the inner std::max ensures
  // this when no data column has any width.
  const int x = std::clamp(AX, firstLeft, std::max(firstLeft, lastRight));
  if (FDragWindow) {
    FDragWindow->show();
    const int half = FDragWindow->width() / 2;
    // Centres the window on the cursor but keeps it between the ends. For a width of 64, x = 100
    // puts its left edge at 68. The constant y of 0 holds it on the header row.
    FDragWindow->move(mapToGlobal(QPoint(std::clamp(x - half, firstLeft, std::max(firstLeft, lastRight - 2 * half)), 0)));
  }
  int target = ColumnAt(x);
  // Without a data column under the cursor the target falls back to the origin, which means no
  // move.
  if (target < 1) target = LastMovePos;
  if (target != FDragTarget) {
    FDragTarget = target;
    update();
  }
}

void TGWReportLineColumnGrid::EndDrag() {
  if (FDragWindow) FDragWindow->close();
  // The drag state is copied and reset before anything is moved or reported, so the handler finds
  // the grid already in its new order and no drag running.
  const int from = LastMovePos;
  const int to = FDragTarget;
  LastMovePos = -1;
  FDragTarget = -1;
  update();
  if (from >= 1 && to >= 1 && from != to) {
    MoveGridColumn(from, to);
    if (FOnColumnMoved) FOnColumnMoved(from, to);
  }
}

void TGWReportLineColumnGrid::ShowNameHint(int AX, int AY) {
  if (!ColHintPanel) return;
  const int col = ColumnAt(AX);
  // The 4 pixels are the text inset on both sides: in a column 64 wide, a name up to 60 fits and
  // needs no hint. The cursor may be in any of the rows; the hint shows the name from row 0.
  if (col < 1 || RowAt(AY) < 0 || QFontMetrics(font()).horizontalAdvance(ToQString(Cell(col, 0))) <= FWidths[col] - 4) {
    ColHintPanel->hide();
    return;
  }
  // ColHintPanel must therefore hold a QLabel, although its type is only QWidget.
  auto* label = static_cast<QLabel*>(ColHintPanel.data());
  label->setText(ToQString(Cell(col, 0)));
  const QSize text = QFontMetrics(label->font()).size(Qt::TextSingleLine, label->text());
  label->resize(text.width() + 6, text.height() + 4);
  const QRect cell = CellRect(col, 0);
  // The hint lines up with the side on which the name is drawn, so it grows away from that edge.
  int left = cell.left();
  if (Def(col).Format == 1) left = cell.center().x() - label->width() / 2;
  else if (Def(col).Format == 2) left = cell.right() - label->width() + 1;
  // mapTo requires the label's parent to be an ancestor of this grid. The hint is placed directly
  // above the name row.
  const QPoint topLeft = mapTo(label->parentWidget(), QPoint(left, cell.top() - label->height()));
  label->move(topLeft);
  label->show();
  label->raise();
}
