#include "imaging/bitmaps/SysBitmap.h"

#include <algorithm>
#include <cstring>

#include "imaging/pixels/SysPixelFormat.h"

namespace tamrel {

namespace {

TAllocBitmapFunc gSavedSysAllocBitmap;

// The second link: no class, or a class the wrapper descends from, gets a
// wrapper owning a new direct bitmap.
TRef<TBitmap> AllocSysDirectWrapper(int32_t width, int32_t height, TPixelFormat* format, TBitmapClass cls,
                                    TBitmap* src, TOnBitmapProgress onProgress) {
  if (!cls || LinkServes(BitmapClassOf<TSysDirectWrapper>(), cls)) {
    return FinishNewBitmap(NewSysDirectWrapper(width, height, format), src, onProgress);
  }
  if (gSavedSysAllocBitmap) return gSavedSysAllocBitmap(width, height, format, cls, src, onProgress);
  return nullptr;
}

TScanLines DirectRows(const TDirectBitmap* direct) {
  if (!direct) throw EBitmapError("No bitmap to wrap");
  TScanLines rows(static_cast<std::size_t>(direct->Height()));
  for (int32_t y = 0; y < direct->Height(); ++y) rows[static_cast<std::size_t>(y)] = direct->RowBytes(y);
  return rows;
}

TRect CropArea(const TRect& rect, const TSysBitmap* source) {
  if (!source) throw EBitmapError("No bitmap to crop");
  TRect r;
  if (!IntersectRect(r, rect, source->Bounds())) return {0, 0, 0, 0};
  return r;
}

TScanLines CropRows(const TRect& area, const TSysBitmap* source) {
  TScanLines rows(static_cast<std::size_t>(RectHeight(area)));
  const std::size_t offset = static_cast<std::size_t>(area.Left) * static_cast<std::size_t>(source->BytesPerPixel());
  for (int32_t i = 0; i < RectHeight(area); ++i) rows[static_cast<std::size_t>(i)] = source->Row(area.Top + i) + offset;
  return rows;
}

// The largest pattern of converted pixels a fill copies from.
constexpr int32_t kFillPatternBytes = 3072;

}  // namespace

// --- TSysBitmap ---

namespace {

auto RowsOf(const TSysBitmap* bitmap) {
  return [bitmap](int32_t y) { return bitmap->Row(y); };
}

}  // namespace

TSysBitmap::TSysBitmap(TPoint size, TPixelFormat* format) : TBitmap(size.X, size.Y, format) {}

TRef<TSysBitmap> RowsView(uint8_t* memory, int32_t width, int32_t height, int32_t rowBytes, TPixelFormat* format) {
  TScanLines rows(static_cast<std::size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    rows[static_cast<std::size_t>(y)] = memory + static_cast<std::ptrdiff_t>(y) * rowBytes;
  return MakeRef<TSysBitmap>(TPoint{width, height}, format, std::move(rows), rowBytes);
}

TSysBitmap::TSysBitmap(TPoint size, TPixelFormat* format, TScanLines rows, int32_t rowStride)
    : TBitmap(size.X, size.Y, format) {
  SetRows(std::move(rows), rowStride);
}

void TSysBitmap::SetRows(TScanLines rows, int32_t rowStride) {
  if (rows.size() != static_cast<std::size_t>(fHeight)) throw EBitmapError("Row table does not match the height");
  fRows = std::move(rows);
  fRowStride = rowStride;
}

uint16_t* TSysBitmap::Row16(int32_t y) const noexcept { return TypedRow<uint16_t>(RowsOf(this), y); }
TFColor* TSysBitmap::Row24(int32_t y) const noexcept { return TypedRow<TFColor>(RowsOf(this), y); }
TFColorA* TSysBitmap::Row32(int32_t y) const noexcept { return TypedRow<TFColorA>(RowsOf(this), y); }

int32_t TSysBitmap::ReadRowInto(void* dst, std::size_t dstBytes, std::size_t dstPos, int32_t x, int32_t y,
                                int32_t count) {
  return CopyRowOutAt(RowsOf(this), y, x, count, dst, dstBytes, dstPos);
}

int32_t TSysBitmap::ReadBytes(std::span<uint8_t> buffer, int32_t bufferPos, int32_t x, int32_t y, int32_t count) {
  if (bufferPos < 0) return 0;
  return ReadRowInto(buffer.data(), buffer.size(), static_cast<std::size_t>(bufferPos), x, y, count) *
         BytesPerPixel();
}

// ReadRow8 takes the index as a byte position; the others take their
// elements to be one pixel wide.
int32_t TSysBitmap::ReadRow8(std::span<uint8_t> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) {
  if (dstIndex < 0) return 0;
  return ReadRowInto(dst.data(), dst.size(), static_cast<std::size_t>(dstIndex), x, y, count);
}
#define TAMREL_READ_ROW(Name, Element)                                                                        \
  int32_t TSysBitmap::Name(std::span<Element> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) { \
    if (dstIndex < 0) return 0;                                                                               \
    return ReadRowInto(dst.data(), dst.size_bytes(),                                                          \
                       static_cast<std::size_t>(dstIndex) * static_cast<std::size_t>(BytesPerPixel()), x, y,  \
                       count);                                                                                \
  }
TAMREL_READ_ROW(ReadRow16, uint16_t)
TAMREL_READ_ROW(ReadRow24, TFColor)
TAMREL_READ_ROW(ReadRow32, TFColorA)
TAMREL_READ_ROW(ReadRow64, TFColor16)
#undef TAMREL_READ_ROW

void TSysBitmap::CopySysRows(TSysBitmap* source, int32_t dx, int32_t dy, int32_t w, int32_t sx, int32_t sy,
                             int32_t i, TPixelConverter* converter) {
  uint8_t* to = Row(dy + i) + static_cast<std::size_t>(dx) * BytesPerPixel();
  const uint8_t* from = source->Row(sy + i) + static_cast<std::size_t>(sx) * source->BytesPerPixel();
  if (!converter) {
    std::memmove(to, from, static_cast<std::size_t>(w) * BytesPerPixel());
  } else {
    ConvertPixelRun(converter, fPixelFormat, to, source->PixelFormat(), from, w);
  }
}

void TSysBitmap::CopyRect(const TRect& dstRect, TBitmap* source, TPoint srcPos, int32_t premultiplyMode) {
  if (!source) return;
  int32_t dx = dstRect.Left, dy = dstRect.Top;
  int32_t w = RectWidth(dstRect), h = RectHeight(dstRect);
  int32_t sx = srcPos.X, sy = srcPos.Y;
  if (!ClipCopyRects(dx, dy, w, h, sx, sy, Size(), source->Size())) return;
  if (!(fPixelFormat && fPixelFormat->HasAlpha() && BytesPerPixel() == 4)) premultiplyMode = 0;

  const bool sameFormat = source->PixelFormat() == fPixelFormat;
  TPixelConverter* converter = nullptr;
  if (!sameFormat) {
    converter = GetConverterHook ? GetConverterHook(fPixelFormat, source->PixelFormat()) : nullptr;
    if (!converter) return;
  }
  auto* sysSource = dynamic_cast<TSysBitmap*>(source);
  const std::size_t rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(BytesPerPixel());
  std::vector<uint8_t> buffer;
  if (!sysSource && !sameFormat) buffer.resize(static_cast<std::size_t>(w) * source->BytesPerPixel());

  const float step = 1.0f / static_cast<float>(h);
  float done = 0.0f;
  for (int32_t i = 0; i < h; ++i, done += step) {
    if (!DoBitmapProgress(this, done)) break;
    uint8_t* to = Row(dy + i) + static_cast<std::size_t>(dx) * BytesPerPixel();
    if (sysSource) {
      CopySysRows(sysSource, dx, dy, w, sx, sy, i, converter);
    } else if (sameFormat) {
      source->ReadBytes(std::span(to, rowBytes), 0, sx, sy + i, w);
    } else {
      source->ReadBytes(buffer, 0, sx, sy + i, w);
      ConvertPixelRun(converter, fPixelFormat, to, source->PixelFormat(), buffer.data(), w);
    }
    if (premultiplyMode == 255) PremultiplyPixels(reinterpret_cast<TFColorA*>(to), w);
    else if (premultiplyMode == 256) PremultiplyPixelsFast(reinterpret_cast<TFColorA*>(to), w);
  }
  DoBitmapProgress(this, 1.0f);
}

void TSysBitmap::CopyFromBitmap(TBitmap* source) { CopyRect(Bounds(), source, {0, 0}, 0); }

bool TSysBitmap::FillRect(const TRect& rect, TColor color) {
  TRect r;
  if (!IntersectRect(r, rect, Bounds())) return false;
  TPixelConverter* converter = GetConverterHook ? GetConverterHook(fPixelFormat, FormatA8R8G8B8) : nullptr;
  if (!converter) return false;
  const int32_t bpp = BytesPerPixel();
  const int32_t width = RectWidth(r);
  // Doubled from one converted pixel up to the rectangle's width or the
  // buffer's size, whichever comes first.
  uint8_t pattern[kFillPatternBytes] = {};
  const TFColorA source = ColorToFColorA(color);
  ConvertPixelRun(converter, fPixelFormat, pattern, FormatA8R8G8B8, &source, 1);
  int32_t n = 1;
  while (n < width) {
    if ((n + 1) * bpp > kFillPatternBytes - 1) break;
    int32_t m = std::min(width, 2 * n);
    if (m * bpp > kFillPatternBytes) m = kFillPatternBytes / bpp;
    std::memcpy(pattern + static_cast<std::size_t>(n) * bpp, pattern, static_cast<std::size_t>(m - n) * bpp);
    n = m;
  }
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t* to = Row(y) + static_cast<std::size_t>(r.Left) * bpp;
    for (int32_t done = 0; done < width;) {
      const int32_t chunk = std::min(n, width - done);
      std::memcpy(to + static_cast<std::size_t>(done) * bpp, pattern, static_cast<std::size_t>(chunk) * bpp);
      done += chunk;
    }
  }
  return DoBitmapProgress(this, 1.0f);
}

// --- TRefBitmap, TCropBitmap, TSysDirectWrapper ---

TRefBitmap::TRefBitmap(TPoint size, TPixelFormat* format, TScanLines rows, int32_t rowStride, TRefObject* owner,
                       bool releaseOwner)
    : TSysBitmap(size, format, std::move(rows), rowStride), fOwner(owner), fReleaseOwner(releaseOwner) {}

void TRefBitmap::Cleanup() {
  if (fReleaseOwner && fOwner) TRefObject::DropReference(std::exchange(fOwner, nullptr));
  TSysBitmap::Cleanup();
}

TCropBitmap::TCropBitmap(const TRect& rect, TSysBitmap* source, bool releaseOwner)
    : TCropBitmap(source, CropArea(rect, source), releaseOwner) {}

TCropBitmap::TCropBitmap(TSysBitmap* source, const TRect& area, bool releaseOwner)
    : TRefBitmap({RectWidth(area), RectHeight(area)}, source->PixelFormat(), CropRows(area, source),
                 source->RowStride(), source, releaseOwner) {}

TSysDirectWrapper::TSysDirectWrapper(TDirectBitmap* direct, bool owns)
    : TSysBitmap(direct ? direct->Size() : TPoint{0, 0}, direct ? direct->PixelFormat() : nullptr, DirectRows(direct),
                 0),
      fDirect(direct),
      fOwns(owns) {}

void TSysDirectWrapper::Cleanup() {
  TDirectBitmap* direct = std::exchange(fDirect, nullptr);
  if (fOwns && direct) TRefObject::DropReference(direct);
  TSysBitmap::Cleanup();
}

// --- Making system bitmaps ---

TRef<TSysBitmap> NewSysBitmap(int32_t width, int32_t height, TPixelFormat* format) {
  if (!AllocBitmapHook) return nullptr;
  TRef<TBitmap> bitmap = AllocBitmapHook(width, height, format, BitmapClassOf<TSysBitmap>(), nullptr, {});
  if (!dynamic_cast<TSysBitmap*>(bitmap.Get())) return nullptr;
  return TRef<TSysBitmap>::Adopt(static_cast<TSysBitmap*>(bitmap.Detach()));
}

TRef<TSysBitmap> NewSysBitmapOfSize(TPoint size, TPixelFormat* format) { return NewSysBitmap(size.X, size.Y, format); }

TRef<TSysDirectWrapper> NewSysDirectWrapper(int32_t width, int32_t height, TPixelFormat* format) {
  TRef<TDirectBitmap> direct = MakeRef<TDirectBitmap>(width, height, format);
  TRef<TSysDirectWrapper> wrapper = MakeRef<TSysDirectWrapper>(direct.Get(), true);
  direct.Detach();  // the wrapper took the reference
  return wrapper;
}

TRef<TSysDirectWrapper> NewSysDirectWrapperOfSize(TPoint size, TPixelFormat* format) {
  return NewSysDirectWrapper(size.X, size.Y, format);
}

void InitializeSysBitmap() {
  gSavedSysAllocBitmap = InstallHook(AllocBitmapHook, TAllocBitmapFunc::Of<&AllocSysDirectWrapper>());
}

void FinalizeSysBitmap() { AllocBitmapHook = std::exchange(gSavedSysAllocBitmap, TAllocBitmapFunc()); }

}  // namespace tamrel
