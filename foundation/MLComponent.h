// The translator's view of a window: a tree of named components, each with
// a few string properties. The translator walks it to remember, restore
// and translate the texts a user sees; a toolkit adapter (for instance the
// Qt one in foundation/ui) supplies the tree. Texts are Windows-1252 bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One component: a control, a menu item, an action or the window itself.
class IMLComponent {
public:
  virtual ~IMLComponent() = default;

  // The component's name; a component without a name is never touched.
  virtual std::string MLName() const = 0;
  // True for a translator component, which the walk leaves alone.
  virtual bool MLIsTranslator() const { return false; }
  // Names of the component's string properties in declaration order
  // ("Caption", "Hint", "Text", ...). Properties that hold lists of texts
  // (items, lines) do not belong here.
  virtual std::vector<std::string> MLStringProperties() const = 0;
  virtual std::string MLGetText(const std::string& APropName) const = 0;
  virtual void MLSetText(const std::string& APropName, const std::string& AValue) = 0;
};

// A window and the components it owns.
class IMLForm : public IMLComponent {
public:
  // Calls AVisit for every component the window owns directly (for a
  // toolkit without an owner notion: every named descendant), in a stable
  // order. The window itself is not visited.
  virtual void MLForEachComponent(const std::function<void(IMLComponent&)>& AVisit) = 0;
  // Texts change size; a window may hold its layout while they change.
  virtual void MLDisableAlign() {}
  virtual void MLEnableAlign() {}
};
