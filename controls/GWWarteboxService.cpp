/*
 * Connects the model's wait box interface to TWartebox. Once InstallWarteboxService has run, the
 * service answers each request with a new adapter, which holds one box and passes calls on to it
 * for as long as that box exists.
 */
#include "controls/GWWarteboxService.h"

#include <QApplication>
#include <QPointer>

#include "controls/GWWarteDlg.h"
#include "platform/gui/QtApplication.h"
#include "platform/guiapi/WaitBoxService.h"

namespace {

// The main window owns the box and may go first at shutdown: the guarded
// pointer then turns every call into nothing.
class TWarteboxAdapter : public TWaitBox {
public:
  TWarteboxAdapter(const std::string& ATitle, const std::string& ALabel)
      : FBox(new TWartebox(MainForm(), ATitle, ALabel)) {}
  // Deleting the box also takes it off its parent's child list, so it is not deleted twice; if the
  // parent went first, the pointer is null and delete does nothing.
  ~TWarteboxAdapter() override { delete FBox.data(); }
  TWarteboxAdapter(const TWarteboxAdapter&) = delete;
  TWarteboxAdapter& operator=(const TWarteboxAdapter&) = delete;

  void WriteLabel(const std::string& ALabel) override {
    if (FBox) FBox->WriteLabel(ALabel);
  }
  void InitBar(int AStep, int AMax) override {
    if (FBox) FBox->InitBar(AStep, AMax);
  }
  void StepStatus() override {
    if (FBox) FBox->StepStatus(false);
  }
  void ResetStatus() override {
    if (FBox) FBox->ResetStatus();
  }
  void Show() override {
    if (!FBox) return;
    FBox->show();
    FBox->raise();
    // Lets the box paint before the caller starts its work.
    QApplication::processEvents();
  }
  void Hide() override {
    if (FBox) FBox->hide();
  }

private:
  QPointer<TWartebox> FBox;
};

class TWarteboxService : public TWaitBoxService {
public:
  std::unique_ptr<TWaitBox> CreateWaitBox(const std::string& ATitle, const std::string& ALabel) override {
    return std::make_unique<TWarteboxAdapter>(ATitle, ALabel);
  }
};

}  // namespace

void InstallWarteboxService() {
  // Static, because only its address is handed over and it must outlive this call.
  static TWarteboxService service;
  SetWaitBoxService(&service);
}
