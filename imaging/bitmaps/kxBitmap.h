// Bitmaps: the abstract TBitmap (size, pixel format, progress callback, row
// readers), its plain-memory implementation TDirectBitmap (one array per
// row), the factory hook whose links later units chain to serve their own
// classes, and the helpers that copies and fills share.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/kpExceptions.h"
#include "core/base/kpTypes.h"
#include "formats/services/ImagingServices.h"
#include "imaging/pixels/kxColorTypes.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

TAMREL_EXCEPTION(EBitmapError, TCommonException);
// A negative size, or pixel memory beyond kMaxBitmapBytes. Loaders turn it
// into a declined load.
TAMREL_EXCEPTION(EBitmapSizeError, EBitmapError);

// Pixel memory of one bitmap stays below 2 GiB (and so does each row).
inline constexpr int64_t kMaxBitmapBytes = int64_t{1} << 31;
// Raises EBitmapSizeError unless 0 <= width, height and the memory they need,
// computed in 64 bits, stays below kMaxBitmapBytes.
void CheckBitmapSize(int32_t width, int32_t height, int32_t bytesPerPixel);

// The fraction done (0..1); false asks the operation to stop.
using TOnBitmapProgress = TMethod<bool(float fraction)>;

// A bitmap class as a value, for factory requests: each class names its
// parent, so a request can be served by any class that descends from it.
struct TBitmapClassInfo {
  const char* Name;
  const TBitmapClassInfo* Parent;
  // This class or one of its ancestors is the given one.
  bool InheritsFrom(const TBitmapClassInfo* ancestor) const noexcept;
};
using TBitmapClass = const TBitmapClassInfo*;
template <class T>
constexpr TBitmapClass BitmapClassOf() noexcept {
  return &T::kClassInfo;
}

class TBitmap : public TBitmapRoot {
public:
  static constexpr TBitmapClassInfo kClassInfo{"TBitmap", nullptr};
  // Every class that a factory request may name overrides this.
  virtual TBitmapClass BitmapClass() const { return &kClassInfo; }

  int32_t Width() const final { return fWidth; }
  int32_t Height() const final { return fHeight; }
  bool HasAlpha() const final { return fPixelFormat && fPixelFormat->HasAlpha(); }
  TPoint Size() const noexcept { return {fWidth, fHeight}; }
  TRect Bounds() const noexcept { return {0, 0, fWidth, fHeight}; }
  // Formats live until program exit; the bitmap holds no reference.
  TPixelFormat* PixelFormat() const noexcept { return fPixelFormat; }
  int32_t BytesPerPixel() const noexcept { return fPixelFormat ? fPixelFormat->BytesPerPixel() : 1; }

  // Empty by default.
  TOnBitmapProgress OnProgress;

  // A new bitmap of the same class and format with the same pixels; nil when
  // no factory link serves the class.
  virtual TRef<TBitmap> Clone();

  // Copies count pixels of row y from column x as raw pixel bytes to
  // buffer[bufferPos ..]; the count is cut to the row and to the buffer.
  // Answers the bytes copied.
  virtual int32_t ReadBytes(std::span<uint8_t> buffer, int32_t bufferPos, int32_t x, int32_t y, int32_t count) = 0;
  // Copy count pixels of row y from column x into an array of 1-, 2-, 3-, 4-
  // or 8-byte elements from dstIndex on, for a destination of the same
  // format whose elements are one pixel wide. The count is cut to the row
  // and the array; answers the pixels copied.
  virtual int32_t ReadRow8(std::span<uint8_t> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) = 0;
  virtual int32_t ReadRow16(std::span<uint16_t> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) = 0;
  virtual int32_t ReadRow24(std::span<TFColor> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) = 0;
  virtual int32_t ReadRow32(std::span<TFColorA> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) = 0;
  virtual int32_t ReadRow64(std::span<TFColor16> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) = 0;

  // The whole of source into this bitmap from (0, 0), converting formats;
  // the factory links copy a request's source in with it. Classes that
  // cannot be written raise EBitmapError.
  virtual void CopyFromBitmap(TBitmap* source);

protected:
  // Raises EBitmapSizeError for a negative size or one beyond the limit.
  TBitmap(int32_t width, int32_t height, TPixelFormat* format);

  // Copies count pixels from a row in memory into raw bytes at dstPos,
  // cut to the row's width and the destination; answers the pixels copied.
  int32_t CopyRowOut(const uint8_t* row, int32_t x, int32_t count, uint8_t* dst, std::size_t dstBytes,
                     std::size_t dstPos) const;
  // CopyRowOut from row y of a bitmap that keeps its rows in memory;
  // nothing for a row outside the bitmap. rowAt(y) gives the row's bytes.
  template <class RowAt>
  int32_t CopyRowOutAt(RowAt rowAt, int32_t y, int32_t x, int32_t count, void* dst, std::size_t dstBytes,
                       std::size_t dstPos) const {
    if (y < 0 || y >= fHeight) return 0;
    return CopyRowOut(rowAt(y), x, count, static_cast<uint8_t*>(dst), dstBytes, dstPos);
  }
  // Row y seen as Pixel: 16-bit words for 2- and 8-byte pixels, TFColor for
  // 3-byte ones, TFColorA for 4-byte ones; nil for another pixel width, in
  // which case rowAt is not asked.
  template <class Pixel, class RowAt>
  Pixel* TypedRow(RowAt rowAt, int32_t y) const noexcept {
    static_assert(std::is_same_v<Pixel, uint16_t> || std::is_same_v<Pixel, TFColor> ||
                  std::is_same_v<Pixel, TFColorA>);
    const int32_t bpp = BytesPerPixel();
    const bool fits =
        std::is_same_v<Pixel, uint16_t> ? bpp == 2 || bpp == 8 : bpp == static_cast<int32_t>(sizeof(Pixel));
    return fits ? reinterpret_cast<Pixel*>(rowAt(y)) : nullptr;
  }

  int32_t fWidth;
  int32_t fHeight;
  TPixelFormat* fPixelFormat;
};

// A bitmap in plain memory: one zero-filled array per row, typed by the
// pixel width (the typed accessors answer nil for another width).
class TDirectBitmap : public TBitmap {
public:
  static constexpr TBitmapClassInfo kClassInfo{"TDirectBitmap", &TBitmap::kClassInfo};
  TBitmapClass BitmapClass() const override { return &kClassInfo; }

  TDirectBitmap(int32_t width, int32_t height, TPixelFormat* format);
  // Every pixel as FillRect sets it, without zeroing the rows first (rows of
  // a width FillRect leaves alone are zeroed).
  TDirectBitmap(int32_t width, int32_t height, TPixelFormat* format, TColor fill);

  // Row y's first byte (Width * BytesPerPixel bytes); the caller keeps y inside.
  uint8_t* RowBytes(int32_t y) const noexcept { return fRows[static_cast<std::size_t>(y)].get(); }
  int32_t RowByteCount() const noexcept { return fWidth * BytesPerPixel(); }
  // Where the row addresses lie, for prefetching them (Height entries).
  const void* RowTable() const noexcept { return fRows.data(); }
  // 1-byte pixels, and any width other than 2, 3, 4 and 8 bytes.
  uint8_t* Row8(int32_t y) const noexcept;
  // 2-byte pixels, and 8-byte pixels as four words each.
  uint16_t* Row16(int32_t y) const noexcept;
  TFColor* Row24(int32_t y) const noexcept;
  TFColorA* Row32(int32_t y) const noexcept;

  int32_t ReadBytes(std::span<uint8_t> buffer, int32_t bufferPos, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow8(std::span<uint8_t> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow16(std::span<uint16_t> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow24(std::span<TFColor> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow32(std::span<TFColorA> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow64(std::span<TFColor16> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;

  // The destination rectangle from source position srcPos on, clipped to
  // both bitmaps, converting formats. No progress; it cannot be stopped.
  virtual void CopyRect(const TRect& dstRect, TBitmap* source, TPoint srcPos);
  void CopyFromBitmap(TBitmap* source) override;
  // Sets every pixel of the clipped rectangle: 1-byte pixels get the
  // colour's (red + green + blue) div 3, 2-byte pixels 5-5-5 (5-6-5 for
  // "B5G6R5" and "R5G6B5") with red in the high bits, 3- and 4-byte
  // pixels the colour converted from "A8R8G8B8"; other widths are left
  // alone.
  void FillRect(const TRect& rect, TColor color);

private:
  void AllocateRows(bool zeroed);
  // FillRect; false when the pixel width is one it leaves alone.
  bool FillPixels(const TRect& rect, TColor color);
  int32_t ReadRowInto(void* dst, std::size_t dstBytes, std::size_t dstPos, int32_t x, int32_t y, int32_t count);

  std::vector<std::unique_ptr<uint8_t[]>> fRows;
};

// --- The factory chain ---

// Makes a bitmap of w x h pixels in a format. cls: the class asked for (nil:
// any); src, when given, is copied in with conversion; onProgress is stored
// in the new bitmap. Nil when no link serves the class.
using TAllocBitmapFunc = TMethod<TRef<TBitmap>(int32_t width, int32_t height, TPixelFormat* format, TBitmapClass cls,
                                               TBitmap* src, TOnBitmapProgress onProgress)>;
// Each unit that serves bitmap classes installs a link at initialisation that
// serves the classes its product descends from and passes every other
// request to the link installed before it; its finalisation puts that back.
extern TAllocBitmapFunc AllocBitmapHook;

// A link serves cls when its product class is cls or descends from it.
bool LinkServes(TBitmapClass product, TBitmapClass cls) noexcept;
// What every link does with its new bitmap: stores the progress callback,
// then copies the source in when one is given.
TRef<TBitmap> FinishNewBitmap(TRef<TBitmap> bitmap, TBitmap* src, const TOnBitmapProgress& onProgress);

// The hook with no class, source or progress.
TRef<TBitmap> NewBitmap(int32_t width, int32_t height, TPixelFormat* format);
// The hook with the bitmap's size and the bitmap as source; format nil keeps
// the bitmap's, an empty progress takes the bitmap's.
TRef<TBitmap> CloneBitmap(TBitmap* bitmap, TPixelFormat* format, TBitmapClass cls,
                          const TOnBitmapProgress& onProgress = {});

// --- Helpers ---

// The format is nil or the bitmap's; the class is nil or the bitmap's class
// or an ancestor of it.
bool BitmapMatches(const TBitmap* bitmap, const TPixelFormat* format, TBitmapClass cls);
// OnProgress's answer; true without one.
bool DoBitmapProgress(TBitmap* bitmap, float fraction);
int32_t BitmapBytesPerPixel(const TBitmap* bitmap);
// The address of pixel (x, y); the caller keeps both inside.
uint8_t* DirectPixelAddress(const TDirectBitmap* bitmap, int32_t x, int32_t y);
// For "A8R8G8B8" bitmaps only: the alpha of every pixel of the clipped
// rectangle.
void SetAlphaInRect(TDirectBitmap* bitmap, const TRect& rect, uint8_t alpha);

// Clips a copy of w x h pixels from source (sx, sy) to destination (dx, dy)
// against both sizes; false when nothing is left.
bool ClipCopyRects(int32_t& dx, int32_t& dy, int32_t& w, int32_t& h, int32_t& sx, int32_t& sy, TPoint dstSize,
                   TPoint srcSize);

// Colour bytes x * a div 255 (Fast: x * a shr 8); alpha 255 untouched.
void PremultiplyPixel(TFColorA& pixel) noexcept;
void PremultiplyPixels(TFColorA* run, int32_t count) noexcept;
void PremultiplyPixelFast(TFColorA& pixel) noexcept;
void PremultiplyPixelsFast(TFColorA* run, int32_t count) noexcept;

// Installs the first factory link (TDirectBitmap).
void InitializeKxBitmap();
void FinalizeKxBitmap();

}  // namespace tamrel
