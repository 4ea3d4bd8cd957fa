// A font as a plain value: name, size in points, style, pitch, colour and
// quality. Every change of a value calls OnChange, so a control that shows
// the font can follow it; callers that set several values at once suspend
// the notification with TFontChangeSuspender and send one change at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/guiapi/Colors.h"

enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A set of font styles.
class TFontStyles {
public:
  constexpr TFontStyles() = default;
  constexpr TFontStyles(std::initializer_list<TFontStyle> styles) {
    for (TFontStyle s : styles) FBits |= Bit(s);
  }
  constexpr bool Contains(TFontStyle s) const { return (FBits & Bit(s)) != 0; }
  constexpr void Include(TFontStyle s) { FBits |= Bit(s); }
  constexpr void Exclude(TFontStyle s) { FBits &= std::uint8_t(~Bit(s)); }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr std::uint8_t Bits() const { return FBits; }
  friend constexpr bool operator==(TFontStyles, TFontStyles) = default;

private:
  static constexpr std::uint8_t Bit(TFontStyle s) { return std::uint8_t(1u << s); }
  std::uint8_t FBits = 0;
};

enum TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };

enum TFontQuality : std::uint8_t {
  fqDefault,
  fqDraft,
  fqProof,
  fqNonAntialiased,
  fqAntialiased,
  fqClearType,
  fqClearTypeNatural
};

class TFont {
public:
  using TChangeEvent = std::function<void(TFont&)>;

  TFont() = default;
  // Copies the values; the copy has no change notification of its own.
  TFont(const TFont& other);
  // Takes the other font's values and notifies once; OnChange is kept.
  TFont& operator=(const TFont& other);
  void Assign(const TFont& other) { *this = other; }

  const std::string& Name() const { return FName; }
  void SetName(const std::string& name);
  int Size() const { return FSize; }
  void SetSize(int points);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles style);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch pitch);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TFontQuality Quality() const { return FQuality; }
  void SetQuality(TFontQuality quality);

  // Equal values (OnChange is not compared).
  bool SameValues(const TFont& other) const;

  // Called after every change of a value.
  TChangeEvent OnChange;
  // Sends the change notification now.
  void Changed();

private:
  std::string FName = "Tahoma";
  int FSize = 8;
  TFontStyles FStyle;
  TFontPitch FPitch = fpDefault;
  TColor FColor = clWindowText;
  TFontQuality FQuality = fqDefault;
};

// Suspends a font's change notification for its lifetime and restores it on
// every exit; Finish() restores it early and sends one notification.
class TFontChangeSuspender {
public:
  explicit TFontChangeSuspender(TFont& font);
  ~TFontChangeSuspender();
  TFontChangeSuspender(const TFontChangeSuspender&) = delete;
  TFontChangeSuspender& operator=(const TFontChangeSuspender&) = delete;
  void Finish();

private:
  void Restore();
  TFont& FFont;
  TFont::TChangeEvent FSaved;
  bool FRestored = false;
};
