// Device-independent bitmaps: TFastDIB keeps a picture in one block laid out
// like the BMP format (40-byte information header, 256-entry colour table,
// rows padded to 4 bytes with the bottom row first), and TDibBitmap is the
// system bitmap over its rows. The bitmap factory hands out a TDibBitmap for
// every system-bitmap request.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {


#pragma pack(push, 1)
// The BMP information header.
struct TBMInfoHeader {
  uint32_t Size;
  int32_t Width;
  int32_t Height;  // positive: the first row in memory is the bottom row
  uint16_t Planes;
  uint16_t BitCount;
  uint32_t Compression;  // 0 plain, 3 bit fields
  uint32_t SizeImage;
  int32_t XPelsPerMeter;
  int32_t YPelsPerMeter;
  uint32_t ClrUsed;
  uint32_t ClrImportant;
};

struct TRGBQuad {
  uint8_t Blue;
  uint8_t Green;
  uint8_t Red;
  uint8_t Reserved;
};

using TFColorTable = TRGBQuad[256];

// Header and colour table as one record, as a BMP file stores them.
struct TBMInfo {
  TBMInfoHeader Header;
  TFColorTable Colors;
};
#pragma pack(pop)

static_assert(sizeof(TBMInfoHeader) == 40);
static_assert(sizeof(TBMInfo) == 1064);

#pragma pack(push, 1)
// The 14-byte header of a BMP file.
struct TBitmapFileHeader {
  uint16_t Type;  // "BM"
  uint32_t Size;
  uint16_t Reserved1;
  uint16_t Reserved2;
  uint32_t OffBits;  // where the pixels start
};
// The information header of old BMP files, with 3-byte palette entries.
struct TBitmapCoreHeader {
  uint32_t Size;  // 12
  uint16_t Width;
  uint16_t Height;
  uint16_t Planes;
  uint16_t BitCount;
};
struct TRGBTriple {
  uint8_t Blue;
  uint8_t Green;
  uint8_t Red;
};
#pragma pack(pop)

static_assert(sizeof(TBitmapFileHeader) == 14);
static_assert(sizeof(TBitmapCoreHeader) == 12);

inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitFields = 3;

class TStream;

class TFastDIB;
using TDibResizeEvent = TMethod<void(TFastDIB* sender)>;

class TFastDIB : public TRefObject {
public:
  // No pixel memory yet: header size 40, planes 1, everything else zero.
  TFastDIB();

  // SetSizeEx without a device and with the default channel widths.
  void SetSize(int32_t width, int32_t height, int32_t bitsPerPixel);
  // Lays the DIB out anew over new zero-filled memory (the old contents are
  // not kept) and fires OnResize. Nothing happens when width, height, depth
  // and channel widths are the current ones, unless a device is given.
  // Non-zero channel widths make a bit-field DIB; 16 and 32 bits otherwise
  // default to 5-5-5 and 8-8-8. Raises EBitmapSizeError for a size whose
  // memory the bitmaps may not take.
  void SetSizeEx(const void* device, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t redBits,
                 int32_t greenBits, int32_t blueBits);
  // Remakes the platform image over the pixel memory. No platform image is
  // kept on Linux, so this does nothing.
  void UpdateImage() {}
  void ReleaseImage() {}
  // The platform image and its data provider: always nil on Linux.
  void* ImageRef() const noexcept { return nullptr; }
  void* ProviderRef() const noexcept { return nullptr; }

  TDibResizeEvent OnResize;

  int32_t Width() const noexcept { return fInfo.Header.Width; }
  int32_t Height() const noexcept { return fInfo.Header.Height; }
  int32_t BitCount() const noexcept { return fInfo.Header.BitCount; }
  int32_t RowStride() const noexcept { return fRowStride; }
  int32_t RowCount() const noexcept { return fRowCount; }
  int32_t RowPadding() const noexcept { return fRowPadding; }
  uint8_t* PixelData() const noexcept { return fPixelData; }
  // Bytes of pixel memory, RowCount x RowStride.
  int64_t ImageSize() const noexcept { return static_cast<int64_t>(fRowCount) * fRowStride; }

  const TBMInfoHeader& Header() const noexcept { return fInfo.Header; }
  TBMInfo& Info() noexcept { return fInfo; }
  // The palette of 1-, 4- and 8-bit DIBs; the red, green and blue masks in
  // the first three entries of 16- and 32-bit ones.
  TRGBQuad* ColorTable() noexcept { return fInfo.Colors; }
  TRGBQuad* Palette() noexcept { return fInfo.Colors; }
  uint32_t ColorMask(int index) const noexcept;

  uint8_t BlueBits() const noexcept { return fBlueBits; }
  uint8_t GreenBits() const noexcept { return fGreenBits; }
  uint8_t RedBits() const noexcept { return fRedBits; }
  uint8_t BlueShr() const noexcept { return fBlueShr; }
  uint8_t GreenShr() const noexcept { return fGreenShr; }
  uint8_t RedShr() const noexcept { return fRedShr; }
  uint8_t GreenShl() const noexcept { return fGreenShl; }
  uint8_t RedShl() const noexcept { return fRedShl; }

  // Row i of memory (row 0 is the bottom row of the picture).
  const std::vector<uint8_t*>& RowTable() const noexcept { return fRowTable; }
  // The row table typed by depth: exactly one is set (Rows8 for 1, 4 and 8
  // bits), the others are nil.
  uint8_t* const* Rows8() const noexcept;
  uint16_t* const* Rows16() const noexcept;
  TFColor* const* Rows24() const noexcept;
  TFColorA* const* Rows32() const noexcept;

  const UString& LastError() const noexcept { return fLastError; }
  bool OwnsPixelData() const noexcept { return fOwnsPixelData; }

  // --- Layout from descriptions and other DIBs ---

  // SetSizeEx without a device.
  void SetSizeBitFields(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t redBits, int32_t greenBits,
                        int32_t blueBits);
  // The layout a TBMInfo describes: RLE compressions count as bit fields when
  // the first three table entries hold masks, bit-field 16- and 32-bit DIBs
  // take their channel widths from the masks, and DIBs of 8 bits or fewer
  // take the colour table.
  void SetSizeIndirect(const TBMInfo& info, const void* device = nullptr);
  // The source's layout, and with copyPixels its pixels.
  void CopyFrom(TFastDIB* source, bool copyPixels);
  // Takes the other DIB's memory and layout over and frees the other DIB
  // (the caller's reference to it).
  void TakeOver(TFastDIB* other);

  // --- Pixels; rows are memory rows (row 0 is the bottom row) ---

  // The palette index at a position of a 1-, 4- or 8-bit row.
  void SetPixelIndex(int32_t row, int32_t position, uint8_t index);
  uint8_t GetPixelIndex(int32_t row, int32_t position) const;
  // Colour values are blue in bits 0-7, green 8-15, red 16-23. Palette
  // DIBs store the nearest palette entry; positions outside are ignored.
  void SetPixel(int32_t row, int32_t column, int32_t color);
  int32_t GetPixel(int32_t row, int32_t column) const;
  // Every pixel the colour, converted as SetPixel converts it.
  void Clear(int32_t color);
  // Every pixel the stored value of the depth (palette index, packed word,
  // 3-byte or 4-byte pixel).
  void FillValue(uint32_t value);
  // A rectangle of the source at (srcX, srcY) to (x, y), both counted from
  // the picture's top, clipped to both DIBs.
  void CopyRect(TFastDIB* source, int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcX, int32_t srcY);

  // --- Palettes ---

  // Entries first .. end-1 run through count + 1 colours; entry end gets the
  // last one.
  void MakeGradientPalette(int32_t first, int32_t end, std::span<const int32_t> colors, int32_t count);
  // Entries first .. end-1 move up by count places, the top ones wrapping.
  void RotatePalette(int32_t first, int32_t end, int32_t count);

  // --- 32-bit alpha and channel order ---

  // The bytes of an 8-bit DIB of the same size become the alpha bytes.
  void CopyAlphaFrom8(TFastDIB* mask);
  void Premultiply();
  // Exchanges red and blue of 24- and 32-bit pixels.
  void SwapRedBlue();
  // A 32-bit DIB whose alpha bytes are all 0 becomes opaque.
  void FixAlpha();

  // The TBMInfo bytes that the depth uses, then the pixels.
  std::vector<uint8_t> PackDib() const;
  // The number of distinct pixel values (colours for 24 and 32 bits,
  // alpha ignored).
  int64_t CountColors() const;

  // --- BMP files ---

  // Reads a BMP file of 1 to 32 bits, plain, bit fields, RLE8 or RLE4. False
  // with LastError set when the file is cut, not a BMP file or too large;
  // never raises.
  bool LoadFromStream(TStream* stream, bool fixAlpha);
  bool LoadFromFile(const UString& path, bool fixAlpha);
  // Writes file header, information header, colour table or masks, and
  // the pixel memory.
  void SaveToStream(TStream* stream);
  void SaveToFile(const UString& path);

  void Cleanup() override;

private:
  void ReleasePixels();
  // The stored value of a colour for this depth.
  uint32_t ValueOfColor(int32_t color) const;
  bool ReadBmp(TStream* stream, bool fixAlpha);
  bool InsideRow(int32_t row, int32_t position) const noexcept {
    return row >= 0 && row < fRowCount && position >= 0 && position < Width();
  }

  int32_t fRowStride = 0;
  int32_t fRowCount = 0;
  int32_t fRowPadding = 0;
  uint8_t* fPixelData = nullptr;
  TBMInfo fInfo{};
  uint8_t fBlueBits = 0, fGreenBits = 0, fRedBits = 0;
  uint8_t fBlueShr = 0, fGreenShr = 0, fRedShr = 0;
  uint8_t fGreenShl = 0, fRedShl = 0;
  std::vector<uint8_t*> fRowTable;
  UString fLastError;
  bool fOwnsPixelData = true;
};

// The system bitmap over the rows of a DIB: row 0 is the top row of the
// picture (the last row in memory), and the row step is -RowStride. A DIB
// with a negative height (top-down) is presented in memory order.
class TDibBitmap : public TSysBitmap {
public:
  // With owns, the bitmap takes over the caller's reference to the DIB.
  TDibBitmap(TFastDIB* dib, bool owns, TPixelFormat* format);

  static constexpr TBitmapClassInfo kClassInfo{"TDibBitmap", &TSysBitmap::kClassInfo};
  TBitmapClass BitmapClass() const override { return &kClassInfo; }

  TFastDIB* Dib() const noexcept { return fDib; }
  bool OwnsDib() const noexcept { return fOwnsDib; }

  // The inherited copy, then the DIB's platform image is remade.
  void CopyRect(const TRect& dstRect, TBitmap* source, TPoint srcPos, int32_t premultiplyMode = 0) override;
  void Cleanup() override;

private:
  TFastDIB* fDib;
  bool fOwnsDib;
};

// Makes the DIB when the variable holds none; re-lays it out when the size
// or depth differ.
void EnsureDib(TRef<TFastDIB>& dib, int32_t width, int32_t height, int32_t bitsPerPixel);
// A new DIB with the source's layout and pixels.
TRef<TFastDIB> MakeDibCopy(TFastDIB* source);

// The entry of palette[0..lastIndex] nearest to the colour by the sum of
// channel differences; the first of equal ones wins, and index 0 unless
// some entry is nearer than 765.
int32_t NearestPaletteIndex(const TRGBQuad* palette, int32_t lastIndex, int32_t color);
// Red, green and blue masks of channel widths (blue lowest), and the
// widths of masks.
void BitFieldMasks(int32_t redBits, int32_t greenBits, int32_t blueBits, uint32_t& redMask, uint32_t& greenMask,
                   uint32_t& blueMask);
void BitFieldCounts(uint32_t redMask, uint32_t greenMask, uint32_t blueMask, int32_t& redBits, int32_t& greenBits,
                    int32_t& blueBits);
int32_t MakeColorRGB(uint8_t red, uint8_t green, uint8_t blue);
int32_t MakeColorRGBA(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
// Red and blue exchanged; the first drops alpha, the second keeps it.
int32_t SwapColorRB(int32_t color);
int32_t SwapColorRBA(int32_t color);
uint32_t SwapBytes32(uint32_t value);
// A channel of 1 to 7 bits widened to 8 by repeating its bits.
uint8_t ScaleChannel(uint32_t value, int32_t bits);

// The pixel format of a DIB depth: 8 "Y8", 15 "B5G5R5X1", 16 "B5G6R5",
// 24 "R8G8B8", 32 "A8R8G8B8"; nil for any other.
TPixelFormat* DibPixelFormat(int32_t depth);
// A bitmap over the DIB in the format of its depth; with owns it takes
// over the caller's reference. Nil, taking nothing over, for a depth without
// a pixel format.
TRef<TDibBitmap> WrapDib(TFastDIB* dib, bool owns);
// A new DIB of the size and depth in a new bitmap that owns it; nil for a
// depth without a pixel format. 15 bits are laid out as 16-bit words.
// Raises EBitmapSizeError for a size beyond the bitmap limit.
TRef<TDibBitmap> CreateDibBitmap(int32_t width, int32_t height, int32_t bitsPerPixel);
// The same with the depth of the pixel format, labelled with that format.
TRef<TDibBitmap> CreateDibBitmapOfFormat(int32_t width, int32_t height, TPixelFormat* format);

// The last link of AllocBitmapHook: a TDibBitmap for every class that
// TDibBitmap descends from; any other request, or one without a class, goes
// to the link installed before it.
TRef<TBitmap> AllocDibBitmap(int32_t width, int32_t height, TPixelFormat* format, TBitmapClass cls, TBitmap* src,
                             TOnBitmapProgress onProgress);

// Installs AllocDibBitmap as the last factory link; the finalisation puts the
// link before it back.
void InitializeFastDIB();
void FinalizeFastDIB();

}  // namespace tamrel
