// The input controls: key rules, exit checks with their texts, the error
// bubble's placement, paste, Escape, and two refused edits side by side.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "InputWindowTest.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWControlsDX.h"
#include "controls/GWEditControls.h"
#include "controls/GWEditVariants.h"
#include "platform/guiapi/MessageService.h"

namespace edit_controls_test {

namespace {

class EditControls : public TInputWindowTest {
 protected:
  // An editable combo box like the receiver's, holding its first address
  // and with the focus, as the operator finds it on entering the field.
  TGWCombobox* AddReceiverCombo() {
    auto* combo = Add<TGWCombobox>(10, 10);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems({"- Bitte auswaehlen -", "127.0.0.1", "gamma.example"});
    combo->setCurrentIndex(1);
    combo->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    return combo;
  }
};

struct TIntegerKeyCase {
  const char* Before;
  int Cursor;
  bool Negative;
  char Key;
  const char* After;
  std::optional<int> Value;
};

TEST_F(EditControls, IntegerKeyTable) {
  const TIntegerKeyCase cases[] = {
      {"", 0, false, '-', "", std::nullopt},          // no negatives
      {"", 0, false, '+', "+", std::nullopt},         // a lone sign may start
      {"", 0, true, '-', "-", std::nullopt},
      {"12", 2, false, 'a', "12", 12},
      {"12", 2, false, '3', "123", 123},
      {"12", 1, true, '-', "12", 12},                 // sign only in front
      {"-5", 0, true, '-', "-5", -5},                 // one sign
      {"2147483647", 10, false, '0', "2147483647", 2147483647},  // overflow keeps both
  };
  for (const TIntegerKeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.Before) + " + " + c.Key);
    auto* edit = Add<TGWIntegerEdit>(10, 10);
    edit->NegativErlaubt = c.Negative;
    if (*c.Before) edit->SetValue(std::stoi(c.Before));
    edit->setCursorPosition(c.Cursor);
    const int beeps = Messages->Beeps;
    QTest::keyClick(edit, c.Key);
    EXPECT_EQ(edit->text(), c.After);
    EXPECT_EQ(edit->Value(), c.Value);
    EXPECT_EQ(Messages->Beeps - beeps, QString(c.After) == c.Before ? 1 : 0);
    delete edit;
  }
}

TEST_F(EditControls, FullEditRefusesKeysEvenOverASelection) {
  auto* edit = Add<TGWTextEdit>(10, 10);
  edit->SetMaxLength(3);
  edit->setText("abc");
  edit->selectAll();
  QTest::keyClick(edit, 'x');
  EXPECT_EQ(edit->text(), "abc");
  EXPECT_EQ(Messages->Beeps, 1);
}

struct TExitCase {
  const char* Text;
  int Min, Max;
  bool Negative;
  const char* After;
  std::optional<int> Value;
  const char* Error;
};

TEST_F(EditControls, IntegerExitTable) {
  const TExitCase cases[] = {
      {"25", 1, 10, false, "10", 10, ""},
      {"25", 0, 0, false, "25", 25, ""},
      {"-3", 1, 10, false, "-3", std::nullopt, "Ungueltige Eingabe"},
      {"-", 0, 0, true, "-", std::nullopt, "Ungueltige Eingabe"},
      {" 7 ", 0, 0, false, "7", 7, ""},
      {"   ", 0, 0, false, "", std::nullopt, ""},
  };
  for (const TExitCase& c : cases) {
    SCOPED_TRACE(c.Text);
    auto* edit = Add<TGWIntegerEdit>(10, 10);
    edit->MinValue = c.Min;
    edit->MaxValue = c.Max;
    edit->NegativErlaubt = c.Negative;
    edit->setText(c.Text);
    Leave(edit, Other);
    EXPECT_EQ(edit->text(), c.After);
    if (!*c.Error) { EXPECT_EQ(edit->Value(), c.Value); }
    EXPECT_EQ(BubbleText(edit), c.Error);
    EXPECT_EQ(GWIsFormatFehler(edit), *c.Error != 0);
    EXPECT_EQ(QApplication::focusWidget(), *c.Error ? static_cast<QWidget*>(edit) : Other);
    delete edit;
  }
}

TEST_F(EditControls, TextExitReportsTheMaximumLength) {
  auto* edit = Add<TGWTextEdit>(10, 10);
  edit->setText("abcdef");
  edit->SetMaxLength(3);
  Leave(edit, Other);
  EXPECT_EQ(BubbleText(edit), "Maximale Laenge der Eingabe: 3");
  edit->setText("abc");
  Leave(edit, Other);
  EXPECT_EQ(BubbleText(edit), "");
  EXPECT_FALSE(GWIsFormatFehler(edit));
}

TEST_F(EditControls, TimeEditKeysAndExit) {
  auto* edit = Add<TGWWKZeitEdit>(10, 10);
  QTest::keyClick(edit, '+');
  QTest::keyClick(edit, '-');
  QTest::keyClick(edit, 'x');
  EXPECT_EQ(edit->text(), "");
  EXPECT_EQ(Messages->Beeps, 3);
  QTest::keyClicks(edit, "1:02:03");
  EXPECT_EQ(edit->text(), "1:02:03");
  Leave(edit, Other);
  EXPECT_EQ(BubbleText(edit), "");
  EXPECT_EQ(edit->Wert(), 372300);
  // A negative time without leave to show one.
  edit->setText("-1:00");
  Leave(edit, Other);
  EXPECT_EQ(BubbleText(edit), "Ungueltige Eingabe");
  edit->SetWKZeitAbs(true);
  edit->setText("-1:00");
  Leave(edit, Other);
  EXPECT_EQ(BubbleText(edit), "");
  edit->setText("  ");
  Leave(edit, Other);
  EXPECT_EQ(edit->Wert(), WKZeitNull);
  EXPECT_TRUE(GWIsNull(edit));
}

TEST_F(EditControls, PasteFollowsTheKeyRules) {
  auto* edit = Add<TGWIntegerEdit>(10, 10);
  edit->SetValue(12);
  edit->setFocus();
  QApplication::clipboard()->setText("3a");
  QTest::keySequence(edit, QKeySequence::Paste);
  EXPECT_EQ(edit->text(), "12");
  EXPECT_EQ(edit->Value(), 12);
  EXPECT_EQ(Messages->Beeps, 1);
  QApplication::clipboard()->setText("34");
  QTest::keySequence(edit, QKeySequence::Paste);
  EXPECT_EQ(edit->text(), "1234");
  EXPECT_EQ(edit->Value(), 1234);
}

TEST_F(EditControls, EscapeUndoesFirstThenBelongsToTheWindow) {
  auto* edit = Add<TGWTextEdit>(10, 10);
  edit->setFocus();
  QTest::keyClicks(edit, "ab");
  QKeyEvent first(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(edit, &first);
  EXPECT_TRUE(first.isAccepted());
  EXPECT_EQ(edit->text(), "");
  QKeyEvent second(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(edit, &second);
  EXPECT_FALSE(second.isAccepted());
}

// Escape takes back only what was typed since the field was entered: what
// was typed before the field was left, or kept by the window, stays, and
// the value is the text's again after a taking back.
TEST_F(EditControls, EscapeTakesBackOnlyWhatWasTypedSinceTheFieldWasEntered) {
  struct TCase {
    const char* Name;
    std::function<void(TGWIntegerEdit*, QWidget*)> AfterTyping;
    const char* AfterEscape;
    std::optional<int> Value;
  };
  const TCase cases[] = {
      {"still in the field", [](TGWIntegerEdit*, QWidget*) {}, "10000", 10000},
      {"left and entered again",
       [](TGWIntegerEdit* AEdit, QWidget* AOther) {
         Leave(AEdit, AOther);
         AEdit->setFocus(Qt::MouseFocusReason);
         QApplication::processEvents();
       },
       "27191", 27191},
      {"kept by the window", [](TGWIntegerEdit* AEdit, QWidget*) { AEdit->KeepChanges(); }, "27191", 27191},
      {"back from another window",
       [](TGWIntegerEdit* AEdit, QWidget*) {
         QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
         QApplication::sendEvent(AEdit, &out);
         QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
         QApplication::sendEvent(AEdit, &in);
       },
       "10000", 10000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* edit = Add<TGWIntegerEdit>(10, 10);
    edit->SetValue(10000);
    edit->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    edit->selectAll();
    QTest::keyClicks(edit, "27191");
    ASSERT_EQ(edit->text(), "27191");
    c.AfterTyping(edit, Other);
    edit->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), c.AfterEscape);
    EXPECT_EQ(edit->Value(), c.Value);
    delete edit;
  }
}

// Escape brings back the text the field held when it was entered, however
// many steps the edit took, corrections and a refused paste or exit
// among them; a second Escape, with nothing left to take back, is the
// window's key.
TEST_F(EditControls, EscapeBringsBackTheEnteredTextAfterAnEditWithCorrections) {
  struct TCase {
    const char* Name;
    std::function<void(TGWIntegerEdit*, QWidget*)> Edit;
  };
  const auto keys = [](std::initializer_list<Qt::Key> AList) {
    return [AKeys = std::vector<Qt::Key>(AList)](TGWIntegerEdit* AEdit, QWidget*) {
      for (Qt::Key key : AKeys) QTest::keyClick(AEdit, key);
    };
  };
  using Qt::Key_End, Qt::Key_Home, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Left, Qt::Key_5, Qt::Key_7,
      Qt::Key_9;
  const TCase cases[] = {
      {"End, BackSpace, 5", keys({Key_End, Key_Backspace, Key_5})},
      {"End, 7, BackSpace", keys({Key_End, Key_7, Key_Backspace})},
      {"End, 7, 9, BackSpace, 5", keys({Key_End, Key_7, Key_9, Key_Backspace, Key_5})},
      {"Home, Delete, Delete, 9", keys({Key_Home, Key_Delete, Key_Delete, Key_9})},
      {"End, Left, 7, Delete, BackSpace", keys({Key_End, Key_Left, Key_7, Key_Delete, Key_Backspace})},
      {"End, 5, undo, 7", [](TGWIntegerEdit* AEdit, QWidget*) {
         QTest::keyClick(AEdit, Qt::Key_End);
         QTest::keyClick(AEdit, Qt::Key_5);
         QTest::keySequence(AEdit, QKeySequence::Undo);
         QTest::keyClick(AEdit, Qt::Key_7);
       }},
      {"End, 5, a refused paste", [](TGWIntegerEdit* AEdit, QWidget*) {
         QTest::keyClick(AEdit, Qt::Key_End);
         QTest::keyClick(AEdit, Qt::Key_5);
         QApplication::clipboard()->setText("x");
         QTest::keySequence(AEdit, QKeySequence::Paste);
       }},
      // The paste's first key goes in before its second is refused; the
      // text it puts back is still the operator's edit.
      {"End, 5, a paste refused after its first key", [](TGWIntegerEdit* AEdit, QWidget*) {
         QTest::keyClick(AEdit, Qt::Key_End);
         QTest::keyClick(AEdit, Qt::Key_5);
         QApplication::clipboard()->setText("7x");
         QTest::keySequence(AEdit, QKeySequence::Paste);
         ASSERT_EQ(AEdit->text(), "420015");
       }},
      {"all replaced by a sign, the exit refused", [](TGWIntegerEdit* AEdit, QWidget* AOther) {
         AEdit->selectAll();
         QTest::keyClick(AEdit, Qt::Key_Minus);
         Leave(AEdit, AOther);
         for (int i = 0; i < 3; ++i) QApplication::processEvents();
         ASSERT_EQ(QApplication::focusWidget(), AEdit);
         ASSERT_EQ(BubbleText(AEdit), "Ungueltige Eingabe");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* edit = Add<TGWIntegerEdit>(10, 10);
    edit->NegativErlaubt = true;
    edit->SetValue(42001);
    edit->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    c.Edit(edit, Other);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(edit, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(edit->text(), "42001");
    EXPECT_EQ(edit->Value(), 42001);
    EXPECT_FALSE(edit->isUndoAvailable());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(edit, &again);
    EXPECT_FALSE(again.isAccepted());
    delete edit;
  }
}

// A text the window sets while the operator is in the field is what Escape
// comes back to.
TEST_F(EditControls, EscapeComesBackToATextTheWindowSetDuringTheEdit) {
  auto* edit = Add<TGWIntegerEdit>(10, 10);
  edit->SetValue(42001);
  edit->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QTest::keyClick(edit, Qt::Key_5);
  edit->SetValue(10000);
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClick(edit, Qt::Key_7);
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(edit->text(), "10000");
  EXPECT_EQ(edit->Value(), 10000);
}

// The receiver's combo box follows a text the window sets while the
// operator is in it, as a line edit does, whether the window sets the text
// or chooses an item: Escape comes back to that text and its item. The
// operator's next change may come as a key or from an input method (a
// composed character), which brings no key to the field: the box follows
// the window's text when it is set, not only at the next key.
TEST_F(EditControls, EscapeInAComboBoxComesBackToATextTheWindowSetDuringTheEdit) {
  struct TCase {
    const char* Name;
    std::function<void(QComboBox*)> WindowSets;
    const char* Text;
    int Index;
  };
  const TCase windowSets[] = {
      {"the window sets the text", [](QComboBox* c) { c->setEditText("10.0.0.2"); }, "10.0.0.2", 1},
      {"the window chooses an item", [](QComboBox* c) { c->setCurrentIndex(2); }, "gamma.example", 2},
  };
  const std::pair<const char*, std::function<void(QComboBox*)>> operatorTypes[] = {
      {"a key", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_7); }},
      {"an input method",
       [](QComboBox* c) {
         QInputMethodEvent composed;
         composed.setCommitString("7");
         QApplication::sendEvent(c, &composed);
       }},
  };
  for (const auto& [how, types] : operatorTypes) {
    for (const TCase& c : windowSets) {
      SCOPED_TRACE(std::string(c.Name) + ", then the operator types with " + how);
      auto* combo = AddReceiverCombo();
      QTest::keyClick(combo, Qt::Key_End);
      QTest::keyClick(combo, Qt::Key_5);
      c.WindowSets(combo);
      combo->lineEdit()->end(false);
      types(combo);
      ASSERT_EQ(combo->currentText(), QString(c.Text) + "7");
      QTest::keyClick(combo, Qt::Key_Escape);
      EXPECT_EQ(combo->currentText(), c.Text);
      EXPECT_EQ(combo->currentIndex(), c.Index);
      delete combo;
    }
  }
}

// An item chosen in an editable combo box with the arrow keys, the wheel
// or the open list is the operator's edit as a typed text is: Escape brings
// back the text and the item the field held when it was entered, and a
// second Escape is the window's. Choosing the same item leaves nothing to
// take back.
TEST_F(EditControls, EscapeTakesBackAnItemChosenFromAComboBoxsList) {
  struct TCase {
    const char* Name;
    std::function<void(QComboBox*)> Choose;
    int Chosen;  // -1: the item held
  };
  const auto pick = [](int AIndex) {
    return [AIndex](QComboBox* ACombo) {
      ACombo->showPopup();
      QAbstractItemView* list = ACombo->view();
      list->setCurrentIndex(list->model()->index(AIndex, 0));
      QTest::keyClick(list, Qt::Key_Return);
    };
  };
  const auto wheel = [](int ADelta) {
    return [ADelta](QComboBox* ACombo) {
      const QPointF at(10, 10);
      QWheelEvent turn(at, ACombo->mapToGlobal(at), QPoint(), QPoint(0, ADelta), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
      QApplication::sendEvent(ACombo, &turn);
    };
  };
  const TCase cases[] = {
      {"Down", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_Down); }, 2},
      {"Up", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_Up); }, 0},
      {"typed, then Down", [](QComboBox* c) {
         QTest::keyClick(c, Qt::Key_End);
         QTest::keyClick(c, Qt::Key_5);
         QTest::keyClick(c, Qt::Key_Down);
       }, 2},
      {"the wheel", wheel(-120), 2},
      {"a pick from the open list", pick(2), 2},
      {"the placeholder picked", pick(0), 0},
      {"the same item picked", pick(1), -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* combo = AddReceiverCombo();
    combo->resize(150, 23);
    c.Choose(combo);
    QApplication::processEvents();
    ASSERT_EQ(combo->currentIndex(), c.Chosen < 0 ? 1 : c.Chosen);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(combo, &escape);
    EXPECT_EQ(escape.isAccepted(), c.Chosen >= 0);
    EXPECT_EQ(combo->currentText(), "127.0.0.1");
    EXPECT_EQ(combo->currentIndex(), 1);
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(combo, &again);
    EXPECT_FALSE(again.isAccepted());
    delete combo;
  }
}

// Every kind of field an operator types into: entered with the text the
// window gave it, edited, Escape brings that text back and a second Escape
// is the window's.
TEST_F(EditControls, EscapeBringsBackTheEnteredTextInEveryKindOfField) {
  struct TCase {
    const char* Name;
    std::function<QWidget*(QWidget*)> Make;
    std::function<QString(QWidget*)> Text;
  };
  const auto lineText = [](QWidget* AField) { return static_cast<QLineEdit*>(AField)->text(); };
  const auto comboText = [](QWidget* AField) { return static_cast<QComboBox*>(AField)->currentText(); };
  const auto editable = [](QComboBox* ACombo) {
    ACombo->setEditable(true);
    ACombo->setInsertPolicy(QComboBox::NoInsert);
    ACombo->addItem("- Bitte auswaehlen -");
    ACombo->addItem("127.0.0.1");
    ACombo->setCurrentIndex(1);
    return ACombo;
  };
  const TCase cases[] = {
      {"text edit",
       [](QWidget* AParent) {
         auto* edit = new TGWTextEdit(AParent);
         edit->setText("127.0.0.1");
         return edit;
       },
       lineText},
      {"receiver combo box", [&](QWidget* AParent) { return editable(new TGWCombobox(AParent)); }, comboText},
      {"font size combo box",
       [](QWidget* AParent) {
         auto* combo = new TGWFontSizeCombobox(AParent);
         combo->SetFontSize(12);
         return combo;
       },
       comboText},
      {"grid editor",
       [](QWidget* AParent) {
         auto* edit = new TGWDXIntegerEdit(AParent);
         edit->SetEditValue(Variant(12));
         return edit;
       },
       lineText},
      {"plain line edit",
       [](QWidget* AParent) {
         auto* edit = new QLineEdit("127.0.0.1", AParent);
         KeepEntryText(edit);
         return edit;
       },
       lineText},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QWidget* field = c.Make(Window.get());
    field->setGeometry(10, 10, 120, 21);
    field->show();
    field->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QString entered = c.Text(field);
    ASSERT_FALSE(entered.isEmpty());
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_5);
    ASSERT_EQ(c.Text(field), entered + "5");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(c.Text(field), entered);
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &again);
    EXPECT_FALSE(again.isAccepted());
    delete field;
  }
}

// A window may set a combo box's text with the box's signals held while
// the box has the focus (filling its list at the start, say); the
// operator's edit starts from that text, and Escape brings it back.
TEST_F(EditControls, EscapeBringsBackATextTheWindowSetWithTheFieldsSignalsHeld) {
  auto* combo = new TGWCombobox(Window.get());
  combo->setEditable(true);
  combo->setGeometry(10, 10, 120, 21);
  combo->show();
  combo->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  {
    const QSignalBlocker quiet(combo);
    combo->addItem("127.0.0.1");
    combo->setCurrentIndex(0);
  }
  QTest::keyClick(combo, Qt::Key_End);
  QTest::keyClick(combo, Qt::Key_X);
  ASSERT_EQ(combo->currentText(), "127.0.0.1x");
  QTest::keyClick(combo, Qt::Key_Escape);
  EXPECT_EQ(combo->currentText(), "127.0.0.1");
}

// Delete comes from X11 with the character U+007F, which no key rule may
// refuse: it removes a character in every edit kind, as BackSpace does.
TEST_F(EditControls, DeleteRemovesACharacterInEveryEditKind) {
  struct TCase {
    const char* Name;
    std::function<TGWCustomEdit*(QWidget*)> Make;
    const char* AfterHomeDelete;
  };
  const TCase cases[] = {
      {"integer edit",
       [](QWidget* AParent) {
         auto* edit = new TGWIntegerEdit(AParent);
         edit->SetValue(45371);
         return edit;
       },
       "5371"},
      {"time edit",
       [](QWidget* AParent) {
         auto* edit = new TGWWKZeitEdit(AParent);
         edit->setText("12:34:56");
         return edit;
       },
       "2:34:56"},
      {"spin edit",
       [](QWidget* AParent) {
         auto* edit = new TGWSpinEdit(AParent);
         edit->SetValue(150);
         return edit;
       },
       "50"},
      {"date edit",
       [](QWidget* AParent) {
         auto* edit = new TGWDateEdit(AParent);
         edit->setText("24.12.2026");
         return edit;
       },
       "4.12.2026"},
      {"full text edit",
       [](QWidget* AParent) {
         auto* edit = new TGWTextEdit(AParent);
         edit->SetMaxLength(4);
         edit->setText("abcd");
         return edit;
       },
       "bcd"},
  };
  const auto pressDelete = [](QWidget* AEdit) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
    QApplication::sendEvent(AEdit, &press);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TGWCustomEdit* edit = c.Make(Window.get());
    edit->show();
    edit->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const int beeps = Messages->Beeps;
    edit->home(false);
    pressDelete(edit);
    EXPECT_EQ(edit->text(), c.AfterHomeDelete);
    edit->selectAll();
    pressDelete(edit);
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(Messages->Beeps, beeps);
    delete edit;
  }
}

TEST_F(EditControls, TwoRefusedEditsDoNotPullTheFocusToAndFro) {
  auto* first = Add<TGWIntegerEdit>(10, 10);
  auto* second = Add<TGWIntegerEdit>(10, 40);
  first->NegativErlaubt = second->NegativErlaubt = true;
  first->setText("-");
  second->setText("-");
  Leave(first, second);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), first);
  EXPECT_EQ(BubbleText(first), "Ungueltige Eingabe");
  EXPECT_EQ(BubbleText(second), "");
  // Once the first is mended, the second checks itself when it is left.
  first->setText("5");
  Leave(first, second);
  Leave(second, Other);
  EXPECT_EQ(BubbleText(second), "Ungueltige Eingabe");
  EXPECT_EQ(QApplication::focusWidget(), second);
}

struct TBubbleCase {
  QRect Control;
  bool Above;
  bool AtRight;
};

TEST_F(EditControls, BubbleStaysInsideItsParent) {
  const TBubbleCase cases[] = {
      {QRect(10, 10, 120, 21), false, false},
      {QRect(10, 178, 120, 21), true, false},
      {QRect(250, 10, 120, 21), false, true},
  };
  for (const TBubbleCase& c : cases) {
    auto* edit = Add<TGWTextEdit>(0, 0);
    edit->setGeometry(c.Control);
    ASSERT_TRUE(GWShowFehler(edit, "Eingabe fehlt"));
    const QRect bubble = edit->FehlerHintPanel()->geometry();
    EXPECT_EQ(bubble.top(), c.Above ? c.Control.top() - bubble.height() : c.Control.bottom() + 1);
    EXPECT_EQ(bubble.left(), c.AtRight ? 300 - bubble.width() - 2 : c.Control.left() + 1);
    EXPECT_FALSE(GWIsFormatFehler(edit));  // a dialog's mark, not the edit's own
    GWHideFehler(edit);
    EXPECT_FALSE(edit->FehlerHintPanel()->isVisible());
    delete edit;
  }
  EXPECT_FALSE(GWShowFehler(Other, "Eingabe fehlt"));
  EXPECT_FALSE(GWIsNull(Other));
}

class TThrowingEdit : public TGWTextEdit {
public:
  using TGWTextEdit::TGWTextEdit;

protected:
  bool IsValidKey(QChar) override { throw std::runtime_error("kaputt"); }
  bool CheckText() override { throw std::runtime_error("kaputt"); }
};

TEST_F(EditControls, NoExceptionLeavesTheEdit) {
  auto* edit = Add<TThrowingEdit>(10, 10);
  QTest::keyClick(edit, 'a');
  edit->setText("b");
  Leave(edit, Other);
  ASSERT_EQ(Messages->Shown.size(), 2u);
  EXPECT_EQ(Messages->Shown[0].Text, "kaputt");
}

}  // namespace

}  // namespace edit_controls_test
