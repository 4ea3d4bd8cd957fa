// The edit buttons and text area, read-only colours, and the memo, list
// boxes, spin, date and password edits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

#include "InputWindowTest.h"
#include "controls/GWEditVariants.h"
#include "controls/GWStatusControls.h"
#include "platform/guiapi/MessageService.h"

namespace edit_variants_test {

namespace {

// Base for the tests below, which put controls into the inherited window and drive them with Qt
// mouse and key events. Other is the widget that focus moves to when an edit is left, and Messages
// records beeps and boxes so that the tests can count them.
class EditVariants : public TInputWindowTest {
protected:
  // Gives the base version a default place at 10, 10. The qualified call matters: a plain
  // Add<T>(ALeft, ATop) would find this template again and recurse without end.
  template <class T>
  T* Add(int ALeft = 10, int ATop = 10) {
    return TInputWindowTest::Add<T>(ALeft, ATop);
  }
  // ARect has to be in AWidget's own coordinates. For a list that means passing the viewport, as
  // item rectangles are relative to it.
  static void ClickAt(QWidget* AWidget, const QRect& ARect) {
    QTest::mouseClick(AWidget, Qt::LeftButton, {}, ARect.center());
  }
};

// One row of the button geometry test. A width of 0 asks for the square default, and a null
// rectangle is expected for a button that is not visible.
struct TButtonCase {
  const char* Name;
  bool Left, Right;
  int LeftWidth, RightWidth;
  QRect LeftRect, RightRect;
  int LeftMargin, RightMargin;
};

// Works out the geometry by hand. The right button starts at 120 - 1 - 19 = 100. The text margin
// is 5 without a button and the button width plus 5 with one, so 19 gives 24 and 30 gives 35.
TEST_F(EditVariants, ButtonsSitInsideTheFrameAndNarrowTheText) {
  // A 120 x 21 edit with a one-pixel frame: square buttons are 19 wide.
  const TButtonCase cases[] = {
      {"none", false, false, 0, 0, QRect(), QRect(), 5, 5},
      {"right", false, true, 0, 0, QRect(), QRect(100, 1, 19, 19), 5, 24},
      {"both, own width", true, true, 30, 0, QRect(1, 1, 30, 19), QRect(100, 1, 19, 19), 35, 24},
  };
  for (const TButtonCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* edit = Add<TGWTextEdit>();
    edit->Button(TGWCustomEdit::LeftIndex).Visible = c.Left;
    edit->Button(TGWCustomEdit::LeftIndex).Width = c.LeftWidth;
    edit->Button(TGWCustomEdit::RightIndex).Visible = c.Right;
    edit->Button(TGWCustomEdit::RightIndex).Width = c.RightWidth;
    // The button fields were written directly through the references, so the edit is told about
    // them here, before the margins are read.
    edit->ButtonsChanged();
    EXPECT_EQ(edit->ButtonRect(TGWCustomEdit::LeftIndex), c.LeftRect);
    EXPECT_EQ(edit->ButtonRect(TGWCustomEdit::RightIndex), c.RightRect);
    EXPECT_EQ(edit->textMargins().left(), c.LeftMargin);
    EXPECT_EQ(edit->textMargins().right(), c.RightMargin);
    // The edits share the place 10, 10, so this one goes before the next is added on top of it.
    delete edit;
  }
  // The calendar button stays square whatever width it is given.
  auto* date = Add<TGWDateEdit>();
  date->Button(TGWCustomEdit::RightIndex).Width = 40;
  // A width of 40 taken at its word would make the button start at 120 - 1 - 40 = 79.
  EXPECT_EQ(date->ButtonRect(TGWCustomEdit::RightIndex), QRect(100, 1, 19, 19));
}

// Counts both signals after every step, so a click that reached the wrong button would show in the
// totals.
TEST_F(EditVariants, ButtonClicksReachTheirSignalsUnlessDisabled) {
  auto* edit = Add<TGWTextEdit>();
  edit->ShowButton(TGWCustomEdit::LeftIndex, TGWEditGlyph::Clear);
  edit->ShowButton(TGWCustomEdit::RightIndex, TGWEditGlyph::Ellipsis);
  QSignalSpy left(edit, &TGWCustomEdit::LeftButtonClick);
  QSignalSpy right(edit, &TGWCustomEdit::RightButtonClick);
  ClickAt(edit, edit->ButtonRect(TGWCustomEdit::RightIndex));
  ClickAt(edit, edit->ButtonRect(TGWCustomEdit::LeftIndex));
  EXPECT_EQ(right.count(), 1);
  EXPECT_EQ(left.count(), 1);
  edit->Button(TGWCustomEdit::RightIndex).Enabled = false;
  ClickAt(edit, edit->ButtonRect(TGWCustomEdit::RightIndex));
  EXPECT_EQ(right.count(), 1);
  // The state is asked for right after Enabled was set, with no ButtonsChanged in between, so it
  // has to follow the field itself.
  EXPECT_EQ(edit->ButtonState(TGWCustomEdit::RightIndex), gsDisabled);
  // A click in the text area is no button click.
  ClickAt(edit, QRect(40, 5, 10, 10));
  // The click landed at about x = 44, between the left button, which ends at 19, and the right
  // one, which starts at 100. The sum stays at the one click counted for each button earlier.
  EXPECT_EQ(left.count() + right.count(), 2);
}

TEST_F(EditVariants, ButtonsAreFilledByStateUnlessTheyBringTheirOwnPicture) {
  auto* edit = Add<TGWTextEdit>();
  edit->ShowButton(TGWCustomEdit::RightIndex, TGWEditGlyph::Ellipsis);
  // One pixel in from the button's corner, so the sample shows the fill rather than the glyph or
  // the button's outer edge.
  const QPoint corner = edit->ButtonRect(TGWCustomEdit::RightIndex).topLeft() + QPoint(1, 1);
  EXPECT_TRUE(SameRgb(edit->grab().toImage().pixel(corner), FlatButtonColor(gsNormal)));
  edit->Button(TGWCustomEdit::RightIndex).Enabled = false;
  EXPECT_TRUE(SameRgb(edit->grab().toImage().pixel(corner), FlatButtonColor(gsDisabled)));
  edit->IsImageButton = true;
  // The button is still disabled here, so white shows that IsImageButton takes precedence over the
  // fill for the state.
  EXPECT_TRUE(SameRgb(edit->grab().toImage().pixel(corner), clWhite));
}

TEST_F(EditVariants, ButtonHintShowsOverItsButtonOnly) {
  auto* edit = Add<TGWTextEdit>();
  edit->ShowButton(TGWCustomEdit::RightIndex, TGWEditGlyph::Ellipsis);
  edit->Button(TGWCustomEdit::RightIndex).Hint = "Ordner waehlen";
  // The move is built by hand and sent directly, so it is handled before the next check and does
  // not depend on where the real pointer stands.
  QMouseEvent move(QEvent::MouseMove, QPointF(edit->ButtonRect(TGWCustomEdit::RightIndex).center()),
                   QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(edit, &move);
  EXPECT_EQ(edit->toolTip(), "Ordner waehlen");
  EXPECT_EQ(edit->ButtonState(TGWCustomEdit::RightIndex), gsHot);
  // x = 20 is far left of the button, which starts at 100, and no left button is shown, so this
  // point is plain text area. The hint has to be emptied there, or it would show over the text as
  // well.
  QMouseEvent away(QEvent::MouseMove, QPointF(20, 10), QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(edit, &away);
  EXPECT_EQ(edit->toolTip(), "");
  EXPECT_EQ(edit->ButtonState(TGWCustomEdit::RightIndex), gsNormal);
}

TEST_F(EditVariants, GlyphColourFollowsTheScale) {
  const std::pair<double, TColor> cases[] = {
      {1.0, DarkenColor(gwGlyph, 25)}, {1.25, DarkenColor(gwGlyph, 25)}, {1.5, gwGlyph}};
  for (const auto& [scale, colour] : cases) EXPECT_EQ(EditGlyphColor(scale), colour) << scale;
  auto* edit = Add<TGWTextEdit>();
  EXPECT_EQ(edit->ButtonOptions().GlyphColor, gwGlyph);
  EXPECT_EQ(edit->ButtonOptions().GlyphThickness, 2);
  // A new edit starts with the plain glyph colour. The darker one for the scale arrives with
  // ScaleChanged, so code that builds an edit without that call sees gwGlyph.
  edit->ScaleChanged();
  EXPECT_EQ(edit->ButtonOptions().GlyphColor, DarkenColor(gwGlyph, 25));
}

// Walks one edit from writable to read-only and back. The order matters, because SetReadOnlyColor
// has an effect in the read-only state and none before it.
TEST_F(EditVariants, ReadOnlyEditKeepsItsLookAndCannotBeEntered) {
  auto* edit = Add<TGWTextEdit>();
  // Nothing changes on an edit that can be typed in.
  edit->SetReadOnlyColor(clRed, 100);
  EXPECT_EQ(edit->Options().Fill[gsNormal].Alpha, 255);
  edit->SetReadOnly(true);
  // The four states must share one fill, otherwise hovering or focus would make a read-only edit
  // look as if it could be typed in.
  for (const int state : {gsNormal, gsHot, gsFocused, gsDisabled}) {
    EXPECT_EQ(edit->Options().Fill[state].Alpha, 200) << state;
    if (state != gsNormal) {
      EXPECT_EQ(edit->Options().Frame[state].Color, gwFrame) << state;
    }
  }
  EXPECT_EQ(edit->Options().FontColor[gsDisabled], clBlack);
  edit->SetReadOnlyOptionsWhite();
  EXPECT_EQ(edit->Options().Fill[gsHot].Alpha, 255);
  // The same call that did nothing at the start now sets the colour, as the edit is read-only.
  edit->SetReadOnlyColor(clRed, 100);
  EXPECT_EQ(edit->Options().Fill[gsFocused].Color, clRed);
  // Focus is parked on Other first, so that an edit entered by the click would show up as the new
  // focus widget.
  Other->setFocus();
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_NE(QApplication::focusWidget(), edit);
  EXPECT_EQ(edit->cursor().shape(), Qt::ArrowCursor);
  // Made writable again, it looks and behaves like any edit.
  edit->SetReadOnly(false);
  EXPECT_EQ(edit->Options().Fill[gsNormal].Alpha, 255);
  EXPECT_EQ(edit->Options().Frame[gsFocused].Color, FlatFrameColor(gsFocused));
  // StrongFocus accepts both Tab and click, so the edit can be entered in either way again.
  EXPECT_EQ(edit->focusPolicy(), Qt::StrongFocus);
}

TEST_F(EditVariants, ShowTextRightMovesTheCaretToTheEnd) {
  auto* edit = Add<TGWTextEdit>();
  edit->setText("ein recht langer Text, der nicht ganz hineinpasst");
  // QLineEdit::setText leaves the caret at the end. Without this step the test would pass even if
  // ShowTextRight did nothing.
  edit->setCursorPosition(0);
  edit->ShowTextRight();
  // Lets pending events run, so the check also holds when the caret is moved by a queued call.
  QApplication::processEvents();
  EXPECT_EQ(edit->cursorPosition(), edit->text().size());
}

// After is the value expected from one click, starting at 5.
struct TSpinClickCase {
  TGWSpinLayout Layout;
  TGWCustomEdit::TButtonIndex Button;
  double After;
};

// The same button index means opposite things in the two layouts: LeftIndex steps down in
// LeftRight (5 to 4) but up in UpDown (5 to 6), where it is the upper button.
TEST_F(EditVariants, SpinButtonsStepByLayout) {
  const TSpinClickCase cases[] = {
      {TGWSpinLayout::LeftRight, TGWCustomEdit::LeftIndex, 4},
      {TGWSpinLayout::LeftRight, TGWCustomEdit::RightIndex, 6},
      {TGWSpinLayout::UpDown, TGWCustomEdit::LeftIndex, 6},   // the upper one
      {TGWSpinLayout::UpDown, TGWCustomEdit::RightIndex, 4},  // the lower one
  };
  for (const TSpinClickCase& c : cases) {
    auto* spin = Add<TGWSpinEdit>();
    // The layout comes before the click, because ButtonRect answers for the layout in force.
    spin->SetButtonLayout(c.Layout);
    spin->SetValue(5);
    ClickAt(spin, spin->ButtonRect(c.Button));
    EXPECT_EQ(spin->Value(), c.After);
    EXPECT_EQ(spin->text(), QString::number(c.After));
    delete spin;
  }
}

TEST_F(EditVariants, SpinUpDownButtonsAreStackedAtTheRight) {
  auto* spin = Add<TGWSpinEdit>();
  spin->SetButtonLayout(TGWSpinLayout::UpDown);
  // Inner height 19: each button 9 high and 14 wide (1.5 times 9, rounded).
  EXPECT_EQ(spin->ButtonRect(TGWCustomEdit::LeftIndex), QRect(105, 1, 14, 9));
  EXPECT_EQ(spin->ButtonRect(TGWCustomEdit::RightIndex), QRect(105, 10, 14, 9));
  EXPECT_EQ(spin->textMargins().left(), 1 + 2);
  // The text ends 2 pixels before the buttons: 120 - 105 = 15 for buttons and frame, plus 2, makes
  // 17.
  EXPECT_EQ(spin->textMargins().right(), 120 - 105 + 2);
  spin->SetButtonLayout(TGWSpinLayout::LeftRight);
  // With a button on the left again, the text start moves from 3 to 23.
  EXPECT_EQ(spin->textMargins().left(), 20 + 2 + 1);
}

TEST_F(EditVariants, SpinLabelFollowsTheTextLine) {
  auto* spin = Add<TGWSpinEdit>(80, 40);
  auto* label = new QLabel("Anzahl", Window.get());
  label->setGeometry(10, 0, 60, 15);
  // The label is expected to be aligned by this call itself, since its position is read straight
  // afterwards. It starts at y = 0 while the spin sits at 40, so it has to move down.
  spin->SetEditLabel(label);
  const int aligned = label->y();
  EXPECT_GT(aligned, 0);
  // A second alignment leaves it where it is.
  spin->AlignEditLabel();
  // Guards against an alignment that adds an offset to the current position, which would push the
  // label further with every call.
  EXPECT_EQ(label->y(), aligned);
}

// Runs one spin through stepping, typing and leaving. The limits are set before the value, and Up
// at 10 must stay at 10.
TEST_F(EditVariants, SpinValueKeysRangeAndExit) {
  auto* spin = Add<TGWSpinEdit>();
  spin->MinValue = 1;
  spin->MaxValue = 10;
  spin->SetValue(10);
  spin->setFocus();
  QTest::keyClick(spin, Qt::Key_Up);
  EXPECT_EQ(spin->Value(), 10);
  QTest::keyClick(spin, Qt::Key_Down);
  EXPECT_EQ(spin->Value(), 9);
  QTest::keyClick(spin, '-');  // no negatives in 1 to 10
  QTest::keyClick(spin, 'x');
  // Two beeps for the two refused keys. The count also shows that Up at the upper limit was
  // silent.
  EXPECT_EQ(Messages->Beeps, 2);
  // setText goes past the key check, so it can bring in text that typing would refuse. Leaving
  // then cuts 25 down to MaxValue, 10.
  spin->setText("25");
  Leave(spin, Other);
  EXPECT_EQ(spin->Value(), 10);
  EXPECT_EQ(spin->text(), "10");
  spin->setText("1-2");
  Leave(spin, Other);
  EXPECT_EQ(BubbleText(spin), "Ungueltige Eingabe");
  // Dialogs test neither its emptiness nor its format error.
  EXPECT_FALSE(GWIsFormatFehler(spin));
  spin->setText("");
  EXPECT_FALSE(GWIsNull(spin));
  EXPECT_TRUE(GWShowFehler(spin, "Eingabe fehlt"));
}

// One row of SpinDisplayText below. Behind puts the Prefix text after the number instead of in
// front.
struct TSpinTextCase {
  TGWSpinValueType Type;
  double Value;
  const char* Prefix;
  bool Behind;
  const char* Shown;
};

// The spin and date edits take back their whole edit with Escape too,
// steps of the spin buttons and a day chosen in the calendar included.
TEST_F(EditVariants, EscapeBringsBackTheSpinAndDateEditsEnteredText) {
  auto* spin = Add<TGWSpinEdit>();
  spin->SetValue(5);
  // Escape goes back to the text held when the edit was entered, so focus has to arrive before the
  // steps begin.
  spin->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QTest::keyClick(spin, Qt::Key_Up);
  QTest::keyClick(spin, Qt::Key_Up);
  // Puts the caret behind the 7, so that the 3 is appended and gives 73.
  QTest::keyClick(spin, Qt::Key_End);
  QTest::keyClick(spin, Qt::Key_3);
  // Makes sure there is a change to take back. If the keys had done nothing, Escape would seem to
  // work.
  ASSERT_EQ(spin->text(), "73");
  QTest::keyClick(spin, Qt::Key_Escape);
  EXPECT_EQ(spin->text(), "5");
  EXPECT_EQ(spin->Value(), 5);

  auto* date = Add<TGWDateEdit>(10, 60);
  date->SetDate(QDate(2026, 5, 14));
  date->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QTest::keyClick(date, Qt::Key_End);
  QTest::keyClick(date, Qt::Key_Backspace);
  date->DropDown();
  // Stands in for a day picked in the calendar. Raised on the popup itself, the signal passes the
  // calendar by, so the next line hides the popup by hand.
  emit date->Popup()->Chosen(QDate(2026, 6, 1));
  date->Popup()->hide();
  // Coming back from the popup has to count as the same edit going on. Were it treated as a new
  // entry, Escape would return to 1 June instead of 14 May.
  date->setFocus(Qt::PopupFocusReason);
  QTest::keyClick(date, Qt::Key_Escape);
  EXPECT_EQ(date->Date(), QDate(2026, 5, 14));
}

// Integers get no thousands point (1234), while floats get one along with a decimal comma and two
// places, so 1234.5 reads 1.234,50. A space joins the prefix to the number and is left out when
// the prefix is empty.
TEST_F(EditVariants, SpinDisplayText) {
  const TSpinTextCase cases[] = {
      {TGWSpinValueType::Integer, 7, "", false, "7"},
      {TGWSpinValueType::Integer, 1234, "Nr.", false, "Nr. 1234"},
      {TGWSpinValueType::Float, 1234.5, "EUR", true, "1.234,50 EUR"},
      {TGWSpinValueType::Float, 0.25, "", false, "0,25"},
  };
  for (const TSpinTextCase& c : cases) {
    auto* spin = Add<TGWSpinEdit>();
    spin->ValueType = c.Type;
    spin->Prefix = c.Prefix;
    spin->PrefixBehind = c.Behind;
    spin->SetValue(c.Value);
    EXPECT_EQ(spin->DisplayText(), c.Shown);
    delete spin;
  }
}

// Valid and Null are separate answers, as a text can be a valid date and still count as no date.
struct TDateCase {
  const char* Text;
  bool Valid;
  bool Null;
};

// 30.12.1899 is the case to remember: it is valid and yet null, while the day after it is an
// ordinary date. Text that is no date, such as 32.13.2026, is null as well as invalid.
TEST_F(EditVariants, DateEditValidityAndNull) {
  const TDateCase cases[] = {
      {"", false, true},           {"01.02.2026", true, false}, {"1.2.2026", true, false},
      {"30.12.1899", true, true},  {"31.12.1899", true, false}, {"32.13.2026", false, true},
  };
  for (const TDateCase& c : cases) {
    SCOPED_TRACE(c.Text);
    auto* date = Add<TGWDateEdit>();
    date->setText(c.Text);
    EXPECT_EQ(date->IsValid(), c.Valid);
    EXPECT_EQ(GWIsNull(date), c.Null);
    delete date;
  }
}

TEST_F(EditVariants, DateEditExitCheck) {
  auto* date = Add<TGWDateEdit>();
  QTest::keyClick(date, 'a');
  EXPECT_EQ(Messages->Beeps, 1);
  date->setText("1.2.2026");
  Leave(date, Other);
  // Leaving rewrites a short but valid date in the two-digit form.
  EXPECT_EQ(date->text(), "01.02.2026");
  EXPECT_EQ(date->Date(), QDate(2026, 2, 1));
  date->setText("32.13.2026");
  Leave(date, Other);
  EXPECT_EQ(BubbleText(date), "Ungueltige Eingabe");
  // A date that cannot be read counts as a format error, unlike a malformed number in the spin
  // edit.
  EXPECT_TRUE(GWIsFormatFehler(date));
}

// Opens the calendar twice, first on an empty edit and then through the button with a date set.
// The popup pointer from the first opening is used again, so the edit has to keep its popup.
TEST_F(EditVariants, CalendarOpensOnTodayOrTheDateAndNavigates) {
  auto* date = Add<TGWDateEdit>();
  date->DropDown();
  TGWCalendarPopup* popup = date->Popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->Calendar()->selectedDate(), QDate::currentDate());
  popup->hide();
  date->SetDate(QDate(2026, 5, 17));
  ClickAt(date, date->ButtonRect(TGWCustomEdit::RightIndex));
  EXPECT_TRUE(popup->isVisible());
  QCalendarWidget* calendar = popup->Calendar();
  EXPECT_EQ(calendar->selectedDate(), QDate(2026, 5, 17));
  // Previous year, previous month, next month, next year.
  const int codes[] = {2, 0, 1, 3};
  const std::pair<int, int> shown[] = {{2025, 5}, {2025, 4}, {2025, 5}, {2026, 5}};
  // Starting from May 2026, the clicks lead to May 2025, April 2025, May 2025 and back to May
  // 2026. Each result builds on the one before, so the rows cannot be reordered.
  for (int i = 0; i < 4; ++i) {
    TGWCalButton* button = popup->Buttons()[i];
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->DrawCode(), codes[i]);
    // The buttons must not take the focus away when clicked, and a held button goes on stepping.
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(button->autoRepeat());
    button->click();
    EXPECT_EQ(std::make_pair(calendar->yearShown(), calendar->monthShown()), shown[i]) << i;
  }
  // Raises the calendar's own signal, the way a click on a day does. One such signal has to fill
  // in the text and close the popup.
  emit calendar->clicked(QDate(2026, 6, 3));
  EXPECT_EQ(date->text(), "03.06.2026");
  EXPECT_FALSE(popup->isVisible());
}

TEST_F(EditVariants, PasswordButtonShowsAndHidesThePassword) {
  auto* password = Add<TGWPasswordEdit>();
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(GWIsNull(password));
  password->setText("geheim");
  EXPECT_FALSE(GWIsNull(password));
  ClickAt(password, password->ButtonRect(TGWCustomEdit::RightIndex));
  EXPECT_TRUE(password->PasswordShown());
  ClickAt(password, password->ButtonRect(TGWCustomEdit::RightIndex));
  EXPECT_FALSE(password->PasswordShown());
  EXPECT_TRUE(GWShowFehler(password, "Passwort falsch"));
  // An error shown from outside with GWShowFehler puts a bubble on the edit but does not turn it
  // into a format error.
  EXPECT_FALSE(GWIsFormatFehler(password));
}

// A new QImage has undefined content, so it is filled with white first. Anything the widget leaves
// unpainted then compares as white.
QImage Render(QWidget* AWidget) {
  QImage image(AWidget->size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  AWidget->render(&image);
  return image;
}

TEST_F(EditVariants, ListboxIndentsItemsAndFillsTheSelection) {
  auto* list = Add<TGWListbox>();
  list->resize(120, 60);
  list->addItems({"Damen", "Herren"});
  list->setCurrentRow(1);
  list->SetItemIndent(30);
  // Item rectangles are relative to the viewport, but Render paints the whole list, so the
  // rectangle is moved by the viewport's offset.
  const QRect row = list->visualItemRect(list->item(1)).translated(list->viewport()->pos());
  const QImage image = Render(list);
  // Row 1 is selected, yet 10 pixels in lies within the indent of 30 and stays white. The fill has
  // to show near the right end.
  EXPECT_TRUE(SameRgb(image.pixel(row.left() + 10, row.center().y()), clWhite));
  EXPECT_TRUE(SameRgb(image.pixel(row.right() - 3, row.center().y()), gwHotFill));
  EXPECT_TRUE(GWShowFehler(list, "Auswahl fehlt"));
  EXPECT_FALSE(GWIsNull(list));
  EXPECT_NE(qobject_cast<TGWScrollBar*>(list->verticalScrollBar()), nullptr);
}

TEST_F(EditVariants, AdvancedListboxHighlightsStarDetailsOnlyWhenDetailsAreHidden) {
  auto* list = Add<TGWAdvancedListbox>();
  list->resize(160, 80);
  list->AddItem("Damen", "*", false);
  list->AddItem("Herren", "H21", true);
  list->AddItem("Jugend", "**", false);
  // Renders anew on every call, so it picks up a change made between two checks. The sample sits
  // near the right end, away from the short names.
  const auto rowColour = [&](int ARow) {
    const QRect row = list->visualItemRect(list->item(ARow)).translated(list->viewport()->pos());
    return Render(list).pixel(row.right() - 4, row.center().y());
  };
  EXPECT_TRUE(SameRgb(rowColour(0), clWhite));
  list->SetShowItemDetails(false);
  // Only a detail of exactly one star is highlighted. Neither H21 nor the double star in the third
  // row counts.
  EXPECT_TRUE(SameRgb(rowColour(0), 0xDDFFFF));
  EXPECT_TRUE(SameRgb(rowColour(1), clWhite));
  EXPECT_TRUE(SameRgb(rowColour(2), clWhite));
  EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 17);
}

TEST_F(EditVariants, AdvancedListboxCheckBoxClicksAndItemLookup) {
  auto* list = Add<TGWAdvancedListbox>();
  list->resize(160, 80);
  list->AddItem("Damen", "", false);
  list->AddItem("Herren", "", false);
  QSignalSpy checks(list, &TGWAdvancedListbox::CheckClick);
  // Not moved by the viewport's offset here, because the lookup and the clicks work in viewport
  // coordinates.
  const QRect row = list->visualItemRect(list->item(1));
  EXPECT_EQ(list->GWItemAtPos(row.center().x(), row.center().y()), 1);
  EXPECT_EQ(list->GWItemAtPos(5, 75), -1);
  ClickAt(list->viewport(), list->CheckBoxRect(row));
  EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(checks.count(), 1);
  // A click beside the box selects without checking.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 5, row.center().y()));
  EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(checks.count(), 1);
  // The expectation follows hasFocus, so the check holds whether or not the clicks brought the
  // focus to the list.
  EXPECT_EQ(list->FrameState(), list->hasFocus() ? gsFocused : gsNormal);
  list->setEnabled(false);
  EXPECT_EQ(list->FrameState(), gsDisabled);
}

TEST_F(EditVariants, MemoHasFlatBars) {
  auto* memo = Add<TGWMemo>();
  EXPECT_NE(qobject_cast<TGWScrollBar*>(memo->verticalScrollBar()), nullptr);
  EXPECT_NE(qobject_cast<TGWScrollBar*>(memo->horizontalScrollBar()), nullptr);
  // After rescaling, the memo must still use the program's font family.
  memo->ScaleChanged();
  EXPECT_EQ(memo->font().family(), ProgramFontFamily());
}

// Fails in the hook that a click on the right button runs, so the exception starts inside Qt's
// event handling. The inherited constructors let Add build it like any other edit.
class TThrowingButtonEdit : public TGWTextEdit {
public:
  using TGWTextEdit::TGWTextEdit;

protected:
  void DoRightButtonClick() override { throw std::runtime_error("kaputt"); }
};

// Fails at the point where a click on a check box changes the item.
class TThrowingCheckList : public TGWAdvancedListbox {
public:
  using TGWAdvancedListbox::TGWAdvancedListbox;

protected:
  void ToggleCheck(int) override { throw std::runtime_error("kaputt"); }
};

// Qt does not support exceptions passing through its event handling, so each control has to catch
// them itself and report the text in a message box.
TEST_F(EditVariants, NoExceptionLeavesAButtonOrACheckBox) {
  auto* edit = Add<TThrowingButtonEdit>();
  edit->ShowButton(TGWCustomEdit::RightIndex, TGWEditGlyph::Ellipsis);
  ClickAt(edit, edit->ButtonRect(TGWCustomEdit::RightIndex));
  auto* list = Add<TThrowingCheckList>(10, 40);
  list->AddItem("Damen", "", false);
  ClickAt(list->viewport(), list->CheckBoxRect(list->visualItemRect(list->item(0))));
  // Stops the test unless both reports are there, as the two entries are read by index next.
  ASSERT_EQ(Messages->Shown.size(), 2u);
  EXPECT_EQ(Messages->Shown[0].Text, "kaputt");
  EXPECT_EQ(Messages->Shown[1].Text, "kaputt");
}

}  // namespace

}  // namespace edit_variants_test
