// The component base of the dataset framework: a named object that may own
// other components and frees them with itself, and that tells interested
// components when it goes away.
//
// Ownership: a component created with an owner is freed by that owner's
// destructor (children in reverse order of creation) unless it was freed
// before; freeing a child removes it from its owner. Components without an
// owner belong to whoever created them.
//
// A component's destructor cannot run the virtual steps of a derived class;
// a class that must do work when freed (closing a dataset, disconnecting)
// does it in its own destructor, after calling Destroying().
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

enum TOperation { opInsert, opRemove };

// The component state flags that the framework reads.
struct TComponentState {
  bool Loading = false;     // its properties are being read
  bool Destroying = false;  // its destructor has begun
};

class TComponent : public TObject {
public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  // Raises EDatabaseError for a name that is not an identifier or that
  // another component of the same owner already has (case-insensitive).
  virtual void SetName(const std::string& name);

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(static_cast<std::size_t>(index)); }
  // The owned component of that name (case-insensitive), or nullptr.
  TComponent* FindComponent(const std::string& name) const;

  const TComponentState& ComponentState() const { return FState; }
  // Marks the start of reading properties; Loaded() ends it.
  void BeginLoading() { FState.Loading = true; }
  virtual void Loaded() { FState.Loading = false; }
  void Destroying() { FState.Destroying = true; }

  // Asks to be told (Notification with opRemove) when `other` is freed.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

protected:
  // Called for components inserted into or removed from this owner, and for
  // components this one asked to watch.
  virtual void Notification(TComponent* component, TOperation operation);

private:
  void InsertComponent(TComponent* child);
  void RemoveComponent(TComponent* child);
  static void Unlink(std::vector<TComponent*>& list, TComponent* item);

  TComponent* FOwner = nullptr;
  std::string FName;
  TComponentState FState;
  std::vector<TComponent*> FComponents;
  // Both directions of free notifications, so that neither side keeps a
  // pointer to a freed component.
  std::vector<TComponent*> FWatchers;
  std::vector<TComponent*> FWatched;
};
