/*
 * Keeps one maker for the progress box and gives outputs a box that is never null, so they can
 * report the current file without testing for one. Hourglass objects change the screen cursor for
 * as long as they live.
 */
#include "reports/FilePrintBox.h"

#include "platform/guiapi/AppService.h"

namespace {

class TSilentBox : public TFilePrintBoxView {
public:
  void SetListDatei(const std::string&) override {}
};

TFilePrintBoxMaker& FilePrintBoxMakerSlot() {
  static TFilePrintBoxMaker maker;
  return maker;
}

}  // namespace

TFilePrintBoxMaker SetFilePrintBoxMaker(TFilePrintBoxMaker AMaker) {
  TFilePrintBoxMaker previous = std::move(FilePrintBoxMakerSlot());
  FilePrintBoxMakerSlot() = std::move(AMaker);
  return previous;
}

std::unique_ptr<TFilePrintBoxView> ShowFilePrintBox(const std::string& AListDatei, const std::string& ATitel) {
  // A maker that returns null leads to the silent box too.
  if (FilePrintBoxMakerSlot())
    if (auto box = FilePrintBoxMakerSlot()(AListDatei, ATitel)) return box;
  return std::make_unique<TSilentBox>();
}

TOutputHourGlass::TOutputHourGlass() { AppService().SetScreenCursor(crHourGlass); }
TOutputHourGlass::~TOutputHourGlass() { AppService().SetScreenCursor(crDefault); }
