// Moving the rows of a running log under the columns of another layout.
// A log row holds its column texts in the order of the line definition it
// was written with; when the window switches to a layout whose columns
// differ, each text has to move to the column of the same field, or the
// old rows would show their values under the wrong captions. A column is
// known by its field id and series index (and, among equal ones, by its
// place); texts of columns the new layout lacks are dropped, new columns
// stay empty.
#pragma once

#include <array>
#include <vector>

#include "reports/GWReportWriter.h"

struct TColumnKey {
  int FeldId = -1;
  int SerienIndex = -1;
};
using TLineColumns = std::vector<TColumnKey>;

// The columns of the header and of the five line definitions.
struct TRowLayout {
  TLineColumns Header;
  std::array<TLineColumns, RptLineCount> Lines;
};

TRowLayout SnapshotRowLayout(const TGWReportWriter& AWriter);
// AText, written under AOld, with its fields moved to the places ANew gives
// them; style marks travel with their field.
std::string RelayRowText(const std::string& AText, const TLineColumns& AOld, const TLineColumns& ANew);
// Rewrites every header and list row of the buffer that was written under
// AOld for the writer's current layout and recalculates the row heights.
// Returns how many rows changed.
int RelayRows(TGWReportWriter& AWriter, const TRowLayout& AOld);
