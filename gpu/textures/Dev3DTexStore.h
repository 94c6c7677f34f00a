// The GPU textures of images, cached with the image: every image's bitmap
// store carries a list of attached objects (its tags), where two kinds of
// cache live. TTexStore serves the slide drawer: a small hash table keyed by
// the texture source (one per drawing context) and the drawing parameters,
// guarded by a lock because one image is drawn by several threads (the
// preview and the encoder). TImageTexStore serves the form drawer on the
// main thread: one TImageTex per texture manager. Both keep a texture per
// drawing context, so an image drawn in two windows has one in each.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/threads/kpThreads2.h"
#include "gpu/textures/Dev3DExt2.h"

namespace tamrel {

class TImage;
class T3DScreen;

// A drawing context's key into the caches: its screen and its own texture
// manager.
class TTextureSource : public TRefObject {
 public:
  explicit TTextureSource(T3DScreen* screen);
  void Cleanup() override;
  T3DScreen* Screen() const noexcept { return fScreen; }
  TTextureManager6* Manager() const noexcept { return fManager.Get(); }

 private:
  T3DScreen* fScreen;  // not referenced
  TRef<TTextureManager6> fManager;
};

// Level and columns in one value (level in the low half); rows, the tiled
// flag (byte 4) and the premultiplied flag (byte 5) in the other.
struct TTexKey {
  int64_t LevelColumns = 0;
  int64_t RowsFlags = 0;

  static TTexKey Make(int32_t level, int32_t columns, int32_t rows, bool tiled, bool premultiplied) noexcept;
  int32_t Level() const noexcept { return static_cast<int32_t>(static_cast<uint32_t>(LevelColumns)); }
  int32_t Columns() const noexcept { return static_cast<int32_t>(static_cast<uint32_t>(LevelColumns >> 32)); }
  int32_t Rows() const noexcept { return static_cast<int32_t>(static_cast<uint32_t>(RowsFlags)); }
  bool Tiled() const noexcept { return ((RowsFlags >> 32) & 0xFF) != 0; }
  bool Premultiplied() const noexcept { return ((RowsFlags >> 40) & 0xFF) != 0; }
};

class TTexItem : public TRefObject {
 public:
  TTexItem(TTextureManager6* manager, TRef<TMultiTexture6> texture, const TTexKey& key) noexcept;
  void Cleanup() override;
  // Same manager, level and flags; the grid only counts for tiled ones.
  bool Matches(const TTextureManager6* manager, const TTexKey& key) const noexcept;

  TTextureManager6* Manager() const noexcept { return fManager; }
  TMultiTexture6* Texture() const noexcept { return fTexture.Get(); }
  int32_t Level() const noexcept { return fLevel; }

 private:
  friend class TTexStore;
  TTextureManager6* fManager;  // not owned
  TRef<TMultiTexture6> fTexture;
  int32_t fLevel;
  int32_t fColumns, fRows;
  bool fTiled, fPremultiplied;
  TTexItem* fNext = nullptr;  // the bucket chain owns its items
};

class TTexStore : public TRefObject {
 public:
  static constexpr int32_t kBuckets = 8;

  TTexStore();
  void Cleanup() override;

  // The image's texture for the source and key: found under the lock, or
  // decoded and made outside it, a second lookup deciding a race between
  // threads. Nil when the level cannot be decoded (tried again next time).
  // The texture belongs to the store.
  static TMultiTexture6* GetTexture(TTextureSource* source, TImage* image, const TTexKey& key);
  // Frees every texture of the image made for the source; makes no store.
  static void RemoveSource(TTextureSource* source, TImage* image);

  // Items in one bucket, head first.
  int32_t BucketCount(int32_t bucket) const;
  int32_t ItemCount() const;
  static int32_t BucketOf(int32_t level) noexcept;

 private:
  TTexItem* Find(const TTextureManager6* manager, const TTexKey& key) const noexcept;

  TRef<TCriticalSection> fLock;
  std::array<TTexItem*, kBuckets> fBuckets{};
};

// The image store's TTexStore, made and attached when create is set and
// there is none; nil otherwise. The store keeps it.
TTexStore* GetTexStore(TImage* image, bool create);

class TImageTexStore;

// A texture of the form drawer, listed in its image's store.
class TImageTex : public TMultiTexture6 {
 public:
  // Appends itself to the store, which keeps the birth reference: freeing
  // the texture (dropping that reference) takes it out of the store again.
  TImageTex(TTextureManager6* manager, TImageTexStore* store);
  void Cleanup() override;
  TImageTexStore* Store() const noexcept { return fStore; }
  int32_t StoreIndex() const noexcept { return fStoreIndex; }

 private:
  friend class TImageTexStore;
  TImageTexStore* fStore;
  int32_t fStoreIndex = -1;
};

class TImageTexStore : public TRefObject {
 public:
  void Cleanup() override;
  // The texture made for the manager; textures whose manager is gone are
  // dropped on the way.
  TImageTex* Find(TTextureManager6* manager);
  // Found, or made from the image's full-size bitmap.
  TImageTex* GetImageTex(TTextureManager6* manager, TImage* image);

  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  TImageTex* ItemAt(int32_t index) const noexcept;

 private:
  friend class TImageTex;
  void Append(TImageTex* texture);
  void Remove(TImageTex* texture) noexcept;

  std::vector<TImageTex*> fItems;  // each holds the store's reference
};

// The image store's TImageTexStore, made and attached when there is none.
TImageTexStore* GetImageTexStore(TImage* image);
TImageTex* GetImageTex(TTextureManager6* manager, TImage* image);

}  // namespace tamrel
