// The combo boxes: typed property and selected item kept equal, the hour
// format switch, and the check list's "Alle" rules.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <stdexcept>

#include "ControlsTestApp.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWStatusControls.h"
#include "platform/guiapi/MessageService.h"

namespace combo_boxes_test {

namespace {

// A fresh combo must already hold its items and select the one that matches its property's
// default, without any setter being called.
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
  // Checks both directions. The setter moves the selection to the second item; the key then moves
  // it up to index 0, and the property has to turn true by itself.
  sort.SetSortByDisplay(false);
  EXPECT_EQ(sort.currentText(), "Nach Id-Nr. (schnell)");
  QTest::keyClick(&sort, Qt::Key_Up);  // the user picks the item above
  EXPECT_EQ(sort.currentIndex(), 0);
  EXPECT_TRUE(sort.SortByDisplay());
  TGWWKZeitAbsCombo abs;
  // This combo starts on its second item, so Up leads to index 0 and false. Setting true brings
  // the index back to 1.
  QTest::keyClick(&abs, Qt::Key_Up);
  EXPECT_FALSE(abs.WKZeitAbs());
  abs.SetWKZeitAbs(true);
  EXPECT_EQ(abs.currentIndex(), 1);
}

TEST(ComboBoxes, CheckAbsolutFormatSwitchesToTheHourFormat) {
  EnsureControlsApp();
  TGWWKZeitFormatCombo format;
  format.SetWKZeitFormat(TWKZeitFormat::MMM);
  // The answer tells whether the format was already fit for absolute times. MMM is not, so the
  // call returns false and switches to SSMM; the second call finds SSMM, returns true and changes
  // nothing.
  EXPECT_FALSE(format.CheckAbsolutFormat());
  EXPECT_EQ(format.WKZeitFormat(), TWKZeitFormat::SSMM);
  EXPECT_EQ(format.currentText(), "SS:MM");
  EXPECT_TRUE(format.CheckAbsolutFormat());
  EXPECT_EQ(format.WKZeitFormat(), TWKZeitFormat::SSMM);
  // Translating the item texts must not lose the selection: SSMM stays selected at index 3.
  format.TranslateItems();
  EXPECT_EQ(format.currentIndex(), 3);
}

TEST(ComboBoxes, IsNullOnlyWithoutTextAndSelection) {
  EnsureControlsApp();
  TGWCombobox combo;
  EXPECT_TRUE(GWIsNull(&combo));
  // A QComboBox selects the first item added to an empty list, so from here on there is both a
  // text and a selection.
  combo.addItem("a");
  EXPECT_FALSE(GWIsNull(&combo));
  EXPECT_TRUE(GWShowFehler(&combo, "Eingabe fehlt"));
}

TEST(ComboBoxes, AlleAndSingleItemsExcludeEachOther) {
  EnsureControlsApp();
  TGWCheckCombobox check;
  // Clearing leaves the "Alle" entry at index 0, checked. The items added below therefore have the
  // indexes 1, 2 and 3.
  check.ClearCheckItems();
  check.AddCheckItem("Damen", false);
  check.AddCheckItemDetail("Herren", "H21", false);
  check.AddCheckItem("Jugend", false);
  EXPECT_EQ(check.GetDisplayText(), "Alle");
  // Checking one item takes the mark from "Alle"; checking "Alle" again at index 0 clears the
  // single ones.
  check.ToggleCheck(1);
  EXPECT_FALSE(check.IsChecked(0));
  check.ToggleCheck(2);
  EXPECT_EQ(check.GetDisplayText(), "Damen; Herren");
  check.ToggleCheck(0);
  EXPECT_FALSE(check.IsChecked(1));
  EXPECT_FALSE(check.IsChecked(2));
  EXPECT_EQ(check.GetDisplayText(), "Alle");
  // Taking the mark from "Alle" does not check anything in its place, so nothing is checked and
  // the text is empty, which differs from "Alle".
  check.ToggleCheck(0);
  EXPECT_EQ(check.GetDisplayText(), "");
}

// What the mouse does over a combo.
void MoveMouse(QWidget* ACombo, QPoint APosition) {
  // Sent straight to the widget, so the result does not depend on where the real pointer is. No
  // button is held: this is hovering, not dragging.
  QMouseEvent move(QEvent::MouseMove, APosition, ACombo->mapToGlobal(APosition), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(ACombo, &move);
}

void LeaveWithMouse(QWidget* ACombo) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(ACombo, &leave);
}

// One row for the flat look: the kind and state of the combo, where the mouse goes, and the states
// then expected for frame and button.
struct THookCase {
  const char* Name;
  TGWComboBoxStyleHook::TKind Kind;
  bool Enabled;
  bool OverButton;
  bool OverText;
  int Frame;
  int Button;
};

TEST(ComboBoxes, FlatLookFollowsMouseAndState) {
  EnsureControlsApp();
  using K = TGWComboBoxStyleHook::TKind;
  // The kinds differ in one row: with the mouse over the text a plain combo gets a hot frame, an
  // advanced one stays normal. Over the button both react with frame and button.
  const THookCase cases[] = {
      {"plain at rest", K::Plain, true, false, false, gsNormal, gsNormal},
      {"plain under the mouse", K::Plain, true, false, true, gsHot, gsNormal},
      {"plain button hot", K::Plain, true, true, false, gsHot, gsHot},
      {"plain disabled", K::Plain, false, false, false, gsDisabled, gsDisabled},
      {"advanced under the mouse", K::Advanced, true, false, true, gsNormal, gsNormal},
      {"advanced button hot", K::Advanced, true, true, false, gsHot, gsHot},
      {"advanced disabled", K::Advanced, false, false, false, gsDisabled, gsDisabled},
  };
  for (const THookCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QComboBox combo;
    combo.resize(120, 21);
    combo.addItems({"MMM:SS", "SS:MM:SS"});
    auto* hook = new TGWComboBoxStyleHook(&combo, c.Kind);
    combo.setEnabled(c.Enabled);
    const QRect button = TGWComboBoxStyleHook::ButtonRect(&combo);
    // Inside a border of 1 the button is a square of 21 - 2 = 19, and it starts at 120 - 1 - 19 =
    // 100.
    EXPECT_EQ(button, QRect(100, 1, 19, 19));
    if (c.OverButton) MoveMouse(&combo, button.center());
    if (c.OverText) MoveMouse(&combo, QPoint(20, 10));
    EXPECT_EQ(hook->FrameState(), c.Frame);
    EXPECT_EQ(hook->ButtonState(), c.Button);
    // Grabbing makes the combo paint, and LastBtnState then holds the state that was really drawn,
    // not merely the calculated one.
    combo.grab();
    EXPECT_EQ(hook->LastBtnState, c.Button);
    LeaveWithMouse(&combo);
    // Leaving ends the hot state, but a disabled combo must not fall back to normal.
    EXPECT_EQ(hook->ButtonState(), c.Enabled ? gsNormal : gsDisabled);
    EXPECT_NE(qobject_cast<TGWScrollBar*>(combo.view()->verticalScrollBar()), nullptr);
  }
}

TEST(ComboBoxes, FlatComboPaintsTheButtonAndShowsTheChoice) {
  EnsureControlsApp();
  TGWWKZeitAbsCombo combo;
  combo.resize(140, 21);
  const QImage image = combo.grab().toImage();
  const QRect button = TGWComboBoxStyleHook::ButtonRect(&combo);
  // The frame in the normal frame colour, the area beside the text white.
  EXPECT_TRUE(SameRgb(image.pixel(0, 10), FlatFrameColor(gsNormal)));
  // At a width of 140 the button starts at 120, so this point at 117 lies in the field, beside the
  // button and inside the frame.
  EXPECT_TRUE(SameRgb(image.pixel(button.left() - 3, 2), clWhite));
  EXPECT_NE(combo.StyleHook(), nullptr);
  EXPECT_EQ(combo.StyleHook()->LastBtnState, gsNormal);
}

TEST(ComboBoxes, FontCombosAreNullWithoutASelectionAndNotMarkedByDialogs) {
  EnsureControlsApp();
  TScriptedMessageService messages;
  QWidget window;
  auto* font = new TGWFontCombobox(&window);
  // A font combo can come with a font already selected, so the selection is cleared to get the
  // null case.
  font->setCurrentIndex(-1);
  EXPECT_TRUE(font->IsNull());
  font->setCurrentIndex(0);
  EXPECT_FALSE(font->IsNull());
  // The general function declines font combos and returns false, where a TGWCombobox gets true.
  // Their own ShowFehler still marks them.
  EXPECT_FALSE(GWShowFehler(font, "Schrift fehlt"));
  font->ShowFehler("Schrift fehlt");
  ASSERT_NE(font->FehlerHintPanel(), nullptr);
  EXPECT_EQ(font->FehlerHintPanel()->LastFehlertext, "Schrift fehlt");
  font->HideFehler();
  EXPECT_FALSE(font->FehlerHintPanel()->IsFehler);

  auto* size = new TGWFontSizeCombobox(&window);
  EXPECT_TRUE(size->IsNull());
  size->SetFontSize(12);
  EXPECT_EQ(size->currentText(), "12");
  EXPECT_FALSE(size->IsNull());
  // A size that is not in the list is shown but selects nothing.
  size->SetFontSize(13);
  EXPECT_EQ(size->FontSize(), 13);
  // The two null checks differ here: the combo's own one looks at the selection, which is missing,
  // while GWIsNull also counts the text "13".
  EXPECT_TRUE(size->IsNull());
  EXPECT_FALSE(GWIsNull(size));
  QLineEdit other(&window);
  other.resize(50, 30);
  size->AdjustHeight(&other);
  EXPECT_EQ(size->height(), 30);
  // The typed size ends before the button.
  window.show();
  size->resize(60, 30);
  // The resize has to be processed before the inner edit's geometry is compared with the button.
  QApplication::processEvents();
  EXPECT_LT(size->lineEdit()->geometry().right(), TGWComboBoxStyleHook::ButtonRect(size).left());
}

TEST(ComboBoxes, CheckListWidensToItsWidestItem) {
  EnsureControlsApp();
  TGWCheckCombobox check;
  check.ClearCheckItems();
  check.AddCheckItemDetail("Herren", "H21 Lang", false);
  check.AddCheckItem("Damen", false);
  // Index 1, since "Alle" is row 0. The detail follows the name after two blanks, and the width
  // below is measured on this joined text.
  EXPECT_EQ(TGWCheckCombobox::ItemText(check.model()->index(1, 0)), "Herren  H21 Lang");
  const int h = 15;
  // In whole numbers 3 + 15 + 5 = 23: a margin, the check box and a gap before the text.
  const int textStart = h / 5 + h + h / 3;
  EXPECT_EQ(TGWCheckCombobox::TextStart(h), textStart);
  const int widest = textStart + QFontMetrics(check.font()).horizontalAdvance("Herren  H21 Lang");
  check.resize(50, 21);
  check.UpdateListboxWidth();
  // The right margin of 3 and one more pixel are added to the widest row.
  EXPECT_EQ(check.ListboxWidth(), widest + h / 5 + 1);
  check.resize(widest + h / 5 + 1, 21);
  check.UpdateListboxWidth();
  // The combo is now exactly as wide as the list needs, so no width of its own is set; 0 stands
  // for that.
  EXPECT_EQ(check.ListboxWidth(), 0);
  EXPECT_EQ(check.maxVisibleItems(), 15);
}

TEST(ComboBoxes, ClickInTheOpenListTogglesAndKeepsItOpen) {
  EnsureControlsApp();
  TGWCheckCombobox check;
  check.ClearCheckItems();
  check.AddCheckItem("Damen", false);
  check.AddCheckItem("Herren", false);
  check.resize(150, 21);
  check.show();
  check.showPopup();
  QAbstractItemView* view = check.view();
  // The row's place is asked for after showPopup, when the list has been laid out. Row 2 is
  // "Herren".
  const QPoint row = view->visualRect(check.model()->index(2, 0)).center();
  // Item views take their mouse events on the viewport, so the click goes there and not to the
  // view.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row);
  EXPECT_TRUE(check.IsChecked(2));
  EXPECT_FALSE(check.IsChecked(0));
  EXPECT_TRUE(view->isVisible());
  // The button stays pressed for as long as the list is open, even after a row was toggled.
  EXPECT_EQ(check.StyleHook()->ButtonState(), gsPressed);
  EXPECT_EQ(check.GetDisplayText(), "Herren");
  check.hidePopup();
}

// Every kind of combo with a handler that throws.
template <class TBase>
class TThrowingClick : public TBase {
public:
  using TBase::TBase;

protected:
  // Runs when the user picks an item. The thrown text is what the test later looks for in the
  // message box.
  void Click() override { throw std::runtime_error("kaputt"); }
};

class TThrowingCheck : public TGWCheckCombobox {
public:
  using TGWCheckCombobox::TGWCheckCombobox;

protected:
  // The check combo reports a toggled row here and not through Click, so it needs its own throwing
  // class.
  void CheckClick(int) override { throw std::runtime_error("kaputt"); }
};

TEST(ComboBoxes, NoExceptionLeavesAComboBox) {
  EnsureControlsApp();
  TScriptedMessageService messages;
  std::vector<std::unique_ptr<QComboBox>> combos;
  combos.push_back(std::make_unique<TThrowingClick<TGWCombobox>>());
  combos.push_back(std::make_unique<TThrowingClick<TGWSortModeCombo>>());
  combos.push_back(std::make_unique<TThrowingClick<TGWWKZeitFormatCombo>>());
  combos.push_back(std::make_unique<TThrowingClick<TGWFontCombobox>>());
  combos.push_back(std::make_unique<TThrowingClick<TGWFontSizeCombobox>>());
  combos.push_back(std::make_unique<TThrowingClick<TGWAdvancedCombobox>>());
  // The two combos at 0 and 5 are general ones without items of their own; with an empty list the
  // Down key would change nothing.
  combos[0]->addItems({"a", "b"});
  combos[5]->addItems({"a", "b"});
  for (const auto& combo : combos) {
    // Setting the index from code must not call the handler: one box per combo is expected, and
    // that comes from the Down key, which moves from 0 to 1.
    combo->setCurrentIndex(0);
    QTest::keyClick(combo.get(), Qt::Key_Down);
  }
  TThrowingCheck check;
  check.ClearCheckItems();
  check.AddCheckItem("Damen", false);
  QTest::mouseClick(check.view()->viewport(), Qt::LeftButton, {},
                    check.view()->visualRect(check.model()->index(1, 0)).center());
  // Six combos and the check combo give seven boxes. A smaller count means a failure was
  // swallowed, a larger one that it was reported twice.
  ASSERT_EQ(messages.Shown.size(), combos.size() + 1);
  for (const TMsgBoxRequest& shown : messages.Shown) EXPECT_EQ(shown.Text, "kaputt");
}

}  // namespace

}  // namespace combo_boxes_test
