#include "reports/FilePrintBox.h"

#include "platform/guiapi/AppService.h"

namespace {

class TSilentBox : public TFilePrintBoxView {
public:
  void SetListDatei(const std::string&) override {}
};

TFilePrintBoxMaker& Maker() {
  static TFilePrintBoxMaker maker;
  return maker;
}

}  // namespace

TFilePrintBoxMaker SetFilePrintBoxMaker(TFilePrintBoxMaker AMaker) {
  TFilePrintBoxMaker previous = std::move(Maker());
  Maker() = std::move(AMaker);
  return previous;
}

std::unique_ptr<TFilePrintBoxView> ShowFilePrintBox(const std::string& AListDatei, const std::string& ATitel) {
  if (Maker())
    if (auto box = Maker()(AListDatei, ATitel)) return box;
  return std::make_unique<TSilentBox>();
}

TOutputHourGlass::TOutputHourGlass() { AppService().SetScreenCursor(crHourGlass); }
TOutputHourGlass::~TOutputHourGlass() { AppService().SetScreenCursor(crDefault); }
