/*
 * Derives text extents and font metrics arithmetically from the canvas's public fields, with a
 * shared width helper so both agree on bold.
 */
#include "platform/guiapi/Canvas.h"

namespace {
int CharWidthOf(const TFixedCanvas& canvas) {
  return canvas.CharWidth + (canvas.Font().Style().Contains(fsBold) ? 1 : 0);
}
}  // namespace

TSize TFixedCanvas::TextExtent(const std::string& text) {
  // Bytes are counted: "abc" in bold at CharWidth 7 gives 3 * 8 = 24.
  return TSize{static_cast<int>(text.size()) * CharWidthOf(*this), LineHeight};
}

TTextMetric TFixedCanvas::GetTextMetrics() {
  TTextMetric m;
  m.Height = LineHeight;
  m.Descent = Descent;
  m.Ascent = LineHeight - Descent;
  m.ExternalLeading = ExternalLeading;
  m.AveCharWidth = CharWidthOf(*this);
  return m;
}
