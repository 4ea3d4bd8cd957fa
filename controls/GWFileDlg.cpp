/*
 * Runs two modal dialogs that let the user pick a folder or a file, built from a path bar, a
 * folder tree and, for files, a filtered list with a name edit. The path bar holds the current
 * folder: choosing a tree node writes to it, and its change signal brings the tree along and
 * refills the file list. The result is read back from the path bar, with the edited name added for
 * files. Node names are edited through a one-shot permission that the new-folder and rename
 * commands grant and the tree uses up. The file chooser keeps its filter in fields that must be
 * set before the list is filled.
 */
#include "controls/GWFileDlg.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <charconv>
#include <cmath>

#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "controls/GWPathBar.h"
#include "controls/GWStatusControls.h"
#include "foundation/AllgemeinFiles.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/GWML.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

constexpr int kTopHeight = 28;
constexpr int kPathBarHeight = 22;
constexpr int kNameEditHeight = 21;
constexpr int kDesignedFolderPane = 251;
constexpr TColor kContextFill = 0x83E4FF;
constexpr int kRenameImage = ebEllipsis;

// The whole text must be one number that fits an int; an empty text or a lone sign fails.
bool ReadsAsInteger(std::string_view AText) {
  if (AText.empty()) return false;
  // std::from_chars does not accept a leading plus, so the sign is taken off first.
  if (AText.front() == '+' || AText.front() == '-') AText.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(AText.data(), AText.data() + AText.size(), value);
  // Both tests are needed: "12a4" gives 12 without an error, but the reading stops at the "a".
  return error == std::errc() && end == AText.data() + AText.size();
}

// A colon in second place marks a drive, so "C:list.txt" is refused although it holds no
// separator. An empty name passes here.
bool IsBareFileName(const std::string& AName) {
  return AName.find_first_of("/\\") == std::string::npos && !(AName.size() >= 2 && AName[1] == ':');
}

// Takes off one pair of quotes. A single quote character stays as it is, because the size test
// keeps it from counting as both ends.
std::string Unquoted(const std::string& AName) {
  if (AName.size() >= 2 && AName.front() == '"' && AName.back() == '"')
    return AName.substr(1, AName.size() - 2);
  return AName;
}

}  // namespace

// In "Result_0001.pdf" the stem is 11 characters long, the "_" stands at index 6 and "0001" is
// read as the number. A sign counts as one of the four characters, so "Result_-001.pdf" is a
// numbered copy too.
bool IsNumberedCopyName(const std::string& AName) {
  const std::string ext = ExtractFileExt(AName);
  const std::string stem = AName.substr(0, AName.size() - ext.size());
  if (stem.size() < 5 || stem[stem.size() - 5] != '_') return false;
  return ReadsAsInteger(std::string_view(stem).substr(stem.size() - 4));
}

// The layout is fixed: eight characters, "_" at index 8, six characters, "_" at index 15, and the
// rest from index 16. The size test keeps a name that is nothing but the prefix, so the result is
// not empty for such a name. The digits are not checked as a date.
std::string StripDateTimePrefix(const std::string& AName) {
  if (AName.size() <= 16 || AName[8] != '_' || AName[15] != '_') return AName;
  const std::string_view name(AName);
  if (!ReadsAsInteger(name.substr(0, 8)) || !ReadsAsInteger(name.substr(9, 6))) return AName;
  return AName.substr(16);
}

std::string FileFilterOf(const std::vector<std::string>& AExtensions) {
  if (AExtensions.size() == 1) return "*" + AExtensions.front();
  std::string filter;
  // With ".pdf" and ".txt" this gives "*.pdf;*.txt;"; an empty list gives an empty filter.
  for (const std::string& ext : AExtensions) filter += "*" + ext + ";";
  return filter;
}

// A stored width of zero or less counts as not stored. In a client area 630 wide the limit is 473
// (472.5 rounded up): a stored 472 stays, while 480 with a splitter of 5 becomes 310.
int FolderPaneWidth(int AStored, int ADesigned, int AClientWidth, int ASplitterWidth) {
  const int width = AStored > 0 ? AStored : ADesigned;
  if (width >= static_cast<int>(std::lround(AClientWidth * 0.75)))
    return AClientWidth / 2 - ASplitterWidth;
  return width;
}

// ---------------------------------------------------------------- folders

bool TGWFolderTree::edit(const QModelIndex& AIndex, EditTrigger ATrigger, QEvent* AEvent) {
  // Every click passes here too; only a request that would open the editor
  // asks for (and uses up) the permission.
  const bool wouldEdit = ATrigger == AllEditTriggers || (editTriggers() & ATrigger);
  // The trigger test stands first so that the callback does not run for mere clicks. Without a
  // callback the tree keeps its normal editing rules.
  if (wouldEdit && EditAllowed && !EditAllowed()) return false;
  return QTreeView::edit(AIndex, ATrigger, AEvent);
}

namespace {

// The context menu of the folder tree: the library's sub-menu in the
// highlight colour with a double frame.
class TGWContextMenu : public TGWSubMenu {
public:
  using TGWSubMenu::TGWSubMenu;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(kContextFill));
    // The second frame lies one pixel inside the first; together they fill the border that the
    // menu's panel leaves free.
    for (int i = 0; i < 2; ++i) DrawFrameRect(painter, rect().adjusted(i, i, -i, -i), gwFrame);
  }
};

// Automatic sizing is switched off so that the geometry set by BuildContextMenu holds.
TGWMenuItem* NewContextItem(QWidget* AParent, const char* AName, const char* ACaption, int AImage) {
  auto* item = new TGWMenuItem(AParent);
  item->setObjectName(AName);
  item->SetCaption(ACaption);
  item->SetImages(GWImageModul().List("imlEditButtons"));
  item->SetImageIndex(AImage);
  item->SetAutoSize(false);
  return item;
}

// A folder name not yet used in the folder: "Neuer Ordner", "Neuer Ordner (2)", ...
QString FreeFolderName(const QString& AFolder) {
  const QString base = ToQString(MLText("Neuer Ordner"));
  QString name = base;
  // Plain files of that name block it as well. If "Neuer Ordner" and "Neuer Ordner (2)" exist, the
  // loop ends with n at 3 and returns "Neuer Ordner (3)".
  for (int n = 2; QDir(AFolder).exists(name); ++n) name = QString("%1 (%2)").arg(base).arg(n);
  return name;
}

}  // namespace

TGWVerzForm::TGWVerzForm(QWidget* AOwner) : TBaseDlgForm(AOwner) {
  setObjectName("GWVerzForm");
  setWindowTitle("Ordner auswaehlen");
  TopPanel = new TGWMenuPanel(ClientArea());
  TopPanel->setObjectName("TopPanel");
  fld_AktVerz = new TGWPathBar(TopPanel);
  fld_AktVerz->setObjectName("fld_AktVerz");
  fld_AktVerz->SetGlyph(GWImageModul().List("imlEditButtons")->Picture(ebFolder));
  btn_NeuVerz = new TGWButton(TopPanel);
  btn_NeuVerz->setObjectName("btn_NeuVerz");
  btn_NeuVerz->setToolTip("Neuer Ordner");
  btn_NeuVerz->SetImages(GWImageModul().List("imlEditButtons"));
  btn_NeuVerz->SetImageIndex(ebFolder);
  WorkPanel = new TGWMenuPanel(ClientArea());
  WorkPanel->setObjectName("WorkPanel");
  fld_Verz = new TGWFolderTree(WorkPanel);
  fld_Verz->setObjectName("fld_Verz");
  fld_Verz->setToolTip("Rechtsklick zeigt das Popup-Menu");
  // No click or key starts an edit by itself; an edit comes from the program's own call in
  // EditSelectedNode, which the callback below then admits.
  fld_Verz->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fld_Verz->setSelectionBehavior(QAbstractItemView::SelectRows);
  fld_Verz->setMinimumSize(100, 150);
  fld_Verz->EditAllowed = [this] { return TakeEditPermission(); };
  FFolders = new QFileSystemModel(this);
  FFolders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  // QFileSystemModel is read-only by default, and its nodes could then not be renamed through the
  // editor.
  FFolders->setReadOnly(false);
  FFolders->setRootPath(QString());
  fld_Verz->setModel(FFolders);
  // Column 0 holds the names; the model's further details are of no use in a folder tree.
  for (int column = 1; column < FFolders->columnCount(); ++column) fld_Verz->hideColumn(column);
  fld_Verz->header()->hide();
  BuildContextMenu();
  // Must follow setModel, which gives the view the selection model that this connects to.
  connect(fld_Verz->selectionModel(), &QItemSelectionModel::currentChanged, this,
          Guarded([this](const QModelIndex& AIndex) { FolderSelected(AIndex); }));
  connect(fld_Verz->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, Guarded([this] {
            fld_Verz->viewport()->update();
            QApplication::processEvents();
          }));
  // The way back from the bar to the tree: a path changed there selects the matching node.
  connect(fld_AktVerz, &TGWPathBar::PathChanged, this,
          Guarded([this] { SetCurrentVerz(fld_AktVerz->Path()); }));
  connect(fld_AktVerz, &TGWPathBar::Pressed, this, Guarded([this] { HideContextMenu(); }));
  connect(btn_NeuVerz, &QAbstractButton::clicked, this, Guarded([this] { btn_NeuVerzClick(); }));
  connect(miNeuVerz, &QAbstractButton::clicked, this, Guarded([this] { miNeuVerzClick(); }));
  connect(miRenameVerz, &QAbstractButton::clicked, this, Guarded([this] { miRenameVerzClick(); }));
  // A scroll area gets its mouse events on the viewport, so the filter sits there and not on the
  // tree itself. The filters on the panels and the title serve to close the menu on a press
  // elsewhere.
  fld_Verz->viewport()->installEventFilter(this);
  TopPanel->installEventFilter(this);
  BottomPanel->installEventFilter(this);
  FormTitle->installEventFilter(this);
  resize(362, 412 + 27 + 35);
}

TGWVerzForm::~TGWVerzForm() {
  // An open name editor closes while the tree goes; its signal must not
  // reach the half-destroyed dialog.
  fld_Verz->itemDelegate()->disconnect(this);
}

void TGWVerzForm::BuildContextMenu() {
  // The menu measures itself from its content: the panel keeps a two-pixel
  // border free all round for the frame.
  smContext = new TGWContextMenu(this);
  smContext->setObjectName("smContext");
  auto* panel = new TGWMenuPanel(smContext);
  panel->setGeometry(2, 2, 152, 47);
  SetBottomMargin(panel, 2);
  auto* box = new TGWGroupbox(panel);
  box->SetHeaderHeight(0);
  box->SetClosedHeaderHeight(0);
  box->SetOpenHeight(45);
  box->setGeometry(0, 1, 152, 45);
  miNeuVerz = NewContextItem(box, "miNeuVerz", "Neuer Ordner", ebFolder);
  miRenameVerz = NewContextItem(box, "miRenameVerz", "Ordner umbenennen", kRenameImage);
  // Each item is 21 high with a pixel of space: tops at 1 and 23, the box 45, the panel 47 and the
  // menu 51. StackContextItems arrives at the same numbers when both items are shown.
  miNeuVerz->setGeometry(0, 1, 148, 21);
  miRenameVerz->setGeometry(0, 23, 148, 21);
  smContext->setGeometry(-800, 0, 154, 51);
  smContext->Loaded();
}

// The items the menu offers follow each other without a gap where a
// switched-off item would stand, and the menu is as high as they are.
void TGWVerzForm::StackContextItems() {
  QWidget* box = miRenameVerz->parentWidget();
  QWidget* panel = box->parentWidget();
  int top = 1;
  for (TGWMenuItem* item : {miNeuVerz, miRenameVerz}) {
    // Visibility is asked relative to the box, because the menu itself may be hidden while this
    // runs and isVisible would then be false for both items.
    if (!item->isVisibleTo(box)) continue;
    item->move(0, top);
    top += item->height() + 1;
  }
  // With the rename item alone, top ends at 23, so the panel becomes 25 and the menu 29 high.
  box->resize(box->width(), top);
  static_cast<TGWGroupbox*>(box)->SetOpenHeight(top);
  panel->resize(panel->width(), top + 2);
  smContext->resize(smContext->width(), panel->height() + 4);
}

void TGWVerzForm::InitDlg() {
  AllowResize = true;
  AllowResizeVerticalOnly = false;
  // Starts without a leftover permission to edit a node.
  IsNeuVerz = false;
  HelpContext = 10360;
}

void TGWVerzForm::LoadDlg() {
  IsDarkLayer = false;
  UseProgramFont(fld_AktVerz);
  UseProgramFont(fld_Verz);
}

// The trailing delimiter is relied on: SelectFile and ListActivated append a name to this
// directly.
std::string TGWVerzForm::CurrentVerz() const { return IncludeTrailingPathDelimiter(fld_AktVerz->Path()); }

void TGWVerzForm::SetCurrentVerz(const std::string& AVerz) {
  fld_AktVerz->SetPath(IncludeTrailingPathDelimiter(AVerz));
  const QModelIndex index = FFolders->index(ToQString(AVerz));
  // The comparison ends the circle between bar and tree. Setting the index raises currentChanged,
  // FolderSelected calls back here with the same folder, and this time the index is already
  // current. A folder the model does not know changes the bar and leaves the tree where it is.
  if (index.isValid() && index != fld_Verz->currentIndex()) fld_Verz->setCurrentIndex(index);
}

void TGWVerzForm::FolderSelected(const QModelIndex& AIndex) {
  if (!AIndex.isValid()) return;
  // Opens the node as well, so choosing a folder shows its subfolders without a click on the
  // branch mark.
  fld_Verz->expand(AIndex);
  fld_Verz->scrollTo(AIndex);
  SetCurrentVerz(FromQString(FFolders->filePath(AIndex)));
}

std::string TGWVerzForm::StartVerz(const std::string& AVerz) {
  const std::string verz = IncludeTrailingPathDelimiter(AVerz);
  if (DirectoryExists(verz)) return verz;
  ShowMeldung(this, "Warnung", MLText("Ordner nicht gefunden") + ":\n" + verz);
  return IncludeTrailingPathDelimiter(GetExistingVerz(verz));
}

bool TGWVerzForm::SelectVerz(std::string& AVerz) {
  SetCurrentVerz(StartVerz(AVerz));
  // Any result but 1 leaves the caller's AVerz untouched.
  if (ShowModal() != 1) return false;
  AVerz = CurrentVerz();
  return true;
}

// ---------------------------------------------------------------- layout

void TGWVerzForm::ParkContextMenu(int ALeft) {
  // Moves the menu sideways out of the dialog's area and keeps its height position; both distances
  // in use are far larger than its built width of 154.
  smContext->move(ALeft, smContext->y());
  smContext->ResizeMenu();
}

void TGWVerzForm::ShowDlg() {
  // The base's layout steps are left out on purpose: the chooser lays out
  // only its top panel.
  ParkContextMenu(-800);
  LayoutTopPanel();
}

void TGWVerzForm::AdjustLayout() {
  ParkContextMenu(-500);
  LayoutTopPanel();
}

// At scale 1 with a panel 362 wide, the bar's top is (28 - 22) / 2 = 3, the button takes x 337 to
// 359, and the path bar starts at 3 and is 331 wide. Without the button the bar runs on to 359.
void TGWVerzForm::LayoutTopPanel() {
  const int m = ScaleValue(this, 3);
  UseProgramFont(fld_AktVerz);
  UseProgramFont(fld_Verz);
  TopPanel->setGeometry(0, 0, ClientArea()->width(), ScaleValue(this, kTopHeight));
  const int barHeight = ScaleValue(this, kPathBarHeight);
  const int top = (TopPanel->height() - barHeight) / 2;
  int right = TopPanel->width() - m;
  if (btn_NeuVerz->isVisibleTo(this)) {
    btn_NeuVerz->setGeometry(right - barHeight, top, barHeight, barHeight);
    right = btn_NeuVerz->x() - m;
  }
  fld_AktVerz->setGeometry(m, top, right - m, barHeight);
}

void TGWVerzForm::resizeEvent(QResizeEvent* AEvent) {
  TBaseDlgForm::resizeEvent(AEvent);
  RunGuarded([this] { LayoutTopPanel(); });
  // Read after LayoutTopPanel, which sets the panel's height.
  const int top = TopPanel->height();
  WorkPanel->setGeometry(0, top, ClientArea()->width(), ClientArea()->height() - top);
  fld_Verz->setGeometry(WorkPanel->rect());
}

// ---------------------------------------------------------------- tree editing

bool TGWVerzForm::TakeEditPermission() {
  const bool allowed = IsNeuVerz;
  IsNeuVerz = false;
  return allowed;
}

void TGWVerzForm::EditSelectedNode() {
  const QModelIndex selected = fld_Verz->currentIndex();
  if (!selected.isValid()) {
    MessageService().Beep();
    return;
  }
  // Must be set before the call below: edit runs through TGWFolderTree::edit, which asks
  // TakeEditPermission at once.
  IsNeuVerz = true;
  fld_Verz->edit(selected);
}

void TGWVerzForm::btn_NeuVerzClick() {
  // Taking the focus makes a name editor that is still open commit and close. The selected node is
  // read after the waiting events have run, so it is the one valid then.
  fld_Verz->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  const QModelIndex selected = fld_Verz->currentIndex();
  if (!selected.isValid()) {
    MessageService().Beep();
    return;
  }
  const QString folder = FFolders->filePath(selected);
  // The folder is created on disk right here, inside the selected one, under a free name; the edit
  // that follows only renames it. Cancelling that edit therefore leaves the folder in place under
  // its first name.
  const QModelIndex made = FFolders->mkdir(selected, FreeFolderName(folder));
  if (!made.isValid()) {
    ShowFehlerMsg(this, MLText("Der Ordner konnte nicht angelegt werden") + ":\n" + FromQString(folder));
    return;
  }
  // The model's background scan may rebuild its nodes while events run, and
  // a plain index would then point at a freed node: find the folder anew.
  const QString madePath = FFolders->filePath(made);
  QApplication::processEvents();
  fld_Verz->setCurrentIndex(FFolders->index(madePath));
  // Lets the tree finish expanding and scrolling to the new node before the editor opens on it.
  // EditSelectedNode fetches the current index afresh, so no index is held across the events.
  QApplication::processEvents();
  EditSelectedNode();
}

void TGWVerzForm::miNeuVerzClick() {
  HideContextMenu();
  btn_NeuVerzClick();
}

void TGWVerzForm::miRenameVerzClick() {
  // Hiding first gives the focus back from the menu before the tree opens its editor.
  HideContextMenu();
  fld_Verz->setFocus(Qt::OtherFocusReason);
  EditSelectedNode();
}

// ---------------------------------------------------------------- context menu

void TGWVerzForm::TreeRightClick(const QPoint& APoint) {
  const QModelIndex node = fld_Verz->indexAt(APoint);
  // The menu's commands work on the current node, so the clicked one becomes current. A click on
  // empty space keeps the selection and opens the menu at the pointer.
  if (node.isValid()) fld_Verz->setCurrentIndex(node);
  const QPoint tree = fld_Verz->viewport()->mapTo(this, QPoint(0, 0));
  // Read after the selection, which may have scrolled the tree and moved the node.
  const QRect nodeRect = node.isValid() ? fld_Verz->visualRect(node) : QRect(APoint, APoint);
  // QRect::bottom is the last row inside the node, hence the + 1. With the viewport at y 60 and a
  // node on rows 100 to 119, the menu opens at y 180.
  smContext->PopupFromPos(QPoint(APoint.x() + tree.x(), tree.y() + nodeRect.bottom() + 1));
  // Under a node near the dialog's bottom the menu would be cut off: it
  // opens above the node instead, and never beyond the right edge.
  QPoint at = smContext->pos();
  // In a dialog 474 high, a menu 51 high at y 440 would end at 491; with the node's top at 420 it
  // goes to 369 instead. The lower bound of 0 keeps its top edge in view when there is no room
  // above either.
  if (at.y() + smContext->height() > height()) at.setY(std::max(0, tree.y() + nodeRect.top() - smContext->height()));
  if (at.x() + smContext->width() > width()) at.setX(std::max(0, width() - smContext->width()));
  smContext->move(at);
  smContext->setFocus(Qt::PopupFocusReason);
}

void TGWVerzForm::HideContextMenu() {
  if (smContext->isHidden()) return;
  // Must be found out before hiding, as a hidden widget loses the focus.
  const bool hadFocus = smContext->isAncestorOf(QApplication::focusWidget()) || smContext->hasFocus();
  smContext->hide();
  // If the focus was elsewhere, for instance in a control the user just clicked, it stays there.
  if (hadFocus) fld_Verz->setFocus(Qt::OtherFocusReason);
}

bool TGWVerzForm::eventFilter(QObject* AWatched, QEvent* AEvent) {
  const auto type = AEvent->type();
  if (AWatched == fld_Verz->viewport() && type == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(AEvent);
    if (mouse->button() == Qt::RightButton) {
      RunGuarded([&] { TreeRightClick(mouse->position().toPoint()); });
      // The release is consumed here, so the tree does not handle it a second time.
      return true;
    }
  } else if (type == QEvent::MouseButtonPress && AWatched != fld_Verz->viewport()) {
    RunGuarded([this] { HideContextMenu(); });
  }
  return TBaseDlgForm::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------- files

TGWFileForm::TGWFileForm(QWidget* AOwner, bool AAllowNeuVerz)
    : TGWVerzForm(AOwner), FAllowNeuVerz(AAllowNeuVerz) {
  setObjectName("GWFileForm");
  setWindowTitle("Datei auswaehlen");
  VerzSplitter = new TGWSplitter(ClientArea());
  VerzSplitter->setObjectName("VerzSplitter");
  VerzSplitter->setOpaqueResize(true);
  WorkPanel->setParent(VerzSplitter);
  // The order counts: the tree becomes pane 0 and the files pane 1, as the sizes set in LoadDlg
  // expect.
  VerzSplitter->addWidget(WorkPanel);
  FilePanel = new TGWMenuPanel(VerzSplitter);
  FilePanel->setObjectName("FilePanel");
  VerzSplitter->addWidget(FilePanel);
  fld_DateiSelect = new QListWidget(FilePanel);
  fld_DateiSelect->setObjectName("fld_DateiSelect");
  fld_DateiSelect->setSelectionMode(QAbstractItemView::SingleSelection);
  fld_DateiSelect->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fld_DateiSelect->setMinimumWidth(200);
  fld_Dateiname = new TGWTextEdit(FilePanel);
  fld_Dateiname->setObjectName("fld_Dateiname");
  // The button and the menu item are switched together, and StackContextItems then closes the gap
  // the hidden item leaves.
  btn_NeuVerz->setVisible(AAllowNeuVerz);
  miNeuVerz->setVisible(AAllowNeuVerz);
  StackContextItems();
  connect(fld_DateiSelect, &QListWidget::itemClicked, this,
          Guarded([this](QListWidgetItem* AItem) {
            // Qt::UserRole is true for folder rows. A single click on one does nothing; it takes a
            // double click or Enter to open it.
            if (!AItem->data(Qt::UserRole).toBool()) ChooseListedFile(FromQString(AItem->text()));
          }));
  connect(fld_DateiSelect, &QListWidget::itemDoubleClicked, this,
          Guarded([this](QListWidgetItem* AItem) { ListActivated(AItem); }));
  fld_DateiSelect->installEventFilter(this);
  // Qt calls slots in the order they were connected, so the base's handler has already brought the
  // tree along when the list is refilled.
  connect(fld_AktVerz, &TGWPathBar::PathChanged, this, Guarded([this] { ShowFolderFiles(); }));
  FilePanel->installEventFilter(this);
  WorkPanel->installEventFilter(this);
  resize(630, 459 + 27 + 35);
}

void TGWFileForm::InitDlg() {
  TGWVerzForm::InitDlg();
  HelpContext = 10310;
}

void TGWFileForm::LoadDlg() {
  TGWVerzForm::LoadDlg();
  UseProgramFont(fld_DateiSelect);
  // The size is kept in the section "Form", under the keys of a window's
  // place: a size no screen can show is refused like a window's.
  TRect stored = Rect(0, 0, width(), height());
  // Zero stands for "nothing stored" and makes FolderPaneWidth take the designed width.
  int pane = 0;
  try {
    stored = ReadFormPos("Form", stored, GetDlgIniName(), ScreenAreas());
    pane = TIniFile(GetDlgIniName()).ReadInteger("Form", "Splitter", 0);
  } catch (const std::exception&) {
    // No readable store: the designed layout stays.
    LogCaught(TLogLevel::Warning, "TGWFileForm::LoadDlg", "Fenstergroesse nicht lesbar");
  }
  resize(stored.Width(), stored.Height());
  const int pane0 = FolderPaneWidth(pane, kDesignedFolderPane, ClientArea()->width(),
                                    VerzSplitter->handleWidth());
  // With a client width of 630, a handle of 5 and nothing stored, the tree gets 251 and the files
  // 374.
  VerzSplitter->setSizes({pane0, ClientArea()->width() - pane0 - VerzSplitter->handleWidth()});
}

void TGWFileForm::CloseDlg() {
  TIniFile ini(GetDlgIniName());
  ini.WriteInteger("Form", "Width", width());
  ini.WriteInteger("Form", "Height", height());
  // The work panel is pane 0, so its width is the splitter position that LoadDlg reads back under
  // the same key.
  ini.WriteInteger("Form", "Splitter", WorkPanel->width());
}

void TGWFileForm::ShowDlg() {
  TGWVerzForm::ShowDlg();
  QPalette palette = VerzSplitter->palette();
  // Gives the splitter the dialog's own window colour; with automatic filling on, its handle
  // blends in with the dialog.
  palette.setColor(QPalette::Window, this->palette().color(QPalette::Window));
  VerzSplitter->setPalette(palette);
  VerzSplitter->setAutoFillBackground(true);
}

void TGWFileForm::LayoutTopPanel() {
  TGWVerzForm::LayoutTopPanel();
  UseProgramFont(fld_DateiSelect);
}

void TGWFileForm::resizeEvent(QResizeEvent* AEvent) {
  TGWVerzForm::resizeEvent(AEvent);
  const int top = TopPanel->height();
  VerzSplitter->setGeometry(0, top, ClientArea()->width(), ClientArea()->height() - top);
  // The contents are placed once the splitter has its new size. Later changes of a pane alone,
  // such as dragging the handle, arrive through eventFilter.
  LayoutPanes();
}

void TGWFileForm::LayoutPanes() {
  fld_Verz->setGeometry(WorkPanel->rect());
  const int edit = ScaleValue(this, kNameEditHeight);
  // The name edit keeps a fixed height at the bottom: in a panel 400 high at scale 1 the list gets
  // 379 and the edit 21.
  fld_DateiSelect->setGeometry(0, 0, FilePanel->width(), FilePanel->height() - edit);
  fld_Dateiname->setGeometry(0, FilePanel->height() - edit, FilePanel->width(), edit);
}

// Returns the text of every row, which includes ".." and the subfolders, not files alone.
std::vector<std::string> TGWFileForm::ListedNames() const {
  std::vector<std::string> names;
  for (int row = 0; row < fld_DateiSelect->count(); ++row)
    names.push_back(FromQString(fld_DateiSelect->item(row)->text()));
  return names;
}

void TGWFileForm::ShowFolderFiles() {
  // Cleared before the folder is tested, so a folder that does not exist shows an empty list
  // instead of the previous one's files.
  fld_DateiSelect->clear();
  const QDir folder(ToQString(CurrentVerz()));
  if (!folder.exists()) return;
  auto add = [this](const QString& AName, bool AFolder) {
    // Built with the list as parent, the item adds itself at the end and belongs to the list,
    // whose clear deletes it.
    auto* item = new QListWidgetItem(AName, fld_DateiSelect);
    item->setData(Qt::UserRole, AFolder);
  };
  add("..", true);
  // Folders come before files and pass neither the extension test nor the numbered-copy test.
  for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) add(name, true);
  for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
    const std::string file = FromQString(name);
    // ".*" stands for all files only as the sole entry; CheckDlg reads it the same way.
    const bool allExtensions = aktExt.empty() || (aktExt.size() == 1 && aktExt[0] == ".*");
    const bool extensionFits =
        allExtensions || std::any_of(aktExt.begin(), aktExt.end(), [&](const std::string& AExt) {
          return AnsiSameText(ExtractFileExt(file), AExt);
        });
    if (!extensionFits) continue;
    // Internal copies are left out unless the caller asked for everything.
    if (!ShowAll && IsNumberedCopyName(file)) continue;
    add(name, false);
  }
}

void TGWFileForm::ChooseListedFile(const std::string& AName) {
  // The list shows the full name, but the edit gets the shortened one: "20230601_120000_Liste.pdf"
  // puts "Liste.pdf" there. SelectFile builds its result from the edit, not from the row.
  fld_Dateiname->setText(ToQString(ShowAll ? AName : StripDateTimePrefix(AName)));
}

bool TGWFileForm::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // The splitter sizes its panes after the dialog's own resize.
  if ((AWatched == FilePanel || AWatched == WorkPanel) && AEvent->type() == QEvent::Resize) LayoutPanes();
  if (AWatched == fld_DateiSelect && AEvent->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(AEvent)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Taken here whole: passed on, the dialog would see Enter on the OK
      // button the list's action focused and run OK a second time.
      if (QListWidgetItem* item = fld_DateiSelect->currentItem())
        RunGuarded([&] { ListActivated(item); });
      return true;
    }
  }
  return TGWVerzForm::eventFilter(AWatched, AEvent);
}

void TGWFileForm::ListActivated(QListWidgetItem* AItem) {
  if (!AItem->data(Qt::UserRole).toBool()) {
    ChooseListedFile(FromQString(AItem->text()));
    // Runs the OK handler after the name is in the edit, so CheckDlg sees a picked file just like
    // a typed one.
    btn_OKClick();
    return;
  }
  // canonicalPath resolves the "..": from "C:/A/B/" that row leads to "C:/A". Refilling the list
  // deletes its items, so AItem is not to be used once the folder has changed.
  const QDir folder(ToQString(CurrentVerz()) + AItem->text());
  SetCurrentVerz(FromQString(QDir::toNativeSeparators(folder.canonicalPath())));
}

bool TGWFileForm::SelectFile(std::string& AFileName, const std::string& AExt, bool AShowAll) {
  return SelectFile(AFileName, std::vector<std::string>{AExt}, AShowAll);
}

bool TGWFileForm::SelectFile(std::string& AFileName, const std::vector<std::string>& AExtList,
                             bool AShowAll) {
  // The filter fields come first, because a change of the path already fills the list with them.
  aktExt = AExtList;
  ShowAll = AShowAll;
  std::string folder, name;
  // An existing folder opens with an empty name edit; anything else is split into folder and name.
  if (DirectoryExists(AFileName)) {
    folder = AFileName;
  } else {
    folder = ExtractFilePath(AFileName);
    name = ExtractFileName(AFileName);
  }
  SetCurrentVerz(StartVerz(folder));
  // Filled here in any case, as the filter may differ from the last call although the folder is
  // the same.
  ShowFolderFiles();
  fld_DateiSelect->clearSelection();
  // Qt::MatchFixedString compares whole names without regard to case.
  for (QListWidgetItem* item : fld_DateiSelect->findItems(ToQString(name), Qt::MatchFixedString))
    item->setSelected(true);
  fld_Dateiname->setText(ToQString(name));
  if (ShowModal() != 1) return false;
  // CurrentVerz ends in a delimiter and CheckDlg admits bare names, so joining the two gives a
  // file in the shown folder. After a cancel AFileName keeps its old value.
  AFileName = CurrentVerz() + FromQString(fld_Dateiname->text());
  return true;
}

void TGWFileForm::CheckDlg() {
  CheckEingabe(fld_Dateiname);
  CheckDlgFehler();
  // Quotes come off before the tests, and the plain name goes back into the edit, from where
  // SelectFile reads it.
  std::string name = Unquoted(FromQString(fld_Dateiname->text()));
  fld_Dateiname->setText(ToQString(name));
  // The result is the shown folder plus this name; a path typed here would
  // leave that folder.
  if (!IsBareFileName(name) || name == "." || name == "..") {
    MarkDlgFehler(fld_Dateiname, "Ungueltige Eingabe");
    CheckDlgFehler();
  }
  if (aktExt.size() == 1) {
    if (aktExt[0] != ".*" && !AnsiSameText(ExtractFileExt(name), aktExt[0])) {
      // With ".pdf" expected, "Liste" becomes "Liste.pdf" and "Liste.txt" becomes "Liste.txt.pdf",
      // while "LISTE.PDF" stays because case is ignored.
      name += aktExt[0];
      fld_Dateiname->setText(ToQString(name));
    }
  } else if (std::none_of(aktExt.begin(), aktExt.end(), [&](const std::string& AExt) {
               return AnsiSameText(ExtractFileExt(name), AExt);
             })) {
    MarkDlgFehler(fld_Dateiname, "Dieser Dateityp ist hier nicht erlaubt.");
  }
  CheckDlgFehler();
}
