// The label printer's paper device: the labels go to the program's printer
// as one print job, a sheet per page. The printer's canvas counts 1/10 mm
// upwards from the printable area's corner, so the layout's label geometry
// is taken in those units and y positions are negated.
#pragma once

#include <string>

#include "reports/GWLabelPrintBase.h"

struct TPrinterPageMetrics;
struct TLabelPageMetrics;

// The printer's page in the units of its canvas (1/10 mm), as the label
// geometry needs it.
TLabelPageMetrics LabelPageMetricsOf(const TPrinterPageMetrics& AMetrics);

class TGWLabelPrintout : public TGWLabelPrintBase {
public:
  TGWLabelPrintout(const std::string& ATitle, TGWLabelLayout& ALabelLayout);

  void InitPrinter() override;
  void NewPage() override;
  // Prints the list as one job; cancelling from the box drops the job, a
  // printer that refuses ends with its message.
  void Print() override;

  std::string JobTitel;

protected:
  int DeviceY(int AY) const override { return -AY; }
};
