// The on-screen surface of a report window: a header strip for the column
// captions, a one-column grid whose rows are the report's lines, and a
// centred text shown instead of the grid while a report is rebuilt or when
// there is nothing to show.
//
// The grid draws nothing of the report itself: whoever fills it (the
// report's screen view) answers the row heights and paints the rows and the
// header. The grid is a scroll area that asks only for the rows inside its
// viewport, so a log of tens of thousands of rows paints as fast as a short
// one; the row tops come from the owner's running totals.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;

// The header strip above the grid.
class TGWReportHeader : public QWidget {
  Q_OBJECT
public:
  explicit TGWReportHeader(QWidget* AParent = nullptr);
  // Called at the end of every paint with the strip's painter and rectangle.
  std::function<void(QPainter&, const QRect&)> OnPanelPaint;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
};

// The one-column grid of report lines.
class TGWReportViewGrid : public QAbstractScrollArea {
  Q_OBJECT
public:
  // Top of row AIndex from the first row (AIndex == count: total height),
  // and the row covering height AY (-1 above, count below).
  struct TRowGeometry {
    std::function<std::int64_t(int)> RowTop;
    std::function<int(std::int64_t)> RowAt;
  };
  using TDrawCell = std::function<void(QPainter&, int, const QRect&)>;

  explicit TGWReportViewGrid(QWidget* AParent = nullptr);

  void SetGeometrySource(TRowGeometry AGeometry) { FGeometry = std::move(AGeometry); }
  TDrawCell OnCustomDrawCell;

  int RecordCount() const { return FRecordCount; }
  // The rows or their heights changed: scroll range and picture follow.
  void SetRecordCount(int ACount);
  void RowsChanged();
  int ColumnWidth() const { return FColumnWidth; }
  void SetColumnWidth(int AWidth);
  // The first row the viewport shows; setting it scrolls.
  int TopRecordIndex() const;
  void SetTopRecordIndex(int AIndex);
  // Rows that fit into the viewport from the top row on.
  int VisibleRecordCount() const;
  // Scrolls so that the last row shows at the bottom.
  void ScrollToLast();
  int HorizontalPosition() const;
  // Rows painted by the last paint, for tests of the visible-rows rule.
  int LastPaintedRows() const { return FLastPainted; }
  int PaintCount() const { return FPaintCount; }
  static constexpr int FrameMs = 16;
  // Suspends painting until resumed (nested).
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

signals:
  void HorizontalScrolled();

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void scrollContentsBy(int ADx, int ADy) override;

private:
  std::int64_t TotalHeight() const;
  std::int64_t MaxScrollY() const;
  std::int64_t ScrollY() const;
  void SetScrollY(std::int64_t AY);
  void UpdateScrollBars();
  // A log that grows by thousands of lines a second touches its scroll bars
  // and its picture at most once per frame: the grid keeps its own scroll
  // position, and the bars and the viewport follow it from the event loop.
  void ScheduleRepaint();
  void SyncToScreen();

  TRowGeometry FGeometry;
  int FRecordCount = 0;
  int FColumnWidth = 300;
  int FUpdateCount = 0;
  int FLastPainted = 0;
  int FPaintCount = 0;
  std::int64_t FScrollY = 0;
  bool FSyncing = false;
  QElapsedTimer FSinceSync;
  QTimer FRepaintTimer;
};

class TGWReportGrid : public QWidget {
  Q_OBJECT
public:
  explicit TGWReportGrid(QWidget* AParent = nullptr);

  TGWReportViewGrid* ViewGrid() const { return FViewGrid; }
  TGWReportHeader* Header() const { return FHeader; }
  QLabel* TextLabel() const { return FText; }

  // Before lines are written: a log keeps its grid showing; a report hides
  // the grid behind the caption text until EndUpdate.
  void BeginUpdate(bool AIsLogWindow);
  void EndUpdate(bool AIsLogWindow);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString& ACaption);
  int LastPos = 0;
  int ReportHeight = 0;

protected:
  void changeEvent(QEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;

private:
  void LayoutChildren();

  TGWReportHeader* FHeader;
  TGWReportViewGrid* FViewGrid;
  QLabel* FText;
  QString FCaption;
  bool FSuspended = false;
};
