/*
 * Builds menu items with a starting size, and turns the show and hide events of a combo's popup
 * window into two callbacks through an event filter.
 */
#include "punch/ui/FormParts.h"

#include <QAbstractItemView>
#include <QEvent>

#include "controls/GWMenus.h"
#include "platform/gui/ExceptionGuard.h"

namespace punchui {

TGWMenuItem* Item(QWidget* AParent, const char* AName, const char* ACaption, const char* AHint) {
  auto* item = Named<TGWMenuItem>(AParent, AName);
  item->SetCaption(QString::fromLatin1(ACaption));
  // An empty hint sets no tooltip; null is not allowed, since the first character is read.
  if (*AHint) item->setToolTip(QString::fromLatin1(AHint));
  item->resize(180, 29);
  return item;
}

namespace {

// The list of a combo is a window of its own: showing it is the drop-down,
// hiding it the close-up.
class TDropDownWatch : public QObject {
public:
  TDropDownWatch(QObject* AParent, std::function<void()> ADropDown, std::function<void()> ACloseUp)
      : QObject(AParent), FDropDown(std::move(ADropDown)), FCloseUp(std::move(ACloseUp)) {}
  bool eventFilter(QObject* /*AWatched*/, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::Show) RunGuarded(FDropDown);
    if (AEvent->type() == QEvent::Hide) RunGuarded(FCloseUp);
    // False passes the event on; true would keep it from the popup itself.
    return false;
  }

private:
  std::function<void()> FDropDown;
  std::function<void()> FCloseUp;
};

}  // namespace

void WatchDropDown(QComboBox* ACombo, std::function<void()> ADropDown, std::function<void()> ACloseUp) {
  // The filter sits on the popup, but the combo is the watch's parent and deletes it.
  ACombo->view()->window()->installEventFilter(new TDropDownWatch(ACombo, std::move(ADropDown), std::move(ACloseUp)));
}

}  // namespace punchui
