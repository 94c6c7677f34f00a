/*
 * These routines work in place on 24- and 32-bit TFastDIBs. Each checks the depth it needs and
 * does nothing (or answers false or nil) otherwise. Rows are reached through the row table:
 * MemoryRow keeps its order and TopRow reverses it, so each routine picks one orientation. They
 * cover alpha blits onto 24-bit targets, grey, faded and washed versions, fills and tints, alpha
 * rebuilt from renders on white and black, compositing through a shared over-table built on first
 * use, tiling, smoothing, bilinear resizing, halving, and giving transparent pixels their
 * neighbours' colours. FinalizeDibEffects releases the shared table.
 */
#include "imaging/effects/DibEffects.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/BuildOnce.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/dib/FastDIB.h"

namespace tamrel {

namespace {

// A picture must exist, have exactly that bit count and have pixel memory.
bool IsDepth(const TFastDIB* dib, int32_t bits) { return dib && dib->BitCount() == bits && dib->PixelData(); }
bool Is24Or32(const TFastDIB* dib) { return IsDepth(dib, 24) || IsDepth(dib, 32); }
// This is only meaningful for the 24- and 32-bit pictures that callers check first.
int32_t BytesPerPixel(const TFastDIB* dib) { return dib->BitCount() / 8; }
TPoint SizeOf(const TFastDIB* dib) { return {dib->Width(), dib->RowCount()}; }

// Row y of the picture, counted from the top.
uint8_t* TopRow(const TFastDIB* dib, int32_t y) { return dib->RowTable()[dib->RowCount() - 1 - y]; }
uint8_t* MemoryRow(const TFastDIB* dib, int32_t y) { return dib->RowTable()[y]; }

// The rectangle cut to the DIB; false when nothing remains.
bool ClipRect(const TFastDIB* dib, TPoint& a, TPoint& b) {
  // Rectangles are half-open, so b is exclusive; negative corners are raised to 0.
  a = {std::max(a.X, 0), std::max(a.Y, 0)};
  b = {std::min(b.X, dib->Width()), std::min(b.Y, dib->RowCount())};
  return a.X < b.X && a.Y < b.Y;
}

// Calls visit(pixel) for each pixel of a rectangle counted from the top.
template <class Visit>
void ForEachInRect(TFastDIB* dib, TPoint a, TPoint b, Visit visit) {
  // Each row is walked from its clipped left to its right edge, in steps of bytes per pixel.
  if (!ClipRect(dib, a, b)) return;
  const int32_t bpp = BytesPerPixel(dib);
  for (int32_t y = a.Y; y < b.Y; ++y)
    for (uint8_t *p = TopRow(dib, y) + bpp * a.X, *e = TopRow(dib, y) + bpp * b.X; p < e; p += bpp) visit(p);
}

template <class Visit>
void ForEachPixel(TFastDIB* dib, Visit visit) {
  ForEachInRect(dib, {0, 0}, {dib->Width(), dib->RowCount()}, visit);
}

// A 32-bit source is drawn over a 24-bit target; rowOf selects the row order for both. Alpha 0
// skips the pixel, 255 copies its three colour bytes, and any other value moves each channel by a
// * (s - d) >> 8. For example, a = 128 with d = 0 and s = 255 gives 127; the same alpha with d =
// 255 and s = 0 gives 255 - 128 = 127.
void AlphaDraw(TFastDIB* dst, int32_t x, int32_t y, int32_t w, int32_t h, TFastDIB* src, int32_t sx, int32_t sy,
               uint8_t* (*rowOf)(const TFastDIB*, int32_t)) {
  if (!IsDepth(dst, 24) || !IsDepth(src, 32)) return;
  if (!ClipBlit(x, y, w, h, sx, sy, SizeOf(dst), SizeOf(src))) return;
  for (int32_t j = 0; j < h; ++j) {
    uint8_t* d = rowOf(dst, y + j) + 3 * x;
    const uint8_t* s = rowOf(src, sy + j) + 4 * sx;
    for (int32_t i = 0; i < w; ++i, d += 3, s += 4) {
      const int32_t a = s[3];
      if (a == 0) continue;
      if (a == 255) {
        std::memcpy(d, s, 3);
        continue;
      }
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + ((a * (s[c] - d[c])) >> 8));
    }
  }
}

// The whole pixel buffer is copied and then each colour byte is set to grey of the channel sum;
// alpha stays.
template <class Grey>
TRef<TFastDIB> GreyCopy(TFastDIB* src, Grey grey) {
  if (!IsDepth(src, 32)) return nullptr;
  TRef<TFastDIB> copy = MakeRef<TFastDIB>();
  copy->SetSize(src->Width(), src->Height(), 32);
  std::memcpy(copy->PixelData(), src->PixelData(), static_cast<size_t>(src->ImageSize()));
  ForEachPixel(copy.Get(), [&](uint8_t* p) { p[0] = p[1] = p[2] = static_cast<uint8_t>(grey(p[0] + p[1] + p[2])); });
  return copy;
}

// For white (sum 765) these give 255, 253 and 191; for black (sum 0) they give 0, 100 and 128.
int32_t Grey3(int32_t sum) { return sum / 3; }
int32_t Faded(int32_t sum) { return sum / 5 + 100; }
int32_t Washed(int32_t sum) { return sum / 12 + 128; }

// This guards the single build of the 65536-entry over table shared by every composite.
TBuildOnce gBlendOnce;
std::unique_ptr<TOverEntry[]> gBlendTable;

// Halving reads the source with its edges repeated.
struct TClampedReader {
  const TFastDIB* Dib;
  int32_t Bpp;
  const uint8_t* At(int32_t x, int32_t y) const {
    x = std::clamp(x, 0, Dib->Width() - 1);
    y = std::clamp(y, 0, Dib->RowCount() - 1);
    return TopRow(Dib, y) + Bpp * x;
  }
};

// Each alpha-0 pixel gets the weighted mean colour of its neighbours. Each neighbour counts by its
// alpha times 2 for a side neighbour or 1 for a diagonal one. The pixel's own alpha stays 0.
void FillTransparent(TFastDIB* dib, bool diagonals) {
  if (!IsDepth(dib, 32)) return;
  const int32_t w = dib->Width(), h = dib->RowCount();
  // Neighbours are read from the picture as it was.
  std::vector<uint8_t> before(dib->PixelData(), dib->PixelData() + dib->ImageSize());
  auto original = [&](int32_t x, int32_t y) {
    // The offset of the live row in the picture memory finds the same row in the copy.
    return before.data() + (dib->RowTable()[h - 1 - y] - dib->PixelData()) + 4 * x;
  };
  struct TTap {
    int32_t Dx, Dy, Weight;
  };
  static constexpr TTap kTaps[] = {{-1, 0, 2}, {1, 0, 2}, {0, -1, 2}, {0, 1, 2},
                                   {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
  const int32_t taps = diagonals ? 8 : 4;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (original(x, y)[3] != 0) continue;
      int64_t sum[3] = {}, total = 0;
      for (int32_t t = 0; t < taps; ++t) {
        const int32_t nx = x + kTaps[t].Dx, ny = y + kTaps[t].Dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const uint8_t* n = original(nx, ny);
        const int64_t weight = int64_t{n[3]} * kTaps[t].Weight;
        for (int c = 0; c < 3; ++c) sum[c] += n[c] * weight;
        total += weight;
      }
      // A pixel whose neighbours are all transparent keeps its colour.
      if (total == 0) continue;
      uint8_t* p = TopRow(dib, y) + 4 * x;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(sum[c] / total);
    }
  }
}

}  // namespace

// ClipCopyRects adjusts the blit's rectangle and source point in place; false means nothing
// remains to draw.
bool ClipBlit(int32_t& x, int32_t& y, int32_t& w, int32_t& h, int32_t& sx, int32_t& sy, TPoint dstSize,
              TPoint srcSize) {
  return ClipCopyRects(x, y, w, h, sx, sy, dstSize, srcSize);
}

// Rows are taken in row-table order.
void DibAlphaDraw24(TFastDIB* dst, int32_t x, int32_t y, int32_t w, int32_t h, TFastDIB* src, int32_t sx, int32_t sy) {
  AlphaDraw(dst, x, y, w, h, src, sx, sy, MemoryRow);
}

// Rows are counted from the top.
void DibAlphaDraw24TopDown(TFastDIB* dst, int32_t x, int32_t y, int32_t w, int32_t h, TFastDIB* src, int32_t sx,
                           int32_t sy) {
  AlphaDraw(dst, x, y, w, h, src, sx, sy, TopRow);
}

// These copies need a 32-bit source and keep its alpha; any other source gives nil.
TRef<TFastDIB> DibGreyCopy(TFastDIB* src) { return GreyCopy(src, Grey3); }
TRef<TFastDIB> DibFadedCopy(TFastDIB* src) { return GreyCopy(src, Faded); }
TRef<TFastDIB> DibWashedCopy(TFastDIB* src) { return GreyCopy(src, Washed); }

void DibGrey(TFastDIB* dib) {
  if (!Is24Or32(dib)) return;
  // This works in place on 24- or 32-bit pictures; a fourth byte is left alone.
  ForEachPixel(dib, [](uint8_t* p) { p[0] = p[1] = p[2] = static_cast<uint8_t>(Grey3(p[0] + p[1] + p[2])); });
}

void DibWashed(TFastDIB* dib) {
  if (!Is24Or32(dib)) return;
  ForEachPixel(dib, [](uint8_t* p) { p[0] = p[1] = p[2] = static_cast<uint8_t>(Washed(p[0] + p[1] + p[2])); });
}

// Besides going grey, alpha is quartered, so 255 becomes 63.
void DibDisabled(TFastDIB* dib) {
  if (!IsDepth(dib, 32)) return;
  ForEachPixel(dib, [](uint8_t* p) {
    p[0] = p[1] = p[2] = static_cast<uint8_t>(Grey3(p[0] + p[1] + p[2]));
    p[3] = static_cast<uint8_t>(p[3] >> 2);
  });
}

// The washed copy is drawn in row-table order at (x, y) and released on return.
void DibDrawWashed(TFastDIB* dst, int32_t x, int32_t y, TFastDIB* src) {
  TRef<TFastDIB> washed = DibWashedCopy(src);
  if (washed) DibAlphaDraw24(dst, x, y, washed->Width(), washed->RowCount(), washed.Get(), 0, 0);
}

void DibFillRect24(TFastDIB* dib, TPoint topLeft, TPoint bottomRight, TColor color) {
  if (!IsDepth(dib, 24)) return;
  // Each pixel receives the first three bytes of color as they lie in memory.
  ForEachInRect(dib, topLeft, bottomRight, [color](uint8_t* p) { std::memcpy(p, &color, 3); });
}

void DibFillRect32(TFastDIB* dib, TPoint topLeft, TPoint bottomRight, uint32_t value) {
  if (!IsDepth(dib, 32)) return;
  ForEachInRect(dib, topLeft, bottomRight, [value](uint8_t* p) { std::memcpy(p, &value, 4); });
}

void DibTintRect24(TFastDIB* dib, TPoint topLeft, TPoint bottomRight, TColor tint, int32_t amount) {
  if (!IsDepth(dib, 24)) return;
  const int32_t t[3] = {static_cast<uint8_t>(tint), static_cast<uint8_t>(tint >> 8), static_cast<uint8_t>(tint >> 16)};
  ForEachInRect(dib, topLeft, bottomRight, [&](uint8_t* p) {
    // Each channel moves toward the tint by amount / 256: 0 leaves it, 256 replaces it. For
    // example, p = 200, t = 0 and amount 128 give 100.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] - (p[c] - t[c]) * amount / 256);
  });
}

// Alpha and colour are rebuilt from the same picture rendered on white and on black; all three
// must have the same size.
bool DibRecoverAlpha(TFastDIB* dst, TFastDIB* onWhite, TFastDIB* onBlack) {
  if (!IsDepth(dst, 32) || !Is24Or32(onWhite) || !Is24Or32(onBlack)) return false;
  const int32_t w = dst->Width(), h = dst->RowCount();
  if (onWhite->Width() != w || onBlack->Width() != w || onWhite->RowCount() != h || onBlack->RowCount() != h)
    return false;
  const int32_t bw = BytesPerPixel(onWhite), bk = BytesPerPixel(onBlack);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = TopRow(dst, y);
    const uint8_t* white = TopRow(onWhite, y);
    const uint8_t* black = TopRow(onBlack, y);
    for (int32_t x = 0; x < w; ++x, d += 4, white += bw, black += bk) {
      int32_t alpha = 0;
      for (int c = 0; c < 3; ++c) {
        // The divisor is 255 minus the difference between the white and black renders. For a fully
        // transparent pixel (white 255, black 0) it reaches 0, which gives colour 255 and no
        // alpha.
        const int32_t divisor = black[c] - white[c] + 255;
        const int32_t color = divisor <= 0 ? 255 : std::min(black[c] * 255 / divisor, 255);
        d[c] = static_cast<uint8_t>(color);
        // Channels whose colour reaches 255 add nothing. For example, black over white at 128 and
        // over black at 0 gives colour 0 and alpha 127 * 255 / 255 = 127.
        if (color != 255) alpha = std::max(alpha, (255 - white[c]) * 255 / (255 - color));
      }
      d[3] = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
    }
  }
  return true;
}

bool DibMaskFromPair(TFastDIB* dst, TFastDIB* a, TFastDIB* b) {
  if (!IsDepth(dst, 32) || !Is24Or32(a) || !Is24Or32(b)) return false;
  const int32_t w = dst->Width(), h = dst->RowCount();
  if (a->Width() != w || b->Width() != w || a->RowCount() != h || b->RowCount() != h) return false;
  const int32_t ba = BytesPerPixel(a), bb = BytesPerPixel(b);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = TopRow(dst, y);
    const uint8_t* pa = TopRow(a, y);
    const uint8_t* pb = TopRow(b, y);
    for (int32_t x = 0; x < w; ++x, d += 4, pa += ba, pb += bb) {
      // Pixels that match in both pictures are copied as opaque. Other pixels become black, with
      // alpha 255 minus a's third byte.
      if (std::memcmp(pa, pb, 3) == 0) {
        std::memcpy(d, pa, 3);
        d[3] = 255;
      } else {
        d[0] = d[1] = d[2] = 0;
        d[3] = static_cast<uint8_t>(255 - pa[2]);
      }
    }
  }
  return true;
}

void DibPremultiply(TFastDIB* dib) {
  if (!IsDepth(dib, 32)) return;
  ForEachPixel(dib, [](uint8_t* p) {
    // Dividing by 256 instead of 255 makes alpha 255 turn channel 255 into 254.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3]) >> 8);
  });
}

void DibScaleAlpha(TFastDIB* dib, int32_t factor) {
  // Factor 256 keeps alpha and 128 halves it.
  if (IsDepth(dib, 32)) DibScaleAlphaRect(dib, {0, 0}, {dib->Width(), dib->RowCount()}, factor);
}

void DibScaleAlphaRect(TFastDIB* dib, TPoint topLeft, TPoint bottomRight, int32_t factor) {
  if (!IsDepth(dib, 32)) return;
  ForEachInRect(dib, topLeft, bottomRight, [factor](uint8_t* p) { p[3] = static_cast<uint8_t>((p[3] * factor) >> 8); });
}

void DibSetAlphaRect(TFastDIB* dib, TPoint topLeft, TPoint bottomRight, uint8_t alpha) {
  if (!IsDepth(dib, 32)) return;
  ForEachInRect(dib, topLeft, bottomRight, [alpha](uint8_t* p) { p[3] = alpha; });
}

// The table is built on the first call and the same pointer is returned after that.
const TOverEntry* DibBuildBlendTable() {
  gBlendOnce.Ensure([] {
    gBlendTable = std::make_unique<TOverEntry[]>(256 * 256);
    FillOverTable(gBlendTable.get());
  });
  return gBlendTable.get();
}

void DibCompositeRow(uint8_t* dst, const uint8_t* src, int32_t count) {
  CompositeRowOverWith(DibBuildBlendTable(), dst, src, count);
}

// Both pictures must be 32-bit; rows are counted from the top for both.
bool DibCompositeOver(TFastDIB* dst, int32_t x, int32_t y, int32_t w, int32_t h, TFastDIB* src, int32_t sx,
                      int32_t sy) {
  if (!IsDepth(dst, 32) || !IsDepth(src, 32)) return false;
  if (!ClipBlit(x, y, w, h, sx, sy, SizeOf(dst), SizeOf(src))) return false;
  const TOverEntry* table = DibBuildBlendTable();
  for (int32_t j = 0; j < h; ++j)
    CompositeRowOverWith(table, TopRow(dst, y + j) + 4 * x, TopRow(src, sy + j) + 4 * sx, w);
  return true;
}

// Only the clipped destination rectangle's alpha is set to 255; src supplies the size for the
// clip.
bool DibDrawOpaque(TFastDIB* dst, int32_t x, int32_t y, int32_t w, int32_t h, TFastDIB* src, int32_t sx, int32_t sy) {
  if (!IsDepth(dst, 32) || !src) return false;
  if (!ClipBlit(x, y, w, h, sx, sy, SizeOf(dst), SizeOf(src))) return false;
  DibSetAlphaRect(dst, {x, y}, {x + w, y + h}, 255);
  return true;
}

void DibTileOver(TFastDIB* dst, TPoint topLeft, TPoint bottomRight, TFastDIB* src) {
  if (!IsDepth(dst, 32) || !IsDepth(src, 32) || src->Width() <= 0 || src->RowCount() <= 0) return;
  TPoint a = topLeft, b = bottomRight;
  if (!ClipRect(dst, a, b)) return;
  const int64_t w = src->Width(), h = src->RowCount();
  // The grid starts at the unclipped corner, so clipped copies keep their phase. With topLeft.X =
  // -5 and width 4, the copy at -5 is skipped and the copy at -1 starts at target column 0 from
  // source column 1.
  for (int64_t y = topLeft.Y; y < b.Y; y += h) {
    for (int64_t x = topLeft.X; x < b.X; x += w) {
      // Copies lying wholly above or left of the clipped area are skipped. The 64-bit positions
      // keep x + w from overflowing.
      if (y + h <= a.Y || x + w <= a.X) continue;
      // Each copy cut to the rectangle.
      const int64_t left = std::max<int64_t>(x, a.X), top = std::max<int64_t>(y, a.Y);
      const int64_t right = std::min<int64_t>(x + w, b.X), bottom = std::min<int64_t>(y + h, b.Y);
      DibCompositeOver(dst, static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                       static_cast<int32_t>(bottom - top), src, static_cast<int32_t>(left - x),
                       static_cast<int32_t>(top - y));
    }
  }
}

void DibSmoothRows24(TFastDIB* dib, bool twice) {
  if (!Is24Or32(dib)) return;
  const size_t bytes = static_cast<size_t>(BytesPerPixel(dib)) * dib->Width();
  for (int pass = 0; pass < (twice ? 2 : 1); ++pass)
    for (int32_t r = dib->RowCount() - 2; r >= 0; --r) {
      const uint8_t* row = MemoryRow(dib, r);
      uint8_t* next = MemoryRow(dib, r + 1);
      for (size_t i = 0; i < bytes; ++i) next[i] = static_cast<uint8_t>((next[i] + row[i]) >> 1);
    }
}

void DibSmooth(TFastDIB* dib) {
  if (!Is24Or32(dib)) return;
  const int32_t bpp = BytesPerPixel(dib);
  for (int32_t r = 0; r < dib->RowCount(); ++r) {
    uint8_t* p = MemoryRow(dib, r);
    // Each byte is averaged with the same channel of the next pixel, which is still unchanged. The
    // last pixel of a row keeps its value.
    for (int32_t i = 0; i < bpp * (dib->Width() - 1); ++i) p[i] = static_cast<uint8_t>((p[i] + p[i + bpp]) >> 1);
  }
  DibSmoothRows24(dib, false);
}

void DibResizeBilinear32(TFastDIB* src, TFastDIB* dst) {
  if (!IsDepth(src, 32) || !IsDepth(dst, 32) || dst->Width() <= 0 || dst->RowCount() <= 0) return;
  const int32_t sw = src->Width(), sh = src->RowCount();
  // The steps map the target's first and last samples toward source 0 and sw - 1. For sw = 3 and a
  // width of 4, the step is 0.5, giving columns 0, 0.5, 1 and 1.5.
  const int64_t stepX = (int64_t{sw - 1} << 16) / dst->Width();
  const int64_t stepY = (int64_t{sh - 1} << 16) / dst->RowCount();
  int64_t py = 0;
  for (int32_t j = 0; j < dst->RowCount(); ++j, py += stepY) {
    const int32_t row = static_cast<int32_t>(py >> 16);
    const uint8_t* upper = MemoryRow(src, row);
    // On the last source row the lower row repeats the upper, and col + 1 is limited the same way
    // on the right.
    const uint8_t* lower = row + 1 < sh ? MemoryRow(src, row + 1) : upper;
    const int64_t fy = py & 0xFFFF;
    uint8_t* d = MemoryRow(dst, j);
    int64_t px = 0;
    for (int32_t i = 0; i < dst->Width(); ++i, px += stepX, d += 4) {
      const int32_t col = static_cast<int32_t>(px >> 16);
      const int32_t right = std::min(col + 1, sw - 1);
      const int64_t fx = px & 0xFFFF;
      const int64_t wt = 65536 - fy;
      const int64_t wtr = (wt * fx) >> 16, wtl = wt - wtr;
      const int64_t wbr = ((fy + 1) * fx) >> 16, wbl = fy + 1 - wbr;
      for (int c = 0; c < 4; ++c)
        d[c] = static_cast<uint8_t>(std::min<int64_t>(
            (upper[4 * col + c] * wtl + upper[4 * right + c] * wtr + lower[4 * col + c] * wbl +
             lower[4 * right + c] * wbr) >> 16,
            255));
    }
  }
}

bool DibHalve(TFastDIB* dst, int32_t x, int32_t y, int32_t w, int32_t h, TFastDIB* src, int32_t sx, int32_t sy) {
  // The target needs the source's depth; the source counts as a picture half its size, rounded up,
  // so width 5 gives 3.
  if (!Is24Or32(src) || !dst || dst->BitCount() != src->BitCount() || !dst->PixelData()) return false;
  const TPoint half = {(src->Width() + 1) / 2, (src->RowCount() + 1) / 2};
  if (!ClipBlit(x, y, w, h, sx, sy, SizeOf(dst), half)) return false;
  const int32_t bpp = BytesPerPixel(src);
  const TClampedReader in{src, bpp};
  // The 3x3 kernel of 1 2 1 by 1 2 1 sums to 16, hence the shift by 4. Each output pixel is
  // centred on source pixel (2 sx, 2 sy), with edges repeated.
  static constexpr int32_t kWeights[3] = {1, 2, 1};
  for (int32_t j = 0; j < h; ++j) {
    uint8_t* d = TopRow(dst, y + j) + bpp * x;
    const int32_t cy = 2 * (sy + j);
    for (int32_t i = 0; i < w; ++i, d += bpp) {
      const int32_t cx = 2 * (sx + i);
      int32_t sum[4] = {};
      for (int32_t ky = 0; ky < 3; ++ky)
        for (int32_t kx = 0; kx < 3; ++kx) {
          const uint8_t* p = in.At(cx + kx - 1, cy + ky - 1);
          for (int32_t c = 0; c < bpp; ++c) sum[c] += p[c] * kWeights[kx] * kWeights[ky];
        }
      for (int32_t c = 0; c < bpp; ++c) d[c] = static_cast<uint8_t>(sum[c] >> 4);
    }
  }
  return true;
}

// Only the low 24 bits are compared; the top byte is ignored.
bool SameColorBytes(TColor a, TColor b) { return ((a ^ b) & 0xFFFFFF) == 0; }

// The 4 version looks at side neighbours only; the 8 version also includes diagonals.
void DibFillTransparent4(TFastDIB* dib) { FillTransparent(dib, false); }
void DibFillTransparent8(TFastDIB* dib) { FillTransparent(dib, true); }

void FinalizeDibEffects() {
  // Releasing the table is left to gBlendOnce's Reset.
  gBlendOnce.Reset([] { gBlendTable.reset(); });
}

}  // namespace tamrel
