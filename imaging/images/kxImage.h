// Images and the loader registry. A TImage is a small handle over a shared
// TBitmapStore, which owns one source picture and makes its bitmaps on
// demand: per mip level (level 0 full size, each level half the one above),
// pixel format and bitmap class, caching every bitmap it makes. Pictures are
// loaded through one registry of load functions that the file-format units
// fill at start-up; the first loader that accepts a stream answers the store.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "formats/services/ImagingServices.h"
#include "imaging/bitmaps/kxBitmap.h"

namespace tamrel {

class TBitmapStore;
class TColorProfile;
class TCriticalSection;
class TDirectBitmap;
class TList;
class TStream;
class TSysBitmap;

// What a store knows of its picture before decoding it.
struct TImageParams {
  UString Name;
  TPoint Size{};  // of level 0
  // The decoded picture's format; its alpha and premultiplied flags choose
  // the working formats of the reductions.
  TPixelFormat* PixelFormat = nullptr;
};

// A level maker's answer. Bitmap holds one reference while the result is
// passed on; when CacheOwns is set the level cache keeps that reference,
// otherwise the bitmap belongs to someone else and the cache only points
// at it.
struct TMipLevelResult {
  TRef<TBitmap> Bitmap;
  bool CacheOwns = false;
  int32_t Level = 0;
};

// Post-processing of a decoded level (the orientation filters); may replace
// res.Bitmap.
using TBitmapFilter = void (*)(TBitmapStore* store, TMipLevelResult& res);
// Chooses a store's filter from its params, which it may change (a quarter
// turn swaps width and height). Nil: no filter.
using TLoadFilter = TMethod<TBitmapFilter(TImageParams& params)>;

// One level's bitmaps: the first is what the level maker answered, later
// ones are conversions of it.
struct TLevelCache {
  std::vector<TBitmap*> Bitmaps;
  // 1 when the first bitmap belongs to someone else, else 0.
  int32_t FirstOwned = 0;
};

class TBitmapStore : public TRefObject {
public:
  TBitmapStore();
  void Cleanup() override;

  const TImageParams& Params() const noexcept { return fParams; }
  // The picture's embedded profile, set by loaders; nil when none.
  TColorProfile* ColorProfile() const noexcept { return fColorProfile; }
  // Takes over the reference handed in and releases the previous one.
  void SetColorProfile(TColorProfile* profile);

  // The bitmap of a level in a format (nil: any) and class (nil: any), made
  // and cached on first request. The store keeps it while it lives; a
  // caller that holds on to it takes its own reference. All of it runs
  // under the level lock, so callers on several threads wait for each
  // other and a level is made once. Nil when the level cannot be made.
  TBitmap* GetBitmap(int32_t level, TPixelFormat* format, TBitmapClass cls);
  // A caller has finished with a level bitmap: nothing to do; true.
  bool ReleaseLevelBitmap(int32_t level, TBitmap* bitmap);

  // Appends under the tag lock; the store takes over one reference.
  void AddTag(TRefObject* tag);
  // Enters the tag lock and answers the list (nil when there is none and
  // create is false); UnlockTags leaves it.
  TList* LockTags(bool create);
  void UnlockTags();

  // Given to every bitmap the store makes.
  TOnBitmapProgress OnProgress;

protected:
  // Makes a level that is not cached yet.
  virtual TMipLevelResult MakeLevel(int32_t level, TPixelFormat* format, TBitmapClass cls) = 0;
  // The cached bitmap when its format is the given one (or none is given)
  // and its class is the given one or descends from it (or none is given).
  virtual TBitmap* Match(TBitmap* bitmap, TBitmapClass cls, TPixelFormat* format);

  TImageParams fParams;

private:
  TCriticalSection* fTagLock;
  TCriticalSection* fLevelLock;
  std::vector<TLevelCache> fLevels;
  TList* fTags = nullptr;
  TColorProfile* fColorProfile = nullptr;
};

// The first tag of the class (or a descendant), or nil.
TRefObject* FindTagOfClass(TBitmapStore* store, bool (*isOfClass)(const TRefObject* tag));
template <class T>
T* FindTagOfClass(TBitmapStore* store) {
  return static_cast<T*>(
      FindTagOfClass(store, [](const TRefObject* tag) { return dynamic_cast<const T*>(tag) != nullptr; }));
}
// Removes the first occurrence without releasing it; true when it was there.
bool RemoveTag(TBitmapStore* store, TRefObject* tag);

class TImage : public TImageRoot {
public:
  // Takes a reference to the store and a copy of its params.
  explicit TImage(TBitmapStore* store);
  void Cleanup() override;

  // A new image over the same store.
  virtual TRef<TImage> Clone();

  TBitmapStore* Store() const noexcept { return fStore; }
  const TImageParams& Params() const noexcept { return fParams; }

  // Level 0 in whatever format and class is cached first.
  TBitmap* GetBitmap();
  // Level 0 as a TDirectBitmap, "A8R8G8B8" when the picture has alpha, else
  // "R8G8B8". Owned by the store.
  TDirectBitmap* DirectBitmap();
  // DirectBitmap with a reference of its own, for the formats library.
  TRef<TBitmapRoot> GetDirectBitmap() override;
  // Level 0 as a TSysBitmap: "R8G8B8" unless alpha is wanted and present;
  // then premultiplied ("A8r8g8b8") when forced, or when asked and the
  // picture is premultiplied, else straight ("A8R8G8B8").
  TSysBitmap* GetSysBitmap(bool wantAlpha, bool premultiplied, bool forcePremultiplied);
  // The image's own tags, made on first use; released with the image.
  TList* GetTagList();

private:
  TBitmapStore* fStore;
  TImageParams fParams;
  TList* fTags = nullptr;
};

// Releases the object and clears the variable; true when it held one.
bool ReleaseAndClear(TRefObject*& reference);
template <class T>
bool ReleaseAndClear(T*& reference) {
  TRefObject* object = reference;
  reference = nullptr;
  return ReleaseAndClear(object);
}
// ReleaseAndClear of the first min(count, size) entries (none for a
// negative count); that number.
template <class T>
int32_t ReleaseAndClearArray(std::span<T*> entries, int32_t count) {
  int32_t n = count < 0 ? 0 : static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(count), entries.size()));
  for (int32_t i = 0; i < n; ++i) ReleaseAndClear(entries[static_cast<std::size_t>(i)]);
  return n;
}

// The size of a level: each level halves the one above, rounding up, and
// never goes below 1 x 1.
TPoint MipLevelSize(TPoint size, int32_t level);
// The deepest level still larger than the wanted size in both directions
// (0 when level 0 is not); scaling it down never enlarges. The search stops
// at 1 x 1, so wanted sizes below 1 end too.
int32_t MipLevelForSize(TPoint size, int32_t wantedWidth, int32_t wantedHeight);
// With t = round(100 * fraction) and m = min(limit, values) - 1: the first
// index below m whose value is at least t; m when none, 0 when m < 1.
int32_t PercentThresholdIndex(std::span<const int32_t> values, int32_t limit, float fraction);

// Set by the project model to turn pictures upright; empty until then.
extern TLoadFilter DefaultLoadFilter;
// The orientation filters, installed by SysImage.
extern TBitmapFilter FilterRotate180;
extern TBitmapFilter FilterRotate90CW;
extern TBitmapFilter FilterRotate90CCW;

// --- The loader registry ---

// Answers a new store (the caller's reference) when it accepts the stream;
// with takeOwnership it has then taken over the caller's reference to the
// stream (keeping it for decoding on demand or releasing it). A loader that
// declines answers nil, leaves the stream's position where it found it and
// the caller's reference alone. Loaders do not raise on bad data.
using TImageLoadFunc = TRef<TBitmapStore> (*)(TStream* src, const UString& fileName, bool takeOwnership,
                                              const TLoadFilter& filter);

struct TImageLoader {
  TImageLoadFunc Load = nullptr;
  std::vector<UString> Extensions;  // normalised
};

// Appends a loader; called from the format units' initialisations only.
void RegisterImageLoader(TImageLoadFunc load, const std::vector<UString>& extensions);
// The registered loaders in registration order.
std::span<const TImageLoader> ImageLoaders();
// Forgets the loaders registered after the first count (tests register
// their own loaders and put the registry back).
void TruncateImageLoaders(int32_t count);

// Drops leading characters below 33 and then one "*"; an empty rest or one
// starting with "." is the result, anything else gets a "." in front. Case
// is kept: "jpg", "*.jpg" and " .jpg" give ".jpg", "*" gives "".
UString NormaliseExtension(const UString& text);
// Units from 128 up become "?", A-Z become a-z, the rest one byte each.
std::string LowerAsciiText(const UString& text);

// The path's extension belongs to a registered loader (ASCII letters
// compared without case); false for a path without one.
bool IsImageExtension(const UString& path);

// The store of the first loader registered for the name's extension (every
// loader in turn when the name has none) that accepts the stream. A ".bmp"
// name over PNG bytes is offered to the ".png" loaders. Nil when none
// accepts; with takeOwnership the stream is then released.
TRef<TBitmapStore> LoadBitmapStore(TStream* stream, const UString& name, bool takeOwnership, const TLoadFilter& filter);
// LoadBitmapStore with DefaultLoadFilter, the store wrapped in a new image.
// (The formats library's LoadImageFromStream reaches this one through its
// loader hook, handing its stream over.)
TRef<TImage> LoadImageFromStream(TStream* stream, const UString& name, bool takeOwnership);
TRef<TImage> LoadImageFromBorrowedStream(TStream* stream, const UString& name);
// Nil when the file cannot be opened, nothing accepts it or loading raises.
TRef<TImage> LoadImageFromFile(const UString& fileName);
// Nil when nothing accepts the bytes or loading raises.
TRef<TImage> LoadImageFromData(std::string_view bytes, const UString& name);

// Installs the formats library's loader hook; the finaliser removes it and
// forgets the loaders.
void InitializeKxImage();
void FinalizeKxImage();

}  // namespace tamrel
