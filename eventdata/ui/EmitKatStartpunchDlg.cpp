/*
 * Shows the class table as a grid in which one stage's start-punch flag can be ticked, and writes
 * each tick straight to the table. The model keeps a copy of the rows with their bookmarks; Reload
 * fills it from the open table, and painting reads only that copy. A tick goes through setData to
 * WriteFlag, which finds the row by its bookmark, posts the change and reads the row back. The
 * table has to be linked and opened before Reload can find rows.
 */
#include "eventdata/ui/EmitKatStartpunchDlg.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPainter>
#include <QTableView>
#include <string>
#include <vector>

#include "controls/FormParts.h"
#include "controls/GWButtons.h"
#include "controls/GWControlsBase.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMenus.h"
#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "foundation/GWML.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/db/Fields.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/ScopeGuard.h"
#include "punch/TableHelpers.h"

// A column of the class grid; the grid's model, which the form's header
// names, holds a list of them, so the type cannot be file-local.
struct TKatColumn {
  // Field is the name in the table, Caption the text headerData passes to MLText, and Flag marks a
  // column shown as a check box instead of text.
  std::string Field;
  const char* Caption;
  bool Flag;
};

namespace {

constexpr int kStartPunchHelpContext = 10210;

// The order fixes the column numbers: three text columns at 0 to 2, then the flags from
// StartpunchColumn1, so stage 2 is column 4. Adding a text column means raising StartpunchColumn1
// and extending the widths in the constructor.
std::vector<TKatColumn> KatColumns() {
  std::vector<TKatColumn> columns{{"KatNr", "Nr", false}, {"KatKurz", "Kurz", false}, {"KatLang", "Lang", false}};
  for (int stage = 1; stage <= TQVEmitKatStartpunchForm::StageCount; ++stage)
    columns.push_back({"EmitStartpunchKat" + std::to_string(stage), "Startstempel", true});
  return columns;
}

// A grid that says so when it has no rows.
class TKatGrid : public QTableView {
public:
  // Keeps a pointer, not a copy, because the form fills the text in TranslateDlg, after the grid
  // is made. The string must exist as long as the grid can paint.
  TKatGrid(QWidget* AParent, const QString* AEmptyText) : QTableView(AParent), FEmptyText(AEmptyText) {}

protected:
  void paintEvent(QPaintEvent* AEvent) override {
    QTableView::paintEvent(AEvent);
    if (model() && model()->rowCount() > 0) return;
    QPainter painter(viewport());
    painter.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, *FEmptyText);
  }

private:
  const QString* FEmptyText;
};

}  // namespace

// The class table as the grid shows it: the rows as last read, each with
// its bookmark, so that a flag the operator changes is written to exactly
// that row.
class TKatModel : public QAbstractTableModel {
public:
  TKatModel(QObject* AParent, TVersoTable& ATable) : QAbstractTableModel(AParent), FTable(ATable), FColumns(KatColumns()) {}

  // The reset brackets tell the view to drop its old indexes while the rows are replaced. With a
  // closed table the model ends up empty.
  void Reload() {
    beginResetModel();
    FRows.clear();
    if (FTable.Active()) ReadRows();
    endResetModel();
  }

  int rowCount(const QModelIndex& AParent) const override {
    return AParent.isValid() ? 0 : static_cast<int>(FRows.size());
  }
  int columnCount(const QModelIndex& AParent) const override {
    return AParent.isValid() ? 0 : static_cast<int>(FColumns.size());
  }
  Qt::ItemFlags flags(const QModelIndex& AIndex) const override {
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return IsFlag(AIndex) ? base | Qt::ItemIsUserCheckable : base;
  }
  // A flag cell answers only the check state role and a text cell only the display role; other
  // roles get an empty value. Texts and Flags both have an entry for each column, so the column
  // number indexes either one.
  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    if (!AIndex.isValid()) return {};
    const TRow& row = FRows[AIndex.row()];
    if (IsFlag(AIndex))
      return ARole == Qt::CheckStateRole ? QVariant(row.Flags[AIndex.column()] ? Qt::Checked : Qt::Unchecked)
                                         : QVariant();
    return ARole == Qt::DisplayRole ? QVariant(row.Texts[AIndex.column()]) : QVariant();
  }
  bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) override {
    if (!IsFlag(AIndex) || ARole != Qt::CheckStateRole) return false;
    const bool checked = AValue.toInt() == Qt::Checked;
    const bool written = RunGuarded([&] { WriteFlag(AIndex, checked); });
    // Sent after a failed write too, so the view draws the cell again from FRows, which WriteFlag
    // replaces only once the post has succeeded.
    emit dataChanged(AIndex, AIndex);
    return written;
  }
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override {
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection >= columnCount({})) return {};
    return MLText(FColumns[ASection].Caption).c_str();
  }

private:
  struct TRow {
    TBookmark Mark;
    std::vector<QString> Texts;
    std::vector<bool> Flags;
  };

  bool IsFlag(const QModelIndex& AIndex) const {
    return AIndex.isValid() && FColumns[AIndex.column()].Flag;
  }

  void ReadRows() {
    FTable.DisableControls();
    // Switches the controls back on even when reading a row throws.
    const TScopeExit enable([this] { FTable.EnableControls(); }, "EmitKatStartpunchDlg::ReadRows");
    for (FTable.First(); !FTable.Eof(); FTable.Next()) FRows.push_back(ReadRow());
  }

  // Reads the record the table stands on, so the caller has to position it first. A flag column
  // gets an empty text and a text column a false flag, which keeps both lists aligned with
  // FColumns.
  TRow ReadRow() const {
    TRow row;
    row.Mark = FTable.GetBookmark();
    for (const TKatColumn& column : FColumns) {
      const TField* field = FTable.FieldByName(column.Field);
      row.Texts.push_back(column.Flag ? QString() : ToQString(field->AsString()));
      row.Flags.push_back(column.Flag && field->AsBoolean());
    }
    return row;
  }

  // A write that fails (a row another user holds, a full disk) leaves the
  // row as it was and keeps the grid showing what the table holds.
  void WriteFlag(const QModelIndex& AIndex, bool AChecked) {
    TRow& row = FRows[AIndex.row()];
    // The table's cursor is shared and stands at the end after ReadRows, so it must be moved to
    // the clicked row before editing.
    FTable.GotoBookmark(row.Mark);
    FTable.Edit();
    TScopeFail cancel([this] { FTable.Cancel(); }, "EmitKatStartpunchDlg::WriteFlag");
    FTable.FieldByName(FColumns[AIndex.column()].Field)->SetAsBoolean(AChecked);
    FTable.Post();
    // The row is posted by now, so a failure while reading it back must not call Cancel.
    cancel.Release();
    row = ReadRow();
  }

  TVersoTable& FTable;
  std::vector<TKatColumn> FColumns;
  std::vector<TRow> FRows;
};

TQVEmitKatStartpunchForm::TQVEmitKatStartpunchForm(QWidget* AOwner, int AEtappe)
    : TBaseDlgForm(AOwner), FormEtappe(AEtappe) {
  setObjectName("QVEmitKatStartpunchForm");
  setWindowTitle("Kategorien, die den Start stempeln");
  KatDB = std::make_unique<TVersoTable>(nullptr);
  KatDB->SetTableName("Kat");
  // The grid and the model get references to EmptyText and KatDB, which the form owns. KatDB is
  // therefore created before the model.
  tvKatDB = new TKatGrid(ClientArea(), &EmptyText);
  tvKatDB->setObjectName("tvKatDB");
  FModel = new TKatModel(tvKatDB, *KatDB);
  tvKatDB->setModel(FModel);
  tvKatDB->verticalHeader()->setFixedWidth(FOrgIndicatorWidth);
  const int widths[] = {50, 80, 200};
  for (int column = 0; column < StartpunchColumn1 + StageCount; ++column)
    tvKatDB->setColumnWidth(column, column < StartpunchColumn1 ? widths[column] : 90);
  btn_Cancel->hide();
  miRestoreGrid = formparts::Item(FormTitle, "miRestoreGrid", "", "Tabellen-Layout zuruecksetzen", 29);
  miRestoreGrid->SetImages(GWImageModul().List("imlNCButtons"));
  miRestoreGrid->SetImageIndex(ncSettings);
  formparts::OnClick(miRestoreGrid, this, &TQVEmitKatStartpunchForm::miRestoreGridClick);
  resize(480, 420);
}

// The form's members are destroyed before its child widgets. Without the model the view can no
// longer reach KatDB through it in between.
TQVEmitKatStartpunchForm::~TQVEmitKatStartpunchForm() { tvKatDB->setModel(nullptr); }

void TQVEmitKatStartpunchForm::InitDlg() {
  HelpContext = kStartPunchHelpContext;
  AllowResize = true;
  AllowResizeVerticalOnly = false;
}

void TQVEmitKatStartpunchForm::TranslateDlg() { EmptyText = ToQString(MLText("Keine Daten vorhanden")); }

void TQVEmitKatStartpunchForm::LoadDlg() {
  StoreOrgGridLayouts(tvKatDB);
  RestoreGridLayouts(tvKatDB);
  // Runs after the layout is restored, so that FormEtappe and not a stored layout decides which
  // flag column is visible. For stage 2 column 4 stays and columns 3 and 5 to 8 are hidden.
  ShowStageColumn();
  if (WKDaten()) WKDaten()->LinkDB(KatDB.get());
  OpenTableChecked(*KatDB);
  Reload();
}

void TQVEmitKatStartpunchForm::DoneDlg() {
  CloseTableChecked(*KatDB);
  StoreGridLayouts(tvKatDB);
}

// Refreshes the table before copying it, since Reload takes over only what the table delivers. The
// Emit window keeps one instance of this form and can show it repeatedly.
void TQVEmitKatStartpunchForm::ShowDlg() {
  if (KatDB->Active()) KatDB->Refresh();
  Reload();
}

void TQVEmitKatStartpunchForm::Reload() { FModel->Reload(); }

// Only this stage's flag is the operator's business here.
void TQVEmitKatStartpunchForm::ShowStageColumn() {
  for (int stage = 1; stage <= StageCount; ++stage)
    tvKatDB->setColumnHidden(StartpunchColumn1 + stage - 1, stage != FormEtappe);
}

void TQVEmitKatStartpunchForm::miRestoreGridClick() {
  SetGridStoredProps(tvKatDB);
  RestoreOrgGridLayouts(tvKatDB);
  ShowStageColumn();
  // The original widths count as widths at 96 DPI and are scaled up to the current resolution.
  ScaleGridColumnWidths(tvKatDB, 96, PixelsPerInch());
}

void TQVEmitKatStartpunchForm::SaveOrgSizes() { FOrgIndicatorWidth = tvKatDB->verticalHeader()->width(); }

void TQVEmitKatStartpunchForm::ScaleDlg(int AOldDPI, int ANewDPI) {
  QFont font = tvKatDB->font();
  SetFontHeight(font, GetDefaultFontHeight(), GetWindowScaleFactor(this));
  tvKatDB->setFont(font);
  // Computed from the saved original width at each change, so rounding does not add up; the column
  // widths below go from the old to the new resolution instead.
  tvKatDB->verticalHeader()->setFixedWidth(ScaleValue(this, FOrgIndicatorWidth) + 1);
  SetGridScrollBarSize(this, tvKatDB);
  ScaleGridColumnWidths(tvKatDB, AOldDPI, ANewDPI);
}

void TQVEmitKatStartpunchForm::resizeEvent(QResizeEvent* AEvent) {
  TBaseDlgForm::resizeEvent(AEvent);
  tvKatDB->setGeometry(ClientArea()->rect().adjusted(4, 4, -4, -4));
  // Puts the layout item directly to the left of miHilfe in the same size, so it has to follow
  // whenever the title is laid out anew.
  miRestoreGrid->setGeometry(miHilfe->x() - miHilfe->width(), 0, miHilfe->width(), miHilfe->height());
}
