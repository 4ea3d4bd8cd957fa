/*
 * Draws and drives a set of flat Qt input widgets: a memo, two list boxes, and number, date and
 * password edits. The list boxes leave painting to delegates that read the list's settings at each
 * paint, so a setter only stores its value and repaints the viewport. The number edit keeps its
 * value in FSpinValue beside the text; CheckText brings in typed text, Step serves the buttons and
 * arrow keys, and both end in SetValue, which bounds, shows and signals the number. The date edit
 * stores nothing but its text and parses it on demand, while its popup hands a clicked day back
 * through Chosen.
 */
#include "controls/GWEditVariants.h"

#include <QAbstractScrollArea>
#include <QCalendarWidget>
#include <QLocale>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cmath>

#include "controls/GWStatusControls.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/Format.h"

namespace {

constexpr TColor kSelectionFill = gwHotFill;
constexpr TColor kStarDetailFill = 0xDDFFFF;
constexpr int kAdvancedItemHeight = 17;
// Item data slot in which AddItem keeps the detail; Detail and the delegate's paint read the same
// slot.
constexpr int kDetailRole = Qt::UserRole + 1;
const char* const kDateFormat = "dd.MM.yyyy";

// The day a date of zero stands for; dates up to it count as no date.
const QDate kDateZero(1899, 12, 30);

// A plain QFrame box is drawn in the palette's WindowText colour, so changing that one role
// recolours the frame.
void SetFrameColor(QFrame* AFrame, TColor AColor) {
  QPalette colours = AFrame->palette();
  colours.setColor(QPalette::WindowText, ToQColor(AColor));
  AFrame->setPalette(colours);
}

void PaintSelection(QPainter* APainter, const QStyleOptionViewItem& AOption, const QRect& ARect) {
  if (AOption.state & QStyle::State_Selected) APainter->fillRect(ARect, ToQColor(kSelectionFill));
}

// Text wider than ARect is cut with an ellipsis on the right. Save and restore keep this pen and
// font from reaching whatever is drawn next with the same painter.
void PaintItemText(QPainter* APainter, const QStyleOptionViewItem& AOption, const QRect& ARect,
                   const QString& AText, TColor AColor) {
  APainter->save();
  APainter->setPen(ToQColor(AColor));
  APainter->setFont(AOption.font);
  const QString shown = AOption.fontMetrics.elidedText(AText, Qt::ElideRight, ARect.width());
  APainter->drawText(ARect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  APainter->restore();
}

// Items shifted right by the list's indent; the selection is a colour fill
// and the text keeps the font colour.
class TListboxDelegate : public QStyledItemDelegate {
public:
  explicit TListboxDelegate(TGWListbox* AList) : QStyledItemDelegate(AList), FList(AList) {}
  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override {
    const QRect shifted = AOption.rect.adjusted(FList->ItemIndent(), 0, 0, 0);
    PaintSelection(APainter, AOption, shifted);
    PaintItemText(APainter, AOption, shifted.adjusted(2, 0, -2, 0), AIndex.data().toString(), clBlack);
  }

private:
  TGWListbox* FList;
};

// Paints a row in layers: star fill, selection, check box, detail, caption. Later layers cover
// earlier ones, so a selected star row shows the selection colour. The list's two flags are read
// at each paint and never cached here.
class TAdvancedListboxDelegate : public QStyledItemDelegate {
public:
  explicit TAdvancedListboxDelegate(TGWAdvancedListbox* AList) : QStyledItemDelegate(AList), FList(AList) {}
  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override {
    const QString detail = AIndex.data(kDetailRole).toString();
    // With details hidden, a detail of exactly "*" still shows as a row tint; with details shown
    // it is drawn as ordinary text instead.
    if (!FList->ShowItemDetails() && detail == QLatin1String("*"))
      APainter->fillRect(AOption.rect, ToQColor(kStarDetailFill));
    PaintSelection(APainter, AOption, AOption.rect);
    QRect text = AOption.rect.adjusted(2, 0, -2, 0);
    if (FList->ShowCheckBoxes()) {
      const QRect box = FList->CheckBoxRect(AOption.rect);
      const bool checked = AIndex.data(Qt::CheckStateRole).toInt() == Qt::Checked;
      DrawFlatCheckBox(*APainter, box, ScaleOf(FList), checked, FList->isEnabled() ? gsNormal : gsDisabled);
      text.setLeft(box.right() + 4);
    }
    const QString caption = AIndex.data(Qt::DisplayRole).toString();
    if (FList->ShowItemDetails() && !detail.isEmpty()) {
      // The detail takes its width from the right end of the row before the caption is drawn, so a
      // long caption is elided in front of it instead of running underneath. The extra 4 pixels
      // keep the detail itself from being elided.
      const int detailWidth = AOption.fontMetrics.horizontalAdvance(detail) + 4;
      PaintItemText(APainter, AOption, QRect(text.right() - detailWidth, text.top(), detailWidth, text.height()),
                    detail, gwGrayText);
      text.setRight(text.right() - detailWidth);
    }
    PaintItemText(APainter, AOption, text, caption, clBlack);
  }
  QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
    // Each row gets the same scaled height whatever its font or data, which is what
    // setUniformItemSizes in the list's constructor relies on.
    return QSize(QStyledItemDelegate::sizeHint(AOption, AIndex).width(),
                 ScaleValue(FList, kAdvancedItemHeight));
  }

private:
  TGWAdvancedListbox* FList;
};

// The calendar's own steps, in the order of its navigation buttons.
void NavigateCalendar(QCalendarWidget* ACalendar, int AButton) {
  // These calls turn the page only; the selected date stays as it is. Button 3 falls to the
  // default branch.
  switch (AButton) {
    case 0: ACalendar->showPreviousYear(); break;
    case 1: ACalendar->showPreviousMonth(); break;
    case 2: ACalendar->showNextMonth(); break;
    default: ACalendar->showNextYear();
  }
}

}  // namespace

void ApplyFlatScrollArea(QAbstractScrollArea* AArea) {
  AArea->setFrameStyle(QFrame::Box | QFrame::Plain);
  AArea->setLineWidth(1);
  SetFrameColor(AArea, gwFrame);
  // The scroll area takes ownership of the new bars and deletes the ones it had, so pointers to
  // the old bars must not be kept across this call.
  AArea->setVerticalScrollBar(new TGWScrollBar(Qt::Vertical, AArea));
  AArea->setHorizontalScrollBar(new TGWScrollBar(Qt::Horizontal, AArea));
}

// ---------------------------------------------------------------- memo

TGWMemo::TGWMemo(QWidget* AParent) : QPlainTextEdit(AParent) {
  UseProgramFont(this);
  ApplyFlatScrollArea(this);
}

void TGWMemo::ScaleChanged() {
  UseProgramFont(this);
  // The text is drawn on the viewport, a widget of its own, so it needs its own update; the second
  // update covers the frame around it.
  viewport()->update();
  update();
}

// ---------------------------------------------------------------- list boxes

TGWListbox::TGWListbox(QWidget* AParent) : QListWidget(AParent), FBubble(this) {
  UseProgramFont(this);
  ApplyFlatScrollArea(this);
  setItemDelegate(new TListboxDelegate(this));
}

TGWListbox::~TGWListbox() {
  // FBubble is destroyed only after this body has run, so its panel can still be fetched here.
  // Panel() is null when there is nothing to delete.
  if (FBubble.Panel()) delete FBubble.Panel();
}

void TGWListbox::SetItemIndent(int AIndent) {
  FItemIndent = AIndent;
  // The delegate reads the indent at each paint, so a repaint is enough to move the items, and an
  // empty list has none to move.
  if (count() > 0) viewport()->update();
}

void TGWListbox::focusInEvent(QFocusEvent* AEvent) {
  QListWidget::focusInEvent(AEvent);
  FBubble.RaiseWithControl();
}

TGWAdvancedListbox::TGWAdvancedListbox(QWidget* AParent) : QListWidget(AParent) {
  UseProgramFont(this);
  ApplyFlatScrollArea(this);
  setItemDelegate(new TAdvancedListboxDelegate(this));
  setUniformItemSizes(true);
  // Replaces the fixed colour just set by ApplyFlatScrollArea with the one for the current state.
  UpdateFrame();
}

QListWidgetItem* TGWAdvancedListbox::AddItem(const QString& ACaption, const QString& ADetail, bool AChecked) {
  // Passing the list as parent appends the item at once and makes the list its owner. Detail and
  // check state are therefore set on an item already in the list, and handlers of itemChanged see
  // those changes.
  auto* item = new QListWidgetItem(ACaption, this);
  item->setData(kDetailRole, ADetail);
  item->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
  return item;
}

QString TGWAdvancedListbox::Detail(const QListWidgetItem* AItem) { return AItem->data(kDetailRole).toString(); }

void TGWAdvancedListbox::SetShowItemDetails(bool AShow) {
  // Turning details off frees their space for the caption and switches rows with a "*" detail to
  // the tinted fill.
  FShowItemDetails = AShow;
  viewport()->update();
}

void TGWAdvancedListbox::SetShowCheckBoxes(bool AShow) {
  FShowCheckBoxes = AShow;
  viewport()->update();
}

int TGWAdvancedListbox::GWItemAtPos(int AX, int AY) const {
  const QModelIndex index = indexAt(QPoint(AX, AY));
  return index.isValid() ? index.row() : -1;
}

// Both the delegate and mousePressEvent use this rectangle, so the clickable area is exactly the
// drawn box; a change here moves both. For an item 17 high at scale 1 the area is 21 wide and the
// box starts (21 - 17 + 1) / 2 = 2 pixels from the left edge.
QRect TGWAdvancedListbox::CheckBoxRect(const QRect& AItemRect) const {
  // The square is as high as the item and centred in a check area a little
  // wider; an odd remainder goes to the left.
  const int side = AItemRect.height();
  const int area = side + ScaleValue(this, 4);
  const int left = AItemRect.left() + (area - side + 1) / 2;
  return QRect(left, AItemRect.top(), side, side);
}

int TGWAdvancedListbox::FrameState() const {
  // Disabled is tested first, so it wins over focus.
  if (!isEnabled()) return gsDisabled;
  return hasFocus() ? gsFocused : gsNormal;
}

void TGWAdvancedListbox::UpdateFrame() { SetFrameColor(this, FlatFrameColor(FrameState())); }

void TGWAdvancedListbox::mousePressEvent(QMouseEvent* AEvent) {
  const QPoint position = AEvent->position().toPoint();
  const int row = GWItemAtPos(position.x(), position.y());
  // A press on the box toggles it and stops here: the base class never sees it, so the current row
  // and the selection stay as they were. With check boxes hidden, the same spot selects the row
  // like any other.
  if (row >= 0 && FShowCheckBoxes && CheckBoxRect(visualRect(model()->index(row, 0))).contains(position)) {
    RunGuarded([&] { ToggleCheck(row); });
    return;
  }
  QListWidget::mousePressEvent(AEvent);
}

// AIndex must be an existing row, since the item is used without a null test. The signal comes
// after the change, so a handler reads the new state.
void TGWAdvancedListbox::ToggleCheck(int AIndex) {
  QListWidgetItem* entry = item(AIndex);
  entry->setCheckState(entry->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  emit CheckClick(AIndex);
}

void TGWAdvancedListbox::focusInEvent(QFocusEvent* AEvent) {
  QListWidget::focusInEvent(AEvent);
  UpdateFrame();
}

void TGWAdvancedListbox::focusOutEvent(QFocusEvent* AEvent) {
  QListWidget::focusOutEvent(AEvent);
  UpdateFrame();
}

void TGWAdvancedListbox::changeEvent(QEvent* AEvent) {
  QListWidget::changeEvent(AEvent);
  // UpdateFrame changes the palette, which brings another change event here; testing the type
  // keeps that one from starting a further update.
  if (AEvent->type() == QEvent::EnabledChange) UpdateFrame();
}

// ---------------------------------------------------------------- spin edit

TGWSpinEdit::TGWSpinEdit(QWidget* AParent) : TGWCustomEdit(AParent) {
  SetButtonLayout(TGWSpinLayout::LeftRight);
  // Gives a new edit the text "0" in place of an empty field.
  UpdateText();
}

void TGWSpinEdit::SetButtonLayout(TGWSpinLayout ALayout) {
  // Stored first because ButtonRect and TextAreaMargins choose their geometry by it.
  FLayout = ALayout;
  const bool leftRight = ALayout == TGWSpinLayout::LeftRight;
  ShowButton(LeftIndex, leftRight ? TGWEditGlyph::ArrowLeft : TGWEditGlyph::ArrowUp);
  ShowButton(RightIndex, leftRight ? TGWEditGlyph::ArrowRight : TGWEditGlyph::ArrowDown);
}

// In the up-down layout both buttons are stacked at the right edge, each half as high as the inner
// height unless the button has a width of its own, which is then halved instead. With height 23,
// frame 1 and no own width, half is 21 / 2 = 10 and the width 15, so the buttons start at 1 and 11
// and one pixel stays free below them.
QRect TGWSpinEdit::ButtonRect(TButtonIndex AIndex) const {
  if (FLayout == TGWSpinLayout::LeftRight) return TGWCustomEdit::ButtonRect(AIndex);
  const int frame = FrameWidth();
  const int ownWidth = Button(AIndex).Width;
  const int half = ownWidth > 0 ? ownWidth / 2 : (height() - 2 * frame) / 2;
  const int width = static_cast<int>(std::lround(1.5 * half));
  const int top = AIndex == LeftIndex ? frame : frame + half;
  return QRect(this->width() - frame - width, top, width, half);
}

QMargins TGWSpinEdit::TextAreaMargins() const {
  const int gap = ScaleValue(this, 2);
  const int frame = FrameWidth();
  const QRect right = ButtonRect(RightIndex);
  // QRect::right() is the last pixel inside the button, hence the 1 added to get past it.
  const int left = FLayout == TGWSpinLayout::LeftRight ? ButtonRect(LeftIndex).right() + 1 + gap + frame
                                                        : frame + gap;
  return QMargins(left, 4, width() - right.left() + gap, 4);
}

// Rounding comes before the range test, and halves round away from zero: 2.5 becomes 3 in integer
// mode. The range applies only while MinValue is below MaxValue, which also keeps std::clamp from
// being called with reversed bounds.
double TGWSpinEdit::Bounded(double AValue) const {
  if (ValueType == TGWSpinValueType::Integer) AValue = std::round(AValue);
  return MinValue < MaxValue ? std::clamp(AValue, MinValue, MaxValue) : AValue;
}

// The text is rewritten even when the number stays the same, so an entry above the maximum is
// replaced by the maximum. The signal is sent only for a real change and after the value is
// stored, so a handler calling Value() gets the new one.
void TGWSpinEdit::SetValue(double AValue) {
  const double bounded = Bounded(AValue);
  const bool changed = bounded != FSpinValue;
  FSpinValue = bounded;
  UpdateText();
  if (changed) emit ValueChanged(FSpinValue);
}

// The form held in the edit's text while typing. It carries neither Prefix nor thousands
// separators, because CheckText has to parse it back into a number.
QString TGWSpinEdit::PlainText(double AValue) const {
  if (ValueType == TGWSpinValueType::Float) return ToQString(FormatFloat("0.00", AValue));
  return QString::number(std::llround(AValue));
}

QString TGWSpinEdit::DisplayText() const {
  const QString value = ValueType == TGWSpinValueType::Float ? ToQString(FormatFloat(",0.00", FSpinValue))
                                                             : QString::number(std::llround(FSpinValue));
  // With Prefix "kg" and value 5 this gives "kg 5", or "5 kg" when PrefixBehind is set.
  if (Prefix.isEmpty()) return value;
  return PrefixBehind ? value + ' ' + Prefix : Prefix + ' ' + value;
}

void TGWSpinEdit::UpdateText() { setText(PlainText(FSpinValue)); }

bool TGWSpinEdit::IsValidKey(QChar AKey) {
  if (AKey >= '0' && AKey <= '9') return true;
  // A minus sign is accepted when the range reaches below zero or when equal bounds switch the
  // range off.
  if (AKey == '-') return MinValue < 0 || MinValue == MaxValue;
  return ValueType == TGWSpinValueType::Float && AKey == ',';
}

// Takes the typed text over as the value, bounded by SetValue. A text that is no number leaves
// both the value and the text untouched.
bool TGWSpinEdit::CheckText() {
  double value = 0;
  if (!TryStrToFloat(FromQString(text()), value)) return false;
  SetValue(value);
  return true;
}

void TGWSpinEdit::Step(int ADirection) {
  AsOperatorEdit([&] {
    // A half-typed number counts as it stands.
    CheckText();
    // Typing 7 over a 3 and stepping up gives 8, not 4, and signals ValueChanged twice, for 7 and
    // for 8. At a bound the step changes nothing and sends no signal.
    SetValue(FSpinValue + ADirection * Increment);
  });
}

// The left button lowers the value in the left-right layout, but is the upper button in the
// up-down layout and raises it there.
void TGWSpinEdit::DoOrgLeftButtonClick() { Step(FLayout == TGWSpinLayout::UpDown ? 1 : -1); }

void TGWSpinEdit::DoOrgRightButtonClick() { Step(FLayout == TGWSpinLayout::UpDown ? -1 : 1); }

// The step comes before the base class handles the click, so the value is already new by then.
void TGWSpinEdit::DoLeftButtonClick() {
  DoOrgLeftButtonClick();
  TGWCustomEdit::DoLeftButtonClick();
}

void TGWSpinEdit::DoRightButtonClick() {
  DoOrgRightButtonClick();
  TGWCustomEdit::DoRightButtonClick();
}

void TGWSpinEdit::keyPressEvent(QKeyEvent* AEvent) {
  // Up and Down step the value and are not passed on; Up raises it in both layouts.
  if (AEvent->key() != Qt::Key_Up && AEvent->key() != Qt::Key_Down) {
    TGWCustomEdit::keyPressEvent(AEvent);
    return;
  }
  RunGuarded([&] { Step(AEvent->key() == Qt::Key_Up ? 1 : -1); });
}

void TGWSpinEdit::AlignEditLabel() {
  QWidget* label = EditLabel();
  if (!label) return;
  const int textTop = TextAreaMargins().top();
  label->move(label->x(), label->y() + GetBaselineOffset(label, this) + textTop + 1);
}

void TGWSpinEdit::paintEvent(QPaintEvent* AEvent) {
  // The text proper is the plain number, so the base class paints it only while the edit has
  // focus. Otherwise the whole edit is painted here, with DisplayText in place of the text.
  if (hasFocus()) {
    TGWCustomEdit::paintEvent(AEvent);
    return;
  }
  QPainter painter(this);
  PaintFrame(painter);
  const QMargins margins = TextAreaMargins();
  // One pixel lower inside the frame.
  const QRect area = rect().marginsRemoved(margins).translated(0, 1);
  painter.setPen(ToQColor(FOptions.FontColor[isEnabled() ? gsNormal : gsDisabled]));
  painter.setFont(font());
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, DisplayText());
  PaintButtons(painter);
}

// ---------------------------------------------------------------- date edit

TGWCalButton::TGWCalButton(int ADrawCode, QWidget* AParent) : QToolButton(AParent), FDrawCode(ADrawCode) {
  // A click on the button must not take the keyboard focus away from the calendar.
  setFocusPolicy(Qt::NoFocus);
  setAutoRaise(true);
}

int TGWCalButton::ButtonState() const {
  if (!isEnabled()) return gsDisabled;
  if (isDown()) return gsPressed;
  return underMouse() ? gsHot : gsNormal;
}

void TGWCalButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int state = ButtonState();
  FillFlatButtonRect(painter, rect(), state);
  // Even draw codes point left and odd ones right; codes from 2 on show two arrows.
  const int direction = FDrawCode % 2 == 0 ? adLeft : adRight;
  const double scale = ScaleOf(this);
  const bool enabled = state != gsDisabled;
  if (FDrawCode < 2) {
    DrawBigArrow(painter, rect(), scale, enabled, direction);
    return;
  }
  const int w = width();
  // The two arrows share the middle three fifths and meet at the centre. At width 20 they cover 4
  // to 9 and 10 to 15, leaving 4 pixels free on each side.
  DrawBigArrow(painter, QRect(w / 5, 0, w / 2 - w / 5, height()), scale, enabled, direction);
  DrawBigArrow(painter, QRect(w / 2, 0, w * 4 / 5 - w / 2, height()), scale, enabled, direction);
}

TGWCalendarPopup::TGWCalendarPopup(QWidget* AParent) : QFrame(AParent, Qt::Popup) {
  auto* layout = new QVBoxLayout(this);
  // Leaves one pixel free all round for the frame that paintEvent draws; without it the calendar
  // would cover the frame.
  layout->setContentsMargins(1, 1, 1, 1);
  FCalendar = new QCalendarWidget(this);
  FCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // Month and day names as the edit's own dd.MM.yyyy dates read, whatever
  // the machine's locale is.
  FCalendar->setLocale(QLocale(QLocale::German, QLocale::Germany));
  UseProgramFont(FCalendar);
  // The month bar and the chosen day in the flat colours.
  QPalette colours = FCalendar->palette();
  colours.setColor(QPalette::Highlight, ToQColor(gwNormalFill));
  colours.setColor(QPalette::HighlightedText, Qt::black);
  FCalendar->setPalette(colours);
  layout->addWidget(FCalendar);
  ReplaceNavigation();
  connect(FCalendar, &QCalendarWidget::clicked, this, Guarded([this](QDate ADate) {
            // The popup is closed before the signal goes out, so handlers run with it already
            // hidden.
            hide();
            emit Chosen(ADate);
          }));
}

// Puts four own buttons in place of the calendar's two month arrows, which are found by the object
// names Qt gives them. If a name or the layout does not match, the calendar keeps its own arrows
// and the entries of Buttons() stay null.
void TGWCalendarPopup::ReplaceNavigation() {
  auto* previous = FCalendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"));
  auto* next = FCalendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"));
  if (!previous || !next) return;
  auto* bar = qobject_cast<QHBoxLayout*>(previous->parentWidget()->layout());
  if (!bar) return;
  // Draw codes by button position: double left, left, right, double right. The position i is also
  // what NavigateCalendar switches on, so both orders must change together.
  const std::array<int, 4> codes{2, 0, 1, 3};
  for (int i = 0; i < 4; ++i) {
    const QToolButton* replaced = i < 2 ? previous : next;
    auto* button = new TGWCalButton(codes[i], previous->parentWidget());
    // Holding the button down keeps paging, at the pace of the Qt button it stands in for.
    button->setAutoRepeat(true);
    button->setAutoRepeatInterval(replaced->autoRepeatInterval());
    button->setAutoRepeatDelay(replaced->autoRepeatDelay());
    button->setFixedSize(replaced->sizeHint());
    connect(button, &QToolButton::clicked, FCalendar,
            Guarded([this, i] { NavigateCalendar(FCalendar, i); }));
    FButtons[i] = button;
  }
  // Each index is looked up afresh because every insertion shifts the later entries. The first two
  // go in front of the previous arrow one after the other, so year precedes month; the last two
  // follow the next arrow, month before year.
  bar->insertWidget(bar->indexOf(previous), FButtons[0]);
  bar->insertWidget(bar->indexOf(previous), FButtons[1]);
  bar->insertWidget(bar->indexOf(next) + 1, FButtons[2]);
  bar->insertWidget(bar->indexOf(FButtons[2]) + 1, FButtons[3]);
  // The Qt arrows belong to the calendar widget, so they are hidden and not deleted.
  previous->hide();
  next->hide();
}

void TGWCalendarPopup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawFrameRect(painter, rect(), gwFrame);
}

TGWDateEdit::TGWDateEdit(QWidget* AParent) : TGWCustomEdit(AParent) {
  ShowButton(RightIndex, TGWEditGlyph::DropDown);
}

QRect TGWDateEdit::ButtonRect(TButtonIndex AIndex) const {
  if (AIndex == LeftIndex || !Button(RightIndex).Visible) return TGWCustomEdit::ButtonRect(AIndex);
  // The calendar button is always square.
  const int frame = FrameWidth();
  // With height 23 and frame 1 the button is 21 by 21 pixels.
  const int side = height() - 2 * frame;
  return QRect(width() - frame - side, frame, side, side);
}

// The padded form is tried first, then the short one, so both "01.02.2024" and "1.2.2024" are
// read. Blanks around the date are ignored.
QDate TGWDateEdit::Date() const {
  QDate date = QDate::fromString(text().trimmed(), kDateFormat);
  if (!date.isValid()) date = QDate::fromString(text().trimmed(), QStringLiteral("d.M.yyyy"));
  return date;
}

void TGWDateEdit::SetDate(const QDate& ADate) {
  // An invalid date empties the field.
  setText(ADate.isValid() ? ADate.toString(kDateFormat) : QString());
}

bool TGWDateEdit::IsValid() const { return Date().isValid(); }

bool TGWDateEdit::IsNull() const {
  if (text().isEmpty()) return true;
  // A text that holds no date counts as date zero.
  const QDate date = Date();
  // 30.12.1899 still counts as null, 31.12.1899 no longer does.
  return !date.isValid() || date <= kDateZero;
}

bool TGWDateEdit::IsValidKey(QChar AKey) { return (AKey >= '0' && AKey <= '9') || AKey == '.'; }

// Rewrites the text in the padded form: "1.2.2024" becomes "01.02.2024", and a text that holds no
// date becomes empty.
void TGWDateEdit::UpdateText() { SetDate(Date()); }

void TGWDateEdit::DropDown() {
  // The popup is built on first use, then kept and reused. As a child of the edit it is deleted
  // with it, and connecting only here means a chosen day is handled once, however often the
  // calendar opens.
  if (!FPopup) {
    FPopup = new TGWCalendarPopup(this);
    connect(FPopup, &TGWCalendarPopup::Chosen, this, Guarded([this](QDate ADate) {
              AsOperatorEdit([&] { SetDate(ADate); });
              // The field now holds a valid date, so a format error still on display no longer
              // applies.
              if (IsFormatFehler()) HideFehler();
            }));
  }
  // An empty field opens the calendar on today.
  FPopup->Calendar()->setSelectedDate(IsValid() ? Date() : QDate::currentDate());
  // A popup is a window of its own and is placed in screen coordinates, here right below the
  // edit's left corner.
  FPopup->move(mapToGlobal(QPoint(0, height())));
  FPopup->show();
}

void TGWDateEdit::DoRightButtonClick() {
  DropDown();
  TGWCustomEdit::DoRightButtonClick();
}

void TGWDateEdit::PaintGlyph(QPainter& APainter, TButtonIndex AIndex, const QRect& ARect) const {
  if (AIndex == RightIndex)
    DrawDropDownGlyph(APainter, ARect, ScaleOf(this), ButtonState(AIndex) != gsDisabled);
  else
    TGWCustomEdit::PaintGlyph(APainter, AIndex, ARect);
}

// ---------------------------------------------------------------- password

TGWPasswordEdit::TGWPasswordEdit(QWidget* AParent) : TGWCustomEdit(AParent) {
  setEchoMode(QLineEdit::Password);
  ShowButton(RightIndex, TGWEditGlyph::Eye);
}

void TGWPasswordEdit::DoRightButtonClick() {
  // Each click flips between hidden and readable text; PasswordShown reads the echo mode itself,
  // so there is no separate flag to keep in step.
  setEchoMode(PasswordShown() ? QLineEdit::Password : QLineEdit::Normal);
  TGWCustomEdit::DoRightButtonClick();
}
