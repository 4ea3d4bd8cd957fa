// Status and choice controls of the library: a label and a progress bar
// that shorten their texts, the flat check box, radio button and on/off
// switch, the scroll box with flat scroll bars, and the splitter.
#pragma once

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include "controls/GWControlsBase.h"

enum TEllipsisKind { ekNone = 0, ekEnd = 1, ekPath = 2 };

// The text cut to the width with "..." at its end or, for a path, in its
// middle.
QString ElideText(const QFontMetrics& AMetrics, const QString& AText, TEllipsisKind AKind, int AWidth);

class TGWLabel : public QWidget {
  Q_OBJECT
  // The translator reaches painted captions through this property.
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
  explicit TGWLabel(QWidget* AParent = nullptr);
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& ACaption);
  TEllipsisKind Ellipsis() const { return FEllipsis; }
  void SetEllipsis(TEllipsisKind AKind);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* AEvent) override;

private:
  QString FCaption;
  TEllipsisKind FEllipsis = ekNone;
};

class TGWProgressbar : public QWidget {
  Q_OBJECT
public:
  explicit TGWProgressbar(QWidget* AParent = nullptr);
  void SetRange(int AMin, int AMax);
  int Position() const { return FPosition; }
  int Minimum() const { return FMin; }
  int Maximum() const { return FMax; }
  void SetPosition(int APosition);
  Qt::Orientation Orientation() const { return FOrientation; }
  void SetOrientation(Qt::Orientation AOrientation);
  const QString& StatusText() const { return FStatusText; }
  void SetStatusText(const QString& AText);
  TEllipsisKind Ellipsis() const { return FEllipsis; }
  void SetEllipsis(TEllipsisKind AKind);
  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment AAlignment);

protected:
  void paintEvent(QPaintEvent* AEvent) override;

private:
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  Qt::Orientation FOrientation = Qt::Horizontal;
  QString FStatusText;
  TEllipsisKind FEllipsis = ekNone;
  Qt::Alignment FAlignment = Qt::AlignHCenter;
};

// The flat check box; a read-only one ignores the mouse and keeps its state.
class TGWCheckbox : public QAbstractButton {
  Q_OBJECT
public:
  explicit TGWCheckbox(QWidget* AParent = nullptr);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AReadOnly);
  const TGWControlOptions& Options() const { return FOptions; }
  // After a change of the window's scale: the check marks follow it.
  void ScaleChanged();
  int ControlState() const;

signals:
  // Keys other than Space go here instead of the button's own handling.
  void KeyDown(int AKey, Qt::KeyboardModifiers AShift);

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void nextCheckState() override;
  virtual bool RoundIndicator() const { return false; }
  void ApplyOptions();
  void PaintIndicator(QPainter& APainter, const QRect& ABox, bool ARound);

  TGWControlOptions FOptions;
  bool FReadOnly = false;
};

class TGWRadioButton : public TGWCheckbox {
  Q_OBJECT
public:
  explicit TGWRadioButton(QWidget* AParent = nullptr);

protected:
  bool RoundIndicator() const override { return true; }
  void keyPressEvent(QKeyEvent* AEvent) override;
};

// The on/off switch: a capsule track with a round thumb at the left (off)
// or right (on).
class TGWSwitch : public QAbstractButton {
  Q_OBJECT
public:
  explicit TGWSwitch(QWidget* AParent = nullptr);
  bool SwitchState() const { return isChecked(); }
  void SetSwitchState(bool AOn) { setChecked(AOn); }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AReadOnly) { FReadOnly = AReadOnly; }
  QSize sizeHint() const override { return {36, 18}; }

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void nextCheckState() override;

private:
  bool FReadOnly = false;
};

// A scroll bar painted in the flat look.
class TGWScrollBar : public QScrollBar {
  Q_OBJECT
public:
  using QScrollBar::QScrollBar;
  // The parts and their states as the flat routine draws them.
  TFlatScrollBar FlatParts() const;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
};

// A scroll box that never scrolls to a sub-menu, ignores the mouse wheel
// and paints its frame and bars flat.
class TGWScrollbox : public QScrollArea {
  Q_OBJECT
public:
  explicit TGWScrollbox(QWidget* AParent = nullptr);
  void ScrollInView(QWidget* AControl);

protected:
  bool event(QEvent* AEvent) override;
  void wheelEvent(QWheelEvent* AEvent) override;
  bool focusNextPrevChild(bool ANext) override;
};

class TGWSplitter : public QSplitter {
  Q_OBJECT
public:
  using QSplitter::QSplitter;
};
