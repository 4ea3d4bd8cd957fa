// The strip the report designer shows for one line of a layout: a bar with
// the line's caption above a three-row grid, where each report column shows
// its name, the text printed above it and what the report on screen holds in
// it. Edits stay inside the strip until the designer reads them back with
// GetColumn on saving; a designer that never saves needs no undo.
//
// Widths live in two units: the grid shows screen pixels at the designers'
// zoom, the layout stores 1/10 mm. A visible column's pixel width is
// authoritative and converted when read; a hidden column keeps its stored
// width, since it has no pixels to measure.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/guiapi/Colors.h"
#include "platform/guiapi/Font.h"

class QPaintEvent;
class QMouseEvent;
class QFocusEvent;
class QListWidget;
class TGWButton;
class TGWAdvancedListbox;

// The width of every strip's fixed first column and of its columns button;
// the designer sets it to 20 pixels scaled to its window.
extern int FixedColWidth;

class TGWReportLineColumnDef {
public:
  TGWReportLineColumnDef() = default;
  TGWReportLineColumnDef(const TGWReportLineColumnDef& AOther);
  TGWReportLineColumnDef& operator=(const TGWReportLineColumnDef&) = delete;

  // A copy of AFont; none drops the column's own font.
  void SetFont(const TFont* AFont);

  int OrgIndex = -1;
  bool ColVisible = true;
  int XPos = 0;
  int Breite = 0;
  std::uint8_t Format = 0;
  int FeldId = 0;
  int SerienIndex = 0;
  std::unique_ptr<TFont> Font;
};

struct TGWSerienSpaltenDef {
  int FeldId = 0;
  std::string BaseCaption;
};

// The grid of a strip. Column 0 is the fixed column; data column i belongs
// to ColDefs[i - 1]. Texts are Windows-1252 bytes.
class TGWReportLineColumnGrid : public QWidget {
  Q_OBJECT
public:
  static constexpr int RowCount = 3;
  static constexpr int DefaultRowHeight = 21;
  static constexpr int GridLineWidth = 1;

  TGWReportLineColumnGrid(QWidget* AParent, QWidget* AOwnerForm, bool AEditErlaubt);

  // ---- Shape ----
  int ColCount() const { return static_cast<int>(FWidths.size()); }
  int ColWidth(int ACol) const { return FWidths.at(ACol); }
  void SetColWidth(int ACol, int AWidth);
  int RowHeight(int ARow) const { return FRowHeights.at(ARow); }
  const std::string& Cell(int ACol, int ARow) const { return FCells.at(ACol).at(ARow); }
  void SetCell(int ACol, int ARow, const std::string& AText);
  // Left edge of a grid column; hidden columns take no room.
  int ColLeft(int ACol) const;
  // The column under x, -1 outside the columns.
  int ColumnAt(int AX) const;
  int RowAt(int AY) const;
  QRect CellRect(int ACol, int ARow) const;
  int GridHeight() const;
  bool SizingAllowed() const { return FSizingAllowed; }

  // ---- Column data ----
  void AppendColumn(const std::string& AName, const std::string& AHeader, const std::string& ADemo,
                    std::unique_ptr<TGWReportLineColumnDef> ADef);
  TGWReportLineColumnDef& Def(int ACol) { return *ColDefs.at(ACol - 1); }
  const TGWReportLineColumnDef& Def(int ACol) const { return *ColDefs.at(ACol - 1); }
  // Moves grid column AFrom to position ATo (both data columns).
  void MoveGridColumn(int AFrom, int ATo);
  // Pixel widths of all data columns from their stored widths, carrying the
  // rounding rest along the line so that the sum stays true.
  void ApplyPixelWidths();
  // Re-measures the columns after a change of zoom or resolution; a width
  // the user set is kept in millimetres.
  void RefreshPixelWidths();
  void BuildSerienDefs();
  void ApplyLineFonts();
  // Stored width of a visible column from its pixels, grid line included.
  int PixelWidthToBreite(int ACol) const;
  void ClearSelection();
  bool IsSelected(int ACol) const;
  // The font a data column prints with: its own or the default font.
  const TFont& ColumnFont(int ACol) const;

  std::function<void()> FOnColSizing;
  std::function<void(int AFrom, int ATo)> FOnColumnMoved;
  std::function<void()> FOnRightClick;

  QWidget* OwnerForm;
  TFont DefaultFont;
  int DefaultH = 0;
  int DefaultDist = 0;
  std::vector<bool> ColSelected;
  std::vector<std::unique_ptr<TGWReportLineColumnDef>> ColDefs;
  std::vector<TGWSerienSpaltenDef> SerienSpaltenDefs;
  int LineH = 0;
  int LineDist = 0;
  int LastClickedCol = -1;
  int LastMovePos = -1;
  bool HeaderAusgeben = false;
  std::string Serienspalten;
  bool EditErlaubt = true;
  bool LAyoutMenuShowing = false;
  // Where a column being dragged would land (-1 when none) and its origin.
  int DragTarget() const { return FDragTarget; }
  QWidget* ColDragHeader() const { return FDragWindow; }

  // The hint panel that shows a column name too wide for its cell.
  QPointer<QWidget> ColHintPanel;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void focusInEvent(QFocusEvent* AEvent) override;
  void focusOutEvent(QFocusEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;

private:
  void ApplySelectionRules(QMouseEvent* AEvent, int ACol);
  void StartSizingOrDrag(const QPoint& AAt, int ACol);
  void KeepPixelWidthsAsBreite(int APixelsPerMM);
  TColor CellColor(int ACol, int ARow) const;
  void PaintDropMark(class QPainter& APainter);
  // The column whose right edge lies under x, -1 when none.
  int SizingEdgeAt(int AX) const;
  void StartDrag(int ACol);
  void MoveDrag(int AX);
  void EndDrag();
  void ShowNameHint(int AX, int AY);
  void PaintCell(class QPainter& APainter, int ACol, int ARow);

  std::vector<int> FWidths;
  std::array<int, RowCount> FRowHeights{DefaultRowHeight, DefaultRowHeight, DefaultRowHeight};
  std::vector<std::array<std::string, RowCount>> FCells;
  bool FSizingAllowed = false;
  int FSizingCol = -1;
  int FDragTarget = -1;
  int FAppliedPixelsPerMM = 0;
  QPointer<QWidget> FDragWindow;
};

class TGWReportLineEditorHeader : public QWidget {
  Q_OBJECT
public:
  explicit TGWReportLineEditorHeader(QWidget* AParent);
  QString Caption;
  bool BoldCaption = false;
  std::function<void()> OnClick;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
};

class TGWReportLineEditor : public QWidget {
  Q_OBJECT
public:
  using TEditorEvent = std::function<void(TGWReportLineEditor*)>;

  TGWReportLineEditor(QWidget* AOwner, bool AIsHeaderLine, bool AEditErlaubt);

  void SetCaption(const std::string& ACaption);
  std::string Caption() const;

  void AddColumn(const std::string& AFeldname, const std::string& AHeader, const std::string& ADemoText,
                 int AOrgIndex, int AXpos, int ABreite, int AFeldId, int ASerienIndex, bool AColVisible,
                 std::uint8_t AFormat, const TFont* AFont);
  // AColIndex counts data columns from 0 in grid order; false outside.
  // AFont is the column's own font, nullptr for the default font.
  bool GetColumn(int AColIndex, int& AOrgIndex, int& AFeldId, int& ASerienIndex, std::string& AFeldname,
                 std::string& AHeader, std::string& AText, bool& AColVisible, int& ABreite,
                 std::uint8_t& AFormat, const TFont*& AFont) const;
  void SetLineDef(bool AHeaderAusgeben, const std::string& ASerienspalten);
  void SetDefaultFont(const TFont& AFont);
  const TFont& GetDefaultFont() const;
  void SetButtonHint(const std::string& AHint);
  void SetEditorEvents(std::function<void(TGWReportLineEditor*, int, int)> AOnColumnMoved,
                       TEditorEvent AOnColSizing);
  void EndInit();

  int GetLastColumnIndex() const;
  int SelectedCount() const;
  bool GetHeaderAusgeben() const;
  int GetAnzReihenFelder(int AFeldId, bool VisibleOnly) const;
  const TFont& GetLastClickedColFont() const;
  void GetLastClickedColHeaders(std::string& ADesc, std::string& AHeader) const;

  void SetFormatToSelectedColumns(std::uint8_t AFormat);
  void SetFontToSelectedColumns(const TFont& AFont);
  void SetDefaultFontToSelectedColumns();
  void SetTextToSelectedColumns(const std::string& AText);
  void SetStandardTextToSelectedColumns();
  void AdjustColWidthsOfSelectedColumns();
  void CloneLastClickedToSerienColumns();
  void ScaleLine(int ANewWidth, bool DoScaleFont);
  // Grid columns, 1-based.
  void MoveColumn(int AOrgIndex, int ANewIndex);
  void SetColumnVisible(int AIndex, bool IsVisible);
  void FillColumnsList(TGWAdvancedListbox* AListbox) const;
  QPoint GetColumnsMenuCoord() const;
  QPoint GetLayoutMenuCoord() const;
  int GetLineWidth() const;
  void AdjustHeight();
  void ReScale();
  void DoInvalidate();
  void SetFocus();

  // Names of hidden columns inside a series, ";"-separated.
  std::string CheckSerienSpaltenAnzeige() const;
  // Base captions of the series whose visible columns are out of order.
  std::string CheckSerienSpaltenReihenfolge() const;

  TEditorEvent FOnShowColumnsMenu;
  TEditorEvent FOnShowLayoutMenu;
  bool IsHeaderLine;
  TGWReportLineEditorHeader* Header;
  TGWReportLineColumnGrid* ReportLine;
  TGWButton* btnColumns;

protected:
  void enterEvent(QEnterEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;

private:
  void RepaintGrid();
  // Data columns (1-based grid columns) that are selected.
  std::vector<int> SelectedColumns() const;
};
