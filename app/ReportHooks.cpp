#include "app/ReportHooks.h"

#include "designers/GWLabelEditor.h"
#include "designers/GWReportEditor.h"
#include "punch/TableHelpers.h"
#include "reports/ReportWindowHooks.h"
#include "reports/ui/GWLabelPrintDlg.h"
#include "reports/ui/GWOutputBoxes.h"
#include "reports/ui/LabelOutput.h"
#include "tablestore/expr/EngineError.h"

void InstallReportHooks() {
  InstallReportOutputBoxes();
  InstallLabelOutput();
  InstallLabelMessagePoster();
  InstallReportDesigner();
  InstallLabelDesigner();
  // An engine error names its code in words; any other database error is
  // left to the plain database box.
  SetReportDbErrorShower([](void* AOwner, const EDatabaseError& AError) {
    const auto* engineError = dynamic_cast<const EVersoEngineError*>(&AError);
    if (!engineError) return false;
    ShowEngineError(AOwner, *engineError, "");
    return true;
  });
}
