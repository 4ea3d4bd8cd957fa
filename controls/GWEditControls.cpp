#include "controls/GWEditControls.h"

#include <QApplication>
#include <QClipboard>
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
  static QPointer<TGWCustomEdit> owner;
  return owner;
}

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
  hide();
  UseProgramFont(this);
  setGeometry(0, -50, 120, 21);
}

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
  const int parentHeight = parent ? parent->contentsRect().height() : ARect.bottom() + height + 1;
  const int parentWidth = parent ? parent->contentsRect().width() : ARect.right() + width + 1;
  int top = AOnTop ? ARect.top() - height : ARect.bottom() + 1;
  int left = ARect.left() + 1;
  if (top + height > parentHeight) {
    if (AAutoOnTop) {
      top = ARect.top() - height;
      if (top < -height / 2) top = parentHeight - height - 2;
    } else {
      top = parentHeight - height - 2;
    }
  }
  top = std::max(top, 0);
  if (left + width > parentWidth) left = parentWidth - width - 2;
  left = std::max(left, 0);
  setGeometry(left, top, width, height);
  LastFehlertext = AHint;
  IsFehler = true;
  show();
  raise();
  update();
}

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

void TGWFehlerHintPanel::mousePressEvent(QMouseEvent*) { hide(); }

void TGWFehlerBubble::Show(const QString& AText) {
  if (!FPanel) FPanel = new TGWFehlerHintPanel(FControl->parentWidget());
  FPanel->ActivateHintFromRect(FControl->geometry(), AText, false, true);
}

void TGWFehlerBubble::Hide() {
  if (FPanel) FPanel->HideFehler();
}

// ---------------------------------------------------------------- edits

TGWCustomEdit::TGWCustomEdit(QWidget* AParent) : QLineEdit(AParent), FBubble(this) {
  UseProgramFont(this);
  resize(120, 21);
  setTextMargins(5, 4, 5, 4);
  // Dropped text would pass by the key rules.
  setAcceptDrops(false);
}

TGWCustomEdit::~TGWCustomEdit() {
  if (FBubble.Panel()) delete FBubble.Panel();
}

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
  if (FMaxLength >= 1 && text().size() >= FMaxLength) return false;
  return IsValidKey(AKey);
}

void TGWCustomEdit::keyPressEvent(QKeyEvent* AEvent) {
  RunGuarded([&] {
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
      // With a change to undo, Escape belongs to the edit; else the window
      // gets it (its cancel).
      if (!isUndoAvailable()) {
        AEvent->ignore();
        return;
      }
      undo();
      deselect();
      return;
    }
    if (AEvent->matches(QKeySequence::Paste)) {
      InsertFiltered(QApplication::clipboard()->text());
      return;
    }
    const QString typed = AEvent->text();
    if (typed.size() == 1 && typed[0].unicode() >= 32 && !(AEvent->modifiers() & Qt::ControlModifier)) {
      if (!AcceptsKey(typed[0])) {
        MessageService().Beep();
        return;
      }
    }
    QLineEdit::keyPressEvent(AEvent);
  });
}

bool TGWCustomEdit::InsertFiltered(const QString& AText) {
  const QString oldText = text();
  const int oldPosition = cursorPosition();
  const std::optional<int> oldValue = FValue;
  for (QChar key : AText) {
    if (key.unicode() < 32) continue;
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
      action->disconnect();
      connect(action, &QAction::triggered, this,
              Guarded([this] { InsertFiltered(QApplication::clipboard()->text()); }));
    }
    menu->exec(AEvent->globalPos());
  });
}

void TGWCustomEdit::focusInEvent(QFocusEvent* AEvent) {
  QLineEdit::focusInEvent(AEvent);
  raise();
  if (FBubble.Panel() && FBubble.Panel()->IsFehler) FBubble.Panel()->raise();
}

void TGWCustomEdit::focusOutEvent(QFocusEvent* AEvent) {
  QLineEdit::focusOutEvent(AEvent);
  // Leaving the window is no exit from the field.
  if (AEvent->reason() == Qt::ActiveWindowFocusReason || AEvent->reason() == Qt::PopupFocusReason)
    return;
  const QPointer<TGWCustomEdit> owner = FehlerOwner();
  if (owner && owner != this && owner->IsFormatFehler()) return;
  RunGuarded([this] { ValidateExit(); });
}

bool TGWCustomEdit::LengthOK() const { return FMaxLength == 0 || text().size() <= FMaxLength; }

bool TGWCustomEdit::ValidateExit() {
  const QString trimmed = text().trimmed();
  if (trimmed != text()) setText(trimmed);
  if (trimmed.isEmpty()) {
    ClearValue();
    if (IsFormatFehler()) HideFehler();
    return true;
  }
  const auto lengthError = [this] {
    return ToQString(MLText("Maximale Laenge der Eingabe")) + ": " + QString::number(FMaxLength);
  };
  const QString invalid = ToQString(MLText("Ungueltige Eingabe"));
  if (!LengthOK()) return RefuseExit(lengthError()), false;
  if (!CheckText()) return RefuseExit(invalid), false;
  UpdateText();
  if (!LengthOK()) return RefuseExit(lengthError()), false;
  if (!CheckText()) return RefuseExit(invalid), false;
  if (IsFormatFehler()) HideFehler();
  if (FehlerOwner() == this) FehlerOwner() = nullptr;
  return true;
}

void TGWCustomEdit::RefuseExit(const QString& AText) {
  const int position = cursorPosition();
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
  FBubble.SetFormatFehler();
}

// ---------------------------------------------------------------- integer

void TGWIntegerEdit::SetValue(std::optional<int> AValue) {
  FValue = AValue;
  setText(AValue ? QString::number(*AValue) : QString());
  UpdateText();
}

bool TGWIntegerEdit::CheckBereich(int AMinValue, int AMaxValue) const {
  return FValue && AMinValue <= *FValue && *FValue <= AMaxValue;
}

bool TGWIntegerEdit::IsValidKey(QChar AKey) {
  if (AKey == '-' && !NegativErlaubt) return false;
  const bool sign = AKey == '+' || AKey == '-';
  if (!sign && !(AKey >= '0' && AKey <= '9')) return false;
  int position = 0;
  const QString after = TextAfterKey(AKey, &position);
  QString remaining = after;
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
  FValue = value;
  return true;
}

void TGWIntegerEdit::UpdateText() {
  if (IsNull() || MinValue == MaxValue) return;
  const int clamped = std::clamp(*FValue, MinValue, MaxValue);
  if (clamped == *FValue) return;
  FValue = clamped;
  setText(QString::number(clamped));
}

// ---------------------------------------------------------------- time

TGWWKZeitEdit::TGWWKZeitEdit(QWidget* AParent) : TGWCustomEdit(AParent) {}

void TGWWKZeitEdit::SetWert(int32_t AWert) {
  if (AWert == FWert) return;
  FWert = AWert;
  UpdateText();
}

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

bool TGWWKZeitEdit::IsValidKey(QChar AKey) {
  if (AKey == '+') return false;
  if (AKey == '-') return NegativErlaubt;
  if (AKey >= '0' && AKey <= '9') return true;
  return AKey.unicode() < 256 && IsZeitSeparator(static_cast<char>(AKey.unicode()));
}

bool TGWWKZeitEdit::CheckText() {
  const QString trimmed = text().trimmed();
  if (trimmed != text()) setText(trimmed);
  if (trimmed.isEmpty()) {
    SetWert(WKZeitNull);
    return true;
  }
  TWKZeit zeit;
  zeit.Init(WKZeitNull, FFormat, FNullzeit, FAbs);
  try {
    if (!zeit.CheckFormat(FromQString(trimmed))) return false;
  } catch (...) {
    return false;
  }
  if (!NegativErlaubt && !FAbs && zeit.Wert < 0) return false;
  FWert = zeit.Wert;
  return true;
}

void TGWWKZeitEdit::UpdateText() { setText(ToQString(ZeitRecord().RptText())); }

// ---------------------------------------------------------------- routines

bool GWShowFehler(QWidget* AControl, const std::string& AText) {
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
  return input && input->IsNull();
}
