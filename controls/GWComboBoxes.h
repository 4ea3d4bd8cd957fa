// The program's combo boxes: a base with the error bubble, an attached
// label and an emptiness test; four typed choosers whose property and
// selected item are kept equal; and a check-list combo in which "Alle" and
// the single items exclude each other.
#pragma once

#include <QComboBox>
#include <QFontComboBox>
#include <QPointer>
#include <functional>
#include <string>

#include "controls/GWEditControls.h"
#include "foundation/WKZeit.h"

class QStandardItemModel;

// Paints a combo box flat: its frame in the state colours and a square
// button at the right edge, and gives its drop-down list flat scroll bars.
// The plain kind follows the combo's focus and the mouse; the advanced kind
// lights its frame with the button.
class TGWComboBoxStyleHook : public QObject {
  Q_OBJECT
public:
  enum class TKind { Plain, Advanced };
  TGWComboBoxStyleHook(QComboBox* ACombo, TKind AKind);
  // The button state drawn last (0 normal, 1 hot, 2 pressed, 4 disabled).
  int LastBtnState = gsDisabled;
  int FrameState() const;
  int ButtonState() const;
  static QRect ButtonRect(const QWidget* ACombo);
  // What the closed combo shows; its current text unless set.
  std::function<QString()> DisplayText;

protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  void Paint();
  bool MouseOverButton() const;
  // The edit part of an editable combo ends before the button.
  QRect EditRect() const;
  void WatchLineEdit();
  QComboBox* FCombo;
  // The same object; calls during its destruction go through this one.
  QWidget* FWidget;
  QPointer<QObject> FEdit;
  TKind FKind;
  bool FMouseInside = false;
  QPoint FMouse{-1, -1};
};

class TGWCombobox : public QComboBox, public IGWEditLabel, public IGWInputControl {
  Q_OBJECT
public:
  explicit TGWCombobox(QWidget* AParent = nullptr);
  ~TGWCombobox() override;
  TGWComboBoxStyleHook* StyleHook() const { return FHook; }
  void ShowFehler(const QString& AText) override { FBubble.Show(AText); }
  void HideFehler() override { FBubble.Hide(); }
  bool IsNull() const override { return currentText().isEmpty() && currentIndex() < 0; }
  TGWFehlerHintPanel* FehlerHintPanel() const { return FBubble.Panel(); }
  QWidget* EditLabel() const { return FEditLabel; }
  void SetEditLabel(QWidget* ALabel);
  void AlignEditLabel() override;
  // Takes the height of the other control.
  void AdjustHeight(const QWidget* AControl);

protected:
  void focusInEvent(QFocusEvent* AEvent) override;
  // The user chose an item.
  virtual void Click() {}
  // Fills the items from native texts, translated.
  void FillItems(std::initializer_list<const char*> ANative);
  void TranslateFrom(std::initializer_list<const char*> ANative);

private:
  TGWFehlerBubble FBubble;
  QPointer<QWidget> FEditLabel;
  TGWComboBoxStyleHook* FHook;
};

class TGWWKZeitFormatCombo : public TGWCombobox {
  Q_OBJECT
public:
  explicit TGWWKZeitFormatCombo(QWidget* AParent = nullptr);
  TWKZeitFormat WKZeitFormat() const { return FFormat; }
  void SetWKZeitFormat(TWKZeitFormat AFormat);
  void TranslateItems();
  // True when the format shows hours; else switches to the hour format of
  // the same precision and returns false.
  bool CheckAbsolutFormat();

protected:
  void Click() override;

private:
  TWKZeitFormat FFormat = TWKZeitFormat::SSMMSS;
};

class TGWWKZeitAbsCombo : public TGWCombobox {
  Q_OBJECT
public:
  explicit TGWWKZeitAbsCombo(QWidget* AParent = nullptr);
  bool WKZeitAbs() const { return FAbs; }
  void SetWKZeitAbs(bool AAbs);
  void TranslateItems();

protected:
  void Click() override;

private:
  bool FAbs = true;
};

class TGWNAmeLayoutCombo : public TGWCombobox {
  Q_OBJECT
public:
  explicit TGWNAmeLayoutCombo(QWidget* AParent = nullptr);
  int NameLayout() const { return FLayout; }
  void SetNameLayout(int ALayout);

protected:
  void Click() override;

private:
  int FLayout = 0;
};

class TGWSortModeCombo : public TGWCombobox {
  Q_OBJECT
public:
  explicit TGWSortModeCombo(QWidget* AParent = nullptr);
  bool SortByDisplay() const { return FSortByDisplay; }
  void SetSortByDisplay(bool ASortByDisplay);

protected:
  void Click() override;

private:
  bool FSortByDisplay = true;
};

// The font combos: their own error bubble, but dialogs do not mark them
// through GWShowFehler.
class TGWFontCombobox : public QFontComboBox {
  Q_OBJECT
public:
  explicit TGWFontCombobox(QWidget* AParent = nullptr);
  ~TGWFontCombobox() override;
  void ShowFehler(const QString& AText) { FBubble.Show(AText); }
  void HideFehler() { FBubble.Hide(); }
  bool IsNull() const { return currentIndex() < 0; }
  TGWFehlerHintPanel* FehlerHintPanel() const { return FBubble.Panel(); }
  TGWComboBoxStyleHook* StyleHook() const { return FHook; }

protected:
  void focusInEvent(QFocusEvent* AEvent) override;
  virtual void Click() {}

private:
  TGWFehlerBubble FBubble;
  TGWComboBoxStyleHook* FHook;
};

class TGWFontSizeCombobox : public QComboBox {
  Q_OBJECT
public:
  explicit TGWFontSizeCombobox(QWidget* AParent = nullptr);
  ~TGWFontSizeCombobox() override;
  // 0 when the text is no size.
  int FontSize() const;
  void SetFontSize(int ASize);
  void ShowFehler(const QString& AText) { FBubble.Show(AText); }
  void HideFehler() { FBubble.Hide(); }
  bool IsNull() const { return currentIndex() < 0; }
  void AdjustHeight(const QWidget* AControl);
  TGWFehlerHintPanel* FehlerHintPanel() const { return FBubble.Panel(); }
  TGWComboBoxStyleHook* StyleHook() const { return FHook; }

protected:
  void focusInEvent(QFocusEvent* AEvent) override;
  virtual void Click() {}

private:
  TGWFehlerBubble FBubble;
  TGWComboBoxStyleHook* FHook;
};

// A drop-down list drawn flat, fifteen lines long.
class TGWAdvancedCombobox : public QComboBox {
  Q_OBJECT
public:
  explicit TGWAdvancedCombobox(QWidget* AParent = nullptr);
  TGWComboBoxStyleHook* StyleHook() const { return FHook; }

protected:
  virtual void Click() {}

private:
  TGWComboBoxStyleHook* FHook;
};

// Multiple choice with an "Alle" item at the top.
class TGWCheckCombobox : public TGWAdvancedCombobox {
  Q_OBJECT
public:
  explicit TGWCheckCombobox(QWidget* AParent = nullptr);
  void ClearCheckItems();
  void AddCheckItem(const QString& AItemText, bool AChecked);
  void AddCheckItemDetail(const QString& AItemText, const QString& ADetailText, bool AChecked);
  bool IsChecked(int AIndex) const;
  // What a click on the item's check box does.
  void ToggleCheck(int AIndex);
  QString GetDisplayText() const;
  // Widens the drop-down list so that the widest item fits; 0 when the
  // combo's own width does.
  void UpdateListboxWidth();
  int ListboxWidth() const { return FListboxWidth; }
  // Where an item's text starts, from the item height.
  static int TextStart(int AItemHeight);
  static QString ItemText(const QModelIndex& AIndex);

protected:
  // A click on an item of the open list.
  virtual void CheckClick(int AIndex) { ToggleCheck(AIndex); }
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  void ApplyAlleRule(int AIndex);
  int FListboxWidth = 0;
  QStandardItemModel* FModel;
  bool FApplying = false;
};
