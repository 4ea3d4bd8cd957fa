/*
 * Converts between layout millimetres and screen pixels, and draws the rulers that show this scale
 * beside a scrolling canvas. SetLayoutZoom turns zoom and screen resolution into PixelsPerMM,
 * which the conversions and ruler ticks then read. The base ruler builds its line and ticks
 * through virtual TickX and TickY, so the horizontal and vertical rulers differ only in which axis
 * runs along and which across. The scroll box copies its scroll bar values into each ruler's
 * Position and repaints it.
 */
#include "designers/GWLayoutControls.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "controls/GWControlsBase.h"
#include "controls/GWGeometry.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/guiapi/Colors.h"
#include "platform/rtl/MathUtils.h"

double LayoutZoom = 1;
// Whole pixels only, so each millimetre is equally wide and MMToPixel followed by PixelToMM
// returns the same value. 0 means no resolution has been read yet.
std::uint16_t PixelsPerMM = 0;

namespace {

// The horizontal ruler of a designer without a vertical ruler starts its
// millimetres this far in, where the line editor's fixed column ends.
constexpr int kFixedColumnWidth = 20;

// Tens are tested first because they are also multiples of five.
int TickLength(int AMM) {
  if (AMM % 10 == 0) return 12;
  if (AMM % 5 == 0) return 9;
  return 6;
}

}  // namespace

int CeilDiv(int ANumerator, int ADenominator) {
  if (ADenominator == 0) return 0;
  const int quotient = ANumerator / ADenominator;
  // Division truncates towards zero, which already rounds a negative quotient up, so only a
  // positive remainder adds one: 7 / 4 gives 2, -7 / 4 gives -1.
  return ANumerator % ADenominator > 0 ? quotient + 1 : quotient;
}

void SetLayoutZoom(const QWidget* AForm, double AFaktor) {
  LayoutZoom *= AFaktor;
  // Derived from the accumulated zoom, not from the previous PixelsPerMM, so rounding errors don't
  // build up. At 96 pixels per inch, zoom 1 gives 3.78, hence 4, and zoom 2 gives 7.56, hence 8.
  PixelsPerMM = static_cast<std::uint16_t>(RoundInt(WindowPixelsPerInch(AForm) / 25.4 * LayoutZoom));
}

void ResetLayoutZoom(const QWidget* AForm) {
  // Must be back at 1 before the call below, which multiplies the existing zoom.
  LayoutZoom = 1;
  PixelsPerMM = 0;
  SetLayoutZoom(AForm, 1);
}

int MMToPixel(int AMM) { return AMM * PixelsPerMM; }

int PixelToMM(int APixel) {
  // A zoom so small that a millimetre has no pixel must not divide by zero.
  if (PixelsPerMM == 0) return 0;
  const int ppm = PixelsPerMM;
  const int whole = APixel / ppm;
  // With 4 pixels per millimetre, 10 pixels leave a remainder of 2 and stay at 2 mm, while 11 give
  // 3 mm.
  return APixel % ppm > RoundInt(ppm / 2.0) ? whole + 1 : whole;
}

// ---- TGWRuler

TGWRuler::TGWRuler(QWidget* AOwner) : QWidget(AOwner) {
  QFont rulerFont = font();
  SetAppFont(rulerFont);
  rulerFont.setPointSize(8);
  rulerFont.setBold(false);
  rulerFont.setItalic(false);
  rulerFont.setUnderline(false);
  rulerFont.setStrikeOut(false);
  setFont(rulerFont);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, ToQColor(clBlack));
  setPalette(colours);
}

int TGWRuler::ScaledOne() const { return RoundInt(ScaleOf(this)); }

int TGWRuler::PositionAlong(int AMM, int AExtent) const {
  const int along = AMM >= 0 ? AMM * PixelsPerMM - Position : AExtent;
  // Marks scrolled out at the start are held at 0 instead of going negative.
  return along < 0 ? 0 : along;
}

int TGWRuler::TickEndAcross(int AMM, bool AAtBase, int AExtent) const {
  const double scale = ScaleOf(this);
  // Tick lengths are unscaled units, so the extent is unscaled first and the result scaled back.
  // An extent of 20 at scale 1 puts the base line at 19 and a centimetre tick's end at 8.
  const int units = RoundInt(AExtent / scale);
  const int inset = AAtBase ? 1 : TickLength(AMM);
  return RoundInt(scale * (units - inset));
}

int TGWRuler::FirstTickIndex() const {
  const int scrolled = BothRulers ? Position : Position - kFixedColumnWidth;
  // Rounds up to skip a millimetre that is partly scrolled out: Position 10 at 4 pixels per
  // millimetre starts at 3, drawn 2 pixels in.
  return CeilDiv(scrolled, PixelsPerMM);
}

void TGWRuler::BaseLine(int& AX1, int& AY1, int& AX2, int& AY2) const {
  AX1 = TickX(0, true);
  AY1 = TickY(0, true);
  // Index -1 is no millimetre; PositionAlong answers it with the full extent.
  AX2 = TickX(-1, true);
  AY2 = TickY(-1, true);
}

std::vector<TRulerTick> TGWRuler::Ticks() const {
  std::vector<TRulerTick> ticks;
  // Without a resolution every millimetre would lie at 0 and never leave
  // the ruler.
  if (PixelsPerMM == 0) return ticks;
  for (int mm = FirstTickIndex(); IsInRuler(mm); ++mm) {
    TRulerTick tick{mm, TickX(mm, true), TickY(mm, true), TickX(mm, false), TickY(mm, false), false, 0, 0, {}};
    // The sign test is needed because -10 % 10 is also 0.
    if (mm >= 0 && mm % 10 == 0) {
      tick.HasNumber = true;
      tick.NumberX = NumberX(mm, tick.EndX);
      tick.NumberY = NumberY(mm, tick.EndY);
      tick.Number = std::to_string(mm / 10);
    }
    ticks.push_back(tick);
  }
  return ticks;
}

void TGWRuler::paintEvent(QPaintEvent* /*AEvent*/) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(RulerColor));
  painter.setFont(font());
  painter.setPen(ToQColor(clBlack));
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  BaseLine(x1, y1, x2, y2);
  painter.drawLine(x1, y1, x2, y2);
  const QFontMetrics metrics(font());
  for (const TRulerTick& tick : Ticks()) {
    painter.drawLine(tick.BaseX, tick.BaseY, tick.EndX, tick.EndY);
    // Text is placed by its top edge, as the ruler's numbers were laid out.
    if (tick.HasNumber)
      painter.drawText(tick.NumberX, tick.NumberY + metrics.ascent(), QString::fromStdString(tick.Number));
  }
}

// ---- TGWHorzRuler

TGWHorzRuler::TGWHorzRuler(QWidget* AOwner) : TGWRuler(AOwner) {
  SetGWAlign(this, TGWAlign::Top);
  resize(200, 20);
}

bool TGWHorzRuler::IsInRuler(int AMM) const { return AMM * PixelsPerMM < width() + Position; }
int TGWHorzRuler::NumberX(int /*AMM*/, int APenX) const { return APenX + 2; }
int TGWHorzRuler::NumberY(int /*AMM*/, int /*APenY*/) const { return ScaledOne(); }
// The ruler's own height is added, so millimetre 0 starts that far in from the left edge.
int TGWHorzRuler::TickX(int AMM, bool /*AAtBase*/) const { return PositionAlong(AMM, width()) + height(); }
int TGWHorzRuler::TickY(int AMM, bool AAtBase) const { return TickEndAcross(AMM, AAtBase, height()); }

// ---- TGWVertRuler

TGWVertRuler::TGWVertRuler(QWidget* AOwner) : TGWRuler(AOwner) {
  SetGWAlign(this, TGWAlign::Left);
  resize(20, 200);
}

bool TGWVertRuler::IsInRuler(int AMM) const { return AMM * PixelsPerMM < height() + Position; }
int TGWVertRuler::NumberX(int /*AMM*/, int /*APenX*/) const { return ScaledOne(); }
int TGWVertRuler::NumberY(int /*AMM*/, int APenY) const { return APenY + 2; }
int TGWVertRuler::TickX(int AMM, bool AAtBase) const { return TickEndAcross(AMM, AAtBase, width()); }
int TGWVertRuler::TickY(int AMM, bool /*AAtBase*/) const { return PositionAlong(AMM, height()); }

// ---- TGWLAyoutScroller

TGWLAyoutScroller::TGWLAyoutScroller(QWidget* AOwner) : TGWScrollbox(AOwner) {
  ResetLayoutZoom(AOwner ? AOwner->window() : nullptr);
  setWindowTitle(QString());
  setFrameShape(QFrame::NoFrame);
  SetGWAlign(this, TGWAlign::Client);
  if (AOwner) setGeometry(AOwner->rect());
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, Guarded([this](int AValue) { FollowHorz(AValue); }));
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, Guarded([this](int AValue) { FollowVert(AValue); }));
}

void TGWLAyoutScroller::FollowHorz(int AValue) {
  // Rulers are attached after construction and the QPointer clears itself when one is destroyed,
  // so null is a normal state here.
  if (!FHorzRuler) return;
  FHorzRuler->Position = AValue;
  FHorzRuler->repaint();
}

void TGWLAyoutScroller::FollowVert(int AValue) {
  if (!FVertRuler) return;
  FVertRuler->Position = AValue;
  FVertRuler->repaint();
}

void TGWLAyoutScroller::Skaliere(double AFaktor) {
  SetLayoutZoom(window(), AFaktor);
  // Called even if the scroll value is unchanged, because the new PixelsPerMM moves the ticks and
  // needs a repaint.
  FollowHorz(horizontalScrollBar()->value());
  FollowVert(verticalScrollBar()->value());
}

void TGWLAyoutScroller::SyncRulers() {
  // Repaints only on a real difference, unlike Skaliere.
  if (FHorzRuler && FHorzRuler->Position != horizontalScrollBar()->value()) FollowHorz(horizontalScrollBar()->value());
  if (FVertRuler && FVertRuler->Position != verticalScrollBar()->value()) FollowVert(verticalScrollBar()->value());
}

void TGWLAyoutScroller::resizeEvent(QResizeEvent* AEvent) {
  TGWScrollbox::resizeEvent(AEvent);
  SyncRulers();
}
