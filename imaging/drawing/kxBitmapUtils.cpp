/*
 * Drawing helpers for direct bitmaps: clipped fills, bevel frames, tiling an image from a phase
 * point, 32-bit lines, alpha hit tests, and two-colour or multi-stop gradients. The stop gradients
 * are split into bands, and each band is filled by the two-colour gradient one line at a time.
 * TImageAnimator cross-fades two frames: SetFrame fills index 0 and index 1, Render(t) mixes them
 * into the work bitmap and wraps it as the result image, and GetImage hands out a copy of it. The
 * file ends with the load-progress hook, an opacity test and alpha derived from colour.
 */
#include "imaging/drawing/kxBitmapUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/ops/BitmapBlending.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

TRect BoundsOf(const TBitmap* bitmap) { return {0, 0, bitmap->Width(), bitmap->Height()}; }

// Nearest whole number (ties to even), kept inside int32 so that stray
// positions cannot overflow the conversion.
int32_t RoundToInt32(long double value) {
  // NaN fails both comparisons and lands here, so it gives INT32_MIN like any value at or below
  // the lower bound.
  if (!(value > -2147483648.0L)) return INT32_MIN;
  if (!(value < 2147483647.0L)) return INT32_MAX;
  return static_cast<int32_t>(std::nearbyint(value));
}

// Channel 0 is the lowest byte of the colour and channel 3 the highest.
uint8_t ChannelOf(TColor color, int channel) { return static_cast<uint8_t>(color >> (8 * channel)); }

// Nil when there is no image or no store; otherwise the store's level-0 bitmap in the format,
// requested as a TDirectBitmap.
TDirectBitmap* LevelZeroDirect(TImage* image, TPixelFormat* format) {
  TBitmapStore* store = image ? image->Store() : nullptr;
  return store ? static_cast<TDirectBitmap*>(store->GetBitmap(0, format, BitmapClassOf<TDirectBitmap>())) : nullptr;
}

// True only when the image parameters name a pixel format and that format has alpha.
bool ImageHasAlpha(TImage* image) {
  const TPixelFormat* format = image->Params().PixelFormat;
  return format && format->HasAlpha();
}

// The first tile's offset from the rectangle's edge, at most 0, for an edge
// that lies d pixels past the phase point on a grid of size n.
int64_t PhaseOffset(int64_t d, int64_t n) {
  // The grid size n must be positive; TileImage passes only tile sizes it has checked to be above
  // 0.
  if (d > 0) return d - n * (d / n + 1);
  if (d < 0 && (-d) / n > 0) return d + n * ((-d) / n);
  return d;
}

// Writes one colour over a run of pixels of a line of the gradient.
void FillSpan(TDirectBitmap* bitmap, const TRect& span, TColor color) {
  // The two packed formats are filled row by row with the colour's bytes, lowest first, in the
  // pixel's field order; any other format goes through FillRect.
  if (bitmap->PixelFormat() == FormatA8R8G8B8) {
    for (int32_t y = span.Top; y < span.Bottom; ++y)
      std::fill(bitmap->Row32(y) + span.Left, bitmap->Row32(y) + span.Right,
                TFColorA{ChannelOf(color, 0), ChannelOf(color, 1), ChannelOf(color, 2), ChannelOf(color, 3)});
  } else if (bitmap->PixelFormat() == FormatR8G8B8) {
    for (int32_t y = span.Top; y < span.Bottom; ++y)
      std::fill(bitmap->Row24(y) + span.Left, bitmap->Row24(y) + span.Right,
                TFColor{ChannelOf(color, 0), ChannelOf(color, 1), ChannelOf(color, 2)});
  } else {
    bitmap->FillRect(span, color);
  }
}

void FillGradient(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip, TColor color1, TColor color2,
                  bool vertical) {
  if (!bitmap) return;
  TRect area = rect;
  if (!IntersectRectInPlace(area, clip) || !IntersectRectInPlace(area, BoundsOf(bitmap))) return;
  // Colours are spread over the whole unclipped rectangle; only the part inside clip and bitmap is
  // drawn.
  const int64_t length = vertical ? int64_t{rect.Bottom} - rect.Top : int64_t{rect.Right} - rect.Left;
  if (length <= 0) return;
  const int64_t first = vertical ? area.Top : area.Left;
  const int64_t last = vertical ? area.Bottom : area.Right;
  // k counts the lines clipped off the start so the first drawn line still gets its colour.
  // Example: rect 0..100 with the clip starting at 25 gives k 25, and drawing begins a quarter of
  // the way from color1 to color2.
  const int64_t k = first - (vertical ? rect.Top : rect.Left);
  // 16.16 fixed point per channel, rounded once at the start.
  int64_t value[4], step[4];
  for (int c = 0; c < 4; ++c) {
    const long double a = ChannelOf(color1, c), b = ChannelOf(color2, c);
    // A line gets a + (b - a) * i / length, so color2 itself is never reached. Example: 0 to 255
    // over 256 lines steps by 65280, and the last line gets 254.
    value[c] = std::llrint(((b - a) * k / length + a) * 65536.0L);
    step[c] = std::llrint((b - a) / length * 65536.0L);
  }
  for (int64_t line = first; line < last; ++line) {
    TColor color = 0;
    for (int c = 0; c < 4; ++c) {
      // Integer division truncates, so a channel holds its value until it passes a whole step.
      color |= static_cast<TColor>(static_cast<uint8_t>(value[c] / 65536)) << (8 * c);
      value[c] += step[c];
    }
    const auto at = static_cast<int32_t>(line);
    // Each line is a one-pixel row (vertical) or column (horizontal) across the clipped area.
    FillSpan(bitmap, vertical ? TRect{area.Left, at, area.Right, at + 1} : TRect{at, area.Top, at + 1, area.Bottom},
             color);
  }
}

void FillGradientStops(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip,
                       std::span<const TGradientItem> stops, int32_t count, bool vertical) {
  // A negative count uses every stop; fewer than two usable stops draw nothing.
  const size_t n = count < 0 ? stops.size() : std::min(stops.size(), static_cast<size_t>(count));
  if (!bitmap || n < 2) return;
  const int64_t start = vertical ? rect.Top : rect.Left;
  const float span = static_cast<float>((vertical ? int64_t{rect.Bottom} - rect.Top : int64_t{rect.Right} - rect.Left) - 1);
  auto stopAt = [&](size_t i) {
    // The clamp keeps one below INT32_MAX so that current + 1 cannot overflow.
    return static_cast<int32_t>(std::clamp<int64_t>(start + RoundToInt32(std::nearbyint(span * stops[i].Position)),
                                                    INT32_MIN, INT32_MAX - 1));
  };
  int32_t previous = stopAt(0);
  for (size_t i = 1; i < n; ++i) {
    const int32_t current = stopAt(i);
    // Each band ends one past its closing stop, so that line is drawn and then drawn again as the
    // first line of the next band. A stop placed before the previous one gives an empty band,
    // which FillGradient skips.
    const TRect band = vertical ? TRect{rect.Left, previous, rect.Right, current + 1}
                                : TRect{previous, rect.Top, current + 1, rect.Bottom};
    FillGradient(bitmap, band, clip, stops[i - 1].Color, stops[i].Color, vertical);
    previous = current;
  }
}

}  // namespace

bool IntersectRectInPlace(TRect& r, const TRect& s) {
  // r is copied first because IntersectRect writes r while it still needs the old value; the
  // result is what IntersectRect returns.
  const TRect a = r;
  return IntersectRect(r, a, s);
}

void FillRectClipped(TDirectBitmap* bitmap, const TRect& rect, TColor color, const TRect& clip) {
  TRect area = rect;
  if (!bitmap || !IntersectRectInPlace(area, clip)) return;
  bitmap->FillRect(area, color);
}

void DrawBevelFrame(TDirectBitmap* bitmap, const TRect& rect, TColor color1, TColor color2, const TRect& clip) {
  const auto [l, t, r, b] = rect;
  // color1 takes the left column and top row, each stopping one pixel short; color2 takes the full
  // right column and bottom row, so it owns the top-right and bottom-left corners.
  FillRectClipped(bitmap, {l, t, l + 1, b - 1}, color1, clip);
  FillRectClipped(bitmap, {l, t, r - 1, t + 1}, color1, clip);
  FillRectClipped(bitmap, {r - 1, t, r, b}, color2, clip);
  FillRectClipped(bitmap, {l, b - 1, r, b}, color2, clip);
}

void TileImage(TDirectBitmap* target, const TRect& rect, TImage* image, TPoint phase) {
  if (!target || !image || IsRectEmpty(rect)) return;
  // An ARGB image over a 24-bit target is fetched as an ARGB direct bitmap and blended; otherwise
  // it is fetched in the target's format and copied.
  const bool blend = image->Params().PixelFormat == FormatA8R8G8B8 && target->PixelFormat() == FormatR8G8B8;
  TBitmap* source = blend ? LevelZeroDirect(image, FormatA8R8G8B8)
                          : (image->Store() ? image->Store()->GetBitmap(0, target->PixelFormat(), nullptr) : nullptr);
  if (!source || source->Width() <= 0 || source->Height() <= 0) return;
  const int64_t w = source->Width(), h = source->Height();
  const int64_t f = PhaseOffset(int64_t{rect.Left} - phase.X, w);
  const int64_t g = PhaseOffset(int64_t{rect.Top} - phase.Y, h);
  // Tile positions are kept in 64 bits so x + w cannot overflow. Each tile is clamped to int32 and
  // cut to the rectangle.
  for (int64_t y = rect.Top + g; y < rect.Bottom; y += h) {
    for (int64_t x = rect.Left + f; x < rect.Right; x += w) {
      TRect tile = {static_cast<int32_t>(std::max<int64_t>(x, INT32_MIN)), static_cast<int32_t>(std::max<int64_t>(y, INT32_MIN)),
                    static_cast<int32_t>(std::min<int64_t>(x + w, INT32_MAX)),
                    static_cast<int32_t>(std::min<int64_t>(y + h, INT32_MAX))};
      if (!IntersectRectInPlace(tile, rect)) continue;
      // The source offset is how far the rectangle cut into the tile. Example: a tile starting at
      // x -3 over a rect starting at 0 copies from source column 3.
      const TPoint srcPos = {static_cast<int32_t>(tile.Left - x), static_cast<int32_t>(tile.Top - y)};
      if (blend)
        kxBitmapUtils::BlendBitmap32On24(target, static_cast<TDirectBitmap*>(source), tile, srcPos);
      else
        target->CopyRect(tile, source, srcPos);
    }
  }
}

void DrawLine32(TDirectBitmap* bitmap, TPoint p1, TPoint p2, TColor color) {
  // Only 4-byte pixels are drawn, and the colour is stored as a raw 32-bit word.
  if (!bitmap || bitmap->BytesPerPixel() != 4) return;
  const int64_t width = bitmap->Width(), height = bitmap->Height();
  const int64_t x1 = p1.X, y1 = p1.Y, x2 = p2.X, y2 = p2.Y;
  const int64_t left = std::max<int64_t>(std::min(x1, x2), 0), top = std::max<int64_t>(std::min(y1, y2), 0);
  const int64_t right = std::min(std::max(x1, x2) + 1, width), bottom = std::min(std::max(y1, y2) + 1, height);
  if (left >= right || top >= bottom) return;
  const int64_t dx = x2 - x1, dy = y2 - y1;
  auto set = [&](int64_t x, int64_t y) {
    // The coordinate worked out from the slope can fall outside the bitmap even though the stepped
    // one was clipped, so each pixel is checked again.
    if (x >= 0 && x < width && y >= 0 && y < height)
      reinterpret_cast<uint32_t*>(bitmap->RowBytes(static_cast<int32_t>(y)))[x] = color;
  };
  // The line steps along its longer axis, one pixel per column or per row. Example: (0,0) to (4,2)
  // gives y 0, 0, 1, 2, 2, since llrint rounds halves to even in the default mode.
  if (std::llabs(dy) < std::llabs(dx)) {
    for (int64_t x = left; x < right; ++x)
      set(x, y1 + std::llrint(static_cast<long double>(x - x1) * dy / dx));
  } else {
    for (int64_t y = top; y < bottom; ++y)
      set(dy == 0 ? x1 : x1 + std::llrint(static_cast<long double>(y - y1) * dx / dy), y);
  }
}

bool ImageHitTest(TImage* image, int32_t x, int32_t y) {
  if (!image) return false;
  const TPoint size = image->Params().Size;
  if (x < 0 || y < 0 || x >= size.X || y >= size.Y) return false;
  // Positions inside an image without alpha always hit; otherwise the pixel's alpha must be
  // non-zero.
  if (!ImageHasAlpha(image)) return true;
  TDirectBitmap* bitmap = LevelZeroDirect(image, FormatA8R8G8B8);
  if (!bitmap || x >= bitmap->Width() || y >= bitmap->Height()) return false;
  return bitmap->Row32(y)[x].A != 0;
}

void FillGradientV(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip, TColor color1, TColor color2) {
  FillGradient(bitmap, rect, clip, color1, color2, true);
}

void FillGradientH(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip, TColor color1, TColor color2) {
  FillGradient(bitmap, rect, clip, color1, color2, false);
}

void FillGradientStopsV(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip,
                        std::span<const TGradientItem> stops, int32_t count) {
  FillGradientStops(bitmap, rect, clip, stops, count, true);
}

void FillGradientStopsH(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip,
                        std::span<const TGradientItem> stops, int32_t count) {
  FillGradientStops(bitmap, rect, clip, stops, count, false);
}

namespace kxBitmapUtils {

TRect OffsetRect(const TRect& rect, TPoint offset) {
  TRect moved = rect;
  tamrel::OffsetRect(moved, offset.X, offset.Y);
  return moved;
}

bool BlendBitmap32On24(TDirectBitmap* target, TDirectBitmap* source, const TRect& rect, TPoint srcPos) {
  // Only a 3-byte target and a 4-byte source are blended. The rectangle and source start are cut
  // to both bitmaps, and the call returns false when ClipCopyRects does.
  if (!target || !source || target->BytesPerPixel() != 3 || source->BytesPerPixel() != 4) return false;
  int32_t dx = rect.Left, dy = rect.Top, sx = srcPos.X, sy = srcPos.Y;
  int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
  if (!ClipCopyRects(dx, dy, w, h, sx, sy, {target->Width(), target->Height()}, {source->Width(), source->Height()}))
    return false;
  for (int32_t y = 0; y < h; ++y)
    BlendRow32On24(DirectPixelAddress(target, dx, dy + y), DirectPixelAddress(source, sx, sy + y), w);
  return true;
}

void TileImageFrame(TDirectBitmap* target, const TRect& rect, TImage* image, const TRect& clip) {
  const auto [l, t, r, b] = rect;
  // The top row is full width, the left column full height, the right column starts at t + 1 and
  // the bottom row lies between the columns, so no pixel is tiled twice. Every edge uses the
  // frame's top-left as its phase, so the pattern lines up from edge to edge.
  const TRect edges[] = {{l, t, r, t + 1}, {l, t, l + 1, b}, {r - 1, t + 1, r, b}, {l + 1, b - 1, r - 1, b}};
  for (TRect edge : edges)
    if (IntersectRectInPlace(edge, clip)) TileImage(target, edge, image, {l, t});
}

}  // namespace kxBitmapUtils

// --- TImageAnimator ---

void TImageAnimator::ReleaseFrame(TFrame& frame) {
  // Only a bitmap that SetFrame cloned is freed; an uncloned one belongs to the image's store and
  // is just dropped.
  if (frame.OwnsBitmap) TRefObject::Free(std::exchange(frame.Bitmap, nullptr));
  frame.Bitmap = nullptr;
  frame.OwnsBitmap = false;
  ReleaseAndClear(frame.Image);
}

void TImageAnimator::Cleanup() {
  ReleaseFrame(fFrames[0]);
  ReleaseFrame(fFrames[1]);
  ReleaseAndClear(fResult);
  ReleaseAndClear(fWork);
  TRefObject::Cleanup();
}

void TImageAnimator::SetFrame(int32_t index, TImage* image, TPoint position, bool keep) {
  // Only indexes 0 and 1 exist. The old frame is released, and the new position is kept, even when
  // the image is nil.
  if (index < 0 || index > 1) return;
  TFrame& frame = fFrames[index];
  ReleaseFrame(frame);
  frame.Position = position;
  if (!image) return;
  TDirectBitmap* bitmap = LevelZeroDirect(image, FormatA8R8G8B8);
  // An image with alpha lends its store's ARGB bitmap directly; one without alpha is cloned to
  // ARGB, and the frame owns that copy.
  if (ImageHasAlpha(image)) {
    frame.Bitmap = bitmap;
  } else if (bitmap) {
    TRef<TBitmap> copy = CloneBitmap(bitmap, FormatA8R8G8B8, BitmapClassOf<TDirectBitmap>());
    frame.Bitmap = static_cast<TDirectBitmap*>(copy.Detach());
    frame.OwnsBitmap = frame.Bitmap != nullptr;
  }
  // With keep the frame holds its own reference to the image until ReleaseFrame.
  if (keep) {
    TRefObject::AddReference(image);
    frame.Image = image;
  }
}

int32_t TImageAnimator::WeightOf(float t) const {
  // The weight is frame 1's share out of 256; NaN and negative t count as 0.
  if (!(t >= 0.0f)) t = 0.0f;
  if (Bounce) {
    // Bounce takes the fractional part and rises to 1 at 0.5, then falls back. Example: t 0.25 or
    // 1.25 gives 128, and t 1.0 gives 0.
    if (t >= 1.0f) t -= std::floor(t);
    t = t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
  } else if (t > 1.0f) {
    t = 1.0f;
  }
  if (Ease) {
    const float u = t * 256.0f;
    // The ease is quadratic in and out on a 0..256 scale: u 64 becomes 32 and u 192 becomes 224.
    t = (u < 128.0f ? u * u / 128.0f : 256.0f - (256.0f - u) * (256.0f - u) / 128.0f) / 256.0f;
  }
  return static_cast<int32_t>(std::nearbyint(t * 256.0f));
}

void TImageAnimator::Render(float t) {
  if (!fFrames[0].Bitmap || !fFrames[1].Bitmap) return;
  TRect rects[2];
  for (int i = 0; i < 2; ++i)
    rects[i] = RectFromPointSize(fFrames[i].Position, {fFrames[i].Bitmap->Width(), fFrames[i].Bitmap->Height()});
  // The work bitmap covers the union of both frames, and fOrigin is the union's top-left in frame
  // coordinates.
  TRect all;
  if (!UnionRect(all, rects[0], rects[1])) return;
  fOrigin = {all.Left, all.Top};
  const TPoint size = RectSize(all);
  if (!fWork || fWork->Width() != size.X || fWork->Height() != size.Y) {
    // The result image shows the old work bitmap: it goes first.
    ReleaseAndClear(fResult);
    ReleaseAndClear(fWork);
    fWork = MakeRef<TDirectBitmap>(size.X, size.Y, FormatA8R8G8B8).Detach();
  }
  // The work bitmap is zeroed on every render because the frames are added into it.
  for (int32_t y = 0; y < size.Y; ++y) std::fill_n(fWork->RowBytes(y), fWork->RowByteCount(), uint8_t{0});
  const int32_t weight1 = WeightOf(t);
  // The weights always sum to 256, so the two truncated terms never exceed 255. Example: weight1
  // 64 mixes bytes 200 and 100 into 150 + 25 = 175.
  const int32_t weights[2] = {256 - weight1, weight1};
  for (int i = 0; i < 2; ++i) {
    // A frame with weight 0 is skipped entirely.
    if (weights[i] <= 0) continue;
    TDirectBitmap* bitmap = fFrames[i].Bitmap;
    TRect area = rects[i];
    tamrel::OffsetRect(area, -fOrigin.X, -fOrigin.Y);
    const TPoint at = {area.Left, area.Top};
    if (!IntersectRectInPlace(area, BoundsOf(fWork))) continue;
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
      uint8_t* d = DirectPixelAddress(fWork, area.Left, y);
      const uint8_t* s = DirectPixelAddress(bitmap, area.Left - at.X, y - at.Y);
      for (int32_t n = 4 * (area.Right - area.Left); n > 0; --n, ++d, ++s)
        *d = static_cast<uint8_t>(*d + (*s * weights[i]) / 256);
    }
  }
  ReleaseAndClear(fResult);
  // The result image is rebuilt over fWork on every render.
  fResult = ImageFromBitmap(fWork, false, {}).Detach();
}

TRef<TImage> TImageAnimator::GetImage() {
  if (!fWork) return nullptr;
  // The caller gets an image over a copy, so later renders do not change it.
  TRef<TBitmap> copy = CloneBitmap(fWork, FormatA8R8G8B8, BitmapClassOf<TDirectBitmap>());
  if (!copy) return nullptr;
  return ImageFromBitmap(copy.Detach(), true, {});
}

// --- Load progress, opacity and alpha from colour ---

TLoadProgressCallback LoadProgressCallback;

// Without a callback, loading always goes on.
bool ReportLoadProgress(TRefObject* sender) { return !LoadProgressCallback || LoadProgressCallback(sender); }

bool IsFullyOpaque(TBitmap* bitmap) {
  if (!bitmap) return false;
  const TPixelFormat* format = bitmap->PixelFormat();
  // A nil bitmap is not opaque; a bitmap without a format or without alpha always is.
  if (!format || !format->HasAlpha()) return true;
  std::vector<TFColorA> row(static_cast<std::size_t>(std::max(bitmap->Width(), 0)));
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    // Only the pixels that ReadRow32 reports as read are checked.
    int32_t n = bitmap->ReadRow32(row, 0, 0, y, bitmap->Width());
    for (int32_t x = 0; x < n; ++x)
      if (row[static_cast<std::size_t>(x)].A != 255) return false;
  }
  return true;
}

void AlphaFromColor(TSysBitmap* bitmap) {
  if (!bitmap || bitmap->PixelFormat() == nullptr || bitmap->PixelFormat()->BitsPerPixel() != 32) return;
  const int32_t height = bitmap->Height();
  for (int32_t y = 0; y < height; ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      TFColorA& p = row[x];
      uint8_t hi = std::max({p.R, p.G, p.B});
      uint8_t lo = std::min({p.R, p.G, p.B});
      // Alpha is the highest channel minus half the channel range. Example: R 200, G 100, B 50
      // gives 200 - 75 = 125.
      p.A = static_cast<uint8_t>(hi - (hi - lo) / 2);
    }
    // Progress is reported after each row, and a false answer stops the pass with the remaining
    // rows untouched.
    if (bitmap->OnProgress && !bitmap->OnProgress(static_cast<float>(y + 1) / static_cast<float>(height))) return;
  }
}

}  // namespace tamrel
