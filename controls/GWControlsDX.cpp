/*
 * Implements the integer and time cell editors, the filter conditions and a row-selecting grid
 * that shows a copy of a dataset's records. An editor keeps its value apart from its text:
 * ValidateEdit turns text into value, SetEditValue goes the other way, and focus changes write the
 * text anew from the value. The grid reloads its copy when the dataset reports a change, then
 * reapplies columns, selection and filter in that order. Two flags, one for reloads and one for
 * user input, decide whether a selection change may alter the "everything selected" state. Editors
 * are handed out through a small registry for filters and through a delegate for cells.
 */
#include "controls/GWControlsDX.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <charconv>
#include <climits>

#include "controls/FlatGridPainter.h"
#include "foundation/WKZeit.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ScopeGuard.h"

// ---- Shared editor behaviour -----------------------------------------------------------

namespace {

// The text after typing AChar at the caret, over the selection.
QString TextAfterTyping(const QLineEdit& AEdit, QChar AChar) {
  // With "12345", the selection "234" and a typed 9, the selection start 1 becomes the caret, the
  // text shrinks to "15" and the result is "195". The edit itself is left alone, so a key can be
  // judged before it takes effect.
  QString text = AEdit.text();
  int caret = AEdit.cursorPosition();
  if (AEdit.hasSelectedText()) {
    caret = AEdit.selectionStart();
    text.remove(caret, static_cast<int>(AEdit.selectedText().size()));
  }
  return text.insert(caret, AChar);
}

// A plus is refused whatever the setting, which agrees with IsIntegerText: that function does not
// read a leading plus either.
bool SignAllowed(QChar AChar, bool ANegativErlaubt) {
  if (AChar == '+') return false;
  if (AChar == '-') return ANegativErlaubt;
  return true;
}

// These keys change the text without bringing a printable character, so keyPressEvent has to ask
// for them separately before it applies the read-only and start-editing checks.
bool IsEditingKey(const QKeyEvent& AEvent) {
  return AEvent.key() == Qt::Key_Backspace || AEvent.key() == Qt::Key_Delete || AEvent.matches(QKeySequence::Cut) ||
         AEvent.matches(QKeySequence::Paste);
}

bool IsEnterKey(const QKeyEvent& AEvent) {
  return AEvent.key() == Qt::Key_Return || AEvent.key() == Qt::Key_Enter;
}

// Null, an unassigned variant and an empty string all count as "no value" for display.
bool IsEmptyValue(const Variant& AValue) {
  return AValue.IsNull() || AValue.IsEmpty() || (AValue.VarType() == varString && AValue.AsString().empty());
}

// Value() of an edit value that is not being typed: a string that does not
// read as a non-zero integer counts as 0.
int StoredValue(const Variant& AValue, int ANullValue) {
  // Only null and unassigned variants give ANullValue. An empty string goes on to IsIntegerText,
  // which reads it as 0.
  if (AValue.IsNull() || AValue.IsEmpty()) return ANullValue;
  if (AValue.VarType() == varString) {
    int number = 0;
    return IsIntegerText(AValue.AsString(), &number) ? number : 0;
  }
  try {
    return AValue.AsInteger();
  } catch (const Exception&) {
    // Not a number: that is the answer, and it counts as 0.
    return 0;
  }
}

}  // namespace

TGWDXCustomEdit::TGWDXCustomEdit(QWidget* AParent) : QLineEdit(AParent), FBubble(this) {
  // The value is the text's again, as an Enter would make it.
  KeepEntryText(this)->AfterTakeBack = [this] { ValidateEdit(); };
}

// The bubble lives beside the editor, so a closed cell editor takes it along.
TGWDXCustomEdit::~TGWDXCustomEdit() {
  if (FBubble.Panel()) delete FBubble.Panel();
}

void TGWDXCustomEdit::SetEditValue(const Variant& AValue) {
  FEditValue = AValue;
  FValidated = false;
  SetTextKeepSelection(DisplayTextFor(FEditValue, hasFocus()));
  // setText would clear the flag by itself, but SetTextKeepSelection skips it when the text is
  // unchanged. Without this line a value set by code could be taken for typed text and validated
  // on leaving.
  setModified(false);
}

// Works in two steps: CheckText names an error, and only a text without one is converted by
// EditValueOf, whose exception counts as an error too. On failure the old value and the typed text
// both stay and the bubble appears. On success the text is written anew from the value, so " 007 "
// in an integer editor without a format becomes "7".
bool TGWDXCustomEdit::ValidateEdit() {
  const QString trimmed = text().trimmed();
  std::string fehler = CheckText(trimmed);
  Variant value;
  if (fehler.empty()) {
    try {
      value = EditValueOf(trimmed);
    } catch (const Exception&) {
      // A text that does not read is the user's typing error, told below.
      fehler = "Ungueltiger Wert";
    }
  }
  if (!fehler.empty()) {
    if (BeepOnError()) QApplication::beep();
    ShowFehler(ToQString(fehler));
    return false;
  }
  HideFehler();
  FEditValue = value;
  // Needed beside the modified flag: when the rewritten text equals the typed one, setText is
  // skipped and the edit remains modified. focusOutEvent then sees from this flag that no second
  // check is due.
  FValidated = true;
  SetTextKeepSelection(DisplayTextFor(FEditValue, hasFocus()));
  return true;
}

// An equal text returns at once, which leaves caret and selection untouched. Otherwise the restore
// has to be posted before setText, because setText drops the selection and moves the caret to the
// end; event() picks the posted restore up.
void TGWDXCustomEdit::SetTextKeepSelection(const QString& AText) {
  if (AText == text()) return;
  PostRestoreSelection(this, this);
  setText(AText);
}

// While the editor has the focus the user's text is not disturbed. The new properties then show
// when focusOutEvent writes the text from the value.
void TGWDXCustomEdit::PropertiesChanged() {
  if (!hasFocus()) SetTextKeepSelection(DisplayTextFor(FEditValue, false));
}

void TGWDXCustomEdit::ShowFehler(const QString& AText) { FBubble.Show(AText); }

void TGWDXCustomEdit::HideFehler() { FBubble.Hide(); }

// Counts as null when nothing but blanks is entered, or when the text is exactly what a null value
// would show in the present focus state, such as the null text of an unfocused integer editor.
bool TGWDXCustomEdit::IsNull() const {
  return text().trimmed().isEmpty() || text() == DisplayTextFor(Variant::Null(), hasFocus());
}

// Tells Value() which source to read: the text while the user is in the middle of typing,
// otherwise the stored value. A successful ValidateEdit ends this state even if the focus stays.
bool TGWDXCustomEdit::TypingUnvalidated() const { return hasFocus() && isModified() && !FValidated; }

void TGWDXCustomEdit::PasteText() { paste(); }

// The handler is asked as long as the text is unmodified, so once the first change is in, further
// keys pass without a question. With no handler set, editing is not refused.
bool TGWDXCustomEdit::StartEditingRefused() { return !isModified() && OnStartEditing && !OnStartEditing(); }

// The restore posted by SetTextKeepSelection arrives here and is consumed; other events take
// QLineEdit's normal way.
bool TGWDXCustomEdit::event(QEvent* AEvent) {
  if (RestoreSelection(AEvent)) return true;
  return QLineEdit::event(AEvent);
}

// The order of the checks matters. A character the editor does not take is turned away first, so
// OnStartEditing is not called for a key that would change nothing. Only then come the read-only
// check, pasting and the check on Enter. What is refused is accepted as an event, so that it does
// not travel on to the parent widget.
void TGWDXCustomEdit::keyPressEvent(QKeyEvent* AEvent) {
  RunGuarded([&] {
    const QString typed = AEvent->text();
    // Shortcuts such as Ctrl+C are no characters here and skip the character check.
    const bool character = typed.size() == 1 && typed[0].isPrint() && !(AEvent->modifiers() & Qt::ControlModifier);
    if (character && !IsValidChar(typed[0])) {
      if (BeepOnError()) QApplication::beep();
      AEvent->accept();
      return;
    }
    // Cursor movement and copying are neither characters nor editing keys, so they still work in a
    // read-only editor.
    if ((character || IsEditingKey(*AEvent)) && (isReadOnly() || StartEditingRefused())) {
      AEvent->accept();
      return;
    }
    if (AEvent->matches(QKeySequence::Paste)) {
      PasteText();
      AEvent->accept();
      return;
    }
    // An Enter on a faulty text ends here and the user stays in the editor. After a good check the
    // key goes on to QLineEdit, which reports it as usual.
    if (IsEnterKey(*AEvent) && ValidateOnEnter() && !ValidateEdit()) {
      AEvent->accept();
      return;
    }
    // A new character makes an earlier check worthless, so the text has to be validated again
    // before it counts as the value.
    if (character) FValidated = false;
    QLineEdit::keyPressEvent(AEvent);
  });
}

// The text changes to the form for editing, which can differ from the resting one: an integer
// editor shows its null text at rest and an empty field when focused. Clearing the flags means
// that entering and leaving without typing validates nothing.
void TGWDXCustomEdit::focusInEvent(QFocusEvent* AEvent) {
  QLineEdit::focusInEvent(AEvent);
  FValidated = false;
  SetTextKeepSelection(DisplayTextFor(FEditValue, true));
  setModified(false);
}

void TGWDXCustomEdit::focusOutEvent(QFocusEvent* AEvent) {
  QLineEdit::focusOutEvent(AEvent);
  // Another window becoming active (or this one closing) is no leaving of
  // the editor: the text is checked when the focus moves inside the window.
  const Qt::FocusReason reason = AEvent->reason();
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  // A text that does not read stays, with its bubble, for the user to mend.
  if (isModified() && !FValidated && !ValidateEdit()) return;
  SetTextKeepSelection(DisplayTextFor(FEditValue, false));
}

// ---- Integer editor ---------------------------------------------------------------------

bool IsIntegerText(const std::string& AText, int* AValue) {
  // Empty text passes and reads as 0; callers that treat it differently must test for it first.
  // The whole text has to be used up: "12a" stops at the "a" and fails, as do leading blanks.
  // "2147483648" fails because it does not fit an int. AValue is written on success only and may
  // be null.
  int value = 0;
  if (!AText.empty()) {
    const char* first = AText.data();
    if (*first == '+') return false;
    const auto [end, error] = std::from_chars(first, first + AText.size(), value);
    if (error != std::errc() || end != first + AText.size()) return false;
  }
  if (AValue) *AValue = value;
  return true;
}

TGWDXIntegerEdit::TGWDXIntegerEdit(QWidget* AParent) : TGWDXCustomEdit(AParent) {}

// Judges the text as it would be after the key and not the character alone. A "-" typed between
// the digits of "12" would give "1-2" and is refused, and so is an 8 after "214748364", since
// 2147483648 overflows.
bool TGWDXIntegerEdit::IsValidChar(QChar AChar) const {
  if (!SignAllowed(AChar, Properties.NegativErlaubt)) return false;
  if (AChar != '-' && !AChar.isDigit()) return false;
  // With a format in use the shown text may hold more than digits. The result could then not read
  // as an integer, so the character test alone decides.
  if (FormatInUse() && !IsIntegerText(FromQString(text()))) return true;
  const QString after = TextAfterTyping(*this, AChar);
  // A lone minus is no integer yet but the start of one, so it has to be let through.
  if (after == "-") return true;
  return IsIntegerText(FromQString(after));
}

// Does not fail: empty text, the null text and text that does not read all give null, or 0 if the
// properties are not nullable. ValidateEdit has CheckText report unreadable text first, so it gets
// this far only with a format in use.
Variant TGWDXIntegerEdit::EditValueOf(const QString& AText) const {
  const std::string text = FromQString(AText);
  int value = 0;
  if (!text.empty() && text != Properties.NullString && IsIntegerText(text, &value)) return Variant(value);
  return Properties.Nullable ? Variant::Null() : Variant(0);
}

namespace {

// Shared by the editor and the grid delegate, so a cell reads alike in both. For a missing value
// the focused form is empty, which lets the user type without first deleting the null text or the
// "0".
QString IntegerDisplayText(const TGWIntegerEditProperties& AProperties, const Variant& AValue, bool AFocused) {
  if (IsEmptyValue(AValue)) {
    if (AFocused) return {};
    return AProperties.Nullable ? ToQString(AProperties.NullString) : QStringLiteral("0");
  }
  try {
    return QString::number(AValue.AsInteger());
  } catch (const Exception&) {
    // A value that is no number is shown as it stands.
    return AFocused ? QString() : ToQString(AValue.AsString());
  }
}

}  // namespace

QString TGWDXIntegerEdit::DisplayTextOf(const Variant& AValue, bool AFocused) const {
  return IntegerDisplayText(Properties, AValue, AFocused);
}

// Checks only while the user is in the field and no format is in use; otherwise the text passes
// unchanged. AText is replaced by its trimmed form on success alone, and AError may be null.
bool TGWDXIntegerEdit::ValidateDisplayValue(QString& AText, QString* AError) const {
  if (!hasFocus() || FormatInUse()) return true;
  const QString trimmed = AText.trimmed();
  if (!IsIntegerText(FromQString(trimmed))) {
    if (AError) *AError = QStringLiteral("Ungueltige Zahl");
    return false;
  }
  AText = trimmed;
  return true;
}

// An empty result means no error. The null text is accepted because ValidateEdit may have written
// it into the field itself, and empty text passes through IsIntegerText.
std::string TGWDXIntegerEdit::CheckText(const QString& ATrimmed) const {
  const std::string text = FromQString(ATrimmed);
  if (FormatInUse() || text == Properties.NullString || IsIntegerText(text)) return {};
  return "Ungueltige Zahl";
}

// During typing the text is converted on the fly without touching the stored value, the bubble or
// the field. Null comes out as 0 on either path.
int TGWDXIntegerEdit::Value() const {
  if (!TypingUnvalidated()) return StoredValue(EditValue(), 0);
  const Variant value = EditValueOf(text().trimmed());
  return value.IsNull() ? 0 : value.AsInteger();
}

// A limit that is not set does not clamp. With limits 1 and 10, 15 becomes 10 and -3 becomes 1.
// The upper limit is applied last, so it wins if the two are crossed.
void TGWDXIntegerEdit::SetValue(int AValue) {
  if (Properties.MinValue) AValue = std::max(AValue, *Properties.MinValue);
  if (Properties.MaxValue) AValue = std::min(AValue, *Properties.MaxValue);
  SetEditValue(Variant(AValue));
}

// Pasted text does not go through IsValidChar, so blanks can come along. They have to go, since
// the check of the next key reads the whole text: " 12" with a typed 3 would not read as an
// integer. Events still pending are run before the text is replaced, and the caret ends behind the
// last digit.
void TGWDXIntegerEdit::PasteText() {
  paste();
  QApplication::processEvents();
  setText(text().trimmed());
  end(false);
}

// ---- Time editor -------------------------------------------------------------------------

void TGWWKZeitEditProperties::Assign(const TGWWKZeitEditProperties& ASource) {
  // The target's own ShowSIErrText has to be saved first, because the assignment below overwrites
  // all fields. It is the one setting that is not taken from the source.
  const bool ownSIErrText = ShowSIErrText;
  *this = ASource;
  ShowSIErrText = ownSIErrText;
}

TGWDXWKZeitEdit::TGWDXWKZeitEdit(QWidget* AParent) : TGWDXCustomEdit(AParent) {}

namespace {

// Reading and showing a time both build their record here, so that a text written by the editor is
// read back under the same format, zero time and absolute setting.
TWKZeit TimeRecord(const TGWWKZeitEditProperties& AProperties, int AValue) {
  TWKZeit zeit;
  zeit.Init(AValue, static_cast<TWKZeitFormat>(AProperties.WKZeitFormat), AProperties.WKNullzeit,
            AProperties.WKZeitAbs);
  zeit.ShowSIErrText = AProperties.ShowSIErrText;
  return zeit;
}

// Setting the value a property already has does nothing, so the text is rebuilt only after a real
// change.
template <class T>
void ChangeProperty(TGWDXCustomEdit& AEdit, T& AProperty, T AValue) {
  if (AProperty == AValue) return;
  AProperty = AValue;
  AEdit.PropertiesChanged();
}

}  // namespace

void TGWDXWKZeitEdit::SetWKZeitFormat(int AFormat) { ChangeProperty(*this, Properties.WKZeitFormat, AFormat); }
void TGWDXWKZeitEdit::SetWKNullzeit(int ANullzeit) { ChangeProperty(*this, Properties.WKNullzeit, ANullzeit); }
void TGWDXWKZeitEdit::SetWKZeitAbs(bool AAbs) { ChangeProperty(*this, Properties.WKZeitAbs, AAbs); }

// CheckFormat leaves the time it has read in the record's Wert, which is why the value is fetched
// from there after the check. AValue stays untouched if the text is refused.
bool TGWDXWKZeitEdit::IsTimeText(const std::string& AText, int* AValue) const {
  TWKZeit zeit = TimeRecord(Properties, WKZeitNull);
  if (!zeit.CheckFormat(AText)) return false;
  if (AValue) *AValue = zeit.Wert;
  return true;
}

// Unlike the integer editor this looks at the single character only, since a half-typed time does
// not read as one yet. The whole text is judged later by CheckText.
bool TGWDXWKZeitEdit::IsValidChar(QChar AChar) const {
  if (!SignAllowed(AChar, Properties.NegativErlaubt)) return false;
  if (AChar.isDigit() || AChar == '-') return true;
  const char latin = AChar.toLatin1();
  // toLatin1 gives 0 for a character outside Latin-1, and such a character is refused before the
  // separator test.
  return latin != 0 && IsZeitSeparator(latin);
}

// An empty field gives the value WKZeitNull and not a null variant, so "no time" is stored as a
// number. ValidateEdit calls this after CheckText has passed the text, so the Abort concerns
// direct callers.
Variant TGWDXWKZeitEdit::EditValueOf(const QString& AText) const {
  if (AText.isEmpty()) return Variant(WKZeitNull);
  int value = 0;
  if (!IsTimeText(FromQString(AText), &value)) Abort();
  return Variant(value);
}

namespace {

QString WKZeitDisplayText(const TGWWKZeitEditProperties& AProperties, const Variant& AValue) {
  if (IsEmptyValue(AValue)) return {};
  return ToQString(TimeRecord(AProperties, AValue.AsInteger()).RptText());
}

}  // namespace

QString TGWDXWKZeitEdit::DisplayTextOf(const Variant& AValue) const { return WKZeitDisplayText(Properties, AValue); }

bool TGWDXWKZeitEdit::ValidateDisplayValue(QString& AText, QString* AError) const {
  if (!hasFocus()) return true;
  const QString trimmed = AText.trimmed();
  if (!trimmed.isEmpty() && !IsTimeText(FromQString(trimmed))) {
    if (AError) *AError = QStringLiteral("Ungueltige Zeit");
    return false;
  }
  AText = trimmed;
  return true;
}

std::string TGWDXWKZeitEdit::CheckText(const QString& ATrimmed) const {
  if (ATrimmed.isEmpty() || IsTimeText(FromQString(ATrimmed))) return {};
  return "Ungueltige Zeit";
}

// Mirrors the integer editor, but "nothing" is WKZeitNull here. A half-typed time that does not
// read gives WKZeitNull as well and raises no error.
int TGWDXWKZeitEdit::Value() const {
  if (!TypingUnvalidated()) return StoredValue(EditValue(), WKZeitNull);
  int value = WKZeitNull;
  const std::string current = FromQString(text().trimmed());
  if (current.empty() || !IsTimeText(current, &value)) return WKZeitNull;
  return value;
}

void TGWDXWKZeitEdit::SetValue(int AValue) { SetEditValue(Variant(AValue)); }

// ---- Filter operators -------------------------------------------------------------------

std::vector<TGWFilterOperator> FilterOperators(bool AExtended) {
  std::vector<TGWFilterOperator> ops{foEqual, foNotEqual, foLess, foLessEqual, foGreater, foGreaterEqual,
                                     foBlanks, foNonBlanks};
  if (AExtended) ops.insert(ops.end(), {foBetween, foNotBetween, foInList, foNotInList});
  return ops;
}

// The array is indexed by the operator's value, so its order must follow the enumeration. A new
// operator needs its text at the matching place.
QString FilterOperatorText(TGWFilterOperator AOperator) {
  static const char* const texts[] = {"gleich", "ungleich", "kleiner", "kleiner oder gleich", "groesser",
                                      "groesser oder gleich", "leer", "nicht leer", "zwischen",
                                      "nicht zwischen", "in Liste", "nicht in Liste"};
  return QString::fromLatin1(texts[AOperator]);
}

// The result -1 stands for a list of any length. FilterOperatorCaption and ConditionMet both rely
// on these numbers, so a new operator that does not take one operand has to be entered here.
int FilterOperandCount(TGWFilterOperator AOperator) {
  switch (AOperator) {
    case foBlanks:
    case foNonBlanks: return 0;
    case foBetween:
    case foNotBetween: return 2;
    case foInList:
    case foNotInList: return -1;
    default: return 1;
  }
}

// Gives for instance "zwischen 5 und 10", "in Liste (1; 2; 3)" or "kleiner 7". A missing operand
// appears as empty text, because value() does not fail on an index outside the list.
QString FilterOperatorCaption(TGWFilterOperator AOperator, const QStringList& AValues) {
  const QString op = FilterOperatorText(AOperator);
  switch (FilterOperandCount(AOperator)) {
    case 0: return op;
    case 2: return QStringLiteral("%1 %2 und %3").arg(op, AValues.value(0), AValues.value(1));
    case -1: return QStringLiteral("%1 (%2)").arg(op, AValues.join(QStringLiteral("; ")));
    default: return op + ' ' + AValues.value(0);
  }
}

namespace {

// One comparison for numbers and texts: ACompare(a, b) is negative, zero
// or positive. A blank cell meets only "blanks" and "non-blanks"'s
// opposite: it is in no list, and neither inside nor outside a range.
template <class T, class TCompare>
bool ConditionMet(TGWFilterOperator AOperator, const std::optional<T>& AValue, const std::vector<T>& AValues,
                  TCompare ACompare) {
  // The two blank operators and the blank cell have to be settled first, since the comparisons
  // below read the value without asking whether there is one.
  if (AOperator == foBlanks) return !AValue;
  if (AOperator == foNonBlanks) return AValue.has_value();
  if (!AValue) return false;
  const auto inList = std::any_of(AValues.begin(), AValues.end(), [&](const T& v) { return ACompare(*AValue, v) == 0; });
  if (AOperator == foInList) return inList;
  if (AOperator == foNotInList) return !inList;
  const std::size_t needed = FilterOperandCount(AOperator) == 2 ? 2 : 1;
  // A condition with too few operands matches no row: "equal" without a value hides everything.
  // This also protects the access to the first and second operand below.
  if (AValues.size() < needed) return false;
  const int c = ACompare(*AValue, AValues[0]);
  if (needed == 2) {
    // The bounds may come in either order: "between 10 and 5" is treated as 5 to 10. Both ends
    // belong to the range, so 5 and 10 are inside and "not between" leaves them out.
    const bool ordered = ACompare(AValues[0], AValues[1]) <= 0;
    const T& low = ordered ? AValues[0] : AValues[1];
    const T& high = ordered ? AValues[1] : AValues[0];
    const bool inside = ACompare(*AValue, low) >= 0 && ACompare(*AValue, high) <= 0;
    return AOperator == foBetween ? inside : !inside;
  }
  switch (AOperator) {
    case foEqual: return c == 0;
    case foNotEqual: return c != 0;
    case foLess: return c < 0;
    case foLessEqual: return c <= 0;
    case foGreater: return c > 0;
    case foGreaterEqual: return c >= 0;
    default: return false;
  }
}

}  // namespace

// Comparing twice gives -1, 0 or 1 without the overflow that a plain a - b would have for numbers
// far apart.
bool TGWFilterCondition::Matches(std::optional<int> AValue) const {
  return ConditionMet(Operator, AValue, Values, [](int a, int b) { return (a > b) - (a < b); });
}

// An empty text is a blank cell. The comparison ignores case, so "abc" equals "ABC", and it goes
// character by character: "10" is less than "9".
bool TGWFilterCondition::MatchesText(const QString& AText) const {
  const std::optional<QString> value = AText.isEmpty() ? std::nullopt : std::optional<QString>(AText);
  return ConditionMet(Operator, value, Texts, [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive);
  });
}

std::unique_ptr<TGWDXIntegerEdit> TGWFilterIntegerEditHelper::CreateFilterEditor(QWidget* AParent) {
  // Nullable, no null text, no negative numbers and no range.
  return std::make_unique<TGWDXIntegerEdit>(AParent);
}

// With a parent given, the editor belongs to the returned pointer and to the Qt parent. Deleting
// it through the pointer takes it off the parent, but a parent destroyed first would leave the
// pointer dangling. A caller that leaves the editor to the parent must release the pointer.
std::unique_ptr<TGWDXWKZeitEdit> TGWDXFilterWKZeitEditHelper::CreateFilterEditor(QWidget* AParent) {
  return std::make_unique<TGWDXWKZeitEdit>(AParent);
}

// ---- Registered editors -------------------------------------------------------------------

namespace {

// The flags make registering and removing the helpers one-time steps. Entries keeps its content
// after the removal; only the helper marks in it go.
struct TEditorRegistry {
  std::vector<TGWEditPropertiesEntry> Entries;
  bool Registered = false;
  bool HelpersRemoved = false;
};

// Being local to the function, the registry is created at the first call, so it can be used from
// the start-up code of other modules in any order.
TEditorRegistry& EditorRegistry() {
  static TEditorRegistry registry;
  return registry;
}

}  // namespace

// Further calls do nothing, which keeps the entries from being set again. If a Qt application
// object exists, removal of the filter helpers is tied to its end.
void RegisterGWDXEditors() {
  TEditorRegistry& registry = EditorRegistry();
  if (registry.Registered) return;
  registry.Registered = true;
  registry.Entries = {{"TGWDXWKZeitEditProperties", "GWDXWKZeitEdit|Orvanta DX WKZeit Editor", ceWKZeit, true},
                      {"TGWIntegerEditProperties", "GWDXIntegerEdit|Orvanta DX Integer Editor", ceInteger, true}};
  if (QCoreApplication::instance()) qAddPostRoutine(UnregisterGWDXFilterHelpers);
}

// The editors stay listed, but from now on CreateRegisteredFilterEditor finds no helper and
// returns null.
void UnregisterGWDXFilterHelpers() {
  TEditorRegistry& registry = EditorRegistry();
  if (registry.HelpersRemoved) return;
  registry.HelpersRemoved = true;
  for (TGWEditPropertiesEntry& entry : registry.Entries) entry.HasFilterHelper = false;
}

std::vector<TGWEditPropertiesEntry> RegisteredEditProperties() { return EditorRegistry().Entries; }

// Returns null for a kind that is not registered or whose helper has been removed, so the caller
// must test the result. Any registered kind other than the time editor gets the integer editor; a
// third kind would need its own branch here.
std::unique_ptr<TGWDXCustomEdit> CreateRegisteredFilterEditor(TGWColumnEditor AKind, QWidget* AParent) {
  for (const TGWEditPropertiesEntry& entry : EditorRegistry().Entries) {
    if (entry.Kind != AKind || !entry.HasFilterHelper) continue;
    if (AKind == ceWKZeit) return TGWDXFilterWKZeitEditHelper::CreateFilterEditor(AParent);
    return TGWFilterIntegerEditHelper::CreateFilterEditor(AParent);
  }
  return nullptr;
}

// ---- The dataset's rows as a table model ---------------------------------------------

// The records of a dataset, read once per data change: the view reads the
// copy, so painting never moves the dataset's cursor.
class TGWDataSetModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;

  // A blank cell has empty text and no number. A cell whose text is not an integer keeps the text
  // but has no number, so a filter on numbers sees it as blank.
  struct TCell {
    QString Text;
    std::optional<int> Number;
  };

  // The headers are filled even without an open dataset, so the grid shows its columns while it is
  // empty. The reset makes the view drop its selection, which is why ReloadFromDataSet notes the
  // selected rows beforehand.
  void Load(TDataSet* ADataSet, const std::vector<TGWAuswahlColumn>& AColumns) {
    beginResetModel();
    FHeaders.clear();
    for (const TGWAuswahlColumn& column : AColumns) FHeaders.push_back(column.Caption);
    FRows.clear();
    if (ADataSet && ADataSet->Active()) ReadRows(*ADataSet, AColumns);
    endResetModel();
  }
  // Row and column are not checked here or in Text(); callers must stay within the counts of the
  // last Load.
  std::optional<int> Number(int ARow, int AColumn) const { return FRows[ARow][AColumn].Number; }
  const QString& Text(int ARow, int AColumn) const { return FRows[ARow][AColumn].Text; }
  // Filtered columns show their caption in bold.
  void SetFilteredColumns(std::vector<bool> AFiltered) {
    FFiltered = std::move(AFiltered);
    // Without columns the last section would be -1, so no signal is sent then.
    if (!FHeaders.isEmpty()) emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(FHeaders.size()) - 1);
  }

  int rowCount(const QModelIndex& AParent) const override {
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
  }
  int columnCount(const QModelIndex& AParent) const override {
    return AParent.isValid() ? 0 : static_cast<int>(FHeaders.size());
  }
  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    if (!AIndex.isValid() || ARole != Qt::DisplayRole) return {};
    return FRows[AIndex.row()][AIndex.column()].Text;
  }
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override {
    if (AOrientation != Qt::Horizontal || ASection >= FHeaders.size()) return {};
    if (ARole == Qt::DisplayRole) return FHeaders[ASection];
    // The marks may be fewer than the headers between a Load with new columns and the next
    // SetFilteredColumns, hence the size test.
    if (ARole == Qt::FontRole && static_cast<std::size_t>(ASection) < FFiltered.size() && FFiltered[ASection]) {
      QFont bold;
      bold.setBold(true);
      return bold;
    }
    return {};
  }

private:
  // Walks the dataset from first to last record and puts the cursor back. The fields are looked up
  // once before the loop; a column whose field is not found keeps its place and gets blank cells.
  void ReadRows(TDataSet& ADataSet, const std::vector<TGWAuswahlColumn>& AColumns) {
    std::vector<TField*> fields;
    for (const TGWAuswahlColumn& column : AColumns) fields.push_back(ADataSet.FindField(column.FieldName));
    const TBookmark mark = ADataSet.GetBookmark();
    ADataSet.DisableControls();
    // Enabling is tied to the end of the scope, so it also happens when reading fails. It runs
    // after the bookmark is restored, so attached controls do not follow the walk through the
    // records.
    const TScopeExit enable([&ADataSet] { ADataSet.EnableControls(); }, "TGWDataSetModel::ReadRows");
    for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next()) FRows.push_back(ReadRow(fields, AColumns));
    // The marked record may have gone in the meantime, so the bookmark is tested before the jump.
    if (!mark.empty() && ADataSet.BookmarkValid(mark)) ADataSet.GotoBookmark(mark);
  }
  static std::vector<TCell> ReadRow(const std::vector<TField*>& AFields, const std::vector<TGWAuswahlColumn>& AColumns) {
    std::vector<TCell> row;
    for (std::size_t i = 0; i < AFields.size(); ++i) {
      TField* field = AFields[i];
      row.push_back(field && !field->IsNull() ? ReadCell(*field, AColumns[i]) : TCell{});
    }
    return row;
  }
  static TCell ReadCell(TField& AField, const TGWAuswahlColumn& AColumn) {
    TCell cell;
    int number = 0;
    const bool numeric = IsIntegerText(AField.AsString(), &number);
    // Text and integer columns show the field's display text, which may be formatted. The number
    // comes from the plain field value, so that filters do not depend on the formatting.
    if (AColumn.Editor != ceWKZeit) {
      cell.Text = ToQString(AField.DisplayText());
      if (numeric) cell.Number = number;
      return cell;
    }
    // A time column shows its values as times; "no time" is a blank cell.
    if (!numeric || number == WKZeitNull) return cell;
    TWKZeit zeit;
    zeit.Init(number, static_cast<TWKZeitFormat>(AColumn.WKZeitFormat), WKZeitNull, false);
    cell.Text = ToQString(zeit.RptText());
    cell.Number = number;
    return cell;
  }

  // All three are indexed by the model's column, and FRows first by row. Each row holds one cell
  // per column given to Load.
  QList<QString> FHeaders;
  std::vector<bool> FFiltered;
  std::vector<std::vector<TCell>> FRows;
};

// ---- Selection grid ---------------------------------------------------------------------

TGWAuswahlView::TGWAuswahlView(QWidget* AParent) : QTableView(AParent), FModel(new TGWDataSetModel(this)) {
  setModel(FModel);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setTextElideMode(Qt::ElideRight);
  setSortingEnabled(false);
  verticalHeader()->hide();
  ApplyFlatGridLook(this);
}

// The observer's function holds a pointer to this view, so it must be gone from the dataset before
// the view is.
TGWAuswahlView::~TGWAuswahlView() {
  if (FDataSet && FObserver >= 0) FDataSet->RemoveDataObserver(FObserver);
}

// The observer has to be removed from the old dataset before the pointer is replaced, as its
// number means something to that dataset only; -1 marks "none".
void TGWAuswahlView::SetDataSet(TDataSet* ADataSet, std::vector<TGWAuswahlColumn> AColumns) {
  if (FDataSet && FObserver >= 0) FDataSet->RemoveDataObserver(FObserver);
  FDataSet = ADataSet;
  FObserver = -1;
  FColumns = std::move(AColumns);
  if (FDataSet) {
    FObserver = FDataSet->AddDataObserver([this](TDataEvent AEvent, std::intptr_t) {
      // The mark outlasts the event: a change reported during an edit is remembered, and the first
      // event that finds the dataset browsing again triggers the reload.
      if (AEvent == deDataSetChange || AEvent == deRecordChange || AEvent == deLayoutChange) FStale = true;
      // A record being edited or inserted is read once it is posted or
      // cancelled: reading moves the cursor, which would end the edit.
      if (FStale && FDataSet->State() == dsBrowse) RunGuarded([this] { ReloadFromDataSet(); });
    });
  }
  // Also runs for a null dataset, which empties the rows and leaves the headers.
  ReloadFromDataSet();
}

// Reading moves the dataset's cursor and can call the observer again, so a reload within a reload
// returns at once. The flag also keeps the selection changes below from altering AllSelected.
void TGWAuswahlView::ReloadFromDataSet() {
  if (FReloading) return;
  FReloading = true;
  FStale = false;
  // Has to be taken before the load, whose model reset clears the selection. The rows are
  // remembered by number.
  const std::vector<int> selected = SelectedRows();
  {
    // If the load fails, the flag must still be cleared, or the grid would ignore every later
    // reload.
    TScopeFail unmark([this] { FReloading = false; }, "TGWAuswahlView::ReloadFromDataSet");
    FModel->Load(FDataSet, FColumns);
  }
  // The selection comes back before the filter is applied, because ApplyFilter takes it away from
  // the rows it hides. CHeckSelections comes last, when it is known which rows are shown, and
  // extends the selection to new records if everything was selected.
  ApplyColumns();
  SelectRows(selected);
  ApplyFilter();
  FReloading = false;
  CHeckSelections();
}

// The index in FColumns is the model's column number and stays the same when the user moves a
// column; the order on screen is kept by the header.
void TGWAuswahlView::ApplyColumns() {
  for (std::size_t i = 0; i < FColumns.size(); ++i) {
    const int column = static_cast<int>(i);
    setColumnWidth(column, FColumns[i].Width);
    setColumnHidden(column, !FColumns[i].Visible);
  }
}

int TGWAuswahlView::RecordCount() const { return FModel->rowCount({}); }

int TGWAuswahlView::SelectedCount() const { return static_cast<int>(SelectedRows().size()); }

// The result is in ascending order, whatever order the rows were picked in.
std::vector<int> TGWAuswahlView::SelectedRows() const {
  std::vector<int> rows;
  if (!selectionModel()) return rows;
  // A row the filter hides is never picked, whatever the selection model says.
  for (const QModelIndex& index : selectionModel()->selectedRows())
    if (!isRowHidden(index.row())) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

int TGWAuswahlView::ShownRecordCount() const {
  int shown = 0;
  for (int row = 0; row < RecordCount(); ++row) shown += isRowHidden(row) ? 0 : 1;
  return shown;
}

QString TGWAuswahlView::CellText(int ARow, int AColumn) const { return FModel->Text(ARow, AColumn); }

std::optional<int> TGWAuswahlView::CellNumber(int ARow, int AColumn) const { return FModel->Number(ARow, AColumn); }

// Replaces the whole selection. The reload flag is raised so that selectionChanged does not take
// this for the user's doing, and its former value is put back because callers may have raised it
// already.
void TGWAuswahlView::SelectRows(const std::vector<int>& ARows) {
  const bool reloading = FReloading;
  FReloading = true;
  QItemSelection selection;
  const int last = FModel->columnCount({}) - 1;
  // Rows beyond the end are passed over: if rows 2 and 7 were selected and a reload leaves five
  // records, only row 2 is selected again.
  for (int row : ARows)
    if (row < RecordCount() && last >= 0) selection.select(FModel->index(row, 0), FModel->index(row, last));
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  FReloading = reloading;
}

// With AllSelected the state counts more than the single rows: rows that a reload or a changed
// filter brings into view are selected as well.
void TGWAuswahlView::CHeckSelections() {
  if (AllSelected) {
    std::vector<int> shown;
    for (int row = 0; row < RecordCount(); ++row)
      if (!isRowHidden(row)) shown.push_back(row);
    SelectRows(shown);
  } else if (SelectedCount() > ShownRecordCount()) {
    SelectRows({});
  }
}

void TGWAuswahlView::selectionChanged(const QItemSelection& ASelected, const QItemSelection& ADeselected) {
  // A user's change that covers all shown rows switches the state on and one that leaves a row out
  // switches it off. An empty grid does not count as all selected.
  QTableView::selectionChanged(ASelected, ADeselected);
  // Only the user's own changes decide the state; reloads keep it.
  if (FUserInput && !FReloading) AllSelected = ShownRecordCount() > 0 && SelectedCount() >= ShownRecordCount();
}

// A press in a column with OwnContentTag is consumed here, so it changes neither the selection nor
// the current row.
void TGWAuswahlView::mousePressEvent(QMouseEvent* AEvent) {
  const QModelIndex hit = indexAt(AEvent->position().toPoint());
  if (hit.isValid() && hit.column() < static_cast<int>(FColumns.size()) &&
      FColumns[static_cast<std::size_t>(hit.column())].Tag == OwnContentTag) {
    AEvent->accept();
    return;
  }
  AsUserInput([&] { QTableView::mousePressEvent(AEvent); });
}

void TGWAuswahlView::mouseReleaseEvent(QMouseEvent* AEvent) {
  AsUserInput([&] { QTableView::mouseReleaseEvent(AEvent); });
}

void TGWAuswahlView::keyPressEvent(QKeyEvent* AEvent) {
  AsUserInput([&] { QTableView::keyPressEvent(AEvent); });
}

// Qt reports selection changes while the handler is still running, so it is enough to raise the
// flag for its duration. Changes outside it count as made by code.
void TGWAuswahlView::AsUserInput(const std::function<void()>& AHandler) {
  FUserInput = true;
  RunGuarded(AHandler);
  FUserInput = false;
}

// Qt is given a copy of the event with Ctrl added. A plain click therefore toggles its row and
// leaves the others selected, arrow keys move the current row without selecting, and the space bar
// toggles it. The real event is not changed.
QItemSelectionModel::SelectionFlags TGWAuswahlView::selectionCommand(const QModelIndex& AIndex,
                                                                     const QEvent* AEvent) const {
  if (const auto* mouse = dynamic_cast<const QMouseEvent*>(AEvent)) {
    const QMouseEvent withCtrl(mouse->type(), mouse->position(), mouse->scenePosition(), mouse->globalPosition(),
                               mouse->button(), mouse->buttons(), mouse->modifiers() | Qt::ControlModifier);
    return QTableView::selectionCommand(AIndex, &withCtrl);
  }
  if (const auto* key = dynamic_cast<const QKeyEvent*>(AEvent)) {
    const QKeyEvent withCtrl(key->type(), key->key(), key->modifiers() | Qt::ControlModifier, key->text());
    return QTableView::selectionCommand(AIndex, &withCtrl);
  }
  // Focus changes and moves of the current record made by code select
  // nothing.
  return QItemSelectionModel::NoUpdate;
}

// Replaces all conditions, not just the one of the same column; without a condition the grid shows
// every row.
void TGWAuswahlView::SetFilter(std::optional<TGWFilterCondition> ACondition) {
  std::vector<TGWFilterCondition> conditions;
  if (ACondition) conditions.push_back(std::move(*ACondition));
  SetFilters(std::move(conditions));
}

void TGWAuswahlView::SetFilters(std::vector<TGWFilterCondition> AConditions) {
  // One condition per column: a later one replaces an earlier one.
  FFilters.clear();
  for (TGWFilterCondition& condition : AConditions) {
    std::erase_if(FFilters, [&](const TGWFilterCondition& c) { return c.Column == condition.Column; });
    FFilters.push_back(std::move(condition));
  }
  // Hiding rows changes the selection, which must not alter AllSelected. CHeckSelections then
  // works with the state from before the filter, and the signal goes out last, when rows and
  // selection are settled.
  const bool reloading = FReloading;
  FReloading = true;
  ApplyFilter();
  FReloading = reloading;
  CHeckSelections();
  emit FilterChanged();
}

// The pointer leads into FFilters and is valid only until the filters are set again. Null means
// the column has no condition.
const TGWFilterCondition* TGWAuswahlView::ColumnFilter(int AColumn) const {
  for (const TGWFilterCondition& condition : FFilters)
    if (condition.Column == AColumn) return &condition;
  return nullptr;
}

// All conditions must be met. One for a column the grid does not have is skipped and hides
// nothing. "Blanks" on a text column tests for empty text; on an integer column it tests for a
// missing number, so a cell showing "abc" counts as blank there.
bool TGWAuswahlView::RowPasses(int ARow) const {
  const int columns = FModel->columnCount({});
  for (const TGWFilterCondition& c : FFilters) {
    if (c.Column < 0 || c.Column >= columns) continue;
    // Values compare numbers, texts compare texts; without either the
    // column's kind decides what a blank cell is.
    const bool text =
        !c.Texts.empty() || (c.Values.empty() && FColumns[static_cast<std::size_t>(c.Column)].Editor == ceText);
    if (text ? !c.MatchesText(FModel->Text(ARow, c.Column)) : !c.Matches(FModel->Number(ARow, c.Column)))
      return false;
  }
  return true;
}

// The conditions outlast a reload, so this also runs after each one to hide rows of the fresh
// copy. Every row is set explicitly, which brings back those that an earlier filter had hidden.
void TGWAuswahlView::ApplyFilter() {
  std::vector<bool> filtered(FColumns.size(), false);
  for (const TGWFilterCondition& c : FFilters)
    if (c.Column >= 0 && c.Column < static_cast<int>(filtered.size())) filtered[static_cast<std::size_t>(c.Column)] = true;
  FModel->SetFilteredColumns(std::move(filtered));
  for (int row = 0; row < RecordCount(); ++row) setRowHidden(row, !RowPasses(row));
  // What the filter hides loses its selection, so that it comes back
  // unselected (unless everything is selected).
  SelectRows(SelectedRows());
}

namespace {

// Uses the same zero time and format as the model's cells, so a time in the filter's description
// reads like the one in the grid.
QString FilterValueText(const TGWAuswahlColumn& AColumn, int AValue) {
  if (AColumn.Editor != ceWKZeit) return QString::number(AValue);
  TWKZeit zeit;
  zeit.Init(AValue, static_cast<TWKZeitFormat>(AColumn.WKZeitFormat), WKZeitNull, false);
  return ToQString(zeit.RptText());
}

}  // namespace

// Joins the conditions to a sentence such as "Menge groesser 5 und Ort gleich Bonn" for columns
// with these captions. The column's kind decides whether the texts or the numbers of a condition
// are shown.
QString TGWAuswahlView::FilterText() const {
  QStringList parts;
  for (const TGWFilterCondition& c : FFilters) {
    if (c.Column < 0 || c.Column >= static_cast<int>(FColumns.size())) continue;
    const TGWAuswahlColumn& column = FColumns[static_cast<std::size_t>(c.Column)];
    QStringList values;
    if (column.Editor == ceText) {
      for (const QString& text : c.Texts) values << text;
    } else {
      for (int value : c.Values) values << FilterValueText(column, value);
    }
    parts << column.Caption + ' ' + FilterOperatorCaption(c.Operator, values);
  }
  return parts.join(QStringLiteral(" und "));
}

// ---- Layout in the ini file -------------------------------------------------------------

namespace {

const char* const AllColumnProperties[] = {"Width", "Visible", "Index", "GroupIndex", "AlignmentHorz",
                                           "WasVisibleBeforeGrouping"};
const char* const UnstoredColumnProperties[] = {"GroupIndex", "AlignmentHorz", "WasVisibleBeforeGrouping"};

}  // namespace

// Takes the unstored names out of the full list, which leaves Width, Visible and Index. These are
// the keys StoreToIni writes, so a change there has to be matched in the lists.
std::vector<std::string> TGWAuswahlView::StoredColumnProperties() {
  std::vector<std::string> names(std::begin(AllColumnProperties), std::end(AllColumnProperties));
  for (const char* unstored : UnstoredColumnProperties) std::erase(names, std::string(unstored));
  return names;
}

// The customized layout and the original one lie side by side in the same file: for a grid named
// "Liste" in the sections "Liste" and "Liste_Org".
std::string TGWAuswahlView::SectionName(bool ACustomized) const { return ACustomized ? Name : Name + "_Org"; }

// Pending events are run first, so that layout changes still waiting in the queue are in the
// widths read below.
void TGWAuswahlView::StoreToIni(const std::string& AIniDateiName, bool Customized) {
  QApplication::processEvents();
  TMemIniFile ini(AIniDateiName);
  const std::string section = SectionName(Customized);
  // Clearing the section removes the keys of columns the grid no longer has.
  ini.EraseSection(section);
  for (std::size_t i = 0; i < FColumns.size(); ++i) {
    const TGWAuswahlColumn& column = FColumns[i];
    const std::string key = column.FieldName + ".";
    ini.WriteInteger(section, key + "Width", columnWidth(static_cast<int>(i)));
    ini.WriteBool(section, key + "Visible", !isColumnHidden(static_cast<int>(i)));
    ini.WriteInteger(section, key + "Index", horizontalHeader()->visualIndex(static_cast<int>(i)));
  }
  // The ini object works in memory; the file is written only here.
  ini.UpdateFile();
}

void TGWAuswahlView::RestoreFromIni(const std::string& AIniDateiName, bool Customized) {
  try {
    TMemIniFile ini(AIniDateiName);
    const std::string section = SectionName(Customized);
    // Without a stored section the grid keeps its present layout.
    if (!ini.SectionExists(section)) return;
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
      TGWAuswahlColumn& column = FColumns[i];
      const std::string key = column.FieldName + ".";
      column.Width = ini.ReadInteger(section, key + "Width", column.Width);
      column.Visible = ini.ReadBool(section, key + "Visible", column.Visible);
      // -1 means no position is stored, and the column is not moved. The upper bound rejects
      // positions from a layout with more columns than the grid has now. The present position is
      // looked up anew for each column, since every move shifts others.
      const int visual = ini.ReadInteger(section, key + "Index", -1);
      const int logical = static_cast<int>(i);
      if (visual >= 0 && visual < static_cast<int>(FColumns.size()))
        horizontalHeader()->moveSection(horizontalHeader()->visualIndex(logical), visual);
    }
    ApplyColumns();
  } catch (...) {
    // A damaged layout leaves the grid as it is.
    LogCaught(TLogLevel::Warning, "TGWAuswahlView::RestoreFromIni", "Spalten-Layout nicht lesbar: " + AIniDateiName);
  }
}

// ---- Grid editors -------------------------------------------------------------------------

namespace {

// Null stays null. Anything else is taken as an integer, and toInt gives 0 for content that does
// not convert.
Variant CellVariant(const QVariant& AValue) {
  return AValue.isNull() || !AValue.isValid() ? Variant::Null() : Variant(AValue.toInt());
}

}  // namespace

// The editor belongs to the parent the view passes in. The properties must be set here, before the
// view calls setEditorData, because the text shown for the value depends on them.
QWidget* TGWDXEditDelegate::createEditor(QWidget* AParent, const QStyleOptionViewItem&, const QModelIndex&) const {
  if (EditorFor == ceWKZeit) {
    auto* time = new TGWDXWKZeitEdit(AParent);
    time->Properties = WKZeitProperties;
    return time;
  }
  auto* number = new TGWDXIntegerEdit(AParent);
  number->Properties = IntegerProperties;
  return number;
}

void TGWDXEditDelegate::setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const {
  RunGuarded([&] {
    if (auto* edit = qobject_cast<TGWDXCustomEdit*>(AEditor)) edit->SetEditValue(CellVariant(AIndex.data(Qt::EditRole)));
  });
}

// Validates once more, so a text that does not read leaves the model unchanged. A null value is
// written as an invalid QVariant, which CellVariant reads back as null; an empty time field
// arrives as the number WKZeitNull instead.
void TGWDXEditDelegate::setModelData(QWidget* AEditor, QAbstractItemModel* AModel, const QModelIndex& AIndex) const {
  RunGuarded([&] {
    auto* edit = qobject_cast<TGWDXCustomEdit*>(AEditor);
    if (!edit || !edit->ValidateEdit()) return;
    const Variant value = edit->EditValue();
    AModel->setData(AIndex, value.IsNull() ? QVariant() : QVariant(value.AsInteger()), Qt::EditRole);
  });
}

// Uses the same functions as the editors in their resting form, so a cell looks the same before,
// during the display of and after an edit.
QString TGWDXEditDelegate::displayText(const QVariant& AValue, const QLocale&) const {
  return EditorFor == ceWKZeit ? WKZeitDisplayText(WKZeitProperties, CellVariant(AValue))
                               : IntegerDisplayText(IntegerProperties, CellVariant(AValue), false);
}

// Checks the text before the base class commits and closes the editor. ValidateEdit may run again
// in setModelData on the text it has just rewritten, so the display text of a value must itself be
// a text the editor accepts.
bool TGWDXEditDelegate::eventFilter(QObject* AObject, QEvent* AEvent) {
  auto* edit = qobject_cast<TGWDXCustomEdit*>(AObject);
  if (edit && AEvent->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(AEvent);
    const bool leaving = IsEnterKey(*key) || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    // Consuming the key keeps the editor open with its bubble, so the user can mend the text. A
    // good text goes on to the base class, which commits it.
    if (leaving && !edit->ValidateEdit()) return true;
  }
  if (edit && AEvent->type() == QEvent::FocusOut && !edit->ValidateEdit()) {
    // Nothing is written: the cell keeps its value and the editor closes.
    emit closeEditor(edit, QAbstractItemDelegate::RevertModelCache);
    return true;
  }
  return QStyledItemDelegate::eventFilter(AObject, AEvent);
}
