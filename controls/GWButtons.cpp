/*
 * Paints the flat buttons and runs the pop-up colour picker. Setters store a value and ask for a
 * repaint; at paint time ControlState reduces the widget's condition to one index, which selects
 * fill, frame and font colour in FOptions. TGWButton also refits its own geometry through
 * AdjustBounds when caption, font, images or alignment change. The colour button opens a grid that
 * is its sibling in the parent widget, and the grid hands the chosen colour back through
 * SetColorValue when the mouse is released.
 */
#include "controls/GWButtons.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "controls/GWImageContainer.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"

namespace {

QRect ClientRect(const QWidget* AWidget) { return QRect(QPoint(0, 0), AWidget->size()); }

}  // namespace

// ---- TGWFlatButton

TGWFlatButton::TGWFlatButton(QWidget* AParent) : QAbstractButton(AParent) {
  UseProgramFont(this);
  setAttribute(Qt::WA_Hover, true);
}

// Only the pointer is kept, so the list has to stay alive for as long as the button may paint or
// measure itself.
void TGWFlatButton::SetImages(const TGWImageList* AImages) {
  FImages = AImages;
  update();
}

void TGWFlatButton::SetImageIndex(int AIndex) {
  FImageIndex = AIndex;
  update();
}

void TGWFlatButton::SetShowCaption(bool AShow) {
  FShowCaption = AShow;
  update();
}

void TGWFlatButton::SetDefault(bool ADefault) {
  FDefault = ADefault;
  update();
}

// The order of the tests is the priority: a button held down under the mouse is both down and hot
// and paints as pressed, and a disabled one ignores everything else.
int TGWFlatButton::ControlState() const {
  if (!isEnabled()) return gsDisabled;
  if (isDown()) return gsPressed;
  if (FHot) return gsHot;
  if (hasFocus()) return gsFocused;
  // A default button shows the focused look while the mouse is elsewhere.
  if (FDefault && focusPolicy() != Qt::NoFocus) return gsFocused;
  return gsNormal;
}

void TGWFlatButton::enterEvent(QEnterEvent* AEvent) {
  FHot = true;
  update();
  QAbstractButton::enterEvent(AEvent);
}

void TGWFlatButton::leaveEvent(QEvent* AEvent) {
  FHot = false;
  update();
  QAbstractButton::leaveEvent(AEvent);
}

// AState indexes the option arrays directly, so it must be one of the states ControlState returns.
// An alpha of 0 leaves out the fill or the frame, and what lies behind stays visible.
void TGWFlatButton::PaintFace(QPainter& APainter, int AState) const {
  const TGWStateStyle& fill = FOptions.Fill[AState];
  const TGWStateStyle& frame = FOptions.Frame[AState];
  const QRect client = ClientRect(this);
  if (fill.Alpha > 0) APainter.fillRect(client, ColorWithAlpha(fill.Color, fill.Alpha));
  if (frame.Alpha <= 0 || FOptions.FrameWidth <= 0) return;
  // Rounds to the nearest pixel but never below 1, so a thin frame survives a small scale. A width
  // of 5 at scale 1.25 gives 6.25 and is drawn 6 wide.
  const int width = FOptions.FrameWidthScaled ? std::max(1, int(FOptions.FrameWidth * Scale() + 0.5))
                                               : FOptions.FrameWidth;
  APainter.save();
  APainter.setPen(QPen(ColorWithAlpha(frame.Color, frame.Alpha), width, Qt::SolidLine, Qt::SquareCap,
                       Qt::MiterJoin));
  APainter.setBrush(Qt::NoBrush);
  // The pen is centred on the path it draws. Moving the rectangle in by half the width (2.5 for a
  // width of 5) keeps the whole stroke inside the widget.
  const double half = width / 2.0;
  APainter.drawRect(QRectF(client).adjusted(half, half, -half, -half));
  APainter.restore();
}

// Without an image list the result is a null pixmap, which the paint code takes as "no image".
QPixmap TGWFlatButton::CurrentImage() const {
  return FImages ? FImages->Picture(FImageIndex) : QPixmap();
}

// Measures the caption first and then places image, gap and caption as one block. In an area 100
// wide starting at 0, an image of 16, a gap of 5 and a text of 40 make 61, so the centred block
// starts at (100 - 61) / 2 = 19.
void DrawButtonContent(QPainter& APainter, const QRect& AArea, const QString& ACaption,
                       const QPixmap& AImage, TColor ATextColor, int ASpacing,
                       Qt::Alignment AAlignment, bool AWordWrap, bool AEnabled) {
  const QFontMetrics metrics(APainter.font());
  const int imageWidth = AImage.isNull() ? 0 : AImage.width();
  // The gap counts only between two things; an image or a caption alone is aligned without it.
  const int gap = AImage.isNull() || ACaption.isEmpty() ? 0 : ASpacing;
  // Clamped at 0, because an image wider than the area would otherwise give the text a negative
  // width.
  const int room = std::max(0, AArea.width() - imageWidth - gap);
  const int flags = Qt::AlignVCenter | (AWordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
  const QRect textBox = ACaption.isEmpty() ? QRect()
                                           : metrics.boundingRect(QRect(0, 0, room, AArea.height()),
                                                                  flags, ACaption);
  const int total = imageWidth + gap + std::min(room, textBox.width());
  // Left is the fallback: any alignment without the right or centre bit starts at the area's edge.
  int x = AArea.x();
  if (AAlignment & Qt::AlignRight)
    x = AArea.x() + AArea.width() - total;
  else if (AAlignment & Qt::AlignHCenter)
    x = AArea.x() + (AArea.width() - total) / 2;
  if (!AImage.isNull()) {
    APainter.save();
    if (!AEnabled) APainter.setOpacity(80 / 255.0);
    APainter.drawPixmap(x, AArea.y() + (AArea.height() - AImage.height()) / 2, AImage);
    APainter.restore();
    x += imageWidth + gap;
  }
  if (ACaption.isEmpty()) return;
  APainter.setPen(ToQColor(ATextColor));
  APainter.drawText(QRect(x, AArea.y(), std::min(room, textBox.width()) + 1, AArea.height()),
                    flags | Qt::AlignLeft, ACaption);
}

// ---- TGWButton

TGWButton::TGWButton(QWidget* AParent) : TGWFlatButton(AParent) {
  setFocusPolicy(Qt::StrongFocus);
  resize(75, 25);
  SetStandardButtonOptions(FOptions, true);
}

// Sets the look in FOptions again after the font, so options changed before this call may be
// overwritten.
void TGWButton::Loaded() {
  QFont f = font();
  SetAppFont(f);
  setFont(f);
  AdjustBounds();
  if (FLinkButton)
    ApplyLinkLook();
  else
    SetStandardButtonOptions(FOptions, false);
}

void TGWButton::SetAlignment(Qt::Alignment AAlignment) {
  // Only the horizontal bits are kept; DrawButtonContent centres vertically in any case.
  FAlignment = AAlignment & Qt::AlignHorizontal_Mask;
  AdjustBounds();
  update();
}

void TGWButton::SetAutoSize(bool AAutoSize) {
  FAutoSize = AAutoSize;
  AdjustBounds();
}

void TGWButton::SetImages(const TGWImageList* AImages) {
  TGWFlatButton::SetImages(AImages);
  AdjustBounds();
}

void TGWButton::SetCaption(const QString& ACaption) {
  setText(ACaption);
  AdjustBounds();
  update();
}

void TGWButton::changeEvent(QEvent* AEvent) {
  // The caption's width depends on the font, so an auto-size button has to be measured again.
  if (AEvent->type() == QEvent::FontChange) AdjustBounds();
  TGWFlatButton::changeEvent(AEvent);
}

// Does nothing without an image list, since the list's width goes into the calculation. A hidden
// or empty caption counts as width 0.
void TGWButton::AdjustBounds() {
  if (!FAutoSize || !FImages) return;
  const bool hasCaption = FShowCaption && !text().isEmpty();
  const int captionWidth = hasCaption ? CaptionWidth() : 0;
  const int width = AutoSizeWidth(hasCaption, captionWidth, FSpacing, FImages->Width());
  Qt::Alignment align = FAlignment;
  // In a right-to-left layout left and right change places while centred stays as it is. Whatever
  // is not right here counts as left and becomes right.
  if (layoutDirection() == Qt::RightToLeft && !(align & Qt::AlignHCenter))
    align = (align & Qt::AlignRight) ? Qt::AlignLeft : Qt::AlignRight;
  const bool rightAligned = hasCaption && (align & Qt::AlignRight);
  setGeometry(AutoSizeBounds(geometry(), width, rightAligned));
}

int TGWButton::CaptionWidth() const { return QFontMetrics(font()).horizontalAdvance(text()); }

// A link shows no fill or frame under the mouse; the blue font, together with the underline added
// in paintEvent, marks it instead.
void TGWButton::ApplyLinkLook() {
  SetFlatButtonOptions(FOptions);
  FOptions.Fill[gsHot].Alpha = 0;
  FOptions.Frame[gsHot].Alpha = 0;
  FOptions.FontColor[gsHot] = clBlue;
  FOptions.FontColor[gsPressed] = clBlue;
}

void TGWButton::SetLinkButton(bool ALinkButton) {
  // An unchanged value returns before the options are rebuilt, so a repeated call does not undo
  // colours set in between.
  if (ALinkButton == FLinkButton) return;
  FLinkButton = ALinkButton;
  if (FLinkButton)
    ApplyLinkLook();
  else
    SetStandardButtonOptions(FOptions, true);
  AdjustBounds();
  update();
}

// Has an effect on link buttons only. Highlighting gives the normal, pressed, hot and focused
// states the same opaque light fill and frame, so the background no longer follows the mouse; the
// disabled entry is left alone.
void TGWButton::SetHighlightLink(bool AHighlight) {
  if (!FLinkButton || AHighlight == FHighlightLink) return;
  FHighlightLink = AHighlight;
  if (FHighlightLink) {
    const TGWStateStyle light{LightenColor(gwHotFill, 50), 255};
    for (int s : {gsNormal, gsPressed, gsHot, gsFocused}) FOptions.Fill[s] = FOptions.Frame[s] = light;
  } else {
    // The highlight has overwritten the earlier fills and frames, so they are built anew rather
    // than restored.
    SetFlatButtonOptions(FOptions);
    FOptions.Fill[gsHot].Alpha = 0;
    FOptions.Frame[gsHot].Alpha = 0;
  }
  update();
}

// An auto-size button never counts as icon only, even without a caption; it is drawn through
// DrawButtonContent.
bool TGWButton::IconOnly() const {
  return !FAutoSize && (text().isEmpty() || !FShowCaption) && FImages && FImageIndex >= 0;
}

void TGWButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int state = ControlState();
  if (IconOnly()) {
    // The options decide only whether there is a fill at all; the drawing itself gets just the
    // state. No frame from the options is drawn on this path.
    if (FOptions.Fill[state].Alpha != 0) FillFlatButtonRect(painter, ClientRect(this), state);
    const QPixmap image = CurrentImage();
    if (image.isNull()) return;
    if (!isEnabled()) painter.setOpacity(80 / 255.0);
    painter.drawPixmap((width() - image.width()) / 2, (height() - image.height()) / 2, image);
    return;
  }
  // The underline goes on a copy of the font. Setting it on the widget would raise a FontChange
  // and refit the bounds in the middle of painting.
  QFont f = font();
  if (FLinkButton) f.setUnderline(state == gsHot || state == gsPressed);
  painter.setFont(f);
  PaintFace(painter, state);
  const int margin = int(4 * Scale() + 0.5);
  DrawButtonContent(painter, ClientRect(this).adjusted(margin, 0, -margin, 0),
                    FShowCaption ? text() : QString(), CurrentImage(), FOptions.FontColor[state],
                    FSpacing, FAlignment, FWordWrap, isEnabled());
}

// ---- TGWCSLed

TGWCSLed::TGWCSLed(QWidget* AParent) : TGWFlatButton(AParent) {
  // Without a focus policy the default-button branch of ControlState cannot apply to the lamp
  // either.
  setFocusPolicy(Qt::NoFocus);
  resize(20, 20);
  SetStandardButtonOptions(FOptions, true);
  FOptions.FrameWidthScaled = false;
  FOptions.Fill[gsNormal] = {clWhite, 120};
  FOptions.Frame[gsNormal] = {clWhite, 120};
  FShowCaption = false;
}

void TGWCSLed::SetLedStatus(int AStatus) {
  // Saves the repaint when the same status is reported again and again.
  if (AStatus == FLedStatus) return;
  FLedStatus = AStatus;
  update();
}

void TGWCSLed::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintFace(painter, ControlState());
  DrawLedEllipse(painter, LedRect(ClientRect(this), Scale()), FLedStatus);
}

// ---- TGWFormIcon

TGWFormIcon::TGWFormIcon(QWidget* AParent) : TGWFlatButton(AParent) {
  setObjectName("FormIcon");
  setFocusPolicy(Qt::NoFocus);
  resize(20, 20);
  SetGWAlign(this, TGWAlign::Left);
  SetStandardButtonOptions(FOptions, true);
  FOptions.FrameWidthScaled = false;
  // Covers all five states, from normal (0) to disabled (4), so the icon has no face in any of
  // them.
  for (int s = 0; s < 5; ++s) FOptions.Fill[s].Alpha = FOptions.Frame[s].Alpha = 0;
  FShowCaption = false;
}

// Takes over the source's list and index as they are now; later changes to the source need another
// call.
void TGWFormIcon::CopyPicture(const TGWFlatButton* ASource) {
  if (!ASource) return;
  FImages = ASource->Images();
  FImageIndex = ASource->ImageIndex();
  update();
}

void TGWFormIcon::paintEvent(QPaintEvent*) {
  const QPixmap image = CurrentImage();
  if (image.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap((width() - image.width()) / 2, (height() - image.height()) / 2, image);
}

// ---- colour button and grid

const std::array<TColor, 48> GWGridColors{
    0x000000, 0x000040, 0x000080, 0x404080, 0x0000FF, 0x8080FF,  // column 1
    0x008080, 0x004080, 0x0080FF, 0x4080FF, 0x00FFFF, 0x80FFFF,  // column 2
    0x408080, 0x004000, 0x008000, 0x00FF00, 0x00FF80, 0x80FF80,  // column 3
    0x808080, 0x404000, 0x408000, 0x808000, 0x40FF00, 0x80FF00,  // column 4
    0x808040, 0x800000, 0xFF0000, 0x804000, 0xFFFF00, 0xFFFF80,  // column 5
    0xC0C0C0, 0x400000, 0xA00000, 0xFF8080, 0xC08000, 0xFF8000,  // column 6
    0x400040, 0x4F4280, 0x800080, 0x400080, 0xC08080, 0xC080FF,  // column 7
    0xFFFFFF, 0x800040, 0xFF0080, 0x8000FF, 0xFF00FF, 0xFF80FF,  // column 8
};

TGWColorGrid::TGWColorGrid(TGWColorButton* AButton, QWidget* AParent)
    : QWidget(AParent), FButton(AButton) {
  setFocusPolicy(Qt::StrongFocus);
  hide();
  if (AButton) FColorValue = AButton->ColorValue();
  LayoutGrid();
}

// Puts the grid directly under the button. The button's geometry is in its parent's coordinates,
// so this is right only while both have the same parent, which OpenGrid sees to. For a button at x
// 100, 50 wide, and a grid 120 wide, right alignment gives 30 and centring 65.
void TGWColorGrid::LayoutGrid() {
  FMetrics = ColorGridMetrics(ScaleOf(this));
  if (!FButton) return;
  const QRect b = FButton->geometry();
  int left = b.x();
  if (FButton->ColorGridAlignment() == TColorGridAlignment::Right)
    left = b.x() + b.width() - FMetrics.Width();
  else if (FButton->ColorGridAlignment() == TColorGridAlignment::Center)
    left = b.x() + b.width() / 2 - FMetrics.Width() / 2;
  setGeometry(left, b.y() + b.height(), FMetrics.Width(), FMetrics.Height());
}

void TGWColorGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(gwNormalFill));
  for (int column = 1; column <= 8; ++column) {
    for (int row = 1; row <= 6; ++row) {
      const QRect cell = FMetrics.Cell(column, row);
      // Columns and rows count from 1, the array from 0 and column by column: column 2, row 3 is
      // entry 1 * 6 + 2 = 8.
      const TColor color = GWGridColors[(column - 1) * 6 + (row - 1)];
      const int g = FMetrics.GridWidth;
      // The mark is a larger rectangle painted first; the cell then covers its middle and leaves a
      // border as wide as the grid line.
      if (color == FColorValue) painter.fillRect(cell.adjusted(-g, -g, g, g), ToQColor(gwFrame));
      painter.fillRect(cell, ToQColor(color));
    }
  }
}

void TGWColorGrid::mousePressEvent(QMouseEvent* AEvent) {
  // Cleared first, so that a press between the cells leaves the grid open when the button is
  // released.
  FCanHide = false;
  const int hit = ColorGridHit(FMetrics, AEvent->position().toPoint());
  if (hit < 0) return;
  FColorValue = GWGridColors[hit];
  FCanHide = true;
  update();
}

// The colour was fixed by the press; dragging to another cell before the release does not change
// it.
void TGWColorGrid::mouseReleaseEvent(QMouseEvent*) {
  if (!FCanHide) return;
  if (FButton) FButton->SetColorValue(FColorValue);
  hide();
}

// Losing the focus closes the grid without passing a colour on.
void TGWColorGrid::focusOutEvent(QFocusEvent* AEvent) {
  QWidget::focusOutEvent(AEvent);
  hide();
}

TGWColorButton::TGWColorButton(QWidget* AParent) : TGWButton(AParent) {
  resize(50, 25);
  FShowCaption = false;
  FOptions.FrameWidth = 5;
  SetColorValue(clBlack);
  connect(this, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { OpenGrid(); }); });
}

// ColorChanged is sent even when the colour is the same, so a handler that sets this button's
// colour unconditionally would call itself without end. The disabled fill keeps its own colour.
void TGWColorButton::SetColorValue(TColor AColor) {
  FColorValue = AColor;
  for (int s : {gsHot, gsNormal, gsPressed, gsFocused}) FOptions.Fill[s].Color = AColor;
  update();
  emit ColorChanged();
}

// The grid is made on first use and then kept. Its parent is the button's parent, as a child of
// the button would be cut off at the button's edges. If that parent deletes the grid, the QPointer
// turns null and the next click makes a new one.
void TGWColorButton::OpenGrid() {
  if (!FColorGrid) FColorGrid = new TGWColorGrid(this, parentWidget());
  // Changing the parent hides a widget, so this has to come before show.
  if (FColorGrid->parentWidget() != parentWidget()) FColorGrid->setParent(parentWidget());
  FColorGrid->SetColorValue(FColorValue);
  FColorGrid->LayoutGrid();
  FColorGrid->show();
  FColorGrid->raise();
  // The grid needs the focus, because losing it is what closes the grid on a click elsewhere.
  FColorGrid->setFocus();
}

void SetMenuButtonHighlight(QWidget*, bool, bool) {}
