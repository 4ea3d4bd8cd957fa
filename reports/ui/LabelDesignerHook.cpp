/*
 * Keeps the program's single designer opener in a function-local static, created on first use and
 * empty until one is installed.
 */
#include "reports/ui/LabelDesignerHook.h"

#include <utility>

namespace {

TLabelDesignerOpener& Installed() {
  static TLabelDesignerOpener opener;
  return opener;
}

}  // namespace

TLabelDesignerOpener SetLabelDesignerOpener(TLabelDesignerOpener AOpener) {
  return std::exchange(Installed(), std::move(AOpener));
}

const TLabelDesignerOpener& LabelDesignerOpener() { return Installed(); }
