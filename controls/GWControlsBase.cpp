/*
 * Gives the controls one flat look: colours by state, ready-made option sets, fonts, child layout
 * and the painter routines. A state number runs through most of it: FlatButtonColor and
 * FlatFrameColor turn it into a colour, which the option setters store per state and the draw
 * functions paint directly. Sizes are given for scale 1 and multiplied by a factor that ScaleOf
 * reads from the widget or the caller passes in. Shared state is the UseWindowsFont flag, the font
 * family found by LoadProgramFont, and dynamic properties that hold alignment and anchoring on the
 * widgets themselves. The flag must be set before fonts are handed out, because fonts already
 * assigned do not follow it.
 */
#include "controls/GWControlsBase.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <string>

#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/MathUtils.h"

// Read anew on each call by GetDefaultFontHeight, SetAppFont and ApplyWindowsFont. Changing it
// restyles nothing until those run again.
bool UseWindowsFont = false;

namespace {


// Runs red, green and blue separately through AMap. The result is cut to eight bits, so AMap has
// to stay within 0 to 255 or the channel wraps round. AMap is a plain function pointer, so a
// lambda passed here cannot capture; the percentage travels as the second argument.
TColor MapChannels(TColor AColor, int (*AMap)(int, int), int APercent) {
  return RGB(std::uint8_t(AMap(GetRValue(AColor), APercent)),
             std::uint8_t(AMap(GetGValue(AColor), APercent)),
             std::uint8_t(AMap(GetBValue(AColor), APercent)));
}

}  // namespace

QColor ColorWithAlpha(TColor AColor, int AAlpha) {
  QColor c = ToQColor(AColor);
  c.setAlpha(AAlpha);
  return c;
}

// The focused state is filled with the frame colour, not with gwFocusedFill, which belongs to
// pressed. An unknown state counts as normal.
TColor FlatButtonColor(int AState) {
  switch (AState) {
    case gsHot: return gwHotFill;
    case gsPressed: return gwFocusedFill;
    case gsFocused: return gwFrame;
    case gsDisabled: return gwDisabled;
    default: return gwNormalFill;
  }
}

// Pressed and focused share one frame colour, unlike the fills in FlatButtonColor.
TColor FlatFrameColor(int AState) {
  switch (AState) {
    case gsHot: return gwHotFrame;
    case gsPressed:
    case gsFocused: return gwFocusedFrame;
    case gsDisabled: return gwDisabled;
    default: return gwFrame;
  }
}

TColor DarkenColor(TColor AColor, int APercent) {
  // More than 100 percent would make a channel negative, and the cast in MapChannels would wrap it
  // to a bright value. With 25 percent, 200 becomes 200 - 50 = 150.
  const int p = std::min(APercent, 100);
  return MapChannels(AColor, [](int c, int q) { return c - c * q / 100; }, p);
}

TColor LightenColor(TColor AColor, int APercent) {
  // Moves each channel towards 255 by a share of the remaining distance, in whole numbers: 200 at
  // 25 percent gains 55 * 25 / 100 = 13 and becomes 213. White stays white.
  return MapChannels(AColor, [](int c, int q) { return c + (255 - c) * q / 100; }, APercent);
}

TColor GetEnabledTextColor(bool AEnabled) { return AEnabled ? clBlack : gwGrayText; }
TColor GetMessageCaptionColor() { return gwMessageCaption; }

// TColor holds red in the lowest byte, so 0x0000FF is red and 0x3399FF orange. An unknown status
// gives black.
TColor LedColor(int ALedStatus) {
  switch (ALedStatus) {
    case 0: return 0x00AE00;
    case 1: return 0x0000FF;
    case 2: return 0x800080;
    case 3: return 0x3399FF;
    default: return clBlack;
  }
}

void SetStandardButtonOptions(TGWControlOptions& AOptions, bool AWithFontColours) {
  static constexpr std::array<int, 5> kAlpha{255, 255, 255, 255, 120};
  static constexpr std::array<int, 5> kArrowAlpha{255, 255, 255, 200, 125};
  // Kept before the loop overwrites them with 255. Without font colours the caller's own
  // normal-state opacity is put back at the end, so a button made transparent in its normal state
  // stays so.
  const int normalAlpha = AOptions.Fill[gsNormal].Alpha;
  const int normalFrameAlpha = AOptions.Frame[gsNormal].Alpha;
  // The tables are indexed by the state constants, so their order must match the values 0 to 4,
  // disabled last. Frame copies Fill, which makes the frame blend into the button.
  for (int s = 0; s < 5; ++s) {
    AOptions.Fill[s] = {FlatButtonColor(s), kAlpha[s]};
    AOptions.Frame[s] = AOptions.Fill[s];
    AOptions.Arrow[s] = {gwGlyph, kArrowAlpha[s]};
  }
  AOptions.ArrowAreaSize = 0;
  AOptions.ArrowSize = 9;
  AOptions.ArrowThickness = 2;
  AOptions.FrameWidth = 1;
  AOptions.CornerRadius = 10;
  AOptions.GradientAngle = 90;
  AOptions.GradientColorOffset = 25;
  AOptions.PressedGradientAngle = -90;
  AOptions.StyleColors = false;
  // This branch also leaves the normal state at the opacity of 255 from the table; the other one
  // leaves FontColor untouched and restores the saved opacity.
  if (AWithFontColours) {
    AOptions.FontColor = {clBlack, clBlack, clBlack, clBlack, gwGrayText};
    return;
  }
  AOptions.Fill[gsNormal].Alpha = normalAlpha;
  AOptions.Frame[gsNormal].Alpha = normalFrameAlpha;
}

void SetFlatButtonOptions(TGWControlOptions& AOptions) {
  // Only opacity changes here, colours stay as they were. Run it after SetStandardButtonOptions,
  // which would otherwise set the focused and disabled states back to 255 and 120.
  for (int s : {gsNormal, gsFocused, gsDisabled}) AOptions.Fill[s].Alpha = AOptions.Frame[s].Alpha = 0;
  for (int s : {gsHot, gsPressed}) AOptions.Fill[s].Alpha = AOptions.Frame[s].Alpha = 255;
  AOptions.StyleColors = false;
}

void SetEditButtonOptions(TGWEditButtonOptions& AOptions) {
  AOptions.GlyphColor = gwGlyph;
  AOptions.GlyphAlpha = {255, 255, 255};
  AOptions.GlyphThickness = 2;
}

void SetStandardEditOptions(TGWControlOptions& AOptions) {
  // The fill is white in all five states, so only the frame and the grey disabled text show the
  // state.
  for (int s = 0; s < 5; ++s) {
    AOptions.Fill[s] = {clWhite, 255};
    AOptions.Frame[s] = {FlatFrameColor(s), 255};
  }
  AOptions.FontColor = {clBlack, clBlack, clBlack, clBlack, gwGrayText};
  AOptions.FrameWidth = 1;
  AOptions.FrameWidthScaled = false;
  AOptions.CornerRadius = 10;
  AOptions.GradientAngle = 90;
  AOptions.StyleColors = false;
}

void SetCheckBoxOptions(TGWControlOptions& AOptions, bool AReadOnly) {
  AOptions.ShapeSize = 18;
  AOptions.FrameWidth = 1;
  AOptions.CheckMarkThickness = 2;
  AOptions.CornerRadius = 0;
  AOptions.StyleColors = false;
  AOptions.Fill[gsNormal] = {clWhite, 255};
  AOptions.Frame[gsNormal] = {gwFrame, 255};
  AOptions.Fill[gsFocused] = AOptions.Fill[gsNormal];
  AOptions.Frame[gsFocused] = AOptions.Frame[gsNormal];
  AOptions.Fill[gsDisabled] = {clWhite, 150};
  AOptions.Frame[gsDisabled] = {gwDisabled, 255};
  // A read-only box gets the normal look for hot and pressed too, so it does not react to the
  // mouse. Both branches must write these two states, or values from an earlier call would remain.
  if (AReadOnly) {
    for (int s : {gsHot, gsPressed}) {
      AOptions.Fill[s] = AOptions.Fill[gsNormal];
      AOptions.Frame[s] = AOptions.Frame[gsNormal];
    }
    return;
  }
  AOptions.Fill[gsHot] = {gwHotFill, 255};
  AOptions.Frame[gsHot] = {gwHotFrame, 255};
  AOptions.Fill[gsPressed] = {gwHotFill, 255};
  AOptions.Frame[gsPressed] = {gwFocusedFrame, 255};
}

void SetCheckMarkColors(TGWControlOptions& AOptions, double AScaleFactor) {
  // Up to scale 1.25 the mark is darkened by a quarter, the same limit and amount ArrowPenFor
  // uses, so marks and arrows match.
  const TColor color = AScaleFactor <= 1.25 ? DarkenColor(gwGlyph, 25) : gwGlyph;
  AOptions.CheckMarkColor = {color, color, color, color};
}

// ---- fonts

int GetDefaultFontHeight() { return UseWindowsFont ? -12 : -11; }

namespace {

// Created on first use and returned by reference, so LoadProgramFont can store its result here. An
// empty string means that no search has been made yet.
QString& LoadedFamily() {
  static QString family;
  return family;
}

}  // namespace

QString LoadProgramFont() {
  QString& family = LoadedFamily();
  // The search runs once; later calls return the stored family, even if fonts are added
  // afterwards. The font database needs the Qt application object, so the first call must come
  // after that exists.
  if (!family.isEmpty()) return family;
  // Only the regular face: the bold one that comes with it gives the slash
  // a blank after it wider than a space, so a bold path read "/ tmp/ x/ y".
  // Bold text is drawn from the regular face instead.
  const char* regular = "/usr/share/wine/fonts/tahoma.ttf";
  // A missing file is passed over silently, and only a file that exists but fails to load is
  // logged. Neither ends the search: the loop below can still find an installed Tahoma or a
  // substitute.
  if (QFile::exists(regular) && QFontDatabase::addApplicationFont(regular) < 0)
    LogWarning("LoadProgramFont", std::string("Schrift nicht geladen: ") + regular);
  // Without Tahoma, the condensed DejaVu Sans comes nearest to its widths.
  for (const char* candidate : {"Tahoma", "DejaVu Sans Condensed", "DejaVu Sans"}) {
    if (QFontDatabase::hasFamily(candidate)) {
      family = candidate;
      return family;
    }
  }
  // The last resort is stored as well, so the search is not repeated when no candidate is
  // installed.
  family = "Sans Serif";
  return family;
}

QString ProgramFontFamily() { return LoadProgramFont(); }

// Sets family and style strategy only; size, weight and slant of AFont survive. SetFontHeight
// handles the size.
void SetAppFont(QFont& AFont) {
  if (UseWindowsFont) {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    AFont.setFamily(system.family());
    AFont.setStyleStrategy(system.styleStrategy());
    return;
  }
  AFont.setFamily(ProgramFontFamily());
  AFont.setStyleStrategy(QFont::PreferAntialias);
}

void SetFontHeight(QFont& AFont, int AHeight, double AScale) {
  // Heights may come in negative, as from GetDefaultFontHeight, so the sign is dropped: -12 at
  // scale 1.25 gives 15 pixels. The minimum of 1 is needed because Qt rejects a pixel size of
  // zero.
  AFont.setPixelSize(std::max(1, RoundInt(std::abs(AHeight) * AScale)));
}

namespace {

void ApplyWindowsFont(QFont& AFont, double AScale) {
  if (!UseWindowsFont) return;
  // Only text at the scaled default of 11 grows to 12; deliberately larger or smaller text keeps
  // its size. At scale 2 that is 22 to 24. A second run finds 24 instead of 22 and leaves the size
  // alone.
  if (AFont.pixelSize() == RoundInt(11 * AScale)) SetFontHeight(AFont, GetDefaultFontHeight(), AScale);
  SetAppFont(AFont);
}

}  // namespace

// A scale factor of 1.25 gives 120.
int WindowPixelsPerInch(const QWidget* AWindow) { return RoundInt(GetWindowScaleFactor(AWindow) * 96); }

void WatchScreenDpi(QWidget* AWindow, std::function<void(int, int)> AOnChange) {
  QWindow* handle = AWindow ? AWindow->windowHandle() : nullptr;
  // The window handle is null until the native window exists, so an early call does nothing. It
  // does not set the mark either, so a later call can still connect. The mark keeps repeated calls
  // from connecting twice.
  if (!handle || AWindow->property("GWWatchesScreen").toBool()) return;
  AWindow->setProperty("GWWatchesScreen", true);
  // AWindow is the context object, so the connection ends with the window and the captured pointer
  // is not used after that. AOnChange gets the window's resolution first and the screen's logical
  // one second.
  QObject::connect(handle, &QWindow::screenChanged, AWindow,
                   Guarded([AWindow, AOnChange = std::move(AOnChange)](QScreen* AScreen) {
                     if (AScreen)
                       AOnChange(WindowPixelsPerInch(AWindow), RoundInt(AScreen->logicalDotsPerInch()));
                   }));
}

void SetFormFonts(QWidget* AForm) {
  if (!AForm) return;
  const double scale = ScaleOf(AForm);
  QFont formFont = AForm->font();
  if (formFont.pixelSize() == RoundInt(11 * scale)) SetFontHeight(formFont, GetDefaultFontHeight(), scale);
  // The form comes before its children because a font set on a parent is inherited by children
  // without their own. Reading them first would give the old size.
  AForm->setFont(formFont);
  for (QWidget* child : AForm->findChildren<QWidget*>()) {
    QFont font = child->font();
    ApplyWindowsFont(font, scale);
    child->setFont(font);
    const QVariant header = child->property("HeaderFont");
    // Widgets without the property return an invalid value and are skipped. The property yields a
    // copy, so the changed font has to be written back.
    if (header.canConvert<QFont>()) {
      QFont headerFont = header.value<QFont>();
      ApplyWindowsFont(headerFont, scale);
      child->setProperty("HeaderFont", headerFont);
    }
  }
}

void UseProgramFont(QWidget* AWidget) {
  QFont font = AWidget->font();
  SetAppFont(font);
  SetFontHeight(font, GetDefaultFontHeight(), ScaleOf(AWidget));
  AWidget->setFont(font);
}

TGWFontMetrics GetFontMetrics(const QFont& AFont) {
  const QFontMetrics metrics(AFont);
  // The average width over 52 letters, in whole pixels: 364 pixels give 7. The last field is a
  // sixteenth of the height but at least 1, so height 13 gives 1 and height 32 gives 2.
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int height = metrics.height();
  return {std::int16_t(letters / 52), std::int16_t(height), std::int16_t(metrics.leading()),
          std::int16_t(metrics.descent()), std::int16_t(std::max(1, RoundInt(height / 16.0)))};
}

void SetFontHeightFromSize(QFont& AFont, const QWidget* AControl) {
  // A font set in pixels reports a point size of -1, so its points are worked out at 96 dpi: 12
  // pixels are 9 points, and at scale 1.5 become 18 pixels. Call it once per font: the result is
  // in pixels, and a second call would scale 18 up to 27.
  const double points = AFont.pointSizeF() > 0 ? AFont.pointSizeF() : AFont.pixelSize() * 72.0 / 96;
  AFont.setPixelSize(std::max(1, RoundInt(96 * ScaleOf(AControl) * points / 72)));
}

int GetTextBaseline(const QWidget* AControl, const QFont& AFont) {
  // The text is taken to start at the top of the contents area, one pixel down. The result is in
  // the parent's coordinates, so two baselines compare only between controls with the same parent.
  const int top = AControl->contentsRect().top() + QFontMetrics(AFont).ascent() + 1;
  return AControl->mapToParent(QPoint(0, top)).y();
}

int GetBaselineOffset(const QWidget* ALabel, const QWidget* AEdit) {
  // Both baselines use the font of the edit's window, so the ascent cancels out and only position
  // and contents margin count. An edit at y 40 with margin 3 and a label at y 20 without one give
  // 23, the distance to move the label down.
  const QFont font = AEdit->window()->font();
  return GetTextBaseline(AEdit, font) - GetTextBaseline(ALabel, font);
}

double ScaleOf(const QWidget* AWidget) { return GetWindowScaleFactor(AWidget); }

// ---- alignment and layout helpers

void SetGWAlign(QWidget* AControl, TGWAlign AAlign) {
  AControl->setProperty("GWAlign", static_cast<int>(AAlign));
}

TGWAlign GWAlignOf(const QWidget* AControl) {
  // A control that was never given an alignment has no such property and reads as the enum's value
  // 0.
  return static_cast<TGWAlign>(AControl->property("GWAlign").toInt());
}

void SetAnchoredLeftRight(QWidget* AControl, bool AAnchored) {
  AControl->setProperty("GWAnchoredLeftRight", AAnchored);
}

bool IsAnchoredLeftRight(const QWidget* AControl) {
  return AControl->property("GWAnchoredLeftRight").toBool();
}

void AlignChildren(QWidget* AContainer, const QRect& AClient) {
  std::vector<QWidget*> children;
  std::vector<TAlignItem> items;
  for (QWidget* child : AContainer->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // isHidden is true only for children hidden themselves, so the layout also works while the
    // container is not yet on screen. Hidden children take up no space.
    if (child->isWindow() || child->isHidden()) continue;
    children.push_back(child);
    items.push_back({GWAlignOf(child), child->geometry()});
  }
  const std::vector<QRect> placed = AlignItems(AClient, items);
  // children, items and placed run in parallel, so an index means the same control in all three.
  // Unaligned controls are passed to AlignItems but keep their place.
  for (size_t i = 0; i < children.size(); ++i)
    if (items[i].Align != TGWAlign::None) children[i]->setGeometry(placed[i]);
}

void CenterControlVert(const QWidget* AReference, QWidget* AControl) {
  // Both controls must share a parent, since their y values are compared directly.
  AControl->move(AControl->x(), AReference->y() + (AReference->height() - AControl->height()) / 2);
}

int RightAnchoredWidth(int AParentClientWidth, int ALeft, double AScale) {
  // Leaves a scaled margin of 6 at the right: client width 200, left 50 and scale 1.5 give 200 -
  // 50 - 9 = 141. When 2 pixels or less remain, the fixed width 15 keeps the control visible.
  const int width = AParentClientWidth - ALeft - RoundInt(AScale * 6);
  return width <= 2 ? 15 : width;
}

void FixRightAnchoredWidths(QWidget* AControl) {
  if (!AControl) return;
  QWidget* parent = AControl->parentWidget();
  // Controls with an alignment are left out, because AlignChildren sets their geometry.
  if (parent && IsAnchoredLeftRight(AControl) && GWAlignOf(AControl) == TGWAlign::None) {
    const int width = RightAnchoredWidth(parent->contentsRect().width(), AControl->x(), ScaleOf(AControl));
    if (width != AControl->width()) {
      AControl->resize(width, AControl->height());
      AppService().ProcessMessages();
    }
  }
  // Children come after their parent because their width is derived from the parent's contents
  // width, which may just have changed.
  for (QWidget* child : AControl->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isWindow()) FixRightAnchoredWidths(child);
}

void AlignRightEdges(QWidget* AEdit, const QWidget* ACombo) {
  AEdit->move(ACombo->x() + ACombo->width() - AEdit->width(), AEdit->y());
}

// ---- drawing

TArrowPen ArrowPenFor(bool AEnabled, int ASize, double AScale) {
  TArrowPen pen{AEnabled ? gwGlyph : gwGrayText, 0, false};
  double factor = AScale;
  // Small scales get a darker pen so that thin strokes stay visible. Size 9 at scale 1 gives width
  // 2. Size 7 at scale 1 gives 2 * 0.9, cut to 1, and is drawn black without smoothing; at 1.25 it
  // gives 2.25, cut to 2.
  if (AScale <= 1.25) {
    pen.Color = DarkenColor(pen.Color, 25);
    if (ASize <= 7) {
      factor = AScale * 0.9;
      if (AScale <= 1.1) {
        pen.Color = clBlack;
        pen.Coarse = true;
      }
    }
  } else if (ASize <= 7) {
    // Small arrows on large scales get a thinner pen so the strokes do not run together: size 7 at
    // scale 1.5 gives 2, where size 9 gives 3.
    factor = AScale * 0.75;
  }
  pen.Width = static_cast<int>(Trunc(2 * factor));
  return pen;
}

void FillFlatButtonRect(QPainter& APainter, const QRect& ARect, int AState) {
  APainter.fillRect(ARect, ToQColor(FlatButtonColor(AState)));
}

void DrawFrameRect(QPainter& APainter, const QRect& ARect, TColor AColor) {
  if (ARect.width() <= 0 || ARect.height() <= 0) return;
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing, false);
  APainter.setPen(QPen(ToQColor(AColor), 0));
  APainter.setBrush(Qt::NoBrush);
  // A one-pixel pen draws its right and bottom lines just outside the rectangle's size, so that is
  // reduced by one: a 10 by 10 area is drawn as 9 by 9 and covers pixels 0 to 9. Pen width 0 stays
  // one pixel under any painter scale.
  APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
  APainter.restore();
}

void DrawFlatHeader(QPainter& APainter, const QRect& ARect, bool ALight, bool AFramed, int AState) {
  TColor fill = FlatButtonColor(AState);
  // Only the normal state is lightened, so hot and pressed headers look the same in both variants.
  if (AState == gsNormal && ALight) fill = LightenColor(fill, 25);
  APainter.fillRect(ARect, ToQColor(fill));
  // This brush stays set on the painter after the call. A following DrawFramedInBrush or
  // DrawFlatFrame would fill with it unless the caller sets another.
  APainter.setBrush(ToQColor(gwFrame));
  if (AFramed) DrawFrameRect(APainter, ARect, gwFrame);
}

void DrawFramedInBrush(QPainter& APainter, const QRect& ARect, TColor AFrame) {
  // The painter's current brush acts as a hidden parameter: it fills the area, and with no brush
  // only the frame is drawn over the existing background.
  if (APainter.brush().style() != Qt::NoBrush) APainter.fillRect(ARect, APainter.brush());
  DrawFrameRect(APainter, ARect, AFrame);
}

void DrawFlatFrame(QPainter& APainter, const QRect& ARect, bool AActive, int AState) {
  // An inactive frame ignores AState.
  DrawFramedInBrush(APainter, ARect, AActive ? FlatFrameColor(AState) : gwFrame);
}

void DrawWhiteInnerFrame(QPainter& APainter, QRect ARect, int ACount) {
  for (int i = 0; i < ACount; ++i) {
    // Shrinks before drawing, so the outermost pixel ring stays free for the real frame. Two rings
    // in a 20 by 20 area are 18 and 16 wide.
    ARect.adjust(1, 1, -1, -1);
    DrawFrameRect(APainter, ARect, clWhite);
  }
}

void DrawArrowWithPen(QPainter& APainter, const QRect& ARect, int ADirection, int ASize,
                      double AScale, const TArrowPen& APen) {
  const QRect glyph = ArrowGlyphRect(ARect, ADirection, ASize, AScale);
  const std::array<QPointF, 3> points = ArrowGlyphPoints(glyph, ADirection);
  APainter.save();
  // A coarse pen from ArrowPenFor is drawn without smoothing, which would blur a one-pixel stroke
  // to grey.
  APainter.setRenderHint(QPainter::Antialiasing, !APen.Coarse);
  APainter.setPen(QPen(ToQColor(APen.Color), std::max(1, APen.Width), Qt::SolidLine, Qt::FlatCap,
                       Qt::MiterJoin));
  APainter.setBrush(Qt::NoBrush);
  APainter.drawPolyline(points.data(), 3);
  APainter.restore();
}

void DrawArrow(QPainter& APainter, const QRect& ARect, double AScale, bool AEnabled, int ASize,
               int ADirection) {
  DrawArrowWithPen(APainter, ARect, ADirection, ASize, AScale, ArrowPenFor(AEnabled, ASize, AScale));
}

void DrawSmallArrow(QPainter& APainter, const QRect& ARect, double AScale, bool AEnabled, int ADirection) {
  DrawArrow(APainter, ARect, AScale, AEnabled, 9, ADirection);
}

void DrawBigArrow(QPainter& APainter, const QRect& ARect, double AScale, bool AEnabled, int ADirection) {
  DrawArrow(APainter, ARect, AScale, AEnabled, 12, ADirection);
}

void DrawDropDownGlyph(QPainter& APainter, const QRect& ARect, double AScale, bool AEnabled) {
  DrawBigArrow(APainter, ARect, AScale, AEnabled, adDown);
}

void DrawDropMarker(QPainter& APainter, double AScale, const QRect& AArrowRect, const QRect& ALineRect) {
  const TColor green = clGreen;
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing, true);
  APainter.setPen(QPen(ToQColor(green), std::max(1, static_cast<int>(Trunc(AScale * 3)))));
  const double x = ALineRect.x() + ALineRect.width() / 2.0;
  APainter.drawLine(QPointF(x, ALineRect.y() + ALineRect.height()), QPointF(x, ALineRect.y()));
  APainter.restore();
  // Builds its own pen instead of asking ArrowPenFor, which would choose the glyph colour and
  // darken it at small scales; arrow and line must have the same green.
  const TArrowPen pen{green, static_cast<int>(Trunc(2 * AScale)), false};
  DrawArrowWithPen(APainter, AArrowRect, adUp, 12, AScale, pen);
}

void DrawCheckMark(QPainter& APainter, const QRectF& AArea, double AWidth, TColor AColor) {
  const std::array<QPointF, 3> points = CheckMarkPoints(AArea);
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing, true);
  APainter.setPen(QPen(ToQColor(AColor), AWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  APainter.drawPolyline(points.data(), 3);
  APainter.restore();
}

void DrawFlatCheckBox(QPainter& APainter, const QRect& ARect, double AScale, bool AChecked, int AState) {
  const TFlatCheckBoxShape shape = FlatCheckBoxShape(ARect, AScale);
  // Only hot is told apart; every other state, disabled included, is drawn in the normal colours.
  const bool hot = AState == gsHot;
  APainter.fillRect(ARect, ToQColor(hot ? gwHotFill : clWhite));
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing, false);
  APainter.setPen(QPen(ToQColor(hot ? gwHotFrame : gwFrame), shape.PenWidth, Qt::SolidLine,
                       Qt::SquareCap, Qt::MiterJoin));
  APainter.setBrush(Qt::NoBrush);
  APainter.drawRect(shape.Frame.adjusted(0, 0, -1, -1));
  APainter.restore();
  if (AChecked) DrawCheckMark(APainter, shape.CheckArea, shape.CheckWidth, clBlack);
}

void DrawLedEllipse(QPainter& APainter, const QRect& ARect, int ALedStatus) {
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing, true);
  // Without an outline the circle keeps exactly the size CenteredCircle gives it.
  APainter.setPen(Qt::NoPen);
  APainter.setBrush(ToQColor(LedColor(ALedStatus)));
  APainter.drawEllipse(CenteredCircle(QRectF(ARect)));
  APainter.restore();
}

TColor ScrollPartColor(const TFlatScrollBar& ABar, TScrollPartState APart) {
  // The thumb's length along the scroll direction. Zero means there is nothing to scroll, so all
  // parts, buttons included, take the disabled colour whatever state is passed.
  const int extent = ABar.Horizontal ? ABar.Thumb.width() : ABar.Thumb.height();
  if (!ABar.Enabled || extent <= 0) return FlatButtonColor(gsDisabled);
  switch (APart) {
    case TScrollPartState::Hot: return FlatButtonColor(gsHot);
    case TScrollPartState::Pressed: return FlatButtonColor(gsPressed);
    case TScrollPartState::Disabled: return FlatButtonColor(gsDisabled);
    default: return FlatButtonColor(gsNormal);
  }
}

void DrawFlatScrollBar(QPainter& APainter, const TFlatScrollBar& ABar, double AScale) {
  if (ABar.Bar.isEmpty()) return;
  const int extent = ABar.Horizontal ? ABar.Thumb.width() : ABar.Thumb.height();
  const bool active = extent > 0;
  const bool arrowsEnabled = ABar.Enabled && active;
  // The bar is put together in an image and copied in one step, so no half-drawn state shows. The
  // early return matters here, as a painter cannot open an image of size zero.
  QImage image(ABar.Bar.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(ToQColor(ABar.Enabled && active ? gwTrack : gwTrackDisabled));
  {
    QPainter off(&image);
    // Shifts the bar's top left corner to the image's origin, so parts keep their widget
    // coordinates: a button at x 180 in a bar at x 180 lands at 0. The inner block ends this
    // painter before the image is drawn.
    off.translate(-ABar.Bar.topLeft());
    off.fillRect(ABar.FirstButton, ToQColor(ScrollPartColor(ABar, ABar.FirstState)));
    DrawSmallArrow(off, ABar.FirstButton, AScale, arrowsEnabled, ABar.Horizontal ? adLeft : adUp);
    off.fillRect(ABar.Thumb, ToQColor(ScrollPartColor(ABar, ABar.ThumbState)));
    off.fillRect(ABar.SecondButton, ToQColor(ScrollPartColor(ABar, ABar.SecondState)));
    DrawSmallArrow(off, ABar.SecondButton, AScale, arrowsEnabled, ABar.Horizontal ? adRight : adDown);
  }
  APainter.drawImage(ABar.Bar.topLeft(), image);
}

void DrawSizeGripCorner(QPainter& APainter, const QRect& ARect) {
  APainter.fillRect(ARect, ToQColor(gwTrack));
}
