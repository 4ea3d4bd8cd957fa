// The folder chooser and the file chooser, dialogs of the program's own look
// over the file system: a path bar, a folder tree and, in the file chooser,
// a file list filtered by extension and a file-name edit. A name the user
// types is a bare file name: one holding a folder separator or a whole path
// is refused, never joined to the folder.
#pragma once

#include <string>
#include <vector>

#include "controls/BaseDlg.h"

class QFileSystemModel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

class QSplitter;
class QTreeView;
class TGWTextEdit;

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
  // Opens at AVerz; true with the chosen folder in AVerz after OK.
  bool SelectVerz(std::string& AVerz);
  std::string CurrentVerz() const;
  void SetCurrentVerz(const std::string& AVerz);
  QTreeView* FolderTree() const { return fld_Verz; }
  QLineEdit* PathBar() const { return fld_AktVerz; }

protected:
  void InitDlg() override;
  void CheckDlg() override {}
  void SaveDlg() override {}
  void AdjustLayout() override { LayoutTopPanel(); }
  virtual void LayoutTopPanel();
  void resizeEvent(QResizeEvent* AEvent) override;
  // The start folder, or the nearest existing one after a warning.
  std::string StartVerz(const std::string& AVerz);

  QWidget* TopPanel;
  QLineEdit* fld_AktVerz;
  TGWButton* btn_NeuVerz;
  QWidget* WorkPanel;
  QTreeView* fld_Verz;
  QFileSystemModel* FFolders;
  bool IsNeuVerz = false;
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
  void LayoutTopPanel() override;
  void resizeEvent(QResizeEvent* AEvent) override;

private:
  void ShowFolderFiles();
  void ListActivated(QListWidgetItem* AItem);

  QSplitter* VerzSplitter;
  QWidget* FilePanel;
  QListWidget* fld_DateiSelect;
  TGWTextEdit* fld_Dateiname;


  std::vector<std::string> aktExt;
  bool ShowAll = false;
  bool FAllowNeuVerz;
};
