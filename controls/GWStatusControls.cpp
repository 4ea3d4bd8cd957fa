/*
 * Small self-painted controls: a label, a progress bar, a check box with its radio variant, a
 * switch, and a scroll box with its scroll bars. Setters store a value and ask for a repaint, and
 * the paint code works out colours and geometry from the current state and the widget's scale.
 * Checking, focus and scrolling mechanics stay with the Qt base classes; the overrides here mainly
 * change which input gets through to them and how the result looks.
 */
#include "controls/GWStatusControls.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

#include "platform/gui/QtCanvas.h"
#include "platform/rtl/MathUtils.h"

namespace {


// A disabled control keeps its colours at about half opacity.
QColor Faded(TColor AColor, bool AEnabled) { return ColorWithAlpha(AColor, AEnabled ? 255 : 127); }

}  // namespace

// AWidth is in pixels. Kinds other than ekEnd and ekPath return the text unshortened, however long
// it is.
QString ElideText(const QFontMetrics& AMetrics, const QString& AText, TEllipsisKind AKind, int AWidth) {
  switch (AKind) {
    case ekEnd: return AMetrics.elidedText(AText, Qt::ElideRight, AWidth);
    case ekPath: return AMetrics.elidedText(AText, Qt::ElideMiddle, AWidth);
    default: return AText;
  }
}

// ---- TGWLabel

TGWLabel::TGWLabel(QWidget* AParent) : QWidget(AParent) { UseProgramFont(this); }

void TGWLabel::SetCaption(const QString& ACaption) {
  FCaption = ACaption;
  // The size hint follows the caption, so the layout has to ask for it again.
  updateGeometry();
  update();
}

void TGWLabel::SetEllipsis(TEllipsisKind AKind) {
  FEllipsis = AKind;
  updateGeometry();
  update();
}

// Asks for room for the full caption; the ellipsis only shows when the layout grants less.
QSize TGWLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(FCaption), metrics.height()};
}

void TGWLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(ToQColor(GetEnabledTextColor(isEnabled())));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   ElideText(fontMetrics(), FCaption, FEllipsis, width()));
}

// ---- TGWProgressbar

TGWProgressbar::TGWProgressbar(QWidget* AParent) : QWidget(AParent) {
  UseProgramFont(this);
  resize(150, 21);
}

void TGWProgressbar::SetRange(int AMin, int AMax) {
  FMin = AMin;
  // An inverted range collapses to a single value: 10 to 5 becomes 10 to 10. SetPosition depends
  // on this, as std::clamp requires its lower bound not to exceed the upper.
  FMax = std::max(AMin, AMax);
  update();
}

void TGWProgressbar::SetPosition(int APosition) {
  FPosition = std::clamp(APosition, FMin, FMax);
  update();
}

void TGWProgressbar::SetOrientation(Qt::Orientation AOrientation) {
  FOrientation = AOrientation;
  update();
}

void TGWProgressbar::SetStatusText(const QString& AText) {
  // Unchanged text causes no repaint, so frequent status updates stay cheap.
  if (AText == FStatusText) return;
  FStatusText = AText;
  update();
}

void TGWProgressbar::SetEllipsis(TEllipsisKind AKind) {
  if (AKind == FEllipsis) return;
  FEllipsis = AKind;
  update();
}

void TGWProgressbar::SetAlignment(Qt::Alignment AAlignment) {
  if (AAlignment == FAlignment) return;
  FAlignment = AAlignment;
  update();
}

void TGWProgressbar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(gwLightBack));
  // An empty range counts as no progress, which also avoids dividing by zero. Position 100 in 0 to
  // 200 gives 0.5, so a bar 150 wide is filled for 75 pixels.
  const double share = FMax > FMin ? double(FPosition - FMin) / (FMax - FMin) : 0.0;
  if (FOrientation == Qt::Horizontal) {
    painter.fillRect(QRect(0, 0, RoundInt(width() * share), height()), ToQColor(0x33E033));
  } else {
    const int h = RoundInt(height() * share);
    // A vertical bar grows from the bottom: a share of 0.25 at height 100 fills 25 pixels starting
    // at y 75.
    painter.fillRect(QRect(0, height() - h, width(), h), ToQColor(0x33E033));
  }
  if (FOrientation != Qt::Horizontal || FStatusText.isEmpty()) return;
  // The text always sits in the middle, whatever the alignment says.
  const int inset = RoundInt(ScaleOf(this) * 3);
  const QRect area(inset, 0, width() - 2 * inset, height());
  painter.setPen(ToQColor(clBlack));
  painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip,
                   ElideText(fontMetrics(), FStatusText, FEllipsis, area.width()));
}

// ---- TGWCheckbox

TGWCheckbox::TGWCheckbox(QWidget* AParent) : QAbstractButton(AParent) {
  setCheckable(true);
  // Makes Qt repaint when the mouse enters or leaves, which the hot state from ControlState needs.
  setAttribute(Qt::WA_Hover, true);
  setFocusPolicy(Qt::StrongFocus);
  UseProgramFont(this);
  resize(120, 25);
  ApplyOptions();
}

// The options depend on the read-only flag and the mark colours on the scale, so SetReadOnly runs
// both steps while ScaleChanged repeats only the second.
void TGWCheckbox::ApplyOptions() {
  SetCheckBoxOptions(FOptions, FReadOnly);
  SetCheckMarkColors(FOptions, ScaleOf(this));
}

void TGWCheckbox::SetReadOnly(bool AReadOnly) {
  FReadOnly = AReadOnly;
  ApplyOptions();
  update();
}

void TGWCheckbox::ScaleChanged() {
  SetCheckMarkColors(FOptions, ScaleOf(this));
  update();
}

// The order is the priority: disabled wins over pressed, and pressed over hot. The result indexes
// the style arrays in PaintIndicator.
int TGWCheckbox::ControlState() const {
  if (!isEnabled()) return gsDisabled;
  if (isDown()) return gsPressed;
  if (underMouse()) return gsHot;
  return gsNormal;
}

void TGWCheckbox::nextCheckState() {
  // Qt calls this on a click, so a read-only box ignores the user while setChecked from code still
  // works.
  if (!FReadOnly) QAbstractButton::nextCheckState();
}

// Only Space reaches the button. Other keys go out as KeyDown instead, so the base class does not
// move the focus on arrow keys.
void TGWCheckbox::keyPressEvent(QKeyEvent* AEvent) {
  if (AEvent->key() == Qt::Key_Space) return QAbstractButton::keyPressEvent(AEvent);
  emit KeyDown(AEvent->key(), AEvent->modifiers());
}

void TGWCheckbox::PaintIndicator(QPainter& APainter, const QRect& ABox, bool ARound) {
  const double scale = ScaleOf(this);
  const int state = ControlState();
  const TGWStateStyle fill = FOptions.Fill[state];
  const TGWStateStyle frame = FOptions.Frame[state];
  const double pen = std::max(1, RoundInt(FOptions.FrameWidth * scale));
  // A pen is centred on its path, so the outline moves in by half its width to keep the stroke
  // inside ABox: a pen of 2 moves it by 1.
  const QRectF outline = QRectF(ABox).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing, ARound);
  APainter.setBrush(ColorWithAlpha(fill.Color, fill.Alpha));
  APainter.setPen(QPen(ColorWithAlpha(frame.Color, frame.Alpha), pen));
  if (ARound)
    APainter.drawEllipse(outline);
  else
    APainter.drawRect(outline.adjusted(0, 0, -1, -1));
  APainter.restore();
  if (!isChecked()) return;
  // The disabled mark is always grey and does not use the colour table.
  const TColor mark = state == gsDisabled ? gwGrayText : FOptions.CheckMarkColor[state];
  if (ARound) {
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing, true);
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(ToQColor(mark));
    // The dot is inset by width / 3.5 on each side: a box 14 wide gives an inset of 4 and a dot 6
    // wide.
    APainter.drawEllipse(QRectF(ABox).adjusted(ABox.width() / 3.5, ABox.height() / 3.5,
                                               -ABox.width() / 3.5, -ABox.height() / 3.5));
    APainter.restore();
    return;
  }
  const TFlatCheckBoxShape shape = FlatCheckBoxShape(ABox, scale);
  DrawCheckMark(APainter, shape.CheckArea, std::max(1, RoundInt(FOptions.CheckMarkThickness * scale)), mark);
}

void TGWCheckbox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int side = RoundInt(FOptions.ShapeSize * ScaleOf(this));
  // Centres the box vertically: a side of 15 in a height of 25 starts at y 5.
  const QRect box(0, (height() - side) / 2, side, side);
  PaintIndicator(painter, box, RoundIndicator());
  painter.setPen(ToQColor(GetEnabledTextColor(isEnabled())));
  painter.drawText(rect().adjusted(side + 5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   text());
}

// Auto-exclusive buttons with the same parent form one group, in which checking one unchecks the
// others.
TGWRadioButton::TGWRadioButton(QWidget* AParent) : TGWCheckbox(AParent) { setAutoExclusive(true); }

// Goes past the check box's filter, so the arrow keys can move within the group again; KeyDown is
// not emitted here.
void TGWRadioButton::keyPressEvent(QKeyEvent* AEvent) { QAbstractButton::keyPressEvent(AEvent); }


// ---- TGWSwitch

TGWSwitch::TGWSwitch(QWidget* AParent) : QAbstractButton(AParent) {
  setCheckable(true);
  setAttribute(Qt::WA_Hover, true);
  setMinimumSize(36, 18);
  resize(36, 18);
}

void TGWSwitch::nextCheckState() {
  if (!FReadOnly) QAbstractButton::nextCheckState();
}

void TGWSwitch::paintEvent(QPaintEvent*) {
  const double scale = ScaleOf(this);
  // A read-only switch gives no hover feedback, and a pressed one takes the pressed colours
  // instead.
  const bool hot = underMouse() && !FReadOnly && !isDown();
  const bool on = isChecked();
  TColor frame = gwFrame, fill = gwFrame, thumb = on ? TColor(0x00E000) : TColor(0x0000E0);
  if (isDown()) {
    fill = gwHotFrame;
    thumb = gwHotFrame;
  } else if (hot) {
    frame = LightenColor(frame, 10);
    thumb = LightenColor(thumb, 10);
  }
  if (hot) {
    frame = gwHotFrame;
    fill = gwHotFill;
  }
  const bool enabled = isEnabled();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const double pen = 2;
  // Half the pen is taken off each side to keep the stroke inside. At 36 by 18 the track is 34 by
  // 16 and the radius 8, which makes both ends half circles.
  const QRectF track = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
  const double radius = track.height() / 2;
  painter.setPen(QPen(Faded(frame, enabled), pen));
  // At rest the track is only an outline; it is filled while hot or pressed.
  painter.setBrush(isDown() || hot ? QBrush(Faded(fill, enabled)) : QBrush(Qt::NoBrush));
  painter.drawRoundedRect(track, radius, radius);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Faded(thumb, enabled));
  painter.drawEllipse(QRectF(SwitchThumbRect(rect(), on, scale)));
}

// ---- scroll bars and the scroll box

TFlatScrollBar TGWScrollBar::FlatParts() const {
  // Geometry and active part both come from the Qt style, so the painted parts match the areas
  // where Qt handles the mouse.
  QStyleOptionSlider option;
  initStyleOption(&option);
  auto part = [&](QStyle::SubControl AControl) {
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, AControl, this);
  };
  auto stateOf = [&](QStyle::SubControl AControl) {
    // Only the part that Qt reports as active is highlighted; the sunken flag then tells pressed
    // from hot.
    if (!(option.activeSubControls & AControl)) return TScrollPartState::Normal;
    return option.state & QStyle::State_Sunken ? TScrollPartState::Pressed : TScrollPartState::Hot;
  };
  TFlatScrollBar bar;
  bar.Horizontal = orientation() == Qt::Horizontal;
  bar.Enabled = isEnabled();
  bar.Bar = rect();
  bar.FirstButton = part(QStyle::SC_ScrollBarSubLine);
  bar.SecondButton = part(QStyle::SC_ScrollBarAddLine);
  // Nothing to scroll: no thumb, as the flat bar then shows itself disabled.
  bar.Thumb = maximum() > minimum() ? part(QStyle::SC_ScrollBarSlider) : QRect();
  bar.FirstState = stateOf(QStyle::SC_ScrollBarSubLine);
  bar.SecondState = stateOf(QStyle::SC_ScrollBarAddLine);
  bar.ThumbState = stateOf(QStyle::SC_ScrollBarSlider);
  return bar;
}

void TGWScrollBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawFlatScrollBar(painter, FlatParts(), ScaleOf(this));
}

TGWScrollbox::TGWScrollbox(QWidget* AParent) : QScrollArea(AParent) {
  // The scroll area takes ownership of these bars and deletes the ones they replace.
  setHorizontalScrollBar(new TGWScrollBar(Qt::Horizontal, this));
  setVerticalScrollBar(new TGWScrollBar(Qt::Vertical, this));
  setFrameStyle(QFrame::Box | QFrame::Plain);
  // Reserves two pixels on each side for the border that event() paints.
  setLineWidth(2);
  auto* corner = new QWidget(this);
  QPalette palette = corner->palette();
  palette.setColor(QPalette::Window, ToQColor(gwTrack));
  corner->setPalette(palette);
  // A plain child widget does not fill its background by itself, so without this the track colour
  // would not show where the two bars meet.
  corner->setAutoFillBackground(true);
  setCornerWidget(corner);
}

void TGWScrollbox::ScrollInView(QWidget* AControl) {
  // The class is tested by its name, so sub-menus never make the box scroll.
  if (!AControl || AControl->inherits("TGWSubMenu")) return;
  ensureWidgetVisible(AControl);
}

bool TGWScrollbox::focusNextPrevChild(bool ANext) {
  // Moving the focus scrolls to the new control, but never to a sub-menu.
  const bool moved = QWidget::focusNextPrevChild(ANext);
  if (moved && widget() && widget()->isAncestorOf(focusWidget())) ScrollInView(focusWidget());
  return moved;
}

// Accepting the event without acting on it means the wheel neither scrolls this box nor passes on
// to its parent.
void TGWScrollbox::wheelEvent(QWheelEvent* AEvent) { AEvent->accept(); }

bool TGWScrollbox::event(QEvent* AEvent) {
  // Only the box's own painting is replaced. Returning true without calling the base keeps Qt from
  // drawing its standard frame as well.
  if (AEvent->type() != QEvent::Paint) return QScrollArea::event(AEvent);
  QPainter painter(this);
  painter.setBrush(Qt::NoBrush);
  DrawFlatFrame(painter, rect(), true, gsNormal);
  DrawWhiteInnerFrame(painter, rect(), 1);
  return true;
}
