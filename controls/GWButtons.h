// The library's buttons: the ordinary flat button (also as a link), the
// status lamp, the window icon of a title bar, and the colour button with
// its 48-colour grid. Each paints itself in the flat palette; the geometry
// it needs comes from GWGeometry.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <array>

#include "controls/GWControlsBase.h"

class TGWImageList;

// The common look of the library's buttons: per-state options, an image
// list and index, hot tracking and the drawing state.
class TGWFlatButton : public QAbstractButton {
  Q_OBJECT
public:
  explicit TGWFlatButton(QWidget* AParent = nullptr);

  TGWControlOptions& Options() { return FOptions; }
  const TGWImageList* Images() const { return FImages; }
  virtual void SetImages(const TGWImageList* AImages);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int AIndex);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool AShow);
  bool IsDefault() const { return FDefault; }
  void SetDefault(bool ADefault);
  bool IsHot() const { return FHot; }
  // The state the button paints in (0 normal ... 4 disabled).
  virtual int ControlState() const;
  double Scale() const { return ScaleOf(this); }
  QSize sizeHint() const override { return size(); }

protected:
  void enterEvent(QEnterEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;
  // Fill and frame of the state from the options.
  void PaintFace(QPainter& APainter, int AState) const;
  QPixmap CurrentImage() const;

  TGWControlOptions FOptions;
  const TGWImageList* FImages = nullptr;
  int FImageIndex = -1;
  bool FShowCaption = true;
  bool FDefault = false;
  bool FHot = false;
};

// Image and caption side by side inside the area, aligned as asked; the
// image is blended when the button is disabled.
void DrawButtonContent(QPainter& APainter, const QRect& AArea, const QString& ACaption,
                       const QPixmap& AImage, TColor ATextColor, int ASpacing,
                       Qt::Alignment AAlignment, bool AWordWrap, bool AEnabled);

class TGWButton : public TGWFlatButton {
  Q_OBJECT
public:
  explicit TGWButton(QWidget* AParent = nullptr);
  // The steps after the window has set the button up (the loaded step).
  void Loaded();

  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment AAlignment);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool AAutoSize);
  bool LinkButton() const { return FLinkButton; }
  void SetLinkButton(bool ALinkButton);
  bool HighlightLink() const { return FHighlightLink; }
  void SetHighlightLink(bool AHighlight);
  int Spacing() const { return FSpacing; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool AWordWrap) { FWordWrap = AWordWrap; update(); }
  void SetImages(const TGWImageList* AImages) override;
  void SetCaption(const QString& ACaption);
  // Fits the width to the caption and image (auto-size buttons only).
  void AdjustBounds();

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  bool IconOnly() const;
  void ApplyLinkLook();
  // The width the caption takes beside the image when the button sizes itself.
  virtual int CaptionWidth() const;

  Qt::Alignment FAlignment = Qt::AlignHCenter;
  bool FAutoSize = false;
  bool FLinkButton = false;
  bool FHighlightLink = false;
  int FSpacing = 5;
  bool FWordWrap = false;
};

// The round status lamp of a status line.
class TGWCSLed : public TGWFlatButton {
  Q_OBJECT
public:
  explicit TGWCSLed(QWidget* AParent = nullptr);
  int LedStatus() const { return FLedStatus; }
  void SetLedStatus(int AStatus);

protected:
  void paintEvent(QPaintEvent* AEvent) override;

private:
  int FLedStatus = 0;
};

// The picture at the left of a window's title bar.
class TGWFormIcon : public TGWFlatButton {
  Q_OBJECT
public:
  explicit TGWFormIcon(QWidget* AParent = nullptr);
  void CopyPicture(const TGWFlatButton* ASource);

protected:
  void paintEvent(QPaintEvent* AEvent) override;
};

// The 48 colours of the colour grid, column by column.
extern const std::array<TColor, 48> GWGridColors;

enum class TColorGridAlignment { Left, Right, Center };

class TGWColorButton;

// The pop-up colour picker of a colour button.
class TGWColorGrid : public QWidget {
  Q_OBJECT
public:
  explicit TGWColorGrid(TGWColorButton* AButton, QWidget* AParent);
  void LayoutGrid();
  TColor ColorValue() const { return FColorValue; }
  void SetColorValue(TColor AColor) { FColorValue = AColor; update(); }
  const TColorGridMetrics& Metrics() const { return FMetrics; }
  bool CanHide() const { return FCanHide; }

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void focusOutEvent(QFocusEvent* AEvent) override;

private:
  TGWColorButton* FButton;
  TColorGridMetrics FMetrics{12, 6};
  TColor FColorValue = clBlack;
  bool FCanHide = false;
};

class TGWColorButton : public TGWButton {
  Q_OBJECT
public:
  explicit TGWColorButton(QWidget* AParent = nullptr);
  TColor ColorValue() const { return FColorValue; }
  void SetColorValue(TColor AColor);
  TColorGridAlignment ColorGridAlignment() const { return FGridAlignment; }
  void SetColorGridAlignment(TColorGridAlignment AAlignment) { FGridAlignment = AAlignment; }
  TGWColorGrid* ColorGrid() const { return FColorGrid; }

signals:
  void ColorChanged();

private:
  void OpenGrid();

  TColor FColorValue = clBlack;
  TColorGridAlignment FGridAlignment = TColorGridAlignment::Left;
  QPointer<TGWColorGrid> FColorGrid;
};

// Marks the entry of a report window in a host window's list of open
// windows; this program's main window keeps no such list.
void SetMenuButtonHighlight(QWidget* AForm, bool AFirstPanel, bool AHighlight);
