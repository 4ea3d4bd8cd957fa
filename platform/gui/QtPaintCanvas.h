// A canvas that draws with a QPainter. Logical units map to device pixels
// by a scale per axis; on a device whose logical y grows upwards (the
// printer's 1/10 mm) the sign is turned at this edge, so text is never
// drawn mirrored.
#pragma once

#include <map>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <optional>

#include "platform/gui/QtCanvas.h"

class QPainter;

class TQtPaintCanvas : public TQtCanvas {
public:
  TQtPaintCanvas(QPainter& APainter, double AScaleX, double AScaleY, bool AYUp);

  TSize TextExtent(const std::string& text) override;
  TTextMetric GetTextMetrics() override;
  void DrawLine(int x1, int y1, int x2, int y2) override;
  void TextOutClipped(const TRect& AClip, int x, int ABottom, const std::string& text) override;
  bool PictureSize(const std::string& AFile, TSize& ASize) override;
  void StretchDraw(const TRect& ARect, const std::string& AFile) override;

private:
  double DevX(int x) const { return x * FScaleX; }
  double DevY(int y) const { return (FYUp ? -y : y) * FScaleY; }
  const QImage* Picture(const std::string& AFile);
  // The Qt font and metrics of the canvas font, made again only when the
  // font changed: a report draws thousands of texts in a handful of fonts.
  const QFontMetricsF& Metrics();


  QPainter& FPainter;
  double FScaleX;
  double FScaleY;
  bool FYUp;
  std::map<std::string, QImage> FPictures;
  TFont FCachedFont;
  QFont FQFont;
  std::optional<QFontMetricsF> FMetrics;
  std::optional<TTextMetric> FTextMetric;
  bool FFontOnPainter = false;
};
