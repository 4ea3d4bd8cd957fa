// What model code may ask of a drawing surface without knowing the GUI
// toolkit: its font and how large a text comes out in it.
#pragma once

#include <string>

#include "platform/guiapi/Font.h"

struct TSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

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

private:
  TFont FFont;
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
