// The show source: the read-only view of one project document through which
// a show is played and rendered (where each slide lies on the time line,
// which slide a moment belongs to, the transition into each slide, end
// actions and programs), with the project's random transition choices.
// Beside it: the shared slide-order tables, the show clock holder and the
// shuffles behind the random choices.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "gpu/proxy/DrawTree.h"

namespace tamrel {

class TAbstractEffectManager;
class TAbstractEffectProp;
class TFileAccessor;
class TIniFile;
class TIniList;
class TZylEffect;

// One slide's place on the show's time line, in ms.
struct TSlideInfo {
  double Start = 0;
  double End = 0;
  // The transition into this slide, never longer than the slide.
  double TransitionTime = 0;
  // The transition into the following slide, as configured.
  double NextTransitionTime = 0;
  UString SlideID;
};

using TSlideInfoList = std::vector<TSlideInfo>;

class TZylSource : public TRefObject {
public:
  // Reads everything at once. The document is released with the source
  // only when owned; in screen-saver mode the show options are written
  // into it first.
  TZylSource(TFileAccessor* accessor, TIniFile* document, bool ownsDocument);
  void Cleanup() override;

  // The transition into the slide at the position (positions at or beyond
  // SlideCount repeat the show) with its duration and edge smoothing; nil,
  // and a duration of 0, for none.
  TRef<TZylEffect> GetTransition(int32_t position, double& duration, float& smoothing);
  // The timing of a position; positions beyond the last slide continue the
  // show's repetition. Answers the completed passes (-1 before the show and
  // for a show without slides).
  int32_t GetSlideTiming(int32_t position, TSlideInfo& timing);
  // The first position from -1 on whose Start <= time <= End; -1 for a show
  // without slides or a time no position holds.
  int32_t SlideAtTime(double time);
  // True when the show halts at the slide's end (a pause, or a loop of
  // loopLength ms).
  bool GetEndAction(int32_t position, double& loopLength);
  bool GetRunApp(int32_t position, UString& program);

  TAbstractEffectManager* EffectManager() const noexcept { return fEffectManager.Get(); }
  int32_t RandomEffectCount() const noexcept { return static_cast<int32_t>(fRandomEffects.size()); }
  double DefaultTransitionTime() const noexcept { return fDefaultTransitionTime; }

  TIniFile* Document = nullptr;
  TFileAccessor* Accessor = nullptr;
  bool OwnsDocument = false;
  bool OwnsAccessor = false;
  TIniList* MainSection = nullptr;
  TIniList* TimesSection = nullptr;
  TSlideInfoList Timings;
  int32_t SlideCount = 0;
  uint8_t RepeatMode = 0;  // "repeat", "close", "stop"
  double Length = 0;
  // Choices follow the slide number (asking again gives the same one)
  // instead of the order of requests and the random generator.
  bool Deterministic = false;
  int32_t Seed = 0;
  uint32_t HiderColour = 0;  // red in bits 16-23
  float UnsharpAmount = 0;
  int32_t MotionBlurFrames = 0;
  int32_t MotionBlurFade = 0;
  bool ScreenSaver = false;
  bool PauseWhenInactive = true;

private:
  void ApplyScreenSaverOptions();
  void ReadOptions();
  void BuildRandomList();
  void ReadTimings();
  double TransitionTimeOf(int32_t slide);
  TRef<TZylEffect> MakeByStandardIndex(TAbstractEffectProp* effect, int32_t index, int32_t position);
  TRef<TZylEffect> PickRandom(int32_t slide);

  TRef<TAbstractEffectManager> fEffectManager;
  std::vector<TRef<TZylEffect>> fRandomEffects;
  std::vector<int32_t> fRandomOrder;
  double fDefaultTransitionTime = 0;
  bool fParity = false;
  int32_t fPickCounter = 0;
};

// Makes the transition of a kind from an effect's values (switches,
// integers, floats, variant count and smoothing); nil when it has no
// variant that can run. The names are those of the kinds ("dissolve" ...
// "swap"); any other name makes a custom effect from its first variant on.
TRef<TZylEffect> MakeTransitionEffect(const UString& name, TAbstractEffectProp* effect);
// A copy of the effect in which only variant n stays on.
TRef<TZylEffect> SelectEffectVariant(const TZylEffect* effect, int32_t n);

// --- Slide order ---

struct TPair {
  int32_t Index = 0;
  int32_t Key = 0;
};

// The show order of one project: Order[k].Index is the (0-based) number of
// the section that holds the slide at show position k.
class TSlideRandomList : public TRefObject {
public:
  // The identity over the document's slide count.
  explicit TSlideRandomList(TIniFile* document);
  std::vector<TPair> Order;
};

// The [Slide<n>] section of a show position (0-based), through the shared
// slide order when the project has one; nil when missing.
TIniList* GetSlideSection(TIniFile* document, int32_t position);
// The table shared by every document of the same [Main] "ProjectFilePath";
// nil without one. The registry holds it.
TSlideRandomList* GetSlideOrder(TIniFile* document);
// Puts section n at show position n, moving the slide that held it to
// where section n was.
TSlideRandomList* PinSlideOrder(TIniFile* document, int32_t n);

// --- Random numbers (the process-wide generator) ---

// Reseeds from the clock, then shuffles the first count entries.
void ShuffleIntegers(int32_t* values, int32_t count);
// Reseeds from the clock, gives every pair a Key below 1000000 and sorts
// the pairs by Key.
void ShufflePairs(TPair* pairs, int32_t count);
// 0 .. 16777215.
int32_t Random24();
// 0 .. n - 1 (0 for n < 1).
int32_t RandomBelow(int32_t n);

// --- The show clock (ITiming is declared beside the draw item) ---

// The current show time, set by the engine or the encoder as the show
// moves and read by the slide producer through ITiming.
class TTiming : public TRefObject, public ITiming {
public:
  TRefObject* TimingObject() override { return this; }
  double GetTime() override { return Time; }
  int32_t QueryInterface(const TGUID& iid, void** out) override;

  double Time = 0;
};

// The slide-order registry lives from start-up to exit.
void InitializeZylSource();
void FinalizeZylSource();

}  // namespace tamrel
