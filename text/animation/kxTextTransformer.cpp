/*
 * Turns a JSON animation rule into per-glyph time ranges for an in phase and an out phase, then
 * into draw parameters for each glyph at a given time. The constructor reads the mode and sets up
 * two TEffectParams. Each one builds a chain of TAnimateRule objects, one per enabled unit, and
 * the chain ends in SetGlyphsRangeTime. AddGlyph records glyphs and the glyph runs of their words
 * and lines. Glyph ranges are only set through SetRange or UpdateRanges, so one of them must run
 * after the glyphs are added. SetTime then turns each glyph's ranges into a progress value and
 * asks that phase's TGlyphAnimator for the draw parameters.
 */
#include "text/animation/kxTextTransformer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "core/text/kxStringUtils.h"
#include "formats/json/kxJSON.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

// Mode 3 enables both phases. The in phase animates glyph by glyph, first to last, with the "Fade"
// glyph style over 30% of the range. The out phase reuses the in settings mirrored (".eq"), also
// over 30%.
const char16_t* const kDefaultTextTransformRule =
    u"{mod:3,in:{ord:1,effstl:\"Linear_Dissolve\",dur:30,glstl:\"Fade\",gl:{g1:{dir:0,time:100}}},"
    u"out:{effstl:\".eq\",dur:30}}";

namespace {

// Floor for a slot's length, so a span still has a positive length when time is 0 or there are no
// slots; a zero-length range gets no inverse length and would count as empty.
constexpr double kMinSlotLength = 1e-6;
// Decimal places used when a duration is written back to JSON.
constexpr int32_t kDurationDecimals = 8;

// Indexed by animation unit (glyph, word, line); these are the rule members that hold each unit's
// settings.
const char16_t* const kUnitKeys[] = {u"gl", u"wd", u"ln"};

TJSONItem* Member(const TJSONItem* json, const UString& key) { return JSONListItemByKey(JSONItemList(json), key); }

// The sums are done in 64 bits so that Start + Count cannot overflow. For example, {2,5} and
// {4,10} give start 4, end min(7,14) = 7, so {4,3}; a disjoint pair gives {0,0}.
TRange Intersect(TRange a, TRange b) {
  const int64_t start = std::max<int64_t>(a.Start, b.Start);
  const int64_t end = std::min<int64_t>(int64_t{a.Start} + a.Count, int64_t{b.Start} + b.Count);
  if (end <= start) return {0, 0};
  return {static_cast<int32_t>(start), static_cast<int32_t>(end - start)};
}

// Makes the entry cover the glyph index.
void ExtendRange(TRange& range, int32_t index) {
  // A count of zero marks an entry that Force created but nothing has used yet. Extending {3,2}
  // with index 7 gives {3,5}, which also covers glyphs 5 and 6.
  if (range.Count <= 0) {
    range = {index, 1};
    return;
  }
  const int32_t end = std::max(range.Start + range.Count, index + 1);
  range.Start = std::min(range.Start, index);
  range.Count = end - range.Start;
}

TRef<TJSONItem> DefaultRule() { return JSONParse(TByteString::FromText(kDefaultTextTransformRule)); }

// The group number of a rule member named "g" + digits; 0 for other names.
int32_t GroupKeyNumber(const UString& key) {
  // A sign after the 'g' is rejected, so "g-1" gives 0. "g0" also gives 0, the same as a name that
  // is not a group.
  if (key.size() < 2 || key[0] != u'g') return 0;
  int32_t number = 0;
  if (TryTextToInt(key.substr(1), number) != 0 || key[1] == u'-') return 0;
  return number;
}

}  // namespace

// --- Ranges ---

TRange& TGlyphRangeList::Force(int32_t index) {
  // Grows the table to twice the index, with at least 4 entries, filling new entries with {0,0}.
  // Index 5 on a table of 4 gives 10 entries. Count becomes the highest index forced plus one.
  if (static_cast<size_t>(index) >= Ranges.size()) {
    Ranges.resize(std::max<size_t>(4, size_t{2} * static_cast<size_t>(index)), TRange{0, 0});
  }
  Count = std::max(Count, index + 1);
  return Ranges[index];
}

TRange TGlyphRangeList::Get(int32_t index) const noexcept {
  // Indexes that were never forced, or that lie out of range, read as an empty run.
  if (index < 0 || index >= Count) return {0, 0};
  return Ranges[index];
}

void TGlyphRangeList::Clear() noexcept {
  Ranges.clear();
  Count = 0;
}

TTimeRange TTimeRange::Part(int32_t i, int32_t n) const noexcept {
  // Splits the range into n equal fractions. For example, Part(1,4) spans the values at 0.25 and
  // 0.5.
  if (n < 1) return *this;
  return {ValueAt(static_cast<double>(i) / n), ValueAt(static_cast<double>(i + 1) / n)};
}

UString TTimeRange::ToText() const {
  return TByteString::FromFloat(2, From).ToText() + u":" + TByteString::FromFloat(2, To).ToText();
}

TTimeRangeEx TTimeRangeEx::Make(double from, double to) noexcept {
  // A range whose end is not after its start gets an inverse length of 0.
  return {from, to, to > from ? 1 / (to - from) : 0};
}

// --- Order building blocks ---

int32_t AnimateSlots(TAnimateDir dir, int32_t n) {
  // The number of distinct start times among n units. First2Last and Last2First give n.
  // Center2Sides and Sides2Cener give (n+1)/2, so 5 units get 3 slots. Any other direction starts
  // every unit together.
  if (n <= 0) return 0;
  switch (dir) {
    case ad_First2Last:
    case ad_Last2First:
      return n;
    case ad_Center2Sides:
    case ad_Sides2Cener:
      return (n + 1) / 2;
    default:
      return 1;
  }
}

// For n=5 (h=2), Center2Sides gives slots 2,1,0,1,2 and Sides2Cener gives 0,1,2,1,0. For n=4,
// Center2Sides gives 1,0,0,1, so the two middle units share slot 0.
int32_t AnimateSlot(TAnimateDir dir, int32_t i, int32_t n) {
  auto centerToSides = [](int32_t i, int32_t n) {
    const int32_t h = n / 2;
    if (n % 2 != 0) return std::abs(i - h);
    return i >= h ? i - h : h - i - 1;
  };
  switch (dir) {
    case ad_First2Last:
      return i;
    case ad_Last2First:
      return n - i - 1;
    case ad_Center2Sides:
      return centerToSides(i, n);
    case ad_Sides2Cener:
      return (n + 1) / 2 - 1 - centerToSides(i, n);
    default:
      return 0;
  }
}

// Time is the share of the total that one slot lasts, scaled by the slot count. With total 1, time
// 1 and 4 slots, each slot lasts 0.25. Once time exceeds the slot count, each slot spans the whole
// total.
double AnimateSlotLength(const TAnimateOrderParams& order, int32_t slots, double total) {
  if (slots == 0) return kMinSlotLength;
  const double time = order.Time;
  const double length = time / slots > 1 ? total : total * time / slots;
  return std::max(length, kMinSlotLength);
}

TTimeRange AnimateSlotSpan(double t0, double t1, int32_t slot, int32_t slots, double length) {
  if (slots < 2) return {t0, t1};
  // Start times are spread evenly, so slot 0 starts at t0 and the last slot ends at t1. With 4
  // slots of 0.25 over 0..1, the starts are 0, 0.25, 0.5 and 0.75.
  const double start = t0 + slot * (t1 - t0 - length) / (slots - 1);
  return {start, start + length};
}

TAnimateDir MirrorAnimateDir(TAnimateDir dir) {
  switch (dir) {
    case ad_First2Last:
      return ad_Last2First;
    case ad_Last2First:
      return ad_First2Last;
    case ad_Center2Sides:
      return ad_Sides2Cener;
    case ad_Sides2Cener:
      return ad_Center2Sides;
    default:
      // AllInOne and any unknown direction mirror to AllInOne.
      return as_AllInOne;
  }
}

UString AnimUnitName(int32_t unit) {
  switch (unit) {
    case kAnimUnitGlyph:
      return u"Glyph";
    case kAnimUnitWord:
      return u"Word";
    case kAnimUnitLine:
      return u"Line";
    default:
      return u"unknown";
  }
}

// --- TAnimateRule ---

TAnimateRule::TAnimateRule(TTextTransformer* transformer, const TJSONItem* settings, bool mirrorDirs, int32_t unit)
    : Transformer(transformer), AnimUnit(unit), SplitUnit(unit), fMirrorDirs(mirrorDirs) {
  // Bit (1 << unit) of "ord" enables this unit. A value over 7 enables no unit. The unit's own
  // member is kept even when the unit is disabled.
  const int32_t ord = JSONGetInteger(Member(settings, u"ord"), 0);
  Enabled = ord <= 7 && (ord & (1 << unit)) != 0;
  Json = Member(settings, kUnitKeys[unit]);
  if (!Enabled) return;
  // A missing "gcnt" means one group. The split unit only differs from the animated unit when
  // there are at least two groups.
  GroupCount = JSONGetInteger(Member(Json, u"gcnt"), 1);
  if (GroupCount >= 2) {
    // A unit beyond lines has no runs; lines are the widest split.
    SplitUnit = std::clamp(JSONGetInteger(Member(Json, u"split"), 0), unit, kAnimUnitLine);
  }
}

void TAnimateRule::Cleanup() {
  // Releasing Next releases the rest of the chain behind this rule.
  Next.Reset();
  TRefObject::Cleanup();
}

TAnimateOrderParams TAnimateRule::ReadOrder(int32_t group) const {
  // Group 0 reads member "g1". A missing member gives direction 0 and time 0.
  const TJSONItem* params = Member(Json, u"g" + IntegerToText(group + 1));
  int32_t dir = JSONGetInteger(Member(params, u"dir"), 0);
  // An out-of-range direction becomes AllInOne. Time is stored as a percent, so 100 becomes 1.
  if (dir < 0 || dir > as_AllInOne) dir = as_AllInOne;
  TAnimateOrderParams order{static_cast<TAnimateDir>(dir), 0};
  if (fMirrorDirs) order.Dir = MirrorAnimateDir(order.Dir);
  order.Time = static_cast<float>(JSONGetFloat(Member(params, u"time"), 0) / 100);
  return order;
}

const TAnimateOrderParams& TAnimateRule::Order(int32_t group) {
  while (static_cast<int32_t>(fOrders.size()) <= group) fOrders.push_back(ReadOrder(OrderCount()));
  return fOrders[group];
}

void TAnimateRule::SetRangeTime(TRange run, int32_t phase, double t0, double t1) {
  if (run.Count <= 0) return;
  if (SplitUnit == AnimUnit)
    PlainOrder(run, phase, t0, t1);
  else
    SplitOrder(run, phase, t0, t1);
}

// Units are dealt to groups in turn, and each group is ordered on its own over the whole t0..t1.
// For 5 units and 2 groups, per = 3: group 0 gets units 0, 2, 4 and group 1 gets 1, 3. Both use 3
// slots. Each unit passes on only its glyphs that lie inside run.
void TAnimateRule::PlainOrder(TRange run, int32_t phase, double t0, double t1) {
  const TRange units = Transformer->UnitsOfRun(AnimUnit, run);
  const int32_t n = units.Count;
  if (n <= 0) return;
  const int32_t groups = std::min(std::max(GroupCount, 1), n);
  const int32_t per = (n - 1) / groups + 1;
  const int64_t end = int64_t{units.Start} + n;
  for (int32_t j = 0; j < groups; ++j) {
    const TAnimateOrderParams order = Order(j);
    const int32_t slots = AnimateSlots(order.Dir, per);
    const double length = AnimateSlotLength(order, slots, t1 - t0);
    int32_t i = 0;
    for (int64_t e = int64_t{units.Start} + j; e < end; e += groups, ++i) {
      const TTimeRange span = AnimateSlotSpan(t0, t1, AnimateSlot(order.Dir, i, per), slots, length);
      const TRange glyphs = Intersect(Transformer->UnitGlyphRun(AnimUnit, static_cast<int32_t>(e)), run);
      NextSetRangeTime(glyphs, phase, span.From, span.To);
    }
  }
}

// Split units, such as lines, are dealt to groups in turn. The animated units inside each split
// are ordered over the whole t0..t1.
void TAnimateRule::SplitOrder(TRange run, int32_t phase, double t0, double t1) {
  const TRange splits = Transformer->UnitsOfRun(SplitUnit, run);
  const int32_t c = splits.Count;
  if (c <= 0) return;
  const int32_t groupCount = std::max(GroupCount, 1);
  const int32_t groups = std::min(groupCount, c);
  const int64_t end = int64_t{splits.Start} + c;
  for (int32_t i = 0; i < groups; ++i) {
    const TAnimateOrderParams order = Order((splits.Start + i) % groupCount);
    for (int64_t e = int64_t{splits.Start} + i; e < end; e += groups) {
      const TRange part = Intersect(Transformer->UnitGlyphRun(SplitUnit, static_cast<int32_t>(e)), run);
      if (part.Count <= 0) continue;
      const TRange units = Transformer->UnitsOfRun(AnimUnit, part);
      const int32_t n = units.Count;
      const int32_t slots = AnimateSlots(order.Dir, n);
      const double length = AnimateSlotLength(order, slots, t1 - t0);
      for (int32_t k = 0; k < n; ++k) {
        const TTimeRange span = AnimateSlotSpan(t0, t1, AnimateSlot(order.Dir, k, n), slots, length);
        const TRange glyphs = Intersect(Transformer->UnitGlyphRun(AnimUnit, units.Start + k), part);
        NextSetRangeTime(glyphs, phase, span.From, span.To);
      }
    }
  }
}

TRef<TJSONItem> TAnimateRule::ToJSON() const {
  TRef<TJSONObject> json = JSONNewObject();
  TJSONList* list = json->GetList();
  list->PutKey(u"gcnt", JSONNewInteger(GroupCount));
  if (SplitUnit != AnimUnit) list->PutKey(u"split", JSONNewInteger(SplitUnit));
  auto writeOrder = [list](int32_t group, const TAnimateOrderParams& order) {
    TRef<TJSONObject> params = JSONNewObject();
    params->GetList()->PutKey(u"dir", JSONNewInteger(order.Dir));
    // Time goes back to a whole percent, rounded.
    params->GetList()->PutKey(u"time", JSONNewInteger(static_cast<int32_t>(std::nearbyint(order.Time * 100.0))));
    list->PutKey(u"g" + IntegerToText(group + 1), std::move(params));
  };
  for (int32_t g = 0; g < OrderCount(); ++g) writeOrder(g, fOrders[g]);
  // Groups not reached yet but given in the rule, without making the records
  // of the groups between them.
  std::set<int32_t> given;
  const TJSONList* members = JSONItemList(Json);
  for (int32_t i = 0; members && i < members->Count(); ++i) {
    const int32_t number = GroupKeyNumber(members->KeyText(i));
    // Only numbers in the range (OrderCount, GroupCount] are added. The set sorts them and drops
    // duplicates.
    if (number > OrderCount() && number <= std::max(GroupCount, 1)) given.insert(number);
  }
  for (int32_t number : given) writeOrder(number - 1, ReadOrder(number - 1));
  return json;
}

// --- TEffectParams ---

void TEffectParams::Clear() {
  // A GlyphStyle of -1 means the animator is not a built-in style.
  GlyphStyle = -1;
  GlyphReverse = false;
  Duration = 0;
  Rules.Reset();
  SetRangeTime = {};
  Animator.Reset();
}

void TEffectParams::Init(TTextTransformer* transformer, const TJSONItem* rule, int32_t phase) {
  Clear();
  Phase = phase;
  const int32_t mode = transformer->Mode;
  // A phase is only set up when its bit is set in the mode.
  if ((mode & (1 << phase)) == 0) return;
  const TJSONItem* own = Member(rule, phase == kPhaseIn ? u"in" : u"out");
  const TJSONItem* settings = own;
  bool mirror = false;
  bool mirrorDirs = false;
  if (phase == kPhaseOut) {
    const UString style = JSONGetString(Member(own, u"effstl"));
    // ".eq" and ".rev" borrow the in phase's settings, and need the in phase enabled. ".eq"
    // mirrors the glyph animation and ".rev" mirrors the order directions. Any other out style
    // mirrors unless "glrev" is non-zero.
    if (style == u".eq" || style == u".rev") {
      if ((mode & 1) == 0) return;
      settings = Member(rule, u"in");
      mirror = style == u".eq";
      mirrorDirs = style == u".rev";
    } else {
      mirror = JSONGetInteger(Member(own, u"glrev"), 0) == 0;
    }
  }
  // The duration always comes from this phase's own member, even when its settings are borrowed.
  // The comparison also rejects NaN. A "dur" of 30 becomes 0.3 of the range.
  const double duration = JSONGetFloat(Member(own, u"dur"), 0);
  if (!(duration > 0)) return;
  Duration = duration / 100;

  const UString styleName = JSONGetString(Member(settings, u"glstl"));
  TRef<TJSONItem> style;
  int32_t styleIndex = -1;
  // A named style that resolves takes precedence. Otherwise the custom "ga" member is read, and
  // without it the animator fades.
  if (!styleName.empty()) style = GlyphStyleToJSON(styleName, mirror, styleIndex);
  if (style) {
    GlyphStyle = styleIndex;
    Animator = MakeRef<TGlyphAnimator>(style.Get());
  } else {
    GlyphStyle = -1;
    Animator = MakeRef<TGlyphAnimator>(Member(settings, u"ga"));
  }
  Animator->Phase = phase;
  Animator->Mirrored = mirror;
  // GlyphReverse is only set for an out phase whose "glrev" turned mirroring off.
  GlyphReverse = phase == kPhaseOut && !mirror;

  // The chain starts at SetGlyphsRangeTime. Each enabled unit wraps the chain built so far, so the
  // widest enabled unit is called first and hands each of its spans on to narrower units.
  SetRangeTime = TSetRangeTimeProc::Bind<&TTextTransformer::SetGlyphsRangeTime>(transformer);
  for (int32_t unit = kAnimUnitGlyph; unit <= kAnimUnitLine; ++unit) {
    auto animateRule = MakeRef<TAnimateRule>(transformer, settings, mirrorDirs, unit);
    if (!animateRule->Enabled) continue;
    animateRule->NextSetRangeTime = SetRangeTime;
    animateRule->Next = std::move(Rules);
    SetRangeTime = TSetRangeTimeProc::Bind<&TAnimateRule::SetRangeTime>(animateRule.Get());
    Rules = std::move(animateRule);
  }
}

TRef<TJSONItem> TEffectParams::ToJSON() const {
  TRef<TJSONObject> json = JSONNewObject();
  TJSONList* list = json->GetList();
  // The duration is written back as a percent.
  list->PutKey(u"dur", JSONNewFloat(kDurationDecimals, Duration * 100));
  // Style -1 writes an empty name. In that case the animator itself is written as "ga" below.
  list->PutKey(u"glstl", JSONNewString(BuiltInGlyphStyleName(GlyphStyle)));
  if (Phase == kPhaseOut && GlyphReverse) list->PutKey(u"glrev", JSONNewInteger(1));
  int32_t ord = 0;
  // Rebuilds "ord" from the units that have rules.
  for (const TAnimateRule* r = Rules.Get(); r; r = r->Next.Get()) ord |= 1 << r->AnimUnit;
  list->PutKey(u"ord", JSONNewInteger(ord));
  for (const TAnimateRule* r = Rules.Get(); r; r = r->Next.Get()) list->PutKey(kUnitKeys[r->AnimUnit], r->ToJSON());
  if (GlyphStyle == -1 && Animator) list->PutKey(u"ga", Animator->ToJSON());
  return json;
}

// --- TGlyphTransform ---

void TGlyphTransform::Cleanup() {
  // Drops the per-phase animator cache, so a later lookup reads the effects again.
  Animators = {};
  AnimatorFound = {};
  TRefObject::Cleanup();
}

// --- TTextTransformer ---

TTextTransformer::TTextTransformer(TRef<TJSONItem> rule)
    : Rule(rule ? std::move(rule) : DefaultRule()), Time(std::numeric_limits<double>::quiet_NaN()) {
  Mode = JSONGetInteger(Member(Rule.Get(), u"mod"), 0);
  Effects[kPhaseIn].Init(this, Rule.Get(), kPhaseIn);
  Effects[kPhaseOut].Init(this, Rule.Get(), kPhaseOut);
  SetRange(0, 1);
}

void TTextTransformer::Cleanup() {
  // Clearing Owner makes glyphs held elsewhere fall back to default draw parameters in
  // CopyDrawParams.
  for (auto& glyph : Glyphs) glyph->Owner = nullptr;
  Glyphs.clear();
  DrawParams.clear();
  Count = 0;
  LineRanges.Clear();
  WordRanges.Clear();
  for (auto& effect : Effects) effect.Clear();
  Rule.Reset();
  TRefObject::Cleanup();
}

bool TTextTransformer::IsPhaseEnabled(int32_t phase) const noexcept {
  if (phase != kPhaseIn && phase != kPhaseOut) return false;
  return (Mode & (1 << phase)) != 0;
}

TGlyphTransform* TTextTransformer::AddGlyph(int32_t x, int32_t y, int32_t line, int32_t word, TFloatPoint size) {
  line = std::max(line, 0);
  word = std::max(word, 0);
  // Both vectors are reserved together so that DrawParams keeps pace with Glyphs.
  if (Glyphs.size() == Glyphs.capacity()) {
    const size_t capacity = std::max<size_t>(16, Glyphs.capacity() * 2);
    Glyphs.reserve(capacity);
    DrawParams.reserve(capacity);
  }
  auto glyph = MakeRef<TGlyphTransform>();
  glyph->Owner = this;
  glyph->Index = Count;
  glyph->Size = size;
  glyph->PositionX = x;
  glyph->PositionY = y;
  glyph->Word = word;
  glyph->Line = line;
  if (Count > 0) {
    const TGlyphTransform& previous = *Glyphs[Count - 1];
    // Positions inside a word or line restart at 0 whenever the glyph's word or line differs from
    // the previous glyph's.
    glyph->IndexInWord = previous.Word == word ? previous.IndexInWord + 1 : 0;
    glyph->IndexInLine = previous.Line == line ? previous.IndexInLine + 1 : 0;
  }
  TGlyphDrawParams params;
  // A new glyph starts hidden, with opacity 0, until a time is set.
  ResetGlyphDrawParams(params, 0, x, y);
  DrawParams.push_back(params);
  ExtendRange(WordRanges.Force(word), Count);
  ExtendRange(LineRanges.Force(line), Count);
  TGlyphTransform* result = glyph.Get();
  Glyphs.push_back(std::move(glyph));
  ++Count;
  return result;
}

TGlyphTransform* TTextTransformer::GetGlyph(int32_t index) const {
  if (index < 0 || index >= Count) return nullptr;
  return Glyphs[index].Get();
}

TGlyphDrawParams TTextTransformer::CopyDrawParams(const TGlyphTransform* glyph) {
  // Returns a copy. A glyph without an owner is drawn unchanged and fully opaque at its own
  // position.
  if (glyph && glyph->Owner) return glyph->Owner->DrawParams[glyph->Index];
  TGlyphDrawParams params;
  ResetGlyphDrawParams(params, 1, glyph ? glyph->PositionX : 0, glyph ? glyph->PositionY : 0);
  return params;
}

TRange TTextTransformer::UnitGlyphRun(int32_t unit, int32_t element) const {
  switch (unit) {
    case kAnimUnitWord:
      return WordRanges.Get(element);
    case kAnimUnitLine:
      return LineRanges.Get(element);
    default:
      // For glyphs, the element is the glyph index itself.
      return {element, 1};
  }
}

TRange TTextTransformer::UnitsOfRun(int32_t unit, TRange run) const {
  run = Intersect(run, {0, Count});
  if (run.Count <= 0) return {0, 0};
  if (unit == kAnimUnitGlyph) return run;
  // Only the first and last glyph are looked at, so word and line numbers are taken to rise along
  // the text. If glyphs 3..8 lie in words 1..3, the result is {1,3}. If the last number is below
  // the first, only the first unit is returned.
  const TGlyphTransform& first = *Glyphs[run.Start];
  const TGlyphTransform& last = *Glyphs[run.Start + run.Count - 1];
  const int32_t from = unit == kAnimUnitWord ? first.Word : first.Line;
  const int32_t to = unit == kAnimUnitWord ? last.Word : last.Line;
  if (to < from) return {from, 1};
  return {from, to - from + 1};
}

void TTextTransformer::SetGlyphsRangeTime(TRange run, int32_t phase, double t0, double t1) {
  run = Intersect(run, {0, Count});
  for (int32_t i = run.Start; i < run.Start + run.Count; ++i) SetGlyphPhaseRange(*Glyphs[i], phase, t0, t1);
}

void TTextTransformer::SetGlyphPhaseRange(TGlyphTransform& glyph, int32_t phase, double from, double to) {
  // An unset progress of -1 makes the next UpdateGlyph see a change. An empty range fixes progress
  // at the phase's resting value: 1 for in (shown) and 0 for out (not yet leaving).
  glyph.Ranges[phase] = TTimeRangeEx::Make(from, to);
  if (!glyph.Ranges[phase].IsEmpty())
    glyph.Progress[phase] = -1;
  else
    glyph.Progress[phase] = phase == kPhaseIn ? 1 : 0;
  ResetGlyphDrawParams(DrawParams[glyph.Index], 0, glyph.PositionX, glyph.PositionY);
}

void TTextTransformer::UpdateRanges() {
  const double length = Range.To - Range.From;
  for (int32_t phase = kPhaseIn; phase <= kPhaseOut; ++phase) {
    const TEffectParams& effect = Effects[phase];
    if (effect.SetRangeTime && effect.Duration > 0) {
      // The in phase takes the start of the range and the out phase takes its end. Over 0..10 with
      // a duration of 0.3, in runs 0..3 and out runs 7..10.
      const double span = length * effect.Duration;
      const double from = phase == kPhaseIn ? Range.From : Range.To - span;
      const double to = phase == kPhaseIn ? Range.From + span : Range.To;
      effect.SetRangeTime({0, Count}, phase, from, to);
    } else {
      // Without an effect, each glyph gets an empty range and therefore its resting progress.
      for (auto& glyph : Glyphs) SetGlyphPhaseRange(*glyph, phase, 0, 0);
    }
  }
  // The draw parameters were reset: the next time set, even the same one,
  // computes them again.
  Time = std::numeric_limits<double>::quiet_NaN();
}

void TTextTransformer::SetRange(double from, double to) {
  Range = TTimeRangeEx::Make(from, to);
  UpdateRanges();
}

void TTextTransformer::SetTime(float time) {
  double t = time;
  // Written this way, a NaN time is clamped to From as well.
  if (!(t >= Range.From)) t = Range.From;
  if (t > Range.To) t = Range.To;
  if (t == Time) return;
  Time = t;
  for (auto& glyph : Glyphs) UpdateGlyph(*glyph, static_cast<float>(t));
}

// Looked up once per glyph and phase. The out phase falls back to the in animator.
TGlyphAnimator* TTextTransformer::AnimatorOf(TGlyphTransform& glyph, int32_t phase) {
  if (!glyph.AnimatorFound[phase]) {
    TGlyphAnimator* animator = Effects[phase].Animator.Get();
    if (!animator && phase == kPhaseOut) animator = Effects[kPhaseIn].Animator.Get();
    glyph.Animators[phase] = animator;
    glyph.AnimatorFound[phase] = true;
  }
  return glyph.Animators[phase];
}

void TTextTransformer::UpdateGlyph(TGlyphTransform& glyph, float time) {
  const double t = time;
  bool changed = false;
  for (int32_t phase = kPhaseIn; phase <= kPhaseOut; ++phase) {
    const TTimeRangeEx& range = glyph.Ranges[phase];
    if (range.IsEmpty()) continue;
    double progress;
    // Progress is 0 before the range, 1 after it, and linear in between.
    if (t <= range.From)
      progress = 0;
    else if (t >= range.To)
      progress = 1;
    else
      progress = (t - range.From) * range.InvLength;
    if (progress != glyph.Progress[phase]) {
      glyph.Progress[phase] = progress;
      changed = true;
    }
  }
  if (!changed) return;
  const double in = glyph.Progress[kPhaseIn];
  const double out = glyph.Progress[kPhaseOut];
  double v = 0;
  int32_t phase = kPhaseIn;
  // A glyph is hidden when in has not started or out has finished. Otherwise its visibility is the
  // smaller of in and 1 - out, and the phase that gives it supplies the animator. With in 0.8 and
  // out 0.5, v = 0.5 from the out phase.
  if (!(in <= 0 || out >= 1)) {
    v = in;
    if (in > 1 - out) {
      v = 1 - out;
      phase = kPhaseOut;
    }
  }
  TGlyphDrawParams& params = DrawParams[glyph.Index];
  if (v <= 0) {
    ResetGlyphDrawParams(params, 0, glyph.PositionX, glyph.PositionY);
  } else if (v >= 1) {
    ResetGlyphDrawParams(params, 1, glyph.PositionX, glyph.PositionY);
  } else if (TGlyphAnimator* animator = AnimatorOf(glyph, phase)) {
    animator->SetProgress(v);
    animator->ComputeDrawParams(params, glyph.PositionX, glyph.PositionY, glyph.Size.X, glyph.Size.Y);
  } else {
    // Without any animator, the glyph simply fades with opacity v.
    ResetGlyphDrawParams(params, static_cast<float>(v), glyph.PositionX, glyph.PositionY);
  }
}

// --- Making transformers ---

void ScaleRuleDurations(TJSONItem* rule, double factor) {
  // A missing rule, a factor that is not positive (including NaN) or a factor of 1 leaves the rule
  // as it is. Otherwise in.dur 30 with factor 2 becomes 60.
  if (!rule || !(factor > 0) || factor == 1) return;
  for (const char16_t* path : {u"in.dur", u"out.dur"}) {
    const double duration = JSONGetFloat(JSONFindPath(rule, path), 0);
    if (duration > 0) JSONPutPath(rule, path, JSONNewFloat(kDurationDecimals, duration * factor));
  }
}

TRef<TTextTransformer> NewTextTransformer(const TByteString& ruleText, double durationFactor) {
  TRef<TJSONItem> rule = JSONParse(ruleText);
  // Text that is not a JSON object leaves a nil rule, so the constructor uses the default rule.
  if (!JSONIsObject(rule.Get())) rule.Reset();
  ScaleRuleDurations(rule.Get(), durationFactor);
  return MakeRef<TTextTransformer>(std::move(rule));
}

TRef<TTextTransformer> NewTextTransformerFromText(const UString& ruleText) {
  return NewTextTransformer(TByteString::FromText(ruleText), 1);
}

TFloatPoint PieceImageSize(TImage* image) {
  // A missing image has size 0 by 0.
  if (!image) return {0, 0};
  const TPoint size = image->Params().Size;
  return {static_cast<float>(size.X), static_cast<float>(size.Y)};
}

}  // namespace tamrel
