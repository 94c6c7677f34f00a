/*
 * Draws pictures with fixed borders into 32-bit bitmaps and keeps the records that describe them.
 * A record holds its own copy of a picture plus four insets. NinePatchGrid turns the insets into
 * four grid lines per axis, for the picture and for the destination alike. NinePatchDrawClipped
 * walks the nine cells: it fills the centre when the record was flagged uniform at assignment,
 * copies cells whose sizes match, and bilinearly stretches the rest, always compositing onto what
 * is already there. MakeNinePatchImage layers several records into a new image, and ReplaceColors
 * recolours a bitmap in place.
 */
#include "ui/ninepatch/kxNinePatchUtils.h"

#include <algorithm>
#include <cmath>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

namespace {

// Right and bottom are exclusive, so a rectangle with zero width or height counts as empty, and so
// does an inverted one.
bool IsEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

TRect Intersect(const TRect& a, const TRect& b) {
  // When the rectangles do not meet, the result comes out inverted, which IsEmpty reports as
  // empty.
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// A null bitmap counts as not 32-bit, so callers need no separate null check.
bool Is32Bit(const TDirectBitmap* bitmap) { return bitmap && bitmap->BytesPerPixel() == 4; }

uint32_t PixelValue(const TFColorA& p) { return FColorAToColor(p); }

// Decides whether the centre cell can be drawn as a flat fill: every pixel in it must share one
// packed 32-bit value, alpha included. The cell is found with the same grid rules the drawing
// uses.
bool UniformCells(const TNinePatch& r) {
  int32_t cols[4], rows[4];
  NinePatchGrid(r.Source.Left, r.Source.Right, r.Insets.Left, r.Insets.Right, cols);
  NinePatchGrid(r.Source.Top, r.Source.Bottom, r.Insets.Top, r.Insets.Bottom, rows);
  // A collapsed centre has no pixels to compare and is never flagged.
  if (cols[2] <= cols[1] || rows[2] <= rows[1]) return false;
  const uint32_t first = PixelValue(r.Bitmap->Row32(rows[1])[cols[1]]);
  for (int32_t y = rows[1]; y < rows[2]; ++y) {
    const TFColorA* row = r.Bitmap->Row32(y);
    for (int32_t x = cols[1]; x < cols[2]; ++x)
      if (PixelValue(row[x]) != first) return false;
  }
  return true;
}

// Same-size cells: each source pixel composited onto its destination pixel.
void CopyCell(TDirectBitmap* bitmap, const TRect& t, const TRect& clip, const TDirectBitmap* picture, const TRect& s) {
  // Only the clipped part is drawn. Its offset inside t is carried over to the source, so a
  // clipped cell still lines up; for example, t.Left 10, clip left 14 and s.Left 3 give sx 7.
  const TRect area = Intersect(t, clip);
  if (IsEmpty(area)) return;
  int32_t dx = area.Left, dy = area.Top, w = area.Right - area.Left, h = area.Bottom - area.Top;
  int32_t sx = s.Left + (area.Left - t.Left), sy = s.Top + (area.Top - t.Top);
  // False means nothing is left after trimming against both bitmaps' sizes.
  if (!ClipCopyRects(dx, dy, w, h, sx, sy, bitmap->Size(), picture->Size())) return;
  for (int32_t y = 0; y < h; ++y) {
    TFColorA* d = bitmap->Row32(dy + y) + dx;
    const TFColorA* p = picture->Row32(sy + y) + sx;
    for (int32_t x = 0; x < w; ++x) BlendColorOntoPixel(d[x], FColorAToColor(p[x]));
  }
}

// Where a destination offset falls in the source cell: the two neighbouring
// source indices and the 16-bit weight of the second.
struct TStretchStep {
  // I0 and I1 are absolute source indices; F runs from 0 to 65535.
  int32_t I0, I1, F;
};

// Maps the first and last destination pixels exactly onto the first and last source pixels. For
// example, with dLen 5, sLen 3 and offset 3, p = 1.5, so I0 = sStart + 1, I1 = sStart + 2 and F =
// 32768.
TStretchStep StretchStep(int32_t offset, int32_t dLen, int32_t sStart, int32_t sLen, int32_t limit) {
  // A destination of one pixel has no spacing, so everything maps to the cell's start.
  const double p = dLen - 1 < 1 ? 0.0 : offset * (1.0 / (dLen - 1)) * (sLen - 1);
  const double whole = std::trunc(p);
  const int32_t last = limit - 1;
  TStretchStep step;
  // limit is the cell's end bounded by the picture size, so I1 never passes the cell's last pixel;
  // on that pixel I1 equals I0.
  step.I0 = std::clamp(sStart + static_cast<int32_t>(whole), 0, std::max(last, 0));
  step.I1 = std::clamp(step.I0 + 1, 0, std::max(last, 0));
  step.F = static_cast<int32_t>(std::nearbyint((p - whole) * 65536.0 - 0.5));
  return step;
}

// f is a fraction of 65536. Division truncates, so c0 0, c1 255 and f 32768 give 127.
int32_t Lerp(int32_t c0, int32_t c1, int32_t f) { return c0 + (c1 - c0) * f / 65536; }

TFColorA LerpPixel(const TFColorA& a, const TFColorA& b, int32_t f) {
  return {static_cast<uint8_t>(Lerp(a.B, b.B, f)), static_cast<uint8_t>(Lerp(a.G, b.G, f)),
          static_cast<uint8_t>(Lerp(a.R, b.R, f)), static_cast<uint8_t>(Lerp(a.A, b.A, f))};
}

void StretchCell(TDirectBitmap* bitmap, const TRect& t, const TRect& clip, const TDirectBitmap* picture,
                 const TRect& s) {
  const TRect area = Intersect(t, clip);
  if (IsEmpty(area)) return;
  // The full cell sizes, not the clipped ones, define the mapping, so a clipped draw samples
  // exactly like an unclipped one.
  const int32_t dW = t.Right - t.Left, dH = t.Bottom - t.Top;
  const int32_t sW = s.Right - s.Left, sH = s.Bottom - s.Top;
  const int32_t xLimit = std::min(s.Right, picture->Width()), yLimit = std::min(s.Bottom, picture->Height());
  std::vector<TStretchStep> columns;
  columns.reserve(static_cast<std::size_t>(area.Right - area.Left));
  // Column steps are computed once and reused for every row.
  for (int32_t x = area.Left; x < area.Right; ++x) columns.push_back(StretchStep(x - t.Left, dW, s.Left, sW, xLimit));
  for (int32_t y = area.Top; y < area.Bottom; ++y) {
    const TStretchStep row = StretchStep(y - t.Top, dH, s.Top, sH, yLimit);
    const TFColorA* r0 = picture->Row32(row.I0);
    const TFColorA* r1 = picture->Row32(row.I1);
    TFColorA* d = bitmap->Row32(y);
    for (int32_t x = area.Left; x < area.Right; ++x) {
      const TStretchStep& c = columns[static_cast<std::size_t>(x - area.Left)];
      // Interpolates horizontally on both source rows, then vertically between them by row.F.
      const TFColorA top = LerpPixel(r0[c.I0], r0[c.I1], c.F);
      const TFColorA bottom = LerpPixel(r1[c.I0], r1[c.I1], c.F);
      BlendColorOntoPixel(d[x], FColorAToColor(LerpPixel(top, bottom, row.F)));
    }
  }
}

}  // namespace

int32_t NinePatchListAdd(TNinePatchList& list) {
  // Storage grows only when every slot is in use: 4, then 8, then 16. Slots past Count are reused
  // after clearing.
  if (list.Count >= static_cast<int32_t>(list.Items.size()))
    list.Items.resize(list.Items.empty() ? 4 : list.Items.size() * 2);
  NinePatchClear(list.Items[static_cast<std::size_t>(list.Count)]);
  // Returns the new record's index, then counts it.
  return list.Count++;
}

void NinePatchListClear(TNinePatchList& list) {
  for (int32_t i = list.Count - 1; i >= 0; --i) NinePatchClear(list.Items[static_cast<std::size_t>(i)]);
  list.Count = 0;
}

// Resetting drops the record's reference to its picture.
void NinePatchClear(TNinePatch& record) { record = TNinePatch{}; }

void NinePatchAssign(TNinePatch& record, TBitmap* bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!bitmap) {
    NinePatchClear(record);
    return;
  }
  NinePatchAssignRect(record, bitmap, {0, 0}, bitmap->Size(), left, top, right, bottom);
}

void NinePatchAssignRect(TNinePatch& record, TBitmap* bitmap, TPoint topLeft, TPoint bottomRight, int32_t left,
                         int32_t top, int32_t right, int32_t bottom) {
  // Clearing first means every early return leaves an empty record.
  NinePatchClear(record);
  if (!bitmap) return;
  const int32_t w = bottomRight.X - topLeft.X, h = bottomRight.Y - topLeft.Y;
  if (w <= 0 || h <= 0) return;
  // The record owns its copy, so later changes to the caller's bitmap do not show.
  record.Bitmap = MakeRef<TDirectBitmap>(w, h, FormatA8R8G8B8);
  record.Bitmap->CopyRect({0, 0, w, h}, bitmap, topLeft);
  record.Source = {0, 0, w, h};
  record.Insets = {left, top, right, bottom};
  // Computed once here; drawing trusts the flag without checking the pixels again.
  record.Flags = UniformCells(record) ? kNinePatchUniformCentre : 0;
}

void NinePatchGrid(int32_t a, int32_t b, int32_t i, int32_t j, int32_t lines[4]) {
  // Works in 64 bits so that large coordinates plus insets cannot overflow. For example, a 0, b
  // 10, i 8 and j 6 give mid 6, so the lines are 0, 6, 6, 10 and the centre collapses. With a 0, b
  // 20, i 4 and j 4 they are 0, 4, 16, 20.
  const int64_t mid = std::clamp<int64_t>((int64_t{a} + i + b - j) / 2, a, std::max(a, b));
  lines[0] = a;
  lines[1] = static_cast<int32_t>(std::min<int64_t>(int64_t{a} + i, mid));
  lines[2] = static_cast<int32_t>(std::max<int64_t>(int64_t{b} - j, mid));
  lines[3] = b;
}

void NinePatchDraw(TDirectBitmap* bitmap, const TRect& dest, const TNinePatch& record) {
  // Uses the whole bitmap as the clip.
  if (bitmap) NinePatchDrawClipped(bitmap, dest, bitmap->Bounds(), record);
}

void NinePatchDrawClipped(TDirectBitmap* bitmap, const TRect& dest, const TRect& clip, const TNinePatch& record) {
  if (!Is32Bit(bitmap) || !record.Bitmap || record.Bitmap->BytesPerPixel() != 4) return;
  const TRect c = Intersect(clip, bitmap->Bounds());
  // The clip is first limited to the bitmap; nothing is done when the destination misses it.
  if (IsEmpty(c) || IsEmpty(Intersect(c, dest))) return;
  int32_t dCols[4], dRows[4], sCols[4], sRows[4];
  NinePatchGrid(dest.Left, dest.Right, record.Insets.Left, record.Insets.Right, dCols);
  NinePatchGrid(dest.Top, dest.Bottom, record.Insets.Top, record.Insets.Bottom, dRows);
  NinePatchGrid(record.Source.Left, record.Source.Right, record.Insets.Left, record.Insets.Right, sCols);
  NinePatchGrid(record.Source.Top, record.Source.Bottom, record.Insets.Top, record.Insets.Bottom, sRows);
  const TDirectBitmap* picture = record.Bitmap.Get();
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      const TRect t{dCols[col], dRows[row], dCols[col + 1], dRows[row + 1]};
      const TRect s{sCols[col], sRows[row], sCols[col + 1], sRows[row + 1]};
      // Skips cells that have collapsed or have zero insets, on either side.
      if (IsEmpty(t) || IsEmpty(s)) continue;
      // A uniform centre is filled with its top-left pixel's colour; FillRectColor still
      // composites translucent colours.
      if (col == 1 && row == 1 && (record.Flags & kNinePatchUniformCentre))
        FillRectColor(bitmap, Intersect(c, t), FColorAToColor(picture->Row32(s.Top)[s.Left]));
      else if (t.Right - t.Left == s.Right - s.Left && t.Bottom - t.Top == s.Bottom - s.Top)
        CopyCell(bitmap, t, c, picture, s);
      else
        StretchCell(bitmap, t, c, picture, s);
    }
}

void FillRectColor(TDirectBitmap* bitmap, const TRect& rect, TColor color) {
  if (!Is32Bit(bitmap) || ColorAlpha(color) == 0) return;
  const TRect r = Intersect(rect, bitmap->Bounds());
  if (IsEmpty(r)) return;
  // An opaque colour composites to itself, so a plain overwrite gives the same pixels.
  if (ColorAlpha(color) == 255) {
    bitmap->FillRect(r, color);
    return;
  }
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = r.Left; x < r.Right; ++x) BlendColorOntoPixel(row[x], color);
  }
}

TRef<TImage> MakeNinePatchImage(int32_t width, int32_t height, std::span<const TNinePatch> records, int32_t count,
                                const UString& name) {
  if (width < 1 || height < 1) return nullptr;
  // Our own copy of the records, so that drawing does not depend on the
  // caller's array staying as it is.
  const std::vector<TNinePatch> patches(records.begin(), records.end());
  // A count of 0 or less takes every record; a larger count is limited to the span's size.
  const std::size_t n = count <= 0 ? patches.size() : std::min(patches.size(), static_cast<std::size_t>(count));
  TRef<TDirectBitmap> bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  // Records draw in order over the whole bitmap, so later ones end up on top.
  for (std::size_t i = 0; i < n; ++i) NinePatchDraw(bitmap.Get(), bitmap->Bounds(), patches[i]);
  return ImageFromBitmap(bitmap.Detach(), true, name);
}

void ReplaceColors(TDirectBitmap* bitmap, std::span<const TColor> sources, std::span<const TColor> targets) {
  if (!Is32Bit(bitmap)) return;
  // Extra entries in the longer span are ignored.
  const std::size_t n = std::min(sources.size(), targets.size());
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      // Only red, green and blue are compared, on both sides.
      const TColor rgb = StripColorAlpha(FColorAToColor(row[x]));
      for (std::size_t k = 0; k < n; ++k)
        if (StripColorAlpha(sources[k]) == rgb) {
          const uint8_t a = row[x].A;
          row[x] = ColorToFColorA(targets[k]);
          row[x].A = a;
          break;
        }
    }
  }
}

bool NinePatchAssignPicture(TNinePatch& record, const TByteString& bytes, const UString& name, int32_t left,
                            int32_t top, int32_t right, int32_t bottom) {
  NinePatchClear(record);
  const std::string_view data(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.ByteCount()));
  // Empty input never reaches the loader and fails.
  TRef<TImage> image = data.empty() ? nullptr : LoadImageFromData(data, name);
  TDirectBitmap* bitmap = image ? image->DirectBitmap() : nullptr;
  if (!bitmap) return false;
  NinePatchAssign(record, bitmap, left, top, right, bottom);
  // True only when the record got a picture; a zero-sized decoded bitmap still clears the record.
  return static_cast<bool>(record.Bitmap);
}

TByteString TabEdgePicture() { return EmbeddedPicture(TEmbeddedPicture::TabEdgePicture); }
TByteString TabBodyPicture() { return EmbeddedPicture(TEmbeddedPicture::TabBodyPicture); }

bool MakeTabNinePatches(TNinePatch& edge, TNinePatch& body) {
  // Both pictures are decoded even when the first fails, because both calls run before the results
  // are combined.
  const bool madeEdge = NinePatchAssignPicture(edge, TabEdgePicture(), u"tab.png", 16, 1, 8, 1);
  const bool madeBody = NinePatchAssignPicture(body, TabBodyPicture(), u"tab.png", 16, 1, 8, 1);
  return madeEdge && madeBody;
}

}  // namespace tamrel
