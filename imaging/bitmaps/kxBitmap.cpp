#include "imaging/bitmaps/kxBitmap.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "imaging/pixels/SysPixelFormat.h"

namespace tamrel {

namespace {

TAllocBitmapFunc gSavedAllocBitmap;

// The first link: plain-memory bitmaps.
TRef<TBitmap> AllocDirectBitmap(int32_t width, int32_t height, TPixelFormat* format, TBitmapClass cls, TBitmap* src,
                                TOnBitmapProgress onProgress) {
  if (cls && LinkServes(BitmapClassOf<TDirectBitmap>(), cls)) {
    return FinishNewBitmap(MakeRef<TDirectBitmap>(width, height, format), src, onProgress);
  }
  if (gSavedAllocBitmap) return gSavedAllocBitmap(width, height, format, cls, src, onProgress);
  return nullptr;
}

// The rectangle clipped to the bitmap; false when nothing is left.
bool ClipToBitmap(const TBitmap& bitmap, const TRect& rect, TRect& clipped) {
  return IntersectRect(clipped, rect, bitmap.Bounds());
}

}  // namespace

void CheckBitmapSize(int32_t width, int32_t height, int32_t bytesPerPixel) {
  if (width < 0 || height < 0 || bytesPerPixel < 0) throw EBitmapSizeError("Bitmap size out of range");
  const int64_t rowBytes = int64_t{width} * bytesPerPixel;
  if (rowBytes >= kMaxBitmapBytes || rowBytes * height >= kMaxBitmapBytes) {
    throw EBitmapSizeError("Bitmap size out of range");
  }
}

bool TBitmapClassInfo::InheritsFrom(const TBitmapClassInfo* ancestor) const noexcept {
  for (const TBitmapClassInfo* c = this; c; c = c->Parent) {
    if (c == ancestor) return true;
  }
  return false;
}

// --- TBitmap ---

TBitmap::TBitmap(int32_t width, int32_t height, TPixelFormat* format)
    : fWidth(width), fHeight(height), fPixelFormat(format) {
  CheckBitmapSize(width, height, BytesPerPixel());
}

TRef<TBitmap> TBitmap::Clone() { return CloneBitmap(this, nullptr, BitmapClass()); }

void TBitmap::CopyFromBitmap(TBitmap*) { throw EBitmapError("Bitmap class cannot be written"); }

int32_t TBitmap::CopyRowOut(const uint8_t* row, int32_t x, int32_t count, uint8_t* dst, std::size_t dstBytes,
                            std::size_t dstPos) const {
  if (!row || !dst || x < 0 || x >= fWidth || count <= 0 || dstPos >= dstBytes) return 0;
  const int32_t bpp = BytesPerPixel();
  const auto room = static_cast<int64_t>((dstBytes - dstPos) / static_cast<std::size_t>(bpp));
  const auto n = static_cast<int32_t>(std::min<int64_t>({count, fWidth - x, room}));
  if (n <= 0) return 0;
  std::memmove(dst + dstPos, row + static_cast<std::size_t>(x) * bpp, static_cast<std::size_t>(n) * bpp);
  return n;
}

// --- TDirectBitmap ---

namespace {

auto RowsOf(const TDirectBitmap* bitmap) {
  return [bitmap](int32_t y) { return bitmap->RowBytes(y); };
}

}  // namespace

TDirectBitmap::TDirectBitmap(int32_t width, int32_t height, TPixelFormat* format) : TBitmap(width, height, format) {
  AllocateRows(true);
}

TDirectBitmap::TDirectBitmap(int32_t width, int32_t height, TPixelFormat* format, TColor fill)
    : TBitmap(width, height, format) {
  AllocateRows(false);
  if (FillPixels(Bounds(), fill)) return;
  const auto rowBytes = static_cast<std::size_t>(RowByteCount());
  for (auto& row : fRows) std::fill_n(row.get(), rowBytes, uint8_t{0});
}

void TDirectBitmap::AllocateRows(bool zeroed) {
  const auto rowBytes = std::max<std::size_t>(static_cast<std::size_t>(RowByteCount()), 1);
  fRows.reserve(static_cast<std::size_t>(fHeight));
  for (int32_t y = 0; y < fHeight; ++y) fRows.emplace_back(zeroed ? new uint8_t[rowBytes]() : new uint8_t[rowBytes]);
}

uint8_t* TDirectBitmap::Row8(int32_t y) const noexcept {
  const int32_t bpp = BytesPerPixel();
  return bpp == 2 || bpp == 3 || bpp == 4 || bpp == 8 ? nullptr : RowBytes(y);
}
uint16_t* TDirectBitmap::Row16(int32_t y) const noexcept { return TypedRow<uint16_t>(RowsOf(this), y); }
TFColor* TDirectBitmap::Row24(int32_t y) const noexcept { return TypedRow<TFColor>(RowsOf(this), y); }
TFColorA* TDirectBitmap::Row32(int32_t y) const noexcept { return TypedRow<TFColorA>(RowsOf(this), y); }

int32_t TDirectBitmap::ReadRowInto(void* dst, std::size_t dstBytes, std::size_t dstPos, int32_t x, int32_t y,
                                   int32_t count) {
  return CopyRowOutAt(RowsOf(this), y, x, count, dst, dstBytes, dstPos);
}

int32_t TDirectBitmap::ReadBytes(std::span<uint8_t> buffer, int32_t bufferPos, int32_t x, int32_t y, int32_t count) {
  if (bufferPos < 0) return 0;
  return ReadRowInto(buffer.data(), buffer.size(), static_cast<std::size_t>(bufferPos), x, y, count) *
         BytesPerPixel();
}

#define TAMREL_READ_ROW(Name, Element)                                                                          \
  int32_t TDirectBitmap::Name(std::span<Element> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) { \
    if (dstIndex < 0) return 0;                                                                                 \
    return ReadRowInto(dst.data(), dst.size_bytes(), static_cast<std::size_t>(dstIndex) * sizeof(Element), x,  \
                       y, count);                                                                               \
  }
TAMREL_READ_ROW(ReadRow8, uint8_t)
TAMREL_READ_ROW(ReadRow16, uint16_t)
TAMREL_READ_ROW(ReadRow24, TFColor)
TAMREL_READ_ROW(ReadRow32, TFColorA)
TAMREL_READ_ROW(ReadRow64, TFColor16)
#undef TAMREL_READ_ROW

void TDirectBitmap::CopyRect(const TRect& dstRect, TBitmap* source, TPoint srcPos) {
  if (!source) return;
  int32_t dx = dstRect.Left, dy = dstRect.Top;
  int32_t w = RectWidth(dstRect), h = RectHeight(dstRect);
  int32_t sx = srcPos.X, sy = srcPos.Y;
  if (!ClipCopyRects(dx, dy, w, h, sx, sy, Size(), source->Size())) return;
  const int32_t bpp = BytesPerPixel();
  const bool typedRows = bpp == 1 || bpp == 2 || bpp == 3 || bpp == 4 || bpp == 8;
  const auto rowBytes = static_cast<std::size_t>(RowByteCount());
  if (source->PixelFormat() == fPixelFormat && typedRows) {
    for (int32_t i = 0; i < h; ++i) {
      uint8_t* row = RowBytes(dy + i);
      switch (bpp) {
        case 1: source->ReadRow8(std::span(row, rowBytes), dx, sx, sy + i, w); break;
        case 2: source->ReadRow16(std::span(reinterpret_cast<uint16_t*>(row), rowBytes / 2), dx, sx, sy + i, w); break;
        case 3: source->ReadRow24(std::span(reinterpret_cast<TFColor*>(row), rowBytes / 3), dx, sx, sy + i, w); break;
        case 4: source->ReadRow32(std::span(reinterpret_cast<TFColorA*>(row), rowBytes / 4), dx, sx, sy + i, w); break;
        case 8: source->ReadRow64(std::span(reinterpret_cast<TFColor16*>(row), rowBytes / 8), dx, sx, sy + i, w); break;
      }
    }
    return;
  }
  TPixelConverter* converter = GetConverterHook ? GetConverterHook(fPixelFormat, source->PixelFormat()) : nullptr;
  if (!converter) return;
  std::vector<uint8_t> buffer(static_cast<std::size_t>(w) * static_cast<std::size_t>(source->BytesPerPixel()));
  for (int32_t i = 0; i < h; ++i) {
    source->ReadBytes(buffer, 0, sx, sy + i, w);
    uint8_t* row = RowBytes(dy + i);
    switch (bpp) {
      case 2: converter->ConvertRow16(std::span(reinterpret_cast<uint16_t*>(row), rowBytes / 2), dx, buffer, 0, w); break;
      case 3: converter->ConvertRow24(std::span(reinterpret_cast<TFColor*>(row), rowBytes / 3), dx, buffer, 0, w); break;
      case 4: converter->ConvertRow32(std::span(reinterpret_cast<TFColorA*>(row), rowBytes / 4), dx, buffer, 0, w); break;
      case 8: converter->ConvertRow64(std::span(reinterpret_cast<TFColor16*>(row), rowBytes / 8), dx, buffer, 0, w); break;
      default: converter->ConvertRow8(std::span(row, rowBytes), dx * bpp, buffer, 0, w); break;
    }
  }
}

void TDirectBitmap::CopyFromBitmap(TBitmap* source) { CopyRect(Bounds(), source, {0, 0}); }

void TDirectBitmap::FillRect(const TRect& rect, TColor color) { FillPixels(rect, color); }

bool TDirectBitmap::FillPixels(const TRect& rect, TColor color) {
  const int32_t bpp = BytesPerPixel();
  if (bpp < 1 || bpp > 4) return false;
  TRect r;
  if (!ClipToBitmap(*this, rect, r)) return true;
  const int32_t red = ColorRed(color), green = ColorGreen(color), blue = ColorBlue(color);
  if (bpp == 1) {
    const auto grey = static_cast<uint8_t>((red + green + blue) / 3);
    for (int32_t y = r.Top; y < r.Bottom; ++y) std::fill(RowBytes(y) + r.Left, RowBytes(y) + r.Right, grey);
  } else if (bpp == 2) {
    // Red in the high bits: the 16-bit BMP data depends on this packing.
    const uint16_t value = fPixelFormat == FormatB5G6R5 || fPixelFormat == FormatR5G6B5
                               ? static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3))
                               : static_cast<uint16_t>(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
    for (int32_t y = r.Top; y < r.Bottom; ++y) std::fill(Row16(y) + r.Left, Row16(y) + r.Right, value);
  } else if (bpp == 3 || bpp == 4) {
    // The colour in this bitmap's own channel order and premultiplication.
    TPixelConverter* converter = GetConverterHook ? GetConverterHook(fPixelFormat, FormatA8R8G8B8) : nullptr;
    if (!converter) return false;
    const TFColorA source = ColorToFColorA(color);
    uint8_t pixel[4] = {};
    ConvertPixelRun(converter, fPixelFormat, pixel, FormatA8R8G8B8, &source, 1);
    if (bpp == 4) {
      // Four pixels a store: text pictures fill megabytes before drawing.
      // Fills far larger than the caches bypass them (no line is read
      // before it is overwritten).
      constexpr std::size_t kStreamedBytes = 1 << 20;
      int32_t value;
      std::memcpy(&value, pixel, 4);
      const __m128i four = _mm_set1_epi32(value);
      const auto count = static_cast<std::size_t>(r.Right - r.Left);
      const bool streamed = count * static_cast<std::size_t>(r.Bottom - r.Top) * 4 >= kStreamedBytes;
      for (int32_t y = r.Top; y < r.Bottom; ++y) {
        uint8_t* p = RowBytes(y) + static_cast<std::size_t>(r.Left) * 4;
        std::size_t x = 0;
        if (streamed) {
          for (; x < count && reinterpret_cast<std::uintptr_t>(p + x * 4) % 16 != 0; ++x)
            std::memcpy(p + x * 4, pixel, 4);
          for (; x + 4 <= count; x += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(p + x * 4), four);
        }
        for (; x + 4 <= count; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x * 4), four);
        for (; x < count; ++x) std::memcpy(p + x * 4, pixel, 4);
      }
      if (streamed) _mm_sfence();
      return true;
    }
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      uint8_t* p = RowBytes(y) + static_cast<std::size_t>(r.Left) * 3;
      for (int32_t x = r.Left; x < r.Right; ++x, p += 3) std::memcpy(p, pixel, 3);
    }
  }
  return true;
}

// --- The factory chain ---

TAllocBitmapFunc AllocBitmapHook;

bool LinkServes(TBitmapClass product, TBitmapClass cls) noexcept { return product && product->InheritsFrom(cls); }

TRef<TBitmap> FinishNewBitmap(TRef<TBitmap> bitmap, TBitmap* src, const TOnBitmapProgress& onProgress) {
  if (!bitmap) return bitmap;
  bitmap->OnProgress = onProgress;
  if (src) bitmap->CopyFromBitmap(src);
  return bitmap;
}

TRef<TBitmap> NewBitmap(int32_t width, int32_t height, TPixelFormat* format) {
  if (!AllocBitmapHook) return nullptr;
  return AllocBitmapHook(width, height, format, nullptr, nullptr, {});
}

TRef<TBitmap> CloneBitmap(TBitmap* bitmap, TPixelFormat* format, TBitmapClass cls,
                          const TOnBitmapProgress& onProgress) {
  if (!bitmap || !AllocBitmapHook) return nullptr;
  return AllocBitmapHook(bitmap->Width(), bitmap->Height(), format ? format : bitmap->PixelFormat(), cls, bitmap,
                         onProgress ? onProgress : bitmap->OnProgress);
}

// --- Helpers ---

bool BitmapMatches(const TBitmap* bitmap, const TPixelFormat* format, TBitmapClass cls) {
  if (!bitmap) return false;
  return (!format || format == bitmap->PixelFormat()) && (!cls || bitmap->BitmapClass()->InheritsFrom(cls));
}

bool DoBitmapProgress(TBitmap* bitmap, float fraction) {
  return !bitmap || !bitmap->OnProgress || bitmap->OnProgress(fraction);
}

int32_t BitmapBytesPerPixel(const TBitmap* bitmap) { return bitmap ? bitmap->BytesPerPixel() : 0; }

uint8_t* DirectPixelAddress(const TDirectBitmap* bitmap, int32_t x, int32_t y) {
  return bitmap->RowBytes(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(bitmap->BytesPerPixel());
}

void SetAlphaInRect(TDirectBitmap* bitmap, const TRect& rect, uint8_t alpha) {
  TRect r;
  if (!bitmap || bitmap->PixelFormat() != FormatA8R8G8B8 || !ClipToBitmap(*bitmap, rect, r)) return;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = r.Left; x < r.Right; ++x) row[x].A = alpha;
  }
}

bool ClipCopyRects(int32_t& dx, int32_t& dy, int32_t& w, int32_t& h, int32_t& sx, int32_t& sy, TPoint dstSize,
                   TPoint srcSize) {
  // 64-bit throughout, so positions near the integer limits cannot wrap.
  int64_t x1 = dx, y1 = dy, ww = w, hh = h, x2 = sx, y2 = sy;
  if (x1 >= dstSize.X || y1 >= dstSize.Y || x1 + ww <= 0 || y1 + hh <= 0) return false;
  const int64_t oldX1 = x1, oldY1 = y1;
  if (x1 < 0) { x2 -= x1; x1 = 0; }
  if (y1 < 0) { y2 -= y1; y1 = 0; }
  ww = std::min<int64_t>(dstSize.X, oldX1 + ww) - x1;
  hh = std::min<int64_t>(dstSize.Y, oldY1 + hh) - y1;
  if (x2 >= srcSize.X || y2 >= srcSize.Y || x2 + ww <= 0 || y2 + hh <= 0) return false;
  const int64_t oldX2 = x2, oldY2 = y2;
  if (x2 < 0) { x1 -= x2; x2 = 0; }
  if (y2 < 0) { y1 -= y2; y2 = 0; }
  ww = std::min<int64_t>(srcSize.X, oldX2 + ww) - x2;
  hh = std::min<int64_t>(srcSize.Y, oldY2 + hh) - y2;
  if (ww <= 0 || hh <= 0) return false;
  dx = static_cast<int32_t>(x1);
  dy = static_cast<int32_t>(y1);
  w = static_cast<int32_t>(ww);
  h = static_cast<int32_t>(hh);
  sx = static_cast<int32_t>(x2);
  sy = static_cast<int32_t>(y2);
  return true;
}

void PremultiplyPixel(TFColorA& p) noexcept {
  const uint32_t a = p.A;
  if (a == 255) return;
  p.B = static_cast<uint8_t>(p.B * a / 255);
  p.G = static_cast<uint8_t>(p.G * a / 255);
  p.R = static_cast<uint8_t>(p.R * a / 255);
}
void PremultiplyPixels(TFColorA* run, int32_t count) noexcept {
  for (int32_t i = 0; i < count; ++i) PremultiplyPixel(run[i]);
}
void PremultiplyPixelFast(TFColorA& p) noexcept {
  const uint32_t a = p.A;
  if (a == 255) return;
  p.B = static_cast<uint8_t>(p.B * a >> 8);
  p.G = static_cast<uint8_t>(p.G * a >> 8);
  p.R = static_cast<uint8_t>(p.R * a >> 8);
}
void PremultiplyPixelsFast(TFColorA* run, int32_t count) noexcept {
  for (int32_t i = 0; i < count; ++i) PremultiplyPixelFast(run[i]);
}

void InitializeKxBitmap() {
  gSavedAllocBitmap = InstallHook(AllocBitmapHook, TAllocBitmapFunc::Of<&AllocDirectBitmap>());
}

void FinalizeKxBitmap() { AllocBitmapHook = std::exchange(gSavedAllocBitmap, TAllocBitmapFunc()); }

}  // namespace tamrel
