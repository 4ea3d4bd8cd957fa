/*
 * Paints grid headers, buttons, check boxes and scroll bars in a flat look and plugs that look
 * into Qt. The painter's methods are const and work from the rectangle, state and colours they are
 * given; a button state becomes a colour index before its fill or frame is chosen. The style sits
 * on top of Fusion: it translates Qt's option flags into such a state, passes the elements it
 * knows to the painter and leaves the rest to the base style. ApplyFlatGridLook ties this to a
 * view and must run once the view's headers and scroll bars exist.
 */
#include "controls/FlatGridPainter.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyleOptionHeader>

#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/QtCanvas.h"

namespace {

int IndexOf(TcxButtonState AState) { return ButtonStateToColorIndex(AState); }

// Both end points are drawn. A pen of width 0 stays one pixel wide under a scaled painter, and
// without antialiasing the line does not blur over two rows. save and restore keep the caller's
// pen and hints.
void DrawLine(QPainter& APainter, int AX1, int AY1, int AX2, int AY2, TColor AColor) {
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing, false);
  APainter.setPen(QPen(ToQColor(AColor), 0));
  APainter.drawLine(AX1, AY1, AX2, AY2);
  APainter.restore();
}

// One-pixel lines along the asked sides of the rectangle.
void DrawBorderLines(QPainter& APainter, const QRect& ARect, TcxBorders ABorders, TColor AColor) {
  const int l = ARect.x(), t = ARect.y(), r = ARect.x() + ARect.width() - 1, b = ARect.y() + ARect.height() - 1;
  if (ABorders & bLeft) DrawLine(APainter, l, t, l, b, AColor);
  if (ABorders & bTop) DrawLine(APainter, l, t, r, t, AColor);
  if (ABorders & bRight) DrawLine(APainter, r, t, r, b, AColor);
  if (ABorders & bBottom) DrawLine(APainter, l, b, r, b, AColor);
}

// The scroll-bar part colours: page areas are the track, buttons and thumb
// take the state fill (a default state counts as normal).
TColor ScrollPartFill(TcxScrollBarPart APart, TcxButtonState AState) {
  // sbpNone stands for the whole bar here, which drawComplexControl paints first as the ground for
  // the other parts.
  if (APart == sbpNone || APart == sbpPageUp || APart == sbpPageDown) return gwTrack;
  return ButtonStateColor(AState == cxbsDefault ? 0 : IndexOf(AState));
}

}  // namespace

TcxBorders TcxscLookAndFeelPainter::HeaderBorders(TcxBorders ABorders, bool AHasLeftNeighbour,
                                                  bool AHasTopNeighbour) const {
  // The neighbour to the left or above draws the shared line as its right or bottom border, which
  // DrawHeaderBorder adds in any case; dropping it here avoids a double line.
  if (AHasLeftNeighbour) ABorders &= ~bLeft;
  if (AHasTopNeighbour) ABorders &= ~bTop;
  return ABorders;
}

QRect TcxscLookAndFeelPainter::ButtonFocusRect(const QRect& ARect) const {
  const QRect inner = ARect.adjusted(3, 3, -3, -3);
  // The inset of 3 takes 6 pixels from each dimension: a rectangle 6 wide leaves nothing, and the
  // focus then falls back to the full one.
  return inner.isEmpty() ? ARect : inner;
}

void TcxscLookAndFeelPainter::DrawButton(QPainter& APainter, const QRect& ARect, const QString& ACaption,
                                         TcxButtonState AState) const {
  FillButtonState(APainter, ARect, IndexOf(AState));
  QRect text = ARect;
  // An odd height loses a pixel before centring. The test below uses the untouched height: a
  // button 17 high gets a text area of 16 that is moved up by 1.
  if (text.height() % 2 == 1) text.setHeight(text.height() - 1);
  if (ARect.height() < 18) text.translate(0, -1);
  APainter.setPen(ToQColor(AState == cxbsDisabled ? gwGrayText : clBlack));
  APainter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, ACaption);
}

void TcxscLookAndFeelPainter::DrawButtonBorder(QPainter& APainter, const QRect& ARect, TcxButtonState AState) const {
  DrawFrameRect(APainter, ARect, FrameStateColor(IndexOf(AState)));
}

void TcxscLookAndFeelPainter::DrawBorder(QPainter& APainter, const QRect& ARect) const {
  DrawFrameRect(APainter, ARect, gwFrame);
}

void TcxscLookAndFeelPainter::DrawEditorButton(QPainter& APainter, const QRect& ARect, TcxEditBtnKind AKind,
                                               TcxButtonState AState) const {
  FillButtonState(APainter, ARect, IndexOf(AState));
  const bool enabled = AState != cxbsDisabled;
  switch (AKind) {
    case cxbkComboBtn: DrawGridArrow(APainter, ARect, TGridArrow::Combo, enabled); break;
    case cxbkEllipsisBtn: DrawDotsGlyph(APainter, ARect, enabled); break;
    case cxbkSpinUpBtn: DrawGridArrow(APainter, ARect, TGridArrow::SpinUp, enabled); break;
    case cxbkSpinDownBtn: DrawGridArrow(APainter, ARect, TGridArrow::SpinDown, enabled); break;
    case cxbkSpinLeftBtn: DrawGridArrow(APainter, ARect, TGridArrow::SpinLeft, enabled); break;
    case cxbkSpinRightBtn: DrawGridArrow(APainter, ARect, TGridArrow::SpinRight, enabled); break;
    default: break;
  }
}

void TcxscLookAndFeelPainter::DrawArrow(QPainter& APainter, const QRect& ARect) const {
  DrawGridArrow(APainter, ARect, TGridArrow::Combo, true);
}

void TcxscLookAndFeelPainter::DrawEllipsis(QPainter& APainter, const QRect& ARect) const {
  DrawDotsGlyph(APainter, ARect, true);
}

void TcxscLookAndFeelPainter::DrawCheck(QPainter& APainter, const QRect& ARect, TcxButtonState AState,
                                        TcxCheckBoxState ACheck) const {
  // Draws nothing for values above cbsGrayed, so the check relies on that one being the last of
  // the drawable states.
  if (ACheck > cbsGrayed) return;
  // A grayed box is drawn empty.
  DrawDXCheckBox(APainter, ARect, IndexOf(AState), ACheck == cbsChecked);
}

void TcxscLookAndFeelPainter::DrawCheckBorder(QPainter& APainter, const QRect& ARect) const {
  DrawFrameRect(APainter, ARect, clBlack);
  DrawFrameRect(APainter, ARect.adjusted(1, 1, -1, -1), CheckButtonColor(cxbsNormal));
}

void TcxscLookAndFeelPainter::DrawExpandButton(QPainter& APainter, const QRect& ARect, bool AExpanded,
                                               TColor AColor) const {
  // clDefault asks for the normal fill. The outer ring of pixels is left to the frame drawn next.
  APainter.fillRect(ARect.adjusted(1, 1, -1, -1), ToQColor(AColor == clDefault ? gwNormalFill : AColor));
  DrawFrameRect(APainter, ARect, gwFrame);
  const QPoint c(ARect.x() + ARect.width() / 2, ARect.y() + ARect.height() / 2);
  // Taken from the width alone, so the box should be about square. A width of 13 gives an arm of 3
  // and a bar of 7 pixels; small boxes keep an arm of 1, a bar of 3.
  const int arm = std::max(1, ARect.width() / 2 - 3);
  DrawLine(APainter, c.x() - arm, c.y(), c.x() + arm, c.y(), clBlack);
  if (!AExpanded) DrawLine(APainter, c.x(), c.y() - arm, c.x(), c.y() + arm, clBlack);
}

void TcxscLookAndFeelPainter::DrawContent1(QPainter& APainter, const QRect& ARect, const QString& AText,
                                           Qt::Alignment AAlignment, bool AMultiLine, TColor ATextColor) const {
  // Leaves before the pen is changed; TFlatGridStyle goes this way when it draws a header without
  // text.
  if (AText.isEmpty()) return;
  APainter.setPen(ToQColor(ATextColor));
  const QString shown = AMultiLine ? AText : APainter.fontMetrics().elidedText(AText, Qt::ElideRight, ARect.width());
  APainter.drawText(ARect, int(AAlignment) | (AMultiLine ? Qt::TextWordWrap : Qt::TextSingleLine), shown);
}

void TcxscLookAndFeelPainter::DrawHeader(QPainter& APainter, const QRect& ARect, const QString& AText,
                                         Qt::Alignment AAlignment, bool AMultiLine, TcxButtonState AState,
                                         TColor ATextColor) const {
  // One pixel more at the left and top puts the frame onto the neighbour's right and bottom line:
  // with a first header at x 0 to 99, the next one starts its frame at 99.
  const QRect area = ARect.adjusted(-1, -1, 0, 0);
  FillButtonState(APainter, area, IndexOf(AState));
  DrawFrameRect(APainter, area, gwFrame);
  DrawContent1(APainter, ARect.adjusted(2, 0, -2, 0), AText, AAlignment, AMultiLine, ATextColor);
}

void TcxscLookAndFeelPainter::DrawHeaderBorder(QPainter& APainter, const QRect& ARect, TcxBorders ABorders) const {
  DrawBorderLines(APainter, ARect, ABorders | bRight | bBottom, gwFrame);
}

void TcxscLookAndFeelPainter::DrawHeaderControlSectionBorder(QPainter& APainter, const QRect& ARect,
                                                             TcxBorders ABorders, bool AEnabled) const {
  DrawBorderLines(APainter, ARect, ABorders, AEnabled ? gwFrame : gwGrayText);
}

void TcxscLookAndFeelPainter::DrawSortingMark(QPainter& APainter, const QRect& ARect, bool AAscending) const {
  DrawGridArrow(APainter, ARect, AAscending ? TGridArrow::SortAscending : TGridArrow::SortDescending, true);
}

void TcxscLookAndFeelPainter::DrawFooterBorder(QPainter& APainter, const QRect& ARect) const {
  DrawBorderLines(APainter, ARect, bRight | bBottom, gwFrame);
}

void TcxscLookAndFeelPainter::DrawFooterCellBorder(QPainter& APainter, const QRect& ARect) const {
  DrawFrameRect(APainter, ARect, gwFrame);
}

void TcxscLookAndFeelPainter::DrawFilterDropDownButton(QPainter& APainter, const QRect& ARect,
                                                       TcxButtonState AState) const {
  FillButtonState(APainter, ARect, IndexOf(AState));
  DrawGridArrow(APainter, ARect, TGridArrow::FilterDropDown, AState != cxbsDisabled);
}

void TcxscLookAndFeelPainter::DrawFilterCloseButton(QPainter& APainter, const QRect& ARect,
                                                    TcxButtonState AState) const {
  FillButtonState(APainter, ARect, IndexOf(AState));
  DrawCloseCross(APainter, ARect.adjusted(3, 3, -3, -3), AState != cxbsDisabled);
}

void TcxscLookAndFeelPainter::DrawIndicatorImage(QPainter& APainter, const QRect& ARect,
                                                 TcxIndicatorKind AKind) const {
  switch (AKind) {
    case ikArrow: DrawGridArrow(APainter, ARect, TGridArrow::Indicator, true); break;
    case ikEdit: DrawEditIndicator(APainter, ARect, true); break;
    case ikInsert: DrawPlusGlyph(APainter, ARect, true); break;
    default: break;
  }
}

void TcxscLookAndFeelPainter::DrawScrollBarPart(QPainter& APainter, const QRect& ARect, bool AHorizontal,
                                                TcxScrollBarPart APart, TcxButtonState AState) const {
  APainter.fillRect(ARect, ToQColor(ScrollPartFill(APart, AState)));
  const bool enabled = AState != cxbsDisabled;
  // Line buttons show a direction, so up means left on a horizontal bar. Track and thumb get the
  // fill alone.
  if (APart == sbpLineUp)
    DrawGridArrow(APainter, ARect, AHorizontal ? TGridArrow::SpinLeft : TGridArrow::SpinUp, enabled);
  else if (APart == sbpLineDown)
    DrawGridArrow(APainter, ARect, AHorizontal ? TGridArrow::SpinRight : TGridArrow::SpinDown, enabled);
}

void TcxscLookAndFeelPainter::DrawProgressBarChunk(QPainter& APainter, const QRect& ARect) const {
  APainter.fillRect(ARect, ToQColor(0x33E033));
}

void TcxscLookAndFeelPainter::DrawGroupBoxFrame(QPainter& APainter, const QRect& ABorder,
                                                const QRect& ACaptionText) const {
  // The top line runs through the middle of the caption, so the top of ABorder is not used.
  const int middle = ACaptionText.y() + ACaptionText.height() / 2;
  const int l = ABorder.x(), r = ABorder.x() + ABorder.width() - 1, b = ABorder.y() + ABorder.height() - 1;
  DrawLine(APainter, l, middle, l, b, gwFrame);
  DrawLine(APainter, r, middle, r, b, gwFrame);
  DrawLine(APainter, l, b, r, b, gwFrame);
  // Leaves a small gap on both sides of the text: for a caption at x 10, 40 wide, the line stops
  // at 8 and goes on at 52.
  DrawLine(APainter, l, middle, ACaptionText.x() - 2, middle, gwFrame);
  DrawLine(APainter, ACaptionText.x() + ACaptionText.width() + 2, middle, r, middle, gwFrame);
}

// ---- Qt adapter

TcxButtonState ButtonStateOf(const QStyleOption& AOption) {
  // The order decides when several flags are set: disabled beats the rest, and a button held down
  // under the mouse is pressed, not hot. Focus counts when none of the others applies.
  if (!(AOption.state & QStyle::State_Enabled)) return cxbsDisabled;
  if (AOption.state & QStyle::State_Sunken) return cxbsPressed;
  if (AOption.state & QStyle::State_MouseOver) return cxbsHot;
  if (AOption.state & QStyle::State_HasFocus) return cxbsDefault;
  return cxbsNormal;
}

// A fixed base keeps the elements not handled here from following the style of the desktop the
// program runs on.
TFlatGridStyle::TFlatGridStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

void TFlatGridStyle::drawControl(ControlElement AElement, const QStyleOption* AOption, QPainter* APainter,
                                 const QWidget* AWidget) const {
  if (AElement == CE_HeaderSection) {
    // Takes back the pixel DrawHeader adds at the left and top, so the frame stays inside the
    // section. The text is empty because Qt draws the label as an element of its own.
    FPainter.DrawHeader(*APainter, AOption->rect.adjusted(1, 1, 0, 0), QString(), Qt::AlignLeft, false,
                        ButtonStateOf(*AOption));
    return;
  }
  if (AElement == CE_HeaderEmptyArea) {
    APainter->fillRect(AOption->rect, ToQColor(FPainter.DefaultHeaderBackgroundColor()));
    return;
  }
  QProxyStyle::drawControl(AElement, AOption, APainter, AWidget);
}

void TFlatGridStyle::drawPrimitive(PrimitiveElement AElement, const QStyleOption* AOption, QPainter* APainter,
                                   const QWidget* AWidget) const {
  if (AElement == PE_IndicatorItemViewItemCheck || AElement == PE_IndicatorCheckBox) {
    TcxCheckBoxState check = cbsUnchecked;
    if (AOption->state & State_On) check = cbsChecked;
    // Tested last, so a partly checked box ends up grayed even if State_On is set too.
    if (AOption->state & State_NoChange) check = cbsGrayed;
    FPainter.DrawCheck(*APainter, AOption->rect, ButtonStateOf(*AOption), check);
    return;
  }
  if (AElement == PE_IndicatorHeaderArrow) {
    // Without a header option or a sort direction nothing is drawn, and the base style is not
    // asked either, which would add its own arrow.
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(AOption);
    if (header && header->sortIndicator != QStyleOptionHeader::None)
      FPainter.DrawSortingMark(*APainter, AOption->rect, header->sortIndicator == QStyleOptionHeader::SortUp);
    return;
  }
  QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
}

void TFlatGridStyle::drawComplexControl(ComplexControl AControl, const QStyleOptionComplex* AOption,
                                        QPainter* APainter, const QWidget* AWidget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(AOption);
  if (AControl != CC_ScrollBar || !bar) return QProxyStyle::drawComplexControl(AControl, AOption, APainter, AWidget);
  const bool horizontal = bar->orientation == Qt::Horizontal;
  // A range with nothing to scroll counts as disabled: both arrows are drawn that way and the
  // thumb is left out.
  const bool enabled = (bar->state & State_Enabled) && bar->maximum > bar->minimum;
  // Pressed and hot go to the part Qt names as active; while the thumb is dragged both arrows stay
  // normal.
  auto stateOf = [&](SubControl APart) {
    if (!enabled) return cxbsDisabled;
    if (!(bar->activeSubControls & APart)) return cxbsNormal;
    return bar->state & State_Sunken ? cxbsPressed : cxbsHot;
  };
  // The track goes down over the whole bar first and would cover the buttons and the thumb if
  // drawn later; the page areas need no painting of their own.
  FPainter.DrawScrollBarPart(*APainter, bar->rect, horizontal, sbpNone, cxbsNormal);
  FPainter.DrawScrollBarPart(*APainter, subControlRect(AControl, AOption, SC_ScrollBarSubLine, AWidget), horizontal,
                             sbpLineUp, stateOf(SC_ScrollBarSubLine));
  FPainter.DrawScrollBarPart(*APainter, subControlRect(AControl, AOption, SC_ScrollBarAddLine, AWidget), horizontal,
                             sbpLineDown, stateOf(SC_ScrollBarAddLine));
  if (enabled)
    FPainter.DrawScrollBarPart(*APainter, subControlRect(AControl, AOption, SC_ScrollBarSlider, AWidget),
                               horizontal, sbpThumbnail, stateOf(SC_ScrollBarSlider));
}

int TFlatGridStyle::styleHint(StyleHint AHint, const QStyleOption* AOption, const QWidget* AWidget,
                              QStyleHintReturn* AReturn) const {
  // The hint is an int holding the QRgb bits. With an alpha of 255 it comes out negative, and Qt
  // turns it back into a colour.
  if (AHint == SH_Table_GridLineColor) return int(ToQColor(FPainter.DefaultGridLineColor()).rgb());
  return QProxyStyle::styleHint(AHint, AOption, AWidget, AReturn);
}

int TFlatGridStyle::pixelMetric(PixelMetric AMetric, const QStyleOption* AOption, const QWidget* AWidget) const {
  switch (AMetric) {
    case PM_ScrollBarExtent: return GetScaledScrollBarWidth(AWidget);
    case PM_ScrollBarSliderMin: return FPainter.ScrollBarMinimalThumbSize();
    case PM_IndicatorWidth:
    case PM_IndicatorHeight: return ScaleValue(AWidget, FPainter.CheckButtonSize().width());
    default: return QProxyStyle::pixelMetric(AMetric, AOption, AWidget);
  }
}

void ApplyFlatGridLook(QAbstractItemView* AView) {
  if (!AView) return;
  auto* style = new TFlatGridStyle;
  // setStyle does not take ownership; as a child of the view the style is deleted with it.
  style->setParent(AView);
  const TcxscLookAndFeelPainter painter;
  QPalette palette = AView->palette();
  palette.setColor(QPalette::Base, ToQColor(painter.DefaultContentColor()));
  palette.setColor(QPalette::AlternateBase, ToQColor(painter.DefaultContentEvenColor()));
  palette.setColor(QPalette::Highlight, ToQColor(painter.DefaultSelectionColor()));
  palette.setColor(QPalette::HighlightedText, ToQColor(painter.DefaultSelectionTextColor()));
  palette.setColor(QPalette::Text, ToQColor(painter.DefaultContentTextColor()));
  AView->setPalette(palette);
  UseProgramFont(AView);
  AView->setStyle(style);
  // Qt does not pass a widget's style on to its children, so headers, scroll bars and viewport get
  // it one by one. Parts created later miss it until the look is applied again; other children,
  // such as open editors, are left as they are.
  for (QWidget* part : AView->findChildren<QWidget*>()) {
    if (qobject_cast<QHeaderView*>(part) || qobject_cast<QScrollBar*>(part) || part == AView->viewport())
      part->setStyle(style);
  }
}
