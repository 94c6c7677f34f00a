// Image stores remembered under byte-string keys, so that pictures a control
// builds once can be found again by name. The cache never keeps a store
// alive: each entry is a TImageLink carried as a tag of its store, and when
// the store is cleaned up the link goes with it and unhooks itself.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"

namespace tamrel {

class TBitmapStore;
class TImage;
class TImageCache;

class TImageLink : public TRefObject {
public:
  TImageLink(TImageCache* cache, uint32_t hash, const TByteString& key);
  // Unhooks the link from its cache (when still in one), then forgets the
  // key and the store.
  void Cleanup() override;

  const TByteString& Key() const noexcept { return fKey; }
  TBitmapStore* Store() const noexcept { return fStore; }

private:
  friend class TImageCache;
  TImageLink* fNext = nullptr;
  TImageCache* fCache;
  uint32_t fHash;
  TByteString fKey;
  TBitmapStore* fStore = nullptr;  // no reference held
};

// Main thread only; the stores' tag locks guard attaching and detaching.
class TImageCache : public TRefObject {
public:
  // Clears the cache.
  void Cleanup() override;

  // Whether the key was present; its link is detached from its store.
  virtual bool Remove(const TByteString& key);
  // Moves the key's link (made when missing) to the store's tags.
  virtual void Put(const TByteString& key, TBitmapStore* store);
  // The store of the key, or nil.
  virtual TBitmapStore* Get(const TByteString& key);
  // Detaches and releases every link.
  void Clear();

  int32_t Count() const noexcept { return fCount; }
  int32_t BucketCount() const noexcept { return static_cast<int32_t>(fBuckets.size()); }

private:
  friend class TImageLink;
  TImageLink* Find(const TByteString& key, bool create);
  void Grow();
  void Unhook(TImageLink* link);

  std::vector<TImageLink*> fBuckets;  // empty or a power of two
  int32_t fCount = 0;
};

// Put of the image's store, or Remove for nil.
void SetCachedImage(TImageCache* cache, const TByteString& key, TImage* image);
// A new image over the cached store, or nil.
TRef<TImage> GetCachedImage(TImageCache* cache, const TByteString& key);

// The selection theme's pictures, as their file bytes.
TByteString SelectionShadeLeft();   // 7 x 256 BMP, 8-bit palette
TByteString SelectionShadeRight();  // 7 x 256 BMP, 8-bit palette
TByteString SelectionFrame();       // 139 x 125 PNG

}  // namespace tamrel
