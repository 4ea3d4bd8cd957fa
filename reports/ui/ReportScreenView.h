// The report writer's rows on screen: binds a TGWReportWriter to a
// TGWReportGrid. The grid asks the writer's row store for the row heights
// and tops, and every row and the header are painted from the writer's
// drawing plans (PlanRow, PlanHeader).
#pragma once

#include <QRect>
#include <memory>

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
  TGWReportWriter& FWriter;
  TGWReportGrid& FGrid;
  std::unique_ptr<TQtCanvas> FCanvas;
};
