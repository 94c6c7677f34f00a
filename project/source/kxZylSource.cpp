/*
 * Turns a project document into what a player asks of it: slide timings, end actions and the
 * transition effect played into each slide. The TZylSource constructor applies screen-saver
 * options, reads show options, builds a pool of the library's enabled effects as TZylEffect switch
 * sets and then computes each slide's start, end and transition times. GetTransition makes the
 * slide's named effect or, for default references, picks a pooled effect and narrows it to one
 * variant with SelectEffectVariant. A process-wide registry keyed by the project file path maps
 * play positions to slide numbers; without InitializeZylSource it is absent and position p plays
 * slide p + 1. The random helpers shuffle orders and draw values below a bound.
 */
#include "project/source/kxZylSource.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numeric>

#include "core/calc/kxRandom.h"
#include "core/containers/kxHashLists.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "core/threads/kpThreads2.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/source/kxZylEffectServices.h"
#include "project/undo/kxZylFunctions.h"
#include "project/walkers/kxZylUtils.h"
#include "slides/objects/kxZylTypes2.h"
#include "text/images/kxFileAccessor.h"

namespace tamrel {

namespace {

// Compared without case against an effect's base name to find library effects whose variants
// become custom pool entries.
inline constexpr char16_t kCustomEffectName[] = u"custom";
// GetSlideTiming reports this as the start of position -1 and the end of every position before it.
inline constexpr double kBeforeShowStart = -1073741823;
inline constexpr double kSentinelStart = -2147483647;

// --- Reading effect values ---

using kxZylFunctions::TextToFloatOrZero;

// Only the effect's own item, skipping inheritance along "ref".
UString OwnValue(TAbstractEffectProp* effect, const UString& key) { return IniGetString(effect->FindItem(key, false)); }

// Missing or malformed integers read as the table's default.
int32_t IntValue(TAbstractEffectProp* effect, const UString& key, int32_t defaultValue) {
  // A zero answer from TryTextToInt is taken as success; empty text or any other answer gives the
  // default.
  int32_t value = defaultValue;
  const UString text = effect->GetValue(key);
  return !text.empty() && TryTextToInt(text, value) == 0 ? value : defaultValue;
}

// Missing floats read as the table's default; present ones that are no
// number as 0.
float FloatValue(TAbstractEffectProp* effect, const UString& key, double defaultValue) {
  const UString text = effect->GetValue(key);
  return static_cast<float>(text.empty() ? defaultValue : TextToFloatOrZero(text));
}

// Only the exact text "1" is on; "true" or "01" are off.
bool SwitchValue(TAbstractEffectProp* effect, const UString& key) { return effect->GetValue(key) == u"1"; }

// Switch i is on when character i is '1'; a short text leaves the rest off.
void AppendSwitches(std::vector<bool>& switches, const UString& text, std::initializer_list<int32_t> characters) {
  // Example: text "10" with characters {1, 0, 2, 3} appends off, on, off, off.
  for (const int32_t i : characters) switches.push_back(static_cast<size_t>(i) < text.size() && text[i] == u'1');
}

// Characters 0 to count - 1, in order.
void AppendSwitchRange(std::vector<bool>& switches, const UString& text, int32_t count) {
  for (int32_t i = 0; i < count; ++i) AppendSwitches(switches, text, {i});
}

int32_t CountOn(const std::vector<bool>& switches, size_t first, size_t count) {
  // first + count must lie within the vector.
  return static_cast<int32_t>(std::count(switches.begin() + first, switches.begin() + first + count, true));
}

// The edge width of the kinds that keep their own, unless inherited.
void SetOwnSmoothLine(TZylEffect* result, TAbstractEffectProp* effect, double defaultValue) {
  TIniItem* own = effect->FindItem(kEffectSmoothLineKey, false);
  // A present own item wins even when it is no number, which reads as 0.
  result->SetSmoothLine(own ? TextToFloatOrZero(IniGetString(own)) : defaultValue);
}

// Two actions followed by the direction switches.
int32_t ActionDirectionVariants(const std::vector<bool>& switches) {
  // Example: both actions on and three directions on give 2 × 3 = 6 variants; no action or no
  // direction on gives 0.
  return CountOn(switches, 0, 2) * CountOn(switches, 2, switches.size() - 2);
}

TRef<TZylEffect> MakeCustomEffect(TRef<TIniSection> params) {
  // Nil parameters make no effect; the single always-on switch gives exactly one variant.
  if (!params) return nullptr;
  TRef<TZylEffect> effect = MakeRef<TZylEffect>(kEffectCustom);
  effect->Switches = {true};
  effect->VariantCount = 1;
  effect->Resource = std::move(params);
  return effect;
}

TRef<TZylEffect> MakeFromFirstVariant(TAbstractEffectProp* effect) {
  // Only the first variant that is on is used; none on answers nil.
  for (int32_t i = 0; i < effect->GetVariantCount(); ++i)
    if (effect->IsVariantOn(i)) return MakeCustomEffect(effect->GetVariantSection(i));
  return nullptr;
}

// The number of the standard kind, or 0 for a custom effect.
int32_t KindOfName(const UString& name) {
  static constexpr std::pair<const char16_t*, int32_t> kKinds[] = {
      {u"dissolve", kEffectDissolve}, {u"hourhand", kEffectHourHand}, {u"shapes", kEffectShapes},
      {u"gates", kEffectGates},       {u"page", kEffectPage},         {u"mosaic", kEffectMosaic},
      {u"push", kEffectPush},         {u"slide", kEffectSlide},       {u"curling", kEffectCurling},
      {u"flip", kEffectFlip},         {u"swap", kEffectSwap}};
  // Exact, case-sensitive comparison; callers pass lower-case names.
  for (const auto& [kindName, kind] : kKinds)
    if (name == kindName) return kind;
  return 0;
}

// The kind of a library effect's standard index; 0 for none.
const char16_t* NameOfStandardIndex(int32_t index) {
  static constexpr const char16_t* kNames[] = {u"dissolve", nullptr, u"hourhand", u"shapes", u"gates", u"page",
                                               u"mosaic",   u"push",  u"slide",   u"curling", u"flip", u"swap"};
  // Indices 2 to 13 map onto the table; index 3 lands on the nil slot, so the "other" standard
  // index names no kind.
  return index >= 2 && index <= 13 ? kNames[index - 2] : nullptr;
}

// Keeps the n-th switch that is on among the first count, turning the
// others of them off.
void KeepNthOn(std::vector<bool>& switches, size_t count, int32_t n) {
  // Example: switches on, off, on, on with n 1: the first on switch is seen as 0 and turned off,
  // the third is seen as 1 and kept, the fourth is turned off. An n beyond the on switches turns
  // all of them off.
  int32_t seen = 0;
  for (size_t i = 0; i < count; ++i)
    if (switches[i]) switches[i] = seen++ == n;
}

// Two action switches followed by directions: only the n-th (action,
// direction) pair stays on.
void KeepNthPair(std::vector<bool>& switches, size_t directions, int32_t n) {
  // Rows start as the directions for actions that are on; the row of an
  // action that is off must not bring its directions back.
  std::vector<bool> rows[2];
  // Pairs are numbered action first: every on direction under action 0, then under action 1.
  // Example: both actions and directions 0 and 2 on make pairs (0,0), (0,2), (1,0), (1,2); n 2
  // keeps action 1 and direction 0 only.
  int32_t pair = 0;
  for (size_t action = 0; action < 2; ++action) {
    const bool actionOn = switches[action];
    rows[action].assign(directions, false);
    if (!actionOn) continue;
    switches[action] = false;
    for (size_t d = 0; d < directions; ++d) {
      if (!switches[2 + d]) continue;
      rows[action][d] = pair == n;
      if (pair == n) switches[action] = true;
      ++pair;
    }
  }
  // A direction stays on when either action's row kept it; at most one row keeps any, as only pair
  // n is marked.
  for (size_t d = 0; d < directions; ++d) switches[2 + d] = rows[0][d] || rows[1][d];
}

// --- The slide-order registry ---

THashList* gSlideOrders = nullptr;
// Both are made by InitializeZylSource; while the registry is nil, GetSlideOrder answers nil.
TSafeCriticalSection* gSlideOrderLock = nullptr;

void GrowOrder(TSlideRandomList* table, int32_t count) {
  // New entries map position i to slide index i; existing entries are kept and the table never
  // shrinks.
  for (int32_t i = static_cast<int32_t>(table->Order.size()); i < count; ++i) table->Order.push_back({i, 0});
}

}  // namespace

// --- Building transitions ---

TRef<TZylEffect> MakeTransitionEffect(const UString& name, TAbstractEffectProp* effect) {
  if (!effect) return nullptr;
  const int32_t kind = KindOfName(name);
  // A name that is no standard kind uses the first enabled variant as a custom effect.
  if (kind == 0) return MakeFromFirstVariant(effect);
  TRef<TZylEffect> result = MakeRef<TZylEffect>(kind);
  result->Name = name;
  std::vector<bool>& s = result->Switches;
  // Both texts are read through inheritance; each kind below picks its own character positions
  // from them.
  const UString action = effect->GetValue(kEffectActionKey);
  const UString direction = effect->GetValue(kEffectDirectionKey);
  switch (kind) {
    case kEffectDissolve:
    case kEffectMosaic:
      // One switch from the effect's own "checked" item, on when missing.
      s.push_back(IniGetBool(effect->FindItem(kEffectCheckedKey, false), true));
      result->VariantCount = s[0] ? 1 : 0;
      // The fourth integer is set later by GetTransition from the slide and seed or a random
      // number.
      if (kind == kEffectMosaic)
        result->IntParams = {IntValue(effect, kEffectColsKey, 1), IntValue(effect, kEffectRowsKey, 1),
                             IntValue(effect, kEffectAppearenceKey, 0), 0};
      break;
    case kEffectHourHand:
      // Two action switches then nine direction switches; SelectEffectVariant's KeepNthPair relies
      // on this layout, as it does for shapes and curling.
      AppendSwitchRange(s, action, 2);
      AppendSwitchRange(s, direction, 9);
      result->VariantCount = ActionDirectionVariants(s);
      result->FloatParams = {FloatValue(effect, kEffectOffsetKey, 0)};
      SetOwnSmoothLine(result.Get(), effect, 0.35);
      break;
    case kEffectShapes:
      AppendSwitchRange(s, action, 2);
      AppendSwitchRange(s, direction, 3);
      result->VariantCount = ActionDirectionVariants(s);
      result->IntParams = {IntValue(effect, kEffectCenterXKey, 50), IntValue(effect, kEffectCenterYKey, 50)};
      SetOwnSmoothLine(result.Get(), effect, 0);
      break;
    case kEffectGates:
    case kEffectPage:
      AppendSwitchRange(s, direction, 8);
      result->VariantCount = CountOn(s, 0, s.size());
      SetOwnSmoothLine(result.Get(), effect, 0);
      break;
    case kEffectPush:
    case kEffectSlide:
    case kEffectSwap:
      // The first switch comes from direction character 1, then 0, 2 and 3.
      AppendSwitches(s, direction, {1, 0, 2, 3});
      result->VariantCount = CountOn(s, 0, s.size());
      if (kind == kEffectSwap)
        result->FloatParams = {FloatValue(effect, kEffectDepthKey, 4), FloatValue(effect, kEffectDistanceKey, 1),
                               FloatValue(effect, kEffectAngleKey, 60)};
      break;
    case kEffectCurling: {
      // Directions only from the effect's own text, read backwards; without
      // one the effect has no variant.
      const UString own = OwnValue(effect, kEffectDirectionKey);
      AppendSwitchRange(s, action, 2);
      AppendSwitches(s, own, {7, 6, 5, 4, 3, 2, 1, 0});
      s.push_back(SwitchValue(effect, kEffectUseColorKey));
      s.push_back(SwitchValue(effect, kEffectUseVolumeKey));
      // The colour and volume switches at the end take no part in the variant count.
      result->VariantCount = CountOn(s, 0, 2) * CountOn(s, 2, 8);
      result->IntParams = {IntValue(effect, kEffectPipeKey, 1), IntValue(effect, kEffectColorKey, 0)};
      result->FloatParams = {FloatValue(effect, kEffectRadiusKey, 0), FloatValue(effect, kEffect3DVolumeKey, 0.125)};
      break;
    }
    case kEffectFlip:
      AppendSwitches(s, direction, {1, 0, 2, 3});
      // The two extra switches follow the four directions; only the directions count, and only
      // they are narrowed by SelectEffectVariant.
      s.push_back(SwitchValue(effect, kEffectSpinCenterKey));
      s.push_back(SwitchValue(effect, kEffectNonlinearSpeedKey));
      result->VariantCount = CountOn(s, 0, 4);
      result->FloatParams = {FloatValue(effect, kEffect3DVolumeKey, 0.5)};
      break;
    default: break;
  }
  // An effect with no variant on is dropped, so callers get nil.
  if (result->VariantCount == 0) return nullptr;
  return result;
}

TRef<TZylEffect> SelectEffectVariant(const TZylEffect* effect, int32_t n) {
  if (!effect) return nullptr;
  // Works on a copy, so the pooled effect keeps all its switches for later picks.
  TRef<TZylEffect> copy = effect->Copy();
  std::vector<bool>& s = copy->Switches;
  switch (copy->Kind) {
    case kEffectHourHand: KeepNthPair(s, 9, n); break;
    case kEffectShapes: KeepNthPair(s, 3, n); break;
    case kEffectCurling: KeepNthPair(s, 8, n); break;
    case kEffectFlip: KeepNthOn(s, std::min<size_t>(4, s.size()), n); break;
    default: KeepNthOn(s, s.size(), n); break;
  }
  return copy;
}

// --- TZylSource ---

TZylSource::TZylSource(TFileAccessor* accessor, TIniFile* document, bool ownsDocument)
    : Document(document), Accessor(accessor), OwnsDocument(ownsDocument) {
  // The order matters: options are written before they are read back, SlideCount from ReadOptions
  // sizes Timings, and the manager must exist before the pool and timings use it. On failure the
  // manager and an owned document are released before the exception is passed on.
  try {
    MainSection = tamrel::MainSection(document);
    TimesSection = tamrel::TimesSection(document);
    fEffectManager = CreateEffectManager(document);
    const UString extension = ExtractExtension(BundlePath);
    // A bundle path with a ".scr" extension in any case marks a screen saver.
    ScreenSaver = FoldCase(extension, 0, static_cast<int32_t>(extension.size())) == u".scr";
    ApplyScreenSaverOptions();
    ReadOptions();
    Timings.resize(static_cast<size_t>(SlideCount));
    BuildRandomList();
    ReadTimings();
  } catch (...) {
    fEffectManager.Reset();
    if (OwnsDocument) TRefObject::DropReference(Document);
    throw;
  }
}

void TZylSource::Cleanup() {
  fRandomEffects.clear();
  fEffectManager.Reset();
  // exchange leaves the pointers nil, so a second call drops nothing.
  if (OwnsDocument) TRefObject::DropReference(std::exchange(Document, nullptr));
  if (OwnsAccessor) TRefObject::DropReference(std::exchange(Accessor, nullptr));
  TRefObject::Cleanup();
}

void TZylSource::ApplyScreenSaverOptions() {
  if (!Document) return;
  // The flag is written either way; a screen saver also has its playback keys forced. MainSection
  // is fetched again afterwards, so it is found even when these writes made the section.
  IniWriteSectionInteger(Document, kMainSection, kScreenSaverKey, ScreenSaver ? 1 : 0);
  if (ScreenSaver) {
    IniWriteSectionInteger(Document, kMainSection, kFcpKey, 0);
    IniWriteSectionInteger(Document, kMainSection, kHideCursorKey, 1);
    IniWriteSectionInteger(Document, kMainSection, kFullScreenKey, 1);
    IniWriteSectionString(Document, kMainSection, kRepeatKey, u"repeat");
  }
  MainSection = tamrel::MainSection(Document);
}

void TZylSource::ReadOptions() {
  const TShowOptions options = ReadShowOptions(Document);
  PauseWhenInactive = options.PauseWhenInactive;
  RepeatMode = static_cast<uint8_t>(options.RepeatMode);
  SlideCount = ReadSlideCount(Document);
  // Stored blue-green-red, red in the low byte.
  const auto stored = static_cast<uint32_t>(options.HiderColor);
  // Swaps the low and high bytes and keeps the middle one: stored 0x112233 becomes 0x332211.
  HiderColour = ((stored & 0xFFu) << 16) | (stored & 0xFF00u) | ((stored >> 16) & 0xFFu);
  UnsharpAmount = options.UnsharpAmount;
  MotionBlurFrames = options.MotionBlurFrames;
  MotionBlurFade = options.MotionBlurFade;
}

void TZylSource::BuildRandomList() {
  fRandomEffects.clear();
  // The pool is rebuilt from scratch and the default time parsed once here; a library changed
  // later is seen only after another call.
  fDefaultTransitionTime = TextToFloatOrZero(fEffectManager->GetDefaultTimeText());
  for (int32_t i = 0; i < fEffectManager->GetCount(); ++i) {
    TAbstractEffectProp* effect = fEffectManager->GetEffect(i);
    if (!effect || effect->GetCheckedState() == 0) continue;
    // A custom base adds one pool entry per variant that is on and has an item; any other effect
    // is made by its standard index with position -1, so default-like entries add nothing.
    if (SameTextIgnoreCase(effect->GetBaseEffectName(), kCustomEffectName)) {
      for (int32_t v = 0; v < effect->GetVariantCount(); ++v)
        if (effect->IsVariantOn(v) && effect->GetVariantItem(v))
          if (TRef<TZylEffect> custom = MakeCustomEffect(effect->GetVariantSection(v)))
            fRandomEffects.push_back(std::move(custom));
    } else if (TRef<TZylEffect> made = MakeByStandardIndex(effect, effect->GetStandardIndex(), -1)) {
      fRandomEffects.push_back(std::move(made));
    }
  }
  // The order is a permutation of pool indexes, shuffled once here.
  fRandomOrder.resize(fRandomEffects.size());
  std::iota(fRandomOrder.begin(), fRandomOrder.end(), 0);
  ShuffleIntegers(fRandomOrder.data(), static_cast<int32_t>(fRandomOrder.size()));
}

TRef<TZylEffect> TZylSource::MakeByStandardIndex(TAbstractEffectProp* effect, int32_t index, int32_t position) {
  // Indices 0 and 1 draw from the pool only for a real position; index 3 makes nothing; other
  // indices name a kind or fall back to the first variant.
  if (index == 0 || index == 1) return position >= 0 ? PickRandom(position) : nullptr;
  if (index == 3) return nullptr;
  if (const char16_t* name = NameOfStandardIndex(index)) return MakeTransitionEffect(name, effect);
  return MakeFromFirstVariant(effect);
}

double TZylSource::TransitionTimeOf(int32_t slide) {
  // A non-repeating show has no transition past its last slide; a repeating one wraps, so with
  // five slides slide 5 reads slide 0.
  if (SlideCount <= 0 || (RepeatMode != static_cast<uint8_t>(TRepeatMode::Repeat) && slide >= SlideCount)) return 0;
  return fEffectManager->GetSlideEffectTime(TAbstractEffectManager::kTransitionList, slide % SlideCount);
}

void TZylSource::ReadTimings() {
  // Each slide starts at the previous slide's end, the first at 0, and Length ends as the last
  // slide's end. The transition is clamped into the slide's span, while the next slide's
  // transition is taken as it stands.
  Length = 0;
  double previous = 0;
  TIniList* clipStore = ClipStoreSection(Document);
  for (int32_t n = 0; n < SlideCount; ++n) {
    TSlideInfo& info = Timings[static_cast<size_t>(n)];
    const double end = ReadSlideEndTime(Document, n + 1);
    info.Start = previous;
    info.End = end;
    info.TransitionTime = std::max(0.0, std::min(TransitionTimeOf(n), info.End - info.Start));
    info.NextTransitionTime = TransitionTimeOf(n + 1);
    Length = end;
    TIniList* section = GetSlideSection(Document, n);
    info.SlideID = ReadSlideID(section);
    // Without a stored ID, the bare name of the picture, or else of the slide's main file, is
    // used.
    if (info.SlideID.empty() && section) {
      UString picture = IniReadString(section, kPictureKey, UString());
      if (picture.empty()) picture = GetMainFileName(section, clipStore);
      info.SlideID = ExtractBareName(picture);
    }
    previous = end;
  }
}

TRef<TZylEffect> TZylSource::PickRandom(int32_t slide) {
  if (fRandomEffects.empty()) return nullptr;
  const auto count = static_cast<int32_t>(fRandomEffects.size());
  int32_t k;
  // Deterministic play picks by slide number, so a slide always gets the same effect; otherwise a
  // counter walks the shuffled order and reshuffles each time it wraps to 0.
  if (Deterministic) {
    k = slide % count;
  } else {
    k = static_cast<int32_t>(fPickCounter % static_cast<uint32_t>(count));
    ++fPickCounter;
    if (k == 0) ShuffleIntegers(fRandomOrder.data(), count);
  }
  const TZylEffect* effect = fRandomEffects[static_cast<size_t>(fRandomOrder[static_cast<size_t>(k)])].Get();
  // At least 1, so the modulo below never divides by zero.
  const auto variants = static_cast<uint32_t>(std::max(effect->VariantCount, 1));
  uint32_t n;
  if (Deterministic) {
    n = static_cast<uint32_t>(slide ^ Seed) % variants;
    // Moves n on by one when its low bit differs from fParity xor the slide's low bit; with one
    // variant (n + 1) % 1 stays 0.
    if (((fParity ? 1u : 0u) ^ (static_cast<uint32_t>(slide) & 1u)) != (n & 1u)) n = (n + 1) % variants;
  } else {
    n = static_cast<uint32_t>(RandomBelow(static_cast<int32_t>(variants)));
    // n is made even when fParity is set and odd otherwise, then fParity flips. Example: 3
    // variants, n 2, fParity false: n becomes 0.
    if ((n % 2 == 0) != fParity) n = (n + 1) % variants;
    fParity = !fParity;
  }
  return SelectEffectVariant(effect, static_cast<int32_t>(n));
}

TRef<TZylEffect> TZylSource::GetTransition(int32_t position, double& duration, float& smoothing) {
  // Reset first, so every nil answer leaves both outputs at 0 except where set again below.
  duration = 0;
  smoothing = 0;
  if (SlideCount <= 0 || position < 0) return nullptr;
  const int32_t slide = position % SlideCount;
  TAbstractEffectProp* effect = fEffectManager->GetSlideEffect(TAbstractEffectManager::kTransitionList, slide);
  if (!effect) return nullptr;
  duration = TextToFloatOrZero(effect->GetValue(kEffectTimeKey));
  smoothing = static_cast<float>(TextToFloatOrZero(effect->GetValue(kEffectSmoothLineKey)));
  const UString ref = effect->GetRefName();
  TRef<TZylEffect> result;
  // Both default references pick from the pool; "default" also takes the library's time, while
  // "defowntime" keeps the slide's own. Smoothing then comes from the picked effect. A quick
  // reference makes no effect.
  if (ref == kEffectDefault || ref == kEffectDefaultOwnTime) {
    result = PickRandom(slide);
    if (ref == kEffectDefault) duration = fDefaultTransitionTime;
    smoothing = result ? static_cast<float>(result->SmoothLine) : 0.0f;
  } else if (ref != kEffectQuick) {
    result = MakeTransitionEffect(ref, effect);
  }
  if (!result) {
    duration = 0;
    return nullptr;
  }
  if (result->Kind == kEffectMosaic && result->IntParams.size() >= 4)
    result->IntParams[3] = Deterministic ? (slide ^ Seed) : Random24();
  // A zero duration makes no effect, even when one was built.
  if (duration == 0) return nullptr;
  return result;
}

int32_t TZylSource::GetSlideTiming(int32_t position, TSlideInfo& timing) {
  timing = TSlideInfo();
  // Position -1 is the span just before the first slide, ending at 0 with the first slide's
  // transition next.
  if (position == -1 && SlideCount > 0) {
    timing.Start = kBeforeShowStart;
    timing.End = 0;
    timing.NextTransitionTime = Timings[0].TransitionTime;
    return -1;
  }
  // Before the show, and every position of a show without slides.
  if (position < -1 || SlideCount <= 0) {
    timing.Start = kSentinelStart;
    timing.End = kBeforeShowStart;
    return -1;
  }
  // Example: 4 slides, Length 20, position 9: pass 2, slide 1's times shifted by 40. A zero Length
  // shifts nothing.
  const int32_t passes = position / SlideCount;
  timing = Timings[static_cast<size_t>(position % SlideCount)];
  const double offset = passes * Length;
  if (offset > 0) {
    timing.Start += offset;
    timing.End += offset;
  }
  return passes;
}

int32_t TZylSource::SlideAtTime(double time) {
  if (SlideCount <= 0 || std::isnan(time)) return -1;
  TSlideInfo timing;
  GetSlideTiming(-1, timing);
  if (time <= timing.End) return -1;
  // Start one pass early: a time on a pass's end belongs to its last slide.
  int64_t first = 0;
  if (Length > 0 && time > Length) {
    // Example: Length 10, time 35: passes is 3 - 1 = 2, so the search starts at position 2 ×
    // SlideCount.
    const double passes = std::floor(time / Length) - 1;
    if (passes * SlideCount > INT32_MAX) return -1;  // beyond every position
    first = static_cast<int64_t>(passes) * SlideCount;
  }
  // One pass and a bit holds every time of a consistent time line; a line
  // whose sync positions go backwards may hold a time nowhere.
  const int64_t last = first + 2 * static_cast<int64_t>(SlideCount) + 1;
  if (last > INT32_MAX) return -1;
  // Positions are tried in order, so a time on a shared boundary belongs to the earlier slide.
  for (int64_t p = first; p <= last; ++p) {
    GetSlideTiming(static_cast<int32_t>(p), timing);
    if (timing.Start <= time && time <= timing.End) return static_cast<int32_t>(p);
  }
  return -1;
}

bool TZylSource::GetEndAction(int32_t position, double& loopLength) {
  loopLength = 0;
  // Without an end action of its own, a slide pauses when the show is manual and otherwise gets
  // -1, which is neither pause nor loop. A loop's length is the slide's span minus its transition;
  // only pause and loop answer true.
  int32_t action = static_cast<int32_t>(ReadSlideEndAction(GetSlideSection(Document, position)));
  if (action == static_cast<int32_t>(TSlideEndAction::None))
    action = IniReadBool(MainSection, kManualShowKey, false) ? static_cast<int32_t>(TSlideEndAction::Pause) : -1;
  if (action == static_cast<int32_t>(TSlideEndAction::Loop) && position >= 0 && position < SlideCount) {
    const TSlideInfo& timing = Timings[static_cast<size_t>(position)];
    loopLength = timing.End - timing.Start - timing.TransitionTime;
  }
  return action == static_cast<int32_t>(TSlideEndAction::Pause) || action == static_cast<int32_t>(TSlideEndAction::Loop);
}

bool TZylSource::GetRunApp(int32_t position, UString& program) {
  // The position is mapped through the slide order before the section is read.
  return ReadSlideRunApp(GetSlideSection(Document, position), program);
}

// --- Slide order ---

TSlideRandomList::TSlideRandomList(TIniFile* document) { GrowOrder(this, ReadSlideCount(document)); }

TSlideRandomList* GetSlideOrder(TIniFile* document) {
  // Tables are keyed by the project file path; a document without one, or without the registry,
  // gets nil.
  const UString path = IniReadString(MainSection(document), kProjectFilePathKey, UString());
  if (path.empty() || !gSlideOrders) return nullptr;
  TCriticalSectionGuard guard(gSlideOrderLock);
  TKeyItem* item = gSlideOrders->FindOrAdd(path);
  // The key's first item is reused when it is a slide order; otherwise a new table sized to the
  // slide count is inserted first.
  if (auto* table = dynamic_cast<TSlideRandomList*>(static_cast<TRefObject*>(item->FirstItem()))) return table;
  TRef<TSlideRandomList> table = MakeRef<TSlideRandomList>(document);
  item->InsertAt(0, table.Get());
  return table.Detach();
}

TIniList* GetSlideSection(TIniFile* document, int32_t position) {
  // INT32_MAX is refused, as position + 1 would overflow.
  if (position < 0 || position == INT32_MAX) return nullptr;
  int32_t number = position + 1;
  if (TSlideRandomList* table = GetSlideOrder(document)) {
    TCriticalSectionGuard guard(gSlideOrderLock);
    // Growing and reading happen under the lock, since the table is shared by every source of the
    // same project file.
    GrowOrder(table, position + 1);
    number = table->Order[static_cast<size_t>(position)].Index + 1;
  }
  return SlideSection(document, number);
}

TSlideRandomList* PinSlideOrder(TIniFile* document, int32_t n) {
  TSlideRandomList* table = GetSlideOrder(document);
  if (!table || n < 0 || n == INT32_MAX) return table;
  TCriticalSectionGuard guard(gSlideOrderLock);
  GrowOrder(table, n + 1);
  std::vector<TPair>& order = table->Order;
  const auto holder = std::find_if(order.begin(), order.end(), [n](const TPair& pair) { return pair.Index == n; });
  // Puts slide n at position n by swapping indexes with the position holding it. Example: order 2,
  // 0, 1 with n 0: position 1 holds 0, so it takes 2 and position 0 takes 0, giving 0, 2, 1.
  if (holder != order.end() && holder - order.begin() != n) {
    holder->Index = order[static_cast<size_t>(n)].Index;
    order[static_cast<size_t>(n)].Index = n;
  }
  return table;
}

// --- Random numbers ---

namespace {

void ReseedFromClock() { SetGlobalSeed(static_cast<uint32_t>(std::time(nullptr))); }

}  // namespace

int32_t RandomBelow(int32_t n) {
  if (n < 1) return 0;
  // Scales a 32-bit draw into [0, n) by multiplying and keeping the high half: a draw of
  // 0x80000000 with n 6 gives 3. n below 1 answers 0.
  return static_cast<int32_t>((static_cast<uint64_t>(NextGlobalRandom()) * static_cast<uint32_t>(n)) >> 32);
}

// Two 12-bit draws combine into a value below 2^24.
int32_t Random24() { return RandomBelow(4096) * 4096 + RandomBelow(4096); }

void ShuffleIntegers(int32_t* values, int32_t count) {
  // Each call reseeds the global generator from the current second; then position i swaps with a
  // position drawn below count - i.
  ReseedFromClock();
  for (int32_t i = 0; i < count - 1; ++i) {
    const int32_t j = RandomBelow(count - i);
    if (i != j) std::swap(values[i], values[j]);
  }
}

void ShufflePairs(TPair* pairs, int32_t count) {
  ReseedFromClock();
  // Each pair gets a random key below 1000000, then a selection pass moves the largest remaining
  // key to the end each round, leaving the pairs in ascending key order.
  for (int32_t i = 0; i < count; ++i) pairs[i].Key = RandomBelow(1000000);
  for (int32_t m = count; m > 1; --m) {
    int32_t largest = 0;
    for (int32_t i = 1; i < m; ++i)
      if (pairs[i].Key > pairs[largest].Key) largest = i;
    std::swap(pairs[largest], pairs[m - 1]);
  }
}

// --- TTiming ---

int32_t TTiming::QueryInterface(const TGUID& iid, void** out) {
  // A reference is added before ITiming is handed out; any other interface goes to the base.
  if (iid == ITiming::IID) {
    TRefObject::AddReference(this);
    *out = static_cast<ITiming*>(this);
    return S_OK;
  }
  return TRefObject::QueryInterface(iid, out);
}

// --- Start-up ---

void InitializeZylSource() {
  // Must run before any slide order is registered; until then GetSlideOrder answers nil.
  gSlideOrders = new THashList(251);
  gSlideOrderLock = new TSafeCriticalSection();
}

void FinalizeZylSource() {
  // The registry's items are cleared before it is dropped; the exchanges leave both pointers nil,
  // so GetSlideOrder answers nil afterwards.
  if (gSlideOrders) gSlideOrders->Clear(true);
  TRefObject::DropReference(std::exchange(gSlideOrders, nullptr));
  TRefObject::DropReference(std::exchange(gSlideOrderLock, nullptr));
}

}  // namespace tamrel
