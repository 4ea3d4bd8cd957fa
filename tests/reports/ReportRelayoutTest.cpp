// Log rows moved under the columns of another layout: each value follows
// its field, style marks travel with it, and only rows written with
// columns are touched.
#include <gtest/gtest.h>

#include "reports/GWReportWriter.h"
#include "reports/ReportRelayout.h"

namespace report_relayout_test {

namespace {

TEST(ReportRelayout, ValuesFollowTheirFields) {
  // A column is identified by its field number and a series index, with -1 where there is no
  // series. The old columns say which value in the tab-separated text belongs to which field.
  const TLineColumns old = {{25, -1}, {72, -1}, {23, -1}, {0, -1}};
  struct TCase {
    const char* Name;
    TLineColumns New;
    const char* Expected;
  };
  const std::vector<TCase> cases = {
      {"same columns", old, "2001\t31\t10:00\t\x03nicht gesendet\t"},
      {"reordered", {{0, -1}, {23, -1}, {25, -1}, {72, -1}}, "\x03nicht gesendet\t10:00\t2001\t31\t"},
      {"column dropped", {{23, -1}, {25, -1}}, "10:00\t2001\t"},
      {"column added", {{25, -1}, {99, -1}, {72, -1}}, "2001\t\t31\t"},
      {"no columns", {}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The mark \x03 is part of the value and moves with it. Values whose column is gone are
    // dropped, and a new column such as 99 gets an empty field.
    EXPECT_EQ(RelayRowText("2001\t31\t10:00\t\x03nicht gesendet\t", old, c.New), c.Expected);
  }
}

TEST(ReportRelayout, EqualColumnsKeepTheirOrderAndSeriesIndexCounts) {
  const TLineColumns old = {{0, -1}, {40, 1}, {40, 2}, {0, -1}};
  const TLineColumns now = {{40, 2}, {0, -1}, {40, 1}, {0, -1}};
  // The two columns of field 0 are matched in order, so a stays before b. The columns of field 40
  // differ by their index, so r2 follows {40, 2} to the front.
  EXPECT_EQ(RelayRowText("a\tr1\tr2\tb\t", old, now), "r2\ta\tr1\tb\t");
  EXPECT_EQ(RelayRowText("short\t", old, now), "\tshort\t\t\t") << "missing fields stay empty";
}

TEST(ReportRelayout, OnlyRowsWithColumnsAreRewritten) {
  TGWReportWriter writer;
  writer.IsLogWindow = true;
  writer.WriteLabel(1, "Chip", true, 0, 200, 0, 25, nullptr);
  writer.WriteLabel(1, "Code", true, 200, 200, 0, 72, nullptr);
  writer.ClearReport();
  writer.WriteLogFormat("2001\t31\t", false, 1);
  writer.WriteLog("Station verbunden", false, -1);
  // Must be taken before the column is moved, as RelayRows needs the old order to read the
  // existing rows.
  const TRowLayout before = SnapshotRowLayout(writer);
  writer.RptLine(1).Move(1, 0);
  // Returns the number of rows rewritten. The row left by ClearReport and the free-text row do not
  // count.
  EXPECT_EQ(RelayRows(writer, before), 1);
  EXPECT_EQ(writer.ZeilenListe.Row(1).Zeilentext, "31\t2001\t");
  EXPECT_EQ(writer.ZeilenListe.Row(2).Zeilentext, "Station verbunden");
  EXPECT_EQ(RelayRows(writer, SnapshotRowLayout(writer)), 0) << "nothing to do under the same columns";
}

}  // namespace

}  // namespace report_relayout_test
