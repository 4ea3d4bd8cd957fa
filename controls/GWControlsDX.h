// The multi-selection grid of report windows and the two in-grid editors.
//
// TGWAuswahlView shows the records of a dataset and lets the user pick any
// number of them with plain clicks (each click toggles one record, the
// others stay). Columns tagged 99 hold their own clickable content: a click
// there changes no selection. The view keeps an "all selected" state that
// is decided when the user changes the selection, never guessed afterwards
// from counts: a dataset that grows is all selected again only when it was
// all selected before. The view follows the dataset's data-change
// notification and stores its column layout in an ini file, under its name
// (the user's layout) or its name + "_Org" (the layout as designed).
//
// TGWDXIntegerEdit and TGWDXWKZeitEdit edit an integer and a competition
// time (hundredths of a second) inside grid cells and in the filter panel.
// Their edit value is a Variant: Null for an empty integer cell when
// Nullable, the "no time" value for an empty time cell. A time that does
// not read ends by the silent abort, which the grid delegate swallows.
#pragma once

#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/GWEditControls.h"
#include "platform/rtl/Variant.h"

class TDataSet;
class TGWDataSetModel;

// ---- Editors ------------------------------------------------------------------------------

// What both grid editors share: the edit value behind the text, the check
// on Enter and when the focus leaves, the error bubble, pasting, and the
// selection that survives a text set by code.
class TGWDXCustomEdit : public QLineEdit, public IGWInputControl {
  Q_OBJECT
public:
  explicit TGWDXCustomEdit(QWidget* AParent = nullptr);
  ~TGWDXCustomEdit() override;

  // Would typing AChar at the caret (over the selection) be accepted?
  virtual bool IsValidChar(QChar AChar) const = 0;
  // The value a text stands for; the time editor ends by the silent abort
  // on a text that is no time.
  virtual Variant EditValueOf(const QString& AText) const = 0;
  virtual QString DisplayTextFor(const Variant& AValue, bool AFocused) const = 0;

  const Variant& EditValue() const { return FEditValue; }
  // Takes the value and shows it (as focused or unfocused text).
  void SetEditValue(const Variant& AValue);
  // Reads the trimmed text as the new edit value. A text that does not read
  // keeps text, selection and the previous edit value, shows the error
  // bubble and gives false; nothing is thrown.
  bool ValidateEdit();
  // Sets the text and brings the selection back once pending messages have
  // been handled.
  void SetTextKeepSelection(const QString& AText);
  // Shows the edit value again after a change of the properties; a focused
  // editor keeps what the user typed.
  void PropertiesChanged();
  // Asked before the first change of an editor whose text is not yet
  // modified; when it refuses, the key is dropped.
  std::function<bool()> OnStartEditing;

  void ShowFehler(const QString& AText) override;
  void HideFehler() override;
  bool IsNull() const override;
  TGWFehlerHintPanel* FehlerHintPanel() const { return FBubble.Panel(); }

protected:
  virtual bool BeepOnError() const = 0;
  virtual bool ValidateOnEnter() const = 0;
  // The text of a failed check, in German; empty when the text reads.
  virtual std::string CheckText(const QString& ATrimmed) const = 0;
  virtual void PasteText();
  // The edit value that Value() reads while the user is typing.
  bool TypingUnvalidated() const;

  bool event(QEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void focusInEvent(QFocusEvent* AEvent) override;
  void focusOutEvent(QFocusEvent* AEvent) override;

private:
  bool StartEditingRefused();
  Variant FEditValue;
  bool FValidated = false;
  TGWFehlerBubble FBubble;
};

// True for an empty text (value 0) and for a text that reads completely as
// a signed 32-bit number without a plus sign.
bool IsIntegerText(const std::string& AText, int* AValue = nullptr);

struct TGWIntegerEditProperties {
  bool Nullable = true;
  std::string NullString;
  bool NegativErlaubt = false;
  bool ValidateOnEnter = true;
  bool BeepOnError = false;
  std::optional<int> MinValue, MaxValue;
  // A display format, or a field whose text comes from an event, switches
  // off the check of the text while focused.
  std::string EditFormat;
  bool FieldTextFromEvent = false;
  // Copies every setting (there is nothing the copy leaves out).
  void Assign(const TGWIntegerEditProperties& ASource) { *this = ASource; }
};

class TGWDXIntegerEdit : public TGWDXCustomEdit {
  Q_OBJECT
public:
  explicit TGWDXIntegerEdit(QWidget* AParent = nullptr);
  TGWIntegerEditProperties Properties;

  bool FormatInUse() const { return !Properties.EditFormat.empty() || Properties.FieldTextFromEvent; }
  bool IsValidChar(QChar AChar) const override;
  Variant EditValueOf(const QString& AText) const override;
  QString DisplayTextOf(const Variant& AValue, bool AFocused) const;
  QString DisplayTextFor(const Variant& AValue, bool AFocused) const override {
    return DisplayTextOf(AValue, AFocused);
  }
  // While focused and without a format, the trimmed text must be an
  // integer text; it is stored back trimmed.
  bool ValidateDisplayValue(QString& AText, QString* AError) const;
  int Value() const;
  // Clamped to the range, when one is set.
  void SetValue(int AValue);

protected:
  bool BeepOnError() const override { return Properties.BeepOnError; }
  bool ValidateOnEnter() const override { return Properties.ValidateOnEnter; }
  std::string CheckText(const QString& ATrimmed) const override;
  void PasteText() override;
};

struct TGWWKZeitEditProperties {
  bool NegativErlaubt = false;
  int WKZeitFormat = 1;
  int WKNullzeit = WKZeitNull;
  bool WKZeitAbs = false;
  int FncKen = 0;
  bool ShowSIErrText = false;
  bool BeepOnError = true;
  bool ValidateOnEnter = true;
  // Copies everything but ShowSIErrText, which stays the editor's own.
  void Assign(const TGWWKZeitEditProperties& ASource);
};

class TGWDXWKZeitEdit : public TGWDXCustomEdit {
  Q_OBJECT
public:
  explicit TGWDXWKZeitEdit(QWidget* AParent = nullptr);
  TGWWKZeitEditProperties Properties;
  // Change a setting and show the value again in its new form.
  void SetWKZeitFormat(int AFormat);
  void SetWKNullzeit(int ANullzeit);
  void SetWKZeitAbs(bool AAbs);

  bool IsTimeText(const std::string& AText, int* AValue = nullptr) const;
  bool IsValidChar(QChar AChar) const override;
  // Empty: "no time"; a time text: its value; anything else: silent abort.
  Variant EditValueOf(const QString& AText) const override;
  QString DisplayTextOf(const Variant& AValue) const;
  QString DisplayTextFor(const Variant& AValue, bool) const override { return DisplayTextOf(AValue); }
  bool ValidateDisplayValue(QString& AText, QString* AError) const;
  int Value() const;
  void SetValue(int AValue);

protected:
  bool BeepOnError() const override { return Properties.BeepOnError; }
  bool ValidateOnEnter() const override { return Properties.ValidateOnEnter; }
  std::string CheckText(const QString& ATrimmed) const override;
};

// ---- Filter operators -------------------------------------------------------------------

enum TGWFilterOperator {
  foEqual, foNotEqual, foLess, foLessEqual, foGreater, foGreaterEqual, foBlanks, foNonBlanks,
  foBetween, foNotBetween, foInList, foNotInList
};

// The operators of the integer and time filters; the extended set adds
// between, not between, in list and not in list.
std::vector<TGWFilterOperator> FilterOperators(bool AExtended);
QString FilterOperatorText(TGWFilterOperator AOperator);

// The operator's German text with its values, as the grid shows it.
QString FilterOperatorCaption(TGWFilterOperator AOperator, const QStringList& AValues);
// How many values the operator takes: 0, 1, 2, or -1 for a list.
int FilterOperandCount(TGWFilterOperator AOperator);

struct TGWFilterCondition {
  int Column = -1;
  TGWFilterOperator Operator = foEqual;
  // One value; two for between; any number for the lists. Values compare
  // the cells' numbers, Texts their texts (without regard to case).
  std::vector<int> Values{};
  std::vector<QString> Texts{};
  // Does a cell value (nullopt: blank) pass?
  bool Matches(std::optional<int> AValue) const;
  bool MatchesText(const QString& AText) const;
};

// The filter editors: a fresh editor with the filter's starting properties.
struct TGWFilterIntegerEditHelper {
  static std::unique_ptr<TGWDXIntegerEdit> CreateFilterEditor(QWidget* AParent);
};
struct TGWDXFilterWKZeitEditHelper {
  static std::unique_ptr<TGWDXWKZeitEdit> CreateFilterEditor(QWidget* AParent);
};

// ---- Registered editors -------------------------------------------------------------------

enum TGWColumnEditor { ceText, ceInteger, ceWKZeit };

// The program's editors in the list of grid editors, with the filter
// helpers that give their filter editors.
struct TGWEditPropertiesEntry {
  std::string ClassName;
  std::string Description;
  TGWColumnEditor Kind = ceText;
  bool HasFilterHelper = false;
};
// Registers both editors and their filter helpers; once per process, a
// second call does nothing. The control library's start-up calls it.
void RegisterGWDXEditors();
// Removes the two filter helpers; also once per process.
void UnregisterGWDXFilterHelpers();
std::vector<TGWEditPropertiesEntry> RegisteredEditProperties();
// A filter editor through the registered helper of that kind; nullptr for
// text columns and while no helper is registered.
std::unique_ptr<TGWDXCustomEdit> CreateRegisteredFilterEditor(TGWColumnEditor AKind, QWidget* AParent);

// ---- Selection grid ---------------------------------------------------------------------

struct TGWAuswahlColumn {
  std::string FieldName;
  QString Caption;
  int Tag = 0;
  int Width = 80;
  bool Visible = true;
  TGWColumnEditor Editor = ceText;
  // Kept on the column for the session, never stored in the layout.
  int GroupIndex = -1;
  int AlignmentHorz = 0;
  // How a time column shows its values.
  int WKZeitFormat = 1;
};

class TGWAuswahlView : public QTableView {
  Q_OBJECT
public:
  static constexpr int OwnContentTag = 99;

  explicit TGWAuswahlView(QWidget* AParent = nullptr);
  ~TGWAuswahlView() override;

  // Shows the dataset's records with these columns and follows its data
  // changes; nullptr detaches.
  void SetDataSet(TDataSet* ADataSet, std::vector<TGWAuswahlColumn> AColumns);
  const std::vector<TGWAuswahlColumn>& Columns() const { return FColumns; }
  TGWAuswahlColumn& Column(int AIndex) { return FColumns.at(static_cast<std::size_t>(AIndex)); }
  int RecordCount() const;
  int SelectedCount() const;
  std::vector<int> SelectedRows() const;
  bool AllSelected = true;
  // Keeps the "all selected" state consistent after the data changed.
  void CHeckSelections();
  // Rows that fail the condition are hidden; nullopt shows all. Replaces
  // every condition set before.
  void SetFilter(std::optional<TGWFilterCondition> ACondition);
  // One condition per column, all of which a shown row meets. Rows hidden
  // by the filter lose their selection; in the all-selected state every
  // shown row is selected, also when the filter lets more rows through.
  void SetFilters(std::vector<TGWFilterCondition> AConditions);
  void ClearFilter() { SetFilters({}); }
  const std::vector<TGWFilterCondition>& Filters() const { return FFilters; }
  const TGWFilterCondition* ColumnFilter(int AColumn) const;
  // The active filter in words, empty without one.
  QString FilterText() const;
  int ShownRecordCount() const;
  // The text and number a cell holds; the number is missing for a blank
  // cell (a time column's "no time" included).
  QString CellText(int ARow, int AColumn) const;
  std::optional<int> CellNumber(int ARow, int AColumn) const;

  std::string Name = "Auswahl";
  void RestoreFromIni(const std::string& AIniDateiName, bool Customized);
  // Raises the ini file's error when the layout cannot be stored.
  void StoreToIni(const std::string& AIniDateiName, bool Customized);
  // Column properties as they go to the ini file (the grouping and
  // alignment properties left out).
  static std::vector<std::string> StoredColumnProperties();
  // Rows are reloaded when the dataset reports a change.
  void ReloadFromDataSet();

signals:
  void FilterChanged();

protected:
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  // Every click and key works as with Ctrl held.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& AIndex,
                                                       const QEvent* AEvent) const override;
  void selectionChanged(const QItemSelection& ASelected, const QItemSelection& ADeselected) override;

private:
  std::string SectionName(bool ACustomized) const;
  void ApplyColumns();
  void ApplyFilter();
  bool RowPasses(int ARow) const;
  void SelectRows(const std::vector<int>& ARows);
  void AsUserInput(const std::function<void()>& AHandler);

  TDataSet* FDataSet = nullptr;
  int FObserver = -1;
  std::vector<TGWAuswahlColumn> FColumns;
  TGWDataSetModel* FModel;
  std::vector<TGWFilterCondition> FFilters;
  bool FReloading = false;
  bool FStale = false;
  bool FUserInput = false;
};

// Edits integer and time columns of a grid with the editors above; a value
// that does not read leaves the cell unchanged and never escapes the event
// loop as an exception. Enter or Tab on such a value keeps the editor open
// with its error bubble; leaving the cell otherwise drops the typed text.
class TGWDXEditDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  TGWColumnEditor EditorFor = ceInteger;
  // The settings every editor of this column starts with.
  TGWIntegerEditProperties IntegerProperties;
  TGWWKZeitEditProperties WKZeitProperties;

  QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption,
                        const QModelIndex& AIndex) const override;
  void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override;
  void setModelData(QWidget* AEditor, QAbstractItemModel* AModel, const QModelIndex& AIndex) const override;
  // The cell shows its value as the editor would when not focused.
  QString displayText(const QVariant& AValue, const QLocale& ALocale) const override;

protected:
  bool eventFilter(QObject* AObject, QEvent* AEvent) override;
};
