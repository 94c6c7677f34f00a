/*
 * Builds TBitmapParams descriptions of system bitmaps, direct bitmaps, clipped rectangles of them
 * and zero-filled buffers, and stretches one description onto another bilinearly in 8.8 fixed
 * point. StretchBitmapRows walks the destination rows and blends the two nearest source rows
 * through RowBlendHook into a line buffer, but only over the cached BlendRuns. An XResize
 * callback, chosen per depth and width by StretchWithProcs, then maps that line into the
 * destination row through the TMap entries. RowBlendHook stays null until
 * InitializeSysBilinearUtils runs, so that call must come before any stretch that blends rows. The
 * rest recovers alpha from renderings on black and on white, and un-premultiplies 32-bit pixels
 * through a reciprocal table built on first use.
 */
#include "imaging/ops/SysBilinearUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/BuildOnce.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/ops/BitmapGeometry.h"

namespace tamrel {

// StretchBitmapRows calls it with no null check whenever a row must be blended.
TRowBlendProc RowBlendHook = nullptr;

namespace {

// A bitmap with no pixel format reports 0 bits.
int32_t BitsOf(const TBitmap* bitmap) { return bitmap->PixelFormat() ? bitmap->PixelFormat()->BitsPerPixel() : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Descriptions

void GetBitmapParams(TBitmapParams& params, TSysBitmap* bitmap) {
  params.Width = bitmap->Width();
  params.Height = bitmap->Height();
  params.BitsPerPixel = BitsOf(bitmap);
  params.Rows = bitmap->Rows();
}

void GetDirectBitmapParams(TBitmapParams& params, TDirectBitmap* bitmap) {
  GetDirectBitmapRectParams(params, bitmap, {0, 0}, {bitmap->Width(), bitmap->Height()});
}

bool GetAnyBitmapParams(TBitmapParams& params, TBitmap* bitmap) {
  // The system type is tried first, so an object that casts to both types takes the system path.
  if (TSysBitmap* sys = dynamic_cast<TSysBitmap*>(bitmap)) {
    GetBitmapParams(params, sys);
    return true;
  }
  if (TDirectBitmap* direct = dynamic_cast<TDirectBitmap*>(bitmap)) {
    GetDirectBitmapParams(params, direct);
    return true;
  }
  // The reset leaves a description that IsEmptyBitmapParams reports as empty, rather than values
  // left over from an earlier call.
  params = TBitmapParams();
  return false;
}

namespace {

// Clips (x1, y1)-(x2, y2) to the size; nothing left becomes all zero.
void ClipParamsRect(TPoint& topLeft, TPoint& bottomRight, int32_t width, int32_t height) {
  // Example: (-5, 2)-(30, 10) on a 20 x 8 bitmap becomes (0, 2)-(20, 8). An inverted or disjoint
  // rectangle collapses both corners to (0, 0).
  topLeft.X = std::max(topLeft.X, 0);
  topLeft.Y = std::max(topLeft.Y, 0);
  bottomRight.X = std::min(bottomRight.X, width);
  bottomRight.Y = std::min(bottomRight.Y, height);
  if (bottomRight.X <= topLeft.X || bottomRight.Y <= topLeft.Y) topLeft = bottomRight = {0, 0};
}

}  // namespace

void GetSysBitmapRectParams(TBitmapParams& params, TSysBitmap* bitmap, TPoint topLeft, TPoint bottomRight) {
  ClipParamsRect(topLeft, bottomRight, bitmap->Width(), bitmap->Height());
  params.Width = bottomRight.X - topLeft.X;
  params.Height = bottomRight.Y - topLeft.Y;
  params.BitsPerPixel = BitsOf(bitmap);
  const TScanLines& rows = bitmap->Rows();
  // At the origin the source row table is reused as it is; it may hold more rows than Height, and
  // each row more pixels than Width, which readers ignore.
  if (topLeft.X == 0 && topLeft.Y == 0) {
    params.Rows = rows;
    // A clipped-away rectangle also lands here at (0, 0), so its rows are dropped to let
    // IsEmptyBitmapParams see it.
    if (params.Height == 0) params.Rows.clear();
    return;
  }
  // Pixels are whole bytes here; for example X = 3 at 24 bits gives a 9-byte offset into each row.
  const size_t offset = static_cast<size_t>(topLeft.X) * BytesPerPixelOfBits(params.BitsPerPixel);
  params.Rows.assign(params.Height, nullptr);
  for (int32_t i = 0; i < params.Height; ++i) params.Rows[i] = rows[i + topLeft.Y] + offset;
}

void GetDirectBitmapRectParams(TBitmapParams& params, TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight) {
  ClipParamsRect(topLeft, bottomRight, bitmap->Width(), bitmap->Height());
  params.Width = bottomRight.X - topLeft.X;
  params.Height = bottomRight.Y - topLeft.Y;
  params.BitsPerPixel = BitsOf(bitmap);
  const size_t offset = static_cast<size_t>(topLeft.X) * BytesPerPixelOfBits(params.BitsPerPixel);
  params.Rows.assign(params.Height, nullptr);
  for (int32_t i = 0; i < params.Height; ++i) params.Rows[i] = bitmap->RowBytes(i + topLeft.Y) + offset;
}

bool IsEmptyBitmapParams(const TBitmapParams& params) {
  return params.Width <= 0 || params.Height <= 0 || params.Rows.empty();
}

// Rows are packed with no padding, each width x bytes per pixel long; negative sizes allocate
// nothing but are stored as given. Rows point into buffer's storage, so buffer must not be
// reassigned or resized while params is in use.
void InitBitmapParams(TBitmapParams& params, int32_t width, int32_t height, int32_t bits, std::vector<uint8_t>& buffer) {
  const size_t rowBytes = static_cast<size_t>(std::max(width, 0)) * BytesPerPixelOfBits(bits);
  const size_t rows = static_cast<size_t>(std::max(height, 0));
  buffer.assign(rowBytes * rows, 0);
  params.Width = width;
  params.Height = height;
  params.BitsPerPixel = bits;
  params.Rows.assign(rows, nullptr);
  for (size_t i = 0; i < rows; ++i) params.Rows[i] = buffer.data() + i * rowBytes;
}

// ---------------------------------------------------------------------------
// Row callbacks. SrcN and DstN are the pixel sizes; Channels the bytes
// written per pixel (the 24-into-32 variants leave the fourth byte alone).

namespace {

template <int SrcN, int DstN, int Channels>
void StretchRow(uint8_t* dst, const uint8_t* src, const TMap* maps, int32_t dstW) {
  for (int32_t i = 0; i < dstW; ++i, dst += DstN) {
    const uint8_t* p0 = src + static_cast<size_t>(maps[i].Index) * SrcN;
    const uint8_t* p1 = p0 + SrcN;
    const int32_t w = maps[i].Weight;
    for (int c = 0; c < Channels; ++c)
      dst[c] = static_cast<uint8_t>(p0[c] + ((w * (static_cast<int32_t>(p1[c]) - p0[c])) >> 8));
  }
}

template <int SrcN, int DstN, int Channels>
void CopyRow(uint8_t* dst, const uint8_t* src, const TMap*, int32_t dstW) {
  if constexpr (SrcN == DstN && SrcN == Channels) {
    std::memcpy(dst, src, static_cast<size_t>(dstW) * SrcN);
  } else {
    for (int32_t i = 0; i < dstW; ++i, dst += DstN, src += SrcN) std::memcpy(dst, src, Channels);
  }
}

template <int SrcN, int DstN, int Channels>
void FillRow(uint8_t* dst, const uint8_t* src, const TMap*, int32_t dstW) {
  for (int32_t i = 0; i < dstW; ++i, dst += DstN) std::memcpy(dst, src, Channels);
}

struct TRowProcs {
  TXResizeProc Interpolate;
  TXResizeProc Copy;
  TXResizeProc Fill;
  // Interpolation within the source's depth, for the one-row buffer.
  TXResizeProc InterpolateSource;
};

template <int SrcN, int DstN, int Channels>
constexpr TRowProcs kRowProcs = {&StretchRow<SrcN, DstN, Channels>, &CopyRow<SrcN, DstN, Channels>,
                                 &FillRow<SrcN, DstN, Channels>, &StretchRow<SrcN, SrcN, SrcN>};

// Position and weight (in 1/256, ties to even) of a fractional place.
inline void SplitPosition(double pos, int32_t& index, int32_t& weight) {
  // For the non-negative positions used here, truncation is the floor. The weight can round up to
  // 256: pos 2.999 gives index 2 and weight 256, a full take of the right neighbour.
  index = static_cast<int32_t>(pos);
  weight = static_cast<int32_t>(std::nearbyint((pos - index) * 256.0));
}

void StretchWithProcs(const TBitmapParams& dst, const TBitmapParams& src, const TRowProcs& procs, int32_t srcBytes,
                      int32_t dstBytes) {
  // Descriptions of another depth would be read and written past their rows.
  if (BytesPerPixelOfBits(src.BitsPerPixel) != srcBytes || BytesPerPixelOfBits(dst.BitsPerPixel) != dstBytes) return;
  TBilinearParams state;
  // Trace: the first call stretches src into row, which is dst.Width wide and in the source's
  // depth. The second call sees equal widths and copies row into dst in the destination's layout.
  // Both calls share state, so the maps are rebuilt for the second pair of widths.
  if (src.Height == 1) {
    // One source row: stretch it once into a row of the destination's width
    // (in the source's depth) and copy that into every destination row.
    std::vector<uint8_t> buffer;
    TBitmapParams row;
    InitBitmapParams(row, dst.Width, 1, src.BitsPerPixel, buffer);
    state.XResize = procs.InterpolateSource;
    StretchBitmapRows(row, src, state);
    state.XResize = procs.Copy;
    StretchBitmapRows(dst, row, state);
    return;
  }
  if (src.Width == dst.Width)
    state.XResize = procs.Copy;
  else if (src.Width == 1)
    state.XResize = procs.Fill;
  else
    state.XResize = procs.Interpolate;
  StretchBitmapRows(dst, src, state);
}

}  // namespace

void FillStretchWeights(TMap* maps, int32_t srcW, int32_t dstW) {
  // Endpoints map to endpoints. Example: srcW 3, dstW 5 gives step 0.5 and entries (0,0), (0,128),
  // (1,0), (1,128); the last entry becomes (1,256). With dstW 1, the single entry is (srcW - 2,
  // 256), which is the last source pixel.
  const double step = dstW >= 2 ? static_cast<double>(srcW - 1) / (dstW - 1) : 0.0;
  for (int32_t i = 0; i < dstW; ++i) {
    int32_t index, weight;
    SplitPosition(i * step, index, weight);
    maps[i] = {static_cast<uint16_t>(index), static_cast<uint16_t>(weight)};
  }
  // The last pixel takes the last source pixel as the full right neighbour,
  // so no entry reads past the row.
  if (srcW > 1 && dstW > 0) maps[dstW - 1] = {static_cast<uint16_t>(srcW - 2), 256};
}

namespace {

// The runs of source bytes that pixels Index and Index + 1 of every map
// cover, widened to whole 4-byte groups (the last, partial group being the
// row's tail) and merged; the map indexes never decrease.
void FillBlendRuns(TBilinearParams& state, int32_t bytesPerPixel, int32_t rowBytes, int32_t dstW) {
  // Example with 3-byte pixels and a 10-pixel row (30 bytes, packedEnd 28): index 4 covers bytes
  // 12-18, widened to 12-20. Index 8 covers bytes 24-30; its widened end of 32 passes packedEnd,
  // so the run ends at 30. A run that starts at or before the previous end extends that run.
  const int64_t packedEnd = rowBytes & ~int64_t(3);
  state.BlendRuns.clear();
  for (int32_t i = 0; i < dstW; ++i) {
    const int64_t first = static_cast<int64_t>(state.Maps[i].Index) * bytesPerPixel;
    const int64_t last = std::min<int64_t>(first + 2 * bytesPerPixel, rowBytes);
    const int32_t start = static_cast<int32_t>(first & ~int64_t(3));
    int64_t end = (last + 3) & ~int64_t(3);
    if (end > packedEnd) end = rowBytes;
    if (!state.BlendRuns.empty() && start <= state.BlendRuns.back().second)
      state.BlendRuns.back().second = std::max(state.BlendRuns.back().second, static_cast<int32_t>(end));
    else
      state.BlendRuns.emplace_back(start, static_cast<int32_t>(end));
  }
}

}  // namespace

void StretchBitmapRows(const TBitmapParams& dst, const TBitmapParams& src, TBilinearParams& state) {
  if (dst.Width <= 0 || dst.Height <= 0 || src.Width <= 0 || src.Height <= 0) return;
  // A description with fewer row addresses than its height is refused rather than read past its
  // end.
  if (static_cast<int32_t>(dst.Rows.size()) < dst.Height || static_cast<int32_t>(src.Rows.size()) < src.Height) return;
  const int32_t rowBytes = BytesPerPixelOfBits(src.BitsPerPixel) * src.Width;
  // A one-pixel row is read as two pixels by the interpolating callbacks
  // (with weight 0 on the second), hence the doubled buffer.
  const size_t lineBytes = static_cast<size_t>(rowBytes) * (src.Width == 1 ? 2 : 1);
  // The buffers only grow, so a reused state may hold stale bytes; the callbacks read only the
  // bytes that the runs refresh.
  if (state.LineBuffer.size() < lineBytes) state.LineBuffer.resize(lineBytes, 0);
  // The maps and runs depend on both widths and on the source row's byte length, which also
  // catches a depth change at equal widths.
  if (state.Maps.empty() || state.CachedSrcW != src.Width || state.CachedDstW != dst.Width ||
      state.CachedRowBytes != rowBytes) {
    state.CachedSrcW = src.Width;
    state.CachedDstW = dst.Width;
    state.CachedRowBytes = rowBytes;
    if (state.Maps.size() < static_cast<size_t>(dst.Width)) state.Maps.resize(dst.Width);
    FillStretchWeights(state.Maps.data(), src.Width, dst.Width);
    FillBlendRuns(state, BytesPerPixelOfBits(src.BitsPerPixel), rowBytes, dst.Width);
  }
  const double step = dst.Height >= 2 ? static_cast<double>(src.Height - 1) / (dst.Height - 1) : 0.0;
  uint8_t* line = state.LineBuffer.data();
  const TMap* maps = state.Maps.data();
  for (int32_t y = 0; y < dst.Height; ++y) {
    // A one-row source was already blended into the line buffer at y = 0, so the later rows reuse
    // it.
    if (y > 0 && src.Height <= 1) {
      state.XResize(dst.Rows[y], line, maps, dst.Width);
      continue;
    }
    int32_t k, w;
    SplitPosition(y * step, k, w);
    // Guards against floating-point error at the last row.
    k = std::min(k, src.Height - 1);
    // The line buffer is needed when two rows mix, in the one-row case, and for a one-pixel-wide
    // source, whose row is too short for the callbacks' two-pixel reads.
    if (w > 0 || src.Height == 1 || src.Width == 1) {
      // At the last row, k + 1 does not exist; blending row k with itself returns row k unchanged.
      const int32_t k1 = k < src.Height - 1 ? k + 1 : k;
      for (const auto& [start, end] : state.BlendRuns)
        RowBlendHook(line + start, src.Rows[k1] + start, src.Rows[k] + start, end - start, w);
      state.XResize(dst.Rows[y], line, maps, dst.Width);
    } else {
      // An exact source row is read directly, skipping the blend.
      state.XResize(dst.Rows[y], src.Rows[k], maps, dst.Width);
    }
  }
}

void StretchBitmap8(const TBitmapParams& dst, const TBitmapParams& src) { StretchWithProcs(dst, src, kRowProcs<1, 1, 1>, 1, 1); }
void StretchBitmap24(const TBitmapParams& dst, const TBitmapParams& src) { StretchWithProcs(dst, src, kRowProcs<3, 3, 3>, 3, 3); }
void StretchBitmap32(const TBitmapParams& dst, const TBitmapParams& src) { StretchWithProcs(dst, src, kRowProcs<4, 4, 4>, 4, 4); }
void StretchBitmap24To32(const TBitmapParams& dst, const TBitmapParams& src) {
  StretchWithProcs(dst, src, kRowProcs<3, 4, 3>, 3, 4);
}

bool StretchBitmap(TBitmap* dst, TBitmap* src) {
  // Both bitmaps must use the same format object, so no depth conversion happens; only the sizes
  // differ.
  if (!dst || !src || dst->PixelFormat() != src->PixelFormat()) return false;
  TBitmapParams d, s;
  if (!GetAnyBitmapParams(d, dst) || !GetAnyBitmapParams(s, src)) return false;
  switch (s.BitsPerPixel) {
    case 8: StretchBitmap8(d, s); return true;
    case 24: StretchBitmap24(d, s); return true;
    case 32: StretchBitmap32(d, s); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Row blenders

namespace {

// trunc(diff * alpha / 256) for |diff| <= 0xFF00FF and alpha <= 256: the
// magnitude's product stays below 2^32, so 32-bit lanes suffice.
inline uint32_t ScaledLane(uint32_t a, uint32_t b, uint32_t alpha) {
  // Example for one lane with a = 10, b = 20, alpha 128: a < b, so negative is all ones; the
  // magnitude is 10, scaled to 5, and returned as -5 (0xFFFFFFFB). The caller then adds b and
  // masks, giving 15.
  const uint32_t negative = a < b ? 0xFFFFFFFFu : 0;
  const uint32_t magnitude = ((a - b) ^ negative) - negative;
  const uint32_t scaled = (magnitude * alpha) >> 8;
  return (scaled ^ negative) - negative;
}

}  // namespace

void BlendRowsPacked(uint8_t* dst, const uint8_t* src1, const uint8_t* src2, int32_t size, int32_t alpha) {
  // Bytes 0 and 2, and bytes 1 and 3, travel as two 16-bit lanes of one
  // signed difference; the lower lane's rounding follows the sign of the
  // whole difference. Callers rely on exactly this result.
  constexpr uint32_t kMask = 0x00FF00FF;
  const uint32_t weight = static_cast<uint32_t>(alpha);
  int32_t i = 0;
  // The groups start at the dst pointer passed in, which is why BlendRuns begin on 4-byte
  // boundaries of the row; memcpy allows unaligned rows.
  for (; size - i >= 4; i += 4) {
    uint32_t a, b;
    std::memcpy(&a, src1 + i, 4);
    std::memcpy(&b, src2 + i, 4);
    const uint32_t lo2 = b & kMask, hi2 = (b >> 8) & kMask;
    const uint32_t lo = (ScaledLane(a & kMask, lo2, weight) + lo2) & kMask;
    const uint32_t hi = (ScaledLane((a >> 8) & kMask, hi2, weight) + hi2) & kMask;
    const uint32_t r = lo | (hi << 8);
    std::memcpy(dst + i, &r, 4);
  }
  BlendRowsPlain(dst + i, src1 + i, src2 + i, size - i, alpha);
}

void BlendRowsPlain(uint8_t* dst, const uint8_t* src1, const uint8_t* src2, int32_t size, int32_t alpha) {
  // Division truncates toward zero: src1 0, src2 255, alpha 64 gives 255 + (-16320 / 256) = 255 -
  // 63 = 192.
  for (int32_t i = 0; i < size; ++i)
    dst[i] = static_cast<uint8_t>(src2[i] + alpha * (static_cast<int32_t>(src1[i]) - src2[i]) / 256);
}

// ---------------------------------------------------------------------------
// Alpha recovery and un-premultiplying

namespace {

TBuildOnce gUnpremultiplyOnce;
int32_t gUnpremultiply[256];

// A colour c with alpha a shows as c*a on black and as c*a + 255*(1 - a) on white, so black -
// white + 255 equals 255a in each channel; the largest channel is kept. Example: black 40 and
// white 167 give 128. The result can fall below 0 or rise above 255, and the callers handle both.
inline int32_t MaxRecoveredAlpha(const uint8_t* black, const uint8_t* white) {
  int32_t v = black[0] - white[0] + 255;
  v = std::max(v, black[1] - white[1] + 255);
  return std::max(v, black[2] - white[2] + 255);
}

inline void StoreBilinearPixel(uint8_t* pixel, uint32_t value) { std::memcpy(pixel, &value, 4); }

// Walks the pixels both renderings share.
template <class Visit>
void ForEachRecoverPixel(const TBitmapParams& onBlack, const TBitmapParams& onWhite, int32_t width, int32_t height,
                         Visit visit) {
  // Any other pair of depths does nothing. The area walked is the smallest of the requested size
  // and the sizes of both descriptions.
  if (BytesPerPixelOfBits(onBlack.BitsPerPixel) != 4 || BytesPerPixelOfBits(onWhite.BitsPerPixel) != 3) return;
  width = std::min({width, onBlack.Width, onWhite.Width});
  height = std::min({height, onBlack.Height, onWhite.Height});
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* b = onBlack.Rows[y];
    const uint8_t* w = onWhite.Rows[y];
    for (int32_t x = 0; x < width; ++x, b += 4, w += 3) visit(b, MaxRecoveredAlpha(b, w));
  }
}

}  // namespace

// 65280 is 255 * 256, so (c * table[a]) >> 8 is about c * 255 / a. For a = 128 the entry is 510,
// so c = 64 becomes 127. Entry 0 is 256, a multiplier that leaves a value unchanged.
const int32_t* UnpremultiplyTable() {
  gUnpremultiplyOnce.Ensure([] {
    gUnpremultiply[0] = 256;
    for (int32_t a = 1; a < 256; ++a) gUnpremultiply[a] = 65280 / a;
  });
  return gUnpremultiply;
}

void RecoverAlpha(const TBitmapParams& onBlack, const TBitmapParams& onWhite, int32_t width, int32_t height,
                  uint32_t fill) {
  const int32_t* table = UnpremultiplyTable();
  ForEachRecoverPixel(onBlack, onWhite, width, height, [&](uint8_t* p, int32_t v) {
    // Opaque pixels keep their colours. Partial pixels have their colours scaled up by 255 / v and
    // alpha set to v. Pixels with no alpha become fill as a whole.
    if (v >= 255) {
      p[3] = 255;
    } else if (v > 0) {
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * table[v]) >> 8);
      p[3] = static_cast<uint8_t>(v);
    } else {
      StoreBilinearPixel(p, fill);
    }
  });
}

void RecoverAlphaFull(const TBitmapParams& onBlack, const TBitmapParams& onWhite, uint32_t fill) {
  RecoverAlpha(onBlack, onWhite, onBlack.Width, onBlack.Height, fill);
}

void RecoverAlphaOnly(const TBitmapParams& onBlack, const TBitmapParams& onWhite, int32_t width, int32_t height) {
  // Gives the same alpha as RecoverAlpha, but the colours stay premultiplied, and a pixel with no
  // alpha becomes all zero.
  ForEachRecoverPixel(onBlack, onWhite, width, height, [](uint8_t* p, int32_t v) {
    if (v > 254)
      p[3] = 255;
    else if (v > 0)
      p[3] = static_cast<uint8_t>(v);
    else
      StoreBilinearPixel(p, 0);
  });
}

void RecoverAlphaOnlyFull(const TBitmapParams& onBlack, const TBitmapParams& onWhite) {
  RecoverAlphaOnly(onBlack, onWhite, onBlack.Width, onBlack.Height);
}

void UnpremultiplyBitmap(TSysBitmap* bitmap, uint32_t fill) {
  if (!IsBitmapOfPixelBytes(bitmap, 4)) return;
  const int32_t* table = UnpremultiplyTable();
  const TScanLines& rows = bitmap->Rows();
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = rows[y];
    for (int32_t x = 0; x < width; ++x, p += 4) {
      const uint8_t a = p[3];
      // Transparent pixels take the whole fill value; pixels with alpha 255 are left as they are.
      if (a == 0) {
        StoreBilinearPixel(p, fill);
      } else if (a != 255) {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * table[a]) >> 8);
      }
    }
  }
}

bool ScanAlpha(TSysBitmap* bitmap, bool& allZero) {
  // On a bitmap that is not 32-bit, allZero stays true and false is returned.
  allZero = true;
  if (!IsBitmapOfPixelBytes(bitmap, 4)) return false;
  const TScanLines& rows = bitmap->Rows();
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = rows[y];
    for (int32_t x = 0; x < width; ++x, p += 4) {
      uint32_t value;
      std::memcpy(&value, p, 4);
      if (value == 0) continue;
      allZero = false;
      // The scan stops at the first pixel that has both content and alpha. A false return with
      // allZero false means content exists but every alpha byte is 0.
      if (p[3] != 0) return true;
    }
  }
  return false;
}

bool FixPremultipliedAlpha(TSysBitmap* bitmap, uint32_t color) {
  if (!IsBitmapOfPixelBytes(bitmap, 4)) return false;
  bool allZero;
  const bool hasAlpha = ScanAlpha(bitmap, allZero);
  // A bitmap whose pixels have content but no alpha takes neither branch and is left untouched,
  // with false returned.
  if (allZero) {
    bitmap->FillRect(bitmap->Bounds(), color);
    return true;
  }
  if (hasAlpha) {
    UnpremultiplyBitmap(bitmap, color);
    return true;
  }
  return false;
}

// The BlendRuns rely on this blender's 4-byte grouping to give the same bytes as a blend over the
// whole row.
void InitializeSysBilinearUtils() { RowBlendHook = &BlendRowsPacked; }

}  // namespace tamrel
