/*
 * Supplies the bitmap store that file loaders derive from. When the base store's GetBitmap lacks a
 * level, it asks MakeLevel for it. MakeLevel passes the loader's DecodeLevel result through the
 * store's filter, or builds the level by halving the level above; the level above comes back
 * through GetBitmap, which recurses until it reaches a decoded level. TWrapperBitmapStore serves
 * an existing bitmap as level 0 without giving the cache ownership of it. ImageFromBitmap puts any
 * bitmap into such a store, and the rotation filters rewrite a freshly made level inside its
 * TMipLevelResult. InitializeSysImage installs the factory hook and the filters, and
 * FinalizeSysImage restores the previous hook.
 */
#include "imaging/images/SysImage.h"

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/ops/BitmapGeometry.h"

namespace tamrel {

// --- TSysBitmapStore ---

TSysBitmapStore::TSysBitmapStore(const UString& name, TPoint size, TPixelFormat* format, const TLoadFilter& loadFilter) {
  fParams.Name = name;
  fParams.Size = size;
  fParams.PixelFormat = format;
  // The filter factory gets fParams before the filter is stored, so any change it makes to the
  // params becomes the store's own.
  if (loadFilter) fFilter = loadFilter(fParams);
}

TBitmap* TSysBitmapStore::Match(TBitmap* bitmap, TBitmapClass cls, TPixelFormat* format) {
  // Only requests for TDirectBitmap or a subclass look inside a wrapper; every other request takes
  // the plain match on the cached bitmap itself.
  if (cls && cls->InheritsFrom(BitmapClassOf<TDirectBitmap>())) {
    if (auto* wrapper = dynamic_cast<TSysDirectWrapper*>(bitmap)) {
      TDirectBitmap* direct = wrapper->Direct();
      // The inner bitmap is returned only when it also satisfies the asked format and class.
      return direct && BitmapMatches(direct, format, cls) ? direct : nullptr;
    }
  }
  return TBitmapStore::Match(bitmap, cls, format);
}

TMipLevelResult TSysBitmapStore::MakeLevel(int32_t level, TPixelFormat* format, TBitmapClass cls) {
  TMipLevelResult res = DecodeLevel(level);
  if (res.Bitmap) {
    // The level reports progress through the store's handler; after the filter the handler is set
    // again, since a filter may put a new bitmap in res.
    res.Bitmap->OnProgress = OnProgress;
    if (fFilter) {
      fFilter(this, res);
      if (res.Bitmap) res.Bitmap->OnProgress = OnProgress;
    }
    return res;
  }
  // Level 0 has nothing above it to halve, so a level 0 the loader cannot decode yields an empty
  // result.
  if (level <= 0) return {};
  return HalveLevel(level, format, cls);
}

TMipLevelResult TSysBitmapStore::HalveLevel(int32_t level, TPixelFormat* format, TBitmapClass cls) {
  // Pictures with alpha are halved premultiplied, so that transparent
  // pixels lend no colour; the result stays premultiplied only when that
  // is what was asked for.
  bool alpha = fParams.PixelFormat && fParams.PixelFormat->HasAlpha();
  // s is the format the level above is read in, and d is the format the new level is made in;
  // pictures with alpha are read premultiplied ("A8r8g8b8").
  TPixelFormat* s = alpha ? FormatA8r8g8b8 : FormatR8G8B8;
  TPixelFormat* d = alpha ? (format == FormatA8r8g8b8 ? FormatA8r8g8b8 : FormatA8R8G8B8) : FormatR8G8B8;

  TSysBitmap* source = nullptr;
  TRef<TSysBitmap> temporary;
  // For level 1, the cached level 0 is used directly when it is already a system bitmap in s. With
  // alpha it is otherwise converted into a temporary; without alpha, the GetBitmap request below
  // converts it and caches the result.
  if (level == 1) {
    TBitmap* first = GetBitmap(0, nullptr, nullptr);
    if (!first) return {};
    if (first->PixelFormat() == s && dynamic_cast<TSysBitmap*>(first)) {
      source = static_cast<TSysBitmap*>(first);
    } else if (s == FormatA8r8g8b8) {
      temporary = NewSysBitmapOfSize(first->Size(), s);
      temporary->CopyFromBitmap(first);
      source = temporary.Get();
    }
  }
  // Deeper levels come from GetBitmap, which recurses into MakeLevel for the level above until one
  // exists.
  if (!source) source = dynamic_cast<TSysBitmap*>(GetBitmap(level - 1, s, BitmapClassOf<TSysBitmap>()));
  if (!source) return {};

  // Odd sizes round up: a 5 x 3 source gives a 3 x 2 level.
  TPoint size{(source->Width() + 1) / 2, (source->Height() + 1) / 2};
  TRef<TBitmap> made;
  // The allocation hook is asked only when the caller wants d or no particular format, and a class
  // derived from TSysBitmap; a result that is not a TSysBitmap is dropped and a plain system
  // bitmap is made instead.
  if ((!format || format == d) && cls && cls->InheritsFrom(BitmapClassOf<TSysBitmap>()) && AllocBitmapHook)
    made = AllocBitmapHook(size.X, size.Y, d, cls, nullptr, {});
  TRef<TSysBitmap> destination;
  if (auto* sys = dynamic_cast<TSysBitmap*>(made.Get())) destination = TRef<TSysBitmap>::Share(sys);
  if (!destination) destination = NewSysBitmapOfSize(size, d);
  destination->OnProgress = OnProgress;

  // Three-byte sources are halved in 24 bits. 32-bit sources are halved straight into the
  // destination when the formats agree; otherwise they go into a temporary in s, which is then
  // copied into d.
  if (s->BytesPerPixel() == 3) {
    HalveBitmap24(source, destination.Get());
  } else if (s == d) {
    HalveBitmap32(source, destination.Get());
  } else {
    TRef<TSysBitmap> halved = NewSysBitmapOfSize(size, s);
    HalveBitmap32(source, halved.Get());
    destination->CopyFromBitmap(halved.Get());
  }
  // The cache owns the new bitmap.
  return {destination, true, level};
}

// --- TWrapperBitmapStore ---

TWrapperBitmapStore::TWrapperBitmapStore(const UString& name, TBitmap* bitmap, bool owns,
                                         const TLoadFilter& loadFilter)
    : TSysBitmapStore(name, bitmap ? bitmap->Size() : TPoint{0, 0}, bitmap ? bitmap->PixelFormat() : nullptr,
                      loadFilter),
      fWrapped(bitmap),
      fOwns(owns) {}

void TWrapperBitmapStore::Cleanup() {
  // The level cache never owns the wrapped bitmap, so the order is free.
  TBitmap* wrapped = std::exchange(fWrapped, nullptr);
  // With fOwns, the store releases the reference handed to its constructor.
  if (fOwns && wrapped) TRefObject::DropReference(wrapped);
  TSysBitmapStore::Cleanup();
}

TMipLevelResult TWrapperBitmapStore::DecodeLevel(int32_t level) {
  if (level != 0 || !fWrapped) return {};
  // CacheOwns is false, so the cache shares the wrapped bitmap without owning it, and the store's
  // own Cleanup releases it.
  return {TRef<TBitmap>::Share(fWrapped), false, 0};
}

// --- ImageFromBitmap ---

TRef<TImage> ImageFromBitmap(TBitmap* bitmap, bool takeOwnership, const UString& name) {
  if (!bitmap) return nullptr;
  TBitmap* kept = bitmap;
  bool owns = takeOwnership;
  if (auto* direct = dynamic_cast<TDirectBitmap*>(bitmap)) {
    // The wrapper is a new object whose only reference goes to the store, so owns is true whatever
    // takeOwnership says; takeOwnership passes on to the wrapper instead.
    kept = new TSysDirectWrapper(direct, takeOwnership);
    owns = true;
  } else if (!dynamic_cast<TSysBitmap*>(bitmap)) {
    TRef<TSysBitmap> copy = NewSysBitmapOfSize(bitmap->Size(), bitmap->PixelFormat());
    copy->CopyFromBitmap(bitmap);
    // When the caller handed the original over, its reference is dropped once the copy is made.
    if (takeOwnership) TRefObject::DropReference(bitmap);
    kept = copy.Detach();
    owns = true;
  }
  TRef<TWrapperBitmapStore> store = MakeRef<TWrapperBitmapStore>(name, kept, owns);
  // The TImage constructor adds its own reference to the store.
  return MakeRef<TImage>(store.Get());
}

// --- Orientation filters ---

namespace {

TPixelFormat* WorkingFormat(const TBitmap* bitmap) {
  // Alpha chooses 32-bit straight "A8R8G8B8", anything else 24-bit "R8G8B8".
  return bitmap->HasAlpha() ? FormatA8R8G8B8 : FormatR8G8B8;
}

bool IsSysBitmapIn(const TBitmap* bitmap, const TPixelFormat* format) {
  return bitmap->PixelFormat() == format && dynamic_cast<const TSysBitmap*>(bitmap);
}

// Puts a bitmap the cache will own into res; the old one goes with the
// result's reference (the cache never saw it).
void ReplaceLevelBitmap(TMipLevelResult& res, TRef<TBitmap> bitmap) {
  res.Bitmap = std::move(bitmap);
  res.CacheOwns = true;
}

// A system bitmap copy in the working format, made through the factory.
void ConvertLevelBitmap(TBitmapStore* store, TMipLevelResult& res, TPixelFormat* format) {
  TRef<TBitmap> copy = CloneBitmap(res.Bitmap.Get(), format, BitmapClassOf<TSysBitmap>(), store->OnProgress);
  // A clone that fails, or is not a system bitmap, leaves res unchanged, and the callers then
  // return without rotating.
  if (copy && dynamic_cast<TSysBitmap*>(copy.Get())) ReplaceLevelBitmap(res, std::move(copy));
}

void RotateQuarter(TBitmapStore* store, TMipLevelResult& res, bool clockwise) {
  if (!res.Bitmap) return;
  TPixelFormat* format = WorkingFormat(res.Bitmap.Get());
  if (!IsSysBitmapIn(res.Bitmap.Get(), format)) ConvertLevelBitmap(store, res, format);
  auto* source = dynamic_cast<TSysBitmap*>(res.Bitmap.Get());
  if (!source || source->PixelFormat() != format) return;
  // Width and height trade places for a quarter turn: a 40 x 30 level becomes 30 x 40.
  TRef<TSysBitmap> turned = NewSysBitmap(source->Height(), source->Width(), format);
  turned->OnProgress = store->OnProgress;
  // Four bytes per pixel selects the 32-bit routines, otherwise the 24-bit ones.
  bool wide = format->BytesPerPixel() == 4;
  if (clockwise) (wide ? RotateRightBitmap32 : RotateRightBitmap24)(source, turned.Get());
  else (wide ? RotateLeftBitmap32 : RotateLeftBitmap24)(source, turned.Get());
  ReplaceLevelBitmap(res, std::move(turned));
}

}  // namespace

void SysRotate180(TBitmapStore* store, TMipLevelResult& res) {
  if (!res.Bitmap) return;
  TPixelFormat* format = WorkingFormat(res.Bitmap.Get());
  // Rotating in place is only allowed on a bitmap the cache will own.
  if (!res.CacheOwns || !IsSysBitmapIn(res.Bitmap.Get(), format)) ConvertLevelBitmap(store, res, format);
  auto* bitmap = dynamic_cast<TSysBitmap*>(res.Bitmap.Get());
  // When the conversion failed, the level is left as it was.
  if (!bitmap || !res.CacheOwns || bitmap->PixelFormat() != format) return;
  (format->BytesPerPixel() == 4 ? Rotate180Bitmap32 : Rotate180Bitmap24)(bitmap);
}

void SysRotate90CW(TBitmapStore* store, TMipLevelResult& res) { RotateQuarter(store, res, true); }
void SysRotate90CCW(TBitmapStore* store, TMipLevelResult& res) { RotateQuarter(store, res, false); }

namespace {

TRef<TImageRoot> ImageForFormats(TRef<TBitmapRoot> bitmap, const UString& name) {
  auto* imaging = dynamic_cast<TBitmap*>(bitmap.Get());
  if (!imaging) return nullptr;
  // Ownership of the reference passes to ImageFromBitmap; a root that is not a TBitmap is not
  // detached and yields nil.
  bitmap.Detach();
  return ImageFromBitmap(imaging, true, name);
}

TImageFromBitmapHook gPreviousImageFromBitmap;

}  // namespace

void InitializeSysImage() {
  // The previous hook is kept so that FinalizeSysImage can put it back.
  gPreviousImageFromBitmap = InstallHook(ImageFromBitmapHook, TImageFromBitmapHook::Of<&ImageForFormats>());
  FilterRotate180 = &SysRotate180;
  FilterRotate90CW = &SysRotate90CW;
  FilterRotate90CCW = &SysRotate90CCW;
}

void FinalizeSysImage() {
  ImageFromBitmapHook = std::exchange(gPreviousImageFromBitmap, TImageFromBitmapHook());
  FilterRotate180 = FilterRotate90CW = FilterRotate90CCW = nullptr;
}

}  // namespace tamrel
