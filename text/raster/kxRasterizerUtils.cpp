#include "text/raster/kxRasterizerUtils.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

#include "core/base/SimdLevel.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "text/paths/kxSplines.h"
#include "text/raster/kxCoverageBlend.h"

namespace tamrel {

namespace {

constexpr int32_t kLastTableIndex = TLinearGradient::kTableSize - 1;
constexpr std::size_t kFirstStopCapacity = 4;
constexpr std::size_t kFirstContourCapacity = 64;
// Flattening tolerance of curves in pixels.
constexpr float kCurveTolerance = 2.0f;
constexpr float kMinStrokeWidth = 0.0001f;
constexpr TColor kOpaqueBlack = 0xFF000000u;

// NaN never reaches an integer conversion: it counts as 0.
int64_t RoundToInt(double value, int64_t low, int64_t high) noexcept {
  if (std::isnan(value)) return 0;
  return static_cast<int64_t>(std::clamp(std::nearbyint(value), static_cast<double>(low), static_cast<double>(high)));
}

// Both coordinates clamped to the limit at once; NaN counts as 0.
TFloatPoint LimitPoint(TFloatPoint p) noexcept {
  const __m128 v = _mm_setr_ps(p.X, p.Y, 0, 0);
  const __m128 limit = _mm_set1_ps(TRasterHelper::kCoordinateLimit);
  const __m128 numbers = _mm_and_ps(v, _mm_cmpord_ps(v, v));
  const __m128 limited = _mm_max_ps(_mm_min_ps(numbers, limit), _mm_sub_ps(_mm_setzero_ps(), limit));
  return TFloatPoint{_mm_cvtss_f32(limited), _mm_cvtss_f32(_mm_shuffle_ps(limited, limited, _MM_SHUFFLE(1, 1, 1, 1)))};
}

TFloatPoint Offset(TFloatPoint p, TFlatVector v) noexcept { return TFloatPoint{p.X + v.X, p.Y + v.Y}; }

// The offset of a stroke edge: left of the direction of travel (y down), of
// length h; an empty segment gives none.
TFlatVector EdgeNormal(TFloatPoint a, TFloatPoint b, float h) noexcept {
  return SetFlatVectorLength(MakeFlatVector(b.Y - a.Y, a.X - b.X), h);
}

bool Is32BitTarget(const TDirectBitmap* bitmap) noexcept { return bitmap && bitmap->BytesPerPixel() == 4; }

// At most this many bytes of a path or of a row table are fetched ahead:
// a glyph's, not a large drawing's.
constexpr std::size_t kMaxPrefetchedBytes = 4096;

// Memory about to be read, its lines all requested at once rather than one
// after another as they are first read. Prefetching has no effect the
// compiler sees: a function doing only that, called, would be taken for one
// without effects and its call dropped, so it is always inlined.
[[gnu::always_inline]] inline void PrefetchBytes(const void* start, std::size_t bytes) noexcept {
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t end = first + std::min(bytes, kMaxPrefetchedBytes);
  for (std::uintptr_t line = first & ~std::uintptr_t{63}; line < end; line += 64)
    _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
}

}  // namespace

// --- TLinearGradient ---

void TLinearGradient::AddStop(TColor color, float position) {
  TGradientList& stops = fStops;
  if (static_cast<std::size_t>(stops.Count) >= stops.Items.size())
    stops.Items.resize(stops.Items.empty() ? kFirstStopCapacity : stops.Items.size() * 2);
  const auto begin = stops.Items.begin();
  const auto end = begin + stops.Count;
  const auto at = std::upper_bound(begin, end, position,
                                   [](float p, const TGradientItem& item) { return p < item.Position; });
  std::move_backward(at, end, end + 1);
  *at = TGradientItem{position, color};
  ++stops.Count;
}

void TLinearGradient::SetDirection(TFloatPoint start, TFloatPoint end) noexcept {
  const TFlatVector a1 = MakeFlatVector((end.X - start.X) * (1.0f / 1024), (end.Y - start.Y) * (1.0f / 1024));
  const TFlatVector a2 = MakeFlatVector(a1.Y, -a1.X);
  InitBasis(fBasis, start, a1, a2);
}

void TLinearGradient::SetEntry(int64_t index, TColor color) noexcept {
  // Stops outside 0..1 reach past the table; those entries do not exist.
  if (index >= 0 && index <= kLastTableIndex) fTable[index] = color;
}

void TLinearGradient::Build(float opacity) {
  auto scaled = [opacity](TColor c) {
    return SetColorAlpha(c, static_cast<int32_t>(RoundToInt(static_cast<float>(ColorAlpha(c)) * opacity, 0, 255)));
  };
  const std::span<const TGradientItem> stops = Stops();
  if (stops.size() < 2) {
    std::fill(std::begin(fTable), std::end(fTable), scaled(stops.empty() ? kOpaqueBlack : stops[0].Color));
    return;
  }
  for (std::size_t s = 0; s + 1 < stops.size(); ++s) {
    const TColor c1 = scaled(stops[s].Color);
    const TColor c2 = scaled(stops[s + 1].Color);
    const int64_t first = RoundToInt(stops[s].Position * 1024.0f, INT32_MIN, INT32_MAX);
    const int64_t n = RoundToInt(stops[s + 1].Position * 1024.0f, INT32_MIN, INT32_MAX) - first;
    if (n <= 0) {
      SetEntry(first, c2);
      continue;
    }
    // Only the part inside the table is computed.
    const int64_t from = std::max<int64_t>(0, -first);
    const int64_t to = std::min<int64_t>(n, kLastTableIndex - first);
    for (int64_t k = from; k <= to; ++k)
      SetEntry(first + k, MixColorsWithAlpha(c1, c2, static_cast<int32_t>(std::nearbyint(k * 256.0 / n))));
  }
}

TColor TLinearGradient::ColorAt(float x, float y) const noexcept {
  const float projected = (x - fBasis.Origin.X) * fBasis.AxisY.Y - (y - fBasis.Origin.Y) * fBasis.AxisY.X;
  return fTable[RoundToInt(projected * fBasis.InvDet, 0, kLastTableIndex)];
}

// --- TRasterHelper ---

TRasterHelper::TRasterHelper()
    : fRasterizer(MakeRef<TRasterizer>()),
      fOutline(MakeRef<TOutline>()),
      fTransform(TTransformFunc::Bind<&TRasterHelper::IdentityTransform>(this)) {
  fOutline->SetOnSpan(TSpanProc::Bind<&TRasterHelper::WriteSpan>(this));
}

void TRasterHelper::Cleanup() {
  fOutline.Reset();
  fRasterizer.Reset();
  fBitmap.Reset();
  TRefObject::Cleanup();
}

void TRasterHelper::NewBitmap(int32_t width, int32_t height, TColor color) {
  if (width <= 0 || height <= 0) return;
  fBitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8, color);
}

void TRasterHelper::NewClearBitmap(int32_t width, int32_t height) { NewBitmap(width, height, SetColorAlpha(fColor, 0)); }

void TRasterHelper::SetContext(TDirectBitmap* bitmap) { fBitmap = TRef<TDirectBitmap>::Share(bitmap); }

TRef<TDirectBitmap> TRasterHelper::ExtractBitmap() noexcept { return std::move(fBitmap); }

TFloatPoint TRasterHelper::IdentityTransform(TRefObject*, TFloatPoint p) { return p; }

TFloatPoint TRasterHelper::MatrixTransform(TRefObject*, TFloatPoint p) { return MatrixTransformPoint(fMatrix, p); }

void TRasterHelper::ResetTransform() noexcept {
  fTransform = TTransformFunc::Bind<&TRasterHelper::IdentityTransform>(this);
  fHasMatrix = false;
}

void TRasterHelper::SetTransform(const TMatrix& m) noexcept {
  fMatrix = m;
  fTransform = TTransformFunc::Bind<&TRasterHelper::MatrixTransform>(this);
  fHasMatrix = true;
}

void TRasterHelper::ConcatTransform(const TMatrix& m) noexcept {
  if (!fHasMatrix) SetTransform(IdentityMatrix());
  fMatrix = MultiplyMatrix(fMatrix, m);
}

inline TFloatPoint TRasterHelper::Place(TFloatPoint p) {
  // Without a matrix the points pass unchanged, without the call.
  return LimitPoint(fHasMatrix ? MatrixTransformPoint(fMatrix, p) : p);
}

void TRasterHelper::MoveAction(TFloatPoint p) {
  EndContour();
  // A stroke's polyline starts at the point, a fill's contour from it.
  if (fStrokeMode == smFill) fOutline->MoveTo(p);
  else LineAction(p);
}

void TRasterHelper::LineAction(TFloatPoint p) {
  if (static_cast<std::size_t>(fContourCount) >= fContourPoints.size())
    fContourPoints.resize(fContourPoints.empty() ? kFirstContourCapacity : fContourPoints.size() * 2);
  fContourPoints[static_cast<std::size_t>(fContourCount++)] = p;
}

void TRasterHelper::EndContour() {
  if (fStrokeMode != smFill) return StrokePolyline();
  // The outline takes a contour's edges several at a time.
  fOutline->LinesTo({fContourPoints.data(), static_cast<std::size_t>(fContourCount)});
  fContourCount = 0;
}

void TRasterHelper::StrokePolyline() {
  const int32_t n = fContourCount;
  fContourCount = 0;
  if (n < 2 || fStrokeWidth <= kMinStrokeWidth) return;
  const float h = fStrokeWidth * 0.5f;
  const TFloatPoint* q = fContourPoints.data();
  // One side along the points, then the other side back.
  for (int32_t k = 1; k < n; ++k) {
    const TFlatVector normal = EdgeNormal(q[k - 1], q[k], h);
    if (k == 1) fOutline->MoveTo(Offset(q[k - 1], normal));
    else fOutline->LineTo(Offset(q[k - 1], normal));
    fOutline->LineTo(Offset(q[k], normal));
  }
  for (int32_t k = 1; k < n; ++k) {
    const TFloatPoint a = q[n - k], b = q[n - k - 1];
    const TFlatVector normal = EdgeNormal(a, b, h);
    // A closed shape's two sides become two rings, whose overlap the
    // non-zero rule leaves empty; an open line's become one band.
    if (k == 1 && fStrokeMode == smClosed) fOutline->MoveTo(Offset(a, normal));
    else fOutline->LineTo(Offset(a, normal));
    fOutline->LineTo(Offset(b, normal));
  }
}

bool TRasterHelper::HasTarget() const noexcept { return Is32BitTarget(fBitmap.Get()); }

void TRasterHelper::RasterizeOver(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  fSpanTarget = TSpanTarget{fBitmap.Get(), fClip.Top, fClip.Left, fBitmap->Width() - 1, fBitmap->Height(), UseAvx2()};
  PrefetchTarget(width, height);
  fRasterizer->Rasterize(fOutline.Get(), width, height);
}

[[gnu::always_inline]] inline void TRasterHelper::PrefetchTarget(int32_t width, int32_t height) const {
  // The pixels under a small shape (a glyph), far apart in a large bitmap,
  // are fetched while the rasteriser works towards them; a large one's
  // would not stay in the cache. Rows lying together within a few pages (a
  // glyph's own bitmap) are streamed in by the processor as they are
  // written in order: requested all at once, they would only hold up the
  // rasteriser's own loads. Always inlined, as PrefetchBytes is.
  constexpr int64_t kMaxPrefetchedPixels = 65536;
  constexpr std::uintptr_t kStreamedBytes = 32768;
  const TRect& fixed = fOutline->FixedBounds();
  if (fixed.Left > fixed.Right) return;
  const int32_t left = std::max(fixed.Left >> 4, 0), right = std::min(fixed.Right >> 4, width - 1);
  const int32_t top = std::max(fixed.Top >> 4, 0), bottom = std::min(fixed.Bottom >> 4, height - 1);
  if (left > right || top > bottom ||
      (int64_t{right} - left + 1) * (int64_t{bottom} - top + 1) > kMaxPrefetchedPixels)
    return;
  const auto bytes = static_cast<std::size_t>(right - left) * sizeof(TFColorA);
  const auto firstRow = reinterpret_cast<std::uintptr_t>(fBitmap->RowBytes(top));
  const auto lastRow = reinterpret_cast<std::uintptr_t>(fBitmap->RowBytes(bottom));
  if (lastRow >= firstRow && lastRow - firstRow <= kStreamedBytes) return;
  for (int32_t y = top; y <= bottom; ++y) {
    const auto* row =
        reinterpret_cast<const char*>(fBitmap->RowBytes(y)) + static_cast<std::size_t>(left) * sizeof(TFColorA);
    for (std::size_t offset = 0; offset < bytes + 64; offset += 64)
      _mm_prefetch(row + std::min(offset, bytes), _MM_HINT_T0);
  }
}

bool TRasterHelper::FillPath(std::span<const TPathItem> items, bool evenOdd) {
  // A glyph's path and its bitmap are mostly cold: the path and the row
  // addresses (read when the rows are fetched, after the outline) are
  // requested together.
  PrefetchBytes(items.data(), items.size_bytes());
  if (fBitmap) PrefetchBytes(fBitmap->RowTable(), static_cast<std::size_t>(fBitmap->Height()) * sizeof(void*));
  fOutline->Reset();
  T2DSplineDrawHelper curve{};
  InitSplineDrawHelper(curve, kCurveTolerance);
  curve.OnAddPoint = TAddPointProc::Bind<&TRasterHelper::LineAction>(this);
  fContourCount = 0;
  if (fStrokeMode == smFill) {
    fOutline->SetEvenOdd(evenOdd);
  } else {
    if (fStrokeWidth < kMinStrokeWidth) return true;
    fOutline->SetEvenOdd(false);
  }
  if (!HasTarget()) return false;
  const int32_t width = std::min(fClip.Right, fBitmap->Width());
  const int32_t height = std::min(fClip.Bottom, fBitmap->Height());
  // Curve pieces this far outside the drawn area change no pixel: they are
  // not divided (a stroke reaches half its width further).
  const float margin = 1 + (fStrokeMode == smFill ? 0 : fStrokeWidth * 0.5f);
  const TFloatRect area{-margin, -margin, static_cast<float>(width) + margin, static_cast<float>(height) + margin};

  const std::size_t count = items.size();
  bool moveRequired = true;
  TFloatPoint current{0, 0};
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t code = items[i].Code;
    if (moveRequired && code != kPathMove) return false;
    if (code == kPathClose) {
      moveRequired = true;
      continue;
    }
    TFloatPoint p = Place({items[i].X, items[i].Y});
    switch (code) {
      case kPathMove:
        MoveAction(p);
        moveRequired = false;
        break;
      case kPathLine:
        LineAction(p);
        break;
      case kPathQuadratic: {
        if (count - i < 2) return false;
        const TFloatPoint end = Place({items[i + 1].X, items[i + 1].Y});
        curve.Spline = T2DSplineParams{{current, p, end}, 3};
        SplineDrawWithin(curve, area);
        p = end;
        i += 1;
        break;
      }
      case kPathCubic: {
        if (count - i < 3) return false;
        const TFloatPoint control = Place({items[i + 1].X, items[i + 1].Y});
        const TFloatPoint end = Place({items[i + 2].X, items[i + 2].Y});
        curve.Spline = T2DSplineParams{{current, p, control, end}, 4};
        SplineDrawWithin(curve, area);
        p = end;
        i += 2;
        break;
      }
      default:  // unknown codes draw nothing but move the current point
        break;
    }
    current = p;
  }
  EndContour();
  RasterizeOver(width, height);
  return true;
}

bool TRasterHelper::StrokePath(std::span<const TPathItem> items, float width, bool closed) {
  fStrokeWidth = width;
  fStrokeMode = closed ? smClosed : smOpen;
  struct TRestoreMode {
    TStrokeMode& Mode;
    ~TRestoreMode() { Mode = smFill; }
  } restore{fStrokeMode};
  return FillPath(items, false);
}

void TRasterHelper::FillPolygon(std::span<const TFloatPoint> points, bool evenOdd) {
  if (points.size() < 2 || !HasTarget()) return;
  fOutline->Reset();
  fOutline->SetEvenOdd(evenOdd);
  fOutline->MoveTo(Place(points[0]));
  for (std::size_t i = 1; i < points.size(); ++i) fOutline->LineTo(Place(points[i]));
  RasterizeOver(fBitmap->Width(), fBitmap->Height());
}

void TRasterHelper::DrawLine(TFloatPoint p1, TFloatPoint p2, float width, bool squareCaps) {
  if (!HasTarget()) return;
  TFloatPoint a = fTransform(this, p1);
  TFloatPoint b = fTransform(this, p2);
  const float half = width * 0.5f;
  if (squareCaps) {
    const TFlatVector along = SetFlatVectorLength(VectorBetweenPoints(a, b), half);
    a = TFloatPoint{a.X - along.X, a.Y - along.Y};
    b = Offset(b, along);
  }
  const TFlatVector v = VectorBetweenPoints(a, b);
  const TFlatVector n = SetFlatVectorLength(MakeFlatVector(-v.Y, v.X), half);
  fOutline->Reset();
  fOutline->MoveTo(LimitPoint({a.X - n.X, a.Y - n.Y}));
  fOutline->LineTo(LimitPoint({a.X - n.X + v.X, a.Y - n.Y + v.Y}));
  fOutline->LineTo(LimitPoint({a.X + n.X + v.X, a.Y + n.Y + v.Y}));
  fOutline->LineTo(LimitPoint({a.X + n.X, a.Y + n.Y}));
  RasterizeOver(fBitmap->Width(), fBitmap->Height());
}

void TRasterHelper::FillEllipse(TFloatPoint p1, TFloatPoint p2) {
  TPath path;
  AddEllipsePath(path, (p1.X + p2.X) * 0.5f, (p1.Y + p2.Y) * 0.5f, (p2.X - p1.X) * 0.5f, (p2.Y - p1.Y) * 0.5f);
  FillPath(path, false);
}

void TRasterHelper::WriteSpan(TOutline*, int32_t y, int32_t x1, int32_t x2, std::span<const uint16_t> cells) {
  const TSpanTarget& target = fSpanTarget;
  if (y < target.Top || y >= target.Height) return;
  const int32_t first = std::max(x1, target.Left);
  const int32_t last = std::min(x2, target.Right);
  if (first > last) return;
  auto* row = reinterpret_cast<TFColorA*>(target.Bitmap->RowBytes(y));
  const uint16_t* coverage = cells.data();
  if (fGradient) {
    for (int32_t x = first; x <= last; ++x) {
      const uint32_t c = coverage[x];
      if (c == 0) continue;
      TColor color = fGradient->ColorAt(static_cast<float>(x), static_cast<float>(y));
      if (c < 256) color = SetColorAlpha(color, static_cast<int32_t>((c * ColorAlpha(color)) >> 8));
      BlendColorOntoPixel(row[x], color);
    }
    return;
  }
  if (ColorAlpha(fColor) == 0) return;  // blends to nothing
  BlendColorCoverage(target.Wide, {row + first, static_cast<std::size_t>(last - first + 1)}, coverage + first,
                       fColor);
}

// --- Path images ---

bool DrawPathData(TDirectBitmap* bitmap, const UString& text, const TRect& rect, TColor color, int32_t chainRelative) {
  if (!Is32BitTarget(bitmap) || IsRectEmpty(rect) || rect.Left < 0 || rect.Top < 0 || rect.Right > bitmap->Width() ||
      rect.Bottom > bitmap->Height())
    return false;
  TPath path;
  if (ParsePathData(text, path, chainRelative) != 0) return false;
  const TFloatRect bounds = PathBounds(path.Used());
  const float width = FloatRectWidth(bounds), height = FloatRectHeight(bounds);
  if (!(width > 0) || !(height > 0)) return false;
  TMatrix matrix = MultiplyMatrix(TranslationMatrix(-bounds.Left, -bounds.Top),
                                  ScaleMatrix(static_cast<float>(RectWidth(rect)) / width,
                                              static_cast<float>(RectHeight(rect)) / height));
  if (rect.Left > 0 || rect.Top > 0)
    matrix = MultiplyMatrix(matrix, TranslationMatrix(static_cast<float>(rect.Left), static_cast<float>(rect.Top)));
  auto helper = MakeRef<TRasterHelper>();
  helper->SetColor(color);
  helper->SetContext(bitmap);
  helper->SetTransform(matrix);
  helper->FillPath(path, false);
  helper->ExtractBitmap();
  return true;
}

TRef<TImageRoot> PathDataToImage(const UString& text, int32_t width, int32_t height, TColor color,
                                 int32_t chainRelative) {
  if (width < 0 || height < 0) return nullptr;
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  DrawPathData(bitmap.Get(), text, TRect{0, 0, width, height}, color, chainRelative);
  return ImageFromBitmap(std::move(bitmap), UString());
}

}  // namespace tamrel
