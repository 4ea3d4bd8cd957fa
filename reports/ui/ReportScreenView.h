// The report writer's rows on screen: binds a TGWReportWriter to a
// TGWReportGrid. The grid asks the writer's row store for the row heights
// and tops, and every row and the header are painted from the writer's
// drawing plans (PlanRow, PlanHeader).
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <map>
#include <memory>
#include <utility>

#include "reports/GWReportWriter.h"

class QPainter;
class TGWReportGrid;
class TQtCanvas;

class TReportScreenView : public TReportView {
public:
  // Attaches itself to the writer (its View and MeasureCanvas) and to the
  // grid's events; detaches in the destructor.
  TReportScreenView(TGWReportWriter& AWriter, TGWReportGrid& AGrid);
  ~TReportScreenView() override;
  TReportScreenView(const TReportScreenView&) = delete;
  TReportScreenView& operator=(const TReportScreenView&) = delete;

  void BeginUpdate(bool AIsLogWindow) override;
  void EndUpdate(bool AIsLogWindow) override;
  void SetRowCount(int ACount) override;
  void RowsDropped(int ACount) override;
  void ScrollToLast() override;
  void Refresh() override;
  void SetColumnWidth(int AWidth) override;
  void SetHeaderHeight(int AHeight) override;

  // One buffer row into a cell; a row outside the buffer stays white.
  void PaintRow(QPainter& ACanvas, int AIndex, const QRect& ACell) const;
  void PaintHeader(QPainter& ACanvas, const QRect& ARect) const;

private:
  struct TCellFont {
    QFont Font;
    QColor Color;
    int Descent = 0;
  };
  // The screen font of a column (nullptr: the default font) with a row's
  // style marks. Fonts are made once per column and style: painting a
  // full log window after every line must not build them per cell.
  const TCellFont& CellFont(const TRptLabel* ALabel, TFontStyles AStyle) const;

  TGWReportWriter& FWriter;
  TGWReportGrid& FGrid;
  std::unique_ptr<TQtCanvas> FCanvas;
  mutable std::map<std::pair<const TRptLabel*, std::uint8_t>, TCellFont> FFonts;
};
