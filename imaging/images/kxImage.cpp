/*
 * Holds the level cache behind every image and the registry of image loaders. For each mip level,
 * TBitmapStore::GetBitmap keeps a list of bitmaps: the first comes from MakeLevel, and later ones
 * are clones made for other formats or classes on request. FirstOwned marks where the cache's own
 * references begin. TImage holds a reference to one store and reads level 0 through it in the
 * format a caller asks for. LoadBitmapStore offers a stream to each registered loader whose
 * extensions fit the name, and the Load* functions wrap the resulting store in a TImage.
 */
#include "imaging/images/kxImage.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/containers/kxLists.h"
#include "core/files/kpFileUtils.h"
#include "core/streams/kxStream.h"
#include "core/text/kxCaseFolding.h"
#include "core/threads/kpThreads2.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/bitmaps/SysBitmap.h"


namespace tamrel {

// Handed by LoadImageFromStream to every loader it tries.
TLoadFilter DefaultLoadFilter;
// These stay nil until InitializeSysImage sets them.
TBitmapFilter FilterRotate180 = nullptr;
TBitmapFilter FilterRotate90CW = nullptr;
TBitmapFilter FilterRotate90CCW = nullptr;

// --- TBitmapStore ---

TBitmapStore::TBitmapStore() : fTagLock(new TCriticalSection), fLevelLock(new TCriticalSection) {}

void TBitmapStore::Cleanup() {
  for (TLevelCache& cache : fLevels) {
    // Bitmaps before FirstOwned (the one a store lent without handing it over) are not dropped.
    for (std::size_t i = static_cast<std::size_t>(cache.FirstOwned); i < cache.Bitmaps.size(); ++i)
      TRefObject::DropReference(cache.Bitmaps[i]);
    cache.Bitmaps.clear();
  }
  fLevels.clear();
  ReleaseAndClear(fLevelLock);
  ReleaseAndClear(fTagLock);
  // Every tag's reference is released before the list itself.
  if (fTags) {
    fTags->ReleaseAll();
    ReleaseAndClear(fTags);
  }
  ReleaseAndClear(fColorProfile);
  TRefObject::Cleanup();
}

void TBitmapStore::SetColorProfile(TColorProfile* profile) {
  TColorProfile* previous = std::exchange(fColorProfile, profile);
  if (previous) TRefObject::DropReference(previous);
}

TBitmap* TBitmapStore::Match(TBitmap* bitmap, TBitmapClass cls, TPixelFormat* format) {
  return BitmapMatches(bitmap, format, cls) ? bitmap : nullptr;
}

TBitmap* TBitmapStore::GetBitmap(int32_t level, TPixelFormat* format, TBitmapClass cls) {
  if (level < 0) return nullptr;
  TCriticalSectionGuard guard(fLevelLock);
  if (static_cast<std::size_t>(level) >= fLevels.size()) {
    // The level array starts at 4 entries and doubles until the level fits: asking for level 5
    // first gives 8 entries, and a later level 9 gives 16.
    std::size_t length = fLevels.empty() ? 4 : fLevels.size();
    while (length <= static_cast<std::size_t>(level)) length *= 2;
    fLevels.resize(length);
  }
  // The cache may grow while a deeper level is made, so it is looked up by
  // index after every call that can recurse.
  auto cache = [this, level]() -> TLevelCache& { return fLevels[static_cast<std::size_t>(level)]; };
  // The first cached bitmap the store's Match accepts is returned; the cache keeps it, so the
  // caller only borrows it.
  for (TBitmap* cached : cache().Bitmaps)
    if (TBitmap* found = Match(cached, cls, format)) return found;

  TBitmap* base = nullptr;
  if (!cache().Bitmaps.empty()) {
    // An existing level is never made again; its first bitmap is the source of any new conversion.
    base = cache().Bitmaps.front();
  } else {
    TMipLevelResult made = MakeLevel(level, format, cls);
    if (!made.Bitmap) return nullptr;
    TLevelCache& fresh = cache();
    // FirstOwned of 1 means the first bitmap was lent by the store, and Cleanup leaves it alone.
    fresh.FirstOwned = made.CacheOwns ? 0 : 1;
    base = made.CacheOwns ? made.Bitmap.Detach() : made.Bitmap.Get();
    fresh.Bitmaps.push_back(base);
    if (TBitmap* found = Match(base, cls, format)) return found;
  }
  // Without an asked format, the clone keeps the base's format and changes only the class.
  TRef<TBitmap> converted = CloneBitmap(base, format ? format : base->PixelFormat(), cls, OnProgress);
  if (!converted) return nullptr;
  TBitmap* result = converted.Detach();
  // The clone's reference belongs to the cache from now on.
  cache().Bitmaps.push_back(result);
  return result;
}

bool TBitmapStore::ReleaseLevelBitmap(int32_t, TBitmap*) { return true; }

void TBitmapStore::AddTag(TRefObject* tag) {
  TList* tags = LockTags(true);
  tags->Append(tag);
  UnlockTags();
}

TList* TBitmapStore::LockTags(bool create) {
  // The lock is entered even when no list exists or is made, so every LockTags call must be
  // followed by UnlockTags.
  fTagLock->Enter();
  if (!fTags && create) fTags = new TList;
  return fTags;
}

void TBitmapStore::UnlockTags() { fTagLock->Leave(); }

TRefObject* FindTagOfClass(TBitmapStore* store, bool (*isOfClass)(const TRefObject* tag)) {
  if (!store) return nullptr;
  TList* tags = store->LockTags(false);
  // Only the first match is returned, and no reference is added to it here.
  TRefObject* found = nullptr;
  if (tags) {
    for (int32_t i = 0; i < tags->Count() && !found; ++i) {
      auto* tag = static_cast<TRefObject*>(tags->ItemAt(i));
      if (tag && isOfClass(tag)) found = tag;
    }
  }
  store->UnlockTags();
  return found;
}

bool RemoveTag(TBitmapStore* store, TRefObject* tag) {
  if (!store) return false;
  TList* tags = store->LockTags(false);
  // RemovePointer gives a non-negative index only when the tag was in the list.
  bool removed = tags && tags->RemovePointer(tag) >= 0;
  store->UnlockTags();
  return removed;
}

// --- TImage ---

TImage::TImage(TBitmapStore* store) : fStore(store) {
  // The image holds its own reference to the store, which Cleanup releases.
  TRefObject::AddReference(store);
  if (store) fParams = store->Params();
}

void TImage::Cleanup() {
  if (fTags) {
    fTags->ReleaseAll();
    ReleaseAndClear(fTags);
  }
  ReleaseAndClear(fStore);
  TImageRoot::Cleanup();
}

// The clone shares the same store, and with it the cached levels.
TRef<TImage> TImage::Clone() { return MakeRef<TImage>(fStore); }

TBitmap* TImage::GetBitmap() { return fStore ? fStore->GetBitmap(0, nullptr, nullptr) : nullptr; }

TDirectBitmap* TImage::DirectBitmap() {
  if (!fStore) return nullptr;
  bool alpha = fParams.PixelFormat && fParams.PixelFormat->HasAlpha();
  return static_cast<TDirectBitmap*>(
      fStore->GetBitmap(0, alpha ? FormatA8R8G8B8 : FormatR8G8B8, BitmapClassOf<TDirectBitmap>()));
}

TRef<TBitmapRoot> TImage::GetDirectBitmap() { return TRef<TBitmapRoot>::Share(DirectBitmap()); }

TSysBitmap* TImage::GetSysBitmap(bool wantAlpha, bool premultiplied, bool forcePremultiplied) {
  if (!fStore) return nullptr;
  TPixelFormat* format = FormatR8G8B8;
  if (wantAlpha && fParams.PixelFormat && fParams.PixelFormat->HasAlpha()) {
    // Premultiplied output is chosen when forced, or when asked for and the image's own format is
    // already premultiplied; callers not wanting alpha, and images without it, get "R8G8B8".
    bool premul = forcePremultiplied || (premultiplied && fParams.PixelFormat->Premultiplied());
    format = premul ? FormatA8r8g8b8 : FormatA8R8G8B8;
  }
  return static_cast<TSysBitmap*>(fStore->GetBitmap(0, format, BitmapClassOf<TSysBitmap>()));
}

TList* TImage::GetTagList() {
  if (!fTags) fTags = new TList;
  return fTags;
}

// --- Helpers ---

bool ReleaseAndClear(TRefObject*& reference) {
  TRefObject* object = std::exchange(reference, nullptr);
  if (!object) return false;
  TRefObject::DropReference(object);
  return true;
}

TPoint MipLevelSize(TPoint size, int32_t level) {
  // Each step halves, rounding up, never goes below 1, and stops early at 1 x 1: 5 x 3 goes to 3 x
  // 2, then 2 x 1, then 1 x 1.
  for (int32_t i = 0; i < level && (size.X > 1 || size.Y > 1); ++i)
    size = {std::max((size.X + 1) / 2, 1), std::max((size.Y + 1) / 2, 1)};
  return size;
}

int32_t MipLevelForSize(TPoint size, int32_t wantedWidth, int32_t wantedHeight) {
  int32_t result = 0;
  int32_t level = 0;
  // The result is the deepest level still larger than wanted in both dimensions, else 0: for 64 x
  // 64 and a wanted 20 x 20 it passes 64 and 32, stops at 16, and returns level 1.
  while (size.X > wantedWidth && size.Y > wantedHeight) {
    result = level;
    // Levels stay 1 x 1 from there on, so a wanted size below 1 would never
    // be reached.
    if (size.X <= 1 && size.Y <= 1) break;
    size = MipLevelSize(size, 1);
    ++level;
  }
  return result;
}

int32_t PercentThresholdIndex(std::span<const int32_t> values, int32_t limit, float fraction) {
  auto threshold = static_cast<int32_t>(std::nearbyint(100.0f * fraction));
  // m is the last index inside both the limit and the span. For values {10, 40, 90, 100}, limit 10
  // and fraction 0.5, the threshold is 50, m is 3, and index 2 is returned; when no value reaches
  // the threshold, m is returned.
  int32_t m = std::min<int64_t>(limit, static_cast<int64_t>(values.size())) - 1;
  // With fewer than two usable values the answer is 0.
  if (m < 1) return 0;
  for (int32_t i = 0; i < m; ++i)
    if (values[static_cast<std::size_t>(i)] >= threshold) return i;
  return m;
}

// --- The loader registry ---

namespace {

// Written during start-up only, read by any thread afterwards.
std::vector<TImageLoader> gLoaders;

constexpr std::array<uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool StartsWithPngSignature(TStream* stream) {
  std::array<uint8_t, 8> head{};
  int32_t read = stream->Read(head, 8);
  // The bytes read are given back by moving the position, so the loader sees the stream from where
  // it was; a short read never matches.
  stream->SetPosition(stream->GetPosition() - read);
  return read == 8 && head == kPngSignature;
}

bool LoaderServes(const TImageLoader& loader, const UString& ext) {
  // When the name has no extension, every loader is tried.
  if (ext.empty()) return true;
  return std::any_of(loader.Extensions.begin(), loader.Extensions.end(),
                     [&ext](const UString& e) { return SameTextIgnoreCase(e, ext); });
}

TRef<TImageRoot> LoadForFormats(TRef<TStream> stream, const UString& name) {
  // The stream's reference is handed over, and LoadImageFromStream takes ownership of it.
  return LoadImageFromStream(stream.Detach(), name, true);
}

TImageLoaderHook gPreviousLoaderHook;

}  // namespace

void RegisterImageLoader(TImageLoadFunc load, const std::vector<UString>& extensions) {
  TImageLoader loader;
  loader.Load = load;
  // Extensions are stored normalised, so LoaderServes compares dotted forms, ignoring case.
  for (const UString& ext : extensions) loader.Extensions.push_back(NormaliseExtension(ext));
  if (gLoaders.capacity() == 0) gLoaders.reserve(8);
  gLoaders.push_back(std::move(loader));
}

std::span<const TImageLoader> ImageLoaders() { return gLoaders; }

void TruncateImageLoaders(int32_t count) {
  // Negative counts, and counts not below the current size, leave the list unchanged.
  if (count >= 0 && static_cast<std::size_t>(count) < gLoaders.size()) gLoaders.resize(static_cast<std::size_t>(count));
}

UString NormaliseExtension(const UString& text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] < 33) ++start;
  if (start < text.size() && text[start] == u'*') ++start;
  UString rest = text.substr(start);
  if (rest.empty() || rest.front() == u'.') return rest;
  return u"." + rest;
}

std::string LowerAsciiText(const UString& text) {
  std::string result(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    // Units at or above 128 become '?'; ASCII capitals are lowered and the others are kept as they
    // are.
    if (unit >= 128) result[i] = '?';
    else if (unit >= u'A' && unit <= u'Z') result[i] = static_cast<char>(unit - u'A' + u'a');
    else result[i] = static_cast<char>(unit);
  }
  return result;
}

bool IsImageExtension(const UString& path) {
  const UString ext = ExtractExtension(path);
  if (ext.empty()) return false;
  const std::string wanted = LowerAsciiText(ext);
  for (const TImageLoader& loader : gLoaders)
    for (const UString& known : loader.Extensions)
      if (LowerAsciiText(known) == wanted) return true;
  return false;
}

TRef<TBitmapStore> LoadBitmapStore(TStream* stream, const UString& name, bool takeOwnership, const TLoadFilter& filter) {
  if (!stream) return nullptr;
  UString ext = ExtractExtension(name);
  // Files saved as ".bmp" that hold PNG data are common enough to honour.
  if (ext == u".bmp" && StartsWithPngSignature(stream)) ext = u".png";
  // Our own reference keeps the stream alive while a loader that took it
  // over drops it.
  TRef<TStream> hold = TRef<TStream>::Share(stream);
  // Loaders are tried in registration order, and the first store returned wins.
  for (const TImageLoader& loader : gLoaders) {
    if (!LoaderServes(loader, ext)) continue;
    if (TRef<TBitmapStore> store = loader.Load(stream, name, takeOwnership, filter)) return store;
  }
  // When no loader produced a store, a reference handed over by the caller is dropped here.
  if (takeOwnership) TRefObject::DropReference(stream);
  return nullptr;
}

TRef<TImage> LoadImageFromStream(TStream* stream, const UString& name, bool takeOwnership) {
  TRef<TBitmapStore> store = LoadBitmapStore(stream, name, takeOwnership, DefaultLoadFilter);
  if (!store) return nullptr;
  // The image adds its own reference to the store.
  return MakeRef<TImage>(store.Get());
}

TRef<TImage> LoadImageFromBorrowedStream(TStream* stream, const UString& name) {
  return LoadImageFromStream(stream, name, false);
}

TRef<TImage> LoadImageFromFile(const UString& fileName) {
  try {
    // Without an OpenReadStream handler nothing can be opened; exceptions from opening or loading
    // give nil.
    TRef<TStream> stream = OpenReadStream ? OpenReadStream(fileName) : nullptr;
    if (!stream) return nullptr;
    return LoadImageFromStream(stream.Detach(), fileName, true);
  } catch (const std::exception&) {
    return nullptr;
  }
}

TRef<TImage> LoadImageFromData(std::string_view bytes, const UString& name) {
  try {
    // The new stream's first reference is handed to LoadImageFromStream.
    auto* stream = new TStringStream(bytes);
    return LoadImageFromStream(stream, name, true);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void InitializeKxImage() { gPreviousLoaderHook = InstallHook(ImageLoaderHook, TImageLoaderHook::Of<&LoadForFormats>()); }

void FinalizeKxImage() {
  // The hook that was in place before InitializeKxImage comes back.
  ImageLoaderHook = gPreviousLoaderHook;
  gPreviousLoaderHook = {};
  gLoaders.clear();
  // With the capacity released, the next RegisterImageLoader reserves 8 entries again.
  gLoaders.shrink_to_fit();
}

}  // namespace tamrel
