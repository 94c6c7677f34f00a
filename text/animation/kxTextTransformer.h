// The text transformer: animates the glyph pieces of a text picture in and
// out over the object's normalised time (0 at its first key frame, 1 at its
// last). A rule text divides each phase's span among lines, words and
// glyphs; each glyph gets one time range per phase, and at drawing time its
// progress in that range drives the phase's glyph animator.
//
// A transformer belongs to the thread that draws its text object.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "core/text/kxByteString.h"
#include "text/animation/kxTextTransformUtils.h"

namespace tamrel {

class TJSONItem;
class TImage;
class TTextTransformer;

enum TAnimateDir : uint8_t {
  ad_First2Last = 0,
  ad_Last2First = 1,
  ad_Center2Sides = 2,
  ad_Sides2Cener = 3,
  as_AllInOne = 4,
};

// Animation units.
inline constexpr int32_t kAnimUnitGlyph = 0;
inline constexpr int32_t kAnimUnitWord = 1;
inline constexpr int32_t kAnimUnitLine = 2;

inline constexpr int32_t kPhaseIn = 0;
inline constexpr int32_t kPhaseOut = 1;

// The rule used when an object's rule text is empty or not JSON.
extern const char16_t* const kDefaultTextTransformRule;

// The glyph run of each word or line, by its number.
struct TGlyphRangeList {
  std::vector<TRange> Ranges;
  int32_t Count = 0;

  // The entry of the index, the array grown to twice the index (at least 4)
  // when it is too short.
  TRange& Force(int32_t index);
  // (0, 0) beyond the entries.
  TRange Get(int32_t index) const noexcept;
  void Clear() noexcept;
};

struct TTimeRange {
  double From;
  double To;

  double Length() const noexcept { return To - From; }
  double ValueAt(double t) const noexcept { return From + (To - From) * t; }
  // Part i of n equal parts; the whole range when n is below 1.
  TTimeRange Part(int32_t i, int32_t n) const noexcept;
  // "From:To" with at most 2 decimals.
  UString ToText() const;
};

struct TTimeRangeEx {
  double From;
  double To;
  double InvLength;  // 0 when To is not after From

  static TTimeRangeEx Make(double from, double to) noexcept;
  bool IsEmpty() const noexcept { return !(To > From); }
};

struct TAnimateOrderParams {
  TAnimateDir Dir;
  float Time;  // "time" / 100
};

// Order building blocks.
int32_t AnimateSlots(TAnimateDir dir, int32_t n);
int32_t AnimateSlot(TAnimateDir dir, int32_t i, int32_t n);
double AnimateSlotLength(const TAnimateOrderParams& order, int32_t slots, double total);
TTimeRange AnimateSlotSpan(double t0, double t1, int32_t slot, int32_t slots, double length);
TAnimateDir MirrorAnimateDir(TAnimateDir dir);
// "Glyph", "Word", "Line", else "unknown".
UString AnimUnitName(int32_t unit);

// Receives a glyph run, a phase and its time span.
using TSetRangeTimeProc = TMethod<void(TRange run, int32_t phase, double t0, double t1)>;

// One rule of a phase: cuts a span among the units of its kind.
class TAnimateRule : public TRefObject {
public:
  TAnimateRule(TTextTransformer* transformer, const TJSONItem* settings, bool mirrorDirs, int32_t unit);
  void Cleanup() override;

  TTextTransformer* Transformer;
  TRef<TAnimateRule> Next;
  int32_t AnimUnit;
  bool Enabled = false;
  const TJSONItem* Json = nullptr;  // borrowed from the transformer's rule
  int32_t SplitUnit;
  int32_t GroupCount = 1;
  TSetRangeTimeProc NextSetRangeTime;

  // The order parameters of group g (0-based, below GroupCount); records are
  // made as groups are reached, so a large group count costs nothing.
  const TAnimateOrderParams& Order(int32_t group);
  // The records made so far.
  int32_t OrderCount() const noexcept { return static_cast<int32_t>(fOrders.size()); }

  void SetRangeTime(TRange run, int32_t phase, double t0, double t1);
  TRef<TJSONItem> ToJSON() const;

private:
  TAnimateOrderParams ReadOrder(int32_t group) const;
  void PlainOrder(TRange run, int32_t phase, double t0, double t1);
  void SplitOrder(TRange run, int32_t phase, double t0, double t1);

  bool fMirrorDirs;
  std::vector<TAnimateOrderParams> fOrders;
};

// The settings of one phase.
struct TEffectParams {
  int32_t Phase = kPhaseIn;
  int32_t GlyphStyle = -1;
  bool GlyphReverse = false;
  double Duration = 0;
  TRef<TAnimateRule> Rules;
  TSetRangeTimeProc SetRangeTime;
  TRef<TGlyphAnimator> Animator;

  void Init(TTextTransformer* transformer, const TJSONItem* rule, int32_t phase);
  void Clear();
  TRef<TJSONItem> ToJSON() const;
};

using TEffectParamsArray = std::array<TEffectParams, 2>;

class TGlyphTransform : public TRefObject {
public:
  TTextTransformer* Owner = nullptr;
  int32_t Index = 0;
  TFloatPoint Size{0, 0};
  int32_t PositionX = 0, PositionY = 0;
  int32_t Word = 0, IndexInWord = 0;
  int32_t Line = 0, IndexInLine = 0;
  std::array<TTimeRangeEx, 2> Ranges{};
  std::array<double, 2> Progress{1, 0};
  // Borrowed from the transformer, found on first use.
  std::array<TGlyphAnimator*, 2> Animators{};
  std::array<bool, 2> AnimatorFound{};

  void Cleanup() override;
};

class TTextTransformer : public TRefObject {
public:
  // Takes the rule over; nil means the default rule.
  explicit TTextTransformer(TRef<TJSONItem> rule);
  void Cleanup() override;

  TGlyphTransform* AddGlyph(int32_t x, int32_t y, int32_t line, int32_t word, TFloatPoint size);
  void UpdateRanges();
  void SetRange(double from, double to);
  bool InRange(double time) const noexcept { return Range.From <= time && time <= Range.To; }
  void SetTime(float time);
  TGlyphTransform* GetGlyph(int32_t index) const;
  bool IsPhaseEnabled(int32_t phase) const noexcept;
  // The glyph's draw parameters; the reset form with opacity 1 for a glyph
  // that belongs to no transformer.
  static TGlyphDrawParams CopyDrawParams(const TGlyphTransform* glyph);

  // The glyph run of element i of a unit.
  TRange UnitGlyphRun(int32_t unit, int32_t element) const;
  // The units of a glyph run: its first glyph's unit number to its last's.
  TRange UnitsOfRun(int32_t unit, TRange run) const;
  // The glyph setter at the end of every rule chain.
  void SetGlyphsRangeTime(TRange run, int32_t phase, double t0, double t1);

  int32_t Count = 0;
  std::vector<TRef<TGlyphTransform>> Glyphs;
  std::vector<TGlyphDrawParams> DrawParams;
  TGlyphRangeList LineRanges;
  TGlyphRangeList WordRanges;
  TRef<TJSONItem> Rule;
  TTimeRangeEx Range{0, 0, 0};
  double Time;
  int32_t Mode = 0;
  TEffectParamsArray Effects;

private:
  void SetGlyphPhaseRange(TGlyphTransform& glyph, int32_t phase, double from, double to);
  void UpdateGlyph(TGlyphTransform& glyph, float t);
  TGlyphAnimator* AnimatorOf(TGlyphTransform& glyph, int32_t phase);
};

// "in.dur" and "out.dur" times the factor where they are positive, when the
// factor is positive and not 1.
void ScaleRuleDurations(TJSONItem* rule, double factor);
// Parses the rule (the default rule when it is not a JSON object), scales
// its durations and makes the transformer.
TRef<TTextTransformer> NewTextTransformer(const TByteString& ruleText, double durationFactor);
TRef<TTextTransformer> NewTextTransformerFromText(const UString& ruleText);

// A piece picture's pixel size; (0, 0) for none.
TFloatPoint PieceImageSize(TImage* image);

}  // namespace tamrel
