// THashList: a map from UTF-16 keys to key items, each a TList of values,
// in a fixed number of buckets. It is the base of several registries and
// caches, whose descendants change the hash and the key comparison (to make
// keys case-insensitive, for example) and the class of their key items.
//
// The last lookup is cached (key, bucket and result), so the common
// "Contains, then Find" or "Find, then FindOrAdd" pattern costs one walk.
// Nothing locks: a hash list belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers/kxLists.h"

namespace tamrel {

class THashItem;
class THashList;

// One key and its values (the list's items; the key item never releases
// them unless told to). A key item lives in its bucket's chain, which holds
// its birth reference; Destroy (or the hash list's Remove) unlinks it at once
// and drops that reference, while other holders may keep the object.
class TKeyItem : public TList {
public:
  TKeyItem(THashItem* bucket, const UString& key) : fBucket(bucket), fKey(key) {}

  // The hash list of the item's bucket; nil once the item is unlinked.
  THashList* Owner() const noexcept;
  const UString& Key() const noexcept { return fKey; }
  // A field for the item's users; the hash list never touches it.
  void* UserData() const noexcept { return fUserData; }
  void SetUserData(void* data) noexcept { fUserData = data; }

  // The destroy request: unlinks the item and drops the chain's reference.
  // Nothing happens for an item that is no longer linked.
  void Destroy();

  void Cleanup() override;

private:
  friend class THashItem;
  friend class THashList;
  THashItem* fBucket;
  TKeyItem* fPrev = nullptr;
  TKeyItem* fNext = nullptr;
  UString fKey;
  void* fUserData = nullptr;
  bool fLinked = false;
};

// One bucket: the key items that fall into it, oldest first.
class THashItem : public TRefObject {
public:
  explicit THashItem(THashList* owner) : fOwner(owner) {}

  THashList* Owner() const noexcept { return fOwner; }
  TKeyItem* First() const noexcept { return fFirst; }
  TKeyItem* Last() const noexcept { return fLast; }

  // Destroys every key item in turn (their values are not released).
  void Cleanup() override;

private:
  friend class TKeyItem;
  friend class THashList;
  // Appends an item at the end of the chain, which takes over its reference.
  void Link(TRef<TKeyItem> item);
  void Unlink(TKeyItem* item);

  THashList* fOwner;
  TKeyItem* fFirst = nullptr;
  TKeyItem* fLast = nullptr;
};

class THashList : public TRefObject {
public:
  // Called for every key item of ForEach; setting stop ends the walk after
  // this call.
  using TCallback = void (*)(void* data, THashList* list, TKeyItem* item, bool& stop);

  // A bucket count of 0 or less is taken as 1.
  explicit THashList(int32_t bucketCount);

  // Destroys the buckets, the last first.
  void Cleanup() override;

  // The ELF hash over the low byte of every UTF-16 unit (28 bits).
  virtual uint32_t Hash(const UString& key);
  // The bucket at hash modulo the bucket count, made on first use.
  virtual THashItem* BucketFor(uint32_t hash);
  // Makes the key item for a new key; descendants make their own class.
  virtual TRef<TKeyItem> NewKeyItem(THashItem* bucket, const UString& key);
  // Empties the lookup cache when it holds this item.
  virtual void ForgetItem(TKeyItem* item);
  // Exact equality of the code units.
  virtual bool SameKey(const UString& a, const UString& b);
  virtual bool Contains(const UString& key);
  // The key's item, appended to its bucket when missing.
  virtual TKeyItem* FindOrAdd(const UString& key);
  virtual TKeyItem* FindOrAddEx(const UString& key, bool& added);
  // The key's item or nil.
  virtual bool Find(const UString& key, TKeyItem*& item);

  // Destroys the key's item (its values are not released); true when found.
  bool Remove(const UString& key);
  // The same, first releasing the item's values when asked.
  bool RemoveItem(const UString& key, bool releaseValues);
  // Destroys every key item, releasing their values when asked; the buckets
  // stay.
  void Clear(bool releaseValues);
  // Calls back for every key item, buckets from the last to the first and
  // items oldest first; answers the number of calls (0 without a callback).
  // The callback may destroy the item it is given.
  int32_t ForEach(TCallback callback, void* data);
  // Appends every key item, in ForEach order, to the list (no references
  // are added).
  void CollectItems(TList* list);

  int32_t BucketCount() const noexcept { return static_cast<int32_t>(fBuckets.size()); }
  // The bucket at an index, nil while no key has fallen into it.
  THashItem* BucketAt(int32_t index) const noexcept;

protected:
  // The cached lookup: the key's item or nil.
  TKeyItem* Lookup(const UString& key);

private:
  static void CollectOne(void* data, THashList* list, TKeyItem* item, bool& stop);

  std::vector<TRef<THashItem>> fBuckets;
  UString fLastKey;
  THashItem* fLastBucket = nullptr;  // nil: nothing cached
  TKeyItem* fLastItem = nullptr;
  TList* fCollectTarget = nullptr;
};

}  // namespace tamrel
