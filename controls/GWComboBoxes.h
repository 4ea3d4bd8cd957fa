// The program's combo boxes: a base with the error bubble, an attached
// label and an emptiness test; four typed choosers whose property and
// selected item are kept equal; and a check-list combo in which "Alle" and
// the single items exclude each other.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <string>

#include "controls/GWEditControls.h"
#include "foundation/WKZeit.h"

class QStandardItemModel;

class TGWCombobox : public QComboBox, public IGWEditLabel, public IGWInputControl {
  Q_OBJECT
public:
  explicit TGWCombobox(QWidget* AParent = nullptr);
  ~TGWCombobox() override;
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
  // Fills the items from native texts, translated.
  void FillItems(std::initializer_list<const char*> ANative);
  void TranslateFrom(std::initializer_list<const char*> ANative);

private:
  TGWFehlerBubble FBubble;
  QPointer<QWidget> FEditLabel;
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

private:
  bool FAbs = true;
};

class TGWNAmeLayoutCombo : public TGWCombobox {
  Q_OBJECT
public:
  explicit TGWNAmeLayoutCombo(QWidget* AParent = nullptr);
  int NameLayout() const { return FLayout; }
  void SetNameLayout(int ALayout);

private:
  int FLayout = 0;
};

class TGWSortModeCombo : public TGWCombobox {
  Q_OBJECT
public:
  explicit TGWSortModeCombo(QWidget* AParent = nullptr);
  bool SortByDisplay() const { return FSortByDisplay; }
  void SetSortByDisplay(bool ASortByDisplay);

private:
  bool FSortByDisplay = true;
};

// Multiple choice with an "Alle" item at the top.
class TGWCheckCombobox : public QComboBox {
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

private:
  void ApplyAlleRule(int AIndex);
  QStandardItemModel* FModel;
  bool FApplying = false;
};
