// The working bitmap store of every file loader: a loader decodes the
// levels it can (DecodeLevel) and the store makes the others by halving the
// level above in system bitmaps. Also the store over a bitmap that exists
// only in memory, the image factory behind ImageFromBitmap, and the
// orientation filters that turn decoded pictures upright.
#pragma once

#include "imaging/images/kxImage.h"

namespace tamrel {

class TSysBitmapStore : public TBitmapStore {
public:
  // Sets the params; a set load filter sees them first (it may change them)
  // and its answer becomes the store's filter.
  TSysBitmapStore(const UString& name, TPoint size, TPixelFormat* format, const TLoadFilter& loadFilter);

  TBitmapFilter Filter() const noexcept { return fFilter; }

protected:
  // DecodeLevel's bitmap, through the filter; other levels by halving.
  TMipLevelResult MakeLevel(int32_t level, TPixelFormat* format, TBitmapClass cls) override;
  // A cached TSysDirectWrapper also serves requests for its TDirectBitmap.
  TBitmap* Match(TBitmap* bitmap, TBitmapClass cls, TPixelFormat* format) override;
  // The loader's own decoding of a level: nil Bitmap for the levels it
  // cannot make directly (every level but 0 for most loaders).
  virtual TMipLevelResult DecodeLevel(int32_t level) = 0;

private:
  TMipLevelResult HalveLevel(int32_t level, TPixelFormat* format, TBitmapClass cls);

  TBitmapFilter fFilter = nullptr;
};

// A store over one bitmap, level 0 being that bitmap: also the store of the
// loaders that decode their whole picture at once.
class TWrapperBitmapStore : public TSysBitmapStore {
public:
  // With owns set the store holds the reference handed in and releases it.
  // A load filter may reshape the bitmap as it becomes level 0.
  TWrapperBitmapStore(const UString& name, TBitmap* bitmap, bool owns, const TLoadFilter& loadFilter = {});
  void Cleanup() override;

  TBitmap* Wrapped() const noexcept { return fWrapped; }

protected:
  TMipLevelResult DecodeLevel(int32_t level) override;

private:
  TBitmap* fWrapped;
  bool fOwns;
};

// A new image over the bitmap, or nil without one. With takeOwnership the
// image takes over the caller's reference; without it the caller keeps the
// bitmap alive for as long as the image is used. A TDirectBitmap is wrapped,
// another bitmap that is not a TSysBitmap is copied into one.
TRef<TImage> ImageFromBitmap(TBitmap* bitmap, bool takeOwnership, const UString& name);

// The filters behind FilterRotate180, FilterRotate90CW and
// FilterRotate90CCW; they work in "A8R8G8B8" when the level has alpha, else
// in "R8G8B8".
void SysRotate180(TBitmapStore* store, TMipLevelResult& res);
void SysRotate90CW(TBitmapStore* store, TMipLevelResult& res);
void SysRotate90CCW(TBitmapStore* store, TMipLevelResult& res);

// Installs the formats library's image factory and the three filters.
void InitializeSysImage();
void FinalizeSysImage();

}  // namespace tamrel
