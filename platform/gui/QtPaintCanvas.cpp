/*
 * Draws lines, clipped text and pictures through a painter it holds by reference, so the painter
 * must outlive the canvas. Positions are scaled from logical units to device pixels, and text
 * measures are divided back by the same scales. The font caches all depend on FCachedFont:
 * Metrics() compares it with the canvas font and resets the rest on a change, so text methods call
 * it before they use any of them.
 */
#include "platform/gui/QtPaintCanvas.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include "platform/gui/QtText.h"

TQtPaintCanvas::TQtPaintCanvas(QPainter& APainter, double AScaleX, double AScaleY, bool AYUp)
    : TQtCanvas(APainter.device()), FPainter(APainter), FScaleX(AScaleX), FScaleY(AScaleY), FYUp(AYUp) {}

namespace {
// Rounds to the nearest unit, halves away from zero: 5 pixels at a scale of 2 give 2.5 and so 3.
int Logical(double ADevice, double AScale) { return static_cast<int>(std::lround(ADevice / AScale)); }
}  // namespace

const QFontMetricsF& TQtPaintCanvas::Metrics() {
  if (!FMetrics || !FCachedFont.SameValues(Font())) {
    FCachedFont = Font();
    FQFont = ToQFont(Font());
    FMetrics.emplace(FQFont, FPainter.device());
    FTextMetric.reset();
    // Makes the next TextOutClipped hand the new font to the painter.
    FFontOnPainter = false;
  }
  return *FMetrics;
}

TSize TQtPaintCanvas::TextExtent(const std::string& text) {
  const QFontMetricsF& metrics = Metrics();
  return TSize{Logical(metrics.horizontalAdvance(ToQString(text)), FScaleX), Logical(metrics.height(), FScaleY)};
}

TTextMetric TQtPaintCanvas::GetTextMetrics() {
  // Called for its side effect: it clears FTextMetric if the font changed, so the test below
  // cannot return stale values.
  Metrics();
  if (FTextMetric) return *FTextMetric;
  TTextMetric m = TQtCanvas::GetTextMetrics();
  for (int* value : {&m.Height, &m.Ascent, &m.Descent, &m.InternalLeading, &m.ExternalLeading})
    *value = Logical(*value, FScaleY);
  m.AveCharWidth = Logical(m.AveCharWidth, FScaleX);
  FTextMetric = m;
  return m;
}

void TQtPaintCanvas::DrawLine(int x1, int y1, int x2, int y2) {
  QPen pen(ToQColor(Pen().Color));
  pen.setWidthF(Pen().Width * FScaleY);
  // A flat cap ends the line exactly at its end points, whatever the pen width.
  pen.setCapStyle(Qt::FlatCap);
  FPainter.setPen(pen);
  FPainter.drawLine(QPointF(DevX(x1), DevY(y1)), QPointF(DevX(x2), DevY(y2)));
}

void TQtPaintCanvas::TextOutClipped(const TRect& AClip, int x, int ABottom, const std::string& text) {
  // Turning the sign of y can swap the edges: Top -20 and Bottom -10 become 20 and 10 at scale 1.
  // Without normalizing, that rectangle would count as empty.
  const QRectF clip = QRectF(QPointF(DevX(AClip.Left), DevY(AClip.Top)), QPointF(DevX(AClip.Right), DevY(AClip.Bottom)))
                          .normalized();
  if (clip.isEmpty() || text.empty()) return;
  // Must come before the FFontOnPainter test, because Metrics() may clear that flag.
  const double descent = Metrics().descent();
  if (!FFontOnPainter) {
    FPainter.setFont(FQFont);
    FFontOnPainter = true;
  }
  FPainter.setPen(ToQColor(Font().Color()));
  FPainter.setClipRect(clip);
  // Qt draws from the baseline, so the descent is taken off in device pixels: a bottom at 100 with
  // a descent of 4 puts the baseline at 96.
  FPainter.drawText(QPointF(DevX(x), DevY(ABottom) - descent), ToQString(text));
  FPainter.setClipping(false);
}

const QImage* TQtPaintCanvas::Picture(const std::string& AFile) {
  auto it = FPictures.find(AFile);
  // A picture that fails to load is stored as a null image and not tried again. Map entries stay
  // in place, so returned pointers survive later insertions.
  if (it == FPictures.end()) it = FPictures.emplace(AFile, QImage(ToQString(AFile))).first;
  return it->second.isNull() ? nullptr : &it->second;
}

bool TQtPaintCanvas::PictureSize(const std::string& AFile, TSize& ASize) {
  const QImage* image = Picture(AFile);
  if (!image) return false;
  ASize = TSize{image->width(), image->height()};
  return true;
}

void TQtPaintCanvas::StretchDraw(const TRect& ARect, const std::string& AFile) {
  const QImage* image = Picture(AFile);
  if (!image) return;
  const QRectF target =
      QRectF(QPointF(DevX(ARect.Left), DevY(ARect.Top)), QPointF(DevX(ARect.Right), DevY(ARect.Bottom))).normalized();
  FPainter.drawImage(target, *image);
}
