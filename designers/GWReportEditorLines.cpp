// The report designer's strips: building them from the writer, stacking
// them, the menus they open, the printer's margin marker and saving them
// back into the writer and its layout file.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <numeric>

#include "controls/GWButtons.h"
#include "controls/GWEditVariants.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "designers/GWLayoutControls.h"
#include "designers/GWReportEditor.h"
#include "designers/GWReportLineEditor.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/Printers.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "reports/GWReportWriter.h"
#include "platform/rtl/DiagnosticLog.h"

namespace {

// The printable width the marker stands for when the printer cannot tell.
constexpr int kFallbackPrintableMM = 200;

// Index 0 stands for the header and 1 to 5 for the report's lines, the same numbering Line() and
// DemoZeile use. The result refers into the writer, so assigning to it replaces the writer's own
// list, as RebuildLine does at its end.
TRptLabelListe& Definition(TGWReportWriter& AWriter, int AIndex) {
  return AIndex == 0 ? AWriter.HeaderLabelListe : AWriter.RptLine(AIndex);
}

// The name goes through MLText on its own, apart from the fixed words, and line numbers start at 1
// because 0 is taken by the header.
std::string LineCaption(int AIndex, const std::string& AName) {
  if (AIndex == 0) return MLText("rpt_Header") + ": " + MLText(AName);
  return MLText("rpt_Line") + " " + std::to_string(AIndex) + ": " + MLText(AName);
}

// The definition's columns by position, ties in definition order.
std::vector<int> ColumnsByPosition(const TRptLabelListe& AList) {
  // Holds indices into the definition, not positions on the page. BuildLine hands them on as the
  // columns' OrgIndex, which is how RebuildLine later finds the old label again.
  std::vector<int> order(AList.Count());
  std::iota(order.begin(), order.end(), 0);
  // Labels with XPos 80, 0 and 80 come out as the order 1, 0, 2. A plain sort could swap the two
  // labels at 80 from one load to the next.
  std::stable_sort(order.begin(), order.end(),
                   [&AList](int a, int b) { return AList.Label(a).XPos < AList.Label(b).XPos; });
  return order;
}

// Visible columns back to back from 0; a hidden one right behind the start
// of the column before it, so that it keeps its place on the next load.
void PackPositions(TRptLabelListe& AList) {
  // With a visible column 100 wide, two hidden ones and a visible one 50 wide, the positions
  // become 0, 1, 2 and 100. The list must already be in strip order, since positions are handed
  // out by index.
  int x = 0;
  int previous = 0;
  for (int i = 0; i < AList.Count(); ++i) {
    TRptLabel& label = AList.Label(i);
    if (label.ShowField) {
      label.XPos = x;
      // Taken before x moves on, so hidden columns count up from the start of this column and not
      // from its end.
      previous = x;
      x += label.Breite;
    } else {
      previous += 1;
      label.XPos = previous;
    }
  }
}

// A header that reads as the column's name, or as what the column shows
// without a text of its own, is stored as no text, so that an untouched
// column keeps following its default.
bool IsDefaultHeader(const TRptLabel& ALabel, const std::string& AName, const std::string& AHeader) {
  // The name is compared without regard to case, while the default text below must match exactly.
  if (AnsiSameText(AHeader, AName)) return true;
  TRptLabel plain;
  // The default is asked from a copy whose own text is cleared, so the label itself keeps its text
  // while the two are compared.
  plain.CopyFrom(ALabel);
  plain.LabelText.clear();
  return AHeader == plain.GetDisplayText();
}

}  // namespace

// ---- Loading

void TGWReportEditorForm::FreeLines() {
  // Line(i) may be null for a line without columns, and deleting null does nothing. The pointers
  // must be cleared afterwards, because BuildLine returns early for an empty definition and would
  // leave the old address in place.
  for (int i = 0; i <= 5; ++i) delete Line(i);
  HeaderLine = nullptr;
  ReportLines.fill(nullptr);
  ActiveLine = nullptr;
}

// Throws the strips away and builds them anew from the writer, so edits not yet saved into the
// writer are lost. The form counts as unchanged afterwards.
void TGWReportEditorForm::LoadLines() {
  // A destructor does this so that the flags are also reset when building a strip throws. It also
  // clears the changed mark that filling the controls may have set.
  struct TEnd {
    TGWReportEditorForm* Form;
    ~TEnd() {
      Form->Creating = false;
      Form->SetGeaendert(false);
    }
  } end{this};
  Creating = true;
  fld_LayoutName->setText(ToQString(OrgReportWriter.aktLayoutName));
  FreeLines();
  // UpdateMarginPos keeps the larger of the old and the new width, so the extent has to start from
  // 0 or a narrower layout would inherit the width of the one before.
  pnSize->resize(0, pnSize->height());
  AppService().ProcessMessages();
  // The strips come first because the next steps measure them: the marker's height is the sum of
  // their heights, and UpdateScrollSize compares the widest strip with the place the marker has
  // just been given.
  for (int i = 0; i <= 5; ++i) BuildLine(i);
  UpdateMarginHeight();
  UpdateMarginPos();
  UpdateScrollSize();
  AppService().ProcessMessages();
}

// Turns one definition of the writer into a strip: properties of the line first, then the columns
// from left to right, then the events, and EndInit once the columns are complete.
void TGWReportEditorForm::BuildLine(int AIndex) {
  const TRptLabelListe& definition = Definition(OrgReportWriter, AIndex);
  // A line without columns gets no strip. Line() then gives null for it, which the loops over 0 to
  // 5 check for.
  if (definition.Count() == 0) return;
  auto* line = new TGWReportLineEditor(this, AIndex == 0, OrgReportWriter.EditErlaubt);
  // The strip is constructed without a parent; from here on the scrolled content owns it. Setting
  // a parent hides a widget, hence the show() at the end.
  line->setParent(ScrollContent);
  (AIndex == 0 ? HeaderLine : ReportLines[AIndex - 1]) = line;
  // Overwritten by each strip in turn, so after loading the last line that has columns is the
  // active one.
  ActiveLine = line;
  line->SetCaption(LineCaption(AIndex, definition.Name));
  line->SetDefaultFont(OrgReportWriter.DefaultFont ? *OrgReportWriter.DefaultFont : TFont());
  // Has to precede AddColumn, which drops the header text unless the strip already knows that the
  // line prints headers.
  line->SetLineDef(definition.HeaderAusgeben, definition.SerienSpalten);
  // Once the layout has been saved, the sample row is the one RebuildLine put together in the new
  // column order. Fetching it from the writer again would replace that row, so it is kept.
  if (!WasLAyoutSaved) OrgReportWriter.FindFirstzTypLine(AIndex == 0 ? ztHeader : ztList + AIndex).swap(DemoZeile[AIndex]);
  const std::vector<std::string> samples = SplitRowFields(DemoZeile[AIndex]);
  for (int k : ColumnsByPosition(definition)) {
    const TRptLabel& label = definition.Label(k);
    // The sample is picked by the index in the definition and not by the place in the strip. A row
    // with fewer fields than the line has columns leaves the remaining samples empty.
    const std::string sample = k < static_cast<int>(samples.size()) ? Trim(samples[k]) : std::string();
    line->AddColumn(label.GetDescription(), label.GetDisplayText(), sample, k, label.XPos, label.Breite,
                    label.FeldId, label.SerienIndex, label.ShowField, label.Format, label.Font.get());
  }
  line->FOnShowColumnsMenu = [this](TGWReportLineEditor* AEditor) { ShowColumnsMenu(AEditor); };
  line->FOnShowLayoutMenu = [this](TGWReportLineEditor* AEditor) { ShowLayoutMenu(AEditor); };
  // Moving a column leaves the line's width as it was, so it just marks the form as changed. A new
  // column width also needs the scrolled area recalculated.
  line->SetEditorEvents([this](TGWReportLineEditor*, int, int) { SetGeaendert(true); },
                        [this](TGWReportLineEditor*) {
                          SetGeaendert(true);
                          UpdateScrollSize();
                        });
  line->SetButtonHint(MLText("Spalten einfuegen/loeschen"));
  // Works on the finished set of columns: it sizes the selection flags by the column count and
  // sets widths and height.
  line->EndInit();
  line->show();
}

void TGWReportEditorForm::StackLines() { PlaceLines(); }

// The strips lie under each other in the order header, lines 1 to 5, as
// wide as the scrolled area.
void TGWReportEditorForm::PlaceLines() {
  // At least as wide as the visible part of the scroller, so that short strips still fill the
  // window.
  const int width = std::max(pnSize->width(), LayoutScroller->viewport()->width());
  int top = 0;
  for (int i = 0; i <= 5; ++i)
    if (TGWReportLineEditor* line = Line(i)) {
      line->setGeometry(0, top, width, line->height());
      top += line->height();
    }
  // The content must also reach past the marker, which can stand to the right of the strips' area.
  const int right = std::max(width, pnDruckerRand->x() + pnDruckerRand->width());
  ScrollContent->resize(right, std::max(top, LayoutScroller->viewport()->height()));
  // Strips built after the marker would otherwise lie on top of it.
  pnDruckerRand->raise();
}

// ---- Printer margin and extent

int TGWReportEditorForm::MarginLeft() const { return pnDruckerRand->x() - HorzRuler->Position; }

// The marker runs through the strips from top to bottom, so its height is their sum, or 0 without
// strips. The strips are stacked again because a changed height moves those below.
void TGWReportEditorForm::UpdateMarginHeight() {
  int height = 0;
  for (int i = 0; i <= 5; ++i)
    if (TGWReportLineEditor* line = Line(i)) height += line->height();
  pnDruckerRand->setGeometry(pnDruckerRand->x(), 0, pnDruckerRand->width(), height);
  PlaceLines();
}

// Gives the printable width in screen pixels at the current zoom and the unprintable left and
// right borders in 1/10 mm. A missing printer and an unusable page end in the same fallback by way
// of the exception.
TGWReportEditorForm::TPrintableWidth TGWReportEditorForm::PrinterWidth() {
  const TGWReportWriter& w = OrgReportWriter;
  // The fallback is set up front, so the catch block just has to report the failure.
  TPrintableWidth result{PixelsPerMM * kFallbackPrintableMM, 0, 0};
  try {
    if (SetupPrinter(w.Drucker, w.Orientation == 1 ? poLandscape : poPortrait, w.DmPaper, w.DmBin) < 0)
      throw EPrinter("no printer");
    const TPrinterPageMetrics page = Printer().PageMetrics();
    if (page.HorzSizeMM <= 0 || page.HorzRes <= 0) throw EPrinter("no page");
    result.Pixels = page.HorzSizeMM * PixelsPerMM;
    // Printer pixels per 1/10 mm: 4000 pixels over 200 mm make 2. An OffsetX of 100 is then a left
    // border of 50, or 5 mm, and a PhysicalWidth of 4200 leaves 4200 - 4000 - 100 = 100 pixels,
    // also 5 mm, on the right.
    const double perTenth = static_cast<double>(page.HorzRes) / (page.HorzSizeMM * 10.0);
    result.LeftTenths = RoundInt(page.OffsetX / perTenth);
    result.RightTenths = RoundInt((page.PhysicalWidth - page.HorzRes - page.OffsetX) / perTenth);
  } catch (const std::exception&) {
    // Without a printer the marker stands for a plain printable width with
    // no unprintable border. The box is short; the log keeps the reason.
    LogCaught(TLogLevel::Warning, "TGWReportEditorForm::PrinterWidth", "Druckbreite nicht ermittelbar");
    ShowFehlerMsg(this, "Drucker nicht gefunden");
  }
  return result;
}

// Puts the marker where the text area ends on paper, measured from the end of the strips' fixed
// column.
void TGWReportEditorForm::UpdateMarginPos() {
  const TPrintableWidth printable = PrinterWidth();
  // The unprintable border is already missing from the printable width, so just the part of the
  // margin beyond it counts, cut to whole millimetres. A margin of 125 with a border of 50 leaves
  // 75, which is 7 mm; a margin of 30 leaves 0.
  const int marginLeft = (std::max(0, OrgReportWriter.LRand - printable.LeftTenths) / 10) * PixelsPerMM;
  const int marginRight = (std::max(0, OrgReportWriter.RRand - printable.RightTenths) / 10) * PixelsPerMM;
  // The ruler position taken off here is added back in the move, so the marker's place in the
  // content does not depend on scrolling. At 4 pixels per mm, 200 mm and margins of 7 mm each, it
  // lands at 800 - 28 - 28 + 1 = 745 plus FixedColWidth.
  const int left = printable.Pixels + FixedColWidth - marginRight - marginLeft - HorzRuler->Position + 1;
  pnDruckerRand->move(left + HorzRuler->Position, 0);
  pnDruckerRand->raise();
  pnSize->resize(std::max(pnSize->width(), printable.Pixels - marginRight - marginLeft + 10), pnSize->height());
  PlaceLines();
}

// Makes room for strips that reach beyond the marker. With the marker ending at 760, a widest
// strip of 900 sets the width to 950, while one of 700 changes nothing.
void TGWReportEditorForm::UpdateScrollSize() {
  int widest = 0;
  for (int i = 0; i <= 5; ++i)
    if (TGWReportLineEditor* line = Line(i)) widest = std::max(widest, line->GetLineWidth());
  if (pnDruckerRand->x() + pnDruckerRand->width() < widest + 50) pnSize->resize(widest + 50, pnSize->height());
  PlaceLines();
  // Placing the strips has changed the stacking, so an open menu is brought to the front again.
  for (TGWSubMenu* menu : {smReportLine, smReportLineColumns})
    if (menu->isVisible()) menu->raise();
}

// ---- Menus of a strip

void TGWReportEditorForm::ShowColumnsMenu(TGWReportLineEditor* AEditor) {
  // The list's entries and the commands that follow refer to this strip.
  ActiveLine = AEditor;
  AEditor->FillColumnsList(fld_ReportLineColumns);
  gb_ReportLineColumns->SetCaption(ToQString(AEditor->Caption()));
  // An empty list reports -1 as its row height; the lower bound of 1 keeps the sums below
  // positive.
  const int itemHeight = std::max(1, fld_ReportLineColumns->sizeHintForRow(0));
  const int count = fld_ReportLineColumns->count();
  // The width is fitted to the texts when the menu opens. A menu that is already open keeps its
  // width.
  const bool sizeIt = smReportLineColumns->isHidden() || !smReportLineColumns->HadBeenVisible();
  if (sizeIt) {
    int widest = QFontMetrics(gb_ReportLineColumns->HeaderFont()).horizontalAdvance(gb_ReportLineColumns->Caption());
    const QFontMetrics listFont(fld_ReportLineColumns->font());
    for (int i = 0; i < count; ++i)
      widest = std::max(widest, listFont.horizontalAdvance(fld_ReportLineColumns->item(i)->text()));
    const int width = itemHeight + widest + 30;
    if (width > 0) smReportLineColumns->resize(width, smReportLineColumns->height());
  }
  const QPoint anchor = AEditor->GetColumnsMenuCoord();
  const int groupHeader = gb_ReportLineColumns->HeaderHeight();
  // Height for the whole list: 12 entries of 20 pixels under a group header of 24 need 240 + 24 +
  // 10 = 274.
  int menuHeight = count * itemHeight + groupHeader + 10;
  // Converts from the strip to the form: the strip's place in the content, less what is scrolled
  // away, plus the scroller's own place.
  int y = LayoutScroller->y() + AEditor->y() - LayoutScroller->verticalScrollBar()->value() + anchor.y();
  const int client = height();
  // The most the menu may take, which is the form without its ruler and menu bar.
  const int room = client - HorzRuler->height() - mnRepEdMenue->height() - 10;
  // Too close to the lower edge, the menu first shrinks and then moves up. In a form of 600 with
  // room for 540, a menu of 274 at y 450 would shrink to 145, is held at half its entries, 6 * 20
  // + 24 + 10 = 154, and so moves up to 441.
  if (y > client || y + menuHeight > client - 5) {
    // When even the whole room is too small, a list of up to five entries is not shrunk to the
    // space below y; the limit to the room further down still applies.
    if (room < menuHeight) {
      if (count > 5) menuHeight = client - y - 5;
    } else {
      menuHeight = client - y - 5;
    }
    menuHeight = std::max(menuHeight, (count / 2) * itemHeight + groupHeader + 10);
    menuHeight = std::min(menuHeight, room);
    y = client - menuHeight - 5;
  }
  smReportLineColumns->resize(smReportLineColumns->width(), menuHeight);
  gb_ReportLineColumns->setGeometry(0, 0, smReportLineColumns->width(), menuHeight);
  fld_ReportLineColumns->setGeometry(4, groupHeader, smReportLineColumns->width() - 8,
                                     std::max(0, menuHeight - groupHeader - 4));
  const int x = AEditor->x() - LayoutScroller->horizontalScrollBar()->value() + anchor.x();
  if (smReportLineColumns->isHidden()) smReportLineColumns->PopupFromPos(QPoint(x, y));
  // Also carries a menu that is already open over to the strip that asked for it.
  smReportLineColumns->move(x, y);
  smReportLineColumns->SetHadBeenVisible(true);
  smReportLineColumns->raise();
  smReportLineColumns->setFocus();
  if (count > 0) fld_ReportLineColumns->setCurrentRow(0);
}

void TGWReportEditorForm::ShowLayoutMenu(TGWReportLineEditor* AEditor) {
  // The menu's commands act on the active strip, so it is set before anything can be chosen.
  ActiveLine = AEditor;
  QPoint at = AEditor->GetLayoutMenuCoord() + LayoutScroller->pos() + AEditor->pos() -
              QPoint(LayoutScroller->horizontalScrollBar()->value(), LayoutScroller->verticalScrollBar()->value());
  // A menu that would cross the lower edge is moved up to end 5 pixels above it: in a form of 600,
  // a menu of 200 asked for at 450 opens at 395. The limit to 0 afterwards keeps its top visible
  // when the form is shorter than the menu.
  if (at.y() + smReportLine->height() > height() - 5) at.setY(height() - smReportLine->height() - 5);
  at.setY(std::max(0, at.y()));
  if (at.x() + smReportLine->width() > width() - 5) at.setX(width() - smReportLine->width() - 25);
  at.setX(std::max(0, at.x()));
  int org, feldId, serie, breite;
  std::string name, header, text;
  bool visible;
  std::uint8_t format;
  const TFont* font;
  // Fails when the last click was on the fixed column or when that column no longer exists. No
  // menu opens then, since there is no column to describe.
  if (!AEditor->GetColumn(AEditor->GetLastColumnIndex(), org, feldId, serie, name, header, text, visible, breite,
                          format, font))
    return;
  midtRight->setChecked(format == 2);
  midtCenter->setChecked(format == 1);
  // Any format other than 1 and 2 is shown as left aligned.
  midtLeft->setChecked(format != 1 && format != 2);
  // The command gives the selected columns the width of the last clicked one, which takes at least
  // two to have a point.
  miAdjustColWidths->setEnabled(AEditor->SelectedCount() > 1);
  // Without printed headers the strip holds no header texts, so there is nothing to edit or reset.
  miText->setEnabled(AEditor->GetHeaderAusgeben());
  miSetStandardText->setEnabled(AEditor->GetHeaderAusgeben());
  // Cloning copies to the other columns of the same FeldId, so one of them has to exist. Hidden
  // columns count too, because they also receive the format.
  miCloneColumns->setEnabled(AEditor->GetAnzReihenFelder(feldId, false) > 1);
  smReportLine->PopupFromPos(at);
  smReportLine->move(at);
  smReportLine->raise();
  smReportLine->setFocus();
}

// ---- The columns list

void TGWReportEditorForm::ColumnsListEvent(QEvent* AEvent) {
  const auto type = AEvent->type();
  // Other events of the list are none of this handler's concern, and the cast below is valid for
  // these three types.
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return;
  auto* mouse = static_cast<QMouseEvent*>(AEvent);
  const QPoint at = mouse->position().toPoint();
  if (type == QEvent::MouseButtonPress) {
    ColDragStartIndex = fld_ReportLineColumns->GWItemAtPos(at.x(), at.y());
    // A press beside the entries or with another button starts no drag; the moves that follow are
    // then ignored.
    IsColDragging = ColDragStartIndex >= 0 && mouse->button() == Qt::LeftButton;
    return;
  }
  if (type == QEvent::MouseMove) {
    // The button can have been let go where the list did not hear of it, so the state of the
    // buttons is checked on each move and the drag ends here.
    if (!(mouse->buttons() & Qt::LeftButton) || !IsColDragging) {
      IsColDragging = false;
      return;
    }
    DragColumnsListOver(at);
    return;
  }
  if (IsColDragging && ColDragAktIndex >= 0 && ColDragAktIndex != ColDragStartIndex) {
    DropColumnsListItem(ColDragStartIndex, ColDragAktIndex);
  }
  ColDragHint->hide();
  IsColDragging = false;
}

void TGWReportEditorForm::DragColumnsListOver(const QPoint& AAt) {
  // The row noted at the press is checked again, because the list may have been refilled since.
  if (ColDragStartIndex < 0 || ColDragStartIndex >= fld_ReportLineColumns->count()) return;
  ColDragHint->setText(fld_ReportLineColumns->item(ColDragStartIndex)->text());
  ColDragHint->adjustSize();
  // Offset from the pointer so that the hint does not cover the entry being aimed at.
  ColDragHint->move(fld_ReportLineColumns->viewport()->mapToGlobal(AAt) + QPoint(20, -5));
  ColDragHint->show();
  ColDragAktIndex = fld_ReportLineColumns->GWItemAtPos(AAt.x(), AAt.y());
  // The selection bar marks the entry under the pointer as the target; over the dragged entry
  // itself it stays where it was.
  if (ColDragAktIndex >= 0 && ColDragAktIndex != ColDragStartIndex)
    fld_ReportLineColumns->setCurrentRow(ColDragAktIndex);
}

// ---- Saving

bool TGWReportEditorForm::AcceptSeriesWarnings() {
  // Pairs each check of the strip with its question for several columns and for one, so that one
  // loop can run both on each strip.
  const struct {
    std::string (TGWReportLineEditor::*Check)() const;
    const char* Several;
    const char* One;
  } checks[] = {{&TGWReportLineEditor::CheckSerienSpaltenAnzeige, "Diese Spalten sollten nicht versteckt werden",
                 "Diese Spalte sollte nicht versteckt werden"},
                {&TGWReportLineEditor::CheckSerienSpaltenReihenfolge, "Diese Spalten sind aus der Reihe",
                 "Diese Spalte ist aus der Reihe"}};
  for (int i = 0; i <= 5; ++i) {
    TGWReportLineEditor* line = Line(i);
    if (!line) continue;
    for (const auto& check : checks) {
      const std::string found = (line->*check.Check)();
      if (found.empty()) continue;
      // The checks join their names with semicolons, so a semicolon after the first character
      // means at least two names and picks the plural text.
      const bool several = found.find(';', 1) != std::string::npos;
      const std::string text =
          MLText(several ? check.Several : check.One) + ": " + found + "\n" + MLText("Trotzdem speichern?");
      // The first No ends the questions and refuses the save. Yes goes on to the next check or
      // strip.
      if (!AskJaNeinDefNein(this, "Warnung", text)) return false;
    }
  }
  return true;
}

void TGWReportEditorForm::miPostClick() {
  // Both refusals end in the silent abort, so that the close question
  // keeps the window open with its changes.
  if (Trim(FromQString(fld_LayoutName->text())).empty()) ShowFehlerAbort(this, "Bitte geben Sie eine Bezeichnung ein!");
  if (!AcceptSeriesWarnings()) Abort();
  // The active strip is noted before saving and restored by the destructor below, also when the
  // save is aborted, so the keyboard stays with the strip the user was working on.
  TGWReportLineEditor* active = ActiveLine;
  struct TRefocus {
    TGWReportEditorForm* Form;
    TGWReportLineEditor* Active;
    ~TRefocus() {
      Form->ActiveLine = Active;
      if (Active) Active->SetFocus();
    }
  } refocus{this, active};
  SaveLines();
}

void TGWReportEditorForm::SaveLines() {
  // The lines are rebuilt in memory on every way out; the window counts as
  // unchanged only when the file really took them, so that closing after a
  // failed save still asks.
  bool written = false;
  struct TEnd {
    TGWReportEditorForm* Form;
    // A reference, so that the destructor sees the value at the end of the function and not the
    // false it starts with.
    const bool& Written;
    ~TEnd() {
      // From now on BuildLine takes its sample rows from DemoZeile, which RebuildLine has filled
      // in the new order.
      Form->WasLAyoutSaved = true;
      Form->Creating = false;
      if (Written) Form->SetGeaendert(false);
    }
  } end{this, written};
  Creating = true;
  // The definitions and the name must be in the writer before it saves, as it writes its own state
  // and knows nothing of the strips.
  for (int i = 0; i <= 5; ++i) RebuildLine(i);
  OrgReportWriter.aktLayoutName = FromQString(fld_LayoutName->text());
  // The layout is not written when the printer settings have already failed.
  written = OrgReportWriter.SavePrinterSettings("") && OrgReportWriter.SaveLAyoutSettings("", true);
  // The failure has been shown.
  if (!written) Abort();
}

// Replaces one definition of the writer with what its strip shows. The new order is the strip's
// order, and OrgIndex leads back to the label each column came from.
void TGWReportEditorForm::RebuildLine(int AIndex) {
  TGWReportLineEditor* line = Line(AIndex);
  TRptLabelListe& old = Definition(OrgReportWriter, AIndex);
  if (!line || old.Count() == 0) return;
  // The font belongs to the whole report, yet each strip carries a copy, so the last line with
  // columns decides.
  OrgReportWriter.DefaultFont = std::make_unique<TFont>(line->GetDefaultFont());
  TRptLabelListe rebuilt;
  // The old list is replaced as a whole, so its own properties have to be carried over along with
  // the labels.
  rebuilt.Name = old.Name;
  rebuilt.HeaderAusgeben = old.HeaderAusgeben;
  rebuilt.SerienSpalten = old.SerienSpalten;
  DemoZeile[AIndex].clear();
  for (int n = 0; n < old.Count(); ++n) {
    int org, feldId, serie, breite;
    std::string name, header, text;
    bool visible;
    std::uint8_t format;
    const TFont* font;
    if (!line->GetColumn(n, org, feldId, serie, name, header, text, visible, breite, format, font)) continue;
    auto label = std::make_unique<TRptLabel>();
    // Starting from the old label keeps what the strip does not edit. If the third column was
    // dragged to the front, org runs 2, 0, 1.
    label->CopyFrom(old.Label(org));
    // A line without headers never showed its header texts, so the strip
    // holds none to give back: the stored text stays.
    if (old.HeaderAusgeben) label->LabelText = IsDefaultHeader(*label, name, header) ? std::string() : header;
    label->ShowField = visible;
    label->Breite = breite;
    label->Format = format;
    label->SetFont(font);
    rebuilt.AddLabel(std::move(label));
    // Collected in the new order, so that field n of the sample row again belongs to label n when
    // the strips are rebuilt.
    DemoZeile[AIndex] += text + "\t";
  }
  // The old positions no longer fit the new order and widths, so they are worked out afresh before
  // the list goes to the writer.
  PackPositions(rebuilt);
  // Comes last because the loop still reads its labels from the old list.
  old = std::move(rebuilt);
}
