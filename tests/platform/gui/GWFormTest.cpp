// Forms in two phases and the modal dialog service.
#include <gtest/gtest.h>

#include <QApplication>
#include <stdexcept>

#include "platform/gui/GWForm.h"
#include "platform/guiapi/DialogService.h"

namespace g_w_form_test {

namespace {

// Checks the two-phase life of a form and the modal dialog service. TStepForm writes each phase
// into the shared gSteps, so a test clears it, makes a form through CreateForm and compares the
// whole sequence. The steps after construction can throw on request, while those before
// destruction throw on each run. The last test scripts the answers that ShowModal gets, so no
// dialog waits for a user.
void EnsureFormApp() {
  if (QApplication::instance()) return;
  // QApplication keeps references to argc and argv, so they need static storage as long as the
  // application does.
  static int argc = 1;
  static char name[] = "test_gui";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
}

std::vector<std::string> gSteps;

class TStepForm : public TGWForm {
public:
  TStepForm(QWidget* AOwner, bool AFail) : TGWForm(AOwner), FFail(AFail) {
    // An override called here would not be the override.
    gSteps.push_back("constructor");
  }
  ~TStepForm() override { gSteps.push_back("destructor"); }

protected:
  void AfterConstruction() override {
    gSteps.push_back("construction steps");
    if (FFail) throw std::runtime_error("step failed");
  }
  void BeforeDestruction() override {
    gSteps.push_back("destruction steps");
    // The first test still expects "destructor" after this throw, so the exception must end inside
    // the form's release.
    throw std::runtime_error("tidying failed");
  }

private:
  bool FFail;
};

TEST(GWForm, StepsRunAfterConstructionAndBeforeDestruction) {
  EnsureFormApp();
  gSteps.clear();
  {
    TFormPtr<TStepForm> form = CreateForm<TStepForm>(nullptr, false);
    EXPECT_TRUE(form->Constructed());
  }
  EXPECT_EQ(gSteps, (std::vector<std::string>{"constructor", "construction steps",
                                               "destruction steps", "destructor"}));
}

TEST(GWForm, FailedConstructionSkipsTheDestructionSteps) {
  EnsureFormApp();
  gSteps.clear();
  // The constructor has finished when the step throws, so the destructor still runs, but the
  // destruction steps do not.
  EXPECT_THROW(CreateForm<TStepForm>(nullptr, true), std::runtime_error);
  EXPECT_EQ(gSteps,
            (std::vector<std::string>{"constructor", "construction steps", "destructor"}));
}

TEST(GWForm, ScriptedServiceAnswersWithoutBlocking) {
  EnsureFormApp();
  TScriptedDialogService dialogs;
  TFormPtr<TStepForm> form = CreateForm<TStepForm>(nullptr, false);
  form->setWindowTitle("Auswahl");
  dialogs.Steps.push_back([&](void* ADialog) {
    // The step gets a bare void*, so the form is converted to QDialog* first; a base class can
    // have a different address.
    EXPECT_EQ(ADialog, static_cast<QDialog*>(form.get()));
    return 1;
  });
  EXPECT_EQ(form->ShowModal(), 1);
  EXPECT_EQ(form->ShowModal(), 2);  // empty script: closed
  dialogs.Steps.push_back([](void*) { return 0; });
  EXPECT_EQ(form->ShowModal(), 2);  // closed without an answer counts as cancel
  EXPECT_EQ(dialogs.Shown, (std::vector<std::string>{"Auswahl", "Auswahl", "Auswahl"}));
  gSteps.clear();
}

}  // namespace

}  // namespace g_w_form_test
