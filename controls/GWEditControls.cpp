/*
 * Runs the entry fields for text, integers and times: typed and pasted characters pass a key rule,
 * and leaving a field checks the whole text, lets the field rewrite it and checks it again. A text
 * that fails brings up an error bubble and pulls the focus back through a queued call, while one
 * shared owner pointer keeps other fields from checking themselves. An event filter on the field
 * remembers the text and combo entry that Escape goes back to, and learns when an accepted text
 * becomes the new starting point. Value and text are kept side by side: checks write the value
 * from the text, setters write the text from the value. The fields paint their own background,
 * frame and buttons around the line edit's painting.
 */
#include "controls/GWEditControls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <charconv>

#include "foundation/GWML.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/MessageService.h"

namespace {

constexpr TColor kBubbleColor = 0xDDDDFF;

// The edit that refused its text last and is taking the focus back. While
// it holds its error, other edits do not check themselves on losing the
// focus, so that two refused edits never pull the focus to and fro.
QPointer<TGWCustomEdit>& FehlerOwner() {
  // One pointer for all edits of the process. As a QPointer it turns null by itself when the
  // owning edit is destroyed, so a dead edit never blocks the checks of the others.
  static QPointer<TGWCustomEdit> owner;
  return owner;
}

// Delete and BackSpace come with control characters (X11 gives Delete
// U+007F); they edit the text and pass by the key rules.
bool IsCharacterKey(QChar AKey) { return AKey.unicode() >= 32 && AKey.unicode() != 0x7F; }

// std::from_chars takes no plus sign, so one leading plus is removed first. The number has to use
// up the whole text and fit an int: "+12" gives 12, while "", "+", "++1", "12a" and "2147483648"
// give nullopt.
std::optional<int> ToInteger(const QString& AText) {
  const std::string digits = AText.toStdString();
  std::string_view view(digits);
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  if (view.empty() || view.front() == '+') return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error != std::errc() || end != view.data() + view.size()) return std::nullopt;
  return value;
}

}  // namespace

// ---------------------------------------------------------------- bubble

TGWFehlerHintPanel::TGWFehlerHintPanel(QWidget* AParent) : QWidget(AParent) {
  // A widget hidden explicitly is not shown along with its parent; without this the empty panel
  // would appear with the window.
  hide();
  UseProgramFont(this);
  setGeometry(0, -50, 120, 21);
}

// ARect is in the parent's coordinates. The bubble goes below the field and flips above it when it
// would leave the parent. With a parent 100 high, a field at 70 to 90 and a bubble 18 high, top is
// first 91; 91 + 18 exceeds 100, so it becomes 70 - 18 = 52.
void TGWFehlerHintPanel::ActivateHintFromRect(const QRect& ARect, const QString& AHint, bool AOnTop,
                                              bool AAutoOnTop) {
  if (ARect.isEmpty()) {
    hide();
    return;
  }
  QFont bubbleFont = font();
  SetFontHeight(bubbleFont, GetDefaultFontHeight(), ScaleOf(this));
  setFont(bubbleFont);
  FCaption = AHint;
  const QSize text = QFontMetrics(bubbleFont).size(Qt::TextSingleLine, AHint);
  const int width = text.width() + 6;
  const int height = text.height() + 4;
  const QWidget* parent = parentWidget();
  // Without a parent the limits are derived from the field itself, so that the place below it just
  // fits and no shifting happens.
  const int parentHeight = parent ? parent->contentsRect().height() : ARect.bottom() + height + 1;
  const int parentWidth = parent ? parent->contentsRect().width() : ARect.right() + width + 1;
  int top = AOnTop ? ARect.top() - height : ARect.bottom() + 1;
  int left = ARect.left() + 1;
  if (top + height > parentHeight) {
    if (AAutoOnTop) {
      top = ARect.top() - height;
      // A top up to half the bubble's height above the parent is accepted and later raised to 0,
      // overlapping the field a little. With a height of 18, -9 ends at 0, while -10 sends the
      // bubble to the parent's lower edge.
      if (top < -height / 2) top = parentHeight - height - 2;
    } else {
      top = parentHeight - height - 2;
    }
  }
  top = std::max(top, 0);
  if (left + width > parentWidth) left = parentWidth - width - 2;
  // The left edge is corrected last, so a bubble wider than the parent loses the end of its text
  // and not the beginning.
  left = std::max(left, 0);
  setGeometry(left, top, width, height);
  LastFehlertext = AHint;
  IsFehler = true;
  show();
  raise();
  update();
}

// Goes through the whole placement again, so a field that has moved near the lower edge gets its
// bubble above it.
void TGWFehlerHintPanel::MovePanel(const QRect& ARect) {
  ActivateHintFromRect(ARect, LastFehlertext, false, true);
}

void TGWFehlerHintPanel::HideFehler() {
  IsFehler = false;
  IsFormatFehler = false;
  LastFehlertext.clear();
  hide();
}

void TGWFehlerHintPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(kBubbleColor));
  painter.setPen(Qt::black);
  painter.drawText(rect().adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   FCaption);
}

// A click only gets the bubble out of the way. The error flags and the last text stay until
// HideFehler clears them, so a refused text is still known as refused.
void TGWFehlerHintPanel::mousePressEvent(QMouseEvent*) { hide(); }

void TGWFehlerBubble::Show(const QString& AText) {
  // The panel is made at the first error and is a sibling of the control: a child of the control
  // would be clipped to the control's own area. It also lets the control's geometry serve directly
  // as the rectangle to point at.
  if (!FPanel) FPanel = new TGWFehlerHintPanel(FControl->parentWidget());
  FPanel->ActivateHintFromRect(FControl->geometry(), AText, false, true);
}

void TGWFehlerBubble::RaiseWithControl() {
  // The control has to be raised first; the other way round it would cover its own bubble.
  FControl->raise();
  if (FPanel && FPanel->IsFehler) FPanel->raise();
}

void TGWFehlerBubble::Hide() {
  if (FPanel) FPanel->HideFehler();
}

// ---------------------------------------------------------------- entered text

TGWEntryText::TGWEntryText(QWidget* AField) : QObject(AField), FField(AField) {
  AField->installEventFilter(this);
  if (auto* combo = qobject_cast<QComboBox*>(AField)) {
    connect(combo, &QComboBox::editTextChanged, this, [this] { TextChanged(); });
    connect(combo, &QComboBox::activated, this, [this] { ChoiceMade(); });
    // The list of a combo box opens in a window of its own, whose events do not pass through the
    // field. Its Show event marks the moment before a choice is made.
    FChoiceList = combo->view()->window();
    FChoiceList->installEventFilter(this);
  } else if (auto* edit = qobject_cast<QLineEdit*>(AField)) {
    connect(edit, &QLineEdit::textChanged, this, [this] { TextChanged(); });
  }
}

// Null for a combo box that cannot be edited; the methods here then do nothing.
QLineEdit* TGWEntryText::Edit() const {
  if (auto* combo = Combo()) return combo->lineEdit();
  return qobject_cast<QLineEdit*>(FField);
}

QComboBox* TGWEntryText::Combo() const { return qobject_cast<QComboBox*>(FField); }

// Coming back from another window or a popup is no new entry.
bool TGWEntryText::IsNewEntry(const QFocusEvent& AEvent) const {
  const Qt::FocusReason reason = AEvent.reason();
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
  // A refused edit that takes its focus back goes on with the same entry. Were it counted as new,
  // the refused text would become the one that Escape returns to.
  return !(ContinuesEdit && ContinuesEdit());
}

// With an edit to take back, Escape belongs to the field, also before the
// window's shortcuts; else the window gets it (its cancel). An edit typed
// back to the text it changed is one too: what the field holds followed the
// keys.
bool TGWEntryText::eventFilter(QObject* AWatched, QEvent* AEvent) {
  const QEvent::Type type = AEvent->type();
  if (AWatched == FChoiceList) {
    if (type == QEvent::Show && Edit()) NoteChoiceStart();
    return false;
  }
  QLineEdit* edit = AWatched == FField ? Edit() : nullptr;
  if (!edit) return false;
  if (type == QEvent::FocusIn) {
    if (IsNewEntry(*static_cast<QFocusEvent*>(AEvent)))
      KeepChanges();
    else
      FollowUntoldText();
    return false;
  }
  // Turning the wheel can change a combo box's entry without any key, so the state before it is
  // noted here as well.
  if (type == QEvent::Wheel) NoteChoiceStart();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
  auto* key = static_cast<QKeyEvent*>(AEvent);
  // A text the window set with the field's signals held (while filling a
  // list, say) is what the operator's key starts from.
  FollowUntoldText();
  if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) {
    // Qt sends ShortcutOverride ahead of the KeyPress of the same key; noting the state at the
    // KeyPress alone is enough.
    if (type == QEvent::KeyPress) NoteChoiceStart();
    return false;
  }
  if (!HasEditToTakeBack(*edit)) return false;
  // Accepting the ShortcutOverride makes Qt deliver Escape as a normal KeyPress instead of firing
  // a shortcut. The edit is taken back at that second event, so it happens once.
  key->accept();
  if (type == QEvent::KeyPress) RunGuarded([&] { TakeBackEdit(*edit); });
  return true;
}

bool TGWEntryText::HasEditToTakeBack(const QLineEdit& AEdit) const {
  // Each test catches a case the others miss: undo finds "12" typed to "123" and back to "12", and
  // the index tells apart two combo entries with the same text.
  const QComboBox* combo = Combo();
  return AEdit.text() != FEntryText || AEdit.isUndoAvailable() || (combo && combo->currentIndex() != FEntryIndex);
}

void TGWEntryText::RememberShown(const QLineEdit& AEdit) {
  FEntryText = AEdit.text();
  const QComboBox* combo = Combo();
  FEntryIndex = combo ? combo->currentIndex() : -1;
}

// Escape takes back only what was typed since the field was entered: an
// edit that was left, or that the window has put to use, stays. Setting
// the same text forgets what undo could take back; the caret and the
// selection stay where they were.
void TGWEntryText::KeepChanges() {
  QLineEdit* edit = Edit();
  if (!edit) return;
  RememberShown(*edit);
  FEdited = false;
  FBeforeChoice.reset();
  // Without history there is nothing to forget, and setting the text again can be spared.
  if (!edit->isUndoAvailable() && !edit->isRedoAvailable()) return;
  const int position = edit->cursorPosition();
  const int selectionStart = edit->selectionStart();
  const int selectionLength = edit->selectedText().size();
  // A selection made from right to left has its caret at the start. This has to be read before
  // setText, which drops the selection.
  const bool caretAtStart = edit->hasSelectedText() && position == selectionStart;
  // The text does not change, so listeners are not to hear of it; setText can otherwise emit
  // signals that look like a change.
  const QSignalBlocker quiet(edit);
  edit->setText(edit->text());
  if (selectionLength == 0) {
    edit->setCursorPosition(position);
  } else if (caretAtStart) {
    // A negative length selects backwards and leaves the caret at the left end. For a selection of
    // 3 characters from 1 with the caret at 1, this is setSelection(4, -3): the same characters,
    // caret at 1 again.
    edit->setSelection(selectionStart + selectionLength, -selectionLength);
  } else {
    edit->setSelection(selectionStart, selectionLength);
  }
}

// The whole edit goes, however many steps it took (typing, corrections,
// paste, the spin buttons, a chosen entry): undo would take back only the
// last of them. A combo box shows its entry's item again where it still
// has it.
void TGWEntryText::TakeBackEdit(QLineEdit& AEdit) {
  AsOperatorEdit([&] {
    QComboBox* combo = Combo();
    // The index goes first because setCurrentIndex puts the item's text into the edit; the
    // remembered text then overwrites it, which also restores a text that belongs to no item. An
    // index of -1 passes the test and clears the choice. An index past the end of a shortened list
    // is skipped.
    if (combo && FEntryIndex < combo->count() && combo->currentIndex() != FEntryIndex)
      combo->setCurrentIndex(FEntryIndex);
    AEdit.setText(FEntryText);
    AEdit.deselect();
    // Runs once the old text stands, so that the owner can derive its value from it.
    if (AfterTakeBack) AfterTakeBack();
  });
  // Cleared at the end because the changes above reach TextChanged, which may set the flag.
  FEdited = false;
  FBeforeChoice.reset();
}

// A text the window sets leaves no undo steps behind: Escape goes back to
// it, not to what the field held before. Every other change is the
// operator's edit (typed, or set on the operator's behalf).
void TGWEntryText::TextChanged() {
  QLineEdit* edit = Edit();
  if (!edit) return;
  // setText from code empties the undo history, whereas typing leaves a step behind. Redo is asked
  // too: after the operator has undone everything, undo is empty but the edit is still the
  // operator's.
  if (FOperatorEdits == 0 && !edit->isUndoAvailable() && !edit->isRedoAvailable()) {
    RememberShown(*edit);
    FEdited = false;
  } else {
    FEdited = true;
  }
}

// Before the operator has changed anything, the text shown is the one to
// come back to, also when the window set it without a word.
void TGWEntryText::FollowUntoldText() {
  QLineEdit* edit = Edit();
  if (edit && !FEdited && FOperatorEdits == 0 && !edit->isUndoAvailable() && !edit->isRedoAvailable())
    RememberShown(*edit);
}

// Taken before each key, wheel turn or opening of the list, since nobody knows yet whether a
// choice will follow. A note that leads to no choice is simply overwritten by the next one.
void TGWEntryText::NoteChoiceStart() {
  if (!Combo()) return;
  FollowUntoldText();
  FBeforeChoice = TEntry{FEntryText, FEntryIndex, FEdited};
}

// The combo box has set the chosen item's text, which looked like the
// window's: the entry is what it was before, and the choice is an edit.
void TGWEntryText::ChoiceMade() {
  // Example: the entry is "A" at index 0 and the operator picks "B" at index 1. TextChanged has by
  // then remembered "B"; the note puts "A" and 0 back and marks the field edited, so Escape
  // returns to "A". Picking "A" again leaves the edited mark as it was.
  QLineEdit* edit = Edit();
  if (!edit || !FBeforeChoice) return;
  const TEntry before = *FBeforeChoice;
  FBeforeChoice.reset();
  FEntryText = before.Text;
  FEntryIndex = before.Index;
  FEdited = before.Edited || edit->text() != before.Text || Combo()->currentIndex() != before.Index;
}

// The object belongs to the field it is given; the caller must not delete it.
TGWEntryText* KeepEntryText(QLineEdit* AEdit) { return new TGWEntryText(AEdit); }

TGWEntryText* KeepEntryText(QComboBox* ACombo) { return new TGWEntryText(ACombo); }

// ---------------------------------------------------------------- edits

TGWCustomEdit::TGWCustomEdit(QWidget* AParent)
    : QLineEdit(AParent), FBubble(this), FEntry(new TGWEntryText(this)) {
  UseProgramFont(this);
  resize(120, 21);
  // The frame is drawn flat by the edit itself.
  setFrame(false);
  SetStandardEditOptions(FOptions);
  SetEditButtonOptions(FButtonOptions);
  ApplyFontColors();
  setTextMargins(TextAreaMargins());
  setMouseTracking(true);
  // Dropped text would pass by the key rules.
  setAcceptDrops(false);
  // Links the field to its remembered entry: the first call tells it that a refused text continues
  // the same edit, the second brings the value back in line after Escape.
  FEntry->ContinuesEdit = [this] { return TakesFocusBack(); };
  FEntry->AfterTakeBack = [this] { ValueFromText(); };
}

TGWCustomEdit::~TGWCustomEdit() {
  // The panel is a child of the edit's parent and would otherwise outlive the edit.
  if (FBubble.Panel()) delete FBubble.Panel();
}

// Zero means no limit, and negative lengths become zero.
void TGWCustomEdit::SetMaxLength(int AMaxLength) {
  // Kept apart from the line edit's own limit, which would cut a longer
  // text short instead of letting the exit check refuse it.
  FMaxLength = std::max(AMaxLength, 0);
}

void TGWCustomEdit::SetEditLabel(QWidget* ALabel) {
  FEditLabel = ALabel;
  AlignEditLabel();
}

void TGWCustomEdit::AlignEditLabel() {
  if (FEditLabel) CenterControlVert(this, FEditLabel);
}

void TGWCustomEdit::ShowFehler(const QString& AText) { FBubble.Show(AText); }

void TGWCustomEdit::HideFehler() {
  FBubble.Hide();
  if (FehlerOwner() == this) FehlerOwner() = nullptr;
}

bool TGWCustomEdit::IsValidKey(QChar) { return true; }

// Works out what the text would be without touching the field; the new character replaces a
// selection. In "1234" with "23" selected, the key 5 gives "154" and APosition 1.
QString TGWCustomEdit::TextAfterKey(QChar AKey, int* APosition) const {
  QString result = text();
  int position = cursorPosition();
  if (hasSelectedText()) {
    position = selectionStart();
    result.remove(position, selectedText().size());
  }
  if (APosition) *APosition = position;
  return result.insert(position, AKey);
}

bool TGWCustomEdit::AcceptsKey(QChar AKey) {
  // The length is tested first because IsValidKey may already store a new value, as the integer
  // edit does. A key refused for its length must not get that far.
  if (FMaxLength >= 1 && text().size() >= FMaxLength) return false;
  return IsValidKey(AKey);
}

void TGWCustomEdit::keyPressEvent(QKeyEvent* AEvent) {
  RunGuarded([&] {
    // The field's entered text has taken back an edit; this Escape is the
    // window's.
    if (AEvent->key() == Qt::Key_Escape) {
      AEvent->ignore();
      return;
    }
    // Pasting has to be caught before the base class sees it, which would insert the clipboard
    // text past the key rules.
    if (AEvent->matches(QKeySequence::Paste)) {
      InsertFiltered(QApplication::clipboard()->text());
      return;
    }
    const QString typed = AEvent->text();
    // Only a single printable character is put to the key rules. Arrows, deleting keys and Ctrl
    // combinations go on to the line edit.
    if (typed.size() == 1 && IsCharacterKey(typed[0]) && !(AEvent->modifiers() & Qt::ControlModifier)) {
      if (!AcceptsKey(typed[0])) {
        MessageService().Beep();
        return;
      }
    }
    QLineEdit::keyPressEvent(AEvent);
  });
}

bool TGWCustomEdit::InsertFiltered(const QString& AText) {
  return AsOperatorEdit([&] { return InsertEachFiltered(AText); });
}

// All or nothing: each character is checked against the text with the earlier ones already in it,
// and one refusal restores the start. Pasting "12a" into an integer field inserts 1 and 2, fails
// at a and puts text, caret and value back. Control characters, such as a trailing line break, are
// dropped without a refusal.
bool TGWCustomEdit::InsertEachFiltered(const QString& AText) {
  const QString oldText = text();
  const int oldPosition = cursorPosition();
  // Saved because the key rule of the integer edit changes the value with each accepted character.
  const std::optional<int> oldValue = FValue;
  for (QChar key : AText) {
    if (!IsCharacterKey(key)) continue;
    if (!AcceptsKey(key)) {
      setText(oldText);
      setCursorPosition(oldPosition);
      FValue = oldValue;
      MessageService().Beep();
      return false;
    }
    insert(QString(key));
  }
  return true;
}

void TGWCustomEdit::contextMenuEvent(QContextMenuEvent* AEvent) {
  RunGuarded([&] {
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    for (QAction* action : menu->actions()) {
      if (action->objectName() != QLatin1String("edit-paste")) continue;
      // The standard action pastes straight into the line edit. Its connection is replaced so that
      // the menu obeys the same rules as the keyboard.
      action->disconnect();
      connect(action, &QAction::triggered, this,
              Guarded([this] { InsertFiltered(QApplication::clipboard()->text()); }));
    }
    menu->exec(AEvent->globalPos());
  });
}

void TGWCustomEdit::focusInEvent(QFocusEvent* AEvent) {
  // A field that cannot be changed shows no caret.
  if (isReadOnly()) return;
  QLineEdit::focusInEvent(AEvent);
  FBubble.RaiseWithControl();
}

void TGWCustomEdit::focusOutEvent(QFocusEvent* AEvent) {
  QLineEdit::focusOutEvent(AEvent);
  // Leaving the window is no exit from the field.
  if (AEvent->reason() == Qt::ActiveWindowFocusReason || AEvent->reason() == Qt::PopupFocusReason)
    return;
  const QPointer<TGWCustomEdit> owner = FehlerOwner();
  // The owner itself is not exempt: it checks its text again each time it is left. A bubble
  // without the format flag holds up nobody.
  if (owner && owner != this && owner->FBubble.IsFormatFehler()) return;
  RunGuarded([this] { ValidateExit(); });
}

bool TGWCustomEdit::LengthOK() const { return FMaxLength == 0 || text().size() <= FMaxLength; }

// A refused text stays part of the edit, which Escape then takes back as
// a whole.
bool TGWCustomEdit::ValidateExit() {
  return AsOperatorEdit([this] { return CheckExit(); });
}

bool TGWCustomEdit::CheckExit() {
  const QString trimmed = text().trimmed();
  // Set only when something was trimmed, because setText moves the caret and drops the undo steps.
  if (trimmed != text()) setText(trimmed);
  if (trimmed.isEmpty() && AllowsEmpty()) {
    ClearValue();
    if (FBubble.IsFormatFehler()) HideFehler();
    return true;
  }
  const auto lengthError = [this] {
    return ToQString(MLText("Maximale Laenge der Eingabe")) + ": " + QString::number(FMaxLength);
  };
  const QString invalid = ToQString(MLText("Ungueltige Eingabe"));
  // The length and content checks run twice because UpdateText may rewrite the text. With a
  // maximum length of 3 and a range starting at 1000, "5" passes the first round, is raised to
  // "1000" and is refused by the second length check.
  if (!LengthOK()) return RefuseExit(lengthError()), false;
  if (!CheckText()) return RefuseExit(invalid), false;
  UpdateText();
  if (!LengthOK()) return RefuseExit(lengthError()), false;
  if (!CheckText()) return RefuseExit(invalid), false;
  // Only an error raised by this check is removed. One that the window put up through ShowFehler
  // alone does not carry the format flag and stays.
  if (FBubble.IsFormatFehler()) HideFehler();
  if (FehlerOwner() == this) FehlerOwner() = nullptr;
  // From here on Escape goes back to the accepted text and no longer to the one before it.
  KeepChanges();
  return true;
}

void TGWCustomEdit::KeepChanges() { FEntry->KeepChanges(); }

bool TGWCustomEdit::TakesFocusBack() const { return FehlerOwner() == this && FBubble.IsFormatFehler(); }

// After Escape the value is the text's again, as leaving the field would
// make it: what is shown is what the window reads. A text brought back that
// the field takes ends its refusal, bubble and all.
void TGWCustomEdit::ValueFromText() {
  bool taken = false;
  if (text().trimmed().isEmpty()) {
    // The value is emptied even where an empty field is not allowed, so that it matches the text;
    // only the refusal stays in that case.
    ClearValue();
    taken = AllowsEmpty();
  } else {
    // CheckText comes first because it also stores the value. With the order turned round, a text
    // that is too long would leave the old value behind.
    taken = CheckText() && LengthOK();
  }
  if (taken && FBubble.IsFormatFehler()) HideFehler();
}

void TGWCustomEdit::RefuseExit(const QString& AText) {
  const int position = cursorPosition();
  // Set at once, not in the queued call: the field that receives the focus in between loses it
  // again, and must find the owner in place to skip its own check. The queued call is bound to
  // this edit and is dropped if the edit is destroyed first.
  FehlerOwner() = this;
  // The focus is moving elsewhere right now; it is taken back once that
  // change has finished.
  QMetaObject::invokeMethod(
      this,
      [this, position] {
        setFocus(Qt::OtherFocusReason);
        deselect();
        setCursorPosition(position);
      },
      Qt::QueuedConnection);
  MessageService().Beep();
  ShowFehler(AText);
  // Comes after ShowFehler, which creates the panel at the first error.
  FBubble.SetFormatFehler();
}

// ---------------------------------------------------------------- look

TColor EditGlyphColor(double AScale) { return AScale <= 1.25 ? DarkenColor(gwGlyph, 25) : gwGlyph; }

void TGWCustomEdit::ApplyFontColors() {
  QPalette colours = palette();
  // The line edit must not fill its background, because PaintFrame has already painted one beneath
  // the text.
  colours.setColor(QPalette::Base, Qt::transparent);
  colours.setColor(QPalette::Text, ToQColor(FOptions.FontColor[gsNormal]));
  // Setting a role without a group writes all groups, so the disabled colour has to follow the
  // normal one. The colours for hot and focused text do not enter the palette.
  colours.setColor(QPalette::Disabled, QPalette::Text, ToQColor(FOptions.FontColor[gsDisabled]));
  setPalette(colours);
}

// A button without a width of its own is square. With a height of 21 and a frame of 1 its side is
// 19, and in a field 120 wide the right one starts at 120 - 1 - 19 = 100. A hidden button gives an
// empty rectangle, which takes no clicks and no room in the margins.
QRect TGWCustomEdit::ButtonRect(TButtonIndex AIndex) const {
  const TGWEditButton& button = FButtons[AIndex];
  if (!button.Visible) return {};
  const int frame = FrameWidth();
  const int side = height() - 2 * frame;
  const int width = button.Width > 0 ? button.Width : side;
  return AIndex == LeftIndex ? QRect(frame, frame, width, side)
                             : QRect(this->width() - frame - width, frame, width, side);
}

QMargins TGWCustomEdit::TextAreaMargins() const {
  return QMargins(5 + ButtonRect(LeftIndex).width(), 4, 5 + ButtonRect(RightIndex).width(), 4);
}

void TGWCustomEdit::ButtonsChanged() {
  setTextMargins(TextAreaMargins());
  update();
}

void TGWCustomEdit::ShowButton(TButtonIndex AIndex, TGWEditGlyph AGlyph) {
  FButtons[AIndex].Visible = true;
  FButtons[AIndex].Glyph = AGlyph;
  ButtonsChanged();
}

void TGWCustomEdit::resizeEvent(QResizeEvent* AEvent) {
  QLineEdit::resizeEvent(AEvent);
  // Square buttons grow with the height, so the room kept free for them has to be worked out
  // again.
  setTextMargins(TextAreaMargins());
}

// The order decides: disabled outranks focus, and focus outranks the mouse being over the field.
int TGWCustomEdit::EditState() const {
  if (!isEnabled()) return gsDisabled;
  if (hasFocus()) return gsFocused;
  return underMouse() ? gsHot : gsNormal;
}

int TGWCustomEdit::ButtonState(TButtonIndex AIndex) const {
  if (!isEnabled() || !FButtons[AIndex].Enabled) return gsDisabled;
  if (FPressedButton == AIndex) return gsPressed;
  return FHotButton == AIndex ? gsHot : gsNormal;
}

int TGWCustomEdit::ButtonAt(const QPoint& APos) const {
  for (const TButtonIndex index : {LeftIndex, RightIndex})
    if (ButtonRect(index).contains(APos)) return index;
  return -1;
}

void TGWCustomEdit::PaintFrame(QPainter& APainter) const {
  const int state = EditState();
  APainter.fillRect(rect(), ColorWithAlpha(FOptions.Fill[state].Color, FOptions.Fill[state].Alpha));
}

void TGWCustomEdit::PaintButtons(QPainter& APainter) const {
  for (const TButtonIndex index : {LeftIndex, RightIndex}) {
    const QRect area = ButtonRect(index);
    if (area.isEmpty()) continue;
    if (!IsImageButton) FillFlatButtonRect(APainter, area, ButtonState(index));
    PaintGlyph(APainter, index, area);
  }
  const int state = EditState();
  // The frame is drawn last so that no button fill covers it.
  DrawFrameRect(APainter, rect(), FOptions.Frame[state].Color);
}

void TGWCustomEdit::PaintGlyph(QPainter& APainter, TButtonIndex AIndex, const QRect& ARect) const {
  DrawEditGlyph(APainter, FButtons[AIndex].Glyph, ARect, ButtonState(AIndex) != gsDisabled);
}

void TGWCustomEdit::DrawEditGlyph(QPainter& APainter, TGWEditGlyph AGlyph, const QRect& ARect,
                                  bool AEnabled) const {
  const double scale = ScaleOf(this);
  const TColor colour = AEnabled ? FButtonOptions.GlyphColor : gwGrayText;
  // The cast cuts fractions off; without the lower bound a product such as 0.75 would become 0
  // instead of one pixel.
  const int thickness = std::max(1, static_cast<int>(FButtonOptions.GlyphThickness * scale));
  const QPointF centre = QRectF(ARect).center();
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing, true);
  APainter.setPen(QPen(ColorWithAlpha(colour, FButtonOptions.GlyphAlpha[0]), thickness));
  const double r = 3.5 * scale;
  switch (AGlyph) {
    case TGWEditGlyph::Ellipsis:
      APainter.setBrush(ColorWithAlpha(colour, FButtonOptions.GlyphAlpha[0]));
      APainter.setPen(Qt::NoPen);
      // Three dots at -r, 0 and r from the centre, which is 3.5 pixels apart at scale 1.
      for (int dot = -1; dot <= 1; ++dot)
        APainter.drawEllipse(centre + QPointF(dot * r, 0), scale, scale);
      break;
    case TGWEditGlyph::DropDown:
      DrawDropDownGlyph(APainter, ARect, scale, AEnabled);
      break;
    case TGWEditGlyph::Clear:
      APainter.drawLine(centre + QPointF(-r, -r), centre + QPointF(r, r));
      APainter.drawLine(centre + QPointF(-r, r), centre + QPointF(r, -r));
      break;
    case TGWEditGlyph::Eye:
      APainter.drawEllipse(centre, 2 * r, r * 1.2);
      APainter.setBrush(ColorWithAlpha(colour, FButtonOptions.GlyphAlpha[0]));
      APainter.drawEllipse(centre, r / 2, r / 2);
      break;
    default: {
      const int direction = AGlyph == TGWEditGlyph::ArrowLeft    ? adLeft
                            : AGlyph == TGWEditGlyph::ArrowRight ? adRight
                            : AGlyph == TGWEditGlyph::ArrowUp    ? adUp
                                                                 : adDown;
      DrawArrowWithPen(APainter, ARect, direction, 9, scale, TArrowPen{colour, thickness, false});
    }
  }
  APainter.restore();
}

void TGWCustomEdit::paintEvent(QPaintEvent* AEvent) {
  {
    QPainter painter(this);
    PaintFrame(painter);
  }
  QLineEdit::paintEvent(AEvent);
  QPainter painter(this);
  PaintButtons(painter);
}

void TGWCustomEdit::mousePressEvent(QMouseEvent* AEvent) {
  const int button = ButtonAt(AEvent->position().toPoint());
  if (button < 0 || AEvent->button() != Qt::LeftButton) {
    QLineEdit::mousePressEvent(AEvent);
    return;
  }
  // A press on a disabled button is swallowed and does not move the caret into the text.
  if (ButtonState(static_cast<TButtonIndex>(button)) == gsDisabled) return;
  FPressedButton = button;
  update();
}

void TGWCustomEdit::mouseReleaseEvent(QMouseEvent* AEvent) {
  // Reset before the click is carried out, so a handler that opens a window does not leave the
  // button drawn as pressed. A value below 0 means the press went to the line edit, which then
  // needs the release too.
  const int pressed = std::exchange(FPressedButton, -1);
  if (pressed < 0) {
    QLineEdit::mouseReleaseEvent(AEvent);
    return;
  }
  update();
  // Letting go outside the pressed button cancels the click.
  if (ButtonAt(AEvent->position().toPoint()) != pressed) return;
  RunGuarded([this, pressed] {
    if (pressed == LeftIndex)
      DoLeftButtonClick();
    else
      DoRightButtonClick();
  });
}

void TGWCustomEdit::mouseMoveEvent(QMouseEvent* AEvent) {
  const int hot = ButtonAt(AEvent->position().toPoint());
  if (hot != FHotButton) {
    FHotButton = hot;
    setToolTip(hot < 0 || FButtons[hot].Hint.isEmpty() ? QString()
                                                         : ToQString(MLText(FromQString(FButtons[hot].Hint))));
    update();
  }
  setCursor(hot >= 0 || isReadOnly() ? Qt::ArrowCursor : Qt::IBeamCursor);
  QLineEdit::mouseMoveEvent(AEvent);
}

void TGWCustomEdit::leaveEvent(QEvent* AEvent) {
  FHotButton = -1;
  update();
  QLineEdit::leaveEvent(AEvent);
}

void TGWCustomEdit::ScaleChanged() {
  FButtonOptions.GlyphColor = EditGlyphColor(ScaleOf(this));
  setTextMargins(TextAreaMargins());
  update();
}

void TGWCustomEdit::SetReadOnly(bool AReadOnly) {
  setReadOnly(AReadOnly);
  setFocusPolicy(AReadOnly ? Qt::NoFocus : Qt::StrongFocus);
  setCursor(AReadOnly ? Qt::ArrowCursor : Qt::IBeamCursor);
  // SetReadOnlyOptions overwrites fill, frame and font colours, so a field made writable again
  // starts from the standard ones. Colours of one's own belong after this call.
  if (!AReadOnly) SetStandardEditOptions(FOptions);
  SetReadOnlyOptions();
  ApplyFontColors();
  update();
}

void TGWCustomEdit::SetFillInStates(TColor AColor, int AAlpha) {
  for (const int state : {gsNormal, gsHot, gsFocused, gsDisabled}) FOptions.Fill[state] = {AColor, AAlpha};
  update();
}

void TGWCustomEdit::SetReadOnlyOptions() {
  if (!isReadOnly()) return;
  SetFillInStates(FOptions.Fill[gsNormal].Color, 200);
  // Keeps the text of a read-only field readable when the field is disabled as well.
  FOptions.FontColor[gsDisabled] = clBlack;
  // The frame never lights up on a field that cannot be changed.
  for (const int state : {gsDisabled, gsFocused, gsHot}) FOptions.Frame[state] = {gwFrame, 255};
  ApplyFontColors();
}

void TGWCustomEdit::SetReadOnlyOptionsWhite() {
  if (isReadOnly()) SetFillInStates(FOptions.Fill[gsNormal].Color, 255);
}

// Has no effect on a writable field, so it must follow SetReadOnly(true).
void TGWCustomEdit::SetReadOnlyColor(TColor AColor, int AAlpha) {
  if (isReadOnly()) SetFillInStates(AColor, AAlpha);
}

void TGWCustomEdit::SetFontColor(TColor AColor) {
  for (const int state : {gsNormal, gsHot, gsFocused}) FOptions.FontColor[state] = AColor;
  ApplyFontColors();
}

void TGWCustomEdit::ShowTextRight() {
  // The End key moves the caret to the end and so scrolls the end of a long text into view. Being
  // posted, it takes effect only when the event loop handles it; Qt then deletes the event.
  QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier));
}

// ---------------------------------------------------------------- integer

void TGWIntegerEdit::SetValue(std::optional<int> AValue) {
  // The value is set before the text, so whoever listens to the text change already reads the new
  // value. UpdateText then clamps: with a range of 1 to 10, 50 ends as 10 in both.
  FValue = AValue;
  setText(AValue ? QString::number(*AValue) : QString());
  UpdateText();
}

// Both bounds belong to the range; an empty field lies in no range.
bool TGWIntegerEdit::CheckBereich(int AMinValue, int AMaxValue) const {
  return FValue && AMinValue <= *FValue && *FValue <= AMaxValue;
}

// Judges the text as it would be after the key and stores its value at once, so the value follows
// the typing. Adding 8 to "214748364" exceeds an int and is refused; adding 1 in front of "-5"
// gives "1-5", which is no number, and is refused too.
bool TGWIntegerEdit::IsValidKey(QChar AKey) {
  if (AKey == '-' && !NegativErlaubt) return false;
  const bool sign = AKey == '+' || AKey == '-';
  if (!sign && !(AKey >= '0' && AKey <= '9')) return false;
  int position = 0;
  const QString after = TextAfterKey(AKey, &position);
  QString remaining = after;
  // What is left is the text without the new key and without the replaced selection. It tells
  // whether the key stands alone and whether that sign is already there.
  remaining.remove(position, 1);
  if (sign && (remaining.contains(AKey) || position != 0)) return false;
  if (const std::optional<int> value = ToInteger(after)) {
    FValue = value;
    return true;
  }
  // A lone sign may start a number; a key that breaks the number (too many
  // digits) leaves value and text as they were.
  if (remaining.isEmpty()) {
    FValue.reset();
    return true;
  }
  return false;
}

bool TGWIntegerEdit::CheckText() {
  const std::optional<int> value = ToInteger(text());
  if (!value || (*value < 0 && !NegativErlaubt)) return false;
  // Written only after every test has passed; a text that fails keeps the last value.
  FValue = value;
  return true;
}

void TGWIntegerEdit::UpdateText() {
  // Equal bounds mean that no range is set. The null test has to come first, since the value is
  // dereferenced below.
  if (IsNull() || MinValue == MaxValue) return;
  const int clamped = std::clamp(*FValue, MinValue, MaxValue);
  // A value within the range leaves the text as typed, so "007" is not rewritten.
  if (clamped == *FValue) return;
  FValue = clamped;
  setText(QString::number(clamped));
}

// ---------------------------------------------------------------- time

TGWWKZeitEdit::TGWWKZeitEdit(QWidget* AParent) : TGWCustomEdit(AParent) {}

void TGWWKZeitEdit::SetWert(int32_t AWert) {
  // An equal value returns at once and leaves the shown text alone.
  if (AWert == FWert) return;
  FWert = AWert;
  UpdateText();
}

// As with the other display settings, the text is made anew from the stored value; typed text that
// has not been checked yet is replaced.
void TGWWKZeitEdit::SetWKZeitFormat(TWKZeitFormat AFormat) {
  if (AFormat == FFormat) return;
  FFormat = AFormat;
  UpdateText();
}

void TGWWKZeitEdit::SetWKNullzeit(int32_t ANullzeit) {
  if (ANullzeit == FNullzeit) return;
  FNullzeit = ANullzeit;
  UpdateText();
}

void TGWWKZeitEdit::SetWKZeitAbs(bool AAbs) {
  if (AAbs == FAbs) return;
  FAbs = AAbs;
  UpdateText();
}

TWKZeit TGWWKZeitEdit::ZeitRecord() const {
  TWKZeit zeit;
  zeit.Init(FWert, FFormat, FNullzeit, FAbs);
  zeit.ShowSIErrText = ShowSIErrText;
  return zeit;
}

// Looks at the single character only, not at its place or the resulting value; whether the whole
// is a time is decided by CheckText.
bool TGWWKZeitEdit::IsValidKey(QChar AKey) {
  if (AKey == '+') return false;
  if (AKey == '-') return NegativErlaubt;
  if (AKey >= '0' && AKey <= '9') return true;
  // The limit has to be tested before the cast to char. Otherwise U+013A would be cut down to 3A
  // and pass for a colon.
  return AKey.unicode() < 256 && IsZeitSeparator(static_cast<char>(AKey.unicode()));
}

bool TGWWKZeitEdit::CheckText() {
  const QString trimmed = text().trimmed();
  if (trimmed != text()) setText(trimmed);
  if (trimmed.isEmpty()) {
    // An empty text is valid here and stands for "no time".
    SetWert(WKZeitNull);
    return true;
  }
  TWKZeit zeit;
  zeit.Init(WKZeitNull, FFormat, FNullzeit, FAbs);
  if (!zeit.CheckFormat(FromQString(trimmed))) return false;
  if (!NegativErlaubt && !FAbs && zeit.Wert < 0) return false;
  // Assigned directly because SetWert would rewrite the text in the middle of a check. CheckExit
  // calls UpdateText itself afterwards.
  FWert = zeit.Wert;
  return true;
}

// CheckExit reads this text back through CheckText, so what RptText writes must be readable by
// CheckFormat under the same settings; otherwise a valid entry would be refused on leaving.
void TGWWKZeitEdit::UpdateText() { setText(ToQString(ZeitRecord().RptText())); }

// ---------------------------------------------------------------- routines

bool GWShowFehler(QWidget* AControl, const std::string& AText) {
  // The cast goes across from the widget to the interface and gives null for a null pointer or any
  // other widget. The false result tells the caller that no bubble was shown.
  auto* input = dynamic_cast<IGWInputControl*>(AControl);
  if (!input) return false;
  input->ShowFehler(ToQString(MLText(AText)));
  return true;
}

void GWHideFehler(QWidget* AControl) {
  if (auto* input = dynamic_cast<IGWInputControl*>(AControl)) input->HideFehler();
}

bool GWIsFormatFehler(QWidget* AControl) {
  auto* input = dynamic_cast<IGWInputControl*>(AControl);
  return input && input->IsFormatFehler();
}

bool GWIsNull(QWidget* AControl) {
  auto* input = dynamic_cast<IGWInputControl*>(AControl);
  // A widget that is no input control counts as not null, so false does not prove that a value is
  // there.
  return input && input->IsNull();
}
