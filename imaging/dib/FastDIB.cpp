#include "imaging/dib/FastDIB.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tamrel {

namespace {

// 2^bits - 1, for widths clamped to 0..32.
uint32_t LowBits(int32_t bits) {
  if (bits <= 0) return 0;
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

uint8_t ShiftDown(int32_t bits) { return static_cast<uint8_t>(bits < 8 ? 8 - bits : 0); }

void StoreMask(TRGBQuad& entry, uint32_t mask) { std::memcpy(&entry, &mask, 4); }

// Bytes of one row of w pixels, padded to 4, and the bytes of it that hold
// no pixels.
void RowLayout(int64_t w, int32_t bits, int64_t& stride, int64_t& padding) {
  switch (bits) {
    case 1:
    case 4: {
      const int64_t w8 = ((bits == 1 ? w : 4 * w) + 7) & ~int64_t(7);
      stride = ((w8 + 31) & ~int64_t(31)) / 8;
      padding = stride - w8 / 8;
      return;
    }
    case 32:
      stride = 4 * w;
      padding = 0;
      return;
    default: {
      // 8, 16 and 24 bits; any other depth is given whole bytes per pixel,
      // so that its rows never overlap or pass the block.
      const int64_t pixelBits = (bits == 8 || bits == 16 || bits == 24) ? bits : 8 * ((bits - 1) / 8 + 1);
      stride = ((w * pixelBits + 31) & ~int64_t(31)) / 8;
      padding = stride - w * pixelBits / 8;
      return;
    }
  }
}

}  // namespace

TFastDIB::TFastDIB() {
  fInfo.Header.Size = sizeof(TBMInfoHeader);
  fInfo.Header.Planes = 1;
}

uint32_t TFastDIB::ColorMask(int index) const noexcept {
  uint32_t mask;
  std::memcpy(&mask, &fInfo.Colors[index], 4);
  return mask;
}

void TFastDIB::SetSize(int32_t width, int32_t height, int32_t bitsPerPixel) {
  SetSizeEx(nullptr, width, height, bitsPerPixel, 0, 0, 0);
}

void TFastDIB::SetSizeEx(const void* device, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t redBits,
                         int32_t greenBits, int32_t blueBits) {
  // Sizes come from files: the whole layout is computed in 64 bits and
  // checked before anything changes.
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  int64_t stride = 0, padding = 0;
  RowLayout(width, bitsPerPixel, stride, padding);
  if (width < 0 || stride < 0 || stride >= kMaxBitmapBytes || stride * rows >= kMaxBitmapBytes)
    throw EBitmapSizeError("Bitmap size out of range");

  TBMInfoHeader& header = fInfo.Header;
  if (redBits != 0 || greenBits != 0 || blueBits != 0) {
    header.Compression = kBiBitFields;
  } else {
    header.Compression = kBiRgb;
    if (bitsPerPixel == 16) redBits = greenBits = blueBits = 5;
    if (bitsPerPixel == 32) redBits = greenBits = blueBits = 8;
  }
  if (bitsPerPixel == 16 || bitsPerPixel == 32) {
    const uint32_t blue = LowBits(blueBits);
    const uint32_t green = LowBits(blueBits + greenBits) & ~blue;
    const uint32_t red = LowBits(blueBits + greenBits + redBits) & ~(blue | green);
    StoreMask(fInfo.Colors[0], red);
    StoreMask(fInfo.Colors[1], green);
    StoreMask(fInfo.Colors[2], blue);
  }
  if (!device && width == header.Width && height == header.Height && bitsPerPixel == header.BitCount &&
      redBits == fRedBits && greenBits == fGreenBits && blueBits == fBlueBits)
    return;

  header.Width = width;
  header.Height = height;
  header.BitCount = static_cast<uint16_t>(bitsPerPixel);
  fRowCount = static_cast<int32_t>(rows);
  fRedBits = static_cast<uint8_t>(redBits);
  fGreenBits = static_cast<uint8_t>(greenBits);
  fBlueBits = static_cast<uint8_t>(blueBits);
  fGreenShl = fBlueBits;
  fRedShl = static_cast<uint8_t>(fBlueBits + fGreenBits);
  fBlueShr = ShiftDown(blueBits);
  fGreenShr = ShiftDown(greenBits);
  fRedShr = ShiftDown(redBits);
  fRowStride = static_cast<int32_t>(stride);
  fRowPadding = static_cast<int32_t>(padding);

  const size_t bytes = static_cast<size_t>(stride * rows);
  header.SizeImage = static_cast<uint32_t>(bytes);
  uint8_t* memory = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
  if (!memory) throw std::bad_alloc();
  ReleasePixels();
  fPixelData = memory;
  fOwnsPixelData = true;
  fRowTable.resize(fRowCount);
  for (int32_t i = 0; i < fRowCount; ++i) fRowTable[i] = fPixelData + static_cast<size_t>(i) * fRowStride;

  UpdateImage();
  if (OnResize) OnResize(this);
}

uint8_t* const* TFastDIB::Rows8() const noexcept {
  return BitCount() <= 8 && BitCount() > 0 ? fRowTable.data() : nullptr;
}

uint16_t* const* TFastDIB::Rows16() const noexcept {
  return BitCount() == 16 ? reinterpret_cast<uint16_t* const*>(fRowTable.data()) : nullptr;
}

TFColor* const* TFastDIB::Rows24() const noexcept {
  return BitCount() == 24 ? reinterpret_cast<TFColor* const*>(fRowTable.data()) : nullptr;
}

TFColorA* const* TFastDIB::Rows32() const noexcept {
  return BitCount() == 32 ? reinterpret_cast<TFColorA* const*>(fRowTable.data()) : nullptr;
}

void TFastDIB::ReleasePixels() {
  if (fOwnsPixelData) std::free(fPixelData);
  fPixelData = nullptr;
}

void TFastDIB::Cleanup() {
  ReleaseImage();
  fRowTable.clear();
  fRowTable.shrink_to_fit();
  ReleasePixels();
  TRefObject::Cleanup();
}

// --- TDibBitmap ---

namespace {

TAllocBitmapFunc gSavedAllocBitmap;

// Bitmap row i is the picture's row i: the last row in memory first for a
// bottom-up DIB (positive height), memory order for a top-down one.
TScanLines PictureRows(const TFastDIB* dib) {
  const TScanLines& memory = dib->RowTable();
  if (dib->Height() < 0) return memory;
  return TScanLines(memory.rbegin(), memory.rend());
}

// The depth a DIB is laid out in for a pixel format's bit count: whole
// bytes per pixel, as the bitmap addresses them (15-bit pixels take 16-bit
// words like every 2-byte format).
int32_t DibDepthOfBits(int32_t bits) {
  if (bits == 15) return 16;
  return bits < 8 ? 8 : bits;
}

TRef<TDibBitmap> NewDibBitmap(int32_t width, int32_t height, int32_t bits, TPixelFormat* format) {
  if (!format) return nullptr;
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  dib->SetSize(width, height, DibDepthOfBits(bits));
  TRef<TDibBitmap> bitmap = MakeRef<TDibBitmap>(dib.Get(), true, format);
  dib.Detach();  // the bitmap owns it now
  return bitmap;
}

}  // namespace

TDibBitmap::TDibBitmap(TFastDIB* dib, bool owns, TPixelFormat* format)
    : TSysBitmap({dib->Width(), dib->RowCount()}, format, PictureRows(dib),
                 dib->Height() < 0 ? dib->RowStride() : -dib->RowStride()),
      fDib(dib),
      fOwnsDib(false) {
  // Rows of the format's pixels must fit in the DIB's rows.
  if (static_cast<int64_t>(Width()) * BytesPerPixel() > dib->RowStride())
    throw EBitmapError("Pixel format does not fit the DIB");
  fOwnsDib = owns;
}

void TDibBitmap::CopyRect(const TRect& dstRect, TBitmap* source, TPoint srcPos, int32_t premultiplyMode) {
  TSysBitmap::CopyRect(dstRect, source, srcPos, premultiplyMode);
  fDib->UpdateImage();
}

void TDibBitmap::Cleanup() {
  if (fOwnsDib) TRefObject::Free(std::exchange(fDib, nullptr));
  TSysBitmap::Cleanup();
}

TPixelFormat* DibPixelFormat(int32_t depth) {
  switch (depth) {
    case 8: return FormatY8;
    case 15: return FormatB5G5R5X1;
    case 16: return FormatB5G6R5;
    case 24: return FormatR8G8B8;
    case 32: return FormatA8R8G8B8;
    default: return nullptr;
  }
}

TRef<TDibBitmap> WrapDib(TFastDIB* dib, bool owns) {
  TPixelFormat* format = dib ? DibPixelFormat(dib->BitCount()) : nullptr;
  if (!format) return nullptr;
  return MakeRef<TDibBitmap>(dib, owns, format);
}

TRef<TDibBitmap> CreateDibBitmap(int32_t width, int32_t height, int32_t bitsPerPixel) {
  return NewDibBitmap(width, height, bitsPerPixel, DibPixelFormat(bitsPerPixel));
}

TRef<TDibBitmap> CreateDibBitmapOfFormat(int32_t width, int32_t height, TPixelFormat* format) {
  return format ? NewDibBitmap(width, height, format->BitsPerPixel(), format) : nullptr;
}

TRef<TBitmap> AllocDibBitmap(int32_t width, int32_t height, TPixelFormat* format, TBitmapClass cls, TBitmap* src,
                             TOnBitmapProgress onProgress) {
  if (cls && LinkServes(BitmapClassOf<TDibBitmap>(), cls))
    return FinishNewBitmap(CreateDibBitmapOfFormat(width, height, format), src, onProgress);
  if (gSavedAllocBitmap) return gSavedAllocBitmap(width, height, format, cls, src, onProgress);
  return nullptr;
}

void InitializeFastDIB() { gSavedAllocBitmap = InstallHook(AllocBitmapHook, TAllocBitmapFunc::Of<&AllocDibBitmap>()); }

void FinalizeFastDIB() {
  AllocBitmapHook = gSavedAllocBitmap;
  gSavedAllocBitmap = {};
}

}  // namespace tamrel
