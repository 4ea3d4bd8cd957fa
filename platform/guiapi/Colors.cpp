/*
 * Translates colours to text and back through one constant table of names. Writing a colour tries
 * the table first and falls back to eight hex digits; reading tries the names first and then a
 * number. Both directions scan the same table, so a name that is written can be read again, and
 * the hex form keeps all 32 bits of an unnamed colour.
 */
#include "platform/guiapi/Colors.h"

#include <array>
#include <cstdio>
#include <utility>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

struct TColorName {
  TColor Color;
  const char* Name;
};

// Names in the platform's order; clLtGray and clDkGray are aliases and have
// no entry, so their text is "clSilver" and "clGray".
constexpr std::array<TColorName, 52> kColorNames{{
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clNone, "clNone"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
}};

}  // namespace

// Scans from the front, so the first entry with an equal value gives the name. When nothing
// matches, ident keeps its old content.
bool ColorToIdent(TColor color, std::string& ident) {
  for (const auto& entry : kColorNames) {
    if (entry.Color == color) {
      ident = entry.Name;
      return true;
    }
  }
  return false;
}

// SameText ignores case, so "CLRED" finds clRed. On false, color is left untouched, and the caller
// may go on to try another reading.
bool IdentToColor(const std::string& ident, TColor& color) {
  for (const auto& entry : kColorNames) {
    if (SameText(ident, entry.Name)) {
      color = entry.Color;
      return true;
    }
  }
  return false;
}

std::string ColorToString(TColor color) {
  std::string ident;
  if (ColorToIdent(color, ident)) return ident;
  char buffer[16];
  // Pads to eight digits, so an unnamed 0x123456 becomes "$00123456". The cast prints a negative
  // value as its bit pattern; nine characters and the terminator fit the buffer.
  std::snprintf(buffer, sizeof buffer, "$%.8X", static_cast<unsigned>(color));
  return buffer;
}

TColor StringToColor(const std::string& text) {
  TColor color = 0;
  if (IdentToColor(text, color)) return color;
  // A colour is a 32-bit pattern: "$FF00000F" names a system colour even
  // though it lies above the signed range.
  std::int64_t value = 0;
  // The range joins signed and unsigned 32-bit values: "-1" and "$FFFFFFFF" both end as the
  // pattern 0xFFFFFFFF, while 4294967296 needs a 33rd bit and is refused. Parsing into 64 bits
  // makes that check possible before the narrowing cast.
  if (TryStrToInt64(text, value) && value >= INT32_MIN && value <= UINT32_MAX)
    return static_cast<TColor>(static_cast<std::uint32_t>(value));
  throw EConvertError("'" + text + "' is not a valid integer value");
}
