/*
 * Moves the tab-separated texts of rows already written to the columns of a changed layout. The
 * caller takes a SnapshotRowLayout before the switch and passes it to RelayRows afterwards; that
 * takes a second one, picks old and new columns by the row's type and has RelayRowText rebuild the
 * text. Snapshots hold copies of the column keys, so the old one survives changes to the labels.
 */
#include "reports/ReportRelayout.h"

#include <string>

namespace {

TLineColumns ColumnsOf(const TRptLabelListe& ALine) {
  TLineColumns columns;
  for (int i = 0; i < ALine.Count(); ++i) columns.push_back({ALine.Label(i).FeldId, ALine.Label(i).SerienIndex});
  return columns;
}

bool SameColumn(const TColumnKey& A, const TColumnKey& B) {
  return A.FeldId == B.FeldId && A.SerienIndex == B.SerienIndex;
}

// The place in AColumns of the AOccurrence-th (from 0) column like AKey; -1
// when there are fewer.
int FindOccurrence(const TLineColumns& AColumns, const TColumnKey& AKey, int AOccurrence) {
  for (std::size_t i = 0; i < AColumns.size(); ++i) {
    if (!SameColumn(AColumns[i], AKey)) continue;
    // The count drops only at a match: asked for occurrence 1, it passes the first match and
    // returns the second.
    if (AOccurrence-- == 0) return static_cast<int>(i);
  }
  return -1;
}

bool SameColumns(const TLineColumns& A, const TLineColumns& B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (!SameColumn(A[i], B[i])) return false;
  return true;
}

// The line a row type was written with, nullptr for rows without columns.
const TLineColumns* LineOf(const TRowLayout& ALayout, int AzTyp) {
  if (AzTyp == ztHeader) return &ALayout.Header;
  const int line = AzTyp - ztList;
  if (line >= 1 && line <= RptLineCount) return &ALayout.Lines[static_cast<std::size_t>(line - 1)];
  return nullptr;
}

}  // namespace

TRowLayout SnapshotRowLayout(const TGWReportWriter& AWriter) {
  TRowLayout layout;
  layout.Header = ColumnsOf(AWriter.HeaderLabelListe);
  for (int line = 1; line <= RptLineCount; ++line)
    layout.Lines[static_cast<std::size_t>(line - 1)] = ColumnsOf(AWriter.RptLine(line));
  return layout;
}

std::string RelayRowText(const std::string& AText, const TLineColumns& AOld, const TLineColumns& ANew) {
  std::vector<std::string> fields(ANew.size());
  for (std::size_t i = 0; i < AOld.size(); ++i) {
    int occurrence = 0;
    // Counts equal columns further left, so the second of two twins goes to the second such place,
    // or is dropped if the new layout has only one.
    for (std::size_t j = 0; j < i; ++j) occurrence += SameColumn(AOld[j], AOld[i]) ? 1 : 0;
    const int target = FindOccurrence(ANew, AOld[i], occurrence);
    if (target >= 0) fields[static_cast<std::size_t>(target)] = GetTabField(AText, static_cast<int>(i) + 1);
  }
  std::string text;
  // Every field gets its tab, the last too, because GetTabField reads an unclosed field as empty.
  for (const std::string& field : fields) text += field + '\t';
  return text;
}

int RelayRows(TGWReportWriter& AWriter, const TRowLayout& AOld) {
  const TRowLayout current = SnapshotRowLayout(AWriter);
  int changed = 0;
  for (int i = 0; i < AWriter.ZeilenListe.Count(); ++i) {
    TReportZeile& row = AWriter.ZeilenListe.MutableRow(i);
    const TLineColumns* before = LineOf(AOld, row.zTyp);
    const TLineColumns* now = LineOf(current, row.zTyp);
    if (!before || !now || SameColumns(*before, *now)) continue;
    row.Zeilentext = RelayRowText(row.Zeilentext, *before, *now);
    ++changed;
  }
  // Once after the loop, as MutableRow leaves the stored heights untouched.
  AWriter.CalcSizes();
  return changed;
}
