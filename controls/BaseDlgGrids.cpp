// Grid layouts of the dialog framework: column order, widths, visibility and
// sorting of a dialog's grids in the dialog's ini file, with a release date
// that throws away layouts older than the grid they were made for.
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>
#include <vector>

#include "controls/BaseDlg.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Equal to the initial NewGridRelDate, so an ini file without a date still counts as current in a
// dialog that leaves that field alone.
const char* const kDefaultRelDate = "20160101";
const char* const kStoredPropsKey = "GWStoredProps";
// What a column keeps of itself. Grouping and the alignment of the column
// are the designer's business and are never stored.
const QStringList kAllColumnProps{"Index", "Width", "Visible", "SortOrder", "GroupIndex",
                                  "AlignmentHorz", "WasVisibleBeforeGrouping"};
const QStringList kNeverStored{"GroupIndex", "AlignmentHorz", "WasVisibleBeforeGrouping"};

std::string ViewName(const QTableView* AView) { return FromQString(AView->objectName()); }

// AColumn is the logical index, as in Column3.Width, so a key stays with its column however the
// user moves it.
std::string ColumnKey(int AColumn, const QString& AProp) {
  return "Column" + IntToStr(AColumn) + "." + FromQString(AProp);
}

QStringList StoredProps(const QTableView* AView) {
  const QVariant props = AView->property(kStoredPropsKey);
  return props.isValid() ? props.toStringList() : kAllColumnProps;
}

// 0 means not sorted by this column, 1 ascending, 2 descending; RestoreView reads the same
// numbers.
int SortOrderOf(const QHeaderView* AHeader, int AColumn) {
  if (!AHeader->isSortIndicatorShown() || AHeader->sortIndicatorSection() != AColumn) return 0;
  return AHeader->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : 2;
}

void StoreView(TIniFile& AIni, QTableView* AView, const std::string& ASection) {
  const QHeaderView* header = AView->horizontalHeader();
  const QStringList props = StoredProps(AView);
  // Clears the keys of columns the grid no longer has: after 8 columns shrink to 5, the entries of
  // 5 to 7 would otherwise stay.
  AIni.EraseSection(ASection);
  AIni.WriteInteger(ASection, "ColumnCount", header->count());
  for (int column = 0; column < header->count(); ++column) {
    if (props.contains("Index")) AIni.WriteInteger(ASection, ColumnKey(column, "Index"), header->visualIndex(column));
    // A hidden section reports a size of 0, which RestoreView skips, so such a column keeps the
    // width it has at that time.
    if (props.contains("Width")) AIni.WriteInteger(ASection, ColumnKey(column, "Width"), header->sectionSize(column));
    if (props.contains("Visible"))
      AIni.WriteBool(ASection, ColumnKey(column, "Visible"), !header->isSectionHidden(column));
    if (props.contains("SortOrder"))
      AIni.WriteInteger(ASection, ColumnKey(column, "SortOrder"), SortOrderOf(header, column));
  }
}

void RestoreView(TIniFile& AIni, QTableView* AView, const std::string& ASection) {
  if (!AIni.SectionExists(ASection)) return;
  QHeaderView* header = AView->horizontalHeader();
  const QStringList props = StoredProps(AView);
  // Only the columns the grid has now; none is made or dropped.
  const int count = std::min(header->count(), AIni.ReadInteger(ASection, "ColumnCount", 0));
  std::vector<std::pair<int, int>> order;  // stored visual index, column
  for (int column = 0; column < count; ++column) {
    if (props.contains("Width")) {
      const int width = AIni.ReadInteger(ASection, ColumnKey(column, "Width"), 0);
      if (width > 0) header->resizeSection(column, width);
    }
    if (props.contains("Visible"))
      header->setSectionHidden(column, !AIni.ReadBool(ASection, ColumnKey(column, "Visible"), true));
    if (props.contains("SortOrder")) {
      const int sort = AIni.ReadInteger(ASection, ColumnKey(column, "SortOrder"), 0);
      // A stored 0 changes nothing: an indicator the grid already shows stays.
      if (sort > 0) header->setSortIndicator(column, sort == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    if (props.contains("Index"))
      order.emplace_back(AIni.ReadInteger(ASection, ColumnKey(column, "Index"), column), column);
  }
  // Columns are placed from left to right, so a move does not disturb those already placed. Stored
  // positions 2, 0, 1 of columns 0, 1, 2 sort to columns 1, 2, 0. Gaps close up, and equal
  // positions go by column number.
  std::sort(order.begin(), order.end());
  for (int visual = 0; visual < static_cast<int>(order.size()); ++visual)
    header->moveSection(header->visualIndex(order[visual].second), visual);
}

}  // namespace

void TBaseDlgForm::SetGridStoredProps(QTableView* AView) {
  if (!AView) return;
  QStringList props = kAllColumnProps;
  for (const QString& prop : kNeverStored) props.removeAll(prop);
  // Kept on the view itself; the store and restore methods call this first, so StoredProps finds
  // Index, Width, Visible and SortOrder there.
  AView->setProperty(kStoredPropsKey, props);
}

void TBaseDlgForm::StoreOrgGridLayouts(QTableView* AGrid) {
  if (!AGrid) return;
  SetGridStoredProps(AGrid);
  TIniFile ini(GetDlgIniName());
  // A section of its own keeps this layout apart from the one StoreGridLayouts writes; no release
  // date guards it.
  StoreView(ini, AGrid, ViewName(AGrid) + "_Org");
}

void TBaseDlgForm::StoreGridLayouts(QTableView* AGrid) {
  if (!AGrid) return;
  SetGridStoredProps(AGrid);
  TIniFile ini(GetDlgIniName());
  // One date per dialog, under its object name, covers its grids together; it is the date
  // RestoreGridLayouts left in OldGridRelDate.
  ini.WriteString(FromQString(objectName()), "RelDate", OldGridRelDate);
  StoreView(ini, AGrid, ViewName(AGrid));
}

void TBaseDlgForm::RestoreGridLayouts(QTableView* AGrid) {
  if (!AGrid) return;
  SetGridStoredProps(AGrid);
  TIniFile ini(GetDlgIniName());
  OldGridRelDate = ini.ReadString(FromQString(objectName()), "RelDate", kDefaultRelDate);
  // Any difference rejects the layout, not just an older date. With 20160101 in the file and
  // 20200101 here the grid stays as it is, and the next StoreGridLayouts writes 20200101.
  if (OldGridRelDate != NewGridRelDate) {
    // Made for an older grid: left alone now and overwritten at the next
    // store.
    OldGridRelDate = NewGridRelDate;
    return;
  }
  RestoreView(ini, AGrid, ViewName(AGrid));
}

void TBaseDlgForm::RestoreOrgGridLayouts(QTableView* AGrid) {
  if (!AGrid) return;
  SetGridStoredProps(AGrid);
  TIniFile ini(GetDlgIniName());
  RestoreView(ini, AGrid, ViewName(AGrid) + "_Org");
}

void TBaseDlgForm::TextEditorRestoreSelectionValidate(QLineEdit* AEditor, bool AFailed) {
  if (AFailed) PostRestoreSelection(this, AEditor);
}
