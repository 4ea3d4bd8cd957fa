// The program's input controls: a text edit with a typed value, a key filter
// per class and a check when the focus leaves; the integer and competition
// time edits built on it; and the error bubble that every input control
// shows beside itself when its content is refused. Dialogs reach any control
// through GWShowFehler, GWHideFehler, GWIsFormatFehler and GWIsNull.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "controls/GWControlsBase.h"
#include "foundation/WKZeit.h"

class QComboBox;
class QLabel;

// What Escape brings back in a field the operator types into: the text the
// field held when the operator entered it, or the one the window set since.
// Escape takes back the whole edit, however many steps it took (typing
// with corrections, paste, spin steps, an entry of a combo box's list
// chosen with the arrow keys, the wheel or the open list), where undo
// would take back only the last; with nothing to take back the key is the
// window's. Every kind of edit has one: the library's edits, its combo
// boxes and grid editors, and any other line edit through KeepEntryText.
class TGWEntryText : public QObject {
public:
  // AField, a line edit or a combo box, takes the focus and the keys; a
  // combo box has an edit part only while it is editable.
  explicit TGWEntryText(QWidget* AField);
  // The text shown is kept: Escape brings back this text from now on.
  void KeepChanges();
  // Runs AChange as part of the operator's edit of the field: a text it
  // sets is taken back by Escape like a typed one.
  template <class F>
  auto AsOperatorEdit(F AChange) -> decltype(AChange()) {
    ++FOperatorEdits;
    struct TDone {
      int& Depth;
      ~TDone() { --Depth; }
    } done{FOperatorEdits};
    return AChange();
  }
  // Asked on entering the field: true when the focus only comes back to
  // finish the same edit.
  std::function<bool()> ContinuesEdit;
  // Runs after Escape has brought the text back, so that what the field
  // holds follows its text.
  std::function<void()> AfterTakeBack;

protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  // What the field held, and whether the operator had changed it since
  // entering it; a combo box's entry is also its chosen item.
  struct TEntry {
    QString Text;
    int Index = -1;
    bool Edited = false;
  };
  void TakeBackEdit(QLineEdit& AEdit);
  void TextChanged();
  void FollowUntoldText();
  void RememberShown(const QLineEdit& AEdit);
  // A combo box sets the chosen entry's text as the window would, with no
  // undo step: the choice is made the operator's edit once the combo box
  // says the operator made it.
  void NoteChoiceStart();
  void ChoiceMade();
  bool HasEditToTakeBack(const QLineEdit& AEdit) const;
  bool IsNewEntry(const QFocusEvent& AEvent) const;
  // None while the field is being destroyed.
  QLineEdit* Edit() const;
  QComboBox* Combo() const;

  QWidget* FField;
  QWidget* FChoiceList = nullptr;  // a combo box's drop-down list
  QString FEntryText;
  int FEntryIndex = -1;
  // The operator changed the text since entering the field.
  bool FEdited = false;
  int FOperatorEdits = 0;
  // The entry as it stood when a key, the wheel or the open list may have
  // begun to choose another one.
  std::optional<TEntry> FBeforeChoice;
};

// Escape brings back the entered text in a line edit or an editable combo
// box that is none of the library's own.
TGWEntryText* KeepEntryText(QLineEdit* AEdit);
TGWEntryText* KeepEntryText(QComboBox* ACombo);

// The bubble under (or above) a control that says what is wrong with it.
class TGWFehlerHintPanel : public QWidget {
  Q_OBJECT
public:
  explicit TGWFehlerHintPanel(QWidget* AParent);
  bool IsFehler = false;
  bool IsFormatFehler = false;
  QString LastFehlertext;
  const QString& Caption() const { return FCaption; }
  // Places the bubble at the rectangle (below it, or above with AOnTop) and
  // keeps it inside the parent; an empty rectangle hides it.
  void ActivateHintFromRect(const QRect& ARect, const QString& AHint, bool AOnTop, bool AAutoOnTop);
  void MovePanel(const QRect& ARect);
  void HideFehler();

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;

private:
  QString FCaption;
};

// What a dialog asks of any of the program's input controls.
class IGWInputControl {
public:
  virtual ~IGWInputControl() = default;
  virtual void ShowFehler(const QString& AText) = 0;
  virtual void HideFehler() = 0;
  virtual bool IsFormatFehler() const { return false; }
  virtual bool IsNull() const { return false; }
};

// Owns the bubble of an input control; made on first use beside the control.
class TGWFehlerBubble {
public:
  explicit TGWFehlerBubble(QWidget* AControl) : FControl(AControl) {}
  void Show(const QString& AText);
  void Hide();
  bool IsFormatFehler() const { return FPanel && FPanel->IsFormatFehler; }
  void SetFormatFehler() { if (FPanel) FPanel->IsFormatFehler = true; }
  TGWFehlerHintPanel* Panel() const { return FPanel; }
  // Entering a control brings it to the front, and its bubble with it
  // while that shows an error.
  void RaiseWithControl();

private:
  QWidget* FControl;
  QPointer<TGWFehlerHintPanel> FPanel;
};

// What an edit button shows.
enum class TGWEditGlyph { Ellipsis, DropDown, Clear, ArrowLeft, ArrowRight, ArrowUp, ArrowDown, Eye };

// One of the two buttons inside an edit's frame.
struct TGWEditButton {
  bool Visible = false;
  // 0: square, as high as the inside of the frame.
  int Width = 0;
  TGWEditGlyph Glyph = TGWEditGlyph::Ellipsis;
  bool Enabled = true;
  QString Hint;
};

// The glyph colour of edit buttons at a scale: darker at small scales, where
// thin lines look pale.
TColor EditGlyphColor(double AScale);

class TGWCustomEdit : public QLineEdit, public IGWEditLabel, public IGWInputControl {
  Q_OBJECT
public:
  explicit TGWCustomEdit(QWidget* AParent = nullptr);
  ~TGWCustomEdit() override;

  enum TButtonIndex { LeftIndex = 0, RightIndex = 1 };
  // After a change of a button, call ButtonsChanged so the text area follows.
  TGWEditButton& Button(TButtonIndex AIndex) { return FButtons[AIndex]; }
  const TGWEditButton& Button(TButtonIndex AIndex) const { return FButtons[AIndex]; }
  void ButtonsChanged();
  void ShowButton(TButtonIndex AIndex, TGWEditGlyph AGlyph);
  // Where a visible button sits inside the frame; empty when hidden.
  virtual QRect ButtonRect(TButtonIndex AIndex) const;
  // The buttons' own pictures are drawn without the state fill.
  bool IsImageButton = false;
  // Drawing state of a button (0 normal, 1 hot, 2 pressed, 4 disabled).
  int ButtonState(TButtonIndex AIndex) const;
  const TGWControlOptions& Options() const { return FOptions; }
  const TGWEditButtonOptions& ButtonOptions() const { return FButtonOptions; }
  // After a change of the window's scale: glyph colours follow it.
  virtual void ScaleChanged();

  // A read-only edit cannot be entered and shows the arrow cursor.
  void SetReadOnly(bool AReadOnly);
  void SetReadOnlyOptions();
  void SetReadOnlyOptionsWhite();
  void SetReadOnlyColor(TColor AColor, int AAlpha);
  void SetFontColor(TColor AColor);
  // Scrolls so that the end of a long text is visible.
  void ShowTextRight();

  // 0: no limit.
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int AMaxLength);
  QWidget* EditLabel() const { return FEditLabel; }
  void SetEditLabel(QWidget* ALabel);
  void AlignEditLabel() override;
  void ShowFehler(const QString& AText) override;
  void HideFehler() override;
  bool IsFormatFehler() const override { return FBubble.IsFormatFehler(); }
  bool IsNull() const override { return text().isEmpty(); }
  TGWFehlerHintPanel* FehlerHintPanel() const { return FBubble.Panel(); }
  // Runs the check the focus change runs; false when it refused the text
  // (the bubble then shows why and the focus returns to the edit).
  bool ValidateExit();
  // Types the text as the keyboard would, every character through the key
  // rules; all or nothing.
  bool InsertFiltered(const QString& AText);
  // The text shown is kept: Escape brings back this text from now on, not
  // the one before. Entering the field and leaving it keep it too.
  void KeepChanges();

signals:
  void LeftButtonClick();
  void RightButtonClick();

protected:
  virtual bool IsValidKey(QChar AKey);
  virtual bool CheckText() { return true; }
  virtual void ClearValue() { FValue.reset(); }
  virtual void UpdateText() {}
  // A field that must hold a value refuses to be left empty, as it refuses
  // any other text its check does not accept.
  virtual bool AllowsEmpty() const { return true; }

  void keyPressEvent(QKeyEvent* AEvent) override;
  void focusInEvent(QFocusEvent* AEvent) override;
  void focusOutEvent(QFocusEvent* AEvent) override;
  void contextMenuEvent(QContextMenuEvent* AEvent) override;
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  virtual void DoLeftButtonClick() { emit LeftButtonClick(); }
  virtual void DoRightButtonClick() { emit RightButtonClick(); }
  // The margins of the text area, buttons included.
  virtual QMargins TextAreaMargins() const;
  // 0 normal, 1 hot, 3 focused, 4 disabled.
  int EditState() const;
  void PaintFrame(QPainter& APainter) const;
  void PaintButtons(QPainter& APainter) const;
  virtual void PaintGlyph(QPainter& APainter, TButtonIndex AIndex, const QRect& ARect) const;
  void DrawEditGlyph(QPainter& APainter, TGWEditGlyph AGlyph, const QRect& ARect, bool AEnabled) const;
  int FrameWidth() const { return FOptions.FrameWidth; }
  // The text as typing AKey would leave it, and where the key goes.
  QString TextAfterKey(QChar AKey, int* APosition = nullptr) const;

  std::optional<int> FValue;

  TGWControlOptions FOptions;
  TGWEditButtonOptions FButtonOptions;

  // Runs AChange as part of the operator's edit of the field: a text it
  // sets is taken back by Escape like a typed one.
  template <class F>
  auto AsOperatorEdit(F AChange) -> decltype(AChange()) {
    return FEntry->AsOperatorEdit(std::move(AChange));
  }

private:
  bool AcceptsKey(QChar AKey);
  void RefuseExit(const QString& AText);
  bool CheckExit();
  bool InsertEachFiltered(const QString& AText);
  // Taking the focus back after a refused exit continues the same edit.
  bool TakesFocusBack() const;
  void ValueFromText();
  bool LengthOK() const;
  int ButtonAt(const QPoint& APos) const;
  void SetFillInStates(TColor AColor, int AAlpha);
  void ApplyFontColors();

  std::array<TGWEditButton, 2> FButtons;
  int FHotButton = -1;
  int FPressedButton = -1;
  int FMaxLength = 0;
  QPointer<QWidget> FEditLabel;
  TGWFehlerBubble FBubble;
  TGWEntryText* FEntry;
};

class TGWTextEdit : public TGWCustomEdit {
  Q_OBJECT
public:
  using TGWCustomEdit::TGWCustomEdit;
};

class TGWIntegerEdit : public TGWCustomEdit {
  Q_OBJECT
public:
  using TGWCustomEdit::TGWCustomEdit;
  std::optional<int> Value() const { return FValue; }
  void SetValue(std::optional<int> AValue);
  // Equal bounds mean no range.
  int MinValue = 0;
  int MaxValue = 0;
  bool NegativErlaubt = false;
  bool CheckBereich(int AMinValue, int AMaxValue) const;
  bool IsNull() const override { return !FValue.has_value(); }

protected:
  bool IsValidKey(QChar AKey) override;
  bool CheckText() override;
  void UpdateText() override;
};

class TGWWKZeitEdit : public TGWCustomEdit {
  Q_OBJECT
public:
  explicit TGWWKZeitEdit(QWidget* AParent = nullptr);
  int32_t Wert() const { return FWert; }
  void SetWert(int32_t AWert);
  TWKZeitFormat WKZeitFormat() const { return FFormat; }
  void SetWKZeitFormat(TWKZeitFormat AFormat);
  int32_t WKNullzeit() const { return FNullzeit; }
  void SetWKNullzeit(int32_t ANullzeit);
  bool WKZeitAbs() const { return FAbs; }
  void SetWKZeitAbs(bool AAbs);
  bool NegativErlaubt = false;
  bool ShowSIErrText = false;
  bool IsNull() const override { return text().isEmpty() || FWert == WKZeitNull; }

protected:
  bool IsValidKey(QChar AKey) override;
  bool CheckText() override;
  void ClearValue() override { SetWert(WKZeitNull); }
  void UpdateText() override;

private:
  TWKZeit ZeitRecord() const;
  int32_t FWert = WKZeitNull;
  TWKZeitFormat FFormat = TWKZeitFormat::SSMMSS;
  int32_t FNullzeit = WKZeitNull;
  bool FAbs = false;
};

// AText is the native German text; it is translated before it is shown.
// False (and nothing shown) for a control that is not one of the program's
// input controls.
bool GWShowFehler(QWidget* AControl, const std::string& AText);
void GWHideFehler(QWidget* AControl);
bool GWIsFormatFehler(QWidget* AControl);
bool GWIsNull(QWidget* AControl);
