/*
 * Animates glyphs by key-framed parameters. A table built once describes each parameter (pan,
 * zoom, rotation, pivot, opacity, blur) by JSON key, component count and range. A TGlyphAnimator
 * keeps, per parameter, a list of values sorted by key-frame time and reads and writes these as
 * JSON. For a progress it eases the value, interpolates each list into Values and turns those into
 * draw parameters: position, pivot, axes, opacity and blur. Built-in style names become animators
 * made in code; other names are looked up through the effect-resource text hook.
 */
#include "text/animation/kxTextTransformUtils.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "core/base/BuildOnce.h"
#include "core/text/kxStringUtils.h"
#include "formats/json/kxJSON.h"
#include "text/animation/EffectResourceText.h"

namespace tamrel {
namespace {

// --- The parameter table ---

constexpr int32_t kUnboundedMin = std::numeric_limits<int32_t>::min() + 1;
constexpr int32_t kUnboundedMax = std::numeric_limits<int32_t>::max();

// Guards the one build of gOps; GlyphOpInfo builds it on demand as well, so lookups work before
// InitializeTextTransformUtils runs.
TBuildOnce gOpsOnce;
// Indexed by parameter number; slot 0 stays empty.
std::array<TRef<TGlyphOpInfo>, kGlyphOpCount> gOps;

void BuildOps() {
  // Arguments: key, caption, index, component count, default, minimum, maximum and letters; empty
  // letters make the constructor take the first component-count letters of "XYZ".
  gOps[kGlyphOpPan] = MakeRef<TGlyphOpInfo>(u"pan", u"Pan", kGlyphOpPan, 3, 0, kUnboundedMin, kUnboundedMax, u"");
  gOps[kGlyphOpZoom] = MakeRef<TGlyphOpInfo>(u"sz", u"Zoom", kGlyphOpZoom, 2, 0, kUnboundedMin, kUnboundedMax, u"");
  gOps[kGlyphOpRotate] =
      MakeRef<TGlyphOpInfo>(u"rot", u"Rotate", kGlyphOpRotate, 3, 0, kUnboundedMin, kUnboundedMax, u"CYX");
  gOps[kGlyphOpCenter] =
      MakeRef<TGlyphOpInfo>(u"ctr", u"Center", kGlyphOpCenter, 2, 0, kUnboundedMin, kUnboundedMax, u"");
  gOps[kGlyphOpOpacity] = MakeRef<TGlyphOpInfo>(u"op", u"Opacity", kGlyphOpOpacity, 1, 100, 0, 100, u"A");
  gOps[kGlyphOpBlur] = MakeRef<TGlyphOpInfo>(u"blr", u"Blur", kGlyphOpBlur, 1, 100, 0, 100, u"R");
}

void ReleaseOps() {
  // Dropping the references lets a later Ensure build the table again.
  for (auto& op : gOps) op.Reset();
}

// The value each parameter has when not animated; SetProgress starts every step from these, and
// Evaluate heads toward them after the last key frame.
constexpr std::array<T3DPoint, kGlyphOpCount> kRestValues = {{
    {0, 0, 0},    // no parameter
    {0, 0, 0},    // pan
    {100, 100, 0},  // zoom
    {0, 0, 0},    // rotation
    {0, 0, 0},    // pivot
    {100, 0, 0},  // opacity
    {0, 0, 0},    // blur
}};

// --- Reading and writing ---

TJSONItem* Member(const TJSONItem* json, const char16_t* key) {
  return JSONListItemByKey(JSONItemList(json), key);
}

// A member name of "par": a parameter key, then optional decimal digits
// (the key-frame index, 0 without digits).
bool ParseParamName(const UString& name, int32_t& opIndex, int32_t& keyFrame) {
  // Strips trailing digits, e.g. "sz12" gives key "sz" and key frame 12, "op" gives frame 0; a
  // name of digits only has an empty key and is rejected, as is a digit run that doesn't convert.
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= u'0' && name[digits - 1] <= u'9') --digits;
  if (!FindOpByKey(name.substr(0, digits), opIndex)) return false;
  keyFrame = 0;
  if (digits == name.size()) return true;
  return TryTextToInt(name.substr(digits), keyFrame) == 0;
}

T3DPoint ReadValue(const TJSONItem* json, int32_t components) {
  T3DPoint value{0, 0, 0};
  // Missing members read as 0, and components past the parameter's count stay 0.
  value.X = static_cast<float>(JSONGetFloat(Member(json, u"x"), 0));
  if (components >= 2) value.Y = static_cast<float>(JSONGetFloat(Member(json, u"y"), 0));
  if (components >= 3) value.Z = static_cast<float>(JSONGetFloat(Member(json, u"z"), 0));
  return value;
}

constexpr int32_t kWrittenDecimals = 5;

TRef<TJSONItem> WriteValue(const T3DPoint& value, int32_t components) {
  TRef<TJSONObject> json = JSONNewObject();
  TJSONList* list = json->GetList();
  list->PutKey(u"x", JSONNewFloat(kWrittenDecimals, value.X));
  // y and z are written only when non-zero; ReadValue's zero default restores them.
  if (components >= 2 && value.Y != 0) list->PutKey(u"y", JSONNewFloat(kWrittenDecimals, value.Y));
  if (components >= 3 && value.Z != 0) list->PutKey(u"z", JSONNewFloat(kWrittenDecimals, value.Z));
  return json;
}

// Eases a progress clamped to 0..1: at v = 0.25 ease-in gives 0.0625, ease-out 0.4375, ease-in-out
// 0.125; any other mode stays linear.
double Smooth(double v, int32_t mode) {
  if (v <= 0) return 0;
  if (v >= 1) return 1;
  switch (mode) {
    case kGlyphSmoothEaseIn:
      return v * v;
    case kGlyphSmoothEaseOut:
      return 1 - (1 - v) * (1 - v);
    case kGlyphSmoothEaseInOut:
      return v <= 0.5 ? 2 * v * v : 1 - 2 * (1 - v) * (1 - v);
    default:
      return v;
  }
}

// Rotates (a, b) by the angle: a' = a cos - b sin, b' = a sin + b cos.
void Rotate(float& a, float& b, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double na = a * c - b * s;
  const double nb = a * s + b * c;
  a = static_cast<float>(na);
  b = static_cast<float>(nb);
}

// --- Built-in styles ---

struct TBuiltInStyle {
  // Value and MirroredValue serve Op only; SecondValue is used unmirrored, and a non-zero
  // GlyphAspect sets the glyph's width from its height.
  const char16_t* Name;
  int32_t Smoothing;
  int32_t Op;  // the moving parameter besides the fade, 0 for none
  T3DPoint Value;
  T3DPoint MirroredValue;
  int32_t SecondOp;
  T3DPoint SecondValue;
  float GlyphAspect;
};

// Each style sets only the start value at key frame 0; Evaluate moves it toward the rest value,
// e.g. ZoomIn from 0 to 100 percent, while the fade rises from opacity 0.
constexpr std::array<TBuiltInStyle, kBuiltInGlyphStyleCount> kBuiltInStyles = {{
    {u"Fade", 0, 0, {}, {}, 0, {}, 0},
    {u"ZoomIn", 2, kGlyphOpZoom, {0, 0, 0}, {200, 200, 0}, 0, {}, 0},
    {u"ZoomOut", 2, kGlyphOpZoom, {200, 200, 0}, {0, 0, 0}, 0, {}, 0},
    {u"ZoomRotate", 2, kGlyphOpZoom, {0, 0, 0}, {0, 0, 0}, kGlyphOpRotate, {-360, 0, 0}, 0},
    {u"SlideUp", 2, kGlyphOpPan, {0, 200, 0}, {0, 200, 0}, 0, {}, 0},
    {u"SlideDown", 2, kGlyphOpPan, {0, -200, 0}, {0, -200, 0}, 0, {}, 0},
    {u"SlideLeft", 2, kGlyphOpPan, {200, 0, 0}, {200, 0, 0}, 0, {}, 1},
    {u"SlideRight", 2, kGlyphOpPan, {-200, 0, 0}, {-200, 0, 0}, 0, {}, 1},
    {u"RotateX", 2, kGlyphOpRotate, {0, 0, 90}, {0, 0, 90}, 0, {}, 0},
    {u"RotateY", 2, kGlyphOpRotate, {0, 90, 0}, {0, 90, 0}, 0, {}, 0},
}};

TRef<TGlyphAnimator> BuiltInAnimator(const TBuiltInStyle& style, bool mirrored) {
  auto animator = MakeRef<TGlyphAnimator>();
  // The default constructor has already added the fade; clearing it keeps the fade below from
  // being added twice.
  animator->Clear();
  animator->KeyFrames.Add(0);
  animator->SetSmoothing(style.Smoothing);
  animator->GlyphAspect = style.GlyphAspect;
  if (style.Op != 0) animator->AddValue(style.Op, 0)->SetValue(mirrored ? style.MirroredValue : style.Value);
  if (style.SecondOp != 0) animator->AddValue(style.SecondOp, 0)->SetValue(style.SecondValue);
  animator->AddValue(kGlyphOpOpacity, 0)->SetValue({0, 0, 0});
  return animator;
}

}  // namespace

// --- TGlyphOpInfo ---

TGlyphOpInfo::TGlyphOpInfo(UString key, UString caption, int32_t index, int32_t componentCount,
                           int32_t defaultValue, int32_t minValue, int32_t maxValue, UString letters)
    : Key(std::move(key)),
      Caption(std::move(caption)),
      Index(index),
      ComponentCount(componentCount),
      Default(defaultValue),
      MinValue(minValue),
      MaxValue(maxValue),
      Letters(letters.empty() ? UString(u"XYZ").substr(0, componentCount) : std::move(letters)) {}

void InitializeTextTransformUtils() { gOpsOnce.Ensure(BuildOps); }

void FinalizeTextTransformUtils() { gOpsOnce.Reset(ReleaseOps); }

const TGlyphOpInfo* GlyphOpInfo(int32_t index) {
  // Index 0 and out-of-range numbers get no entry.
  if (index < 1 || index >= kGlyphOpCount) return nullptr;
  gOpsOnce.Ensure(BuildOps);
  return gOps[index].Get();
}

// Searches keys in parameter order and leaves index untouched when nothing matches.
bool FindOpByKey(const UString& key, int32_t& index) {
  for (int32_t i = 1; i < kGlyphOpCount; ++i) {
    if (GlyphOpInfo(i)->Key == key) {
      index = i;
      return true;
    }
  }
  return false;
}

T3DPoint GlyphOpRestValue(int32_t index) {
  // Unlike GlyphOpInfo this accepts index 0, whose rest value is all zeros.
  if (index < 0 || index >= kGlyphOpCount) return {0, 0, 0};
  return kRestValues[index];
}

// --- TKeyFrames ---

void TKeyFrames::Add(double time) {
  if (Frames.capacity() == 0) Frames.reserve(4);
  Frames.push_back(time);
}

double TKeyFrames::TimeOf(int32_t index) const noexcept {
  if (index >= 0 && index < Count()) return Frames[index];
  // Out-of-range indices clamp: below 0 to time 0, past the end to time 1, so a value on a missing
  // key frame 3 sits at the end.
  return index > 0 ? 1.0 : 0.0;
}

// --- TGlyphParam and its list ---

double TGlyphParam::Time() const noexcept { return Animator ? Animator->KeyFrames.TimeOf(KeyFrame) : 0.0; }

void TGlyphParam::Cleanup() {
  // Takes the parameter out of its list, if any, before the base cleanup.
  if (List) List->Remove(this);
  TRefObject::Cleanup();
}

void TGlyphParamList::Insert(TRef<TGlyphParam> item) {
  const double time = item->Time();
  int32_t at = Count();
  while (at > 0 && Items[at - 1]->Time() > time) --at;
  if (Items.capacity() == 0) Items.reserve(4);
  item->List = this;
  Items.insert(Items.begin() + at, std::move(item));
  Renumber(at);
}

void TGlyphParamList::Remove(TGlyphParam* item) {
  const int32_t at = item->ListIndex;
  // A stale or foreign ListIndex is ignored instead of erasing another entry.
  if (at < 0 || at >= Count() || Items[at].Get() != item) return;
  item->List = nullptr;
  item->ListIndex = -1;
  // The list's reference goes last, when the entry is already out.
  TRef<TGlyphParam> held = std::move(Items[at]);
  Items.erase(Items.begin() + at);
  Renumber(at);
}

void TGlyphParamList::Renumber(int32_t from) {
  for (int32_t i = from; i < Count(); ++i) Items[i]->ListIndex = i;
}

void TGlyphParamList::Cleanup() {
  // Each item's link is cleared before the moved-out references drop, so an item cleaned up then
  // does not call Remove on this list while it empties.
  std::vector<TRef<TGlyphParam>> items = std::move(Items);
  Items.clear();
  for (auto& item : items) {
    item->List = nullptr;
    item->ListIndex = -1;
  }
  items.clear();
  Next = nullptr;
  TRefObject::Cleanup();
}

// --- Draw parameters ---

void ResetGlyphDrawParams(TGlyphDrawParams& params, float opacity, int32_t x, int32_t y) noexcept {
  params.Opacity = opacity;
  params.Position = {static_cast<float>(x), static_cast<float>(y), 0};
  params.Center = {0, 0};
  params.AxisX = {1, 0, 0};
  params.AxisY = {0, 1, 0};
  params.Blur = 0;
}

// --- TGlyphAnimator ---

TGlyphAnimator::TGlyphAnimator(const TJSONItem* json) {
  // With no JSON, or JSON without parameters, the animator falls back to a plain fade in from
  // opacity 0.
  if (json) LoadFromJSON(json);
  if (ParamCount == 0) AddDefaultFade();
}

void TGlyphAnimator::AddDefaultFade() {
  KeyFrames.Add(0);
  AddValue(kGlyphOpOpacity, 0)->SetValue({0, 0, 0});
}

void TGlyphAnimator::Cleanup() {
  Clear();
  TRefObject::Cleanup();
}

void TGlyphAnimator::Clear() {
  // Smoothing, GlyphAspect and Mirrored keep their values.
  for (auto& list : Lists) list.Reset();
  Active = nullptr;
  Dirty = false;
  ParamCount = 0;
  KeyFrames.Clear();
}

TGlyphParamList* TGlyphAnimator::ListOf(int32_t opIndex) const {
  if (opIndex < 1 || opIndex >= kGlyphOpCount) return nullptr;
  return Lists[opIndex].Get();
}

TGlyphParam* TGlyphAnimator::AddValue(int32_t opIndex, int32_t keyFrame) {
  const TGlyphOpInfo* op = GlyphOpInfo(opIndex);
  if (!op) return nullptr;
  // Lists are made on first use; Dirty makes the next SetProgress relink the chain.
  if (!Lists[opIndex]) Lists[opIndex] = MakeRef<TGlyphParamList>(op);
  auto param = MakeRef<TGlyphParam>();
  param->Animator = this;
  param->KeyFrame = keyFrame;
  TGlyphParam* result = param.Get();
  Lists[opIndex]->Insert(std::move(param));
  ++ParamCount;
  Dirty = true;
  return result;
}

void TGlyphAnimator::LoadFromJSON(const TJSONItem* json) {
  Clear();
  if (!json) return;
  // Without "sm" the earlier smoothing stays, since Clear leaves it alone.
  if (TJSONItem* sm = Member(json, u"sm")) Smoothing = JSONGetInteger(sm, kGlyphSmoothLinear);
  GlyphAspect = static_cast<float>(JSONGetFloat(Member(json, u"glasp"), 0));
  TJSONItem* kf = Member(json, u"kf");
  if (JSONIsArray(kf)) {
    const TJSONList* frames = JSONItemList(kf);
    // Key-frame times are kept in file order, not sorted.
    for (int32_t i = 0; i < frames->Count(); ++i) KeyFrames.Add(JSONGetFloat(frames->ItemAt(i), 0));
  }
  TJSONItem* par = Member(json, u"par");
  if (!JSONIsObject(par)) return;
  const TJSONList* members = JSONItemList(par);
  for (int32_t i = 0; i < members->Count(); ++i) {
    const TJSONItem* value = members->ItemAt(i);
    // The JSON model counts an empty container as both array and object; only a keyed one carries components.
    if (JSONItemType(value) != kJSONObject) continue;
    int32_t opIndex = 0;
    int32_t keyFrame = 0;
    if (!ParseParamName(members->KeyText(i), opIndex, keyFrame)) continue;
    // The key frames are loaded first, so Insert can sort each value by its frame's time.
    AddValue(opIndex, keyFrame)->SetValue(ReadValue(value, GlyphOpInfo(opIndex)->ComponentCount));
  }
}

bool TGlyphAnimator::LoadFromText(const UString& text) {
  // Empty or unparsable text returns false and leaves the animator as it was.
  if (text.empty()) return false;
  TRef<TJSONItem> json = JSONParse(TByteString::FromText(text));
  if (!json) return false;
  LoadFromJSON(json.Get());
  return true;
}

TRef<TJSONItem> TGlyphAnimator::ToJSON() const {
  TRef<TJSONObject> json = JSONNewObject();
  TJSONList* list = json->GetList();
  if (Smoothing != 0) list->PutKey(u"sm", JSONNewInteger(Smoothing));
  if (GlyphAspect > 0) list->PutKey(u"glasp", JSONNewFloat(kWrittenDecimals, GlyphAspect));
  TRef<TJSONObject> frames = JSONNewArray();
  for (double time : KeyFrames.Frames) frames->GetList()->Append(JSONNewFloat(kWrittenDecimals, time));
  // "kf" is always written, even empty; "par" only once some parameter has values.
  list->PutKey(u"kf", std::move(frames));
  TRef<TJSONObject> par;
  for (int32_t op = 1; op < kGlyphOpCount; ++op) {
    const TGlyphParamList* values = Lists[op].Get();
    if (!values || values->Count() == 0) continue;
    if (!par) par = JSONNewObject();
    for (const auto& param : values->Items) {
      // Key frame 0 is written as "op0", which ParseParamName reads back as frame 0.
      const UString name = values->Op->Key + IntegerToText(param->KeyFrame);
      par->GetList()->PutKey(name, WriteValue(param->Value, values->Op->ComponentCount));
    }
  }
  if (par) list->PutKey(u"par", std::move(par));
  return json;
}

UString TGlyphAnimator::ToText() const { return JSONToBytes(ToJSON().Get(), 0).ToText(); }

// Links the non-empty lists in parameter order into a chain starting at Active, so SetProgress
// visits only animated parameters.
void TGlyphAnimator::RebuildChain() {
  Active = nullptr;
  TGlyphParamList* last = nullptr;
  for (int32_t op = 1; op < kGlyphOpCount; ++op) {
    TGlyphParamList* values = Lists[op].Get();
    if (!values || values->Count() == 0) continue;
    values->Next = nullptr;
    if (last)
      last->Next = values;
    else
      Active = values;
    last = values;
  }
  Dirty = false;
}

void TGlyphAnimator::SetProgress(double progress) {
  Progress = progress;
  const double s = Smooth(progress, Smoothing);
  Smoothed = s;
  Values = kRestValues;
  if (Dirty) RebuildChain();
  // At s of 0 or 1, or with no values, only opacity moves, to 0 or 100; everything else stays at
  // rest.
  if (s > 0 && s < 1 && Active) {
    for (const TGlyphParamList* values = Active; values; values = values->Next) Evaluate(*values, s);
  } else {
    Values[kGlyphOpOpacity] = {static_cast<float>(100 * s), 0, 0};
  }
}

void TGlyphAnimator::Evaluate(const TGlyphParamList& list, double s) {
  const auto& w = list.Items;
  const int32_t last = list.Count() - 1;
  int32_t k = 0;
  double fraction = 0;
  // Before or at the first key frame the first value holds; otherwise finds k with time(k) <= s <
  // time(k + 1), taking the last value when none matches.
  if (s > w[0]->Time()) {
    k = last;
    for (int32_t i = 0; i < last; ++i) {
      if (w[i]->Time() <= s && s < w[i + 1]->Time()) {
        k = i;
        break;
      }
    }
    const double from = w[k]->Time();
    // After the last key frame the segment runs to time 1 and ends at the rest value: opacity 0 at
    // time 0 and s = 0.25 give fraction 0.25 and opacity 25.
    const double to = k < last ? w[k + 1]->Time() : 1.0;
    // Two values at the same time give fraction 0 instead of dividing by zero.
    fraction = to - from > 0 ? (s - from) / (to - from) : 0;
  }
  const int32_t index = list.Op->Index;
  if (fraction <= 0) {
    Values[index] = w[k]->Value;
    return;
  }
  if (fraction >= 1) {
    if (k < last) Values[index] = w[k + 1]->Value;
    return;
  }
  const T3DPoint a = w[k]->Value;
  const T3DPoint b = k < last ? w[k + 1]->Value : kRestValues[index];
  const int32_t components = list.Op->ComponentCount;
  auto lerp = [fraction](float from, float to) { return static_cast<float>(from + (to - from) * fraction); };
  Values[index] = {lerp(a.X, b.X), components >= 2 ? lerp(a.Y, b.Y) : 0.0f, components >= 3 ? lerp(a.Z, b.Z) : 0.0f};
}

void TGlyphAnimator::ComputeDrawParams(TGlyphDrawParams& params, int32_t x, int32_t y, float width,
                                       float height) const {
  const double s = Smoothed;
  // Outside the open range 0..1 the glyph is drawn plain, fully hidden at 0 and fully shown at 1.
  if (s <= 0 || s >= 1) {
    ResetGlyphDrawParams(params, static_cast<float>(s), x, y);
    return;
  }
  // Mirroring flips the x and y of pan and pivot and the sense of every rotation; pan.Z is not
  // flipped.
  const float f = Mirrored ? -1.0f : 1.0f;
  const float hx = GlyphAspect > 0 ? height / GlyphAspect / 2 : width / 2;
  const float hy = height / 2;
  // Pan and pivot are percentages of the half glyph: SlideLeft's 200 on a glyph 20 wide gives kx =
  // 0.1 and shifts it by 20, one full width.
  const float kx = hx * 0.01f;
  const float ky = hy * 0.01f;
  const T3DPoint& pan = Values[kGlyphOpPan];
  const T3DPoint& zoom = Values[kGlyphOpZoom];
  const T3DPoint& rot = Values[kGlyphOpRotate];
  const T3DPoint& pivot = Values[kGlyphOpCenter];
  params.Position = {pan.X * kx * f + x + width / 2, pan.Y * ky * f + y + height / 2, pan.Z * ky};
  params.Center = {pivot.X * kx * f + width / 2, pivot.Y * ky * f + height / 2};
  // Zoom is a percentage, so 100 leaves the axes at unit length.
  params.AxisX = {zoom.X / 100, 0, 0};
  params.AxisY = {0, zoom.Y / 100, 0};
  // Rotations are in degrees; they are applied about X, then about Y, then in the picture plane,
  // and a different order would give other axes.
  const double toRadians = std::numbers::pi / 180 * f;
  // About the X axis: the (y, z) plane, z' = z cos - y sin.
  if (rot.Z != 0) {
    Rotate(params.AxisX.Z, params.AxisX.Y, rot.Z * toRadians);
    Rotate(params.AxisY.Z, params.AxisY.Y, rot.Z * toRadians);
  }
  // About the Y axis: x' = x cos - z sin.
  if (rot.Y != 0) {
    Rotate(params.AxisX.X, params.AxisX.Z, rot.Y * toRadians);
    Rotate(params.AxisY.X, params.AxisY.Z, rot.Y * toRadians);
  }
  // In the picture plane.
  if (rot.X != 0) {
    Rotate(params.AxisX.X, params.AxisX.Y, rot.X * toRadians);
    Rotate(params.AxisY.X, params.AxisY.Y, rot.X * toRadians);
  }
  // Opacity percent becomes 0..1; blur passes through unscaled.
  params.Opacity = Values[kGlyphOpOpacity].X / 100;
  params.Blur = Values[kGlyphOpBlur].X;
}

// --- Styles ---

UString BuiltInGlyphStyleName(int32_t index) {
  if (index < 0 || index >= kBuiltInGlyphStyleCount) return {};
  return kBuiltInStyles[index].Name;
}

TRef<TJSONItem> GlyphStyleToJSON(const UString& name, bool mirrored, int32_t& styleIndex) {
  // styleIndex is the built-in index, or -1 for a resource style or an unknown name.
  styleIndex = -1;
  for (int32_t i = 0; i < kBuiltInGlyphStyleCount; ++i) {
    if (name == kBuiltInStyles[i].Name) {
      styleIndex = i;
      return BuiltInAnimator(kBuiltInStyles[i], mirrored)->ToJSON();
    }
  }
  static const UString kKind = u"TextGlyphStyle";
  // A name counts as a resource style only when its field 0 is non-empty; field 1 holds the
  // animator text, and mirroring applies to built-ins only.
  if (GetEffectResourceText(kKind, name, 0).empty()) return nullptr;
  auto animator = MakeRef<TGlyphAnimator>();
  if (!animator->LoadFromText(GetEffectResourceText(kKind, name, 1))) return nullptr;
  return animator->ToJSON();
}

UString GlyphStyleText(const UString& name) {
  int32_t index = -1;
  TRef<TJSONItem> json = GlyphStyleToJSON(name, false, index);
  // Unknown names give empty text.
  if (!json) return {};
  return JSONToBytes(json.Get(), 0).ToText();
}

}  // namespace tamrel
