// The containers windows are laid out from: the side panel that slides in
// and out and keeps its size in an ini file, the group box with a header
// that computes the height of its content, plain framed panels, and the
// status line that keeps its controls in a fixed order.
#pragma once

#include <QFont>
#include <QWidget>
#include <string>
#include <vector>

#include "controls/GWMenus.h"

// The pale blue behind the caption of a message box and a wait box.
inline constexpr TColor kCaptionColor = 0xFFEAD2;

class TGWSlidePanel : public QWidget {
  Q_OBJECT
  // The translator reaches painted captions through this property.
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
  explicit TGWSlidePanel(QWidget* AParent = nullptr);
  // The loaded step: stretches anchored children when open.
  void Loaded();

  // Children go into the client widget, below the header; it is hidden
  // while the panel is closed.
  QWidget* Client() const { return FClient; }
  int HeaderHeight() const { return FHeaderHeight; }
  void SetHeaderHeight(int AHeight);
  bool ShowSlideButton() const { return FShowSlideButton; }
  void SetShowSlideButton(bool AShow);
  TSlidePlacement Placement() const { return FPlacement; }
  void SetPlacement(TSlidePlacement APlacement);
  bool Opened() const { return FOpened; }
  void SetOpened(bool AOpened);
  int OpenedWidth() const { return FOpenedWidth; }
  int OpenedHeight() const { return FOpenedHeight; }
  void SetOpenedSize(int AWidth, int AHeight);
  int CompactSize() const { return FHeaderHeight; }
  // The caption's font: the panel's own, in bold.
  QFont CaptionFont() const;
  int HeaderCtrlState() const { return FHeaderState; }
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& ACaption);

  // The scale changes from D to M pixels per inch.
  void ChangeScale(int AM, int AD);
  void ReadFromIni(const std::string& AIniFileName);
  void WriteToIni(const std::string& AIniFileName) const;
  void ResizePanel();
  // The client area: below the header when open, empty when closed.
  QRect ClientArea() const;
  QRect HeaderRect() const;
  QRect SlideButtonRect() const;

signals:
  void ResizeFinished();

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;

private:
  void ApplySize();
  void StateChanged();
  void PaintCaption(QPainter& APainter, const QRect& AHeader) const;
  QRect GripRect() const;
  void SetHeaderState(int AState);

  QWidget* FClient;
  int FHeaderHeight = 27;
  bool FShowSlideButton = true;
  TSlidePlacement FPlacement = TSlidePlacement::Left;
  bool FOpened = true;
  int FOpenedWidth = 200;
  int FOpenedHeight = 200;
  int FHeaderState = gsNormal;
  QString FCaption;
  bool FGripHeld = false;
  int FGripStart = 0;
  int FGripStartSize = 0;
};

class TGWGroupbox : public QWidget, public IGWRealBottom {
  Q_OBJECT
  // The translator reaches painted captions through this property.
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
  explicit TGWGroupbox(QWidget* AParent = nullptr);
  void Loaded();

  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& ACaption);
  QFont& HeaderFont() { return FHeaderFont; }
  int HeaderHeight() const { return FHeaderHeight; }
  void SetHeaderHeight(int AHeight);
  int ClosedHeaderHeight() const { return FClosedHeaderHeight; }
  void SetClosedHeaderHeight(int AHeight);
  int OpenHeight() const { return FOpenHeight; }
  void SetOpenHeight(int AHeight) { FOpenHeight = AHeight; }
  bool IsOpen() const { return FIsOpen; }
  void SetIsOpen(bool AOpen);
  bool ShowOpenButton() const { return FShowOpenButton; }
  void SetShowOpenButton(bool AShow);
  bool IsOptionPanel() const { return FIsOptionPanel; }
  void SetIsOptionPanel(bool AOption) { FIsOptionPanel = AOption; update(); }
  bool HighlightHeader() const { return FHighlightHeader; }
  void SetHighlightHeader(bool AHighlight);
  int HeaderCtrlState() const { return FHeaderState; }

  void ChangeScale(int AM, int AD);
  void CHeckVisibleControls();
  const std::vector<QWidget*>& VisibleControls() const { return FVisibleControls; }
  void ShowControls();
  void HideControls() {}
  void CenterControlVert(QWidget* AControl) const;
  void Close() { hide(); }
  int GetRealBottom() override;
  // Child group boxes first, then this box takes the height of its content.
  void ResizeBox();
  QRect ClientArea() const;
  QRect OpenButtonRect() const;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;

private:
  void SetHeaderState(int AState);

  QString FCaption;
  QFont FHeaderFont;
  int FHeaderHeight = 27;
  int FClosedHeaderHeight = 27;
  int FOpenHeight = 100;
  bool FIsOpen = true;
  bool FShowOpenButton = false;
  bool FIsOptionPanel = false;
  bool FHighlightHeader = true;
  int FHeaderState = gsNormal;
  std::vector<QWidget*> FVisibleControls;
};

// A white framed panel.
class TGWWorkPanel : public QWidget {
  Q_OBJECT
public:
  explicit TGWWorkPanel(QWidget* AParent = nullptr);

protected:
  void paintEvent(QPaintEvent* AEvent) override;
};

// A framed panel that shows a caption.
class TGWTextPanel : public QWidget {
  Q_OBJECT
  // The translator reaches painted captions through this property.
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
  explicit TGWTextPanel(QWidget* AParent = nullptr);
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& ACaption) { FCaption = ACaption; update(); }
  int CalcTextWidth() const;
  TColor Color() const { return FColor; }
  void SetColor(TColor AColor) { FColor = AColor; update(); }

protected:
  void paintEvent(QPaintEvent* AEvent) override;

private:
  QString FCaption;
  TColor FColor = clWindow;
};

// The status bar of a report window; its left- and right-aligned controls
// keep the order of ControlsOrderList.
class TGWStatusLine : public QWidget {
  Q_OBJECT
public:
  explicit TGWStatusLine(QWidget* AParent = nullptr);
  void InitLayout(const std::vector<QWidget*>& AControls);
  const std::vector<QWidget*>& ControlsOrderList() const { return FOrder; }
  void CheckLayout();
  // Lays the aligned controls out in their current order.
  void Realign();

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;

private:
  std::vector<QWidget*> FOrder;
};
