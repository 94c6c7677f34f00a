/*
 * Draws preset mask pictures named by "PresetedMask:" and parameters into 24-bit bitmaps. Rect and
 * circle give grey masks; lens, wave and circle waves give normal maps. A requested name is parsed
 * into parameters, and the host's single shared generator draws them row by row. After each row
 * the progress callback may cancel. The picture is named by formatting the parameters again, and
 * InitializeMaskGenerator registers the prefix so the host asks this file for such names.
 */
#include "slides/generators/MaskGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

#include "core/calc/kxFloatTypes.h"
#include "core/text/kxStringUtils.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxColorTypes.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {

namespace {

constexpr char16_t kPrefix[] = u"PresetedMask:";
// The length of the prefix, colon included.
constexpr int32_t kPrefixLength = 13;
constexpr int32_t kMaxSide = 16384;
constexpr double kTwoPi = 2 * std::numbers::pi;

// Only the low byte is kept, so 256 becomes 0.
uint8_t Nearest(double value) { return static_cast<uint8_t>(static_cast<int32_t>(std::nearbyint(value)) & 0xFF); }

void SetGrey(TFColor& pixel, uint8_t value) { pixel = {value, value, value}; }

// A normal as red x, green y, blue z.
void SetNormal(TFColor& pixel, float x, float y, float z) {
  // x and y map from -1..1 to 1..255 around 128, and z from 0..1 to 0..255; the normal (0, 0, 1)
  // gives red 128, green 128, blue 255.
  const T3DVector n = Normalize3DVector({x, y, z});
  pixel.R = Nearest(std::nearbyint(127.0 * n.X) + 128);
  pixel.G = Nearest(std::nearbyint(127.0 * n.Y) + 128);
  pixel.B = Nearest(255.0 * n.Z);
}

// The same bytes as the normal (0, 0, 1), pointing straight out.
void SetFlat(TFColor& pixel) { pixel = {255, 128, 128}; }

// A quadratic ease: 0 gives 0, 0.5 gives 0.5, 1 gives 1.
double Ease(double x) { return x < 0.5 ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x); }

// White inside the radius, black beyond it, eased across the soft band.
uint8_t MaskValue(double d, double r, double w) {
  if (!(w > 0)) return d <= r ? 255 : 0;
  double f = 0;
  if (d > r)
    f = 255;
  else if (d >= r - w)
    f = std::nearbyint(255 * Ease((d - r + w) / w));
  return static_cast<uint8_t>(255 - f);
}

double Distance(double x, double y) { return std::sqrt(x * x + y * y); }

const char16_t* SkipBlanks(const char16_t* p) {
  while (*p == u' ' || *p == u'\t') ++p;
  return p;
}

// Spaces and tabs are skipped; the fallback is used when the conversion does not report 0.
int32_t FieldInt(const UString& field, int32_t fallback) {
  int32_t value = 0;
  return TryTextToInt(SkipBlanks(field.c_str()), value) == 0 ? value : fallback;
}

float FieldFloat(const UString& field) {
  double value = 0;
  return TryTextToFloat(SkipBlanks(field.c_str()), value) == 0 ? static_cast<float>(value) : 0.0f;
}

// The generator is created once per host under the host's producer lock. The mask itself is drawn
// outside the lock.
TRef<TImage> MakePresetedMaskPicture(TZylSlideHost* host, const UString& name) {
  TPresetMaskParams params;
  ParsePresetedMask(params, name);
  TRef<TMaskGenerator> generator;
  {
    std::lock_guard lock(host->ProducerLock());
    if (!host->MaskGenerator) {
      host->MaskGenerator = MakeRef<TMaskGenerator>();
      host->MaskGenerator->OnProgress = TMaskProgress::Of<&HostLoadCallback, TRefObject>(host);
    }
    generator = host->MaskGenerator;
  }
  return generator->MakeMask(params);
}

}  // namespace

UString MaskKindName(uint8_t kind) {
  static constexpr const char16_t* kNames[] = {u"Rect", u"Circle", u"Lens", u"Wave", u"CircleWaves"};
  // Kinds past the table give "Unknown".
  return kind < std::size(kNames) ? kNames[kind] : u"Unknown";
}

// Only kinds 1..4 keep their value; everything else, kind 0 included, is code 0.
int32_t MaskKindToCode(uint8_t kind) { return kind >= 1 && kind <= 4 ? kind : 0; }

uint8_t MaskKindFromCode(int32_t code) { return code >= 1 && code <= 4 ? static_cast<uint8_t>(code) : 0; }

// Fields go out in the order ParsePresetedMask reads them, with the kind as its code and the flag
// as "1" or "0".
UString FormatPresetedMask(const TPresetMaskParams& params) {
  const auto number = [](float value) { return FloatToTextTrimmed(value, 16); };
  const auto integer = [](int32_t value) { return TByteString::FromInt(value).ToText(); };
  return UString(kPrefix) + integer(params.Width) + u":" + integer(params.Height) + u":" +
         integer(MaskKindToCode(params.Kind)) + u":" + number(params.P1) + u":" + number(params.P2) + u":" +
         number(params.P3) + u":" + number(params.P4) + u":" + (params.Flag ? u"1" : u"0") + u":" +
         integer(params.P5);
}

// A colon is appended so the last field is ended too. Parsing stops at the first missing field,
// leaving later parameters as they were. For "PresetedMask:300:abc", the width is 300 and the
// height falls back to 512. Fields past the ninth are ignored.
void ParsePresetedMask(TPresetMaskParams& params, const UString& name) {
  const UString text = name + u":";
  size_t start = std::min<size_t>(kPrefixLength, text.size());
  for (int32_t field = 0;; ++field) {
    const size_t end = text.find(u':', start);
    if (end == UString::npos) return;
    const UString value = text.substr(start, end - start);
    start = end + 1;
    switch (field) {
      case 0: params.Width = FieldInt(value, 512); break;
      case 1: params.Height = FieldInt(value, 512); break;
      case 2: params.Kind = MaskKindFromCode(FieldInt(value, 0)); break;
      case 3: params.P1 = FieldFloat(value); break;
      case 4: params.P2 = FieldFloat(value); break;
      case 5: params.P3 = FieldFloat(value); break;
      case 6: params.P4 = FieldFloat(value); break;
      case 7: params.Flag = UString(SkipBlanks(value.c_str())) == u"1"; break;
      case 8: params.P5 = FieldInt(value, 0); break;
      default: return;
    }
  }
}

// --- TMaskGenerator ---

bool TMaskGenerator::RowDone() {
  bool cancel = false;
  // The callback sets cancel to stop; without one, drawing always continues.
  if (OnProgress) OnProgress(this, cancel);
  return !cancel;
}

TRef<TImage> TMaskGenerator::MakeMask(const TPresetMaskParams& params) {
  // Sides come from a name: anything outside a sane picture gets none.
  if (params.Width < 1 || params.Width > kMaxSide || params.Height < 1 || params.Height > kMaxSide) return nullptr;
  TRef<TSysBitmap> bitmap = NewSysBitmap(params.Width, params.Height, FormatR8G8B8);
  if (!bitmap) return nullptr;
  DrawMask(params, bitmap.Get());
  // The name is formatted from the parsed parameters, so its text can differ from the name asked
  // for, for example after a fallback.
  return ImageFromBitmap(bitmap.Detach(), true, FormatPresetedMask(params));
}

// A false return means a cancel; rows already drawn stay. An unknown kind draws nothing and
// reports true.
bool TMaskGenerator::DrawMask(const TPresetMaskParams& p, TSysBitmap* bitmap) {
  const int32_t W = bitmap->Width(), H = bitmap->Height();
  // Half the shorter side.
  const int32_t m = std::min(W / 2, H / 2);
  const auto row = [bitmap](int32_t y) { return bitmap->Row24(y); };

  switch (p.Kind) {
    // r is the corner radius, P2 percent of m, and w is the soft band, P1 percent of r plus 1. For
    // 200 x 200 with P2 50 and P1 20, r = 50 and w = 11. Rows are drawn top band first, then
    // bottom band, then the middle.
    case kMaskRect: {
      const double cx = (W - 1) * 0.5, cy = (H - 1) * 0.5;
      // Clamped so that the bands stay inside the bitmap.
      const double percent = std::clamp(static_cast<double>(p.P2), 0.0, 100.0);
      const int32_t r = static_cast<int32_t>(m * percent / 100);
      const double w = r * static_cast<double>(p.P1) / 100 + 1;
      const auto band = [&](int32_t y, double cornerY) {
        TFColor* line = row(y);
        for (int32_t x = 0; x < r; ++x) SetGrey(line[x], MaskValue(Distance(x - r, y - cornerY), r, w));
        // Between the corners a pixel fades by its vertical distance from the centre against half
        // the height.
        for (int32_t x = r; x < W - r; ++x) SetGrey(line[x], MaskValue(std::abs(y - cy), cy, w));
        for (int32_t x = W - r; x < W; ++x) SetGrey(line[x], MaskValue(Distance(x - (W - r - 1), y - cornerY), r, w));
      };
      for (int32_t y = 0; y < r; ++y) {
        band(y, r);
        if (!RowDone()) return false;
      }
      for (int32_t y = H - r; y < H; ++y) {
        band(y, H - r - 1);
        if (!RowDone()) return false;
      }
      for (int32_t y = r; y < H - r; ++y) {
        TFColor* line = row(y);
        for (int32_t x = 0; x < W; ++x)
          SetGrey(line[x], x < r || x >= W - r ? MaskValue(std::abs(x - cx), cx, w) : 255);
        if (!RowDone()) return false;
      }
      return true;
    }
    case kMaskCircle: {
      // Scaling dy by W / H stretches the circle of radius cx over the whole bitmap; the band is
      // P1 percent of m.
      const double cx = (W - 1) * 0.5, cy = (H - 1) * 0.5;
      const double w = m * static_cast<double>(p.P1) / 100;
      for (int32_t y = 0; y < H; ++y) {
        TFColor* line = row(y);
        const double dy = (y - cy) * W / H;
        for (int32_t x = 0; x < W; ++x) SetGrey(line[x], MaskValue(Distance(dy, x - cx), cx, w));
        if (!RowDone()) return false;
      }
      return true;
    }
    case kMaskLens: {
      const double cx = W * 0.5, cy = H * 0.5;
      // A larger P1 shrinks z and tilts the normals further; P1 rounding to 0 or below uses scale
      // 1. D2 is at least R2, so D2 - q stays positive inside the disc.
      const double s = std::nearbyint(p.P1) > 0 ? 100.0 / p.P1 : 1;
      const double R2 = (std::min(cx, cy) - 2) * (std::min(cx, cy) - 2);
      const double D2 = (cx - 2) * (cx - 2) + (cy - 2) * (cy - 2);
      for (int32_t y = 0; y < H; ++y) {
        TFColor* line = row(y);
        for (int32_t x = 0; x < W; ++x) {
          const double vx = cx - x, vy = cy - y, q = vx * vx + vy * vy;
          if (q < R2)
            SetNormal(line[x], static_cast<float>(vx), static_cast<float>(vy), static_cast<float>(std::sqrt(D2 - q) * s));
          else
            SetFlat(line[x]);
        }
        if (!RowDone()) return false;
      }
      // One 3 × 3 smoothing, read from a copy so that smoothed pixels do
      // not feed their neighbours.
      std::vector<TFColor> copy(static_cast<size_t>(W) * H);
      for (int32_t y = 0; y < H; ++y) std::memcpy(&copy[static_cast<size_t>(y) * W], row(y), sizeof(TFColor) * W);
      const auto at = [&](int32_t x, int32_t y) -> const TFColor& { return copy[static_cast<size_t>(y) * W + x]; };
      static constexpr int32_t kKernel[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
      // Border pixels keep their unsmoothed normals; the kernel weights sum to 16.
      for (int32_t y = 1; y < H - 1; ++y) {
        TFColor* line = row(y);
        for (int32_t x = 1; x < W - 1; ++x) {
          int32_t b = 0, g = 0, r = 0;
          for (int32_t j = -1; j <= 1; ++j)
            for (int32_t i = -1; i <= 1; ++i) {
              const TFColor& c = at(x + i, y + j);
              const int32_t k = kKernel[j + 1][i + 1];
              b += k * c.B;
              g += k * c.G;
              r += k * c.R;
            }
          line[x] = {static_cast<uint8_t>(b / 16), static_cast<uint8_t>(g / 16), static_cast<uint8_t>(r / 16)};
        }
      }
      return true;
    }
    case kMaskWave: {
      // P5 picks the direction: 0 and 2 run along x with P2 periods across the width, 1 and 3
      // along y across the height.
      double theta = 0, k = kTwoPi * p.P2 / W;
      if (p.P5 == 1) {
        theta = 90;
        k = kTwoPi * p.P2 / H;
      } else if (p.P5 == 2) {
        theta = 180;
      } else if (p.P5 == 3) {
        theta = 270;
        k = kTwoPi * p.P2 / H;
      }
      theta = theta * std::numbers::pi / 180;
      const double a = p.P4 * kTwoPi / 360;
      // P3 is a phase in percent of a period plus a quarter: P3 0 gives pi / 2, so the cosine is 0
      // at the origin.
      const double phi = (p.P3 + 25) * kTwoPi * 0.01;
      // With Flag set the value at the origin becomes 0.
      const double bias = p.Flag ? std::cos(phi) : 0;
      const double cosTheta = std::cos(theta), sinTheta = std::sin(theta);
      for (int32_t y = 0; y < H; ++y) {
        TFColor* line = row(y);
        for (int32_t x = 0; x < W; ++x) {
          const double t = (x * cosTheta + y * sinTheta) * k + phi;
          const double v = (std::cos(t) - bias) * 0.5;
          // The wave tilts each normal in the direction P4 degrees.
          SetNormal(line[x], static_cast<float>(v * std::cos(a)), static_cast<float>(v * std::sin(a)), 1);
        }
        if (!RowDone()) return false;
      }
      return true;
    }
    case kMaskCircleWaves: {
      const double cx = W * 0.5, cy = H * 0.5;
      // P2 rings fit within radius m.
      const double k = kTwoPi * p.P2 / m;
      const double phi = (p.P3 + 25) * kTwoPi * 0.01;
      for (int32_t y = 0; y < H; ++y) {
        TFColor* line = row(y);
        for (int32_t x = 0; x < W; ++x) {
          const double dx = cx - x, dy = cy - y, e = Distance(dx, dy);
          // The centre has no direction: it keeps the flat normal.
          if (e > m || e == 0) {
            SetFlat(line[x]);
            continue;
          }
          const double ratio = e / m;
          // The amplitude falls by 1 - ratio^4, reaching 0 at radius m.
          const double g = -(1 - ratio * ratio * ratio * ratio) * std::cos(e * k + phi);
          SetNormal(line[x], static_cast<float>(g * dx / e), static_cast<float>(g * dy / e), 1);
        }
        if (!RowDone()) return false;
      }
      return true;
    }
    default: return true;
  }
}

// Names starting with the prefix go to MakePresetedMaskPicture.
void InitializeMaskGenerator() {
  RegisterVirtualImageKind(kPrefix, TVirtualImageMaker::Of<&MakePresetedMaskPicture>());
}

}  // namespace tamrel
