// A canvas that measures text with QFontMetrics, on a given paint device
// (a widget, a printer) or on the screen.
#pragma once

#include <QFont>
#include <QColor>

#include "platform/guiapi/Canvas.h"

class QPaintDevice;

class TQtCanvas : public TCanvas {
public:
  explicit TQtCanvas(QPaintDevice* device = nullptr) : FDevice(device) {}
  TSize TextExtent(const std::string& text) override;
  TTextMetric GetTextMetrics() override;

private:
  QPaintDevice* FDevice;
};

QFont ToQFont(const TFont& font);
// Resolves system colours from the application palette.
QColor ToQColor(TColor color);
