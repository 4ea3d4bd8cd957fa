// The window in which the operator marks, class by class, whether the
// runners of a class punch a start control at one stage. It edits the
// competition's class table directly: a flag changed in the grid is stored
// at once, so there is nothing to save and nothing lost when the window is
// closed any other way than by OK. Only the column of the window's stage
// is shown; the other stages' flags stay as they are.
#pragma once

#include <memory>

#include "controls/BaseDlg.h"

class QTableView;
class TGWMenuItem;
class TVersoTable;

class TQVEmitKatStartpunchForm : public TBaseDlgForm {
  Q_OBJECT
public:
  TQVEmitKatStartpunchForm(QWidget* AOwner, int AEtappe);
  ~TQVEmitKatStartpunchForm() override;

  void miRestoreGridClick();

  // The column of the first stage's flag; the stages follow in order.
  static constexpr int StartpunchColumn1 = 3;
  static constexpr int StageCount = 6;

  const int FormEtappe;
  int FOrgIndicatorWidth = 12;
  QTableView* tvKatDB = nullptr;
  std::unique_ptr<TVersoTable> KatDB;
  TGWMenuItem* miRestoreGrid = nullptr;
  // The text the grid shows while the table holds no class.
  QString EmptyText;

protected:
  void InitDlg() override;
  void LoadDlg() override;
  void DoneDlg() override;
  void CheckDlg() override {}
  void SaveDlg() override {}
  void AdjustLayout() override {}
  void TranslateDlg() override;
  void ShowDlg() override;
  void SaveOrgSizes() override;
  void ScaleDlg(int AOldDPI, int ANewDPI) override;
  void resizeEvent(QResizeEvent* AEvent) override;

private:
  void ShowStageColumn();
  void Reload();
  class TKatModel* FModel = nullptr;
};
