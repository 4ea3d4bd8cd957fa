// What model code may ask of a drawing surface without knowing the GUI
// toolkit: its font and how large a text comes out in it, and, for the
// surfaces that print, lines, clipped text and stretched pictures.
//
// Coordinates are the canvas's own logical units. A rectangle's Top is the
// edge nearer the top of the page and Bottom the edge nearer its foot,
// whichever way the surface's y axis grows, so paged output can be laid out
// once for a printer counting upwards and a PDF page counting downwards.
#pragma once

#include <cstdint>
#include <string>

#include "platform/guiapi/Font.h"
#include "platform/rtl/Classes.h"

struct TSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

struct TPen {
  int Width = 1;
  TColor Color = clBlack;
};

enum TBkMode : std::uint8_t { bkOpaque, bkTransparent };

// The font's metrics in device pixels.
struct TTextMetric {
  int Height = 0;  // cell height: ascent plus descent
  int Ascent = 0;
  int Descent = 0;
  int InternalLeading = 0;
  int ExternalLeading = 0;
  int AveCharWidth = 0;
};

class TCanvas {
public:
  virtual ~TCanvas() = default;

  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }

  // Width and height of the text drawn in the current font.
  virtual TSize TextExtent(const std::string& text) = 0;
  virtual TTextMetric GetTextMetrics() = 0;

  int TextWidth(const std::string& text) { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) { return TextExtent(text).cy; }

  // Drawing. A canvas that only measures ignores it.
  TPen& Pen() { return FPen; }
  TBkMode BkMode = bkOpaque;
  virtual void DrawLine(int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/) {}
  // Draws the text from x with the lower edge of its cell on ABottom, cut
  // off outside AClip.
  virtual void TextOutClipped(const TRect& /*AClip*/, int /*x*/, int /*ABottom*/, const std::string& /*text*/) {}
  // Size in pixels of a picture file; false when it cannot be read.
  virtual bool PictureSize(const std::string& /*AFile*/, TSize& /*ASize*/) { return false; }
  virtual void StretchDraw(const TRect& /*ARect*/, const std::string& /*AFile*/) {}

private:
  TFont FFont;
  TPen FPen;
};

// A canvas with fixed metrics for tests: every character is CharWidth wide
// (bold adds one pixel), every line LineHeight high.
class TFixedCanvas : public TCanvas {
public:
  int CharWidth = 7;
  int LineHeight = 16;
  int Descent = 3;
  int ExternalLeading = 1;

  TSize TextExtent(const std::string& text) override;
  TTextMetric GetTextMetrics() override;
};
