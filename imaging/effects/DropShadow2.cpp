#include "imaging/effects/DropShadow2.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/effects/CurvesUnit.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

namespace {
// Single-precision constants: the weights depend on their exact values.
constexpr float kTwoThirds = 2.0f / 3.0f;
constexpr float kSixteenThirds = 16.0f / 3.0f;
constexpr float kSevenThirds = 7.0f / 3.0f;
constexpr float kThirtyTwoThirds = 32.0f / 3.0f;
constexpr float kPi = 3.14159265358979323846f;
}  // namespace

float BoxFilter(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }

float TriangleFilter(float x) {
  const float a = std::fabs(x);
  return a < 1.0f ? 1.0f - a : 0.0f;
}

float HermiteFilter(float x) {
  const float a = std::fabs(x);
  return a < 1.0f ? (2.0f * a - 3.0f) * a * a + 1.0f : 0.0f;
}

float BellFilter(float x) {
  const float a = std::fabs(x);
  if (a < 0.5f) return 0.75f - a * a;
  if (a < 1.5f) {
    const float t = a - 1.5f;
    return 0.5f * t * t;
  }
  return 0.0f;
}

float SplineFilter(float x) {
  const float a = std::fabs(x);
  if (a < 1.0f) {
    const float a2 = a * a;
    return 0.5f * a2 * a - a2 + kTwoThirds;
  }
  if (a < 2.0f) {
    const float t = 2.0f - a;
    return t * t * t / 6.0f;
  }
  return 0.0f;
}

float Sinc(float x) {
  if (x == 0.0f) return 1.0f;
  const float px = kPi * x;
  return std::sin(px) / px;
}

float Lanczos3Filter(float x) {
  return std::fabs(x) < 3.0f ? Sinc(x) * Sinc(x / 3.0f) : 0.0f;
}

float MitchellFilter(float x) {
  const float a = std::fabs(x);
  const float a2 = a * a;
  if (a < 1.0f) return (7.0f * a2 * a - 12.0f * a2 + kSixteenThirds) / 6.0f;
  if (a < 2.0f) return (-kSevenThirds * a2 * a + 12.0f * a2 - 20.0f * a + kThirtyTwoThirds) / 6.0f;
  return 0.0f;
}

const std::array<TResampleFilter, 7> ResampleFilters = {{
    {u"Box", &BoxFilter, 0.5f},
    {u"Triangle", &TriangleFilter, 1.0f},
    {u"Hermite", &HermiteFilter, 1.0f},
    {u"Bell", &BellFilter, 1.5f},
    {u"B-Spline", &SplineFilter, 2.0f},
    {u"Lanczos3", &Lanczos3Filter, 3.0f},
    {u"Mitchell", &MitchellFilter, 2.0f},
}};

int32_t MirrorIndex(int32_t index, int32_t count) noexcept {
  int64_t mirrored = index;
  if (mirrored < 0) mirrored = -mirrored;
  else if (mirrored >= count) mirrored = 2 * int64_t(count) - mirrored - 1;
  return static_cast<int32_t>(std::clamp<int64_t>(mirrored, 0, std::max(count - 1, 0)));
}

namespace {

// An 8-bit plane: the rows of a one-channel bitmap.
struct TA8Plane {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t*> Rows;
};

// The rows of a bitmap of 1-byte pixels held in memory: a direct bitmap or a
// system bitmap; empty for anything else.
bool PlaneOf(TBitmap* bitmap, TA8Plane& plane) {
  if (!bitmap || bitmap->BytesPerPixel() != 1) return false;
  plane.Width = bitmap->Width();
  plane.Height = bitmap->Height();
  plane.Rows.resize(static_cast<std::size_t>(plane.Height));
  if (auto* direct = dynamic_cast<TDirectBitmap*>(bitmap)) {
    for (int32_t y = 0; y < plane.Height; ++y) plane.Rows[static_cast<std::size_t>(y)] = direct->RowBytes(y);
    return true;
  }
  if (auto* system = dynamic_cast<TSysBitmap*>(bitmap)) {
    for (int32_t y = 0; y < plane.Height; ++y) plane.Rows[static_cast<std::size_t>(y)] = system->Row(y);
    return true;
  }
  return false;
}

TRef<TDirectBitmap> NewA8Bitmap(int32_t width, int32_t height) {
  return MakeRef<TDirectBitmap>(width, height, FormatA8);
}

// The contributor lists of all destination entries of one direction.
struct TContributors {
  std::vector<int32_t> First;  // list i is [First[i], First[i + 1])
  std::vector<int32_t> Index;
  std::vector<float> Weight;
};

// Beyond this many contributors for one direction a scale is refused rather
// than allocated for.
constexpr int64_t kMaxContributors = int64_t(1) << 26;

constexpr float kExactFloatInteger = 16777216.0f;

// Full-scale 8-bit values become 65525, not 65535, in the intermediate.
constexpr float kByteToWord = 65525.0f / 255.0f;
constexpr float kWordToByte = 1.0f / 257.0f;

class TResampler {
public:
  TResampler(TResampleFilterProc filter, float support, float scale, TRefObject* sender, TShadowProgress progress)
      : fFilter(filter), fSupport(support), fScale(scale), fSender(sender), fProgress(progress) {}

  // False when the scale's windows are too wide to allocate.
  bool Build(int32_t count, int32_t sourceCount, TContributors& lists);
  bool Stopped() const noexcept { return fStopped; }
  // True when a stop was asked for.
  bool Report();

private:
  TResampleFilterProc fFilter;
  float fSupport;
  float fScale;
  TRefObject* fSender;
  TShadowProgress fProgress;
  bool fStopped = false;
};

bool TResampler::Report() {
  if (fProgress) fProgress(fSender, fStopped, 0.0);
  return fStopped;
}

bool TResampler::Build(int32_t count, int32_t sourceCount, TContributors& lists) {
  const bool shrinking = fScale < 1.0f;
  const float halfWidth = shrinking ? fSupport / fScale : fSupport;
  const float filterScale = shrinking ? 1.0f / fScale : 1.0f;
  const double window = std::ceil(2.0 * halfWidth) + 3.0;
  if (!(halfWidth >= 0.0f) || !(window * count <= double(kMaxContributors))) return false;

  const auto capacity = static_cast<std::size_t>(window * count);
  lists.First.assign(1, 0);
  lists.Index.clear();
  lists.Weight.clear();
  lists.Index.reserve(capacity);
  lists.Weight.reserve(capacity);
  for (int32_t i = 0; i < count; ++i) {
    const float center = static_cast<float>(i) / fScale;
    const float low = std::floor(center - halfWidth);
    const float high = std::ceil(center + halfWidth);
    // An empty source, or a window whose indices a float cannot count
    // exactly, gives no contributors.
    if (sourceCount > 0 && low >= -kExactFloatInteger && high <= kExactFloatInteger) {
      for (int64_t j = static_cast<int64_t>(low); j <= static_cast<int64_t>(high); ++j) {
        const float distance = center - static_cast<float>(j);
        const float weight = shrinking ? fFilter(distance / filterScale) / filterScale : fFilter(distance);
        if (weight == 0.0f) continue;
        lists.Index.push_back(MirrorIndex(static_cast<int32_t>(j), sourceCount));
        lists.Weight.push_back(weight);
      }
    }
    lists.First.push_back(static_cast<int32_t>(lists.Index.size()));
    if (Report()) return true;
  }
  return true;
}

template <class T>
float WeightedSum(const T* values, const TContributors& lists, int32_t entry) {
  float sum = 0.0f;
  for (int32_t c = lists.First[entry]; c < lists.First[entry + 1]; ++c)
    sum += static_cast<float>(values[lists.Index[c]]) * lists.Weight[c];
  return sum;
}

// Limits a sum to 0..limit; a NaN counts as 0.
float ClampSum(float value, float limit) noexcept {
  if (!(value > 0.0f)) return 0.0f;
  return value > limit ? limit : value;
}

// Nearest integer, halves to even, of a value already in range.
int32_t Nearest(float value) noexcept { return static_cast<int32_t>(std::nearbyint(value)); }

// False when a direction's windows are too wide to allocate for; the
// destination is then untouched.
bool Resample(const TA8Plane& source, TA8Plane& destination, TResampler& resampler, std::span<const uint8_t> table) {
  TContributors lists;
  // Horizontal pass into a 16-bit intermediate kept column by column, so the
  // vertical pass reads it contiguously.
  if (!resampler.Build(destination.Width, source.Width, lists)) return false;
  if (resampler.Stopped()) return true;
  const int32_t rows = source.Height;
  std::vector<uint16_t> intermediate(static_cast<std::size_t>(destination.Width) * static_cast<std::size_t>(rows));
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = source.Rows[static_cast<std::size_t>(y)];
    for (int32_t x = 0; x < destination.Width; ++x) {
      const float sum = ClampSum(WeightedSum(row, lists, x), 255.0f);
      intermediate[static_cast<std::size_t>(x) * rows + y] = static_cast<uint16_t>(Nearest(sum * kByteToWord));
    }
    if (resampler.Report()) return true;
  }

  if (!resampler.Build(destination.Height, rows, lists)) return false;
  if (resampler.Stopped()) return true;
  const int32_t tableLast = static_cast<int32_t>(table.size()) - 1;
  for (int32_t x = 0; x < destination.Width; ++x) {
    const uint16_t* column = intermediate.data() + static_cast<std::size_t>(x) * rows;
    for (int32_t y = 0; y < destination.Height; ++y) {
      const float sum = ClampSum(WeightedSum(column, lists, y), 65535.0f);
      destination.Rows[static_cast<std::size_t>(y)][x] =
          table.empty() ? static_cast<uint8_t>(Nearest(sum * kWordToByte))
                        : table[static_cast<std::size_t>(std::min(Nearest(sum * 4095.0f / 65535.0f), tableLast))];
    }
    if (resampler.Report()) return true;
  }
  return true;
}

// The 4096-entry table through which the enlarged mask takes the tone curve:
// the 256-entry curve interpolated linearly, in single precision with
// single-precision constants.
std::array<uint8_t, 4096> BuildCurveTable(const TCurvesData& curve) {
  constexpr float kToCurve = 255.0f / 4095.0f;
  constexpr float kToTable = 4095.0f / 255.0f;
  std::array<uint8_t, 4096> table{};
  for (int32_t i = 0; i < 4096; ++i) {
    const float fi = static_cast<float>(i);
    const int32_t k = static_cast<int32_t>(std::trunc(fi * kToCurve));
    const int32_t k1 = std::min(k + 1, 255);
    const float value = ((fi - static_cast<float>(k) * kToTable) * static_cast<float>(curve.GetValue(k1)) +
                         (static_cast<float>(k1) * kToTable - fi) * static_cast<float>(curve.GetValue(k))) *
                        kToCurve;
    table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(Nearest(ClampSum(value, 255.0f)));
  }
  return table;
}

}  // namespace

bool ResampleA8(TBitmap* source, TBitmap* destination, TResampleFilterProc filter, TRefObject* sender,
                std::span<const uint8_t> table, float support, float scale, TShadowProgress progress) {
  if (!filter || !(std::isfinite(scale) && scale > 0.0f && std::isfinite(support) && support >= 0.0f)) return false;
  TA8Plane sourcePlane, destinationPlane;
  if (!PlaneOf(source, sourcePlane) || !PlaneOf(destination, destinationPlane)) return false;
  TResampler resampler(filter, support, scale, sender, progress);
  return Resample(sourcePlane, destinationPlane, resampler, table);
}

// --- TDropShadow ---

TDropShadow::TDropShadow(TShadowProgress progress) : fCurves(std::make_unique<TCurvesData>()), fProgress(progress) {}

TDropShadow::~TDropShadow() = default;

void TDropShadow::MakeMask(TBitmap* source) {
  if (fBlurFactor <= 0.0) fBlurFactor = 1.0;  // a NaN stays, and gives the transparent mask below
  const double blurFactor = fBlurFactor;
  fReducedMask.Reset();
  fResultMask.Reset();
  fMargin = 0;
  if (!source) return;
  const int32_t sourceWidth = source->Width();
  const int32_t sourceHeight = source->Height();

  // A factor that is NaN, infinite, or that would make masks beyond the
  // limits gives a transparent mask of the source's size.
  const double margin = std::ceil(2.5 * blurFactor);
  const double paddedWidth = sourceWidth + 2.0 * margin;
  const double paddedHeight = sourceHeight + 2.0 * margin;
  const double reducedWidth = std::nearbyint(paddedWidth / blurFactor) + 1.0;
  const double reducedHeight = std::nearbyint(paddedHeight / blurFactor) + 1.0;
  const auto fits = [](double width, double height) {
    return width * height <= double(kMaxMaskPixels) && width <= INT32_MAX && height <= INT32_MAX;
  };
  if (!std::isfinite(blurFactor) || !fits(paddedWidth, paddedHeight) || !fits(reducedWidth, reducedHeight)) {
    fResultMask = NewA8Bitmap(sourceWidth, sourceHeight);
    return;
  }

  fMargin = static_cast<int32_t>(margin);
  TRef<TDirectBitmap> padded = NewA8Bitmap(static_cast<int32_t>(paddedWidth), static_cast<int32_t>(paddedHeight));
  CopyAlpha(source, padded.Get(), fMargin);
  fReducedMask = NewA8Bitmap(static_cast<int32_t>(reducedWidth), static_cast<int32_t>(reducedHeight));
  fResultMask = NewA8Bitmap(padded->Width(), padded->Height());
  ResampleA8(padded.Get(), fReducedMask.Get(), &SplineFilter, this, {}, 2.0f, static_cast<float>(1.0 / blurFactor),
             fProgress);
  padded.Reset();

  std::array<uint8_t, 4096> table;
  std::span<const uint8_t> curveTable;
  if (fCurves->PresetIndex() != 0) {
    fCurves->Calculate();
    table = BuildCurveTable(*fCurves);
    curveTable = table;
  }
  ResampleA8(fReducedMask.Get(), fResultMask.Get(), &SplineFilter, this, curveTable, 2.0f,
             static_cast<float>(blurFactor), fProgress);
}

// The source's alpha at (margin, margin): the bytes of 8-bit pixels or the
// fourth byte of 32-bit ones; any other format leaves the mask transparent.
void TDropShadow::CopyAlpha(TBitmap* source, TDirectBitmap* padded, int32_t margin) {
  const int32_t bytesPerPixel = source->BytesPerPixel();
  if (bytesPerPixel != 1 && bytesPerPixel != 4) return;
  const int32_t width = source->Width();
  std::vector<uint8_t> row(static_cast<std::size_t>(width) * bytesPerPixel);
  for (int32_t y = 0; y < source->Height(); ++y) {
    source->ReadBytes(row, 0, 0, y, width);
    uint8_t* target = padded->RowBytes(y + margin) + margin;
    for (int32_t x = 0; x < width; ++x) target[x] = row[static_cast<std::size_t>(x) * bytesPerPixel + bytesPerPixel - 1];
    if (ReportProgress()) return;
  }
}

bool TDropShadow::ReportProgress() {
  bool stop = false;
  if (fProgress) fProgress(this, stop, 0.0);
  return stop;
}

void TDropShadow::Cleanup() {
  fCurves.reset();
  fReducedMask.Reset();
  fResultMask.Reset();
  TRefObject::Cleanup();
}

// --- TDropShadowWrapper ---

TDropShadowWrapper::TDropShadowWrapper(TShadowProgress progress) : fDropShadow(MakeRef<TDropShadow>(progress)) {}

void TDropShadowWrapper::Reset() {
  Color = MakeColor(0, 0, 0, 191);
  Angle = 45.0;
  Distance = 5.0;
  fDropShadow->SetRadius(2.0);
  // The identity through preset 0, so that the reset curve is not saved
  // under the index of the preset it had before.
  fDropShadow->Curves()->SetPreset(0);
}

void TDropShadowWrapper::Assign(const TDropShadowWrapper* other) {
  if (!other) {
    Reset();
    return;
  }
  Color = other->Color;
  Angle = other->Angle;
  Distance = other->Distance;
  fDropShadow->SetRadius(other->fDropShadow->GetRadius());
  fDropShadow->Curves()->Assign(*other->fDropShadow->Curves());
}

void TDropShadowWrapper::Cleanup() {
  fDropShadow.Reset();
  TRefObject::Cleanup();
}

}  // namespace tamrel
