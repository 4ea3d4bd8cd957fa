/*
 * Keeps owned items in order and sends every change through ItemChanged, which passes it to the
 * virtual Changed unless an update block is open. A TDefCollection ends that path in OnUpdate.
 * Items find their way back through FCollection, set by Insert, and their position is searched
 * for, not stored.
 */
#include "platform/db/Collections.h"

#include <algorithm>

#include "platform/db/DBConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Win1252.h"

int TCollectionItem::Index() const {
  if (!FCollection) return -1;
  for (int i = 0; i < FCollection->Count(); ++i)
    if (FCollection->GetItem(i) == this) return i;
  return -1;
}

void TCollectionItem::SetIndex(int index) {
  const int current = Index();
  // An item outside a collection, or already in place, changes nothing and announces nothing.
  if (current < 0 || index == current) return;
  auto& items = FCollection->FItems;
  index = std::clamp(index, 0, FCollection->Count() - 1);
  // Ownership is taken out first, since erasing a filled slot would delete the item. The index is
  // the final position: in A B C, moving 0 to 2 gives B C A.
  std::unique_ptr<TCollectionItem> self = std::move(items[static_cast<std::size_t>(current)]);
  items.erase(items.begin() + current);
  items.insert(items.begin() + index, std::move(self));
  Changed();
}

std::string TCollectionItem::DisplayName() const { return ""; }

void TCollectionItem::Changed() {
  if (FCollection) FCollection->ItemChanged(this);
}

TCollectionItem* TCollection::GetItem(int index) const {
  if (index < 0 || index >= Count()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return FItems[static_cast<std::size_t>(index)].get();
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  ItemChanged(nullptr);
}

void TCollection::Delete(int index) {
  // Called only for its range check, which throws before anything is erased.
  GetItem(index);
  FItems.erase(FItems.begin() + index);
  ItemChanged(nullptr);
}

TCollectionItem* TCollection::Insert(std::unique_ptr<TCollectionItem> item, int position) {
  item->FCollection = this;
  // The counter only rises, so an ID is not given out again after Delete or Clear.
  item->FID = FNextID++;
  TCollectionItem* raw = item.get();
  if (position < 0 || position >= Count())
    FItems.push_back(std::move(item));
  else
    FItems.insert(FItems.begin() + position, std::move(item));
  ItemChanged(nullptr);
  return raw;
}

void TCollection::EndUpdate() {
  // A surplus EndUpdate is ignored. The last one announces even when nothing changed in between.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed(nullptr);
}

void TCollection::Changed(TCollectionItem*) {}

void TCollection::ItemChanged(TCollectionItem* item) {
  if (FUpdateCount == 0) Changed(item);
}

void TNamedItem::SetName(const std::string& name) {
  if (name == FName) return;
  if (auto* defs = dynamic_cast<TDefCollection*>(Collection())) {
    const int other = defs->IndexOf(name);
    // Finding the item itself is allowed, so "id" can be renamed to "ID".
    if (other >= 0 && defs->GetItem(other) != this)
      throw EDatabaseError(Format(dbtext::SDuplicateName, {name, defs->ClassName()}));
  }
  FName = name;
  Changed();
}

TDefCollection::TDefCollection(TDataSet* dataSet, std::string className)
    : TCollection(std::move(className)), FDataSet(dataSet) {}

// The cast is unchecked: every item in the collection must be a TNamedItem.
int TDefCollection::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(static_cast<TNamedItem*>(GetItem(i))->Name(), name)) return i;
  return -1;
}

TNamedItem* TDefCollection::Find(const std::string& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : static_cast<TNamedItem*>(GetItem(i));
}

std::vector<std::string> TDefCollection::GetItemNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < Count(); ++i) names.push_back(static_cast<TNamedItem*>(GetItem(i))->Name());
  return names;
}

void TDefCollection::Changed(TCollectionItem*) {
  if (OnUpdate) OnUpdate(this);
}
