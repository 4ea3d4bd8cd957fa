// Owning collections of items, and the named-item collections on which field
// and index definitions stand: a definition collection knows its dataset,
// whether it reflects the dataset's current structure (Updated), and finds
// its items by name without regard to case.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDataSet;
class TCollection;

class TCollectionItem {
public:
  virtual ~TCollectionItem() = default;
  TCollection* Collection() const { return FCollection; }
  int Index() const;
  // Moves the item within its collection.
  void SetIndex(int index);
  int ID() const { return FID; }
  virtual std::string DisplayName() const;

protected:
  // Tells the collection that this item changed.
  void Changed();

private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = 0;
};

class TCollection {
public:
  explicit TCollection(std::string className) : FClassName(std::move(className)) {}
  virtual ~TCollection() = default;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  const std::string& ClassName() const { return FClassName; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TCollectionItem* GetItem(int index) const;
  void Clear();
  void Delete(int index);
  // Takes the item; -1 appends.
  TCollectionItem* Insert(std::unique_ptr<TCollectionItem> item, int position = -1);

  // Changes inside a BeginUpdate/EndUpdate pair are announced once, at the
  // last EndUpdate.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

protected:
  // Called after a change (item nullptr: the whole collection).
  virtual void Changed(TCollectionItem* item);

private:
  friend class TCollectionItem;
  void ItemChanged(TCollectionItem* item);

  std::string FClassName;
  std::vector<std::unique_ptr<TCollectionItem>> FItems;
  int FUpdateCount = 0;
  int FNextID = 0;
};

class TNamedItem : public TCollectionItem {
public:
  const std::string& Name() const { return FName; }
  // Raises SDuplicateName when another item of a definition collection has
  // the name (case-insensitive).
  void SetName(const std::string& name);
  std::string DisplayName() const override { return FName; }

private:
  std::string FName;
};

class TDefCollection : public TCollection {
public:
  TDefCollection(TDataSet* dataSet, std::string className);
  TDataSet* DataSet() const { return FDataSet; }
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool value) { FUpdated = value; }
  // Position of the item with that name (case-insensitive), or -1.
  int IndexOf(const std::string& name) const;
  TNamedItem* Find(const std::string& name) const;
  std::vector<std::string> GetItemNames() const;
  // Told after every announced change; datasets use it to mark their
  // definitions changed.
  std::function<void(TDefCollection*)> OnUpdate;

protected:
  void Changed(TCollectionItem* item) override;

private:
  TDataSet* FDataSet;
  bool FUpdated = false;
};
