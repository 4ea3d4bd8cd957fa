#include "controls/GWControlsDX.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <charconv>
#include <climits>

#include "controls/FlatGridPainter.h"
#include "foundation/WKZeit.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"

// ---- Integer editor ---------------------------------------------------------------------

bool IsIntegerText(const std::string& AText, int* AValue) {
  int value = 0;
  if (!AText.empty()) {
    const char* first = AText.data();
    if (*first == '+') return false;
    const auto [end, error] = std::from_chars(first, first + AText.size(), value);
    if (error != std::errc() || end != first + AText.size()) return false;
  }
  if (AValue) *AValue = value;
  return true;
}

namespace {

// The text after typing AChar at the caret, over the selection.
QString TextAfterTyping(const QLineEdit& AEdit, QChar AChar) {
  QString text = AEdit.text();
  int caret = AEdit.cursorPosition();
  if (AEdit.hasSelectedText()) {
    caret = AEdit.selectionStart();
    text.remove(caret, static_cast<int>(AEdit.selectedText().size()));
  }
  return text.insert(caret, AChar);
}

bool SignAllowed(QChar AChar, bool ANegativErlaubt) {
  if (AChar == '+') return false;
  if (AChar == '-') return ANegativErlaubt;
  return true;
}

// A typed character that is not valid is dropped (with a beep when
// wanted); everything else goes to the line edit.
template <class TEdit>
bool DropInvalidKey(TEdit& AEdit, QKeyEvent* AEvent, bool ABeep) {
  const QString text = AEvent->text();
  if (text.size() != 1 || !text[0].isPrint() || AEdit.IsValidChar(text[0])) return false;
  if (ABeep) QApplication::beep();
  AEvent->accept();
  return true;
}

}  // namespace

TGWDXIntegerEdit::TGWDXIntegerEdit(QWidget* AParent) : QLineEdit(AParent) {}

bool TGWDXIntegerEdit::IsValidChar(QChar AChar) const {
  if (!SignAllowed(AChar, Properties.NegativErlaubt)) return false;
  if (AChar != '-' && !AChar.isDigit()) return false;
  if (FormatInUse() && !IsIntegerText(FromQString(text()))) return true;
  const QString after = TextAfterTyping(*this, AChar);
  if (after == "-") return true;
  return IsIntegerText(FromQString(after));
}

Variant TGWDXIntegerEdit::EditValueOf(const QString& AText) const {
  const std::string text = FromQString(AText);
  int value = 0;
  if (!text.empty() && text != Properties.NullString && IsIntegerText(text, &value)) return Variant(value);
  return Properties.Nullable ? Variant::Null() : Variant(0);
}

QString TGWDXIntegerEdit::DisplayTextOf(const Variant& AValue, bool AFocused) const {
  if (AValue.IsNull() || AValue.IsEmpty() || (AValue.VarType() == varString && AValue.AsString().empty())) {
    if (AFocused) return {};
    return Properties.Nullable ? ToQString(Properties.NullString) : QStringLiteral("0");
  }
  try {
    return QString::number(AValue.AsInteger());
  } catch (const Exception&) {
    return AFocused ? QString() : ToQString(AValue.AsString());
  }
}

bool TGWDXIntegerEdit::ValidateDisplayValue(QString& AText, QString* AError) const {
  if (!hasFocus() || FormatInUse()) return true;
  const QString trimmed = AText.trimmed();
  if (!IsIntegerText(FromQString(trimmed))) {
    if (AError) *AError = QStringLiteral("Ungueltige Zahl");
    return false;
  }
  AText = trimmed;
  return true;
}

int TGWDXIntegerEdit::Value() const {
  const Variant value = EditValueOf(text());
  return value.IsNull() ? 0 : value.AsInteger();
}

void TGWDXIntegerEdit::SetValue(int AValue) {
  if (Properties.MinValue) AValue = std::max(AValue, *Properties.MinValue);
  if (Properties.MaxValue) AValue = std::min(AValue, *Properties.MaxValue);
  setText(QString::number(AValue));
}

void TGWDXIntegerEdit::keyPressEvent(QKeyEvent* AEvent) {
  if (!DropInvalidKey(*this, AEvent, Properties.BeepOnError)) QLineEdit::keyPressEvent(AEvent);
}

// ---- Time editor -------------------------------------------------------------------------

TGWDXWKZeitEdit::TGWDXWKZeitEdit(QWidget* AParent) : QLineEdit(AParent) {}

namespace {

TWKZeit TimeRecord(const TGWWKZeitEditProperties& AProperties, int AValue) {
  TWKZeit zeit;
  zeit.Init(AValue, static_cast<TWKZeitFormat>(AProperties.WKZeitFormat), AProperties.WKNullzeit,
            AProperties.WKZeitAbs);
  zeit.ShowSIErrText = AProperties.ShowSIErrText;
  return zeit;
}

}  // namespace

bool TGWDXWKZeitEdit::IsTimeText(const std::string& AText, int* AValue) const {
  TWKZeit zeit = TimeRecord(Properties, WKZeitNull);
  if (!zeit.CheckFormat(AText)) return false;
  if (AValue) *AValue = zeit.Wert;
  return true;
}

bool TGWDXWKZeitEdit::IsValidChar(QChar AChar) const {
  if (!SignAllowed(AChar, Properties.NegativErlaubt)) return false;
  return AChar.isDigit() || AChar == '-' || AChar == ':' || AChar == ',' || AChar == '.';
}

Variant TGWDXWKZeitEdit::EditValueOf(const QString& AText) const {
  if (AText.isEmpty()) return Variant(WKZeitNull);
  int value = 0;
  if (!IsTimeText(FromQString(AText), &value)) Abort();
  return Variant(value);
}

QString TGWDXWKZeitEdit::DisplayTextOf(const Variant& AValue) const {
  if (AValue.IsNull() || AValue.IsEmpty()) return {};
  if (AValue.VarType() == varString && AValue.AsString().empty()) return {};
  return ToQString(TimeRecord(Properties, AValue.AsInteger()).RptText());
}

bool TGWDXWKZeitEdit::ValidateDisplayValue(QString& AText, QString* AError) const {
  if (!hasFocus()) return true;
  const QString trimmed = AText.trimmed();
  if (!trimmed.isEmpty() && !IsTimeText(FromQString(trimmed))) {
    if (AError) *AError = QStringLiteral("Ungueltige Zeit");
    return false;
  }
  AText = trimmed;
  return true;
}

int TGWDXWKZeitEdit::Value() const {
  int value = WKZeitNull;
  const std::string current = FromQString(text().trimmed());
  if (current.empty() || !IsTimeText(current, &value)) return WKZeitNull;
  return value;
}

void TGWDXWKZeitEdit::SetValue(int AValue) { setText(DisplayTextOf(Variant(AValue))); }

void TGWDXWKZeitEdit::keyPressEvent(QKeyEvent* AEvent) {
  if (!DropInvalidKey(*this, AEvent, Properties.BeepOnError)) QLineEdit::keyPressEvent(AEvent);
}

// ---- Filter operators -------------------------------------------------------------------

std::vector<TGWFilterOperator> FilterOperators(bool AExtended) {
  std::vector<TGWFilterOperator> ops{foEqual, foNotEqual, foLess, foLessEqual, foGreater, foGreaterEqual,
                                     foBlanks, foNonBlanks};
  if (AExtended) ops.insert(ops.end(), {foBetween, foNotBetween, foInList, foNotInList});
  return ops;
}

QString FilterOperatorText(TGWFilterOperator AOperator) {
  static const char* const texts[] = {"gleich", "ungleich", "kleiner", "kleiner oder gleich", "groesser",
                                      "groesser oder gleich", "leer", "nicht leer", "zwischen",
                                      "nicht zwischen", "in Liste", "nicht in Liste"};
  return QString::fromLatin1(texts[AOperator]);
}

bool TGWFilterCondition::Matches(std::optional<int> AValue) const {
  if (Operator == foBlanks) return !AValue;
  if (Operator == foNonBlanks) return AValue.has_value();
  const bool inList = AValue && std::find(Values.begin(), Values.end(), *AValue) != Values.end();
  if (Operator == foInList) return inList;
  if (Operator == foNotInList) return AValue && !inList;
  const std::size_t needed = Operator == foBetween || Operator == foNotBetween ? 2 : 1;
  if (!AValue || Values.size() < needed) return false;
  const int v = *AValue;
  switch (Operator) {
    case foEqual: return v == Values[0];
    case foNotEqual: return v != Values[0];
    case foLess: return v < Values[0];
    case foLessEqual: return v <= Values[0];
    case foGreater: return v > Values[0];
    case foGreaterEqual: return v >= Values[0];
    case foBetween: return v >= std::min(Values[0], Values[1]) && v <= std::max(Values[0], Values[1]);
    case foNotBetween: return v < std::min(Values[0], Values[1]) || v > std::max(Values[0], Values[1]);
    default: return false;
  }
}

std::unique_ptr<TGWDXIntegerEdit> TGWFilterIntegerEditHelper::CreateFilterEditor(QWidget* AParent) {
  // Nullable, no null text, no negative numbers and no range.
  return std::make_unique<TGWDXIntegerEdit>(AParent);
}

std::unique_ptr<TGWDXWKZeitEdit> TGWDXFilterWKZeitEditHelper::CreateFilterEditor(QWidget* AParent) {
  return std::make_unique<TGWDXWKZeitEdit>(AParent);
}

// ---- The dataset's rows as a table model ---------------------------------------------

// The records of a dataset, read once per data change: the view reads the
// copy, so painting never moves the dataset's cursor.
class TGWDataSetModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;

  struct TCell {
    QString Text;
    std::optional<int> Number;
  };

  void Load(TDataSet* ADataSet, const std::vector<TGWAuswahlColumn>& AColumns) {
    beginResetModel();
    FHeaders.clear();
    for (const TGWAuswahlColumn& column : AColumns) FHeaders.push_back(column.Caption);
    FRows.clear();
    if (ADataSet && ADataSet->Active()) ReadRows(*ADataSet, AColumns);
    endResetModel();
  }
  std::optional<int> Number(int ARow, int AColumn) const { return FRows[ARow][AColumn].Number; }

  int rowCount(const QModelIndex& AParent) const override {
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
  }
  int columnCount(const QModelIndex& AParent) const override {
    return AParent.isValid() ? 0 : static_cast<int>(FHeaders.size());
  }
  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    if (!AIndex.isValid() || ARole != Qt::DisplayRole) return {};
    return FRows[AIndex.row()][AIndex.column()].Text;
  }
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override {
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection >= FHeaders.size()) return {};
    return FHeaders[ASection];
  }

private:
  void ReadRows(TDataSet& ADataSet, const std::vector<TGWAuswahlColumn>& AColumns) {
    std::vector<TField*> fields;
    for (const TGWAuswahlColumn& column : AColumns) fields.push_back(ADataSet.FindField(column.FieldName));
    const TBookmark mark = ADataSet.GetBookmark();
    ADataSet.DisableControls();
    try {
      for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next()) FRows.push_back(ReadRow(fields));
      if (!mark.empty() && ADataSet.BookmarkValid(mark)) ADataSet.GotoBookmark(mark);
    } catch (...) {
      ADataSet.EnableControls();
      throw;
    }
    ADataSet.EnableControls();
  }
  static std::vector<TCell> ReadRow(const std::vector<TField*>& AFields) {
    std::vector<TCell> row;
    for (TField* field : AFields) {
      TCell cell;
      if (field && !field->IsNull()) {
        cell.Text = ToQString(field->DisplayText());
        int number = 0;
        if (IsIntegerText(field->AsString(), &number)) cell.Number = number;
      }
      row.push_back(std::move(cell));
    }
    return row;
  }

  QList<QString> FHeaders;
  std::vector<std::vector<TCell>> FRows;
};

// ---- Selection grid ---------------------------------------------------------------------

TGWAuswahlView::TGWAuswahlView(QWidget* AParent) : QTableView(AParent), FModel(new TGWDataSetModel(this)) {
  setModel(FModel);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setTextElideMode(Qt::ElideRight);
  setSortingEnabled(false);
  verticalHeader()->hide();
  ApplyFlatGridLook(this);
}

TGWAuswahlView::~TGWAuswahlView() {
  if (FDataSet && FObserver >= 0) FDataSet->RemoveDataObserver(FObserver);
}

void TGWAuswahlView::SetDataSet(TDataSet* ADataSet, std::vector<TGWAuswahlColumn> AColumns) {
  if (FDataSet && FObserver >= 0) FDataSet->RemoveDataObserver(FObserver);
  FDataSet = ADataSet;
  FObserver = -1;
  FColumns = std::move(AColumns);
  if (FDataSet) {
    FObserver = FDataSet->AddDataObserver([this](TDataEvent AEvent, std::intptr_t) {
      if (AEvent == deDataSetChange || AEvent == deRecordChange || AEvent == deLayoutChange) FStale = true;
      // A record being edited or inserted is read once it is posted or
      // cancelled: reading moves the cursor, which would end the edit.
      if (FStale && FDataSet->State() == dsBrowse) RunGuarded([this] { ReloadFromDataSet(); });
    });
  }
  ReloadFromDataSet();
}

void TGWAuswahlView::ReloadFromDataSet() {
  if (FReloading) return;
  FReloading = true;
  FStale = false;
  const std::vector<int> selected = SelectedRows();
  try {
    FModel->Load(FDataSet, FColumns);
  } catch (...) {
    FReloading = false;
    throw;
  }
  ApplyColumns();
  SelectRows(selected);
  ApplyFilter();
  FReloading = false;
  CHeckSelections();
}

void TGWAuswahlView::ApplyColumns() {
  for (std::size_t i = 0; i < FColumns.size(); ++i) {
    const int column = static_cast<int>(i);
    setColumnWidth(column, FColumns[i].Width);
    setColumnHidden(column, !FColumns[i].Visible);
  }
}

int TGWAuswahlView::RecordCount() const { return FModel->rowCount({}); }

int TGWAuswahlView::SelectedCount() const { return static_cast<int>(SelectedRows().size()); }

std::vector<int> TGWAuswahlView::SelectedRows() const {
  std::vector<int> rows;
  if (!selectionModel()) return rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TGWAuswahlView::SelectRows(const std::vector<int>& ARows) {
  const bool reloading = FReloading;
  FReloading = true;
  QItemSelection selection;
  const int last = FModel->columnCount({}) - 1;
  for (int row : ARows)
    if (row < RecordCount() && last >= 0) selection.select(FModel->index(row, 0), FModel->index(row, last));
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  FReloading = reloading;
}

void TGWAuswahlView::CHeckSelections() {
  if (AllSelected) {
    std::vector<int> all(static_cast<std::size_t>(RecordCount()));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    SelectRows(all);
  } else if (SelectedCount() > RecordCount()) {
    SelectRows({});
  }
}

void TGWAuswahlView::selectionChanged(const QItemSelection& ASelected, const QItemSelection& ADeselected) {
  QTableView::selectionChanged(ASelected, ADeselected);
  // Only the user's own changes decide the state; reloads keep it.
  if (FUserInput && !FReloading) AllSelected = RecordCount() > 0 && SelectedCount() >= RecordCount();
}

void TGWAuswahlView::mousePressEvent(QMouseEvent* AEvent) {
  const QModelIndex hit = indexAt(AEvent->position().toPoint());
  if (hit.isValid() && hit.column() < static_cast<int>(FColumns.size()) &&
      FColumns[static_cast<std::size_t>(hit.column())].Tag == OwnContentTag) {
    AEvent->accept();
    return;
  }
  AsUserInput([&] { QTableView::mousePressEvent(AEvent); });
}

void TGWAuswahlView::mouseReleaseEvent(QMouseEvent* AEvent) {
  AsUserInput([&] { QTableView::mouseReleaseEvent(AEvent); });
}

void TGWAuswahlView::keyPressEvent(QKeyEvent* AEvent) {
  AsUserInput([&] { QTableView::keyPressEvent(AEvent); });
}

void TGWAuswahlView::AsUserInput(const std::function<void()>& AHandler) {
  FUserInput = true;
  RunGuarded(AHandler);
  FUserInput = false;
}

QItemSelectionModel::SelectionFlags TGWAuswahlView::selectionCommand(const QModelIndex& AIndex,
                                                                     const QEvent* AEvent) const {
  if (const auto* mouse = dynamic_cast<const QMouseEvent*>(AEvent)) {
    const QMouseEvent withCtrl(mouse->type(), mouse->position(), mouse->scenePosition(), mouse->globalPosition(),
                               mouse->button(), mouse->buttons(), mouse->modifiers() | Qt::ControlModifier);
    return QTableView::selectionCommand(AIndex, &withCtrl);
  }
  if (const auto* key = dynamic_cast<const QKeyEvent*>(AEvent)) {
    const QKeyEvent withCtrl(key->type(), key->key(), key->modifiers() | Qt::ControlModifier, key->text());
    return QTableView::selectionCommand(AIndex, &withCtrl);
  }
  // Focus changes and moves of the current record made by code select
  // nothing.
  return QItemSelectionModel::NoUpdate;
}

void TGWAuswahlView::SetFilter(std::optional<TGWFilterCondition> ACondition) {
  FFilter = std::move(ACondition);
  const bool reloading = FReloading;
  FReloading = true;
  ApplyFilter();
  FReloading = reloading;
}

void TGWAuswahlView::ApplyFilter() {
  for (int row = 0; row < RecordCount(); ++row) {
    const bool shown = !FFilter || FFilter->Column < 0 || FFilter->Column >= FModel->columnCount({}) ||
                       FFilter->Matches(FModel->Number(row, FFilter->Column));
    setRowHidden(row, !shown);
  }
}

// ---- Layout in the ini file -------------------------------------------------------------

namespace {

const char* const AllColumnProperties[] = {"Width", "Visible", "Index", "GroupIndex", "AlignmentHorz",
                                           "WasVisibleBeforeGrouping"};
const char* const UnstoredColumnProperties[] = {"GroupIndex", "AlignmentHorz", "WasVisibleBeforeGrouping"};

}  // namespace

std::vector<std::string> TGWAuswahlView::StoredColumnProperties() {
  std::vector<std::string> names(std::begin(AllColumnProperties), std::end(AllColumnProperties));
  for (const char* unstored : UnstoredColumnProperties) std::erase(names, std::string(unstored));
  return names;
}

std::string TGWAuswahlView::SectionName(bool ACustomized) const { return ACustomized ? Name : Name + "_Org"; }

void TGWAuswahlView::StoreToIni(const std::string& AIniDateiName, bool Customized) {
  QApplication::processEvents();
  try {
    TMemIniFile ini(AIniDateiName);
    const std::string section = SectionName(Customized);
    ini.EraseSection(section);
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
      const TGWAuswahlColumn& column = FColumns[i];
      const std::string key = column.FieldName + ".";
      ini.WriteInteger(section, key + "Width", columnWidth(static_cast<int>(i)));
      ini.WriteBool(section, key + "Visible", !isColumnHidden(static_cast<int>(i)));
      ini.WriteInteger(section, key + "Index", horizontalHeader()->visualIndex(static_cast<int>(i)));
    }
    ini.UpdateFile();
  } catch (...) {
    // A layout that cannot be stored leaves the grid as it is.
  }
}

void TGWAuswahlView::RestoreFromIni(const std::string& AIniDateiName, bool Customized) {
  try {
    TMemIniFile ini(AIniDateiName);
    const std::string section = SectionName(Customized);
    if (!ini.SectionExists(section)) return;
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
      TGWAuswahlColumn& column = FColumns[i];
      const std::string key = column.FieldName + ".";
      column.Width = ini.ReadInteger(section, key + "Width", column.Width);
      column.Visible = ini.ReadBool(section, key + "Visible", column.Visible);
      const int visual = ini.ReadInteger(section, key + "Index", -1);
      const int logical = static_cast<int>(i);
      if (visual >= 0 && visual < static_cast<int>(FColumns.size()))
        horizontalHeader()->moveSection(horizontalHeader()->visualIndex(logical), visual);
    }
    ApplyColumns();
  } catch (...) {
    // A damaged layout leaves the grid as it is.
  }
}

// ---- Grid editors -------------------------------------------------------------------------

QWidget* TGWDXEditDelegate::createEditor(QWidget* AParent, const QStyleOptionViewItem&, const QModelIndex&) const {
  if (EditorFor == ceWKZeit) return new TGWDXWKZeitEdit(AParent);
  return new TGWDXIntegerEdit(AParent);
}

void TGWDXEditDelegate::setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const {
  RunGuarded([&] {
    const QVariant value = AIndex.data(Qt::EditRole);
    const Variant cell = value.isNull() ? Variant::Null() : Variant(value.toInt());
    if (auto* time = qobject_cast<TGWDXWKZeitEdit*>(AEditor)) time->setText(time->DisplayTextOf(cell));
    if (auto* number = qobject_cast<TGWDXIntegerEdit*>(AEditor)) number->setText(number->DisplayTextOf(cell, true));
  });
}

void TGWDXEditDelegate::setModelData(QWidget* AEditor, QAbstractItemModel* AModel, const QModelIndex& AIndex) const {
  RunGuarded([&] {
    Variant value;
    if (auto* time = qobject_cast<TGWDXWKZeitEdit*>(AEditor)) value = time->EditValueOf(time->text().trimmed());
    if (auto* number = qobject_cast<TGWDXIntegerEdit*>(AEditor)) value = number->EditValueOf(number->text().trimmed());
    AModel->setData(AIndex, value.IsNull() ? QVariant() : QVariant(value.AsInteger()), Qt::EditRole);
  });
}
