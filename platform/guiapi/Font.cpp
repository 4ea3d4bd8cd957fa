/*
 * Holds the font's values and reports their changes through OnChange. Setters go through Store and
 * notify on a real difference, while assignment copies everything and notifies once. The suspender
 * takes the handler out of the font, so changes in between reach nobody until it is put back.
 */
#include "platform/guiapi/Font.h"

#include <utility>

TFont::TFont(const TFont& other)
    : FName(other.FName),
      FSize(other.FSize),
      FStyle(other.FStyle),
      FPitch(other.FPitch),
      FColor(other.FColor),
      FQuality(other.FQuality) {}

TFont& TFont::operator=(const TFont& other) {
  if (this == &other) return *this;
  FName = other.FName;
  FSize = other.FSize;
  FStyle = other.FStyle;
  FPitch = other.FPitch;
  FColor = other.FColor;
  FQuality = other.FQuality;
  // Sent even if the values were equal, unlike in the setters.
  Changed();
  return *this;
}

namespace {
template <class T>
bool Store(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}
}  // namespace

void TFont::SetName(const std::string& name) {
  if (Store(FName, name)) Changed();
}
void TFont::SetSize(int points) {
  if (Store(FSize, points)) Changed();
}
void TFont::SetStyle(TFontStyles style) {
  if (Store(FStyle, style)) Changed();
}
void TFont::SetPitch(TFontPitch pitch) {
  if (Store(FPitch, pitch)) Changed();
}
void TFont::SetColor(TColor color) {
  if (Store(FColor, color)) Changed();
}
void TFont::SetQuality(TFontQuality quality) {
  if (Store(FQuality, quality)) Changed();
}

bool TFont::SameValues(const TFont& other) const {
  return FName == other.FName && FSize == other.FSize && FStyle == other.FStyle &&
         FPitch == other.FPitch && FColor == other.FColor && FQuality == other.FQuality;
}

void TFont::Changed() {
  if (OnChange) OnChange(*this);
}

TFontChangeSuspender::TFontChangeSuspender(TFont& font)
    : FFont(font), FSaved(std::exchange(font.OnChange, nullptr)) {}

TFontChangeSuspender::~TFontChangeSuspender() { Restore(); }

void TFontChangeSuspender::Restore() {
  // Without this guard, the destructor after Finish would overwrite the live handler with the
  // moved-from FSaved.
  if (FRestored) return;
  FFont.OnChange = std::move(FSaved);
  FRestored = true;
}

void TFontChangeSuspender::Finish() {
  // The handler must be back first, or Changed would find OnChange empty.
  Restore();
  FFont.Changed();
}
