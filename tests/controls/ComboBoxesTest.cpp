// The combo boxes: typed property and selected item kept equal, the hour
// format switch, and the check list's "Alle" rules.
#include <gtest/gtest.h>

#include <QTest>

#include "ControlsTestApp.h"
#include "controls/GWComboBoxes.h"
#include "platform/guiapi/MessageService.h"

namespace {

TEST(ComboBoxes, TypedCombosStartAtTheirDefaults) {
  EnsureControlsApp();
  TGWWKZeitFormatCombo format;
  TGWWKZeitAbsCombo abs;
  TGWNAmeLayoutCombo layout;
  TGWSortModeCombo sort;
  EXPECT_EQ(format.currentText(), "SS:MM:SS");
  EXPECT_EQ(format.count(), 8);
  EXPECT_EQ(abs.currentText(), "Absolute Uhrzeit");
  EXPECT_EQ(layout.currentText(), "Vorname Nachname");
  EXPECT_EQ(sort.currentText(), "Alphabetisch (manchmal langsam)");
}

TEST(ComboBoxes, PropertyAndItemStayEqual) {
  EnsureControlsApp();
  TGWSortModeCombo sort;
  sort.SetSortByDisplay(false);
  EXPECT_EQ(sort.currentText(), "Nach Id-Nr. (schnell)");
  QTest::keyClick(&sort, Qt::Key_Up);  // the user picks the item above
  EXPECT_EQ(sort.currentIndex(), 0);
  EXPECT_TRUE(sort.SortByDisplay());
  TGWWKZeitAbsCombo abs;
  QTest::keyClick(&abs, Qt::Key_Up);
  EXPECT_FALSE(abs.WKZeitAbs());
  abs.SetWKZeitAbs(true);
  EXPECT_EQ(abs.currentIndex(), 1);
}

TEST(ComboBoxes, CheckAbsolutFormatSwitchesToTheHourFormat) {
  EnsureControlsApp();
  TGWWKZeitFormatCombo format;
  format.SetWKZeitFormat(TWKZeitFormat::MMM);
  EXPECT_FALSE(format.CheckAbsolutFormat());
  EXPECT_EQ(format.WKZeitFormat(), TWKZeitFormat::SSMM);
  EXPECT_EQ(format.currentText(), "SS:MM");
  EXPECT_TRUE(format.CheckAbsolutFormat());
  EXPECT_EQ(format.WKZeitFormat(), TWKZeitFormat::SSMM);
  format.TranslateItems();
  EXPECT_EQ(format.currentIndex(), 3);
}

TEST(ComboBoxes, IsNullOnlyWithoutTextAndSelection) {
  EnsureControlsApp();
  TGWCombobox combo;
  EXPECT_TRUE(GWIsNull(&combo));
  combo.addItem("a");
  EXPECT_FALSE(GWIsNull(&combo));
  EXPECT_TRUE(GWShowFehler(&combo, "Eingabe fehlt"));
}

TEST(ComboBoxes, AlleAndSingleItemsExcludeEachOther) {
  EnsureControlsApp();
  TGWCheckCombobox check;
  check.ClearCheckItems();
  check.AddCheckItem("Damen", false);
  check.AddCheckItemDetail("Herren", "H21", false);
  check.AddCheckItem("Jugend", false);
  EXPECT_EQ(check.GetDisplayText(), "Alle");
  check.ToggleCheck(1);
  EXPECT_FALSE(check.IsChecked(0));
  check.ToggleCheck(2);
  EXPECT_EQ(check.GetDisplayText(), "Damen; Herren");
  check.ToggleCheck(0);
  EXPECT_FALSE(check.IsChecked(1));
  EXPECT_FALSE(check.IsChecked(2));
  EXPECT_EQ(check.GetDisplayText(), "Alle");
  check.ToggleCheck(0);
  EXPECT_EQ(check.GetDisplayText(), "");
}

}  // namespace
