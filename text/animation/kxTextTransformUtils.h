// Per-glyph animation: a small key-frame animation of pan, zoom, rotation,
// pivot, opacity and blur over a glyph's progress from 0 (hidden) to 1 (at
// rest), read from JSON or built from a named glyph style, and the drawing
// parameters it gives a glyph piece of a text picture.
//
// Animators belong to the thread that draws their text; the parameter table
// is built at start-up (or on first use) and only read afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"

namespace tamrel {

class TJSONItem;
class TGlyphAnimator;
class TGlyphParamList;

// Parameter indexes; 0 is no parameter.
inline constexpr int32_t kGlyphOpPan = 1;
inline constexpr int32_t kGlyphOpZoom = 2;
inline constexpr int32_t kGlyphOpRotate = 3;
inline constexpr int32_t kGlyphOpCenter = 4;
inline constexpr int32_t kGlyphOpOpacity = 5;
inline constexpr int32_t kGlyphOpBlur = 6;
inline constexpr int32_t kGlyphOpCount = 7;

// One animation parameter of the shared table.
class TGlyphOpInfo : public TRefObject {
public:
  TGlyphOpInfo(UString key, UString caption, int32_t index, int32_t componentCount, int32_t defaultValue,
               int32_t minValue, int32_t maxValue, UString letters);

  UString Key;
  UString Caption;
  int32_t Index;
  int32_t ComponentCount;
  int32_t Default;
  int32_t MinValue, MaxValue;
  // One letter per component, in order.
  UString Letters;
};

// Builds the shared parameter table; releasing it ends its use.
void InitializeTextTransformUtils();
void FinalizeTextTransformUtils();

// The parameter of index 1..6; nil for any other index.
const TGlyphOpInfo* GlyphOpInfo(int32_t index);
// Exact (case-sensitive) key match; false for an unknown key.
bool FindOpByKey(const UString& key, int32_t& index);
// The value a parameter has at rest (progress 1).
T3DPoint GlyphOpRestValue(int32_t index);

// Key-frame times in progress units.
struct TKeyFrames {
  std::vector<double> Frames;

  int32_t Count() const noexcept { return static_cast<int32_t>(Frames.size()); }
  void Add(double time);
  void Clear() noexcept { Frames.clear(); }
  // Beyond the frames: 0.0 for index 0, 1.0 for any later index.
  double TimeOf(int32_t index) const noexcept;
};

// One value of a parameter at one key frame, held by its list.
class TGlyphParam : public TRefObject {
public:
  TGlyphAnimator* Animator = nullptr;
  int32_t KeyFrame = 0;
  TGlyphParamList* List = nullptr;
  int32_t ListIndex = -1;
  T3DPoint Value{0, 0, 0};

  double Time() const noexcept;
  TGlyphParam* SetValue(T3DPoint value) noexcept {
    Value = value;
    return this;
  }
  // Takes the value out of its list.
  void Cleanup() override;
};

// The values of one parameter, sorted by time.
class TGlyphParamList : public TRefObject {
public:
  explicit TGlyphParamList(const TGlyphOpInfo* op) : Op(op) {}

  const TGlyphOpInfo* Op;
  std::vector<TRef<TGlyphParam>> Items;
  // Link of the animator's chain of non-empty lists.
  TGlyphParamList* Next = nullptr;

  int32_t Count() const noexcept { return static_cast<int32_t>(Items.size()); }
  // Inserts after every value whose time is not later.
  void Insert(TRef<TGlyphParam> item);
  void Remove(TGlyphParam* item);
  void Cleanup() override;

private:
  void Renumber(int32_t from);
};

// How a glyph piece is drawn: its pivot's place in the text picture, the
// pivot inside the piece, the images of the piece's unit axes.
struct TGlyphDrawParams {
  float Opacity;
  T3DPoint Position;
  TFloatPoint Center;
  T3DVector AxisX;
  T3DVector AxisY;
  float Blur;
};

// The piece drawn unchanged at (x, y) with the opacity.
void ResetGlyphDrawParams(TGlyphDrawParams& params, float opacity, int32_t x, int32_t y) noexcept;

// Smoothing modes.
inline constexpr int32_t kGlyphSmoothLinear = 0;
inline constexpr int32_t kGlyphSmoothEaseIn = 1;
inline constexpr int32_t kGlyphSmoothEaseOut = 2;
inline constexpr int32_t kGlyphSmoothEaseInOut = 3;

class TGlyphAnimator : public TRefObject {
public:
  // Reads the JSON form when given; an animation without any value fades.
  explicit TGlyphAnimator(const TJSONItem* json = nullptr);
  void Cleanup() override;

  // Releases every value and key frame.
  void Clear();
  void LoadFromJSON(const TJSONItem* json);
  // False for an empty text or one that does not parse.
  bool LoadFromText(const UString& text);
  TRef<TJSONItem> ToJSON() const;
  UString ToText() const;

  // A new value (0, 0, 0) of the parameter at the key frame; the list
  // holds it. Nil for an index outside 1..6.
  TGlyphParam* AddValue(int32_t opIndex, int32_t keyFrame);
  void SetSmoothing(int32_t mode) noexcept { Smoothing = mode; }
  void SetProgress(double progress);
  void ComputeDrawParams(TGlyphDrawParams& params, int32_t x, int32_t y, float width, float height) const;

  // The list of a parameter; nil until it has had a value.
  TGlyphParamList* ListOf(int32_t opIndex) const;
  const T3DPoint& ValueOf(int32_t opIndex) const { return Values[opIndex]; }

  std::array<TRef<TGlyphParamList>, kGlyphOpCount> Lists;
  std::array<T3DPoint, kGlyphOpCount> Values{};
  TGlyphParamList* Active = nullptr;
  bool Dirty = false;
  int32_t ParamCount = 0;
  double Smoothed = 0;
  double Progress = 0;
  int32_t Smoothing = kGlyphSmoothLinear;
  TKeyFrames KeyFrames;
  int32_t Phase = 0;
  bool Mirrored = false;
  float GlyphAspect = 0;

private:
  void AddDefaultFade();
  void RebuildChain();
  void Evaluate(const TGlyphParamList& list, double s);
};

// Built-in glyph styles.
inline constexpr int32_t kBuiltInGlyphStyleCount = 10;
// The built-in style's name; empty outside 0..9.
UString BuiltInGlyphStyleName(int32_t index);

// The animation of a named style as JSON: a built-in name (exact match,
// index out 0..9), else a "TextGlyphStyle" effect resource (index out -1);
// nil when the name is neither or the resource does not parse.
TRef<TJSONItem> GlyphStyleToJSON(const UString& name, bool mirrored, int32_t& styleIndex);
// The same as JSON text, not mirrored; empty when there is no such style.
UString GlyphStyleText(const UString& name);

}  // namespace tamrel
