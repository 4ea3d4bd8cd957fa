// Fonts written as text, read back and measured. A font text is read into a
// copy first, so a text that fails leaves the caller's font untouched.
#include "foundation/AllgemeinFonts.h"

#include <algorithm>
#include <vector>

#include "foundation/AllgemeinText.h"
#include "platform/guiapi/Colors.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

std::string FontStyleToStr(TFontStyles AStyle) {
  std::string s;
  if (AStyle.Contains(fsBold)) s += 'B';
  if (AStyle.Contains(fsItalic)) s += 'I';
  if (AStyle.Contains(fsUnderline)) s += 'U';
  if (AStyle.Contains(fsStrikeOut)) s += 'S';
  return s;
}

// Looks for the four letters anywhere, in either case and any order, and ignores the rest: "ib"
// gives bold and italic.
TFontStyles StrToFontStyle(const std::string& AText) {
  const std::string upper = AnsiUpperCase(AText);
  TFontStyles style;
  if (upper.find('B') != std::string::npos) style.Include(fsBold);
  if (upper.find('I') != std::string::npos) style.Include(fsItalic);
  if (upper.find('U') != std::string::npos) style.Include(fsUnderline);
  if (upper.find('S') != std::string::npos) style.Include(fsStrikeOut);
  return style;
}

std::string FontToStr(const TFont& AFont) {
  return AFont.Name() + ',' + IntToStr(AFont.Size()) + ',' + FontStyleToStr(AFont.Style()) + ',' +
         IntToStr(AFont.Pitch()) + ',' + ColorToString(AFont.Color()) + ",0";
}

namespace {

std::vector<std::string> FontTextFields(const std::string& AText) {
  std::vector<std::string> fields;
  // Positions count from 1 and GetNextToken moves pos on, so the last character is at
  // AText.size(). An empty text gives no fields.
  int pos = 1;
  while (pos <= static_cast<int>(AText.size())) fields.push_back(Trim(GetNextToken(AText, pos, ",;")));
  return fields;
}

// The font the text describes, read over the given one; raises before the
// given font is touched.
TFont ParseFontText(const std::string& AText, const TFont& ABase) {
  const std::vector<std::string> f = FontTextFields(AText);
  TFont font(ABase);
  int number = 0;
  // A missing or empty name keeps that of the base font, so a shortened text changes only what it
  // states.
  if (f.size() > 0 && !f[0].empty()) font.SetName(f[0]);
  if (f.size() > 1 && TryStrToInt(f[1], number)) font.SetSize(number);
  // The style has no such fallback: a third field that is present but empty clears the styles,
  // which is how FontToStr writes a plain font.
  if (f.size() > 2) font.SetStyle(StrToFontStyle(f[2]));
  // The range is checked before the cast, so a number outside the pitch values keeps the old
  // pitch.
  if (f.size() > 3 && TryStrToInt(f[3], number) && number >= fpDefault && number <= fpFixed)
    font.SetPitch(static_cast<TFontPitch>(number));
  if (f.size() > 4 && !f[4].empty()) font.SetColor(StringToColor(f[4]));
  return font;
}

}  // namespace

void StrToFont(const std::string& AText, TFont& AFont) {
  // Parsing comes before the suspender and Assign, because a bad colour raises here.
  const TFont parsed = ParseFontText(AText, AFont);
  TFontChangeSuspender suspended(AFont);
  AFont.Assign(parsed);
  // Set after Assign, which could otherwise replace it with the quality of the parsed copy.
  AFont.SetQuality(fqAntialiased);
  suspended.Finish();
}

TSize GetAvgCharSize(TCanvas& ACanvas) {
  TSize size = ACanvas.TextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Integer division drops the remainder: a width of 400 gives 7. The height is left as measured.
  size.cx /= 52;
  return size;
}

TFontMetrics GetFontMetrics(TCanvas& ACanvas) {
  const TTextMetric tm = ACanvas.GetTextMetrics();
  TFontMetrics m;
  m.AvgCharWidth = static_cast<std::int16_t>(tm.AveCharWidth);
  m.Height = static_cast<std::int16_t>(tm.Height);
  m.ExternalLeading = static_cast<std::int16_t>(tm.ExternalLeading);
  m.Descent = static_cast<std::int16_t>(tm.Descent);
  // A height of 44 gives 2.75 and so 3; a height of 5 rounds to 0 and is lifted to 1.
  m.LineUnit = static_cast<std::int32_t>(std::max<std::int64_t>(1, Round(tm.Height / 16.0)));
  return m;
}

// The caller owns the font; colour and quality stay as TFont's constructor sets them.
std::unique_ptr<TFont> CreatePrintFont() {
  auto font = std::make_unique<TFont>();
  font->SetName("ARIAL");
  font->SetSize(11);
  font->SetPitch(fpVariable);
  font->SetStyle({});
  return font;
}
