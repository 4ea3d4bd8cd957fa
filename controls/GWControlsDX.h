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

#include "platform/rtl/Variant.h"

class TDataSet;
class TGWDataSetModel;

// ---- Integer editor ---------------------------------------------------------------------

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
  // A display format (or a field whose text comes from an event) switches
  // off the check of the text while focused.
  std::string EditFormat;
};

class TGWDXIntegerEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TGWDXIntegerEdit(QWidget* AParent = nullptr);
  TGWIntegerEditProperties Properties;

  bool FormatInUse() const { return !Properties.EditFormat.empty(); }
  // Would typing AChar at the caret (over the selection) be accepted?
  bool IsValidChar(QChar AChar) const;
  Variant EditValueOf(const QString& AText) const;
  QString DisplayTextOf(const Variant& AValue, bool AFocused) const;
  // While focused and without a format, the trimmed text must be an
  // integer text; it is stored back trimmed.
  bool ValidateDisplayValue(QString& AText, QString* AError) const;
  int Value() const;
  void SetValue(int AValue);

protected:
  void keyPressEvent(QKeyEvent* AEvent) override;
};

// ---- Time editor -------------------------------------------------------------------------

struct TGWWKZeitEditProperties {
  bool NegativErlaubt = false;
  int WKZeitFormat = 1;
  int WKNullzeit = 360000001;
  bool WKZeitAbs = false;
  int FncKen = 0;
  bool ShowSIErrText = false;
  bool BeepOnError = true;
  bool ValidateOnEnter = true;
};

class TGWDXWKZeitEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TGWDXWKZeitEdit(QWidget* AParent = nullptr);
  TGWWKZeitEditProperties Properties;

  bool IsTimeText(const std::string& AText, int* AValue = nullptr) const;
  bool IsValidChar(QChar AChar) const;
  // Empty: "no time"; a time text: its value; anything else: silent abort.
  Variant EditValueOf(const QString& AText) const;
  QString DisplayTextOf(const Variant& AValue) const;
  bool ValidateDisplayValue(QString& AText, QString* AError) const;
  int Value() const;
  void SetValue(int AValue);

protected:
  void keyPressEvent(QKeyEvent* AEvent) override;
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

struct TGWFilterCondition {
  int Column = -1;
  TGWFilterOperator Operator = foEqual;
  // One value; two for between; any number for the lists.
  std::vector<int> Values;
  // Does a cell value (nullopt: blank) pass?
  bool Matches(std::optional<int> AValue) const;
};

// The filter editors: a fresh editor with the filter's starting properties.
struct TGWFilterIntegerEditHelper {
  static std::unique_ptr<TGWDXIntegerEdit> CreateFilterEditor(QWidget* AParent);
};
struct TGWDXFilterWKZeitEditHelper {
  static std::unique_ptr<TGWDXWKZeitEdit> CreateFilterEditor(QWidget* AParent);
};

// ---- Selection grid ---------------------------------------------------------------------

enum TGWColumnEditor { ceText, ceInteger, ceWKZeit };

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
  // Rows that fail the condition are hidden; nullopt shows all.
  void SetFilter(std::optional<TGWFilterCondition> ACondition);

  std::string Name = "Auswahl";
  void RestoreFromIni(const std::string& AIniDateiName, bool Customized);
  void StoreToIni(const std::string& AIniDateiName, bool Customized);
  // Column properties as they go to the ini file (the grouping and
  // alignment properties left out).
  static std::vector<std::string> StoredColumnProperties();
  // Rows are reloaded when the dataset reports a change.
  void ReloadFromDataSet();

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
  void SelectRows(const std::vector<int>& ARows);
  void AsUserInput(const std::function<void()>& AHandler);

  TDataSet* FDataSet = nullptr;
  int FObserver = -1;
  std::vector<TGWAuswahlColumn> FColumns;
  TGWDataSetModel* FModel;
  std::optional<TGWFilterCondition> FFilter;
  bool FReloading = false;
  bool FStale = false;
  bool FUserInput = false;
};

// Edits integer and time columns of a grid with the editors above; a value
// that does not read leaves the cell unchanged and never escapes the event
// loop as an exception.
class TGWDXEditDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  TGWColumnEditor EditorFor = ceInteger;
  QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption,
                        const QModelIndex& AIndex) const override;
  void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override;
  void setModelData(QWidget* AEditor, QAbstractItemModel* AModel, const QModelIndex& AIndex) const override;
};
