// What every layout designer shares: the zoom at which a layout is shown,
// the conversion between screen pixels and the millimetres a layout is
// stored in, the millimetre rulers beside a designer's canvas and the
// scroll box that keeps those rulers in step with the canvas.
//
// The zoom is one state for the whole process: the designer that set it
// last decides how all of them convert. Every designer resets it when it
// builds its scroll box, so a designer always starts at zoom 1.
#pragma once

#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/GWStatusControls.h"

class QPaintEvent;
class QResizeEvent;

extern double LayoutZoom;
extern std::uint16_t PixelsPerMM;

// Multiplies the zoom by AFaktor and derives the pixels per millimetre
// from AForm's pixels per inch; a factor of 1 only re-reads the resolution.
void SetLayoutZoom(const QWidget* AForm, double AFaktor);
void ResetLayoutZoom(const QWidget* AForm);
int MMToPixel(int AMM);
// Whole millimetres under a pixel distance; a remainder of exactly half a
// millimetre is not rounded up. 0 while no resolution is known.
int PixelToMM(int APixel);
// Division that rounds up, for the first whole millimetre at or after a
// pixel position; 0 while no resolution is known.
int CeilDiv(int ANumerator, int ADenominator);

// The designers' title bar and status line.
constexpr int kDesignerTitleHeight = 31;
constexpr int kDesignerStatusHeight = 22;

// One tick of a ruler and, at every whole centimetre, its number.
struct TRulerTick {
  int MM;
  int BaseX, BaseY, EndX, EndY;
  bool HasNumber;
  int NumberX, NumberY;
  std::string Number;
};

class TGWRuler : public QWidget {
  Q_OBJECT
public:
  static constexpr std::uint32_t RulerColor = 0xC0FFFF;

  explicit TGWRuler(QWidget* AOwner);
  int Position = 0;
  bool BothRulers = true;

  // The base line's end points, as the ruler draws it.
  void BaseLine(int& AX1, int& AY1, int& AX2, int& AY2) const;
  // Every tick the ruler draws at its size, scroll position and zoom.
  std::vector<TRulerTick> Ticks() const;

protected:
  void paintEvent(QPaintEvent* AEvent) override;

  virtual bool IsInRuler(int AMM) const = 0;
  virtual int NumberX(int AMM, int APenX) const = 0;
  virtual int NumberY(int AMM, int APenY) const = 0;
  virtual int TickX(int AMM, bool AAtBase) const = 0;
  virtual int TickY(int AMM, bool AAtBase) const = 0;

  // Where millimetre AMM lies along an extent, scrolled; past the end for
  // the negative index that marks the far end of the base line.
  int PositionAlong(int AMM, int AExtent) const;
  // The tick's far end across an extent: the base line, or a tick whose
  // length tells millimetre, half and whole centimetre apart.
  int TickEndAcross(int AMM, bool AAtBase, int AExtent) const;
  int ScaledOne() const;

private:
  int FirstTickIndex() const;
};

class TGWHorzRuler : public TGWRuler {
  Q_OBJECT
public:
  explicit TGWHorzRuler(QWidget* AOwner);
  int RightMargin = 0;

protected:
  bool IsInRuler(int AMM) const override;
  int NumberX(int AMM, int APenX) const override;
  int NumberY(int AMM, int APenY) const override;
  int TickX(int AMM, bool AAtBase) const override;
  int TickY(int AMM, bool AAtBase) const override;
};

class TGWVertRuler : public TGWRuler {
  Q_OBJECT
public:
  explicit TGWVertRuler(QWidget* AOwner);

protected:
  bool IsInRuler(int AMM) const override;
  int NumberX(int AMM, int APenX) const override;
  int NumberY(int AMM, int APenY) const override;
  int TickX(int AMM, bool AAtBase) const override;
  int TickY(int AMM, bool AAtBase) const override;
};

// The scroll box that carries a designer's canvas. Creating it resets the
// zoom for the owner form; the rulers (either may be missing) follow its
// scroll bars.
class TGWLAyoutScroller : public TGWScrollbox {
  Q_OBJECT
public:
  explicit TGWLAyoutScroller(QWidget* AOwner);
  void SetHorzRuler(TGWRuler* ARuler) { FHorzRuler = ARuler; }
  void SetVertRuler(TGWRuler* ARuler) { FVertRuler = ARuler; }
  TGWRuler* HorzRuler() const { return FHorzRuler; }
  TGWRuler* VertRuler() const { return FVertRuler; }
  // Zooms by AFaktor and brings both rulers to the scroll position at once.
  void Skaliere(double AFaktor);

protected:
  void resizeEvent(QResizeEvent* AEvent) override;

private:
  void FollowHorz(int AValue);
  void FollowVert(int AValue);
  void SyncRulers();

  QPointer<TGWRuler> FHorzRuler;
  QPointer<TGWRuler> FVertRuler;
};
