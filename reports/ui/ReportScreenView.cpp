/*
 * Connects a report writer with the grid that shows it, in both directions. The writer calls the
 * TReportView methods when its rows, widths or header height change, and these pass the change on
 * to the grid. The grid calls back through the handlers set in the constructor, for row geometry
 * and for painting. Painting asks the writer for a plan of the row or header and draws it, with
 * the row fonts taken from a cache. Writer and grid are held by reference and must outlive the
 * view, as the destructor still uses both.
 */
#include "reports/ui/ReportScreenView.h"

#include <QPainter>
#include <QScrollBar>

#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "reports/ui/GWReportGrid.h"

namespace {

Qt::Alignment HorizontalAlignment(std::uint8_t AFormat) {
  switch (AFormat) {
    case 1: return Qt::AlignHCenter;
    case 2: return Qt::AlignRight;
    default: return Qt::AlignLeft;
  }
}

}  // namespace

TReportScreenView::TReportScreenView(TGWReportWriter& AWriter, TGWReportGrid& AGrid)
    : FWriter(AWriter), FGrid(AGrid), FCanvas(std::make_unique<TQtCanvas>(AGrid.ViewGrid()->viewport())) {
  FWriter.View = this;
  FWriter.MeasureCanvas = FCanvas.get();
  TGWReportViewGrid* grid = FGrid.ViewGrid();
  // The callbacks refer to the writer's own list, not to a copy, so they answer with the current
  // row positions.
  const TReportRowStore& rows = FWriter.ZeilenListe;
  grid->SetGeometrySource({[&rows](int i) { return rows.RowTop(i); },
                           [&rows](std::int64_t y) { return rows.RowAt(y); }});
  grid->OnCustomDrawCell = [this](QPainter& p, int i, const QRect& r) { PaintRow(p, i, r); };
  FGrid.Header()->OnPanelPaint = [this](QPainter& p, const QRect& r) { PaintHeader(p, r); };
  grid->SetRecordCount(FWriter.GridRowCount());
}

TReportScreenView::~TReportScreenView() {
  // These callbacks capture this view or the writer's rows and would dangle if the grid kept them.
  FGrid.ViewGrid()->OnCustomDrawCell = nullptr;
  FGrid.ViewGrid()->SetGeometrySource({});
  FGrid.Header()->OnPanelPaint = nullptr;
  // Another view may have attached itself to the writer meanwhile; its pointers must survive, so
  // only this view's own are cleared.
  if (FWriter.View == this) FWriter.View = nullptr;
  if (FWriter.MeasureCanvas == FCanvas.get()) FWriter.MeasureCanvas = nullptr;
}

void TReportScreenView::BeginUpdate(bool AIsLogWindow) { FGrid.BeginUpdate(AIsLogWindow); }
void TReportScreenView::EndUpdate(bool AIsLogWindow) { FGrid.EndUpdate(AIsLogWindow); }
void TReportScreenView::SetRowCount(int ACount) { FGrid.ViewGrid()->SetRecordCount(ACount); }

// Takes the total from the writer instead of subtracting the dropped count, so the writer's buffer
// must already be up to date.
void TReportScreenView::RowsDropped(int) { FGrid.ViewGrid()->SetRecordCount(FWriter.GridRowCount()); }

void TReportScreenView::ScrollToLast() { FGrid.ViewGrid()->ScrollToLast(); }

void TReportScreenView::Refresh() {
  FGrid.Header()->update();
  FGrid.ViewGrid()->RowsChanged();
}

void TReportScreenView::SetColumnWidth(int AWidth) {
  // The column only grows: after 800, a request for 600 leaves it at 800.
  if (FGrid.ViewGrid()->ColumnWidth() < AWidth) FGrid.ViewGrid()->SetColumnWidth(AWidth);
}

void TReportScreenView::SetHeaderHeight(int AHeight) {
  // Sizes and fonts were computed anew.
  FFonts.clear();
  FGrid.Header()->setFixedHeight(AHeight);
  // Qt ignores a resize to the current size. One pixel up and down again gives the grid real
  // resizes after the header height has changed and ends at the old size.
  FGrid.resize(FGrid.size() + QSize(0, 1));
  FGrid.resize(FGrid.size() - QSize(0, 1));
}

const TReportScreenView::TCellFont& TReportScreenView::CellFont(const TRptLabel* ALabel, TFontStyles AStyle) const {
  // The label's address and the style bits form the key, so a changed label font shows only after
  // SetHeaderHeight has emptied the cache. References returned stay valid until then, because map
  // nodes do not move.
  const auto key = std::make_pair(ALabel, AStyle.Bits());
  const auto found = FFonts.find(key);
  if (found != FFonts.end()) return found->second;
  TFont font(ALabel && ALabel->Font ? *ALabel->Font : *FWriter.DefaultFont);
  TFontStyles style = font.Style();
  // Row marks add to the column's style and never remove from it: a bold column in an italic row
  // becomes bold italic.
  for (TFontStyle s : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
    if (AStyle.Contains(s)) style.Include(s);
  font.SetStyle(style);
  font.SetSize(FWriter.ScaleToScreen(font.Size()));
  TCellFont cell{ToQFont(font), ToQColor(font.Color()), 0};
  cell.Descent = QFontMetrics(cell.Font).descent();
  return FFonts.emplace(key, std::move(cell)).first->second;
}

void TReportScreenView::PaintRow(QPainter& ACanvas, int AIndex, const QRect& ACell) const {
  ACanvas.fillRect(ACell, Qt::white);
  const TRowPlan plan = FWriter.PlanRow(AIndex);
  if (plan.Kind == TRowPlan::rpRule) {
    ACanvas.setPen(QPen(Qt::black, 1, Qt::DotLine));
    const int y = ACell.top() + ACell.height() / 2;
    ACanvas.drawLine(ACell.left(), y, ACell.right(), y);
    return;
  }
  for (const TCellPlan& cell : plan.Cells) {
    const TCellFont& font = CellFont(cell.Label, cell.Style);
    ACanvas.setFont(font.Font);
    ACanvas.setPen(font.Color);
    const QString text = ToQString(cell.Text);
    // Free text ignores the cell's right edge and may run to the end of the row.
    if (plan.Kind == TRowPlan::rpFreeText) {
      const QRect area(QPoint(ACell.left() + cell.Left, ACell.top()), ACell.bottomRight());
      ACanvas.drawText(area, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, text);
      continue;
    }
    // Columns of different fonts share one baseline: the bottom moves down
    // by the font's descent and up by the line's largest descent.
    const QRect area(QPoint(ACell.left() + cell.Left, ACell.top()),
                     QPoint(ACell.left() + cell.Right - 1, ACell.bottom() + font.Descent - plan.LineDist));
    // For example, with a cell bottom of 119 and a LineDist of 5, descent 5 ends at 119 and
    // descent 3 at 117, so both baselines lie at 114. Save and restore keep this column's clip
    // from cutting off the next one.
    ACanvas.save();
    ACanvas.setClipRect(area, Qt::IntersectClip);
    // Cells of a column row must have a label; only CellFont accepts a null one.
    ACanvas.drawText(area, HorizontalAlignment(cell.Label->Format) | Qt::AlignBottom | Qt::TextSingleLine, text);
    ACanvas.restore();
  }
}

void TReportScreenView::PaintHeader(QPainter& ACanvas, const QRect& ARect) const {
  const QScrollBar* bar = FGrid.ViewGrid()->horizontalScrollBar();
  // The header follows the grid's horizontal scrolling: scrolled by 30, a cell with Left 50 is
  // drawn 20 from the left edge. A hidden bar counts as not scrolled.
  const int x0 = ARect.left() - (bar->isVisible() ? bar->value() : 0);
  TFont font(*FWriter.DefaultFont);
  font.SetSize(FWriter.ScaleToScreen(font.Size()));
  ACanvas.setFont(ToQFont(font));
  ACanvas.setPen(QColor(0, 0, 255));
  for (const THeaderBand& band : FWriter.PlanHeader()) {
    for (const TCellPlan& cell : band.Cells) {
      const QRect area(QPoint(x0 + cell.Left, ARect.top() + band.Top),
                       QPoint(x0 + cell.Right - 1, ARect.top() + band.Bottom - 1));
      ACanvas.drawText(area, HorizontalAlignment(cell.Label->Format) | Qt::AlignBottom | Qt::TextSingleLine,
                       ToQString(cell.Text));
    }
  }
}
