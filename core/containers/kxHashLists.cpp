/*
 * Keeps key items in per-bucket doubly linked chains and caches the last lookup so repeated
 * queries on one key walk a chain once. THashList hashes a key to a bucket it creates on first
 * use, and Lookup walks that chain with SameKey. THashItem links and unlinks key items. Every
 * unlink reports to the owner's ForgetItem, which keeps the cache from pointing at an item that
 * has left. A chain holds each linked item's reference without a TRef, taken over in Link and
 * given up in TKeyItem::Destroy.
 */
#include "core/containers/kxHashLists.h"

#include "core/text/kxStringUtils.h"

namespace tamrel {

// --- TKeyItem ---

THashList* TKeyItem::Owner() const noexcept { return fBucket ? fBucket->Owner() : nullptr; }

// Unlinking comes first so that neither the chain nor the lookup cache points at the item when its
// reference is dropped, which may end the object.
void TKeyItem::Destroy() {
  if (!fLinked) return;
  fBucket->Unlink(this);
  TRefObject::Free(this);
}

void TKeyItem::Cleanup() {
  // Reached with the item still linked only when a holder dropped the
  // chain's reference itself; the chain must not keep a dead item.
  if (fLinked) fBucket->Unlink(this);
  // The base cleanup frees the storage of the item's values without releasing them.
  TList::Cleanup();
}

// --- THashItem ---

void THashItem::Link(TRef<TKeyItem> reference) {
  // Detach takes the reference out of the TRef so it is not dropped when the parameter goes; from
  // here on the chain holds it through the raw links.
  TKeyItem* item = reference.Detach();
  item->fBucket = this;
  item->fPrev = fLast;
  item->fNext = nullptr;
  if (fLast)
    fLast->fNext = item;
  else
    fFirst = item;
  fLast = item;
  item->fLinked = true;
}

// Fixes the neighbours, or the chain ends when the item was first or last, so the chain stays
// consistent in either direction.
void THashItem::Unlink(TKeyItem* item) {
  if (item->fPrev)
    item->fPrev->fNext = item->fNext;
  else
    fFirst = item->fNext;
  if (item->fNext)
    item->fNext->fPrev = item->fPrev;
  else
    fLast = item->fPrev;
  item->fPrev = item->fNext = nullptr;
  item->fLinked = false;
  item->fBucket = nullptr;
  // Runs after fBucket is cleared and goes through this bucket's own owner, so the cache forgets
  // the item even though the item no longer knows its list.
  fOwner->ForgetItem(item);
}

void THashItem::Cleanup() {
  while (fFirst) fFirst->Destroy();
  TRefObject::Cleanup();
}

// --- THashList ---

THashList::THashList(int32_t bucketCount) : fBuckets(static_cast<std::size_t>(bucketCount > 0 ? bucketCount : 1)) {}

void THashList::Cleanup() {
  // Resetting drops the list's reference to each bucket; the cache is cleared next because its
  // pointers lead into those buckets.
  for (auto bucket = fBuckets.rbegin(); bucket != fBuckets.rend(); ++bucket) bucket->Reset();
  fLastBucket = nullptr;
  fLastItem = nullptr;
  TRefObject::Cleanup();
}

uint32_t THashList::Hash(const UString& key) { return ElfHashWideLowBytes(key); }

THashItem* THashList::BucketFor(uint32_t hash) {
  // The modulo picks the bucket, for example hash 100 with 7 buckets gives bucket 2; an empty slot
  // gets its bucket now.
  TRef<THashItem>& bucket = fBuckets[hash % fBuckets.size()];
  if (!bucket) bucket = MakeRef<THashItem>(this);
  return bucket.Get();
}

TRef<TKeyItem> THashList::NewKeyItem(THashItem* bucket, const UString& key) { return MakeRef<TKeyItem>(bucket, key); }

void THashList::ForgetItem(TKeyItem* item) {
  if (item != fLastItem) return;
  // Clearing fLastBucket is what marks the cache empty; Lookup tests it before comparing keys.
  fLastItem = nullptr;
  fLastBucket = nullptr;
  fLastKey.clear();
}

bool THashList::SameKey(const UString& a, const UString& b) { return a == b; }

TKeyItem* THashList::Lookup(const UString& key) {
  // The cache answers for the very same key only, whatever SameKey says.
  if (fLastBucket && key == fLastKey) return fLastItem;
  // A miss is cached as well, with a nil item and the key's bucket, which FindOrAddEx relies on to
  // append without hashing again.
  fLastKey = key;
  fLastBucket = BucketFor(Hash(key));
  fLastItem = nullptr;
  for (TKeyItem* item = fLastBucket->First(); item; item = item->fNext) {
    if (SameKey(item->Key(), key)) {
      fLastItem = item;
      break;
    }
  }
  return fLastItem;
}

bool THashList::Contains(const UString& key) { return Lookup(key) != nullptr; }

TKeyItem* THashList::FindOrAdd(const UString& key) {
  bool added = false;
  return FindOrAddEx(key, added);
}

TKeyItem* THashList::FindOrAddEx(const UString& key, bool& added) {
  added = false;
  if (TKeyItem* item = Lookup(key)) return item;
  // After a miss, Lookup left fLastBucket at the key's bucket. fLastItem is taken before the move
  // because the TRef is empty once Link owns the reference, and setting it keeps the cached answer
  // for this key correct.
  TRef<TKeyItem> item = NewKeyItem(fLastBucket, key);
  fLastItem = item.Get();
  fLastBucket->Link(std::move(item));
  added = true;
  return fLastItem;
}

bool THashList::Find(const UString& key, TKeyItem*& item) {
  item = Lookup(key);
  return item != nullptr;
}

bool THashList::Remove(const UString& key) { return RemoveItem(key, false); }

bool THashList::RemoveItem(const UString& key, bool releaseValues) {
  TKeyItem* found = Lookup(key);
  if (!found) return false;
  // Held across the releases, which may remove the item themselves.
  TRef<TKeyItem> item = TRef<TKeyItem>::Share(found);
  if (releaseValues) item->ReleaseAll();
  item->Destroy();
  return true;
}

void THashList::Clear(bool releaseValues) {
  for (auto bucket = fBuckets.rbegin(); bucket != fBuckets.rend(); ++bucket) {
    if (!*bucket) continue;
    // Destroy unlinks the first item, so First() moves on each round; the shared reference keeps
    // the item alive while its values are released.
    while (TKeyItem* first = (*bucket)->First()) {
      TRef<TKeyItem> item = TRef<TKeyItem>::Share(first);
      if (releaseValues) item->ReleaseAll();
      item->Destroy();
    }
  }
}

int32_t THashList::ForEach(TCallback callback, void* data) {
  if (!callback) return 0;
  int32_t calls = 0;
  bool stop = false;
  // The stop flag is tested in both loops, so a callback that sets it ends the walk before the
  // next item and the next bucket.
  for (auto bucket = fBuckets.rbegin(); bucket != fBuckets.rend() && !stop; ++bucket) {
    if (!*bucket) continue;
    TKeyItem* item = (*bucket)->First();
    while (item && !stop) {
      TKeyItem* next = item->fNext;  // fetched first: the callback may destroy the item
      ++calls;
      callback(data, this, item, stop);
      item = next;
    }
  }
  return calls;
}

void THashList::CollectOne(void*, THashList* list, TKeyItem* item, bool&) {
  // The cast stores the item by its TRefObject address, as TList's object operations expect.
  list->fCollectTarget->Append(static_cast<TRefObject*>(item));
}

void THashList::CollectItems(TList* list) {
  // The guard's destructor clears fCollectTarget on every way out, including an exception from
  // Append, so no stale target outlives the call.
  struct TClearTarget {
    TList*& Target;
    ~TClearTarget() { Target = nullptr; }
  } clear{fCollectTarget};
  fCollectTarget = list;
  // The callback gets no data pointer and reaches the target through the list it is passed.
  ForEach(&CollectOne, nullptr);
}

THashItem* THashList::BucketAt(int32_t index) const noexcept {
  // Nil both for an index outside the vector and for a bucket not yet made.
  return index >= 0 && index < BucketCount() ? fBuckets[static_cast<std::size_t>(index)].Get() : nullptr;
}

}  // namespace tamrel
