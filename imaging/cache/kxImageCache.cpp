/*
 * Keeps a chained hash table from key to TImageLink whose bucket count is zero or a power of two,
 * so the hash masked by the size minus one picks a bucket. Find walks a chain and, when asked,
 * puts a new link at its head. Put and Remove hang that link on a store's tags or take it off it.
 * Remove then drops the link, whose Cleanup unhooks it. Clear takes the whole table out first, so
 * no clean-up walks a chain that is being freed.
 */
#include "imaging/cache/kxImageCache.h"

#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

// --- TImageLink ---

TImageLink::TImageLink(TImageCache* cache, uint32_t hash, const TByteString& key)
    : fCache(cache), fHash(hash), fKey(key) {}

// fCache is nil once Clear or Unhook has taken the link out, so a link that Clear releases does
// not touch the buckets again.
void TImageLink::Cleanup() {
  if (fCache) fCache->Unhook(this);
  fKey.Clear();
  fStore = nullptr;
  TRefObject::Cleanup();
}

// --- TImageCache ---

void TImageCache::Cleanup() {
  Clear();
  TRefObject::Cleanup();
}

void TImageCache::Clear() {
  // A moved-from vector is valid but unspecified; the clear makes it surely empty, so the cache
  // looks empty while the old chains are released.
  std::vector<TImageLink*> buckets = std::move(fBuckets);
  fBuckets.clear();
  fCount = 0;
  for (TImageLink* link : buckets) {
    while (link) {
      TImageLink* next = link->fNext;
      // Out of the cache first, so that its clean-up leaves the chains alone.
      link->fCache = nullptr;
      link->fNext = nullptr;
      if (link->fStore) RemoveTag(link->fStore, link);
      TRefObject::DropReference(link);
      link = next;
    }
  }
}

void TImageCache::Unhook(TImageLink* link) {
  if (!fBuckets.empty()) {
    // Holding the address of each next pointer lets the head and inner links be spliced out the
    // same way; the count falls only when the link was found.
    TImageLink** slot = &fBuckets[link->fHash & (fBuckets.size() - 1)];
    while (*slot && *slot != link) slot = &(*slot)->fNext;
    if (*slot) {
      *slot = link->fNext;
      --fCount;
    }
  }
  link->fNext = nullptr;
  link->fCache = nullptr;
}

void TImageCache::Grow() {
  std::vector<TImageLink*> old = std::move(fBuckets);
  // The first table has 32 buckets and each later one twice as many; relinking at the heads
  // reverses each chain, and Find does not depend on chain order.
  fBuckets.assign(old.empty() ? 32 : old.size() * 2, nullptr);
  const std::size_t mask = fBuckets.size() - 1;
  for (TImageLink* link : old) {
    while (link) {
      TImageLink* next = link->fNext;
      TImageLink*& head = fBuckets[link->fHash & mask];
      link->fNext = head;
      head = link;
      link = next;
    }
  }
}

TImageLink* TImageCache::Find(const TByteString& key, bool create) {
  const uint32_t hash = key.Hash();
  if (fBuckets.empty() && !create) return nullptr;
  if (!fBuckets.empty()) {
    for (TImageLink* link = fBuckets[hash & (fBuckets.size() - 1)]; link; link = link->fNext)
      if (link->fHash == hash && link->fKey == key) return link;
  }
  if (!create) return nullptr;
  // Keeps at most one link per bucket: an empty table (0 >= 0) grows to 32 buckets, and a 33rd key
  // into 32 buckets first doubles them to 64.
  if (fCount >= static_cast<int32_t>(fBuckets.size())) Grow();
  auto* link = new TImageLink(this, hash, key);
  TImageLink*& head = fBuckets[hash & (fBuckets.size() - 1)];
  link->fNext = head;
  head = link;
  ++fCount;
  return link;
}

TBitmapStore* TImageCache::Get(const TByteString& key) {
  TImageLink* link = Find(key, false);
  return link ? link->fStore : nullptr;
}

void TImageCache::Put(const TByteString& key, TBitmapStore* store) {
  if (!store) {
    Remove(key);
    return;
  }
  TImageLink* link = Find(key, true);
  if (link->fStore == store) return;
  // The link's one reference moves from the old store's tags to the new one's.
  if (link->fStore) RemoveTag(link->fStore, link);
  link->fStore = store;
  store->AddTag(link);
}

bool TImageCache::Remove(const TByteString& key) {
  TImageLink* link = Find(key, false);
  if (!link) return false;
  if (link->fStore) RemoveTag(link->fStore, link);
  link->fStore = nullptr;
  TRefObject::DropReference(link);  // its clean-up unhooks it
  return true;
}

void SetCachedImage(TImageCache* cache, const TByteString& key, TImage* image) {
  if (!cache) return;
  if (image && image->Store())
    cache->Put(key, image->Store());
  else
    cache->Remove(key);
}

TRef<TImage> GetCachedImage(TImageCache* cache, const TByteString& key) {
  TBitmapStore* store = cache ? cache->Get(key) : nullptr;
  return store ? MakeRef<TImage>(store) : nullptr;
}

TByteString SelectionShadeLeft() { return EmbeddedPicture(TEmbeddedPicture::SelectionShadeLeft); }
TByteString SelectionShadeRight() { return EmbeddedPicture(TEmbeddedPicture::SelectionShadeRight); }
TByteString SelectionFrame() { return EmbeddedPicture(TEmbeddedPicture::SelectionFrame); }

}  // namespace tamrel
