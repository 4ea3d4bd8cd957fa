// The base of the program's control library: the flat palette and the
// option presets that carry it into buttons, edits and check boxes, the
// program font, a few layout helpers and the drawing routines of the flat
// look (state fills, frames, headers, arrows, check boxes, lamps, scroll
// bars). Colours are $BBGGRR values and reach Qt through ToQColor only.
//
// Drawing state index everywhere: 0 normal, 1 hot, 2 pressed, 3 focused,
// 4 disabled.
#pragma once

#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "controls/GWGeometry.h"

#include "platform/guiapi/Colors.h"

class QColor;
class QFont;
class QPainter;
class QWidget;

enum TGWState { gsNormal = 0, gsHot = 1, gsPressed = 2, gsFocused = 3, gsDisabled = 4 };

// The palette.
constexpr TColor gwNormalFill = 0xF3E6D4;
constexpr TColor gwHotFill = 0x83E4FF;
constexpr TColor gwFrame = 0xE4C7A2;          // also the pressed fill of the presets
constexpr TColor gwFocusedFill = 0xEDD9BF;
constexpr TColor gwDisabled = 0xDED5D5;
constexpr TColor gwHotFrame = 0x46C1E7;
constexpr TColor gwFocusedFrame = 0xCFA673;
constexpr TColor gwGlyph = 0x756246;
constexpr TColor gwLightBack = 0xFBF8F4;
constexpr TColor gwTrack = 0xFCFAF8;
constexpr TColor gwTrackDisabled = 0xF4F4F4;
constexpr TColor gwGrayText = 0x808080;
constexpr TColor gwMessageCaption = 0xFFE9D2;

// A palette colour with an opacity (0 to 255) for Qt.
QColor ColorWithAlpha(TColor AColor, int AAlpha);
// The fill of every flat state; the presets' pressed and focused colours
// follow it too, so that buttons, headers and grids agree.
TColor FlatButtonColor(int AState);
TColor FlatFrameColor(int AState);
// Each channel moved a percentage towards 0 or 255.
TColor DarkenColor(TColor AColor, int APercent);
TColor LightenColor(TColor AColor, int APercent);
TColor GetEnabledTextColor(bool AEnabled);
TColor GetMessageCaptionColor();
// The colours of a status lamp: 0 green, 1 red, 2 purple, 3 orange, 4 black.
TColor LedColor(int ALedStatus);

// A colour with its opacity (0 transparent to 255 opaque).
struct TGWStateStyle {
  TColor Color = clWhite;
  int Alpha = 255;
};
// The per-state look of a flat button, edit frame or check box.
struct TGWControlOptions {
  std::array<TGWStateStyle, 5> Fill{};
  std::array<TGWStateStyle, 5> Frame{};
  std::array<TColor, 5> FontColor{clBlack, clBlack, clBlack, clBlack, gwGrayText};
  std::array<TGWStateStyle, 5> Arrow{};
  int ArrowAreaSize = 0;
  int ArrowSize = 9;
  int ArrowThickness = 2;
  int FrameWidth = 1;
  bool FrameWidthScaled = true;
  int CornerRadius = 0;
  int GradientAngle = 90;
  int GradientColorOffset = 25;
  int PressedGradientAngle = -90;
  bool StyleColors = true;
  // check boxes
  int ShapeSize = 0;
  int CheckMarkThickness = 2;
  std::array<TColor, 4> CheckMarkColor{};
};
struct TGWEditButtonOptions {
  TColor GlyphColor = clBlack;
  std::array<int, 3> GlyphAlpha{};  // normal, hot, pressed
  int GlyphThickness = 1;
};

void SetStandardButtonOptions(TGWControlOptions& AOptions, bool AWithFontColours);
void SetFlatButtonOptions(TGWControlOptions& AOptions);
void SetEditButtonOptions(TGWEditButtonOptions& AOptions);
void SetStandardEditOptions(TGWControlOptions& AOptions);
void SetCheckBoxOptions(TGWControlOptions& AOptions, bool AReadOnly);
void SetCheckMarkColors(TGWControlOptions& AOptions, double AScaleFactor);

// Fonts. The program font is Tahoma; it is loaded from the system's Wine
// fonts at start-up, else a sans font of near metrics stands in.
extern bool UseWindowsFont;
int GetDefaultFontHeight();
// Registers the program font with Qt; returns the family the program uses.
QString LoadProgramFont();
QString ProgramFontFamily();
void SetAppFont(QFont& AFont);
// A font height in the platform's sense (negative: the character height in
// pixels) made into a Qt pixel size at the widget's scale.
void SetFontHeight(QFont& AFont, int AHeight, double AScale);
void SetFormFonts(QWidget* AForm);

// The window's pixels per inch as its controls are scaled.
int WindowPixelsPerInch(const QWidget* AWindow);
// Calls AOnChange(old, new pixels per inch) when the window moves to a
// screen of another density; once the window has its native window (after
// the first show). A second call for the same window adds nothing.
void WatchScreenDpi(QWidget* AWindow, std::function<void(int, int)> AOnChange);
// The program font at the default height and the widget's scale.
void UseProgramFont(QWidget* AWidget);

// Metrics of a font: average character width (over the 52 letters), text
// height, external leading, descent and a sixteenth of the height (at
// least 1).
struct TGWFontMetrics {
  std::int16_t AvgCharWidth;
  std::int16_t TextHeight;
  std::int16_t ExternalLeading;
  std::int16_t Descent;
  std::int16_t Sixteenth;
};
TGWFontMetrics GetFontMetrics(const QFont& AFont);
// The font size in points made into a pixel height at the control's scale.
void SetFontHeightFromSize(QFont& AFont, const QWidget* AControl);
// Where the text line of a control lies, in its parent's coordinates.
int GetTextBaseline(const QWidget* AControl, const QFont& AFont);
// How far the edit's text line lies below the label's, both measured with
// the font of the edit's window.
int GetBaselineOffset(const QWidget* ALabel, const QWidget* AEdit);

// The scale factor of the widget's window (GetWindowScaleFactor).
double ScaleOf(const QWidget* AWidget);

// Alignment and anchoring of a child control, kept as properties of the
// widget so that every container of the library reads them alike.
void SetGWAlign(QWidget* AControl, TGWAlign AAlign);
TGWAlign GWAlignOf(const QWidget* AControl);
void SetAnchoredLeftRight(QWidget* AControl, bool AAnchored);
bool IsAnchoredLeftRight(const QWidget* AControl);
// Lays the aligned children of the container out in its client rectangle.
void AlignChildren(QWidget* AContainer, const QRect& AClient);

// Layout helpers.
void CenterControlVert(const QWidget* AReference, QWidget* AControl);
// Stretches controls anchored on both sides to their parent's width, keeping
// a small scaled gap at the right; walks the whole tree below the control.
void FixRightAnchoredWidths(QWidget* AControl);
int RightAnchoredWidth(int AParentClientWidth, int ALeft, double AScale);
void AlignRightEdges(QWidget* AEdit, const QWidget* ACombo);

// Labels that follow their input control after a rescale.
class IGWEditLabel {
public:
  virtual ~IGWEditLabel() = default;
  virtual void AlignEditLabel() = 0;
};

// The pen of an arrow glyph: colour, width and whether it is drawn with the
// coarse smoothing of small glyphs at 100 percent.
struct TArrowPen {
  TColor Color;
  int Width;
  bool Coarse;
};
TArrowPen ArrowPenFor(bool AEnabled, int ASize, double AScale);

// Drawing routines.
void FillFlatButtonRect(QPainter& APainter, const QRect& ARect, int AState);
void DrawFlatHeader(QPainter& APainter, const QRect& ARect, bool ALight, bool AFramed, int AState);
// The rectangle filled with the painter's brush (if any) and framed.
void DrawFramedInBrush(QPainter& APainter, const QRect& ARect, TColor AFrame);
void DrawFlatFrame(QPainter& APainter, const QRect& ARect, bool AActive, int AState);
void DrawWhiteInnerFrame(QPainter& APainter, QRect ARect, int ACount);
// One-pixel outline of the rectangle (right and bottom exclusive).
void DrawFrameRect(QPainter& APainter, const QRect& ARect, TColor AColor);
void DrawArrowWithPen(QPainter& APainter, const QRect& ARect, int ADirection, int ASize,
                      double AScale, const TArrowPen& APen);
void DrawArrow(QPainter& APainter, const QRect& ARect, double AScale, bool AEnabled, int ASize,
               int ADirection);
void DrawSmallArrow(QPainter& APainter, const QRect& ARect, double AScale, bool AEnabled,
                    int ADirection);  // size 9: scroll bars
void DrawBigArrow(QPainter& APainter, const QRect& ARect, double AScale, bool AEnabled,
                  int ADirection);    // size 12: open, slide and tool-bar buttons
void DrawDropDownGlyph(QPainter& APainter, const QRect& ARect, double AScale, bool AEnabled);
void DrawDropMarker(QPainter& APainter, double AScale, const QRect& AArrowRect, const QRect& ALineRect);
void DrawFlatCheckBox(QPainter& APainter, const QRect& ARect, double AScale, bool AChecked, int AState);
void DrawCheckMark(QPainter& APainter, const QRectF& AArea, double AWidth, TColor AColor);
void DrawLedEllipse(QPainter& APainter, const QRect& ARect, int ALedStatus);

// The parts of a scroll bar and their element states.
enum class TScrollPartState { Normal, Hot, Pressed, Disabled };
struct TFlatScrollBar {
  bool Horizontal = false;
  bool Enabled = true;
  QRect Bar;
  QRect FirstButton, Thumb, SecondButton;  // in the bar's coordinates
  TScrollPartState FirstState = TScrollPartState::Normal;
  TScrollPartState ThumbState = TScrollPartState::Normal;
  TScrollPartState SecondState = TScrollPartState::Normal;
};
// The fill of one part: disabled colour for a bar without room to scroll.
TColor ScrollPartColor(const TFlatScrollBar& ABar, TScrollPartState APart);
// Composes the bar off-screen and copies it in one transfer.
void DrawFlatScrollBar(QPainter& APainter, const TFlatScrollBar& ABar, double AScale);
void DrawSizeGripCorner(QPainter& APainter, const QRect& ARect);
