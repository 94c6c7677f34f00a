// Soft drop shadows of slide objects. A shadow is described wholly by its
// parameters; their text ("Shadow: " and fourteen fields) followed by ":"
// and the source picture's name is the key under which the project's file
// accessor shares the shadow picture, so equal shadows are made once. The
// slide host resolves such names through TShadowGenerator; objects hold a
// TShadow, which draws the shared picture under them.
//
// The text layer knows the parameters and shadows through the abstract
// classes of the same names (text/images/kxShadowServices); these are the
// real ones, so they live in this unit's namespace.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "core/containers/kxLists.h"
#include "imaging/effects/DropShadow2.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/images/kxShadowServices.h"

namespace tamrel {

class TCustom3DDrawer;
class TFileAccessor;
class TImage;
class TShadowProducer;
class TSysBitmap;

namespace ShadowGenerator2 {

inline constexpr char16_t kShadowPrefix[] = u"Shadow: ";
// The ImageName of a shadow cast by a plain shape.
inline constexpr char16_t kNoImage[] = u"N\\A";
// Sources above this area, or with a side above kMaxShadowSide, are halved
// before blurring.
inline constexpr float kMaxShadowArea = 700000;
inline constexpr float kMaxShadowSide = 10000;

// The size a shadow source is blurred at: the size halved until its area is
// at most kMaxShadowArea and then until neither side exceeds kMaxShadowSide.
struct TReducedSize {
  float Width = 0, Height = 0;
  float Factor = 1;      // 2^Halvings; undone when drawing
  int32_t Halvings = 0;
};
// False, with nothing reduced, unless both sides are finite and positive
// (such sizes would never come below the limits or reach integer sizes).
bool ReduceShadowSize(float width, float height, TReducedSize& reduced);

// The square root of the product of the two axes' lengths in the plane
// (their x and y only).
float MeanAxisLength(T3DVector xAxis, T3DVector yAxis) noexcept;
// The origin moved by a shadow's distance (percent of refSize, in units of
// the axes' mean length) at angle (degrees): along the normalised axes in
// 3-D, else in the plane only.
T3DPoint ShadowOffsetOrigin(bool shadow3D, T3DPoint origin, T3DVector xAxis, T3DVector yAxis, float angle,
                            float distance, float refSize) noexcept;

// Writes a number of a shadow text: at most two decimals, '.' as the point,
// trailing zeros and a bare point removed.
UString ShadowNumberText(float value);

class TShadowParams : public tamrel::TShadowParams {
public:
  // Every value field of the other, and its cached texts.
  void Assign(const TShadowParams& other);
  // A new record with the same fields.
  TRef<TShadowParams> Clone() const;
  // The value fields only; Text and NormalizedText are cleared.
  void AssignValues(const TShadowParams& other);

  // Each stores the value and clears Text when it differs.
  void SetRect(const TFloatRect& rect) override;
  void SetMargin(TFloatPoint margin);
  void SetFillAlpha(uint8_t value);
  void SetLevel(int32_t value);
  void SetSize(float value);
  void SetSpreadIndex(int32_t value);
  void SetPerItem(bool value);
  void SetGradientFrom(uint8_t value);
  void SetGradientTo(uint8_t value);
  void SetGradientKind(uint8_t value);

  // The text layer's names for Margin, FillAlpha and Level.
  void SetPointParam(TFloatPoint point) override { SetMargin(point); }
  void SetByteParam(uint8_t value) override { SetFillAlpha(value); }
  void SetIntParam(int32_t value) override { SetLevel(value); }
  TFloatRect Rect() const override { return fRect; }
  TFloatPoint PointParam() const override { return fMargin; }

  // "Shadow: " and the fourteen fields; cached in Text.
  const UString& WriteText();
  // The parameter text, ":" and ImageName: the shared picture's name.
  UString Key();
  // Skips the first eight characters unchecked; fields end at ':'. Numbers
  // that do not parse give 0 (FillAlpha 255, GradientKind 8), fields past
  // the end of the text keep their values, and the fifteenth field (colons
  // and all) becomes ImageName. Text is cleared.
  void ReadText(const UString& text);
  void ClearCache() { Text.clear(); }
  // Scales the right and bottom of Rect and the margins so that the padded
  // area becomes about 40000 pixels; a size without area stays.
  void Normalize();
  // Animated equal and the parameter texts equal; ImageName takes no part.
  bool SameAs(TShadowParams& other);

  // Padded source size: Rect plus the margin on both sides.
  float PaddedWidth() const noexcept;
  float PaddedHeight() const noexcept;

  const TFloatRect& GetRect() const noexcept { return fRect; }
  TFloatPoint Margin() const noexcept { return fMargin; }
  float Size() const noexcept { return fSize; }
  uint8_t FillAlpha() const noexcept { return fFillAlpha; }
  int32_t SpreadIndex() const noexcept { return fSpreadIndex; }
  uint8_t GradientFrom() const noexcept { return fGradientFrom; }
  uint8_t GradientTo() const noexcept { return fGradientTo; }
  uint8_t GradientKind() const noexcept { return fGradientKind; }
  int32_t Level() const noexcept { return fLevel; }
  bool PerItem() const noexcept { return fPerItem; }

  UString ImageName;
  UString Text;            // the cached parameter text; empty: write again
  UString NormalizedText;  // the cached text of the normalised copy
  bool Shadow3D = false;   // offset along the object's own axes
  bool Animated = false;   // the source is a sprite sheet: its pixels are not used

private:
  template <class T>
  void Change(T& field, const T& value, bool differs);

  TFloatRect fRect{0, 0, 0, 0};
  float fSize = 16;
  uint8_t fFillAlpha = 255;
  TFloatPoint fMargin{0, 0};
  int32_t fSpreadIndex = 0;
  uint8_t fGradientFrom = 255;
  uint8_t fGradientTo = 255;
  uint8_t fGradientKind = 8;
  int32_t fLevel = 0;
  bool fPerItem = false;
};

class TShadow;

// The shadows of a per-item shadow, held; a tag of the placeholder picture.
class TShadowList : public TList {
public:
  void Cleanup() override;
  void Add(TRef<TShadow> shadow);
  TShadow* Get(int32_t index) const noexcept { return static_cast<TShadow*>(ItemAt(index)); }
};

class TShadow : public tamrel::TShadow {
public:
  TShadow();
  void Cleanup() override;

  // The shadow of a picture object: the picture's alpha casts it when the
  // picture is straight 32-bit, named and not a sprite sheet, else its
  // rectangle does. The blur is Size times scale.
  static TRef<TShadow> CreateForImage(TImage* picture, const UString& name, const TShadowParams& params,
                                      TFileAccessor* accessor, float scale);
  // A rectangular shadow made at about 40000 pixels and stretched when drawn.
  static TRef<TShadow> CreateNormalized(const TShadowParams& params, TFileAccessor* accessor);

  // Whether this shadow can be kept for the new parameters.
  bool Matches(TShadowParams& params);
  // Draws the picture under an object placed at origin with the two axes,
  // moved by distance (percent of RefSize) at angle (degrees); colour is
  // 0x..RRGGBB, opacity percent.
  void Draw(TCustom3DDrawer* drawer, TColor color, T3DPoint origin, TFloatPoint centerOffset, T3DVector xAxis,
            T3DVector yAxis, float distance, float angle, float opacity);
  // The picture, scale and offset that put the shadow under a picture of
  // the given size at the shadow's level; false without a picture.
  bool GetPlacement(int32_t width, int32_t height, TImage*& image, float& scale, TFloatPoint& offset);
  void MarkTextureUsed(TCustom3DDrawer* drawer);

  TShadowParams& Params() noexcept { return *fParams; }
  TImage* Image() const noexcept { return fImage.Get(); }
  const std::vector<TShadow*>& Items() const noexcept { return fItems; }
  bool Normalized = false;
  float RefSize = 0;  // the reference length of the distance, set before each draw

private:
  friend class TShadowGenerator;
  void TakeItemsOf(TImage* image);

  TRef<TShadowParams> fParams;
  TRef<TImage> fImage;
  std::vector<TShadow*> fItems;  // borrowed from the picture's TShadowList
};

// Makes shadow pictures for one resolution of a "Shadow: " name.
class TShadowGenerator : public TRefObject {
public:
  explicit TShadowGenerator(TShadowProgress progress = {});
  void Cleanup() override;

  // The shadow picture of the params (named by their key); nil when the
  // size is not finite and positive or the source picture is missing.
  TRef<TImage> MakeShadow(TFileAccessor* accessor, TShadowParams& params);
  // One shadow per item picture, held by a TShadowList tag of a 16 x 16
  // placeholder picture, which is answered.
  TRef<TImage> MakeItemShadows(const std::vector<TImage*>& items, TShadowParams& params);

private:
  // The producer's shadow of the bitmap (taken over), blurred by Size / factor.
  TRef<TImage> Blur(TRef<TSysBitmap> bitmap, TShadowParams& params, float factor);

  TRef<TShadowProducer> fProducer;
};

// Fills the bitmap with black whose alpha runs from `from` to `to` in the
// direction of kind (0..7; 8 and above: solid `from`), row by row from the
// last row, asking the load-progress callback with the generator after each
// row; a stop leaves the rows not reached as they were.
void FillShadowGradient(TSysBitmap* bitmap, TRefObject* generator, uint8_t from, uint8_t to, uint8_t kind);

// Installs the text layer's shadow hooks.
void InitializeShadowGenerator2();
void FinalizeShadowGenerator2();

}  // namespace ShadowGenerator2
}  // namespace tamrel
