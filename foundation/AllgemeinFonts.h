// Fonts as the program keeps them in its settings and layouts: a font and
// its style written as text and read back, the average character size and
// metrics a canvas reports, and the font reports print with.
//
// Nothing raises unless its comment says so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/guiapi/Canvas.h"
#include "platform/guiapi/Font.h"

// The font text "name,size,style,pitch,colour,0", style letters "BIUS".
std::string FontStyleToStr(TFontStyles AStyle);
TFontStyles StrToFontStyle(const std::string& AText);
std::string FontToStr(const TFont& AFont);
// Reads name, size, style, pitch and colour, separated by "," or ";"; a size
// or pitch that is no number keeps the font's. A colour that is no colour
// raises EConvertError and leaves the font as it was. Ends with antialiased
// quality and one change notification.
void StrToFont(const std::string& AText, TFont& AFont);
// The extent of "A".."Z" "a".."z" with the width divided by 52.
TSize GetAvgCharSize(TCanvas& ACanvas);

struct TFontMetrics {
  std::int16_t AvgCharWidth = 0;
  std::int16_t Height = 0;  // cell height
  std::int16_t ExternalLeading = 0;
  std::int16_t Descent = 0;
  std::int32_t LineUnit = 1;  // Height / 16, rounded, at least 1
};
TFontMetrics GetFontMetrics(TCanvas& ACanvas);
// Arial 11, variable pitch, no style.
std::unique_ptr<TFont> CreatePrintFont();
