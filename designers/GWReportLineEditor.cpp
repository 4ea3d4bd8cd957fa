/*
 * Shows one line of a report as a strip: a caption bar with the columns button above a grid with
 * one column per report column. The designer sets the line's properties, adds the columns,
 * connects its events and then calls EndInit. Later it reads the columns back with GetColumn. Grid
 * column 0 is fixed, so report columns start at 1, and rows 0, 1 and 2 hold the field name, the
 * header text and the sample. Widths live twice, as pixels in the grid and as 1/10 mm in the
 * column definition: for a visible column the pixels count, for a hidden one the definition.
 */
#include "designers/GWReportLineEditor.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "controls/GWButtons.h"
#include "controls/GWControlsBase.h"
#include "controls/GWEditVariants.h"
#include "controls/GWImageContainer.h"
#include "foundation/ui/AllgemeinUi.h"
#include "designers/GWLayoutControls.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/MathUtils.h"

namespace {

constexpr TColor kCaptionColor = 0xF3E6D4;
constexpr TColor kCaptionLineColor = 0xE4C7A2;
constexpr TColor kHintColor = 0xDDDDFF;
// Empty space under the grid that sets a strip apart from the next one.
constexpr int kStripBottomSpace = 10;

// A quarter higher than a grid row: a row height of 20 gives a bar of 25.
int CaptionBarHeight() { return RoundInt(TGWReportLineColumnGrid::DefaultRowHeight * 1.25); }

}  // namespace

// ---- Column definition

TGWReportLineColumnDef::TGWReportLineColumnDef(const TGWReportLineColumnDef& AOther)
    : OrgIndex(AOther.OrgIndex),
      ColVisible(AOther.ColVisible),
      XPos(AOther.XPos),
      Breite(AOther.Breite),
      Format(AOther.Format),
      FeldId(AOther.FeldId),
      SerienIndex(AOther.SerienIndex) {
  // The font is owned through a unique pointer, so the copy needs a font of its own.
  SetFont(AOther.Font.get());
}

// Null means that the column has no font of its own and follows the line's default. Otherwise the
// font is copied, so the caller keeps its own.
void TGWReportLineColumnDef::SetFont(const TFont* AFont) {
  if (!AFont) {
    Font.reset();
    return;
  }
  // An existing font object is reused, so a pointer handed out by GetColumn stays valid until the
  // font is removed.
  if (!Font) Font = std::make_unique<TFont>();
  *Font = *AFont;
}

// ---- Caption bar

TGWReportLineEditorHeader::TGWReportLineEditorHeader(QWidget* AParent) : QWidget(AParent) { resize(200, 20); }

void TGWReportLineEditorHeader::paintEvent(QPaintEvent* /*AEvent*/) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(kCaptionColor));
  painter.setPen(ToQColor(kCaptionLineColor));
  painter.drawLine(0, 0, width() - 1, 0);
  QFont captionFont = font();
  // Switched by the strip when the mouse enters or leaves it.
  captionFont.setBold(BoldCaption);
  painter.setFont(captionFont);
  painter.setPen(Qt::black);
  // The caption starts to the right of the fixed column, whose width the columns button takes up.
  const int left = FixedColWidth + ScaleValue(this, 6);
  painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   Caption);
}

void TGWReportLineEditorHeader::mousePressEvent(QMouseEvent* /*AEvent*/) {
  // Qt does not support exceptions leaving an event handler, so the callback runs inside the
  // guard.
  RunGuarded([this] {
    if (OnClick) OnClick();
  });
}

// ---- Strip

TGWReportLineEditor::TGWReportLineEditor(QWidget* AOwner, bool AIsHeaderLine, bool AEditErlaubt)
    : QWidget(nullptr), IsHeaderLine(AIsHeaderLine) {
  // A starting size; EndInit works out the height from the finished grid, and the designer sets
  // the width.
  resize(400, 120);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  setPalette(colours);
  Header = new TGWReportLineEditorHeader(this);
  UseProgramFont(Header);
  ReportLine = new TGWReportLineColumnGrid(this, AOwner, AEditErlaubt);
  // The strip owns the hint label while the grid, which gets a pointer to it, uses it.
  auto* hint = new QLabel(this);
  hint->setObjectName("ColHintPanel");
  hint->setFont(ReportLine->font());
  hint->setAutoFillBackground(true);
  hint->setPalette(QPalette(ToQColor(kHintColor)));
  hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  hint->resize(120, 21);
  hint->hide();
  ReportLine->ColHintPanel = hint;
  btnColumns = new TGWButton(Header);
  btnColumns->setObjectName("btnColumns");
  btnColumns->setGeometry(1, 1, FixedColWidth, FixedColWidth);
  btnColumns->SetImages(GWImageModul().SwitchImageList(AOwner, GWImageModul().List("imlNCButtons")));
  btnColumns->SetImageIndex(4);
  // The callbacks are looked up at the moment of the click, so the designer can set them after
  // construction and an unset one does nothing.
  QObject::connect(btnColumns, &QAbstractButton::clicked, this, [this] {
    RunGuarded([this] {
      if (FOnShowColumnsMenu) FOnShowColumnsMenu(this);
    });
  });
  Header->OnClick = [this] { SetFocus(); };
  ReportLine->FOnRightClick = [this] {
    if (FOnShowLayoutMenu) FOnShowLayoutMenu(this);
  };
}

void TGWReportLineEditor::SetCaption(const std::string& ACaption) {
  Header->Caption = ToQString(ACaption);
  Header->update();
}

std::string TGWReportLineEditor::Caption() const { return FromQString(Header->Caption); }

// Appends at the right end, so the caller adds the columns in display order. EndInit has to
// follow, since the selection flags and pixel widths are not set here.
void TGWReportLineEditor::AddColumn(const std::string& AFeldname, const std::string& AHeader,
                                    const std::string& ADemoText, int AOrgIndex, int AXpos, int ABreite,
                                    int AFeldId, int ASerienIndex, bool AColVisible, std::uint8_t AFormat,
                                    const TFont* AFont) {
  auto def = std::make_unique<TGWReportLineColumnDef>();
  def->OrgIndex = AOrgIndex;
  def->ColVisible = AColVisible;
  def->XPos = AXpos;
  def->Breite = ABreite;
  def->Format = AFormat;
  def->FeldId = AFeldId;
  def->SerienIndex = ASerienIndex;
  def->SetFont(AFont);
  // Without printed headers the text is dropped, so SetLineDef must have been called before.
  ReportLine->AppendColumn(AFeldname, ReportLine->HeaderAusgeben ? AHeader : std::string(), ADemoText,
                           std::move(def));
}

// AColIndex counts report columns from 0 and so is one less than the grid column. On false the
// output arguments are left untouched, and callers must not read them.
bool TGWReportLineEditor::GetColumn(int AColIndex, int& AOrgIndex, int& AFeldId, int& ASerienIndex,
                                    std::string& AFeldname, std::string& AHeader, std::string& AText,
                                    bool& AColVisible, int& ABreite, std::uint8_t& AFormat,
                                    const TFont*& AFont) const {
  const int col = AColIndex + 1;
  if (AColIndex < 0 || col >= ReportLine->ColCount()) return false;
  const TGWReportLineColumnDef& def = ReportLine->Def(col);
  AOrgIndex = def.OrgIndex;
  AFeldId = def.FeldId;
  ASerienIndex = def.SerienIndex;
  AFeldname = ReportLine->Cell(col, 0);
  AHeader = ReportLine->Cell(col, 1);
  AText = ReportLine->Cell(col, 2);
  AColVisible = def.ColVisible;
  // A visible column may have been resized with the mouse, so its pixels are converted back. A
  // hidden one has no usable pixel width, so its stored width is given.
  ABreite = def.ColVisible ? ReportLine->PixelWidthToBreite(col) : def.Breite;
  AFormat = def.Format;
  // Still owned by the column, and null when the column follows the default font.
  AFont = def.Font.get();
  return true;
}

void TGWReportLineEditor::SetLineDef(bool AHeaderAusgeben, const std::string& ASerienspalten) {
  ReportLine->HeaderAusgeben = AHeaderAusgeben;
  ReportLine->Serienspalten = ASerienspalten;
}

void TGWReportLineEditor::SetDefaultFont(const TFont& AFont) {
  ReportLine->DefaultFont = AFont;
  ReportLine->update();
}

const TFont& TGWReportLineEditor::GetDefaultFont() const { return ReportLine->DefaultFont; }

void TGWReportLineEditor::SetButtonHint(const std::string& AHint) { btnColumns->setToolTip(ToQString(AHint)); }

// Wraps the callbacks so that the designer learns which strip an event came from.
void TGWReportLineEditor::SetEditorEvents(std::function<void(TGWReportLineEditor*, int, int)> AOnColumnMoved,
                                          TEditorEvent AOnColSizing) {
  ReportLine->FOnColumnMoved = [this, AOnColumnMoved](int AFrom, int ATo) {
    if (AOnColumnMoved) AOnColumnMoved(this, AFrom, ATo);
  };
  ReportLine->FOnColSizing = [this, AOnColSizing] {
    if (AOnColSizing) AOnColSizing(this);
  };
}

void TGWReportLineEditor::EndInit() {
  // One flag per grid column, the fixed one included, so that grid indices fit without conversion.
  ReportLine->ColSelected.assign(ReportLine->ColCount(), false);
  ReportLine->BuildSerienDefs();
  ReportLine->ApplyPixelWidths();
  AdjustHeight();
  ReportLine->show();
}

// Converts to the numbering of GetColumn. A click on the fixed column gives -1, which GetColumn
// refuses.
int TGWReportLineEditor::GetLastColumnIndex() const { return ReportLine->LastClickedCol - 1; }

int TGWReportLineEditor::SelectedCount() const { return static_cast<int>(SelectedColumns().size()); }

bool TGWReportLineEditor::GetHeaderAusgeben() const { return ReportLine->HeaderAusgeben; }

// Counts the columns that share a FeldId, and with VisibleOnly leaves out the hidden ones.
int TGWReportLineEditor::GetAnzReihenFelder(int AFeldId, bool VisibleOnly) const {
  int count = 0;
  for (const auto& def : ReportLine->ColDefs)
    if (def->FeldId == AFeldId && (!VisibleOnly || def->ColVisible)) ++count;
  return count;
}

const TFont& TGWReportLineEditor::GetLastClickedColFont() const {
  return ReportLine->ColumnFont(ReportLine->LastClickedCol);
}

void TGWReportLineEditor::GetLastClickedColHeaders(std::string& ADesc, std::string& AHeader) const {
  const int col = ReportLine->LastClickedCol;
  // Both texts keep the caller's values when no column has been clicked or it is gone.
  if (col < 0 || col >= ReportLine->ColCount()) return;
  ADesc = ReportLine->Cell(col, 0);
  AHeader = ReportLine->Cell(col, 1);
}

// These are grid indices starting at 1, fit for Def and SetCell but one higher than GetColumn
// expects.
std::vector<int> TGWReportLineEditor::SelectedColumns() const {
  std::vector<int> columns;
  for (int col = 1; col < ReportLine->ColCount(); ++col)
    if (ReportLine->IsSelected(col)) columns.push_back(col);
  return columns;
}

void TGWReportLineEditor::SetFormatToSelectedColumns(std::uint8_t AFormat) {
  for (int col : SelectedColumns()) ReportLine->Def(col).Format = AFormat;
  RepaintGrid();
}

void TGWReportLineEditor::SetFontToSelectedColumns(const TFont& AFont) {
  // Each column copies the font, so a later change to one does not reach the others.
  for (int col : SelectedColumns()) ReportLine->Def(col).SetFont(&AFont);
  RepaintGrid();
}

void TGWReportLineEditor::SetDefaultFontToSelectedColumns() {
  // Dropping the own font makes the column follow the line's default again.
  for (int col : SelectedColumns()) ReportLine->Def(col).SetFont(nullptr);
  RepaintGrid();
}

void TGWReportLineEditor::SetTextToSelectedColumns(const std::string& AText) {
  for (int col : SelectedColumns()) ReportLine->SetCell(col, 1, AText);
}

void TGWReportLineEditor::SetStandardTextToSelectedColumns() {
  // Puts the field name from row 0 into the header. On saving, a header equal to the name counts
  // as the default and is stored as no text.
  for (int col : SelectedColumns()) ReportLine->SetCell(col, 1, ReportLine->Cell(col, 0));
}

// The last clicked column sets the width, whether or not it is selected itself. A hidden one has
// no width to give, so nothing happens then.
void TGWReportLineEditor::AdjustColWidthsOfSelectedColumns() {
  const int source = ReportLine->LastClickedCol;
  if (source < 1 || source >= ReportLine->ColCount() || ReportLine->ColWidth(source) <= 0) return;
  // Hidden columns are left out because a positive width would make them appear while their
  // definition still says hidden.
  for (int col : SelectedColumns())
    if (ReportLine->Def(col).ColVisible) ReportLine->SetColWidth(col, ReportLine->ColWidth(source));
}

// Copies font, format and width of the last clicked column to the others with the same FeldId,
// whether they are selected or not.
void TGWReportLineEditor::CloneLastClickedToSerienColumns() {
  const int source = ReportLine->LastClickedCol;
  if (source < 1 || source >= ReportLine->ColCount()) return;
  TGWReportLineColumnDef& model = ReportLine->Def(source);
  // The stored width can lag behind a resize in the grid, so it is brought up to date before it is
  // copied.
  if (model.ColVisible) model.Breite = ReportLine->PixelWidthToBreite(source);
  for (int col = 1; col < ReportLine->ColCount(); ++col) {
    TGWReportLineColumnDef& def = ReportLine->Def(col);
    if (col == source || def.FeldId != model.FeldId) continue;
    def.SetFont(model.Font.get());
    def.Format = model.Format;
    def.Breite = model.Breite;
    // A hidden column gets just the stored width, which SetColumnVisible uses when it is shown
    // again.
    if (def.ColVisible && model.ColVisible) ReportLine->SetColWidth(col, ReportLine->ColWidth(source));
  }
  RepaintGrid();
}

// Stretches the visible columns towards a total width, with the fixed column left out of the
// ratio. With a fixed column of 20, going from 520 to 1020 gives (1020 - 20) / (520 - 20) = 2, so
// a column of 100 becomes 200 and a font of size 8 becomes 16.
void TGWReportLineEditor::ScaleLine(int ANewWidth, bool DoScaleFont) {
  const int fixedWidth = ReportLine->ColWidth(0);
  const int oldWidth = GetLineWidth() - fixedWidth;
  if (oldWidth <= 0) return;
  const double factor = static_cast<double>(ANewWidth - fixedWidth) / oldWidth;
  for (int col = 1; col < ReportLine->ColCount(); ++col) {
    TGWReportLineColumnDef& def = ReportLine->Def(col);
    if (!def.ColVisible) continue;
    if (DoScaleFont) {
      // A column on the default font gets its own copy first. Scaling the shared default would
      // also change the columns that follow it.
      if (!def.Font) def.SetFont(&ReportLine->DefaultFont);
      def.Font->SetSize(RoundInt(factor * def.Font->Size()));
    }
    ReportLine->SetColWidth(col, RoundInt(factor * ReportLine->ColWidth(col)));
  }
}

void TGWReportLineEditor::MoveColumn(int AOrgIndex, int ANewIndex) {
  const int count = ReportLine->ColCount();
  // The fixed column can neither be moved nor give up its place.
  if (AOrgIndex < 1 || ANewIndex < 1 || AOrgIndex >= count || ANewIndex >= count) return;
  ReportLine->MoveGridColumn(AOrgIndex, ANewIndex);
}

// Showing turns the stored 1/10 mm into pixels, and hiding does the reverse, so a column's width
// outlasts being hidden.
void TGWReportLineEditor::SetColumnVisible(int AIndex, bool IsVisible) {
  if (AIndex < 1 || AIndex >= ReportLine->ColCount()) return;
  TGWReportLineColumnDef& def = ReportLine->Def(AIndex);
  if (IsVisible) {
    def.ColVisible = true;
    // A width of 250 is 25 mm and at 4 pixels per mm becomes 100, from which the grid line is then
    // taken off.
    int width = RoundInt(def.Breite * static_cast<double>(PixelsPerMM) / 10);
    // A column stored without a width would come back invisible, so it gets 50 pixels.
    if (width <= 0) width = 50;
    ReportLine->SetColWidth(AIndex, width - TGWReportLineColumnGrid::GridLineWidth);
    return;
  }
  // Hiding a hidden column again must not touch the stored width, because the grid holds just the
  // -1 by then.
  if (def.ColVisible && PixelsPerMM > 0)
    def.Breite = RoundInt(ReportLine->ColWidth(AIndex) / static_cast<double>(PixelsPerMM) * 10);
  def.ColVisible = false;
  ReportLine->SetColWidth(AIndex, -1);
}

void TGWReportLineEditor::FillColumnsList(TGWAdvancedListbox* AListbox) const {
  AListbox->clear();
  // Entry n of the list is grid column n + 1, as the fixed column is skipped. The tick shows
  // whether the column is visible.
  for (int col = 1; col < ReportLine->ColCount(); ++col)
    AListbox->AddItem(ToQString(ReportLine->Cell(col, 0)), QString(), ReportLine->Def(col).ColVisible);
}

QPoint TGWReportLineEditor::GetColumnsMenuCoord() const {
  const int quarter = ReportLine->RowHeight(0) / 4;
  // In the strip's own coordinates, a quarter of a row inside the header cell of the first column;
  // the designer converts it to the form.
  return ReportLine->pos() + ReportLine->CellRect(1, 1).topLeft() + QPoint(quarter, quarter);
}

QPoint TGWReportLineEditor::GetLayoutMenuCoord() const {
  // The last click may refer to a column that no longer exists, so it is limited to the columns
  // there are.
  const int col = std::clamp(ReportLine->LastClickedCol, 0, ReportLine->ColCount() - 1);
  const QRect cell = ReportLine->CellRect(col, 1);
  return ReportLine->pos() + QPoint(cell.center().x(), cell.top() + ReportLine->RowHeight(0) / 4);
}

int TGWReportLineEditor::GetLineWidth() const {
  int width = 0;
  for (int col = 0; col < ReportLine->ColCount(); ++col)
    if (ReportLine->ColWidth(col) > 0) width += ReportLine->ColWidth(col) + TGWReportLineColumnGrid::GridLineWidth;
  return width;
}

// Fonts and pixel widths are brought up to date first, because the grid's height is read
// afterwards. The designer has to stack its strips again when the height has changed.
void TGWReportLineEditor::AdjustHeight() {
  ReportLine->ApplyLineFonts();
  ReportLine->RefreshPixelWidths();
  const int captionHeight = CaptionBarHeight();
  Header->setGeometry(0, 0, width(), captionHeight);
  // Centred in the bar: a bar of 25 and a button of 19 leave 3 pixels above and below.
  btnColumns->setGeometry(1, (captionHeight - FixedColWidth) / 2, FixedColWidth, FixedColWidth);
  ReportLine->setGeometry(0, captionHeight, width(), ReportLine->GridHeight());
  resize(width(), captionHeight + ReportLine->GridHeight() + kStripBottomSpace);
}

// Fetches the button's images again for the owner form and then lays the strip out anew, so
// button, grid and hint fit the current scale.
void TGWReportLineEditor::ReScale() {
  btnColumns->resize(FixedColWidth, FixedColWidth);
  btnColumns->SetImages(GWImageModul().SwitchImageList(ReportLine->OwnerForm, btnColumns->Images()));
  AdjustHeight();
  ReportLine->ColHintPanel->setFont(ReportLine->font());
}

void TGWReportLineEditor::DoInvalidate() {
  Header->update();
  ReportLine->update();
  update();
}

void TGWReportLineEditor::SetFocus() {
  // Focusing scrolls the strip into view; the designer's horizontal scroll
  // position is the user's and stays.
  QScrollArea* scroller = nullptr;
  // Takes the nearest scroll area above the strip. Without one the grid simply gets the focus.
  for (QWidget* up = parentWidget(); up && !scroller; up = up->parentWidget())
    scroller = qobject_cast<QScrollArea*>(up);
  const int position = scroller ? scroller->horizontalScrollBar()->value() : 0;
  ReportLine->setFocus(Qt::OtherFocusReason);
  if (scroller) scroller->horizontalScrollBar()->setValue(position);
}

// Names hidden columns that leave a gap in their series, joined by semicolons, or gives an empty
// text. With 1, 2 and 4 visible, a hidden 3 is named; with 1 to 3 visible, a hidden 4 is not,
// since nothing visible follows it.
std::string TGWReportLineEditor::CheckSerienSpaltenAnzeige() const {
  std::string result;
  for (const TGWSerienSpaltenDef& series : ReportLine->SerienSpaltenDefs) {
    if (series.FeldId == 56) continue;
    int highest = -1;
    bool anyVisible = false;
    for (const auto& def : ReportLine->ColDefs)
      if (def->FeldId == series.FeldId && def->ColVisible) {
        // The first visible column sets the value outright, so the -1 it starts with never takes
        // part in the comparison.
        highest = anyVisible ? std::max(highest, def->SerienIndex) : def->SerienIndex;
        anyVisible = true;
      }
    // A series that is hidden completely has no gap.
    if (!anyVisible) continue;
    for (int col = 1; col < ReportLine->ColCount(); ++col) {
      const TGWReportLineColumnDef& def = ReportLine->Def(col);
      if (def.FeldId != series.FeldId || def.ColVisible || def.SerienIndex >= highest) continue;
      if (!result.empty()) result += ";";
      result += ReportLine->Cell(col, 0);
    }
  }
  return result;
}

// Names each series whose visible columns do not rise in SerienIndex from left to right. The order
// 1, 3, 2 is reported at the 2, because 2 is not above 3; a repeated index is reported too.
std::string TGWReportLineEditor::CheckSerienSpaltenReihenfolge() const {
  std::string result;
  for (const TGWSerienSpaltenDef& series : ReportLine->SerienSpaltenDefs) {
    if (series.FeldId == 56) continue;
    bool first = true;
    int previous = 0;
    for (int col = 1; col < ReportLine->ColCount(); ++col) {
      const TGWReportLineColumnDef& def = ReportLine->Def(col);
      if (def.FeldId != series.FeldId || !def.ColVisible) continue;
      if (!first && def.SerienIndex <= previous) {
        if (!result.empty()) result += ";";
        result += series.BaseCaption;
        // One offence is enough, so a series appears once however many of its columns are
        // misplaced.
        break;
      }
      first = false;
      previous = def.SerienIndex;
    }
  }
  return result;
}

void TGWReportLineEditor::enterEvent(QEnterEvent* AEvent) {
  QWidget::enterEvent(AEvent);
  Header->BoldCaption = true;
  Header->update();
}

void TGWReportLineEditor::leaveEvent(QEvent* AEvent) {
  QWidget::leaveEvent(AEvent);
  Header->BoldCaption = false;
  Header->update();
}

void TGWReportLineEditor::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  // Only the widths follow the strip. The heights come from AdjustHeight, which resizes the strip
  // itself, and as just the children are resized here the two do not call each other in circles.
  Header->resize(width(), Header->height());
  ReportLine->resize(width(), ReportLine->height());
}

void TGWReportLineEditor::RepaintGrid() { ReportLine->update(); }
