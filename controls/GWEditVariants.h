// The flat variants of the plain input controls: memo, list boxes, spin,
// date and password edits. The edits build on TGWCustomEdit and so share
// its key filter, exit check, buttons and error bubble.
#pragma once

#include <QDate>
#include <QFrame>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QToolButton>

#include "controls/GWEditControls.h"

class QAbstractScrollArea;
class QCalendarWidget;

// A one-pixel frame in the flat frame colour and flat scroll bars.
void ApplyFlatScrollArea(QAbstractScrollArea* AArea);

class TGWMemo : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TGWMemo(QWidget* AParent = nullptr);
  // After a change of the window's scale.
  void ScaleChanged();
};

class TGWListbox : public QListWidget, public IGWInputControl {
  Q_OBJECT
public:
  explicit TGWListbox(QWidget* AParent = nullptr);
  ~TGWListbox() override;
  int ItemIndent() const { return FItemIndent; }
  void SetItemIndent(int AIndent);
  void ShowFehler(const QString& AText) override { FBubble.Show(AText); }
  void HideFehler() override { FBubble.Hide(); }
  TGWFehlerHintPanel* FehlerHintPanel() const { return FBubble.Panel(); }

protected:
  void focusInEvent(QFocusEvent* AEvent) override;

private:
  int FItemIndent = 0;
  TGWFehlerBubble FBubble;
};

// A list with a caption, an optional detail and a check box per item.
class TGWAdvancedListbox : public QListWidget {
  Q_OBJECT
public:
  explicit TGWAdvancedListbox(QWidget* AParent = nullptr);
  QListWidgetItem* AddItem(const QString& ACaption, const QString& ADetail, bool AChecked);
  static QString Detail(const QListWidgetItem* AItem);
  bool ShowItemDetails() const { return FShowItemDetails; }
  void SetShowItemDetails(bool AShow);
  bool ShowCheckBoxes() const { return FShowCheckBoxes; }
  void SetShowCheckBoxes(bool AShow);
  // -1 when no item lies there.
  int GWItemAtPos(int AX, int AY) const;
  // Where an item's check box is drawn, in viewport coordinates.
  QRect CheckBoxRect(const QRect& AItemRect) const;
  // 0 normal, 3 focused, 4 disabled.
  int FrameState() const;

signals:
  void CheckClick(int AIndex);

protected:
  void mousePressEvent(QMouseEvent* AEvent) override;
  void focusInEvent(QFocusEvent* AEvent) override;
  void focusOutEvent(QFocusEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  // A click on a check box.
  virtual void ToggleCheck(int AIndex);

private:
  void UpdateFrame();
  bool FShowItemDetails = true;
  bool FShowCheckBoxes = true;
};

enum class TGWSpinLayout { LeftRight, UpDown };
enum class TGWSpinValueType { Integer, Float };

class TGWSpinEdit : public TGWCustomEdit {
  Q_OBJECT
public:
  explicit TGWSpinEdit(QWidget* AParent = nullptr);
  double Value() const { return FSpinValue; }
  void SetValue(double AValue);
  // Equal bounds mean no range.
  double MinValue = 0;
  double MaxValue = 0;
  double Increment = 1;
  TGWSpinValueType ValueType = TGWSpinValueType::Integer;
  TGWSpinLayout ButtonLayout() const { return FLayout; }
  void SetButtonLayout(TGWSpinLayout ALayout);
  QString Prefix;
  bool PrefixBehind = false;
  // The text shown while the edit is not being typed in.
  QString DisplayText() const;
  // The left button is the upper one in the up-down layout.
  void DoOrgLeftButtonClick();
  void DoOrgRightButtonClick();
  void AlignEditLabel() override;
  QRect ButtonRect(TButtonIndex AIndex) const override;
  // Dialogs neither test a spin edit for emptiness nor for a format error.
  bool IsNull() const override { return false; }
  bool IsFormatFehler() const override { return false; }

signals:
  void ValueChanged(double AValue);

protected:
  bool IsValidKey(QChar AKey) override;
  bool CheckText() override;
  void UpdateText() override;
  void ClearValue() override { SetValue(0); }
  QMargins TextAreaMargins() const override;
  void DoLeftButtonClick() override;
  void DoRightButtonClick() override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void paintEvent(QPaintEvent* AEvent) override;

private:
  void Step(int ADirection);
  double Bounded(double AValue) const;
  QString PlainText(double AValue) const;
  double FSpinValue = 0;
  TGWSpinLayout FLayout = TGWSpinLayout::LeftRight;
};

// A calendar navigation button; the draw code says which arrows it shows:
// 0 one to the left, 1 one to the right, 2 two to the left, 3 two to the
// right.
class TGWCalButton : public QToolButton {
  Q_OBJECT
public:
  TGWCalButton(int ADrawCode, QWidget* AParent);
  int DrawCode() const { return FDrawCode; }
  int ButtonState() const;

protected:
  void paintEvent(QPaintEvent* AEvent) override;

private:
  int FDrawCode;
};

// The calendar that drops down from a date edit.
class TGWCalendarPopup : public QFrame {
  Q_OBJECT
public:
  explicit TGWCalendarPopup(QWidget* AParent);
  QCalendarWidget* Calendar() const { return FCalendar; }
  // In the order previous year, previous month, next month, next year.
  const std::array<TGWCalButton*, 4>& Buttons() const { return FButtons; }

signals:
  void Chosen(QDate ADate);

protected:
  void paintEvent(QPaintEvent* AEvent) override;

private:
  void ReplaceNavigation();
  QCalendarWidget* FCalendar;
  std::array<TGWCalButton*, 4> FButtons{};
};

class TGWDateEdit : public TGWCustomEdit {
  Q_OBJECT
public:
  explicit TGWDateEdit(QWidget* AParent = nullptr);
  // Invalid when the text holds no date.
  QDate Date() const;
  void SetDate(const QDate& ADate);
  // The text holds a date.
  bool IsValid() const;
  bool IsNull() const override;
  void DropDown();
  TGWCalendarPopup* Popup() const { return FPopup; }
  QRect ButtonRect(TButtonIndex AIndex) const override;

protected:
  bool IsValidKey(QChar AKey) override;
  bool CheckText() override { return IsValid(); }
  void UpdateText() override;
  void DoRightButtonClick() override;
  void PaintGlyph(QPainter& APainter, TButtonIndex AIndex, const QRect& ARect) const override;

private:
  TGWCalendarPopup* FPopup = nullptr;
};

class TGWPasswordEdit : public TGWCustomEdit {
  Q_OBJECT
public:
  explicit TGWPasswordEdit(QWidget* AParent = nullptr);
  bool PasswordShown() const { return echoMode() == QLineEdit::Normal; }
  bool IsFormatFehler() const override { return false; }

protected:
  void DoRightButtonClick() override;
};
