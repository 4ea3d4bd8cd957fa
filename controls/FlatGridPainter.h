// The flat painter of grids and in-grid editors: the colours, sizes and
// drawing of headers, footers, cells, editor buttons, check boxes, scroll
// bars and indicators, in the same palette as the library's own controls.
// TcxscLookAndFeelPainter holds the look; TFlatGridStyle hands it to Qt's
// item views (header sections, check indicators, scroll bars, grid lines),
// and ApplyFlatGridLook puts a view into that look.
#pragma once

#include <QProxyStyle>
#include <QString>

#include "controls/GridGlyphs.h"

// Only a pointer to this class is used below, so the forward declaration spares includers the full
// Qt header.
class QAbstractItemView;
class QFont;

enum TcxEditBtnKind { cxbkComboBtn, cxbkEllipsisBtn, cxbkSpinUpBtn, cxbkSpinDownBtn, cxbkSpinLeftBtn,
                      cxbkSpinRightBtn, cxbkCloseBtn, cxbkEditorBtn };
// Independent of TcxButtonState: DrawCheck takes both, so the mark in the box and the state of the
// box vary separately.
enum TcxCheckBoxState { cbsUnchecked, cbsChecked, cbsGrayed };
enum TcxIndicatorKind { ikNone, ikArrow, ikEdit, ikInsert, ikMultiDot, ikMultiArrow };
// The up and down names also serve horizontal bars, since DrawScrollBarPart gets the direction as
// its own argument, AHorizontal.
enum TcxScrollBarPart { sbpNone, sbpLineUp, sbpLineDown, sbpThumbnail, sbpPageUp, sbpPageDown };
// Single bits, to be joined with | into a TcxBorders set and tested with &. A new border needs the
// next free power of two, 16, or it would overlap the others.
enum TcxBorder { bLeft = 1, bTop = 2, bRight = 4, bBottom = 8 };
using TcxBorders = int;
// Of these kinds only esckDisabled changes a colour in this painter, the text colour in
// DefaultEditorTextColorEx; the other three give the same answers.
enum TcxEditStateColorKind { esckNormal, esckDisabled, esckInactive, esckReadOnly };

// Holds no data and has only const or static methods, so an instance costs nothing to copy or
// embed and nothing carries over from one drawing call to the next. Colours and sizes are plain
// inline answers; a caller has to combine them with the rectangle and state it passes to the
// drawing methods.
class TcxscLookAndFeelPainter {
public:
  // Static, so the name of the look can be read without a painter at hand.
  static QString LookAndFeelName() { return QStringLiteral("Rozezav"); }

  // Default colours.
  TColor DefaultContentColor() const { return clWhite; }
  TColor DefaultContentOddColor() const { return clWhite; }
  // Differs from the odd colour, which equals DefaultContentColor; a grid that alternates the two
  // shows stripes, and making both equal would remove them.
  TColor DefaultContentEvenColor() const { return 0xDDFFFF; }
  TColor DefaultContentTextColor() const { return clBlack; }
  // Selected text stays black like ordinary text, so this fill has to stay light enough to read
  // black on it.
  TColor DefaultSelectionColor() const { return 0xDDFFDD; }
  TColor DefaultSelectionTextColor() const { return clBlack; }
  // Inactive text is black as well, so only the fill tells an inactive cell from a normal one.
  TColor DefaultInactiveColor() const { return gwDisabled; }
  TColor DefaultInactiveTextColor() const { return clBlack; }
  TColor DefaultGridLineColor() const { return 0xFFEFE3; }
  // The argument is unnamed and ignored: enabled and disabled editors share the white background,
  // and the difference shows in the text colour alone.
  TColor DefaultEditorBackgroundColor(bool) const { return clWhite; }
  TColor DefaultEditorBackgroundColorEx(TcxEditStateColorKind) const { return clWhite; }
  TColor DefaultEditorTextColor(bool AIsDisabled) const { return AIsDisabled ? gwGrayText : clBlack; }
  // Has to agree with DefaultEditorTextColor: esckDisabled answers like true there, esckNormal
  // like false. Inactive and read-only editors keep black text.
  TColor DefaultEditorTextColorEx(TcxEditStateColorKind AKind) const {
    return AKind == esckDisabled ? gwGrayText : clBlack;
  }
  TColor DefaultFilterBoxColor() const { return gwNormalFill; }
  TColor DefaultFilterBoxTextColor() const { return clBlack; }
  TColor DefaultFooterColor() const { return gwMessageCaption; }
  TColor DefaultFooterTextColor() const { return clBlack; }
  TColor DefaultGroupColor() const { return gwMessageCaption; }
  TColor DefaultGroupTextColor() const { return clBlack; }
  TColor DefaultGroupByBoxColor() const { return gwNormalFill; }
  TColor DefaultGroupByBoxTextColor() const { return gwFrame; }
  TColor DefaultHeaderColor() const { return gwNormalFill; }
  TColor DefaultHeaderTextColor() const { return clBlack; }
  TColor DefaultHeaderBackgroundColor() const { return gwTrack; }
  TColor DefaultHeaderBackgroundTextColor() const { return clBlack; }
  TColor DefaultSizeGripAreaColor() const { return gwTrack; }
  TColor FooterSeparatorColor() const { return gwFocusedFill; }
  // The highlighted case gives the same colour as BorderHighlightColor; change both together, or
  // highlighted frames will differ depending on which one a caller asks.
  TColor GetContainerBorderColor(bool AIsHighlighted) const { return AIsHighlighted ? gwFocusedFrame : gwFrame; }
  TColor BorderHighlightColor() const { return gwFocusedFrame; }
  // One fill for every state, so a caller that uses only this colour shows no difference between
  // states.
  TColor ButtonColor(TcxButtonState) const { return gwNormalFill; }
  TColor ButtonSymbolColor(TcxButtonState) const { return gwGlyph; }
  // Passes the state through unchanged, so a symbol follows the state of its button.
  TcxButtonState ButtonSymbolState(TcxButtonState AState) const { return AState; }
  TColor CheckButtonColor(TcxButtonState) const { return clWhite; }
  TColor GroupBoxTextColor(bool) const { return clBlack; }
  TColor ProgressBarTextColor() const { return clBlack; }

  // Sizes.
  int BorderSize() const { return 1; }
  // Zero, unlike the one-pixel borders of headers and footers: a layout that subtracts this border
  // gives the button's content the whole rectangle.
  int ButtonBorderSize() const { return 0; }
  int ButtonTextOffset() const { return 2; }
  // Zero, so a caption offset by this amount stays where it is.
  int ButtonTextShift() const { return 0; }
  int HeaderBorderSize() const { return 1; }
  int FooterBorderSize() const { return 1; }
  int FooterCellBorderSize() const { return 1; }
  int FooterCellOffset() const { return 2; }
  // An odd side leaves one middle pixel, 5 + 1 + 5, on which a one-pixel line can sit exactly
  // centred.
  int ExpandButtonSize() const { return 11; }
  // The same 13 by 13 as radio and edit buttons, and 13 is also the shortest scroll bar thumb; the
  // odd side again has a middle pixel, 6 + 1 + 6.
  QSize CheckButtonSize() const { return {13, 13}; }
  QSize RadioButtonSize() const { return {13, 13}; }
  QSize EditButtonSize() const { return {13, 13}; }
  QSize SortingMarkSize() const { return {3, 3}; }
  int ScrollBarMinimalThumbSize() const { return 13; }
  int ProgressBarBorderSize() const { return 1; }
  // Left, top, right, bottom room around a group box's content.
  QMargins GroupBoxBorderSize() const { return {7, 0, 7, 0}; }
  // Gives 4 | 8 = 12. With no left or top edge, cells set side by side get one line between them
  // instead of two.
  TcxBorders FooterBorders() const { return bRight | bBottom; }
  // The result is a set of TcxBorder bits, the form DrawHeaderBorder expects for its ABorders.
  TcxBorders HeaderBorders(TcxBorders ABorders, bool AHasLeftNeighbour, bool AHasTopNeighbour) const;
  bool IsButtonHotTrack() const { return true; }
  bool IsHeaderHotTrack() const { return true; }
  QRect ButtonFocusRect(const QRect& ARect) const;

  // Drawing.
  void DrawButton(QPainter& APainter, const QRect& ARect, const QString& ACaption, TcxButtonState AState) const;
  void DrawButtonBorder(QPainter& APainter, const QRect& ARect, TcxButtonState AState) const;
  void DrawBorder(QPainter& APainter, const QRect& ARect) const;
  void DrawEditorButton(QPainter& APainter, const QRect& ARect, TcxEditBtnKind AKind, TcxButtonState AState) const;
  void DrawArrow(QPainter& APainter, const QRect& ARect) const;
  void DrawEllipsis(QPainter& APainter, const QRect& ARect) const;
  void DrawCheck(QPainter& APainter, const QRect& ARect, TcxButtonState AState, TcxCheckBoxState ACheck) const;
  void DrawCheckBorder(QPainter& APainter, const QRect& ARect) const;
  void DrawRadioButton(QPainter&, const QRect&, TcxButtonState, bool) const {}
  void DrawExpandButton(QPainter& APainter, const QRect& ARect, bool AExpanded, TColor AColor = clDefault) const;
  // The default text colour repeats DefaultHeaderTextColor by value; a change of that colour does
  // not reach callers that rely on this default.
  void DrawHeader(QPainter& APainter, const QRect& ARect, const QString& AText, Qt::Alignment AAlignment,
                  bool AMultiLine, TcxButtonState AState, TColor ATextColor = clBlack) const;
  void DrawHeaderBorder(QPainter& APainter, const QRect& ARect, TcxBorders ABorders) const;
  // Paints nothing; the pressed state of a header reaches the drawing through the AState argument
  // of DrawHeader.
  void DrawHeaderPressed(QPainter&, const QRect&) const {}
  void DrawHeaderControlSectionBorder(QPainter& APainter, const QRect& ARect, TcxBorders ABorders,
                                      bool AEnabled) const;
  void DrawSortingMark(QPainter& APainter, const QRect& ARect, bool AAscending) const;
  void DrawFooterBorder(QPainter& APainter, const QRect& ARect) const;
  void DrawFooterCellBorder(QPainter& APainter, const QRect& ARect) const;
  void DrawFilterDropDownButton(QPainter& APainter, const QRect& ARect, TcxButtonState AState) const;
  void DrawFilterCloseButton(QPainter& APainter, const QRect& ARect, TcxButtonState AState) const;
  void DrawIndicatorImage(QPainter& APainter, const QRect& ARect, TcxIndicatorKind AKind) const;
  void DrawScrollBarPart(QPainter& APainter, const QRect& ARect, bool AHorizontal, TcxScrollBarPart APart,
                         TcxButtonState AState) const;
  // Only forwards to FillSizeGrip, so a change to how the grip looks belongs there.
  void DrawSizeGrip(QPainter& APainter, const QRect& ARect) const { FillSizeGrip(APainter, ARect); }
  // Shares DrawBorder, so any change to the plain border also changes the outline of progress
  // bars. ProgressBarBorderSize and BorderSize are both 1 and should stay equal for that reason.
  void DrawProgressBarBorder(QPainter& APainter, const QRect& ARect) const { DrawBorder(APainter, ARect); }
  void DrawProgressBarChunk(QPainter& APainter, const QRect& ARect) const;
  // A group box with its caption at the top: the outline from the caption's
  // middle down, broken for the caption text.
  void DrawGroupBoxFrame(QPainter& APainter, const QRect& ABorder, const QRect& ACaptionText) const;
  // Header text: clear background, aligned, multi-line or cut with "...".
  void DrawContent1(QPainter& APainter, const QRect& ARect, const QString& AText, Qt::Alignment AAlignment,
                    bool AMultiLine, TColor ATextColor) const;
};

// The painter as Qt's item views see it.
class TFlatGridStyle : public QProxyStyle {
public:
  TFlatGridStyle();
  // The drawing overrides are const and the class adds no field but the painter, so the style
  // itself remembers nothing between two paints.
  void drawControl(ControlElement AElement, const QStyleOption* AOption, QPainter* APainter,
                   const QWidget* AWidget) const override;
  void drawPrimitive(PrimitiveElement AElement, const QStyleOption* AOption, QPainter* APainter,
                     const QWidget* AWidget) const override;
  void drawComplexControl(ComplexControl AControl, const QStyleOptionComplex* AOption, QPainter* APainter,
                          const QWidget* AWidget) const override;
  // Qt's table view asks for its grid line colour here, through SH_Table_GridLineColor, rather
  // than through one of the drawing calls.
  int styleHint(StyleHint AHint, const QStyleOption* AOption, const QWidget* AWidget,
                QStyleHintReturn* AReturn) const override;
  // Qt lays widgets out by these numbers before it paints them, so the sizes answered here have to
  // match what the drawing methods fill.
  int pixelMetric(PixelMetric AMetric, const QStyleOption* AOption, const QWidget* AWidget) const override;

private:
  // Held by value: it lives and ends with the style and needs no freeing.
  TcxscLookAndFeelPainter FPainter;
};

// The painter's button state of a Qt style option.
TcxButtonState ButtonStateOf(const QStyleOption& AOption);
// Puts a view, its headers and scroll bars into the flat grid look.
void ApplyFlatGridLook(QAbstractItemView* AView);
