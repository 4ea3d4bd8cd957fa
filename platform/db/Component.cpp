/*
 * Maintains two kinds of links between components, ownership and free notification, each stored on
 * both sides. The destructor takes them apart in a fixed order: watchers are told, watched
 * components forget this one, children are freed, and last the owner lets go.
 */
#include "platform/db/Component.h"

#include <algorithm>
#include <cctype>

#include "platform/db/DBConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Win1252.h"

namespace {

bool IsIdentifier(const std::string& name) {
  if (name.empty()) return false;
  // The character functions are undefined for negative values, hence the casts to unsigned char.
  const auto isStart = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
  if (!isStart(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return isStart(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
  });
}

}  // namespace

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  FState.Destroying = true;
  // Walks a copy, because a Notification override may call RemoveFreeNotification and change
  // FWatchers.
  for (TComponent* watcher : std::vector<TComponent*>(FWatchers)) {
    // Unlinked before the call, so the watcher no longer lists this component when told.
    Unlink(watcher->FWatched, this);
    watcher->Notification(this, opRemove);
  }
  FWatchers.clear();
  for (TComponent* watched : FWatched) Unlink(watched->FWatchers, this);
  FWatched.clear();
  while (!FComponents.empty()) delete FComponents.back();
  // Also what ends the owner's delete loop: each freed child takes itself out of FComponents.
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name) {
  if (name == FName) return;
  if (!name.empty() && !IsIdentifier(name)) throw EDatabaseError(Format(dbtext::SInvalidName, {name}));
  if (!name.empty() && FOwner) {
    const TComponent* other = FOwner->FindComponent(name);
    if (other && other != this) throw EDatabaseError(Format(dbtext::SDuplicateComponentName, {name}));
  }
  FName = name;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // Unnamed components share the empty name, so it finds none.
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, name)) return c;
  return nullptr;
}

void TComponent::FreeNotification(TComponent* other) {
  if (!other || other == this) return;
  // Asking twice leaves one link and so one notification.
  if (std::find(other->FWatchers.begin(), other->FWatchers.end(), this) != other->FWatchers.end()) return;
  other->FWatchers.push_back(this);
  FWatched.push_back(other);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (!other) return;
  Unlink(other->FWatchers, this);
  Unlink(FWatched, other);
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::InsertComponent(TComponent* child) {
  child->FOwner = this;
  FComponents.push_back(child);
  // Runs inside the child's base constructor: an override sees a child without a name and with its
  // derived part not yet built.
  Notification(child, opInsert);
}

void TComponent::RemoveComponent(TComponent* child) {
  Unlink(FComponents, child);
  child->FOwner = nullptr;
  // An owner that is itself going away is not told about its children.
  if (!FState.Destroying) Notification(child, opRemove);
}

void TComponent::Unlink(std::vector<TComponent*>& list, TComponent* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
