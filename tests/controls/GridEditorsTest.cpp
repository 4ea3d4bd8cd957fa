// The grid editors as widgets: the edit value behind the text, the check on
// Enter and in a grid cell (bad input refused, nothing thrown), Value while
// typing, pasting, the kept selection, property changes, and the editors'
// registration with their filter helpers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "ControlsTestApp.h"
#include "controls/GWControlsDX.h"
#include "foundation/WKZeit.h"

namespace grid_editors_test {

namespace {

// Runs the integer and time editors through typed, pasted and code-set text and checks what
// becomes of the text and of the edit value behind it. Text that reads becomes the value through
// ValidateEdit, Enter or leaving the editor; text that ValidateEdit refuses stays visible, keeps
// the old value and raises the error flag. The cell tests send input through the delegate into a
// model. EnsureControlsApp has to run before the first widget is built. An editor without a hint
// panel counts as showing no error.
bool ErrorShown(const TGWDXCustomEdit& AEdit) { return AEdit.FehlerHintPanel() && AEdit.FehlerHintPanel()->IsFehler; }

// Shows the widget in an active window so that it can hold the focus.
bool Focus(QWidget& AWidget) {
  // A widget gets the focus in an active window, so showing and activating come first; the events
  // then run so that the change has arrived before it is asked about. False tells callers to skip.
  AWidget.window()->show();
  QApplication::setActiveWindow(AWidget.window());
  AWidget.setFocus();
  QApplication::processEvents();
  return AWidget.hasFocus();
}

TEST(GridEditors, ValidateEditTakesReadableTextsOnly) {
  EnsureControlsApp();
  struct TCase {
    bool Time;
    const char* Text;
    bool Reads;
    int Value;  // the edit value afterwards (the old one when refused)
  };
  // Times count hundredths of a second: 1:02:03 is 3723 seconds, hence 372300. 2147483648 is one
  // more than a 32-bit int holds. Blanks around a number are accepted, and an empty time is valid
  // and gives WKZeitNull.
  const TCase cases[] = {{false, " 42 ", true, 42},        {false, "-7", true, -7},
                         {false, "4x", false, 5},           {false, "2147483648", false, 5},
                         {true, "1:02:03", true, 372300},   {true, "", true, WKZeitNull},
                         {true, "zehn", false, 5},          {true, "1:02:03:04:05", false, 5}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::unique_ptr<TGWDXCustomEdit> edit;
    if (c.Time)
      edit = std::make_unique<TGWDXWKZeitEdit>();
    else
      edit = std::make_unique<TGWDXIntegerEdit>();
    // Set before the text so that a refusal shows: finding 5 again means ValidateEdit left the
    // edit value alone.
    edit->SetEditValue(Variant(5));
    edit->setText(c.Text);
    bool reads = false;
    EXPECT_NO_THROW(reads = edit->ValidateEdit());
    EXPECT_EQ(reads, c.Reads);
    EXPECT_EQ(edit->EditValue().AsInteger(), c.Value);
    EXPECT_EQ(ErrorShown(*edit), !c.Reads);
    if (!c.Reads) { EXPECT_EQ(edit->text(), c.Text) << "a refused text stays for the user to mend"; }
  }
}

// The counter sees the Enter keys that were let through. The bad time leaves it at 0; the readable
// one raises it to 1 and also clears the error flag, so an earlier refusal does not stick.
TEST(GridEditors, EnterOnABadTextKeepsItAndSendsNothingOn) {
  EnsureControlsApp();
  TGWDXWKZeitEdit edit;
  int entered = 0;
  QObject::connect(&edit, &QLineEdit::returnPressed, [&] { ++entered; });
  edit.setText("1:99:99:99");
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(entered, 0);
  EXPECT_TRUE(ErrorShown(edit));
  edit.setText("1:00");
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(entered, 1);
  EXPECT_FALSE(ErrorShown(edit));
  EXPECT_EQ(edit.Value(), 6000);
}

// Value has two sources: the text itself while the editor has the focus and the text is modified,
// otherwise the validated edit value. The steps move between the two, so their order matters.
TEST(GridEditors, ValueReadsTheTypedTextUntilItIsValidated) {
  EnsureControlsApp();
  QWidget window;
  auto* number = new TGWDXIntegerEdit(&window);
  auto* time = new TGWDXWKZeitEdit(&window);
  number->SetValue(8);
  time->SetValue(6000);
  EXPECT_EQ(number->Value(), 8);
  EXPECT_EQ(time->Value(), 6000);
  number->SetEditValue(Variant(std::string("abc")));
  EXPECT_EQ(number->Value(), 0) << "a stored text that is no number";
  time->SetEditValue(Variant::Null());
  EXPECT_EQ(time->Value(), WKZeitNull);
  if (!Focus(*number)) GTEST_SKIP() << "this platform gives no window the focus";
  QTest::keyClicks(number, "12");
  EXPECT_EQ(number->Value(), 12) << "focused and modified: the typed text counts";
  QTest::keyClick(number, Qt::Key_Return);
  number->setText("99");  // by code: not typed, so the validated value counts
  EXPECT_EQ(number->Value(), 12);
  ASSERT_TRUE(Focus(*time));
  QTest::keyClicks(time, "1:0");
  EXPECT_EQ(time->Value(), time->EditValueOf("1:0").AsInteger());
  time->setText("1:99:99:99");
  // QLineEdit::setText clears the modified flag, so it is set by hand to make the text count as
  // typed.
  time->setModified(true);
  EXPECT_EQ(time->Value(), WKZeitNull) << "a typed text that is no time";
}

// The null text is display, not content: it gives way to an empty field when the focus arrives, so
// the typed 3 stands alone and is stored as 3 when the focus moves on.
TEST(GridEditors, NullShowsEmptyWhileFocusedAndTheNullTextOtherwise) {
  EnsureControlsApp();
  QWidget window;
  auto* number = new TGWDXIntegerEdit(&window);
  auto* other = new QLineEdit(&window);
  number->Properties.NullString = "(leer)";
  number->SetEditValue(Variant::Null());
  EXPECT_EQ(number->text(), "(leer)");
  EXPECT_TRUE(GWIsNull(number)) << "the null text counts as empty";
  if (!Focus(*number)) GTEST_SKIP() << "this platform gives no window the focus";
  EXPECT_EQ(number->text(), "");
  QTest::keyClicks(number, "3");
  ASSERT_TRUE(Focus(*other));
  EXPECT_EQ(number->EditValue().AsInteger(), 3) << "leaving takes the typed value";
  number->SetEditValue(Variant::Null());
  EXPECT_EQ(number->text(), "(leer)");
}

// Closing a window deactivates its focused editor; that is no leaving of
// the editor, and checking a bad text then would raise the error bubble on
// a window being torn down.
TEST(GridEditors, ClosingTheWindowOverABadTypedTextIsQuiet) {
  EnsureControlsApp();
  auto window = std::make_unique<QWidget>();
  auto* time = new TGWDXWKZeitEdit(window.get());
  if (!Focus(*time)) GTEST_SKIP() << "this platform gives no window the focus";
  QTest::keyClicks(time, "1:99:99:99");
  // The window owns the editor and destroys it here, with its bad text still modified; the pointer
  // time must not be used afterwards.
  EXPECT_NO_THROW(window.reset());
}

TEST(GridEditors, PastedNumbersAreTrimmedWithTheCaretAtTheEnd) {
  EnsureControlsApp();
  TGWDXIntegerEdit edit;
  QApplication::clipboard()->setText(QStringLiteral("  42 "));
  if (QApplication::clipboard()->text() != "  42 ") GTEST_SKIP() << "no clipboard on this platform";
  QTest::keySequence(&edit, QKeySequence::Paste);
  EXPECT_EQ(edit.text(), "42");
  EXPECT_EQ(edit.cursorPosition(), 2);
  int asked = 0;
  // The comma operator counts the question, then answers false to refuse the edit. One paste and
  // one typed key make the 2 expected below.
  edit.OnStartEditing = [&] { return ++asked, false; };
  edit.setText("");
  QTest::keySequence(&edit, QKeySequence::Paste);
  QTest::keyClicks(&edit, "7");
  EXPECT_EQ(edit.text(), "") << "editing refused: pasting and typing are dropped";
  EXPECT_EQ(asked, 2);
}

TEST(GridEditors, TextSetByCodeKeepsTheSelection) {
  EnsureControlsApp();
  TGWDXIntegerEdit edit;
  edit.setText("1234");
  // Start 1 and length 2 select "23"; the same positions in the new text hold "67", so the range
  // is kept, not the characters.
  edit.setSelection(1, 2);
  edit.SetTextKeepSelection("5678");
  QApplication::processEvents();
  EXPECT_EQ(edit.selectedText(), "67");
}

TEST(GridEditors, PropertyChangesShowTheValueAnew) {
  EnsureControlsApp();
  TGWDXWKZeitEdit edit;
  edit.SetValue(372300);
  const QString before = edit.text();
  edit.SetWKZeitFormat(static_cast<int>(TWKZeitFormat::MMMSS));
  EXPECT_NE(edit.text(), before);
  // Comparing with DisplayTextOf ties the text to the new format without fixing its exact layout
  // here.
  EXPECT_EQ(edit.text(), edit.DisplayTextOf(Variant(372300)));
  EXPECT_EQ(edit.Value(), 372300);
}

TEST(GridEditors, AssignCopiesAllButTheOwnErrorTextFlag) {
  TGWWKZeitEditProperties source;
  source.NegativErlaubt = true;
  source.WKZeitAbs = true;
  source.WKNullzeit = 0;
  source.WKZeitFormat = 4;
  source.FncKen = 3;
  source.ShowSIErrText = true;
  TGWWKZeitEditProperties target;
  target.Assign(source);
  EXPECT_TRUE(target.NegativErlaubt && target.WKZeitAbs);
  EXPECT_EQ(target.WKNullzeit, 0);
  EXPECT_EQ(target.WKZeitFormat, 4);
  EXPECT_EQ(target.FncKen, 3);
  EXPECT_FALSE(target.ShowSIErrText);
}

// Edits a cell of a real view: the view's own key and focus handling runs.
struct TAppFirst {
  // A base class is constructed before the members of a derived one, so the application exists
  // when the view is built; a call in the TCellFixture body would come too late.
  TAppFirst() { EnsureControlsApp(); }
};

struct TCellFixture : TAppFirst {
  TCellFixture() : Model(2, 1) {
    Model.setData(Model.index(0, 0), 6000);
    Model.setData(Model.index(1, 0), 4500);
    Delegate.EditorFor = ceWKZeit;
    View.setModel(&Model);
    View.setItemDelegate(&Delegate);
    View.show();
  }
  // Returns null when no time editor was opened, so callers assert on the result before using it.
  TGWDXWKZeitEdit* Open(int ARow) {
    View.setCurrentIndex(Model.index(ARow, 0));
    View.edit(Model.index(ARow, 0));
    return View.findChild<TGWDXWKZeitEdit*>();
  }
  // The view does not own its model or delegate. Declared ahead of it, they are destroyed after
  // it, so it does not outlive them.
  QStandardItemModel Model;
  TGWDXEditDelegate Delegate;
  QTableView View;
};

TEST(GridEditDelegate, CellsShowTimesAndBadInputNeverReachesTheCell) {
  TCellFixture f;
  EXPECT_EQ(f.Delegate.displayText(6000, QLocale()).toStdString(), "1:00");
  EXPECT_EQ(f.Delegate.displayText(QVariant(), QLocale()), "");
  TGWDXWKZeitEdit* editor = f.Open(0);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text().toStdString(), "1:00");
  editor->setText("zehn");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(f.View.findChild<TGWDXWKZeitEdit*>(), editor) << "the editor stays open on a bad time";
  EXPECT_TRUE(ErrorShown(*editor));
  EXPECT_EQ(f.Model.data(f.Model.index(0, 0)).toInt(), 6000);
  editor->setText("0:50");
  QTest::keyClick(editor, Qt::Key_Return);
  // Qt's own delegates queue the commit after Enter, so the events must run before the model is
  // read. 0:50 is 50 seconds, stored as 5000.
  QApplication::processEvents();
  EXPECT_EQ(f.Model.data(f.Model.index(0, 0)).toInt(), 5000);
}

// A text that is no number would read as Null and clear the cell; it is
// refused instead.
TEST(GridEditDelegate, ANumberCellIsNotClearedByTextThatIsNoNumber) {
  EnsureControlsApp();
  QStandardItemModel model(1, 1);
  model.setData(model.index(0, 0), 17);
  TGWDXEditDelegate delegate;
  // Declared before the editor, its child: locals die in reverse order, so the unique_ptr deletes
  // the editor first and the host cannot delete it again.
  QWidget host;
  std::unique_ptr<QWidget> editor(delegate.createEditor(&host, {}, model.index(0, 0)));
  auto* number = qobject_cast<TGWDXIntegerEdit*>(editor.get());
  ASSERT_NE(number, nullptr);
  delegate.setEditorData(number, model.index(0, 0));
  // A letter, a number too large for a 32-bit int, and a blank after the sign. Calling
  // setModelData directly leaves out the view and its key handling.
  for (const char* text : {"12x", "99999999999", "- 3"}) {
    SCOPED_TRACE(text);
    number->setText(text);
    delegate.setModelData(number, &model, model.index(0, 0));
    EXPECT_EQ(model.data(model.index(0, 0)).toInt(), 17);
  }
}

TEST(GridEditDelegate, LeavingACellWithABadTimeKeepsTheCell) {
  TCellFixture f;
  TGWDXWKZeitEdit* editor = f.Open(1);
  ASSERT_NE(editor, nullptr);
  editor->setText("x:y");
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  EXPECT_NO_THROW(QApplication::sendEvent(editor, &out));
  QApplication::processEvents();
  EXPECT_EQ(f.Model.data(f.Model.index(1, 0)).toInt(), 4500);
  // processEvents leaves objects marked by deleteLater alone; this delivers their DeferredDelete
  // events, so a closed editor is really gone before the search.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(f.View.findChild<TGWDXWKZeitEdit*>(), nullptr) << "the editor is closed";
  EXPECT_EQ(f.View.findChild<TGWFehlerHintPanel*>(), nullptr) << "and its error bubble with it";
}

TEST(GridEditors, RegisteredOncePerProcessWithTheirFilterHelpers) {
  EnsureControlsApp();
  // The second call must add nothing, as the count of 2 shows. Registration is process-wide, so
  // the filter editors are created before the helpers are removed below.
  RegisterGWDXEditors();
  RegisterGWDXEditors();
  const std::vector<TGWEditPropertiesEntry> entries = RegisteredEditProperties();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Description, "GWDXWKZeitEdit|Orvanta DX WKZeit Editor");
  EXPECT_EQ(entries[1].Description, "GWDXIntegerEdit|Orvanta DX Integer Editor");
  std::unique_ptr<TGWDXCustomEdit> filter = CreateRegisteredFilterEditor(ceInteger, nullptr);
  auto* number = qobject_cast<TGWDXIntegerEdit*>(filter.get());
  ASSERT_NE(number, nullptr);
  EXPECT_TRUE(number->Properties.Nullable);
  EXPECT_FALSE(number->Properties.NegativErlaubt);
  EXPECT_FALSE(number->Properties.MinValue || number->Properties.MaxValue);
  EXPECT_EQ(CreateRegisteredFilterEditor(ceText, nullptr), nullptr);
  // release passes ownership to this test; with no parent to free the editor, the delete below
  // must.
  auto* time = qobject_cast<TGWDXWKZeitEdit*>(CreateRegisteredFilterEditor(ceWKZeit, nullptr).release());
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->Properties.WKZeitFormat, 1);
  EXPECT_EQ(time->Properties.WKNullzeit, WKZeitNull);
  delete time;
  // Shutting down removes the helpers, once; the editors stay listed.
  UnregisterGWDXFilterHelpers();
  UnregisterGWDXFilterHelpers();
  EXPECT_EQ(CreateRegisteredFilterEditor(ceInteger, nullptr), nullptr);
  EXPECT_EQ(RegisteredEditProperties().size(), 2u);
}

}  // namespace

}  // namespace grid_editors_test
