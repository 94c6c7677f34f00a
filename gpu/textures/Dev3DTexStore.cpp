#include "gpu/textures/Dev3DTexStore.h"

#include <algorithm>

#include "core/containers/kxLists.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

namespace {

// The first attached object of class T, made and attached when there is
// none and create is set; under the store's tag lock.
template <class T>
T* AttachedOfClass(TImage* image, bool create) {
  TBitmapStore* store = image ? image->Store() : nullptr;
  if (!store) return nullptr;
  T* found = nullptr;
  TList* tags = store->LockTags(create);
  if (tags) {
    for (int32_t i = 0; i < tags->Count() && !found; ++i)
      found = dynamic_cast<T*>(static_cast<TRefObject*>(tags->ItemAt(i)));
    if (!found && create) {
      found = MakeRef<T>().Detach();  // the tag list keeps it
      tags->Append(found);
    }
  }
  store->UnlockTags();
  return found;
}

void FreeChain(TTexItem* item, TTexItem* TTexItemNext(TTexItem*)) {
  while (item) {
    TTexItem* next = TTexItemNext(item);
    TRefObject::DropReference(item);
    item = next;
  }
}

}  // namespace

// --- TTextureSource ---

TTextureSource::TTextureSource(T3DScreen* screen) : fScreen(screen), fManager(MakeRef<TTextureManager6>(screen)) {}

void TTextureSource::Cleanup() {
  fManager.Reset();
  fScreen = nullptr;
  TRefObject::Cleanup();
}

// --- TTexKey, TTexItem ---

TTexKey TTexKey::Make(int32_t level, int32_t columns, int32_t rows, bool tiled, bool premultiplied) noexcept {
  TTexKey key;
  key.LevelColumns = static_cast<int64_t>((uint64_t{static_cast<uint32_t>(columns)} << 32) | static_cast<uint32_t>(level));
  key.RowsFlags = static_cast<int64_t>((uint64_t{premultiplied ? 1u : 0u} << 40) | (uint64_t{tiled ? 1u : 0u} << 32) |
                                       static_cast<uint32_t>(rows));
  return key;
}

TTexItem::TTexItem(TTextureManager6* manager, TRef<TMultiTexture6> texture, const TTexKey& key) noexcept
    : fManager(manager),
      fTexture(std::move(texture)),
      fLevel(key.Level()),
      fColumns(key.Columns()),
      fRows(key.Rows()),
      fTiled(key.Tiled()),
      fPremultiplied(key.Premultiplied()) {}

void TTexItem::Cleanup() {
  fTexture.Reset();
  TRefObject::Cleanup();
}

bool TTexItem::Matches(const TTextureManager6* manager, const TTexKey& key) const noexcept {
  if (manager != fManager || key.Level() != fLevel || key.Tiled() != fTiled || key.Premultiplied() != fPremultiplied)
    return false;
  // The grid only shapes tiled textures.
  return !fTiled || (key.Columns() == fColumns && key.Rows() == fRows);
}

// --- TTexStore ---

TTexStore::TTexStore() : fLock(MakeRef<TCriticalSection>()) {}

void TTexStore::Cleanup() {
  for (TTexItem*& head : fBuckets) {
    TTexItem* chain = std::exchange(head, nullptr);
    FreeChain(chain, [](TTexItem* item) { return item->fNext; });
  }
  fLock.Reset();
  TRefObject::Cleanup();
}

int32_t TTexStore::BucketOf(int32_t level) noexcept { return ((level % kBuckets) + kBuckets) % kBuckets; }

TTexItem* TTexStore::Find(const TTextureManager6* manager, const TTexKey& key) const noexcept {
  for (TTexItem* item = fBuckets[static_cast<std::size_t>(BucketOf(key.Level()))]; item; item = item->fNext)
    if (item->Matches(manager, key)) return item;
  return nullptr;
}

TMultiTexture6* TTexStore::GetTexture(TTextureSource* source, TImage* image, const TTexKey& key) {
  if (!source || !image || !image->Store()) return nullptr;
  TTexStore* store = GetTexStore(image, true);
  if (!store) return nullptr;
  TTextureManager6* manager = source->Manager();
  {
    TCriticalSectionGuard guard(store->fLock.Get());
    if (TTexItem* item = store->Find(manager, key)) return item->Texture();
  }

  // Decoding and making the texture are slow: they run outside the lock.
  TBitmapStore* bitmaps = image->Store();
  TPixelFormat* own = bitmaps->Params().PixelFormat;
  TPixelFormat* format =
      key.Level() > 0 && key.Premultiplied() && own && own->HasAlpha() ? FormatA8r8g8b8 : own;
  TBitmap* bitmap = bitmaps->GetBitmap(key.Level(), format, BitmapClassOf<TSysBitmap>());
  if (!bitmap) return nullptr;
  auto texture = MakeRef<TMultiTexture6>(manager);
  texture->SetSource(bitmap, false, {0, 0, bitmap->Width(), bitmap->Height()}, key.Columns(), key.Rows(),
                     key.Premultiplied(), key.Tiled());
  auto made = MakeRef<TTexItem>(manager, std::move(texture), key);

  TRef<TTexItem> loser;
  TMultiTexture6* result;
  {
    TCriticalSectionGuard guard(store->fLock.Get());
    if (TTexItem* found = store->Find(manager, key)) {
      // Another thread was quicker: its texture serves both.
      result = found->Texture();
      loser = std::move(made);
    } else {
      TTexItem*& head = store->fBuckets[static_cast<std::size_t>(BucketOf(key.Level()))];
      made->fNext = head;
      result = made->Texture();
      head = made.Detach();
    }
  }
  return result;
}

void TTexStore::RemoveSource(TTextureSource* source, TImage* image) {
  if (!source) return;
  TTexStore* store = GetTexStore(image, false);
  if (!store) return;
  TTextureManager6* manager = source->Manager();
  TTexItem* removed = nullptr;
  TTexItem** removedTail = &removed;
  {
    TCriticalSectionGuard guard(store->fLock.Get());
    for (TTexItem*& head : store->fBuckets) {
      for (TTexItem** link = &head; *link;) {
        TTexItem* item = *link;
        if (item->fManager != manager) {
          link = &item->fNext;
          continue;
        }
        *link = item->fNext;
        item->fNext = nullptr;
        *removedTail = item;
        removedTail = &item->fNext;
      }
    }
  }
  // Textures are freed outside the lock.
  FreeChain(removed, [](TTexItem* item) { return item->fNext; });
}

int32_t TTexStore::BucketCount(int32_t bucket) const {
  if (bucket < 0 || bucket >= kBuckets) return 0;
  TCriticalSectionGuard guard(fLock.Get());
  int32_t n = 0;
  for (TTexItem* item = fBuckets[static_cast<std::size_t>(bucket)]; item; item = item->fNext) ++n;
  return n;
}

int32_t TTexStore::ItemCount() const {
  int32_t n = 0;
  for (int32_t b = 0; b < kBuckets; ++b) n += BucketCount(b);
  return n;
}

TTexStore* GetTexStore(TImage* image, bool create) { return AttachedOfClass<TTexStore>(image, create); }

// --- TImageTex, TImageTexStore ---

TImageTex::TImageTex(TTextureManager6* manager, TImageTexStore* store) : TMultiTexture6(manager), fStore(store) {
  if (fStore) fStore->Append(this);
}

void TImageTex::Cleanup() {
  if (TImageTexStore* store = std::exchange(fStore, nullptr)) store->Remove(this);
  TMultiTexture6::Cleanup();
}

void TImageTexStore::Append(TImageTex* texture) {
  texture->fStoreIndex = static_cast<int32_t>(fItems.size());
  fItems.push_back(texture);
}

void TImageTexStore::Remove(TImageTex* texture) noexcept {
  auto slot = static_cast<std::size_t>(texture->fStoreIndex);
  if (texture->fStoreIndex < 0 || slot >= fItems.size() || fItems[slot] != texture)
    slot = static_cast<std::size_t>(std::find(fItems.begin(), fItems.end(), texture) - fItems.begin());
  if (slot >= fItems.size()) return;
  // Swap-removal: the last texture takes the freed slot.
  TImageTex* last = fItems.back();
  fItems[slot] = last;
  last->fStoreIndex = static_cast<int32_t>(slot);
  fItems.pop_back();
  texture->fStoreIndex = -1;
}

void TImageTexStore::Cleanup() {
  std::vector<TImageTex*> items;
  items.swap(fItems);
  for (TImageTex* item : items) item->fStore = nullptr;
  for (TImageTex* item : items) TRefObject::DropReference(item);
  TRefObject::Cleanup();
}

TImageTex* TImageTexStore::ItemAt(int32_t index) const noexcept {
  return index >= 0 && static_cast<std::size_t>(index) < fItems.size() ? fItems[static_cast<std::size_t>(index)]
                                                                         : nullptr;
}

TImageTex* TImageTexStore::Find(TTextureManager6* manager) {
  for (std::size_t i = 0; i < fItems.size();) {
    TImageTex* item = fItems[i];
    if (!item->Manager()) {
      // Its drawing context is gone: nothing will draw it again.
      item->fStore = nullptr;
      fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i));
      // The later textures moved down one slot.
      for (std::size_t k = i; k < fItems.size(); ++k) fItems[k]->fStoreIndex = static_cast<int32_t>(k);
      TRefObject::DropReference(item);
      continue;
    }
    if (item->Manager() == manager) return item;
    ++i;
  }
  return nullptr;
}

TImageTex* TImageTexStore::GetImageTex(TTextureManager6* manager, TImage* image) {
  if (!manager || !image || !image->Store()) return nullptr;
  if (TImageTex* found = Find(manager)) return found;
  TPixelFormat* own = image->Params().PixelFormat;
  // Pictures with alpha go up premultiplied, so they take the premultiplied
  // programs and blending.
  TPixelFormat* format = own && own->HasAlpha() ? FormatA8r8g8b8 : FormatR8G8B8;
  // Without the picture nothing is made, so the next call tries again.
  TBitmap* bitmap = image->Store()->GetBitmap(0, format, BitmapClassOf<TSysBitmap>());
  if (!bitmap) return nullptr;
  TImageTex* texture = MakeRef<TImageTex>(manager, this).Detach();  // the store keeps it
  const TPoint size = image->Params().Size;
  texture->SetSource(bitmap, false, {0, 0, size.X, size.Y}, 1, 1, format->Premultiplied(), false);
  return texture;
}

TImageTexStore* GetImageTexStore(TImage* image) { return AttachedOfClass<TImageTexStore>(image, true); }

TImageTex* GetImageTex(TTextureManager6* manager, TImage* image) {
  TImageTexStore* store = GetImageTexStore(image);
  return store ? store->GetImageTex(manager, image) : nullptr;
}

}  // namespace tamrel
