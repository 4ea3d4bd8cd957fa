// The Qt adapter of the translator's form walk.
#include "foundation/ui/MLFormWalk.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QToolBox>
#include <QWidget>

#include "foundation/GWML.h"
#include "platform/gui/QtText.h"

namespace {

// The keys that MLStringProperties lists and that MLGetText and MLSetText compare exactly, case
// included.
const std::string Caption = "Caption";
const std::string Hint = "Hint";
const std::string Text = "Text";
const std::string TextHint = "TextHint";
const std::string StatusTip = "StatusTip";

// A model text with CR LF line breaks as a widget shows it.
QString ToWidgetText(const std::string& AText) {
  QString text = ToQString(AText);
  // Only the pair is replaced. Reading does not turn it back: a text set with CR LF reads back
  // with LF.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

std::string ObjectName(const QObject& AObject) {
  const QString name = AObject.objectName();
  // Names that Qt gives to its own parts count as no name at all.
  const bool internal = name.startsWith(QLatin1String("qt_")) || name.startsWith(QLatin1String("_q_"));
  return internal ? std::string() : FromQString(name);
}

// The tab widget or tool box that shows APage as one of its pages, with
// the page's index; Qt puts pages a level or two below their container.
template <class TContainer>
TContainer* PageContainer(QWidget& APage, int& AIndex) {
  QWidget* up = APage.parentWidget();
  // Three levels are enough: a tab page reaches its QTabWidget at the second, past the stacked
  // widget, and a tool box page its QToolBox at the third, past viewport and scroll area.
  for (int level = 0; up && level < 3; ++level, up = up->parentWidget()) {
    if (auto* container = qobject_cast<TContainer*>(up)) {
      // The nearest container decides. A label placed directly on a tab page also reaches the
      // QTabWidget, but indexOf gives -1 for it, so it keeps its own caption.
      AIndex = container->indexOf(&APage);
      return AIndex >= 0 ? container : nullptr;
    }
  }
  return nullptr;
}

// Where a widget keeps its caption; null getter for a widget without one.
struct TCaptionSlot {
  // Get and Set are filled together or left empty together. They hold the bare widget and, for
  // pages, a fixed index, so a slot must not outlive the widget or a change in the order of pages.
  std::function<QString()> Get;
  std::function<void(const QString&)> Set;
};

// The order of the tests matters. Pages come first, because a page may itself be a group box or
// label and yet is known by its tab text. Menus come before the window test, because a QMenu is
// normally a popup window and would otherwise offer its window title.
TCaptionSlot CaptionOf(QWidget& W) {
  int index = -1;
  if (auto* tabs = PageContainer<QTabWidget>(W, index))
    return {[tabs, index] { return tabs->tabText(index); },
            [tabs, index](const QString& t) { tabs->setTabText(index, t); }};
  if (auto* box = PageContainer<QToolBox>(W, index))
    return {[box, index] { return box->itemText(index); },
            [box, index](const QString& t) { box->setItemText(index, t); }};
  if (auto* label = qobject_cast<QLabel*>(&W))
    return {[label] { return label->text(); }, [label](const QString& t) { label->setText(t); }};
  if (auto* button = qobject_cast<QAbstractButton*>(&W))
    return {[button] { return button->text(); }, [button](const QString& t) { button->setText(t); }};
  if (auto* group = qobject_cast<QGroupBox*>(&W))
    return {[group] { return group->title(); }, [group](const QString& t) { group->setTitle(t); }};
  if (auto* menu = qobject_cast<QMenu*>(&W))
    return {[menu] { return menu->title(); }, [menu](const QString& t) { menu->setTitle(t); }};
  // A docked QDockWidget is not a window, so it needs its own test.
  if (W.isWindow() || qobject_cast<QDockWidget*>(&W))
    return {[&W] { return W.windowTitle(); }, [&W](const QString& t) { W.setWindowTitle(t); }};
  // Controls that paint their own caption (panels, group boxes, the
  // library's labels) offer it as a "Caption" property.
  if (W.metaObject()->indexOfProperty("Caption") >= 0)
    return {[&W] { return W.property("Caption").toString(); },
            [&W](const QString& t) { W.setProperty("Caption", t); }};
  // Empty functions test as false, which keeps Caption out of the property list.
  return {};
}

// Every echo mode but Normal gives null, so neither the content nor the placeholder of a password
// field is listed, read or written.
QLineEdit* PlainLineEdit(QWidget& W) {
  auto* edit = qobject_cast<QLineEdit*>(&W);
  return edit && edit->echoMode() == QLineEdit::Normal ? edit : nullptr;
}

QComboBox* EditableCombo(QWidget& W) {
  auto* combo = qobject_cast<QComboBox*>(&W);
  return combo && combo->isEditable() ? combo : nullptr;
}

// A short-lived view of one widget: it refers to the widget without owning it and settles the
// caption slot once, at construction.
class TMLWidgetComponent : public IMLComponent {
public:
  explicit TMLWidgetComponent(QWidget& AWidget) : W(AWidget), FCaption(CaptionOf(AWidget)) {}

  std::string MLName() const override { return ObjectName(W); }

  std::vector<std::string> MLStringProperties() const override {
    std::vector<std::string> props;
    if (FCaption.Get) props.push_back(Caption);
    props.push_back(Hint);
    if (PlainLineEdit(W)) props.insert(props.end(), {Text, TextHint});
    if (EditableCombo(W)) props.push_back(Text);
    return props;
  }

  // A property that this widget does not have reads as an empty string.
  std::string MLGetText(const std::string& P) const override {
    if (P == Caption && FCaption.Get) return FromQString(FCaption.Get());
    if (P == Hint) return FromQString(W.toolTip());
    if (P == Text) {
      if (auto* edit = PlainLineEdit(W)) return FromQString(edit->text());
      if (auto* combo = EditableCombo(W)) return FromQString(combo->currentText());
    }
    if (P == TextHint)
      if (auto* edit = PlainLineEdit(W)) return FromQString(edit->placeholderText());
    return {};
  }

  // Mirrors MLGetText; a property that this widget does not have is ignored.
  void MLSetText(const std::string& P, const std::string& AValue) override {
    const QString value = ToWidgetText(AValue);
    if (P == Caption && FCaption.Set) FCaption.Set(value);
    if (P == Hint) W.setToolTip(value);
    if (P == Text) {
      if (auto* edit = PlainLineEdit(W)) edit->setText(value);
      if (auto* combo = EditableCombo(W)) combo->setEditText(value);
    }
    if (P == TextHint)
      if (auto* edit = PlainLineEdit(W)) edit->setPlaceholderText(value);
  }

protected:
  QWidget& W;
  TCaptionSlot FCaption;
};

// Qt derives an action's tool tip from its text until one is set; only a
// tool tip of its own is a text of the action.
bool HasOwnToolTip(const QAction& A) {
  // The probe shows what Qt derives from the same text: "&Open..." gives "Open". A tool tip set by
  // hand to exactly that counts as derived.
  QAction probe;
  probe.setText(A.text());
  return A.toolTip() != probe.toolTip();
}

class TMLActionComponent : public IMLComponent {
public:
  explicit TMLActionComponent(QAction& AAction) : A(AAction) {}

  std::string MLName() const override { return ObjectName(A); }

  std::vector<std::string> MLStringProperties() const override {
    // A derived tool tip is left out because writing it back would pin it, and it would no longer
    // follow the text.
    if (HasOwnToolTip(A)) return {Caption, Hint, StatusTip};
    return {Caption, StatusTip};
  }

  std::string MLGetText(const std::string& P) const override {
    if (P == Caption) return FromQString(A.text());
    if (P == Hint) return FromQString(A.toolTip());
    if (P == StatusTip) return FromQString(A.statusTip());
    return {};
  }

  void MLSetText(const std::string& P, const std::string& AValue) override {
    const QString value = ToWidgetText(AValue);
    if (P == Caption) A.setText(value);
    if (P == Hint) A.setToolTip(value);
    if (P == StatusTip) A.setStatusTip(value);
  }

private:
  QAction& A;
};

// True when AObject lies inside another window than AForm (a dialog or
// main window parented to it); the popups of menus count as AForm's.
bool InsideOtherWindow(const QObject& AObject, const QWidget& AForm) {
  // The walk begins with the object itself, so a nested dialog is excluded along with its
  // contents: button, dialog, stop. It ends before testing AForm, which is a window too and would
  // exclude everything.
  for (const QObject* o = &AObject; o && o != &AForm; o = o->parent()) {
    const auto* w = qobject_cast<const QWidget*>(o);
    if (w && w->isWindow() && !qobject_cast<const QMenu*>(w)) return true;
  }
  return false;
}

// Builds a fresh TMLWidgetComponent for each call, so the window's caption slot is never stale,
// and checks FForm each time because the window may be gone.
class TMLWidgetForm : public IMLForm {
public:
  explicit TMLWidgetForm(QWidget* AForm) : FForm(AForm) {}

  std::string MLName() const override {
    if (!FForm) return {};
    const std::string name = ObjectName(*FForm);
    return name.empty() ? std::string(FForm->metaObject()->className()) : name;
  }
  std::vector<std::string> MLStringProperties() const override {
    return FForm ? TMLWidgetComponent(*FForm).MLStringProperties() : std::vector<std::string>();
  }
  std::string MLGetText(const std::string& P) const override {
    return FForm ? TMLWidgetComponent(*FForm).MLGetText(P) : std::string();
  }
  void MLSetText(const std::string& P, const std::string& AValue) override {
    if (FForm) TMLWidgetComponent(*FForm).MLSetText(P, AValue);
  }

  void MLForEachComponent(const std::function<void(IMLComponent&)>& AVisit) override {
    if (!FForm) return;
    // A recursive list of bare pointers taken before the first visit: objects created during the
    // walk are not visited, and the visitor must not delete those still ahead.
    const QList<QObject*> objects = FForm->findChildren<QObject*>();
    for (QObject* object : objects) {
      if (InsideOtherWindow(*object, *FForm)) continue;
      if (auto* widget = qobject_cast<QWidget*>(object)) {
        // Lives only for this visit, so the visitor must not keep the reference. Objects without a
        // name arrive with an empty MLName.
        TMLWidgetComponent component(*widget);
        AVisit(component);
      } else if (auto* action = qobject_cast<QAction*>(object)) {
        TMLActionComponent component(*action);
        AVisit(component);
      }
    }
  }

  // Stops repainting while many texts change. Calls are not counted: a single MLEnableAlign turns
  // updates on again.
  void MLDisableAlign() override {
    if (FForm) FForm->setUpdatesEnabled(false);
  }
  void MLEnableAlign() override {
    if (!FForm) return;
    FForm->setUpdatesEnabled(true);
    // New texts change size hints, so the layout is brought up to date before the repaint.
    if (FForm->layout()) FForm->layout()->activate();
    FForm->update();
  }

private:
  QPointer<QWidget> FForm;
};

}  // namespace

std::unique_ptr<IMLForm> MLWidgetForm(QWidget* AForm) { return std::make_unique<TMLWidgetForm>(AForm); }

void MLTranslateForm(QWidget* AForm) {
  if (!MLTranslator || !AForm) return;
  // The adapter lives on the stack for this one call.
  TMLWidgetForm form(AForm);
  MLTranslator->TranslateForm(form);
}
