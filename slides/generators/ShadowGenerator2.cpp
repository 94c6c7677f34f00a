/*
 * Builds and draws blurred shadow pictures for objects. TShadowParams holds the shadow's geometry
 * and look and writes them as colon-separated text after kShadowPrefix; that text, cached in Text,
 * plus the image name forms the key under which a file accessor answers the shadow picture.
 * TShadow pairs a copy of the params with that picture and maps it back onto the object's axes
 * when drawing, undoing the size reduction and the 2^Level scale. TShadowGenerator draws the
 * shadow's source into an alpha bitmap, shrunk by halvings to stay within kMaxShadowArea and
 * kMaxShadowSide, and blurs it through a TShadowProducer. The text layer's hooks are replaced at
 * initialisation and the previous ones restored at finalisation.
 */
#include "slides/generators/ShadowGenerator2.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

#include "gpu/proxy/ShowServices.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/drawing/kxBitmapUtils.h"
#include "imaging/effects/CurvesUnit.h"
#include "imaging/effects/kpShadowProducer2.h"
#include "imaging/images/SysImage.h"
#include "imaging/ops/BitmapGeometry.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "text/images/kxFileAccessor.h"
#include "text/images/kxTextImage.h"

namespace tamrel::ShadowGenerator2 {

namespace {

// Number of colon-separated fields in the params text.
constexpr int32_t kFieldCount = 14;
// Deeper levels than this would make pictures of one pixel anyway; the cap
// keeps 2^Level and the level arithmetic finite.
constexpr int32_t kMaxLevel = 30;

// NaN and anything below 0.5 give 0; values are capped at 1e9. nearbyint uses the current rounding
// mode, so by default 2.5 gives 2 and 3.5 gives 4.
int32_t RoundToSide(float value) {
  if (!(value >= 0.5f)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::min(value, 1.0e9f)));
}

// NaN and values down to -1e9 give -1e9; values are capped at 1e9 above.
int32_t RoundCoordinate(float value) {
  if (!(value > -1.0e9f)) return -1000000000;
  return static_cast<int32_t>(std::nearbyint(std::min(value, 1.0e9f)));
}

TRect RoundedRect(float left, float top, float right, float bottom) {
  return {RoundCoordinate(left), RoundCoordinate(top), RoundCoordinate(right), RoundCoordinate(bottom)};
}

// Fields parse as whole numbers only; anything else takes the fallback.
uint8_t ByteField(const UString& field, uint8_t fallback) {
  int32_t value = 0;
  return ParseKeyInt(field, value) ? static_cast<uint8_t>(std::clamp(value, 0, 255)) : fallback;
}

int32_t IntField(const UString& field) {
  int32_t value = 0;
  return ParseKeyInt(field, value) ? value : 0;
}

float FloatField(const UString& field) {
  double value = 0;
  return ParseKeyDouble(field, value) ? static_cast<float>(value) : 0.0f;
}

float Length3(T3DVector v) { return std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z); }
float Length2(T3DVector v) { return std::sqrt(v.X * v.X + v.Y * v.Y); }
T3DVector Scaled(T3DVector v, float k) { return {v.X * k, v.Y * k, v.Z * k}; }

// The level-`level` bitmap of a picture as straight 32-bit system bitmap,
// owned by the picture's store.
TSysBitmap* LevelBitmap(TImage* picture, int32_t level) {
  TBitmapStore* store = picture ? picture->Store() : nullptr;
  if (!store) return nullptr;
  return static_cast<TSysBitmap*>(
      store->GetBitmap(std::clamp(level, 0, kMaxLevel), FormatA8R8G8B8, BitmapClassOf<TSysBitmap>()));
}

TRef<TSysBitmap> NewFilledBitmap(int32_t width, int32_t height, uint8_t alpha) {
  TRef<TSysBitmap> bitmap = NewSysBitmap(width, height, FormatA8R8G8B8);
  // Black with the given alpha in the top byte, over the whole bitmap.
  if (bitmap) bitmap->FillRect(bitmap->Bounds(), static_cast<TColor>(alpha) << 24);
  return bitmap;
}

// The source into the target: copied when no halving is needed, else
// halved halvings times through intermediates of the source's size shifted
// right by 1 .. halvings - 1, the last step into the target.
void ReduceInto(TSysBitmap* source, TSysBitmap* target, int32_t halvings) {
  if (halvings <= 0) {
    target->CopyRect(target->Bounds(), source, {0, 0});
    return;
  }
  TRef<TSysBitmap> current = TRef<TSysBitmap>::Share(source);
  for (int32_t step = 1; step < halvings; ++step) {
    TRef<TSysBitmap> next = NewSysBitmap(std::max(source->Width() >> step, 1), std::max(source->Height() >> step, 1),
                                         FormatA8R8G8B8);
    if (!next) return;
    HalveBitmap32(current.Get(), next.Get());
    current = std::move(next);
  }
  HalveBitmap32(current.Get(), target);
}

}  // namespace

// Rejects non-finite and non-positive sizes. Each halving halves both sides and doubles Factor, so
// Width·Factor stays the original width. Area is brought within bounds first, then each side.
bool ReduceShadowSize(float width, float height, TReducedSize& reduced) {
  if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) return false;
  reduced = TReducedSize{width, height, 1, 0};
  while (reduced.Width * reduced.Height > kMaxShadowArea) {
    reduced.Width /= 2;
    reduced.Height /= 2;
    reduced.Factor *= 2;
    ++reduced.Halvings;
  }
  while (reduced.Width > kMaxShadowSide || reduced.Height > kMaxShadowSide) {
    reduced.Width /= 2;
    reduced.Height /= 2;
    reduced.Factor *= 2;
    ++reduced.Halvings;
  }
  return true;
}

// Fixed to two decimals with trailing zeros and point removed: 1.50 gives "1.5", 2.00 gives "2",
// and -0.001 gives "-0.00", then "-0", then "0". A failed conversion gives "0".
UString ShadowNumberText(float value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, 2);
  std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return UString(text.begin(), text.end());
}

// --- TShadowParams ---

void TShadowParams::AssignValues(const TShadowParams& other) {
  // Copies values only; both cached texts are cleared so they are written again from the copied
  // values. Assign also copies the texts, and so does Clone, which uses it.
  fRect = other.fRect;
  ImageName = other.ImageName;
  fSize = other.fSize;
  fFillAlpha = other.fFillAlpha;
  fMargin = other.fMargin;
  fSpreadIndex = other.fSpreadIndex;
  fGradientFrom = other.fGradientFrom;
  fGradientTo = other.fGradientTo;
  fGradientKind = other.fGradientKind;
  fLevel = other.fLevel;
  fPerItem = other.fPerItem;
  Shadow3D = other.Shadow3D;
  Animated = other.Animated;
  Text.clear();
  NormalizedText.clear();
}

void TShadowParams::Assign(const TShadowParams& other) {
  AssignValues(other);
  Text = other.Text;
  NormalizedText = other.NormalizedText;
}

TRef<TShadowParams> TShadowParams::Clone() const {
  auto copy = MakeRef<TShadowParams>();
  copy->Assign(*this);
  return copy;
}

// A changed value makes both cached texts stale: the normalised text is
// derived from the same values.
template <class T>
void TShadowParams::Change(T& field, const T& value, bool differs) {
  // Equal values leave the field and the caches alone.
  if (!differs) return;
  field = value;
  ClearCache();
  NormalizedText.clear();
}

void TShadowParams::SetRect(const TFloatRect& value) {
  Change(fRect, value,
         value.Left != fRect.Left || value.Top != fRect.Top || value.Right != fRect.Right ||
             value.Bottom != fRect.Bottom);
}
void TShadowParams::SetMargin(TFloatPoint value) { Change(fMargin, value, value.X != fMargin.X || value.Y != fMargin.Y); }
void TShadowParams::SetFillAlpha(uint8_t value) { Change(fFillAlpha, value, value != fFillAlpha); }
void TShadowParams::SetLevel(int32_t value) { Change(fLevel, value, value != fLevel); }
void TShadowParams::SetSize(float value) { Change(fSize, value, value != fSize); }
void TShadowParams::SetSpreadIndex(int32_t value) { Change(fSpreadIndex, value, value != fSpreadIndex); }
void TShadowParams::SetPerItem(bool value) { Change(fPerItem, value, value != fPerItem); }
void TShadowParams::SetGradientFrom(uint8_t value) { Change(fGradientFrom, value, value != fGradientFrom); }
void TShadowParams::SetGradientTo(uint8_t value) { Change(fGradientTo, value, value != fGradientTo); }
void TShadowParams::SetGradientKind(uint8_t value) { Change(fGradientKind, value, value != fGradientKind); }

// Cached until a value changes. Field order: rect left, top, right, bottom; margin x, y; fill
// alpha; size; spread index; gradient kind, from, to; level; per-item flag as "1" or "0".
const UString& TShadowParams::WriteText() {
  if (!Text.empty()) return Text;
  const UString fields[kFieldCount] = {
      ShadowNumberText(fRect.Left),   ShadowNumberText(fRect.Top),   ShadowNumberText(fRect.Right),
      ShadowNumberText(fRect.Bottom), ShadowNumberText(fMargin.X),   ShadowNumberText(fMargin.Y),
      IntegerToText(fFillAlpha),      ShadowNumberText(fSize),       IntegerToText(fSpreadIndex),
      IntegerToText(fGradientKind),   IntegerToText(fGradientFrom),  IntegerToText(fGradientTo),
      IntegerToText(fLevel),          fPerItem ? u"1" : u"0"};
  UString text = kShadowPrefix;
  for (int32_t i = 0; i < kFieldCount; ++i) {
    if (i > 0) text += u':';
    text += fields[i];
  }
  Text = std::move(text);
  return Text;
}

// The image name follows the values, so equal values cast from different pictures get different
// keys.
UString TShadowParams::Key() { return WriteText() + u":" + ImageName; }

// Reading starts at position 8. The appended ":" ends the last field, so find never fails inside
// the loop. A text that runs out early leaves the remaining fields as they were.
void TShadowParams::ReadText(const UString& source) {
  const UString text = source + u":";
  std::size_t pos = 8;
  for (int32_t field = 1; field <= kFieldCount; ++field) {
    if (pos >= text.size()) break;
    const std::size_t end = text.find(u':', pos);
    const UString value = text.substr(pos, end - pos);
    switch (field) {
      case 1: fRect.Left = FloatField(value); break;
      case 2: fRect.Top = FloatField(value); break;
      case 3: fRect.Right = FloatField(value); break;
      case 4: fRect.Bottom = FloatField(value); break;
      case 5: fMargin.X = FloatField(value); break;
      case 6: fMargin.Y = FloatField(value); break;
      case 7: fFillAlpha = ByteField(value, 255); break;
      case 8: fSize = FloatField(value); break;
      case 9: fSpreadIndex = IntField(value); break;
      // Fallback 8 is above 7, which FillShadowGradient paints as a plain fill of the "from"
      // alpha.
      case 10: fGradientKind = ByteField(value, 8); break;
      case 11: fGradientFrom = ByteField(value, 0); break;
      case 12: fGradientTo = ByteField(value, 0); break;
      case 13: fLevel = IntField(value); break;
      case 14: fPerItem = value == u"1"; break;
    }
    pos = end + 1;
  }
  // Everything after field 14 except the appended ":" is the image name, colons included:
  // "…:0:pic:a" gives "pic:a". Without a remainder the old name stays.
  if (pos < text.size()) ImageName = text.substr(pos, text.size() - 1 - pos);
  ClearCache();
  NormalizedText.clear();
}

// The rect grown by the margin on both sides.
float TShadowParams::PaddedWidth() const noexcept { return FloatRectWidth(fRect) + 2 * fMargin.X; }
float TShadowParams::PaddedHeight() const noexcept { return FloatRectHeight(fRect) + 2 * fMargin.Y; }

void TShadowParams::Normalize() {
  const float w = PaddedWidth();
  const float h = PaddedHeight();
  ClearCache();
  NormalizedText.clear();
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return;
  // k scales the padded area to 40000: a padded 800×200 gives k = 0.5, 400×100 gives 1. Only
  // Right, Bottom and the margins are scaled and rounded; Left and Top stay.
  const float k = std::sqrt(40000.0f / (w * h));
  fRect.Right = std::nearbyint(fRect.Right * k);
  fRect.Bottom = std::nearbyint(fRect.Bottom * k);
  fMargin.X = std::nearbyint(fMargin.X * k);
  fMargin.Y = std::nearbyint(fMargin.Y * k);
}

// The image name is not part of Text, so it is not compared.
bool TShadowParams::SameAs(TShadowParams& other) {
  return Animated == other.Animated && WriteText() == other.WriteText();
}

// --- TShadowList ---

void TShadowList::Cleanup() {
  ReleaseAll();
  TList::Cleanup();
}

// Detach hands the reference to the list; Cleanup releases all entries.
void TShadowList::Add(TRef<TShadow> shadow) { Append(shadow.Detach()); }

// --- TShadow ---

TShadow::TShadow() : fParams(MakeRef<TShadowParams>()) {}

void TShadow::Cleanup() {
  fImage.Reset();
  fItems.clear();
  TRefObject::Cleanup();
}

// MakeItemShadows attaches per-item shadows to its placeholder's store as a TShadowList tag; this
// copies the list's pointers.
void TShadow::TakeItemsOf(TImage* image) {
  fItems.clear();
  TShadowList* list = image ? FindTagOfClass<TShadowList>(image->Store()) : nullptr;
  if (!list) return;
  for (int32_t i = 0; i < list->Count(); ++i) fItems.push_back(list->Get(i));
}

TRef<TShadow> TShadow::CreateForImage(TImage* picture, const UString& name, const TShadowParams& params,
                                      TFileAccessor* accessor, float scale) {
  auto shadow = MakeRef<TShadow>();
  TShadowParams& own = *shadow->fParams;
  own.AssignValues(params);
  // The picture's alpha is cast only for a 32-bit ARGB picture with a name that is not animated;
  // otherwise the key names no image and the shadow is a rect or gradient.
  const bool castsAlpha =
      picture && picture->Params().PixelFormat == FormatA8R8G8B8 && !name.empty() && !own.Animated;
  own.ImageName = castsAlpha ? name : UString(kNoImage);
  const float size = own.Size();
  // Size is scaled only while the key is formed, so the lookup names the blur at this scale: size
  // 10 at scale 0.5 puts "5" in the key. It is restored afterwards.
  own.SetSize(size * scale);
  if (accessor) shadow->fImage = accessor->GetImage(own.Key());
  shadow->TakeItemsOf(shadow->fImage.Get());
  own.SetSize(size);
  own.ClearCache();
  return shadow;
}

TRef<TShadow> TShadow::CreateNormalized(const TShadowParams& params, TFileAccessor* accessor) {
  auto shadow = MakeRef<TShadow>();
  TShadowParams& own = *shadow->fParams;
  own.AssignValues(params);
  own.Normalize();
  own.ImageName = kNoImage;
  const float size = own.Size();
  const TFloatRect& rect = own.GetRect();
  // After Normalize, a 200×200 rect gives sqrt(40000)/400 = 0.5, so size 10 appears as 5 in the
  // key.
  own.SetSize(size * std::sqrt(FloatRectWidth(rect) * FloatRectHeight(rect)) / 400);
  if (accessor) shadow->fImage = accessor->GetImage(own.Key());
  own.SetSize(size);
  own.ClearCache();
  // Makes Draw divide the axes by the padded size and Matches compare normalised texts.
  shadow->Normalized = true;
  return shadow;
}

bool TShadow::Matches(TShadowParams& params) {
  if (!Normalized) return fParams->SameAs(params);
  // Text must be filled before it is saved, or the restore below would put back an empty cache.
  params.WriteText();
  // The normalised text is worked out once on a clone and cached in params; params itself is not
  // normalised.
  if (params.NormalizedText.empty()) {
    TRef<TShadowParams> normalized = params.Clone();
    normalized->Normalize();
    params.NormalizedText = normalized->WriteText();
  }
  const UString text = params.Text;
  // The swap lets SameAs compare the normalised text; the real text is put back after.
  params.Text = params.NormalizedText;
  const bool same = fParams->SameAs(params);
  params.Text = text;
  return same;
}

float MeanAxisLength(T3DVector xAxis, T3DVector yAxis) noexcept {
  // Geometric mean of the axes' lengths in the XY plane: 3 and 12 give 6.
  return std::sqrt(Length2(xAxis) * Length2(yAxis));
}

T3DPoint ShadowOffsetOrigin(bool shadow3D, T3DPoint origin, T3DVector xAxis, T3DVector yAxis, float angle,
                            float distance, float refSize) noexcept {
  const float radians = angle * std::numbers::pi_v<float> / 180;
  // distance is a percentage of refSize times the mean axis length; angle 0 points along +X and 90
  // along +Y.
  const float length = MeanAxisLength(xAxis, yAxis) * distance * refSize * 0.01f;
  const float dx = length * std::cos(radians);
  const float dy = length * std::sin(radians);
  if (!shadow3D) return {origin.X + dx, origin.Y + dy, origin.Z};
  const float lx = Length3(xAxis);
  const float ly = Length3(yAxis);
  const T3DVector ux = lx > 0 ? Scaled(xAxis, 1 / lx) : T3DVector{0, 0, 0};
  // In 3D the offset follows the unit axes; an axis of length 0 contributes nothing.
  const T3DVector uy = ly > 0 ? Scaled(yAxis, 1 / ly) : T3DVector{0, 0, 0};
  return {origin.X + dx * ux.X + dy * uy.X, origin.Y + dx * ux.Y + dy * uy.Y, origin.Z + dx * ux.Z + dy * uy.Z};
}

void TShadow::Draw(TCustom3DDrawer* drawer, TColor color, T3DPoint origin, TFloatPoint centerOffset,
                   T3DVector xAxis, T3DVector yAxis, float distance, float angle, float opacity) {
  if (!(opacity > 0) || !fImage || !drawer) return;
  TImageDrawParams draw;
  draw.Opacity = opacity;
  draw.UseTint = 1;
  // The colour's low byte goes first in the tint.
  draw.Tint = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color >> 16)};

  const TShadowParams& p = *fParams;
  // Each picture pixel covers 2^Level, times the reduction factor, units of the axes.
  const float e = std::ldexp(1.0f, std::clamp(p.Level(), 0, kMaxLevel));
  const float w = p.PaddedWidth();
  const float h = p.PaddedHeight();
  if (Normalized) {
    if (!(w > 0) || !(h > 0)) return;
    // The axes then span one unit of the padded size.
    xAxis = Scaled(xAxis, 1 / w);
    yAxis = Scaled(yAxis, 1 / h);
  }

  origin = ShadowOffsetOrigin(p.Shadow3D, origin, xAxis, yAxis, angle, distance, RefSize);

  // The picture is the reduced source grown by the blur's reach: centre it.
  TReducedSize reduced;
  if (!ReduceShadowSize(w, h, reduced)) return;
  const float c = reduced.Factor;
  const TPoint size = fImage->Params().Size;
  // Half of the picture's growth beyond the reduced size, in axis units: a picture 120 wide over a
  // reduced width of 100, with c = 2 and e = 1, gives v = 20.
  const float v = c * ((static_cast<float>(size.X) - reduced.Width) * 0.5f) * e;
  const float u = c * ((static_cast<float>(size.Y) - reduced.Height) * 0.5f) * e;
  origin = {origin.X - v * xAxis.X - u * yAxis.X, origin.Y - v * xAxis.Y - u * yAxis.Y,
            origin.Z - v * xAxis.Z - u * yAxis.Z};
  xAxis = Scaled(xAxis, c * e);
  yAxis = Scaled(yAxis, c * e);
  // The centre offset is converted to picture pixels.
  centerOffset = {centerOffset.X / c / e, centerOffset.Y / c / e};
  drawer->DrawImage(fImage.Get(), draw, origin, centerOffset, xAxis, yAxis);
}

bool TShadow::GetPlacement(int32_t width, int32_t height, TImage*& image, float& scale, TFloatPoint& offset) {
  // image is set before the checks, so it is filled even when false is answered.
  image = fImage.Get();
  TReducedSize reduced;
  if (!image || !ReduceShadowSize(static_cast<float>(width), static_cast<float>(height), reduced)) return false;
  const float e = std::ldexp(1.0f, std::clamp(fParams->Level(), 0, kMaxLevel));
  const float c = reduced.Factor;
  const TPoint size = image->Params().Size;
  scale = c * e;
  offset = {c * ((static_cast<float>(size.X) - reduced.Width) * 0.5f) * e,
            c * ((static_cast<float>(size.Y) - reduced.Height) * 0.5f) * e};
  return true;
}

void TShadow::MarkTextureUsed(TCustom3DDrawer* drawer) {
  if (fImage && drawer) drawer->MarkTextureUsed(fImage.Get(), TImageDrawParams());
}

// --- TShadowGenerator ---

TShadowGenerator::TShadowGenerator(TShadowProgress progress) : fProducer(MakeRef<TShadowProducer>(progress)) {}

void TShadowGenerator::Cleanup() {
  fProducer.Reset();
  TRefObject::Cleanup();
}

TRef<TImage> TShadowGenerator::Blur(TRef<TSysBitmap> bitmap, TShadowParams& params, float factor) {
  const UString key = params.Key();
  // The bitmap's ownership passes to the image, named by the key.
  TRef<TImage> source = ImageFromBitmap(bitmap.Detach(), true, key);
  if (!source) return nullptr;
  // The bitmap is reduced by factor, so the radius shrinks too: size 20 at factor 4 blurs by 5.
  fProducer->Radius = params.Size() / factor;
  fProducer->Color = 0xFFFFFFFF;
  fProducer->GetCurves()->SetPreset(params.SpreadIndex());
  TRef<TImageRoot> shadow = fProducer->MakeShadow(source.Get(), key);
  return TRef<TImage>::Share(dynamic_cast<TImage*>(shadow.Get()));
}

TRef<TImage> TShadowGenerator::MakeShadow(TFileAccessor* accessor, TShadowParams& params) {
  TReducedSize reduced;
  if (!ReduceShadowSize(params.PaddedWidth(), params.PaddedHeight(), reduced)) return nullptr;
  const float f = reduced.Factor;
  TRef<TSysBitmap> bitmap = NewSysBitmap(RoundToSide(reduced.Width), RoundToSide(reduced.Height), FormatA8R8G8B8);
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return nullptr;
  // The frame's alpha; new bitmaps are clear already.
  auto fillFrame = [&] {
    if (params.FillAlpha() != 0) bitmap->FillRect(bitmap->Bounds(), static_cast<TColor>(params.FillAlpha()) << 24);
  };

  const TFloatRect& rect = params.GetRect();
  const TFloatPoint margin = params.Margin();
  // The margin inset in reduced pixels. Reduced 100×80, margin (10, 5), factor 2 gives (5, 2, 95,
  // 78) after nearbyint of 2.5 and 77.5.
  const TRect inner = RoundedRect(margin.X / f, margin.Y / f, reduced.Width - margin.X / f,
                                  reduced.Height - margin.Y / f);
  if (params.ImageName != kNoImage) {
    TRef<TImage> picture = accessor ? accessor->GetImage(params.ImageName) : nullptr;
    TSysBitmap* level = LevelBitmap(picture.Get(), params.Level());
    if (!level) return nullptr;
    auto crop = MakeRef<TCropBitmap>(RoundedRect(rect.Left, rect.Top, rect.Right, rect.Bottom), level, false);
    const bool framed = margin.X > 0 || margin.Y > 0;
    // With a margin the crop is reduced into a bitmap of the rect's size and then copied into the
    // inner rect; without one it is reduced straight into the whole bitmap.
    TRef<TSysBitmap> target =
        framed ? NewSysBitmap(RoundToSide(FloatRectWidth(rect) / f), RoundToSide(FloatRectHeight(rect) / f),
                              FormatA8R8G8B8)
               : bitmap;
    const bool drawable =
        target && target->Width() > 0 && target->Height() > 0 && crop->Width() > 0 && crop->Height() > 0;
    // Halving writes every target pixel, a copy those the crop covers: the
    // fill is skipped only where nothing of it would be left.
    const bool covered = !framed && drawable &&
                         (reduced.Halvings > 0 || (crop->Width() >= target->Width() && crop->Height() >= target->Height()));
    if (!covered) fillFrame();
    if (drawable) {
      ReduceInto(crop.Get(), target.Get(), reduced.Halvings);
      if (framed) bitmap->CopyRect(inner, target.Get(), {0, 0});
    }
  } else if (params.GradientFrom() == 255 && params.GradientTo() == 255) {
    fillFrame();
    bitmap->FillRect(inner, 0xFF000000);
  } else {
    fillFrame();
    // The gradient covers the whole bitmap; only rows left unwritten after a cancelled progress
    // keep the fill.
    FillShadowGradient(bitmap.Get(), this, params.GradientFrom(), params.GradientTo(), params.GradientKind());
  }
  return Blur(std::move(bitmap), params, f);
}

// Each usable item gets its own blurred shadow from its level bitmap over a fill of FillAlpha;
// unusable items are skipped. The list rides as a tag on a 16×16 placeholder keyed by params,
// which TakeItemsOf reads back.
TRef<TImage> TShadowGenerator::MakeItemShadows(const std::vector<TImage*>& items, TShadowParams& params) {
  auto list = MakeRef<TShadowList>();
  for (TImage* item : items) {
    if (!item) continue;
    const TPoint size = item->Params().Size;
    TReducedSize reduced;
    if (!ReduceShadowSize(static_cast<float>(size.X), static_cast<float>(size.Y), reduced)) continue;
    TRef<TSysBitmap> bitmap =
        NewFilledBitmap(RoundToSide(reduced.Width), RoundToSide(reduced.Height), params.FillAlpha());
    TSysBitmap* level = LevelBitmap(item, params.Level());
    if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0 || !level) continue;
    ReduceInto(level, bitmap.Get(), reduced.Halvings);
    TRef<TImage> picture = Blur(std::move(bitmap), params, reduced.Factor);
    if (!picture) continue;
    auto shadow = MakeRef<TShadow>();
    shadow->fParams->AssignValues(params);
    shadow->fImage = std::move(picture);
    list->Add(std::move(shadow));
  }
  TRef<TImage> placeholder = ImageFromBitmap(NewSysBitmap(16, 16, FormatA8R8G8B8).Detach(), true, params.Key());
  if (!placeholder) return nullptr;
  placeholder->Store()->AddTag(list.Detach());
  return placeholder;
}

void FillShadowGradient(TSysBitmap* bitmap, TRefObject* generator, uint8_t from, uint8_t to, uint8_t kind) {
  if (!bitmap || bitmap->PixelFormat() != FormatA8R8G8B8) return;
  const int32_t w = bitmap->Width();
  const int32_t h = bitmap->Height();
  // Kinds above 7 are a plain fill of the "from" alpha.
  if (kind > 7) {
    bitmap->FillRect(bitmap->Bounds(), static_cast<TColor>(from) << 24);
    return;
  }
  const int32_t a = from;
  const int32_t d = static_cast<int32_t>(to) - static_cast<int32_t>(from);
  for (int32_t i = 0; i < h; ++i) {
    // i counts from the bottom row up.
    TFColorA* row = bitmap->Row32(h - 1 - i);
    for (int32_t j = 0; j < w; ++j) {
      int64_t alpha = a;
      switch (kind) {
        // Diagonal kinds divide by w + h. With w = h = 10, kind 3, from 0 and to 200: the
        // bottom-left pixel gets 0 and the top-right gets 18·200/20 = 180.
        case 0: alpha += (static_cast<int64_t>(h + j - i - 1) * d) / (w + h); break;
        case 1: alpha += (static_cast<int64_t>(w + h - j - i - 2) * d) / (w + h); break;
        case 2: alpha += (static_cast<int64_t>(i + w - j - 1) * d) / (w + h); break;
        case 3: alpha += (static_cast<int64_t>(i + j) * d) / (w + h); break;
        // Kinds 4..7 run along one axis: kind 4 starts at "from" on the bottom row and reaches
        // from + 9·d/10 at the top when h = 10.
        case 4: alpha += (static_cast<int64_t>(i) * d) / h; break;
        case 5: alpha += (static_cast<int64_t>(h - 1 - i) * d) / h; break;
        case 6: alpha += (static_cast<int64_t>(j) * d) / w; break;
        default: alpha += (static_cast<int64_t>(w - j - 1) * d) / w; break;
      }
      row[j] = TFColorA{0, 0, 0, static_cast<uint8_t>(std::clamp<int64_t>(alpha, 0, 255))};
    }
    // Progress is asked once per row; a cancel leaves the rows not yet written.
    if (!ReportLoadProgress(generator)) return;
  }
}

// --- The text layer's hooks ---

namespace {

// The hooks found at initialisation, put back by FinalizeShadowGenerator2.
TParseShadowParamsHook gPreviousParse;
TMakeImageShadowHook gPreviousImageShadow;
TMakeShadowWithoutImageHook gPreviousPlainShadow;

TRef<tamrel::TShadowParams> ParseParams(const UString& text) {
  auto params = MakeRef<TShadowParams>();
  // The prefix is added when missing, because ReadText starts at a fixed position.
  params->ReadText(text.starts_with(kShadowPrefix) ? text : UString(kShadowPrefix) + text);
  return params;
}

TRef<tamrel::TShadow> ImageShadow(TImage* image, const UString& imageName, tamrel::TShadowParams* params,
                                  TFileAccessor* accessor, float blurScale) {
  // Answers nil unless the params are of this unit's TShadowParams type.
  auto* own = dynamic_cast<TShadowParams*>(params);
  if (!own) return nullptr;
  return TShadow::CreateForImage(image, imageName, *own, accessor, blurScale);
}

TRef<tamrel::TShadow> PlainShadow(tamrel::TShadowParams* params, TFileAccessor* accessor) {
  auto* own = dynamic_cast<TShadowParams*>(params);
  if (!own) return nullptr;
  return TShadow::CreateNormalized(*own, accessor);
}

}  // namespace

void InitializeShadowGenerator2() {
  // InstallHook's answer is kept so the earlier handler can be restored.
  gPreviousParse = InstallHook(ParseShadowParamsHook, TParseShadowParamsHook::Of<&ParseParams>());
  gPreviousImageShadow = InstallHook(MakeImageShadowHook, TMakeImageShadowHook::Of<&ImageShadow>());
  gPreviousPlainShadow = InstallHook(MakeShadowWithoutImageHook, TMakeShadowWithoutImageHook::Of<&PlainShadow>());
}

void FinalizeShadowGenerator2() {
  ParseShadowParamsHook = gPreviousParse;
  MakeImageShadowHook = gPreviousImageShadow;
  MakeShadowWithoutImageHook = gPreviousPlainShadow;
}

}  // namespace tamrel::ShadowGenerator2
