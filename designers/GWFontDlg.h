// The designers' font dialog: name, size, the four styles and the colour
// of a column's, a field's or a default font, with a sample that shows the
// choice at the monitor's density. Each designer window keeps one and hands
// it a font before every use; the result is read with GetFont after OK.
#pragma once

#include "controls/BaseDlg.h"
#include "controls/GWPanels.h"
#include "platform/guiapi/Font.h"

class QEvent;
class TGWCheckbox;
class TGWColorButton;
class TGWFontCombobox;
class TGWFontSizeCombobox;

// The sample panel draws its text in its font's colour.
class TGWFontSample : public TGWTextPanel {
  Q_OBJECT
public:
  using TGWTextPanel::TGWTextPanel;
  TColor FontColor = clBlack;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
};

class TGWFontForm : public TBaseDlgForm {
  Q_OBJECT
public:
  explicit TGWFontForm(QWidget* AOwner);

  void SetFont(const TFont& AValue);
  // The sample's font with the size the size combo shows. It stays the
  // dialog's; callers copy it into their own font.
  const TFont& GetFont();
  // The sample as it is drawn: the chosen font at the dialog's density.
  const QFont& SampleFont() const;
  bool FirstShow() const { return FFirstShow; }
  // What the window's activation does; callable as the activation would.
  void Activated();

  // The control handlers, callable as a user's choice would.
  void fld_NameChange();
  void fld_SizeChange();
  void fld_StyleClick(TGWCheckbox* ABox);
  void fld_ColorChange();

  TGWCheckbox* fld_Bold;
  TGWCheckbox* fld_Italic;
  TGWCheckbox* fld_Underline;
  TGWCheckbox* fld_StrikeOut;
  TGWFontSample* fld_Example;
  TGWFontCombobox* fld_Name;
  TGWFontSizeCombobox* fld_Size;
  TGWColorButton* fld_Color;

protected:
  void InitDlg() override;
  void CheckDlg() override {}
  void SaveDlg() override {}
  void AdjustLayout() override;
  bool event(QEvent* AEvent) override;

private:
  void ConnectHandlers();
  void ListSizesOf(const QString& AFamily);
  void TakeChosenSize();
  // The sample panel draws FSample at the dialog's pixels per inch.
  void ShowSample();
  bool Silenced() const;

  TFont FSample;
  bool FFirstShow = true;
  bool FFilling = false;
};
