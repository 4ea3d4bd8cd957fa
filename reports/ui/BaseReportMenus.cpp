// The interactive parts of a report window: the layout tool bar, the zoom,
// stage and time-format fields, the selection view with its count and
// quick selection, the sub-menus and slide panels, and the change of the
// monitor's resolution.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <cmath>
#include <map>

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWControlsBase.h"
#include "controls/GWControlsDX.h"
#include "controls/GWEditVariants.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "controls/QuietSteps.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/AllgemeinLists.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "reports/GWLabels.h"
#include "reports/GWReportWriter.h"
#include "reports/ReportRelayout.h"
#include "reports/ReportWindowHooks.h"
#include "reports/ui/BaseReport.h"
#include "reports/ui/GWReportGrid.h"

using formparts::Quietly;
using formparts::TFlagGuard;

namespace {

constexpr const char* kLayoutMissing = "Layout wurde nicht gefunden.\\\\nEs wird auf das erste Layout zurueckgesetzt.";
constexpr const char* kResetCaption = "Zuruecksetzen auf die Vorgabe";
// With more selected keys than this, SelectionText returns an empty text, and SetSelections reads
// that as everything selected.
constexpr int kMaxStoredSelections = 10;
// Smaller values are ignored by ZoomFaktorChange, for example the 1 and the 10 met on the way to
// typing 100.
constexpr int kMinZoom = 11;

// Hourglass and a disabled tool bar for the duration of a layout command.
class TBusyBar {
public:
  explicit TBusyBar(QWidget* ABar) : FBar(ABar) {
    SetHourglassCursor();
    FBar->setEnabled(false);
  }
  ~TBusyBar() {
    // Runs also when a command is left by Abort, so the bar cannot stay disabled. Quietly keeps a
    // failing cursor change inside the destructor, where an escaping exception would end the
    // program.
    FBar->setEnabled(true);
    Quietly([] { SetDefaultCursor(); });
  }
  TBusyBar(const TBusyBar&) = delete;
  TBusyBar& operator=(const TBusyBar&) = delete;

private:
  QWidget* FBar;
};

// The layout names of a file, each with its id.
std::vector<std::pair<std::string, int>> LayoutNames(TLayoutFileBase& ALayout) {
  TStringList names(true);
  ALayout.ReadLAyoutNamen(names);
  std::vector<std::pair<std::string, int>> result;
  // Each name must carry a TIntObject, as the cast is unchecked. The ids are copied out, so the
  // result does not depend on the string list.
  for (int i = 0; i < names.Count(); ++i)
    result.emplace_back(names.Strings(i), static_cast<TIntObject*>(names.Objects(i))->Value);
  return result;
}

// AProcessFirst decides whether pending messages are handled before or after the current layout is
// selected. Callers hold Creating, because clearing and selecting trigger the combo's change
// handler.
void FillCombo(QComboBox* ACombo, TLayoutFileBase& ALayout, bool AProcessFirst) {
  ACombo->clear();
  for (const auto& [name, id] : LayoutNames(ALayout)) ACombo->addItem(ToQString(name), id);
  if (AProcessFirst) ProcessMessages();
  // If the current id is not among the names, findData gives -1 and the combo shows no selection.
  ACombo->setCurrentIndex(ACombo->findData(ALayout.aktLAyoutId));
  if (!AProcessFirst) ProcessMessages();
}

std::string Trimmed(const std::string& AText) { return Trim(AText); }

}  // namespace

// ---- Stored selections ---------------------------------------------------------------

std::vector<std::string> SelectionTokens(const std::string& AText) {
  std::vector<std::string> tokens;
  std::size_t start = 0;
  // The bound includes the text's end, so the piece after the last semicolon is looked at too, and
  // a missing semicolon counts as one at the end. "3; 7;;" is cut into "3", " 7" and two empty
  // pieces, which leaves the tokens 3 and 7.
  while (start <= AText.size()) {
    const std::size_t end = std::min(AText.find(';', start), AText.size());
    const std::string token = Trimmed(AText.substr(start, end - start));
    if (!token.empty()) tokens.push_back(token);
    start = end + 1;
  }
  return tokens;
}

std::string SelectionText(const std::vector<std::string>& AKeys, int ARecordCount) {
  const int count = static_cast<int>(AKeys.size());
  // Both cases return the text that SetSelections takes as everything. Keys 4 and 9 out of 40
  // records give "4;9;", while 12 keys out of 40 give an empty text.
  if (count == ARecordCount || count > kMaxStoredSelections) return {};
  std::string text;
  for (const std::string& key : AKeys) text += key + ";";
  return text;
}

// ---- Layout combos -------------------------------------------------------------------

void TBaseReportForm::FillLayoutCombo() {
  // While Creating is set, LayoutNamenChange returns at once, so filling the combo does not switch
  // the layout again.
  TFlagGuard creating(Creating, true);
  FillCombo(fld_LayoutNamen, *ReportWriter, false);
}

void TBaseReportForm::FillLabelLayoutCombo() {
  TFlagGuard creating(Creating, true);
  FillCombo(fld_LabelLayoutNamen, *LabelLayout, true);
}

void TBaseReportForm::FillKatTypCombo() {
  IReportCompetition* wk = ReportCompetition();
  if (!wk) return;
  // The order of the entries matters: FilterKatTyp takes entry 0 as all types and entry n as type
  // number n. Without a competition the list stays as it was.
  fld_KatTyp->ClearCheckItems();
  for (const std::string& typ : wk->KatTypen()) fld_KatTyp->AddCheckItem(ToQString(typ), false);
}

// Goes back to layout 0 and then fills the combo anew, so that the missing name disappears and the
// entry shown matches the layout in use.
void TBaseReportForm::SwitchFailed(bool ALabel) {
  ShowFehlerMsg(this, kLayoutMissing);
  if (ALabel) {
    LabelLayout->SwitchLayout(0);
    FillLabelLayoutCombo();
  } else {
    ReportWriter->SwitchLayout(0);
    FillLayoutCombo();
  }
  ProcessMessages();
}

void TBaseReportForm::LayoutNamenChange() {
  if (Creating) return;
  // With nothing selected only the display is put back to the first entry. Creating suppresses the
  // nested change, so no layout is switched here.
  if (fld_LayoutNamen->currentIndex() < 0) {
    TFlagGuard creating(Creating, true);
    fld_LayoutNamen->setCurrentIndex(0);
    return;
  }
  // Has to be taken before SwitchLayout replaces the columns, because RelayRows needs the old
  // arrangement to move a log's rows.
  const TRowLayout before = SnapshotRowLayout(*ReportWriter);
  if (ReportWriter->SwitchLayout(fld_LayoutNamen->currentData().toInt())) {
    fld_LayoutNamen->setItemText(fld_LayoutNamen->currentIndex(), ToQString(ReportWriter->aktLayoutName));
  } else {
    SwitchFailed(false);
  }
  // A running log keeps its rows: they move under the new columns instead
  // of being rebuilt, which would lose them, or kept as they were, which
  // would show them under the wrong captions.
  if (ReportWriter->IsLogWindow) {
    RelayRows(*ReportWriter, before);
    UpdateReportSizes(true);
    return;
  }
  // Only an editable layout leads to a reload. Otherwise the present rows stay and are just fitted
  // to the new sizes.
  if (IsLayoutEditable()) ReloadReport();
  else UpdateReportSizes(true);
}

void TBaseReportForm::LabelLayoutNamenChange() {
  if (Creating) return;
  if (fld_LabelLayoutNamen->currentIndex() < 0) {
    TFlagGuard creating(Creating, true);
    fld_LabelLayoutNamen->setCurrentIndex(0);
    return;
  }
  // Switching a label layout leaves the report's rows and columns alone, so no rebuild follows.
  if (LabelLayout->SwitchLayout(fld_LabelLayoutNamen->currentData().toInt()))
    fld_LabelLayoutNamen->setItemText(fld_LabelLayoutNamen->currentIndex(), ToQString(LabelLayout->aktLayoutName));
  else
    SwitchFailed(true);
}

void TBaseReportForm::AddLayoutClick() {
  TBusyBar busy(mnReportLayoutMenue);
  ReportWriter->AddNewLayout();
  // AddNewLayout has already made the new layout current. Without the flag, selecting its entry
  // would switch to it a second time.
  TFlagGuard creating(Creating, true);
  fld_LayoutNamen->addItem(ToQString(ReportWriter->aktLayoutName), ReportWriter->aktLAyoutId);
  fld_LayoutNamen->setCurrentIndex(fld_LayoutNamen->count() - 1);
}

namespace {

TReportDesignerOpener& DesignerOpener() {
  // Created at first use, so an opener can be installed even during static initialisation of
  // another source file.
  static TReportDesignerOpener opener;
  return opener;
}

}  // namespace

TReportDesignerOpener SetReportDesignerOpener(TReportDesignerOpener AOpener) {
  // The former opener is moved out before the slot is overwritten and goes back to the caller, who
  // can reinstall it.
  TReportDesignerOpener previous = std::move(DesignerOpener());
  DesignerOpener() = std::move(AOpener);
  return previous;
}

bool ReportDesignerInstalled() { return static_cast<bool>(DesignerOpener()); }

void TBaseReportForm::LayoutClick() {
  if (!DesignerOpener()) return;
  // Taken before the designer opens, since the designer may change the very columns that
  // FollowNewColumns later compares with.
  const TRowLayout before = SnapshotRowLayout(*ReportWriter);
  DesignerOpener()(this, *ReportWriter, miLayout);
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  // The current layout is read again by its id once the designer has closed. If that fails, layout
  // 0 takes over and the combo is filled anew.
  if (ReportWriter->ReadFromFile("", ReportWriter->aktLAyoutId, false)) {
    fld_LayoutNamen->setItemText(fld_LayoutNamen->currentIndex(), ToQString(ReportWriter->aktLayoutName));
  } else {
    ShowFehlerMsg(this, kLayoutMissing);
    ReportWriter->SwitchLayout(0);
    FillLayoutCombo();
  }
  FollowNewColumns(before);
}

void TBaseReportForm::AddLabelLayoutClick() {
  TBusyBar busy(mnReportLayoutMenue);
  LabelLayout->AddNewLayout();
  TFlagGuard creating(Creating, true);
  fld_LabelLayoutNamen->addItem(ToQString(LabelLayout->aktLayoutName), LabelLayout->aktLAyoutId);
  fld_LabelLayoutNamen->setCurrentIndex(fld_LabelLayoutNamen->count() - 1);
}

// ABefore must stem from the time before the layout change. It matters only to a log window, whose
// rows are moved and not built again.
void TBaseReportForm::FollowNewColumns(const TRowLayout& ABefore) {
  if (ReportWriter->IsLogWindow) {
    RelayRows(*ReportWriter, ABefore);
    UpdateReportSizes(true);
    return;
  }
  RebuildOrResize(IsLayoutEditable());
}

void TBaseReportForm::RebuildOrResize(bool ARebuild) {
  if (ARebuild) BuildReport();
  else UpdateReportSizes(true);
}

// Removes the current layout after asking; the first layout stays. The
// report follows in every case, also after a refusal.
void TBaseReportForm::DeleteLayoutClick() {
  TBusyBar busy(mnReportLayoutMenue);
  // Runs on every way out, including the exceptions of a refusal. It is declared after the busy
  // bar, so the rebuild happens while the bar is still disabled, and the later Creating guard has
  // already been released by then.
  struct TEnd {
    TBaseReportForm* Form;
    ~TEnd() { RunGuarded([this] { Form->RebuildOrResize(Form->IsLayoutEditable()); }); }
  } end{this};
  QComboBox* combo = fld_LayoutNamen;
  if (combo->currentIndex() == 0) ShowFehlerAbort(this, "Dieses Layout darf nicht geloescht werden.");
  if (!AskJaNeinDefNein(this, FromQString(combo->currentText()), "Dieses Layout wirklich loeschen?")) Abort();
  // The old index is kept, the new current layout is selected by id, and only then is the old
  // entry removed. Deleting entry 3 while layout 0 becomes current selects that one first and then
  // removes index 3. Removing first would let the combo pick a neighbour by itself.
  const int old = combo->currentIndex();
  ReportWriter->DeleteLayout(-1);
  TFlagGuard creating(Creating, true);
  combo->setCurrentIndex(combo->findData(ReportWriter->aktLAyoutId));
  combo->removeItem(old);
}

void TBaseReportForm::DeleteLabelLayoutClick() {
  TBusyBar busy(mnReportLayoutMenue);
  QComboBox* combo = fld_LabelLayoutNamen;
  if (combo->currentIndex() == 0) ShowFehlerAbort(this, "Dieses Layout darf nicht geloescht werden.");
  if (!AskJaNeinDefNein(this, FromQString(combo->currentText()), "Dieses Layout wirklich loeschen?")) Abort();
  // Same order as for report layouts: select the new current entry while the old index is still
  // valid, then remove the old one. The report itself is not rebuilt.
  const int old = combo->currentIndex();
  LabelLayout->DeleteLayout(-1);
  TFlagGuard creating(Creating, true);
  combo->setCurrentIndex(combo->findData(LabelLayout->aktLAyoutId));
  combo->removeItem(old);
}

void TBaseReportForm::ResetToDefaultClick() {
  // Keeps ZoomFaktorChange from reacting when the zoom field is set below. The new zoom takes
  // effect through FollowNewColumns.
  TFlagGuard restoring(RestoringReportGrid, true);
  if (!AskJaNein(this, kResetCaption,
                 "Alle Layouts fuer diesen Bericht werden auf die Vorgabe zurueckgesetzt.\\\\n"
                 "Die individuellen Anpassungen gehen dabei verloren."))
    Abort();
  // Taken after the question but before the reset, which replaces the columns.
  const TRowLayout before = SnapshotRowLayout(*ReportWriter);
  if (!ReportWriter->ResetToDefault())
    ShowFehlerAbort(this, "Berichts-Vorgabe wurde nicht gefunden.\\\\nBitte installieren Sie die Berichts-Vorgaben neu.");
  fld_ZoomFaktor->SetValue(ReportWriter->ZoomFaktor);
  FillLayoutCombo();
  FollowNewColumns(before);
}

void TBaseReportForm::ResetLabelToDefaultClick() {
  if (!AskJaNein(this, kResetCaption,
                 "Alle Etiketten-Layouts fuer diesen Bericht werden auf die Vorgabe zurueckgesetzt.\\\\n"
                 "Die individuellen Anpassungen gehen dabei verloren."))
    Abort();
  // When the default is missing, the exception leaves the combo as it was.
  if (!LabelLayout->ResetToDefault())
    ShowFehlerAbort(this,
                    "Etiketten-Vorgabe wurde nicht gefunden.\\\\nBitte installieren Sie die Etiketten-Vorgaben neu.");
  FillLabelLayoutCombo();
  LabelLayout->SwitchLayout(0);
}

void TBaseReportForm::SaveLayoutToDefaultClick() {
  // The first attempt passes false. Only when it fails is the user asked whether to insert the
  // layout, and the second attempt passes true. For id 3 named Liste the question shows L3=Liste.
  bool saved = ReportWriter->SaveLAyoutToDefault(false);
  if (!saved && AskJaNein(this, "xxNeues Layout einfügen?",
                          "L" + IntToStr(ReportWriter->aktLAyoutId) + "=" + ReportWriter->aktLayoutName))
    saved = ReportWriter->SaveLAyoutToDefault(true);
  if (saved) ShowMeldung(this, "!!Geschrieben!!", "!!OK!!");
  else ShowFehlerMsg(this, "!!FEHLER!!");
}

void TBaseReportForm::SaveLabelLayoutToDefaultClick() {
  if (LabelLayout->SaveLAyoutToDefault()) ShowMeldung(this, "!!Geschrieben!!", "!!OK!!");
  else ShowFehlerMsg(this, "!!FEHLER!!");
}

// ---- Zoom, stage and time formats ----------------------------------------------------

void TBaseReportForm::ZoomFaktorChange() {
  if (Creating || RestoringReportGrid) return;
  const int zoom = static_cast<int>(std::trunc(fld_ZoomFaktor->Value()));
  // An unchanged value returns early and spares the grid a new layout. Fractions are cut off
  // first, so 100.7 counts as 100.
  if (zoom < kMinZoom || zoom == ReportWriter->ZoomFaktor) return;
  ReportWriter->ZoomFaktor = zoom;
  UpdateReportSizes(true);
  ProcessMessages();
  // Puts the focus back on the field after the redraw, so that further typing still lands there.
  fld_ZoomFaktor->setFocus();
}

void TBaseReportForm::EtappeChange() {
  if (Creating) return;
  SetHourglassCursor();
  struct TEnd {
    ~TEnd() {
      Quietly([] { SetDefaultCursor(); });
    }
  } end;
  ProcessMessages();
  // Number and text of the stage are set before the two calls below, since the time settings fetch
  // the zero time for FormEtappe.
  FormEtappe = static_cast<int>(std::trunc(fld_Etappe->Value()));
  strEt = IntToStr(FormEtappe);
  EtappeChanged();
  UpdateZeitSettings();
}

void TBaseReportForm::ZeitFormatChange() {
  // The format is adjusted to absolute times even while the window is being created. Only the grid
  // update waits.
  if (fld_ZeitAbs->WKZeitAbs()) fld_ZeitFormat->CheckAbsolutFormat();
  if (!Creating) UpdateZeitSettings();
}

void TBaseReportForm::UpdateZeitSettings() { SetZeitColumnFormat(GetZeitColumn()); }

void TBaseReportForm::SetZeitColumnFormat(int AColumn) {
  // A negative column means that the view has no time column.
  if (AColumn < 0) return;
  Quietly([&] {
    IReportCompetition* wk = ReportCompetition();
    // Abort only leaves the Quietly block, so without a competition the column keeps its settings
    // and the user sees no message.
    if (!wk) Abort();
    TGWAuswahlColumn& column = ReportAuswahlGrid->Column(AColumn);
    column.Editor = ceWKZeit;
    // These are dynamic Qt properties found by their text name: a changed spelling would create
    // another property without any error.
    ReportAuswahlGrid->setProperty("WKZeitFormat", static_cast<int>(fld_ZeitFormat->WKZeitFormat()));
    ReportAuswahlGrid->setProperty("WKZeitAbs", fld_ZeitAbs->WKZeitAbs());
    ReportAuswahlGrid->setProperty("WKNullzeit", wk->GetAktNullzeit(FormEtappe));
    ReportAuswahlGrid->setProperty("NegativErlaubt", !fld_ZeitAbs->WKZeitAbs());
    if (!Creating) ReportAuswahlGrid->viewport()->update();
  });
}

// ---- Selection view ------------------------------------------------------------------

std::vector<std::string> TBaseReportForm::FieldTexts(const std::string& AField, const std::string& ANull) const {
  std::vector<std::string> texts;
  TDataSet* data = AuswahlDaten;
  if (!data || !data->Active()) return texts;
  // Remembers the current record, because the walk below moves the dataset through all of them.
  // DisableControls keeps bound views from following each step.
  const TBookmark mark = data->GetBookmark();
  data->DisableControls();
  {
    TScopeExit enable([data] { data->EnableControls(); }, "TBaseReportForm::FieldTexts");
    TField* field = data->FieldByName(AField);
    // Every record yields one entry, null ones the ANull text. The index in the result therefore
    // equals the record's position, which the callers use as the grid row.
    for (data->First(); !data->Eof(); data->Next()) texts.push_back(field->IsNull() ? ANull : field->AsString());
    // Done before the guard enables the controls again, so the views see the old position and not
    // the end of the data.
    if (!mark.empty() && data->BookmarkValid(mark)) data->GotoBookmark(mark);
  }
  return texts;
}

std::vector<std::string> TBaseReportForm::RowKeys() const { return FieldTexts(AuswahlKeyField, ""); }

void TBaseReportForm::SelectRowsByKey(const std::vector<std::string>& ATokens, const std::vector<std::string>& AKeys) {
  std::map<std::string, int> rowOf;
  // emplace keeps the first row of a repeated key: keys 5, 8, 5 map 5 to row 0.
  for (int row = 0; row < static_cast<int>(AKeys.size()); ++row) rowOf.emplace(AKeys[static_cast<std::size_t>(row)], row);
  QItemSelectionModel* selection = ReportAuswahlGrid->selectionModel();
  const int lastColumn = ReportAuswahlGrid->model()->columnCount() - 1;
  FSelectionOrder.clear();
  for (const std::string& token : ATokens) {
    // Going through the number evens out spellings, so the token 007 finds the key 7.
    int id = 0;
    // A number selects the record with that id, any other text the record
    // whose key reads the same.
    const std::string key = TryStrToInt(token, id) ? IntToStr(id) : token;
    const auto found = rowOf.find(key);
    // A stored key whose record no longer exists is passed over.
    if (found == rowOf.end()) continue;
    const QModelIndex left = ReportAuswahlGrid->model()->index(found->second, 0);
    const QModelIndex right = ReportAuswahlGrid->model()->index(found->second, lastColumn);
    selection->select(QItemSelection(left, right), QItemSelectionModel::Select);
    // Remembers the order of the tokens, which may differ from the row order, so that SelectedKeys
    // can return the same sequence.
    FSelectionOrder.push_back(found->second);
  }
}

void TBaseReportForm::SetSelections(const std::string& AText) {
  const std::vector<std::string> tokens = SelectionTokens(AText);
  // The keys are read first: walking the dataset may reload the view.
  std::vector<std::string> keys;
  // If reading fails, the keys stay empty, no token matches, and the fallback below selects
  // everything.
  if (!tokens.empty()) Quietly([&] { keys = RowKeys(); });
  ReportAuswahlGrid->AllSelected = false;
  ReportAuswahlGrid->clearSelection();
  if (!tokens.empty()) Quietly([&] { SelectRowsByKey(tokens, keys); });
  // An empty text and a text whose keys all fail to match end the same way: everything is selected
  // and no special order is kept.
  if (tokens.empty() || ReportAuswahlGrid->SelectedCount() == 0) {
    ReportAuswahlGrid->selectAll();
    FSelectionOrder.clear();
  }
  // Set from the real counts, because the tokens may name every record. An empty view counts as
  // fully selected, 0 being equal to 0.
  ReportAuswahlGrid->AllSelected = ReportAuswahlGrid->SelectedCount() == ReportAuswahlGrid->RecordCount();
}

std::vector<std::string> TBaseReportForm::SelectedKeys() const {
  const std::vector<std::string> keys = RowKeys();
  // The remembered order comes first. With order 5, 2 and rows 2, 3, 5 selected now, the result
  // holds the keys of rows 5, 2, 3.
  std::vector<int> rows = FSelectionOrder;
  // Rows picked since the selection was read follow in row order.
  for (int row : ReportAuswahlGrid->SelectedRows())
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  // The order may still name rows that were deselected since, so each row is checked against the
  // present selection. The size check covers a closed dataset, for which no keys are returned.
  const std::vector<int> selected = ReportAuswahlGrid->SelectedRows();
  std::vector<std::string> result;
  for (int row : rows)
    if (std::find(selected.begin(), selected.end(), row) != selected.end() && row < static_cast<int>(keys.size()))
      result.push_back(keys[static_cast<std::size_t>(row)]);
  return result;
}

void TBaseReportForm::GetSelections(std::string& AText) {
  AText = SelectionText(SelectedKeys(), ReportAuswahlGrid->RecordCount());
}

void TBaseReportForm::UpdateAuswahlCount(bool Check) {
  if (!AuswahlVisible) return;
  TDataSet* data = AuswahlDaten;
  // Without open data only the count field is emptied; the panel keeps its last caption.
  if (!data || !data->Active()) {
    fld_Anz->SetCaption("");
    return;
  }
  // Runs before the counting, so the caption reflects the selection after the check. Three of 120
  // records read as 3/120.
  if (Check) ReportAuswahlGrid->CHeckSelections();
  const std::string count =
      IntToStr(ReportAuswahlGrid->SelectedCount()) + "/" + IntToStr(ReportAuswahlGrid->RecordCount());
  fld_Anz->SetCaption(ToQString(count));
  spAuswahl->SetCaption(ToQString(AuswahlCaption + "  " + count));
  spAuswahl->update();
}

void TBaseReportForm::AllesClick() {
  TDataSet* data = AuswahlDaten;
  // The button toggles: a full selection is cleared, anything less becomes full. With closed data
  // the total is 0, so an empty selection goes to the clearing branch.
  const int records = data && data->Active() ? ReportAuswahlGrid->RecordCount() : 0;
  if (ReportAuswahlGrid->SelectedCount() == records) ReportAuswahlGrid->clearSelection();
  else ReportAuswahlGrid->selectAll();
  // The stored order no longer applies, and SelectedKeys falls back to row order.
  FSelectionOrder.clear();
  // After the toggle there is either everything or nothing, so more than zero means all.
  ReportAuswahlGrid->AllSelected = ReportAuswahlGrid->SelectedCount() > 0;
  UpdateAuswahlCount(false);
  Quietly([this] {
    if (spAuswahl->isHidden()) return;
    // NoUpdate moves the current cell to the top without touching the selection just made. A
    // hidden panel gets neither the cell nor the focus.
    ReportAuswahlGrid->selectionModel()->setCurrentIndex(ReportAuswahlGrid->model()->index(0, 0),
                                                        QItemSelectionModel::NoUpdate);
    ReportAuswahlGrid->setFocus();
  });
}

void TBaseReportForm::RefreshAuswahlClick() {
  TDataSet* data = AuswahlDaten;
  // Data held in memory, or not there yet, is closed and opened afresh. Other datasets can refresh
  // in place.
  if (!data || AuswahlInMemory) {
    CloseAuswahl();
    OpenAuswahl();
  } else {
    data->Refresh();
  }
  UpdateAuswahlCount(true);
  ReportAuswahlGrid->setFocus();
}

void TBaseReportForm::KatTypCloseUp() {
  bool anyChecked = false;
  for (int i = 0; i < fld_KatTyp->count(); ++i) anyChecked = anyChecked || fld_KatTyp->IsChecked(i);
  // With nothing ticked, entry 0 is ticked, so the filter selects all rows instead of none.
  if (!anyChecked && fld_KatTyp->count() > 0) fld_KatTyp->ToggleCheck(0);
  FilterKatTyp();
}

void TBaseReportForm::FilterKatTyp() {
  if (Creating) return;
  // Placed after the Creating check, so every later return, including the early ones, updates the
  // count and takes the focus to the grid.
  struct TEnd {
    TBaseReportForm* Form;
    ~TEnd() {
      Quietly([this] {
        Form->UpdateAuswahlCount(false);
        Form->ReportAuswahlGrid->setFocus();
      });
    }
  } end{this};
  // Entry 0 stands for all types and overrides any other tick.
  if (fld_KatTyp->count() == 0 || fld_KatTyp->IsChecked(0)) {
    ReportAuswahlGrid->selectAll();
    ReportAuswahlGrid->AllSelected = true;
    return;
  }
  TDataSet* data = AuswahlDaten;
  if (!data || !data->Active()) return;
  std::vector<int> typen;
  // Null and non-numeric types become -1, which matches no entry.
  for (const std::string& text : FieldTexts("KatTyp1", "-1")) typen.push_back(StrToIntDef(text, -1));
  ReportAuswahlGrid->AllSelected = false;
  QItemSelectionModel* selection = ReportAuswahlGrid->selectionModel();
  const int lastColumn = ReportAuswahlGrid->model()->columnCount() - 1;
  for (int row = 0; row < static_cast<int>(typen.size()); ++row) {
    const int typ = typen[static_cast<std::size_t>(row)];
    // The type number is also the entry index: a row of type 2 is selected when entry 2 is ticked.
    // Type 0 is excluded because entry 0 means all, and a type beyond the list is never selected.
    const bool wanted = typ >= 1 && typ < fld_KatTyp->count() && fld_KatTyp->IsChecked(typ);
    const QItemSelection range(ReportAuswahlGrid->model()->index(row, 0),
                               ReportAuswahlGrid->model()->index(row, lastColumn));
    // Unwanted rows are deselected explicitly, since the selection from before the filter was not
    // cleared.
    selection->select(range, wanted ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
  }
  FSelectionOrder.clear();
}

// Names sort by family name, then first name: a click on the family-name
// header flips its order and takes the first names along.
void TBaseReportForm::AuswahlHeaderReleased(int AColumn, Qt::KeyboardModifiers /*AModifiers*/) {
  UpdateAuswahlCount(false);
  // The count is updated for any header, but the sort changes only for the family name and only if
  // the view has both name columns.
  if (NameCol < 0 || VornameCol < 0 || AColumn != NameCol) return;
  QHeaderView* header = ReportAuswahlGrid->horizontalHeader();
  // Only an ascending sort by this same column turns to descending. Coming from another column,
  // the order starts ascending.
  const bool wasAscending =
      header->sortIndicatorSection() == NameCol && header->sortIndicatorOrder() == Qt::AscendingOrder;
  const Qt::SortOrder order = wasAscending ? Qt::DescendingOrder : Qt::AscendingOrder;
  header->setSortIndicator(NameCol, order);
  ReportAuswahlGrid->setProperty("NameSortOrder", static_cast<int>(order));
  ReportAuswahlGrid->setProperty("VornameSortOrder", static_cast<int>(order));
}

void TBaseReportForm::FillColumnList() {
  if (!AuswahlVisible) return;
  ColView = ReportAuswahlGrid;
  fld_AuswahlGridColumns->clear();
  const QFontMetrics metrics(fld_AuswahlGridColumns->font());
  int widest = 0;
  for (const TGWAuswahlColumn& column : ReportAuswahlGrid->Columns()) {
    // Giving the list as parent adds the item to it and hands over ownership, so nothing is
    // deleted here.
    auto* item = new QListWidgetItem(column.Caption, fld_AuswahlGridColumns);
    item->setCheckState(column.Visible ? Qt::Checked : Qt::Unchecked);
    widest = std::max(widest, metrics.horizontalAdvance(column.Caption));
  }
  // An empty list reports -1 as its row height, hence the lower bound of 1.
  const int itemHeight = std::max(fld_AuswahlGridColumns->sizeHintForRow(0), 1);
  if (widest > 0) fld_AuswahlGridColumns->setFixedWidth(itemHeight + widest + 60);
  // Twelve columns of 20 pixels need 240 + 48 = 288. The window's height less 10 is the limit.
  const int height = fld_AuswahlGridColumns->count() * itemHeight + 28 + 20;
  smAuswahlGridColumns->resize(smAuswahlGridColumns->width(), std::min(height, this->height() - 10));
  if (fld_AuswahlGridColumns->count() > 0) fld_AuswahlGridColumns->setCurrentRow(0);
}

void TBaseReportForm::OptimizeAuswahlGrid() {
  Quietly([this] { ReportAuswahlGrid->resizeColumnsToContents(); });
}

void TBaseReportForm::OptimizeAuswahlGridClick() {
  if (!AuswahlVisible) return;
  SetHourglassCursor();
  OptimizeAuswahlGrid();
  SetDefaultCursor();
}

void TBaseReportForm::RestoreAuswahlGrid() {
  ReportAuswahlGrid->RestoreFromIni(GetReportIniDateiName(), false);
  // The stored widths are taken as valid for 96 dpi. At a window factor of 1.5 the target is 144,
  // so a width of 100 becomes 150.
  ScaleGridColumnWidths(ReportAuswahlGrid, 96, static_cast<int>(std::lround(96 * GetWindowScaleFactor(this))));
}

void TBaseReportForm::RestoreAuswahlGridClick() {
  // The settings panel is reset even when the selection view is not visible; the check below
  // concerns only the view.
  if (SettingsVisible) spReportLeft->SetOpenedSize(MinOpenedPanelSize, spReportLeft->OpenedHeight());
  if (!AuswahlVisible) return;
  RestoreAuswahlGrid();
  spAuswahl->SetOpenedSize(spAuswahl->OpenedWidth(), MinOpenedPanelSize);
}

void TBaseReportForm::SetSubIndexName(const std::function<void(const std::string&)>& ASetIndexName) {
  Quietly([&] {
    // The combo's index is used directly in SubIndexes, so both must keep the same order. With
    // nothing selected, -1, the callback is not called.
    const int index = fld_RptSubIndex->currentIndex();
    if (index >= 0 && index < SubIndexes.Count()) ASetIndexName(SubIndexes.Strings(index));
  });
}

// Grid and AuswahlDaten must refer to the same dataset, because keys read from the one are
// addressed by row numbers of the other.
void TBaseReportForm::BindAuswahl(TDataSet* ADataSet, std::vector<TGWAuswahlColumn> AColumns) {
  AuswahlDaten = ADataSet;
  ReportAuswahlGrid->SetDataSet(ADataSet, std::move(AColumns));
}

// ---- Panels, sub-menus and arrangement -----------------------------------------------

void TBaseReportForm::CheckSlidePanelSizes() {
  // A panel opened beyond three quarters of the room falls back to its minimum: with a work panel
  // 800 high, anything above 600. The left panel is measured against the window's width.
  if (!spAuswahl->isHidden() && spAuswahl->OpenedHeight() > std::lround(WorkPanel->height() * 0.75))
    spAuswahl->SetOpenedSize(spAuswahl->OpenedWidth(), MinOpenedPanelSize);
  if (!spReportLeft->isHidden() && spReportLeft->OpenedWidth() > std::lround(width() * 0.75))
    spReportLeft->SetOpenedSize(MinOpenedPanelSize, spReportLeft->OpenedHeight());
}

void TBaseReportForm::ApplyViewChecks() {
  mnReportMenue->setVisible(fld_ShowReportMenue->isChecked());
  mnReportLayoutMenue->setVisible(fld_ShowLayoutMenue->isChecked());
  // isVisibleTo also holds while the window itself is not yet shown, so the second bar is placed
  // below the first already then.
  if (mnReportMenue->isVisibleTo(this) && mnReportLayoutMenue->isVisibleTo(this))
    mnReportLayoutMenue->move(0, mnReportMenue->geometry().bottom() + 1);
  for (auto [panel, check] : {std::pair<TGWSlidePanel*, TGWCheckbox*>{spReportLeft, fld_ShowLeftSlider},
                              std::pair<TGWSlidePanel*, TGWCheckbox*>{spAuswahl, fld_ShowBottomSlider}}) {
    const bool show = check->isChecked();
    // Opened only when it was hidden before, so a panel that the user has slid shut is not opened
    // again by a change to another box.
    if (show && panel->isHidden()) {
      panel->SetOpened(true);
      panel->raise();
    }
    panel->setVisible(show);
  }
  ReportStatusLine->setVisible(fld_ShowStatusbar->isChecked() && !fld_ShowStatusbar->isHidden());
  for (auto [bar, check] : {std::pair<QWidget*, TGWCheckbox*>{mnReportMenue, fld_ShowReportMenueCaptions},
                            std::pair<QWidget*, TGWCheckbox*>{mnReportLayoutMenue, fld_ShowLayoutMenueCaptions}})
    for (TGWMenuItem* item : bar->findChildren<TGWMenuItem*>()) {
      // The caption is stored once, before it is first emptied. Storing it on each call would save
      // the empty text and lose the original.
      if (!item->property("OrgCaption").isValid()) item->setProperty("OrgCaption", item->text());
      item->SetCaption(check->isChecked() ? item->property("OrgCaption").toString() : QString());
      item->updateGeometry();
    }
  AlignChildren(this, rect());
}

void TBaseReportForm::ResizeSubMenus() {
  for (TGWSubMenu* menu : findChildren<TGWSubMenu*>(Qt::FindDirectChildrenOnly)) menu->ResizeMenu();
}

void TBaseReportForm::ResizeSettingsGroups() {
  if (!SettingsVisible) return;
  ProcessMessages();
  for (TGWGroupbox* box : tbReportLeft->findChildren<TGWGroupbox*>(Qt::FindDirectChildrenOnly)) box->ResizeBox();
}

void TBaseReportForm::ArrangeControls() {
  if (spReportLeft->Opened() && !spReportLeft->isHidden()) FixRightAnchoredWidths(spReportLeft);
  // Heights are adjusted first because the centring below uses them: a control 24 high in a parent
  // 40 high moves to y 8.
  fld_LayoutNamen->AdjustHeight(fld_ZoomFaktor);
  fld_LabelLayoutNamen->AdjustHeight(fld_ZoomFaktor);
  for (QWidget* control : std::initializer_list<QWidget*>{fld_LayoutNamen, fld_ZoomFaktor, fld_LabelLayoutNamen})
    control->move(control->x(), (control->parentWidget()->height() - control->height()) / 2);
  // Each panel ends 5 pixels after its rightmost child. Qt's right() is the last pixel inside,
  // hence the added 1; hidden children count as well.
  for (QWidget* panel : std::initializer_list<QWidget*>{mpReportLayout, mpLabelLayout}) {
    int right = 0;
    for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      right = std::max(right, child->geometry().right() + 1);
    panel->resize(right + 5, panel->height());
  }
  if (!fld_MT->isHidden()) {
    fld_MT->move(-1, fld_MT->y());
    CenterControlVert(fld_MT, fld_Etappe);
    fld_Etappe->update();
  }
  FormTitle->move(FormTitle->x(), -1);
  AlignChildren(this, rect());
}

void TBaseReportForm::SaveOrgSizes() {
  // Zero means not yet saved. The width is kept once, unscaled, so that later changes of
  // resolution start from the original and rounding does not add up.
  if (FOrgIndicatorWidth == 0) FOrgIndicatorWidth = ReportAuswahlGrid->verticalHeader()->width();
}

void TBaseReportForm::ScaleControls(int AOldDPI, int ANewDPI) {
  ReportAuswahlGrid->verticalHeader()->setFixedWidth(ScaleValue(this, FOrgIndicatorWidth));
  // The columns are converted from their present width by the ratio of the two resolutions, which
  // keeps widths set by the user. The row header above is scaled from its saved original.
  ScaleGridColumnWidths(ReportAuswahlGrid, AOldDPI, ANewDPI);
  ReportAuswahlGrid->setContentsMargins(1, 1, 0, 1);
}

void TBaseReportForm::ScaleScrollBars() {
  SetGridScrollBarSize(this, ReportGrid->ViewGrid());
  SetGridScrollBarSize(this, ReportAuswahlGrid);
}

void TBaseReportForm::RealignAuswahlGrid() { RelayoutGrid(ReportAuswahlGrid); }

void TBaseReportForm::FormBeforeMonitorDpiChanged() {
  // Painting stays off until FormAfterMonitorDpiChanged turns it on again, so the two must be
  // called as a pair.
  setUpdatesEnabled(false);
  ProcessMessages();
  // The dark layer is left out during creation and before the first scaling pass has saved the
  // original sizes.
  if (!Creating && FOrgSaved) FLayer = ShowDarkLayer(this, false);
  ProcessMessages();
}

void TBaseReportForm::FormAfterMonitorDpiChanged(int AOldDPI, int ANewDPI) {
  SetHourglassCursor();
  // Runs also after an exception, as the window would otherwise stay dark and frozen. The layer
  // goes and painting returns before the grids are laid out again.
  struct TEnd {
    TBaseReportForm* Form;
    ~TEnd() {
      Form->FLayer.reset();
      Form->setUpdatesEnabled(true);
      RunGuarded([this] {
        Form->RealignAuswahlGrid();
        Form->AfterDpiChange();
        Form->UpdateReportSizes(false);
      });
      Quietly([] { SetDefaultCursor(); });
    }
  } end{this};
  // Must precede ScaleControls, which computes the row header's width from the saved one.
  if (!FOrgSaved) {
    SaveOrgSizes();
    FOrgSaved = true;
  }
  BeforeDpiChange();
  QFont gridFont = ReportAuswahlGrid->font();
  // Qt accepts only positive pixel sizes, so abs covers a font height given as a negative number.
  gridFont.setPixelSize(ScaleValue(this, std::abs(GetDefaultFontHeight())));
  ReportAuswahlGrid->setFont(gridFont);
  const double scale = GetWindowScaleFactor(this);
  // Above a factor of 1.4 the items are at least 42 high and the bars 46: at 1.5 the 25 scales to
  // about 38 and is raised to 42, at 2 the scaled 50 stands.
  for (TGWMenuItem* item : findChildren<TGWMenuItem*>())
    item->setFixedHeight(std::max(ScaleValue(this, 25), scale > 1.4 ? 42 : 0));
  for (QWidget* bar : std::initializer_list<QWidget*>{mnReportMenue, mnReportLayoutMenue})
    bar->resize(bar->width(), std::max(ScaleValue(this, 25), scale > 1.4 ? 46 : 0));
  btn_RefreshAuswahl->resize(std::max(btn_RefreshAuswahl->height(), 40), btn_RefreshAuswahl->height());
  // Ten pixels per unit of scale, rounded: a factor of 1.25 gives 13.
  ReportGrid->TextLabel()->setContentsMargins(QMargins(1, 1, 1, 1) * static_cast<int>(std::lround(scale * 10)));
  QFont reportFont = ReportGrid->font();
  reportFont.setPixelSize(ScaleValue(this, 16));
  ReportGrid->setFont(reportFont);
  ScaleControls(AOldDPI, ANewDPI);
  ScaleScrollBars();
  // Comes after fonts, bars and controls have their new sizes, because the centring and panel
  // widths are measured from them.
  ArrangeControls();
  ResizeSettingsGroups();
  ResizeSubMenus();
  ReportStatusLine->CheckLayout();
}
