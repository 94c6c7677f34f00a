#include "controls/lists/kxFrameListThemeEx.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/drawing/kxBitmapUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

TListThemeFactoryProc gPreviousListThemeFactory;

struct TRgb {
  uint8_t R, G, B;
};
constexpr TRgb kGradientTop{220, 235, 252};
constexpr TRgb kGradientMiddle{209, 229, 252};
constexpr TRgb kGradientBottom{194, 220, 252};
constexpr TRgb kFrameOuter{125, 162, 206};
constexpr TRgb kFrameInner{175, 199, 227};
constexpr int32_t kBackgroundWidth = 64;

}  // namespace

// --- TMyListTheme ---

void TMyListTheme::Cleanup() {
  for (TRef<TImage>& image : fBackgrounds) image.Reset();
  TListTheme::Cleanup();
}

bool TMyListTheme::GetItemFont(bool, bool enabled, uint8_t, TFontParams& font) {
  if (enabled || !Styles()) return false;
  font.Colors.Color1 = ColorToFColor(Styles()->Shadow3D);
  return true;
}

TColor TMyListTheme::ThemeColor(uint8_t red, uint8_t green, uint8_t blue, bool focusedItem, bool listActive) const {
  uint8_t alpha = focusedItem ? 255 : 128;
  if (!listActive) {
    const auto grey = static_cast<uint8_t>((red + green + blue) / 3);
    red = green = blue = grey;
    alpha /= 2;
  }
  const TStylesStore* store = Styles() ? Styles()->Store() : nullptr;
  const TColor color = MakeColor(red, green, blue, alpha);
  return store ? RecolorColor(color, store->Ramp()) : color;
}

TImage* TMyListTheme::GetBackground(bool focusedItem, bool listActive, int32_t height) {
  TRef<TImage>& slot = fBackgrounds[BackgroundIndex(focusedItem, listActive)];
  if (slot && slot->Params().Size.Y == height) return slot.Get();
  slot.Reset();
  auto color = [&](const TRgb& c) { return ThemeColor(c.R, c.G, c.B, focusedItem, listActive); };
  auto bitmap = MakeRef<TDirectBitmap>(kBackgroundWidth, height, FormatA8R8G8B8);
  const TRect all = MakeRect(0, 0, kBackgroundWidth, height);
  const int32_t middle = height / 2;
  FillGradientV(bitmap.Get(), MakeRect(0, 0, kBackgroundWidth, middle), all, color(kGradientTop),
                color(kGradientMiddle));
  FillGradientV(bitmap.Get(), MakeRect(0, middle, kBackgroundWidth, height), all, color(kGradientMiddle),
                color(kGradientBottom));
  slot = ImageFromBitmap(bitmap.Detach(), true, u"ListThemeBackground");
  return slot.Get();
}

void TMyListTheme::DrawItemBackground(bool listActive, bool enabled, uint8_t state, uint8_t joinFlags,
                                      TDrawSurface* surface, const TRect& r) {
  const int32_t width = r.Right - r.Left, height = r.Bottom - r.Top;
  if (!surface || width <= 0 || height <= 0 || !enabled) return;
  const bool focusedItem = (state & kItemFocusedItem) != 0;
  const bool selected = (state & kItemSelected) != 0;
  if (selected) {
    if (TImage* background = GetBackground(focusedItem, listActive, height))
      surface->DrawTiled({r.Left + 1, r.Top}, {r.Right - 1, r.Bottom}, background, {r.Left + 1, r.Top});
  }
  if (!selected && !focusedItem) return;
  const TColor outer = ThemeColor(kFrameOuter.R, kFrameOuter.G, kFrameOuter.B, focusedItem, listActive);
  const TColor inner = ThemeColor(kFrameInner.R, kFrameInner.G, kFrameInner.B, focusedItem, listActive);
  int32_t sideTop = r.Top, sideBottom = r.Bottom;
  const uint8_t topEdgeMode = joinFlags & 3;
  if (topEdgeMode == 0 || topEdgeMode == 2 || focusedItem) {
    surface->FillRect({r.Left + 1, r.Top}, {r.Right - 1, r.Top + 1}, outer);
    surface->FillRect({r.Left + 1, r.Top + 1}, {r.Left + 2, r.Top + 2}, inner);
    surface->FillRect({r.Right - 2, r.Top + 1}, {r.Right - 1, r.Top + 2}, inner);
    ++sideTop;
  }
  if (!(joinFlags & kItemJoinedBelow) || focusedItem) {
    surface->FillRect({r.Left + 1, r.Bottom - 1}, {r.Right - 1, r.Bottom}, outer);
    surface->FillRect({r.Left + 1, r.Bottom - 2}, {r.Left + 2, r.Bottom - 1}, inner);
    surface->FillRect({r.Right - 2, r.Bottom - 2}, {r.Right - 1, r.Bottom - 1}, inner);
    --sideBottom;
  }
  surface->FillRect({r.Left, sideTop}, {r.Left + 1, sideBottom}, outer);
  surface->FillRect({r.Right - 1, sideTop}, {r.Right, sideBottom}, outer);
}

TRef<TListTheme> NewMyListTheme(TControlStyles* styles) {
  if (styles && styles->IsDarkTheme()) {
    TRef<TListTheme> earlier = gPreviousListThemeFactory ? gPreviousListThemeFactory(styles) : NewListTheme(styles);
    if (earlier) return earlier;
  }
  return MakeRef<TMyListTheme>(styles);
}

// --- Blits ---

namespace {

// Where each target column (or row) reads: the two source indexes and the
// weight of the second in 1/65536, for target offsets First..Last.
struct TAxisMap {
  int32_t First = 0;
  int32_t Last = -1;
  std::vector<int32_t> Index0, Index1, Weight;
};

// False when nothing of the axis lies inside both bitmaps.
bool MapAxis(int32_t d0, int32_t d1, int32_t s0, int32_t s1, int32_t targetSize, int32_t sourceSize,
             TAxisMap& map) {
  if (d1 <= d0 || s1 <= s0) return false;
  const int64_t n = int64_t{d1} - d0 - 1;
  const int64_t first = std::max<int64_t>(0, -int64_t{d0});
  const int64_t last = std::min<int64_t>(n, int64_t{targetSize} - d0 - 1);
  const int32_t m = std::min(sourceSize, s1) - 1;
  if (last < first || m < 0) return false;
  map.First = static_cast<int32_t>(first);
  map.Last = static_cast<int32_t>(last);
  const auto count = static_cast<size_t>(last - first + 1);
  map.Index0.resize(count);
  map.Index1.resize(count);
  map.Weight.resize(count);
  // i x span / n rather than i x (1 / n) x span: the same position, but
  // exact where it falls on a source pixel, so an even mapping never lands
  // a hair short of its pixel and mixes in the one before.
  const double span = static_cast<double>(int64_t{s1} - s0 - 1);
  for (size_t k = 0; k < count; ++k) {
    const double i = static_cast<double>(first + static_cast<int64_t>(k));
    const double s = n > 0 ? i * span / static_cast<double>(n) : 0.0;
    const double whole = std::trunc(s);
    const int64_t index = std::clamp<int64_t>(static_cast<int64_t>(whole) + s0, 0, m);
    map.Index0[k] = static_cast<int32_t>(index);
    map.Index1[k] = std::min(static_cast<int32_t>(index) + 1, m);
    map.Weight[k] = std::clamp(static_cast<int32_t>(std::nearbyint((s - whole) * 65536.0 - 0.5)), 0, 65535);
  }
  return true;
}

inline int32_t Mix(int32_t a, int32_t b, int32_t weight) noexcept { return a + (b - a) * weight / 65536; }

// One source row mixed horizontally for every target column, channel by
// channel; kept while the following target rows read the same source row.
template <int Bytes>
void MixRow(const uint8_t* source, const TAxisMap& columns, int32_t* out) {
  const size_t count = columns.Index0.size();
  for (size_t k = 0; k < count; ++k, out += Bytes) {
    const uint8_t* a = source + static_cast<ptrdiff_t>(columns.Index0[k]) * Bytes;
    const uint8_t* b = source + static_cast<ptrdiff_t>(columns.Index1[k]) * Bytes;
    const int32_t weight = columns.Weight[k];
    for (int c = 0; c < Bytes; ++c) out[c] = Mix(a[c], b[c], weight);
  }
}

// The bilinear sample of every target pixel handed to write (target pixel
// bytes, sample channels in byte order B, G, R[, A]).
template <int SourceBytes, int TargetBytes, class TWrite>
bool StretchRectWith(TBitmap* target, TBitmap* source, const TRect& dr, const TRect& sr, TWrite write) {
  TBitmapParams d, s;
  if (!GetAnyBitmapParams(d, target) || !GetAnyBitmapParams(s, source)) return false;
  if (d.BitsPerPixel != TargetBytes * 8 || s.BitsPerPixel != SourceBytes * 8) return false;
  TAxisMap columns, rows;
  if (!MapAxis(dr.Left, dr.Right, sr.Left, sr.Right, d.Width, s.Width, columns) ||
      !MapAxis(dr.Top, dr.Bottom, sr.Top, sr.Bottom, d.Height, s.Height, rows))
    return true;
  const size_t columnCount = columns.Index0.size();
  std::vector<int32_t> upper(columnCount * SourceBytes), lower(columnCount * SourceBytes);
  int32_t upperRow = -1, lowerRow = -1;
  for (size_t row = 0; row < rows.Index0.size(); ++row) {
    const int32_t top = rows.Index0[row], bottom = rows.Index1[row];
    if (top != upperRow) {
      if (top == lowerRow) {
        std::swap(upper, lower);
        lowerRow = -1;
      } else {
        MixRow<SourceBytes>(s.Rows[static_cast<size_t>(top)], columns, upper.data());
      }
      upperRow = top;
    }
    if (bottom != lowerRow) {
      MixRow<SourceBytes>(s.Rows[static_cast<size_t>(bottom)], columns, lower.data());
      lowerRow = bottom;
    }
    const int32_t rowWeight = rows.Weight[row];
    uint8_t* out = d.Rows[static_cast<size_t>(dr.Top + rows.First + static_cast<int32_t>(row))] +
                   static_cast<ptrdiff_t>(dr.Left + columns.First) * TargetBytes;
    const int32_t* a = upper.data();
    const int32_t* b = lower.data();
    for (size_t k = 0; k < columnCount; ++k, out += TargetBytes, a += SourceBytes, b += SourceBytes) {
      int32_t sample[SourceBytes];
      for (int c = 0; c < SourceBytes; ++c) sample[c] = Mix(a[c], b[c], rowWeight);
      write(out, sample);
    }
  }
  return true;
}

}  // namespace

bool StretchRect24(TBitmap* target, TBitmap* source, const TRect& targetRect, const TRect& sourceRect) {
  return StretchRectWith<3, 3>(target, source, targetRect, sourceRect, [](uint8_t* out, const int32_t* p) {
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(p[c]);
  });
}

bool StretchRect32(TBitmap* target, TBitmap* source, const TRect& targetRect, const TRect& sourceRect) {
  return StretchRectWith<4, 4>(target, source, targetRect, sourceRect, [](uint8_t* out, const int32_t* p) {
    for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(p[c]);
  });
}

bool StretchRect32Fill(TBitmap* target, TBitmap* source, const TRect& targetRect, const TRect& sourceRect,
                       TColor fill) {
  const TFColorA fillPixel = ColorToFColorA(fill);
  return StretchRectWith<4, 4>(target, source, targetRect, sourceRect, [&](uint8_t* out, const int32_t* p) {
    if (p[3] == 0) {
      *reinterpret_cast<TFColorA*>(out) = fillPixel;
      return;
    }
    for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(p[c]);
  });
}

bool StretchRect32Over(TBitmap* target, TBitmap* source, const TRect& targetRect, const TRect& sourceRect) {
  return StretchRectWith<4, 4>(target, source, targetRect, sourceRect, [](uint8_t* out, const int32_t* p) {
    const TColor color = MakeColor(static_cast<uint8_t>(p[2]), static_cast<uint8_t>(p[1]),
                                   static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[3]));
    BlendColorOntoPixel(*reinterpret_cast<TFColorA*>(out), color);
  });
}

bool StretchRect32Onto24(TBitmap* target, TBitmap* source, const TRect& targetRect, const TRect& sourceRect) {
  return StretchRectWith<4, 3>(target, source, targetRect, sourceRect, [](uint8_t* out, const int32_t* p) {
    const int32_t alpha = p[3];
    for (int c = 0; c < 3; ++c)
      out[c] = static_cast<uint8_t>(alpha == 255 ? p[c] : out[c] + alpha * (p[c] - out[c]) / 256);
  });
}

void InitializeFrameListThemeEx() {
  gPreviousListThemeFactory = InstallHook(ListThemeFactory, TListThemeFactoryProc::Of<&NewMyListTheme>());
}

void FinalizeFrameListThemeEx() {
  ListThemeFactory = gPreviousListThemeFactory;
  gPreviousListThemeFactory = {};
}

}  // namespace tamrel
