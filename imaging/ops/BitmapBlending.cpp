/*
 * Pixel operations on system bitmaps whose bytes 0 to 2 hold colour (the grey formulas weight them
 * as blue, green, red) and byte 3 alpha. They cover blending and compositing 4-byte sources onto
 * 3- or 4-byte destinations, alpha tests and alpha making, colour conversions, softening and
 * tiling. Entry points check bytes per pixel with IsBitmapOfPixelBytes and return, or answer
 * false, on a mismatch. They then clip with ClipCopyRects or ClipToBitmap and walk rows through
 * TScanLines. Whole-bitmap walks step a TRowProgress per row and stop when it refuses. The over
 * operator's table is built on the first OverTable call and freed by FinalizeBitmapBlending.
 */
#include "imaging/ops/BitmapBlending.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/BuildOnce.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/ops/BitmapGeometry.h"

namespace tamrel {

namespace {

// ---------------------------------------------------------------------------
// Rectangles and pixel walks

// A copy rectangle clipped against both bitmaps.
struct TBlendArea {
  // Destination corner, size after clipping, and the source corner that lands on the destination
  // corner.
  int32_t DstX, DstY, Width, Height, SrcX, SrcY;
};

// Turns the corners into a width and height and lets ClipCopyRects shrink the area to both
// bitmaps. False on a wrong pixel size, otherwise whatever ClipCopyRects answers.
template <int DstN, int SrcN>
bool ClipBlendArea(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos,
                   TBlendArea& area) {
  if (!IsBitmapOfPixelBytes(dst, DstN) || !IsBitmapOfPixelBytes(src, SrcN)) return false;
  area = {topLeft.X, topLeft.Y, bottomRight.X - topLeft.X, bottomRight.Y - topLeft.Y, srcPos.X, srcPos.Y};
  return ClipCopyRects(area.DstX, area.DstY, area.Width, area.Height, area.SrcX, area.SrcY,
                       {dst->Width(), dst->Height()}, {src->Width(), src->Height()});
}

// Calls visit(d, s) for every pixel pair of the area.
template <int DstN, int SrcN, class Visit>
void ForEachPixelPair(TSysBitmap* dst, TSysBitmap* src, const TBlendArea& area, Visit visit) {
  const TScanLines& d = dst->Rows();
  const TScanLines& s = src->Rows();
  for (int32_t y = 0; y < area.Height; ++y) {
    // Offsets are computed in size_t so a wide row does not overflow 32-bit arithmetic.
    uint8_t* dp = d[area.DstY + y] + static_cast<size_t>(area.DstX) * DstN;
    const uint8_t* sp = s[area.SrcY + y] + static_cast<size_t>(area.SrcX) * SrcN;
    for (int32_t x = 0; x < area.Width; ++x, dp += DstN, sp += SrcN) visit(dp, sp);
  }
}

template <int DstN, int SrcN, class Visit>
bool BlendArea(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos, Visit visit) {
  TBlendArea area;
  if (!ClipBlendArea<DstN, SrcN>(dst, src, topLeft, bottomRight, srcPos, area)) return false;
  ForEachPixelPair<DstN, SrcN>(dst, src, area, visit);
  return true;
}

// The rectangle clipped to the bitmap; false when nothing remains.
bool ClipToBitmap(TSysBitmap* bitmap, TPoint& topLeft, TPoint& bottomRight) {
  topLeft.X = std::max(topLeft.X, 0);
  topLeft.Y = std::max(topLeft.Y, 0);
  bottomRight.X = std::min(bottomRight.X, bitmap->Width());
  bottomRight.Y = std::min(bottomRight.Y, bitmap->Height());
  return bottomRight.X > topLeft.X && bottomRight.Y > topLeft.Y;
}

// Calls visit(pixel) for each pixel of every row, with progress before each
// row; false when the callback stopped the walk.
template <int N, class Visit>
bool ForEachPixelWithProgress(TSysBitmap* bitmap, TRowProgress& progress, Visit visit) {
  if (!IsBitmapOfPixelBytes(bitmap, N)) return false;
  const TScanLines& rows = bitmap->Rows();
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  for (int32_t y = 0; y < height; ++y) {
    if (!progress.Next()) return false;
    uint8_t* p = rows[y];
    for (int32_t x = 0; x < width; ++x, p += N) visit(p);
  }
  return true;
}

// The common shape: progress per row and 1.0 after a complete run.
template <int N, class Visit>
void MapPixels(TSysBitmap* bitmap, Visit visit) {
  if (!IsBitmapOfPixelBytes(bitmap, N)) return;
  // Each row adds 1 / height, so a complete walk reaches 1.0 before Finish.
  TRowProgress progress(bitmap, 1.0f / static_cast<float>(bitmap->Height()));
  if (ForEachPixelWithProgress<N>(bitmap, progress, visit)) progress.Finish();
}

// d + trunc(a (s - d) / 256), and d + floor(a (s - d) / 256).
inline uint8_t MixTrunc(int32_t d, int32_t s, int32_t a) { return static_cast<uint8_t>(d + a * (s - d) / 256); }
// With d = 200, s = 100, a = 1, a (s - d) = -100. MixTrunc makes that 0 (result 200), MixFloor -1
// (result 199).
inline uint8_t MixFloor(int32_t d, int32_t s, int32_t a) { return static_cast<uint8_t>(d + ((a * (s - d)) >> 8)); }

// A 4-byte pixel over a 3-byte one by its alpha: a transparent source
// leaves the pixel, an opaque one is copied (the weighted steps never quite
// reach the source), any other is mixed channel by channel.
template <class Mix>
inline void BlendPixelOn24(uint8_t* d, const uint8_t* s, Mix mix) {
  const int32_t a = s[3];
  if (a == 0) return;
  // Mixing with a = 255 falls short: d = 0, s = 255 gives 255 x 255 / 256 = 254, hence the exact
  // copy.
  if (a == 255) {
    std::memcpy(d, s, 3);
    return;
  }
  for (int c = 0; c < 3; ++c) d[c] = mix(d[c], s[c], a);
}

// Every pair of channels lies within 2 of each other.
inline bool IsGrey(const uint8_t* p) {
  return std::abs(p[0] - p[1]) < 3 && std::abs(p[1] - p[2]) < 3 && std::abs(p[0] - p[2]) < 3;
}

// ---------------------------------------------------------------------------
// The over operator's table

TBuildOnce gOverOnce;
// 65536 entries, indexed destination alpha x 256 + source alpha.
std::unique_ptr<TOverEntry[]> gOverTable;

void BuildOverTable() {
  gOverTable = std::make_unique<TOverEntry[]>(256 * 256);
  FillOverTable(gOverTable.get());
}

}  // namespace

// For destination alpha i and source alpha j, Alpha = 255 - (255 - i)(255 - j) / 255 is the
// combined coverage and DstWeight = i (255 - j) / 255 the share of destination colour left.
// Inverse and Reciprocal hold 1 / Alpha as a float and 2^20 / Alpha rounded, both 0 for Alpha 0.
// Example i = j = 128: Alpha 192, DstWeight 63, Reciprocal 5461.
void FillOverTable(TOverEntry* table) {
  for (int32_t i = 0; i < 256; ++i) {
    for (int32_t j = 0; j < 256; ++j) {
      TOverEntry& e = table[i * 256 + j];
      e.Alpha = 255 - ((255 - i) * (255 - j)) / 255;
      e.DstWeight = ((255 - j) * i) / 255;
      e.Inverse = 0.0f;
      e.Reciprocal = 0;
      if (e.Alpha > 0) {
        e.Inverse = 1.0f / static_cast<float>(e.Alpha);
        // Alpha 255 gives round(4112.06) = 4112. With i = 255, j = 128 and both colours 255, the
        // row composite gets 65025 x 4112 >> 20 = 254, while 4113 gives 255.
        e.Reciprocal = static_cast<int32_t>(std::nearbyint(1048576.0 / e.Alpha));
        // So that full alphas give 255 and not 254.
        if (e.Reciprocal == 4112) e.Reciprocal = 4113;
      }
    }
  }
}

// Builds the table through gOverOnce on the first call; later calls return the same table until
// FinalizeBitmapBlending.
const TOverEntry* OverTable() {
  gOverOnce.Ensure(BuildOverTable);
  return gOverTable.get();
}

void FinalizeBitmapBlending() {
  gOverOnce.Reset([] { gOverTable.reset(); });
}

// ---------------------------------------------------------------------------
// Blending

void BlendRow32On24(uint8_t* d, const uint8_t* s, int32_t count) {
  for (int32_t x = 0; x < count; ++x, d += 3, s += 4) BlendPixelOn24(d, s, MixTrunc);
}

bool BlendBitmap32On24(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos) {
  // The row blend with a count of 1, so the per-pixel walk reuses its truncating mix.
  return BlendArea<3, 4>(dst, src, topLeft, bottomRight, srcPos,
                         [](uint8_t* d, const uint8_t* s) { BlendRow32On24(d, s, 1); });
}

// The source colour counts as already multiplied by its alpha: d x (255 - a) >> 8 + s. For example
// d = 200, s = 100, a = 128 gives 99 + 100 = 199. Transparent and opaque sources still take
// BlendPixelOn24's shortcuts.
bool BlendPremultipliedOn24(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos) {
  return BlendArea<3, 4>(dst, src, topLeft, bottomRight, srcPos, [](uint8_t* d, const uint8_t* s) {
    BlendPixelOn24(d, s, [](int32_t dc, int32_t sc, int32_t a) {
      return static_cast<uint8_t>(((dc * (255 - a)) >> 8) + sc);
    });
  });
}

// Above 255 the opacity is ignored and the plain blend runs. Otherwise each pixel mixes with alpha
// x opacity / 256 and no shortcuts: a = 255 with opacity 128 gives 127, and a factor of 0 leaves
// the pixel as it was.
bool BlendBitmap32On24Opacity(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos,
                              int32_t opacity) {
  if (opacity > 255) return BlendBitmap32On24(dst, src, topLeft, bottomRight, srcPos);
  return BlendArea<3, 4>(dst, src, topLeft, bottomRight, srcPos, [opacity](uint8_t* d, const uint8_t* s) {
    const int32_t f = s[3] * opacity / 256;
    for (int c = 0; c < 3; ++c) d[c] = MixTrunc(d[c], s[c], f);
  });
}

// As BlendBitmap32On24 but with the flooring mix, which lands one lower where the source is darker
// and the product is no multiple of 256.
bool OverlayBitmap32On24(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos) {
  return BlendArea<3, 4>(dst, src, topLeft, bottomRight, srcPos,
                         [](uint8_t* d, const uint8_t* s) { BlendPixelOn24(d, s, MixFloor); });
}

// Source over a destination with its own alpha. e = b + a - ab / 256 is the result's alpha, and
// each colour is (s a + c b (1 - a / 256)) / e, computed as x (65536 / e) >> 16. e is 0 only when
// both alphas are, and reaches 256 for two opaque pixels, hence the clamp. Example a = b = 128: e
// = 192.
void CompositePixelOver(uint8_t* d, const uint8_t* s) {
  const int32_t b = d[3], a = s[3];
  const int32_t e = b + a - ((a * b) >> 8);
  if (e <= 0) return;
  const int64_t f = 65536 / e;
  for (int i = 0; i < 3; ++i) {
    const int32_t c = d[i];
    d[i] = static_cast<uint8_t>((static_cast<int64_t>((s[i] - ((c * b) >> 8)) * a + c * b) * f) >> 16);
  }
  d[3] = static_cast<uint8_t>(e >= 256 ? 255 : e);
}

// Transparent sources are skipped, and opaque sources or transparent destinations take the
// source's four bytes. An opaque destination keeps alpha 255 and mixes its colour; only the
// remaining case needs CompositePixelOver.
bool BlendBitmap32On32(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos) {
  return BlendArea<4, 4>(dst, src, topLeft, bottomRight, srcPos, [](uint8_t* d, const uint8_t* s) {
    const int32_t a = s[3];
    if (a == 0) return;
    if (a == 255 || d[3] == 0) {
      std::memcpy(d, s, 4);
    } else if (d[3] == 255) {
      for (int c = 0; c < 3; ++c) d[c] = MixFloor(d[c], s[c], a);
    } else {
      CompositePixelOver(d, s);
    }
  });
}

void CompositeRowOver(uint8_t* d, const uint8_t* s, int32_t count) { CompositeRowOverWith(OverTable(), d, s, count); }

// The same cases driven by the table: colour = (d x DstWeight + s x j) x Reciprocal >> 20, about
// that sum / Alpha. Example i = 255, j = 128, d = 0, s = 255: 32640 x 4113 >> 20 = 128, with alpha
// 255. The table must be one filled by FillOverTable.
void CompositeRowOverWith(const TOverEntry* table, uint8_t* d, const uint8_t* s, int32_t count) {
  for (int32_t x = 0; x < count; ++x, d += 4, s += 4) {
    const int32_t j = s[3], i = d[3];
    if (j == 0) continue;
    if (j == 255 || i == 0) {
      std::memcpy(d, s, 4);
      continue;
    }
    const TOverEntry& e = table[i * 256 + j];
    for (int c = 0; c < 3; ++c)
      d[c] = static_cast<uint8_t>((static_cast<int64_t>(d[c] * e.DstWeight + s[c] * j) * e.Reciprocal) >> 20);
    d[3] = static_cast<uint8_t>(e.Alpha);
  }
}

bool CompositeBitmapOver(TSysBitmap* dst, TSysBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint srcPos) {
  // Builds the table before the rows so each CompositeRowOver finds it ready.
  OverTable();
  TBlendArea area;
  if (!ClipBlendArea<4, 4>(dst, src, topLeft, bottomRight, srcPos, area)) return false;
  const TScanLines& d = dst->Rows();
  const TScanLines& s = src->Rows();
  for (int32_t y = 0; y < area.Height; ++y)
    CompositeRowOver(d[area.DstY + y] + static_cast<size_t>(area.DstX) * 4,
                     s[area.SrcY + y] + static_cast<size_t>(area.SrcX) * 4, area.Width);
  return true;
}

// ---------------------------------------------------------------------------
// Alpha tests and alpha making

bool IsOpaqueBitmap(TSysBitmap* bitmap) {
  // Nil answers false and a bitmap without alpha true; otherwise every alpha byte must be 255.
  if (!bitmap) return false;
  if (!bitmap->HasAlpha()) return true;
  // Alpha bytes are known only in 4-byte pixels.
  if (!IsBitmapOfPixelBytes(bitmap, 4)) return false;
  const TScanLines& rows = bitmap->Rows();
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = rows[y] + 3;
    for (int32_t x = 0; x < width; ++x, p += 4)
      if (*p != 255) return false;
  }
  return true;
}

// Alpha becomes the brightest channel. Equal channels turn white; others are pushed toward white
// in proportion to how grey they are. Example (100, 100, 120): alpha 120 and w = 235 x 255 x 235 =
// 14082375, about 0.85 of 255^3, so the channels become 231, 231, 234.
void LuminanceToAlpha(TSysBitmap* bitmap) {
  MapPixels<4>(bitmap, [](uint8_t* p) {
    p[3] = std::max({p[0], p[1], p[2]});
    const uint32_t d1 = std::abs(p[0] - p[1]);
    const uint32_t d2 = std::abs(p[1] - p[2]);
    if (d1 + d2 == 0) {
      p[0] = p[1] = p[2] = 255;
      return;
    }
    // How grey the colour is, in 255^3 parts.
    const uint32_t w = (255u - std::abs(p[2] - p[0])) * (255u - d1) * (255u - d2);
    // The largest product, 255 x 255^3, still fits in 32 bits.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] + ((255u - p[c]) * w) / 16581375u);
  });
}

namespace {

// Alpha = the brightest byte (at least 1); the colour white or divided by it.
void AlphaFromBrightnessPixel(uint8_t* d, const uint8_t* s, bool white) {
  // The floor of 1 keeps the division defined for black. Example (50, 100, 200): alpha 200, colour
  // 63, 127, 255.
  const int32_t alpha = std::max({s[0], s[1], s[2], uint8_t(1)});
  for (int c = 0; c < 3; ++c) d[c] = white ? 255 : static_cast<uint8_t>(s[c] * 255 / alpha);
  d[3] = static_cast<uint8_t>(alpha);
}

}  // namespace

// Two passes over the overlapping area. The first checks whether every source pixel is grey and
// stops at the first coloured one. The second writes alpha from brightness, with white colour when
// all were grey, else colour divided by alpha. Each row step counts 0.5 / the destination's
// height.
void AlphaFromBrightness24(TSysBitmap* dst, TSysBitmap* src) {
  if (!IsBitmapOfPixelBytes(dst, 4) || !IsBitmapOfPixelBytes(src, 3)) return;
  const int32_t width = std::min(dst->Width(), src->Width());
  const int32_t height = std::min(dst->Height(), src->Height());
  const TScanLines& d = dst->Rows();
  const TScanLines& s = src->Rows();
  TRowProgress progress(dst, 0.5f / static_cast<float>(dst->Height()));
  bool grey = true;
  for (int32_t y = 0; y < height && grey; ++y) {
    if (!progress.Next()) return;
    const uint8_t* p = s[y];
    for (int32_t x = 0; x < width && grey; ++x, p += 3) grey = IsGrey(p);
  }
  for (int32_t y = 0; y < height; ++y) {
    if (!progress.Next()) return;
    uint8_t* dp = d[y];
    const uint8_t* sp = s[y];
    for (int32_t x = 0; x < width; ++x, dp += 4, sp += 3) AlphaFromBrightnessPixel(dp, sp, grey);
  }
  progress.Finish();
}

// In place: each pixel's brightest channel becomes its alpha.
void AlphaFromBrightness32(TSysBitmap* bitmap, bool white) {
  MapPixels<4>(bitmap, [white](uint8_t* p) { AlphaFromBrightnessPixel(p, p, white); });
}

// True when the walk completed and the alphas are all 255 or all 0, an empty bitmap included. grey
// tells whether the pixels seen were grey. After the first alpha strictly between 0 and 255 the
// rest is skipped, so grey then covers only earlier pixels. A wrong pixel size answers false with
// grey true.
bool AnalyseAlpha(TSysBitmap* bitmap, bool& grey) {
  grey = true;
  bool any255 = false, any0 = false, mixed = false;
  if (!IsBitmapOfPixelBytes(bitmap, 4)) return false;
  TRowProgress progress(bitmap, 1.0f / static_cast<float>(bitmap->Height()));
  const bool complete = ForEachPixelWithProgress<4>(bitmap, progress, [&](uint8_t* p) {
    if (mixed) return;
    if (p[3] == 255)
      any255 = true;
    else if (p[3] == 0)
      any0 = true;
    else
      mixed = true;
    if (!IsGrey(p)) grey = false;
  });
  return complete && !mixed && !(any255 && any0);
}

// Compares the colour bytes of pixels with non-zero alpha only. True when all match the first,
// including when there are none; a stopped walk answers false.
bool IsSingleColor(TSysBitmap* bitmap) {
  bool single = true, first = true;
  uint8_t color[3] = {0, 0, 0};
  if (!IsBitmapOfPixelBytes(bitmap, 4)) return false;
  TRowProgress progress(bitmap, 1.0f / static_cast<float>(bitmap->Height()));
  const bool complete = ForEachPixelWithProgress<4>(bitmap, progress, [&](uint8_t* p) {
    if (!single || p[3] == 0) return;
    if (first) {
      std::memcpy(color, p, 3);
      first = false;
    } else if (std::memcmp(color, p, 3) != 0) {
      single = false;
    }
  });
  return complete && single;
}

// Clipped to the bitmap; progress counts the clipped rows.
void SetAlphaRect(TSysBitmap* bitmap, TPoint topLeft, TPoint bottomRight, uint8_t alpha) {
  if (!IsBitmapOfPixelBytes(bitmap, 4) || !ClipToBitmap(bitmap, topLeft, bottomRight)) return;
  const TScanLines& rows = bitmap->Rows();
  TRowProgress progress(bitmap, 1.0f / static_cast<float>(bottomRight.Y - topLeft.Y));
  for (int32_t y = topLeft.Y; y < bottomRight.Y; ++y) {
    if (!progress.Next()) return;
    uint8_t* p = rows[y] + static_cast<size_t>(topLeft.X) * 4 + 3;
    for (int32_t x = topLeft.X; x < bottomRight.X; ++x, p += 4) *p = alpha;
  }
}

// Only when every alpha byte in the clipped rectangle is 0 does the area become opaque; one
// non-zero byte leaves it unchanged.
void FixAlphaRect(TSysBitmap* bitmap, TPoint topLeft, TPoint bottomRight) {
  TPoint tl = topLeft, br = bottomRight;
  if (!IsBitmapOfPixelBytes(bitmap, 4) || !ClipToBitmap(bitmap, tl, br)) return;
  const TScanLines& rows = bitmap->Rows();
  TRowProgress progress(bitmap, 1.0f / static_cast<float>(br.Y - tl.Y));
  for (int32_t y = tl.Y; y < br.Y; ++y) {
    if (!progress.Next()) return;
    const uint8_t* p = rows[y] + static_cast<size_t>(tl.X) * 4 + 3;
    for (int32_t x = tl.X; x < br.X; ++x, p += 4)
      if (*p != 0) return;
  }
  SetAlphaRect(bitmap, tl, br, 255);
}

void FixAlpha(TSysBitmap* bitmap) { FixAlphaRect(bitmap, {0, 0}, {bitmap->Width(), bitmap->Height()}); }

// ---------------------------------------------------------------------------
// Colour conversions

void Convert24To32Opaque(TSysBitmap* dst, TSysBitmap* src) {
  // Copies the overlapping area column by column, setting every alpha to 255.
  if (!IsBitmapOfPixelBytes(dst, 4) || !IsBitmapOfPixelBytes(src, 3)) return;
  const int32_t width = std::min(dst->Width(), src->Width());
  const int32_t height = std::min(dst->Height(), src->Height());
  const TScanLines& d = dst->Rows();
  const TScanLines& s = src->Rows();
  for (int32_t x = 0; x < width; ++x)
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* dp = d[y] + static_cast<size_t>(x) * 4;
      std::memcpy(dp, s[y] + static_cast<size_t>(x) * 3, 3);
      dp[3] = 255;
    }
}

void Convert565To24(TSysBitmap* dst, TSysBitmap* src) {
  if (!IsBitmapOfPixelBytes(dst, 3) || !IsBitmapOfPixelBytes(src, 2)) return;
  const int32_t width = std::min(dst->Width(), src->Width());
  const int32_t height = std::min(dst->Height(), src->Height());
  const TScanLines& d = dst->Rows();
  const TScanLines& s = src->Rows();
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* dp = d[y];
    const uint8_t* sp = s[y];
    for (int32_t x = 0; x < width; ++x, dp += 3, sp += 2) {
      // A little-endian 16-bit value. Bits 0-4 go to byte 0, 5-10 to byte 1 and 11-15 to byte 2,
      // each moved to the top of its byte with the low bits left zero, so 0xFFFF gives 248, 252,
      // 248.
      const uint32_t v = sp[0] | (sp[1] << 8);
      dp[0] = static_cast<uint8_t>((v & 31) << 3);
      dp[1] = static_cast<uint8_t>(((v >> 5) & 63) << 2);
      dp[2] = static_cast<uint8_t>((v >> 11) << 3);
    }
  }
}

// The table's 256 entries are copied to a local array, and each source byte writes its 16-bit
// entry in memory order. Progress counts the overlapping rows.
void MapBitmap8To16(TSysBitmap* dst, TSysBitmap* src, const uint16_t* table) {
  if (!IsBitmapOfPixelBytes(dst, 2) || !IsBitmapOfPixelBytes(src, 1) || !table) return;
  uint16_t map[256];
  std::memcpy(map, table, sizeof map);
  const int32_t width = std::min(dst->Width(), src->Width());
  const int32_t height = std::min(dst->Height(), src->Height());
  const TScanLines& d = dst->Rows();
  const TScanLines& s = src->Rows();
  TRowProgress progress(src, 1.0f / static_cast<float>(height));
  for (int32_t y = 0; y < height; ++y) {
    if (!progress.Next()) return;
    uint8_t* dp = d[y];
    const uint8_t* sp = s[y];
    for (int32_t x = 0; x < width; ++x, dp += 2) std::memcpy(dp, &map[sp[x]], 2);
  }
  progress.Finish();
}

void GreyscaleBitmap32(TSysBitmap* bitmap) {
  MapPixels<4>(bitmap, [](uint8_t* p) {
    // The weights sum to 1024, so white stays 255; byte 2 weighs most, like red, and byte 0 least.
    const uint8_t g = static_cast<uint8_t>((306 * p[2] + 601 * p[1] + 117 * p[0]) >> 10);
    p[0] = p[1] = p[2] = g;
  });
}

void SepiaBitmap32(TSysBitmap* bitmap) {
  MapPixels<4>(bitmap, [](uint8_t* p) {
    const int32_t g = (306 * p[2] + 601 * p[1] + 117 * p[0]) >> 10;
    // Grey levels above 101 take the light formula. Example g = 200: tone 207, bytes 0 to 2 become
    // 198, 207, 217; g = 0 gives 29, 36, 45.
    const bool light = g > 101;
    const int32_t tone = ((g * (light ? 110 : 106)) >> 7) + 36;
    p[1] = static_cast<uint8_t>(tone);
    if (light) {
      p[0] = static_cast<uint8_t>(tone + ((11 * g >> 6) & 63) - 43);
      p[2] = static_cast<uint8_t>(tone - ((3 * g >> 4) & 63) + 47);
    } else {
      p[0] = static_cast<uint8_t>(tone - ((3 * g >> 4) & 63) - 7);
      p[2] = static_cast<uint8_t>(tone + ((27 * g >> 7) & 63) + 9);
    }
  });
}

namespace {

// As MapPixels<4> without progress, so it cannot be stopped.
template <class Visit>
void MapPixels32NoProgress(TSysBitmap* bitmap, Visit visit) {
  if (!IsBitmapOfPixelBytes(bitmap, 4)) return;
  const TScanLines& rows = bitmap->Rows();
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = rows[y];
    for (int32_t x = 0; x < width; ++x, p += 4) visit(p);
  }
}

}  // namespace

void GreyscaleBitmap(TSysBitmap* bitmap) {
  // A plain average of the three channels, unlike GreyscaleBitmap32's weighted grey.
  MapPixels32NoProgress(bitmap, [](uint8_t* p) { p[0] = p[1] = p[2] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3); });
}

void DisabledLookBitmap(TSysBitmap* bitmap) {
  MapPixels32NoProgress(bitmap, [](uint8_t* p) {
    p[0] = p[1] = p[2] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
    // The greyed pixel keeps a quarter of its alpha.
    p[3] = static_cast<uint8_t>(p[3] >> 2);
  });
}

void FillColorKeepAlpha(TSysBitmap* bitmap) {
  // Colour white, alpha untouched.
  MapPixels<4>(bitmap, [](uint8_t* p) { p[0] = p[1] = p[2] = 255; });
}

// ---------------------------------------------------------------------------
// Softening and shifting

namespace {

// Softens the clipped rectangle in place: a horizontal pass, then a vertical one, each averaging a
// byte with the same channel of its neighbour. Going left to right and top to bottom, the
// neighbour read is still unchanged. Progress counts 2 x height steps.
template <int N>
void SoftenRect(TSysBitmap* bitmap, TPoint topLeft, TPoint bottomRight) {
  if (!IsBitmapOfPixelBytes(bitmap, N) || !ClipToBitmap(bitmap, topLeft, bottomRight)) return;
  const TScanLines& rows = bitmap->Rows();
  const int32_t height = bottomRight.Y - topLeft.Y;
  const size_t left = static_cast<size_t>(topLeft.X) * N;
  const size_t bytes = static_cast<size_t>(bottomRight.X - topLeft.X) * N;
  TRowProgress progress(bitmap, 1.0f / static_cast<float>(2 * height));
  // Each pixel with its right neighbour; the right column keeps its value.
  for (int32_t y = topLeft.Y; y < bottomRight.Y; ++y) {
    if (!progress.Next()) return;
    uint8_t* p = rows[y] + left;
    for (size_t i = 0; i + N < bytes; ++i) p[i] = static_cast<uint8_t>((p[i] + p[i + N]) >> 1);
  }
  // Each row with the row below; the bottom row keeps its value.
  for (int32_t y = topLeft.Y; y < bottomRight.Y; ++y) {
    if (!progress.Next()) return;
    if (y + 1 == bottomRight.Y) continue;
    uint8_t* p = rows[y] + left;
    const uint8_t* q = rows[y + 1] + left;
    for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>((p[i] + q[i]) >> 1);
  }
  progress.Finish();
}

}  // namespace

void SoftenRect32(TSysBitmap* bitmap, TPoint topLeft, TPoint bottomRight) { SoftenRect<4>(bitmap, topLeft, bottomRight); }
void SoftenRect24(TSysBitmap* bitmap, TPoint topLeft, TPoint bottomRight) { SoftenRect<3>(bitmap, topLeft, bottomRight); }

void ShiftBlend24(TSysBitmap* bitmap, int32_t alpha) {
  if (!IsBitmapOfPixelBytes(bitmap, 3)) return;
  const TScanLines& rows = bitmap->Rows();
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = rows[y];
    // Each byte mixes toward the same channel of its right neighbour, which is still original; the
    // last pixel stays. alpha 128 with 100 beside 200 gives 150.
    for (int32_t i = 0; i + 3 < width * 3; ++i) p[i] = MixTrunc(p[i], p[i + 3], alpha);
  }
}

// ---------------------------------------------------------------------------
// Tiling

namespace {

// Calls fn (cell, source position) for every grid cell of tw x th anchored
// at origin that reaches into the rectangle, cut to it.
template <class Fn>
void ForEachTileCell(TPoint topLeft, TPoint bottomRight, TPoint origin, int32_t tw, int32_t th, Fn fn) {
  // The first grid cell that reaches into the rectangle.
  auto firstCell = [](int32_t start, int32_t anchor, int32_t size) {
    const int64_t offset = static_cast<int64_t>(start) - anchor;
    // Floor division, so the start snaps down to the grid even left of the anchor: start 5, anchor
    // 20, size 8 gives offset -15, cells -2, first cell at 4. 64-bit so x + tw cannot overflow.
    const int64_t cells = offset >= 0 ? offset / size : -((-offset + size - 1) / size);
    return static_cast<int64_t>(anchor) + cells * size;
  };
  for (int64_t y = firstCell(topLeft.Y, origin.Y, th); y < bottomRight.Y; y += th) {
    for (int64_t x = firstCell(topLeft.X, origin.X, tw); x < bottomRight.X; x += tw) {
      const TRect cell = {static_cast<int32_t>(std::max<int64_t>(x, topLeft.X)),
                          static_cast<int32_t>(std::max<int64_t>(y, topLeft.Y)),
                          static_cast<int32_t>(std::min<int64_t>(x + tw, bottomRight.X)),
                          static_cast<int32_t>(std::min<int64_t>(y + th, bottomRight.Y))};
      // Where the cut cell starts inside the tile: a cell from 4 cut to start at 5 reads from
      // source column 1.
      fn(cell, TPoint{static_cast<int32_t>(cell.Left - x), static_cast<int32_t>(cell.Top - y)});
    }
  }
}

}  // namespace

// Plain copies, no blending; an empty source or a rectangle outside the bitmap does nothing.
void TileBitmapRect(TSysBitmap* dst, TBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint origin) {
  if (!dst || !src) return;
  const int32_t tw = src->Width(), th = src->Height();
  if (tw <= 0 || th <= 0 || !ClipToBitmap(dst, topLeft, bottomRight)) return;
  ForEachTileCell(topLeft, bottomRight, origin, tw, th,
                  [&](const TRect& cell, TPoint srcPos) { dst->CopyRect(cell, src, srcPos); });
}

void TileImageRect(TSysBitmap* dst, TImage* image, TPoint topLeft, TPoint bottomRight, TPoint origin, bool plainCopy) {
  if (!dst || !image) return;
  TPixelFormat* imageFormat = image->Params().PixelFormat;
  // Images without alpha, or with plainCopy, are copied; others are blended.
  if (plainCopy || !imageFormat || !imageFormat->HasAlpha()) {
    TileBitmapRect(dst, image->GetBitmap(), topLeft, bottomRight, origin);
    return;
  }
  TSysBitmap* src = image->GetSysBitmap(true, false, false);
  if (!src || src->Width() <= 0 || src->Height() <= 0 || !ClipToBitmap(dst, topLeft, bottomRight)) return;
  // A destination with alpha gets 32-on-32 compositing, otherwise 32-on-24 blending.
  const bool destinationAlpha = dst->HasAlpha();
  TPixelFormat* working = destinationAlpha ? FormatA8R8G8B8 : FormatR8G8B8;
  // The blends work on one layout; another destination format goes through
  // a copy that is written back.
  TRef<TSysBitmap> temporary;
  TSysBitmap* target = dst;
  if (dst->PixelFormat() != working) {
    temporary = NewSysBitmapOfSize(dst->Size(), working);
    temporary->CopyFromBitmap(dst);
    target = temporary.Get();
  }
  ForEachTileCell(topLeft, bottomRight, origin, src->Width(), src->Height(), [&](const TRect& cell, TPoint srcPos) {
    const TPoint a{cell.Left, cell.Top}, b{cell.Right, cell.Bottom};
    if (destinationAlpha) BlendBitmap32On32(target, src, a, b, srcPos);
    else BlendBitmap32On24(target, src, a, b, srcPos);
  });
  if (temporary) dst->CopyFromBitmap(temporary.Get());
}

namespace BitmapBlending {

// Draws only the one-pixel border of rect, each edge cut to bounds. Tiling starts at rect's
// top-left, so all four edges share one grid.
void TileImageFrame(TSysBitmap* dst, TImage* image, const TRect& rect, const TRect& bounds, bool plainCopy) {
  // Top row, left column, right column, bottom row, each one pixel wide.
  const TRect edges[] = {{rect.Left, rect.Top, rect.Right, rect.Top + 1},
                         {rect.Left, rect.Top, rect.Left + 1, rect.Bottom},
                         {rect.Right - 1, rect.Top, rect.Right, rect.Bottom},
                         {rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom}};
  for (const TRect& edge : edges) {
    const TPoint a{std::max(edge.Left, bounds.Left), std::max(edge.Top, bounds.Top)};
    const TPoint b{std::min(edge.Right, bounds.Right), std::min(edge.Bottom, bounds.Bottom)};
    if (b.X > a.X && b.Y > a.Y) TileImageRect(dst, image, a, b, {rect.Left, rect.Top}, plainCopy);
  }
}

}  // namespace BitmapBlending

// Intersects the rectangle with the clip rectangle; TileBitmapRect then clips it to the bitmap
// too.
void TileBitmapClipped(TSysBitmap* dst, TBitmap* src, TPoint topLeft, TPoint bottomRight, TPoint origin,
                       TPoint clipTopLeft, TPoint clipBottomRight) {
  topLeft = {std::max(topLeft.X, clipTopLeft.X), std::max(topLeft.Y, clipTopLeft.Y)};
  bottomRight = {std::min(bottomRight.X, clipBottomRight.X), std::min(bottomRight.Y, clipBottomRight.Y)};
  if (bottomRight.X <= topLeft.X || bottomRight.Y <= topLeft.Y) return;
  TileBitmapRect(dst, src, topLeft, bottomRight, origin);
}

}  // namespace tamrel
