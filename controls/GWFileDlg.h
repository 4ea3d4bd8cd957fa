// The folder chooser and the file chooser, dialogs of the program's own look
// over the file system: a path bar, a folder tree with a small context menu
// (new folder, rename) and, in the file chooser, a file list filtered by
// extension and a file-name edit. A name the user types is a bare file
// name: one holding a folder separator or a whole path is refused, never
// joined to the folder.
#pragma once

#include <string>
#include <vector>

#include "controls/BaseDlg.h"
#include "controls/GWPathBar.h"

#include <QTreeView>
#include <functional>

class QFileSystemModel;
class QListWidget;
class QListWidgetItem;
class TGWMenuItem;
class TGWMenuPanel;
class TGWPathBar;
class TGWSplitter;
class TGWSubMenu;
class TGWTextEdit;

// The folder tree: a node's name is edited only when the dialog asked for
// it (new folder or rename), never by clicking it.
class TGWFolderTree : public QTreeView {
  Q_OBJECT
public:
  using QTreeView::QTreeView;
  using QTreeView::edit;
  // Asked before an edit starts; false keeps the node as it is.
  std::function<bool()> EditAllowed;
  bool IsEditing() const { return state() == EditingState; }

protected:
  bool edit(const QModelIndex& AIndex, EditTrigger ATrigger, QEvent* AEvent) override;
};

// A name whose part before the extension ends in "_" and four characters
// that read as an integer ("Result_0001.pdf"): an internal copy, not listed.
bool IsNumberedCopyName(const std::string& AName);
// "20230601_120000_Liste.pdf" -> "Liste.pdf"; other names unchanged.
std::string StripDateTimePrefix(const std::string& AName);
// The list filter: "*" + each extension + ";" (one extension: no ";").
std::string FileFilterOf(const std::vector<std::string>& AExtensions);
// The folder pane's width from the stored one: a pane that would take
// three quarters of the window or more is set to half of it.
int FolderPaneWidth(int AStored, int ADesigned, int AClientWidth, int ASplitterWidth);

class TGWVerzForm : public TBaseDlgForm {
  Q_OBJECT
public:
  explicit TGWVerzForm(QWidget* AOwner);
  ~TGWVerzForm() override;
  // Opens at AVerz; true with the chosen folder in AVerz after OK.
  bool SelectVerz(std::string& AVerz);
  std::string CurrentVerz() const;
  void SetCurrentVerz(const std::string& AVerz);
  TGWFolderTree* FolderTree() const { return fld_Verz; }
  TGWPathBar* PathBar() const { return fld_AktVerz; }
  TGWSubMenu* ContextMenu() const { return smContext; }
  TGWMenuItem* NewFolderItem() const { return miNeuVerz; }
  TGWMenuItem* RenameItem() const { return miRenameVerz; }
  TGWButton* NewFolderButton() const { return btn_NeuVerz; }

  // The handlers of the new-folder button and the two menu items.
  void btn_NeuVerzClick();
  void miNeuVerzClick();
  void miRenameVerzClick();
  // What releasing the right mouse button over the tree does (the point in
  // the tree's viewport).
  void TreeRightClick(const QPoint& APoint);
  void HideContextMenu();

protected:
  void InitDlg() override;
  void LoadDlg() override;
  void CheckDlg() override {}
  void SaveDlg() override {}
  void ShowDlg() override;
  void AdjustLayout() override;
  virtual void LayoutTopPanel();
  void resizeEvent(QResizeEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  // The start folder, or the nearest existing one after a warning.
  std::string StartVerz(const std::string& AVerz);
  // Lays out the menu's items without a gap for one switched off.
  void StackContextItems();

  TGWMenuPanel* TopPanel;
  TGWPathBar* fld_AktVerz;
  TGWButton* btn_NeuVerz;
  TGWMenuPanel* WorkPanel;
  TGWFolderTree* fld_Verz;
  TGWSubMenu* smContext;
  TGWMenuItem* miRenameVerz;
  TGWMenuItem* miNeuVerz;
  QFileSystemModel* FFolders;
  bool IsNeuVerz = false;

private:
  void BuildContextMenu();
  void ParkContextMenu(int ALeft);
  // Starts editing the selected node's name; a beep without one.
  void EditSelectedNode();
  bool TakeEditPermission();
  void FolderSelected(const QModelIndex& AIndex);
};

class TGWFileForm : public TGWVerzForm {
  Q_OBJECT
public:
  TGWFileForm(QWidget* AOwner, bool AAllowNeuVerz);
  bool SelectFile(std::string& AFileName, const std::string& AExt, bool AShowAll);
  bool SelectFile(std::string& AFileName, const std::vector<std::string>& AExtList, bool AShowAll);
  TGWTextEdit* FileNameEdit() const { return fld_Dateiname; }
  QListWidget* FileList() const { return fld_DateiSelect; }
  // The names the list shows now (after filtering), for the folder shown.
  std::vector<std::string> ListedNames() const;
  // What choosing the file of that name in the list does.
  void ChooseListedFile(const std::string& AName);

protected:
  void InitDlg() override;
  void LoadDlg() override;
  void CheckDlg() override;
  void CloseDlg() override;
  void ShowDlg() override;
  void LayoutTopPanel() override;
  void resizeEvent(QResizeEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  void LayoutPanes();
  void ShowFolderFiles();
  void ListActivated(QListWidgetItem* AItem);

  TGWSplitter* VerzSplitter;
  TGWMenuPanel* FilePanel;
  QListWidget* fld_DateiSelect;
  TGWTextEdit* fld_Dateiname;

  std::vector<std::string> aktExt;
  bool ShowAll = false;
  bool FAllowNeuVerz;
};
