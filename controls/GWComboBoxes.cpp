/*
 * Gives the combo boxes a flat look painted by hand and builds the special lists on top of it.
 * TGWComboBoxStyleHook is an event filter that swallows a combo's paint events and draws text,
 * button and frame from the mouse position it tracks. The preset combos translate between list
 * position and value: Click reads the position after a user's choice, while the setters store the
 * value and move the selection themselves. The check list keeps its ticks in an item model, whose
 * change signal keeps "Alle" and the single entries from being ticked together.
 */
#include "controls/GWComboBoxes.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QValidator>

#include "controls/GWStatusControls.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/QtCanvas.h"

#include "foundation/GWML.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"

namespace {

// The position is the value: it is cast to TWKZeitFormat and back, so the order must match that
// type. CheckAbsolutFormat also relies on the pairing, with the format without hours at an even
// position and its partner with hours right after it. The texts are the native ones that MLText
// translates.
const std::initializer_list<const char*> kFormatItems = {
    "MMM:SS", "SS:MM:SS", "MMM", "SS:MM", "MMM:SS,Z", "SS:MM:SS,Z", "MMM:SS,HH", "SS:MM:SS,HH"};
const std::initializer_list<const char*> kAbsItems = {"Relativ zur Nullzeit", "Absolute Uhrzeit"};
const std::initializer_list<const char*> kLayoutItems = {"Vorname Nachname", "Nachname Vorname",
                                                         "Nachname, Vorname"};
const std::initializer_list<const char*> kSortItems = {"Alphabetisch (manchmal langsam)",
                                                       "Nach Id-Nr. (schnell)"};
// Holds the detail of a check entry; Qt::UserRole itself holds the bare caption.
constexpr int kDetailRole = Qt::UserRole + 1;
constexpr int kItemHeight = 15;
constexpr int kDropDownCount = 15;
const int kFontSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// Every line of the list as high as the item height.
class TItemHeightDelegate : public QStyledItemDelegate {
public:
  // The owner serves twice: as QObject parent, which deletes the delegate, and as the widget whose
  // scale sets the line height.
  explicit TItemHeightDelegate(QWidget* AOwner) : QStyledItemDelegate(AOwner), FOwner(AOwner) {}
  QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
    return QSize(QStyledItemDelegate::sizeHint(AOption, AIndex).width(), ScaleValue(FOwner, kItemHeight));
  }

protected:
  QWidget* FOwner;
};

// A check box, the caption and the detail, on one line.
class TCheckItemDelegate : public TItemHeightDelegate {
public:
  using TItemHeightDelegate::TItemHeightDelegate;
  // Paints the whole line without the base class, so a current or hovered entry gets no highlight;
  // the tick alone shows the choice.
  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
    const QRect item = AOption.rect;
    const int h = item.height();
    APainter->fillRect(item, Qt::white);
    const QRect box = QRect(item.left() + h / 5, item.top(), h, h).adjusted(1, 1, -1, -1);
    const bool checked = AIndex.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    DrawFlatCheckBox(*APainter, box, ScaleOf(FOwner), checked, gsNormal);
    const QRect text(item.left() + TGWCheckCombobox::TextStart(h), item.top(),
                     item.width() - TGWCheckCombobox::TextStart(h), h);
    APainter->save();
    APainter->setFont(FOwner->font());
    APainter->setPen(ToQColor(GetEnabledTextColor(true)));
    APainter->setLayoutDirection(FOwner->layoutDirection());
    APainter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                       TGWCheckCombobox::ItemText(AIndex));
    APainter->restore();
  }
};

}  // namespace

// ---------------------------------------------------------------- flat look

TGWComboBoxStyleHook::TGWComboBoxStyleHook(QComboBox* ACombo, TKind AKind)
    : QObject(ACombo), FCombo(ACombo), FWidget(ACombo), FKind(AKind) {
  // Without tracking, moves arrive only while a mouse button is held, and the drop-down button
  // would not turn hot as the mouse passes over it.
  ACombo->setMouseTracking(true);
  ACombo->installEventFilter(this);
  ACombo->view()->setVerticalScrollBar(new TGWScrollBar(Qt::Vertical, ACombo->view()));
  WatchLineEdit();
}

// Also called before each paint, because a combo may become editable or get another edit after the
// hook was made. An edit already known is skipped.
void TGWComboBoxStyleHook::WatchLineEdit() {
  QLineEdit* edit = FCombo->lineEdit();
  if (!edit || edit == FEdit) return;
  FEdit = edit;
  edit->installEventFilter(this);
  edit->setGeometry(EditRect());
}

// Leaves the frame free on the left and the button on the right. In a combo of 100 by 21 the
// button starts at 80 and the edit covers 3 to 78.
QRect TGWComboBoxStyleHook::EditRect() const {
  return QRect(3, 2, ButtonRect(FWidget).left() - 4, FWidget->height() - 4);
}

// A square as high as the combo less one pixel above and below, set one pixel in from the right
// edge.
QRect TGWComboBoxStyleHook::ButtonRect(const QWidget* ACombo) {
  const int side = ACombo->height() - 2;
  return QRect(ACombo->width() - 1 - side, 1, side, side);
}

// FMouse keeps its last position after the mouse has left, so the inside flag has to be tested
// too.
bool TGWComboBoxStyleHook::MouseOverButton() const {
  return FMouseInside && ButtonRect(FCombo).contains(FMouse);
}

// The two kinds test in a different order: Plain looks at the enabled state first, Advanced at the
// open list and the mouse first.
int TGWComboBoxStyleHook::ButtonState() const {
  const bool dropped = FCombo->view()->isVisible();
  if (FKind == TKind::Advanced) {
    if (dropped) return gsPressed;
    if (MouseOverButton()) return gsHot;
    return FCombo->isEnabled() ? gsNormal : gsDisabled;
  }
  if (!FCombo->isEnabled()) return gsDisabled;
  if (dropped) return gsPressed;
  return MouseOverButton() ? gsHot : gsNormal;
}

// With Advanced only the mouse over the button makes the frame hot, and that wins over the focus.
// With Plain the focus wins, and the mouse anywhere in the combo is enough.
int TGWComboBoxStyleHook::FrameState() const {
  if (!FCombo->isEnabled()) return gsDisabled;
  if (FKind == TKind::Advanced) {
    if (ButtonState() == gsHot) return gsHot;
    return FCombo->hasFocus() ? gsFocused : gsNormal;
  }
  if (FCombo->hasFocus()) return gsFocused;
  return FMouseInside ? gsHot : gsNormal;
}

bool TGWComboBoxStyleHook::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (FEdit && AWatched == FEdit) {
    // The combo places its edit over part of the button; it goes back.
    auto* edit = static_cast<QWidget*>(AWatched);
    const QEvent::Type type = AEvent->type();
    // setGeometry raises Move and Resize events of its own; comparing first ends that chain once
    // the edit is in place.
    if ((type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show) &&
        edit->geometry() != EditRect())
      edit->setGeometry(EditRect());
    return false;
  }
  if (AWatched != FWidget) return false;
  switch (AEvent->type()) {
    case QEvent::Paint:
      RunGuarded([this] {
        WatchLineEdit();
        Paint();
      });
      // Reporting the event as handled keeps QComboBox from painting its own look over this one.
      // The mouse events below are only noted and go on to the combo.
      return true;
    case QEvent::MouseMove:
      FMouse = static_cast<QMouseEvent*>(AEvent)->position().toPoint();
      FMouseInside = true;
      FWidget->update();
      break;
    case QEvent::Enter:
      FMouseInside = true;
      FWidget->update();
      break;
    case QEvent::Leave:
      FMouseInside = false;
      FWidget->update();
      break;
    default:
      break;
  }
  return false;
}

// Works from back to front: white ground, text, button, and the outer frame last so that nothing
// covers it.
void TGWComboBoxStyleHook::Paint() {
  QPainter painter(FCombo);
  const QRect whole = FCombo->rect();
  painter.fillRect(whole, Qt::white);
  const QRect button = ButtonRect(FCombo);
  // In an editable combo the child edit shows the text, so it is not drawn here a second time.
  if (!FCombo->isEditable()) {
    const QRect text(4, 0, button.left() - 6, FCombo->height());
    // DisplayText, when set, replaces the current entry's text; the check list uses it to show all
    // ticked captions.
    const QString shown = DisplayText ? DisplayText() : FCombo->currentText();
    painter.setPen(ToQColor(GetEnabledTextColor(FCombo->isEnabled())));
    painter.setFont(FCombo->font());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(shown, Qt::ElideRight, text.width()));
  }
  const int state = ButtonState();
  LastBtnState = state;
  if (FKind == TKind::Advanced) DrawWhiteInnerFrame(painter, whole, 1);
  FillFlatButtonRect(painter, button, state);
  DrawDropDownGlyph(painter, button, ScaleOf(FCombo), state != gsDisabled);
  painter.setBrush(Qt::NoBrush);
  DrawFlatFrame(painter, whole, true, FrameState());
}

// ---------------------------------------------------------------- base

TGWCombobox::TGWCombobox(QWidget* AParent)
    : QComboBox(AParent),
      FBubble(this),
      FHook(new TGWComboBoxStyleHook(this, TGWComboBoxStyleHook::TKind::Plain)) {
  UseProgramFont(this);
  setItemDelegate(new TItemHeightDelegate(this));
  // activated is sent for a user's choice only, so moving the selection from a setter does not
  // come back through Click.
  connect(this, &QComboBox::activated, this, Guarded([this] { Click(); }));
  KeepEntryText(this);
}

// The panel goes while the combo still exists in full; FBubble itself is destroyed after this
// body.
TGWCombobox::~TGWCombobox() {
  if (FBubble.Panel()) delete FBubble.Panel();
}

void TGWCombobox::SetEditLabel(QWidget* ALabel) {
  FEditLabel = ALabel;
  AlignEditLabel();
}

void TGWCombobox::AlignEditLabel() {
  if (FEditLabel) CenterControlVert(this, FEditLabel);
}

void TGWCombobox::AdjustHeight(const QWidget* AControl) {
  // A fixed height, so that a layout cannot change it again.
  if (AControl && AControl->height() != height()) setFixedHeight(AControl->height());
}

void TGWCombobox::focusInEvent(QFocusEvent* AEvent) {
  QComboBox::focusInEvent(AEvent);
  FBubble.RaiseWithControl();
}

// Clearing drops the selection, so the constructors set the index after this call.
void TGWCombobox::FillItems(std::initializer_list<const char*> ANative) {
  clear();
  for (const char* text : ANative) addItem(ToQString(MLText(text)));
}

// Replaces the texts in place, so the number of entries and the meaning of each position stay. It
// needs the same list that FillItems was given.
void TGWCombobox::TranslateFrom(std::initializer_list<const char*> ANative) {
  const int selected = currentIndex();
  int index = 0;
  for (const char* text : ANative) setItemText(index++, ToQString(MLText(text)));
  setCurrentIndex(selected);
}

TGWWKZeitFormatCombo::TGWWKZeitFormatCombo(QWidget* AParent) : TGWCombobox(AParent) {
  resize(101, height());
  FillItems(kFormatItems);
  setCurrentIndex(static_cast<int>(FFormat));
}

void TGWWKZeitFormatCombo::Click() { FFormat = static_cast<TWKZeitFormat>(currentIndex()); }

void TGWWKZeitFormatCombo::SetWKZeitFormat(TWKZeitFormat AFormat) {
  FFormat = AFormat;
  setCurrentIndex(static_cast<int>(AFormat));
}

void TGWWKZeitFormatCombo::TranslateItems() { TranslateFrom(kFormatItems); }

// Makes sure the format counts in hours. An odd one passes with true; an even one is moved to its
// partner and reported with false, as from 0 (MMM:SS) to 1 (SS:MM:SS). The highest even format, 6,
// leads to 7, the last entry.
bool TGWWKZeitFormatCombo::CheckAbsolutFormat() {
  const int format = static_cast<int>(FFormat);
  if (format % 2 == 1) return true;
  SetWKZeitFormat(static_cast<TWKZeitFormat>(format + 1));
  return false;
}

TGWWKZeitAbsCombo::TGWWKZeitAbsCombo(QWidget* AParent) : TGWCombobox(AParent) {
  resize(123, height());
  FillItems(kAbsItems);
  setCurrentIndex(1);
}

// Position 1 is the absolute time, position 0 the one relative to the zero time.
void TGWWKZeitAbsCombo::Click() { FAbs = currentIndex() == 1; }

void TGWWKZeitAbsCombo::SetWKZeitAbs(bool AAbs) {
  FAbs = AAbs;
  setCurrentIndex(AAbs ? 1 : 0);
}

void TGWWKZeitAbsCombo::TranslateItems() { TranslateFrom(kAbsItems); }

TGWNAmeLayoutCombo::TGWNAmeLayoutCombo(QWidget* AParent) : TGWCombobox(AParent) {
  resize(125, height());
  FillItems(kLayoutItems);
  setCurrentIndex(0);
}

void TGWNAmeLayoutCombo::Click() { FLayout = currentIndex(); }

// The layout is the list position itself, so 0 to 2 are the values that have an entry.
void TGWNAmeLayoutCombo::SetNameLayout(int ALayout) {
  FLayout = ALayout;
  setCurrentIndex(ALayout);
}

TGWSortModeCombo::TGWSortModeCombo(QWidget* AParent) : TGWCombobox(AParent) {
  resize(125, height());
  FillItems(kSortItems);
  setCurrentIndex(0);
}

// Here position 0 means true, the reverse of TGWWKZeitAbsCombo; SetSortByDisplay maps it back the
// same way.
void TGWSortModeCombo::Click() { FSortByDisplay = currentIndex() == 0; }

void TGWSortModeCombo::SetSortByDisplay(bool ASortByDisplay) {
  FSortByDisplay = ASortByDisplay;
  setCurrentIndex(ASortByDisplay ? 0 : 1);
}

// ---------------------------------------------------------------- font combos

TGWFontCombobox::TGWFontCombobox(QWidget* AParent)
    : QFontComboBox(AParent),
      FBubble(this),
      FHook(new TGWComboBoxStyleHook(this, TGWComboBoxStyleHook::TKind::Plain)) {
  // Unlike in the other combos no delegate is set, so QFontComboBox goes on drawing its own font
  // list.
  UseProgramFont(this);
  connect(this, &QComboBox::activated, this, Guarded([this] { Click(); }));
  KeepEntryText(this);
}

TGWFontCombobox::~TGWFontCombobox() {
  if (FBubble.Panel()) delete FBubble.Panel();
}

void TGWFontCombobox::focusInEvent(QFocusEvent* AEvent) {
  QFontComboBox::focusInEvent(AEvent);
  FBubble.RaiseWithControl();
}

TGWFontSizeCombobox::TGWFontSizeCombobox(QWidget* AParent) : QComboBox(AParent), FBubble(this) {
  UseProgramFont(this);
  setEditable(true);
  // After the edit part exists, so that the hook keeps it clear of the button.
  FHook = new TGWComboBoxStyleHook(this, TGWComboBoxStyleHook::TKind::Plain);
  // A typed size is used but not added to the list.
  setInsertPolicy(QComboBox::NoInsert);
  lineEdit()->setValidator(new QIntValidator(1, 999, this));
  setItemDelegate(new TItemHeightDelegate(this));
  for (const int size : kFontSizes) addItem(QString::number(size));
  // Starts with no size chosen, as adding the first entry would otherwise select it.
  setCurrentIndex(-1);
  connect(this, &QComboBox::activated, this, Guarded([this] { Click(); }));
  KeepEntryText(this);
}

TGWFontSizeCombobox::~TGWFontSizeCombobox() {
  if (FBubble.Panel()) delete FBubble.Panel();
}

// Reads the text and not the index, so typed sizes count as well; an empty field gives 0.
int TGWFontSizeCombobox::FontSize() const { return currentText().toInt(); }

// 12 is found at position 4 and selected. 13 is not in the list, so the index becomes -1 and the
// number goes into the edit. That order matters, because setting the index to -1 empties the edit.
void TGWFontSizeCombobox::SetFontSize(int ASize) {
  const int index = findText(QString::number(ASize));
  setCurrentIndex(index);
  if (index < 0) setEditText(QString::number(ASize));
}

void TGWFontSizeCombobox::AdjustHeight(const QWidget* AControl) {
  if (AControl && AControl->height() != height()) setFixedHeight(AControl->height());
}

void TGWFontSizeCombobox::focusInEvent(QFocusEvent* AEvent) {
  QComboBox::focusInEvent(AEvent);
  FBubble.RaiseWithControl();
}

TGWAdvancedCombobox::TGWAdvancedCombobox(QWidget* AParent)
    : QComboBox(AParent), FHook(new TGWComboBoxStyleHook(this, TGWComboBoxStyleHook::TKind::Advanced)) {
  UseProgramFont(this);
  setMaxVisibleItems(kDropDownCount);
  setItemDelegate(new TItemHeightDelegate(this));
  connect(this, &QComboBox::activated, this, Guarded([this] { Click(); }));
  KeepEntryText(this);
}

// ---------------------------------------------------------------- check list

TGWCheckCombobox::TGWCheckCombobox(QWidget* AParent)
    : TGWAdvancedCombobox(AParent), FModel(new QStandardItemModel(this)) {
  setModel(FModel);
  setItemDelegate(new TCheckItemDelegate(this));
  // The hook then paints the ticked captions where it would show the current entry.
  StyleHook()->DisplayText = [this] { return GetDisplayText(); };
  // Runs before the list's own handling, which would close it on a click.
  view()->viewport()->installEventFilter(this);
  // The signal comes for every change of an item, also for those ApplyAlleRule makes itself;
  // FApplying keeps the rule from starting again inside itself.
  connect(FModel, &QStandardItemModel::itemChanged, this, Guarded([this](QStandardItem* AItem) {
            if (!FApplying) ApplyAlleRule(AItem->row());
          }));
}

// Has to run before entries are added: "Alle" must be row 0, because ApplyAlleRule knows it by its
// position only.
void TGWCheckCombobox::ClearCheckItems() {
  FModel->clear();
  AddCheckItem(ToQString(MLText("Alle")), true);
  setCurrentIndex(0);
}

void TGWCheckCombobox::AddCheckItem(const QString& AItemText, bool AChecked) {
  AddCheckItemDetail(AItemText, QString(), AChecked);
}

// The visible text joins caption and detail, while the roles keep them apart so that
// GetDisplayText can list captions alone.
void TGWCheckCombobox::AddCheckItemDetail(const QString& AItemText, const QString& ADetailText,
                                          bool AChecked) {
  auto* item = new QStandardItem(ADetailText.isEmpty() ? AItemText : AItemText + "  " + ADetailText);
  item->setData(AItemText, Qt::UserRole);
  item->setData(ADetailText, kDetailRole);
  item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
  // Covers the insertion too, so adding an entry does not run the "Alle" rule; only later changes
  // do.
  FApplying = true;
  item->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
  FModel->appendRow(item);
  FApplying = false;
}

// A row that does not exist counts as not ticked.
bool TGWCheckCombobox::IsChecked(int AIndex) const {
  const QStandardItem* item = FModel->item(AIndex);
  return item && item->checkState() == Qt::Checked;
}

// Changing the state raises itemChanged, and through it the "Alle" rule runs; nothing more is
// needed here.
void TGWCheckCombobox::ToggleCheck(int AIndex) {
  if (QStandardItem* item = FModel->item(AIndex))
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// A change in any other row unticks "Alle", and ticking "Alle" unticks all other rows. With "Alle"
// ticked, a tick in row 2 leaves only row 2. Unticking "Alle" changes nothing else, so a list
// without any tick is possible.
void TGWCheckCombobox::ApplyAlleRule(int AIndex) {
  FApplying = true;
  // Resets the flag on every way out, an exception included; left set, it would switch the rule
  // off for good.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FApplying};
  if (AIndex != 0) {
    if (QStandardItem* alle = FModel->item(0)) alle->setCheckState(Qt::Unchecked);
  } else if (IsChecked(0)) {
    for (int row = 1; row < FModel->rowCount(); ++row) FModel->item(row)->setCheckState(Qt::Unchecked);
  }
}

QString TGWCheckCombobox::ItemText(const QModelIndex& AIndex) {
  const QString caption = AIndex.data(Qt::UserRole).toString();
  const QString detail = AIndex.data(kDetailRole).toString();
  return detail.isEmpty() ? caption : caption + "  " + detail;
}

int TGWCheckCombobox::TextStart(int AItemHeight) {
  return AItemHeight / 5 + AItemHeight + AItemHeight / 3;
}

void TGWCheckCombobox::UpdateListboxWidth() {
  const int h = ScaleValue(this, kItemHeight);
  const QFontMetrics metrics(font());
  int widest = 0;
  for (int row = 0; row < FModel->rowCount(); ++row)
    widest = std::max(widest, TextStart(h) + metrics.horizontalAdvance(ItemText(FModel->index(row, 0))));
  const int needed = widest + h / 5 + 1;
  FListboxWidth = width() < needed ? needed : 0;
  view()->setMinimumWidth(FListboxWidth);
}

bool TGWCheckCombobox::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched != view()->viewport()) return TGWAdvancedCombobox::eventFilter(AWatched, AEvent);
  const QEvent::Type type = AEvent->type();
  // Both halves of a click are taken, but only the release acts, so one click changes an entry
  // once.
  if (type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonPress) return false;
  const QModelIndex index = view()->indexAt(static_cast<QMouseEvent*>(AEvent)->position().toPoint());
  // A click beside the entries goes on to the list's own handling.
  if (!index.isValid()) return false;
  if (type == QEvent::MouseButtonRelease) RunGuarded([this, &index] { CheckClick(index.row()); });
  // The list stays open for the next choice.
  return true;
}

// Lists the ticked captions in row order without their details, such as "A; B"; with no tick the
// text is empty.
QString TGWCheckCombobox::GetDisplayText() const {
  QStringList captions;
  for (int row = 0; row < FModel->rowCount(); ++row) {
    const QString caption = FModel->item(row)->data(Qt::UserRole).toString();
    if (IsChecked(row) && !caption.isEmpty()) captions << caption;
  }
  return captions.join("; ");
}
