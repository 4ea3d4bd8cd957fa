/*
 * Translates the toolkit-neutral fonts and colours into Qt's and measures text with them. Both
 * measuring methods build a fresh QFont from the canvas font on each call, so a font change needs
 * no cache to be reset. With a device the results are in that device's pixels, without one in the
 * screen's.
 */
#include "platform/gui/QtCanvas.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>
#include <QGuiApplication>
#include <QPalette>

#include "platform/gui/QtText.h"

QFont ToQFont(const TFont& font) {
  QFont q(ToQString(font.Name()));
  // Qt accepts only positive point sizes; for 0 or less the QFont keeps its default size.
  if (font.Size() > 0) q.setPointSize(font.Size());
  const TFontStyles style = font.Style();
  q.setBold(style.Contains(fsBold));
  q.setItalic(style.Contains(fsItalic));
  q.setUnderline(style.Contains(fsUnderline));
  q.setStrikeOut(style.Contains(fsStrikeOut));
  if (font.Pitch() == fpFixed) {
    q.setFixedPitch(true);
    q.setStyleHint(QFont::TypeWriter);
  }
  switch (font.Quality()) {
    case fqNonAntialiased:
    case fqDraft: q.setStyleStrategy(QFont::NoAntialias); break;
    case fqAntialiased:
    case fqClearType:
    case fqClearTypeNatural: q.setStyleStrategy(QFont::PreferAntialias); break;
    default: break;
  }
  return q;
}

namespace {

// Maps a system colour's index to the nearest palette role; indexes not listed fall back to the
// window background.
QPalette::ColorRole RoleOf(int index) {
  switch (index) {
    case 5: return QPalette::Base;
    case 8: return QPalette::Text;
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;
    case 16: return QPalette::Mid;
    case 17: return QPalette::PlaceholderText;
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;
    case 21: return QPalette::Shadow;
    case 22: return QPalette::Midlight;
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 26: return QPalette::Link;
    default: return QPalette::Window;
  }
}

}  // namespace

QColor ToQColor(TColor color) {
  if (color == clNone) return QColor(Qt::transparent);
  // An invalid QColor, which leaves the choice of colour to the code that receives it.
  if (color == clDefault) return QColor();
  if (IsSystemColor(color)) {
    const QPalette palette = QGuiApplication::palette();
    // The low byte is the index: a system colour ending in 0x05 gives the Base role. The palette
    // is read on each call, so a later palette change shows up only in colours converted
    // afterwards.
    return palette.color(RoleOf(color & 0xFF));
  }
  return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

TSize TQtCanvas::TextExtent(const std::string& text) {
  const QFontMetrics metrics = FDevice ? QFontMetrics(ToQFont(Font()), FDevice)
                                       : QFontMetrics(ToQFont(Font()));
  // The height is the font's, not the text's: an empty string measures 0 wide but a full line
  // high.
  return TSize{metrics.horizontalAdvance(ToQString(text)), metrics.height()};
}

TTextMetric TQtCanvas::GetTextMetrics() {
  const QFontMetrics metrics = FDevice ? QFontMetrics(ToQFont(Font()), FDevice)
                                       : QFontMetrics(ToQFont(Font()));
  TTextMetric m;
  m.Height = metrics.height();
  m.Ascent = metrics.ascent();
  m.Descent = metrics.descent();
  // Internal leading is the cell height less the em height: the room above
  // the letters that layout code subtracts to place text tightly.
  const int em = QFontInfo(ToQFont(Font())).pixelSize();
  // Height 16 with an em of 13 gives 3; a font whose em exceeds its height gives 0, not a negative
  // leading.
  m.InternalLeading = std::max(0, metrics.height() - em);
  m.ExternalLeading = metrics.leading();
  m.AveCharWidth = metrics.averageCharWidth();
  return m;
}
