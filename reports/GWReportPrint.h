// The printer back-end of the paged renderer: the report goes to the
// program's printer, each copy as a print job of its own. The printer's
// canvas counts 1/10 mm with y growing upwards, so the renderer's positions
// reach it unchanged.
//
// While printing, a box shows the job and copy and lets the user cancel;
// the report windows install it, and without one the copies run through.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "reports/GWReportPrintBase.h"

class TPrintBoxView {
public:
  virtual ~TPrintBoxView() = default;
  // Shows the copy being printed, "(KopieNr/AnzKopien)" behind the title.
  virtual void ShowKopie(int AKopieNr, int AAnzKopien) = 0;
  // True once the user cancelled.
  virtual bool IsAborted() = 0;
};

using TPrintBoxMaker = std::function<std::unique_ptr<TPrintBoxView>(const std::string& ATitel, bool AShow)>;
TPrintBoxMaker SetPrintBoxMaker(TPrintBoxMaker AMaker);
// The installed box, or one that never cancels when none is installed.
std::unique_ptr<TPrintBoxView> MakePrintBox(const std::string& ATitel, bool AShow);

class TGWReportPrint : public TGWReportPrintBase {
public:
  TGWReportPrint(TGWReportWriter& AReportWriter, const std::string& AWKStr, const std::string& ALeftStr,
                 const std::string& ARightStr, bool ARptPrintExtraLine);

  void InitPrinter() override;
  void NewPage() override;
  // Prints the writer's copies. Cancelling or declining a too wide layout
  // ends quietly; a printer that refuses ends the loop with its message.
  void Print() override;

  std::string JobTitel;

private:
  void InitMargins();
  void InitFontMetrics();
  bool PrintCopy(int AKopieNr, TPrintBoxView& ABox);
};
